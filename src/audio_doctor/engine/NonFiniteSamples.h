#pragma once

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_core/juce_core.h>

#include <cstdint>

namespace orbantis::audio_doctor
{
// NaN and infinite samples: a damaged or hand-made file may hold them, and one of them turns
// every level, spectrum and file computed from the audio into NaN or a full-scale click. The
// Audio Doctor's import and the Audio Lab's denoiser take each of them as silence and say how
// many there were, in the same words.

// How many of the samples are NaN or infinite.
std::int64_t countNonFiniteSamples (const float* samples, int count) noexcept;

// Sets every NaN or infinite sample of the buffer to 0; returns how many there were.
std::int64_t silenceNonFiniteSamples (juce::AudioBuffer<float>& buffer) noexcept;

// "1 invalid sample taken as silence", "12 invalid samples taken as silence".
juce::String describeInvalidSamplesTakenAsSilence (std::int64_t count);
} // namespace orbantis::audio_doctor
