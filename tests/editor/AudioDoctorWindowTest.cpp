// The Audio Doctor window (with a plain content in place of the workbench), where it opens, and
// the recording folder that every skill writes into.
#include "SkillsTestSupport.h"
#include "audio_doctor/workbench/AudioDoctorContent.h"
#include "editor/AudioDoctorWindow.h"

#include <gtest/gtest.h>

namespace orbantis
{
namespace
{
using test::makeDisplay;
using test::SkillEditorTest;
using Window = StandaloneLumoEditor::AudioDoctorWindow;
using Rect = juce::Rectangle<int>;

// The factory makeAudioDoctorContent is swapped for one that notes its folder and returns a plain
// component, so the length of contentFolders counts how often content was made. One window is then
// opened, opened again while showing, closed, reopened and destroyed with its editor, and that
// count must stay at 1 until the end.
TEST_F (SkillEditorTest, AudioDoctorWindowIsMadeOnceAndClosingOnlyHidesIt)
{
    // The folder has to exist before the setting is of use: a setting that names a missing folder
    // is passed over for the desktop, and the factory would then be handed the wrong path.
    ASSERT_TRUE (recordings.createDirectory());
    writeRecordingFolderSetting (recordings.getFullPathName());
    auto& e = makeSkillEditor();

    juce::Array<juce::File> contentFolders;
    // Set before the first click, because that click makes the content; a factory set later would
    // not be called for this window.
    e.makeAudioDoctorContent = [&] (const juce::File& folder)
    {
        contentFolders.add (folder);
        return std::make_unique<juce::Component>();
    };

    // State 2 goes to 3 when a skill is clicked. The same step is checked for the other skills,
    // and Stow shows that a click with nothing to do leaves it at 2.
    e.hoverButtonsState = 2;
    e.handleSkillClick (SkillID::AudioDoctor);
    EXPECT_EQ (e.hoverButtonsState, 3);
    ASSERT_NE (e.audioDoctorWindow, nullptr);

    // Raw pointers, kept to compare identity later: a window or content that was made anew would
    // have the same name and bounds but another address.
    auto* window = e.audioDoctorWindow.get();
    auto* content = window->getContentComponent();
    EXPECT_EQ (contentFolders, juce::Array<juce::File> (recordings));
    EXPECT_TRUE (window->isShowing());
    EXPECT_EQ (window->getName(), "AUDIO DOCTOR");
    EXPECT_FALSE (window->isAlwaysOnTop());
    EXPECT_FALSE (window->isUsingNativeTitleBar());
    EXPECT_TRUE (window->isResizable());
    EXPECT_EQ (&window->getLookAndFeel(), &e.lookAndFeel);
    EXPECT_EQ (&content->getLookAndFeel(), &e.lookAndFeel);

    // Centred on the one 1920 x 1080 display at the preferred size.
    EXPECT_EQ (window->getBounds(), Rect (420, 130, 1080, 820));

    const auto* limits = window->getConstrainer();
    ASSERT_NE (limits, nullptr);
    // A Rect serves here as a holder for four numbers, so one comparison covers them: x and y are
    // the minimum width and height, width and height the maximum ones.
    EXPECT_EQ (Rect (limits->getMinimumWidth(), limits->getMinimumHeight(), limits->getMaximumWidth(), limits->getMaximumHeight()),
               Rect (980, 650, 1800, 1300));

    e.openAudioDoctorDialog();
    EXPECT_EQ (e.audioDoctorWindow.get(), window);
    EXPECT_EQ (contentFolders.size(), 1);

    // Closing hides the window but leaves the editor owning it, which is why the content, with
    // whatever it holds, is still there at the next opening.
    window->closeButtonPressed();
    EXPECT_FALSE (window->isVisible());
    EXPECT_EQ (e.audioDoctorWindow.get(), window);

    e.openAudioDoctorDialog();
    EXPECT_EQ (e.audioDoctorWindow.get(), window);
    EXPECT_EQ (window->getContentComponent(), content);
    EXPECT_TRUE (window->isShowing());
    EXPECT_EQ (contentFolders.size(), 1);

    // A SafePointer turns null when its component is deleted, so this shows that the window goes
    // with the editor even while it is showing.
    juce::Component::SafePointer<juce::Component> kept (window);
    editor.reset();
    EXPECT_EQ (kept.getComponent(), nullptr);
}

// Here the factory is left as the editor sets it, so the content must be the real workbench.
TEST_F (SkillEditorTest, AudioDoctorSkillOpensTheWorkbench)
{
    auto& e = makeSkillEditor();
    e.handleSkillClick (SkillID::AudioDoctor);

    ASSERT_NE (e.audioDoctorWindow, nullptr);
    auto* workbench = dynamic_cast<AudioDoctorContent*> (e.audioDoctorWindow->getContentComponent());
    ASSERT_NE (workbench, nullptr);
    EXPECT_TRUE (workbench->isShowing());
}

// The size is the preferred one, cut to the display less 24 px each way, but at least 640 wide.
// For the display at (100, 50) of 1280 x 800 the height is 800 - 24 = 776, x is 100 + (1280 -
// 1080) / 2 = 200 and y is 50 + (800 - 776) / 2 = 62. At 600 px wide, centring 640 would give x =
// 30, so it is held at the display's left edge, 50.
TEST (AudioDoctorWindowBounds, CentredOnTheDisplayOfTheReferenceWithinItsUserArea)
{
    struct Case
    {
        const char* name;
        Rect reference;
        juce::Array<juce::Displays::Display> displays;
        Rect expected;
    };

    // In the tie the reference's centre is (1920, 1210), 960 px across from the centre of either
    // display. With no display the result is what a 1080 x 820 area at the origin would give: 12
    // px free on each side.
    const Case cases[] = {
        { "roomy display: the preferred size, centred", { 0, 0, 100, 100 }, { makeDisplay ({ 0, 0, 1920, 1080 }) },
          { 420, 130, 1080, 820 } },
        { "1280 x 800: 24 px less in height", { 300, 200, 100, 100 }, { makeDisplay ({ 100, 50, 1280, 800 }) },
          { 200, 62, 1080, 776 } },
        { "600 px wide: at least 640, at the left edge", { 10, 10, 10, 10 }, { makeDisplay ({ 50, 0, 600, 1000 }) },
          { 50, 90, 640, 820 } },
        { "the display that holds the reference", { 2000, 100, 100, 100 },
          { makeDisplay ({ 0, 0, 1920, 1080 }), makeDisplay ({ 1920, 0, 1280, 800 }) }, { 2020, 12, 1080, 776 } },
        { "outside every display: the nearest", { 5000, 100, 10, 10 },
          { makeDisplay ({ 0, 0, 1920, 1080 }), makeDisplay ({ 1920, 0, 1280, 800 }) }, { 2020, 12, 1080, 776 } },
        { "equally near: the later display", { 1910, 1200, 20, 20 },
          { makeDisplay ({ 0, 0, 1920, 1080 }), makeDisplay ({ 1920, 0, 1920, 1080 }) }, { 2340, 130, 1080, 820 } },
        { "no display", { 0, 0, 10, 10 }, {}, { 12, 12, 1056, 796 } },
    };

    for (const auto& c : cases)
    {
        juce::Component reference;
        reference.setBounds (c.reference);
        EXPECT_EQ (Window::getCentredVisibleBounds (reference, c.displays, 1080, 820), c.expected) << c.name;
    }
}

// Kept bounds come back untouched, size included. Otherwise the window is centred at 1080 x 820 on
// the reference's display, whatever size it had: the case with a height of 760 comes back with
// 820.
TEST (AudioDoctorWindowBounds, ReopensWhereItWasWhileItsTitleBarIsOnADisplay)
{
    const juce::Array<juce::Displays::Display> two { makeDisplay ({ 0, 0, 1920, 1080 }), makeDisplay ({ 1920, 0, 1280, 800 }) };
    const juce::Array<juce::Displays::Display> one { makeDisplay ({ 0, 0, 1920, 1080 }) };
    const Rect centred (420, 130, 1080, 820);

    // The displays decide, not the position alone. A window at x = 1500 is kept when a second
    // display carries its right part, but with one display just 420 of its 1080 px would show, and
    // it is centred.
    const struct
    {
        const char* name;
        Rect last;
        juce::Array<juce::Displays::Display> displays;
        Rect expected;
    } cases[] = {
        { "moved by the user: kept", { 200, 90, 1000, 700 }, one, { 200, 90, 1000, 700 } },
        { "across two displays: kept", { 1500, 40, 1080, 820 }, two, { 1500, 40, 1080, 820 } },
        { "its display gone: centred again", { 2000, 40, 1080, 760 }, one, centred },
        { "title bar above the screen: centred again", { 300, -200, 1080, 820 }, one, centred },
        { "mostly off the right edge: centred again", { 1500, 100, 1080, 820 }, one, centred },
        { "never placed: centred", {}, one, centred },
    };

    juce::Component reference;
    reference.setBounds (900, 500, 100, 80);

    for (const auto& c : cases)
        EXPECT_EQ (Window::getReopenBounds (c.last, reference, c.displays), c.expected) << c.name;
}

TEST_F (SkillEditorTest, RecordingFolderIsTheSettingOnlyWhenItNamesAnExistingFolder)
{
    ASSERT_TRUE (recordings.createDirectory());
    const auto aFile = work.getChildFile ("a file");
    ASSERT_TRUE (aFile.create());
    const auto settingsFile = work.getChildFile ("ORBANTIS.settings");

    // Builds the form with one VALUE element per setting. Another VALUE comes first, so the folder
    // has to be found by its name and not by its place.
    const auto valueChild = [] (const juce::String& path)
    {
        return "<?xml version=\"1.0\"?>\n<PROPERTIES><VALUE name=\"other\" val=\"x\"/><VALUE name=\"recordingDirectory\" val=\""
               + path + "\"/></PROPERTIES>";
    };

    // The setting is accepted as an attribute of the root or as a VALUE child. A path to a file, a
    // deleted folder, a relative path and XML that breaks off each fall back to the desktop.
    const std::pair<juce::String, juce::File> cases[] = {
        { "<PROPERTIES recordingDirectory=\"" + recordings.getFullPathName() + "\"/>", recordings },
        { valueChild (recordings.getFullPathName()), recordings },
        { valueChild (aFile.getFullPathName()), desktop() },
        { valueChild (work.getChildFile ("deleted").getFullPathName()), desktop() },
        { valueChild ("relative/folder"), desktop() },
        { "<PROPERTIES><VALUE name=\"recordingDirectory\" val=\"" + recordings.getFullPathName() + "\"", desktop() },
    };

    for (const auto& [text, expected] : cases)
    {
        ASSERT_TRUE (settingsFile.replaceWithText (text));
        EXPECT_EQ (StandaloneLumoEditor::readRecordingDirectory (settingsFile), expected) << text;
    }

    EXPECT_EQ (StandaloneLumoEditor::readRecordingDirectory (work.getChildFile ("no settings")), desktop());

    // The editor reads the application's settings file, as it is on disk at that moment.
    auto& e = makeSkillEditor();
    // The same editor gives two answers around the write, so the folder may not be cached when the
    // editor is made.
    EXPECT_EQ (e.getRecordingDirectory(), desktop());
    writeRecordingFolderSetting (recordings.getFullPathName());
    EXPECT_EQ (e.getRecordingDirectory(), recordings);
}
} // namespace
} // namespace orbantis
