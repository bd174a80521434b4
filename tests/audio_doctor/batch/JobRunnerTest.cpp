/*
 * Runs JobRunner on small job files in a temporary folder and checks the response text, the run
 * folder and what is left on disk. The fixture writes the job text, gives it to a new runner and
 * hands back the Outcome, which several tests compare with response.json in the run folder. Text
 * that is no job, or a run folder that cannot be made, must leave no new file behind. The last two
 * tests need no files: they call the runner's static name cleaner and value readers directly.
 */
#include "audio_doctor/batch/JobRunner.h"
#include "support/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <regex>

namespace orbantis::audio_doctor
{
namespace
{
// Compared as exact text, so spacing counts: there is no space after these colons, while the
// responses to readable jobs have one.
constexpr const char* kInvalidJobResponse = R"({"status":"error","error":"Invalid JSON job file."})";

class JobRunnerTest : public ::testing::Test
{
protected:
    // A second call with the same name replaces the file, so a loop over many jobs still leaves
    // one job file in the folder. The child counts in the tests rely on that.
    juce::File writeJob (const juce::String& text, const juce::String& name = "job.json")
    {
        auto file = temp.getChildFile (name);
        file.replaceWithText (text);
        return file;
    }

    // The runner ends with the call, so nothing carries over from one job to the next and a test
    // sees just the Outcome.
    static JobRunner::Outcome runJob (const juce::File& jobFile)
    {
        JobRunner runner;
        return runner.run (jobFile);
    }

    // The names come in the order of the text, since the parsed object keeps its properties as
    // they were added. Text that is no object gives an empty array, so a key comparison fails
    // instead of crashing.
    static juce::StringArray responseKeys (const juce::String& responseText)
    {
        juce::StringArray keys;
        const auto parsed = juce::JSON::parse (responseText);

        if (auto* object = parsed.getDynamicObject())
            for (const auto& property : object->getProperties())
                keys.add (property.name.toString());

        return keys;
    }

    // Takes the members without outer braces and adds the comma when there are some.
    // JSON::toString quotes and escapes the folder path, so it stays valid inside the job text.
    juce::String jobWithOutDir (const juce::String& members) const
    {
        return "{" + members + (members.isEmpty() ? "" : ", ") + "\"export\": {\"outDir\": "
               + juce::JSON::toString (temp.getChildFile ("out").getFullPathName()) + "}}";
    }

    test::TemporaryFolder temp;
};

TEST_F (JobRunnerTest, JobFileThatIsNotAJsonObjectGivesTheFixedFormAndWritesNothing)
{
    // 42 and the quoted text are valid JSON values but no objects, so parsing without an error is
    // not enough to make a job.
    for (const auto* text : { "not json {", "42", "\"just text\"", "", "{\"unterminated\": " })
    {
        SCOPED_TRACE (text);
        const auto outcome = runJob (writeJob (text));

        EXPECT_EQ (outcome.responseText, kInvalidJobResponse);
        EXPECT_FALSE (outcome.hasOutputFolder);
        // The one child is job.json itself; a second one would have been written by the runner.
        EXPECT_EQ (temp.getFolder().getNumberOfChildFiles (juce::File::findFilesAndDirectories), 1);
    }

    // Nothing is written under this name, so the single child counted below is still the job.json
    // of the loop.
    const auto missing = runJob (temp.getChildFile ("missing.json"));
    EXPECT_EQ (missing.responseText, kInvalidJobResponse);
    EXPECT_EQ (temp.getFolder().getNumberOfChildFiles (juce::File::findFilesAndDirectories), 1);
}

TEST_F (JobRunnerTest, ResponseIsOneLineJsonWithItsKeysInOrderAndIsWrittenToTheRunFolder)
{
    // The version 2.9 shows that the fraction is dropped rather than rounded: the response has to
    // say 2, not 3.
    const auto jobFile = writeJob (jobWithOutDir ("\"schemaVersion\": 2.9, \"sessionId\": \"take\""));
    const auto outcome = runJob (jobFile);

    const auto runFolder = temp.getChildFile ("out/take");
    ASSERT_TRUE (outcome.hasOutputFolder);
    EXPECT_EQ (outcome.outputFolder.getFullPathName(), runFolder.getFullPathName());
    EXPECT_EQ (runFolder.getChildFile ("response.json").loadFileAsString(), outcome.responseText);

    EXPECT_TRUE (outcome.responseText.startsWith ("{\"schemaVersion\": 2, \"status\": \"error\", \"jobPath\": "));
    EXPECT_FALSE (outcome.responseText.containsAnyOf ("\r\n"));
    // sessionId and outDir are present because the run folder could be made; the response for a
    // folder that cannot be made lacks both.
    EXPECT_EQ (responseKeys (outcome.responseText).joinIntoString (","), "schemaVersion,status,jobPath,sessionId,outDir,error");

    const auto response = juce::JSON::parse (outcome.responseText);
    EXPECT_EQ (response["jobPath"].toString(), jobFile.getFullPathName());
    EXPECT_EQ (response["outDir"].toString(), runFolder.getFullPathName());
    // Until the phases exist a valid job must not claim success.
    EXPECT_TRUE (response["error"].toString().contains ("not available in this build"));
}

TEST_F (JobRunnerTest, RunFolderIsNamedAfterTheSessionIdAsAFileToken)
{
    struct Case
    {
        const char* members;
        const char* folder;    // relative to the output root; empty: the root itself
        const char* sessionId; // as echoed in the response
    };

    // sessionName counts when there is no sessionId, and a number is taken as its text, so 17
    // names the folder 17.
    const Case cases[] = {
        { R"("sessionId": "a b/c")", "a_b_c", "a b/c" },
        { R"("sessionId": "Take 1?")", "Take_1", "Take 1?" },
        { R"("sessionId": "   ")", "Untitled", "   " },
        { R"("sessionId": "??")", "", "??" },
        { R"("sessionName": "Mix")", "Mix", "Mix" },
        { R"("sessionId": "A", "sessionName": "B")", "A", "A" },
        { R"("sessionId": "", "sessionName": "B")", "Untitled", "" },
        { R"("sessionId": 17)", "17", "17" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.members);
        const auto outcome = runJob (writeJob (jobWithOutDir (c.members)));
        const auto expected = temp.getChildFile ("out").getChildFile (c.folder);

        EXPECT_EQ (outcome.outputFolder.getFullPathName(), expected.getFullPathName());
        EXPECT_TRUE (expected.getChildFile ("response.json").existsAsFile());
        // The response echoes the session as given, before cleaning: "a b/c" stays as it is
        // although its folder is a_b_c.
        EXPECT_EQ (juce::JSON::parse (outcome.responseText)["sessionId"].toString(), c.sessionId);
    }
}

TEST_F (JobRunnerTest, ArrayJobTakesTheDefaultSessionAndOutputRootBesideTheJobFile)
{
    // The sessionId inside the element must not be found: an array has no members of its own, so
    // the session, output root and version all take their defaults.
    const auto outcome = runJob (writeJob ("[{\"sessionId\": \"ignored\"}]"));

    ASSERT_TRUE (outcome.hasOutputFolder);
    EXPECT_EQ (outcome.outputFolder.getParentDirectory().getFullPathName(),
              temp.getChildFile ("AudioDoctor_Job_Exports").getFullPathName());
    // The default name differs between runs, so its shape is matched: eight digits, an underscore
    // and six digits after the prefix.
    EXPECT_TRUE (std::regex_match (outcome.outputFolder.getFileName().toStdString(),
                                   std::regex ("audio_doctor_[0-9]{8}_[0-9]{6}")));
    EXPECT_EQ ((int) juce::JSON::parse (outcome.responseText)["schemaVersion"], 1);
}

TEST_F (JobRunnerTest, OutputRootIsReadOnlyFromTheExportObjectAndResolvedLikeAPath)
{
    // The working directory and HOME belong to the whole process. The checks in the loop are
    // EXPECTs, which do not leave the test, so the lines that set both back are still reached
    // after a mismatch.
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

    // An outDir outside the export object is ignored, and a null one counts as not given; both
    // fall back to the folder beside the job file.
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
    // A plain file takes the name of the output root, so no folder s can be made below it.
    const auto blocker = temp.getChildFile ("out");
    blocker.replaceWithText ("a file where the output root should be");
    const auto jobFile = writeJob (jobWithOutDir ("\"sessionId\": \"s\""));

    const auto outcome = runJob (jobFile);

    EXPECT_FALSE (outcome.hasOutputFolder);
    EXPECT_EQ (outcome.responseText,
               "{\"schemaVersion\": 1, \"status\": \"error\", \"jobPath\": " + juce::JSON::toString (jobFile.getFullPathName())
                   + ", \"error\": " + juce::JSON::toString ("Could not create output directory: " + blocker.getFullPathName() + "/s")
                   + "}");
    // The two children are the blocking file and job.json.
    EXPECT_EQ (temp.getFolder().getNumberOfChildFiles (juce::File::findFilesAndDirectories), 2);
}

TEST_F (JobRunnerTest, ExistingRunFolderIsReusedAndItsResponseReplaced)
{
    const auto runFolder = temp.getChildFile ("out/s");
    runFolder.createDirectory();
    // The old text is long so that its tail would remain visible if the new response were written
    // over its start without shortening the file.
    runFolder.getChildFile ("response.json").replaceWithText ("an older, longer response than the new one will be ... ... ... ... ... ... ... ... ... ... ... ... ... ... ... ... ... ... ... ... ... ... ... ... ... ... ... ... ... ... ... ... ... ... ...");
    // A file the new run does not write has to survive, which shows that the folder is not cleared
    // first.
    runFolder.getChildFile ("earlier.csv").replaceWithText ("kept");

    const auto outcome = runJob (writeJob (jobWithOutDir ("\"sessionId\": \"s\"")));

    EXPECT_EQ (runFolder.getChildFile ("response.json").loadFileAsString(), outcome.responseText);
    EXPECT_EQ (runFolder.getChildFile ("earlier.csv").loadFileAsString(), "kept");
}

TEST (JobRunnerFileToken, SanitisesAnyTextIntoAFileNameToken)
{
    const auto longText = juce::String::repeatedString ("x", 300);
    // Each of these letters takes two bytes in UTF-8. The expected result keeps 160 letters, or
    // 320 bytes, so the limit counts characters and not bytes.
    const auto accents = juce::String::repeatedString (juce::CharPointer_UTF8 ("\xc3\xa9"), 200);
    // The slash turns into an underscore at place 160, the last one kept. The expected 159 letters
    // show that a trailing underscore is removed after the cut, not just before it.
    const auto cutBeforeSeparator = juce::String::repeatedString ("a", 159) + "/bbb";

    // Runs of replaced characters shrink to one underscore. A leading underscore of the text
    // itself stays, whereas leading white space leaves none.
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
    };

    for (const auto& [text, expected] : cases)
    {
        SCOPED_TRACE (text.toStdString());
        EXPECT_EQ (JobRunner::sanitizeFileToken (text), expected);
    }
}

TEST (JobRunnerValueReaders, MissingOrNullTakesTheDefaultAndPresentValuesAreConverted)
{
    const auto job = juce::JSON::parse (R"({"null": null, "text": "12.5", "word": "abc", "yes": true,
                                            "object": {"a": 1}, "three": 3, "empty": "", "list": [1]})");
    const auto array = juce::JSON::parse (R"([{"text": "12.5"}])");

    EXPECT_EQ (JobRunner::getDouble (job, "missing", 2.0), 2.0);
    EXPECT_EQ (JobRunner::getDouble (job, "null", 2.0), 2.0);
    EXPECT_EQ (JobRunner::getDouble (job, "text", 2.0), 12.5);
    // The default stands in for a missing or null value, not for one that fails to convert: a word
    // reads as 0, not 2.
    EXPECT_EQ (JobRunner::getDouble (job, "word", 2.0), 0.0);
    EXPECT_EQ (JobRunner::getDouble (job, "yes", 2.0), 1.0);
    EXPECT_EQ (JobRunner::getDouble (job, "object", 2.0), 0.0);
    // Names are matched with their case, so "Text" does not find "text".
    EXPECT_EQ (JobRunner::getDouble (job, "Text", 2.0), 2.0);
    EXPECT_EQ (JobRunner::getDouble (array, "text", 2.0), 2.0);
    EXPECT_EQ (JobRunner::getDouble (juce::var (5), "text", 2.0), 2.0);

    EXPECT_EQ (JobRunner::getString (job, "three", "d"), "3");
    EXPECT_EQ (JobRunner::getString (job, "empty", "d"), "");
    EXPECT_EQ (JobRunner::getString (job, "null", "d"), "d");

    EXPECT_TRUE (JobRunner::getObject (job, "object").isObject());
    // A list is handed back as it is, so a caller that needs an object has to check the type
    // itself.
    EXPECT_TRUE (JobRunner::getObject (job, "list").isArray());
    EXPECT_TRUE (JobRunner::getObject (job, "null").isVoid());
    EXPECT_TRUE (JobRunner::getObject (array, "text").isVoid());
}
} // namespace
} // namespace orbantis::audio_doctor
