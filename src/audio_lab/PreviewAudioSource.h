#pragma once

#include "audio_lab/AudioLabContent.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <array>
#include <atomic>
#include <vector>

namespace orbantis
{
// Plays the Audio Lab's recording, or its blend with the denoised recording, on the audio device
// thread. The window owns one; its source player calls getNextAudioBlock while playback runs.
//
// Channels: a soloed channel plays on every output; more recording channels than outputs are
// summed round-robin onto them, scaled by 1 / ceil(channels / outputs); otherwise output o plays
// channel min(o, channels - 1). A file whose rate differs from the device's is resampled, so that
// it plays at its own pitch.
//
// Threads: the message thread sets the buffers and the format under the spin lock; the audio
// thread only tries that lock and plays silence for a block in which it is held (a swap takes a
// few pointer writes). The mix, the processed choice, the position and the end flag are atomics
// that either side may write at any time. Nothing on the audio thread allocates or frees: the
// buffers it reads are shared with the window, which keeps them alive and releases replaced ones
// after leaving the lock.
class AudioLabContent::PreviewAudioSource : public juce::AudioSource
{
public:
    static constexpr double kStartSampleRate = 48000.0;
    static constexpr int kMaxOutputChannels = 32;  // outputs beyond these stay silent

    PreviewAudioSource();

    // Clears the end flag and remembers the device's rate. Message thread (the source player
    // calls it when it is attached to a device).
    void prepareToPlay (int samplesPerBlockExpected, double sampleRate) override;
    void releaseResources() override {}
    void getNextAudioBlock (const juce::AudioSourceChannelInfo& bufferToFill) override;

    // What the next blocks read: the recording, and the processed recording (null for none).
    // Message thread.
    void setBuffers (SharedBuffer newRecording, SharedBuffer newProcessed);

    // The file's rate (what playback converts from) and the soloed channel (-1: none). Message
    // thread.
    void setFormat (double newFileSampleRate, int newSoloChannel);

    std::atomic<int> position { 0 };         // next sample of the recording to play
    std::atomic<float> mix { 1.0f };         // weight of the processed signal in the blend, 0 … 1
    std::atomic<bool> useProcessed { false };
    std::atomic<bool> finished { false };    // playback has reached the end

private:
    static constexpr int kScratchFrames = 4096;
    static constexpr int kInterpolatorMargin = 4;
    static constexpr double kMaxRateRatio = 64.0;

    // Writes count samples of what output o of numOutputs plays, from recording sample start on,
    // into destination (zeros past the recording's end).
    void renderOutput (int o, int numOutputs, int start, int count, float mixNow, bool blending, float* destination) const;

    // Adds count samples of recording channel ch from start on, times gain, to destination:
    // blended with the processed channel when blending is on and that channel exists.
    void addChannel (int ch, int start, int count, float gain, float mixNow, bool blending, bool clampProcessedChannel,
                     float* destination) const;

    juce::SpinLock lock;
    SharedBuffer recording, processed;
    double fileSampleRate = kStartSampleRate;
    double deviceSampleRate = kStartSampleRate;
    int soloChannel = -1;

    std::array<juce::LagrangeInterpolator, kMaxOutputChannels> interpolators;
    std::vector<float> scratch = std::vector<float> (kScratchFrames);

    JUCE_DECLARE_NON_COPYABLE (PreviewAudioSource)
};
} // namespace orbantis
