// The single line plots with a metric panel below: the frequency plot (spectrum overlay,
// group delay, harmonic fusion) and the time plot (transient envelope, dynamics response).
#include "audio_doctor/figures/AudioDoctorFigureRenderer.h"

#include "audio_doctor/engine/AnalysisPipeline.h"
#include "audio_doctor/figures/AxisTicks.h"
#include "audio_doctor/figures/FigurePalette.h"

namespace orbantis::audio_doctor
{
namespace
{
// The grid and the curves of a time plot both take these bounds, so a level reads the same on
// either.
constexpr float kTimeAxisMinDb = -80.0f;
constexpr float kTimeAxisMaxDb = 0.0f;
constexpr float kReferenceLineWidth = 1.6f;

// The metric panel under a plot, by the panel height rule with the bounds of its kind.
float plotPanelHeight (const FigureData& data, MetricsKind kind, float available)
{
    using R = AudioDoctorFigureRenderer;
    // Without metrics the panel's three height bounds drop from 66, 138 and 238 to 38, 98 and 190.
    const bool plain = kind == MetricsKind::None;
    return R::computeMetricPanelHeight (R::countPresentSources (data), R::countLoadedPlugins (data),
                                        plain ? 38.0f : 66.0f, plain ? 98.0f : 138.0f, plain ? 190.0f : 238.0f,
                                        available);
}
} // namespace

void AudioDoctorFigureRenderer::drawTimePlot (juce::Graphics& g, juce::Rectangle<float> area, const FigureData& data,
                                              const juce::String& title, const juce::String& xLabel,
                                              const juce::String& yLabel, AssetCurve curve, bool dark,
                                              MetricsKind kind)
{
    // One span for all sources, passed to the axis and the curves alike; a span per source would
    // put their curves on different time scales.
    const auto timeSpan = findLongestCurveX (data, curve);
    // The panel takes its height first and the card keeps the rest: an area 900 high with a panel
    // of 138 leaves a card of 762, and the panel starts where the card ends.
    const auto panelHeight = plotPanelHeight (data, kind, area.getHeight());
    const auto card = area.withHeight (area.getHeight() - panelHeight);

    drawPlotBackground (g, card, title, xLabel, yLabel, dark, false, timeSpan, kTimeAxisMinDb, kTimeAxisMaxDb);
    // Follows the background so that the curves lie over it, with the same card, flag and bounds.
    drawSourceCurves (g, getPlotArea (card), data, curve, dark, false, timeSpan, kTimeAxisMinDb, kTimeAxisMaxDb);
    drawFigureMetrics (g, area.withTrimmedTop (area.getHeight() - panelHeight), data, dark, kind);
}

void AudioDoctorFigureRenderer::drawFrequencyPlot (juce::Graphics& g, juce::Rectangle<float> area,
                                                   const FigureData& data, const juce::String& title,
                                                   const juce::String& xLabel, const juce::String& yLabel,
                                                   AssetCurve curve, float yMin, float yMax, bool dark,
                                                   MetricsKind kind)
{
    constexpr float kAxisMaxHz = 20000.0f;
    const auto panelHeight = plotPanelHeight (data, kind, area.getHeight());
    const auto card = area.withHeight (area.getHeight() - panelHeight);
    const auto plot = getPlotArea (card);

    // A spectrum's top rises over its highest point; a group delay's scale is its data's, within
    // the range given.
    if (curve == &Asset::spectrum)
    {
        // The limits are settled before anything is drawn, since the background, the curves and
        // the harmonic overlay all take yMax; a later change would set the curves off their axis.
        yMax = spectrumPlotTopDb ({ data.dry, data.wetA, data.wetB, data.wetC }, yMax);
    }
    else if (curve == &Asset::groupDelay)
    {
        const auto scale = getGroupDelayScale (data, { yMin, yMax });
        yMin = scale.getStart();
        yMax = scale.getEnd();
    }

    drawPlotBackground (g, card, title, xLabel, yLabel, dark, true, kAxisMaxHz, yMin, yMax);

    // An empty range would divide by zero below, so it gets no zero line.
    if (curve == &Asset::groupDelay && yMin < yMax)
    {
        // A range without zero puts the line on its nearer edge: 2 to 10 clamps to 2, the bottom
        // of the plot.
        const auto zero = juce::jlimit (yMin, yMax, 0.0f);
        const auto zeroY = plot.getBottom() - plot.getHeight() * (zero - yMin) / (yMax - yMin);
        g.setColour (FigurePalette::forFigure (dark).referenceLine);
        g.drawLine (plot.getX(), zeroY, plot.getRight(), zeroY, kReferenceLineWidth);
    }

    // Comes after the zero line, so that the curves lie over it.
    drawSourceCurves (g, plot, data, curve, dark, true, kAxisMaxHz, yMin, yMax);

    if (curve == &Asset::spectrum)
        drawHarmonicPeakOverlay (g, plot, data, dark, yMin, yMax);

    drawFigureMetrics (g, area.withTrimmedTop (area.getHeight() - panelHeight), data, dark, kind);
}
} // namespace orbantis::audio_doctor
