#pragma once

#include <juce_core/juce_core.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

namespace orbantis
{
// Capture of the system's own audio output for the meters. The tap's callback fills a lock-free
// queue of stereo frames; while the processor's `useSystemAudio` is set, the processor's block
// analysis takes its first two channels from that queue (readFrames). Owned by
// ORBANTISAudioProcessor; started and stopped by the routing control, which polls the state.
class SystemAudioCapture
{
public:
    enum State : std::int32_t
    {
        idle = 0,
        starting = 1,
        running = 2,
        failed = 3
    };

    // The shared part of a capture. Start threads hold an extra reference, so it outlives a
    // capture object destroyed while a start is in progress.
    struct Impl
    {
        static constexpr int queueFrames = 131072;  // one frame always stays free

        Impl();

        // Consumer side (the processor's block): takes up to maxFrames frames, in at most two
        // runs, de-interleaving them into left and right (right may be null) and advancing the
        // read position. Returns the number of frames taken.
        int readFrames (float* left, float* right, int maxFrames) noexcept;

        std::unique_ptr<juce::AbstractFifo> fifo;  // positions, counted in frames
        std::vector<float> fifoData;               // interleaved stereo frames (L, R)
        std::atomic<std::int32_t> state { idle };
    };

    SystemAudioCapture();

    // The capture's state (acquire); see State.
    int getState() const noexcept { return impl->state.load (std::memory_order_acquire); }

    // Frames waiting in the queue.
    int getNumReady() const noexcept { return impl->fifo->getNumReady(); }

    int readFrames (float* left, float* right, int maxFrames) noexcept { return impl->readFrames (left, right, maxFrames); }

    std::shared_ptr<Impl> impl;

private:
    JUCE_DECLARE_NON_COPYABLE (SystemAudioCapture)
};
} // namespace orbantis
