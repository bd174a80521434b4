// Beside the metric rows: which plug-in or chain produced each wet source, and which of its
// parameters differ from their defaults. One row per loaded plug-in slot A, B, C.
#include "audio_doctor/figures/AudioDoctorFigureRenderer.h"

#include "audio_doctor/figures/FigurePalette.h"
#include "audio_doctor/figures/FigureText.h"

#include <algorithm>
#include <cstring>

namespace orbantis::audio_doctor
{
namespace
{
constexpr size_t kShownParameters = 8;
constexpr float kRowHeight = 38.0f;      // a row with the detail beside the caption
constexpr float kTallRowHeight = 76.0f;  // at most, a row with the detail under the caption
constexpr float kRowSpacing = 6.0f;
constexpr float kSwatchWidth = 22.0f;
constexpr float kSwatchHeight = 26.0f;
constexpr float kCaptionHeight = 21.0f;
constexpr float kCaptionLineHeight = 26.0f;
constexpr float kDetailHeight = 17.0f;
constexpr float kDetailLineHeight = 20.0f;

inline const char* const kNoChangedParameter = "default/no changed parameter";
inline const char* const kEntrySeparator = " | ";

// The detail's entries (split at " | ") laid into at most maxLines lines of the width at the
// font, each line as many entries as fit. Entries that find no room are left out and counted
// in a closing "+n" entry (with those the detail already left out), so that what shows is read
// at the font's size; a single entry too wide for a line is fitted when drawn.
juce::StringArray layDetailLines (const juce::String& detail, const juce::Font& font, float width, int maxLines)
{
    juce::StringArray entries;

    for (auto rest = detail; rest.isNotEmpty();)
    {
        const auto at = rest.indexOf (kEntrySeparator);
        entries.add (at < 0 ? rest : rest.substring (0, at));
        rest = at < 0 ? juce::String() : rest.substring (at + (int) std::strlen (kEntrySeparator));
    }

    if (entries.isEmpty())
        return {};

    auto leftOut = 0;

    if (const auto last = entries[entries.size() - 1];
        entries.size() > 1 && last.startsWithChar ('+') && last.substring (1).containsOnly ("0123456789"))
    {
        leftOut = last.substring (1).getIntValue();
        entries.remove (entries.size() - 1);
    }

    // The first `count` entries and the "+n" entry in lines, or nothing when they need more lines.
    const auto wrap = [&] (int count) -> juce::StringArray
    {
        auto shown = entries;
        shown.removeRange (count, shown.size() - count);

        if (const auto more = leftOut + entries.size() - count; more > 0)
            shown.add ("+" + juce::String (more));

        juce::StringArray lines;

        for (const auto& entry : shown)
        {
            if (! lines.isEmpty() && font.getStringWidthFloat (lines[lines.size() - 1] + kEntrySeparator + entry) <= width)
                lines.set (lines.size() - 1, lines[lines.size() - 1] + kEntrySeparator + entry);
            else if (lines.size() < maxLines)
                lines.add (entry);
            else
                return {};
        }

        return lines;
    };

    for (auto count = entries.size(); count > 1; --count)
        if (auto lines = wrap (count); ! lines.isEmpty())
            return lines;

    // The first entry on its own line, the "+n" on the next when there is one.
    auto lines = wrap (1);
    return lines.isEmpty() ? juce::StringArray (entries[0]) : lines;
}
} // namespace

juce::String AudioDoctorFigureRenderer::makePluginPanelCaption (const FigurePluginInfo& info,
                                                                const juce::String& slotLetter)
{
    return (info.isChain ? "Chain " : "Plugin ") + slotLetter + " params";
}

juce::String AudioDoctorFigureRenderer::makePluginPanelDetail (const FigurePluginInfo& info)
{
    if (info.isChain && info.chainOrder.isNotEmpty())
        return "Order: " + info.chainOrder
               + (info.chainParameters.isNotEmpty() ? " | Params: " + info.chainParameters
                                                    : " | Chain params " + juce::String (kNoChangedParameter));

    if (info.parameters.empty())
        return kNoChangedParameter;

    juce::StringArray entries;

    for (size_t i = 0; i < juce::jmin (info.parameters.size(), kShownParameters); ++i)
        entries.add (info.parameters[i].name + " " + info.parameters[i].valueText);

    auto text = entries.joinIntoString (kEntrySeparator);

    if (info.parameters.size() > kShownParameters)
        text << " | +" << static_cast<int> (info.parameters.size() - kShownParameters);

    return text;
}

void AudioDoctorFigureRenderer::drawPluginParameterPanel (juce::Graphics& g, juce::Rectangle<float> area,
                                                          const FigureData& data, bool dark)
{
    const auto palette = FigurePalette::forFigure (dark);
    const std::array<std::pair<const FigurePluginInfo*, const char*>, 3> slots {
        { { &data.pluginA, "A" }, { &data.pluginB, "B" }, { &data.pluginC, "C" } }
    };

    const auto w = area.getWidth();
    const auto cellWidth = juce::jmin (w, kSwatchWidth);
    const auto gap = juce::jmin (w - cellWidth, 8.0f);
    const auto rest = juce::jmax (w - cellWidth - gap, 0.0f);
    const auto captionWidth = juce::jmin (0.38f * rest, 220.0f);

    // Rows share the height; where one has room for a caption line and a detail line, the
    // detail goes under the caption across the whole width, in as many lines as the room allows.
    const auto loaded = (int) std::count_if (slots.begin(), slots.end(), [] (const auto& slot) { return slot.first->loaded; });
    const auto shared = loaded > 0 ? (area.getHeight() - kRowSpacing * (float) (loaded - 1)) / (float) loaded : 0.0f;
    const auto stacked = shared >= kCaptionLineHeight + kDetailLineHeight;
    const auto rowHeight = stacked ? juce::jmin (shared, kTallRowHeight) : kRowHeight;
    const auto detailFont = makeFigureFont (kDetailHeight, false);

    for (size_t i = 0; i < slots.size(); ++i)
    {
        const auto& [info, letter] = slots[i];

        if (! info->loaded)
            continue;

        const auto row = area.removeFromTop (juce::jmin (rowHeight, area.getHeight()));
        const auto x = row.getX(), y = row.getY(), r = row.getHeight();
        const auto textX = x + cellWidth + gap;
        // The wet slot that this plug-in slot renders into.
        const auto colour = palette.sources[i + 1];

        if (r > 0.0f && w > 0.0f)
        {
            const auto swatchHeight = stacked ? r - 8.0f : kSwatchHeight;
            g.setColour (colour);
            g.fillRect (juce::Rectangle<float> (x + (cellWidth - kSwatchWidth) / 2.0f, y + (r - swatchHeight) / 2.0f,
                                                kSwatchWidth, swatchHeight));
        }

        const auto caption = makePluginPanelCaption (*info, letter);
        const auto detail = makePluginPanelDetail (*info);

        if (stacked)
        {
            drawFigureText (g, caption, { textX, y, rest, kCaptionLineHeight }, kCaptionHeight, true, palette.title);
            const auto lineCount = juce::jmax (1, (int) ((r - kCaptionLineHeight) / kDetailLineHeight));
            const auto lines = layDetailLines (detail, detailFont, rest, lineCount);

            for (int line = 0; line < lines.size(); ++line)
                drawFigureText (g, lines[line],
                                { textX, y + kCaptionLineHeight + kDetailLineHeight * (float) line, rest, kDetailLineHeight },
                                kDetailHeight, false, palette.secondary);
        }
        else
        {
            drawFigureText (g, caption, { textX, y, captionWidth, r }, kCaptionHeight, true, palette.title);
            drawFigureText (g, detail, { textX + captionWidth, y, rest - captionWidth, r }, kDetailHeight, false,
                            palette.secondary);
        }

        area.removeFromTop (juce::jmin (kRowSpacing, area.getHeight()));
    }
}
} // namespace orbantis::audio_doctor
