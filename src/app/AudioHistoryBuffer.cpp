#include "app/AudioHistoryBuffer.h"

#include <algorithm>

namespace orbantis
{
void AudioHistoryBuffer::prepare (double newSampleRate)
{
    const auto samples = newSampleRate > 0.0 ? newSampleRate * historySeconds : 0.0;
    const auto newCapacity = (std::int32_t) std::min (samples, (double) std::numeric_limits<std::int32_t>::max());

    if (buffer.getNumChannels() != 2 || buffer.getNumSamples() != newCapacity)
        buffer.setSize (2, newCapacity, false, false, false);

    // Written out in full here, not just marked clear: the audio thread must never be the first to
    // touch a page of the history.
    for (int channel = 0; channel < buffer.getNumChannels(); ++channel)
        juce::FloatVectorOperations::clear (buffer.getWritePointer (channel), buffer.getNumSamples());

    capacity = newCapacity;
    writePosition.store (0, std::memory_order_relaxed);
    totalWritten.store (0, std::memory_order_relaxed);
    sampleRate = newSampleRate;
}

void AudioHistoryBuffer::push (const float* left, const float* right, int numSamples) noexcept
{
    if (capacity < 1 || numSamples < 1)
        return;

    const int skipped = std::max (0, numSamples - capacity);
    const int n = numSamples - skipped;
    const int position = writePosition.load (std::memory_order_relaxed);
    const int first = std::min (n, capacity - position);

    const float* sources[2] = { left + skipped, right + skipped };

    for (int channel = 0; channel < 2; ++channel)
    {
        auto* destination = buffer.getWritePointer (channel);
        std::copy (sources[channel], sources[channel] + first, destination + position);
        std::copy (sources[channel] + first, sources[channel] + n, destination);
    }

    writePosition.store ((int) (((std::int64_t) position + n) % capacity), std::memory_order_release);
    totalWritten.fetch_add (numSamples, std::memory_order_release);
}
} // namespace orbantis
