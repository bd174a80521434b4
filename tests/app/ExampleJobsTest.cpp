// The example jobs, run by the real executable from a working folder of their own: each
// runs three times (the third without a display) and must write the same files each time,
// every one the response lists.
#include "FixturePlugins.h"
#include "audio_doctor/plugins/Catalog.h"
#include "support/ProgramRun.h"
#include "support/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <map>
#include <regex>

namespace orbantis
{
namespace
{
// Five minutes for each run; a job runs three times, so one test may take up to fifteen.
constexpr int kJobTimeoutMilliseconds = 300000;

// The examples in the repository, then those the build filled in with the test effect.
std::vector<std::string> findExampleJobs()
{
    std::vector<std::string> jobs;

    for (const auto& folder : { juce::File (ORBANTIS_EXAMPLE_JOB_FOLDER), test::fixtureJobFolder() })
        for (const auto& file : folder.findChildFiles (juce::File::findFiles, false, "*.json"))
            jobs.push_back (file.getFullPathName().toStdString());

    // Folder listings come in no fixed order; sorting by full path keeps the test order the same
    // from one start to the next.
    std::sort (jobs.begin(), jobs.end());
    return jobs;
}

// Every file under a folder by its relative path, with its bytes.
std::map<juce::String, juce::MemoryBlock> readFiles (const juce::File& folder)
{
    std::map<juce::String, juce::MemoryBlock> files;

    for (const auto& file : folder.findChildFiles (juce::File::findFiles, true, "*"))
    {
        juce::MemoryBlock bytes;
        file.loadFileAsData (bytes);
        // Keys are relative to the folder, so the result can still be compared after the folder
        // has been renamed.
        files.emplace (file.getRelativePathFrom (folder), std::move (bytes));
    }

    return files;
}

// The response's texts that name something inside the run folder, at any depth.
void collectPaths (const juce::var& value, const juce::String& runFolder, juce::StringArray& paths)
{
    // The added slash keeps out the run folder itself and siblings that share its beginning: with
    // "/w/run1", "/w/run1/a.png" matches but "/w/run10/a.png" does not.
    if (value.isString() && value.toString().startsWith (runFolder + "/"))
        paths.add (value.toString());
    else if (const auto* array = value.getArray())
        for (const auto& element : *array)
            collectPaths (element, runFolder, paths);
    else if (auto* object = value.getDynamicObject())
        for (const auto& property : object->getProperties())
            collectPaths (property.value, runFolder, paths);
}

// The parameter is the full path of one job file. The three runs of a test share this fixture's
// folders, so later runs start with whatever the first left in the cache, config and catalog
// folders.
class ExampleJobsTest : public ::testing::TestWithParam<std::string>
{
protected:
    void SetUp() override
    {
        work.createDirectory();
        // The XDG rules want the runtime folder open to its owner only, hence mode 0700 on the
        // next line.
        runtime.createDirectory();
        ::chmod (runtime.getFullPathName().toRawUTF8(), 0700);
        environment.set ("XDG_CONFIG_HOME", temp.getChildFile ("config").getFullPathName());
        environment.set ("XDG_CACHE_HOME", temp.getChildFile ("cache").getFullPathName());
        environment.set ("XDG_RUNTIME_DIR", runtime.getFullPathName());
        environment.set (kestrin::plugins::Catalog::cacheFolderVariable, temp.getChildFile ("catalog").getFullPathName());
    }

    // Runs the job and checks its response; the run folder it wrote, or none on failure.
    juce::File runJob (bool withDisplay)
    {
        const juce::String jobFile (GetParam());
        test::ProgramRun run (ORBANTIS_EXECUTABLE, work, { "--doctor-job", jobFile }, environment, withDisplay);

        // Comparing with an optional makes both a non-zero exit code and a missing one fail here.
        EXPECT_EQ (run.waitForExit (kJobTimeoutMilliseconds), std::optional<int> (0)) << run.getErrors();
        const auto printed = run.getOutput();
        // Text that is not JSON parses to a void value, whose "status" reads as empty, so the
        // check below fails without a crash.
        const auto response = juce::JSON::parse (printed);
        EXPECT_EQ (response["status"].toString(), "ok") << printed << run.getErrors();

        const juce::File runFolder (response["outDir"].toString());
        EXPECT_TRUE (runFolder.isAChildOf (work.getChildFile ("build/job-runs"))) << runFolder.getFullPathName();
        // The saved response must equal the printed one, which only has a line break more.
        EXPECT_EQ (runFolder.getChildFile ("response.json").loadFileAsString() + "\n", printed);

        juce::StringArray paths;
        collectPaths (response, runFolder.getFullPathName(), paths);
        // Without this, a response that names no files would pass the loop below unchecked.
        EXPECT_FALSE (paths.isEmpty());

        for (const auto& path : paths)
            EXPECT_TRUE (juce::File (path).existsAsFile()) << path;

        // The expectations above do not stop the run, so callers must still check that this is a
        // directory; a response without "outDir" gives an empty File, which is not.
        return runFolder;
    }

    // Blanks each creation time so that two manifests can be compared as text. The pattern expects
    // exactly one space after the colon; other spacing is left alone and would show up as a
    // difference.
    static std::string withoutCreationTimes (const juce::MemoryBlock& manifest)
    {
        static const std::regex createdAt (R"("createdAt": "[^"]*")");
        return std::regex_replace (manifest.toString().toStdString(), createdAt, R"("createdAt": "")");
    }

    static void expectSameFiles (const std::map<juce::String, juce::MemoryBlock>& first, const juce::File& folder)
    {
        const auto second = readFiles (folder);
        juce::StringArray firstNames, secondNames;

        for (const auto& [name, bytes] : first)
            firstNames.add (name);

        for (const auto& [name, bytes] : second)
            secondNames.add (name);

        // Must be fatal: at() in the loop below throws for a name the second run did not write.
        // Both lists come from sorted maps, so equal sets of names have equal order.
        ASSERT_EQ (firstNames, secondNames);

        // Only the manifest's creation time may differ.
        for (const auto& [name, bytes] : first)
        {
            if (name == "manifest.json")
            {
                EXPECT_EQ (withoutCreationTimes (bytes), withoutCreationTimes (second.at (name)));
            }
            else
            {
                EXPECT_TRUE (bytes == second.at (name)) << name << " differs";
            }
        }
    }

    test::TemporaryFolder temp;
    juce::File work = temp.getChildFile ("work"), runtime = temp.getChildFile ("runtime");
    juce::StringPairArray environment;
};

TEST_P (ExampleJobsTest, RunsHeadlessAndWritesTheSameFilesEveryTime)
{
    const auto runFolder = runJob (true);
    ASSERT_TRUE (runFolder.isDirectory());
    // Read into memory before the folder moves; both later runs are compared with this first one.
    const auto first = readFiles (runFolder);
    EXPECT_TRUE (runFolder.getChildFile ("figures").getNumberOfChildFiles (juce::File::findFiles) > 0);
    // Frees the path for the next run. That run has to use the same folder, because response.json
    // holds full paths and is compared byte by byte.
    ASSERT_TRUE (runFolder.moveFileTo (runFolder.getSiblingFile ("first")));

    expectSameFiles (first, runJob (true));
    ASSERT_TRUE (runFolder.moveFileTo (runFolder.getSiblingFile ("second")));

    expectSameFiles (first, runJob (false));
}

// GoogleTest names may not hold dashes or dots, so "tone-check.json" becomes "tonecheck". Two jobs
// that shorten to the same name would clash, as test names must be unique.
INSTANTIATE_TEST_SUITE_P (Examples, ExampleJobsTest, ::testing::ValuesIn (findExampleJobs()),
                          [] (const ::testing::TestParamInfo<std::string>& jobParameter)
                          {
                              return juce::File (jobParameter.param).getFileNameWithoutExtension()
                                  .retainCharacters ("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789")
                                  .toStdString();
                          });
} // namespace
} // namespace orbantis
