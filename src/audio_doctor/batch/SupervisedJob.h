#pragma once

#include <juce_core/juce_core.h>

#include <optional>

namespace orbantis::audio_doctor
{
// The one folder that holds a job's temporary files: the child's own temporary folder (its
// TMPDIR, so the LV2 host's specification folders, the framework's "temp_" files and those of
// any scanner child it starts land there). Made by the supervising process before the child
// starts and removed, with whatever the child or its plug-ins left in it, when the job has
// ended in any way (normal end, crash or kill).
class JobTemporaryFolder
{
public:
    // Folders are named "<prefix><supervisor's pid>-<random>", so that the next start of the
    // program removes those of a supervisor that was killed before it could.
    static constexpr const char* kFolderPrefix = "orbantis-job-";

    // Makes a new, uniquely named folder in this process's temporary folder; removed with
    // this object.
    JobTemporaryFolder();

    // The child's view of the folder its supervisor made: never removed from here.
    explicit JobTemporaryFolder (const juce::File& madeBySupervisor);

    ~JobTemporaryFolder();

    // False when the folder could not be made.
    bool exists() const;

    const juce::File& getFolder() const noexcept { return folder; }

    // Given to the child as its TMPDIR.
    juce::File temporaryFiles() const;

    // The clean-up of the job's temporary files: removes the folder and everything in it.
    void remove();

private:
    juce::File folder;
    bool owned = true;

    JUCE_DECLARE_NON_COPYABLE (JobTemporaryFolder)
};

// Runs an Audio Doctor batch job in a child process (this program, started with
// --doctor-job-child <job file> <job temporary folder>) that the calling process supervises,
// so that a plug-in that crashes, hangs or eats memory ends only the child. The child runs the
// job as JobRunner does and reports on a pipe (IsolatedChildProcess's report channel, which
// needs no disk space) each stage, with the slot and plug-in it is loading or rendering and the
// job's limits, and at the end the response it wrote. The supervisor prints that response. It
// ends the child when a stage takes longer than its limit or the child takes more memory than
// the job allows, and when this process is asked to stop (SIGTERM, SIGINT); then, and when the
// child dies by a signal before its response, the supervisor writes the job's response.json
// itself, with status "error" and "Plugin <name> in slot <X> did not finish loading within
// <N> s." (or rendering), "Plugin <name> in slot <X> used more than <M> MB of memory while
// rendering.", "The job was stopped (signal <n>)." or "Plugin <name> in slot <X> crashed
// while rendering (signal <n>).", keeping every file the child had already written in the run
// folder. The job's temporary folder goes in every case.
//
// The application runs every job this way: one named on its command line and one handed over
// by a second instance. On the message thread; it blocks until the child has ended.
class SupervisedJob
{
public:
    static constexpr const char* childSwitch = "--doctor-job-child";

    struct Result
    {
        juce::String responseText; // the response to print
        int stopSignal = 0;        // SIGTERM or SIGINT when one stopped the job; the caller then passes it on
    };

    // Runs the job in a supervised child. Without a child program (below), or when the child
    // cannot be started, the job runs in this process instead, without limits.
    static Result run (const juce::File& jobFile);

    // The program started as the child: one that answers childSwitch (the application sets
    // itself at start-up). Programs that merely link the application object, such as tests,
    // set none and run their jobs in their own process.
    static void setChildExecutable (const juce::File& program);

    // The child's side: the exit code when the arguments (without the program name) hold the
    // child switch; none otherwise.
    static std::optional<int> runChildIfRequested (const juce::StringArray& arguments);
};
} // namespace orbantis::audio_doctor
