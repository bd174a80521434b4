// The run of a job: its folder and response, the order of its phases and how a failing
// phase ends it.
#include "JobTestSupport.h"
#include "audio_doctor/engine/TestSignals.h"

#include <cstdlib>
#include <regex>

namespace orbantis::audio_doctor
{
namespace
{
// Compared as exact text, including the missing blanks after the colons that the regular response
// has.
constexpr const char* kInvalidJobResponse = R"({"status":"error","error":"Invalid JSON job file."})";

// Drives the runner only through its public entry points and judges it by the returned outcome and
// the files on disk. Each test gets a fixture object, and so a temporary folder, of its own.
class JobRunnerTest : public ::testing::Test
{
protected:
    juce::File writeJob (const juce::String& text, const juce::String& name = "job.json")
    {
        // Calls without a name overwrite the same job.json, so a loop over many jobs leaves a
        // single job file in the folder.
        auto file = temp.getChildFile (name);
        file.replaceWithText (text);
        return file;
    }

    static JobRunner::Outcome runJob (const juce::File& jobFile)
    {
        // A runner is made for each run, so nothing can carry over from one job to the next.
        JobRunner runner;
        return runner.run (jobFile);
    }

    static juce::StringArray responseKeys (const juce::String& responseText)
    {
        juce::StringArray keys;
        const auto parsed = juce::JSON::parse (responseText);

        // The object keeps its properties in the order they were parsed, so the list shows the key
        // order of the text. Text that is no JSON object gives an empty list.
        if (auto* object = parsed.getDynamicObject())
            for (const auto& property : object->getProperties())
                keys.add (property.name.toString());

        return keys;
    }

    juce::String jobWithOutDir (const juce::String& members) const
    {
        // The path goes through JSON::toString, which quotes and escapes it. The comma is added
        // only after real members, so an empty argument still gives valid JSON.
        return "{" + members + (members.isEmpty() ? "" : ", ") + "\"export\": {\"outDir\": "
               + juce::JSON::toString (temp.getChildFile ("out").getFullPathName()) + "}}";
    }

    test::TemporaryFolder temp;
};

TEST_F (JobRunnerTest, JobFileThatIsNotAJsonObjectGivesTheFixedFormAndWritesNothing)
{
    // The last is nested far deeper than the framework's recursive JSON reader survives.
    // An array passes the framework's object test but is no job either.
    for (const auto& text : { juce::String ("not json {"), juce::String ("42"), juce::String ("\"just text\""),
                              juce::String(), juce::String ("{\"unterminated\": "),
                              juce::String::repeatedString ("[", 100000), juce::String ("[]"), juce::String ("[1,2]"),
                              juce::String ("[{\"sessionId\": \"ignored\"}]") })
    {
        // Shortened because one of the texts is 100000 brackets long.
        SCOPED_TRACE (text.substring (0, 20));
        const auto outcome = runJob (writeJob (text));

        EXPECT_EQ (outcome.responseText, kInvalidJobResponse);
        EXPECT_FALSE (outcome.hasOutputFolder);
        // The one entry is job.json itself; an output folder or a response file would raise the
        // count.
        EXPECT_EQ (temp.getFolder().getNumberOfChildFiles (juce::File::findFilesAndDirectories), 1);
    }

}

TEST_F (JobRunnerTest, ResponseIsOneLineJsonWithItsKeysInOrderAndIsWrittenToTheRunFolder)
{
    // The job names no dry source, so it fails, but only after its run folder exists. That is
    // enough to check the response without rendering anything. The version 2.9 must be cut to 2,
    // not rounded to 3.
    const auto jobFile = writeJob (jobWithOutDir ("\"schemaVersion\": 2.9, \"sessionId\": \"take\""));
    const auto outcome = runJob (jobFile);

    const auto runFolder = temp.getChildFile ("out/take");
    ASSERT_TRUE (outcome.hasOutputFolder);
    EXPECT_EQ (outcome.outputFolder.getFullPathName(), runFolder.getFullPathName());
    EXPECT_EQ (runFolder.getChildFile ("response.json").loadFileAsString(), outcome.responseText);

    EXPECT_TRUE (outcome.responseText.startsWith ("{\"schemaVersion\": 2, \"status\": \"error\", \"jobPath\": "));
    // A caller may read the response as a single line, so no line break may slip in, not even at
    // the end.
    EXPECT_FALSE (outcome.responseText.containsAnyOf ("\r\n"));
    EXPECT_EQ (responseKeys (outcome.responseText).joinIntoString (","), "schemaVersion,status,jobPath,sessionId,outDir,error");

    const auto response = juce::JSON::parse (outcome.responseText);
    EXPECT_EQ (response["jobPath"].toString(), jobFile.getFullPathName());
    EXPECT_EQ (response["outDir"].toString(), runFolder.getFullPathName());
    EXPECT_EQ (response["error"].toString(), "Job needs dry.path or generateSignal.");
}

TEST_F (JobRunnerTest, RunFolderIsNamedAfterTheSessionIdAsAFileToken)
{
    struct Case
    {
        const char* members;
        const char* folder;    // relative to the output root; empty: the root itself
        const char* sessionId; // as echoed in the response
    };

    const Case cases[] = {
        { R"("sessionId": "a b/c")", "a_b_c", "a b/c" },
        { R"("sessionId": "Take 1?")", "Take_1", "Take 1?" },
        { R"("sessionId": "   ")", "Untitled", "   " },
        { R"("sessionId": "??")", "", "??" },
        { R"("sessionName": "Mix")", "Mix", "Mix" },
        { R"("sessionId": "A", "sessionName": "B")", "A", "A" },
        { R"("sessionId": "", "sessionName": "B")", "Untitled", "" },
        { R"("sessionId": 17)", "17", "17" },
        // A name that would leave the output root is never a folder of its own.
        { R"("sessionId": ".")", "Untitled", "." },
        { R"("sessionId": "..")", "Untitled", ".." },
        { R"("sessionId": " ../ ")", "Untitled", " ../ " },
        { R"("sessionId": "v1.2")", "v1.2", "v1.2" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.members);
        const auto outcome = runJob (writeJob (jobWithOutDir (c.members)));
        const auto expected = temp.getChildFile ("out").getChildFile (c.folder);

        EXPECT_EQ (outcome.outputFolder.getFullPathName(), expected.getFullPathName());
        EXPECT_TRUE (expected.getChildFile ("response.json").existsAsFile());
        // Only the folder name is sanitised; the response repeats the id as the job gave it.
        EXPECT_EQ (juce::JSON::parse (outcome.responseText)["sessionId"].toString(), c.sessionId);
    }
}

TEST_F (JobRunnerTest, JobWithoutSessionTakesTheDefaultSessionAndOutputRootBesideTheJobFile)
{
    const auto outcome = runJob (writeJob ("{}"));

    ASSERT_TRUE (outcome.hasOutputFolder);
    EXPECT_EQ (outcome.outputFolder.getParentDirectory().getFullPathName(),
              temp.getChildFile ("AudioDoctor_Job_Exports").getFullPathName());
    // The default name depends on the clock, so only its shape is checked: eight digits, an
    // underscore and six digits.
    EXPECT_TRUE (std::regex_match (outcome.outputFolder.getFileName().toStdString(),
                                   std::regex ("audio_doctor_[0-9]{8}_[0-9]{6}")));
    const auto response = juce::JSON::parse (outcome.responseText);
    // A job without schemaVersion is treated as version 1.
    EXPECT_EQ ((int) response["schemaVersion"], 1);
    EXPECT_EQ (response["error"].toString(), "Job needs dry.path or generateSignal.");
    EXPECT_EQ (outcome.outputFolder.getChildFile ("response.json").loadFileAsString(), outcome.responseText);
}

TEST_F (JobRunnerTest, OutputRootIsReadOnlyFromTheExportObjectAndResolvedLikeAPath)
{
    // The working directory and HOME belong to the whole process, so both are saved here and put
    // back at the end for the tests that follow. The checks in between use EXPECT, which does not
    // leave the test early and skip that step.
    const auto previousFolder = juce::File::getCurrentWorkingDirectory();
    const auto previousHome = juce::SystemStats::getEnvironmentVariable ("HOME", {});
    temp.getChildFile ("cwd").createDirectory();
    temp.getChildFile ("cwd").setAsCurrentWorkingDirectory();
    temp.getChildFile ("home").createDirectory();
    ::setenv ("HOME", temp.getChildFile ("home").getFullPathName().toRawUTF8(), 1);

    struct Case
    {
        const char* job;
        juce::File expected;
    };

    // A relative outDir is resolved against the working directory, while the default root stays
    // beside the job file although the working directory is elsewhere. An outDir outside the
    // export object is ignored, and null counts as not given.
    const Case cases[] = {
        { R"({"sessionId": "s", "export": {"outDir": "~/Jobs"}})", temp.getChildFile ("home/Jobs/s") },
        { R"({"sessionId": "s", "export": {"outDir": "relative/root"}})", temp.getChildFile ("cwd/relative/root/s") },
        { R"({"sessionId": "s", "outDir": "ignored"})", temp.getChildFile ("AudioDoctor_Job_Exports/s") },
        { R"({"sessionId": "s", "export": {"outDir": null}})", temp.getChildFile ("AudioDoctor_Job_Exports/s") },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.job);
        EXPECT_EQ (runJob (writeJob (c.job)).outputFolder.getFullPathName(), c.expected.getFullPathName());
    }

    ::setenv ("HOME", previousHome.toRawUTF8(), 1);
    previousFolder.setAsCurrentWorkingDirectory();
}

TEST_F (JobRunnerTest, RunFolderThatCannotBeCreatedFailsWithoutWritingAnything)
{
    // A regular file takes the place of the output root, so no folder can be created below it.
    const auto blocker = temp.getChildFile ("out");
    blocker.replaceWithText ("a file where the output root should be");
    const auto jobFile = writeJob (jobWithOutDir ("\"sessionId\": \"s\""));

    const auto outcome = runJob (jobFile);

    EXPECT_FALSE (outcome.hasOutputFolder);
    // This form has neither sessionId nor outDir, and its error names the run folder that was
    // wanted, not the file in the way.
    EXPECT_EQ (outcome.responseText,
               "{\"schemaVersion\": 1, \"status\": \"error\", \"jobPath\": " + juce::JSON::toString (jobFile.getFullPathName())
                   + ", \"error\": " + juce::JSON::toString ("Could not create output directory: " + blocker.getFullPathName() + "/s")
                   + "}");
    // Only the blocking file and job.json are there.
    EXPECT_EQ (temp.getFolder().getNumberOfChildFiles (juce::File::findFilesAndDirectories), 2);
}

TEST_F (JobRunnerTest, ExistingRunFolderIsReusedAndItsResponseReplaced)
{
    const auto runFolder = temp.getChildFile ("out/s");
    runFolder.createDirectory();
    // The old text is longer than the new response, so a write that did not truncate the file
    // would leave its end behind and fail the comparison.
    runFolder.getChildFile ("response.json").replaceWithText ("an older, longer response than the new one will be ... ... ... ... ... ... ... ... ... ... ... ... ... ... ... ... ... ... ... ... ... ... ... ... ... ... ... ... ... ... ... ... ... ... ...");
    // Reusing a run folder must not empty it: other results in it survive.
    runFolder.getChildFile ("earlier.csv").replaceWithText ("kept");

    const auto outcome = runJob (writeJob (jobWithOutDir ("\"sessionId\": \"s\"")));

    EXPECT_EQ (runFolder.getChildFile ("response.json").loadFileAsString(), outcome.responseText);
    EXPECT_EQ (runFolder.getChildFile ("earlier.csv").loadFileAsString(), "kept");
}

TEST (JobRunnerFileToken, SanitisesAnyTextIntoAFileNameToken)
{
    const auto longText = juce::String::repeatedString ("x", 300);
    // Each of these characters takes two bytes in UTF-8, so 160 of them are 320 bytes. The
    // expected cut shows that the limit counts characters and does not split one.
    const auto accents = juce::String::repeatedString (juce::CharPointer_UTF8 ("\xc3\xa9"), 200);
    // The separator becomes the 160th character, so the cut at 160 leaves it at the end. The
    // expected 159 characters show that trailing underscores are removed after the cut.
    const auto cutBeforeSeparator = juce::String::repeatedString ("a", 159) + "/bbb";
    // Code points that are no characters: UTF-8 has no valid bytes for them.
    const auto surrogate = juce::String::charToString (0xd800);
    const auto lowSurrogate = juce::String::charToString (0xdfff);
    // A valid character above the 16-bit range, which must survive where the surrogates are
    // replaced.
    const auto note = juce::String::charToString (0x1f3b5);

    // Blank text becomes "Untitled", but text made only of forbidden characters becomes empty:
    // they turn into one underscore, which is then dropped as trailing. A leading underscore
    // stays. The test for "." and ".." comes after the trimming, since "../" ends as "Untitled",
    // while "..." and ".._etc" are ordinary names.
    const std::pair<juce::String, juce::String> cases[] = {
        { "a b/c", "a_b_c" },
        { "Take 1?", "Take_1" },
        { "   ", "Untitled" },
        { "", "Untitled" },
        { "??", "" },
        { "\\/:*?\"<>|", "" },
        { " lead\tand\nlines\r ", "lead_and_lines" },
        { "a__b___c", "a_b_c" },
        { "_kept_leading", "_kept_leading" },
        { "trailing//", "trailing" },
        { longText, longText.substring (0, 160) },
        { accents, accents.substring (0, 160) },
        { cutBeforeSeparator, juce::String::repeatedString ("a", 159) },
        { ".", "Untitled" },
        { "..", "Untitled" },
        { "../", "Untitled" },
        { "...", "..." },
        { "take.final", "take.final" },
        { "../etc", ".._etc" },
        { "a" + surrogate + "b", "a_b" },
        { lowSurrogate + surrogate + " take", "_take" },
        { surrogate, "" },
        { "take " + note, "take_" + note },
    };

    for (const auto& [text, expected] : cases)
    {
        SCOPED_TRACE (text.toStdString());
        // The function is static and needs no job, so texts can be tried here that would be
        // awkward to write in a job file.
        EXPECT_EQ (JobRunner::sanitizeFileToken (text), expected);
    }
}

} // namespace
} // namespace orbantis::audio_doctor

namespace orbantis::test
{
namespace
{
TEST_F (JobTest, GeneratedSweepJobRunsEveryPhaseUpToTheOutputs)
{
    auto& job = runJob (R"({"sessionId": "a b/c", "generateSignal": {"type": "sweep"}})");

    EXPECT_EQ (outcome.outputFolder.getFullPathName(),
               temp.getChildFile ("AudioDoctor_Job_Exports/a_b_c").getFullPathName());
    EXPECT_EQ (response["sessionId"].toString(), "a b/c");
    ASSERT_NE (job.dryA, nullptr);
    // With no length or rate in the job, the sweep defaults to six seconds at 48 kHz, which is
    // 288000 samples.
    EXPECT_EQ (job.dryA->buffer.getNumSamples(), 6 * 48000);
    EXPECT_EQ (job.dryA->sourcePath, "generated:sweep:thesis_default");
    // Slots that the job does not mention stay null, and their absence does not stop the run.
    EXPECT_EQ (job.dryB, nullptr);
    EXPECT_EQ (job.wetA, nullptr);
    EXPECT_TRUE (reachedOutputs()) << outcome.responseText;
}

TEST_F (JobTest, EverySlotIsAttemptedAndTheLastFailureIsReported)
{
    // All three slots fail, the second for a different reason. The error names pluginC, so a
    // failure in an earlier slot did not end the loop, and each later message replaces the one
    // before.
    runJob (R"({"generateSignal": {"seconds": 0.1},
                "pluginA": {"path": "$TEMP/missing A.vst3"},
                "pluginB": {"pluginIdentifier": "not a path"},
                "pluginC": {"path": "$TEMP/missing C.vst3"}})");

    EXPECT_EQ (status(), "error");
    EXPECT_EQ (error(), expand ("Load pluginC failed: The plug-in package is missing. $TEMP/missing C.vst3: no such folder."));
}

TEST_F (JobTest, WetSourcesAreMeasuredAgainstTheirOwnInputOrElseDryA)
{
    // The job is opened but not run. Its sources are put in by hand, so the delay between them is
    // known exactly.
    auto& job = openJob (R"({"generateSignal": {}})");
    // Noise has energy across the whole band, so the delay can be measured at many frequencies and
    // not only at one tone.
    const auto noise = makeNoise (2, 48000, 0.5f, 3);
    juce::AudioBuffer<float> delayed (2, 48000);
    // The first 48 samples are not written by the copy below and must be silent, since a new
    // buffer's content is not initialised.
    delayed.clear();

    // The shift is 48 samples, and the copy is shorter by the same number so that it ends within
    // the buffer.
    for (int channel = 0; channel < 2; ++channel)
        delayed.copyFrom (channel, 48, noise, channel, 0, 48000 - 48);

    // Only the audio is filled in; the other members keep their defaults.
    const auto assetOf = [] (const juce::AudioBuffer<float>& buffer)
    {
        auto asset = std::make_unique<Asset>();
        asset->buffer = buffer;
        return asset;
    };

    // WET A was rendered from the delayed audio, WET B has no input of its own: DRY A counts.
    job.dryA = assetOf (noise);
    // Both wet sources hold the same audio, so any difference between their curves comes from the
    // reference each is measured against.
    job.wetA = assetOf (delayed);
    job.renderReferenceA = assetOf (delayed);
    job.wetB = assetOf (delayed);
    job.computeTransferGroupDelays();

    // An empty curve gives -1, which matches neither expected mean and so cannot pass for a delay
    // of zero.
    const auto meanOf = [] (const std::vector<audio_doctor::PlotPoint>& curve)
    {
        double sum = 0.0;
        for (const auto& point : curve)
            sum += point.y;
        return curve.empty() ? -1.0 : sum / (double) curve.size();
    };

    ASSERT_FALSE (job.wetA->groupDelay.empty());
    ASSERT_FALSE (job.wetB->groupDelay.empty());
    // WET A equals its own input, so no delay remains. Measured against DRY A it would show the 1
    // ms that WET B shows.
    EXPECT_NEAR (meanOf (job.wetA->groupDelay), 0.0, 0.05);
    // 48 samples at 48 kHz are 1 ms, the unit of the curve.
    EXPECT_NEAR (meanOf (job.wetB->groupDelay), 1.0, 0.05);
}
} // namespace
} // namespace orbantis::test
