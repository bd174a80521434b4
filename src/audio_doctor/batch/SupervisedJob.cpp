#include "audio_doctor/batch/SupervisedJob.h"

#include "audio_doctor/batch/AudioDoctorJobRunner.h"
#include "audio_doctor/engine/CsvWriter.h"
#include "audio_doctor/plugins/SupervisedRender.h"
#include "platform/IsolatedChildProcess.h"
#include "platform/StaleProcessFolders.h"

#include <array>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>

namespace orbantis::audio_doctor
{
namespace
{
using Clock = std::chrono::steady_clock;

constexpr int kPollMilliseconds = SupervisedRender::pollMilliseconds;
constexpr std::int64_t kBytesPerMegabyte = SupervisedRender::bytesPerMegabyte;
constexpr int kReleaseMilliseconds = SupervisedRender::releaseMilliseconds;
constexpr int kKilledChildWaitMilliseconds = SupervisedRender::killedChildWaitMilliseconds;

// The workbench's renders run under the jobs' default limits.
static_assert (SupervisedRender::Limits {}.loadingSeconds == JobRunner::Limits {}.loadingSeconds
               && SupervisedRender::Limits {}.renderingSeconds == JobRunner::Limits {}.renderingSeconds
               && SupervisedRender::Limits {}.renderingSecondsPerAudioSecond
                      == JobRunner::Limits {}.renderingSecondsPerAudioSecond
               && SupervisedRender::Limits {}.memoryMegabytes == JobRunner::Limits {}.memoryMegabytes);

constexpr const char* kResponseFileName = "response.json";

// The child's messages on its report channel, one JSON object a line: {"message": "stage", …}
// for each stage, {"message": "response", "text": …} once its response is written.
constexpr const char* kStageMessage = "stage";
constexpr const char* kResponseMessage = "response";

juce::File& childExecutable()
{
    static juce::File program;
    return program;
}

void printDiagnostic (const juce::String& line)
{
    std::fprintf (stderr, "SupervisedJob: %s\n", line.toRawUTF8());
    std::fflush (stderr);
}

SupervisedJob::Result runInThisProcess (const juce::File& jobFile)
{
    JobRunner runner;
    return { runner.run (jobFile).responseText };
}

//==============================================================================
volatile std::sig_atomic_t stopSignalReceived = 0;

extern "C" void noteStopSignal (int signal)
{
    stopSignalReceived = signal;
}

// While a job runs, SIGTERM and SIGINT stop the job (the supervisor then answers for it)
// instead of ending this process at once, or, for the framework's SIGINT handler, only once the
// job is done. The handlers from before come back afterwards; a signal this process ignores
// stays ignored.
class StopSignals
{
public:
    StopSignals()
    {
        stopSignalReceived = 0;

        struct sigaction stop {};
        stop.sa_handler = noteStopSignal;
        stop.sa_flags = SA_RESTART;
        sigemptyset (&stop.sa_mask);

        for (size_t i = 0; i < kSignals.size(); ++i)
        {
            struct sigaction current {};
            installed[i] = ::sigaction (kSignals[i], nullptr, &current) == 0 && current.sa_handler != SIG_IGN
                        && ::sigaction (kSignals[i], &stop, &previous[i]) == 0;
        }
    }

    ~StopSignals()
    {
        for (size_t i = 0; i < kSignals.size(); ++i)
            if (installed[i])
                ::sigaction (kSignals[i], &previous[i], nullptr);
    }

    static int received() noexcept { return (int) stopSignalReceived; }

private:
    static constexpr std::array<int, 2> kSignals { SIGTERM, SIGINT };
    std::array<struct sigaction, 2> previous {};
    std::array<bool, 2> installed {};

    JUCE_DECLARE_NON_COPYABLE (StopSignals)
};

//==============================================================================
// What the child has said on its report channel so far.
class ChildReports
{
public:
    void take (const std::string& bytes)
    {
        pending += bytes;

        for (auto end = pending.find ('\n'); end != std::string::npos; end = pending.find ('\n'))
        {
            read (juce::JSON::parse (juce::String::fromUTF8 (pending.data(), (int) end)));
            pending.erase (0, end + 1);
        }
    }

    // True once after the child has moved on to another stage or slot.
    bool takeStageChange() { return std::exchange (stageChanged, false); }

    const juce::var& getStage() const noexcept { return stage; }
    const std::optional<juce::String>& getResponse() const noexcept { return response; }

    double getLimitSeconds() const { return (double) stage.getProperty ("limitSeconds", 0.0); }

    std::int64_t getMemoryLimitBytes() const
    {
        return (std::int64_t) (int) stage.getProperty ("memoryMegabytes", JobRunner::Limits {}.memoryMegabytes)
             * kBytesPerMegabyte;
    }

private:
    void read (const juce::var& message)
    {
        const auto kind = message["message"].toString();

        if (kind == kResponseMessage)
        {
            response = message["text"].toString();
            return;
        }

        if (kind != kStageMessage)
            return;

        stageChanged = stageChanged || message["stage"] != stage["stage"] || message["slot"] != stage["slot"];
        stage = message;
    }

    std::string pending;
    juce::var stage;
    bool stageChanged = false;
    std::optional<juce::String> response;
};

//==============================================================================
juce::String pluginInSlot (const juce::var& stage)
{
    return "Plugin " + stage["plugin"].toString() + " in slot " + stage["slot"].toString();
}

bool isPluginStage (const juce::String& stage)
{
    return stage == "loading" || stage == "rendering";
}

juce::String describeTimeLimit (const juce::var& stage, double limitSeconds)
{
    const auto seconds = juce::String ((juce::int64) std::ceil (limitSeconds)) + " s.";

    if (! isPluginStage (stage["stage"].toString()))
        return "The job did not finish writing its figures and data within " + seconds;

    return pluginInSlot (stage) + " did not finish " + stage["stage"].toString() + " within " + seconds;
}

juce::String describeMemoryLimit (const juce::var& stage, std::int64_t limitBytes)
{
    const auto megabytes = juce::String (limitBytes / kBytesPerMegabyte) + " MB of memory";

    if (isPluginStage (stage["stage"].toString()))
        return pluginInSlot (stage) + " used more than " + megabytes + " while " + stage["stage"].toString() + ".";

    return "The job process used more than " + megabytes + ".";
}

juce::String describeStop (int signal)
{
    return "The job was stopped (signal " + juce::String (signal) + ").";
}

juce::String describeEnd (const juce::var& progress, int signal, int exitCode)
{
    // A child ended by a stop request of its own (a user's kill of the child) was stopped, not crashed.
    if (signal == SIGTERM || signal == SIGINT)
        return describeStop (signal);

    const auto stage = progress["stage"].toString();
    const auto how = signal != 0 ? "(signal " + juce::String (signal) + ")." : "(exit code " + juce::String (exitCode) + ").";

    if (isPluginStage (stage))
    {
        const auto verb = signal != 0 ? " crashed while " : " ended the job while ";
        return pluginInSlot (progress) + verb + stage + " " + how;
    }

    return signal != 0 ? "The job process crashed " + how : "The job process ended without a response " + how;
}

// The response a supervisor gives for a child that ended without one, with the latest stage
// the child reported (may be void). Written to response.json when the child had made the run
// folder.
juce::String respondWithError (const juce::var& progress, const juce::String& message)
{
    const auto outDir = progress["outDir"].toString();

    // Before the run folder existed nothing was written, and the response is only printed.
    if (outDir.isEmpty())
        return "{\"status\":\"error\",\"error\":" + juce::JSON::toString (message) + "}";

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

std::string makeMessageLine (const juce::var& message)
{
    return juce::JSON::toString (message, true).toStdString() + "\n";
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

SupervisedJob::Result SupervisedJob::run (const juce::File& jobFile)
{
    if (childExecutable() == juce::File())
        return runInThisProcess (jobFile);

    JobTemporaryFolder temporary;
    platform::IsolatedChildProcess child;
    juce::String error;

    if (! temporary.exists()
        || ! child.start ({ childExecutable().getFullPathName(), childSwitch, jobFile.getFullPathName(),
                            temporary.getFolder().getFullPathName() },
                          error, true, true))
    {
        printDiagnostic ("the job runs in this process: " + (error.isNotEmpty() ? error : "no temporary folder"));
        temporary.remove();
        return runInThisProcess (jobFile);
    }

    const StopSignals stopSignals;
    ChildReports reports;
    auto stageStart = Clock::now();
    std::optional<Clock::time_point> releaseEnd;
    juce::String ending; // why the supervisor ended the child, when it did
    const auto elapsedSeconds = [] (Clock::time_point since)
    { return std::chrono::duration<double> (Clock::now() - since).count(); };

    for (;;)
    {
        reports.take (child.readReportChannel());

        if (reports.takeStageChange())
            stageStart = Clock::now();

        if (! child.isRunning())
            break;

        if (const auto signal = StopSignals::received(); signal != 0)
        {
            ending = describeStop (signal);
            break;
        }

        if (reports.getResponse().has_value())
        {
            // The job is done; only its release is left.
            if (! releaseEnd.has_value())
                releaseEnd = Clock::now() + std::chrono::milliseconds (kReleaseMilliseconds);

            if (Clock::now() >= *releaseEnd)
                break;
        }
        else
        {
            if (const auto limit = reports.getLimitSeconds(); limit > 0.0 && elapsedSeconds (stageStart) >= limit)
            {
                ending = describeTimeLimit (reports.getStage(), limit);
                break;
            }

            if (const auto memory = child.getMemoryBytes(); memory.has_value() && *memory > reports.getMemoryLimitBytes())
            {
                ending = describeMemoryLimit (reports.getStage(), reports.getMemoryLimitBytes());
                break;
            }
        }

        juce::Thread::sleep (kPollMilliseconds);
    }

    if (child.isRunning())
    {
        if (ending.isNotEmpty())
            printDiagnostic ("ending the job process: " + ending);

        child.kill();
        child.waitForExit (kKilledChildWaitMilliseconds);
    }

    // Everything the child wrote before it ended is still in the channel.
    reports.take (child.readReportChannel());
    const auto stopSignal = StopSignals::received();

    // A child that sent its response finished the job, even if it was ended afterwards.
    if (const auto& response = reports.getResponse(); response.has_value())
        return { *response, stopSignal };

    if (ending.isEmpty())
        ending = describeEnd (reports.getStage(), child.getTerminatingSignal(), child.getExitCode());

    return { respondWithError (reports.getStage(), ending), stopSignal };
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

    const auto channel = platform::IsolatedChildProcess::takeReportChannel();
    const auto jobFile = juce::File::getCurrentWorkingDirectory().getChildFile (arguments[index + 1]);
    const JobTemporaryFolder temporary (juce::File::getCurrentWorkingDirectory().getChildFile (arguments[index + 2]));

    // Every temporary file of this process and of the children it starts goes into the job's
    // folder, which the supervisor removes whatever happens here.
    ::setenv ("TMPDIR", temporary.temporaryFiles().getFullPathName().toRawUTF8(), 1);

    JobRunner runner;
    runner.onStage = [&runner, &jobFile, channel] (const JobRunner::Stage& stage)
    {
        auto message = juce::DynamicObject::Ptr (new juce::DynamicObject());
        message->setProperty ("message", kStageMessage);
        message->setProperty ("schemaVersion", runner.schemaVersion);
        message->setProperty ("jobPath", jobFile.getFullPathName());
        message->setProperty ("sessionId", runner.sessionId);
        message->setProperty ("outDir", runner.outDir.getFullPathName());
        message->setProperty ("stage", stage.stage);
        message->setProperty ("slot", stage.slot);
        message->setProperty ("plugin", stage.plugin);
        message->setProperty ("limitSeconds", stage.limitSeconds);
        message->setProperty ("memoryMegabytes", stage.memoryMegabytes);
        platform::IsolatedChildProcess::writeToReportChannel (channel, makeMessageLine (juce::var (message.get())));
    };

    const auto outcome = runner.run (jobFile);

    auto response = juce::DynamicObject::Ptr (new juce::DynamicObject());
    response->setProperty ("message", kResponseMessage);
    response->setProperty ("text", outcome.responseText);

    if (! platform::IsolatedChildProcess::writeToReportChannel (channel, makeMessageLine (juce::var (response.get()))))
        return 1;

    return 0;
}
} // namespace orbantis::audio_doctor
