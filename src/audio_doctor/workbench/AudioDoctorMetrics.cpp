// The panel strip under a native view: one row per shown source with its level metrics
// (and a second line of group-delay, reverb or dynamics figures in views 3, 5 and 6), one
// latency line per rendered plug-in slot, and at the right the changed parameters of each
// slot's first insert. Every text is rebuilt from the state at each paint.
#include "audio_doctor/workbench/AudioDoctorContent.h"

#include "audio_doctor/figures/AudioDoctorFigureRenderer.h"
#include "audio_doctor/figures/FigurePluginCaptions.h"
#include "audio_doctor/figures/FigureText.h"
#include "ui/FittedText.h"

#include <algorithm>
#include <vector>

namespace
{
using orbantis::audio_doctor::AudioDoctorFigureRenderer;
using orbantis::audio_doctor::formatFixed;

// Applied above and below both parts of the footer; the sides get no margin.
constexpr float kPanelMargin = 8.0f;
constexpr float kParameterPanelWidth = 360.0f, kPanelGap = 16.0f;
// A detail row holds two text lines of kFirstLineHeight, 2 x 17 = 34.
constexpr float kDetailRowHeight = 34.0f, kPlainRowHeight = 20.0f, kFirstLineHeight = 17.0f;
constexpr float kPluginLineHeight = 18.0f, kParameterRowHeight = 18.0f;
constexpr float kParameterLabelWidth = 104.0f;

// The views whose rows have a second line. The ids must agree with the cases of
// makeMetricsSecondLine: a view handled there but not listed here gets plain rows, and
// drawSourceRow returns before asking for its second line.
bool isDetailView (int view)
{
    return view == 3 || view == 5 || view == 6;
}

juce::Colour primaryText (bool light) { return juce::Colour (light ? 0xff20242cu : 0xebf7f9fcu); }
juce::Colour secondaryText (bool light) { return juce::Colour (light ? 0xff262b33u : 0xd6eaf0f8u); }

// Where the footer's two parts go: the metrics at the left, the parameter panel at the right.
struct FooterSplit
{
    juce::Rectangle<float> metrics, parameters;
};

// The parameter panel takes its width first and the metrics get the rest. A footer 1000 wide gives
// 360 for the panel, 16 for the gap and 624 for the metrics; one 370 wide gives 360, 10 and 0.
FooterSplit splitFooter (juce::Rectangle<float> footer)
{
    const auto width = footer.getWidth();
    const auto panelWidth = juce::jmin (width, kParameterPanelWidth);
    // Limited to what the panel leaves, so the metrics width cannot turn negative.
    const auto gap = juce::jmin (width - panelWidth, kPanelGap);
    const auto top = footer.getY() + kPanelMargin;
    // A footer lower than both margins together (16) yields rows of zero height instead of
    // negative ones.
    const auto height = juce::jmax (footer.getHeight() - 2.0f * kPanelMargin, 0.0f);
    return { { footer.getX(), top, width - panelWidth - gap, height },
             { footer.getX() + width - panelWidth, top, panelWidth, height } };
}

// Cuts the row off the top of `area` and leaves the remainder there, so the order of the calls is
// the order on screen. Once the area is used up, further rows come back with zero height.
juce::Rectangle<float> takeRow (juce::Rectangle<float>& area, float height)
{
    return area.removeFromTop (juce::jmin (height, area.getHeight()));
}
} // namespace

juce::String AudioDoctorContent::formatDelayMs (float milliseconds)
{
    return AudioDoctorFigureRenderer::formatDelayMs (milliseconds);
}

juce::String AudioDoctorContent::formatFeatureFrequency (float hz)
{
    return AudioDoctorFigureRenderer::formatFeatureFrequency (hz);
}

// Only the target is checked here, because it is dereferenced; the reference goes on as a pointer
// and may be null.
juce::String AudioDoctorContent::formatApparentAttenuationLine (const Asset* reference, const Asset* target)
{
    return target != nullptr ? AudioDoctorFigureRenderer::makeApparentAttenuationText (reference, *target) : juce::String();
}

juce::String AudioDoctorContent::makeMetricsFirstLine (const Asset& asset, const juce::String& label)
{
    return AudioDoctorFigureRenderer::makeMetricTitleLine (asset, label, true);
}

// An asset without valid reverb figures gives an empty text, which drawSourceRow takes as no
// second line.
juce::String AudioDoctorContent::makeReverbMetricsLine (const Asset& asset)
{
    const auto& reverb = asset.reverbSpace;

    if (! reverb.valid)
        return {};

    // A decay time of zero or below means there is no figure, so it reads "n/a" rather than as a
    // time of 0 s. The other values are printed as they are.
    const auto time = [] (float seconds) { return seconds > 0.0f ? formatFixed (seconds, 2) + " s" : juce::String ("n/a"); };

    return "EDC tail " + formatFixed (reverb.tailEndSeconds, 2) + " s | RT20 (20 dB decay) " + time (reverb.rt20Seconds) + " | RT30 (30 dB decay) "
           + time (reverb.rt30Seconds) + " | RT60 est. " + time (reverb.rt60Seconds) + " | DRR "
           + formatFixed (reverb.drrDb, 1) + " dB | early/late " + formatFixed (reverb.earlyLateDb, 1) + " dB | corr "
           + formatFixed (reverb.stereoCorrelation, 2) + " | S/M " + formatFixed (reverb.sideToMidDb, 1) + " dB";
}

juce::String AudioDoctorContent::makeMetricsSecondLine (const Asset& asset, const juce::String& label) const
{
    using Kind = orbantis::audio_doctor::MetricsKind;

    // The view is read from the combo box at each call, so the text follows the selection without
    // any stored state.
    switch (viewCombo.getSelectedId())
    {
        case 3:
            // The dry reference row reads its fixed line whatever the asset holds; a wet whose
            // source could not carry a group delay says so.
            if (! label.startsWithIgnoreCase ("dry") && asset.groupDelay.empty() && ! asset.groupDelayUnmeasurable)
                return {};

            // The visible frequency range goes along only for the group delay; the dynamics call
            // below leaves it out.
            return AudioDoctorFigureRenderer::makeAssetDetailLine (&asset, label, Kind::GroupDelay, nullptr,
                                                                   frequencyRangeHz.min, frequencyRangeHz.max);
        case 5:
            return makeReverbMetricsLine (asset);
        // The asset in display slot 0 is handed over as the reference for the dynamics figures,
        // whichever row is being described.
        case 6:
            return AudioDoctorFigureRenderer::makeAssetDetailLine (&asset, label, Kind::Dynamics, getDisplaySlotAsset (0));
        default:
            return {};
    }
}

// Empty for a slot that has not been rendered; drawMetrics drops empty lines, so such a slot
// leaves no gap. The three wet arrays are read with the same slot index.
juce::String AudioDoctorContent::makePluginLatencyLine (PluginSlot slot) const
{
    if (! wetRendered[(size_t) slot])
        return {};

    return "Plugin " + pluginSlotLetter (slot) + " latency: " + juce::String (wetLatencySamples[(size_t) slot])
           + " samples | rendered tail: " + formatFixed (wetTailSeconds[(size_t) slot], 2) + " s";
}

// Reads the host's snapshot of changed parameters and does not refresh it.
// drawPluginParameterPanel refreshes all hosts before it calls this.
juce::String AudioDoctorContent::makePluginParameterText (PluginSlot slot) const
{
    orbantis::audio_doctor::FigurePluginInfo info;
    info.parameters = orbantis::audio_doctor::makeFigurePluginParameters (primaryHosts[(size_t) slot].changedParameterRows);
    return AudioDoctorFigureRenderer::makePluginPanelDetail (info);
}

//==============================================================================
void AudioDoctorContent::drawSourceRow (juce::Graphics& g, juce::Rectangle<float> row, const Asset& asset,
                                        const juce::String& label, juce::Colour colour)
{
    const auto light = figureLightThemeFlag();
    // Must give the same answer as in drawMetrics, which chose the row's height by the same test.
    const auto detail = isDetailView (viewCombo.getSelectedId());

    // The colour chip is at most 8 px wide and stands 4 px in from the row's top and bottom: 26 px
    // high in a 34 px row, 12 px in a 20 px row.
    const auto chipWidth = juce::jmax (juce::jmin (8.0f, row.getWidth()), 0.0f);
    g.setColour (colour);
    g.fillRect (juce::Rectangle<float> (row.getX(), row.getY() + 4.0f, chipWidth, juce::jmax (row.getHeight() - 8.0f, 0.0f)));

    // Leaves 8 px between chip and text and 8 px at the right end, so a row 624 wide has 600 for
    // its text.
    auto text = juce::Rectangle<float> (row.getX() + chipWidth + 8.0f, row.getY(),
                                        juce::jmax (row.getWidth() - chipWidth - 16.0f, 0.0f), row.getHeight());
    // In a detail view this also shortens `text`, which from here on is the room for the second
    // line: a row of 31 splits into 17 and 14. In a plain view the first line gets the full
    // height.
    const auto firstLine = detail ? text.removeFromTop (juce::jmin (row.getHeight(), kFirstLineHeight)) : text;

    g.setColour (primaryText (light));
    orbantis::drawFittingText (g, makeMetricsFirstLine (asset, label), firstLine, juce::Justification::centredLeft);

    if (! detail)
        return;

    if (const auto second = makeMetricsSecondLine (asset, label); second.isNotEmpty())
    {
        g.setColour (secondaryText (light));
        orbantis::drawFittingText (g, second, text, juce::Justification::centredLeft);
        g.setColour (primaryText (light));
    }
}

// Source rows and plug-in lines are cut one after the other from the same shrinking rectangle,
// sources first. When the footer is too low, the plug-in lines at the end are the ones that lose
// their room.
void AudioDoctorContent::drawMetrics (juce::Graphics& g, juce::Rectangle<float> footer)
{
    const auto light = figureLightThemeFlag();
    auto metrics = splitFooter (footer).metrics;

    // Set once for the whole strip: drawSourceRow changes the colour but relies on this font.
    g.setFont (getFigureFont (12.0f, false));
    g.setColour (primaryText (light));

    struct Row
    {
        // Not owned, used only during this paint. Null marks an empty slot, which is neither
        // counted nor drawn, so the rows below it move up.
        const Asset* asset;
        juce::String label;
        juce::Colour colour;
    };

    std::vector<Row> rows;

    // The group-delay view lists the four source slots directly; the other views go through the
    // three display slots. The label of the first row matters beyond its text, since
    // makeMetricsSecondLine recognises the dry reference by its beginning.
    if (viewCombo.getSelectedId() == 3)
    {
        rows = { { sourceAssets[dryA].get(), "DRY reference", getSourceColour (SourceColour::blue, light) },
                 { sourceAssets[wetA].get(), "WET A", getSourceColour (SourceColour::yellow, light) },
                 { sourceAssets[wetB].get(), "WET B", getSourceColour (SourceColour::pink, light) },
                 { sourceAssets[wetC].get(), "WET C", getSourceColour (SourceColour::green, light) } };
    }
    else
    {
        for (int index = 0; index < 3; ++index)
            rows.push_back ({ getDisplaySlotAsset (index), getDisplaySlotLabel (index), getDisplaySlotColour (index) });
    }

    // The sources' two-line rows share what the plug-in lines leave, each keeping room for both
    // lines: the last one is never squeezed into the one above it.
    auto rowHeight = isDetailView (viewCombo.getSelectedId()) ? kDetailRowHeight : kPlainRowHeight;
    const auto shown = std::count_if (rows.begin(), rows.end(), [] (const Row& row) { return row.asset != nullptr; });
    juce::StringArray pluginLines;

    // Collected before anything is drawn, because the height of the source rows depends on how
    // many lines there are.
    for (int slot = 0; slot < kPluginSlotCount; ++slot)
        if (const auto line = makePluginLatencyLine ((PluginSlot) slot); line.isNotEmpty())
            pluginLines.add (line);

    // With 200 px, four sources and two plug-in lines, the share is (200 - 36) / 4 = 41, limited
    // to 34. With 150 px it is 28.5, raised to 31, the least that holds both lines; the sources
    // then take 124 and the plug-in lines share the last 26. The test on `shown` also keeps the
    // division from zero.
    if (rowHeight == kDetailRowHeight && shown > 0)
        rowHeight = juce::jlimit (kFirstLineHeight + 14.0f, kDetailRowHeight,
                                  (metrics.getHeight() - (float) pluginLines.size() * kPluginLineHeight) / (float) shown);

    for (const auto& row : rows)
        if (row.asset != nullptr)
            drawSourceRow (g, takeRow (metrics, rowHeight), *row.asset, row.label, row.colour);

    for (const auto& line : pluginLines)
    {
        g.setColour (secondaryText (light));
        orbantis::drawFittingText (g, line, takeRow (metrics, kPluginLineHeight), juce::Justification::centredLeft);
    }
}

void AudioDoctorContent::drawPluginParameterPanel (juce::Graphics& g, juce::Rectangle<float> footer)
{
    // Indexed by plug-in slot, so it needs an entry for each of the kPluginSlotCount slots. The
    // colours match those of WET A, B and C in the group-delay view.
    static constexpr SourceColour slotColours[] = { SourceColour::yellow, SourceColour::pink, SourceColour::green };
    const auto light = figureLightThemeFlag();
    auto panel = splitFooter (footer).parameters;

    // Must come before the rows are drawn, since makePluginParameterText reads the snapshot taken
    // here.
    for (auto& host : primaryHosts)
        host.refreshChangedParameterSnapshot();

    g.setFont (getFigureFont (12.0f, false));

    for (int slot = 0; slot < kPluginSlotCount; ++slot)
    {
        // Taken before the check for a loaded plug-in: an empty slot keeps its row blank and the
        // later slots stay in their places.
        const auto row = takeRow (panel, kParameterRowHeight);

        if (! primaryHosts[(size_t) slot].pluginLoaded)
            continue;

        // Chip, label and values share the row from the left, each limited to what remains. In a
        // panel 360 wide the chip takes 18 and the label 104, so the values start at 122 and have
        // 238.
        const auto chipWidth = juce::jmax (juce::jmin (row.getWidth(), 18.0f), 0.0f);
        const auto labelWidth = juce::jmin (row.getWidth() - chipWidth, kParameterLabelWidth);

        g.setColour (getSourceColour (slotColours[slot], light));
        g.fillRoundedRectangle ({ row.getX(), row.getY() + 3.0f, chipWidth, juce::jmax (row.getHeight() - 6.0f, 0.0f) }, 2.5f);

        g.setColour (primaryText (light));
        orbantis::drawFittingText (g, "Plugin " + pluginSlotLetter (slot) + " params",
                                   juce::Rectangle<float> (row.getX() + chipWidth, row.getY(), labelWidth, row.getHeight()),
                                   juce::Justification::centredLeft);

        const auto valuesLeft = row.getX() + chipWidth + labelWidth;
        g.setColour (secondaryText (light));
        orbantis::drawFittingText (g, makePluginParameterText ((PluginSlot) slot),
                                   juce::Rectangle<float> (valuesLeft, row.getY(), juce::jmax (row.getRight() - valuesLeft, 0.0f),
                                                           row.getHeight()),
                                   juce::Justification::centredLeft);
    }
}
