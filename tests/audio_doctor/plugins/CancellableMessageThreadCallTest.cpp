// The abandonable wait for the message thread that the workbench render path builds on.
#include "audio_doctor/plugins/CancellableMessageThreadCall.h"
#include "support/DispatchMessages.h"

#include <gtest/gtest.h>

#include <thread>

namespace orbantis::test
{
namespace
{
using audio_doctor::CancellableMessageThreadCall;
using Outcome = CancellableMessageThreadCall::Outcome;

// The test thread and the worker both touch these, so the fields are atomic and the struct is held
// by shared_ptr, which each callback copies to keep it alive after the caller has given up. The
// outcome starts as refused, so a test expecting finished or cancelled passes only if run()
// returned that.
struct Counts
{
    std::atomic<int> work { 0 }, cleanUp { 0 };
    std::atomic<bool> returned { false };
    std::atomic<Outcome> outcome { Outcome::refused };
};

// Starts run() on a worker; the caller decides when the message thread dispatches.
std::thread startCall (std::shared_ptr<Counts> counts, std::function<void()> extraWork, const std::atomic<bool>* cancel)
{
    return std::thread ([counts, extraWork, cancel]
                        {
                            counts->outcome = CancellableMessageThreadCall::run (
                                [counts, extraWork]
                                {
                                    if (extraWork)
                                        extraWork();
                                    ++counts->work;
                                },
                                [counts] { ++counts->cleanUp; }, cancel);
                            // Set after the outcome is stored, so whoever sees it true also sees
                            // the final outcome.
                            counts->returned = true;
                        });
}

TEST (CancellableMessageThreadCall, WorkRunsOnTheMessageThreadAndTheCallerWaitsForIt)
{
    auto counts = std::make_shared<Counts>();
    std::atomic<bool> cancel { false };
    auto worker = startCall (counts, [] { EXPECT_TRUE (juce::MessageManager::existsAndIsCurrentThread()); }, &cancel);

    // The test thread acts as the message thread. Joining first would deadlock, because run()
    // waits for work that only this thread can dispatch.
    EXPECT_TRUE (dispatchMessagesUntil ([&] { return counts->returned.load(); }, 30000));
    worker.join();
    EXPECT_EQ (counts->outcome.load(), Outcome::finished);
    EXPECT_EQ (counts->work.load(), 1);
    EXPECT_EQ (counts->cleanUp.load(), 0);
}

TEST (CancellableMessageThreadCall, AnAbandonedHopRunsTheCleanUpInsteadOfTheWork)
{
    auto counts = std::make_shared<Counts>();
    std::atomic<bool> cancel { false };
    auto worker = startCall (counts, {}, &cancel);

    juce::Thread::sleep (20); // the message thread is busy: nothing dispatches
    cancel = true;
    EXPECT_TRUE (waitUntil ([&] { return counts->returned.load(); }, 30000));
    worker.join();
    EXPECT_EQ (counts->outcome.load(), Outcome::cancelled);

    // The clean-up arrives with the dispatch that follows the caller's return. The work count is
    // read after it, once the abandoned call has been dealt with.
    EXPECT_TRUE (dispatchMessagesUntil ([&] { return counts->cleanUp.load() == 1; }, 30000));
    EXPECT_EQ (counts->work.load(), 0);
}

TEST (CancellableMessageThreadCall, AHopThatRunsLateCleansUpAfterItsWork)
{
    auto counts = std::make_shared<Counts>();
    std::atomic<bool> cancel { false };

    // The work is still running when the caller gives up; it finishes after that.
    auto worker = startCall (counts, [counts, &cancel]
                             {
                                 // Raising the flag from inside the work guarantees that the work
                                 // has begun before the caller can give up, with no sleep to tune.
                                 cancel = true;
                                 // Holds the work open until run() has returned. The count goes up
                                 // only after this wait, so a count of 1 shows that abandoned work
                                 // still ran to its end.
                                 waitUntil ([&] { return counts->returned.load(); }, 30000);
                             },
                             &cancel);

    EXPECT_TRUE (dispatchMessagesUntil ([&] { return counts->cleanUp.load() == 1; }, 30000));
    worker.join();
    EXPECT_EQ (counts->outcome.load(), Outcome::cancelled);
    EXPECT_EQ (counts->work.load(), 1);
}

TEST (CancellableMessageThreadCall, OnTheMessageThreadTheWorkRunsAtOnce)
{
    int work = 0;
    // Nobody dispatches here, so a queued call would never run. The clean-up is empty and the
    // cancel pointer null.
    EXPECT_EQ (CancellableMessageThreadCall::run ([&] { ++work; }, {}, nullptr), Outcome::finished);
    EXPECT_EQ (work, 1);
}
} // namespace
} // namespace orbantis::test
