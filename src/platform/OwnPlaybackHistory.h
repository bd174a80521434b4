#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

namespace orbantis::platform
{
// What one playback stream of this process has handed the sound server, frame by frame, kept
// for a few seconds: the system-audio tap takes exactly these frames out of the sink's monitor.
// The stream's thread appends (allocating nothing, taking no lock); the tap reads from its own
// thread. Frames are numbered from the stream's first frame, as the server counts them.
//
// PreviewPlaybackStream makes one for each stream it opens and lists it here while the stream
// is on the server; the tap looks it up by the stream's index on the server.
class OwnPlaybackHistory
{
public:
    static constexpr int kChannels = 2;
    static constexpr std::uint32_t kNoIndex = 0xffffffffu;
    static constexpr double kHistorySeconds = 4.0;

    explicit OwnPlaybackHistory (double sampleRate);

    double getSampleRate() const noexcept { return rate; }

    // The stream's thread: frames written to the server (interleaved stereo, exactly as the
    // sink takes them).
    void append (const float* interleaved, int numFrames) noexcept;

    // The stream's thread: the server's last timing of the stream, the frames of it that the
    // sink has taken (readFrames) as at atMicroseconds (the clock of the server's timing,
    // pa_gettimeofday's).
    void noteServerTiming (std::int64_t readFrames, std::int64_t atMicroseconds) noexcept;

    // The stream's thread: the frames before untilFrame have been handed to the server, by
    // atMicroseconds (the clock of the server's timing).
    void noteHandedOver (std::int64_t untilFrame, std::int64_t atMicroseconds) noexcept;

    // The stream's thread: its frames may from now on land elsewhere in the sink's output than
    // the ones before (the stream ran dry, was moved or made anew).
    void noteBreak() noexcept;

    // The stream's thread: the server ran out of its frames with frame ownFrame next: the sink
    // played silence in the place of frames that came too late (from ownFrame on).
    void noteRunDry (std::int64_t ownFrame) noexcept { ranDryAt.store (ownFrame, std::memory_order_release); }

    // The stream's index on the server once it is there (its sink input), kNoIndex before.
    void setServerIndex (std::uint32_t index) noexcept { serverIndex.store (index, std::memory_order_release); }
    std::uint32_t getServerIndex() const noexcept { return serverIndex.load (std::memory_order_acquire); }

    // The reader: the frames appended so far.
    std::int64_t framesWritten() const noexcept { return written.load (std::memory_order_acquire); }
    int getBreaks() const noexcept { return breaks.load (std::memory_order_acquire); }
    // The reader: where the stream last ran dry (see noteRunDry); -1 if it never did.
    std::int64_t getRanDryAt() const noexcept { return ranDryAt.load (std::memory_order_acquire); }
    // The reader: the last timing noted; false without one.
    bool getServerTiming (std::int64_t& readFrames, std::int64_t& atMicroseconds) const noexcept;

    // The reader: by when the frame had been handed to the server (the clock of the server's
    // timing; for a frame handed over long ago, a later moment), -1 when it has not been yet.
    std::int64_t handedOverBy (std::int64_t frame) const noexcept;

    // The reader: copies frames from … from + numFrames − 1 (interleaved stereo) into dest;
    // frames before the first are zeros. False when some are not written yet or no longer held.
    bool read (std::int64_t from, int numFrames, float* dest) const noexcept;

    // The streams of this process listed now (any thread).
    static void list (const std::shared_ptr<OwnPlaybackHistory>& history);
    static void unlist (const OwnPlaybackHistory* history);
    static std::shared_ptr<OwnPlaybackHistory> findByServerIndex (std::uint32_t index);

private:
    double rate;
    std::vector<float> ring;
    std::int64_t ringFrames = 0;
    std::atomic<std::int64_t> written { 0 };
    std::atomic<std::uint32_t> serverIndex { kNoIndex };
    std::atomic<int> breaks { 0 };
    std::atomic<std::int64_t> ranDryAt { -1 };
    // The last kHandOvers hand-overs (a ring): the frames handed over by then, and when.
    static constexpr std::int64_t kHandOvers = 4096;
    std::vector<std::atomic<std::int64_t>> handedUntil, handedAt;
    std::atomic<std::int64_t> handOvers { 0 };
    std::atomic<std::uint32_t> timingVersion { 0 };  // odd while being written
    std::atomic<std::int64_t> timingRead { -1 }, timingAt { 0 };
};
} // namespace orbantis::platform
