#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>

namespace orbantis::audio_doctor
{
// Conventions shared by the signal generators (the basic signals and the composite
// events): gain, clamping, sample counts, angles and harmonic weights. Every value here
// follows from the signal settings alone, so the same signal settings give the same samples on every machine.

constexpr double kTwoPi = 6.283185307179586;
constexpr float kTwoPiFloat = 6.2831855f;
// No partial of a harmonic signal reaches this fraction of the sample rate.
constexpr double kPartialLimitOfRate = 0.49;
constexpr double kMaxFundamentalOfRate = 0.45;
constexpr double kMinFundamentalHz = 10.0;
// A harmonic weaker than this (dB below the fundamental) is left out.
constexpr double kHarmonicFloorDb = -100.0;

// Sweeps and band-limited noise fade in and out over 1/20 of their length.
constexpr double kEdgeFadeRate = 20.0;

// The start phase in radians of a phase in degrees.
inline double startPhase (double phaseDegrees) noexcept
{
    return phaseDegrees * kTwoPi / 360.0;
}

// The gain of the linear fades at both ends, at position p (0..1) of a signal.
inline double edgeFade (double p) noexcept
{
    return std::min ({ kEdgeFadeRate * p, kEdgeFadeRate * (1.0 - p), 1.0 });
}

// The linear gain of a level, in single precision, at most 1, negated for an inverted
// signal.
inline float signalGain (double levelDb, bool invert) noexcept
{
    const float gain = std::min (static_cast<float> (std::pow (10.0, levelDb / 20.0)), 1.0f);
    return invert ? -gain : gain;
}

// Limits a sample to full scale. A sample that is not a number (an extreme parameter can
// overflow a phase) is stored as silence.
inline float clampToFullScale (float sample) noexcept
{
    if (sample > 1.0f)
        return 1.0f;

    if (sample < -1.0f)
        return -1.0f;

    return sample == sample ? sample : 0.0f;
}

// The integer nearest to v, halves away from zero.
inline std::int64_t nearestInteger (double v) noexcept
{
    return static_cast<std::int64_t> (std::llround (v));
}

// An angle reduced to one turn in double precision, for a sine taken in single precision:
// without it a long signal's angle loses its fractional turns in the conversion.
inline float wrappedAngle (double angle) noexcept
{
    return static_cast<float> (angle - kTwoPi * std::floor (angle / kTwoPi));
}

// The amplitude of harmonic k (1 = the fundamental) for a rolloff in dB per harmonic
// step; 0 once it falls 100 dB below the fundamental.
inline double harmonicAmplitude (int k, double rolloffDb) noexcept
{
    const double db = -rolloffDb * (k - 1);
    return db > kHarmonicFloorDb ? std::pow (10.0, db / 20.0) : 0.0;
}

// Harmonic amplitudes 1..count at indices 0..count - 1.
template <size_t Capacity>
std::array<double, Capacity> harmonicAmplitudes (int count, double rolloffDb) noexcept
{
    std::array<double, Capacity> amplitudes {};

    for (int k = 1; k <= std::min<int> (count, static_cast<int> (Capacity)); ++k)
        amplitudes[static_cast<size_t> (k - 1)] = harmonicAmplitude (k, rolloffDb);

    return amplitudes;
}

// A buffer of `channels` channels and `numSamples` zero samples.
inline juce::AudioBuffer<float> makeSilentBuffer (int channels, std::int64_t numSamples)
{
    juce::AudioBuffer<float> buffer (channels, static_cast<int> (numSamples));
    buffer.clear();
    return buffer;
}
} // namespace orbantis::audio_doctor
