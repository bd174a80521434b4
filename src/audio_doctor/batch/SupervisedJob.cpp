#include "audio_doctor/batch/SupervisedJob.h"

#include "audio_doctor/batch/AudioDoctorJobRunner.h"
#include "audio_doctor/engine/CsvWriter.h"
#include "platform/IsolatedChildProcess.h"
#include "platform/StaleProcessFolders.h"

#include <cstdio>
#include <cstdlib>

#include <unistd.h>

namespace orbantis::audio_doctor
{
namespace
{
constexpr int kPollMilliseconds = 20;

juce::File& childExecutable()
{
    static juce::File program;
    return program;
}
constexpr const char* kResponseFileName = "response.json";

void printDiagnostic (const juce::String& line)
{
    std::fprintf (stderr, "SupervisedJob: %s\n", line.toRawUTF8());
    std::fflush (stderr);
}

juce::String runInThisProcess (const juce::File& jobFile)
{
    JobRunner runner;
    return runner.run (jobFile).responseText;
}

juce::String describeEnd (const juce::var& progress, int signal, int exitCode)
{
    const auto stage = progress["stage"].toString();
    const auto how = signal != 0 ? "(signal " + juce::String (signal) + ")." : "(exit code " + juce::String (exitCode) + ").";

    if (stage == "loading" || stage == "rendering")
    {
        const auto verb = signal != 0 ? " crashed while " : " ended the job while ";
        return "Plugin " + progress["plugin"].toString() + " in slot " + progress["slot"].toString() + verb + stage + " " + how;
    }

    return signal != 0 ? "The job process crashed " + how : "The job process ended without a response " + how;
}
} // namespace

//==============================================================================
JobTemporaryFolder::JobTemporaryFolder()
    : folder (juce::File::getSpecialLocation (juce::File::tempDirectory)
                  .getChildFile (platform::makeProcessFolderName (kFolderPrefix)))
{
    if (! folder.createDirectory() || ! temporaryFiles().createDirectory())
        folder = juce::File();
}

JobTemporaryFolder::JobTemporaryFolder (const juce::File& madeBySupervisor)
    : folder (madeBySupervisor), owned (false)
{
}

JobTemporaryFolder::~JobTemporaryFolder()
{
    if (owned)
        remove();
}

bool JobTemporaryFolder::exists() const
{
    return folder != juce::File() && folder.isDirectory();
}

juce::File JobTemporaryFolder::temporaryFiles() const
{
    return folder.getChildFile ("tmp");
}

juce::File JobTemporaryFolder::progressFile() const
{
    return folder.getChildFile ("progress.json");
}

juce::File JobTemporaryFolder::responseFile() const
{
    return folder.getChildFile ("response.txt");
}

void JobTemporaryFolder::remove()
{
    if (folder != juce::File())
        folder.deleteRecursively();

    folder = juce::File();
}

//==============================================================================
void SupervisedJob::setChildExecutable (const juce::File& program)
{
    childExecutable() = program;
}

juce::String SupervisedJob::run (const juce::File& jobFile)
{
    if (childExecutable() == juce::File())
        return runInThisProcess (jobFile);

    JobTemporaryFolder temporary;
    platform::IsolatedChildProcess child;
    juce::String error;

    if (! temporary.exists()
        || ! child.start ({ childExecutable().getFullPathName(), childSwitch, jobFile.getFullPathName(),
                            temporary.getFolder().getFullPathName() },
                          error, true))
    {
        printDiagnostic ("the job runs in this process: " + (error.isNotEmpty() ? error : "no temporary folder"));
        temporary.remove();
        return runInThisProcess (jobFile);
    }

    while (child.isRunning())
        juce::Thread::sleep (kPollMilliseconds);

    // A child that wrote its response finished the job, even if it crashed afterwards.
    if (const auto response = temporary.responseFile().loadFileAsString(); response.isNotEmpty())
        return response;

    return respondForEndedChild (juce::JSON::parse (temporary.progressFile()), child.getTerminatingSignal(),
                                 child.getExitCode());
}

juce::String SupervisedJob::respondForEndedChild (const juce::var& progress, int signal, int exitCode)
{
    const auto message = describeEnd (progress, signal, exitCode);
    const auto outDir = progress["outDir"].toString();

    // Before the run folder existed nothing was written, and the response is only printed.
    if (outDir.isEmpty())
        return "{\"status\":\"error\",\"error\":\"" + message + "\"}";

    // The runner's own keys in its order, then the error.
    auto response = juce::DynamicObject::Ptr (new juce::DynamicObject());
    response->setProperty ("schemaVersion", progress["schemaVersion"]);
    response->setProperty ("status", "error");
    response->setProperty ("jobPath", progress["jobPath"]);
    response->setProperty ("sessionId", progress["sessionId"]);
    response->setProperty ("outDir", outDir);
    response->setProperty ("error", message);

    const auto text = juce::JSON::toString (juce::var (response.get()), true);
    const auto responseFile = juce::File (outDir).getChildFile (kResponseFileName);

    if (! writeTextWithCrlf (responseFile, text.toStdString()))
        printDiagnostic ("could not write " + responseFile.getFullPathName());

    return text;
}

std::optional<int> SupervisedJob::runChildIfRequested (const juce::StringArray& arguments)
{
    const auto index = arguments.indexOf (childSwitch);

    if (index < 0)
        return std::nullopt;

    if (index + 2 >= arguments.size())
        return 2;

    // A supervisor killed with kill -9 takes the job with it: its folders are then removed by
    // the next start, and no job goes on writing into the run folder without it.
    if (! platform::IsolatedChildProcess::endWithParent())
        return 2;

    const auto jobFile = juce::File::getCurrentWorkingDirectory().getChildFile (arguments[index + 1]);
    const JobTemporaryFolder temporary (juce::File::getCurrentWorkingDirectory().getChildFile (arguments[index + 2]));

    // Every temporary file of this process and of the children it starts goes into the job's
    // folder, which the supervisor removes whatever happens here.
    ::setenv ("TMPDIR", temporary.temporaryFiles().getFullPathName().toRawUTF8(), 1);

    JobRunner runner;
    runner.onStage = [&runner, &temporary, &jobFile] (const JobRunner::Stage& stage)
    {
        auto report = juce::DynamicObject::Ptr (new juce::DynamicObject());
        report->setProperty ("schemaVersion", runner.schemaVersion);
        report->setProperty ("jobPath", jobFile.getFullPathName());
        report->setProperty ("sessionId", runner.sessionId);
        report->setProperty ("outDir", runner.outDir.getFullPathName());
        report->setProperty ("stage", stage.stage);
        report->setProperty ("slot", stage.slot);
        report->setProperty ("plugin", stage.plugin);
        report->setProperty ("pid", (int) ::getpid());
        // The files replace the old ones in one step: a reader sees the old or the new text,
        // never a part.
        writeTextWithCrlf (temporary.progressFile(), juce::JSON::toString (juce::var (report.get()), true).toStdString());
    };

    const auto outcome = runner.run (jobFile);
    writeTextWithCrlf (temporary.responseFile(), outcome.responseText.toStdString());
    return 0;
}
} // namespace orbantis::audio_doctor
