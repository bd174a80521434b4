// Batch jobs whose plug-in ends the job's process, run by the built executable without a
// display: the launching process still answers, and no temporary file of the job is left.
#include "FixturePlugins.h"
#include "audio_doctor/plugins/Catalog.h"
#include "support/DispatchMessages.h"
#include "support/ProgramRun.h"
#include "support/TemporaryFolder.h"

#include <gtest/gtest.h>
#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_graphics/juce_graphics.h>

#include <csignal>
#include <cstring>
#include <memory>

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

// Whether a file that carries its final name is whole: a PNG to its end chunk, JSON that
// parses, CSV and text that end their last line, a WAV whose data fills its size.
bool isComplete (const juce::File& file)
{
    juce::MemoryBlock bytes;

    if (! file.loadFileAsData (bytes) || bytes.isEmpty())
        return false;

    const auto text = [&] { return juce::String::fromUTF8 ((const char*) bytes.getData(), (int) bytes.getSize()); };
    const auto extension = file.getFileExtension().toLowerCase();

    if (extension == ".png")
    {
        static constexpr unsigned char end[] = { 'I', 'E', 'N', 'D', 0xae, 0x42, 0x60, 0x82 };
        return bytes.getSize() > sizeof (end)
            && std::memcmp ((const char*) bytes.getData() + bytes.getSize() - sizeof (end), end, sizeof (end)) == 0
            && juce::ImageFileFormat::loadFrom (file).isValid();
    }

    if (extension == ".json")
    {
        juce::var parsed;
        return juce::JSON::parse (text(), parsed).wasOk() && (parsed.isObject() || parsed.isArray());
    }

    if (extension == ".wav")
    {
        juce::WavAudioFormat wav;
        const std::unique_ptr<juce::AudioFormatReader> reader (wav.createReaderFor (file.createInputStream().release(), true));
        return reader != nullptr && reader->lengthInSamples > 0
            && file.getSize() >= reader->lengthInSamples * reader->numChannels * (reader->bitsPerSample / 8);
    }

    return text().endsWithChar ('\n');
}

TEST_F (SupervisedJobTest, AJobKilledAtAnyMomentLeavesOnlyWholeFilesAndTheNextJobRemovesWhatItLeft)
{
    const auto job = work.getChildFile ("job.json");
    job.replaceWithText (R"({"sessionId": "crash", "sources": {"dryA": {"generateSignal": {"type": "pink_noise", "seconds": 3}},
                             "dryB": {"generateSignal": {"type": "harmonic_series", "seconds": 3}}},
                             "pluginA": {"path": "/usr/lib/lv2/eg-amp.lv2"},
                             "views": ["spectrum", "spectrogram", "dynamics", "group_delay", "spatial_heatmap", "layer_fit_fusion"],
                             "previewSolo": {"enabledSlots": ["dryA", "wetA"], "exportPreviewMix": true},
                             "export": {"outDir": ")" + work.getChildFile ("out").getFullPathName() + R"("}})");
    const auto runFolder = work.getChildFile ("out/crash");
    const auto runJob = [&] { return std::make_unique<test::ProgramRun> (ORBANTIS_EXECUTABLE, work, juce::StringArray { "--doctor-job", job.getFullPathName() }, environment, false); };

    // How long a whole run takes here.
    const auto start = juce::Time::getMillisecondCounter();
    ASSERT_EQ (runJob()->waitForExit (120000), std::optional<int> (0));
    const auto runMilliseconds = (int) (juce::Time::getMillisecondCounter() - start);
    ASSERT_EQ (juce::JSON::parse (runFolder.getChildFile ("response.json"))["status"].toString(), "ok");

    const auto everythingIn = [] (const juce::File& folder)
    { return folder.findChildFiles (juce::File::findFiles, true, "*", juce::File::FollowSymlinks::no); };

    for (int moment = 0; moment < 10; ++moment)
    {
        SCOPED_TRACE ("killed at " + juce::String (moment * 10 + 5) + "% of a run");
        auto run = runJob();
        juce::Thread::sleep (runMilliseconds * (moment * 10 + 5) / 100);

        // The job's own process, the one a user would kill, and with it the child it supervises.
        const auto progress = [&]
        {
            for (const auto& folder : tmp.findChildFiles (juce::File::findDirectories, false, "orbantis-job-*"))
                if (const auto report = juce::JSON::parse (folder.getChildFile ("progress.json"));
                    (int) report["pid"] > 0 && ::kill ((pid_t) (int) report["pid"], 0) == 0)
                    return report;

            return juce::var();
        }();

        run->kill();
        ASSERT_TRUE (run->waitForExit (test::kGenerousWaitMilliseconds).has_value());

        if (const auto child = (pid_t) (int) progress["pid"]; child > 0)
        {
            EXPECT_TRUE (test::waitUntil ([child] { return ::kill (child, 0) != 0; })) << "the job's child ends with it";
        }

        for (const auto& file : everythingIn (runFolder))
        {
            if (! file.getFileName().startsWithChar ('.'))
            {
                EXPECT_TRUE (isComplete (file)) << file.getFullPathName();
            }
        }
    }

    // The next job removes what the killed ones left, here and in the temporary folder.
    ASSERT_EQ (runJob()->waitForExit (120000), std::optional<int> (0));
    EXPECT_EQ (juce::JSON::parse (runFolder.getChildFile ("response.json"))["status"].toString(), "ok");

    for (const auto& file : everythingIn (runFolder))
    {
        EXPECT_FALSE (file.getFileName().endsWith (".partial")) << file.getFullPathName();
        EXPECT_TRUE (isComplete (file)) << file.getFullPathName();
    }

    EXPECT_EQ (tmp.getNumberOfChildFiles (juce::File::findFilesAndDirectories), 0)
        << tmp.findChildFiles (juce::File::findFilesAndDirectories, false).getFirst().getFullPathName();
}
} // namespace
} // namespace orbantis
