// Batch jobs whose plug-in ends the job's process, run by the built executable without a
// display: the launching process still answers, and no temporary file of the job is left.
#include "FixturePlugins.h"
#include "audio_doctor/plugins/Catalog.h"
#include "support/ProgramRun.h"
#include "support/TemporaryFolder.h"

#include <gtest/gtest.h>
#include <juce_audio_processors/juce_audio_processors.h>

#include <csignal>

#include <sys/stat.h>

namespace orbantis
{
namespace
{
using kestrin::plugins::Catalog;
using test::FixtureEffectVariant;

class SupervisedJobTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        for (const auto& folder : { work, runtime, cache, tmp })
            folder.createDirectory();

        ::chmod (runtime.getFullPathName().toRawUTF8(), 0700);
        environment.set ("XDG_CONFIG_HOME", temp.getChildFile ("config").getFullPathName());
        environment.set ("XDG_RUNTIME_DIR", runtime.getFullPathName());
        environment.set (Catalog::cacheFolderVariable, cache.getFullPathName());
        environment.set ("TMPDIR", tmp.getFullPathName());
    }

    // Caches the variant's bundle as holding the test effect, as a scan that went well would
    // have, so that the job's own process builds the instance (where the variant acts).
    juce::File cacheAsTheTestEffect (FixtureEffectVariant variant)
    {
        const auto bundle = test::fixtureVst3Bundle (variant);
        juce::VST3PluginFormat format;
        juce::OwnedArray<juce::PluginDescription> found;
        format.findAllTypesForFile (found, test::fixtureVst3Bundle().getFullPathName());
        EXPECT_EQ (found.size(), 1);

        auto description = found.isEmpty() ? juce::PluginDescription() : *found[0];
        description.fileOrIdentifier = bundle.getFullPathName();

        juce::XmlElement root ("KESTRIN_PLUGIN_BUNDLE");
        root.setAttribute ("schema", Catalog::cacheSchema);
        root.setAttribute ("path", bundle.getFullPathName());
        root.setAttribute ("stamp", Catalog::stamp (bundle));
        root.setAttribute ("error", "");
        root.addChildElement (description.createXml().release());

        const auto file = cache.getChildFile (Catalog::cacheFile (bundle).getFileName());
        EXPECT_TRUE (root.writeTo (file));
        return bundle;
    }

    juce::File writeJob (const juce::File& bundle)
    {
        const auto job = work.getChildFile ("job.json");
        job.replaceWithText (R"({"sessionId": "crash", "sources": {"dryA": {"generateSignal": {"type": "pink_noise", "seconds": 0.5}}},
                                 "pluginA": {"path": ")" + bundle.getFullPathName() + R"("},
                                 "export": {"outDir": ")" + work.getChildFile ("out").getFullPathName() + R"("}})");
        return job;
    }

    // The job's progress report, once the child has reported the stage.
    juce::var waitForStage (const juce::String& stage, int timeoutMilliseconds)
    {
        const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMilliseconds;

        while (juce::Time::getMillisecondCounter() < end)
        {
            for (const auto& folder : tmp.findChildFiles (juce::File::findDirectories, false, "orbantis-job-*"))
                if (const auto progress = juce::JSON::parse (folder.getChildFile ("progress.json"));
                    progress["stage"].toString() == stage)
                    return progress;

            juce::Thread::sleep (20);
        }

        return {};
    }

    void expectAnsweredWith (test::ProgramRun& run, const juce::String& message)
    {
        ASSERT_EQ (run.waitForExit (60000), std::optional<int> (0)) << run.getErrors();

        const auto responseFile = work.getChildFile ("out/crash/response.json");
        ASSERT_TRUE (responseFile.existsAsFile()) << run.getOutput();
        EXPECT_EQ (run.getOutput(), responseFile.loadFileAsString() + "\n");

        const auto response = juce::JSON::parse (responseFile);
        EXPECT_EQ (response["status"].toString(), "error");
        EXPECT_EQ (response["error"].toString(), message);
        EXPECT_EQ (response["sessionId"].toString(), "crash");
        EXPECT_EQ (response["outDir"].toString(), work.getChildFile ("out/crash").getFullPathName());

        // The job's temporary folder, with the LV2 host's and the framework's files, is gone.
        EXPECT_EQ (tmp.getNumberOfChildFiles (juce::File::findFilesAndDirectories), 0)
            << tmp.findChildFiles (juce::File::findFilesAndDirectories, false).getFirst().getFullPathName();
    }

    test::TemporaryFolder temp;
    juce::File work = temp.getChildFile ("work"), runtime = temp.getChildFile ("runtime"),
               cache = temp.getChildFile ("cache"), tmp = temp.getChildFile ("tmp");
    juce::StringPairArray environment;
};

TEST_F (SupervisedJobTest, APluginThatCrashesWhileLoadingGivesTheErrorResponseAndLeavesNoTemporaryFolder)
{
    const auto job = writeJob (cacheAsTheTestEffect (FixtureEffectVariant::crash));
    test::ProgramRun run (ORBANTIS_EXECUTABLE, work, { "--doctor-job", job.getFullPathName() }, environment, false);

    expectAnsweredWith (run, "Plugin OrbantisFixtureCrash.vst3 in slot A crashed while loading (signal 6).");
}

TEST_F (SupervisedJobTest, AJobProcessKilledWhileAPluginHangsGivesTheErrorResponseAndLeavesNoTemporaryFolder)
{
    const auto job = writeJob (cacheAsTheTestEffect (FixtureEffectVariant::hang));
    test::ProgramRun run (ORBANTIS_EXECUTABLE, work, { "--doctor-job", job.getFullPathName() }, environment, false);

    const auto progress = waitForStage ("loading", 60000);
    ASSERT_TRUE (progress.isObject());
    EXPECT_EQ (progress["slot"].toString(), "A");
    ASSERT_GT ((int) progress["pid"], 0);
    juce::Thread::sleep (200); // into the plug-in's instantiation
    ::kill ((pid_t) (int) progress["pid"], SIGKILL);

    expectAnsweredWith (run, "Plugin OrbantisFixtureHang.vst3 in slot A crashed while loading (signal 9).");
}

TEST_F (SupervisedJobTest, AJobThatEndsNormallyKeepsItsResponseAndLeavesNoTemporaryFolder)
{
    const auto job = writeJob (juce::File ("/usr/lib/lv2/eg-amp.lv2"));
    test::ProgramRun run (ORBANTIS_EXECUTABLE, work, { "--doctor-job", job.getFullPathName() }, environment, false);

    ASSERT_EQ (run.waitForExit (60000), std::optional<int> (0)) << run.getErrors();
    const auto responseFile = work.getChildFile ("out/crash/response.json");
    const auto response = juce::JSON::parse (responseFile);
    EXPECT_EQ (response["status"].toString(), "ok") << response["error"].toString();
    EXPECT_EQ (run.getOutput(), responseFile.loadFileAsString() + "\n");
    EXPECT_EQ (tmp.getNumberOfChildFiles (juce::File::findFilesAndDirectories), 0);
}
} // namespace
} // namespace orbantis
