#pragma once

#include "audio_doctor/engine/AssetRecords.h"

#include <juce_core/juce_core.h>

#include <initializer_list>
#include <vector>

namespace orbantis::audio_doctor
{
// The ticks of a linear scale, as the figures and the workbench's own views label them: the
// multiples of one step of 1, 2 or 5 times a power of ten, each written with the decimals the
// step needs, so a scale reads in round numbers (20 dB, 0.5 s, 0.2 ms), never in 18 dB or
// 2.1 s steps nor "-2.0" among whole numbers.
struct AxisTicks
{
    double step = 1.0;
    std::vector<double> values; // ascending, each a whole multiple of the step
    int decimals = 0;

    // The multiples inside [lo, hi] (ends included) of the 1-2-5 step of chooseTickStep. A span
    // that is empty or not finite has no ticks.
    static AxisTicks within (double lo, double hi, int maxIntervals);

    // A value of the scale with the step's decimals ("-20", "0.5", "0.25"); zero is never "-0".
    juce::String format (double value) const;
};

// One tick of a time scale: where it lies along the scale (0 … 1) and its label ("1.5s").
struct TimeScaleTick
{
    float fraction = 0.0f;
    juce::String label;
};

// The ticks of a time scale from 0 to `seconds` (at least 1 ms) at round steps, at most
// maxIntervals of them; with the time reversed the scale runs from `seconds` down to 0.
std::vector<TimeScaleTick> makeTimeScaleTicks (float seconds, int maxIntervals, bool reversed = false);

// A step of 1, 2 or 5 times a power of ten that divides the span into at most maxIntervals
// parts, and into about five where that bound allows; 1 for a span that is not positive and finite.
double chooseTickStep (double span, int maxIntervals);

// A value scale taken from the data: it spans the data together with zero (the reference it is
// read against), at least minimumSpan wide, out to whole ticks with a tick to spare where the
// data or zero would meet an edge, and never beyond `widest`. No data gives `widest`.
juce::Range<float> fitScaleToData (juce::Range<float> data, bool hasData, juce::Range<float> widest, float minimumSpan,
                                   int maxIntervals);

// The widest group-delay scale (ms): no plot's scale reaches beyond it.
inline constexpr float kGroupDelayScaleMinMs = -20.0f;
inline constexpr float kGroupDelayScaleMaxMs = 80.0f;

// The group-delay scale of the curves' points between loHz and hiHz (null curves are left
// out): from the data, at least 0.5 ms wide, never beyond `widest`.
juce::Range<float> fitGroupDelayScale (std::initializer_list<const std::vector<PlotPoint>*> curves, float loHz,
                                       float hiHz,
                                       juce::Range<float> widest = { kGroupDelayScaleMinMs, kGroupDelayScaleMaxMs });
} // namespace orbantis::audio_doctor
