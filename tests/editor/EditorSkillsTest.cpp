// The skills behind the hover buttons: the settings popup and its dialog, Record, Stow, Rewind,
// Video Extract and the Audio Lab dialog, each on an editor outside the main window.
#include "SkillsTestSupport.h"
#include "app/skills/MoreSettingsContent.h"
#include "app/skills/SkillPersistence.h"
#include "audio_lab/AudioLabContent.h"
#include "support/AlertBoxes.h"
#include "support/ChooserDialog.h"
#include "support/FfmpegTool.h"
#include "support/LinesOf.h"
#include "support/PopupMenuLines.h"
#include "support/WavFileContents.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <optional>
#include <vector>

namespace orbantis
{
namespace
{
using test::SkillEditorTest;
using Editor = StandaloneLumoEditor;

constexpr double kSampleRate = 48000.0;

// Channel 0 carries 440 Hz and any other 660 Hz, with a peak of 0.25. The phase comes from the
// sample index in double precision, so blocks join without a step as long as i runs on from one to
// the next.
float tone (int channel, std::int64_t i)
{
    return 0.25f * (float) std::sin (juce::MathConstants<double>::twoPi * (channel == 0 ? 440.0 : 660.0) * (double) i / kSampleRate);
}

// The tab names of the settings dialog's content.
juce::StringArray tabNames (MoreSettingsContent& content)
{
    return content.getTabs().getTabNames();
}

//==============================================================================
// Settings

TEST_F (SkillEditorTest, SettingsPopupListsItsItemsWithTheStripTickAndTheInputGreyedOnSystemAudio)
{
    struct Case
    {
        bool minimalMode, systemAudio;
        const char* stripItem;
        const char* inputItem;
    };

    // The expected lines are the item id, its text and its state in brackets. Minimal mode may
    // change the tick alone, and system audio the input item alone.
    const Case cases[] = {
        { false, false, "850 Minimal Strip Mode", "900 Audio Input Settings..." },
        { true, false, "850 Minimal Strip Mode [ticked]", "900 Audio Input Settings..." },
        { false, true, "850 Minimal Strip Mode", "900 Audio Input Settings... [disabled]" },
    };

    auto& e = makeSkillEditor();

    for (const auto& c : cases)
    {
        e.minimalModeEnabled = c.minimalMode;
        harness.processor->useSystemAudio = c.systemAudio;

        // The menu is built afresh from the current flags for each case, and compared as a whole,
        // so an added, missing or reordered item fails too.
        EXPECT_EQ (test::describeMenu (e.makeSettingsMenu()),
                   test::linesOf ({ "== Interface", c.stripItem, "---", "== Settings", c.inputItem, "901 Skills...", "---",
                                    "999 Quit ORBANTIS" }));
    }

    // Below the face of the mascot that fills the idle editor: s = 0.18 x 280.
    EXPECT_EQ (e.getSettingsMenuAnchor(), juce::Point<int> (47, 300));
}

TEST_F (SkillEditorTest, SettingsSkillOpensThePopupAndItsItemsOpenTheDialogOrQuit)
{
    auto& e = makeSkillEditor();
    juce::AudioDeviceManager devices;
    harness.processor->deviceManager = &devices;
    e.hoverButtonsState = 2;

    e.handleSkillClick (SkillID::Settings);
    EXPECT_EQ (e.hoverButtonsState, 3);
    // dismissAllActiveMenus returns true when a menu was open, so this line both proves that the
    // popup was there and closes it before the items are chosen by hand.
    EXPECT_TRUE (juce::PopupMenu::dismissAllActiveMenus());

    // JUCE reports 0 when a popup is closed without a choice, so 0 must not open anything or quit.
    e.settingsMenuItemChosen (0); // dismissed
    EXPECT_TRUE (e.skillDialogs.empty());
    EXPECT_EQ (application.quitRequests, 0);

    e.settingsMenuItemChosen (Editor::kAudioInputSettingsItemId);
    e.settingsMenuItemChosen (Editor::kSkillsSettingsItemId);
    ASSERT_EQ (e.skillDialogs.size(), 2u);

    // The dialogs are listed in the order they were opened: the audio input item selects tab 0,
    // the skills item tab 1.
    const int expectedTab[] = { 0, 1 };

    for (size_t i = 0; i < 2; ++i)
    {
        auto* content = dynamic_cast<MoreSettingsContent*> (e.skillDialogs[i]->getContentComponent());
        ASSERT_NE (content, nullptr);
        EXPECT_EQ (tabNames (*content), juce::StringArray ("Audio Input", "Skills"));
        EXPECT_EQ (content->getTabs().getCurrentTabIndex(), expectedTab[i]);
    }

    // Quitting is counted by the fixture's application, so the request can be checked while the
    // test goes on.
    e.settingsMenuItemChosen (Editor::kQuitItemId);
    EXPECT_EQ (application.quitRequests, 1);

    // devices is a local, while the editor and the processor belong to the fixture and outlive it.
    // The dialogs that may use it go first, then the processor's pointer is cleared; without this
    // both could be left with a dangling pointer.
    e.skillDialogs.clear();
    harness.processor->deviceManager = nullptr;
}

TEST_F (SkillEditorTest, SettingsDialogOffersTheAudioInputOnlyWithAHardwareSourceToSetUp)
{
    struct Case
    {
        bool hasDeviceManager, systemAudio, openSkillsTab;
        juce::StringArray tabs;
        int currentTab;
    };

    // The Audio Input tab needs a device manager and no system audio. Asking for the skills tab
    // therefore means index 1 when both tabs are there, but index 0 when Skills is the only one.
    const Case cases[] = {
        { true, false, false, { "Audio Input", "Skills" }, 0 },
        { true, false, true, { "Audio Input", "Skills" }, 1 },
        { true, true, false, { "Skills" }, 0 },
        { false, false, false, { "Skills" }, 0 },
        { false, false, true, { "Skills" }, 0 },
    };

    auto& e = makeSkillEditor();
    juce::AudioDeviceManager devices;

    for (const auto& c : cases)
    {
        harness.processor->deviceManager = c.hasDeviceManager ? &devices : nullptr;
        harness.processor->useSystemAudio = c.systemAudio;
        // The tabs are settled when the dialog is opened, so the processor's device manager and
        // system audio flag have to be set before this call.
        e.openMoreSettingsDialog (c.openSkillsTab, nullptr);

        ASSERT_EQ (e.skillDialogs.size(), 1u);
        auto& dialog = *e.skillDialogs.front();
        auto* content = dynamic_cast<MoreSettingsContent*> (dialog.getContentComponent());
        ASSERT_NE (content, nullptr);

        EXPECT_EQ (tabNames (*content), c.tabs) << c.hasDeviceManager << c.systemAudio;
        EXPECT_EQ (content->getTabs().getCurrentTabIndex(), c.currentTab);
        EXPECT_EQ (dialog.getName(), "ORBANTIS SETTINGS");
        EXPECT_EQ (content->getWidth(), MoreSettingsContent::kWidth);
        EXPECT_EQ (content->getHeight(), MoreSettingsContent::kHeight);
        EXPECT_EQ (&content->getLookAndFeel(), &e.lookAndFeel);
        EXPECT_TRUE (dialog.isShowing());
        EXPECT_FALSE (dialog.isResizable());
        EXPECT_FALSE (dialog.isUsingNativeTitleBar());

        // Emptied for each case, since the next one expects exactly one dialog and takes the front
        // one. It also ends the dialog before devices leaves scope.
        e.skillDialogs.clear();
    }

    harness.processor->deviceManager = nullptr;
}

TEST_F (SkillEditorTest, LoadoutChangeIsSavedAtOnceAndReadByTheNextEditor)
{
    // Declared in the test and lent to the editor by pointer, so it is still there to be read
    // after the editor has been destroyed.
    juce::PropertiesFile settingsFile (SettingsFile::makeOptions());
    auto& e = makeSkillEditor();
    e.propertiesFile = &settingsFile;
    e.openMoreSettingsDialog (true, nullptr);
    // The cast to a reference throws if the content is of another type. The tree belongs to the
    // dialog, so the reference is good only until the editor is reset.
    auto& tree = dynamic_cast<MoreSettingsContent&> (*e.skillDialogs.front()->getContentComponent()).getSkillTree();
    EXPECT_EQ (tree.loadout, kDefaultSkillLoadout);

    const SkillLoadout changed { SkillID::Settings, SkillID::Stow, SkillID::Rewind, SkillID::AudioDoctor, SkillID::VideoExtract };
    // Calls the callback the dialog installed, as a change in the tree would, so what follows
    // tests the editor's side of it.
    tree.onLoadoutChanged (changed);

    EXPECT_EQ (e.skillLoadout, changed);
    // Parsed from the file on disk and not read through settingsFile, which would show the new
    // value even if it had not been saved yet.
    const auto xml = juce::XmlDocument::parse (SkillPersistence::getSettingsFile());
    ASSERT_NE (xml, nullptr);
    const auto* value = xml->getChildByAttribute ("name", "skillLoadout");
    ASSERT_NE (value, nullptr);
    EXPECT_EQ (value->getTagName(), "VALUE");
    // The loadout is stored as skill numbers in slot order: Settings 0, Stow 2, Rewind 3,
    // AudioDoctor 6, VideoExtract 4.
    EXPECT_EQ (value->getStringAttribute ("val"), "0,2,3,6,4");

    // A change that arrives after the editor is gone changes nothing.
    const auto lateCallback = tree.onLoadoutChanged;
    // The callback was copied first because the tree that holds it is destroyed here with its
    // dialog. The copy must notice that its editor is gone, or calling it would touch freed
    // memory.
    editor.reset();
    lateCallback (kDefaultSkillLoadout);
    EXPECT_EQ (SkillPersistence::parseLoadout (settingsFile.getValue (settings::skillLoadout)), changed);

    // A second editor starts from the saved loadout and not from kDefaultSkillLoadout, which
    // closes the round trip.
    EXPECT_EQ (makeSkillEditor().skillLoadout, changed);
}

//==============================================================================
// Record

TEST_F (SkillEditorTest, RecordWritesIntoARecordingFolderItCreatesAndShowsTheFinishedFile)
{
    auto& e = makeSkillEditor();
    // No setting was written, so the recording goes to the desktop folder, and that folder does
    // not exist yet: starting has to create it.
    ASSERT_FALSE (desktop().exists());

    e.handleSkillClick (SkillID::Record);
    ASSERT_TRUE (e.recordingActive);
    ASSERT_TRUE (harness.processor->recorder.recording.load());
    EXPECT_EQ (e.hoverButtonsState, 3);

    // The name carries the date and time that the fixture supplies; the Rewind and Video Extract
    // names below are built on the same moment.
    const auto file = desktop().getChildFile ("ORBANTIS_20310102_030405.wav");
    EXPECT_EQ (harness.processor->recorder.currentFile, file);
    harness.feed (24000, tone);

    // The same skill stops a running recording. By the time the click returns the file must be
    // finished, since it is read right after.
    e.handleSkillClick (SkillID::Record);
    EXPECT_FALSE (e.recordingActive);
    EXPECT_FALSE (harness.processor->recorder.recording.load());

    const auto written = test::WavFileContents::read (file);
    ASSERT_TRUE (written.readable);
    EXPECT_EQ (written.numChannels, 2);
    EXPECT_EQ (written.bitsPerSample, 24);
    // The length must match the 24000 samples fed, half a second at 48 kHz: nothing may be lost at
    // the start or when the file is closed.
    EXPECT_EQ (written.samples.getNumSamples(), 24000);
    // What is revealed is the folder that holds the recording, not the path of the WAV itself.
    EXPECT_EQ (fileManager.waitForRevealedPath(), desktop().getFullPathName());
}

TEST_F (SkillEditorTest, RecordingThatCouldNotBeSavedShowsNoEarlierFile)
{
    auto& e = makeSkillEditor();
    // A first recording that succeeds is needed here: it leaves an earlier file and folder that a
    // failed one could wrongly show.
    e.handleSkillClick (SkillID::Record);
    harness.feed (4800, tone);
    e.handleSkillClick (SkillID::Record);
    ASSERT_EQ (fileManager.waitForRevealedPath(), desktop().getFullPathName());
    // Clears the path noted from the first recording; otherwise the wait at the end would find
    // that one and not an empty string.
    fileManager.forget();

    // The next one goes into a folder that disappears before it is finished.
    ASSERT_TRUE (recordings.createDirectory());
    writeRecordingFolderSetting (recordings.getFullPathName());
    e.handleSkillClick (SkillID::Record);
    // Confirms that the running editor took up the new folder, so that deleting it really hits the
    // current recording.
    ASSERT_EQ (harness.processor->recorder.currentFile.getParentDirectory(), recordings);
    harness.feed (4800, tone);
    ASSERT_TRUE (recordings.deleteRecursively());

    e.handleSkillClick (SkillID::Record);
    EXPECT_FALSE (e.recordingActive);
    // An empty string means that nothing was revealed within the second waited. The recording must
    // still have ended, as recordingActive shows.
    EXPECT_EQ (fileManager.waitForRevealedPath (1000), "");
}

//==============================================================================
// Stow

struct CardSetup
{
    // The defaults describe a hidden, docked, collapsed card in no group; -1 stands for no group,
    // any other value is an index into the case's groups.
    bool shown = false, floating = false, expanded = false;
    int group = -1;
};

// An outcome written as {} is a card that was neither stowed nor shattered and is now docked,
// collapsed and ungrouped.
struct CardOutcome
{
    bool stowed = false, shattered = false, floating = false, expanded = false;
    int group = -1;
};

// The members are filled by position in the cases below, so a change of their order, or of the
// order in the two card structs, silently changes what the cases mean.
struct StowCase
{
    const char* name;
    EditorMode mode;
    std::vector<CardSetup> cards;       // cards 0, 1, …; the rest stay hidden
    std::vector<std::vector<int>> groups;
    EditorMode modeAfter;
    std::vector<CardOutcome> outcomes;  // of the same cards
    std::vector<std::vector<int>> groupsAfter;
    bool buttonsHide;
};

class StowTest : public SkillEditorTest, public testing::WithParamInterface<StowCase>
{
};

// Sets up the cards, flags and groups directly, clicks Stow once, and compares what the editor
// holds immediately afterwards, without letting time pass for the animations.
TEST_P (StowTest, PutsCardsAwayAsTheirStateAsks)
{
    const auto& c = GetParam();
    auto& e = makeSkillEditor();
    e.mode = c.mode;
    e.hoverButtonsState = 2;

    for (size_t i = 0; i < c.cards.size(); ++i)
    {
        const auto& setup = c.cards[i];
        auto& card = *e.cards[i];
        card.setBounds (20 + 60 * (int) i, 20, 220, card.getCollapsedHeight());
        card.setVisible (setup.shown);
        card.setExpanded (setup.expanded, false);
        // Membership is held in three places: the card's grouped flag, cardGroupId and the member
        // list in snapGroups. They are set up to agree here and must agree again after the click.
        card.grouped = setup.group >= 0;
        // Stands for a height chosen by the user. The test of two Stows in a row checks that it is
        // dropped when a card returns to the column.
        card.userContentHeight = 300;
        e.cardFloating[i] = setup.floating;
        e.cardGroupId[i] = setup.group;
    }

    // The group's id is its index in the case, so a card's group number and the position of its
    // group in the list have to match.
    for (size_t g = 0; g < c.groups.size(); ++g)
        e.snapGroups.push_back ({ (int) g, c.groups[g], {}, {} });

    e.handleSkillClick (SkillID::Stow);

    EXPECT_EQ (e.mode, c.modeAfter);
    // The buttons hide whenever Stow did its work, even if that was just releasing groups; while
    // idle they stay as they were.
    EXPECT_EQ (e.hoverButtonsState, c.buttonsHide ? 3 : 2);

    for (size_t i = 0; i < c.outcomes.size(); ++i)
    {
        const auto& expected = c.outcomes[i];
        const auto& card = *e.cards[i];
        EXPECT_EQ (e.cardStowed[i], expected.stowed) << "card " << i;
        EXPECT_EQ (e.shatterBursts[i].active, expected.shattered) << "card " << i;
        EXPECT_EQ (e.cardFloating[i], expected.floating) << "card " << i;
        EXPECT_EQ (card.isExpanded(), expected.expanded) << "card " << i;
        EXPECT_EQ (e.cardGroupId[i], expected.group) << "card " << i;
        EXPECT_EQ (card.grouped, expected.group >= 0) << "card " << i;

        // Visibility is checked for shattered cards alone: the burst takes the card's place, so
        // the card itself must be hidden from the start.
        if (expected.shattered)
        {
            EXPECT_FALSE (card.isVisible()) << "card " << i;
        }
    }

    // Only the members are compared. That a surviving group keeps its id is seen from the cards:
    // in the mixed case { 3, 4 } moves to the front of the list, yet its cards still have group 1.
    std::vector<std::vector<int>> groups;

    for (const auto& group : e.snapGroups)
        groups.push_back (group.members);

    EXPECT_EQ (groups, c.groupsAfter);
    // The window grows if at least one card shatters and stays as it is if none does.
    EXPECT_EQ (e.windowExpandedForShatter, std::any_of (c.outcomes.begin(), c.outcomes.end(),
                                                        [] (const CardOutcome& o) { return o.shattered; }));
}

// Cards are given as shown, floating, expanded, group; outcomes as stowed, shattered, floating,
// expanded, group. In the mixed case card 1 is { true, true, false, 0 }, floating and collapsed,
// so it becomes { true, true, true, false }: stowed and shattered, still marked floating, and out
// of its group. Card 2 stays on screen but loses the group too. The case names become test names,
// so they must be unique and free of spaces.
INSTANTIATE_TEST_SUITE_P (
    SkillEditorTest, StowTest,
    testing::Values (
        // Only expanded floating cards: all of them go back into the docked column, none shatters.
        StowCase { "OnlyExpandedFloatingCardsReturnToTheColumn",
                   EditorMode::Floating,
                   { { true, true, true, 0 }, { true, true, true, 0 }, { true, true, true } },
                   { { 0, 1 } },
                   EditorMode::Settle,
                   { {}, {}, {} },
                   {},
                   true },
        // Docked cards (collapsed first) and collapsed floating cards shatter; expanded floating
        // cards stay; the two-card group that loses its collapsed member dissolves, the group of
        // two expanded cards stays.
        StowCase { "AMixShattersDockedAndCollapsedCards",
                   EditorMode::Floating,
                   { { true, false, true }, { true, true, false, 0 }, { true, true, true, 0 }, { true, true, true, 1 },
                     { true, true, true, 1 }, { false, false, false } },
                   { { 1, 2 }, { 3, 4 } },
                   EditorMode::Floating,
                   { { true, true, false, false }, { true, true, true, false }, { false, false, true, true },
                     { false, false, true, true, 1 }, { false, false, true, true, 1 }, {} },
                   { { 3, 4 } },
                   true },
        StowCase { "TheDockedColumnShatters",
                   EditorMode::DockedColumn,
                   { { true }, { true }, { true } },
                   {},
                   EditorMode::DockedColumn,
                   { { true, true }, { true, true }, { true, true } },
                   {},
                   true },
        // With no card out only the groups go.
        StowCase { "NoCardOutOnlyReleasesGroups",
                   EditorMode::Floating,
                   { { false, true, true, 0 }, { false, true, true, 0 } },
                   { { 0, 1 } },
                   EditorMode::Floating,
                   { { false, false, true, true }, { false, false, true, true } },
                   {},
                   true },
        // While only the mascot shows nothing changes, not even the buttons.
        StowCase { "IdleChangesNothing",
                   EditorMode::Idle,
                   { { true, true, false, 0 }, { true, true, false, 0 } },
                   { { 0, 1 } },
                   EditorMode::Idle,
                   { { false, false, true, false, 0 }, { false, false, true, false, 0 } },
                   { { 0, 1 } },
                   false }),
    [] (const testing::TestParamInfo<StowCase>& param) { return param.param.name; });

// The first click returns the cards to the column and the second shatters them, even though the
// mode is still Settle and the cards have not finished moving.
TEST_F (SkillEditorTest, StowAfterTheFloatingCardsReturnedShattersTheColumn)
{
    auto& e = makeSkillEditor();
    e.mode = EditorMode::Floating;

    for (int i = 0; i < 2; ++i)
    {
        e.cards[(size_t) i]->setVisible (true);
        e.cards[(size_t) i]->setExpanded (true, false);
        e.cards[(size_t) i]->userContentHeight = 300;
        e.cardFloating[(size_t) i] = true;
    }

    e.handleSkillClick (SkillID::Stow);
    ASSERT_EQ (e.mode, EditorMode::Settle);
    // Two flags differ here. The card's own stowed is set on its return to the column, while the
    // editor's cardStowed stays false until the card is put away by the second click.
    EXPECT_TRUE (e.cards[0]->stowed);
    // The height of 300 given above is dropped on the way back; -1 means that none is set.
    EXPECT_EQ (e.cards[0]->userContentHeight, -1);

    e.handleSkillClick (SkillID::Stow);
    EXPECT_TRUE (e.cardStowed[0] && e.cardStowed[1]);
    EXPECT_TRUE (e.shatterBursts[0].active && e.shatterBursts[1].active);
}

// The main window's close puts away one thing at a time, as that thing's own close does: the
// results (the cards untouched), then the cards, as Stow does. While the cards are summoned or
// recalled nothing goes. The mascot alone, in its window or beside the strip, puts nothing away:
// that close is the application's.
TEST_F (SkillEditorTest, TheWindowsClosePutsAwayTheResultsThenTheCardsAndLeavesTheMascotAloneToQuit)
{
    auto& e = makeSkillEditor();
    auto& mascot = *e.mascot;
    e.mode = EditorMode::DockedColumn;

    for (size_t i = 0; i < 3; ++i)
        e.cards[i]->setVisible (true);

    LumoBatchAnalysisItem measured;
    measured.fileName = "a.wav";
    measured.numChannels = 2;
    measured.valid = true;
    // The results are handed over with the mascot's present generation number, as those of the
    // analysis now running would be, so that they are shown and there is something to close first.
    mascot.receiveBatchResults (mascot.analysisGeneration, { measured });

    // True means that the close was used up by putting something away; false leaves it to the
    // caller.
    EXPECT_TRUE (e.putAwayOnClose()) << "the results";
    EXPECT_EQ (mascot.mode, HoloLumoComponent::modeClosingResults);
    EXPECT_FALSE (e.cardStowed[0] || e.cardStowed[1] || e.cardStowed[2]);

    // The timer is driven by hand, so the closing animation does not depend on real time. The
    // limit of 400 ticks makes an animation that never ends fail at the check below and not hang.
    for (int i = 0; i < 400 && mascot.mode != HoloLumoComponent::modeIdle; ++i)
        mascot.timerCallback();

    ASSERT_EQ (mascot.mode, HoloLumoComponent::modeIdle);
    EXPECT_TRUE (e.putAwayOnClose()) << "the cards";
    EXPECT_TRUE (e.cardStowed[0] && e.cardStowed[1] && e.cardStowed[2]);
    EXPECT_TRUE (e.shatterBursts[0].active);
    // The mode can still be the docked column here, so the answer has to come from the cards: with
    // each of them stowed there is nothing left to put away.
    EXPECT_FALSE (e.putAwayOnClose()) << "every card stowed";

    // Puts a card back on show, so that in the modes below there would be something to stow.
    // Without it an untouched cardStowed would prove nothing.
    e.cardStowed.fill (false);
    e.cards[0]->setVisible (true);

    // The second value tells whether the close is taken. In the modes where cards are on their way
    // it is taken yet does nothing, so that a close during the animation neither stows a card nor
    // ends the application.
    const std::pair<EditorMode, bool> modes[] = { { EditorMode::Idle, false },         { EditorMode::MinimalStrip, false },
                                                  { EditorMode::OrbSpawn, true },      { EditorMode::FadeIn, true },
                                                  { EditorMode::Settle, true },        { EditorMode::Recall, true } };

    for (const auto& [mode, taken] : modes)
    {
        e.mode = mode;
        EXPECT_EQ (e.putAwayOnClose(), taken) << (int) mode;
        EXPECT_EQ (e.mode, mode);
        EXPECT_FALSE (e.cardStowed[0]) << (int) mode;
    }

    // putAwayOnClose does not quit by itself, not even where it returns false.
    EXPECT_EQ (application.quitRequests, 0);
}

//==============================================================================
// Rewind

TEST_F (SkillEditorTest, RewindSavesTheHistoryStartsTheRewindFaceAndShowsTheFolderLater)
{
    ASSERT_TRUE (recordings.createDirectory());
    writeRecordingFolderSetting (recordings.getFullPathName());
    auto& e = makeSkillEditor();
    // Two seconds at 48 kHz. The exported file below must hold exactly these 96000 samples, with
    // no silence added for the part of the history that was never filled.
    harness.feed (96000, tone);

    e.handleSkillClick (SkillID::Rewind);
    EXPECT_TRUE (e.mascot->rewindSaveActive);
    EXPECT_EQ (e.hoverButtonsState, 3);

    // Not before the delay: a shorter wait from the click never sees it.
    EXPECT_EQ (fileManager.waitForRevealedPath (200), "");
    // The earlier wait was empty, so the reveal comes from a delayed step and has to arrive within
    // the longer default wait.
    EXPECT_EQ (fileManager.waitForRevealedPath(), recordings.getFullPathName());

    // The export is waited for separately, since the reveal follows its own delay and does not
    // show that the file is finished.
    harness.processor->history.waitForExport();
    const auto written = test::WavFileContents::read (recordings.getChildFile ("Rewind_2031-01-02_030405.wav"));
    ASSERT_TRUE (written.readable);
    EXPECT_EQ (written.samples.getNumSamples(), 96000);
    EXPECT_EQ (written.bitsPerSample, 24);
}

TEST_F (SkillEditorTest, RewindShowsNothingOnceTheEditorIsGone)
{
    auto& e = makeSkillEditor();
    harness.feed (4800, tone);

    e.handleSkillClick (SkillID::Rewind);
    // Destroys the editor while its delayed reveal is still pending. The history belongs to the
    // processor, so the export goes on without the editor.
    editor.reset();

    // An empty desktop, so the rewind went into the desktop folder, made for it.
    harness.processor->history.waitForExport();
    EXPECT_TRUE (desktop().getChildFile ("Rewind_2031-01-02_030405.wav").existsAsFile());
    // The delayed step must find the editor gone and do nothing, though the file it would have
    // shown was written.
    EXPECT_EQ (fileManager.waitForRevealedPath (1500), "");
}

//==============================================================================
// Video Extract

class VideoExtractTest : public SkillEditorTest
{
protected:
    void SetUp() override
    {
        // The base set-up comes first because the folders used here are the fixture's. The
        // recording folder is created before it is named in the settings, or it would not count.
        SkillEditorTest::SetUp();
        ASSERT_TRUE (recordings.createDirectory());
        writeRecordingFolderSetting (recordings.getFullPathName());
        video = makeVideo (work.getChildFile ("clip.mp4"), 1000);
    }

    // Half a second of video with a sine of the given frequency as its audio.
    static juce::File makeVideo (const juce::File& file, int frequency)
    {
        // One of the clips goes into a subfolder that does not exist yet, and ffmpeg does not
        // create folders for its output.
        file.getParentDirectory().createDirectory();
        juce::String output;
        // Picture and sound come from ffmpeg's own generators, so no sample file is needed. The
        // frequency is what sets the audio of two clips apart.
        EXPECT_TRUE (test::runFfmpeg ({ "-f", "lavfi", "-i", "testsrc=size=64x64:rate=10:duration=0.5", "-f", "lavfi", "-i",
                                        "sine=frequency=" + juce::String (frequency) + ":sample_rate=48000:duration=0.5",
                                        "-c:v", "mpeg4", "-c:a", "aac", file.getFullPathName() },
                                      output))
            << output;
        return file;
    }

    // Extracts through the editor and waits until the written file is shown.
    juce::File extract (Editor& e, const juce::File& source)
    {
        // Without this a second extraction would be answered at once by the folder that the first
        // one revealed.
        fileManager.forget();
        e.extractVideoAudio (source);
        // The flag is set before the call returns, although the extraction itself runs on; it must
        // be cleared again by the time the result is shown.
        EXPECT_TRUE (e.mascot->extractActive);
        const auto shown = fileManager.waitForRevealedPath (30000);
        EXPECT_FALSE (e.mascot->extractActive);
        // This is the folder of the written file. If nothing is shown in 30 s the path is empty
        // and gives an invalid File, which fails the callers' comparison with the recording
        // folder.
        return juce::File (shown);
    }

    juce::File video;
};

TEST_F (VideoExtractTest, ChooserOffersVideosAndTheChosenOneIsExtracted)
{
    auto& e = makeSkillEditor();
    e.hoverButtonsState = 2;
    e.handleSkillClick (SkillID::VideoExtract);
    EXPECT_EQ (e.hoverButtonsState, 3);

    // The chooser opens asynchronously, so the dialog has to be waited for after the click and not
    // looked up at once.
    auto* dialog = test::waitForChooserDialog();
    ASSERT_NE (dialog, nullptr);
    EXPECT_EQ (dialog->getName(), "Select Video File");

    auto* browser = test::findInTree<juce::FileBrowserComponent> (*dialog);
    ASSERT_NE (browser, nullptr);
    EXPECT_FALSE (browser->isSaveMode());

    // The name alone decides: apart from the clip made in the set-up, none of these files exists.
    for (const char* name : { "a.mp4", "b.mov", "c.m4v", "e.mkv", "f.webm", "g.avi", "h.flv", "i.wmv", "j.mpg", "k.vob" })
        EXPECT_TRUE (browser->isFileSuitable (work.getChildFile (name))) << name;

    EXPECT_FALSE (browser->isFileSuitable (work.getChildFile ("d.wav")));
    ASSERT_TRUE (test::chooseInDialog (*dialog, video));

    const auto first = recordings.getChildFile ("Extract_clip.wav");
    // The reveal is awaited before the file is looked for, because the extraction runs in the
    // background and the folder is shown when it has finished.
    EXPECT_EQ (fileManager.waitForRevealedPath (30000), recordings.getFullPathName());
    EXPECT_TRUE (first.existsAsFile());
    EXPECT_FALSE (e.mascot->extractActive);

    // A cancelled chooser, or a path that is no file, leaves the mascot as it is.
    e.extractVideoAudio ({});
    e.extractVideoAudio (work.getFolder());
    // Checked right after the calls, which is enough because a started extraction sets the flag
    // before it returns.
    EXPECT_FALSE (e.mascot->extractActive);
}

TEST_F (VideoExtractTest, RepeatedExtractionsTakeNewNamesAndLeaveEarlierFilesAlone)
{
    auto& e = makeSkillEditor();
    const auto otherVideo = makeVideo (work.getChildFile ("other/clip.mp4"), 250); // the same name, other audio
    // The first free name wins: the plain one, then one with the time, then the time with a number
    // from 2 upwards. The fixture's time is the same for each extraction, so the third meets both
    // earlier names.
    const auto first = recordings.getChildFile ("Extract_clip.wav");
    const auto second = recordings.getChildFile ("Extract_clip_030405.wav");
    const auto third = recordings.getChildFile ("Extract_clip_030405_2.wav");

    const auto bytesOf = [] (const juce::File& file)
    {
        juce::MemoryBlock bytes;
        file.loadFileAsData (bytes);
        return bytes;
    };

    EXPECT_EQ (extract (e, video), recordings);
    ASSERT_TRUE (first.existsAsFile());
    const auto firstBytes = bytesOf (first);

    EXPECT_EQ (extract (e, otherVideo), recordings);
    ASSERT_TRUE (second.existsAsFile());
    const auto secondBytes = bytesOf (second);
    // Different bytes show that the second file holds the 250 Hz audio and is not a copy of the
    // first result under a new name.
    EXPECT_FALSE (secondBytes == firstBytes);

    // The same name in the same second (or an earlier day's file under it): a free name beside it.
    EXPECT_EQ (extract (e, video), recordings);
    EXPECT_TRUE (third.existsAsFile());
    EXPECT_TRUE (bytesOf (first) == firstBytes);
    EXPECT_TRUE (bytesOf (second) == secondBytes);
    // The third comes from the same video as the first, so its bytes must be equal. This holds
    // only while the WAV carries nothing that varies from run to run, such as a time.
    EXPECT_TRUE (bytesOf (third) == firstBytes);

    const auto written = test::WavFileContents::read (third);
    EXPECT_EQ (written.bitsPerSample, 24);
    // Half a second at 48 kHz is 24000 samples. AAC codes in whole frames, so the decoded length
    // may differ a little; 1024 samples are about 21 ms.
    EXPECT_NEAR (written.samples.getNumSamples(), 24000, 1024);
}

TEST_F (VideoExtractTest, AFailedExtractionSaysWhyOnScreenAndRevealsNothing)
{
    auto& e = makeSkillEditor();
    const auto silent = work.getChildFile ("silent.mp4");
    juce::String output;
    // The -an option leaves out the audio, so the video is readable and the failure has one cause,
    // which the message must name.
    ASSERT_TRUE (test::runFfmpeg ({ "-f", "lavfi", "-i", "testsrc=size=64x64:rate=10:duration=0.5", "-an", "-c:v", "mpeg4",
                                    silent.getFullPathName() }, output)) << output;

    fileManager.forget();
    e.extractVideoAudio (silent);
    auto* alert = test::waitForAlert ("Video Extract", 30000);
    ASSERT_NE (alert, nullptr);
    EXPECT_EQ (test::alertMessage (*alert), "The audio of silent.mp4 could not be extracted. The file has no audio stream.");
    // A failure must end the mascot's extraction too, or it would go on showing work that has
    // stopped.
    EXPECT_FALSE (e.mascot->extractActive);
    // The box is closed here so that it does not stay open into a later test that waits for one
    // with the same title.
    EXPECT_TRUE (test::answerAlert ("Video Extract", "OK"));
    EXPECT_EQ (fileManager.waitForRevealedPath (200), "");
    // Nothing may be left under the output name, neither an empty WAV nor a partial one.
    EXPECT_FALSE (recordings.getChildFile ("Extract_silent.wav").exists());
}

// A video cut short (an interrupted copy) is extracted as far as it goes and shown, and a box
// says so: nothing else would tell the user that the WAV holds less than the film.
TEST_F (VideoExtractTest, ACutVideoIsWrittenAsFarAsItGoesAndABoxSaysSo)
{
    auto& e = makeSkillEditor();
    // Matroska can be read from the start up to where it breaks off. An MP4 as ffmpeg writes it by
    // default has its index at the end, so a cut one could not be opened at all.
    const auto whole = work.getChildFile ("whole.mkv");
    juce::String output;
    ASSERT_TRUE (test::runFfmpeg ({ "-f", "lavfi", "-i", "testsrc=size=64x64:rate=10:duration=2", "-f", "lavfi", "-i",
                                    "sine=frequency=1000:sample_rate=48000:duration=2", "-c:v", "mpeg4", "-c:a", "libopus",
                                    whole.getFullPathName() }, output)) << output;
    juce::MemoryBlock bytes;
    ASSERT_TRUE (whole.loadFileAsData (bytes));
    const auto cut = work.getChildFile ("cut.mkv");
    // Keeps the first 60 percent of the bytes. The header at the start is whole and still declares
    // the full length, which is what the shortfall is measured against.
    ASSERT_TRUE (cut.replaceWithData (bytes.getData(), bytes.getSize() * 6 / 10));

    // A cut file counts as a success: the folder is revealed and the mascot stops, just as for a
    // whole one.
    EXPECT_EQ (extract (e, cut), recordings);
    const auto written = test::WavFileContents::read (recordings.getChildFile ("Extract_cut.wav"));
    ASSERT_TRUE (written.readable);

    auto* alert = test::waitForAlert ("Video Extract", 30000);
    ASSERT_NE (alert, nullptr);
    // The decoded length depends on where the cut falls, so it is worked out from the WAV: samples
    // / 48000, to three decimals. This ties the message to what was really written, and needs the
    // WAV to be at 48 kHz.
    EXPECT_EQ (test::alertMessage (*alert), "The audio of cut.mkv was written to Extract_cut.wav. The file ends early: its header "
                                            "declares 2.008 s of audio, only " + juce::String (written.samples.getNumSamples() / 48000.0, 3)
                                            + " s could be decoded.");
    // Has to be answered before the whole file is extracted, since the last check looks for a box
    // with this title and would find this one.
    EXPECT_TRUE (test::answerAlert ("Video Extract", "OK"));

    // A whole one says nothing.
    EXPECT_EQ (extract (e, whole), recordings);
    EXPECT_EQ (test::waitForAlert ("Video Extract", 200), nullptr);
}

TEST_F (VideoExtractTest, CompletionAfterTheEditorIsGoneDoesNothing)
{
    auto& e = makeSkillEditor();
    e.extractVideoAudio (video);
    // The editor is destroyed straight after the start, so the completion arrives when there is no
    // editor or mascot to tell.
    editor.reset();

    const auto output = recordings.getChildFile ("Extract_clip.wav");
    // Messages are dispatched while waiting, so that a completion sent to the message thread
    // really runs; a plain sleep would hide a crash in it.
    EXPECT_TRUE (test::dispatchMessagesUntil ([&] { return output.existsAsFile(); }, 30000));
    EXPECT_EQ (fileManager.waitForRevealedPath (1000), "");
}

// A skill dialog the user moved opens next time where it was left, each title by itself, while
// it can still be taken there by its title bar; one left where it opened, or moved off the
// displays, opens centred by the editor again.
TEST_F (SkillEditorTest, ASkillDialogOpensAgainWhereTheUserLeftIt)
{
    auto& e = makeSkillEditor();
    // The editor stays here for the whole test, so each centred opening must give the same
    // position.
    e.setTopLeftPosition (1500, 600);

    // Opens the dialog of that title and closes it at `moveTo`, if given; where it opened.
    const auto openAndClose = [&] (bool lab, std::optional<juce::Point<int>> moveTo)
    {
        if (lab)
            e.openAudioLabDialog();
        else
            e.settingsMenuItemChosen (Editor::kSkillsSettingsItemId);

        // Each call leaves the list empty, so the dialog at the back is the one just opened. Its
        // position is read before the move, as this is what the call returns.
        auto& dialog = *e.skillDialogs.back();
        const auto opened = dialog.getPosition();

        if (moveTo.has_value())
            dialog.setTopLeftPosition (*moveTo);

        // The dialog removes itself from the list later, through the message loop. After this wait
        // the reference is dead and must not be used.
        dialog.closeButtonPressed();
        EXPECT_TRUE (test::dispatchMessagesUntil ([&] { return e.skillDialogs.empty(); }));
        return opened;
    };

    // With nothing remembered yet, the first opening gives the centred position that the last
    // cases compare with; the move to (40, 50) takes effect for the opening after it.
    const auto centred = openAndClose (false, juce::Point<int> (40, 50));
    EXPECT_EQ (openAndClose (false, std::nullopt), juce::Point<int> (40, 50)) << "where it was moved";
    // The dialog was not moved this time, yet the place must last: closing it where it opened may
    // not wipe what was remembered.
    EXPECT_EQ (openAndClose (false, std::nullopt), juce::Point<int> (40, 50)) << "and again, left there";
    EXPECT_NE (openAndClose (true, std::nullopt), juce::Point<int> (40, 50)) << "the Audio Lab has a place of its own";

    // Its title bar half off the display's right edge, or all of it above its top: centred.
    for (const auto offDisplay : { juce::Point<int> (1700, 300), juce::Point<int> (300, -20) })
    {
        // The first call leaves the dialog off the display and its own opening position is
        // ignored; the second call shows where the dialog opens after that.
        openAndClose (false, offDisplay);
        EXPECT_EQ (openAndClose (false, std::nullopt), centred) << offDisplay.toString();
    }
}

//==============================================================================
// Audio Lab

TEST_F (SkillEditorTest, AudioLabSkillOpensANewDialogEachTimeThatGoesWhenClosedOrWithTheEditor)
{
    auto& e = makeSkillEditor();
    e.hoverButtonsState = 2;

    // Two clicks give two dialogs, unlike the Audio Doctor, whose one window is used again.
    e.handleSkillClick (SkillID::AudioLab);
    e.handleSkillClick (SkillID::AudioLab);
    EXPECT_EQ (e.hoverButtonsState, 3);
    ASSERT_EQ (e.skillDialogs.size(), 2u);

    auto& dialog = *e.skillDialogs.front();
    auto* lab = dynamic_cast<AudioLabContent*> (dialog.getContentComponent());
    ASSERT_NE (lab, nullptr);
    EXPECT_EQ (dialog.getName(), "AUDIO LAB");
    EXPECT_EQ (lab->getWidth(), 680);
    EXPECT_EQ (lab->getHeight(), 520);
    EXPECT_EQ (&lab->getLookAndFeel(), &e.lookAndFeel);
    EXPECT_EQ (&dialog.getLookAndFeel(), &e.lookAndFeel);
    EXPECT_TRUE (dialog.isShowing());
    EXPECT_FALSE (dialog.isResizable());
    EXPECT_FALSE (dialog.isUsingNativeTitleBar());
    // Not modal, so the editor and the second dialog can still be used while this one is open.
    EXPECT_FALSE (dialog.isCurrentlyModal());

    // Closing hides the dialog at once, but it leaves the list later through the message loop, so
    // that it is not deleted while its own close call is still running.
    dialog.closeButtonPressed();
    EXPECT_FALSE (dialog.isVisible());
    EXPECT_TRUE (test::dispatchMessagesUntil ([&] { return e.skillDialogs.size() == 1; }));

    // The second dialog was never closed, so its SafePointer shows that destroying the editor
    // deletes the dialogs still open.
    juce::Component::SafePointer<juce::Component> left (e.skillDialogs.front().get());
    editor.reset();
    EXPECT_EQ (left.getComponent(), nullptr);
}
} // namespace
} // namespace orbantis
