/*
 * Takes one lock file through separate lock objects, first inside one process and then across a
 * fork, and checks what tryEnter answers. The forked child writes a byte to a pipe once it has
 * tried to enter, so the parent's own try comes only after the child has the lock. The last test
 * checks that a symbolic link and a path in a missing folder are refused with an error that names
 * the path.
 */
#include "platform/CrossProcessLock.h"
#include "support/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

namespace orbantis::platform
{
namespace
{
using Result = CrossProcessLock::Result;

TEST (CrossProcessLock, OneHolderAtATimeInsideOneProcess)
{
    test::TemporaryFolder temp;
    const auto file = temp.getChildFile ("Lock-v1");
    CrossProcessLock first (file), second (file);
    juce::String error;

    EXPECT_EQ (first.tryEnter (error), Result::taken);
    EXPECT_TRUE (first.isHeld());
    EXPECT_EQ (second.tryEnter (error), Result::heldElsewhere);
    EXPECT_FALSE (second.isHeld());

    // The same object that was just refused takes the lock here, so a failed try must leave it
    // usable.
    first.exit();
    EXPECT_EQ (second.tryEnter (error), Result::taken);
    EXPECT_TRUE (file.existsAsFile());
}

TEST (CrossProcessLock, HeldByAnotherProcessUntilItEnds)
{
    test::TemporaryFolder temp;
    const auto file = temp.getChildFile ("Lock-v1");
    int ready[2] {};
    ASSERT_EQ (::pipe (ready), 0);

    const auto pid = ::fork();

    if (pid == 0)
    {
        CrossProcessLock held (file);
        juce::String error;
        const char answer = held.tryEnter (error) == Result::taken ? 'y' : 'n';
        [[maybe_unused]] const auto written = ::write (ready[1], &answer, 1);
        ::pause();
        ::_exit (0);
    }

    char answer = 0;
    ASSERT_EQ (::read (ready[0], &answer, 1), 1);
    ASSERT_EQ (answer, 'y');

    CrossProcessLock mine (file);
    juce::String error;
    EXPECT_EQ (mine.tryEnter (error), Result::heldElsewhere);

    // A holder that dies releases the lock with its process.
    ::kill (pid, SIGKILL);
    ::waitpid (pid, nullptr, 0);
    // waitpid returns only after the child has ended, so this try cannot run while the dying
    // process still holds the lock.
    EXPECT_EQ (mine.tryEnter (error), Result::taken);

    ::close (ready[0]);
    ::close (ready[1]);
}

TEST (CrossProcessLock, RefusesALinkOrAMissingFolder)
{
    test::TemporaryFolder temp;
    const auto target = temp.getChildFile ("elsewhere");
    target.replaceWithText ("x");
    const auto link = temp.getChildFile ("Lock-v1");
    ASSERT_TRUE (target.createSymbolicLink (link, true));

    // The link's target exists and can be read, so the first refusal is for the link itself.
    for (const auto& file : { link, temp.getChildFile ("missing/Lock-v1") })
    {
        CrossProcessLock lock (file);
        juce::String error;
        EXPECT_EQ (lock.tryEnter (error), Result::failed) << file.getFullPathName();
        EXPECT_TRUE (error.contains (file.getFullPathName()));
    }
}
} // namespace
} // namespace orbantis::platform
