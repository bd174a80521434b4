#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace orbantis::audio_doctor
{
// Level conventions shared by the engine's analyses: the silence floor, the conversion of
// amplitudes to dB and the onset of a mono mix.

constexpr float kSilenceFloorDb = -120.0f;

// The onset threshold: a mix's peak magnitude lowered by 36 dB.
constexpr float kOnsetThresholdFactor = 0.015848929f;

// 20 log10 of an amplitude, floored at the silence floor; the floor for 0 or less.
inline float amplitudeToDb (double amplitude) noexcept
{
    if (! (amplitude > 0.0))
        return kSilenceFloorDb;

    return std::max (static_cast<float> (20.0 * std::log10 (amplitude)), kSilenceFloorDb);
}

// Index of the first sample whose magnitude reaches the onset threshold below the peak
// magnitude of the mix; 0 for a silent or empty mix.
inline std::int64_t findOnsetIndex (const float* mono, std::int64_t numSamples) noexcept
{
    float peak = 0.0f;

    for (std::int64_t i = 0; i < numSamples; ++i)
        peak = std::max (peak, std::abs (mono[i]));

    const float threshold = peak * kOnsetThresholdFactor;

    if (! (threshold > 0.0f))
        return 0;

    for (std::int64_t i = 0; i < numSamples; ++i)
        if (std::abs (mono[i]) >= threshold)
            return i;

    return 0;
}
} // namespace orbantis::audio_doctor
