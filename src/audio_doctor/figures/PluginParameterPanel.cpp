// Beside the metric rows: which plug-in or chain produced each wet source, and which of its
// parameters differ from their defaults. One row per loaded plug-in slot A, B, C.
#include "audio_doctor/figures/AudioDoctorFigureRenderer.h"

#include "audio_doctor/figures/FigurePalette.h"
#include "audio_doctor/figures/FigureText.h"

namespace orbantis::audio_doctor
{
namespace
{
constexpr size_t kShownParameters = 8;
constexpr float kRowHeight = 38.0f;
constexpr float kRowSpacing = 6.0f;
constexpr float kSwatchWidth = 22.0f;
constexpr float kSwatchHeight = 26.0f;

inline const char* const kNoChangedParameter = "default/no changed parameter";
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

    auto text = entries.joinIntoString (" | ");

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
    const auto gap = juce::jmin (w - cellWidth, 5.0f);
    const auto rest = w - cellWidth - gap;
    const auto captionWidth = juce::jmin (0.38f * rest, 220.0f);

    for (size_t i = 0; i < slots.size(); ++i)
    {
        const auto& [info, letter] = slots[i];

        if (! info->loaded)
            continue;

        const auto row = area.removeFromTop (juce::jmin (kRowHeight, area.getHeight()));
        const auto x = row.getX(), y = row.getY(), r = row.getHeight();
        // The wet slot that this plug-in slot renders into.
        const auto colour = palette.sources[i + 1];

        if (r > 0.0f && w > 0.0f)
        {
            g.setColour (colour);
            g.fillRect (juce::Rectangle<float> (x + (cellWidth - kSwatchWidth) / 2.0f, y + (r - kSwatchHeight) / 2.0f,
                                                kSwatchWidth, kSwatchHeight));
        }

        drawFigureText (g, makePluginPanelCaption (*info, letter), { x + cellWidth + gap, y, captionWidth, r }, 21.0f,
                        true, palette.title);
        drawFigureText (g, makePluginPanelDetail (*info), { x + cellWidth + gap + captionWidth, y, rest - captionWidth, r },
                        19.0f, false, palette.secondary);

        area.removeFromTop (juce::jmin (kRowSpacing, area.getHeight()));
    }
}
} // namespace orbantis::audio_doctor
