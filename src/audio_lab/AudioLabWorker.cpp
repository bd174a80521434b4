/*
 * Runs one job on its own thread and reports its end through an event. The stop flag and the event
 * live in a block that the owner and the thread both hold, so they survive when a thread that is
 * still busy is detached. Stopping is just a request: the destructor sets the flag, waits a
 * limited time, then joins or detaches.
 */
#include "audio_lab/AudioLabWorker.h"

#include "platform/DiagnosticLine.h"

#include <new>
#include <system_error>

namespace orbantis
{
AudioLabWorker::AudioLabWorker() : shared (std::make_shared<Shared>())
{
    shared->ended.signal();  // nothing runs yet
}

AudioLabWorker::~AudioLabWorker()
{
    requestStop();
    release (kDefaultReleaseWaitMs);
}

bool AudioLabWorker::start (Work work)
{
    jassert (! thread.joinable());
    // Must come before the thread exists, or a very short job's signal could be wiped out.
    shared->ended.reset();

    try
    {
        thread = std::thread ([state = shared, job = std::move (work)]() mutable
        {
            job (state->stopRequested);
            job = nullptr;  // what the work held goes before its end is told
            state->ended.signal();
        });
        return true;
    }
    catch (const std::system_error&)
    {
    }
    catch (const std::bad_alloc&)
    {
    }

    // Undoes the reset above; otherwise hasEnded would stay false for a job that never ran.
    shared->ended.signal();
    return false;
}

void AudioLabWorker::requestStop() noexcept
{
    shared->stopRequested.store (true);
}

bool AudioLabWorker::isStopRequested() const noexcept
{
    return shared->stopRequested.load();
}

bool AudioLabWorker::hasEnded() const noexcept
{
    return shared->ended.wait (0);
}

bool AudioLabWorker::waitForEnd (int timeoutMs) const
{
    return shared->ended.wait (timeoutMs);
}

bool AudioLabWorker::release (int timeoutMs)
{
    if (! thread.joinable())
        return true;

    if (shared->ended.wait (timeoutMs))
    {
        thread.join();
        return true;
    }

    writeDiagnosticLine ("AudioLab: a worker did not stop within " + juce::String (timeoutMs) + " ms; it ends on its own");
    thread.detach();
    return false;
}
} // namespace orbantis
