#pragma once

#include <atomic>
#include <functional>

namespace orbantis::audio_doctor
{
// Runs a piece of work on the message thread from another thread and waits for it, in a
// wait that the caller can abandon. The framework's synchronous call cannot be abandoned:
// a worker that waits on the message thread while the message thread waits for that
// worker (a window closing during a render) would hang both. Used by the workbench render
// path to build and destroy plug-in instances.
//
// When the wait is abandoned, nothing that belongs to the caller may be touched any more:
// work and cleanUp own (or share) everything they use. The message thread then runs
// cleanUp instead of work when work has not started, or after work when it was still
// running, so a hop that runs late destroys what it made.
class CancellableMessageThreadCall
{
public:
    enum class Outcome
    {
        finished,  // work ran to its end before the wait ended
        cancelled, // *cancelRequested became true first; cleanUp runs on the message thread
        refused    // the message loop takes no more messages; nothing ran
    };

    // On the message thread itself, work simply runs. cancelRequested may be null (wait until done).
    static Outcome run (std::function<void()> work, std::function<void()> cleanUp,
                        const std::atomic<bool>* cancelRequested);
};
} // namespace orbantis::audio_doctor
