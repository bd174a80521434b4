/*
 * Finds samples that are NaN or infinite: counted in a read-only run, or zeroed in place through a
 * whole buffer. Both ways use the same std::isfinite test, so they agree on what is invalid, and
 * the resulting count can be put into words.
 */
#include "audio_doctor/engine/NonFiniteSamples.h"

#include <algorithm>
#include <cmath>

namespace orbantis::audio_doctor
{
std::int64_t countNonFiniteSamples (const float* samples, int count) noexcept
{
    // Null samples or a count of 0 or less mean nothing to count; the range below needs a real
    // pointer.
    if (samples == nullptr || count <= 0)
        return 0;

    return (std::int64_t) std::count_if (samples, samples + count, [] (float x) { return ! std::isfinite (x); });
}

std::int64_t silenceNonFiniteSamples (juce::AudioBuffer<float>& buffer) noexcept
{
    std::int64_t silenced = 0;

    for (int channel = 0; channel < buffer.getNumChannels(); ++channel)
    {
        auto* samples = buffer.getWritePointer (channel);

        for (int i = 0; i < buffer.getNumSamples(); ++i)
        {
            if (! std::isfinite (samples[i]))
            {
                samples[i] = 0.0f;
                ++silenced;
            }
        }
    }

    return silenced;
}

juce::String describeInvalidSamplesTakenAsSilence (std::int64_t count)
{
    return juce::String (count) + (count == 1 ? " invalid sample" : " invalid samples") + " taken as silence";
}
} // namespace orbantis::audio_doctor
