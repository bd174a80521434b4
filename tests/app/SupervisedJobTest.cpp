// Batch jobs whose plug-in ends, hangs or swells the job's process, or that are stopped, run by
// the built executable without a display: the launching process still answers, prints what it
// wrote, and no temporary file of the job is left.
#include "FixturePlugins.h"
#include "audio_doctor/plugins/Catalog.h"
#include "support/DispatchMessages.h"
#include "support/ProgramRun.h"
#include "support/ScopedFullFilesystem.h"
#include "support/TemporaryFolder.h"

#include <gtest/gtest.h>
#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_graphics/juce_graphics.h>

#include <csignal>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>

#include <sys/stat.h>

namespace orbantis
{
namespace
{
using kestrin::plugins::Catalog;
using test::FixtureEffectVariant;

// Each test writes a job.json, launches the built executable on it and then lets the job run, ends
// its processes or relies on a limit. The launching process starts a child that does the job,
// found through /proc when a test must act at a given moment. Folders under one temporary folder,
// passed through the environment, hold the cache, the runtime files and the job's temporary files,
// so what a job leaves can be counted. The outcome is read twice, from standard output and from
// out/crash/response.json, and the two must agree. Variants meant to misbehave in the job's
// process are put into the plug-in cache before the launch.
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
        // The executable is pointed at the folder cacheAsTheTestEffect writes to, so it finds the
        // entries made there.
        environment.set (Catalog::cacheFolderVariable, cache.getFullPathName());
        // With a temporary folder of its own, the job is the only expected source of entries in
        // it, so a count of 0 shows that it cleaned up.
        environment.set ("TMPDIR", tmp.getFullPathName());
    }

    // Caches the variant's bundle as holding the test effect, as a scan that went well would
    // have, so that the job's own process builds the instance (where the variant acts).
    juce::File cacheAsTheTestEffect (FixtureEffectVariant variant)
    {
        // Only the path of the variant is used here. The description comes from the plain fixture
        // bundle below, so the variant's own code is not loaded into the test process, where it
        // would crash or hang the test.
        const auto bundle = test::fixtureVst3Bundle (variant);
        juce::VST3PluginFormat format;
        juce::OwnedArray<juce::PluginDescription> found;
        format.findAllTypesForFile (found, test::fixtureVst3Bundle().getFullPathName());
        EXPECT_EQ (found.size(), 1);

        auto description = found.isEmpty() ? juce::PluginDescription() : *found[0];
        // The borrowed description now names the variant, so the job loads the variant's bundle
        // under the test effect's description.
        description.fileOrIdentifier = bundle.getFullPathName();

        juce::XmlElement root ("KESTRIN_PLUGIN_BUNDLE");
        root.setAttribute ("schema", Catalog::cacheSchema);
        root.setAttribute ("path", bundle.getFullPathName());
        // The stamp is taken from the variant's bundle, not from the plain one the description
        // came from, so the entry belongs to the file the job will name.
        root.setAttribute ("stamp", Catalog::stamp (bundle));
        root.setAttribute ("error", "");
        // The root element takes ownership of the released child and deletes it with itself.
        root.addChildElement (description.createXml().release());

        // Only the file name comes from the catalog. The folder is the one handed to the
        // executable, since this process does not set that variable for itself.
        const auto file = cache.getChildFile (Catalog::cacheFile (bundle).getFileName());
        EXPECT_TRUE (root.writeTo (file));
        return bundle;
    }

    // Limits are a whole JSON object pasted in as text: {"loadingSeconds": 2} becomes "limits":
    // {"loadingSeconds": 2}, with its comma, and without limits the key is left out. The same
    // job.json is overwritten by each call, so a run must be over before the next job is written.
    // The session id "crash" gives the out/crash folder that the tests read.
    juce::File writeJob (const juce::File& bundle, const juce::String& limits = {})
    {
        const auto job = work.getChildFile ("job.json");
        job.replaceWithText (R"({"sessionId": "crash", "sources": {"dryA": {"generateSignal": {"type": "pink_noise", "seconds": 0.5}}},
                                 "pluginA": {"path": ")" + bundle.getFullPathName() + R"("},)"
                             + (limits.isNotEmpty() ? R"("limits": )" + limits + "," : juce::String())
                             + R"("export": {"outDir": ")" + work.getChildFile ("out").getFullPathName() + R"("}})");
        return job;
    }

    // The environment is passed at the launch, so a test changes it before calling this. The
    // pointer lets a loop hold one run per case, which is destroyed before the next begins.
    std::unique_ptr<test::ProgramRun> startJob (const juce::File& job)
    {
        return std::make_unique<test::ProgramRun> (ORBANTIS_EXECUTABLE, work, juce::StringArray { "--doctor-job", job.getFullPathName() },
                                                   environment, false);
    }

    // The job's child process, once the launching process has started it; 0 when it has not.
    static pid_t findJobChild (pid_t parent)
    {
        for (const auto& entry : juce::RangedDirectoryIterator (juce::File ("/proc"), false, "*", juce::File::findDirectories))
        {
            // Entries that are not processes, such as "self", give 0 here and are passed over.
            const auto pid = entry.getFile().getFileName().getIntValue();

            if (pid <= 0)
                continue;

            // "<pid> (<name>) <state> <parent pid> …"
            const auto stat = entry.getFile().getChildFile ("stat").loadFileAsString();
            // The name may itself hold blanks and brackets, so reading starts after the last
            // bracket. From "812 (a) b) S 640 ..." this leaves "S 640 ...", then "640 ...", and so
            // 640.
            const auto parentOf = stat.fromLastOccurrenceOf (")", false, false).trim().fromFirstOccurrenceOf (" ", false, false).getIntValue();
            // The arguments, each ended by a zero byte.
            juce::MemoryBlock commandLine;
            entry.getFile().getChildFile ("cmdline").loadFileAsData (commandLine);
            // Built with its length, the string keeps the zero bytes between the arguments; built
            // from the pointer alone it would end after the first.
            const std::string arguments ((const char*) commandLine.getData(), commandLine.getSize());

            // The closing zero byte makes the match end where the argument ends, so a longer
            // argument that merely begins this way does not count. The launching process's own
            // "--doctor-job" does not match either.
            static constexpr char childArgument[] = "--doctor-job-child";  // with its zero byte

            if (parentOf == parent && arguments.find (childArgument, 0, sizeof (childArgument)) != std::string::npos)
                return (pid_t) pid;
        }

        return 0;
    }

    // True once the process has the file (a plug-in's module) mapped, so runs its code.
    static bool hasMapped (pid_t pid, const juce::String& fileName)
    {
        // Lines for mapped files end with the file's path, and the slash put before the name keeps
        // a longer name with the same ending from matching. If the process has gone, the file does
        // not open, the loop reads nothing and the answer is false.
        std::ifstream maps ("/proc/" + std::to_string (pid) + "/maps");
        std::string line;

        while (std::getline (maps, line))
            if (juce::String (line).endsWith ("/" + fileName))
                return true;

        return false;
    }

    // The job's child once it runs the variant's code: the plug-in is loading or rendering.
    pid_t waitForChildInPlugin (const test::ProgramRun& run, FixtureEffectVariant variant)
    {
        // The child is looked up again at each poll, because it may not exist yet at the first.
        // After a timeout the value is that of the last poll, possibly 0, so callers check it
        // before they use it.
        pid_t child = 0;
        const auto module = test::fixtureBundleStem (variant) + ".so";
        EXPECT_TRUE (test::waitUntil ([&] { return (child = findJobChild (run.getPid())) > 0 && hasMapped (child, module); }, 60000));
        return child;
    }

    // A failed ASSERT in here leaves only this helper, and the calling test goes on. The exit is
    // awaited first, so the response file and the temporary folder are looked at once the
    // launching process is done with them. The exit code defaults to 0 because a job answered with
    // an error still counts as a launch that worked.
    void expectAnsweredWith (test::ProgramRun& run, const juce::String& message, int exitCode = 0)
    {
        ASSERT_EQ (run.waitForExit (60000), std::optional<int> (exitCode)) << run.getErrors();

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

    // Declared before the folders, which are initialised from it in the order of declaration.
    test::TemporaryFolder temp;
    juce::File work = temp.getChildFile ("work"), runtime = temp.getChildFile ("runtime"),
               cache = temp.getChildFile ("cache"), tmp = temp.getChildFile ("tmp");
    juce::StringPairArray environment;
};

TEST_F (SupervisedJobTest, APluginThatCrashesWhileLoadingGivesTheErrorResponseAndLeavesNoTemporaryFolder)
{
    const auto job = writeJob (cacheAsTheTestEffect (FixtureEffectVariant::crash));
    test::ProgramRun run (ORBANTIS_EXECUTABLE, work, { "--doctor-job", job.getFullPathName() }, environment, false);

    // Signal 6 is SIGABRT. The child died of it, so the answer has to come from the launching
    // process.
    expectAnsweredWith (run, "Plugin OrbantisFixtureCrash.vst3 in slot A crashed while loading (signal 6).");
}

TEST_F (SupervisedJobTest, AJobProcessKilledWhileAPluginHangsGivesTheErrorResponseAndLeavesNoTemporaryFolder)
{
    const auto job = writeJob (cacheAsTheTestEffect (FixtureEffectVariant::hang));
    test::ProgramRun run (ORBANTIS_EXECUTABLE, work, { "--doctor-job", job.getFullPathName() }, environment, false);

    // Killing only once the module is mapped makes sure the job is inside the plug-in; an earlier
    // kill could hit it before slot A was being loaded.
    const auto child = waitForChildInPlugin (run, FixtureEffectVariant::hang);
    // A process id of 0 would send the signal below to the test's own process group, so the test
    // stops here instead.
    ASSERT_GT (child, 0);
    ::kill (child, SIGKILL);

    expectAnsweredWith (run, "Plugin OrbantisFixtureHang.vst3 in slot A crashed while loading (signal 9).");
}

TEST_F (SupervisedJobTest, APluginThatPassesALimitOfItsJobIsEndedWithTheLimitsMessage)
{
    struct Case
    {
        FixtureEffectVariant variant;
        const char* limits;
        const char* message;
    };

    // The messages name the bundle's file while the plug-in is loading and the plug-in's own name
    // once it renders. In the rendering case the allowance per second of audio is 0, so the
    // message gives the plain 2 s whatever the length of the signal.
    const Case cases[] = {
        { FixtureEffectVariant::hang, R"({"loadingSeconds": 2})",
          "Plugin OrbantisFixtureHang.vst3 in slot A did not finish loading within 2 s." },
        { FixtureEffectVariant::hangInProcess, R"({"renderingSeconds": 2, "renderingSecondsPerAudioSecond": 0})",
          "Plugin Orbantis Fixture Effect in slot A did not finish rendering within 2 s." },
        // Far below what it takes, and its rendering limit far above.
        { FixtureEffectVariant::memoryHungry, R"({"memoryMegabytes": 768})",
          "Plugin Orbantis Fixture Effect in slot A used more than 768 MB of memory while rendering." },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.message);
        // The response of the previous case is still in out/crash. Since the cases expect
        // different messages, an old response left in place would fail the comparison.
        const auto run = startJob (writeJob (cacheAsTheTestEffect (c.variant), c.limits));
        expectAnsweredWith (*run, c.message);
    }
}

TEST_F (SupervisedJobTest, AJobWhoseFiguresPassTheirLimitIsEndedWithTheLimitsMessage)
{
    // Ten distinct figures of 36 megapixels each: far more than the second they are given.
    const auto job = work.getChildFile ("job.json");
    // No plug-in is named, so nothing has to be cached first and the expected message speaks of
    // the job alone.
    job.replaceWithText (R"({"sessionId": "crash", "generateSignal": {"type": "pink_noise", "seconds": 0.5},
                             "limits": {"outputsSeconds": 1},
                             "thesisFigures": [{"template": "fire", "timeReversedVariants": ["auto"],
                                                "cameras": ["front_high", "front_low", "diagonal", "side_low", "side_high"]}],
                             "export": {"width": 6000, "height": 6000, "outDir": ")" + work.getChildFile ("out").getFullPathName() + R"("}})");

    const auto run = startJob (job);
    expectAnsweredWith (*run, "The job did not finish writing its figures and data within 1 s.");
}

TEST_F (SupervisedJobTest, AJobStoppedBySigtermOrSigintWritesThatItWasStopped)
{
    struct Case
    {
        int signal;
        int exitCode; // the signal then does what it does without a job: SIGTERM ends the process
        const char* message;
    };

    // A shell reports a process ended by a signal as 128 plus its number, so SIGTERM gives 128 +
    // 15 = 143, while SIGINT is expected to give 0.
    const Case cases[] = {
        { SIGTERM, 128 + SIGTERM, "The job was stopped (signal 15)." },
        { SIGINT, 0, "The job was stopped (signal 2)." },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.message);
        const auto run = startJob (writeJob (cacheAsTheTestEffect (FixtureEffectVariant::hang)));
        // The hanging variant keeps the job busy, so the signal arrives while there is work to
        // stop. It goes to the launching process, not to the child found here.
        ASSERT_GT (waitForChildInPlugin (*run, FixtureEffectVariant::hang), 0);
        ::kill (run->getPid(), c.signal);

        expectAnsweredWith (*run, c.message, c.exitCode);
    }
}

TEST_F (SupervisedJobTest, AJobWhoseTemporaryFolderIsFullPrintsTheResponseItWrote)
{
    // Declared before the runs, so it is destroyed after them and no job is still using the folder
    // by then.
    const test::ScopedFullFilesystem full (temp.getChildFile ("full"));

    if (! full.isMounted())
        GTEST_SKIP() << full.getProblem();

    // As on a full disk: no file can be written, a folder still can.
    {
        // The stream buffers what it is given, so the byte reaches the disk, and the failure
        // shows, only at the flush. The block closes the stream before the file is deleted.
        juce::FileOutputStream probe (full.getFolder().getChildFile ("probe"));
        probe.writeByte ('x');
        probe.flush();
        EXPECT_TRUE (probe.getStatus().failed());
    }
    // Creating the file can succeed even where writing to it fails, so it is removed to keep it
    // out of the count at the end.
    full.getFolder().getChildFile ("probe").deleteFile();
    ASSERT_TRUE (full.getFolder().getChildFile ("folder").createDirectory());
    full.getFolder().getChildFile ("folder").deleteRecursively();

    // The bundle's metadata is read (in a scanner child, which needs the temporary folder) and
    // cached while there is room; then the job runs with its temporary folder full.
    const auto job = writeJob (juce::File ("/usr/lib/lv2/eg-amp.lv2"));
    {
        const auto first = startJob (job);
        ASSERT_EQ (first->waitForExit (60000), std::optional<int> (0)) << first->getErrors();
    }

    // Set only after the first run has ended, so that run had room for the scan and the next finds
    // the metadata cached.
    environment.set ("TMPDIR", full.getFolder().getFullPathName());
    const auto run = startJob (job);

    ASSERT_EQ (run->waitForExit (60000), std::optional<int> (0)) << run->getErrors();
    const auto responseFile = work.getChildFile ("out/crash/response.json");
    ASSERT_TRUE (responseFile.existsAsFile()) << run->getOutput();
    EXPECT_EQ (run->getOutput(), responseFile.loadFileAsString() + "\n");
    EXPECT_EQ (juce::JSON::parse (responseFile)["status"].toString(), "ok") << run->getOutput();
    EXPECT_EQ (full.getFolder().getNumberOfChildFiles (juce::File::findFilesAndDirectories), 1);
}

TEST_F (SupervisedJobTest, AJobThatEndsNormallyKeepsItsResponseAndLeavesNoTemporaryFolder)
{
    const auto job = writeJob (juce::File ("/usr/lib/lv2/eg-amp.lv2"));
    test::ProgramRun run (ORBANTIS_EXECUTABLE, work, { "--doctor-job", job.getFullPathName() }, environment, false);

    ASSERT_EQ (run.waitForExit (60000), std::optional<int> (0)) << run.getErrors();
    // Checked here and not with expectAnsweredWith, which demands an error status.
    const auto responseFile = work.getChildFile ("out/crash/response.json");
    const auto response = juce::JSON::parse (responseFile);
    EXPECT_EQ (response["status"].toString(), "ok") << response["error"].toString();
    EXPECT_EQ (run.getOutput(), responseFile.loadFileAsString() + "\n");
    EXPECT_EQ (tmp.getNumberOfChildFiles (juce::File::findFilesAndDirectories), 0);
}

// A copy of the test effect's LV2 bundle spoiled as its name says; an "…-index" bundle's first
// port gets the index given.
juce::File makeMalformedBundle (const juce::File& folder, const juce::String& malformation, const juce::String& portIndex)
{
    const auto bundle = folder.getChildFile (malformation + ".lv2");
    EXPECT_TRUE (test::fixtureLv2Bundle().copyDirectoryTo (bundle));
    const auto dsp = bundle.getChildFile ("dsp.ttl");
    const auto manifest = bundle.getChildFile ("manifest.ttl");
    // Read before the branches, since some of them delete or replace the file.
    const auto text = dsp.loadFileAsString();
    // The regular file has to go first, as mkfifo fails on a path that exists. Opening a FIFO to
    // read waits until something opens it to write, and nothing here does.
    const auto replaceWithFifo = [] (const juce::File& file)
    { return file.deleteFile() && ::mkfifo (file.getFullPathName().toRawUTF8(), 0600) == 0; };

    // The first three cases make a plain read go on without end: two wait on a FIFO, and the link
    // to /dev/zero yields zero bytes for ever.
    if (malformation == "fifo-dsp")
        EXPECT_TRUE (replaceWithFifo (dsp));
    else if (malformation == "fifo-manifest")
        EXPECT_TRUE (replaceWithFifo (manifest));
    else if (malformation == "dev-zero-dsp")
        EXPECT_TRUE (dsp.deleteFile() && juce::File ("/dev/zero").createSymbolicLink (dsp, true));
    else if (malformation == "many-prefixes")
    {
        juce::MemoryOutputStream prefixes;

        for (int i = 0; i < 200000; ++i)
            prefixes << "@prefix p" << i << ": <http://example.org/p" << i << "#> .\n";

        // The original text follows the prefixes, so the description of the plug-in is still
        // there, only after 200 000 further lines.
        EXPECT_TRUE (dsp.replaceWithText (prefixes.toString() + text));
    }
    else if (malformation == "deep-manifest")
    {
        // 100 000 blank nodes, each inside the last.
        juce::MemoryOutputStream nested;
        // The addition declares no prefixes of its own, so it stands after the manifest's text and
        // relies on that for rdfs:.
        nested << manifest.loadFileAsString() << "<https://orbantis.org/plugins/OrbantisFixture> rdfs:comment ";

        for (int i = 0; i < 100000; ++i)
            nested << "[ rdfs:comment ";

        nested << "\"x\"";

        // As many brackets are closed as were opened. With two levels the result would read [
        // rdfs:comment [ rdfs:comment "x" ] ], so the syntax is balanced and only the depth is
        // unusual.
        for (int i = 0; i < 100000; ++i)
            nested << " ]";

        nested << " .\n";
        EXPECT_TRUE (manifest.replaceWithText (nested.toString()));
    }
    else
    {
        // A replacement that finds nothing changes nothing and reports nothing; this check keeps
        // an unspoiled bundle from being taken for a malformed one.
        EXPECT_TRUE (text.contains ("lv2:index 0 ;"));
        EXPECT_TRUE (dsp.replaceWithText (text.replace ("lv2:index 0 ;", "lv2:index " + portIndex + " ;")));
    }

    return bundle;
}

TEST_F (SupervisedJobTest, AJobOnAMalformedLv2BundleIsAnsweredWithinItsLimits)
{
    // The index is used only by the "…-index" cases. 2147483648 is one more than a signed 32-bit
    // integer holds, and -2147483648 is the lowest it holds.
    const std::pair<const char*, const char*> malformations[] = {
        { "fifo-dsp", "" },         { "fifo-manifest", "" },  { "dev-zero-dsp", "" },
        { "many-prefixes", "" },    { "deep-manifest", "" },  { "huge-index", "2147483648" },
        { "lowest-index", "-2147483648" }, { "negative-index", "-5" },
    };
    const auto bundles = temp.getChildFile ("bundles");
    bundles.createDirectory();

    for (const auto& [malformation, portIndex] : malformations)
    {
        SCOPED_TRACE (malformation);
        const auto run = startJob (writeJob (makeMalformedBundle (bundles, malformation, portIndex),
                                             R"({"loadingSeconds": 10, "memoryMegabytes": 2048})"));

        ASSERT_EQ (run->waitForExit (120000), std::optional<int> (0)) << run->getErrors();
        const auto responseFile = work.getChildFile ("out/crash/response.json");
        EXPECT_EQ (run->getOutput(), responseFile.loadFileAsString() + "\n");

        const auto response = juce::JSON::parse (responseFile);
        EXPECT_EQ (response["status"].toString(), "error");
        // Any message will do, because the bundles fail in different ways: some may run into a
        // limit, others may be refused outright.
        EXPECT_TRUE (response["error"].toString().isNotEmpty());
        EXPECT_EQ (tmp.getNumberOfChildFiles (juce::File::findFilesAndDirectories), 0);
        // The message is not compared with a fixed text here, so a response left in place could
        // pass for the next case's answer.
        responseFile.deleteFile();
    }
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
        // The size is tested first, so the subtraction cannot go below the start of the data.
        // Decoding the image then catches damage before its end.
        return bytes.getSize() > sizeof (end)
            && std::memcmp ((const char*) bytes.getData() + bytes.getSize() - sizeof (end), end, sizeof (end)) == 0
            && juce::ImageFileFormat::loadFrom (file).isValid();
    }

    if (extension == ".json")
    {
        juce::var parsed;
        // A bare number or string can parse too, so an object or an array is asked for.
        return juce::JSON::parse (text(), parsed).wasOk() && (parsed.isObject() || parsed.isArray());
    }

    if (extension == ".wav")
    {
        juce::WavAudioFormat wav;
        // The reader takes over the released stream, and the true argument has the stream deleted
        // if no reader can be made.
        const std::unique_ptr<juce::AudioFormatReader> reader (wav.createReaderFor (file.createInputStream().release(), true));
        // The header may promise more than was written, so its figures are held against the file's
        // size: 48 000 samples of 2 channels at 24 bits need 48 000 × 2 × 3 = 288 000 bytes, and
        // the header comes on top of that.
        return reader != nullptr && reader->lengthInSamples > 0
            && file.getSize() >= reader->lengthInSamples * reader->numChannels * (reader->bitsPerSample / 8);
    }

    // Every other extension ends up here, not only CSV and text.
    return text().endsWithChar ('\n');
}

TEST_F (SupervisedJobTest, AJobKilledAtAnyMomentLeavesOnlyWholeFilesAndTheNextJobRemovesWhatItLeft)
{
    const auto job = work.getChildFile ("job.json");
    // Two sources, a plug-in, six views and a preview mix give the job many files to write, so the
    // kills have a chance of landing in the middle of one.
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
    // The counter is unsigned, so the difference holds even if it wraps during the run.
    const auto runMilliseconds = (int) (juce::Time::getMillisecondCounter() - start);
    ASSERT_EQ (juce::JSON::parse (runFolder.getChildFile ("response.json"))["status"].toString(), "ok");

    // Hidden files are listed as well, which is why the loop below has to pass over names that
    // begin with a dot.
    const auto everythingIn = [] (const juce::File& folder)
    { return folder.findChildFiles (juce::File::findFiles, true, "*", juce::File::FollowSymlinks::no); };

    for (int moment = 0; moment < 10; ++moment)
    {
        SCOPED_TRACE ("killed at " + juce::String (moment * 10 + 5) + "% of a run");
        auto run = runJob();
        // The moments are 5%, 15% and so on to 95%. With a run of 4000 ms, moment 3 waits 4000 ×
        // 35 / 100 = 1400 ms.
        juce::Thread::sleep (runMilliseconds * (moment * 10 + 5) / 100);

        // The job's own process, the one a user would kill, and with it the child it supervises.
        const auto child = findJobChild (run->getPid());

        // The child was looked up before this, because an orphaned process gets another parent and
        // findJobChild would no longer find it.
        run->kill();
        ASSERT_TRUE (run->waitForExit (test::kGenerousWaitMilliseconds).has_value());

        // The child is 0 when the kill came before it started or after it ended. Passing 0 on
        // would ask about the test's own process group, which exists, and the wait could not
        // succeed.
        if (child > 0)
        {
            // Signal 0 sends nothing and only tells whether the process can still be signalled, so
            // a failing call means that it has gone.
            EXPECT_TRUE (test::waitUntil ([child] { return ::kill (child, 0) != 0; })) << "the job's child ends with it";
        }

        for (const auto& file : everythingIn (runFolder))
        {
            // A name with a leading dot is not a final name, so such a file may be unfinished
            // after a kill.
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
        // Here files with a leading dot are checked as well, unlike after the kills, since a run
        // that ended normally should leave no unfinished file under any name.
        EXPECT_TRUE (isComplete (file)) << file.getFullPathName();
    }

    EXPECT_EQ (tmp.getNumberOfChildFiles (juce::File::findFilesAndDirectories), 0)
        << tmp.findChildFiles (juce::File::findFilesAndDirectories, false).getFirst().getFullPathName();
}
} // namespace
} // namespace orbantis
