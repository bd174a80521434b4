// A traced job run by the real executable without a display: the build receipt binds the
// program itself, the nine-event trace is published beside the exported mix, and a second
// run into the same folder is refused before it could replace anything.
#include "audio_doctor/batch/TraceTestSupport.h"
#include "support/ProgramRun.h"

namespace orbantis::test
{
namespace
{
constexpr int kJobTimeoutMilliseconds = 120000;

class TracedJobProgramTest : public TraceJobTest
{
protected:
    // The job's outcome is read from the JSON on standard output, not from the exit status: a
    // refused job also exits with 0 and reports "error" in its status.
    juce::var runProgram (const juce::File& jobFile)
    {
        juce::StringPairArray environment;
        // Settings and caches stay in the test's own folder, so those of the user running the
        // tests neither affect the job nor change.
        environment.set ("XDG_CONFIG_HOME", temp.getChildFile ("config").getFullPathName());
        environment.set ("XDG_CACHE_HOME", temp.getChildFile ("xdg-cache").getFullPathName());

        ProgramRun run (ORBANTIS_EXECUTABLE, temp.getFolder(), { "--doctor-job", jobFile.getFullPathName() }, environment,
                        false);
        EXPECT_EQ (run.waitForExit (kJobTimeoutMilliseconds), std::optional<int> (0)) << run.getErrors();
        return juce::JSON::parse (run.getOutput());
    }
};

TEST_F (TracedJobProgramTest, PublishesTheNineEventTraceAndRefusesASecondRun)
{
    const auto job = makeTracedJob();
    // The receipt is made from the very executable that runProgram starts.
    writeReceipt (makeReceipt (juce::File (ORBANTIS_EXECUTABLE)));
    const auto jobFile = writeJob (juce::JSON::toString (job));

    const auto first = runProgram (jobFile);
    ASSERT_EQ (first["status"].toString(), "ok") << juce::JSON::toString (first);

    const juce::File traceFile (first["renderInstanceParameterStateTrace"].toString());
    EXPECT_EQ (traceFile, jobOutputFolder().getChildFile ("render_instance_parameter_state_trace.json"));
    const auto trace = juce::JSON::parse (traceFile);
    // Asserted, since the loop below indexes one event for each expected position.
    ASSERT_EQ (trace["events"].size(), JobRunner::kTraceEventCount);

    for (int sequence = 0; sequence < JobRunner::kTraceEventCount; ++sequence)
        EXPECT_EQ (trace["events"][sequence]["eventType"].toString(), JobRunner::traceEventOrder()[(size_t) sequence]);

    // Indices count from 0, so these are the eighth and ninth events, the last two: both must
    // carry the same PCM hash.
    EXPECT_EQ (trace["events"][7]["audioIdentity"]["canonicalPcmMd5"].toString(),
               trace["events"][8]["audioIdentity"]["canonicalPcmMd5"].toString());
    EXPECT_TRUE (jobOutputFolder().getChildFile ("derived_audio/trace_job_preview_solo_mix.wav").existsAsFile());

    // The bytes are read before the second run, so the comparison at the end shows that the
    // refusal left the published trace as it was.
    juce::MemoryBlock published;
    ASSERT_TRUE (traceFile.loadFileAsData (published));

    // The same job file, hence the same output folder, where the first run's trace now stands in
    // the way.
    const auto second = runProgram (jobFile);
    EXPECT_EQ (second["status"].toString(), "error");
    EXPECT_EQ (second["error"].toString(), "Render-instance trace output already exists.");

    juce::MemoryBlock afterwards;
    ASSERT_TRUE (traceFile.loadFileAsData (afterwards));
    EXPECT_TRUE (afterwards == published);
}
} // namespace
} // namespace orbantis::test
