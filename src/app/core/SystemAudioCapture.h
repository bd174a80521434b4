#pragma once

#include <juce_core/juce_core.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include <semaphore.h>

namespace orbantis
{
namespace platform
{
class SystemAudioTap;
}

// Capture of the system's own audio output for the meters. The tap (every other program's
// playback, summed) hands every frame first to the listener (the processor's recording and
// rewind history, which keep them all), then to a lock-free queue of stereo frames; while the
// processor's `useSystemAudio` is set, the processor's block analysis takes its first two
// channels from that queue (readFrames), on the system-audio pump's thread. A full queue drops
// what does not fit: meters that fall behind skip frames. Owned by ORBANTISAudioProcessor;
// started and stopped by the routing control, which polls the state.
//
// Diagnostics are single lines on stderr starting "CoreAudioTap: ", "CoreAudioTap WARNING: "
// or "CoreAudioTap ERROR: ".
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

    // Takes every frame the tap delivers while the capture runs, on the tap's thread, before the
    // analysis queue. It must not block for long: the tap's thread also serves the server.
    struct Listener
    {
        virtual ~Listener() = default;

        // numFrames stereo frames (L, R, L, R …).
        virtual void systemAudioArrived (const float* interleaved, int numFrames) noexcept = 0;
    };

    // The shared part of a capture. Start threads hold an extra reference, so it outlives a
    // capture object destroyed while a start is in progress.
    struct Impl
    {
        static constexpr int queueFrames = 131072;  // one frame always stays free

        Impl();
        ~Impl();  // requests a stop

        // Message thread. Starts a capture at sampleRate on a thread of its own, which keeps
        // self; does nothing while a start is in progress or a capture runs.
        void beginStart (double sampleRate, std::shared_ptr<Impl> self);

        // Message thread. Stops a running capture at once, or asks a start in progress to
        // undo itself (the state then ends at idle). Prints "CoreAudioTap: capture stopped"
        // when it stops or clears something.
        void requestStop();

        // Message thread. Keeps a start in progress or a running capture going: a stop asked
        // for meanwhile is taken back, so the start still ends running. Returns false when
        // the capture is idle or failed, which then needs a new start.
        bool cancelPendingStop();

        // Tears down the tap and clears ioActive first, so nothing more is queued. Callers
        // hold `mutex`. The queue's read side is left to its reader: frames queued until now
        // are skipped by the next readFrames.
        void clearTapObjects();

        // Reports a failed start step ("CoreAudioTap ERROR: <step> failed, status=<n> (<text>)"),
        // undoes what was created and leaves the state failed (idle when a stop was asked for).
        void finishFailedStart (int status, const juce::String& what, const juce::String& description);

        // Producer side: the tap's thread. Queues what fits of numFrames frames of
        // numChannels interleaved channels: one channel fills both sides, more than two keep
        // the first two. Takes no lock and allocates nothing. Returns the frames that did not
        // fit (the reader fell behind by more than the queue holds): the analysis skips them.
        int pushTapFrames (const float* interleaved, int numFrames, int numChannels) noexcept;

        // Consumer side: waits until at least minFrames frames are queued or timeoutMs have
        // passed (or, rarely, a little earlier). Returns at once when enough are already there.
        // The producer wakes the reader only once the queue holds what it waits for, so a reader
        // waiting for a block sleeps through the smaller fragments that make it up. With
        // wakeOnSound, frames that are not all zeros end the wait as soon as they are queued,
        // and it does not begin while such frames wait to be read (see isSoundQueued).
        void waitForFrames (int minFrames, int timeoutMs, bool wakeOnSound = false) noexcept;

        // Consumer side: a frame with a sample other than zero is queued and not yet taken. The
        // answer may lag a read that runs meanwhile on another thread.
        bool isSoundQueued() const noexcept;

        // Consumer side: frames taken since the last one with a sample other than zero (counted
        // by the tap's fragments: zeros in a fragment with sound count as sound); may lag a read
        // that runs meanwhile, as above.
        std::int64_t getZeroFramesTaken() const noexcept;

        // Any thread: ends the reader's current wait, or its next one, early.
        void wakeReader() noexcept;

        // Message thread: the listener every frame goes to first (null: none). Once this
        // returns, the previous listener is called no more.
        void setListener (Listener* newListener) noexcept;

        // Producer side: hands the tap's frames to the listener, while the capture is active.
        void tellListener (const float* interleaved, int numFrames) noexcept;

        // Consumer side (the processor's block): takes up to maxFrames frames, in at most two
        // runs, de-interleaving them into left and right (right may be null) and advancing the
        // read position. Returns the number of frames taken.
        int readFrames (float* left, float* right, int maxFrames) noexcept;

        std::unique_ptr<juce::AbstractFifo> fifo;  // positions, counted in frames
        std::vector<float> fifoData;               // interleaved stereo frames (L, R)
        std::unique_ptr<platform::SystemAudioTap> tap;
        std::atomic<bool> ioActive { false };
        std::atomic<std::int32_t> state { idle };
        std::int32_t lastStatus = 0;  // library status of the last failed start step
        std::atomic<bool> stopRequested { false };
        std::atomic<bool> serverConnected { false };  // while running: the sound server answers
        std::atomic<double> systemSampleRate { 0.0 }; // the default sink's rate, once a start saw it
        std::atomic<double> captureSampleRate { 0.0 }; // the rate the last start asked for
        std::atomic<std::int64_t> ownFramesLeftIn { 0 };  // frames of our own previews the delivered ones may hold, not yet taken
        std::mutex mutex;             // tear-down and stop hand-over: start thread against the message thread

    private:
        void runStart (double sampleRate);

        // Frames ever queued (producer) and ever taken or skipped (reader only). A tear-down,
        // once the producer has gone, marks how far the stale frames go; the reader, which
        // alone moves the read position, skips them.
        std::atomic<std::int64_t> framesQueued { 0 };
        // framesTaken is written by one reader at a time (whoever holds the processor's callback
        // lock) and may be looked at from the pump's thread without it.
        std::atomic<std::int64_t> framesTaken { 0 };
        // The frames a waiting reader needs; 0 while none waits. The semaphore is the system's
        // own, which sleeps at once (the library's spins and yields first).
        std::atomic<int> framesAwaited { 0 };
        std::atomic<bool> soundAwaited { false };  // the waiting reader also wakes for sound
        // framesQueued at the end of the last fragment that held a sample other than zero.
        std::atomic<std::int64_t> soundQueuedUpTo { 0 };
        sem_t framesArrived;
        std::atomic<std::int64_t> discardUpTo { -1 };
        std::atomic<Listener*> listener { nullptr };
        std::atomic<int> listenerCalls { 0 };  // calls of the listener under way
    };

    SystemAudioCapture();
    ~SystemAudioCapture();  // requests a stop, then drops its reference

    void beginStart (double sampleRate) { impl->beginStart (sampleRate, impl); }
    void requestStop() { impl->requestStop(); }
    bool cancelPendingStop() { return impl->cancelPendingStop(); }

    // The capture's state (acquire); see State.
    int getState() const noexcept { return impl->state.load (std::memory_order_acquire); }

    // While running: false when the sound server went away; the capture connects again on its
    // own and delivers silence meanwhile.
    bool isServerConnected() const noexcept { return impl->serverConnected.load (std::memory_order_acquire); }

    // The rate the system's audio runs at, as the last successful start found it; 0 before.
    double getSystemSampleRate() const noexcept { return impl->systemSampleRate.load (std::memory_order_acquire); }

    // Takes the count of frames of this application's own previews that the delivered frames may
    // hold since the last take (see SystemAudioTap::onOwnFramesLeftIn), and the rate they are
    // counted at.
    std::int64_t takeOwnFramesLeftIn() noexcept { return impl->ownFramesLeftIn.exchange (0, std::memory_order_acq_rel); }
    double getCaptureSampleRate() const noexcept { return impl->captureSampleRate.load (std::memory_order_acquire); }

    // Frames waiting in the queue.
    int getNumReady() const noexcept { return impl->fifo->getNumReady(); }

    // See Impl::waitForFrames, isSoundQueued, getZeroFramesTaken and wakeReader.
    void waitForFrames (int minFrames, int timeoutMs, bool wakeOnSound = false) noexcept
    {
        impl->waitForFrames (minFrames, timeoutMs, wakeOnSound);
    }

    bool isSoundQueued() const noexcept { return impl->isSoundQueued(); }
    std::int64_t getZeroFramesTaken() const noexcept { return impl->getZeroFramesTaken(); }
    void wakeReader() noexcept { impl->wakeReader(); }
    void setListener (Listener* newListener) noexcept { impl->setListener (newListener); }

    int readFrames (float* left, float* right, int maxFrames) noexcept { return impl->readFrames (left, right, maxFrames); }

    std::shared_ptr<Impl> impl;

private:
    JUCE_DECLARE_NON_COPYABLE (SystemAudioCapture)
};
} // namespace orbantis
