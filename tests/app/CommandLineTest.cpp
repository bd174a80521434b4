/*
 * Checks how command line text becomes arguments and how those are read: as a batch job file, as a
 * project to open, as a path to report when it cannot open, and as a reason to run beside a
 * running instance. Most tests are tables of arguments and expected results. The path tests share
 * a fixture that builds a small folder tree and resolves both arguments and expected paths against
 * it, since the outcome depends on which files and folders exist.
 */
#include "app/CommandLine.h"
#include "support/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <span>

namespace orbantis
{
namespace
{
// Arguments may name the fixture folder as "<T>".
juce::StringArray argumentsIn (const test::TemporaryFolder& temp, std::initializer_list<const char*> arguments)
{
    juce::StringArray result;

    // The placeholder is replaced wherever it stands, so it also works after a switch and its
    // equals sign or behind an opening quote.
    for (const auto* argument : arguments)
        result.add (juce::String (argument).replace ("<T>", temp.getFolder().getFullPathName()));

    return result;
}

TEST (CommandLineQuotes, StripPathQuotesDropsOneQuoteAtEachEndAndTrims)
{
    // Blanks are trimmed outside the quotes and again inside them, as the fifth case shows. The
    // quotes need not match or come in pairs, a lone quote leaves empty text, and of doubled
    // quotes only the outer one goes. A quote within the text stays.
    const std::pair<const char*, const char*> cases[] = {
        { "  \"/a b/c.json\"  ", "/a b/c.json" },
        { "'/a/c.json'", "/a/c.json" },
        { "\"/a/c.json'", "/a/c.json" },
        { "/a/c.json\"", "/a/c.json" },
        { "\" /a/c.json \"", "/a/c.json" },
        { "''/a''", "'/a'" },
        { "\"", "" },
        { "'", "" },
        { "", "" },
        { "/a/it's.json", "/a/it's.json" },
    };

    for (const auto& [text, expected] : cases)
        EXPECT_EQ (CommandLine::stripPathQuotes (text), expected) << text;
}

TEST (CommandLineSplit, SplitsAtBlanksButKeepsQuotedTextTogether)
{
    // The quotes stay in the argument, so removing them is left to stripPathQuotes(). Tabs and
    // line ends separate as blanks do, and a run of them, like the one between x and y, makes no
    // empty argument.
    EXPECT_EQ (CommandLine::split (" --doctor-job \"/a b/c.json\"\tx\r\ny  ").joinIntoString ("|"),
               "--doctor-job|\"/a b/c.json\"|x|y");
    EXPECT_TRUE (CommandLine::split (" \t\n").isEmpty());
}

class CommandLinePathsTest : public ::testing::Test
{
protected:
    // Builds the tree anew for each test. Several names hold a blank so that a path can arrive as
    // two arguments, and some differ from the usual spelling only in upper and lower case.
    void SetUp() override
    {
        temp.getChildFile ("my job.json").replaceWithText ("{}");
        temp.getChildFile ("job.json").replaceWithText ("{}");
        temp.getChildFile ("sub dir").createDirectory();
        temp.getChildFile ("My Project.clz").createDirectory();
        temp.getChildFile ("a -b.clz").createDirectory();
        temp.getChildFile ("Mixed.OrbantisDoctor").createDirectory();
        temp.getChildFile ("file.CLZ").replaceWithText ("x");
        // create() makes the parent folder as well and leaves an empty file. That is enough to be
        // found by name, but its content is not valid JSON, which the test of the reasons relies
        // on.
        temp.getChildFile ("proj/project.json").create();
        temp.getChildFile ("upper/PROJECT.JSON").create();
        temp.getChildFile ("folder/project.json").createDirectory();
        temp.getChildFile ("plain/project.json").create();
        temp.getChildFile ("other.json").create();
    }

    struct Case
    {
        // The list does not own its elements: the array behind it lives as long as the Case it was
        // written into, so a copy must not outlive that Case.
        std::initializer_list<const char*> arguments;
        const char* expected; // relative to the fixture; nullptr: nothing found
    };

    // Runs find on each case's arguments and compares what it found.
    template <typename Find>
    void expectFound (std::span<const Case> cases, Find find) const
    {
        for (const auto& c : cases)
        {
            const auto arguments = argumentsIn (temp, c.arguments);
            SCOPED_TRACE (arguments.joinIntoString (" | "));
            // The fixture folder is also the base folder, which lets a case name a file by a
            // relative path.
            const std::optional<juce::File> found = find (arguments, temp.getFolder());

            EXPECT_EQ (found.has_value() ? found->getFullPathName() : juce::String ("(none)"),
                       c.expected != nullptr ? temp.getChildFile (c.expected).getFullPathName() : juce::String ("(none)"));
        }
    }

    test::TemporaryFolder temp;
};

TEST_F (CommandLinePathsTest, ProjectPathIsAProjectJsonFileOrAnExistingPackage)
{
    // A file named project.json counts in either case of letters, and so does an existing file or
    // folder with a package extension. Only the path itself is looked at, not what it holds.
    const std::pair<const char*, bool> cases[] = {
        { "proj/project.json", true },
        { "upper/PROJECT.JSON", true },
        { "folder/project.json", false }, // a folder of that name
        { "My Project.clz", true },
        { "file.CLZ", true },
        { "Mixed.OrbantisDoctor", true },
        { "missing.clz", false },
        { "plain", false }, // holds a project.json, but has no package extension
        { "other.json", false },
    };

    for (const auto& [relative, expected] : cases)
        EXPECT_EQ (CommandLine::isAudioDoctorProjectPath (temp.getChildFile (relative)), expected) << relative;
}

TEST_F (CommandLinePathsTest, FindsTheJobFileAfterEitherSwitchAndRebuildsPathsSplitAtBlanks)
{
    // The arguments after the switch are joined with blanks until they name an existing file. If
    // they never do, the whole joined text is the answer: for sub, dir and x, "sub" does not
    // exist, "sub dir" is a folder, and so "sub dir x" is returned although it does not exist.
    // Where two switches are given, the later one decides. Quotes are dropped from the joined
    // text, and a switch with nothing left after it finds nothing.
    const Case cases[] = {
        { { "--doctor-job", "<T>/my", "job.json" }, "my job.json" },
        { { "--audio-doctor-job", "<T>/my", "job.json", "--verbose" }, "my job.json" },
        { { "--doctor-job=<T>/my", "job.json" }, "my job.json" },
        { { "--audio-doctor-job='<T>/job.json'" }, "job.json" },
        { { "--doctor-job", "\"<T>/my", "job.json\"" }, "my job.json" },
        { { "--doctor-job", "my", "job.json" }, "my job.json" },               // relative to the base folder
        { { "--doctor-job", "<T>/job.json", "extra" }, "job.json" },           // found before the extra argument
        { { "--doctor-job", "<T>/missing", "--verbose", "x" }, "missing" },     // another switch ends the path
        { { "--doctor-job", "<T>/sub", "dir", "x" }, "sub dir x" },             // a folder does not count
        { { "--doctor-job", "<T>/job.json", "--audio-doctor-job", "<T>/my", "job.json" }, "my job.json" },
        { { "--doctor-job=<T>/job.json", "--doctor-job", "<T>/my", "job.json" }, "my job.json" },
        { { "--doctor-job" }, nullptr },
        { { "project.clz", "--audio-doctor-job" }, nullptr },
        { { "--doctor-job=" }, nullptr },
        { { "--doctor-job=''" }, nullptr },
        { { "--Doctor-Job", "<T>/job.json" }, nullptr },
        { {}, nullptr },
    };

    expectFound (cases, CommandLine::findJobFile);
}

TEST_F (CommandLinePathsTest, FindsTheFirstProjectJoiningArgumentsThatWereSplitAtBlanks)
{
    // Here a joined path has to be a project, so nothing is returned for a path that is none,
    // unlike the job file search. Switches before the project are passed over, and of two projects
    // the first is taken.
    const Case cases[] = {
        { { "-v", "<T>/My", "Project.clz" }, "My Project.clz" },
        { { "'<T>/My", "Project.clz'" }, "My Project.clz" },
        { { "My", "Project.clz" }, "My Project.clz" },
        { { "<T>/proj/project.json", "<T>/file.CLZ" }, "proj/project.json" },
        { { "<T>/a", "-b.clz" }, "a -b.clz" }, // a dash may continue a path
        { { "-b.clz" }, nullptr },
        { { "<T>/plain" }, nullptr },
        { { "--doctor-job", "<T>/job.json" }, nullptr },
    };

    expectFound (cases, CommandLine::findProjectPath);
}

// A path the desktop is asked to open that is no project is said, in the words of the project
// open: what is named, how a path split at blanks is put together, and why it cannot open.
TEST_F (CommandLinePathsTest, ANamedPathThatCannotOpenAsAProjectSaysWhy)
{
    // This search is less strict than findProjectPath(): any path may be named, even a missing
    // one. A real project still wins over an earlier argument that is none, as other.json shows,
    // and switches alone name nothing.
    const Case named[] = {
        { { "-v", "<T>/missing.clz" }, "missing.clz" },
        { { "<T>/sub", "dir" }, "sub dir" },                          // joined while that exists
        { { "<T>/no", "such", "file" }, "no" },                       // nothing exists: the first argument
        { { "<T>/other.json", "<T>/proj/project.json" }, "proj/project.json" }, // a project comes first
        { { "-v", "--x" }, nullptr },
        { {}, nullptr },
    };

    expectFound (named, CommandLine::findNamedPath);

    temp.getChildFile ("Good.clz").createDirectory();
    temp.getChildFile ("Foreign.clz").createDirectory();
    // Only this manifest opens. The one in Foreign.clz spells the project type in lower case and
    // has no audioFiles, and is refused.
    temp.getChildFile ("Good.clz/project.json").replaceWithText (R"({"projectType": "ORBANTIS.AudioDoctor.Project", "audioFiles": []})");
    temp.getChildFile ("Foreign.clz/project.json").replaceWithText (R"({"projectType": "orbantis.audiodoctor.project"})");
    const auto in = [this] (const char* relative) { return temp.getChildFile (relative).getFullPathName(); };
    // An empty reason means that the project can open. A path with the package extension is judged
    // by the project.json inside it, even if the package is missing, so the message names that
    // inner file. A path without the extension is named itself: plain is refused although it holds
    // a project.json.
    const std::pair<const char*, juce::String> reasons[] = {
        { "missing.clz", "Audio Doctor project manifest not found: " + in ("missing.clz/project.json") },
        { "nothing", "Audio Doctor project manifest not found: " + in ("nothing") },
        { "other.json", "This is not an Audio Doctor project: " + in ("other.json") },
        { "plain", "This is not an Audio Doctor project: " + in ("plain") },
        { "My Project.clz", "Audio Doctor project manifest not found: " + in ("My Project.clz/project.json") },
        { "proj/project.json", "Audio Doctor project manifest is not valid JSON: " + in ("proj/project.json") },
        { "Foreign.clz", "This is not an Audio Doctor project: " + in ("Foreign.clz/project.json") },
        { "Good.clz", "" },
        { "Good.clz/project.json", "" },
    };

    for (const auto& [relative, reason] : reasons)
        EXPECT_EQ (CommandLine::describeUnopenableProject (temp.getChildFile (relative)), reason) << relative;
}

TEST (CommandLineInstances, OnlyBatchSwitchesAndThePluginChildrenRunBesideARunningInstance)
{
    struct Case
    {
        std::initializer_list<const char*> arguments;
        bool expected;
    };

    // A switch may stand anywhere, but has to match exactly, in its letter case and without a
    // leading blank, either as a whole argument or up to an equals sign. What follows is not
    // checked: a switch with an empty value still counts here, although findJobFile() finds no
    // file for such an argument.
    const Case cases[] = {
        { {}, false },
        { { "/path/project.clz" }, false },
        { { "--doctor-job" }, true },
        { { "--audio-doctor-job" }, true },
        { { "x", "--doctor-job=/a.json" }, true },
        { { "--audio-doctor-job=" }, true },
        { { "--kestrin-plugin-scan", "/b.vst3", "/r.xml" }, true },
        { { "--kestrin-plugin-trial", "/b.lv2", "urn:x", "/r.xml" }, true },
        { { " --doctor-job" }, false },
        { { "--Doctor-Job" }, false },
        { { "--doctor-jobs" }, false },
        { { "-doctor-job=/a.json" }, false },
    };

    for (const auto& c : cases)
    {
        const juce::StringArray args (c.arguments.begin(), (int) c.arguments.size());
        EXPECT_EQ (CommandLine::admitsSecondInstance (args), c.expected) << args.joinIntoString (" | ");
    }
}
} // namespace
} // namespace orbantis
