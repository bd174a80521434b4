#pragma once

#include <array>
#include <string_view>

namespace orbantis::audio_doctor
{
// The sixteen parameters of the effect that a render-instance trace follows, in parameter
// order. The in-tree test effect declares its parameters from this table, and the job
// runner's trace reads the names the traced plug-in reports from here.
struct TracedEffectParameter
{
    std::string_view id;
    std::string_view name;
    std::string_view label;
    float minimum;
    float maximum;
    float defaultValue;
};

// The three functional ones come first; ranges with a power-of-two span keep whole values
// exact as normalised floats (gain 0.5 is 0.125, latency 100 is 100/16384, tail 20 s is 0.625).
inline constexpr int kTracedEffectGainIndex = 0;     // output = input × gain, linear
inline constexpr int kTracedEffectLatencyIndex = 1;  // delay in samples, reported as latency
inline constexpr int kTracedEffectTailIndex = 2;     // reported tail in seconds

inline constexpr std::array<TracedEffectParameter, 16> tracedEffectParameters {{
    { "gain", "Gain", "x", 0.0f, 4.0f, 1.0f },
    { "latency", "Latency", "samples", 0.0f, 16384.0f, 0.0f },
    { "tail", "Tail", "s", 0.0f, 32.0f, 0.0f },
    { "inert03", "Inert 03", "", 0.0f, 1.0f, 0.0f },
    { "inert04", "Inert 04", "", 0.0f, 1.0f, 0.0f },
    { "inert05", "Inert 05", "", 0.0f, 1.0f, 0.0f },
    { "inert06", "Inert 06", "", 0.0f, 1.0f, 0.0f },
    { "inert07", "Inert 07", "", 0.0f, 1.0f, 0.0f },
    { "inert08", "Inert 08", "", 0.0f, 1.0f, 0.0f },
    { "inert09", "Inert 09", "", 0.0f, 1.0f, 0.0f },
    { "inert10", "Inert 10", "", 0.0f, 1.0f, 0.0f },
    { "inert11", "Inert 11", "", 0.0f, 1.0f, 0.0f },
    { "inert12", "Inert 12", "", 0.0f, 1.0f, 0.0f },
    { "inert13", "Inert 13", "", 0.0f, 1.0f, 0.0f },
    { "inert14", "Inert 14", "", 0.0f, 1.0f, 0.0f },
    { "inert15", "Inert 15", "", 0.0f, 1.0f, 0.0f },
}};
} // namespace orbantis::audio_doctor
