#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <cstring>

namespace orbantis
{
// A fixed single-producer single-consumer queue of frames of up to 2048 floats. The processor's
// block analysis pushes spectral, sample and spatial frames; exactly one view (or the
// spectrogram's data thread) pops them. A full ring drops the new frame, so the reader sees a
// gap but never a torn frame. The ring holds at most NumSlots - 1 frames.
template <int NumSlots>
class FrameRing
{
public:
    static_assert (NumSlots >= 2 && (NumSlots & (NumSlots - 1)) == 0, "slot count must be a power of two");

    static constexpr int slotCount = NumSlots;
    static constexpr int slotSize = 2048;

    FrameRing() = default;

    // Producer side. Copies numValues (at most slotSize) into the next slot; a frame shorter than
    // a slot fills its start and leaves the rest as it was. False when the ring is full and the
    // frame was dropped.
    bool push (const float* frame, int numValues) noexcept
    {
        const auto w = writeIndex.load (std::memory_order_relaxed);
        const auto next = (w + 1) & mask;

        if (next == readIndex.load (std::memory_order_acquire))
            return false;

        std::memcpy (slots[(size_t) w].data(), frame, (size_t) clampCount (numValues) * sizeof (float));
        writeIndex.store (next, std::memory_order_release);
        return true;
    }

    // Consumer side. Copies the first numValues of the oldest frame into destination and frees
    // its slot. False when the ring is empty.
    bool pop (float* destination, int numValues) noexcept
    {
        const auto r = readIndex.load (std::memory_order_relaxed);

        if (r == writeIndex.load (std::memory_order_acquire))
            return false;

        std::memcpy (destination, slots[(size_t) r].data(), (size_t) clampCount (numValues) * sizeof (float));
        readIndex.store ((r + 1) & mask, std::memory_order_release);
        return true;
    }

    // Frames waiting; exact on either side's own thread, a snapshot elsewhere.
    int getNumReady() const noexcept
    {
        const auto w = writeIndex.load (std::memory_order_acquire);
        const auto r = readIndex.load (std::memory_order_acquire);
        return (int) ((w - r) & mask);
    }

private:
    static constexpr std::uint64_t mask = (std::uint64_t) NumSlots - 1;

    static int clampCount (int numValues) noexcept
    {
        return numValues < 0 ? 0 : (numValues > slotSize ? slotSize : numValues);
    }

    std::array<std::array<float, slotSize>, (size_t) NumSlots> slots {};
    alignas (64) std::atomic<std::uint64_t> writeIndex { 0 };
    alignas (64) std::atomic<std::uint64_t> readIndex { 0 };
};
} // namespace orbantis
