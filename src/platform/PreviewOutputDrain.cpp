/*
 * Passes each audio callback on to the wrapped source and then measures how much silence ends its
 * output. The audio thread keeps a running count of silent frames, and the start of a device sets
 * the count that must be exceeded before its queue holds nothing but silence. Other threads poll
 * the two atomics.
 */
#include "platform/PreviewOutputDrain.h"

namespace orbantis::platform
{
PreviewOutputDrain::PreviewOutputDrain (juce::AudioIODeviceCallback& playing) : source (playing) {}

bool PreviewOutputDrain::hasPlayedOut() const noexcept
{
    const auto queued = queuedFrames.load (std::memory_order_acquire);
    // A queue of 0 means that no device is running, which does not count as played out.
    return queued > 0 && silentFrames.load (std::memory_order_acquire) > queued;
}

bool PreviewOutputDrain::waitUntilPlayedOut (int timeoutMs) const
{
    const auto deadline = juce::Time::getMillisecondCounterHiRes() + timeoutMs;

    while (! hasPlayedOut() && juce::Time::getMillisecondCounterHiRes() < deadline)
        juce::Thread::sleep (2);

    return hasPlayedOut();
}

void PreviewOutputDrain::audioDeviceIOCallbackWithContext (const float* const* inputChannelData, int numInputChannels,
                                                           float* const* outputChannelData, int numOutputChannels,
                                                           int numSamples, const juce::AudioIODeviceCallbackContext& context)
{
    source.audioDeviceIOCallbackWithContext (inputChannelData, numInputChannels, outputChannelData, numOutputChannels,
                                             numSamples, context);

    // The frames after the block's last one that is not silent.
    int silentTail = numSamples;

    // Each channel is searched back only through the tail still silent in those before it. In a
    // block of 8, a left channel last sounding at frame 5 leaves a tail of 2, so the right is
    // checked at frames 7 and 6 only.
    for (int channel = 0; channel < numOutputChannels; ++channel)
        if (const auto* samples = outputChannelData[channel])
            for (int i = numSamples; --i >= numSamples - silentTail;)
                if (samples[i] != 0.0f)
                {
                    silentTail = numSamples - 1 - i;
                    break;
                }

    const auto silent = silentTail == numSamples ? silentFrames.load (std::memory_order_relaxed) + numSamples
                                                 : (std::int64_t) silentTail;
    silentFrames.store (silent, std::memory_order_release);
}

void PreviewOutputDrain::audioDeviceAboutToStart (juce::AudioIODevice* device)
{
    const auto block = device != nullptr ? juce::jmax (1, device->getCurrentBufferSizeSamples()) : 1;
    const auto latency = device != nullptr ? juce::jmax (0, device->getOutputLatencyInSamples()) : 0;
    // Reset before the queue size is published, so a reader that sees the new size cannot pair it
    // with an old silence count. With blocks of 2048 and a latency of 8192 the size is 14336,
    // which eight silent blocks exceed and seven only equal.
    silentFrames.store (0, std::memory_order_release);
    queuedFrames.store ((std::int64_t) latency + 3 * block, std::memory_order_release);
    source.audioDeviceAboutToStart (device);
}

void PreviewOutputDrain::audioDeviceStopped()
{
    source.audioDeviceStopped();
    queuedFrames.store (0, std::memory_order_release);
}

void PreviewOutputDrain::audioDeviceError (const juce::String& errorMessage)
{
    source.audioDeviceError (errorMessage);
}
} // namespace orbantis::platform
