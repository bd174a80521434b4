/*
 * Keeps the last seconds of a stream's stereo frames, and the times they were handed over, in
 * rings that one thread writes and another reads without a lock. Frame numbers are masked into
 * ring slots, so both ring sizes must be powers of two. The writer raises a counter after storing
 * its data; the reader takes the data between two looks at that counter and gives up if the writer
 * has overtaken it. A mutex guards only the process-wide list in which streams are looked up.
 */
#include "platform/OwnPlaybackHistory.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <mutex>

namespace orbantis::platform
{
namespace
{
std::mutex listedMutex;
std::vector<std::weak_ptr<OwnPlaybackHistory>> listed;
} // namespace

OwnPlaybackHistory::OwnPlaybackHistory (double sampleRate)
    : rate (sampleRate), handedUntil ((size_t) kHandOvers), handedAt ((size_t) kHandOvers)
{
    // Rounded up to a power of two so that a mask can pick the slot: 48000 Hz over 4 s is 192000
    // frames, which gives a ring of 262144.
    std::int64_t frames = 1;

    while (frames < (std::int64_t) std::ceil (sampleRate * kHistorySeconds))
        frames *= 2;

    ringFrames = frames;
    ring.assign ((size_t) (ringFrames * kChannels), 0.0f);
}

void OwnPlaybackHistory::append (const float* interleaved, int numFrames) noexcept
{
    auto position = written.load (std::memory_order_relaxed);

    for (int i = 0; i < numFrames; ++i, ++position)
    {
        float* frame = ring.data() + (position & (ringFrames - 1)) * kChannels;
        frame[0] = interleaved[i * kChannels];
        frame[1] = interleaved[i * kChannels + 1];
    }

    written.store (position, std::memory_order_release);
}

void OwnPlaybackHistory::noteServerTiming (std::int64_t readFrames, std::int64_t atMicroseconds) noexcept
{
    // The version is odd from here to the second increment, which tells a reader that the two
    // values may not belong together. This relies on a single writer.
    timingVersion.fetch_add (1, std::memory_order_acq_rel);
    timingRead.store (readFrames, std::memory_order_release);
    timingAt.store (atMicroseconds, std::memory_order_release);
    timingVersion.fetch_add (1, std::memory_order_acq_rel);
}

void OwnPlaybackHistory::noteHandedOver (std::int64_t untilFrame, std::int64_t atMicroseconds) noexcept
{
    const auto count = handOvers.load (std::memory_order_relaxed);
    const auto slot = (size_t) (count & (kHandOvers - 1));
    handedUntil[slot].store (untilFrame, std::memory_order_relaxed);
    handedAt[slot].store (atMicroseconds, std::memory_order_relaxed);
    handOvers.store (count + 1, std::memory_order_release);
}

std::int64_t OwnPlaybackHistory::handedOverBy (std::int64_t frame) const noexcept
{
    // The first hand-over still held that took the frame along: a search over the ring, whose
    // counts of frames only grow.
    const auto count = handOvers.load (std::memory_order_acquire);
    // The oldest entry is left out because the next hand-over reuses its slot: at count 5000 the
    // search starts at 905, since entry 904 shares its slot with the coming entry 5000.
    auto low = std::max<std::int64_t> (0, count - kHandOvers + 1), high = count;

    // untilFrame is exclusive, so a newest value equal to frame means that frame has not gone yet.
    // Past this test the search must end on an entry that qualifies.
    if (low >= high || handedUntil[(size_t) ((high - 1) & (kHandOvers - 1))].load (std::memory_order_relaxed) <= frame)
        return -1;

    while (low < high)
    {
        const auto middle = low + (high - low) / 2;

        if (handedUntil[(size_t) (middle & (kHandOvers - 1))].load (std::memory_order_relaxed) > frame)
            high = middle;
        else
            low = middle + 1;
    }

    const auto at = handedAt[(size_t) (low & (kHandOvers - 1))].load (std::memory_order_relaxed);

    // Written over meanwhile by a writer that went round the ring: not known any more.
    std::atomic_thread_fence (std::memory_order_acquire);
    return low > handOvers.load (std::memory_order_acquire) - kHandOvers ? at : -1;
}

void OwnPlaybackHistory::noteBreak() noexcept
{
    breaks.fetch_add (1, std::memory_order_acq_rel);
}

bool OwnPlaybackHistory::getServerTiming (std::int64_t& readFrames, std::int64_t& atMicroseconds) const noexcept
{
    for (int attempt = 0; attempt < 8; ++attempt)
    {
        const auto version = timingVersion.load (std::memory_order_acquire);

        if ((version & 1u) != 0)
            continue;

        readFrames = timingRead.load (std::memory_order_acquire);
        atMicroseconds = timingAt.load (std::memory_order_acquire);

        // The same even version before and after means the pair is consistent. readFrames is -1
        // until a first timing is noted; both arguments may be changed even when the result is
        // false.
        if (timingVersion.load (std::memory_order_acquire) == version)
            return readFrames >= 0;
    }

    return false;
}

bool OwnPlaybackHistory::read (std::int64_t from, int numFrames, float* dest) const noexcept
{
    const auto until = from + numFrames;
    const auto available = written.load (std::memory_order_acquire);

    // With 300000 frames written and a ring of 262144, the oldest readable frame is 37856.
    if (until > available || from < available - ringFrames)
        return false;

    for (auto position = from; position < until; ++position, dest += kChannels)
    {
        if (position < 0)
        {
            dest[0] = dest[1] = 0.0f;
            continue;
        }

        const float* frame = ring.data() + (position & (ringFrames - 1)) * kChannels;
        dest[0] = frame[0];
        dest[1] = frame[1];
    }

    // Overwritten meanwhile by a writer that ran a whole ring ahead: not held any more.
    return from >= written.load (std::memory_order_acquire) - ringFrames;
}

void OwnPlaybackHistory::list (const std::shared_ptr<OwnPlaybackHistory>& history)
{
    const std::lock_guard<std::mutex> lock (listedMutex);
    std::erase_if (listed, [] (const auto& entry) { return entry.expired(); });
    listed.push_back (history);
}

void OwnPlaybackHistory::unlist (const OwnPlaybackHistory* history)
{
    const std::lock_guard<std::mutex> lock (listedMutex);
    std::erase_if (listed, [history] (const auto& entry)
    {
        const auto held = entry.lock();
        return held == nullptr || held.get() == history;
    });
}

// The result shares ownership, so a caller can go on reading after the stream has unlisted and
// released its history.
std::shared_ptr<OwnPlaybackHistory> OwnPlaybackHistory::findByServerIndex (std::uint32_t index)
{
    const std::lock_guard<std::mutex> lock (listedMutex);

    for (const auto& entry : listed)
        if (auto held = entry.lock(); held != nullptr && held->getServerIndex() == index)
            return held;

    return nullptr;
}
} // namespace orbantis::platform
