// Intake of dropped and chosen files, through the drop handlers with temporary files.
#include "MascotTestSupport.h"

#include <gtest/gtest.h>

namespace orbantis
{
namespace
{
using Mascot = HoloLumoComponent;

// 480 frames are 10 ms: quick to write and enough for a peak, but too short for any loudness.
// Tests using it should check peakDb, not LUFS. It returns the file so that calls can be nested in
// a list.
juce::File writeTinyWav (const juce::File& file, float peakDb = -12.0f)
{
    EXPECT_TRUE (test::writeFloatWav (file, test::makeSine (2, 480, 1000.0, 48000.0, peakDb)));
    return file;
}

// filesDropped takes path strings, while audioFilesChosen and startAnalysis take files.
juce::StringArray pathsOf (const juce::Array<juce::File>& files)
{
    juce::StringArray paths;

    for (const auto& file : files)
        paths.add (file.getFullPathName());

    return paths;
}
} // namespace

TEST (MascotIntake, KeepsTheFirst64SupportedFilesOnceEachInOrder)
{
    test::TemporaryFolder folder;
    juce::Array<juce::File> dropped;
    // A directory with a supported extension: the name alone must not let it through.
    ASSERT_TRUE (folder.getChildFile ("folder.wav").createDirectory());
    dropped.add (folder.getChildFile ("folder.wav"));
    ASSERT_TRUE (folder.getChildFile ("notes.txt").replaceWithText ("notes"));
    dropped.add (folder.getChildFile ("notes.txt"));

    // With the directory and the text file in front, the audio files begin at index 2 of the list.
    for (int i = 0; i < 68; ++i)
        dropped.add (writeTinyWav (folder.getChildFile ("take" + juce::String (i).paddedLeft ('0', 2) + ".wav")));

    ASSERT_EQ (dropped.size(), 70);
    const auto kept = Mascot::collectSupportedAudioFiles (dropped);
    ASSERT_EQ (kept.size(), 64);

    // kept[0] is dropped[2] and kept[63] is dropped[65], so take64 to take67 are left out. The
    // limit counts the files kept, not the entries looked at; otherwise the two rejected ones
    // would use up places.
    for (int i = 0; i < 64; ++i)
        EXPECT_EQ (kept[i], dropped[i + 2]);

    // Every extension the chooser offers, in any letter case; nothing else.
    for (const auto* name : { "a.mp3", "b.AIFF", "c.aif", "d.Flac", "e.ogg", "f.m4a", "g.caf", "h.WAV" })
    {
        // The content is not audio on purpose: this check goes by extension and existence, and
        // unreadable content only shows up when the file is measured.
        ASSERT_TRUE (folder.getChildFile (name).replaceWithText ("x"));
        EXPECT_TRUE (Mascot::isSupportedAudioFile (folder.getChildFile (name))) << name;
    }

    ASSERT_TRUE (folder.getChildFile ("i.mp4").replaceWithText ("x"));
    EXPECT_FALSE (Mascot::isSupportedAudioFile (folder.getChildFile ("i.mp4")));
    EXPECT_FALSE (Mascot::isSupportedAudioFile (folder.getChildFile ("missing.wav")));

    // The same path in another letter case counts once.
    const auto upper = writeTinyWav (folder.getChildFile ("Take.wav"));
    const auto lower = writeTinyWav (folder.getChildFile ("take.wav"));
    // Where the file system tells letter cases apart these are two files, and they still count as
    // one. The repeated first entry covers the plain duplicate.
    EXPECT_EQ (Mascot::collectSupportedAudioFiles ({ upper, lower, upper }).size(), 1);
}

TEST (MascotIntake, InterestIsInSupportedAbsolutePathsOnly)
{
    test::TemporaryFolder folder;
    test::MascotFixture fixture;
    const auto audio = writeTinyWav (folder.getChildFile ("a.wav"));
    ASSERT_TRUE (folder.getChildFile ("b.txt").replaceWithText ("x"));

    EXPECT_FALSE (fixture.mascot->isInterestedInFileDrag ({ folder.getChildFile ("b.txt").getFullPathName(),
                                                            folder.getFolder().getFullPathName() }));
    // A bare name is refused even though the folder holds an a.wav, because it does not say where
    // the file is.
    EXPECT_FALSE (fixture.mascot->isInterestedInFileDrag ({ "a.wav" }));
    // One supported file is enough to accept a mixed drag; the others are filtered out at the
    // drop.
    EXPECT_TRUE (fixture.mascot->isInterestedInFileDrag ({ folder.getChildFile ("b.txt").getFullPathName(),
                                                           audio.getFullPathName() }));

    fixture.mascot->fileDragEnter ({ audio.getFullPathName() }, 10, 10);
    EXPECT_TRUE (fixture.mascot->fileDragHover);
    fixture.mascot->fileDragExit ({ audio.getFullPathName() });
    EXPECT_FALSE (fixture.mascot->fileDragHover);
}

TEST (MascotIntake, ADropInIdleFlipsAndTheAnalysisStartsAfterTheTwoFlipTicks)
{
    test::TemporaryFolder folder;
    test::MascotFixture fixture;
    auto& mascot = *fixture.mascot;
    const auto audio = writeTinyWav (folder.getChildFile ("a.wav"));

    mascot.fileDragEnter ({ audio.getFullPathName() }, 10, 10);
    // The second path does not exist, so only one file is queued. No fileDragExit follows a drop
    // here, so the drop itself has to clear the hover flag.
    mascot.filesDropped ({ audio.getFullPathName(), folder.getChildFile ("none.wav").getFullPathName() }, 10, 10);
    EXPECT_FALSE (mascot.fileDragHover);
    EXPECT_EQ (mascot.mode, Mascot::modeFlipping);
    // The files wait in queuedFiles during the flip, and pendingMode says what the flip leads to.
    // No thread exists yet.
    EXPECT_EQ (mascot.pendingMode, Mascot::modeAnalysing);
    EXPECT_EQ (mascot.queuedFiles.size(), 1);
    EXPECT_EQ (mascot.analysisThread, nullptr);

    // The first tick completes the flip progress but not the mode change, so the thread must still
    // be absent.
    fixture.tick();
    EXPECT_FLOAT_EQ (mascot.flipProgress, 1.0f);
    EXPECT_EQ (mascot.analysisThread, nullptr);

    // The second tick enters the analysing mode, starts the thread and empties the queue; files
    // left there could be analysed twice.
    fixture.tick();
    EXPECT_EQ (mascot.mode, Mascot::modeAnalysing);
    EXPECT_NE (mascot.analysisThread, nullptr);
    EXPECT_TRUE (mascot.queuedFiles.isEmpty());

    // The thread works on its own, so the results can be read only after this wait. ASSERT stops
    // the test before it reads an empty list.
    ASSERT_TRUE (fixture.waitForResults());
    ASSERT_EQ (mascot.results.size(), 1u);
    EXPECT_TRUE (mascot.hasResults);
    EXPECT_NEAR (mascot.resultSummary.peakDb, -12.0f, 0.01f);
    EXPECT_EQ (mascot.resultSummary.channels, 2);
}

TEST (MascotIntake, ADropWhileResultsShowClosesTheBubbleAndStartsTheNewRunAfterTheFlip)
{
    test::TemporaryFolder folder;
    test::MascotFixture fixture;
    auto& mascot = *fixture.mascot;
    int closed = 0, shown = 0;
    mascot.onResultsBubbleClosed = [&closed] { ++closed; };
    mascot.onResultsBubbleShown = [&shown] { ++shown; };

    mascot.audioFilesChosen ({ writeTinyWav (folder.getChildFile ("first.wav")) });
    ASSERT_TRUE (fixture.waitForResults());
    EXPECT_EQ (shown, 1);
    // Kept to show that the second drop raises the generation. Results are handed over together
    // with that number, which sets the new run apart from this one.
    const auto firstGeneration = mascot.analysisGeneration;

    mascot.filesDropped (pathsOf ({ writeTinyWav (folder.getChildFile ("second.wav"), -6.0f) }), 5, 5);
    // The old bubble closes at the drop itself, before the flip and long before new results exist.
    EXPECT_EQ (closed, 1);
    EXPECT_FALSE (mascot.hasResults);
    EXPECT_GT (mascot.analysisGeneration, firstGeneration);
    EXPECT_EQ (mascot.mode, Mascot::modeFlipping);
    EXPECT_EQ (mascot.pendingMode, Mascot::modeAnalysing);

    fixture.tick (2);
    EXPECT_EQ (mascot.mode, Mascot::modeAnalysing);
    ASSERT_TRUE (fixture.waitForResults());
    ASSERT_EQ (mascot.results.size(), 1u);
    EXPECT_EQ (mascot.results.front().fileName, "second.wav");
    // One showing for each run: the flip in between must not bring the first results back.
    EXPECT_EQ (shown, 2);
}

TEST (MascotIntake, DropsWhileInputIsLockedOrWithoutAudioAreIgnored)
{
    test::TemporaryFolder folder;
    test::MascotFixture fixture;
    auto& mascot = *fixture.mascot;
    const auto audio = writeTinyWav (folder.getChildFile ("a.wav"));

    // While locked, a supported file changes nothing; it is not queued for later either.
    mascot.inputLocked = true;
    mascot.filesDropped ({ audio.getFullPathName() }, 1, 1);
    EXPECT_EQ (mascot.mode, Mascot::modeIdle);
    EXPECT_TRUE (mascot.queuedFiles.isEmpty());

    mascot.inputLocked = false;
    const auto generation = mascot.analysisGeneration;
    // A folder alone holds nothing to analyse. The generation must stay the same, or a pointless
    // drop would put a running analysis out of date.
    mascot.filesDropped ({ folder.getFolder().getFullPathName() }, 1, 1);
    EXPECT_EQ (mascot.mode, Mascot::modeIdle);
    EXPECT_EQ (mascot.analysisGeneration, generation);

    // In the drop zone the run starts at once.
    mascot.mode = Mascot::modeDropZone;
    mascot.filesDropped ({ audio.getFullPathName() }, 1, 1);
    // No tick is needed: the mode and the thread change inside the drop call, and flipProgress is
    // already at its end value.
    EXPECT_EQ (mascot.mode, Mascot::modeAnalysing);
    EXPECT_NE (mascot.analysisThread, nullptr);
    EXPECT_FLOAT_EQ (mascot.flipProgress, 1.0f);
}

TEST (MascotIntake, UnreadableFilesGiveInvalidItemsAndTheOthersAreStillMeasured)
{
    test::TemporaryFolder folder;
    test::MascotFixture fixture;
    auto& mascot = *fixture.mascot;
    const auto textWav = folder.getChildFile ("text.wav");
    const auto textM4a = folder.getChildFile ("text.m4a");
    ASSERT_TRUE (textWav.replaceWithText ("not audio"));
    ASSERT_TRUE (textM4a.replaceWithText ("not audio either"));
    const auto audio = writeTinyWav (folder.getChildFile ("good.wav"));

    // Called directly, so no flip comes first. An unreadable file leads the list on purpose, so
    // the summary has to look past it.
    mascot.startAnalysis ({ textWav, audio, textM4a });
    ASSERT_TRUE (fixture.waitForResults());
    // One item for each file, in the order given, including those that could not be read.
    ASSERT_EQ (mascot.results.size(), 3u);
    EXPECT_FALSE (mascot.results[0].valid);
    EXPECT_TRUE (mascot.results[1].valid);
    EXPECT_FALSE (mascot.results[2].valid);
    EXPECT_EQ (mascot.resultSummary.channels, 2) << "the summary is the first valid item";
    EXPECT_FALSE (mascot.overloadBurstActive);
}

TEST (MascotIntake, AFileReaching0dBFSStartsTheOverloadBurstAndMinus01DoesNot)
{
    test::TemporaryFolder folder;
    test::MascotFixture fixture;
    auto& mascot = *fixture.mascot;

    // Measured here without the mascot, so the test can hand over the results itself and choose
    // their order.
    const auto clipping = lumo_analysis::measureFile (writeTinyWav (folder.getChildFile ("full.wav"), 0.0f), [] { return false; });
    const auto nearly = lumo_analysis::measureFile (writeTinyWav (folder.getChildFile ("near.wav"), -0.1f), [] { return false; });
    ASSERT_TRUE (clipping.has_value() && nearly.has_value());
    EXPECT_FLOAT_EQ (clipping->peakDb, 0.0f);

    // The current generation is passed so that the items count as those of the present run.
    mascot.receiveBatchResults (mascot.analysisGeneration, { *nearly });
    EXPECT_FALSE (mascot.overloadBurstActive);
    EXPECT_FLOAT_EQ (mascot.visorPower, 1.0f);

    // The clipping file comes second, so the burst depends on more than the first item, which is
    // also the one the summary uses.
    mascot.receiveBatchResults (mascot.analysisGeneration, { *nearly, *clipping });
    EXPECT_TRUE (mascot.overloadBurstActive);
    EXPECT_FLOAT_EQ (mascot.overloadBurstProgress, 0.0f);
    EXPECT_FLOAT_EQ (mascot.visorPower, 0.0f);
    EXPECT_TRUE (mascot.rebootWaiting);

    // The shards fly and fall, and the visor powers up again after the 3 s wait.
    const auto startY = mascot.overloadShards[0].y;
    // Ten ticks move the burst on without advancing fixture.now by hand, so the visor's 3 s wait
    // is not over yet.
    fixture.tick (10);
    EXPECT_GT (mascot.overloadBurstProgress, 0.1f);
    EXPECT_NE (mascot.overloadShards[0].y, startY);
    // The wait is measured on the fixture's clock in milliseconds, so the test moves the clock
    // instead of sleeping. The change takes effect at the next tick.
    fixture.now += 3000.0;
    fixture.tick();
    EXPECT_FALSE (mascot.overloadBurstActive);
    EXPECT_TRUE (mascot.rebootRamping);
    // The power returns as a ramp over several ticks, not in one jump; thirty are enough to reach
    // full power.
    fixture.tick (30);
    EXPECT_FLOAT_EQ (mascot.visorPower, 1.0f);
}
} // namespace orbantis
