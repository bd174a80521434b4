// Opening project packages: the accepted paths, every way a package can fail (each leaving
// the open work exactly as it was), the state an open restores, the readers' leniency, and
// the plug-in slots: trusted, outside the plug-in folders, missing, and their state.
#include "ProjectTestSupport.h"

#include "../plugins/CatalogTestSupport.h"

#include "audio_doctor/engine/TransferAnalysis.h"
#include "support/ChooserDialog.h"
#include "support/FifoRelease.h"
#include "support/Lv2TestBundles.h"
#include "support/PopupMenuLines.h"
#include "support/ScopedEnvironment.h"

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <regex>
#include <thread>

#include <poll.h>
#include <sys/inotify.h>
#include <unistd.h>

namespace orbantis::test
{
namespace
{
// These are bare JSON members without the enclosing braces, because makePackage and the
// malformed-bundle test each put them first inside an object of their own and add further members
// after a comma.
constexpr const char* kProjectTypeMember = R"("schemaVersion": 1, "projectType": "ORBANTIS.AudioDoctor.Project")";
// The name "Kick" differs from the file name DRYA_Kick.wav, so a test that finds an asset called
// "Kick" knows that the name came from the document and not from the file.
constexpr const char* kKickEntry = R"({"slot": "dryA", "label": "DRY A", "name": "Kick", "relativePath": "audio files/DRYA_Kick.wav"})";

// A 16-bit stereo 48 kHz WAV of that many silent frames, sparse: long to the reader, nothing
// on the disk.
bool writeSparseSilentWav (const juce::File& file, int frames)
{
    // One frame is two channels of two bytes, hence 4 bytes. The four-minute file of the tests
    // below has 48000 * 60 * 4 = 11,520,000 frames and so 46,080,000 data bytes, well inside the
    // 32-bit size fields of a WAV header.
    const auto dataBytes = (std::uint32_t) frames * 4;
    juce::MemoryOutputStream header;
    header.write ("RIFF", 4);
    // The RIFF size leaves out its own first 8 bytes: the header is 44 bytes long, so 36 of them
    // count, plus the samples. writeInt and writeShort write little-endian, as WAV needs.
    header.writeInt ((int) (36 + dataBytes));
    header.write ("WAVEfmt ", 8);
    header.writeInt (16);
    // The format chunk, in order: tag 1 for PCM, 2 channels, 48000 frames a second, 48000 * 4 =
    // 192000 bytes a second, 4 bytes a frame and 16 bits a sample. These have to agree with the 4
    // bytes a frame that the data size was worked out from.
    header.writeShort (1);
    header.writeShort (2);
    header.writeInt (48000);
    header.writeInt (48000 * 4);
    header.writeShort (4);
    header.writeShort (16);
    header.write ("data", 4);
    header.writeInt ((int) dataBytes);

    // Only the 44 header bytes are written here. The header already announces the full data size,
    // so the file is not consistent until it has been lengthened below.
    if (! file.replaceWithData (header.getData(), header.getDataSize()))
        return false;

    std::error_code failure;
    // Lengthening a file fills the new part with zeros, which 16-bit PCM reads as silence, and a
    // file system with sparse files stores no blocks for it. The overload with an error code is
    // used so that a full or unwilling file system gives false instead of an exception.
    std::filesystem::resize_file (file.getFullPathName().toStdString(), 44 + (std::uintmax_t) dataBytes, failure);
    return ! failure;
}

// Stands for another instance that shares the plug-in cache: once this process has read the
// bundle's cache file a given number of times, the replacement is moved over it, as that
// instance would record what it found.
class CacheRecordAfterReads
{
public:
    // The file is replaced when the read numbered readsBefore has ended, so 2 lets two whole reads
    // of the old content through. The thread starts in the body, after the watch exists, so that
    // no read made once the constructor has returned can be missed.
    CacheRecordAfterReads (const juce::File& cacheFileToReplace, const juce::File& replacementFile, int readsBefore)
        : cacheFile (cacheFileToReplace), replacement (replacementFile), reads (readsBefore),
          watch (::inotify_init1 (IN_NONBLOCK | IN_CLOEXEC))
    {
        // A constructor cannot use the ASSERT macros, which return from the function. If the watch
        // could not be made, the descriptor is -1, which poll ignores: the thread then only times
        // out until it is stopped, and nothing is replaced.
        EXPECT_GE (watch, 0);
        // The folder is watched and not the file, because events of a watched folder carry the
        // name of the file they concern. IN_CLOSE_NOWRITE comes when a file opened for reading
        // only is closed, so one event stands for one finished read, and writes to the cache are
        // not counted.
        EXPECT_GE (::inotify_add_watch (watch, cacheFile.getParentDirectory().getFullPathName().toRawUTF8(), IN_CLOSE_NOWRITE), 0);
        watcher = std::thread ([this] { run(); });
    }

    // A test that has called finish itself can still let the destructor run: by then the thread is
    // joined and the descriptor is -1, so the second call only returns the same answer.
    ~CacheRecordAfterReads() { finish(); }

    // Stops watching; whether the cache was replaced.
    bool finish()
    {
        // The order matters: the flag lets the loop end, the join waits for that (about one 20 ms
        // poll at most), and only then is the descriptor closed. Closed earlier, its number could
        // be given to another file while the thread still polled it.
        stop = true;

        if (watcher.joinable())
            watcher.join();

        if (watch >= 0)
            ::close (watch);

        watch = -1;
        return replaced;
    }

private:
    void run()
    {
        // The kernel fills the buffer with inotify_event records, so it needs their alignment. One
        // read can return several of them.
        alignas (inotify_event) char events[4096];
        const auto name = cacheFile.getFileName();

        while (! stop && ! replaced)
        {
            // The wait is limited to 20 ms so that a stop request is noticed even when nobody
            // reads the cache. A timeout and an error both lead back to the loop condition.
            pollfd ready { watch, POLLIN, 0 };

            if (::poll (&ready, 1, 20) <= 0)
                continue;

            // A failed read gives -1, with which the loop below does not run at all.
            const auto length = ::read (watch, events, sizeof (events));

            for (ssize_t offset = 0; offset < length;)
            {
                const auto* event = reinterpret_cast<const inotify_event*> (events + offset);
                // Records differ in length: each is a fixed header followed by len bytes of name,
                // padding included. The offset must advance by both, or the next header would be
                // read from the middle of a name.
                offset += (ssize_t) (sizeof (inotify_event) + event->len);

                // Events of the folder itself have no name and are passed over, as are those of
                // other files, before reads is touched. With reads at 2, the first matching close
                // leaves 1 and the second leaves 0 and moves the file. Later closes go below zero,
                // so the move is tried once. A rename within one file system is atomic: a reader
                // sees the old cache or the new one, never a part.
                if (event->len > 0 && name == event->name && --reads == 0)
                    replaced = std::rename (replacement.getFullPathName().toRawUTF8(), cacheFile.getFullPathName().toRawUTF8()) == 0;
            }
        }
    }

    const juce::File cacheFile, replacement;
    // Once the thread runs, it alone touches this counter, which is why it needs no atomic. The
    // two flags below are shared with the thread that calls finish.
    int reads;
    int watch;
    std::atomic<bool> stop { false }, replaced { false };
    // Declared last, so that whatever the thread uses has been initialised before it and is
    // destroyed after it.
    std::thread watcher;
};

// Each test starts with some open work whose settings are far from a fresh workbench, and with its
// description in "before". A refused or cancelled open is then judged by comparing descriptions,
// which shows a change in any setting that the description covers.
class ProjectReaderTest : public ::testing::Test
{
protected:
    // A skip in SetUp also skips the test body, so the tests can rely on the display and on the
    // state set here.
    void SetUp() override
    {
        if (! hasDisplay())
            GTEST_SKIP() << "needs the test display (the questions are alert windows)";

        // Work that is open when a project comes in.
        content.sourceAssets[Content::dryA] = makeAsset ("Work", 0.2);
        // The combo boxes are set without notification so that no change handler runs and alters
        // the other settings made here.
        content.viewCombo.setSelectedId (3, juce::dontSendNotification);
        content.themeCombo.setSelectedId (2, juce::dontSendNotification);
        content.displaySlots = { Content::dryA, Content::dryA, Content::wetA };
        content.previewSolo[0] = true;
        content.mixedRouting = true;
        content.renderRoutes[1] = { false, true, false };
        content.terrainCamera = audio_doctor::sideLowCamera;
        content.cameraCombo.setSelectedId (4, juce::dontSendNotification);
        content.statusLabel.setText ("Working.", juce::dontSendNotification);
        // An open that has to wait for an answer or for a plug-in's trial returns before its
        // outcome is known. A failure after that point arrives through this callback, and the list
        // keeps them in order.
        content.onProjectOpenFailed = [this] (const juce::String& error) { laterFailures.add (error); };
        // Taken last, after the status text, because the description includes the status line:
        // several tests build their expectation by replacing "status Working." in it.
        before = describeWorkbench (content);
    }

    // A package folder with DRYA_Kick.wav, a text file named text.wav and a link out of the
    // package in "audio files", and the document (members after the project type).
    juce::File makePackage (const juce::String& name, const juce::String& members)
    {
        // Making a package again under the same name writes into the same folder and replaces its
        // document, which the loops over many documents below make use of.
        const auto folder = temp.getChildFile (name + ".clz");
        const auto audio = folder.getChildFile ("audio files");
        writeNoiseWav (audio.getChildFile ("DRYA_Kick.wav"));
        audio.getChildFile ("text.wav").replaceWithText ("not audio");
        // The link is created inside the package and points at the file outside it. The flag lets
        // it replace a link left by an earlier package of the same name.
        outside.createSymbolicLink (audio.getChildFile ("link.wav"), true);
        // The members are inserted as they are and not checked, so a caller has to pass valid JSON
        // without a trailing comma if the document is meant to be readable.
        writeDocument (folder, juce::String ("{") + kProjectTypeMember + ", " + members + "}");
        return folder;
    }

    // The function returns nothing because ASSERT_TRUE may only be used in a void function.
    static void writeDocument (const juce::File& folder, const juce::String& text)
    {
        folder.createDirectory();
        ASSERT_TRUE (folder.getChildFile ("project.json").replaceWithText (text));
    }

    // Opens the path; "opened", the error text, or "" when the open waits for an answer. An open
    // that first tries plug-ins in isolated children is waited for.
    juce::String open (const juce::File& path)
    {
        // The error starts with a text that no open produces. A load that fails without setting it
        // then shows up as "(unchanged)" in the comparison, instead of passing for an open that
        // waits.
        juce::String error = "(unchanged)";
        const auto opened = content.loadProjectPackage (path, error);
        // A successful load must have cleared the error as well, for otherwise the starting text
        // would still be there.
        EXPECT_TRUE (! opened || error.isEmpty()) << error;

        if (! opened && error.isEmpty() && content.isWaitingForPluginLoadChecks())
        {
            // The number of failures so far is the index that a new one will get. If the list has
            // grown after the wait, that entry is the result of this open, and if not, the project
            // opened.
            const auto failures = laterFailures.size();
            EXPECT_TRUE (waitForPluginLoadChecks (content));
            return laterFailures.size() > failures ? laterFailures[failures] : juce::String ("opened");
        }

        // An open that waits for a user's answer ends here with its empty error: no plug-in check
        // is running yet at that point, so the branch above was not taken.
        return opened ? juce::String ("opened") : error;
    }

    // The order of these members matters: content is bound to an object that the fixture owns, and
    // "outside" is written into the temporary folder, so each has to follow the member it uses.
    WorkbenchFixture fixture;
    Content& content = *fixture.content;
    TemporaryFolder temp;
    juce::File outside = writeNoiseWav (temp.getChildFile ("outside.wav"));
    juce::String before;
    juce::StringArray laterFailures;
};

TEST_F (ProjectReaderTest, TheDocumentIsTheFolderChildOrTheFileNamed)
{
    // Only these two exist on the disk. The other cases show what the path alone decides.
    temp.getChildFile ("Plain").createDirectory();
    temp.getChildFile ("PROJECT.JSON").replaceWithText ("{}");

    // An existing folder means the project.json in it, and so does a path with a package
    // extension, in any case of letters and even when nothing is there. An existing file, or a
    // path with any other ending, is taken as the document itself.
    const struct
    {
        juce::String given, read;
    } cases[] = {
        { "Plain", "Plain/project.json" },
        { "PROJECT.JSON", "PROJECT.JSON" },
        { "Gone.CLZ", "Gone.CLZ/project.json" },
        { "Old.orbantisdoctor", "Old.orbantisdoctor/project.json" },
        { "notes.txt", "notes.txt" },
    };

    for (const auto& c : cases)
        EXPECT_EQ (Content::projectDocumentFor (temp.getChildFile (c.given)), temp.getChildFile (c.read)) << c.given;
}

TEST_F (ProjectReaderTest, AFailedOpenNamesItsCauseAndLeavesTheWorkbenchAsItWas)
{
    const auto document = [this] (const juce::String& name) { return temp.getChildFile (name + ".clz/project.json").getFullPathName(); };
    const auto audioFile = [this] (const juce::String& name, const juce::String& file)
    { return temp.getChildFile (name + ".clz/audio files/" + file).getFullPathName(); };
    // The slot text goes into the document unchanged, so a case can use an id such as "dryB" or a
    // label such as "WET A". No name is given.
    const auto entry = [] (const juce::String& slot, const juce::String& path)
    { return R"({"slot": ")" + slot + R"(", "relativePath": ")" + path + "\"}"; };

    temp.getChildFile ("Empty.clz").createDirectory();
    writeDocument (temp.getChildFile ("Array.clz"), "[1, 2]");
    writeDocument (temp.getChildFile ("Truncated.clz"), R"({"projectType": "ORBANTIS.AudioDoctor.Project", "audioFiles": [)");
    // A hundred thousand nested arrays would use up the stack of a parser that recurses without a
    // limit. The open has to report this as invalid JSON like any other broken document.
    writeDocument (temp.getChildFile ("Deep.clz"), juce::String::repeatedString ("[", 100000));
    // The project type here differs from the accepted one only in the case of its letters, so it
    // shows that this text is compared exactly, unlike the slot and view texts.
    writeDocument (temp.getChildFile ("Foreign.clz"), R"({"projectType": "orbantis.audiodoctor.project", "audioFiles": []})");

    // The cases go from the document to its entries. In "Missing" the first entry is good and the
    // second is not, so a source already read must not reach the workbench. "Master" is no source
    // slot and is skipped, which leaves nothing to load. The last cases resolve to existing paths
    // that are outside the package or are no file, and the message gives the resolved path and the
    // reason.
    const struct
    {
        juce::File path;
        juce::String expected;
    } cases[] = {
        { temp.getChildFile ("Nothing.clz"), "Audio Doctor project manifest not found: " + document ("Nothing") },
        { temp.getChildFile ("Empty.clz"), "Audio Doctor project manifest not found: " + document ("Empty") },
        { temp.getChildFile ("Array.clz"), "Audio Doctor project manifest is not valid JSON: " + document ("Array") },
        { temp.getChildFile ("Truncated.clz"), "Audio Doctor project manifest is not valid JSON: " + document ("Truncated") },
        { temp.getChildFile ("Deep.clz"), "Audio Doctor project manifest is not valid JSON: " + document ("Deep") },
        { temp.getChildFile ("Foreign.clz"), "This is not an Audio Doctor project: " + document ("Foreign") },
        { makePackage ("NoArray", R"("audioFiles": {})"), "Audio Doctor project has no audioFiles array." },
        { makePackage ("Missing", R"("audioFiles": [)" + juce::String (kKickEntry) + ", " + entry ("dryB", "audio files/Gone.wav") + "]"),
          "Saved project audio file is missing for DRY B. " + audioFile ("Missing", "Gone.wav") + ": no such file." },
        { makePackage ("Text", R"("audioFiles": [)" + entry ("WET A", "audio files/text.wav") + "]"),
          "Could not load WET A from project: Unsupported or unreadable audio file. " + audioFile ("Text", "text.wav")
              + ": no decoder reads it." },
        { makePackage ("Master", R"("audioFiles": [)" + entry ("Master", "audio files/DRYA_Kick.wav") + "]"),
          "Audio Doctor project did not contain any loadable audio files." },
        { makePackage ("Up", R"("audioFiles": [)" + entry ("dryA", "../outside.wav") + "]"),
          "Saved project audio file is missing for DRY A. " + outside.getFullPathName() + ": outside the package." },
        { makePackage ("Absolute", R"("audioFiles": [{"slot": "dryC", "relativePath": ")" + outside.getFullPathName()
                                       + R"(", "projectAudioPath": ")" + outside.getFullPathName() + "\"}]"),
          "Saved project audio file is missing for DRY C. " + outside.getFullPathName() + ": outside the package." },
        { makePackage ("Folder", R"("audioFiles": [)" + entry ("dryB", "audio files") + "]"),
          "Saved project audio file is missing for DRY B. " + temp.getChildFile ("Folder.clz/audio files").getFullPathName()
              + ": a folder, not an audio file." },
        { makePackage ("Link", R"("audioFiles": [)" + entry ("wetB", "audio files/link.wav") + "]"),
          "Saved project audio file is missing for WET B. " + audioFile ("Link", "link.wav")
              + ": a link that leads outside the package." },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.path.getFileName());
        EXPECT_EQ (open (c.path), c.expected);
        // The workbench is not set up again between the cases, so a change left by one failure
        // would fail this comparison for the later ones too. The status line is part of it: this
        // way of opening returns the error and does not display it.
        EXPECT_EQ (describeWorkbench (content), before);
        EXPECT_EQ (findAlert ("Missing Project Plugins"), nullptr);
    }

    // A render's worker uses the plug-in hosts that an open would reset.
    const auto good = makePackage ("Good", R"("audioFiles": [)" + juce::String (kKickEntry) + "]");
    // The flag alone is set and no render runs. The package is a good one, so nothing but the flag
    // can be the reason for the refusal, and it is cleared again before the descriptions are
    // compared.
    content.renderInProgress = true;
    EXPECT_EQ (open (good), "Cannot open a project while a render is running.");
    content.renderInProgress = false;
    EXPECT_EQ (describeWorkbench (content), before);
}

TEST_F (ProjectReaderTest, AnOpenRestoresSourcesDisplaySoloRoutingLayerFitAndView)
{
    // Each member tests a rule of its own: an entry known by its label only, one without a name,
    // an absolute path from another place next to a usable relative one, a display source that
    // does not exist, plug-in slots in odd spelling, and a layer-fit choice that means nothing.
    const auto package = makePackage ("Session", R"(
        "audioFiles": [
            {"slot": "dryA", "name": "Kick", "relativePath": "audio files/DRYA_Kick.wav",
             "projectAudioPath": "/old/place/Session.clz/audio files/DRYA_Kick.wav"},
            {"label": "DRY B", "name": "Snare", "relativePath": "audio files/DRYB_Snare.wav"},
            {"slot": "wetA", "relativePath": "audio files/WETA_Verb.wav"}],
        "displaySlots": [{"index": 1, "slot": "dryB"}, {"index": 2, "source": "wetA"}, {"index": 3, "slot": "bogus"}],
        "previewSolo": {"enabledSlots": ["dryB", "wetC"], "fallbackToDisplaySlotsWhenEmpty": true},
        "renderRouting": {"mode": "controlled", "routes": [
            {"pluginSlot": "A", "inputs": ["dryB", "wetA"]}, {"pluginSlot": " b ", "inputs": ["WET B"]},
            {"pluginSlot": "C", "inputs": ["dryA", "dry_c"]}]},
        "layerFitFusion": {"stem1": "dry b", "stem2": "Off", "stem3": "WET A", "bounce": "nonsense", "figure": "Spatial Image"},
        "view": "ReverbSpace2_5D", "theme": "light", "bandMode": "Mid", "terrainCamera": "Side High",
        "terrainTimeReversed": true, "spatialTimePositionSeconds": 0.125,
        "dodecahedronCrystalYawRadians": 1.25, "dodecahedronCrystalPitchRadians": -0.5)");
    const auto audio = package.getChildFile ("audio files");
    // The document is read only when the package is opened, so the files it names can be added
    // after it was written.
    writeNoiseWav (audio.getChildFile ("DRYB_Snare.wav"), 0.5, 7);
    writeNoiseWav (audio.getChildFile ("WETA_Verb.wav"), 0.5, 9);

    ASSERT_EQ (open (package.getChildFile ("project.json")), "opened");

    EXPECT_EQ (fixture.status(), "Opened Audio Doctor project: Session.clz");
    ASSERT_NE (content.sourceAssets[Content::dryA], nullptr);
    ASSERT_NE (content.sourceAssets[Content::dryB], nullptr);
    ASSERT_NE (content.sourceAssets[Content::wetA], nullptr);
    EXPECT_EQ (content.sourceAssets[Content::dryA]->name, "Kick");
    // The relative path inside the package is what counts. The absolute path in the document leads
    // to a place that is not there, and the open neither uses it nor complains.
    EXPECT_EQ (content.sourceAssets[Content::dryA]->sourcePath, audio.getChildFile ("DRYA_Kick.wav").getFullPathName());
    EXPECT_EQ (content.sourceAssets[Content::dryB]->name, "Snare");
    // An entry without a name takes the name of its file, with the extension.
    EXPECT_EQ (content.sourceAssets[Content::wetA]->name, "WETA_Verb.wav");
    EXPECT_EQ (content.sourceAssets[Content::dryC], nullptr);

    // The unknown third source gives WET B, not the WET A that the open work showed there. A
    // position that cannot be read thus gets a default and does not keep the earlier setting.
    EXPECT_EQ (content.displaySlots, (std::array<Content::SourceSlot, 3> { Content::dryB, Content::wetA, Content::wetB }));
    // The six places are DRY A, B, C and then WET A, B, C. The solo of DRY A from the open work is
    // gone, and WET C may be soloed although the project has no such source.
    EXPECT_EQ (content.previewSolo, (std::array<bool, 6> { false, true, false, false, false, true }));
    EXPECT_FALSE (content.mixedRouting);
    // A route holds only the three DRY inputs. For A the WET input is dropped and DRY B stays. For
    // B the only input was a WET one, so nothing would remain, and the route falls back to DRY A.
    // For C both inputs are taken, "dry_c" included.
    EXPECT_EQ (content.renderRoutes[0], (std::array<bool, 3> { false, true, false }));
    EXPECT_EQ (content.renderRoutes[1], (std::array<bool, 3> { true, false, false }));
    EXPECT_EQ (content.renderRoutes[2], (std::array<bool, 3> { true, false, true }));

    // A source has the id 101 plus its slot number: DRY B is slot 1 and gives 102, WET A is slot 3
    // and gives 104. "Off" is id 2, and the unreadable bounce text gives id 1.
    EXPECT_EQ (content.stemCombos[0].getSelectedId(), 102);
    EXPECT_EQ (content.stemCombos[1].getSelectedId(), 2);
    EXPECT_EQ (content.stemCombos[2].getSelectedId(), 104);
    EXPECT_EQ (content.bounceCombo.getSelectedId(), 1);
    EXPECT_EQ (content.layerFitFigureCombo.getSelectedId(), 3);

    // The view's name carries two settings: ReverbSpace selects id 5, and the ending 2_5D switches
    // the terrain projection on.
    EXPECT_EQ (content.viewCombo.getSelectedId(), 5);
    EXPECT_TRUE (content.terrainProjectionEnabled);
    EXPECT_EQ (content.themeCombo.getSelectedId(), 2);
    EXPECT_EQ (content.bandCombo.getSelectedId(), 3);
    EXPECT_EQ (content.terrainCamera, audio_doctor::sideHighCamera);
    EXPECT_EQ (content.cameraCombo.getSelectedId(), 5);
    EXPECT_TRUE (content.terrainTimeReversed);
    // This value and the two angles below are sums of powers of two, so they pass through the JSON
    // text and the conversion to float without rounding and can be compared exactly.
    EXPECT_EQ (content.spatialTimePositionSeconds, 0.125f);
    EXPECT_EQ (content.crystalYawRadians, 1.25f);
    EXPECT_EQ (content.crystalPitchRadians, -0.5f);

    // The open was given project.json, yet the package remembered is its folder, so that both ways
    // of naming a project lead to the same state.
    EXPECT_EQ (content.lastProjectPackage, package);
    EXPECT_TRUE (content.projectPluginsReviewed);
    EXPECT_EQ (content.importFolder, audio);

    // WET A's transfer group delay is measured against what plug-in slot A is fed: DRY B.
    const auto& wet = *content.sourceAssets[Content::wetA];
    // The document routes DRY B into slot A, so DRY B is the reference although DRY A is loaded as
    // well. Measured against DRY A, the curve would be another one.
    const auto expected = audio_doctor::computeTransferGroupDelay (content.sourceAssets[Content::dryB]->buffer, wet.buffer, 48000.0);
    ASSERT_EQ (wet.groupDelay.size(), expected.size());
    // This has to hold before the middle point is looked up, since an empty curve has no element
    // to index.
    ASSERT_FALSE (expected.empty());
    EXPECT_EQ (wet.groupDelay[expected.size() / 2].y, expected[expected.size() / 2].y);
}

TEST_F (ProjectReaderTest, WithoutDisplaySlotsTheLoadedDrySourcesComeFirst)
{
    // Both WET slots keep their default places. In the first case DRY C is loaded and takes the
    // first place from DRY A. In the second no DRY source is loaded, so the first place stays with
    // DRY A although that is empty.
    const struct
    {
        const char* entries;
        std::array<Content::SourceSlot, 3> shown;
    } cases[] = {
        { R"({"slot": "wetA", "relativePath": "audio files/DRYA_Kick.wav"}, {"slot": "dryC", "relativePath": "audio files/DRYA_Kick.wav"})",
          { Content::dryC, Content::wetA, Content::wetB } },
        { R"({"slot": "wetB", "relativePath": "audio files/DRYA_Kick.wav"})", { Content::dryA, Content::wetA, Content::wetB } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.entries);
        // The second case opens over the first, whose DRY C must no longer count. Otherwise DRY C
        // would still come first.
        ASSERT_EQ (open (makePackage ("Derived", R"("audioFiles": [)" + juce::String (c.entries) + "]")), "opened");
        EXPECT_EQ (content.displaySlots, c.shown);
    }
}

// A long source is decoded on a worker: meanwhile the message loop keeps serving the windows
// under a progress window that names the file, and then the project opens as any other.
TEST_F (ProjectReaderTest, ALongSourceIsReadWhileTheWindowsKeepBeingServed)
{
    const auto package = makePackage ("Long", R"("audioFiles": [{"slot": "dryB", "relativePath": "audio files/Long.wav"}])");
    // Four minutes of sound, long enough for the reading to be still under way when the timer
    // below looks for the progress window.
    constexpr int frames = 48000 * 60 * 4;
    ASSERT_TRUE (writeSparseSilentWav (package.getChildFile ("audio files/Long.wav"), frames));

    // The load is a single call that returns only when the project is open. This timer can
    // therefore fire only if the load itself lets messages be dispatched, so a tick shows that the
    // windows were served.
    struct Watcher : juce::Timer
    {
        void timerCallback() override
        {
            ++ticks;

            // The cast gives null both when nothing is modal and when something other than an
            // alert window is. The text is kept after the window has closed, so that it can be
            // checked once the open has returned.
            if (auto* window = dynamic_cast<juce::AlertWindow*> (juce::Component::getCurrentlyModalComponent()))
                shown = window->getDescription();
        }

        int ticks = 0;
        juce::String shown;
    } watcher;

    watcher.startTimer (10);
    ASSERT_EQ (open (package), "opened");
    watcher.stopTimer();

    EXPECT_GT (watcher.ticks, 0);
    EXPECT_EQ (watcher.shown, "Opening Audio Doctor Project. Opening project: reading Long.wav");
    EXPECT_EQ (juce::Component::getCurrentlyModalComponent(), nullptr);
    // The whole length has to be there, which shows that the decoding was waited for and not cut
    // short when the progress window closed.
    EXPECT_EQ (content.sourceAssets[Content::dryB]->buffer.getNumSamples(), frames);
    EXPECT_EQ (content.statusLabel.getText(), "Opened Audio Doctor project: Long.clz");
}

// An open that begins while a long source is read (a project handed over meanwhile) takes the
// place of the one reading: that one then stops, opening nothing.
TEST_F (ProjectReaderTest, AnOpenBegunWhileALongSourceIsReadTakesItsPlace)
{
    const auto slow = makePackage ("Long", R"("audioFiles": [{"slot": "dryB", "relativePath": "audio files/Long.wav"}])");
    ASSERT_TRUE (writeSparseSilentWav (slow.getChildFile ("audio files/Long.wav"), 48000 * 60 * 4));
    const auto quick = makePackage ("Quick", R"("audioFiles": [)" + juce::String (kKickEntry) + "]");

    // Once the progress window shows that the long source is being read, this starts the second
    // open from inside the first one's message loop, so the first call is still on the stack while
    // the second runs to its end.
    struct HandOver : juce::Timer
    {
        HandOver (Content& c, const juce::File& p) : content (c), package (p) {}

        void timerCallback() override
        {
            if (dynamic_cast<juce::AlertWindow*> (juce::Component::getCurrentlyModalComponent()) == nullptr)
                return;

            // Stopped before the second open begins, because that open may dispatch messages too,
            // and the timer would then start yet another one.
            stopTimer();
            juce::String error;
            opened = content.loadProjectPackage (package, error);
        }

        Content& content;
        juce::File package;
        bool opened = false;
    } handOver (content, quick);

    handOver.startTimer (10);
    // The replaced open returns false with an empty error: it did not open, but it is no failure
    // to be shown to the user either.
    EXPECT_EQ (open (slow), "");
    handOver.stopTimer();

    EXPECT_TRUE (handOver.opened);
    EXPECT_EQ (content.statusLabel.getText(), "Opened Audio Doctor project: Quick.clz");
    EXPECT_EQ (content.lastProjectPackage, quick);
    // DRY B is the only source of the long project, so finding it here would mean that the first
    // open still delivered its result after it had been replaced.
    EXPECT_EQ (content.sourceAssets[Content::dryB], nullptr);
    ASSERT_NE (content.sourceAssets[Content::dryA], nullptr);
    EXPECT_EQ (content.sourceAssets[Content::dryA]->name, "Kick");
    EXPECT_TRUE (laterFailures.isEmpty());
}

TEST_F (ProjectReaderTest, SlotCameraAndViewTextsAreReadLeniently)
{
    // Letter case, spaces, underscores and hyphens make no difference, but the text has to name
    // one slot in full: "dry" without its letter is unknown.
    const struct
    {
        const char* text;
        bool known;
        Content::SourceSlot slot;
    } slots[] = {
        { "dryA", true, Content::dryA }, { "DRY A", true, Content::dryA }, { "dry_a", true, Content::dryA },
        { "Dry-A", true, Content::dryA }, { " wet c ", true, Content::wetC }, { "Master", false, Content::dryB },
        { "", false, Content::dryB },      { "dry", false, Content::dryB },
    };

    for (const auto& c : slots)
    {
        // The slot starts as DRY B, which none of the readable texts stands for. An unknown text
        // has to leave it alone, and a readable one has to change it, so the two cannot be
        // confused.
        auto slot = Content::dryB;
        EXPECT_EQ (Content::sourceSlotFromId (c.text, slot), c.known) << c.text;
        EXPECT_EQ (slot, c.slot) << c.text;
    }

    // Entries for the same slot: the later one wins; "Master" is skipped without a word.
    const auto package = makePackage ("Slots", R"("audioFiles": [
        {"slot": "DRY A", "name": "First", "relativePath": "audio files/DRYA_Kick.wav"},
        {"slot": "Master", "name": "Bus", "relativePath": "audio files/DRYA_Kick.wav"},
        {"slot": "Dry-A", "name": "Second", "relativePath": "audio files/DRYA_Kick.wav"}])");
    ASSERT_EQ (open (package), "opened");
    EXPECT_EQ (content.sourceAssets[Content::dryA]->name, "Second");
    EXPECT_EQ (fixture.status(), "Opened Audio Doctor project: Slots.clz");

    // The numbers are those of the camera, and the combo box has ids one higher because an id of 0
    // means that nothing is selected. The case after FRONT_LOW and the one after "front high"
    // expect camera 2, so an unreadable or null text gives that default and not the camera of the
    // previous project.
    const struct
    {
        const char* members;
        int camera;
    } cameras[] = {
        { R"("terrainCamera": "Side High")", 4 }, { R"("terrainCamera": "side-high")", 4 },
        { R"("terrainCamera": "FRONT_LOW")", 1 }, { R"("terrainCamera": "sideways")", 2 },
        { R"("terrainCamera": "front high")", 0 }, { R"("terrainCamera": null)", 2 },
    };

    for (const auto& c : cameras)
    {
        ASSERT_EQ (open (makePackage ("Camera", R"("audioFiles": [)" + juce::String (kKickEntry) + "], " + c.members)), "opened");
        EXPECT_EQ ((int) content.terrainCamera, c.camera) << c.members;
        EXPECT_EQ (content.cameraCombo.getSelectedId(), c.camera + 1) << c.members;
    }

    // A plain view name leaves the projection off and one ending in 2_5D turns it on, unless the
    // document says otherwise in a member of its own. The last four open view 8, and three of them
    // also name a figure: 3, 4 or 5. An unknown view gives view 1.
    const struct
    {
        const char* members;
        int view, figure;
        bool projection;
    } views[] = {
        { R"("view": "SpectrumOverlay")", 1, 2, false },
        { R"("view": "Nonsense")", 1, 2, false },
        { R"("view": " transientenvelope ")", 2, 2, false },
        { R"("view": "SpectrogramABC2_5D")", 4, 2, true },
        { R"("view": "ReverbSpace2_5D", "terrainProjectionEnabled": false)", 5, 2, false },
        { R"("view": "ReverbSpace")", 5, 2, false },
        { R"("view": "SpatialImage")", 7, 2, false },
        { R"("view": "LayerFitSpatialImage")", 8, 3, false },
        { R"("view": "CriticalBandCrystal")", 8, 4, false },
        { R"("view": "DodecahedronCrystal")", 8, 5, false },
        { R"("view": "LayerFitFusion")", 8, 2, false },
    };

    for (const auto& c : views)
    {
        // This selects figure 2 in each case. A figure other than 2 can then only come from the
        // view's name, which shows that the name has the last word, while "LayerFitFusion" leaves
        // the choice here as it is.
        const auto layerFit = R"("layerFitFusion": {"figure": "Time-Frequency Terrain"}, )";
        ASSERT_EQ (open (makePackage ("View", R"("audioFiles": [)" + juce::String (kKickEntry) + "], " + layerFit + c.members)),
                   "opened");
        EXPECT_EQ (content.viewCombo.getSelectedId(), c.view) << c.members;
        EXPECT_EQ (content.layerFitFigureCombo.getSelectedId(), c.figure) << c.members;
        EXPECT_EQ (content.terrainProjectionEnabled, c.projection) << c.members;
    }
}

//==============================================================================
// Plug-in slots

class ProjectPluginTest : public ProjectReaderTest
{
protected:
    // A project with DRY A and the plug-in snapshots given as members.
    juce::File makePluginPackage (const juce::String& pluginMembers)
    {
        // The Kick entry is needed even where a test is about plug-ins only, since a project
        // without a loadable audio file is refused.
        return makePackage ("Plugins", R"("audioFiles": [)" + juce::String (kKickEntry) + "], " + pluginMembers);
    }

    // The in-tree effect copied outside the plug-in folders.
    juce::File copyFixtureOutside()
    {
        // The bundle keeps its own file name, because a VST3 host looks for the binary inside a
        // bundle by that name.
        const auto copy = temp.getChildFile ("elsewhere").getChildFile (fixtureVst3Bundle().getFileName());
        EXPECT_TRUE (fixtureVst3Bundle().copyDirectoryTo (copy));
        return copy;
    }

    // The extra text has to begin with a comma, as it continues the same JSON object. The location
    // is not escaped, which holds as long as the path has no quote or backslash.
    static juce::String snapshot (const juce::String& location, const juce::String& extra = {})
    {
        return R"({"slot": "A", "name": "Orbantis Fixture Effect", "format": "VST3", "fileOrIdentifier": ")" + location + "\""
             + extra + "}";
    }

    static float parameterValue (const PluginHost& host, int index)
    {
        // Normalised values lie between 0 and 1, so -1 cannot equal an expected value: a host
        // without an instance fails the comparison instead of crashing the test.
        return host.editableInstance != nullptr ? host.editableInstance->getParameters()[index]->getValue() : -1.0f;
    }
};

TEST_F (ProjectPluginTest, PluginsOfThePluginFoldersLoadWithoutAQuestionAndTheirGainsClamped)
{
    const auto description = lspCompressorDescription();
    const auto lsp = [&] (const juce::String& slot, double gain)
    {
        // The document names the LV2 bundle by its path, and the identifier string says which of
        // its plug-ins is meant. What the host reports after loading is the plug-in's URI.
        return R"({"slot": ")" + slot + R"(", "name": "Compressor", "format": "LV2", "fileOrIdentifier": ")"
             + lspBundle().getFullPathName() + R"(", "pluginIdentifier": ")" + description.createIdentifierString()
             + R"(", "outputGainDb": )" + juce::String (gain) + R"(, "rendered": true, "latencySamples": 64, "tailSeconds": 1.5})";
    };

    ASSERT_EQ (open (makePluginPackage (R"("pluginA": )" + lsp ("A", 30.0) + R"(, "pluginB": )" + lsp ("B", -40.0)
                                        + R"(, "pluginC": null)")),
               "opened");

    EXPECT_EQ (fixture.status(), "Opened Audio Doctor project: Plugins.clz");
    EXPECT_EQ (findAlert ("Untrusted Project Plugins"), nullptr);

    // Slots A and B load the same plug-in, each in a host of its own. The latency and the tail
    // have to be those the document gives for the rendered WET, 64 samples and 1.5 s.
    for (const auto slot : { Content::pluginA, Content::pluginB })
    {
        const auto& host = content.primaryHosts[(size_t) slot];
        ASSERT_TRUE (host.pluginLoaded);
        EXPECT_EQ (host.loadedDescription.fileOrIdentifier, juce::String (kLspCompressorUri));
        EXPECT_EQ (content.renderedDescriptions[(size_t) slot].fileOrIdentifier, juce::String (kLspCompressorUri));
        EXPECT_TRUE (content.wetRendered[(size_t) slot]);
        EXPECT_EQ (content.wetLatencySamples[(size_t) slot], 64);
        EXPECT_EQ (content.wetTailSeconds[(size_t) slot], 1.5);
    }

    // The document asks for +30 dB and -40 dB, both out of range, and each is moved to the nearest
    // end: +24 dB and -24 dB.
    EXPECT_EQ (content.outputGainDb[0], 24.0);
    EXPECT_EQ (content.outputGainDb[1], -24.0);
    EXPECT_FALSE (content.primaryHosts[2].pluginLoaded);
}

// Another instance that shares the plug-in cache may record a test run in it at any moment,
// also while an open decides whether to wait for one: the open then opens, or waits for the
// run it started, and never says that it waits when nothing is left to wait for.
TEST_F (ProjectPluginTest, ATestRunRecordedByAnotherInstanceMeanwhileLeavesTheOpenOpenedOrWaiting)
{
    using kestrin::plugins::Catalog;
    // With the home folder moved, ~/.vst3 of the temporary home is a plug-in folder. The bundle
    // copied there raises no question about its origin, so the open goes straight on to deciding
    // about a test run.
    const ScopedEnvironment homeVariable { "HOME", temp.getChildFile ("home").getFullPathName() };
    // The private cache starts empty, so no verdict from an earlier run of this effect can make
    // the test run unnecessary.
    const kestrin::plugins::test::ScopedCacheFolder cache (temp.getChildFile ("cache"));
    const auto bundle = kestrin::plugins::test::copyBundle (fixtureVst3Bundle(), temp.getChildFile ("home/.vst3"));
    std::vector<juce::PluginDescription> descriptions;
    juce::String error;
    // Inspecting the bundle reads its metadata and leaves the cache file that the lines below
    // load. It does not try the effect, so that file carries no verdict.
    ASSERT_TRUE (Catalog::inspectBundle (bundle, descriptions, error, {})) << error;
    ASSERT_EQ (descriptions.size(), 1u);

    // The bundle's cache as this instance first reads it (never tried), and as the other
    // instance leaves it once its test run has passed.
    const auto cacheFile = Catalog::cacheFile (bundle);
    const auto untried = cacheFile.loadFileAsString();
    const auto tried = juce::parseXML (untried);
    ASSERT_NE (tried, nullptr);
    // The two versions of the cache differ only in this element: it names the plug-in by its
    // identifier string and says that its run has passed.
    auto* trial = tried->createNewChildElement ("TRIAL");
    trial->setAttribute ("plugin", descriptions.front().createIdentifierString());
    trial->setAttribute ("verdict", "passed");

    const auto package = makePluginPackage (R"("pluginA": )" + snapshot (bundle.getFullPathName()));
    const auto replacement = temp.getChildFile ("tried.xml");
    int recordedDuringOpens = 0;

    // Where the replacement falls within the open depends on how the threads are scheduled, so the
    // attempt is repeated, and both outcomes are accepted each time.
    for (int attempt = 0; attempt < 12; ++attempt)
    {
        SCOPED_TRACE (attempt);
        // Both files are written anew for each attempt, because the rename has used up the
        // replacement and left the cache with a verdict. They are under the same temporary folder,
        // without which the rename could fail across file systems.
        ASSERT_TRUE (cacheFile.replaceWithText (untried));
        ASSERT_TRUE (replacement.replaceWithText (tried->toString()));
        bool opened = false;

        {
            // Right after the open has read whether the effect was tried (the cache and then its
            // verdict), the other instance's record replaces the cache.
            CacheRecordAfterReads other (cacheFile, replacement, 2);
            opened = content.loadProjectPackage (package, error);
            // The watcher is finished before the outcome is looked at, so the cache cannot change
            // again under the checks that follow.
            recordedDuringOpens += other.finish() ? 1 : 0;
        }

        if (opened)
        {
            EXPECT_TRUE (fixture.status().startsWith ("Opened Audio Doctor project: Plugins.clz")) << fixture.status();
            continue;
        }

        // Not opened, without an error and without a running check would leave the user with a
        // project that never opens. These two lines are what rules that state out.
        ASSERT_EQ (error, "");
        ASSERT_TRUE (content.isWaitingForPluginLoadChecks()) << "the open says it waits; status: " << fixture.status();

        // Cancelled, the run leaves no verdict in this process: the next attempt starts untried.
        content.cancelRenderButton.triggerClick();
        ASSERT_TRUE (waitForPluginLoadChecks (content));
        EXPECT_TRUE (fixture.status().startsWith ("Opened Audio Doctor project: Plugins.clz")) << fixture.status();
    }

    // If the file had not been replaced during a single open, the loop would have passed without
    // meeting the situation it is about.
    EXPECT_GT (recordedDuringOpens, 0);
    EXPECT_TRUE (laterFailures.isEmpty()) << laterFailures.joinIntoString (" | ");
}

TEST_F (ProjectPluginTest, CodeFromOutsideThePluginFoldersWaitsForTheUsersWord)
{
    const auto bundle = copyFixtureOutside();

    // The state the project carries: gain 2 (normalised 0.5).
    PluginHost source;
    // The state comes from a separate host that loads the effect from its usual place, so the
    // workbench's own host has not been touched and can get the gain only from the project.
    juce::String error;
    ASSERT_TRUE (source.loadPluginFromFile (fixtureVst3Bundle(), error)) << error;
    setFixtureParameter (source, audio_doctor::kTracedEffectGainIndex, 2.0f);
    juce::MemoryBlock state;
    ASSERT_TRUE (source.captureCurrentState (state, error)) << error;

    // The state is written in the text form of JUCE's MemoryBlock: the number of bytes, a dot and
    // then the encoded data.
    const auto package = makePluginPackage (R"("pluginA": )" + snapshot (bundle.getFullPathName(), R"(, "pluginStateBase64": ")"
                                                                                                     + state.toBase64Encoding() + "\""));

    // Skipping comes first on purpose: the second open of the same package must ask again, so an
    // earlier refusal is not remembered as the answer.
    for (const auto* answer : { "Skip Plugins", "Load Plugins" })
    {
        SCOPED_TRACE (answer);
        // Taken anew in each round, because the first round ends with the project open and the
        // fixture's own description no longer fits.
        const auto beforeOpen = describeWorkbench (content);
        EXPECT_EQ (open (package), "");

        auto* alert = waitForAlert ("Untrusted Project Plugins");
        ASSERT_NE (alert, nullptr);
        // The whole message is compared, since this is what the user decides by: it has to name
        // the project, the slot, the plug-in with its format and the exact place the code would
        // come from.
        EXPECT_EQ (alertMessage (*alert), package.getFullPathName()
                                              + "\n\nThis project asks to load plugin code from outside the plugin folders:\n\n"
                                          "Plugin A - Orbantis Fixture Effect (VST3): " + bundle.getFullPathName()
                                              + "\n\nLoad them only if you trust where this project came from.");

        // Nothing changes, and no plug-in code runs, before the answer.
        EXPECT_FALSE (content.primaryHosts[0].pluginLoaded);
        EXPECT_EQ (describeWorkbench (content), beforeOpen);

        ASSERT_TRUE (answerAlert ("Untrusted Project Plugins", answer));
        // This is asked after both answers. Loading has to wait for the effect's test run, and
        // after skipping there must be nothing left that keeps the project from opening.
        ASSERT_TRUE (waitForPluginLoadChecks (content));
        ASSERT_NE (content.sourceAssets[Content::dryA], nullptr);
        EXPECT_EQ (content.sourceAssets[Content::dryA]->name, "Kick");
    }

    // The second answer loaded it, with its state.
    const auto& host = content.primaryHosts[0];
    ASSERT_TRUE (host.pluginLoaded);
    EXPECT_EQ (host.loadedBundlePath, bundle.getFullPathName());
    // Gain 2 is 0.5 when normalised. Finding it here shows that the saved state was applied after
    // the plug-in had loaded.
    EXPECT_EQ (parameterValue (host, audio_doctor::kTracedEffectGainIndex), 0.5f);
    EXPECT_EQ (fixture.status(), "Opened Audio Doctor project: Plugins.clz");
    EXPECT_TRUE (laterFailures.isEmpty());
}

// A project's plug-in that hangs in its first test run: the open waits for it with the window
// painting and the status saying what is tried, leaves the open work as it was meanwhile,
// and opens the project without it, saying that it did not answer.
TEST_F (ProjectPluginTest, APlugInThatHangsInItsTestRunIsWaitedForWithTheWindowPainting)
{
    // Long enough to watch the window while it waits; then the limit is cut short.
    const kestrin::plugins::test::ScopedTrialTimeLimit limit (600000);
    // The copy lies outside the plug-in folders, so the question about its origin comes before the
    // test run, and the run starts only with the answer.
    const auto copy = temp.getChildFile ("hanging").getChildFile (fixtureVst3Bundle (FixtureEffectVariant::hangInProcess).getFileName());
    ASSERT_TRUE (fixtureVst3Bundle (FixtureEffectVariant::hangInProcess).copyDirectoryTo (copy));
    const auto package = makePluginPackage (R"("pluginA": )" + snapshot (copy.getFullPathName()));
    PaintsWhileTesting watch (content);

    EXPECT_EQ (open (package), "");
    ASSERT_TRUE (answerAlert ("Untrusted Project Plugins", "Load Plugins"));
    ASSERT_TRUE (content.isWaitingForPluginLoadChecks());
    // Only the beginning is compared, since the text goes on in the bracket with a part that is
    // not fixed.
    EXPECT_TRUE (fixture.status().startsWith ("Opening Plugins.clz, Plugin A: testing Orbantis Fixture Effect (VST3) in an "
                                              "isolated run before it loads ("))
        << fixture.status();
    ASSERT_NE (content.sourceAssets[Content::dryA], nullptr);
    EXPECT_EQ (content.sourceAssets[Content::dryA]->name, "Work"); // the open work is untouched so far

    // Several paints and at least two recorded statuses are needed: one of each could still come
    // from before the wait, whereas more show that the window goes on painting and the status is
    // being renewed.
    ASSERT_TRUE (dispatchMessagesUntil ([&] { return watch.getPaints() >= 5 && watch.getStatuses().size() >= 2; }, 120000))
        << watch.getPaints() << " paints; " << watch.getStatuses().joinIntoString (" | ");
    EXPECT_TRUE (content.isWaitingForPluginLoadChecks());

    // The limit is changed while the run is already under way, so the running wait has to look at
    // it again and not only at its start.
    kestrin::plugins::Catalog::setTrialTimeLimit (1);
    ASSERT_TRUE (waitForPluginLoadChecks (content));
    // The number of seconds depends on how long the window was watched, so any number is accepted.
    // The rest of the status has to match from its first to its last character.
    const std::regex opened ("Opened Audio Doctor project: Plugins\\.clz \\| Plugin A could not load: Orbantis Fixture Effect "
                             "did not answer within [0-9]+ s while loading in a test run; not loaded");
    EXPECT_TRUE (std::regex_match (fixture.status().toStdString(), opened)) << fixture.status();
    EXPECT_FALSE (content.primaryHosts[0].pluginLoaded);
    ASSERT_NE (content.sourceAssets[Content::dryA], nullptr);
    // The plug-in's failure does not cost the user the project: its audio has now replaced the
    // open work.
    EXPECT_EQ (content.sourceAssets[Content::dryA]->name, "Kick");
    EXPECT_TRUE (laterFailures.isEmpty());

    // Cancel stops waiting: the project opens without the plug-in.
    const auto again = temp.getChildFile ("again").getChildFile (copy.getFileName());
    // A copy in another place has had no test run yet, so the second project has to start one,
    // which can then be cancelled.
    ASSERT_TRUE (copy.copyDirectoryTo (again));
    const auto second = makePackage ("Again", R"("audioFiles": [)" + juce::String (kKickEntry) + R"(], "pluginA": )"
                                                  + snapshot (again.getFullPathName()));
    // With the limit long again, the run cannot end by itself within the short wait below, so only
    // the cancel can have ended it.
    kestrin::plugins::Catalog::setTrialTimeLimit (600000);
    EXPECT_EQ (open (second), "");
    ASSERT_TRUE (answerAlert ("Untrusted Project Plugins", "Load Plugins"));
    ASSERT_TRUE (content.isWaitingForPluginLoadChecks());
    content.cancelRenderButton.triggerClick();
    ASSERT_TRUE (waitForPluginLoadChecks (content, 10000));
    // A cancelled run is reported in other words than one that did not answer, so the user can
    // tell a choice of their own from a fault of the plug-in.
    EXPECT_EQ (fixture.status(), "Opened Audio Doctor project: Again.clz | Plugin A not loaded: its test run was cancelled");
}

TEST_F (ProjectPluginTest, SkippedCodeLeavesTheSlotEmptyWithAWarning)
{
    const auto package = makePluginPackage (R"("pluginA": )" + snapshot (copyFixtureOutside().getFullPathName()));
    EXPECT_EQ (open (package), "");
    ASSERT_TRUE (answerAlert ("Untrusted Project Plugins", "Skip Plugins"));

    // Nothing has to be waited for here: when no code is to be loaded, the answer itself completes
    // the open.
    EXPECT_FALSE (content.primaryHosts[0].pluginLoaded);
    EXPECT_EQ (fixture.status(), "Opened Audio Doctor project: Plugins.clz | Plugin A not loaded: outside the plugin folders");
}

TEST_F (ProjectPluginTest, ABrokenStateWarnsAndReplaysTheParameterRows)
{
    // The state is unusable, as its byte count is negative, so the rows have to serve. Row 0
    // matches by index and name. Row 7 declares its name unavailable and uses the other spelling
    // of the value, and both are accepted. Row 3 has a name that the parameter at that index does
    // not have, and row 4 has no value, so neither is applied. Row 5 stands in the changed list
    // only.
    const auto rows = R"(, "pluginStateBase64": "-1.abc", "parameters": [
        {"index": 0, "id": "param_00", "name": "Gain", "normalizedValue": 0.75},
        {"index": 7, "id": "param_07", "name": "", "nameUnavailable": true, "normalisedValue": 0.25},
        {"index": 3, "id": "param_03", "name": "No Such Parameter", "normalizedValue": 0.9},
        {"index": 4, "id": "param_04", "name": "Inert 04"}],
        "changedParameters": [{"index": 5, "id": "param_05", "name": "INERT 05", "normalizedValue": 1.0}])";
    const auto package = makePluginPackage (R"("pluginA": )" + snapshot (copyFixtureOutside().getFullPathName(), rows));
    EXPECT_EQ (open (package), "");
    ASSERT_TRUE (answerAlert ("Untrusted Project Plugins", "Load Plugins"));
    ASSERT_TRUE (waitForPluginLoadChecks (content));

    const auto& host = content.primaryHosts[0];
    ASSERT_TRUE (host.pluginLoaded);
    EXPECT_EQ (fixture.status(), "Opened Audio Doctor project: Plugins.clz | Plugin A state is not valid base64.");
    EXPECT_NEAR (parameterValue (host, 0), 0.75f, 1.0e-6f);
    EXPECT_NEAR (parameterValue (host, 7), 0.25f, 1.0e-6f);
    // The parameters of the three rows that are not replayed stay at exactly 0. The values 0.9 and
    // 1.0 in the document would be plain to see if they had been applied.
    EXPECT_EQ (parameterValue (host, 3), 0.0f);
    EXPECT_EQ (parameterValue (host, 4), 0.0f);
    EXPECT_EQ (parameterValue (host, 5), 0.0f);

    // The changed-parameter list follows the replayed values.
    ASSERT_EQ (host.changedParameterRows.size(), 2u);
    EXPECT_EQ (host.changedParameterRows[0].index, 0);
    EXPECT_EQ (host.changedParameterRows[1].index, 7);
}

TEST_F (ProjectPluginTest, MissingPluginsAreAskedAboutAndCancelLeavesEverything)
{
    // Slot C has no name and no format, so the message has to fall back on its identifier. That
    // identifier is not a path at all, which must count as missing and not as an unreadable
    // document.
    const auto members = R"("pluginB": {"slot": "B", "name": "Gone", "format": "VST3", "fileOrIdentifier": "/nowhere/Gone.vst3"},
                            "pluginC": {"slot": "C", "name": "", "fileOrIdentifier": "AudioUnit:aufx,abcd,Manu"})";
    const auto package = makePluginPackage (members);

    EXPECT_EQ (open (package), "");
    auto* alert = waitForAlert ("Missing Project Plugins");
    ASSERT_NE (alert, nullptr);
    EXPECT_EQ (alertMessage (*alert), package.getFullPathName()
                                          + "\n\nThis project references 2 plugin slots that are not available on this computer:\n\n"
                                      "Plugin B - Gone (VST3)\nPlugin C - AudioUnit:aufx,abcd,Manu\n\n"
                                      "Open the project with 2 fewer plugin slots? DRY and WET audio files are stored inside "
                                      "the project and will not be changed.");
    ASSERT_TRUE (answerAlert ("Missing Project Plugins", "Cancel"));

    EXPECT_EQ (fixture.status(), "Open project cancelled.");
    // Cancelling may change the status line and nothing else, so the expected description is the
    // earlier one with just that line replaced.
    EXPECT_EQ (describeWorkbench (content), before.replace ("status Working.", "status Open project cancelled."));

    EXPECT_EQ (open (package), "");
    ASSERT_TRUE (answerAlert ("Missing Project Plugins", "Open Anyway"));
    // Each missing plug-in gives a warning of its own. The first follows the project's name after
    // a bar, and further ones are separated by semicolons.
    EXPECT_EQ (fixture.status(), "Opened Audio Doctor project: Plugins.clz | Plugin B not found: /nowhere/Gone.vst3 ; "
                                 "Plugin C not found: AudioUnit:aufx,abcd,Manu");
    EXPECT_FALSE (content.primaryHosts[1].pluginLoaded);
    EXPECT_TRUE (laterFailures.isEmpty());
}

// A question closed without an answer, by Escape or by its window's close, is its Cancel: the
// open work stays as it was. Its Skip Plugins would have opened the project.
TEST_F (ProjectPluginTest, AQuestionClosedWithoutAnAnswerIsItsCancel)
{
    const auto untrusted = makePluginPackage (R"("pluginA": )" + snapshot (copyFixtureOutside().getFullPathName()));
    // The snapshot has neither a slot nor a format. The member's key, pluginB, is enough to tell
    // which slot is meant.
    const auto missing = makePackage ("Missing", R"("audioFiles": [)" + juce::String (kKickEntry)
                                                     + R"(], "pluginB": {"name": "Gone", "fileOrIdentifier": "/nowhere/Gone.vst3"})");
    const std::pair<juce::File, const char*> questions[] = { { untrusted, "Untrusted Project Plugins" },
                                                             { missing, "Missing Project Plugins" } };

    for (const auto& [package, title] : questions)
    {
        // Both ways of closing are tried for both questions, four rounds in all. Each has to leave
        // the work as it was, so the same starting description serves for all of them.
        for (const auto byEscape : { true, false })
        {
            SCOPED_TRACE (juce::String (title) + (byEscape ? ", Escape" : ", its close"));
            EXPECT_EQ (open (package), "");
            auto* alert = waitForAlert (title);
            ASSERT_NE (alert, nullptr);

            // As the window's peer delivers them.
            auto& window = static_cast<juce::Component&> (*alert);

            // The handlers are called through the Component base class, where both are public, and
            // virtual dispatch takes the call to the alert window's own versions.
            if (byEscape)
                window.keyPressed (juce::KeyPress (juce::KeyPress::escapeKey));
            else
                window.userTriedToCloseWindow();

            ASSERT_TRUE (dispatchMessagesUntil ([&] { return findAlert (title) == nullptr; }));
            EXPECT_EQ (fixture.status(), "Open project cancelled.");
            EXPECT_EQ (describeWorkbench (content), before.replace ("status Working.", "status Open project cancelled."));
            // For the question about untrusted code, a closing that was taken for consent would
            // show here as a test run under way.
            EXPECT_FALSE (content.isWaitingForPluginLoadChecks());
        }
    }

    EXPECT_TRUE (laterFailures.isEmpty());
}

// A new open withdraws the question an earlier one still waits on, as its Cancel, at once:
// answering it can no longer replace what the new open opened, and its Cancel does not
// overwrite the new open's status.
TEST_F (ProjectPluginTest, ANewOpenWithdrawsAnEarlierOpensQuestion)
{
    const auto first = makePluginPackage (R"("pluginB": {"name": "Gone", "fileOrIdentifier": "/nowhere/Gone.vst3"})");
    const auto second = makePackage ("Second", R"("audioFiles": [)" + juce::String (kKickEntry) + "]");
    const auto third = makePackage ("Third", R"("audioFiles": [)" + juce::String (kKickEntry)
                                                 + R"(], "pluginA": {"name": "Lost", "fileOrIdentifier": "/nowhere/Lost.vst3"})");

    EXPECT_EQ (open (first), "");
    ASSERT_NE (waitForAlert ("Missing Project Plugins"), nullptr);
    // This project has no plug-ins and opens within the call. The question is looked for directly
    // afterwards, before any message is dispatched, so the open itself must have removed it.
    EXPECT_EQ (open (second), "opened");
    EXPECT_EQ (findAlert ("Missing Project Plugins"), nullptr);
    EXPECT_EQ (fixture.status(), "Opened Audio Doctor project: Second.clz");

    // The withdrawn box's callback comes with the messages posted before this one.
    bool delivered = false;
    // Messages are delivered in the order they were posted, so when this one arrives, a callback
    // posted by the withdrawn box has already run. The status is then checked a second time, since
    // that callback is what could have overwritten it.
    juce::MessageManager::callAsync ([&delivered] { delivered = true; });
    ASSERT_TRUE (dispatchMessagesUntil ([&] { return delivered; }));
    EXPECT_EQ (fixture.status(), "Opened Audio Doctor project: Second.clz");

    // A new open with a question of its own: only its question waits, naming its project.
    EXPECT_EQ (open (first), "");
    // The first question has to be on the screen before the third project is opened, or there
    // would be nothing for that open to withdraw.
    ASSERT_NE (waitForAlert ("Missing Project Plugins"), nullptr);
    EXPECT_EQ (open (third), "");
    auto* alert = waitForAlert ("Missing Project Plugins");
    ASSERT_NE (alert, nullptr);
    // Both questions have the same title, so only the message can tell them apart: it begins with
    // the path of the project it belongs to. With a single missing plug-in the text also has to
    // use the singular.
    EXPECT_TRUE (alertMessage (*alert).startsWith (third.getFullPathName() + "\n\nThis project references 1 plugin slot "))
        << alertMessage (*alert);
    ASSERT_TRUE (answerAlert ("Missing Project Plugins", "Open Anyway"));
    // If the first project's question were still there, it would be found now under the same
    // title.
    EXPECT_EQ (findAlert ("Missing Project Plugins"), nullptr);
    EXPECT_EQ (fixture.status(), "Opened Audio Doctor project: Third.clz | Plugin A not found: /nowhere/Lost.vst3");
    EXPECT_EQ (content.lastProjectPackage, third);
    EXPECT_TRUE (laterFailures.isEmpty());
}

TEST_F (ProjectPluginTest, AnAnswerThatArrivesDuringARenderOpensNothing)
{
    const auto package = makePluginPackage (R"("pluginB": {"name": "Gone", "fileOrIdentifier": "/nowhere/Gone.vst3"})");
    EXPECT_EQ (open (package), "");
    ASSERT_NE (waitForAlert ("Missing Project Plugins"), nullptr);

    // The render begins after the question was asked, so the check made at the start of the open
    // has already passed. It has to be made again when the answer arrives, because opening would
    // reset the hosts the render is using.
    content.renderInProgress = true;
    ASSERT_TRUE (answerAlert ("Missing Project Plugins", "Open Anyway"));
    content.renderInProgress = false;

    // The load returned long before, so its error argument can no longer carry this message and
    // the callback has to. The status line still reads "Working.", as the comparison below shows.
    EXPECT_EQ (laterFailures, juce::StringArray ("Cannot open a project while a render is running."));
    EXPECT_EQ (describeWorkbench (content), before);
}
// The export menu's open, as a user on this computer opens a package (a folder): a chooser in
// the projects folder, whose package opens exactly as one named on the command line.
TEST_F (ProjectPluginTest, TheExportMenuOpensAChosenPackageAsTheCommandLineDoes)
{
    // The numbers before the texts are the item ids, and the 3 is the one that the test later
    // hands to the menu's handler in place of a click.
    EXPECT_EQ (describeMenu (content.makeExportMenu()),
               juce::StringArray ({ "1 Export figure + data", "---", "2 Save Audio Doctor project...", "---",
                                    "3 Open Audio Doctor project..." }));

    const auto description = lspCompressorDescription();
    const auto package = makePluginPackage (R"("pluginA": {"slot": "A", "name": "Compressor", "format": "LV2", "fileOrIdentifier": ")"
                                            + lspBundle().getFullPathName() + R"(", "pluginIdentifier": ")"
                                            + description.createIdentifierString()
                                            + R"(", "outputGainDb": -3}, "view": "Reverb", "theme": "light", "bandMode": "Mid")");

    // The command line's open of the same package, in a workbench of its own.
    WorkbenchFixture commandLine;
    commandLine.content->openProjectPackage (package);
    ASSERT_TRUE (waitForPluginLoadChecks (*commandLine.content)); // LSP may not have been tried yet
    // The description contains parts written as an @ and a hexadecimal number, which differ
    // between two workbenches in the same state. They are cut out before the two are compared.
    const auto withoutAddresses = [] (const juce::String& text)
    { return juce::String (std::regex_replace (text.toStdString(), std::regex (" @[0-9a-fA-F]+"), "")); };
    const auto expected = withoutAddresses (describeWorkbench (*commandLine.content));
    // Without this check, two opens that failed in the same way would give equal descriptions and
    // the test would pass.
    ASSERT_TRUE (expected.contains ("status Opened Audio Doctor project: Plugins.clz")) << expected;

    content.handleExportMenuResult (3);
    auto* dialog = waitForChooserDialog();
    ASSERT_NE (dialog, nullptr);
    EXPECT_EQ (dialog->getName(), "Open Audio Doctor Project");
    auto* browser = findInTree<juce::FileBrowserComponent> (*dialog);
    ASSERT_NE (browser, nullptr);
    EXPECT_EQ (browser->getRoot(), fixture.recordings.getChildFile ("AudioDoctor_Projects"));

    ASSERT_TRUE (chooseInDialog (*dialog, package));
    // Choosing a package completes the open later, through messages. While a plug-in is being
    // tried the status begins with "Opening", which does not match, so the wait ends only when the
    // project is open.
    ASSERT_TRUE (dispatchMessagesUntil ([this] { return fixture.status().startsWith ("Opened"); })) << fixture.status();
    EXPECT_EQ (withoutAddresses (describeWorkbench (content)), expected);
    EXPECT_TRUE (content.primaryHosts[0].pluginLoaded);
    EXPECT_TRUE (laterFailures.isEmpty());
}

//==============================================================================
// Malformed LV2 bundles in the user's plug-in folder

// Every bundle that crashed or froze the workbench, in ~/.lv2 of a private home folder. The
// workbench is made with them there, on a thread that releases a FIFO should anything read it.
class ProjectMalformedLv2Test : public ::testing::Test
{
protected:
    // The bundles already exist when SetUp runs, since they are made with the members below. The
    // workbench is not, and each test builds it itself so that its very first look at the folder
    // can be observed.
    void SetUp() override
    {
        if (! hasDisplay())
            GTEST_SKIP() << "needs the test display";
    }

    // The order of the members is needed: the folder, then HOME pointing at it, then the bundles
    // inside it. They are destroyed in reverse, so HOME has its old value back before the folder
    // is deleted.
    TemporaryFolder home;
    ScopedEnvironment homeVariable { "HOME", home.getFolder().getFullPathName() };
    std::vector<MalformedLv2Bundle> bundles = makeMalformedLv2Bundles (home.getChildFile (".lv2"));
    // The second bundle is the one whose FIFO is used to watch the workbench being built, and it
    // also serves for those bundles that have none of their own.
    juce::File fifo = bundles[1].fifo;
};

TEST_F (ProjectMalformedLv2Test, TheWorkbenchOpensAndAProjectNamingOneRefusesThatInsert)
{
    std::unique_ptr<WorkbenchFixture> fixture;
    // Opening a FIFO for reading blocks until someone opens it for writing. If the workbench read
    // one, it would go on only after the helper had released it, and the check would fail instead
    // of hanging the whole run.
    ASSERT_TRUE (finishesWithoutFifoRelease (fifo, [&] { fixture = std::make_unique<WorkbenchFixture>(); }));
    auto& content = *fixture->content;
    int projects = 0;

    for (const auto& malformed : bundles)
    {
        SCOPED_TRACE (malformed.what.toStdString());
        // The counter gives each bundle a package of its own, so the status, which contains the
        // package's name, cannot be left over from the bundle before.
        const auto package = home.getChildFile ("Project" + juce::String (++projects) + ".clz");
        writeNoiseWav (package.getChildFile ("audio files/DRYA_Kick.wav"));
        // The path is written through the JSON formatter, which adds the quotes and escapes
        // whatever in a bundle's name would break the document.
        ASSERT_TRUE (package.getChildFile ("project.json").replaceWithText (
            juce::String ("{") + kProjectTypeMember + R"(, "audioFiles": [)" + kKickEntry
            + R"(], "pluginA": {"slot": "A", "name": "Malformed", "format": "LV2", )"
            + R"("fileOrIdentifier": )" + juce::JSON::toString (malformed.bundle.getFullPathName()) + "}}"));

        // Once from the scanner, once more from what the catalogue remembered: the same reason.
        for (int open = 0; open < 2; ++open)
        {
            bool opened = false;
            juce::String error;
            // A bundle with a FIFO of its own has to be watched by that one, as it is the file
            // that reading this bundle could get stuck on.
            const auto release = malformed.fifo != juce::File() ? malformed.fifo : fifo;
            EXPECT_TRUE (finishesWithoutFifoRelease (release, [&]
                                                     {
                                                         opened = content.loadProjectPackage (package, error);

                                                         // A bundle not yet read is read on a worker, the window answering.
                                                         if (! opened && error.isEmpty() && content.isWaitingForPluginLoadChecks())
                                                             opened = waitForPluginLoadChecks (content)
                                                                   && fixture->status().startsWith ("Opened");
                                                     }));
            // The project has to open either way, at once from what is remembered or after the
            // worker has read the bundle: a bad plug-in costs only its own slot.
            EXPECT_TRUE (opened) << error;

            EXPECT_FALSE (content.primaryHosts[0].pluginLoaded);
            const auto status = fixture->status();
            EXPECT_TRUE (status.startsWith ("Opened Audio Doctor project: " + package.getFileName() + " | Plugin A could not load: "))
                << status;
            // There are two reasons for the refusal: a bundle with a special file, such as a FIFO,
            // is turned away by the kind of that file, and the others by the metadata that the
            // isolated scanner returned for them.
            EXPECT_TRUE (status.contains (malformed.special ? "which is not a regular file" : "Isolated scanner returned invalid metadata."))
                << status;
        }
    }
}

TEST_F (ProjectReaderTest, TheOpenChooserRefusesAFolderThatIsNoPackageAndAnyOpenDuringARender)
{
    // The folder holds readable audio but has neither the package extension nor a project.json, so
    // it could be mistaken for a project only by a reader that does not look closely.
    const auto plain = temp.getChildFile ("Plain");
    writeNoiseWav (plain.getChildFile ("take.wav"));

    content.completeProjectOpen (plain);
    EXPECT_EQ (fixture.status(), "Not an Audio Doctor project (a .clz folder or its project.json): " + plain.getFullPathName());
    // Unlike the load used in the tests above, this step of the chooser puts the error in the
    // status line itself. Everything else in the description has to be as before.
    EXPECT_EQ (describeWorkbench (content), before.replace ("status Working.", "status " + fixture.status()));

    // A dismissed chooser changes nothing.
    content.statusLabel.setText ("Working.", juce::dontSendNotification);
    // An empty file is what a chooser gives when it is dismissed. It must not be treated as a path
    // that is no project, so the status stays as it was.
    content.completeProjectOpen ({});
    EXPECT_EQ (describeWorkbench (content), before);

    content.renderInProgress = true;
    content.handleExportMenuResult (3);
    EXPECT_EQ (fixture.status(), "Cannot open a project while a render is running.");
    // The refusal comes before any chooser is made, so the user is not asked to pick a project
    // that could not be opened anyway.
    EXPECT_EQ (content.projectChooser, nullptr);
    content.renderInProgress = false;
}
} // namespace
} // namespace orbantis::test
