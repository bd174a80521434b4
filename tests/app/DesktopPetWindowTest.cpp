// The main desktop window on the test display: where it goes, how it brings itself back
// onto the displays, its click-through input region as the X server holds it, the settings
// migrations it writes, and what it puts on the screen (kept as a picture beside the look's
// own in test-artefacts/ui/).
#include "app/DesktopPetWindow.h"
#include "app/settings/SettingsFile.h"
#include "app/settings/SettingsKeys.h"
#include "editor/StandaloneLumoEditor.h"
#include "platform/DesktopFeatures.h"
#include "platform/WindowInputShape.h"
#include "support/DispatchMessages.h"
#include "support/GrabScreen.h"
#include "support/TemporaryFolder.h"
#include "ui/FrequencyAnalyzerView.h"
#include "ui/LevelsMeterComponent.h"
#include "ui/OrbantisLookAndFeel.h"
#include "ui/SonogramView.h"
#include "ui/UiTestSupport.h"

#include <juce_audio_plugin_client/juce_audio_plugin_client.h>
#include <juce_audio_utils/juce_audio_utils.h>
#include <juce_gui_extra/juce_gui_extra.h>
#include <juce_audio_plugin_client/Standalone/juce_StandaloneFilterWindow.h>

#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>

namespace orbantis
{
namespace
{
using Rect = juce::Rectangle<int>;
using test::grabScreen;

//==============================================================================
TEST (DesktopPetWindowPlacement, BringsWindowsBackOntoTheDisplaysByTheVisibleAreaRule)
{
    const juce::Array<Rect> oneDisplay { Rect (0, 0, 2560, 1440) };

    struct Case
    {
        const char* what;
        Rect bounds;
        juce::Array<Rect> displays;
        // The place to move to, or nullopt when the window is to stay as it is.
        std::optional<Rect> expected;
    };

    // A window stays while enough of it is visible, and otherwise moves just far enough to lie
    // fully inside. At x = 2510 only 2560 - 2510 = 50 pixels show, so it goes to 2560 - 300 =
    // 2260. A window too large is first shrunk about its centre: 3000 wide at -300 has its centre
    // at 1200, which puts 2560 at -80, and the clamp makes that 0. In the same way 1500 high at
    // 100 becomes 1440 at 130, and then 0.
    const Case cases[] = {
        { "fully inside stays", { 100, 100, 300, 400 }, oneDisplay, std::nullopt },
        { "100 px of its width visible stays", { 2460, 100, 300, 400 }, oneDisplay, std::nullopt },
        { "50 px of its width visible comes fully inside", { 2510, 100, 300, 400 }, oneDisplay,
          Rect (2260, 100, 300, 400) },
        { "off the left edge comes back to it", { -280, 100, 300, 400 }, oneDisplay, Rect (0, 100, 300, 400) },
        { "40 px of its height visible above the top comes down", { 100, -360, 300, 400 }, oneDisplay,
          Rect (100, 0, 300, 400) },
        { "a narrow window needs only its own width visible", { 2500, 100, 60, 400 }, oneDisplay, std::nullopt },
        { "wider than the desktop shrinks about its centre and is clamped", { -300, 100, 3000, 400 }, oneDisplay,
          Rect (0, 100, 2560, 400) },
        { "taller than the desktop shrinks to its height", { 100, 100, 300, 1500 }, oneDisplay,
          Rect (100, 0, 300, 1440) },
        { "the union of two displays counts as one area", { 2600, 100, 300, 400 },
          { Rect (0, 0, 2560, 1440), Rect (2560, 0, 1920, 1080) }, std::nullopt },
        { "a display with an empty user area is skipped", { 3000, 100, 300, 400 },
          { Rect (0, 0, 2560, 1440), Rect (2560, 0, 0, 0) }, Rect (2260, 100, 300, 400) },
        { "no displays leave the window alone", { -5000, -5000, 300, 400 }, {}, std::nullopt },
    };

    for (const auto& c : cases)
        EXPECT_EQ (DesktopPetWindow::placeOnDisplays (c.bounds, c.displays), c.expected) << c.what;
}

//==============================================================================
// A processor whose editor draws nothing and takes the mouse only on one card-sized area.
class TestEditor : public juce::AudioProcessorEditor
{
public:
    static constexpr int width = 320;
    static constexpr int height = 240;
    // Covers x from 40 up to 160 and y from 40 up to 120. The tests use its centre, (100, 80), as
    // a point on the editor, and points near the bottom right corner as empty area.
    static inline const Rect cardArea { 40, 40, 120, 80 };

    explicit TestEditor (juce::AudioProcessor& p) : juce::AudioProcessorEditor (p) { setSize (width, height); }

    // Every point outside the card counts as empty, which the window has to pass on as not its
    // own.
    bool hitTest (int x, int y) override { return cardArea.contains (x, y); }
};

class TestProcessor : public juce::AudioProcessor
{
public:
    // The flag decides whether the window gets an editor at all, so that both ways of starting can
    // be tried with one processor.
    explicit TestProcessor (bool withEditorToUse)
        : juce::AudioProcessor (BusesProperties().withInput ("Input", juce::AudioChannelSet::stereo())),
          withEditor (withEditorToUse)
    {
    }

    const juce::String getName() const override { return "test"; }
    void prepareToPlay (double, int) override {}
    void releaseResources() override {}
    void processBlock (juce::AudioBuffer<float>&, juce::MidiBuffer&) override {}
    using juce::AudioProcessor::processBlock;
    double getTailLengthSeconds() const override { return 0.0; }
    bool acceptsMidi() const override { return false; }
    bool producesMidi() const override { return false; }
    // The caller takes ownership of the editor. Null goes together with hasEditor() answering
    // false.
    juce::AudioProcessorEditor* createEditor() override { return withEditor ? new TestEditor (*this) : nullptr; }
    bool hasEditor() const override { return withEditor; }
    int getNumPrograms() override { return 1; }
    int getCurrentProgram() override { return 0; }
    void setCurrentProgram (int) override {}
    const juce::String getProgramName (int) override { return {}; }
    void changeProgramName (int, const juce::String&) override {}
    void getStateInformation (juce::MemoryBlock&) override {}
    void setStateInformation (const void*, int) override {}

private:
    bool withEditor;
};

// The framework's holder with its processor swapped for a TestProcessor.
std::unique_ptr<juce::StandalonePluginHolder> makeHolder (bool withEditor)
{
    // One configuration without inputs and outputs, so the holder asks for no audio channels. The
    // settings are null as well, so nothing is read from or kept in a settings file.
    const juce::Array<juce::StandalonePluginHolder::PluginInOuts> noChannels { { 0, 0 } };
    auto holder = std::make_unique<juce::StandalonePluginHolder> (nullptr, false, juce::String(), nullptr, noChannels,
                                                                  false);
    // The holder's constructor has already made the program's own processor, so that one has to be
    // stopped and deleted before another takes its place. Nothing starts playback for the new one,
    // as these tests look at the window only.
    holder->deletePlugin();
    holder->processor = std::make_unique<TestProcessor> (withEditor);
    return holder;
}

// The framework's holder with the program's own processor, as the application makes it.
std::unique_ptr<juce::StandalonePluginHolder> makeProgramHolder()
{
    // The same arguments as in makeHolder(), but the processor stays, so the window's editor is a
    // StandaloneLumoEditor, as the tests that use this check with a cast.
    const juce::Array<juce::StandalonePluginHolder::PluginInOuts> noChannels { { 0, 0 } };
    return std::make_unique<juce::StandalonePluginHolder> (nullptr, false, juce::String(), nullptr, noChannels, false);
}

class DesktopPetWindowTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // A skip in SetUp() keeps the test body from running, so the tests need no check of their
        // own before they open a window.
        if (juce::SystemStats::getEnvironmentVariable ("DISPLAY", {}).isEmpty())
            GTEST_SKIP() << "needs a display (ctest runs under xvfb-run)";
    }

    void TearDown() override
    {
        // Still null when the test was skipped or did not move the pointer.
        if (pointerDisplay != nullptr)
            XCloseDisplay (pointerDisplay);
    }

    juce::Point<int> toScreen (const DesktopPetWindow& window, juce::Point<int> local) const
    {
        return window.localPointToGlobal (local);
    }

    // Moves the pointer to `local` of the window as a mouse does (an input event, which the
    // window's pointer question listens for) and waits until the server has done it (the
    // window asks the server over a connection of its own, which a move the framework has not
    // yet sent on its connection would not reach).
    void movePointer (const DesktopPetWindow& window, juce::Point<int> local)
    {
        // Opened at the first move and kept for the rest of the test; TearDown() closes it.
        if (pointerDisplay == nullptr)
            pointerDisplay = XOpenDisplay (nullptr);

        // An ASSERT returns only from the function it stands in, so a failure here ends this
        // helper and marks the test as failed, but the test body goes on.
        ASSERT_NE (pointerDisplay, nullptr);
        const auto screen = toScreen (window, local);
        XTestFakeMotionEvent (pointerDisplay, DefaultScreen (pointerDisplay), screen.x, screen.y, CurrentTime);
        XSync (pointerDisplay, False);
    }

    Display* pointerDisplay = nullptr;
};

TEST_F (DesktopPetWindowTest, TakesTheEditorsSizeAndSitsThirtyPixelsFromTheMainDisplaysBottomRight)
{
    DesktopPetWindow window (makeHolder (true), nullptr);
    const auto userArea = juce::Desktop::getInstance().getDisplays().getPrimaryDisplay()->userArea;

    EXPECT_EQ (window.getWidth(), TestEditor::width);
    EXPECT_EQ (window.getHeight(), TestEditor::height);
    // The margin is counted from the user area, which leaves out panels and docks, and not from
    // the display's full bounds.
    EXPECT_EQ (window.getRight(), userArea.getRight() - DesktopPetWindow::cornerMarginPixels);
    EXPECT_EQ (window.getBottom(), userArea.getBottom() - DesktopPetWindow::cornerMarginPixels);
    EXPECT_TRUE (window.isOnDesktop());
    EXPECT_TRUE (window.isAlwaysOnTop());
    EXPECT_EQ (window.getEditor()->getBounds(), window.getLocalBounds());
}

TEST_F (DesktopPetWindowTest, WithoutAnEditorStaysEmptyAtItsFirstSizeAndTakesNoClicks)
{
    DesktopPetWindow window (makeHolder (false), nullptr);

    EXPECT_EQ (window.getEditor(), nullptr);
    EXPECT_EQ (window.getBounds().getWidth(), DesktopPetWindow::initialWidth);
    EXPECT_EQ (window.getBounds().getHeight(), DesktopPetWindow::initialHeight);
    EXPECT_TRUE (window.isOnDesktop());
    // There is no editor to ask, so the window must not claim the point for itself.
    EXPECT_FALSE (window.hitTest (10, 10));
}

TEST_F (DesktopPetWindowTest, HitTestFollowsTheEditorsShape)
{
    DesktopPetWindow window (makeHolder (true), nullptr);

    // The same two kinds of point as the pointer tests use, but asked of the window directly,
    // without the X server.
    EXPECT_TRUE (window.hitTest (TestEditor::cardArea.getCentreX(), TestEditor::cardArea.getCentreY()));
    EXPECT_FALSE (window.hitTest (TestEditor::width - 5, TestEditor::height - 5));
}

TEST_F (DesktopPetWindowTest, PointerOverEmptyAreaEmptiesTheInputRegionAndOverTheEditorRestoresIt)
{
    DesktopPetWindow window (makeHolder (true), nullptr);
    // Reads the region back from the X server for the window's native handle, so the checks cover
    // what the server really holds and not just the window's own flag.
    const platform::WindowInputShape shape (window.getPeer()->getNativeHandle());
    const std::vector<Rect> wholeWindow { window.getLocalBounds() };
    // Before the first pointer check the window takes clicks everywhere, so the empty region found
    // later must come from updateClickThrough().
    ASSERT_EQ (shape.getInputRegion(), wholeWindow);

    // The point (310, 230) lies inside the window but outside the card. The test runs no message
    // loop, so it asks for the check itself after each move.
    movePointer (window, { TestEditor::width - 10, TestEditor::height - 10 });
    window.updateClickThrough();
    EXPECT_TRUE (window.isClickThrough());
    EXPECT_TRUE (shape.getInputRegion().empty());

    movePointer (window, TestEditor::cardArea.getCentre());
    window.updateClickThrough();
    EXPECT_FALSE (window.isClickThrough());
    EXPECT_EQ (shape.getInputRegion(), wholeWindow);

    // Outside the window altogether clicks fall through as well.
    movePointer (window, { -20, -20 });
    window.updateClickThrough();
    EXPECT_TRUE (window.isClickThrough());
    EXPECT_TRUE (shape.getInputRegion().empty());
}

TEST_F (DesktopPetWindowTest, ADragThatStartedOnTheEditorKeepsTheWindowTakingClicks)
{
    DesktopPetWindow window (makeHolder (true), nullptr);
    const platform::WindowInputShape shape (window.getPeer()->getNativeHandle());
    const std::vector<Rect> wholeWindow { window.getLocalBounds() };

    auto* display = XOpenDisplay (nullptr);
    ASSERT_NE (display, nullptr);
    // Presses or releases the first mouse button at the server. XSync() waits until the server has
    // handled the event, so that the next pointer question already sees the new button state.
    const auto pressButton = [display] (bool down)
    {
        XTestFakeButtonEvent (display, 1, down ? True : False, CurrentTime);
        XSync (display, False);
    };

    // The check has to run once with the pointer on the card before the press, so that the window
    // is taking clicks when the drag begins.
    movePointer (window, TestEditor::cardArea.getCentre());
    window.updateClickThrough();
    pressButton (true);

    // The same empty point would make the window click-through if no button were held. Were that
    // to happen during a drag, the window would lose the press it had accepted.
    movePointer (window, { TestEditor::width - 10, TestEditor::height - 10 });
    window.updateClickThrough();
    EXPECT_FALSE (window.isClickThrough());
    EXPECT_EQ (shape.getInputRegion(), wholeWindow);

    // With the button up the ordinary rule applies again, without another move of the pointer. The
    // release also matters beyond this test, since the server keeps the button state for whoever
    // asks next.
    pressButton (false);
    window.updateClickThrough();
    EXPECT_TRUE (window.isClickThrough());
    EXPECT_TRUE (shape.getInputRegion().empty());

    XCloseDisplay (display);
}

TEST_F (DesktopPetWindowTest, AWindowThatLeftTheDisplaysComesBack)
{
    DesktopPetWindow window (makeHolder (true), nullptr);
    const auto desktop = juce::Desktop::getInstance().getDisplays().getTotalBounds (true);

    // 500 pixels past the far corner of all the displays no part of the window is visible, so the
    // rule checked in the placement test has to bring it back.
    window.setTopLeftPosition (desktop.getRight() + 500, desktop.getBottom() + 500);
    window.ensureVisibleOnCurrentDisplays();

    EXPECT_TRUE (desktop.contains (window.getBounds())) << window.getBounds().toString();
}

TEST_F (DesktopPetWindowTest, FirstStartWritesTheStripModeAndLayoutVersionAndSavesThem)
{
    test::TemporaryFolder folder;
    juce::PropertiesFile::Options options;
    options.applicationName = "test";
    options.filenameSuffix = ".settings";
    options.folderName = folder.getFolder().getFullPathName();
    auto file = folder.getChildFile ("test.settings");
    juce::PropertiesFile settings (file, options);
    // A stored strip mode together with an older layout version: the version has to be raised
    // while the user's choice is left alone.
    settings.setValue (settings::minimalStripLayoutVersion.name, 3);
    settings.setValue (settings::minimalStripModeEnabled.name, false);
    settings.setValue (settings::standaloneUseSystemAudio.name, false);
    SettingsFile::saveIfNeeded (settings);

    {
        // The block ends the window's life before the file is read again. The settings object is
        // still alive at that point, so its destructor, which would save too, has not run: what
        // the file holds was saved while the window existed.
        DesktopPetWindow window (makeProgramHolder(), &settings);
    }

    juce::PropertiesFile reread (file, options);
    EXPECT_EQ (reread.getIntValue (settings::minimalStripLayoutVersion.name), settings::currentStripLayoutVersion);
    EXPECT_EQ (reread.getValue (settings::minimalStripModeEnabled.name), "0") << "a stored choice stays";

    // Without the file the next settings object starts with no stored values, which is how a first
    // start looks. Only the system audio choice is then set.
    file.deleteFile();
    juce::PropertiesFile fresh (file, options);
    fresh.setValue (settings::standaloneUseSystemAudio.name, false);
    {
        DesktopPetWindow window (makeProgramHolder(), &fresh);
    }
    juce::PropertiesFile rereadFresh (file, options);
    // The default passed here is false, so true can only come from the file.
    EXPECT_TRUE (rereadFresh.getBoolValue (settings::minimalStripModeEnabled.name, false));
    EXPECT_EQ (rereadFresh.getIntValue (settings::minimalStripLayoutVersion.name), settings::currentStripLayoutVersion);
}

TEST_F (DesktopPetWindowTest, HandsTheEditorItsSettingsAndRestoresTheViews)
{
    // The theme restored below changes colours that are static and so shared by the whole program.
    // Declared first, the guard is destroyed last, after the window and its editor.
    const test::PaletteGuard palette;
    test::TemporaryFolder folder;
    juce::PropertiesFile::Options options;
    options.applicationName = "test";
    options.filenameSuffix = ".settings";
    options.folderName = folder.getFolder().getFullPathName();
    juce::PropertiesFile settings (folder.getChildFile ("test.settings"), options);
    // All values are set before the window is made, because it hands them to the editor while it
    // is being constructed. Some are valid and one is not, to show both that stored values arrive
    // and that a wrong one is replaced.
    settings.setValue (settings::standaloneUseSystemAudio.name, false);
    settings.setValue (settings::minimalStripModeEnabled.name, false);
    settings.setValue (settings::minimalStripLayoutVersion.name, 3);
    settings.setValue (settings::minimalModuleVisibilityMask.name, 3);  // version 3: SPATIAL joins
    settings.setValue (settings::minimalSpectrumFftSize.name, 3000);    // not a size: 4096
    settings.setValue (settings::minimalSpectrogramFftSize.name, 8192);
    settings.setValue (settings::minimalLevelsTarget.name, 5);
    settings.setValue (settings::minimalDesktopTheme.name, 4);
    settings.setValue (settings::minimalDataColourMap.name, 9);

    DesktopPetWindow window (makeProgramHolder(), &settings);
    auto* editor = dynamic_cast<StandaloneLumoEditor*> (window.getEditor());
    ASSERT_NE (editor, nullptr);

    EXPECT_EQ (editor->propertiesFile, &settings);
    EXPECT_FALSE (editor->minimalModeEnabled);
    // Mask 3 has bits 0 and 1 set, which show the first two modules. The tenth is not in the mask:
    // it is switched on by the step up from layout version 3.
    EXPECT_EQ (editor->moduleVisibility, (std::array<bool, 10> { true, true, false, false, false, false, false, false,
                                                                 false, true }));
    // The settings panel has to show the same modules as the editor, including the one that was
    // added.
    EXPECT_EQ (editor->settingsPanel->moduleToggleGrid.getToggleStates(), editor->moduleVisibility);
    EXPECT_EQ (editor->spectrumAnalyzer->getFftSize(), 4096);
    EXPECT_EQ (editor->spectrogram->getFftSize(), 8192);
    EXPECT_EQ (editor->levelsMeter->getTargetId(), 5);
    // Compared with the meter's own name for the target, so that the label and the meter cannot
    // disagree.
    EXPECT_EQ (editor->loudnessTargetLabel.getText(), editor->levelsMeter->getTargetName());

    // The restored theme and colour map are applied.
    EXPECT_EQ (editor->desktopThemeIndex, 4);
    EXPECT_EQ (OrbantisLookAndFeel::bgPanel, juce::Colour (0xFF101114));
    EXPECT_EQ (OrbantisLookAndFeel::textMain, juce::Colour (0xFFF1EBEF));
    EXPECT_EQ (editor->dataColourMapIndex, 9);
    EXPECT_EQ (editor->spectrogram->getDataColourMap(), 9);
    EXPECT_EQ (editor->settingsPanel->colourMapGrid.getSelectedIndex(), 9);
    // A colour map reaches further than the spectrogram: the strip's dividers take a colour that
    // belongs to the same index.
    EXPECT_EQ (editor->stripDividers[0]->colour, StandaloneLumoEditor::getStripChromeColour (9));
    EXPECT_EQ (window.getWidth(), 280);
    EXPECT_EQ (window.getHeight(), 360);
    // The window and its editor have to agree on the size, with no border between them.
    EXPECT_EQ (editor->getBounds(), window.getLocalBounds());
}

// The main editor's window takes presses exactly where the editor's hit test does, wherever the
// pointer is: a press that comes right after the pointer lands needs no pointer motion first.
TEST_F (DesktopPetWindowTest, TheInputRegionIsTheEditorsHitRegionWhereverThePointerIs)
{
    juce::PropertiesFile::Options options;
    test::TemporaryFolder folder;
    options.folderName = folder.getFolder().getFullPathName();
    juce::PropertiesFile settings (folder.getChildFile ("test.settings"), options);
    settings.setValue (settings::standaloneUseSystemAudio.name, false);

    DesktopPetWindow window (makeProgramHolder(), &settings);
    auto* editor = dynamic_cast<StandaloneLumoEditor*> (window.getEditor());
    ASSERT_NE (editor, nullptr);
    // Here the case 20 pixels outside the window still lies on the screen, at (80, 80), where the
    // pointer can go.
    window.setTopLeftPosition (100, 100);
    const platform::WindowInputShape shape (window.getPeer()->getNativeHandle());
    const auto face = StandaloneLumoEditor::getFaceAnchor (editor->mascot->getBounds().toFloat()).toInt();

    // The hit region is in the editor's coordinates and the server's in the window's, so it is
    // shifted by the editor's position. It is then cut to the window, beyond which no press can
    // reach it.
    auto wanted = editor->getHitRegion();
    wanted.offsetAll (editor->getPosition());
    wanted.clipTo (window.getLocalBounds());
    // Makes sure that the two points used below are what their cases say, one empty and one on the
    // mascot, before anything is concluded from them.
    ASSERT_FALSE (wanted.containsPoint ({ 5, 5 }));
    ASSERT_TRUE (wanted.containsPoint (face));

    // The server may cut the same area into other rectangles than the editor does, so the lists
    // cannot be compared one by one. The areas are equal when subtracting either from the other
    // leaves nothing.
    const auto onServerIsWanted = [&]
    {
        juce::RectangleList<int> onServer;

        for (const auto& r : shape.getInputRegion())
            onServer.add (r);

        auto extra = onServer;
        extra.subtract (wanted);
        auto missing = wanted;
        missing.subtract (onServer);
        return extra.isEmpty() && missing.isEmpty();
    };

    struct Case
    {
        const char* what;
        juce::Point<int> pointer;
        bool clickThrough;
    };

    // The click-through flag follows the pointer from case to case, while the region on the server
    // has to be the same in all three.
    for (const auto& c : { Case { "a corner of the idle window", { 5, 5 }, true }, Case { "the mascot's face", face, false },
                           Case { "outside the window", { -20, -20 }, true } })
    {
        movePointer (window, c.pointer);
        window.updateClickThrough();
        window.updateInputRegion();
        EXPECT_EQ (window.isClickThrough(), c.clickThrough) << c.what;
        EXPECT_TRUE (onServerIsWanted()) << c.what;
    }
}

TEST_F (DesktopPetWindowTest, ScreenshotWithAnEmptyEditorShowsTheMainBackgroundWithoutACompositor)
{
    if (platform::DesktopFeatures::hasCompositor())
        GTEST_SKIP() << "the display has a compositor: the window is transparent there";

    DesktopPetWindow window (makeHolder (true), nullptr);

    // Away from the corner where the windows of tests running beside this one appear.
    window.setTopLeftPosition (60, 60);

    // The window with a margin of the screen around it, so the picture shows where it sits.
    const auto screen = juce::Desktop::getInstance().getDisplays().getTotalBounds (true);
    const auto area = window.getScreenBounds().expanded (40).getIntersection (screen);
    // The window's top left corner within the picture: 40 pixels in each direction, or less where
    // the edge of the screen cuts the margin off.
    const auto origin = window.getScreenPosition() - area.getPosition();
    juce::Image shot;

    // The window is painted only once messages are dispatched, so the screen is grabbed again on
    // each pass until a pixel just inside the corner has the background colour. The last grab
    // stays in shot for the checks below.
    test::dispatchMessagesUntil ([&]
    {
        shot = grabScreen (area);
        return shot.getPixelAt (origin.x + 1, origin.y + 1) == OrbantisLookAndFeel::bgMain;
    });

    test::saveArtefact (shot, "desktop_window_empty_editor");

    // Two opposite corners and the middle of the card: the editor draws nothing, so the window's
    // own background has to show even where the editor takes the mouse.
    for (const auto point : { juce::Point<int> (0, 0), juce::Point<int> (TestEditor::width - 1, TestEditor::height - 1),
                              TestEditor::cardArea.getCentre() })
        EXPECT_EQ (shot.getPixelAt (origin.x + point.x, origin.y + point.y), OrbantisLookAndFeel::bgMain)
            << point.toString();
}
} // namespace
} // namespace orbantis
