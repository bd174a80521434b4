/*
 * Plays an in-memory audio buffer to the output device, resampling it by linear interpolation,
 * either directly or through a hosted plug-in. A start call hands over the audio and resets
 * position and fades; each device callback then derives its per-block constants and walks the read
 * position one sample at a time, shaping the level as it goes. Setup calls and the callback share
 * the playback state under one spin lock. That lock is not re-entrant, so the helpers that do not
 * take it rely on their caller holding it. The end of a preview is published through an atomic
 * flag.
 */
#include "audio_doctor/workbench/AudioDoctorPreviewSource.h"

#include <cmath>

namespace
{
// 18 ms, kept in whole milliseconds: rate × 0.018 falls just below 864 at 48 kHz in binary.
constexpr int kFadeMilliseconds = 18;
constexpr int kMinFadeSamples = 64;
constexpr int kMaxFadeSamples = 4096;
// A loop wrap drops the envelope to at most this level rather than to zero, which softens the jump
// between the two ends. At 48 kHz the climb back to 1 takes about 760 samples, roughly 16 ms.
constexpr float kLoopSeamFadeCap = 0.12f;
// Smaller than one fade step at the longest fade (1/4096), so a rounding remainder still counts as
// silence.
constexpr float kSilentFadeGain = 0.0001f;
} // namespace

struct AudioDoctorPreviewSource::BlockConstants
{
    int fadeLength;
    // Taken from the fade length before clamping, so a full 0 to 1 DIM change lasts about 18 ms.
    float dimStep;
    // Source samples consumed per device sample: 44.1 kHz audio on a 48 kHz device advances
    // 0.91875 each step.
    double rateRatio;
    int last;
};

void AudioDoctorPreviewSource::prepareToPlay (int, double sampleRate)
{
    const juce::SpinLock::ScopedLockType guard (lock);
    deviceSampleRate = sampleRate > 0.0 ? sampleRate : sourceSampleRate;
    // The DIM gain jumps to its target, so a newly prepared device does not begin in the middle of
    // a ramp.
    currentDimGain = targetDimGain;
    finished.store (false, std::memory_order_release);
}

void AudioDoctorPreviewSource::reserveLiveScratch (int channels, int blockSize)
{
    // Takes no lock itself, because installLivePlugin calls it with the spin lock already held.
    liveBlockSize = juce::jmax (1, blockSize);
    liveBuffer.setSize (juce::jmax (1, channels), liveBlockSize, false, true, false);
    gainRamp.assign ((size_t) liveBlockSize, 0.0f);
    liveMidi.ensureSize (256);
}

void AudioDoctorPreviewSource::installLivePlugin (PluginHost& host, float gain, int blockSize)
{
    // Room for the stereo preview and every channel of the plug-in's buses.
    const auto* instance = host.editableInstance.get();
    const auto channels = instance == nullptr ? 2
                                              : juce::jmax (2, instance->getTotalNumInputChannels(),
                                                            instance->getTotalNumOutputChannels());
    const juce::SpinLock::ScopedLockType guard (lock);
    reserveLiveScratch (channels, blockSize);
    // Only the pointer is kept, so the host has to outlive its use here, until releaseLivePlugin
    // or another install replaces it.
    livePlugin = &host;
    outputGain = gain;
}

void AudioDoctorPreviewSource::start (juce::AudioBuffer<float> stereoAudio, double sampleRate,
                                                         bool shouldLoop, bool playReverse, double startSeconds)
{
    const juce::SpinLock::ScopedLockType guard (lock);
    // Read before the move, after which the parameter no longer describes the audio.
    const auto length = stereoAudio.getNumSamples();
    audio = std::move (stereoAudio);
    sourceSampleRate = sampleRate > 0.0 ? sampleRate : 48000.0;
    loop = shouldLoop;
    reverse = playReverse;

    // A reverse start at (or within half a sample of) the beginning plays from the end.
    const auto last = (double) juce::jmax (1, length) - 1.0;
    // Clamped to the buffer: 10 s into a two-second clip at 48 kHz lands on sample 95999, not
    // 480000. The limit is 0 for an empty buffer.
    readPosition = juce::jlimit (0.0, last, startSeconds * sourceSampleRate);

    if (reverse && readPosition <= 0.5)
        readPosition = last;

    fadeGain = 0.0f;
    currentDimGain = targetDimGain;
    fadeOutRequested = false;
    playing = length > 0;
    // An empty buffer never plays and counts as finished at once.
    finished.store (length < 1, std::memory_order_release);
}

void AudioDoctorPreviewSource::releaseLivePlugin()
{
    if (livePlugin != nullptr && livePlugin->editableInstance != nullptr)
        livePlugin->editableInstance->releaseResources();

    livePlugin = nullptr;
    liveBlockSize = 0;
    liveBuffer.setSize (0, 0);
    liveMidi.clear();
    gainRamp.clear();
}

// One step of the read position: the range check, the fade envelope, the edge fade of a
// one-shot and the DIM ramp. False when the preview ends before this sample.
bool AudioDoctorPreviewSource::advanceOneSample (const BlockConstants& constants, float& edgeGain)
{
    // A one-shot that stepped past its end in the previous iteration or block stops here, before
    // anything outside the buffer is read.
    if (readPosition < 0.0 || readPosition > constants.last)
    {
        if (! loop)
        {
            playing = false;
            finished.store (true, std::memory_order_release);
            return false;
        }

        readPosition = reverse ? constants.last : 0.0;
        fadeGain = juce::jmin (fadeGain, kLoopSeamFadeCap);
        finished.store (false, std::memory_order_release);
    }

    const auto fadeStep = 1.0f / (float) constants.fadeLength;
    // A fade-out begins at the current level, so one requested at 0.5 needs only half the full
    // fade length.
    fadeGain = fadeOutRequested ? juce::jmax (fadeGain - fadeStep, 0.0f) : juce::jmin (fadeGain + fadeStep, 1.0f);

    if (loop)
    {
        edgeGain = 1.0f;
    }
    else
    {
        // Distance left to the end being approached, in source samples. With a fade length of 864,
        // 432 samples left give a gain of 0.5 and the final sample gets 0.
        const auto remaining = reverse ? readPosition : constants.last - readPosition;
        edgeGain = juce::jlimit (0.0f, 1.0f, (float) (remaining / constants.fadeLength));
    }

    // Snapping within this tolerance ends the ramp on the exact target.
    if (std::abs (targetDimGain - currentDimGain) <= 0.0001f)
        currentDimGain = targetDimGain;
    else if (targetDimGain > currentDimGain)
        currentDimGain = juce::jmin (targetDimGain, currentDimGain + constants.dimStep);
    else
        currentDimGain = juce::jmax (targetDimGain, currentDimGain - constants.dimStep);

    return true;
}

void AudioDoctorPreviewSource::getNextAudioBlock (const juce::AudioSourceChannelInfo& info)
{
    // Cleared first, so that every early return or break below leaves silence in the part not yet
    // written.
    info.clearActiveBufferRegion();

    const juce::SpinLock::ScopedLockType guard (lock);
    const auto length = audio.getNumSamples();

    if (! playing || length < 1 || audio.getNumChannels() < 1)
        return;

    const auto rate = deviceSampleRate > 0.0 ? deviceSampleRate : sourceSampleRate;
    // Truncated to whole samples: 44.1 kHz gives 793.8, hence 793.
    const auto fadeSamples = (int) (rate * kFadeMilliseconds / 1000.0);
    const BlockConstants constants { juce::jlimit (kMinFadeSamples, kMaxFadeSamples, fadeSamples),
                                     1.0f / (float) juce::jmax (fadeSamples, 1),
                                     sourceSampleRate / juce::jmax (deviceSampleRate, 1.0), length - 1 };

    auto& out = *info.buffer;
    const auto outputChannels = out.getNumChannels();
    const auto sourceChannels = audio.getNumChannels();
    auto* instance = livePlugin != nullptr ? livePlugin->editableInstance.get() : nullptr;

    const auto readSample = [this, &constants, sourceChannels] (int channel)
    {
        const auto k = juce::jlimit (0, constants.last, (int) std::floor (readPosition));
        // On the last sample the neighbour is the sample itself, so interpolation does not read
        // past the buffer. Elsewhere, position 10.25 mixes three quarters of sample 10 with one
        // quarter of sample 11.
        const auto k1 = juce::jmin (k + 1, constants.last);
        const auto frac = (float) (readPosition - k);
        const auto* x = audio.getReadPointer (juce::jmin (channel, sourceChannels - 1));
        return x[k] + (x[k1] - x[k]) * frac;
    };

    const auto advance = [this, &constants]
    {
        readPosition += reverse ? -constants.rateRatio : constants.rateRatio;

        // Only loops wrap here. A one-shot keeps its out-of-range position, which advanceOneSample
        // takes as the end.
        if (loop && (readPosition < 0.0 || readPosition > constants.last))
        {
            readPosition = reverse ? constants.last : 0.0;
            fadeGain = juce::jmin (fadeGain, kLoopSeamFadeCap);
            finished.store (false, std::memory_order_release);
        }
    };

    const auto fadeEnded = [this]
    {
        // Checked after the sample has been produced, so the fade's last step is still output.
        if (fadeOutRequested && fadeGain <= kSilentFadeGain)
        {
            playing = false;
            finished.store (true, std::memory_order_release);
            return true;
        }

        return false;
    };

    if (instance == nullptr)
    {
        for (int i = 0; i < info.numSamples; ++i)
        {
            float edge = 1.0f;

            if (! advanceOneSample (constants, edge))
                break;

            const auto gain = edge * fadeGain * currentDimGain;

            // Outputs beyond the second repeat the second source channel.
            for (int channel = 0; channel < outputChannels; ++channel)
                out.setSample (channel, info.startSample + i, gain * readSample (juce::jmin (channel, 1)));

            if (fadeEnded())
                break;

            advance();
        }

        return;
    }

    // The live path, in pieces no longer than the block the plug-in was prepared with (the
    // scratch space holds that many samples): a device block of any size allocates nothing.
    const auto inputChannels = outputChannels >= 2 ? 2 : 1;
    // Capped by the scratch buffer, whose channel count was fixed at install time, so the view
    // built below never refers to channels it lacks.
    const auto channels = juce::jmin (liveBuffer.getNumChannels(),
                                      juce::jmax (inputChannels, instance->getTotalNumInputChannels(),
                                                  instance->getTotalNumOutputChannels()));
    const auto pieceCapacity = juce::jmin (liveBlockSize, liveBuffer.getNumSamples(), (int) gainRamp.size());

    if (channels < 1 || pieceCapacity < 1)
        return;

    // A plug-in with fewer outputs than the device repeats its last output channel, so a mono
    // plug-in is heard on both sides.
    const auto lastPluginOutput = juce::jlimit (0, channels - 1, instance->getTotalNumOutputChannels() - 1);
    bool ended = false;

    // A 1024-sample device block with a capacity of 480 runs as pieces of 480, 480 and 64.
    for (int pieceStart = 0; pieceStart < info.numSamples && ! ended; pieceStart += pieceCapacity)
    {
        const auto piece = juce::jmin (pieceCapacity, info.numSamples - pieceStart);
        // A view onto the scratch memory, not a copy. It still holds the previous piece's plug-in
        // output, hence the clear that follows.
        juce::AudioBuffer<float> process (liveBuffer.getArrayOfWritePointers(), channels, piece);
        process.clear();

        for (int i = 0; i < piece; ++i)
        {
            float edge = 1.0f;

            if (ended || ! advanceOneSample (constants, edge))
            {
                ended = true;
                gainRamp[(size_t) i] = 0.0f;
                continue;
            }

            // Stored rather than applied now: the plug-in receives the signal at full level, and
            // fades, DIM and output gain act on its output. A level-dependent effect therefore
            // does not react to the fades.
            gainRamp[(size_t) i] = edge * fadeGain * outputGain * currentDimGain;

            for (int channel = 0; channel < juce::jmin (inputChannels, channels); ++channel)
                process.setSample (channel, i, readSample (channel));

            // Once the preview has ended, the rest of the piece is silent (the step above).
            if (fadeEnded())
                ended = true;
            else
                advance();
        }

        // The plug-in may have written events into this buffer during the previous piece.
        liveMidi.clear();

        {
            // The framework's players run a plug-in under its callback lock; the message thread
            // takes it when it commits parameter writes of this instance.
            const juce::ScopedLock callbackGuard (instance->getCallbackLock());
            instance->processBlock (process, liveMidi);
        }

        for (int channel = 0; channel < outputChannels; ++channel)
        {
            auto* destination = out.getWritePointer (channel, info.startSample + pieceStart);
            // Overwrites the device samples with plug-in output times the stored gains. Zeros
            // stored after the end also mute any tail the plug-in still produces in this piece.
            juce::FloatVectorOperations::multiply (destination,
                                                   process.getReadPointer (juce::jmin (channel, lastPluginOutput)),
                                                   gainRamp.data(), piece);
        }
    }
}
