// The application's menus: every item with its id, text, enabled state and tick, the actions
// that change them, the recent-recordings list, the recording folder rule, and the tray
// icon's one popup that carries the four menus.
#include "app/DesktopPetWindow.h"
#include "app/MenuBarTrayIcon.h"
#include "app/OrbantisStandaloneApp.h"
#include "app/core/PluginProcessor.h"
#include "app/settings/SettingsFile.h"
#include "app/settings/SettingsKeys.h"
#include "audio_doctor/workbench/AudioDoctorContent.h"
#include "audio_lab/AudioLabContent.h"
#include "editor/AudioDoctorWindow.h"
#include "editor/StandaloneLumoEditor.h"
#include "support/DispatchMessages.h"
#include "support/FakeFileManager.h"
#include "support/LinesOf.h"
#include "support/PopupMenuLines.h"
#include "support/ScopedEnvironment.h"
#include "support/TemporaryFolder.h"
#include "ui/MenuBarSubMenus.h"

#include <juce_audio_plugin_client/juce_audio_plugin_client.h>
#include <juce_audio_utils/juce_audio_utils.h>
#include <juce_gui_extra/juce_gui_extra.h>
#include <juce_audio_plugin_client/Standalone/juce_StandaloneFilterWindow.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <sys/stat.h>

namespace orbantis
{
namespace
{
using App = OrbantisStandaloneApp;

// An application object whose settings, instance channel and file manager live in a
// temporary folder.
class MenuBarTest : public ::testing::Test
{
protected:
    MenuBarTest()
    {
        // The folder has to exist, since getRecordingDirectory() falls back to the desktop for a
        // missing one.
        recordings.createDirectory();
        runtime.createDirectory();
        ::chmod (runtime.getFullPathName().toRawUTF8(), 0700);

        // The members are set up before this body runs, so the setting already goes to the
        // temporary config folder.
        writeSetting (settings::recordingDirectory, recordings.getFullPathName());
    }

    // The export mode is static and outlives the App, so a test that changes it must not pass its
    // choice on to the next; several tests count on starting with both.
    ~MenuBarTest() override { AudioLabContent::exportMode = AudioLabContent::exportBoth; }

    // Loads the stored settings, changes one key and saves, so other keys stay. The assertion is
    // fatal only to this method: on failure the caller carries on.
    void writeSetting (const juce::String& key, const juce::String& value)
    {
        juce::PropertiesFile file (SettingsFile::makeOptions());
        file.setValue (key, value);
        ASSERT_TRUE (SettingsFile::save (file));
    }

    // The order of these members matters: temp comes first because the others take their paths
    // from it, and as the last one destroyed it outlives the environment changes that point into
    // it.
    test::TemporaryFolder temp;
    juce::File recordings = temp.getChildFile ("my recordings"), runtime = temp.getChildFile ("runtime");
    test::ScopedEnvironment configHome { "XDG_CONFIG_HOME", temp.getChildFile ("config").getFullPathName() };
    test::ScopedEnvironment runtimeDir { "XDG_RUNTIME_DIR", runtime.getFullPathName() };
    test::FakeFileManager fileManager;
};

TEST_F (MenuBarTest, FourMenusWithEveryItemBeforeTheLiveSideExists)
{
    // Without initialise() there is no window, editor or processor, so the items that depend on
    // them show their resting state.
    App app;
    const auto arrow = juce::String::fromUTF8 ("\xe2\x86\x92 ");

    EXPECT_EQ (app.getMenuBarNames(), juce::StringArray ({ "Recording", "Audio Lab", "Layout", "Character" }));

    // describeMenu() writes one line per item: id, text, then the state in brackets. "---" is a
    // separator, "> " opens a sub-menu, and its items are indented by two spaces. The items with
    // id -1 only inform and are disabled.
    EXPECT_EQ (test::describeMenu (app.getMenuForIndex (0, "Recording")),
               test::linesOf ({ "1 Start Recording",
                                    "---",
                                    "> Recent Recordings",
                                    "  -1 (Refresh to load recordings) [disabled]",
                                    "70 Refresh Recent Recordings",
                                    "50 Reveal in File Manager [disabled]",
                                    "---",
                                    juce::String::fromUTF8 ("> \xe2\x8f\xaa Rewind Duration"),
                                    "  610 30 s",
                                    "  611 1 min [ticked]",
                                    "  612 2 min",
                                    "  613 5 min",
                                    "---",
                                    "60 Set Recording Location...",
                                    "-1 " + arrow + recordings.getFullPathName() + " [disabled]" }));

    EXPECT_EQ (test::describeMenu (app.getMenuForIndex (1, "Audio Lab")),
               juce::StringArray ({ "803 Open Audio Doctor", "---", "800 Export Both [ticked]", "801 Export Clean Only",
                                    "802 Export RoomTone Only" }));

    // Both items act on the editor, which does not exist yet, so they are disabled.
    EXPECT_EQ (test::describeMenu (app.getMenuForIndex (2, "Layout")),
               juce::StringArray ({ "950 Minimal Strip Mode [disabled]", "---", "951 Show Meter Strip [disabled]" }));

    EXPECT_EQ (test::describeMenu (app.getMenuForIndex (3, "Character")),
               test::linesOf ({ juce::String::fromUTF8 ("900 \xe4\xbd\xa9\xe8\x8e\xab (Pemmo) [ticked]"), "901 Lumo" }));
}

TEST_F (MenuBarTest, ExportChoiceTicksOnlyTheChosenMode)
{
    App app;

    // Starts with the last mode rather than the default one, so every choice in the loop has to
    // change the value.
    for (const int id : { App::exportRoomToneOnlyId, App::exportCleanOnlyId, App::exportBothId })
    {
        app.menuItemSelected (id, 1);
        // Ids 800 to 802 stand for modes 1 to 3: choosing 801 must give 801 - 799 = 2.
        EXPECT_EQ (AudioLabContent::exportMode, id - 799);

        for (juce::PopupMenu::MenuItemIterator items (app.getMenuForIndex (1, "Audio Lab")); items.next();)
        {
            const auto& item = items.getItem();

            // Leaves out Open Audio Doctor (803) and the separator, which take no part in the
            // choice.
            if (item.itemID >= App::exportBothId && item.itemID <= App::exportRoomToneOnlyId)
            {
                EXPECT_EQ (item.isTicked, item.itemID == id) << item.text;
            }
        }
    }
}

TEST_F (MenuBarTest, RefreshListsTheTenGreatestRecordingNamesGreatestFirst)
{
    // Twelve candidates, two more than fit; with the 2099 file below, days 1 to 3 must drop out.
    for (int day = 1; day <= 12; ++day)
        recordings.getChildFile (juce::String::formatted ("ORBANTIS_202401%02d_120000.wav", day)).create();

    recordings.getChildFile ("ORBANTIS_20990101_000000.WAV").create();         // any case of extension
    recordings.getChildFile ("orbantis_20991231_000000.wav").create();         // prefix is case-sensitive
    recordings.getChildFile ("ORBANTIS_20991231_235959.wav").createDirectory(); // a folder is no recording
    recordings.getChildFile ("ORBANTIS_notes.txt").create();
    recordings.getChildFile ("older/ORBANTIS_20991231_000000.wav").create();   // not searched

    App app;
    // The list is filled by this action; before it the menu shows only the placeholder.
    app.menuItemSelected (App::refreshRecentRecordingsId, 0);

    juce::StringArray expected { "> Recent Recordings", "  100 ORBANTIS_20990101_000000.WAV" };

    // Ids follow the list position: the 2099 file has 100, day 12 has 101 and so on to day 4 with
    // 109, ten entries in all.
    for (int day = 12, id = 101; day >= 4; --day, ++id)
        expected.add ("  " + juce::String (id) + juce::String::formatted (" ORBANTIS_202401%02d_120000.wav", day));

    // Drops Start Recording and the separator in front, then everything after the eleven expected
    // lines (the sub-menu's heading and ten files), so that only the list is compared.
    auto lines = test::describeMenu (app.getMenuForIndex (0, "Recording"));
    lines.removeRange (0, 2);
    lines.removeRange (expected.size(), lines.size());
    EXPECT_EQ (lines, expected);

    // With no recording running the reveal target is the newest listed file.
    EXPECT_TRUE (test::describeMenu (app.getMenuForIndex (0, "Recording")).contains ("50 Reveal in File Manager"));
}

TEST_F (MenuBarTest, RecentRecordingItemShowsItsFolderThroughTheFileManager)
{
    recordings.getChildFile ("ORBANTIS_20240101_120000.wav").create();

    App app;
    app.menuItemSelected (App::refreshRecentRecordingsId, 0);
    app.menuItemSelected (App::firstRecentRecordingId + 5, 0); // beyond the list: nothing
    // A launch could come a little later than the call, so the check that nothing happened waits a
    // moment first.
    juce::Thread::sleep (100);
    EXPECT_FALSE (fileManager.wasLaunched());

    app.menuItemSelected (App::firstRecentRecordingId, 0);
    // The path handed over is the folder that holds the recording, not the file.
    EXPECT_EQ (fileManager.waitForRevealedPath(), recordings.getFullPathName());
}

TEST_F (MenuBarTest, RecordingFolderFallsBackToTheDesktop)
{
    const auto desktop = juce::File::getSpecialLocation (juce::File::userDesktopDirectory);

    // Only an absolute path to an existing folder is used as stored; each of the other entries
    // leads to the desktop.
    const std::pair<juce::String, juce::File> cases[] = {
        { recordings.getFullPathName(), recordings },
        { temp.getChildFile ("gone").getFullPathName(), desktop },
        { temp.getChildFile ("a file").getFullPathName(), desktop },
        { "", desktop },
        { "relative/folder", desktop },
    };

    // Created after the table, which is fine because a File is just a path, but before the loop,
    // so that the case tests a file and not a second missing path.
    temp.getChildFile ("a file").create();

    for (const auto& [stored, expected] : cases)
    {
        writeSetting (settings::recordingDirectory, stored);
        // A new App for each case, made after the setting is written, so no folder can be carried
        // over from the case before.
        App app;
        EXPECT_EQ (app.getRecordingDirectory(), expected) << stored;
    }
}

// The item with the given id in the popup's sub-menu of the given name, or nullptr.
const juce::PopupMenu::Item* findItem (const juce::PopupMenu& menu, const juce::String& subMenuName, int itemId)
{
    // The outer pass looks at the top level only; the inner one is recursive and so also finds
    // items one level deeper, such as a rewind length inside Recording. The pointer returned
    // belongs to the menu and is valid only while the menu lives unchanged.
    for (juce::PopupMenu::MenuItemIterator items (menu); items.next();)
        if (items.getItem().subMenu != nullptr && items.getItem().text == subMenuName)
            for (juce::PopupMenu::MenuItemIterator inner (*items.getItem().subMenu, true); inner.next();)
                if (inner.getItem().itemID == itemId && inner.getItem().subMenu == nullptr)
                    return &inner.getItem();

    return nullptr;
}

// Chooses an item as a click would; returns what the popup's own result callback receives.
int choose (const juce::PopupMenu& menu, const juce::String& subMenuName, int itemId)
{
    const auto* item = findItem (menu, subMenuName, itemId);

    // A missing item gives 0, just like one whose callback keeps the choice to itself, so a caller
    // has to check the effect of the choice as well.
    if (item == nullptr)
        return 0;

    // In JUCE a custom callback that returns false stops the id from reaching the popup's own
    // callback, which is then told 0, nothing chosen.
    if (auto* callback = item->customCallback.get(); callback != nullptr && ! callback->menuItemTriggered())
        return 0;

    return item->itemID;
}

TEST_F (MenuBarTest, TrayPopupCarriesTheFourMenusAndRoutesNestedItemsToTheirMenu)
{
    App app;
    const auto popup = MenuBarSubMenus::build (app);

    juce::StringArray expected;
    const auto names = app.getMenuBarNames();

    // The expected lines come from the App's own menus, so this test proves that the popup agrees
    // with them; their contents are checked in the first test.
    for (int index = 0; index < names.size(); ++index)
    {
        expected.add ("> " + names[index]);
        for (const auto& line : test::describeMenu (app.getMenuForIndex (index, names[index])))
            expected.add ("  " + line);
    }

    EXPECT_EQ (test::describeMenu (popup), expected) << "the same items, ids, ticks and enabled states";

    // A nested item (Export Clean Only in Audio Lab) reaches the model from a message of its
    // own; the popup's own callback sees nothing chosen.
    EXPECT_EQ (choose (popup, "Audio Lab", App::exportCleanOnlyId), 0);
    // Still the old mode, because the choice is only waiting in the message queue; the next line
    // dispatches messages until it takes effect.
    EXPECT_EQ (AudioLabContent::exportMode, AudioLabContent::exportBoth);
    EXPECT_TRUE (test::dispatchMessagesUntil ([] { return AudioLabContent::exportMode == AudioLabContent::exportCleanOnly; }));
}

//==============================================================================
// With the live side started: the processor behind the Recording menu.
class LiveMenuBarTest : public MenuBarTest
{
protected:
    // The fatal assertions and the skip both keep the test body from running, so the tests may use
    // app and processor without checking them for null.
    void SetUp() override
    {
        if (juce::SystemStats::getEnvironmentVariable ("DISPLAY", {}).isEmpty())
            GTEST_SKIP() << "needs a display (ctest runs under xvfb-run)";

        app = std::make_unique<App>();
        app->initialise ({});
        ASSERT_NE (app->getMainWindow(), nullptr);
        // Borrowed from the window's holder, so the pointer must not be used after shutdown().
        processor = dynamic_cast<ORBANTISAudioProcessor*> (app->getMainWindow()->getHolder()->processor.get());
        ASSERT_NE (processor, nullptr);
    }

    // Runs even when SetUp() skipped the test, and app is null then. The App is shut down and
    // destroyed here, while the base fixture's folder and environment are still in place.
    void TearDown() override
    {
        if (app != nullptr)
            app->shutdown();

        app = nullptr;
    }

    // Builds the menu afresh on each call, so it shows the state at that moment.
    juce::StringArray recordingMenu() const { return test::describeMenu (app->getMenuForIndex (0, "Recording")); }

    std::unique_ptr<App> app;
    ORBANTISAudioProcessor* processor = nullptr;
};

TEST_F (LiveMenuBarTest, ChoosingARewindLengthSetsItAndTicksOnlyThatLength)
{
    // In the order of the ids and of rewindDurationsSeconds: index 2 is item 612, "2 min".
    const char* texts[] = { "30 s", "1 min", "2 min", "5 min" };

    // Counts down, so each choice differs from the one before and must move the tick.
    for (int choice = 3; choice >= 0; --choice)
    {
        app->menuItemSelected (App::firstRewindDurationId + choice, 0);
        EXPECT_EQ (processor->rewindSeconds, App::rewindDurationsSeconds[(size_t) choice]);

        // contains() compares whole lines, so a tick left on another length fails: after choice 3,
        // "  613 5 min [ticked]" must be there and "  610 30 s" must have no tick.
        for (int i = 0; i < 4; ++i)
            EXPECT_TRUE (recordingMenu().contains ("  " + juce::String (App::firstRewindDurationId + i) + " " + texts[i]
                                                   + (i == choice ? " [ticked]" : "")))
                << "choice " << choice << ", item " << i;
    }
}

TEST_F (LiveMenuBarTest, StartAndStopRecordingFromTheMenu)
{
    app->menuItemSelected (App::startStopRecordingId, 0);
    // Fatal, because the checks below need a running recording and its file.
    ASSERT_TRUE (processor->recorder.recording.load());

    // A copy, since the name is needed again after the recording has stopped.
    const auto file = processor->recorder.currentFile;
    EXPECT_EQ (file.getParentDirectory(), recordings);
    EXPECT_TRUE (file.getFileName().startsWith ("ORBANTIS_")) << file.getFileName();
    EXPECT_TRUE (recordingMenu().contains ("1 Stop Recording [ticked]"));
    // The list was never refreshed in this test, so it is the running recording that enables this
    // item.
    EXPECT_TRUE (recordingMenu().contains ("50 Reveal in File Manager"));

    // The same id starts and stops; which one it does depends on whether a recording is running.
    app->menuItemSelected (App::startStopRecordingId, 0);
    EXPECT_FALSE (processor->recorder.recording.load());
    EXPECT_TRUE (recordingMenu().contains ("1 Start Recording"));
    // Stopping puts the new file at the head of the recent list without a refresh by the user, and
    // the next line expects its folder to be revealed too.
    EXPECT_TRUE (recordingMenu().contains ("  100 " + file.getFileName()));
    EXPECT_EQ (fileManager.waitForRevealedPath(), recordings.getFullPathName());
}

TEST_F (LiveMenuBarTest, OpenAudioDoctorShowsTheWorkbenchExportingIntoTheRecordingFolder)
{
    auto* editor = app->getEditor();
    ASSERT_NE (editor, nullptr);

    app->menuItemSelected (App::openAudioDoctorId, 1);
    ASSERT_NE (editor->audioDoctorWindow, nullptr);
    // Kept to compare with the window found after closing and opening again.
    auto* window = editor->audioDoctorWindow.get();
    auto* workbench = dynamic_cast<AudioDoctorContent*> (window->getContentComponent());
    ASSERT_NE (workbench, nullptr);
    EXPECT_TRUE (window->isShowing());
    EXPECT_EQ (window->getName(), "AUDIO DOCTOR");
    // Exports go to the recording folder from the settings, so both kinds of output end up in one
    // place.
    EXPECT_EQ (workbench->exportRoot, recordings);

    // Closing must only hide the window. The same window and the same workbench have to come back,
    // so that work in progress is not lost.
    window->closeButtonPressed();
    app->menuItemSelected (App::openAudioDoctorId, 1);
    EXPECT_EQ (editor->audioDoctorWindow.get(), window);
    EXPECT_EQ (window->getContentComponent(), workbench);
    EXPECT_TRUE (window->isShowing());
}

TEST_F (LiveMenuBarTest, TheLayoutItemsSwitchTheStripModeAndShowAndHideTheStrip)
{
    auto* editor = dynamic_cast<StandaloneLumoEditor*> (app->getMainWindow()->getEditor());
    ASSERT_NE (editor, nullptr);
    const auto layoutMenu = [this] { return test::describeMenu (app->getMenuForIndex (2, "Layout")); };
    const auto storedMode = []
    {
        // Opens the settings file anew each time, so the test sees what was really saved and not a
        // value held by the editor.
        return juce::PropertiesFile (SettingsFile::makeOptions()).getValue (settings::minimalStripModeEnabled.name);
    };
    // The fixture's settings hold only the recording folder, so this is the default value.
    ASSERT_TRUE (editor->minimalModeEnabled) << "on at the first start";
    EXPECT_EQ (layoutMenu(), juce::StringArray ({ "950 Minimal Strip Mode [ticked]", "---", "951 Show Meter Strip" }));

    app->menuItemSelected (App::toggleMeterStripId, 0);
    EXPECT_EQ (editor->mode, EditorMode::MinimalStrip);
    EXPECT_NE (editor->minimalStripWindow, nullptr);
    // The mode's tick and the strip's visibility are separate states: showing the strip changes
    // only the second item's text.
    EXPECT_EQ (layoutMenu(), juce::StringArray ({ "950 Minimal Strip Mode [ticked]", "---", "951 Hide Meter Strip" }));

    // Switching the mode off while the strip shows leaves the strip.
    app->menuItemSelected (App::minimalStripModeId, 0);
    EXPECT_FALSE (editor->minimalModeEnabled);
    EXPECT_EQ (editor->mode, EditorMode::Idle);
    EXPECT_EQ (editor->minimalStripWindow, nullptr);
    // The switch is saved at once, as the text "0" or "1".
    EXPECT_EQ (storedMode(), "0");
    EXPECT_EQ (layoutMenu(), juce::StringArray ({ "950 Minimal Strip Mode", "---", "951 Show Meter Strip [disabled]" }));

    // Calls the action directly, past the disabled menu item, so the action itself has to refuse
    // while the mode is off.
    app->menuItemSelected (App::toggleMeterStripId, 0);
    EXPECT_EQ (editor->mode, EditorMode::Idle) << "nothing to show while the mode is off";

    app->menuItemSelected (App::minimalStripModeId, 0);
    EXPECT_TRUE (editor->minimalModeEnabled);
    EXPECT_EQ (storedMode(), "1");
}

TEST_F (LiveMenuBarTest, SettingsPopupCarriesTheFourMenusAfterItsOwnItems)
{
    auto* editor = app->getEditor();
    ASSERT_NE (editor, nullptr);

    const auto popup = editor->makeSettingsMenu();
    const auto lines = test::describeMenu (popup);
    const auto quit = lines.indexOf ("999 Quit ORBANTIS");
    // Fatal, because with -1 the slice below would start at the wrong line.
    ASSERT_GE (quit, 0) << lines.joinIntoString ("\n");

    juce::StringArray expected { "---" };
    const auto names = app->getMenuBarNames();

    for (int index = 0; index < names.size(); ++index)
    {
        expected.add ("> " + names[index]);
        for (const auto& line : test::describeMenu (app->getMenuForIndex (index, names[index])))
            expected.add ("  " + line);
    }

    // Everything after the Quit line must match, with nothing extra at the end: with Quit at index
    // 4 of 10 lines, the slice starts at 5 and holds 10 - 4 - 1 = 5.
    EXPECT_EQ (juce::StringArray (lines.begin() + quit + 1, lines.size() - quit - 1), expected);

    // The popup's own ids that the menus also use (900, 901) stay the popup's: the Character
    // menu's Lumo (901) switches the skin and reaches the popup's own callback as nothing chosen,
    // so no settings dialog opens.
    const auto characterMenu = [this] { return test::describeMenu (app->getMenuForIndex (3, "Character")); };
    // A whole-line match, so Lumo is not ticked yet and the tick awaited below can only come from
    // this choice.
    ASSERT_TRUE (characterMenu().contains ("901 Lumo"));
    EXPECT_EQ (choose (popup, "Character", 901), 0);
    EXPECT_TRUE (test::dispatchMessagesUntil ([&] { return characterMenu().contains ("901 Lumo [ticked]"); }));
    // Checked after the messages have been dispatched, since before that a dialog opened by a
    // posted message would go unnoticed.
    EXPECT_TRUE (editor->skillDialogs.empty());
}
} // namespace
} // namespace orbantis
