// The job's "limits": checked like the strict requests of a plug-in entry, and handed to the
// process that supervises the job with every stage the run reports.
#include "JobTestSupport.h"

namespace orbantis::test
{
namespace
{
TEST_F (JobTest, LimitsAreCheckedBeforeTheSourcesAndTheirErrorIsWritten)
{
    const std::pair<const char*, const char*> refused[] = {
        { R"(60)", "Parse limits failed: limits must be an object." },
        // An array passes the framework's object test; it held no limits and was taken for the defaults.
        { R"([])", "Parse limits failed: limits must be an object." },
        { R"([{"loadingSeconds": 5}])", "Parse limits failed: limits must be an object." },
        { R"({"loading": 60})", "Parse limits failed: limits contains an unknown property: loading" },
        { R"({"loadingSeconds": 0})", "Parse limits failed: limits loadingSeconds must be an integer in [1, 86400]." },
        { R"({"loadingSeconds": 86401})", "Parse limits failed: limits loadingSeconds must be an integer in [1, 86400]." },
        { R"({"loadingSeconds": 1.5})", "Parse limits failed: limits loadingSeconds must be an integer in [1, 86400]." },
        { R"({"loadingSeconds": "060"})", "Parse limits failed: limits loadingSeconds must be an integer in [1, 86400]." },
        // A number given as text is no number.
        { R"({"loadingSeconds": "10"})", "Parse limits failed: limits loadingSeconds must be an integer in [1, 86400]." },
        { R"({"outputsSeconds": 0})", "Parse limits failed: limits outputsSeconds must be an integer in [1, 86400]." },
        { R"({"renderingSecondsPerAudioSecond": -1})",
          "Parse limits failed: limits renderingSecondsPerAudioSecond must be an integer in [0, 3600]." },
        { R"({"memoryMegabytes": 255})", "Parse limits failed: limits memoryMegabytes must be an integer in [256, 1048576]." },
        { R"({"memoryMegabytes": true})", "Parse limits failed: limits memoryMegabytes must be an integer in [256, 1048576]." },
        // 2^64 + 4096 and 2^64 + 60: beyond 64 bits, never wrapped to a number in range.
        { R"({"memoryMegabytes": 18446744073709555712})",
          "Parse limits failed: limits memoryMegabytes must be an integer in [256, 1048576]." },
        { R"({"loadingSeconds": 18446744073709551676})", "Parse limits failed: limits loadingSeconds must be an integer in [1, 86400]." },
    };

    for (const auto& [limits, expected] : refused)
    {
        SCOPED_TRACE (limits);
        // No source either: the limits are read first.
        auto& job = runJob (R"({"limits": )" + juce::String (limits) + "}");
        EXPECT_EQ (error(), expected);
        EXPECT_EQ (juce::JSON::parse (job.outDir.getChildFile ("response.json"))["error"].toString(), expected);
        EXPECT_EQ (job.dryA, nullptr);
    }
}

TEST_F (JobTest, EveryStageCarriesTheLimitsASupervisorEnforces)
{
    struct Case
    {
        const char* limits;
        double loadingSeconds, renderingSeconds;
        int memoryMegabytes;
        double outputsSeconds = 1800;
    };

    // A 2 s source renders with the longest tail the host takes from a plug-in (8 s): 10 s of audio.
    const Case cases[] = {
        { "", 60, 60 + 4 * 10, 4096 },
        // Null counts as missing, the whole object as each of its keys.
        { R"(, "limits": null)", 60, 60 + 4 * 10, 4096 },
        { R"(, "limits": {"renderingSeconds": null, "outputsSeconds": null})", 60, 60 + 4 * 10, 4096 },
        { R"(, "limits": {"loadingSeconds": 5, "renderingSeconds": 3, "renderingSecondsPerAudioSecond": 0,
                          "memoryMegabytes": 1024.0, "outputsSeconds": 90})", 5, 3, 1024, 90 },
        { R"(, "limits": {"renderingSecondsPerAudioSecond": 30, "memoryMegabytes": 1048576})", 60, 60 + 30 * 10, 1048576 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.limits);
        JobRunner job;
        std::vector<JobRunner::Stage> stages;
        job.onStage = [&stages] (const JobRunner::Stage& stage) { stages.push_back (stage); };
        job.run (writeJob (R"({"sources": {"dryA": {"generateSignal": {"type": "pink_noise", "seconds": 2}}},
                                  "pluginA": {"path": "$EGAMP"}, "views": [])" + juce::String (c.limits) + "}"));

        juce::StringArray seen;

        for (const auto& stage : stages)
        {
            seen.add (stage.stage + " " + stage.slot);
            // The run folder is made before the job's limits are read.
            EXPECT_EQ (stage.memoryMegabytes, stage.stage == "started" ? 4096 : c.memoryMegabytes) << stage.stage;
            EXPECT_EQ (stage.limitSeconds, stage.stage == "loading"     ? c.loadingSeconds
                                           : stage.stage == "rendering" ? c.renderingSeconds
                                           : stage.stage == "outputs"   ? c.outputsSeconds
                                                                        : 0.0)
                << stage.stage;
        }

        EXPECT_EQ (seen.joinIntoString (", "), "started , sources , loading A, loading A, rendering A, outputs ");
    }
}
} // namespace
} // namespace orbantis::test
