#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <atomic>
#include <cstdint>

namespace orbantis
{
// The rewind history: the last 305 seconds of the processor's analysis pair, kept in memory so
// that the editor's rewind action can save what has just been heard. Owned by
// ORBANTISAudioProcessor, which prepares it for the rate in prepareToPlay and pushes every
// analysed block into it from the audio thread.
class AudioHistoryBuffer
{
public:
    static constexpr int historySeconds = 305;

    AudioHistoryBuffer() = default;

    // Message thread, while no block is running: allocates 305 s of stereo storage for the rate
    // (contents zeroed) and forgets everything written before.
    void prepare (double newSampleRate);

    // Audio thread: copies numSamples of each channel in at the write position, wrapping at the
    // capacity. A block longer than the whole history keeps only its last `capacity` samples.
    void push (const float* left, const float* right, int numSamples) noexcept;

    int getCapacity() const noexcept { return capacity; }
    double getSampleRate() const noexcept { return sampleRate; }
    int getWritePosition() const noexcept { return writePosition.load (std::memory_order_acquire); }
    std::int64_t getTotalWritten() const noexcept { return totalWritten.load (std::memory_order_acquire); }
    const juce::AudioBuffer<float>& getBuffer() const noexcept { return buffer; }

    // Raised while an export writes its file; the mascot treats it like a recording.
    std::atomic<bool> exporting { false };

private:
    juce::AudioBuffer<float> buffer;
    std::atomic<std::int32_t> writePosition { 0 };
    std::int32_t capacity = 0;
    double sampleRate = 0.0;
    std::atomic<std::int64_t> totalWritten { 0 };

    JUCE_DECLARE_NON_COPYABLE (AudioHistoryBuffer)
};
} // namespace orbantis
