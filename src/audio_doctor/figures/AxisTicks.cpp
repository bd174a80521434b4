#include "audio_doctor/figures/AxisTicks.h"

#include "audio_doctor/figures/FigureText.h"

#include <cmath>

namespace orbantis::audio_doctor
{
namespace
{
constexpr double kTolerance = 1.0e-6;  // of a step: a value this close to a multiple is on it
constexpr double kUsualIntervals = 5.0; // what a scale divides into when its room allows
constexpr double kEdgeMargin = 0.02;     // of the scale: data closer to an edge meets it
constexpr float kMinimumTimeSpanSeconds = 0.001f;
constexpr float kGroupDelayMinimumSpanMs = 0.5f;
constexpr int kGroupDelayIntervals = 5;
} // namespace

double chooseTickStep (double span, int maxIntervals)
{
    if (! std::isfinite (span) || span <= 0.0)
        return 1.0;

    // The finest step the bound allows, or a coarser one whose count comes nearer the usual five.
    const auto raw = span / (double) juce::jmax (1, maxIntervals);
    auto magnitude = std::pow (10.0, std::floor (std::log10 (raw)));
    constexpr double kMultiples[] = { 1.0, 2.0, 5.0 };
    auto index = 0;

    while (kMultiples[index] * magnitude < raw * (1.0 - kTolerance))
    {
        if (++index == 3)
        {
            index = 0;
            magnitude *= 10.0;
        }
    }

    auto best = kMultiples[index] * magnitude;

    for (;;)
    {
        if (++index == 3)
        {
            index = 0;
            magnitude *= 10.0;
        }

        const auto coarser = kMultiples[index] * magnitude;

        if (std::abs (span / coarser - kUsualIntervals) >= std::abs (span / best - kUsualIntervals))
            return best;

        best = coarser;
    }
}

AxisTicks AxisTicks::within (double lo, double hi, int maxIntervals)
{
    AxisTicks ticks;

    if (! std::isfinite (lo) || ! std::isfinite (hi) || hi <= lo)
        return ticks;

    ticks.step = chooseTickStep (hi - lo, maxIntervals);
    ticks.decimals = ticks.step >= 1.0 ? 0 : (int) std::ceil (-std::log10 (ticks.step) - kTolerance);

    // Whole multiples, so that no sum of steps drifts off the round values.
    const auto first = (long long) std::ceil (lo / ticks.step - kTolerance);
    const auto last = (long long) std::floor (hi / ticks.step + kTolerance);

    for (auto k = first; k <= last; ++k)
        ticks.values.push_back ((double) k * ticks.step);

    return ticks;
}

juce::String AxisTicks::format (double value) const
{
    return formatFixed (std::abs (value) < step * kTolerance ? 0.0 : value, decimals);
}

std::vector<TimeScaleTick> makeTimeScaleTicks (float seconds, int maxIntervals, bool reversed)
{
    const auto span = (double) juce::jmax (seconds, kMinimumTimeSpanSeconds);
    const auto ticks = AxisTicks::within (0.0, span, maxIntervals);
    std::vector<TimeScaleTick> result;

    for (const auto value : ticks.values)
    {
        const auto fraction = (float) (value / span);
        result.push_back ({ reversed ? 1.0f - fraction : fraction, ticks.format (value) + "s" });
    }

    return result;
}

juce::Range<float> fitScaleToData (juce::Range<float> data, bool hasData, juce::Range<float> widest, float minimumSpan,
                                   int maxIntervals)
{
    if (! hasData)
        return widest;

    const auto dataLo = juce::jmin (data.getStart(), 0.0f), dataHi = juce::jmax (data.getEnd(), 0.0f);
    const auto step = chooseTickStep (juce::jmax (dataHi - dataLo, minimumSpan), maxIntervals);
    auto scaleLo = std::floor ((double) dataLo / step + kTolerance) * step;
    auto scaleHi = std::ceil ((double) dataHi / step - kTolerance) * step;

    // A scale narrower than the minimum grows by whole steps on the side where the data reaches
    // further from zero.
    while (scaleHi - scaleLo < (double) minimumSpan * (1.0 - kTolerance))
    {
        if (-dataLo > dataHi)
            scaleLo -= step;
        else
            scaleHi += step;
    }

    // A curve (or the zero line) on or against the plot's edge would read as its frame: a step
    // to spare there.
    const auto margin = kEdgeMargin * (scaleHi - scaleLo);

    if ((double) dataLo - scaleLo < margin)
        scaleLo -= step;

    if (scaleHi - (double) dataHi < margin)
        scaleHi += step;

    return { juce::jmax ((float) scaleLo, widest.getStart()), juce::jmin ((float) scaleHi, widest.getEnd()) };
}

juce::Range<float> fitGroupDelayScale (std::initializer_list<const std::vector<PlotPoint>*> curves, float loHz, float hiHz,
                                       juce::Range<float> widest)
{
    juce::Range<float> data;
    bool hasData = false;

    for (const auto* curve : curves)
    {
        if (curve == nullptr)
            continue;

        for (const auto& point : *curve)
        {
            if (! std::isfinite (point.x) || ! std::isfinite (point.y) || point.x < loHz || point.x > hiHz)
                continue;

            data = hasData ? data.getUnionWith (point.y) : juce::Range<float> (point.y, point.y);
            hasData = true;
        }
    }

    return fitScaleToData (data, hasData, widest, kGroupDelayMinimumSpanMs, kGroupDelayIntervals);
}
} // namespace orbantis::audio_doctor
