/*
 * Starts real child processes, mostly small shell scripts, and checks how they are isolated,
 * waited for, measured and killed. A test starts a child, lets it act or kills it, and waits for
 * its end before it reads the exit code or a report file. The report channel is the exception: it
 * has to be read while the child still runs. The last test runs a copy of this very program to
 * show that a child can start from an executable whose file is gone.
 */
#include "platform/IsolatedChildProcess.h"
#include "support/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

namespace orbantis::platform
{
namespace
{
// An upper bound for slow machines, not a delay: a wait returns as soon as the child has ended.
constexpr int kGenerousMilliseconds = 20000;

// Starts "/bin/sh -c script" with the further arguments as $0, $1, ...
bool startShell (IsolatedChildProcess& child, const juce::String& script, const juce::StringArray& more = {})
{
    juce::StringArray arguments { "/bin/sh", "-c", script };
    arguments.addArray (more);
    juce::String error;
    const auto started = child.start (arguments, error);
    // An ASSERT cannot be used in a function that returns a value, so callers wrap the call in
    // ASSERT_TRUE to stop there.
    EXPECT_TRUE (started) << error;
    return started;
}

TEST (IsolatedChildProcess, ReportsExitCodesWithASignalCountingAsZero)
{
    // In the last two cases the shell signals itself. As they give 0 just like "exit 0", an exit
    // code of 0 alone does not prove success; getTerminatingSignal tells the two apart.
    const std::pair<const char*, int> cases[] = {
        { "exit 0", 0 },
        { "exit 3", 3 },
        { "kill -SEGV $$", 0 },   // a crash
        { "kill -KILL $$", 0 },
    };

    for (const auto& [script, expected] : cases)
    {
        IsolatedChildProcess child;
        ASSERT_TRUE (startShell (child, script));
        ASSERT_TRUE (child.waitForExit (kGenerousMilliseconds)) << script;
        EXPECT_FALSE (child.isRunning());
        EXPECT_EQ (child.getExitCode(), expected) << script;
    }
}

TEST (IsolatedChildProcess, SeesOnlyDevNullAsStandardStreamsAndNoOtherDescriptor)
{
    test::TemporaryFolder temp;
    const auto report = temp.getChildFile ("fds.txt");

    // A descriptor the parent leaves open across exec, as a careless library would.
    const auto leaked = ::open (temp.getFolder().getFullPathName().toRawUTF8(), O_RDONLY);
    // Numbers 0 to 2 are the standard streams, which the script inspects anyway.
    ASSERT_GE (leaked, 3);

    IsolatedChildProcess child;
    // Inside the substitution $$ still names the started shell, so the links read are the child's
    // own and not those of readlink. A descriptor that is not open makes readlink fail and gives
    // "closed".
    ASSERT_TRUE (startShell (child,
                             "links=$(for n in 0 1 2 " + juce::String (leaked) + "; do "
                             "readlink /proc/$$/fd/$n || echo closed; done); echo \"$links\" > \"$0\"",
                             { report.getFullPathName() }));
    ASSERT_TRUE (child.waitForExit (kGenerousMilliseconds));
    ::close (leaked);

    EXPECT_EQ (report.loadFileAsString(), "/dev/null\n/dev/null\n/dev/null\nclosed\n");
}

TEST (IsolatedChildProcess, AReportChannelCarriesAllTheChildWroteAlsoAfterItEnded)
{
    // More than a pipe holds, so the child waits for the parent to read, then the rest.
    IsolatedChildProcess child;
    juce::String error;
    ASSERT_TRUE (child.start ({ "/bin/sh", "-c", "head -c 300000 /dev/zero | tr '\\0' x >&3; echo end >&3; readlink /proc/$$/fd/3 >&3" },
                              error, false, true))
        << error;

    std::string received;

    // Waiting for the exit first would hang: the child blocks in its write once the pipe is full
    // and could never end.
    while (child.isRunning())
    {
        received += child.readReportChannel();
        juce::Thread::sleep (5);
    }

    // The child may write between the last read in the loop and its end, so the rest is fetched
    // once more.
    received += child.readReportChannel();
    // All of it in order, on the child's descriptor 3, a pipe.
    ASSERT_EQ (received.find_first_not_of ('x'), 300000u);
    // "end", the newline and "pipe:[" make 10 characters. The number after the bracket differs
    // from run to run, so only the final newline is checked beyond it.
    EXPECT_EQ (received.substr (300000, 10), "end\npipe:[");
    EXPECT_EQ (received.back(), '\n');
    EXPECT_EQ (child.readReportChannel(), "");
}

TEST (IsolatedChildProcess, TellsTheMemoryOfARunningChildOnly)
{
    IsolatedChildProcess child;
    // With exec the shell becomes the sleep, so the process measured and killed is the sleep
    // itself and none is left behind.
    ASSERT_TRUE (startShell (child, "exec sleep 60"));

    const auto memory = child.getMemoryBytes();
    ASSERT_TRUE (memory.has_value());
    EXPECT_GT (*memory, 0);

    child.kill();
    ASSERT_TRUE (child.waitForExit (kGenerousMilliseconds));
    EXPECT_FALSE (child.getMemoryBytes().has_value());
}

TEST (IsolatedChildProcess, WaitsWithATimeOutAndKills)
{
    IsolatedChildProcess child;
    ASSERT_TRUE (startShell (child, "exec sleep 60"));

    // Running out of time only returns false; the child goes on until it is killed.
    EXPECT_FALSE (child.waitForExit (50));
    EXPECT_TRUE (child.isRunning());

    child.kill();
    EXPECT_TRUE (child.waitForExit (kGenerousMilliseconds));
    EXPECT_EQ (child.getExitCode(), 0);
}

TEST (IsolatedChildProcess, RefusesAMissingOrRelativeProgram)
{
    test::TemporaryFolder temp;

    // "sh" would be found through PATH, but a name that is not an absolute path is refused all the
    // same.
    for (const auto& program : { temp.getChildFile ("missing").getFullPathName(), juce::String ("sh") })
    {
        IsolatedChildProcess child;
        juce::String error;
        EXPECT_FALSE (child.start ({ program }, error)) << program;
        EXPECT_FALSE (error.isEmpty());
        EXPECT_FALSE (child.isRunning());
    }
}

TEST (IsolatedChildProcess, CountsTheProcessorTimeOfAChildThatWorksAndNotOfOneThatWaits)
{
    IsolatedChildProcess working, waiting;
    ASSERT_TRUE (startShell (working, "while :; do :; done"));
    ASSERT_TRUE (startShell (waiting, "exec sleep 1000"));

    const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) kGenerousMilliseconds;

    // The deadline turns a count that never grows into a failed expectation instead of an endless
    // loop.
    while (working.getProcessorMilliseconds() < 300 && juce::Time::getMillisecondCounter() < end)
        juce::Thread::sleep (10);

    EXPECT_GE (working.getProcessorMilliseconds(), 300);
    // This child has been alive for nearly as long, so counting elapsed time instead of processor
    // time would bring it close to the limit or past it.
    EXPECT_LT (waiting.getProcessorMilliseconds(), 300);

    working.kill();
    ASSERT_TRUE (working.waitForExit (kGenerousMilliseconds));
    EXPECT_EQ (working.getProcessorMilliseconds(), 0); // waited for: no longer anyone's time
}

TEST (IsolatedChildProcess, NamesTheRunningExecutable)
{
    const auto executable = IsolatedChildProcess::getCurrentExecutable();
    EXPECT_TRUE (executable.existsAsFile());
    // Tied to the name of the built test program; renaming that target means changing this line.
    EXPECT_EQ (executable.getFileName(), "orbantis_platform_tests");
}

// Run by the test below in a copy of this program whose file it removes first (as an upgrade or
// a rebuild replaces it): a child of the program still starts and runs this image.
constexpr const char* kRemoveOwnFileVariable = "ORBANTIS_TEST_REMOVE_OWN_FILE";

TEST (IsolatedChildProcess, StartsAChildOfItselfAfterItsFileWasRemoved)
{
    // The variable picks the role: without it the test makes and runs the copy, with it the test
    // is the copy and goes on below.
    if (juce::SystemStats::getEnvironmentVariable (kRemoveOwnFileVariable, {}).isEmpty())
    {
        test::TemporaryFolder temp;
        const auto copy = temp.getChildFile ("orbantis_platform_tests");
        ASSERT_TRUE (IsolatedChildProcess::getCurrentExecutable().copyFileTo (copy));
        ASSERT_TRUE (copy.setExecutePermission (true));

        ::setenv (kRemoveOwnFileVariable, "1", 1);
        IsolatedChildProcess parent;
        juce::String error;
        // The filter must repeat this test's name. If it matched nothing, the copy could still
        // exit with 0, and only the check that its file is gone would notice.
        const auto started = parent.start ({ copy.getFullPathName(), "--gtest_filter=IsolatedChildProcess.StartsAChildOfItselfAfterItsFileWasRemoved" },
                                           error);
        ::unsetenv (kRemoveOwnFileVariable);
        ASSERT_TRUE (started) << error;
        ASSERT_TRUE (parent.waitForExit (kGenerousMilliseconds));
        EXPECT_EQ (parent.getTerminatingSignal(), 0);
        EXPECT_EQ (parent.getExitCode(), 0);
        EXPECT_FALSE (copy.exists());
        return;
    }

    // Taken before the deletion, as the path is needed afterwards for the comparison and the
    // start.
    const auto own = IsolatedChildProcess::getCurrentExecutable();
    ASSERT_TRUE (own.deleteFile());
    EXPECT_EQ (IsolatedChildProcess::getCurrentExecutable(), own); // the path, not "… (deleted)"

    ::unsetenv (kRemoveOwnFileVariable);
    IsolatedChildProcess child;
    juce::String error;
    // No file exists at this path any more, so the start can only succeed from the running image.
    // Listing the tests makes the child exit without running any.
    ASSERT_TRUE (child.start ({ own.getFullPathName(), "--gtest_list_tests" }, error))
        << error;
    ASSERT_TRUE (child.waitForExit (kGenerousMilliseconds));
    EXPECT_EQ (child.getTerminatingSignal(), 0);
    EXPECT_EQ (child.getExitCode(), 0);
}
} // namespace
} // namespace orbantis::platform
