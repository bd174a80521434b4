// The text panels beside and below the plots: one row per source with its level metrics
// (and a group-delay or dynamics line), the reverberation rows and the band-energy table.
// Each fills a left column; the rest of its area goes to the plug-in parameter panel.
#include "audio_doctor/figures/AudioDoctorFigureRenderer.h"

#include "audio_doctor/engine/MetricJson.h"
#include "audio_doctor/engine/TransferAnalysis.h"
#include "audio_doctor/figures/FigurePalette.h"
#include "audio_doctor/figures/FigureText.h"

#include <cmath>

namespace orbantis::audio_doctor
{
namespace
{
using R = AudioDoctorFigureRenderer;

constexpr float kSilenceDb = -120.0f;
constexpr float kSpectrumPointFloorDb = -99.0f;

// The band edges of the band-energy table.
constexpr float kLowBandHz = 20.0f, kMidBandHz = 250.0f, kHighBandHz = 2000.0f, kTopBandHz = 20000.0f;

inline const char* const kGroupDelayUnavailable =
    "GD metrics unavailable: selected band is below the spectrum reliability gate";
inline const char* const kGroupDelayNotMeasurable = "GD not measurable with this source";

bool startsWithDry (const juce::String& label)
{
    return label.substring (0, 3).equalsIgnoreCase ("dry");
}

juce::String formatDb (float db)
{
    return formatFixed (db, 1) + " dB";
}

juce::String makeDynamicsLine (const Asset& asset, const juce::String& label, const Asset* reference)
{
    const auto& d = asset.dynamics;

    if (! d.valid)
        return {};

    const auto base = "RMS P10/P50/P90 " + formatFixed (d.rmsP10Db, 1) + " / " + formatFixed (d.rmsP50Db, 1) + " / "
                      + formatDb (d.rmsP90Db) + " | range " + formatDb (d.rmsRangeDb) + " | transient/sustain "
                      + formatDb (d.transientToSustainDb);

    if (startsWithDry (label))
        return base;

    const auto attenuation = R::makeApparentAttenuationText (reference, asset);
    return attenuation.isEmpty() ? base : base + " | " + attenuation;
}

juce::String makeGroupDelayLine (const Asset& asset, const juce::String& label, float minHz, float maxHz)
{
    if (startsWithDry (label))
        return "GD reference 0.00 ms";

    if (asset.groupDelayUnmeasurable)
        return kGroupDelayNotMeasurable;

    const auto stats = R::computeGroupDelayStats (asset.groupDelay, minHz, maxHz, asset.spectrum);

    if (! stats.valid)
        return kGroupDelayUnavailable;

    return "GD avg " + R::formatDelayMs (stats.meanMs) + " | abs avg " + R::formatDelayMs (stats.meanAbsMs) + " | peak "
           + R::formatDelayMs (stats.peakAbsMs) + " at " + R::formatFeatureFrequency (stats.peakFreqHz) + " | reliable "
           + R::formatFeatureFrequency (stats.reliableMinHz) + "-" + R::formatFeatureFrequency (stats.reliableMaxHz)
           + " | L/M/H " + R::formatDelayMs (stats.lowMeanMs) + " / " + R::formatDelayMs (stats.midMeanMs) + " / "
           + R::formatDelayMs (stats.highMeanMs) + " | span " + R::formatDelayMs (stats.maxMs - stats.minMs);
}

// Splits a panel's area into its column and the plug-in parameter panel beside it.
struct PanelSplit
{
    juce::Rectangle<float> column, plugins;
};

PanelSplit splitPanel (juce::Rectangle<float> area, float columnFraction, float gapCap)
{
    const auto columnWidth = columnFraction * area.getWidth();
    const auto gap = juce::jmin (gapCap, area.getWidth() - columnWidth);
    return { area.withWidth (columnWidth),
             { area.getX() + columnWidth + gap, area.getY(), juce::jmax (area.getWidth() - columnWidth - gap, 0.0f),
               area.getHeight() } };
}

constexpr float kTitleFontHeight = 22.0f, kDetailFontHeight = 19.0f, kDetailLineHeight = 28.0f;
constexpr float kDetailLineGap = 0.25f; // in detail font heights
// Left free at the bottom of each row, so that one row's last line keeps apart from the next
// row's title (at least half the text floor).
constexpr float kRowGap = 5.0f;

// A metric row's title line and the detail line under it, over the given x range. A detail
// that does not fit one line at its height takes the whole row below its title, the title only
// its own line, so that the detail breaks onto lines rather than shrinks or leaves parts out;
// the two are then stacked from the row's top.
struct MetricRowAreas
{
    juce::Rectangle<float> title, detail;
    bool stacked = false;
};

MetricRowAreas splitMetricRow (juce::Rectangle<float> row, float titleHeight, const juce::String& detail)
{
    row.removeFromBottom (juce::jmin (row.getHeight() / 4.0f, juce::jmax (kRowGap, 0.5f * getFigureTextFloor())));
    titleHeight = juce::jmin (row.getHeight(), titleHeight);
    const auto below = row.withTrimmedTop (titleHeight);

    if (const auto oneLine = below.withHeight (juce::jmin (below.getHeight(), kDetailLineHeight));
        detail.isEmpty()
        || makeFigureFont (juce::jmax (kDetailFontHeight, getFigureTextFloor()), false).getStringWidthFloat (detail) <= oneLine.getWidth())
        return { row.withHeight (titleHeight), oneLine };

    // The title's own line keeps a gap above the detail's first line.
    const auto ownLine = juce::jmin (titleHeight, std::ceil (juce::jmax (kTitleFontHeight, getFigureTextFloor())
                                                             + kDetailLineGap * juce::jmax (kDetailFontHeight, getFigureTextFloor()))
                                                      + 2.0f);
    return { row.withHeight (ownLine), row.withTrimmedTop (ownLine), true };
}

// The row's title, and its detail never larger than the title (a DRY row's short detail stood
// larger than its title). Stacked, or under a title made smaller, the detail stands the line gap
// under the title's lines and the row's room to spare lies below it, so that rows read apart
// from one another.
void drawMetricRowTexts (juce::Graphics& g, const MetricRowAreas& areas, const juce::String& title,
                         const juce::String& detail, juce::Colour titleColour, juce::Colour detailColour)
{
    const auto titleLines = layOutFigureText (title, areas.title, kTitleFontHeight, true);
    const auto detailHeight = juce::jmin (kDetailFontHeight, titleLines.fontHeight);

    // A title made smaller to fit stands at the top of its line too, its detail right under it.
    if (! areas.stacked && titleLines.lines.size() == 1 && titleLines.fontHeight >= kTitleFontHeight)
    {
        drawFigureText (g, title, areas.title, kTitleFontHeight, true, titleColour);
        drawFigureText (g, detail, areas.detail, detailHeight, false, detailColour);
        return;
    }

    drawFigureText (g, title, areas.title, kTitleFontHeight, true, titleColour, juce::Justification::topLeft);
    const auto titleBottom = areas.title.getY() + juce::jmin (titleLines.getBlockHeight(), areas.title.getHeight());
    const auto detailTop = juce::jmin (titleBottom + kDetailLineGap * juce::jmax (detailHeight, getFigureTextFloor()),
                                       areas.detail.getY());
    drawFigureText (g, detail, areas.detail.withTop (detailTop), detailHeight, false, detailColour,
                    juce::Justification::topLeft);
}

// Cuts the next row, at most `nominal` high, from the top of the column.
juce::Rectangle<float> cutRow (juce::Rectangle<float>& column, float nominal)
{
    return column.removeFromTop (juce::jmin (nominal, column.getHeight()));
}
} // namespace

juce::String AudioDoctorFigureRenderer::makeMetricTitleLine (const Asset& asset, const juce::String& label,
                                                             bool withChannelCount)
{
    const auto& m = asset.analysisSummary;
    return label + " | " + formatPlain (m.sampleRate) + " Hz | "
           + (withChannelCount ? juce::String (m.channels) + " ch | " : juce::String())
           + formatFixed (m.durationSeconds, 2) + " s | peak " + formatDb (m.peakDb) + " | rms " + formatDb (m.rmsDb)
           + " | crest " + formatDb (m.crestDb);
}

juce::String AudioDoctorFigureRenderer::makeApparentAttenuationText (const Asset* reference, const Asset& target)
{
    if (reference == nullptr)
        return {};

    const auto stats = computeApparentAttenuationStats (
        computeApparentAttenuationCurve (*reference, target));

    if (! stats.valid)
        return {};

    // A bulk delay that the plug-in did not report is lined up before the levels are compared.
    const auto delay = comparisonDelaySamples (*reference, target);
    const auto rate = target.sampleRate > 0.0 ? target.sampleRate : reference->sampleRate;
    const auto aligned = delay != 0 && rate > 0.0
                             ? " (aligned for a " + formatDelayMs (static_cast<float> (1000.0 * static_cast<double> (delay) / rate))
                                   + " delay)"
                             : juce::String();

    return "apparent attenuation" + aligned + " max " + formatDb (stats.maxReductionDb) + " at "
           + formatFixed (stats.peakReductionSeconds, 2) + " s | mean delta " + (stats.meanDeltaDb > 0.0f ? "+" : "")
           + formatDb (stats.meanDeltaDb) + " | max lift " + formatDb (stats.maxExpansionDb);
}

juce::String AudioDoctorFigureRenderer::formatDelayMs (float milliseconds)
{
    return formatFixed (milliseconds, std::abs (milliseconds) >= 10.0f ? 1 : 2) + " ms";
}

juce::String AudioDoctorFigureRenderer::makeAssetDetailLine (const Asset* asset, const juce::String& label,
                                                             MetricsKind kind, const Asset* reference, float minHz,
                                                             float maxHz)
{
    if (asset == nullptr)
        return {};

    switch (kind)
    {
        case MetricsKind::Dynamics:   return makeDynamicsLine (*asset, label, reference);
        case MetricsKind::GroupDelay: return makeGroupDelayLine (*asset, label, minHz, maxHz);
        case MetricsKind::None:       break;
    }

    return {};
}

juce::String AudioDoctorFigureRenderer::makeReverbDetailLine (const Asset& asset)
{
    const auto& r = asset.reverbSpace;

    if (! r.valid)
        return {};

    const auto time = [] (float seconds) { return seconds > 0.0f ? formatFixed (seconds, 2) + " s" : juce::String ("n/a"); };
    const auto source = r.rt30Seconds > 0.0f ? "RT30" : (r.rt20Seconds > 0.0f ? "RT20" : "none");

    return "EDC tail " + formatFixed (r.tailEndSeconds, 2) + " s | RT20 (20 dB decay) " + time (r.rt20Seconds) + " | RT30 (30 dB decay) "
           + time (r.rt30Seconds) + " | est. RT60 " + time (r.rt60Seconds) + " from " + source + " | DRR "
           + formatDb (r.drrDb) + " | Early/Late " + formatDb (r.earlyLateDb) + " | Corr "
           + formatFixed (r.stereoCorrelation, 2) + " | S/M " + formatDb (r.sideToMidDb);
}

float AudioDoctorFigureRenderer::computeBandEnergyDb (const std::vector<PlotPoint>& spectrum, float lowHz, float highHz)
{
    double sumOfSquares = 0.0;
    int count = 0;

    for (const auto& point : spectrum)
    {
        if (! (point.x >= lowHz && point.x < highHz))
            continue;

        // A point at the floor or below counts with amplitude 0.
        const double amplitude = point.y > kSpectrumPointFloorDb ? std::pow (10.0, point.y / 20.0) : 0.0;
        sumOfSquares += amplitude * amplitude;
        ++count;
    }

    if (count == 0 || ! (sumOfSquares > 0.0))
        return kSilenceDb;

    return juce::jmax (kSilenceDb, static_cast<float> (20.0 * std::log10 (std::sqrt (sumOfSquares / count))));
}

juce::String AudioDoctorFigureRenderer::makeBandEnergyRowText (const Asset& asset, const juce::String& label)
{
    return label + " | low 20-250 " + formatDb (computeBandEnergyDb (asset.spectrum, kLowBandHz, kMidBandHz))
           + " | mid 250-2k " + formatDb (computeBandEnergyDb (asset.spectrum, kMidBandHz, kHighBandHz))
           + " | high 2k-20k " + formatDb (computeBandEnergyDb (asset.spectrum, kHighBandHz, kTopBandHz));
}

juce::String AudioDoctorFigureRenderer::formatFeatureFrequency (float hz)
{
    if (hz >= 1000.0f)
        return formatFixed (hz / 1000.0f, hz >= 10000.0f ? 1 : 2) + " kHz";

    return formatPlain (hz) + " Hz";
}

void AudioDoctorFigureRenderer::drawFigureMetrics (juce::Graphics& g, juce::Rectangle<float> area,
                                                   const FigureData& data, bool dark, MetricsKind kind)
{
    const auto palette = FigurePalette::forFigure (dark);
    auto [column, plugins] = splitPanel (area, 0.62f, 42.0f);
    const bool plain = kind == MetricsKind::None;
    const auto nominalRow = plain ? 38.0f : 66.0f;
    const auto margin = plain ? 5.0f : 8.0f;
    const auto w = column.getWidth();
    const auto swatchWidth = juce::jmin (w, 14.0f);
    const auto textWidth = juce::jmax (w - swatchWidth - 20.0f, 0.0f);

    forEachSource (data, [&] (size_t slot, const Asset& asset, const juce::String& label)
    {
        const auto row = cutRow (column, nominalRow);
        const auto r = row.getHeight();
        const auto detail = makeAssetDetailLine (&asset, label, kind, data.dry);
        const auto areas = splitMetricRow ({ row.getX() + swatchWidth + 10.0f, row.getY(), textWidth, r },
                                           detail.isNotEmpty() ? 32.0f : 38.0f, detail);

        g.setColour (palette.sources[slot]);
        g.fillRect (juce::Rectangle<float> (row.getX(), row.getY() + margin, juce::jmax (swatchWidth, 0.0f),
                                            juce::jmax (r - 2.0f * margin, 0.0f)));
        drawMetricRowTexts (g, areas, makeMetricTitleLine (asset, label, true), detail, palette.title, palette.secondary);
    });

    drawPluginParameterPanel (g, plugins, data, dark);
}

void AudioDoctorFigureRenderer::drawReverbMetrics (juce::Graphics& g, juce::Rectangle<float> area,
                                                   const FigureData& data, bool dark)
{
    const auto palette = FigurePalette::forFigure (dark);
    auto [column, plugins] = splitPanel (area, 0.66f, 42.0f);

    forEachSource (data, [&] (size_t, const Asset& asset, const juce::String& label)
    {
        const auto row = cutRow (column, 64.0f);
        const auto detail = makeReverbDetailLine (asset);
        const auto areas = splitMetricRow (row, 31.0f, detail);
        drawMetricRowTexts (g, areas, makeMetricTitleLine (asset, label, false), detail, palette.title, palette.secondary);
    });

    drawPluginParameterPanel (g, plugins, data, dark);
}

void AudioDoctorFigureRenderer::drawBandEnergyTable (juce::Graphics& g, juce::Rectangle<float> area,
                                                     const FigureData& data, bool dark)
{
    const auto palette = FigurePalette::forFigure (dark);
    auto [column, plugins] = splitPanel (area, 0.58f, 40.0f);
    drawFigureText (g, "Band energy (average spectrum)", cutRow (column, 30.0f), 22.0f, true, palette.title);

    const auto w = column.getWidth();
    const auto swatchWidth = juce::jmin (w, 14.0f);
    const auto gap = juce::jmin (w - swatchWidth, 10.0f);

    forEachSource (data, [&] (size_t slot, const Asset& asset, const juce::String& label)
    {
        const auto row = cutRow (column, 36.0f);
        g.setColour (palette.sources[slot]);
        g.fillRect (juce::Rectangle<float> (row.getX(), row.getY() + 5.0f, juce::jmax (swatchWidth, 0.0f),
                                            juce::jmax (row.getHeight() - 10.0f, 0.0f)));
        drawFigureText (g, makeBandEnergyRowText (asset, label),
                        { row.getX() + swatchWidth + gap, row.getY(), w - swatchWidth - gap, row.getHeight() }, 20.0f,
                        true, palette.title);
    });

    drawPluginParameterPanel (g, plugins, data, dark);
}
} // namespace orbantis::audio_doctor
