/*
 * Fills each device block from the recording, or from its blend with the processed recording. A
 * block is first cleared, then the lock is tried, and the play position is read once. renderOutput
 * chooses which recording channels an output hears, and addChannel adds one of them, blended or
 * not. At equal rates the samples go straight into the device buffer; otherwise they pass through
 * the scratch buffer and one interpolator per output. The new position is stored only at the end,
 * so the whole block is rendered from one starting point.
 */
#include "audio_lab/PreviewAudioSource.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace orbantis
{
AudioLabContent::PreviewAudioSource::PreviewAudioSource() = default;

void AudioLabContent::PreviewAudioSource::prepareToPlay (int, double sampleRate)
{
    // The audio thread reads the rate and runs the interpolators under this lock, so neither may
    // change in the middle of a block.
    const juce::SpinLock::ScopedLockType hold (lock);
    deviceSampleRate = sampleRate > 0.0 ? sampleRate : kStartSampleRate;

    // The interpolators remember their latest input samples, which would otherwise sound at the
    // start of the next stream.
    for (auto& interpolator : interpolators)
        interpolator.reset();

    finished = false;
}

void AudioLabContent::PreviewAudioSource::setBuffers (SharedBuffer newRecording, SharedBuffer newProcessed)
{
    {
        const juce::SpinLock::ScopedLockType hold (lock);
        std::swap (recording, newRecording);
        std::swap (processed, newProcessed);
    }
    // The replaced buffers are released here, outside the lock.
}

void AudioLabContent::PreviewAudioSource::setFormat (double newFileSampleRate, int newSoloChannel)
{
    const juce::SpinLock::ScopedLockType hold (lock);
    // A rate of zero, below zero or NaN fails the comparison and falls back, which keeps the
    // resampling ratio usable.
    fileSampleRate = newFileSampleRate > 0.0 ? newFileSampleRate : kStartSampleRate;
    soloChannel = newSoloChannel;
}

void AudioLabContent::PreviewAudioSource::getNextAudioBlock (const juce::AudioSourceChannelInfo& bufferToFill)
{
    // Clearing first makes every early return a silent block, and leaves silence in outputs and
    // samples that nothing below writes.
    bufferToFill.clearActiveBufferRegion();
    const juce::SpinLock::ScopedTryLockType hold (lock);

    if (! hold.isLocked())
        return;  // the window is swapping buffers: one block of silence

    const int length = recording != nullptr ? recording->getNumSamples() : 0;
    const int start = position.load();

    if (length == 0 || recording->getNumChannels() == 0 || start >= length)
    {
        finished = true;
        return;
    }

    const float mixNow = std::clamp (mix.load(), 0.0f, 1.0f);
    // Without a usable processed buffer the recording plays at full weight, whatever the mix says.
    const bool blending = useProcessed.load() && processed != nullptr && processed->getNumSamples() > 0
                          && processed->getNumChannels() > 0;
    const int numOutputs = std::min (bufferToFill.buffer->getNumChannels(), kMaxOutputChannels);
    const int wanted = bufferToFill.numSamples;
    // Recording samples consumed per device sample: a 44100 Hz file on a 48000 Hz device gives
    // 0.91875.
    const double ratio = std::clamp (fileSampleRate / deviceSampleRate, 1.0 / kMaxRateRatio, kMaxRateRatio);
    int next = start;

    if (std::abs (ratio - 1.0) < 1.0e-9)
    {
        // The device runs at the file's rate: sample for sample.
        const int n = std::min (length - start, wanted);

        for (int o = 0; o < numOutputs; ++o)
            renderOutput (o, numOutputs, start, n, mixNow, blending,
                          bufferToFill.buffer->getWritePointer (o, bufferToFill.startSample));

        next = start + n;
    }
    else
    {
        // Each output channel has its own interpolator; all of them consume the same input, so
        // the first one's count moves the position.
        const int largestChunk = std::max (1, static_cast<int> ((kScratchFrames - kInterpolatorMargin) / ratio));
        int produced = 0;

        while (produced < wanted && next < length)
        {
            const int chunk = std::min (wanted - produced, largestChunk);
            const int needed = std::min (kScratchFrames, static_cast<int> (std::ceil (chunk * ratio)) + kInterpolatorMargin);
            int used = 0;

            for (int o = 0; o < numOutputs; ++o)
            {
                renderOutput (o, numOutputs, next, needed, mixNow, blending, scratch.data());
                used = interpolators[static_cast<size_t> (o)].process (
                    ratio, scratch.data(), bufferToFill.buffer->getWritePointer (o, bufferToFill.startSample + produced), chunk);
            }

            // With no output to render, the position still moves on at about the file's pace.
            if (numOutputs == 0)
                used = static_cast<int> (chunk * ratio);

            next += std::max (used, 1);
            produced += chunk;
        }
    }

    // A seek made by the window during this block wins over the block's own advance.
    auto expected = start;
    // If the block began at 1000 and the window has since stored 5000, the exchange fails and 5000
    // stays.
    position.compare_exchange_strong (expected, next);

    if (next >= length)
        finished = true;
}

void AudioLabContent::PreviewAudioSource::renderOutput (int o, int numOutputs, int start, int count, float mixNow,
                                                        bool blending, float* destination) const
{
    // addChannel only adds, so the destination must start at zero; this also gives the zeros past
    // the recording's end.
    juce::FloatVectorOperations::clear (destination, count);
    const int channels = recording->getNumChannels();

    if (soloChannel >= 0 && soloChannel < channels)
    {
        // The output index plays no part here, so each output gets the same channel. Clamping is
        // off: a soloed channel that the processed buffer lacks plays unblended instead of
        // borrowing another one.
        addChannel (soloChannel, start, count, 1.0f, mixNow, blending, false, destination);
    }
    else if (channels > numOutputs)
    {
        // Rounded-up division: 5 channels on 2 outputs give (5 + 1) / 2 = 3, so a gain of 1/3.
        // Output 0 sums channels 0, 2 and 4, output 1 sums 1 and 3.
        const float gain = 1.0f / static_cast<float> ((channels + numOutputs - 1) / numOutputs);

        for (int ch = o; ch < channels; ch += numOutputs)
            addChannel (ch, start, count, gain, mixNow, blending, true, destination);
    }
    else
    {
        addChannel (std::min (o, channels - 1), start, count, 1.0f, mixNow, blending, true, destination);
    }

    // A NaN or infinite sample of the recording plays as silence, never reaching the device.
    for (int i = 0; i < count; ++i)
        if (! std::isfinite (destination[i]))
            destination[i] = 0.0f;
}

void AudioLabContent::PreviewAudioSource::addChannel (int ch, int start, int count, float gain, float mixNow, bool blending,
                                                      bool clampProcessedChannel, float* destination) const
{
    const int available = std::clamp (recording->getNumSamples() - start, 0, count);

    if (available == 0)
        return;

    const int processedChannels = blending ? processed->getNumChannels() : 0;
    // With clamping, a processed buffer of fewer channels still serves them all, its last channel
    // standing in for those it lacks.
    const bool blend = ch < processedChannels || (clampProcessedChannel && processedChannels > 0);

    if (! blend)
    {
        juce::FloatVectorOperations::addWithMultiply (destination, recording->getReadPointer (ch, start), gain, available);
        return;
    }

    // The recording keeps its reduced weight even where the processed signal has ended: at mix 1
    // that stretch is silent.
    juce::FloatVectorOperations::addWithMultiply (destination, recording->getReadPointer (ch, start), gain * (1.0f - mixNow),
                                                  available);

    // Past the end of the processed recording its samples count as silence.
    const int processedAvailable = std::clamp (processed->getNumSamples() - start, 0, available);

    if (processedAvailable > 0)
        juce::FloatVectorOperations::addWithMultiply (
            destination, processed->getReadPointer (std::min (ch, processedChannels - 1), start), gain * mixNow,
            processedAvailable);
}
} // namespace orbantis
