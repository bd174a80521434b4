// The figures that combine plots, spectrogram tracks and a metric panel: spectrogram A/B/C,
// reverb / space, layering spectrum, CST spectrogram, group delay combo, reverb space combo
// and dynamics apparent ducking. Kinds 4 and 6 put a plot card and a panel directly on the
// content area; the others draw one card over it and lay their parts out inside (the
// framed layout).
#include "audio_doctor/figures/AudioDoctorFigureRenderer.h"

#include "audio_doctor/engine/AnalysisPipeline.h"
#include "audio_doctor/engine/TransferAnalysis.h"
#include "audio_doctor/figures/AxisTicks.h"
#include "audio_doctor/figures/FigurePalette.h"
#include "audio_doctor/figures/FigureText.h"

#include <cmath>
#include <limits>

namespace orbantis::audio_doctor
{
namespace
{
using R = AudioDoctorFigureRenderer;

constexpr float kTimeAxisMinDb = -80.0f;
constexpr float kTimeAxisMaxDb = 0.0f;
constexpr float kSpectrumMinDb = -90.0f;
constexpr float kSpectrumMaxDb = 0.0f;
constexpr float kDeltaRangeDb = 30.0f;
constexpr float kAxisMaxHz = 20000.0f;
constexpr float kPartGap = 18.0f;
constexpr float kLeastUpperPlotHeight = 96.0f;
// A plot card with room for a plot of kLeastUpperPlotHeight: 56 over the plot, 62 under it. (The
// reverb space combo's tracks need their share; its decay curve stays lower.)
constexpr float kLeastUpperCardHeight = kLeastUpperPlotHeight + 118.0f;

inline const char* const kApparentAttenuationNote =
    "Negative delta = apparent attenuation, not plugin-internal gain reduction.";

// How one framed kind divides its card.
struct FramedLayout
{
    const char* header;
    float headerFontHeight, headerHeight;
    float rowHeight, panelMin, panelMax; // the panel bound: clamp (max (rowHeight·S, 108·N) + 14, min, max)
    float gap;
    float upperShare;                    // 1: one part fills the column
    float leastUpperHeight;              // the upper part's least height while it leaves the lower part half
};

FramedLayout getFramedLayout (int kind)
{
    switch (kind)
    {
        case cstSpectrogramFigure:          return { "CST Spectrogram", 32.0f, 38.0f, 38.0f, 98.0f, 190.0f, 14.0f, 0.3f, kLeastUpperCardHeight };
        case groupDelayComboFigure:         return { "Group Delay Combo", 32.0f, 38.0f, 66.0f, 150.0f, 196.0f, 14.0f, 0.42f, kLeastUpperCardHeight };
        case reverbSpaceComboFigure:        return { "Reverb Space Combo", 32.0f, 38.0f, 66.0f, 138.0f, 238.0f, 14.0f, 0.4f, 0.0f };
        case dynamicsApparentDuckingFigure: return { "Dynamics Apparent Ducking", 32.0f, 38.0f, 66.0f, 138.0f, 238.0f, 14.0f, 0.5f, 0.0f };
        default:                            return { "Spectrogram A/B/C", 34.0f, 40.0f, 38.0f, 112.0f, 150.0f, 8.0f, 1.0f, 0.0f };
    }
}

// One plot card with the curves of the slots, on a time axis from 0 to the longest curve (or
// to `timeSpan` seconds, where given).
void drawTimeCurvePart (juce::Graphics& g, juce::Rectangle<float> area, const FigureData& data, bool dark,
                        const juce::String& title, const juce::String& yLabel, AssetCurve curve, int slotCount = 4,
                        float timeSpan = 0.0f)
{
    if (timeSpan <= 0.0f)
        timeSpan = R::findLongestCurveX (data, curve);

    R::drawPlotBackground (g, area, title, "seconds", yLabel, dark, false, timeSpan, kTimeAxisMinDb, kTimeAxisMaxDb);
    R::drawSourceCurves (g, R::getPlotArea (area), data, curve, dark, false, timeSpan, kTimeAxisMinDb, kTimeAxisMaxDb,
                         slotCount);
}

void drawRmsEnvelopeWithStageMarkers (juce::Graphics& g, juce::Rectangle<float> area, const FigureData& data, bool dark,
                                      float timeSpan)
{
    // Wet C counts for the time span but has no curve here.
    drawTimeCurvePart (g, area, data, dark, "RMS Envelope with Stage Markers", "dBFS", &Asset::dynamicsRms, 3, timeSpan);
    R::drawStageMarkers (g, R::getPlotArea (area), data.dry, dark, timeSpan, FigurePalette::forFigure (dark).sources[0], true);
}

// A curve plot above spectrogram tracks shares their time scale: both span the longer of the
// curves and the tracks, and the tracks stand under the plot's own area (not its card's), so a
// time lies at the same x in both.
float findTimeSpanOverTracks (const FigureData& data, AssetCurve curve)
{
    return juce::jmax (R::findLongestCurveX (data, curve), R::findLongestSpectrogramDuration (data));
}

void drawTracksUnderPlot (juce::Graphics& g, juce::Rectangle<float> lower, juce::Rectangle<float> upper, const FigureData& data,
                          bool dark, float timeSpan)
{
    const auto plot = R::getPlotArea (upper);
    R::drawSpectrogramTracksOnly (g, lower.withX (plot.getX()).withWidth (plot.getWidth()), data, dark, true, timeSpan);
}

void drawFrequencyDependentDelay (juce::Graphics& g, juce::Rectangle<float> area, const FigureData& data, bool dark)
{
    const auto scale = R::getGroupDelayScale (data, { kGroupDelayScaleMinMs, kGroupDelayScaleMaxMs });
    const auto lo = scale.getStart(), hi = scale.getEnd();
    R::drawPlotBackground (g, area, "Frequency-dependent Delay", "Hz", "ms", dark, true, kAxisMaxHz, lo, hi);
    const auto plot = R::getPlotArea (area);
    const auto zeroY = plot.getBottom() - plot.getHeight() * (juce::jlimit (lo, hi, 0.0f) - lo) / (hi - lo);
    g.setColour (FigurePalette::forFigure (dark).referenceLine);
    g.drawLine (plot.getX(), zeroY, plot.getRight(), zeroY, 1.6f);
    R::drawSourceCurves (g, plot, data, &Asset::groupDelay, dark, true, kAxisMaxHz, lo, hi);
}

void drawApparentAttenuationDelta (juce::Graphics& g, juce::Rectangle<float> area, juce::Rectangle<float> inner,
                                   const FigureData& data, bool dark)
{
    const auto palette = FigurePalette::forFigure (dark);
    const auto timeSpan = R::findLongestCurveX (data, &Asset::dynamicsRms);
    constexpr const char* kPlotTitle = "Apparent Attenuation Delta";
    R::drawPlotBackground (g, area, kPlotTitle, "seconds", "delta dB", dark, false, timeSpan,
                           -kDeltaRangeDb, kDeltaRangeDb);
    const auto plot = R::getPlotArea (area);

    if (plot.getWidth() > 0.0f)
    {
        g.setColour (palette.deltaZeroLine);
        g.fillRect (juce::Rectangle<float> (plot.getX(), std::trunc (plot.getY() + plot.getHeight() / 2.0f),
                                            plot.getWidth(), 1.0f));
    }

    // Each wet slot against the dry one.
    R::forEachSource (data, [&] (size_t slot, const Asset& wet, const juce::String&)
    {
        if (slot > 0 && data.dry != nullptr)
            R::drawPointCurve (g, plot, computeApparentAttenuationCurve (*data.dry, wet),
                               palette.sources[slot], false, timeSpan, -kDeltaRangeDb, kDeltaRangeDb);
    });

    // Right of the plot's title, which a narrow figure leaves less room.
    const auto titleRight = area.getX() + 12.0f
                            + makeFittingFigureFont (kPlotTitle, juce::jmax (area.getWidth() - 24.0f, 0.0f), 34.0f, true)
                                  .getStringWidthFloat (kPlotTitle)
                            + 24.0f;
    const auto noteLeft = juce::jmax (inner.getX() + 86.0f, titleRight);
    drawFigureText (g, kApparentAttenuationNote,
                    { noteLeft, area.getY() + 12.0f, juce::jmax (inner.getRight() - 86.0f - noteLeft, 0.0f),
                      juce::jmin (juce::jmax (area.getHeight() - 24.0f, 0.0f), 24.0f) },
                    18.0f, false, palette.secondary, juce::Justification::centredRight);
}

void drawFramedFigure (juce::Graphics& g, juce::Rectangle<float> content, const FigureData& data, bool dark)
{
    const auto layout = getFramedLayout (data.kind);
    const auto palette = FigurePalette::forFigure (dark);
    R::drawFigureCard (g, content, dark);

    const auto inner = R::getFrameInnerArea (content);
    const auto headerHeight = juce::jmin (inner.getHeight(), layout.headerHeight);
    drawFigureText (g, layout.header, inner.withHeight (headerHeight), layout.headerFontHeight, true, palette.title);

    const auto rest = inner.getHeight() - headerHeight;
    const auto panelBound = R::computeMetricPanelHeight (R::countPresentSources (data), R::countLoadedPlugins (data),
                                                         layout.rowHeight, layout.panelMin, layout.panelMax, rest);
    const auto panel = inner.withTrimmedTop (inner.getHeight() - panelBound);
    const auto plotsHeight = (rest - panelBound) - juce::jmin (rest - panelBound, layout.gap);
    const juce::Rectangle<float> column (inner.getX(), inner.getY() + headerHeight, inner.getWidth(), plotsHeight);

    const auto upperHeight = juce::jmin (plotsHeight, juce::jmax (layout.upperShare * plotsHeight,
                                                                  juce::jmin (layout.leastUpperHeight, plotsHeight / 2.0f)));
    const auto upper = column.withHeight (upperHeight);
    const auto lowerOffset = upperHeight + juce::jmin (plotsHeight - upperHeight, kPartGap);
    const auto lower = column.withTrimmedTop (lowerOffset);

    switch (data.kind)
    {
        case cstSpectrogramFigure:
        {
            const auto timeSpan = findTimeSpanOverTracks (data, &Asset::dynamicsRms);
            drawRmsEnvelopeWithStageMarkers (g, upper, data, dark, timeSpan);
            drawTracksUnderPlot (g, lower, upper, data, dark, timeSpan);
            R::drawFigureMetrics (g, panel, data, dark, MetricsKind::None);
            return;
        }

        case groupDelayComboFigure:
            drawTimeCurvePart (g, upper, data, dark, "Transient Envelope", "dBFS", &Asset::envelope);
            drawFrequencyDependentDelay (g, lower, data, dark);
            R::drawFigureMetrics (g, panel, data, dark, MetricsKind::GroupDelay);
            return;

        case reverbSpaceComboFigure:
        {
            const auto timeSpan = findTimeSpanOverTracks (data, &Asset::energyDecay);
            drawTimeCurvePart (g, upper, data, dark, "Energy Decay Curve", "EDC / decay (dB)", &Asset::energyDecay, 4, timeSpan);
            drawTracksUnderPlot (g, lower, upper, data, dark, timeSpan);
            R::drawReverbMetrics (g, panel, data, dark);
            return;
        }

        case dynamicsApparentDuckingFigure:
            drawTimeCurvePart (g, upper, data, dark, "RMS Dynamics", "dBFS", &Asset::dynamicsRms);
            drawApparentAttenuationDelta (g, lower, inner, data, dark);
            R::drawFigureMetrics (g, panel, data, dark, MetricsKind::Dynamics);
            return;

        default:
            R::drawSpectrogramTracksOnly (g, column, data, dark, false);
            R::drawFigureMetrics (g, panel, data, dark, MetricsKind::None);
            return;
    }
}

void drawReverbSpace (juce::Graphics& g, juce::Rectangle<float> content, const FigureData& data, bool dark)
{
    const auto panelHeight = R::computeMetricPanelHeight (R::countPresentSources (data), R::countLoadedPlugins (data),
                                                          66.0f, 138.0f, 238.0f, content.getHeight());
    const auto card = content.withHeight (content.getHeight() - panelHeight);
    drawTimeCurvePart (g, card, data, dark, "Reverb / Space", "EDC / decay (dB)", &Asset::energyDecay);
    R::drawReverbMetrics (g, content.withTrimmedTop (content.getHeight() - panelHeight), data, dark);
}

void drawLayeringSpectrum (juce::Graphics& g, juce::Rectangle<float> content, const FigureData& data, bool dark)
{
    // 188 high unless the rule asks for more (at most 190).
    const auto rule = R::computeMetricPanelHeight (R::countPresentSources (data), R::countLoadedPlugins (data), 38.0f,
                                                   98.0f, 190.0f, std::numeric_limits<float>::max());
    const auto panelHeight = juce::jmin (content.getHeight(), juce::jmax (188.0f, rule));
    const auto card = content.withHeight (content.getHeight() - panelHeight);
    const auto topDb = spectrumPlotTopDb ({ data.dry, data.wetA, data.wetB, data.wetC }, kSpectrumMaxDb);
    R::drawPlotBackground (g, card, "Layering Spectrum", "Hz", R::getSpectrumLevelAxisLabel(), dark, true, kAxisMaxHz, kSpectrumMinDb, topDb);
    const auto plot = R::getPlotArea (card);
    R::drawSourceCurves (g, plot, data, &Asset::spectrum, dark, true, kAxisMaxHz, kSpectrumMinDb, topDb);
    R::drawHarmonicPeakOverlay (g, plot, data, dark, kSpectrumMinDb, topDb);
    R::drawBandEnergyTable (g, content.withTrimmedTop (content.getHeight() - panelHeight), data, dark);
}
} // namespace

void AudioDoctorFigureRenderer::drawCompositeFigure (juce::Graphics& g, juce::Rectangle<float> area,
                                                     const FigureData& data, bool dark)
{
    if (data.kind == reverbSpaceFigure)
        drawReverbSpace (g, area, data, dark);
    else if (data.kind == layeringSpectrumFigure)
        drawLayeringSpectrum (g, area, data, dark);
    else
        drawFramedFigure (g, area, data, dark);
}
} // namespace orbantis::audio_doctor
