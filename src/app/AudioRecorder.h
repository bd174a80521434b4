#pragma once

#include <juce_core/juce_core.h>

#include <array>
#include <atomic>
#include <cstdint>

namespace orbantis
{
// Records the processor's analysis pair into a 24-bit WAV file. The audio thread only copies
// whole frames into a lock-free queue (pushAnalysisPair); the recorder's own thread drains the
// queue into the file. Owned by ORBANTISAudioProcessor; started and stopped by the editor and
// the application menu, its `recording` flag read by the mascot, the PSR meter and the menu.
class AudioRecorder
{
public:
    static constexpr int fifoCapacity = 262144;        // values; one slot always stays free
    static constexpr int interleaveScratchSize = 8192; // values per hand-over into the queue

    AudioRecorder() = default;

    // Audio thread, only while `recording` is set: interleaves numFrames frames of the pair
    // (left only when numChannels is 1) and queues as many whole frames as fit. A block longer
    // than the scratch area goes in several hand-overs; frames that do not fit are lost, never
    // half a frame, so a full queue cannot swap left and right.
    void pushAnalysisPair (const float* left, const float* right, int numFrames) noexcept;

    std::atomic<bool> recording { false };
    std::int32_t numChannels = 2;  // set before `recording` is raised (release), read after it (acquire)
    double sampleRate = 48000.0;

    juce::AbstractFifo fifo { fifoCapacity };
    std::array<float, (size_t) fifoCapacity> fifoData {};
    std::array<float, (size_t) interleaveScratchSize> interleaveScratch {};

private:
    JUCE_DECLARE_NON_COPYABLE (AudioRecorder)
};
} // namespace orbantis
