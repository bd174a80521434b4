/*
 * Posts work to the message thread in a Hop and blocks the caller until it ends or the cancel flag
 * is seen. Under the hop's lock, the waiter sets abandoned and the message thread sets finished.
 * Whichever comes first decides whether the caller gets the result or cleanUp runs.
 */
#include "audio_doctor/plugins/CancellableMessageThreadCall.h"

#include <juce_events/juce_events.h>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>

namespace orbantis::audio_doctor
{
namespace
{
constexpr auto kCancelPollInterval = std::chrono::milliseconds (5);

struct Hop
{
    std::function<void()> work;
    std::function<void()> cleanUp;
    std::mutex lock;
    std::condition_variable changed;
    bool finished = false;
    bool abandoned = false;

    void runOnMessageThread()
    {
        {
            const std::lock_guard<std::mutex> guard (lock);

            if (abandoned)
            {
                if (cleanUp)
                    cleanUp();

                return;
            }
        }

        // Runs unlocked, so the waiter can still wake and abandon the hop meanwhile.
        work();

        bool late = false;
        {
            // Setting finished and reading abandoned under one lock leaves no gap where a cancel
            // could skip cleanUp.
            const std::lock_guard<std::mutex> guard (lock);
            finished = true;
            late = abandoned;
        }

        if (late && cleanUp)
            cleanUp();

        changed.notify_all();
    }
};
} // namespace

CancellableMessageThreadCall::Outcome CancellableMessageThreadCall::run (std::function<void()> work,
                                                                        std::function<void()> cleanUp,
                                                                        const std::atomic<bool>* cancelRequested)
{
    if (juce::MessageManager::existsAndIsCurrentThread())
    {
        work();
        return Outcome::finished;
    }

    // Shared with the posted lambda, because the hop must outlive this call after a cancel.
    auto hop = std::make_shared<Hop>();
    hop->work = std::move (work);
    hop->cleanUp = std::move (cleanUp);

    if (juce::MessageManager::getInstanceWithoutCreating() == nullptr
        || ! juce::MessageManager::callAsync ([hop] { hop->runOnMessageThread(); }))
        return Outcome::refused;

    std::unique_lock<std::mutex> guard (hop->lock);

    while (! hop->finished)
    {
        if (cancelRequested != nullptr && cancelRequested->load())
        {
            hop->abandoned = true;
            return Outcome::cancelled;
        }

        // Setting the cancel flag notifies nobody, hence the timeout.
        hop->changed.wait_for (guard, kCancelPollInterval);
    }

    return Outcome::finished;
}
} // namespace orbantis::audio_doctor
