#pragma once

#include <juce_core/juce_core.h>

#include <cstdint>
#include <optional>
#include <string>

#include <sys/types.h>

namespace orbantis::platform
{
// A child process that shares nothing with its parent but the environment: it is started
// from an argument array (never through a shell, so nothing in an argument can change what
// runs), its standard input, output and error are /dev/null, and it inherits no other file
// descriptor, so a child that hangs holds none of the parent's sockets or lock files.
//
// The exit code follows the framework's rule for child processes: the code a child exited
// with, and 0 for a child that a signal ended (a crash or a kill).
//
// Used by the plug-in catalogue to run its isolated scanner child, by the application to run a
// batch job in a child it supervises, and by the workbench to give a saved project its folder
// icon. One thread at a time.
class IsolatedChildProcess
{
public:
    IsolatedChildProcess() = default;
    ~IsolatedChildProcess();   // a child still running is killed and reaped

    // The program this process runs: the file that /proc/self/exe links to (the framework's
    // current-executable lookup reads argv[0] on Linux, which need not name it), also once that
    // file was replaced or removed while this process runs.
    static juce::File getCurrentExecutable();

    // The first executable file of that name in the absolute folders of PATH (relative ones,
    // the working folder among them, are never searched); the empty file when there is none.
    static juce::File findProgram (const juce::String& name);

    // For a child, at its start: the system ends it (SIGKILL) when the process that started it
    // ends, so that a parent killed with kill -9 takes its child with it. False when the parent
    // had already ended (the child was handed to the init process).
    static bool endWithParent();

    // The child's end of its report channel: the descriptor, which programs the child starts do
    // not inherit, or -1 when it was started without one. Call once, at the child's start.
    static int takeReportChannel();

    // For a child: writes the whole text to its report channel, waiting while the parent has
    // not yet read what came before. False when it could not (no channel, no parent).
    static bool writeToReportChannel (int descriptor, const std::string& text);

    // Starts arguments[0] (an absolute path) with the whole array as its arguments; when that
    // is getCurrentExecutable(), the child runs the image this process runs, whatever became of
    // its file meanwhile.
    // False, with the reason, when the program cannot be started. With
    // keepStandardError, the child writes its diagnostics to this process's standard error
    // instead of /dev/null.
    // With withReportChannel, the child gets a report channel (takeReportChannel).
    bool start (const juce::StringArray& arguments, juce::String& error, bool keepStandardError = false,
                bool withReportChannel = false);

    // What the child has written to its report channel since the last call, without waiting;
    // also after the child has ended, until everything it wrote has been read.
    std::string readReportChannel();

    // The memory the running child takes from the machine: its resident and swapped-out pages,
    // in bytes. None when the child is not running or the system does not say.
    std::optional<std::int64_t> getMemoryBytes() const;

    // The processor time (user and system) the child has used so far, in milliseconds: what
    // tells a child that works slowly on a busy computer from one that is stuck in a loop. 0
    // once it has been waited for, or when the system does not say.
    juce::int64 getProcessorMilliseconds() const;

    bool isRunning();

    // Waits up to the time for the child to end; true once it has ended.
    bool waitForExit (int timeoutMilliseconds);

    // Ends the child at once (SIGKILL); it still has to be waited for.
    void kill();

    // The exit code once the child has ended (see above); 0 before.
    int getExitCode() const noexcept;

    // The signal that ended the child (a crash or a kill); 0 while it runs or when it exited.
    int getTerminatingSignal() const noexcept;

    // What the system has counted for the child so far: the processor time all its threads
    // used (user and system), and whether it waits on the disk (uninterruptible sleep).
    struct Activity
    {
        double processorMilliseconds = 0.0;
        bool waitingOnDisk = false;
    };

    // Nothing when there is no child, or once it has ended.
    std::optional<Activity> readActivity() const;

private:
    pid_t pid = -1;
    std::optional<int> waitStatus;
    int reportChannel = -1;

    JUCE_DECLARE_NON_COPYABLE (IsolatedChildProcess)
};
} // namespace orbantis::platform
