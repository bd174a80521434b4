#pragma once

#include <juce_core/juce_core.h>

#include <optional>

namespace orbantis::audio_doctor
{
// The one folder that holds a job's temporary files: the child's own temporary folder (its
// TMPDIR, so the LV2 host's specification folders, the framework's "temp_" files and those of
// any scanner child it starts land there), the child's progress report and its response. Made
// by the supervising process before the child starts and removed, with whatever the child or
// its plug-ins left in it, when the job has ended in any way (normal end, crash or kill).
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

    // The child's latest stage (JobRunner::Stage with the run's identity), one JSON object.
    juce::File progressFile() const;

    // The response text of a job that ran to its end.
    juce::File responseFile() const;

    // The clean-up of the job's temporary files: removes the folder and everything in it.
    void remove();

private:
    juce::File folder;
    bool owned = true;

    JUCE_DECLARE_NON_COPYABLE (JobTemporaryFolder)
};

// Runs an Audio Doctor batch job in a child process (this program, started with
// --doctor-job-child <job file> <job temporary folder>) that the calling process supervises,
// so that a plug-in that crashes or hangs ends only the child. The child runs the job as
// JobRunner does and reports each stage (which slot and plug-in it is loading or rendering)
// in a progress file. When the child dies by a signal (a crash, or a kill) before its
// response, the supervisor writes the job's response.json itself, with status "error" and
// "Plugin <name> in slot <X> crashed while rendering (signal <n>)." (or "while loading"),
// keeping every file the child had already written in the run folder. The job's temporary
// folder goes in every case.
//
// The application runs every job this way: one named on its command line and one handed over
// by a second instance. On the message thread; it blocks until the child has ended.
class SupervisedJob
{
public:
    static constexpr const char* childSwitch = "--doctor-job-child";

    // Runs the job in a supervised child and returns the response text to print. Without a
    // child program (below), or when the child cannot be started, the job runs in this
    // process instead.
    static juce::String run (const juce::File& jobFile);

    // The program started as the child: one that answers childSwitch (the application sets
    // itself at start-up). Programs that merely link the application object, such as tests,
    // set none and run their jobs in their own process.
    static void setChildExecutable (const juce::File& program);

    // The child's side: the exit code when the arguments (without the program name) hold the
    // child switch; none otherwise.
    static std::optional<int> runChildIfRequested (const juce::StringArray& arguments);

    // The response a supervisor gives for a child that ended without one: the progress the
    // child reported (may be void), and the signal that ended it or, when none did, its exit
    // code. Writes response.json into the run folder when the child had made it.
    static juce::String respondForEndedChild (const juce::var& progress, int signal, int exitCode);
};
} // namespace orbantis::audio_doctor
