#pragma once

#include <juce_core/juce_core.h>

#include <atomic>
#include <functional>
#include <memory>
#include <thread>

namespace orbantis
{
// One worker thread of the Audio Lab (an import, a processing run or an export) that its owner,
// the window on the message thread, can stop without waiting for it. The work is handed a stop
// flag that its long loops test at every block or chunk. The work keeps its own references to
// everything it reads and writes (never to the window), so a worker asked to stop may finish
// its last chunk after its owner has let it go; its end is told to the owner through
// hasEnded, and the thread is joined only then.
class AudioLabWorker
{
public:
    using Work = std::function<void (const std::atomic<bool>& stopRequested)>;

    AudioLabWorker();

    // Asks the work to stop and lets the thread go (see release with kDefaultReleaseWaitMs).
    ~AudioLabWorker();

    // How long the destructor waits for a stopped work's end before it lets the thread run out
    // on its own: the work stops at its next block, which takes milliseconds.
    static constexpr int kDefaultReleaseWaitMs = 2000;

    // Starts the work on a new thread; false when no thread (or no memory for it) could be had.
    // Once per worker.
    bool start (Work work);

    void requestStop() noexcept;
    bool isStopRequested() const noexcept;

    // The work has returned, and nothing it held is left (or it never started).
    bool hasEnded() const noexcept;

    // Waits up to timeoutMs for the work to return; true when it has.
    bool waitForEnd (int timeoutMs) const;

    // Joins the thread once its work has returned, waiting up to timeoutMs for that; a thread
    // still working after that is detached (it owns what it uses). True when it was joined.
    bool release (int timeoutMs);

private:
    struct Shared
    {
        std::atomic<bool> stopRequested { false };
        juce::WaitableEvent ended { true };
    };

    std::shared_ptr<Shared> shared;
    std::thread thread;

    JUCE_DECLARE_NON_COPYABLE (AudioLabWorker)
};
} // namespace orbantis
