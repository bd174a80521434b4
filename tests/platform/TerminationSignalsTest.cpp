// Stop signals end a program whatever its message thread does: a program whose message thread
// answers quits through its loop; one whose message thread is stuck in a call ends anyway,
// as the signal ends it.
#include "platform/TerminationSignals.h"
#include "support/DispatchMessages.h"
#include "support/ProgramRun.h"
#include "support/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <csignal>

namespace orbantis::test
{
namespace
{
// Starts the child program and waits until its message thread printed what it is doing.
std::unique_ptr<ProgramRun> startChild (const TemporaryFolder& folder, const juce::String& mode, const juce::String& ready)
{
    auto run = std::make_unique<ProgramRun> (ORBANTIS_TERMINATION_SIGNALS_CHILD, folder.getFolder(), juce::StringArray { mode },
                                             juce::StringPairArray(), false);
    EXPECT_TRUE (waitUntil ([&run, &ready] { return run->getOutput().contains (ready); })) << run->getErrors();
    return run;
}

TEST (TerminationSignals, AMessageThreadStuckInACallStillLetsEachSignalEndTheProcess)
{
    for (const auto signal : { SIGTERM, SIGHUP, SIGINT })
    {
        SCOPED_TRACE (::sigabbrev_np (signal));
        TemporaryFolder folder;
        const auto child = startChild (folder, "stuck", "stuck");
        ::kill (child->getPid(), signal);

        // Ended by the signal itself, never through the loop it could not reach.
        ASSERT_EQ (child->waitForExit (kGenerousWaitMilliseconds), std::optional<int> (128 + signal)) << child->getErrors();
        EXPECT_FALSE (child->getOutput().contains ("quit"));
        EXPECT_TRUE (child->getErrors().contains ("the message thread did not answer")) << child->getErrors();
    }
}

TEST (TerminationSignals, AMessageThreadThatAnswersQuitsThroughItsLoop)
{
    for (const auto signal : { SIGTERM, SIGHUP, SIGINT })
    {
        SCOPED_TRACE (::sigabbrev_np (signal));
        TemporaryFolder folder;
        const auto child = startChild (folder, "answers", "waiting");
        ::kill (child->getPid(), signal);

        ASSERT_EQ (child->waitForExit (kGenerousWaitMilliseconds), std::optional<int> (0)) << child->getErrors();
        EXPECT_TRUE (child->getOutput().contains ("quit"));
        EXPECT_EQ (child->getErrors(), "");
    }
}
} // namespace
} // namespace orbantis::test
