// The application's windows on the private desktop that ctest starts (openbox and a tint2 panel at
// the bottom, tests/support/desktop-x-server.sh): every top-level window carries its title where
// window lists read it (WM_NAME and _NET_WM_NAME), lies with its frame inside the published work
// area, shows the desktop right around what the editor draws in every layout with and without a
// compositor, closes the mascot's results as a user closes them (at the bottom edge with the mascot
// back where it was parked, and Escape after a press on them opening nothing), puts the results,
// the strip and the floating cards away at the window manager's close with the application running
// on (and quits at the close of the mascot alone), keeps its dialogs and the workbench in front of
// the floating cards and
// takes the presses beside and over them, keeps the mascot's place through the layouts (measured
// from the screen's pixels when the docked column opens and after Stow), keeps the dancing vial's
// glass whole on the screen without a compositor, keeps the size the application gives a window
// through the pixel it grows by to shed a compositor's shadow, gives a card every press that comes
// right after the pointer jumps onto it, takes a press on the mascot held and dragged for a drag
// and never for a click, keeps the mascot's skill buttons on the screen and off its face at its
// bottom edge and in its corners and shown while the pointer rests on its face, runs a skill at the
// first press on its button after a click in another window of the application, turns the mascot
// over on a double click read late, follows a compositor that comes and goes, starts the mascot at
// its place every time, opens the signal generator at its size every time and the skills dialog
// with the keyboard focus on its first control, ends what the workbench started when it closes (its
// previews and its questions) and grows a plug-in's editor window with a UI that scales itself,
// within the work area.
#include "FixturePlugins.h"
#include "app/DesktopPetWindow.h"
#include "app/MenuBarTrayIcon.h"
#include "app/OrbantisStandaloneApp.h"
#include "app/skills/MoreSettingsContent.h"
#include "audio_doctor/workbench/AudioDoctorContent.h"
#include "audio_doctor/workbench/AudioDoctorAudioEdit.h"
#include "audio_doctor/workbench/AudioDoctorBusRouting.h"
#include "audio_doctor/workbench/AudioDoctorGenerateSignal.h"
#include "audio_doctor/workbench/AudioDoctorWindows.h"
#include "editor/AudioDoctorWindow.h"
#include "editor/MascotTestSupport.h"
#include "editor/MinimalStripWindow.h"
#include "editor/PointerSample.h"
#include "editor/StandaloneLumoEditor.h"
#include "platform/DesktopFeatures.h"
#include "platform/FileChooserDialog.h"
#include "platform/PreviewOutputDevice.h"
#include "platform/WindowInputShape.h"
#include "support/AlertBoxes.h"
#include "support/BusyLoops.h"
#include "support/DesktopXServer.h"
#include "support/DispatchMessages.h"
#include "support/GrabScreen.h"
#include "support/OpenHandles.h"
#include "support/PulseTestServer.h"
#include "support/ScopedEnvironment.h"
#include "support/TemporaryFolder.h"
#include "support/UserInput.h"
#include "ui/UiTestSupport.h"

#include <juce_audio_plugin_client/juce_audio_plugin_client.h>
#include <juce_audio_utils/juce_audio_utils.h>
#include <juce_gui_extra/juce_gui_extra.h>
#include <juce_audio_plugin_client/Standalone/juce_StandaloneFilterWindow.h>

#include <gtest/gtest.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

// After the test framework: Xlib's macros (None) would clash with its names.
#include "support/HeldWindowManager.h"
#include "support/XWindowProperties.h"

#include <sys/stat.h>

#include <optional>
#include <sstream>

namespace orbantis
{
namespace
{
using test::readLongs;

// The application, its quit requests counted rather than ending the test's message loop.
class App : public OrbantisStandaloneApp
{
public:
    void systemRequestedQuit() override { ++quitRequests; }

    int quitRequests = 0;
};

// What the X server says about a top-level window, read on a connection of the test's own.
struct XWindowFacts
{
    juce::String name;    // WM_NAME
    juce::String netName; // _NET_WM_NAME, read only as UTF8_STRING
    juce::Rectangle<int> frame; // the window with the frame the window manager put around it
};

juce::String readTextProperty (Display* display, Window window, const char* property, Atom wantedType = AnyPropertyType)
{
    Atom type = None;
    int format = 0;
    unsigned long count = 0, remaining = 0;
    unsigned char* data = nullptr;
    juce::String text;

    if (XGetWindowProperty (display, window, XInternAtom (display, property, False), 0, 1024, False, wantedType,
                            &type, &format, &count, &remaining, &data) == Success
        && data != nullptr)
        text = juce::String::fromUTF8 (reinterpret_cast<const char*> (data), (int) count);

    if (data != nullptr)
        XFree (data);

    return text;
}

std::vector<long> readCardinals (Display* display, Window window, const char* property)
{
    return readLongs (display, window, property, XA_CARDINAL, 64);
}

XWindowFacts factsOf (Display* display, Window window)
{
    XWindowFacts facts;
    facts.name = readTextProperty (display, window, "WM_NAME");
    facts.netName = readTextProperty (display, window, "_NET_WM_NAME", XInternAtom (display, "UTF8_STRING", False));

    XWindowAttributes attributes {};
    XGetWindowAttributes (display, window, &attributes);
    int x = 0, y = 0;
    Window child = 0;
    XTranslateCoordinates (display, window, DefaultRootWindow (display), 0, 0, &x, &y, &child);

    const auto extents = readCardinals (display, window, "_NET_FRAME_EXTENTS"); // left, right, top, bottom
    const auto border = [&] (size_t i) { return extents.size() == 4 ? (int) extents[i] : 0; };
    facts.frame = { x - border (0), y - border (2), attributes.width + border (0) + border (1),
                    attributes.height + border (2) + border (3) };
    return facts;
}

class DesktopWindowsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (! test::useDesktopXServer().has_value())
            GTEST_SKIP() << "needs the private desktop (ctest fixture desktop_x_server)";

        runtime.createDirectory();
        ::chmod (runtime.getFullPathName().toRawUTF8(), 0700);

        display = XOpenDisplay (nullptr);
        ASSERT_NE (display, nullptr);
        // tint2 makes its panel again when a compositor comes: its strut may take a moment.
        const auto readWorkArea = [this]
        {
            const auto area = readCardinals (display, DefaultRootWindow (display), "_NET_WORKAREA");

            if (area.size() >= 4)
                workArea = { (int) area[0], (int) area[1], (int) area[2], (int) area[3] };

            return area.size() >= 4 && workArea.getBottom() < 1080;
        };
        ASSERT_TRUE (test::dispatchMessagesUntil (readWorkArea)) << "the panel's strut";

        app = std::make_unique<App>();
        app->initialise ({});
        editor = app->getEditor();
        ASSERT_NE (editor, nullptr);
    }

    void TearDown() override
    {
        if (app != nullptr)
            app->shutdown();

        app = nullptr;

        if (display != nullptr)
            XCloseDisplay (display);
    }

    // The cards summoned out of the mascot into the docked column (the intro played out).
    bool dockTheCards()
    {
        editor->setMinimalModeEnabled (false);
        editor->mascotAction();
        return test::dispatchMessagesUntil ([this] { return editor->mode == EditorMode::DockedColumn; });
    }

    // From the docked column: the first `count` cards dragged out by their headers, each to a
    // place of its own in the top half of the screen.
    bool floatCards (int count)
    {
        for (int i = 0; i < count; ++i)
        {
            auto& card = *editor->cards[(size_t) i];
            const juce::Point<float> grab (100.0f, 20.0f);
            editor->cardDragStarted (i, test::makeMouseEvent (card, grab));
            const auto target = editor->getLocalPoint (nullptr, juce::Point<int> (40 + 370 * (i % 5), 60 + 170 * (i / 5)));
            editor->cardDragged (i, test::makeMouseEvent (*editor, target.toFloat() + grab));
            editor->cardDragEnded (i, test::makeMouseEvent (*editor, target.toFloat() + grab));
        }

        return editor->mode == EditorMode::Floating
               && std::all_of (editor->cardFloating.begin(), editor->cardFloating.begin() + count, [] (bool f) { return f; });
    }

    // Waits until the main window holds the focus the window manager gave it as it mapped it,
    // and the framework has read that.
    bool mainWindowHoldsTheFocus() const
    {
        auto* mainWindow = app->getMainWindow();

        return mainWindow != nullptr && test::dispatchMessagesUntil ([mainWindow]
        {
            auto* peer = mainWindow->getPeer();
            return peer != nullptr && peer->isFocused() && juce::Process::isForegroundProcess();
        });
    }

    // Lets the window manager map, frame and place what was opened.
    static void settle (int milliseconds = 700)
    {
        test::dispatchMessagesUntil ([] { return false; }, milliseconds);
    }

    // Waits until the window manager has framed each of the windows (it publishes the frame's
    // extents once it manages a window).
    bool areFramed (const juce::Array<juce::Component*>& windows) const
    {
        return test::dispatchMessagesUntil ([&]
        {
            for (auto* window : windows)
                if (readCardinals (display, (Window) window->getWindowHandle(), "_NET_FRAME_EXTENTS").size() != 4)
                    return false;

            return true;
        });
    }

    // The application's top-level windows for which keep (window) holds.
    template <typename Keep>
    static juce::Array<juce::Component*> windowsWhere (Keep keep)
    {
        juce::Array<juce::Component*> windows;

        for (int i = 0; i < juce::Desktop::getInstance().getNumComponents(); ++i)
            if (auto* window = juce::Desktop::getInstance().getComponent (i); window != nullptr && keep (*window))
                windows.add (window);

        return windows;
    }

    static juce::Array<juce::Component*> showingWindows()
    {
        return windowsWhere ([] (juce::Component& window) { return window.isShowing(); });
    }

    test::TemporaryFolder temp;
    juce::File runtime = temp.getChildFile ("runtime");
    test::ScopedEnvironment configHome { "XDG_CONFIG_HOME", temp.getChildFile ("config").getFullPathName() };
    test::ScopedEnvironment runtimeDir { "XDG_RUNTIME_DIR", runtime.getFullPathName() };
    Display* display = nullptr;
    juce::Rectangle<int> workArea;
    std::unique_ptr<App> app;
    StandaloneLumoEditor* editor = nullptr;
};

TEST_F (DesktopWindowsTest, EveryTopLevelWindowIsTitledAndInsideTheWorkArea)
{
    app->menuItemSelected (App::openAudioDoctorId, 1);
    editor->openMoreSettingsDialog (false, nullptr);
    editor->handleSkillClick (SkillID::AudioLab);
    settle();
    ASSERT_TRUE (areFramed (showingWindows()));

    juce::StringArray titles;

    for (auto* window : showingWindows())
    {
        const auto facts = factsOf (display, (Window) window->getWindowHandle());
        titles.add (facts.name);
        EXPECT_EQ (facts.name, window->getName());
        EXPECT_EQ (facts.netName, window->getName());
        EXPECT_TRUE (workArea.contains (facts.frame))
            << window->getName() << ": " << facts.frame.toString() << " outside " << workArea.toString();
    }

    titles.sort (false);
    EXPECT_EQ (titles, juce::StringArray ({ "AUDIO DOCTOR", "AUDIO LAB", "ORBANTIS", "ORBANTIS SETTINGS" }));

    // The strip, a window of its own.
    editor->enterMinimalStrip();
    ASSERT_NE (editor->minimalStripWindow, nullptr);
    settle();
    const auto strip = factsOf (display, (Window) editor->minimalStripWindow->getWindowHandle());
    EXPECT_EQ (strip.name, "ORBANTIS METER STRIP");
    EXPECT_EQ (strip.netName, "ORBANTIS METER STRIP");
}

// A mask of a window's pixels: which of them count.
struct Mask
{
    int width = 0, height = 0;
    std::vector<bool> set = std::vector<bool> ((size_t) (width * height));

    bool at (int x, int y) const { return x >= 0 && y >= 0 && x < width && y < height && set[(size_t) (y * width + x)]; }
    void mark (int x, int y) { set[(size_t) (y * width + x)] = true; }

    Mask dilated (int radius) const
    {
        Mask grown { width, height };

        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
                for (int dy = -radius; dy <= radius && ! grown.at (x, y); ++dy)
                    for (int dx = -radius; dx <= radius; ++dx)
                        if (dx * dx + dy * dy <= radius * radius && at (x + dx, y + dy))
                        {
                            grown.mark (x, y);
                            break;
                        }

        return grown;
    }
};

// The pixels the component paints with at least that alpha.
Mask paintedMask (juce::Component& component, int minimumAlpha)
{
    const auto snapshot = component.createComponentSnapshot (component.getLocalBounds(), true, 1.0f);
    const juce::Image::BitmapData pixels (snapshot, juce::Image::BitmapData::readOnly);
    Mask mask { snapshot.getWidth(), snapshot.getHeight() };

    for (int y = 0; y < mask.height; ++y)
        for (int x = 0; x < mask.width; ++x)
            if (pixels.getPixelColour (x, y).getAlpha() >= minimumAlpha)
                mask.mark (x, y);

    return mask;
}

// A compositor that the test starts (by pid) and stops, and waits for.
class Compositor
{
public:
    explicit Compositor (const juce::String& commandLine)
    {
        if (commandLine.isNotEmpty())
            started = process.start (commandLine, 0)
                      && test::dispatchMessagesUntil ([] { return platform::DesktopFeatures::hasCompositor(); });
    }

    ~Compositor()
    {
        if (process.isRunning())
        {
            process.kill();
            process.waitForProcessToFinish (5000);
            test::dispatchMessagesUntil ([] { return ! platform::DesktopFeatures::hasCompositor(); });
        }
    }

    bool started = false;

private:
    juce::ChildProcess process;
};

// A plain desktop background in one colour, where compositors read it as well (the root
// window's pixmap named in _XROOTPMAP_ID and _XSETROOT_ID). As with xsetroot, the pixmap
// outlives the connection that made it and the background stays for the desktop's later tests:
// a compositor that starts later must not find a pixmap that is gone.
class UniformBackground
{
public:
    explicit UniformBackground (unsigned long rgbToShow) : display (XOpenDisplay (nullptr)), rgb (rgbToShow)
    {
        XSetCloseDownMode (display, RetainPermanent);
        const auto root = DefaultRootWindow (display);
        pixmap = XCreatePixmap (display, root, 1, 1, (unsigned int) DefaultDepth (display, DefaultScreen (display)));
        const auto gc = XCreateGC (display, pixmap, 0, nullptr);
        XSetForeground (display, gc, rgb);
        XFillRectangle (display, pixmap, gc, 0, 0, 1, 1);
        XFreeGC (display, gc);
        publish();
    }

    // Waits until the screen shows it in a corner no window covers; a compositor that had not
    // read it yet is told again.
    bool isShown()
    {
        return test::dispatchMessagesUntil ([this]
        {
            if (test::grabScreen ({ 400, 200, 4, 4 }).getPixelAt (1, 1) == juce::Colour ((juce::uint32) (0xff000000 | rgb)))
                return true;

            publish();
            test::dispatchMessagesUntil ([] { return false; }, 500);
            return false;
        });
    }

    ~UniformBackground()
    {
        XCloseDisplay (display);
    }

private:
    void publish()
    {
        const auto root = DefaultRootWindow (display);

        for (const auto* name : { "_XROOTPMAP_ID", "_XSETROOT_ID" })
            XChangeProperty (display, root, XInternAtom (display, name, False), XA_PIXMAP, 32, PropModeReplace,
                             reinterpret_cast<const unsigned char*> (&pixmap), 1);

        XSetWindowBackgroundPixmap (display, root, pixmap);
        XClearWindow (display, root);
        XSync (display, False);
    }

    Display* display;
    unsigned long rgb;
    Pixmap pixmap = None;
};

struct Backdrop
{
    const char* name;
    const char* compositor; // the command line that starts it; empty on bare X
};

void PrintTo (const Backdrop& backdrop, std::ostream* stream)
{
    *stream << backdrop.name;
}

const Backdrop bareX { "BareX", "" };
const Backdrop xcompmgr { "Xcompmgr", "xcompmgr -c" };
const Backdrop picom { "Picom", "picom --shadow --config /dev/null" };

using test::UserInput;

// A corner of the work area that nothing of the application covers in any layout.
constexpr juce::Point<int> awayFromEverything { 6, 1040 };

// The application started on a plain background, with the compositor of the backdrop running.
class OnABackdropTest : public DesktopWindowsTest
{
protected:
    static constexpr unsigned long background = 0x80a0c0;

    virtual const Backdrop& getBackdrop() const = 0;

    void SetUp() override
    {
        if (! test::useDesktopXServer().has_value())
            GTEST_SKIP() << "needs the private desktop (ctest fixture desktop_x_server)";

        composited = juce::String (getBackdrop().compositor).isNotEmpty();
        ASSERT_FALSE (platform::DesktopFeatures::hasCompositor());
        plain = std::make_unique<UniformBackground> (background);
        compositor = std::make_unique<Compositor> (getBackdrop().compositor);
        ASSERT_EQ (compositor->started, composited);
        ASSERT_TRUE (plain->isShown());
        DesktopWindowsTest::SetUp();
        input = std::make_unique<UserInput>();
        ASSERT_TRUE (input->isOpen());
        input->moveTo (awayFromEverything);
    }

    void TearDown() override
    {
        DesktopWindowsTest::TearDown();
        compositor = nullptr;
        plain = nullptr;
    }

    // The main window once it is see-through under a compositor (else painting every pixel) and
    // kept from shadows.
    bool waitForTheWindowsLook()
    {
        auto* window = app->getMainWindow();
        return test::dispatchMessagesUntil ([&] { return window->isOpaque() != composited && window->isClearOfShadows(); });
    }

    // The mascot's results of a WAV file dropped on it, once the bubble shows beside it.
    bool dropAFileAndWaitForTheResults()
    {
        const auto file = temp.getChildFile ("tone.wav");

        if (! file.existsAsFile())
        {
            juce::WavAudioFormat wav;

            if (! test::writeAudio (wav, file, test::makeSine (2, 48000, 1000.0, 48000.0, juce::Decibels::gainToDecibels (0.5f)),
                                    48000.0, 24))
                return false;
        }

        auto& mascot = *editor->mascot;
        mascot.filesDropped ({ file.getFullPathName() }, 10, 10);

        // Shown, the window widened for it and the mascot painted in that layout.
        return test::dispatchMessagesUntil ([&]
        {
            return mascot.mode == HoloLumoComponent::modeResults && mascot.hasResults && editor->bubbleWindowExpanded
                   && mascot.getCharacterArea().contains (mascot.faceZone.getCentre());
        });
    }

    // The pointer over a point of the mascot, as a user's comes to rest there: it moves about
    // the point (a window that has just moved or grown may take a first step for one outside
    // it) until the window takes clicks there on the server and has seen the pointer arrive.
    bool pointAt (juce::Point<float> inMascot)
    {
        auto* window = app->getMainWindow();
        const auto mouse = juce::Desktop::getInstance().getMainMouseSource();
        int step = 0;

        return test::dispatchMessagesUntil ([&]
        {
            // Where the framework has the mascot now: right after the window has moved, the
            // framework can have it at its old place for a moment (it asked the server before the
            // window manager had made the move).
            const auto target = editor->mascot->localPointToGlobal (inMascot).roundToInt();
            const auto arrived = ! window->isClickThrough() && mouse.getComponentUnderMouse() == editor->mascot.get()
                                 && mouse.getScreenPosition().roundToInt() == target && input->hasThePointerIn (*window);

            if (! arrived)
                input->moveTo (target + juce::Point<int> (step++ % 2, 0));

            return arrived;
        });
    }

    // Escape typed at the mascot once the X focus is on its window and it has the keyboard
    // focus (the window manager may give the focus a while after a press), and again now and
    // then while the results still show with the focus (on a busy machine a key typed as the
    // focus arrives can be lost): whether the focus came and the results left.
    bool typeEscapeUntilTheResultsLeave()
    {
        auto& mascot = *editor->mascot;
        auto* window = app->getMainWindow();
        const auto focused = [&]
        {
            Window focus = None;
            int revert = 0;
            XGetInputFocus (display, &focus, &revert);
            return mascot.hasKeyboardFocus (false) && focus == (Window) window->getWindowHandle();
        };
        const auto wasFocused = test::dispatchMessagesUntil (focused);
        input->type (XK_Escape);

        auto lastEscapeMs = juce::Time::getMillisecondCounter();
        const auto taken = test::dispatchMessagesUntil ([&]
        {
            if (mascot.mode != HoloLumoComponent::modeResults)
                return true;

            if (juce::Time::getMillisecondCounter() - lastEscapeMs > 3000 && focused())
            {
                input->type (XK_Escape);
                lastEscapeMs = juce::Time::getMillisecondCounter();
            }

            return false;
        });
        return wasFocused && taken;
    }

    bool composited = false;
    std::unique_ptr<UniformBackground> plain;
    std::unique_ptr<Compositor> compositor;
    std::unique_ptr<UserInput> input;
};

// The layouts of the editor, each brought about from the mascot alone.
enum class Layout
{
    mascotAlone,
    resultsBubble,
    strip,
    dockedColumn,
    floatingCards
};

std::ostream& operator<< (std::ostream& stream, Layout layout)
{
    const char* names[] = { "MascotAlone", "ResultsBubble", "Strip", "DockedColumn", "FloatingCards" };
    return stream << names[(int) layout];
}

class MascotOnTheDesktopTest : public OnABackdropTest,
                               public ::testing::WithParamInterface<std::tuple<Backdrop, Layout>>
{
protected:
    const Backdrop& getBackdrop() const override { return std::get<0> (GetParam()); }

    // Music at -3 dB on both sides, whatever the input says meanwhile: the vial dances.
    void play()
    {
        editor->mascot->audioProcessor->peakLeftDb = -3.0f;
        editor->mascot->audioProcessor->peakRightDb = -3.0f;
    }

    bool bringAbout (Layout layout)
    {
        switch (layout)
        {
            case Layout::mascotAlone:
                return true;

            case Layout::resultsBubble:
                return dropAFileAndWaitForTheResults();

            case Layout::strip:
                editor->enterMinimalStrip();
                return editor->mode == EditorMode::MinimalStrip;

            case Layout::dockedColumn:
                return dockTheCards();

            case Layout::floatingCards:
                return dockTheCards() && floatCards (3);
        }

        return false;
    }

    // What the X server holds as the window's cut, in window coordinates.
    juce::RectangleList<int> shownRegionOnServer()
    {
        juce::RectangleList<int> shown;

        for (const auto& r : platform::WindowInputShape (app->getMainWindow()->getWindowHandle()).getShownRegion())
            shown.add (r);

        return shown;
    }

    // The picture stands still and, without a compositor, the server holds the cut of it.
    bool waitForTheShapeOfAStillPicture()
    {
        return test::dispatchMessagesUntil ([this]
        {
            if (! editor->mascot->isTickResting() && editor->mascot->mode == HoloLumoComponent::modeIdle)
                return false;

            if (composited)
                return true;

            auto drawn = editor->getDrawnRegion();
            drawn.offsetAll (editor->getPosition());
            const auto onServer = shownRegionOnServer();
            auto shown = onServer;
            shown.subtract (drawn);
            drawn.subtract (onServer);
            return editor->isMascotOutlineCurrent() && shown.isEmpty() && drawn.isEmpty();
        });
    }

    // What the screen shows in the window's area and a margin around it, against what the
    // editor paints: within the work area, but for its last pixels above the panel at the bottom,
    // where a compositor draws the panel's own shadow.
    struct ScreenLook
    {
        juce::Image screen;
        int shownOutsidePainting = 0, differing = 0;
        juce::String firstShownOutside, firstDiffering;
    };

    ScreenLook lookAtTheScreen()
    {
        constexpr int margin = 12;
        auto* window = app->getMainWindow();
        const auto area = window->getScreenBounds();
        constexpr int panelShadow = 24;
        const auto grabbed = area.expanded (margin).getIntersection (workArea.withTrimmedBottom (panelShadow));
        const auto offset = area.getPosition() - grabbed.getPosition();
        ScreenLook look;

        // The painted pixels of both moments (the animation may move the mascot a little
        // between them and the grab). Without a compositor a pixel counts as painted where it is
        // at least half opaque: a fainter one would show the window's own background as a light
        // speck.
        const auto before = paintedMask (*editor, composited ? 1 : 128);
        look.screen = test::grabScreen (grabbed);
        const auto after = paintedMask (*editor, composited ? 1 : 128);

        // Without a compositor, the cut the X server holds.
        Mask shown { before.width, before.height };

        if (! composited)
            for (const auto& r : shownRegionOnServer())
                for (int y = r.getY(); y < r.getBottom(); ++y)
                    for (int x = r.getX(); x < r.getRight(); ++x)
                        if (x >= 0 && y >= 0 && x < shown.width && y < shown.height)
                            shown.mark (x, y);

        Mask painted { before.width, before.height };

        for (int y = 0; y < painted.height; ++y)
            for (int x = 0; x < painted.width; ++x)
                if (before.at (x, y) || after.at (x, y))
                    painted.mark (x, y);

        // The cut within 4 px of the painting.
        const auto nearPainting = painted.dilated (4);

        for (int y = 0; y < shown.height; ++y)
            for (int x = 0; x < shown.width; ++x)
                if (shown.at (x, y) && ! nearPainting.at (x, y) && look.shownOutsidePainting++ == 0)
                    look.firstShownOutside << x << ", " << y;

        // Elsewhere the desktop as it is (a compositor's shadow frame may lie along the window's
        // edges). In grab coordinates, the window's area moved in by the offset.
        Mask drawn { look.screen.getWidth(), look.screen.getHeight() };

        for (int y = 0; y < before.height; ++y)
            for (int x = 0; x < before.width; ++x)
                if ((painted.at (x, y) || shown.at (x, y)) && x + offset.x < drawn.width && y + offset.y < drawn.height)
                    drawn.mark (x + offset.x, y + offset.y);

        const auto expected = juce::Colour ((juce::uint32) (0xff000000 | background));

        for (int y = 0; y < drawn.height; ++y)
            for (int x = 0; x < drawn.width; ++x)
            {
                if (drawn.at (x, y))
                    continue;

                const auto pixel = look.screen.getPixelAt (x, y);

                if ((std::abs (pixel.getRed() - expected.getRed()) > 3 || std::abs (pixel.getGreen() - expected.getGreen()) > 3
                     || std::abs (pixel.getBlue() - expected.getBlue()) > 3)
                    && look.differing++ == 0)
                    look.firstDiffering << x - offset.x << ", " << y - offset.y << ": " << pixel.toDisplayString (false);
            }

        return look;
    }
};

TEST_P (MascotOnTheDesktopTest, TheDesktopShowsRightAroundWhatTheEditorDraws)
{
    // See-through under a compositor, and kept from its shadow.
    ASSERT_EQ (editor->mode, EditorMode::Idle);
    ASSERT_TRUE (waitForTheWindowsLook());
    ASSERT_TRUE (bringAbout (std::get<1> (GetParam())));
    ASSERT_TRUE (waitForTheWindowsLook());
    ASSERT_TRUE (waitForTheShapeOfAStillPicture());

    // The screen as the X server shows it against what the editor paints. A compositor shows a
    // changed window a little later: the look is taken again until it agrees, for a while.
    ScreenLook look;
    test::dispatchMessagesUntil ([&]
    {
        look = lookAtTheScreen();
        return look.shownOutsidePainting == 0 && look.differing == 0;
    });

    test::saveArtefact (look.screen, juce::String ("desktop_") + getBackdrop().name + "_" + juce::String ((int) std::get<1> (GetParam())),
                        "desktop");

    // Without a compositor the cut follows the painting (no box left around it) ...
    EXPECT_EQ (look.shownOutsidePainting, 0) << "first at " << look.firstShownOutside;

    // ... and wherever the window draws nothing (or, without a compositor, less than half), within
    // 12 px of what it shows as well as in the rest of its area and 12 px around it, the desktop
    // shows as it is: no box, no shadow, no light speck.
    EXPECT_EQ (look.differing, 0) << "first at " << look.firstDiffering;
}

INSTANTIATE_TEST_SUITE_P (Backdrops, MascotOnTheDesktopTest,
                          ::testing::Combine (::testing::Values (bareX, xcompmgr, picom),
                                              ::testing::Values (Layout::mascotAlone, Layout::resultsBubble, Layout::strip,
                                                                 Layout::dockedColumn, Layout::floatingCards)),
                          [] (const auto& instance)
                          {
                              std::ostringstream name;
                              name << std::get<0> (instance.param).name << "_" << std::get<1> (instance.param);
                              return name.str();
                          });

// Without a compositor the window's cut follows the mascot's vial as it dances to the music: on
// every frame the X server shows all of the painted vial and nothing of the window's background
// where the vial was.
class MascotCutOnTheDesktopTest : public MascotOnTheDesktopTest
{
};

TEST_P (MascotCutOnTheDesktopTest, FollowsTheDancingVial)
{
    ASSERT_TRUE (waitForTheWindowsLook());
    ASSERT_TRUE (waitForTheShapeOfAStillPicture());
    auto& mascot = *editor->mascot;
    ASSERT_NE (mascot.audioProcessor, nullptr);

    // Dancing, and the window's tick (slower while the picture stood still) has come since.
    ASSERT_TRUE (test::dispatchMessagesUntil ([&]
    {
        play();
        return std::abs (mascot.danceTilt) > 0.05f && ! editor->isResting() && editor->isMascotOutlineCurrent();
    })) << "dancing";

    // Frames a tick apart, over several of the times the editor takes the mascot's outline
    // whole again (between them only the vial's place is taken again).
    auto* peer = app->getMainWindow()->getPeer();
    ASSERT_NE (peer, nullptr);
    constexpr int frames = 24;
    int cutFrames = 0, ghostFrames = 0;
    juce::String firstBadFrame;

    for (int frame = 0; frame < frames; ++frame)
    {
        // A new picture, painted and sent with its cut. What a message asks to repaint is
        // painted as soon as that message has run, so no tick of the dance comes between the
        // picture and the look at it below: the cut is judged against the picture it went with.
        // (Left to the framework's redraw, a picture can come well after the tick that moved the
        // vial on a busy machine, and a look taken in between saw the vial already moved on.)
        const auto paints = mascot.paintCount;
        ASSERT_TRUE (test::dispatchMessagesUntil ([&]
        {
            play();
            peer->performAnyPendingRepaintsNow();
            return mascot.paintCount != paints;
        }));
        platform::WindowInputShape::sendQueuedShownRegions();

        const auto painted = paintedMask (*editor, 128);
        Mask shown { painted.width, painted.height };

        for (const auto& r : shownRegionOnServer())
            for (int y = r.getY(); y < r.getBottom(); ++y)
                for (int x = r.getX(); x < r.getRight(); ++x)
                    if (x >= 0 && y >= 0 && x < shown.width && y < shown.height)
                        shown.mark (x, y);

        const auto nearPainting = painted.dilated (4);
        const auto nearShown = shown.dilated (4);
        int cut = 0, ghost = 0;

        for (int y = 0; y < painted.height; ++y)
            for (int x = 0; x < painted.width; ++x)
            {
                cut += painted.at (x, y) && ! nearShown.at (x, y) ? 1 : 0;
                ghost += shown.at (x, y) && ! nearPainting.at (x, y) ? 1 : 0;
            }

        cutFrames += cut > 0 ? 1 : 0;
        ghostFrames += ghost > 0 ? 1 : 0;

        // The screen of the first frame that shows a fault, else of the last one.
        if (firstBadFrame.isEmpty() && (cut > 0 || ghost > 0 || frame == frames - 1))
            test::saveArtefact (test::grabScreen (app->getMainWindow()->getScreenBounds()), "dancing_vial_BareX", "desktop");

        if ((cut > 0 || ghost > 0) && firstBadFrame.isEmpty())
            firstBadFrame << "frame " << frame << ": " << cut << " painted pixels cut off, " << ghost << " shown where nothing is painted";
    }

    EXPECT_EQ (cutFrames, 0) << firstBadFrame;
    EXPECT_EQ (ghostFrames, 0) << firstBadFrame;
}

INSTANTIATE_TEST_SUITE_P (Backdrops, MascotCutOnTheDesktopTest, ::testing::Values (std::tuple (bareX, Layout::mascotAlone)),
                          [] (const auto&) { return std::string ("BareX"); });

// Without a compositor the vial's glass shows whole on the screen on every frame while it
// dances: what the X server shows in the vial's box the moment a frame is painted (before or
// after that frame reaches it) holds the vial in one piece, the cap joined to the tube by the
// glass above the liquid. Judged from the screen's pixels of consecutive frames.
class VialGlassOnTheScreenTest : public MascotOnTheDesktopTest
{
protected:
    // The pieces (8-connected, more than a speck of two pixels) of the grab's pixels that differ
    // from the plain background, the window's, that lie inside the grab: the vial's. (The
    // mascot's body reaches in across the grab's edge; a vial that touches it counts as none.)
    static int piecesInside (const juce::Image& grab)
    {
        const auto expected = juce::Colour ((juce::uint32) (0xff000000 | background));
        Mask window { grab.getWidth(), grab.getHeight() };

        for (int y = 0; y < window.height; ++y)
            for (int x = 0; x < window.width; ++x)
            {
                const auto pixel = grab.getPixelAt (x, y);

                if (std::abs (pixel.getRed() - expected.getRed()) > 3 || std::abs (pixel.getGreen() - expected.getGreen()) > 3
                    || std::abs (pixel.getBlue() - expected.getBlue()) > 3)
                    window.mark (x, y);
            }

        int pieces = 0;
        Mask seen { window.width, window.height };

        for (int y = 0; y < window.height; ++y)
            for (int x = 0; x < window.width; ++x)
            {
                if (! window.at (x, y) || seen.at (x, y))
                    continue;

                int size = 0;
                bool atTheEdge = false;
                std::vector<juce::Point<int>> open { { x, y } };
                seen.mark (x, y);

                while (! open.empty())
                {
                    const auto p = open.back();
                    open.pop_back();
                    ++size;
                    atTheEdge = atTheEdge || p.x == 0 || p.y == 0 || p.x == window.width - 1 || p.y == window.height - 1;

                    for (int dy = -1; dy <= 1; ++dy)
                        for (int dx = -1; dx <= 1; ++dx)
                            if (window.at (p.x + dx, p.y + dy) && ! seen.at (p.x + dx, p.y + dy))
                            {
                                seen.mark (p.x + dx, p.y + dy);
                                open.push_back ({ p.x + dx, p.y + dy });
                            }
                }

                pieces += size > 2 && ! atTheEdge ? 1 : 0;
            }

        return pieces;
    }
};

TEST_P (VialGlassOnTheScreenTest, TheGlassAboveTheLiquidHoldsTheCapOnEveryFrame)
{
    ASSERT_TRUE (waitForTheWindowsLook());
    ASSERT_TRUE (bringAbout (std::get<1> (GetParam())));
    ASSERT_TRUE (waitForTheShapeOfAStillPicture());
    auto& mascot = *editor->mascot;
    ASSERT_NE (mascot.audioProcessor, nullptr);

    ASSERT_TRUE (test::dispatchMessagesUntil ([&]
    {
        play();
        return std::abs (mascot.danceTilt) > 0.05f && mascot.visorPower > 0.2f && ! editor->isResting();
    })) << "dancing";

    constexpr int frames = 24;
    int brokenFrames = 0;
    juce::String firstBroken;
    const auto name = juce::String (std::get<1> (GetParam()) == Layout::strip ? "strip" : "alone");

    for (int frame = 0; frame < frames; ++frame)
    {
        // The moment a new frame is painted: the screen at the vial (a 2 px margin around it,
        // and the edge of the mascot's body beside it).
        const auto paints = mascot.paintCount;
        ASSERT_TRUE (test::dispatchMessagesUntil ([&] { play(); return mascot.paintCount != paints; }));
        const auto grab = test::grabScreen (mascot.getVialBounds() + mascot.getScreenPosition());
        const auto pieces = piecesInside (grab);

        // The first broken frame is kept (else the last), six times enlarged.
        const bool broken = pieces > 1;

        if ((broken && brokenFrames == 0) || (brokenFrames == 0 && frame == frames - 1))
            test::saveArtefact (grab.rescaled (grab.getWidth() * 6, grab.getHeight() * 6, juce::Graphics::lowResamplingQuality),
                                "vial_glass_BareX_" + name, "desktop");

        if (broken && brokenFrames++ == 0)
            firstBroken << "frame " << frame << ": the vial in " << pieces << " pieces";
    }

    EXPECT_EQ (brokenFrames, 0) << firstBroken;
}

INSTANTIATE_TEST_SUITE_P (Backdrops, VialGlassOnTheScreenTest,
                          ::testing::Values (std::tuple (bareX, Layout::mascotAlone), std::tuple (bareX, Layout::strip)),
                          [] (const auto& instance) { return std::string ("BareX_") + (std::get<1> (instance.param) == Layout::strip ? "Strip" : "MascotAlone"); });

// The results of a dropped file close as the mascot promises, through the real window: by a
// double click on the face, by a press on either dismiss zone (the ears, which reach past the
// face's circle) and by Escape; then the skill buttons grow under the face again.
class ResultsBubbleTest : public OnABackdropTest,
                          public ::testing::WithParamInterface<Backdrop>
{
protected:
    const Backdrop& getBackdrop() const override { return GetParam(); }

    // Whether the main window has these screen bounds, on the X server as in the framework.
    bool isAtOnTheServer (juce::Rectangle<int> bounds)
    {
        auto* window = app->getMainWindow();
        return test::dispatchMessagesUntil ([&]
        {
            return window->getScreenBounds() == bounds && factsOf (display, (Window) window->getWindowHandle()).frame == bounds;
        });
    }

    // The mascot parked at the bottom edge, its face on the panel (its middle at y 990, its
    // window reaching past the screen); the window's bounds there, none when it did not get there.
    std::optional<juce::Rectangle<int>> parkAtTheBottomEdge()
    {
        // The face touched first, as a user's hand comes to it: the skill buttons show and go.
        if (! pointAt (editor->mascot->faceZone.getCentre()) || ! test::dispatchMessagesUntil ([&] { return editor->hoverButtonsState == 2; }))
            return std::nullopt;

        input->moveTo (awayFromEverything);

        if (! test::dispatchMessagesUntil ([&] { return editor->hoverButtonsState == 0; }))
            return std::nullopt;

        auto* window = app->getMainWindow();

        // Put there by the test rather than dragged by the user: once the window no longer keeps
        // to its start place, which would otherwise take it back.
        if (! test::dispatchMessagesUntil ([&] { return ! window->isKeepingItsStartPlace(); }))
            return std::nullopt;

        const auto face = editor->mascot->faceZone + editor->mascot->getScreenPosition().toFloat();
        const auto parked = window->getBounds() + juce::Point<int> (0, 990 - juce::roundToInt (face.getCentreY()));
        window->setBounds (parked);

        if (! isAtOnTheServer (parked) || parked.getBottom() <= workArea.getBottom())
            return std::nullopt;

        return parked;
    }
};

TEST_P (ResultsBubbleTest, ClosesByTheFaceByEachDismissZoneAndByEscapeAndTheSkillButtonsComeBack)
{
    ASSERT_TRUE (waitForTheWindowsLook());
    auto& mascot = *editor->mascot;
    auto* window = app->getMainWindow();

    struct Gesture
    {
        const char* what;
        std::function<bool()> close;
    };

    const Gesture gestures[] = {
        { "a double click on the face", [&]
          {
              const auto ok = pointAt (mascot.faceZone.getCentre());
              input->doubleClick();
              return ok;
          } },
        { "a press on the left dismiss zone", [&]
          {
              const auto ok = pointAt (mascot.dismissZoneA.getCentre());
              input->click();
              return ok;
          } },
        { "a press on the right dismiss zone", [&]
          {
              const auto ok = pointAt (mascot.dismissZoneB.getCentre());
              input->click();
              return ok;
          } },
        { "Escape after a press on the bubble", [&]
          {
              const auto ok = pointAt (mascot.getResultsBubbleBounds().getCentre());
              input->click();
              return typeEscapeUntilTheResultsLeave() && ok;
          } },
    };

    for (const auto& gesture : gestures)
    {
        SCOPED_TRACE (gesture.what);
        ASSERT_TRUE (dropAFileAndWaitForTheResults());
        ASSERT_EQ (window->getWidth(), StandaloneLumoEditor::kBubbleWindowMaxWidth);

        // The dismiss zones lie partly outside the face's circle: their centres too.
        const auto body = editor->getMascotBody();
        const auto faceRadius = 1.5f * StandaloneLumoEditor::getFaceUnit (body);
        const auto anchor = StandaloneLumoEditor::getFaceAnchor (body) - mascot.getPosition().toFloat();
        EXPECT_GT (mascot.dismissZoneA.getCentre().getDistanceFrom (anchor), faceRadius);

        ASSERT_TRUE (gesture.close());
        EXPECT_TRUE (test::dispatchMessagesUntil ([&] { return mascot.mode == HoloLumoComponent::modeIdle && ! mascot.hasResults; }));
        EXPECT_TRUE (test::dispatchMessagesUntil ([&] { return window->getWidth() == StandaloneLumoEditor::kMascotWidth; }));
        EXPECT_EQ (editor->mode, EditorMode::Idle) << "no cards summoned";

        // The skill buttons grow under the face and the screen shows them.
        ASSERT_TRUE (pointAt (mascot.faceZone.getCentre()));
        ASSERT_TRUE (test::dispatchMessagesUntil ([&] { return editor->hoverButtonsState == 2; }));
        const auto button = editor->getHoverButtonDrawnArea (1).getSmallestIntegerContainer() + editor->getScreenPosition();
        ASSERT_TRUE (test::dispatchMessagesUntil ([&]
        {
            const auto grabbed = test::grabScreen (button);
            int notDesktop = 0;

            for (int y = 0; y < grabbed.getHeight(); ++y)
                for (int x = 0; x < grabbed.getWidth(); ++x)
                    notDesktop += grabbed.getPixelAt (x, y) != juce::Colour ((juce::uint32) (0xff000000 | background)) ? 1 : 0;

            return notDesktop > grabbed.getWidth() * grabbed.getHeight() / 4;
        })) << "the second button on the screen";

        input->moveTo (awayFromEverything);
        ASSERT_TRUE (test::dispatchMessagesUntil ([&] { return editor->hoverButtonsState == 0; }));
    }
}

INSTANTIATE_TEST_SUITE_P (Backdrops, ResultsBubbleTest, ::testing::Values (bareX, picom),
                          [] (const auto& instance) { return std::string (instance.param.name); });

// A file dropped on the mascot parked at the bottom edge, its face on the panel (its middle at
// y 990, its window reaching past the screen): the results show inside the work area, and once
// they close the mascot stands where it was parked, where the next file dropped there finds it.
TEST_P (ResultsBubbleTest, AtTheBottomEdgeTheResultsCloseWithTheMascotWhereItWasParked)
{
    ASSERT_TRUE (waitForTheWindowsLook());
    auto& mascot = *editor->mascot;
    auto* window = app->getMainWindow();
    const auto parkedAt = parkAtTheBottomEdge();
    ASSERT_TRUE (parkedAt.has_value()) << window->getBounds().toString();
    const auto parked = *parkedAt;
    const auto mascotParked = mascot.getScreenBounds();

    for (int file = 1; file <= 2; ++file)
    {
        SCOPED_TRACE ("file " + juce::String (file));
        ASSERT_TRUE (dropAFileAndWaitForTheResults());
        EXPECT_TRUE (workArea.contains (window->getScreenBounds())) << window->getScreenBounds().toString();

        ASSERT_TRUE (pointAt (mascot.dismissZoneA.getCentre()));
        input->click();
        ASSERT_TRUE (test::dispatchMessagesUntil ([&] { return mascot.mode == HoloLumoComponent::modeIdle && ! editor->bubbleWindowExpanded; }));
        input->moveTo (awayFromEverything);
        EXPECT_TRUE (test::dispatchMessagesUntil ([&] { return editor->hoverButtonsState == 0; }));
        EXPECT_TRUE (isAtOnTheServer (parked)) << "the window at " << window->getBounds().toString() << " for " << parked.toString();
        // The face settles back into its idle place as the bubble's collapse ends.
        EXPECT_TRUE (test::dispatchMessagesUntil ([&] { return mascot.getScreenBounds() == mascotParked; }))
            << mascot.getScreenBounds().toString() << " for " << mascotParked.toString();
    }

    test::saveArtefact (test::grabScreen ({ 0, 0, 1920, 1080 }),
                        juce::String ("results_closed_at_the_bottom_edge_") + getBackdrop().name, "desktop");
}

// The skill buttons at the bottom edge grow the window above the mascot, and give the room back
// when the pointer leaves, while the window manager lags behind: a configure event handled
// meanwhile has the framework read the window's older size back from the server for a moment.
// The mascot stays where it was parked on the screen, its window too.
TEST_P (ResultsBubbleTest, AtTheBottomEdgeTheSkillButtonsGiveTheirRoomBackWhileTheWindowManagerLags)
{
    ASSERT_TRUE (waitForTheWindowsLook());
    auto& mascot = *editor->mascot;
    auto* window = app->getMainWindow();
    const auto parkedAt = parkAtTheBottomEdge();
    ASSERT_TRUE (parkedAt.has_value()) << window->getBounds().toString();
    const auto parked = *parkedAt;
    const auto mascotParked = mascot.getScreenBounds();

    {
        test::HeldWindowManager held;
        ASSERT_TRUE (held.isHeld());

        // The buttons go above the face, the window grows upwards for them: asked of the manager.
        ASSERT_TRUE (pointAt (mascot.faceZone.getCentre()));
        ASSERT_TRUE (test::dispatchMessagesUntil ([&] { return editor->hoverButtonsState == 2 && editor->hoverButtonsRoom.getTop() > 0; }));

        // A configure event (as the manager sends for a move): the framework reads the size the
        // server still has.
        XEvent event {};
        event.xconfigure.type = ConfigureNotify;
        event.xconfigure.display = display;
        event.xconfigure.event = event.xconfigure.window = (Window) window->getWindowHandle();
        event.xconfigure.x = parked.getX();
        event.xconfigure.y = parked.getY();
        event.xconfigure.width = parked.getWidth();
        event.xconfigure.height = parked.getHeight();
        XSendEvent (display, event.xconfigure.window, False, StructureNotifyMask, &event);
        XFlush (display);
        ASSERT_TRUE (test::dispatchMessagesUntil ([&] { return window->getHeight() == parked.getHeight(); }));

        input->moveTo (awayFromEverything);
        ASSERT_TRUE (test::dispatchMessagesUntil ([&] { return editor->hoverButtonsState == 0; }));
    }

    EXPECT_TRUE (isAtOnTheServer (parked)) << "the window at " << window->getBounds().toString() << " for " << parked.toString();
    EXPECT_TRUE (test::dispatchMessagesUntil ([&] { return mascot.getScreenBounds() == mascotParked; }))
        << mascot.getScreenBounds().toString() << " for " << mascotParked.toString();
}

// A press on the results, then Escape, at the bottom edge: the results close and nothing opens,
// whether the press went to the bubble or to the face beside it (where a click summons the
// meters once it is told from a double click), let go before Escape or held over it.
TEST_P (ResultsBubbleTest, EscapeAfterAPressOnTheResultsOpensNothing)
{
    ASSERT_TRUE (waitForTheWindowsLook());
    auto& mascot = *editor->mascot;
    auto* window = app->getMainWindow();
    ASSERT_TRUE (parkAtTheBottomEdge().has_value()) << window->getBounds().toString();

    struct Press
    {
        const char* what;
        std::function<juce::Point<float>()> where;
        bool onTheFace, heldOverEscape;
    };

    const Press presses[] = {
        { "a click on the bubble", [&] { return mascot.getResultsBubbleBounds().getCentre(); }, false, false },
        { "a click on the bubble, again", [&] { return mascot.getResultsBubbleBounds().getCentre(); }, false, false },
        { "a press on the bubble held over Escape", [&] { return mascot.getResultsBubbleBounds().getCentre(); }, false, true },
        { "a press on the face held over Escape", [&] { return mascot.faceZone.getCentre(); }, true, true },
    };

    for (const auto& press : presses)
    {
        SCOPED_TRACE (press.what);
        ASSERT_TRUE (dropAFileAndWaitForTheResults());
        ASSERT_TRUE (isAtOnTheServer (window->getBounds())) << "the results' window where the framework has it";
        ASSERT_TRUE (pointAt (press.where()));
        input->press (true);

        if (press.onTheFace)
        {
            EXPECT_TRUE (test::dispatchMessagesUntil ([&] { return mascot.facePressPending; })) << "taken on the face";
        }

        if (! press.heldOverEscape)
            input->press (false);

        EXPECT_TRUE (typeEscapeUntilTheResultsLeave());

        if (press.heldOverEscape)
            input->press (false);

        EXPECT_TRUE (test::dispatchMessagesUntil ([&] { return mascot.mode == HoloLumoComponent::modeIdle && ! editor->bubbleWindowExpanded; }));
        // A press on the face waiting to be told from a double click has been decided.
        EXPECT_TRUE (test::dispatchMessagesUntil ([&] { return ! mascot.facePressPending; }));
        EXPECT_EQ (editor->mode, EditorMode::Idle) << "nothing summoned";
        EXPECT_EQ (editor->minimalStripWindow, nullptr);
        EXPECT_FALSE (mascot.inputLocked);

        input->moveTo (awayFromEverything);
        ASSERT_TRUE (test::dispatchMessagesUntil ([&] { return editor->hoverButtonsState == 0; }));
    }
}

// The window manager's close (what Alt+F4, a task list's close and `wmctrl -c` ask for) of what
// shows over the mascot in its window, the results and the floating cards, puts that away as its
// own close does, and the strip's closes the strip as its toolbar's exit does: the application
// runs on with the rest of its windows. Only the close of the mascot shown alone quits.
class WindowManagersCloseTest : public OnABackdropTest,
                                public ::testing::WithParamInterface<Backdrop>
{
protected:
    const Backdrop& getBackdrop() const override { return GetParam(); }

    // Whether the window manager lists the window among those it manages.
    bool isListed (juce::Component& window) const
    {
        const auto listed = readLongs (display, DefaultRootWindow (display), "_NET_CLIENT_LIST", XA_WINDOW);
        return std::find (listed.begin(), listed.end(), (long) (Window) window.getWindowHandle()) != listed.end();
    }

    // Asks the window manager to close the window once it manages it.
    bool closeAsTheWindowManager (juce::Component& window)
    {
        if (! areFramed ({ &window }))
            return false;

        test::askTheWindowManagerToClose (display, (Window) window.getWindowHandle());
        return true;
    }

    int countShownCards() const
    {
        int shown = 0;

        for (size_t i = 0; i < editor->cards.size(); ++i)
            shown += editor->cards[i] != nullptr && editor->cards[i]->isVisible() && ! editor->cardStowed[i] ? 1 : 0;

        return shown;
    }
};

TEST_P (WindowManagersCloseTest, PutsAwayTheResultsTheStripAndTheFloatingCardsAndQuitsOnlyFromTheMascotAlone)
{
    ASSERT_TRUE (waitForTheWindowsLook());
    auto& mascot = *editor->mascot;
    auto* window = app->getMainWindow();
    auto& application = static_cast<App&> (*app);
    const auto runsOnWithTheMainWindow = [&]
    {
        return application.quitRequests == 0 && window->isShowing() && isListed (*window);
    };

    {
        SCOPED_TRACE ("the results");
        ASSERT_TRUE (dropAFileAndWaitForTheResults());
        ASSERT_TRUE (closeAsTheWindowManager (*window));
        EXPECT_TRUE (test::dispatchMessagesUntil ([&] { return mascot.mode == HoloLumoComponent::modeIdle && ! mascot.hasResults; }));
        EXPECT_TRUE (test::dispatchMessagesUntil ([&] { return window->getWidth() == StandaloneLumoEditor::kMascotWidth; }));
        settle (500);
        EXPECT_EQ (editor->mode, EditorMode::Idle) << "no cards summoned";
        EXPECT_TRUE (runsOnWithTheMainWindow());
    }

    {
        SCOPED_TRACE ("the strip");
        editor->enterMinimalStrip();
        auto* strip = editor->minimalStripWindow.get();
        ASSERT_NE (strip, nullptr);
        ASSERT_TRUE (closeAsTheWindowManager (*strip));
        EXPECT_TRUE (test::dispatchMessagesUntil ([&] { return editor->minimalStripWindow == nullptr && editor->mode == EditorMode::Idle; }));
        EXPECT_TRUE (test::dispatchMessagesUntil ([&] { return window->getWidth() == StandaloneLumoEditor::kMascotWidth; }));
        EXPECT_TRUE (runsOnWithTheMainWindow());
    }

    {
        SCOPED_TRACE ("the floating cards");
        ASSERT_TRUE (dockTheCards());
        ASSERT_TRUE (floatCards (3));
        ASSERT_EQ (countShownCards(), StandaloneLumoEditor::kNumModules);
        ASSERT_TRUE (closeAsTheWindowManager (*window));
        EXPECT_TRUE (test::dispatchMessagesUntil ([&] { return countShownCards() == 0 && ! editor->shatterActive; }));
        test::saveArtefact (test::grabScreen ({ 0, 0, 1920, 1080 }),
                            juce::String ("cards_closed_by_the_window_manager_") + getBackdrop().name, "desktop");
        EXPECT_TRUE (runsOnWithTheMainWindow());
        EXPECT_TRUE (mascot.isShowing());
    }

    {
        SCOPED_TRACE ("the mascot alone");
        ASSERT_TRUE (closeAsTheWindowManager (*window));
        EXPECT_TRUE (test::dispatchMessagesUntil ([&] { return application.quitRequests == 1; }));
    }
}

INSTANTIATE_TEST_SUITE_P (Backdrops, WindowManagersCloseTest, ::testing::Values (bareX, picom),
                          [] (const auto& instance) { return std::string (instance.param.name); });

// A window property holding window ids (_NET_CLIENT_LIST_STACKING, _NET_ACTIVE_WINDOW).
std::vector<Window> readWindows (Display* display, Window window, const char* property)
{
    const auto values = readLongs (display, window, property, XA_WINDOW, 1024);
    return { values.begin(), values.end() };
}

// The choosers and message boxes the application opens come in front of its own windows that
// stay on top of all others, here ten cards floating over the whole screen, and take the focus:
// the desktop's chooser, the framework's chooser, and the message box of a project that cannot
// be opened (after which the launch that asked for it raises the main window).
TEST_F (DesktopWindowsTest, ChoosersAndMessageBoxesOpenInFrontOfTheFloatingCardsWithTheFocus)
{
    ASSERT_TRUE (dockTheCards());
    ASSERT_TRUE (floatCards (10));
    const auto broken = temp.getChildFile ("broken.clz");
    ASSERT_TRUE (broken.createDirectory());
    ASSERT_TRUE (broken.getChildFile ("project.json").replaceWithText ("not a project"));

    // "Open Audio Doctor project..." of the workbench's Export menu, once its window shows.
    const auto openTheWorkbenchsProjectChooser = [&]
    {
        app->menuItemSelected (App::openAudioDoctorId, 1);
        ASSERT_NE (editor->audioDoctorWindow, nullptr);
        auto* workbench = dynamic_cast<AudioDoctorContent*> (editor->audioDoctorWindow->getContentComponent());
        ASSERT_NE (workbench, nullptr);
        ASSERT_TRUE (test::dispatchMessagesUntil ([&] { return editor->audioDoctorWindow->isShowing(); }));
        workbench->exportRoot = temp.getChildFile ("exports");
        workbench->showProjectOpenChooser();
    };

    struct Case
    {
        const char* what;
        const char* title;
        bool desktopDialog;
        std::function<void()> open;
    };

    const Case cases[] = {
        { "the desktop's chooser", "Choose Recording Location", true, [&] { app->menuItemSelected (App::setRecordingLocationId, 0); } },
        { "the framework's chooser", "Choose Recording Location", false, [&] { app->menuItemSelected (App::setRecordingLocationId, 0); } },
        { "a message box", "Audio Doctor Project", false, [&] { app->anotherInstanceStarted ("\"" + broken.getFullPathName() + "\""); } },
        { "the desktop's chooser of the workbench, a window below the cards", "Open Audio Doctor Project", true, [&] { openTheWorkbenchsProjectChooser(); } },
        { "the framework's chooser of the workbench", "Open Audio Doctor Project", false, [&] { openTheWorkbenchsProjectChooser(); } },
    };

    const auto root = DefaultRootWindow (display);
    const auto nameOf = [&] (Window window) { return readTextProperty (display, window, "WM_NAME"); };
    UserInput input;

    // The window manager handles what reaches it in order: once it has answered a request sent
    // after a press (the frame extents of a window of our own), it has handled the press.
    const auto windowManagerCaughtUp = [&]
    {
        const auto probe = XCreateSimpleWindow (display, root, 0, 0, 1, 1, 0, 0, 0);
        XEvent request {};
        request.xclient.type = ClientMessage;
        request.xclient.window = probe;
        request.xclient.message_type = XInternAtom (display, "_NET_REQUEST_FRAME_EXTENTS", False);
        request.xclient.format = 32;
        XSendEvent (display, root, False, SubstructureRedirectMask | SubstructureNotifyMask, &request);
        XSync (display, False);
        const auto answered = test::dispatchMessagesUntil ([&] { return readCardinals (display, probe, "_NET_FRAME_EXTENTS").size() == 4; });
        XDestroyWindow (display, probe);
        XSync (display, False);
        return answered;
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const juce::ScopedValueSetter<bool> desktopDialogs (platform::FileChooserDialog::desktopDialogsEnabled, c.desktopDialog);

        if (c.desktopDialog && platform::FileChooserDialog::getDesktopDialogCommand ({}).isEmpty())
            continue;

        c.open();

        // The top of the window manager's stacking order, and the window it gave the focus.
        Window dialog = None;
        const auto onTop = [&]
        {
            const auto stacking = readWindows (display, root, "_NET_CLIENT_LIST_STACKING");
            dialog = stacking.empty() ? None : stacking.back();
            return dialog != None && nameOf (dialog) == c.title;
        };

        const auto focused = [&]
        {
            const auto active = readWindows (display, root, "_NET_ACTIVE_WINDOW");
            return ! active.empty() && active.front() == dialog;
        };

        EXPECT_TRUE (test::dispatchMessagesUntil ([&] { return onTop() && focused(); }))
            << "top-most: " << (dialog != None ? nameOf (dialog) : juce::String ("none"));
        test::saveArtefact (test::grabScreen ({ 0, 0, 1920, 1080 }), "dialog_over_floating_cards_" + juce::String (&c - cases), "desktop");

        // A press on a card raises the main window: the dialog stays in front.
        input.moveTo (editor->cards[2]->getScreenBounds().getCentre());
        input.click();
        ASSERT_TRUE (windowManagerCaughtUp());
        EXPECT_TRUE (test::dispatchMessagesUntil (onTop)) << "after a press on a card";

        // Picked from the panel's task list again (the press may have taken the focus), Escape
        // closes it.
        XEvent activate {};
        activate.xclient.type = ClientMessage;
        activate.xclient.window = dialog;
        activate.xclient.message_type = XInternAtom (display, "_NET_ACTIVE_WINDOW", False);
        activate.xclient.format = 32;
        activate.xclient.data.l[0] = 2;
        XSendEvent (display, root, False, SubstructureRedirectMask | SubstructureNotifyMask, &activate);
        XSync (display, False);
        ASSERT_TRUE (test::dispatchMessagesUntil (focused));
        input.type (XK_Escape);
        auto lastEscapeMs = juce::Time::getMillisecondCounter();
        EXPECT_TRUE (test::dispatchMessagesUntil ([&]
        {
            const auto stacking = readWindows (display, root, "_NET_CLIENT_LIST_STACKING");

            if (std::none_of (stacking.begin(), stacking.end(), [&] (Window w) { return nameOf (w) == c.title; }))
                return true;

            // On a busy machine the key can reach the dialog before its toolkit has taken the
            // focus the window manager gave it, and is lost: while it still shows with the focus,
            // Escape is typed again now and then.
            if (juce::Time::getMillisecondCounter() - lastEscapeMs > 3000 && focused())
            {
                input.type (XK_Escape);
                lastEscapeMs = juce::Time::getMillisecondCounter();
            }

            return false;
        }));
    }
}

// The application's windows beside the floating cards, worked by the display's pointer: the main
// window spans the whole desktop then and lets clicks through wherever it draws nothing.
class BesideTheFloatingCardsTest : public OnABackdropTest
{
protected:
    // The visible windows of the application. Unlike isShowing, isVisible asks nothing of the X
    // server on the framework's connection: a question there reads the events that came before
    // its answer, and a test that kept asking would hold back the very press it waits for.
    static juce::Array<juce::Component*> visibleWindows()
    {
        return windowsWhere ([] (juce::Component& window) { return window.isVisible(); });
    }

    // The visible window of the application with that title.
    static juce::Component* findWindow (const juce::String& title)
    {
        for (auto* window : visibleWindows())
            if (window->getName() == title)
                return window;

        return nullptr;
    }

    // A popup menu of the application's: a visible window that is none of its own windows.
    juce::Component* findMenu() const
    {
        for (auto* window : visibleWindows())
            if (window != app->getMainWindow() && dynamic_cast<juce::TopLevelWindow*> (window) == nullptr)
                return window;

        return nullptr;
    }

    // The pointer brought to rest over a point of the screen as a user's comes: it moves about the
    // point until the main window has followed it (taking clicks there only over what it draws) and
    // the framework finds `target`, or a component inside it, under the pointer, and the server
    // has the pointer in `target`'s window.
    bool restOn (juce::Point<int> screen, juce::Component& target)
    {
        auto* window = app->getMainWindow();
        const auto mouse = juce::Desktop::getInstance().getMainMouseSource();
        int step = 0;

        return test::dispatchMessagesUntil ([&]
        {
            const auto local = window->getLocalPoint (nullptr, screen);
            const bool drawnThere = window->getLocalBounds().contains (local) && window->hitTest (local.x, local.y);
            auto* under = mouse.getComponentUnderMouse();
            const auto arrived = window->isClickThrough() != drawnThere && mouse.getScreenPosition().roundToInt() == screen
                                 && under != nullptr && (under == &target || target.isParentOf (under))
                                 && input->hasThePointerIn (*target.getTopLevelComponent());

            if (! arrived)
                input->moveTo (screen + juce::Point<int> (step++ % 2, 0));

            return arrived;
        });
    }

    // A window dragged by its title bar as a user's hand drags it: pressed a third of the way
    // along, moved by `by` in ten steps, and let go once the window has followed the pointer there
    // (on a busy machine the last steps may still be on their way: a release before they are
    // handled would leave it short). Whether it stood there before the release.
    bool dragByTheTitleBar (juce::DocumentWindow& window, juce::Point<int> by)
    {
        const auto start = window.getScreenPosition();
        const auto grip = start + juce::Point<int> (window.getWidth() / 3, window.getTitleBarHeight() / 2);

        if (! restOn (grip, window))
            return false;

        input->press (true);

        for (int step = 1; step <= 10; ++step)
        {
            input->moveTo (grip + by * step / 10);
            settle (30);
        }

        const auto followed = test::dispatchMessagesUntil ([&] { return window.getScreenPosition() == start + by; });
        input->press (false);
        return followed;
    }

    // A press and release as a user's hand makes them, the release once the application is the
    // active one; whether the press reached `target` (or a component inside it).
    bool clickAsAUser (juce::Component& target)
    {
        input->press (true);
        const auto reached = test::dispatchMessagesUntil ([&]
        {
            return target.isMouseButtonDown (true) && juce::Process::isForegroundProcess();
        });
        settle (100); // the hand's hold
        input->press (false);
        return reached;
    }

    // Whether the X server shows the window: mapped, and its parents too.
    bool isViewable (juce::Component* window) const
    {
        XWindowAttributes attributes {};
        return window != nullptr && window->getPeer() != nullptr
               && XGetWindowAttributes (display, (Window) window->getWindowHandle(), &attributes) != 0
               && attributes.map_state == IsViewable;
    }

    // Whether the window manager stacks `above` over `below` (_NET_CLIENT_LIST_STACKING).
    bool isStackedAbove (juce::Component& above, juce::Component& below) const
    {
        const auto stacking = readWindows (display, DefaultRootWindow (display), "_NET_CLIENT_LIST_STACKING");
        const auto upper = std::find (stacking.begin(), stacking.end(), (Window) above.getWindowHandle());
        const auto lower = std::find (stacking.begin(), stacking.end(), (Window) below.getWindowHandle());
        return upper != stacking.end() && lower != stacking.end() && upper > lower;
    }
};

// With one card and with ten floating, on bare X and under a compositor.
class WindowsBesideTheFloatingCardsTest : public BesideTheFloatingCardsTest,
                                          public ::testing::WithParamInterface<std::tuple<Backdrop, int>>
{
protected:
    const Backdrop& getBackdrop() const override { return std::get<0> (GetParam()); }
    int getCardCount() const { return std::get<1> (GetParam()); }
};

// The workbench opens above every card and stays there; a press on Export opens its menu, its
// title bar drags it and its close button closes it, over the cards and beside them.
TEST_P (WindowsBesideTheFloatingCardsTest, TheWorkbenchOpensAboveTheCardsAndTakesItsPresses)
{
    ASSERT_TRUE (waitForTheWindowsLook());
    ASSERT_TRUE (dockTheCards());
    ASSERT_TRUE (floatCards (getCardCount()));
    auto* mainWindow = app->getMainWindow();

    app->menuItemSelected (App::openAudioDoctorId, 1);
    ASSERT_NE (editor->audioDoctorWindow, nullptr);
    auto& window = *editor->audioDoctorWindow;
    auto* workbench = dynamic_cast<AudioDoctorContent*> (window.getContentComponent());
    ASSERT_NE (workbench, nullptr);
    ASSERT_TRUE (areFramed ({ &window, mainWindow }));
    EXPECT_TRUE (test::dispatchMessagesUntil ([&] { return isStackedAbove (window, *mainWindow); })) << "above the cards";
    settle();
    test::saveArtefact (test::grabScreen ({ 0, 0, 1920, 1080 }),
                        "workbench_over_" + juce::String (getCardCount()) + "_cards_" + getBackdrop().name, "desktop");

    // A click on Export opens its menu.
    ASSERT_TRUE (restOn (workbench->exportButton.getScreenBounds().getCentre(), workbench->exportButton));
    EXPECT_TRUE (clickAsAUser (workbench->exportButton)) << "the press on Export";
    EXPECT_TRUE (test::dispatchMessagesUntil ([&] { return isViewable (findMenu()); })) << "the Export menu";
    juce::PopupMenu::dismissAllActiveMenus();
    ASSERT_TRUE (test::dispatchMessagesUntil ([&] { return findMenu() == nullptr; }));

    // A press on a card raises the main window; the workbench stays in front.
    ASSERT_TRUE (restOn (editor->cards[0]->getScreenBounds().getCentre(), *editor->cards[0]));
    EXPECT_TRUE (clickAsAUser (*editor->cards[0]));
    settle (300);
    EXPECT_TRUE (test::dispatchMessagesUntil ([&] { return isStackedAbove (window, *mainWindow); })) << "after a press on a card";

    // The title bar drags it.
    const auto start = window.getScreenPosition();
    const juce::Point<int> moved (80, 50);
    EXPECT_TRUE (dragByTheTitleBar (window, moved)) << window.getScreenPosition().toString();
    EXPECT_TRUE (test::dispatchMessagesUntil ([&] { return window.getScreenPosition() == start + moved; }))
        << window.getScreenPosition().toString();

    // The close button closes it.
    auto* close = window.getCloseButton();
    ASSERT_NE (close, nullptr);
    ASSERT_TRUE (restOn (close->getScreenBounds().getCentre(), *close));
    EXPECT_TRUE (clickAsAUser (*close));
    EXPECT_TRUE (test::dispatchMessagesUntil ([&] { return ! window.isVisible(); }));
}

// The Audio Lab and the settings dialog, opened over the cards, close by their close buttons.
TEST_P (WindowsBesideTheFloatingCardsTest, TheDialogsTakeTheirPresses)
{
    ASSERT_TRUE (waitForTheWindowsLook());
    ASSERT_TRUE (dockTheCards());
    ASSERT_TRUE (floatCards (getCardCount()));

    for (const juce::String title : { "AUDIO LAB", "ORBANTIS SETTINGS" })
    {
        SCOPED_TRACE (title);

        if (title == "AUDIO LAB")
            editor->handleSkillClick (SkillID::AudioLab);
        else
            editor->openMoreSettingsDialog (false, nullptr);

        auto* dialog = dynamic_cast<juce::DocumentWindow*> (findWindow (title));
        ASSERT_NE (dialog, nullptr);
        ASSERT_TRUE (areFramed ({ dialog }));
        EXPECT_TRUE (test::dispatchMessagesUntil ([&] { return isStackedAbove (*dialog, *app->getMainWindow()); }));

        auto* close = dialog->getCloseButton();
        ASSERT_NE (close, nullptr);
        ASSERT_TRUE (restOn (close->getScreenBounds().getCentre(), *close));
        EXPECT_TRUE (clickAsAUser (*close));
        EXPECT_TRUE (test::dispatchMessagesUntil ([&] { return findWindow (title) == nullptr; })) << "closed";
    }
}

INSTANTIATE_TEST_SUITE_P (Backdrops, WindowsBesideTheFloatingCardsTest,
                          ::testing::Combine (::testing::Values (bareX, picom), ::testing::Values (1, 10)),
                          [] (const auto& instance)
                          {
                              return std::string (std::get<0> (instance.param).name) + "_"
                                     + std::to_string (std::get<1> (instance.param)) + "Cards";
                          });

class SkillsDialogByThePointerTest : public BesideTheFloatingCardsTest,
                                     public ::testing::WithParamInterface<Backdrop>
{
protected:
    const Backdrop& getBackdrop() const override { return GetParam(); }
};

// The skills dialog opens centred around the editor, and dragged by its title bar and closed by
// its close button opens again where it was left, each time on the server and in the framework's
// eyes (never where a window manager may frame a window it maps anew, at the screen's corner).
TEST_P (SkillsDialogByThePointerTest, OpensAgainWhereItWasMoved)
{
    ASSERT_TRUE (waitForTheWindowsLook());
    juce::Point<int> left;

    for (int open = 0; open < 3; ++open)
    {
        SCOPED_TRACE ("open " + juce::String (open));
        editor->settingsMenuItemChosen (StandaloneLumoEditor::kSkillsSettingsItemId);
        auto* dialog = dynamic_cast<juce::DocumentWindow*> (findWindow ("ORBANTIS SETTINGS"));
        ASSERT_NE (dialog, nullptr);
        ASSERT_TRUE (areFramed ({ dialog }));

        const auto standsAt = [&] (juce::Point<int> place)
        {
            return test::dispatchMessagesUntil ([&]
            {
                return factsOf (display, (Window) dialog->getWindowHandle()).frame.getPosition() == place
                       && dialog->getScreenPosition() == place;
            });
        };

        // The first time centred around the editor, as a window of its size is centred there.
        juce::TopLevelWindow centred ("centred", false);
        centred.centreAroundComponent (editor, dialog->getWidth(), dialog->getHeight());
        const auto start = open == 0 ? centred.getPosition() : left;
        ASSERT_TRUE (standsAt (start)) << dialog->getScreenPosition().toString() << " instead of " << start.toString();

        if (open == 0)
        {
            settle (300);
            test::saveArtefact (test::grabScreen (dialog->getScreenBounds()), juce::String ("skills_dialog_") + GetParam().name,
                                "desktop");
        }

        // Dragged by its title bar, the first two times.
        if (open < 2)
        {
            const juce::Point<int> moved (open == 0 ? -400 : 150, open == 0 ? -200 : 60);
            EXPECT_TRUE (dragByTheTitleBar (*dialog, moved)) << dialog->getScreenPosition().toString();
            left = start + moved;
            EXPECT_TRUE (standsAt (left)) << dialog->getScreenPosition().toString();
        }

        auto* close = dialog->getCloseButton();
        ASSERT_NE (close, nullptr);
        ASSERT_TRUE (restOn (close->getScreenBounds().getCentre(), *close));
        EXPECT_TRUE (clickAsAUser (*close));
        ASSERT_TRUE (test::dispatchMessagesUntil ([&] { return editor->skillDialogs.empty(); })) << "closed";
    }
}

INSTANTIATE_TEST_SUITE_P (Backdrops, SkillsDialogByThePointerTest, ::testing::Values (bareX, picom),
                          [] (const auto& instance) { return std::string (instance.param.name); });

// The workbench with its editors open, worked by the display's pointer, on bare X and under a
// compositor.
class WorkbenchEditorsTest : public BesideTheFloatingCardsTest, public ::testing::WithParamInterface<Backdrop>
{
protected:
    const Backdrop& getBackdrop() const override { return GetParam(); }

    // x42's equaliser loaded in insert A and a generated sine in DRY A.
    static ::testing::AssertionResult loadTheEqualiserBesideASine (AudioDoctorContent& workbench, const juce::File& equaliser)
    {
        juce::String error;

        if (! workbench.getOrCreateHostForInsert (AudioDoctorContent::pluginA, 0)
                  ->loadPluginFromFile (equaliser, error, nullptr, "http://gareus.org/oss/lv2/fil4#stereo"))
            return ::testing::AssertionFailure() << error;

        audio_doctor::GeneratedSignalSpec sine;
        sine.type = "sine";
        workbench.applyGeneratedSignal (AudioDoctorContent::dryA, sine);

        if (workbench.sourceAssets[AudioDoctorContent::dryA] == nullptr)
            return ::testing::AssertionFailure() << "no sine in DRY A";

        return ::testing::AssertionSuccess();
    }
};

// The workbench closed with its close button while two of its editors are open, the own editor
// of x42's equaliser in insert A and the DRY editor: both go with it, before it hides, and the
// desktop has no window of theirs left, the process no X server connection more than before
// they opened. Opened again, the workbench opens the equaliser's editor as before.
TEST_P (WorkbenchEditorsTest, ClosingTheWorkbenchClosesItsEditorsFirst)
{
    const juce::File equaliser ("/usr/lib/lv2/fil4.lv2");

    if (! equaliser.isDirectory())
        GTEST_SKIP() << "needs Debian's x42-plugins";

    test::ScopedEnvironment catalogue { "KESTRIN_PLUGIN_CATALOG_DIR", temp.getChildFile ("catalogue").getFullPathName() };
    ASSERT_TRUE (waitForTheWindowsLook());
    app->menuItemSelected (App::openAudioDoctorId, 1);
    ASSERT_NE (editor->audioDoctorWindow, nullptr);
    auto& window = *editor->audioDoctorWindow;
    auto* workbench = dynamic_cast<AudioDoctorContent*> (window.getContentComponent());
    ASSERT_NE (workbench, nullptr);

    ASSERT_TRUE (loadTheEqualiserBesideASine (*workbench, equaliser));

    // The workbench's windows the window manager lists now.
    const auto listedWorkbenchWindows = [this]
    {
        juce::StringArray names;

        for (const auto client : readLongs (display, DefaultRootWindow (display), "_NET_CLIENT_LIST", XA_WINDOW, 1024))
            if (const auto name = readTextProperty (display, (Window) client, "WM_NAME");
                name.startsWith ("Plugin ") || name.endsWith (" Editor"))
                names.add (name);

        return names;
    };

    const auto openEditors = [&]
    {
        workbench->showPluginEditor (AudioDoctorContent::pluginA, 0);
        workbench->openAudioEditWindow (AudioDoctorContent::dryA);
        auto* chrome = workbench->pluginEditorWindows[0] != nullptr
                           ? dynamic_cast<AudioDoctorContent::PluginEditorChromeComponent*> (
                               workbench->pluginEditorWindows[0]->getContentComponent())
                           : nullptr;

        return chrome != nullptr && dynamic_cast<juce::GenericAudioProcessorEditor*> (chrome->editor.get()) == nullptr
               && workbench->editWindow != nullptr
               && test::dispatchMessagesUntil ([&] { return listedWorkbenchWindows().size() == 2; })
               && test::dispatchMessagesUntil ([&]
                  { return test::countDistinctColours (test::grabScreen (chrome->editor->getScreenBounds().reduced (4))) > 20; });
    };

    // The close button pressed as a user presses it, twice: the first time may leave what the
    // equaliser's library and the program's own connections to the desktop keep once.
    test::OpenHandles before;

    for (int cycle = 1; cycle <= 2; ++cycle)
    {
        SCOPED_TRACE (cycle);

        if (cycle == 2)
        {
            before = test::OpenHandles::ofThisProcess();
            ASSERT_GE (before.xServerConnections, 1) << "the kernel's table of sockets cannot be read";
        }

        ASSERT_TRUE (openEditors()) << workbench->statusLabel.getText();
        test::saveArtefact (test::grabScreen (workArea), "workbench_with_two_editors_" + juce::String (cycle), "desktop");

        // The window makes its buttons anew when it shows again.
        auto* closeButton = window.getCloseButton();
        ASSERT_NE (closeButton, nullptr);
        ASSERT_TRUE (restOn (closeButton->getScreenBounds().getCentre(), *closeButton));
        EXPECT_TRUE (clickAsAUser (*closeButton));

        ASSERT_TRUE (test::dispatchMessagesUntil ([&] { return ! window.isVisible(); })) << "the close button hides the workbench";
        EXPECT_TRUE (std::all_of (workbench->pluginEditorWindows.begin(), workbench->pluginEditorWindows.end(),
                                  [] (const auto& editorWindow) { return editorWindow == nullptr; }));
        EXPECT_EQ (workbench->editWindow, nullptr);
        EXPECT_TRUE (test::dispatchMessagesUntil ([&] { return listedWorkbenchWindows().isEmpty(); }))
            << listedWorkbenchWindows().joinIntoString (", ");
        settle (300);
        test::saveArtefact (test::grabScreen (workArea), "workbench_closed_with_its_editors_" + juce::String (cycle), "desktop");

        if (cycle == 2)
        {
            EXPECT_EQ (test::OpenHandles::ofThisProcess().xServerConnections, before.xServerConnections);
        }

        // Opened again, it opens them as before.
        app->menuItemSelected (App::openAudioDoctorId, 1);
        ASSERT_TRUE (test::dispatchMessagesUntil ([&] { return window.isShowing(); }));
    }

    EXPECT_TRUE (openEditors()) << workbench->statusLabel.getText();
    window.closeButtonPressed();
    settle (300);
}

// The workbench's tool windows (Bus, the DRY editor, Generate and the load confirmation) open
// clear of its toolbar with the workbench at four places (where the application opens it, and in
// three corners of the work area): centred on the display where that leaves the toolbar free,
// else beside or under it. Each ends where the workbench puts it, never at the screen's corner:
// also in every second open, where the window manager, held while the window opened, takes it
// without the place it asked for and frames it where it likes (openbox: at the screen's top-left
// corner, over the toolbar). ORBANTIS_TOOL_WINDOW_OPENS sets the opens of each window at each
// place (2 unless set; 20 for a soak run).
TEST_P (WorkbenchEditorsTest, ToolWindowsOpenClearOfTheToolbarWhereverTheWorkbenchStands)
{
    const auto opens = juce::jmax (1, juce::SystemStats::getEnvironmentVariable ("ORBANTIS_TOOL_WINDOW_OPENS", "2").getIntValue());
    ASSERT_TRUE (waitForTheWindowsLook());
    app->menuItemSelected (App::openAudioDoctorId, 1);
    ASSERT_NE (editor->audioDoctorWindow, nullptr);
    auto& workbenchWindow = *editor->audioDoctorWindow;
    auto* workbench = dynamic_cast<AudioDoctorContent*> (workbenchWindow.getContentComponent());
    ASSERT_NE (workbench, nullptr);
    audio_doctor::GeneratedSignalSpec sine;
    sine.type = "sine";
    workbench->applyGeneratedSignal (AudioDoctorContent::dryA, sine);
    ASSERT_NE (workbench->sourceAssets[AudioDoctorContent::dryA], nullptr);

    const struct
    {
        const char* name;
        std::function<AudioDoctorContent::ToolWindow*()> open;
        std::function<void()> close;
    } kinds[] = {
        { "Bus window",
          [&]() -> AudioDoctorContent::ToolWindow* { workbench->openBusRoutingWindow(); return workbench->busWindow.get(); },
          [&] { workbench->busWindow.reset(); } },
        { "DRY editor",
          [&]() -> AudioDoctorContent::ToolWindow*
          {
              workbench->openAudioEditWindow (AudioDoctorContent::dryA);
              return workbench->editWindow.get();
          },
          [&] { workbench->editWindow.reset(); } },
        { "generator",
          [&]() -> AudioDoctorContent::ToolWindow* { workbench->showGenerateMenu(); return workbench->generateWindow.get(); },
          [&] { workbench->generateWindow.reset(); } },
        { "load confirmation",
          [&]() -> AudioDoctorContent::ToolWindow*
          {
              workbench->showPluginLoadConfirmation (AudioDoctorContent::pluginA, 0, juce::File ("/usr/lib/lv2/dpl.lv2"), {}, {});
              return workbench->pluginLoadConfirmWindow.get();
          },
          [&] { workbench->closePluginLoadConfirmation(); } },
    };

    const auto w = workbenchWindow.getWidth();
    const auto h = workbenchWindow.getHeight();
    const std::pair<const char*, juce::Rectangle<int>> places[] = {
        { "opened", workbenchWindow.getBounds() },
        { "bottom_right", { workArea.getRight() - w, workArea.getBottom() - h, w, h } },
        { "bottom_left", { workArea.getX(), workArea.getBottom() - h, w, h } },
        { "top_left", { workArea.getX(), workArea.getY(), w, h } },
    };

    for (const auto& [placeName, bounds] : places)
    {
        workbenchWindow.setBounds (bounds);
        ASSERT_TRUE (test::dispatchMessagesUntil ([&]
        {
            return factsOf (display, (Window) workbenchWindow.getWindowHandle()).frame == bounds
                   && workbenchWindow.getScreenBounds() == bounds;
        })) << placeName;
        const auto toolbar = workbench->localAreaToGlobal (workbench->getToolbarBounds());

        for (const auto& kind : kinds)
        {
            for (int open = 1; open <= opens; ++open)
            {
                SCOPED_TRACE (juce::String (placeName) + ", " + kind.name + " " + juce::String (open));
                const auto late = open % 2 == 0;
                AudioDoctorContent::ToolWindow* window = nullptr;

                {
                    std::optional<test::HeldWindowManager> held;

                    if (late)
                        held.emplace();

                    window = kind.open();
                    ASSERT_NE (window, nullptr);

                    if (late)
                    {
                        ASSERT_TRUE (held->isHeld());
                        ASSERT_TRUE (test::dropAskedPlace (*window));
                    }
                }

                // Its frame's top-left where the workbench puts a window of its size, clear of the
                // toolbar (the display has room for each of them), inside the work area.
                const auto handle = (Window) window->getWindowHandle();
                const auto placed = AudioDoctorContent::ToolWindow::placeClearOfToolbar (
                    { window->getWidth(), window->getHeight() }, bounds, toolbar, workArea, window->getAssumedFrame());
                juce::Rectangle<int> frame;
                const auto standsThere = test::dispatchMessagesUntil ([&]
                {
                    frame = factsOf (display, handle).frame;
                    return readCardinals (display, handle, "_NET_FRAME_EXTENTS").size() == 4
                           && frame.getTopLeft() == placed.getTopLeft();
                });
                EXPECT_TRUE (standsThere) << (late ? "taken late: " : "") << frame.toString() << " instead of at "
                                          << placed.getTopLeft().toString();
                EXPECT_FALSE (frame.intersects (toolbar)) << frame.toString() << " over the toolbar " << toolbar.toString();
                EXPECT_TRUE (workArea.contains (frame)) << frame.toString();
                EXPECT_NE (frame.getTopLeft(), juce::Point<int>());

                // Grabbed once it has drawn.
                if (open == 1
                    && test::dispatchMessagesUntil ([&]
                                                    { return test::countDistinctColours (test::grabScreen (window->getScreenBounds())) > 20; }))
                    test::saveArtefact (test::grabScreen (workArea),
                                        "workbench_tool_window_" + juce::String (kind.name).replaceCharacter (' ', '_') + "_"
                                            + placeName + "_" + GetParam().name,
                                        "desktop");

                kind.close();
            }
        }
    }

    workbenchWindow.closeButtonPressed();
    settle (300);
}

INSTANTIATE_TEST_SUITE_P (Backdrops, WorkbenchEditorsTest, ::testing::Values (bareX, picom),
                          [] (const auto& instance) { return std::string (instance.param.name); });

// The workbench closed, by its close button and by the window manager's close (openbox sends
// it WM_DELETE_WINDOW when asked with _NET_CLOSE_WINDOW, as wmctrl -c asks), with something of
// its own running.
class WorkbenchClosingTest : public WorkbenchEditorsTest
{
protected:
    enum class Close
    {
        byItsButton,
        byTheWindowManager
    };

    static const char* describe (Close close) { return close == Close::byItsButton ? "its close button" : "the window manager"; }

    // The workbench opened (again), showing; null when it did not open.
    AudioDoctorContent* openTheWorkbench()
    {
        app->menuItemSelected (App::openAudioDoctorId, 1);
        auto* window = editor->audioDoctorWindow.get();

        if (window == nullptr || ! test::dispatchMessagesUntil ([&] { return window->isShowing(); }))
            return nullptr;

        return dynamic_cast<AudioDoctorContent*> (window->getContentComponent());
    }

    // Closes the workbench as a user does; whether it hid.
    bool closeTheWorkbench (Close close)
    {
        auto& window = *editor->audioDoctorWindow;

        if (close == Close::byItsButton)
        {
            auto* button = window.getCloseButton();

            if (button == nullptr || ! restOn (button->getScreenBounds().getCentre(), *button))
                return false;

            clickAsAUser (*button);
        }
        else
        {
            test::askTheWindowManagerToClose (display, (Window) window.getWindowHandle());
        }

        return test::dispatchMessagesUntil ([&] { return ! window.isVisible(); });
    }

    // The names of the windows the window manager lists now.
    juce::StringArray listedWindowNames() const
    {
        juce::StringArray names;

        for (const auto client : readLongs (display, DefaultRootWindow (display), "_NET_CLIENT_LIST", XA_WINDOW, 1024))
            names.add (readTextProperty (display, (Window) client, "WM_NAME"));

        return names;
    }

    // A sound server of the test's own, which outlives the application (it goes after TearDown):
    // ALSA's PulseAudio plug-in waits for good when a device is closed on a server that is gone.
    std::unique_ptr<test::PrivatePulseServer> soundServer;
};

// Every preview the workbench started stops when it closes, however it closes: the loop of the
// toolbar's speaker and the live preview of an insert's editor, played on a PulseAudio server of
// the test's own (Output: the sound server). Its null sink's monitor, recorded by parec, hears
// the preview before the close and nothing from a second after it.
TEST_P (WorkbenchClosingTest, ClosingTheWorkbenchStopsEveryPreviewItStarted)
{
    const juce::File equaliser ("/usr/lib/lv2/fil4.lv2");

    if (! equaliser.isDirectory())
        GTEST_SKIP() << "needs Debian's x42-plugins";

    soundServer = std::make_unique<test::PrivatePulseServer> (juce::File (ORBANTIS_PULSE_TEST_SERVER_SCRIPT), temp.getFolder());
    ASSERT_TRUE (soundServer->start());
    test::ScopedEnvironment catalogue { "KESTRIN_PLUGIN_CATALOG_DIR", temp.getChildFile ("catalogue").getFullPathName() };
    ASSERT_TRUE (waitForTheWindowsLook());
    auto* workbench = openTheWorkbench();
    ASSERT_NE (workbench, nullptr);

    // Output › the sound server, as a user picks it.
    std::vector<AudioDoctorContent::OutputDeviceChoice> choices;
    workbench->makeOutputMenu (choices);
    const auto offered = std::find_if (choices.begin(), choices.end(), [] (const auto& choice)
                                       { return choice.typeName == platform::PreviewOutputDevice::kSoundServerTypeName; });
    ASSERT_NE (offered, choices.end()) << "the sound server's output is not offered";
    workbench->handleOutputMenuResult (AudioDoctorContent::kOutputMenuFirstDeviceId + (int) (offered - choices.begin()),
                                       choices);
    ASSERT_TRUE (workbench->previewOutputSelected) << workbench->statusLabel.getText();

    ASSERT_TRUE (loadTheEqualiserBesideASine (*workbench, equaliser));

    // The loudest sample of a stretch of the monitor's recording, in dBFS.
    const auto peakDb = [] (const std::vector<float>& frames, size_t from)
    {
        float peak = 0.0f;

        for (auto i = from; i < frames.size(); ++i)
            peak = juce::jmax (peak, std::abs (frames[i]));

        return juce::Decibels::gainToDecibels (peak, -200.0f);
    };

    const auto startLoop = [] (AudioDoctorContent& w) { return w.speakerClicked(); };
    const auto startLive = [] (AudioDoctorContent& w)
    {
        w.showPluginEditor (AudioDoctorContent::pluginA, 0);
        return w.pluginEditorWindows[0] != nullptr && w.toggleLivePreview (AudioDoctorContent::pluginA, 0);
    };

    const struct
    {
        const char* preview;
        std::function<bool (AudioDoctorContent&)> start;
        Close close;
    } cases[] = {
        { "loop", startLoop, Close::byItsButton },
        { "loop", startLoop, Close::byTheWindowManager },
        { "live", startLive, Close::byItsButton },
        { "live", startLive, Close::byTheWindowManager },
    };

    int round = 0;

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.preview) + " preview, closed by " + describe (c.close));
        ASSERT_EQ (openTheWorkbench(), workbench);
        ASSERT_TRUE (c.start (*workbench)) << workbench->statusLabel.getText();

        {
            test::MonitorRecorder playing (temp.getChildFile ("playing.raw"));
            ASSERT_TRUE (test::dispatchMessagesUntil ([&]
                                                      {
                                                          const auto frames = playing.getFrames();
                                                          return frames.size() > 9600 && peakDb (frames, frames.size() - 9600) > -30.0f;
                                                      },
                                                      60000))
                << "the preview is heard";
        }

        ASSERT_TRUE (closeTheWorkbench (c.close));
        EXPECT_TRUE (test::dispatchMessagesUntil ([&] { return ! workbench->previewPlaying; })) << workbench->statusLabel.getText();
        EXPECT_EQ (workbench->previewMode, AudioDoctorContent::PreviewMode::none);

        // Three seconds of what the sink plays from now on: what the stream still held plays out
        // within the first.
        test::MonitorRecorder closed (temp.getChildFile ("closed.raw"));
        std::vector<float> frames;
        ASSERT_TRUE (test::dispatchMessagesUntil ([&] { return (frames = closed.getFrames()).size() >= 3 * 2 * 48000; }, 60000));
        EXPECT_LT (peakDb (frames, 2 * 48000), -120.0f) << "heard after the close";
        EXPECT_TRUE (test::dispatchMessagesUntil ([] { return test::ownPlaybackStreams() == 0; })) << "a stream of ours stays on the server";
        test::saveArtefact (test::grabScreen (workArea), "workbench_closed_during_preview_" + juce::String (++round), "desktop");
    }
}

// A question the workbench asks closes with it, as its Cancel, and starts nothing: the
// confirmation before a plug-in loads (closed with the workbench's close button) and the
// question about a project's plug-ins from outside the plug-in folders (with the window
// manager's close, the question's box taking the workbench's presses meanwhile).
TEST_P (WorkbenchClosingTest, AQuestionOpenWhenTheWorkbenchClosesGoesWithItAndStartsNothing)
{
    test::ScopedEnvironment catalogue { "KESTRIN_PLUGIN_CATALOG_DIR", temp.getChildFile ("catalogue").getFullPathName() };
    const auto outside = temp.getChildFile ("elsewhere").getChildFile (test::fixtureVst3Bundle().getFileName());
    ASSERT_TRUE (test::fixtureVst3Bundle().copyDirectoryTo (outside));
    ASSERT_TRUE (waitForTheWindowsLook());
    auto* workbench = openTheWorkbench();
    ASSERT_NE (workbench, nullptr);
    const auto& host = workbench->primaryHosts[0];

    // The confirmation, its Load not pressed.
    workbench->showPluginLoadConfirmation (AudioDoctorContent::pluginA, 0, outside, {}, test::kFixtureEffectName);
    ASSERT_TRUE (test::dispatchMessagesUntil ([&] { return listedWindowNames().contains ("AUDIO DOCTOR PLUGIN LOAD"); }));
    ASSERT_TRUE (closeTheWorkbench (Close::byItsButton));
    EXPECT_EQ (workbench->pluginLoadConfirmWindow, nullptr);
    EXPECT_TRUE (test::dispatchMessagesUntil ([&] { return ! listedWindowNames().contains ("AUDIO DOCTOR PLUGIN LOAD"); }))
        << listedWindowNames().joinIntoString (", ");
    settle (300);
    EXPECT_FALSE (workbench->isWaitingForPluginLoadChecks());
    EXPECT_FALSE (host.pluginLoaded);
    test::saveArtefact (test::grabScreen (workArea), "workbench_closed_with_the_load_confirmation", "desktop");

    // A project whose plug-in comes from outside the plug-in folders.
    const auto package = temp.getChildFile ("Outside.clz");
    juce::WavAudioFormat wav;
    ASSERT_TRUE (package.getChildFile ("audio files").createDirectory());
    ASSERT_TRUE (test::writeAudio (wav, package.getChildFile ("audio files/DRYA_Tone.wav"),
                                   test::makeSine (2, 48000, 1000.0, 48000.0, -12.0f), 48000.0, 24));
    ASSERT_TRUE (package.getChildFile ("project.json")
                     .replaceWithText (R"({"schemaVersion": 1, "projectType": "ORBANTIS.AudioDoctor.Project", "audioFiles": [)"
                                       R"({"slot": "dryA", "label": "DRY A", "name": "Tone", "relativePath": "audio files/DRYA_Tone.wav"}],)"
                                       R"( "pluginA": {"slot": "A", "name": "Orbantis Fixture Effect", "format": "VST3", "fileOrIdentifier": ")"
                                       + outside.getFullPathName() + "\"}}"));

    ASSERT_EQ (openTheWorkbench(), workbench);
    workbench->openProjectPackage (package);
    ASSERT_NE (test::waitForAlert ("Untrusted Project Plugins"), nullptr) << workbench->statusLabel.getText();
    ASSERT_TRUE (closeTheWorkbench (Close::byTheWindowManager));
    EXPECT_TRUE (test::dispatchMessagesUntil ([] { return test::findAlert ("Untrusted Project Plugins") == nullptr; }));
    EXPECT_TRUE (test::dispatchMessagesUntil ([&] { return workbench->statusLabel.getText() == "Open project cancelled."; }))
        << workbench->statusLabel.getText();
    settle (300);
    EXPECT_FALSE (workbench->isWaitingForPluginLoadChecks());
    EXPECT_FALSE (host.pluginLoaded);
    EXPECT_EQ (workbench->sourceAssets[AudioDoctorContent::dryA], nullptr) << "the project did not open";
    test::saveArtefact (test::grabScreen (workArea), "workbench_closed_with_the_project_question", "desktop");
}

// A plug-in UI that scales itself (the UI-write gain's, a press on it stepping it through
// 125, 150, 200, 900 and 1400 % and back to 100 %, as a UI's own scaling menu does, asking the host with
// LV2's ui:resize) takes its editor window with it, the window moved by the user near the work
// area's bottom-right corner first: the editor shows all of it, and the window with its title bar
// and the bar with the speaker and Render stays inside the work area, moved in as the UI grows
// past the area's edge. At 900 % the UI is wider than the work area, at 1400 % taller too: the
// window as large as the area takes, the UI scrolls above the bar, and dragged to its right end and
// bottom it shows them, never over a scroll bar or the bar. Back at 100 % the window stands where
// the user put it, with no scroll bar, and the windows the larger UI uncovered (the workbench, the
// mascot) are painted again.
TEST_P (WorkbenchClosingTest, APlugInUiThatScalesItselfTakesItsEditorWindowWithIt)
{
    test::ScopedEnvironment catalogue { "KESTRIN_PLUGIN_CATALOG_DIR", temp.getChildFile ("catalogue").getFullPathName() };
    ASSERT_TRUE (waitForTheWindowsLook());
    auto* workbench = openTheWorkbench();
    ASSERT_NE (workbench, nullptr);

    juce::String error;
    ASSERT_TRUE (workbench->getOrCreateHostForInsert (AudioDoctorContent::pluginA, 0)
                     ->loadPluginFromFile (test::fixtureUiWriteGainBundle(), error, nullptr, test::kUiWriteGainUri))
        << error;
    workbench->showPluginEditor (AudioDoctorContent::pluginA, 0);
    auto* editorWindow = workbench->pluginEditorWindows[0].get();
    ASSERT_NE (editorWindow, nullptr) << workbench->statusLabel.getText();
    auto* chrome = dynamic_cast<AudioDoctorContent::PluginEditorChromeComponent*> (editorWindow->getContentComponent());
    ASSERT_NE (chrome, nullptr);
    ASSERT_EQ (dynamic_cast<juce::GenericAudioProcessorEditor*> (chrome->editor.get()), nullptr) << "its own UI";
    ASSERT_TRUE (areFramed ({ editorWindow }));

    // The window's frame as the server has it, once the framework has it there too.
    const auto handle = (Window) editorWindow->getWindowHandle();
    const auto settledFrame = [&]
    {
        juce::Rectangle<int> frame;
        test::dispatchMessagesUntil ([&]
        {
            const auto extents = readCardinals (display, handle, "_NET_FRAME_EXTENTS"); // left, right, top, bottom
            frame = factsOf (display, handle).frame;
            return extents.size() == 4
                   && editorWindow->getScreenPosition() == frame.getTopLeft() + juce::Point<int> ((int) extents[0], (int) extents[2]);
        });
        return frame;
    };

    // Moved by the user near the work area's bottom-right corner, once it stands where it opened.
    ASSERT_TRUE (test::dispatchMessagesUntil ([&] { return ! editorWindow->isBeingPlaced(); }));
    const auto opened = settledFrame();
    const juce::Point<int> place (workArea.getRight() - opened.getWidth() - 20, workArea.getBottom() - opened.getHeight() - 20);
    editorWindow->setTopLeftPosition (editorWindow->getPosition() + place - opened.getTopLeft());
    ASSERT_TRUE (test::dispatchMessagesUntil ([&] { return settledFrame().getTopLeft() == place; })) << settledFrame().toString();

    // The pixels of a screen area in a colour, out of all.
    const auto share = [] (juce::Rectangle<int> area, unsigned long colour)
    {
        const auto image = test::grabScreen (area);
        int found = 0;

        for (int y = 0; y < image.getHeight(); ++y)
            for (int x = 0; x < image.getWidth(); ++x)
                found += (image.getPixelAt (x, y).getARGB() & 0xffffff) == colour ? 1 : 0;

        return (double) found / juce::jmax (1, image.getWidth() * image.getHeight());
    };
    const auto uiShare = [&] (juce::Rectangle<int> area) { return share (area, test::kUiWriteGainUiColour); };

    auto& view = chrome->getEditorView();
    auto& acrossBar = view.getHorizontalScrollBar();
    auto& downBar = view.getVerticalScrollBar();
    // What the view shows of the editor, on the screen.
    const auto shown = [&] { return view.localAreaToGlobal (view.getViewArea() - view.getViewPosition()); };

    // The pixels of the work area in the UI's colour outside an area.
    const auto uiPixelsOutside = [this] (juce::Rectangle<int> area)
    {
        const auto image = test::grabScreen (workArea);
        int outside = 0;

        for (int y = 0; y < image.getHeight(); ++y)
            for (int x = 0; x < image.getWidth(); ++x)
                outside += (image.getPixelAt (x, y).getARGB() & 0xffffff) == test::kUiWriteGainUiColour
                               && ! area.contains (workArea.getPosition() + juce::Point<int> (x, y));

        return outside;
    };

    // Where the server has the editor's window and every window inside it, and which of the
    // screen's top-level windows stand over the editor's area: said when the UI is not seen.
    const auto describeEditorArea = [&]
    {
        juce::String said;
        const auto area = shown();
        const std::function<void (Window, int)> describe = [&] (Window window, int depth)
        {
            XWindowAttributes attributes {};

            if (XGetWindowAttributes (display, window, &attributes) == 0)
                return;

            int x = 0, y = 0;
            Window child = 0;
            XTranslateCoordinates (display, window, DefaultRootWindow (display), 0, 0, &x, &y, &child);
            said << juce::String::repeatedString (" ", depth * 2) << juce::String::toHexString ((juce::int64) window) << " at "
                 << juce::Rectangle<int> (x, y, attributes.width, attributes.height).toString()
                 << (attributes.map_state == IsViewable ? " viewable" : attributes.map_state == IsUnmapped ? " unmapped" : " unviewable")
                 << "\n";

            Window root = 0, parent = 0, *children = nullptr;
            unsigned int count = 0;

            if (XQueryTree (display, window, &root, &parent, &children, &count) != 0)
            {
                for (unsigned int i = 0; i < count && depth < 8; ++i)
                    if (depth > 0 || window != DefaultRootWindow (display))
                        describe (children[i], depth + 1);

                if (window == DefaultRootWindow (display))
                    for (unsigned int i = 0; i < count; ++i) // bottom to top
                    {
                        XWindowAttributes top {};

                        if (XGetWindowAttributes (display, children[i], &top) != 0 && top.map_state == IsViewable
                            && juce::Rectangle<int> (top.x, top.y, top.width, top.height).intersects (area))
                            said << "over the area, from the bottom: " << juce::String::toHexString ((juce::int64) children[i]) << " "
                                 << factsOf (display, children[i]).name << " at "
                                 << juce::Rectangle<int> (top.x, top.y, top.width, top.height).toString() << "\n";
                    }

                if (children != nullptr)
                    XFree (children);
            }
        };

        said << "the editor's window:\n";
        describe ((Window) editorWindow->getWindowHandle(), 1);
        describe (DefaultRootWindow (display), 0);
        test::saveArtefact (test::grabScreen (workArea), "ui_not_seen_" + juce::String (getBackdrop().name), "desktop");
        return said;
    };

    const auto bar = [&] { return chrome->getScreenBounds().removeFromBottom (AudioDoctorContent::PluginEditorChromeComponent::kBarHeight); };
    constexpr auto barHeight = AudioDoctorContent::PluginEditorChromeComponent::kBarHeight;
    // The largest content the window takes in the work area beside its frame.
    const juce::Point<int> largest (workArea.getWidth() - (opened.getWidth() - chrome->getWidth()),
                                    workArea.getHeight() - (opened.getHeight() - chrome->getHeight()));
    const auto thickness = view.getScrollBarThickness();

    // Neither the UI nor its corner drawn over the bar or a scroll bar, once they have been
    // painted again; the UI drawn only where the view shows it (the clip the size of what shows).
    const auto uiStaysInItsView = [&]
    {
        for (auto* area : { static_cast<juce::Component*> (&acrossBar), static_cast<juce::Component*> (&downBar), static_cast<juce::Component*> (chrome) })
        {
            if (! area->isVisible())
                continue;

            const auto screen = area == chrome ? bar() : area->getScreenBounds();
            EXPECT_TRUE (test::dispatchMessagesUntil ([&] { return uiShare (screen) < 0.01; })) << uiShare (screen) << " in " << screen.toString();
            EXPECT_EQ (share (screen, test::kUiWriteGainUiCornerColour), 0.0) << screen.toString();
        }

        EXPECT_TRUE (test::dispatchMessagesUntil ([&] { return uiShare (shown()) > 0.95; })) << uiShare (shown());
        EXPECT_EQ (chrome->getEmbeddedClipArea(), shown() - chrome->getScreenPosition());
    };

    // A scroll bar's thumb dragged past the bar's end, as a user drags it.
    const auto dragToTheEnd = [&] (juce::ScrollBar& scrollBar)
    {
        const auto track = scrollBar.getScreenBounds();
        const auto across = ! scrollBar.isVertical();
        input->moveTo (across ? juce::Point<int> (track.getX() + 4, track.getCentreY()) : juce::Point<int> (track.getCentreX(), track.getY() + 4));
        settle (100);
        input->press (true);
        input->moveTo (track.getCentre());
        input->moveTo (across ? juce::Point<int> (track.getRight() + 40, track.getCentreY()) : juce::Point<int> (track.getCentreX(), track.getBottom() + 40));
        EXPECT_TRUE (test::dispatchMessagesUntil ([&] { return scrollBar.getCurrentRange().getEnd() == scrollBar.getMaximumRangeLimit(); }))
            << scrollBar.getCurrentRange().getEnd() << " of " << scrollBar.getMaximumRangeLimit();
        input->press (false);
    };

    // The framework's own embedding around the UI (a desktop window of the framework's held in
    // the editor's by a second embedding) sized to nothing, as the framework sizes it when it takes
    // that window's size before the editor has given the window one (seen on a busy machine): the
    // UI, shrunk with it, is shown again whole.
    {
        juce::Component* inner = nullptr;

        for (int i = juce::ComponentPeer::getNumPeers(); --i >= 0;)
            if (auto* peer = juce::ComponentPeer::getPeer (i); dynamic_cast<juce::XEmbedComponent*> (&peer->getComponent()) != nullptr)
                inner = &peer->getComponent();

        ASSERT_NE (inner, nullptr);
        ASSERT_TRUE (test::dispatchMessagesUntil ([&] { return uiShare (shown()) > 0.95; })) << uiShare (shown()) << "\n" << describeEditorArea();
        inner->setSize (1, 1);
        EXPECT_TRUE (test::dispatchMessagesUntil ([&] { return inner->getWidth() > 1 && uiShare (shown()) > 0.95; }))
            << inner->getBounds().toString() << ", " << uiShare (shown()) << " of " << shown().toString() << "\n" << describeEditorArea();
    }

    for (const auto percent : { 125, 150, 200, 900, 1400, 100 })
    {
        SCOPED_TRACE (percent);
        const juce::Point<int> uiSize (test::kUiWriteGainUiWidth * percent / 100, test::kUiWriteGainUiHeight * percent / 100);
        // As much of it as the work area takes; the rest scrolls, with a scroll bar beside it.
        const auto scrollsAcross = uiSize.x > largest.x;
        const auto scrollsDown = uiSize.y + barHeight + (scrollsAcross ? thickness : 0) > largest.y;
        const juce::Point<int> contentSize (juce::jmin (uiSize.x + (scrollsDown ? thickness : 0), largest.x),
                                            juce::jmin (uiSize.y + barHeight + (scrollsAcross ? thickness : 0), largest.y));

        // Drawn at its present size first, then pressed as a user presses it.
        ASSERT_TRUE (test::dispatchMessagesUntil ([&] { return uiShare (shown()) > 0.95; }))
            << uiShare (shown()) << " of " << shown().toString() << "\n" << describeEditorArea();
        input->moveTo (shown().getCentre());
        settle (100);
        input->press (true);
        input->press (false);

        EXPECT_TRUE (test::dispatchMessagesUntil ([&]
                                                  {
                                                      return chrome->editor->getWidth() == uiSize.x && chrome->editor->getHeight() == uiSize.y
                                                             && chrome->getWidth() == contentSize.x && chrome->getHeight() == contentSize.y;
                                                  }))
            << "editor " << chrome->editor->getBounds().toString() << ", window's content " << chrome->getBounds().toString();

        // All of the UI it shows in the view, a scroll bar only where it does not fit, and the
        // window with its title bar and the bar inside the work area.
        EXPECT_EQ (acrossBar.isVisible(), scrollsAcross);
        EXPECT_EQ (downBar.isVisible(), scrollsDown);
        uiStaysInItsView();
        const auto frame = settledFrame();
        EXPECT_TRUE (workArea.contains (frame)) << frame.toString();
        // Where the UI stood when it was larger, the windows it uncovered are painted again.
        EXPECT_TRUE (test::dispatchMessagesUntil ([&] { return uiPixelsOutside (shown()) == 0; }))
            << uiPixelsOutside (shown()) << " pixels of the UI's colour outside " << shown().toString();
        EXPECT_TRUE (workArea.contains (bar())) << bar().toString();
        EXPECT_TRUE (bar().contains (chrome->speakerButton.getScreenBounds()));
        EXPECT_TRUE (bar().contains (chrome->renderButton.getScreenBounds()));

        if (scrollsAcross)
        {
            // Its right end, with the corner, scrolled into view; then its bottom.
            const auto corner = [&] { return shown().removeFromTop (test::kUiWriteGainUiCornerPixels).removeFromRight (test::kUiWriteGainUiCornerPixels); };
            EXPECT_EQ (share (shown(), test::kUiWriteGainUiCornerColour), 0.0) << "the right end out of view";
            dragToTheEnd (acrossBar);
            EXPECT_TRUE (test::dispatchMessagesUntil ([&] { return share (corner(), test::kUiWriteGainUiCornerColour) > 0.9; }))
                << share (corner(), test::kUiWriteGainUiCornerColour);
            uiStaysInItsView();

            if (scrollsDown)
            {
                dragToTheEnd (downBar);
                EXPECT_TRUE (test::dispatchMessagesUntil ([&] { return share (shown(), test::kUiWriteGainUiCornerColour) == 0.0; }))
                    << "the top out of view";
                uiStaysInItsView();
            }

            test::saveArtefact (test::grabScreen (workArea), "ui_scaled_to_" + juce::String (percent) + "_scrolled_" + getBackdrop().name,
                                "desktop");
        }

        if (percent == 100)
        {
            EXPECT_EQ (frame.getTopLeft(), place) << "back where the user put it";
        }

        test::saveArtefact (test::grabScreen (workArea), "ui_scaled_to_" + juce::String (percent) + "_" + getBackdrop().name,
                            "desktop");
    }

    editor->audioDoctorWindow->closeButtonPressed();
    settle (300);
}

INSTANTIATE_TEST_SUITE_P (Backdrops, WorkbenchClosingTest, ::testing::Values (bareX, picom),
                          [] (const auto& instance) { return std::string (instance.param.name); });

// The mascot's hover buttons over a floating card, and the mascot's place through the layouts.
class MascotBesideTheFloatingCardsTest : public BesideTheFloatingCardsTest,
                                         public ::testing::WithParamInterface<Backdrop>
{
protected:
    const Backdrop& getBackdrop() const override { return GetParam(); }
};

// What is drawn on top takes the press: the gear over a card opens the settings menu.
TEST_P (MascotBesideTheFloatingCardsTest, AHoverButtonOverACardOpensItsSkill)
{
    ASSERT_TRUE (waitForTheWindowsLook());
    ASSERT_TRUE (dockTheCards());
    ASSERT_TRUE (floatCards (3));
    ASSERT_EQ (editor->skillLoadout[0], SkillID::Settings);

    // The third card laid right under the gear.
    const auto gear = editor->getHoverButtonRects()[0].getCentre().roundToInt();
    auto& card = *editor->cards[2];
    card.setTopLeftPosition (gear - juce::Point<int> (card.getWidth() / 2, card.getHeight() / 2));
    ASSERT_TRUE (card.getBounds().withTrimmedLeft (StandaloneLumoEditor::kCardInset).withTrimmedTop (StandaloneLumoEditor::kCardInset).contains (gear));

    ASSERT_TRUE (pointAt (editor->mascot->faceZone.getCentre()));
    ASSERT_TRUE (test::dispatchMessagesUntil ([&] { return editor->hoverButtonsState == 2; }));
    ASSERT_TRUE (restOn (editor->localPointToGlobal (gear), *editor));
    EXPECT_TRUE (clickAsAUser (*editor));
    EXPECT_TRUE (test::dispatchMessagesUntil ([&] { return findMenu() != nullptr; })) << "the settings menu";
    juce::PopupMenu::dismissAllActiveMenus();
}

// The mascot keeps its place on the screen when a click on the face summons the strip, from the
// results bubble and from the floating cards, and when the strip goes; it never covers the strip.
TEST_P (MascotBesideTheFloatingCardsTest, TheMascotKeepsItsPlaceThroughTheLayouts)
{
    ASSERT_TRUE (waitForTheWindowsLook());
    auto& mascot = *editor->mascot;
    auto* mainWindow = app->getMainWindow();
    const juce::Point<int> mascotSize (StandaloneLumoEditor::kMascotWidth, StandaloneLumoEditor::kMascotHeight);
    editor->setMinimalModeEnabled (true);

    const auto summonTheStripByTheFace = [&]
    {
        if (! pointAt (mascot.faceZone.getCentre()))
        {
            ADD_FAILURE() << "the pointer never came to rest on the face";
            return false;
        }

        input->click();

        // Its window seen to as well: under a compositor it grows by a pixel for a moment to shed
        // the compositor's shadow, and its bounds before then are not the ones it keeps.
        return test::dispatchMessagesUntil ([&]
        {
            return editor->mode == EditorMode::MinimalStrip && editor->minimalStripWindow != nullptr
                   && editor->minimalStripWindow->isClearOfShadows();
        });
    };

    const auto leaveTheStrip = [&]
    {
        editor->exitMinimalStrip();
        return test::dispatchMessagesUntil ([&] { return editor->mode == EditorMode::Idle; });
    };

    // From the bubble, widened to the left of the mascot in the screen's bottom right corner: the
    // mascot's own window takes the place of the mascot's side of the widened one.
    {
        SCOPED_TRACE ("from the results bubble");
        ASSERT_TRUE (dropAFileAndWaitForTheResults());
        ASSERT_FALSE (editor->bubbleExpandsRight);
        const auto widened = mainWindow->getScreenBounds();
        const auto place = juce::Point<int> (widened.getRight() - mascotSize.x, widened.getY());
        ASSERT_TRUE (summonTheStripByTheFace());
        EXPECT_EQ (mainWindow->getScreenBounds(), juce::Rectangle<int> (place.x, place.y, mascotSize.x, mascotSize.y));
        EXPECT_FALSE (mainWindow->getScreenBounds().intersects (editor->minimalStripWindow->getScreenBounds()));
        ASSERT_TRUE (leaveTheStrip());
        EXPECT_EQ (mainWindow->getScreenPosition(), place) << "after the strip";
    }

    // From the floating cards: the mascot's own window where the mascot stood.
    {
        SCOPED_TRACE ("from the floating cards");
        editor->setMinimalModeEnabled (false);
        ASSERT_TRUE (dockTheCards());
        ASSERT_TRUE (floatCards (10));
        editor->setMinimalModeEnabled (true);
        const auto before = mascot.getScreenBounds();
        ASSERT_EQ (before.getWidth(), mascotSize.x);
        ASSERT_EQ (before.getHeight(), mascotSize.y);
        editor->hasSavedStripPosition = false;

        ASSERT_TRUE (summonTheStripByTheFace());
        const auto strip = editor->minimalStripWindow->getScreenBounds();
        const auto after = mainWindow->getScreenBounds();
        EXPECT_FALSE (after.intersects (strip)) << after.toString() << " over the strip " << strip.toString();
        EXPECT_EQ (after, before);
        ASSERT_TRUE (leaveTheStrip());
        EXPECT_EQ (mainWindow->getScreenBounds(), after) << "after the strip";
    }

    // Standing where the strip comes (it comes back where it was): the mascot's window moves
    // straight down off it, and stays there when the strip goes.
    {
        SCOPED_TRACE ("where the strip comes");
        const auto strip = juce::Rectangle<int> (editor->savedStripScreenX, editor->savedStripScreenY, 0, 0);
        ASSERT_TRUE (editor->hasSavedStripPosition);
        mainWindow->setTopLeftPosition (workArea.getCentreX() - mascotSize.x / 2, strip.getY());
        const auto before = mainWindow->getScreenBounds();
        ASSERT_TRUE (test::dispatchMessagesUntil ([&]
        {
            return factsOf (display, (Window) mainWindow->getWindowHandle()).frame.getPosition() == before.getPosition();
        })) << "moved there on the server";

        ASSERT_TRUE (summonTheStripByTheFace());
        const auto stripBounds = editor->minimalStripWindow->getScreenBounds();
        ASSERT_EQ (stripBounds.getPosition(), strip.getPosition());
        ASSERT_TRUE (before.intersects (stripBounds)) << "the mascot stood where the strip came";
        const auto after = mainWindow->getScreenBounds();
        EXPECT_FALSE (after.intersects (stripBounds)) << after.toString() << " over the strip " << stripBounds.toString();
        EXPECT_EQ (after, before.withY (stripBounds.getBottom()));
        ASSERT_TRUE (leaveTheStrip());
        EXPECT_EQ (mainWindow->getScreenBounds(), after) << "after the strip";
    }
}

INSTANTIATE_TEST_SUITE_P (Backdrops, MascotBesideTheFloatingCardsTest, ::testing::Values (bareX, picom),
                          [] (const auto& instance) { return std::string (instance.param.name); });

// Under a compositor a window of the application grows by a pixel for a moment and gets its size
// back, so that the compositor drops the shadow it made for it (platform::ShadowlessWindow). The
// window keeps the size the application gives it through that step.
class ShadowStepTest : public OnABackdropTest,
                       public ::testing::WithParamInterface<Backdrop>
{
protected:
    const Backdrop& getBackdrop() const override { return GetParam(); }

    juce::Rectangle<int> serverBoundsOf (juce::Component& window) const
    {
        return factsOf (display, (Window) window.getWindowHandle()).frame;
    }
};

// Moved the moment it counts as seen to, the main window keeps the mascot's size: the framework
// moves a window with the size it last knew, which must be the window's own by then.
TEST_P (ShadowStepTest, TheMainWindowMovedTheMomentItIsSeenToKeepsItsSize)
{
    ASSERT_TRUE (waitForTheWindowsLook());
    auto* window = app->getMainWindow();
    const juce::Point<int> middle (workArea.getCentreX() - 140, workArea.getCentreY() - 180);
    window->setTopLeftPosition (middle);

    juce::Rectangle<int> moved;
    ASSERT_TRUE (test::dispatchMessagesUntil ([&]
    {
        moved = serverBoundsOf (*window);
        return moved.getPosition() == middle && window->getScreenBounds() == moved;
    })) << moved.toString();
    EXPECT_EQ (moved.getWidth(), StandaloneLumoEditor::kMascotWidth);
    EXPECT_EQ (moved.getHeight(), StandaloneLumoEditor::kMascotHeight);
}

// The strip's settings opened while the strip's new window is being grown by its pixel: the window
// keeps the height with the settings.
TEST_P (ShadowStepTest, AStripSizedWhileItIsGrownKeepsTheNewSize)
{
    ASSERT_TRUE (waitForTheWindowsLook());
    editor->setMinimalModeEnabled (true);
    editor->enterMinimalStrip();
    ASSERT_NE (editor->minimalStripWindow, nullptr);
    auto& strip = *editor->minimalStripWindow;
    const auto rowsOnly = strip.getHeight();

    // The growth is asked for together with the shadow property. From then on no message is
    // dispatched until the settings' height has been made, so that the step goes on only after.
    // (Whether the window manager has made the growth yet is its own affair: the settings' height
    // is asked after it, and the window manager makes the requests in turn.)
    ASSERT_TRUE (test::dispatchMessagesUntil ([&]
    {
        return readCardinals (display, (Window) strip.getWindowHandle(), "_COMPTON_SHADOW").size() == 1;
    }));
    editor->toggleMinimalStripSettings();
    const auto opened = editor->stripBounds;
    ASSERT_GT (opened.getHeight(), rowsOnly + 1);
    ASSERT_TRUE (test::waitUntil ([&] { return serverBoundsOf (strip) == opened; })) << serverBoundsOf (strip).toString();

    ASSERT_TRUE (test::dispatchMessagesUntil ([&] { return strip.isClearOfShadows(); }));

    // Whatever the step asked of the window manager has been made once a move asked after it has.
    const auto moved = opened.getPosition() + juce::Point<int> (1, 0);
    XMoveWindow (display, (Window) strip.getWindowHandle(), moved.x, moved.y);
    XFlush (display);
    ASSERT_TRUE (test::dispatchMessagesUntil ([&] { return serverBoundsOf (strip).getPosition() == moved; }));
    EXPECT_EQ (serverBoundsOf (strip).getHeight(), opened.getHeight());
    EXPECT_TRUE (test::dispatchMessagesUntil ([&] { return strip.getScreenBounds() == serverBoundsOf (strip); }))
        << strip.getScreenBounds().toString() << " against " << serverBoundsOf (strip).toString();
}

INSTANTIATE_TEST_SUITE_P (Compositors, ShadowStepTest, ::testing::Values (xcompmgr, picom),
                          [] (const auto& instance) { return std::string (instance.param.name); });

// Where the mascot starts when its face is clicked: the corner the application puts it in, or
// the middle of the work area.
enum class MascotStart
{
    corner,
    midScreen
};

void PrintTo (MascotStart start, std::ostream* stream)
{
    *stream << (start == MascotStart::corner ? "corner" : "mid-screen");
}

// The mascot as the screen shows it, from before the docked column opens, while it is open and
// after Stow has shattered the cards.
class MascotPlaceOnTheScreenTest : public BesideTheFloatingCardsTest,
                                   public ::testing::WithParamInterface<std::tuple<Backdrop, MascotStart>>
{
protected:
    const Backdrop& getBackdrop() const override { return std::get<0> (GetParam()); }

    // The box of the pixels that differ from the plain background within `area` of the screen.
    static juce::Rectangle<int> drawnBoxWithin (juce::Rectangle<int> area, juce::Image* picture = nullptr)
    {
        const auto screen = test::grabScreen (area);
        const auto expected = juce::Colour ((juce::uint32) (0xff000000 | background));
        int left = area.getWidth(), top = area.getHeight(), right = -1, bottom = -1;

        for (int y = 0; y < screen.getHeight(); ++y)
            for (int x = 0; x < screen.getWidth(); ++x)
            {
                const auto pixel = screen.getPixelAt (x, y);

                if (std::abs (pixel.getRed() - expected.getRed()) > 8 || std::abs (pixel.getGreen() - expected.getGreen()) > 8
                    || std::abs (pixel.getBlue() - expected.getBlue()) > 8)
                {
                    left = juce::jmin (left, x);
                    right = juce::jmax (right, x);
                    top = juce::jmin (top, y);
                    bottom = juce::jmax (bottom, y);
                }
            }

        if (picture != nullptr)
            *picture = screen;

        return right < 0 ? juce::Rectangle<int>() : juce::Rectangle<int> (left, top, right - left + 1, bottom - top + 1) + area.getPosition();
    }

    // Waits (a compositor shows a change a little later; the buttons under the face take a moment
    // to hide once the pointer is away) until the box drawn around where the mascot stood is
    // `wanted`, give or take `slack` px on each edge; the box last seen.
    juce::Rectangle<int> waitForTheDrawnBox (juce::Rectangle<int> searched, juce::Rectangle<int> wanted, const juce::String& moment)
    {
        constexpr int slack = 3;
        juce::Rectangle<int> box;
        juce::Image picture;
        test::dispatchMessagesUntil ([&]
        {
            box = drawnBoxWithin (searched, &picture);
            return editor->hoverButtonsState == 0 && std::abs (box.getX() - wanted.getX()) <= slack
                   && std::abs (box.getY() - wanted.getY()) <= slack && std::abs (box.getRight() - wanted.getRight()) <= slack
                   && std::abs (box.getBottom() - wanted.getBottom()) <= slack;
        });
        test::saveArtefact (test::grabScreen ({ 0, 0, 1920, 1080 }),
                            juce::String ("mascot_place_") + getBackdrop().name + "_" + juce::String ((int) std::get<1> (GetParam())) + "_"
                                + moment,
                            "desktop");
        return box;
    }
};

TEST_P (MascotPlaceOnTheScreenTest, TheDrawnMascotStaysPutWhenTheColumnOpensAndAfterStow)
{
    ASSERT_TRUE (waitForTheWindowsLook());
    auto* window = app->getMainWindow();
    editor->setMinimalModeEnabled (false);

    if (std::get<1> (GetParam()) == MascotStart::midScreen)
    {
        const juce::Point<int> middle (workArea.getCentreX() - 140, workArea.getCentreY() - 180);
        window->setTopLeftPosition (middle);

        // Moved on the server, and the framework's idea of the window the same: it asks the
        // server for the window's geometry whenever it hears the window was configured, and a
        // question that came before the window manager had made the move puts the window back
        // at the corner in the framework's eyes until the manager's notice of the move.
        ASSERT_TRUE (test::dispatchMessagesUntil ([&]
        {
            const auto frame = factsOf (display, (Window) window->getWindowHandle()).frame;
            return frame.getPosition() == middle && window->getScreenBounds() == frame;
        })) << "moved there on the server";
    }

    // The mascot's idle window, and a margin around it that no card reaches into.
    const auto searched = editor->mascot->getScreenBounds().expanded (8);
    juce::Rectangle<int> before;
    ASSERT_TRUE (test::dispatchMessagesUntil ([&]
    {
        before = drawnBoxWithin (searched);

        // The mascot stands clear of its window's sides: a box the window's width across is a
        // compositor showing the window's new area (moved, grown or made again) before the
        // application has drawn it.
        return before.getWidth() > 120 && before.getHeight() > 150 && before.getWidth() < window->getWidth()
               && editor->hoverButtonsState == 0;
    })) << "the mascot drawn before: " << before.toString();
    test::saveArtefact (test::grabScreen ({ 0, 0, 1920, 1080 }),
                        juce::String ("mascot_place_") + getBackdrop().name + "_" + juce::String ((int) std::get<1> (GetParam())) + "_before",
                        "desktop");

    // The first click on the face summons the cards into the column beside the mascot.
    ASSERT_TRUE (restOn (editor->mascot->localPointToGlobal (editor->mascot->faceZone.getCentre()).roundToInt(), *editor->mascot));
    input->click();
    ASSERT_TRUE (test::dispatchMessagesUntil ([&] { return editor->mode == EditorMode::DockedColumn; })) << "the column";
    input->moveTo (awayFromEverything);

    const auto during = waitForTheDrawnBox (searched, before, "column");
    EXPECT_EQ (during.toString(), before.toString()) << "with the column open";

    for (const auto& card : editor->cards)
    {
        EXPECT_FALSE (card->getScreenBounds().intersects (searched)) << "the column beside the mascot";
        EXPECT_TRUE (workArea.contains (card->getScreenBounds())) << card->getScreenBounds().toString();
    }

    // Stow shatters the cards.
    editor->stowCards();
    ASSERT_TRUE (test::dispatchMessagesUntil ([&] { return ! editor->shatterActive && ! editor->windowExpandedForShatter; }));
    const auto after = waitForTheDrawnBox (searched, before, "after_stow");
    EXPECT_EQ (after.toString(), before.toString()) << "after Stow";
}

INSTANTIATE_TEST_SUITE_P (Backdrops, MascotPlaceOnTheScreenTest,
                          ::testing::Combine (::testing::Values (bareX, picom), ::testing::Values (MascotStart::corner, MascotStart::midScreen)),
                          [] (const auto& instance)
                          {
                              return std::string (std::get<0> (instance.param).name)
                                     + (std::get<1> (instance.param) == MascotStart::corner ? "_FromTheCorner" : "_FromMidScreen");
                          });

// A plain window of another program under the application's, over the whole work area, that
// counts the presses it receives: the desktop behind the cards.
class DesktopBehind
{
public:
    DesktopBehind (juce::Rectangle<int> area, unsigned long rgb) : display (XOpenDisplay (nullptr))
    {
        XSetWindowAttributes attributes {};
        attributes.override_redirect = True;
        attributes.background_pixel = rgb;
        attributes.event_mask = ButtonPressMask;
        window = XCreateWindow (display, DefaultRootWindow (display), area.getX(), area.getY(), (unsigned int) area.getWidth(),
                                (unsigned int) area.getHeight(), 0, CopyFromParent, InputOutput, CopyFromParent,
                                CWOverrideRedirect | CWBackPixel | CWEventMask, &attributes);
        XMapWindow (display, window);
        XLowerWindow (display, window);
        XSync (display, False);
    }

    ~DesktopBehind()
    {
        XDestroyWindow (display, window);
        XCloseDisplay (display);
    }

    // The presses that reached it so far.
    int countPresses()
    {
        XSync (display, False);

        while (XPending (display) > 0)
        {
            XEvent event;
            XNextEvent (display, &event);
            presses += event.type == ButtonPress ? 1 : 0;
        }

        return presses;
    }

private:
    Display* display;
    Window window = 0;
    int presses = 0;
};

// Counts the presses a component or anything inside it receives.
struct PressCounter : juce::MouseListener
{
    void mouseDown (const juce::MouseEvent&) override { ++presses; }
    int presses = 0;
};

class APressRightAfterThePointerArrivesTest : public BesideTheFloatingCardsTest,
                                              public ::testing::WithParamInterface<Backdrop>
{
protected:
    const Backdrop& getBackdrop() const override { return GetParam(); }
};

// Touch screens, tablets, remote desktops and scripted input put the pointer onto a card and
// press at once: every press reaches the card, none the desktop behind it, at once after the
// pointer's jump and 50 ms after it.
TEST_P (APressRightAfterThePointerArrivesTest, ReachesTheFloatingCardAndNeverTheDesktopBehind)
{
    ASSERT_TRUE (waitForTheWindowsLook());
    ASSERT_TRUE (dockTheCards());
    ASSERT_TRUE (floatCards (3));
    auto& card = *editor->cards[2];  // 3-BAND
    card.setExpanded (true, true);
    ASSERT_TRUE (card.isExpanded());

    DesktopBehind behind (workArea, background);
    PressCounter onCard;
    card.addMouseListener (&onCard, true);
    auto* window = app->getMainWindow();

    // The card's body once it has grown to its full height (its view, away from the header and
    // the edges), and the window takes presses there on the server: the window takes them where
    // a painted frame shows the card, and a busy machine paints the growing card late.
    ASSERT_TRUE (test::dispatchMessagesUntil ([&] { return ! card.isAnimating(); }));
    auto* view = card.getContentComponent();
    ASSERT_NE (view, nullptr);
    const auto body = view->getScreenBounds().getCentre();
    ASSERT_TRUE (card.getScreenBounds().reduced (20).contains (body));
    input->moveTo (body);
    ASSERT_TRUE (test::dispatchMessagesUntil ([&] { return input->hasThePointerIn (*window); })) << "the card's press region";
    test::saveArtefact (test::grabScreen ({ 0, 0, 1920, 1080 }), juce::String ("press_on_card_") + getBackdrop().name, "desktop");
    int pressed = 0;

    for (const int delayMs : { 0, 50 })
    {
        for (int i = 0; i < 20; ++i)
        {
            SCOPED_TRACE (juce::String (delayMs) + " ms after the jump, press " + juce::String (i));

            // The pointer away from everything, and the window has seen it there.
            input->moveTo (awayFromEverything);
            ASSERT_TRUE (test::dispatchMessagesUntil ([&] { return window->isClickThrough(); }));

            input->moveTo (body);

            if (delayMs > 0)
                test::dispatchMessagesUntil ([] { return false; }, delayMs);

            input->click();
            ++pressed;

            // The press went somewhere: to the card or to the desktop behind it.
            ASSERT_TRUE (test::dispatchMessagesUntil ([&] { return onCard.presses + behind.countPresses() >= pressed; }));
        }
    }

    card.removeMouseListener (&onCard);
    EXPECT_EQ (behind.countPresses(), 0) << "presses that reached the desktop behind the card";
    EXPECT_EQ (onCard.presses, 40);
}

INSTANTIATE_TEST_SUITE_P (Backdrops, APressRightAfterThePointerArrivesTest, ::testing::Values (bareX, picom),
                          [] (const auto& instance) { return std::string (instance.param.name); });

// The mascot worked by the display's pointer: pressed, held and dragged, clicked, double-clicked
// and hovered at the bottom of the screen.
class MascotWorkedByThePointer : public BesideTheFloatingCardsTest
{
protected:
    // Waits until a tick of the mascot's has looked for a single click, with every press the
    // server had sent handled, at least `atLeastMs` after the last press on the face, later than
    // the last call (or until no press is pending): by then a click would have been taken.
    bool waitForTheTickToLookForAClick (int atLeastMs)
    {
        auto& mascot = *editor->mascot;
        const auto seen = mascot.lastClickLookMs;

        return test::dispatchMessagesUntil ([&]
        {
            const auto last = mascot.lastClickLookMs;
            return ! mascot.facePressPending
                   || (last != seen && (std::int32_t) (last - mascot.facePressTimeMs) >= atLeastMs);
        });
    }

    // The window at that place, on the server and in the framework's eyes (see
    // MascotPlaceOnTheScreenTest).
    bool isTheWindowAt (juce::Point<int> place)
    {
        auto* window = app->getMainWindow();
        return test::dispatchMessagesUntil ([&]
        {
            const auto frame = factsOf (display, (Window) window->getWindowHandle()).frame;
            return frame.getPosition() == place && window->getScreenBounds() == frame;
        });
    }
};

class MascotByThePointerTest : public MascotWorkedByThePointer,
                               public ::testing::WithParamInterface<Backdrop>
{
protected:
    const Backdrop& getBackdrop() const override { return GetParam(); }
};

// A press on the face held a while and then dragged moves the mascot's window and opens nothing,
// however long it was held, and a drag quicker than the application takes the window where the
// pointer went; a click still summons the cards and a double click still turns the mascot over.
// The hold lasts until the mascot's tick has looked for a click 0.6 s after the press, however
// slowly the machine runs.
TEST_P (MascotByThePointerTest, AHeldPressDragsAClickSummonsADoubleClickTurnsOver)
{
    ASSERT_TRUE (waitForTheWindowsLook());
    editor->setMinimalModeEnabled (false);
    auto& mascot = *editor->mascot;
    auto* window = app->getMainWindow();
    const juce::Point<int> idleSize (StandaloneLumoEditor::kMascotWidth, StandaloneLumoEditor::kMascotHeight);
    const auto face = [&] { return mascot.faceZone.getCentre(); };

    {
        SCOPED_TRACE ("a press held 0.6 s, then dragged");
        ASSERT_TRUE (pointAt (face()));
        const auto start = window->getScreenPosition();
        const auto grip = mascot.localPointToGlobal (face()).roundToInt();
        input->press (true);
        bool held = true;
        const juce::ScopeGuard letGoOnFailure { [&] { if (held) input->press (false); } }; // the desktop outlives the test
        ASSERT_TRUE (test::dispatchMessagesUntil ([&] { return mascot.facePressPending && mascot.isMouseButtonDown(); }))
            << "the press on the face";

        ASSERT_TRUE (waitForTheTickToLookForAClick (600));
        EXPECT_TRUE (mascot.facePressPending) << "a press still held is no click yet";
        ASSERT_FALSE (mascot.inputLocked) << "taken as a click while held";
        EXPECT_EQ (editor->mode, EditorMode::Idle);

        // Dragged in steps, each once the window has followed (so that the next motion reaches
        // the window where the framework has it).
        const juce::Point<int> moved (-240, -160);
        constexpr int steps = 8;

        for (int step = 1; step <= steps; ++step)
        {
            const auto offset = moved * step / steps;
            input->moveTo (grip + offset);
            ASSERT_TRUE (isTheWindowAt (start + offset)) << "step " << step << ": " << window->getScreenPosition().toString();
        }

        input->press (false);
        held = false;
        ASSERT_TRUE (test::dispatchMessagesUntil ([&] { return ! mascot.isMouseButtonDown(); }));
        ASSERT_TRUE (waitForTheTickToLookForAClick (600));
        EXPECT_EQ (editor->mode, EditorMode::Idle) << "nothing summoned";
        EXPECT_FALSE (mascot.inputLocked);
        EXPECT_EQ (window->getScreenBounds(), juce::Rectangle<int> (start.x + moved.x, start.y + moved.y, idleSize.x, idleSize.y));
        test::saveArtefact (test::grabScreen ({ 0, 0, 1920, 1080 }), juce::String ("mascot_held_and_dragged_") + getBackdrop().name,
                            "desktop");
    }

    {
        SCOPED_TRACE ("a brisk drag: pressed, moved and let go at once");
        ASSERT_TRUE (pointAt (face()));
        const auto start = window->getScreenPosition();
        const auto grip = mascot.localPointToGlobal (face()).roundToInt();
        const juce::Point<int> moved (150, 60);
        input->dragAtOnce ({ grip + moved / 4, grip + moved / 2, grip + moved });
        EXPECT_TRUE (isTheWindowAt (start + moved)) << "the window at " << window->getScreenPosition().toString() << " for "
                                                    << (start + moved).toString();
        ASSERT_TRUE (waitForTheTickToLookForAClick (HoloLumoComponent::singleClickDelayMs + 1));
        EXPECT_EQ (editor->mode, EditorMode::Idle) << "nothing summoned";
    }

    {
        SCOPED_TRACE ("a double click");
        ASSERT_TRUE (pointAt (face()));
        input->doubleClick();
        EXPECT_TRUE (test::dispatchMessagesUntil ([&] { return mascot.mode == HoloLumoComponent::modeDropZone; })) << "turned over";
        ASSERT_TRUE (waitForTheTickToLookForAClick (HoloLumoComponent::singleClickDelayMs + 1));
        EXPECT_EQ (editor->mode, EditorMode::Idle) << "nothing summoned";
        EXPECT_FALSE (mascot.inputLocked);

        // Turned back by a press on an ear.
        ASSERT_TRUE (pointAt (mascot.dismissZoneA.getCentre()));
        input->click();
        ASSERT_TRUE (test::dispatchMessagesUntil ([&] { return mascot.mode == HoloLumoComponent::modeIdle; }));
    }

    {
        SCOPED_TRACE ("a click");
        ASSERT_TRUE (pointAt (face()));
        input->click();
        EXPECT_TRUE (test::dispatchMessagesUntil ([&] { return editor->mode == EditorMode::DockedColumn; })) << "the docked column";
    }
}

// Where the mascot is parked at the bottom of the screen: the face standing on the panel in the
// middle of the bottom edge, or in one of its corners.
enum class BottomPlace
{
    middle,
    leftCorner,
    rightCorner
};

std::string nameOf (BottomPlace place)
{
    return place == BottomPlace::leftCorner ? "LeftCorner" : place == BottomPlace::rightCorner ? "RightCorner" : "Middle";
}

class MascotAtTheBottomEdgeTest : public MascotWorkedByThePointer,
                                  public ::testing::WithParamInterface<std::tuple<Backdrop, BottomPlace>>
{
protected:
    const Backdrop& getBackdrop() const override { return std::get<0> (GetParam()); }
    BottomPlace getPlace() const { return std::get<1> (GetParam()); }
};

// The skill buttons of a mascot dragged by its face down onto the panel (the face's middle 60 px
// above the work area's bottom, its window reaching past the screen), also into the corners, go
// onto the screen clear of the face once the drag ends: drawn there and nowhere else, and taking
// their presses where they are drawn. A click on the face then summons the meters and starts no
// recording.
TEST_P (MascotAtTheBottomEdgeTest, TheSkillButtonsStayOnTheScreenOffTheFace)
{
    ASSERT_TRUE (waitForTheWindowsLook());
    editor->setMinimalModeEnabled (false);
    const test::ScopedEnvironment home { "HOME", temp.getChildFile ("home").getFullPathName() }; // the recordings' folder
    auto& mascot = *editor->mascot;
    auto* window = app->getMainWindow();

    // The buttons shown under the face.
    ASSERT_TRUE (pointAt (mascot.faceZone.getCentre()));
    ASSERT_TRUE (test::dispatchMessagesUntil ([&] { return editor->hoverButtonsState == 2; }));

    // Dragged by the face to its place.
    {
        const auto face = mascot.faceZone + mascot.getPosition().toFloat() + window->getScreenPosition().toFloat();
        const auto start = window->getScreenPosition();
        const int dx = getPlace() == BottomPlace::leftCorner    ? workArea.getX() + 4 - (int) std::floor (face.getX())
                       : getPlace() == BottomPlace::rightCorner ? workArea.getRight() - 4 - (int) std::ceil (face.getRight())
                                                                : 0;
        const juce::Point<int> moved (dx, workArea.getBottom() - 60 - juce::roundToInt (face.getCentreY()));
        const auto grip = face.getCentre().roundToInt();
        input->press (true);
        bool held = true;
        const juce::ScopeGuard letGoOnFailure { [&] { if (held) input->press (false); } };
        ASSERT_TRUE (test::dispatchMessagesUntil ([&] { return mascot.isMouseButtonDown(); }));
        constexpr int steps = 4;

        for (int step = 1; step <= steps; ++step)
        {
            input->moveTo (grip + moved * step / steps);
            ASSERT_TRUE (isTheWindowAt (start + moved * step / steps)) << "step " << step;
        }

        input->press (false);
        held = false;
    }

    const auto faceOnScreen = [&] { return editor->getMascotFace() + editor->getScreenPosition().toFloat(); };
    ASSERT_GT (faceOnScreen().getBottom(), (float) workArea.getBottom()) << "the face reaches past the work area";
    const auto screenArea = [&] (int k)
    {
        return (editor->getHoverButtonDrawnArea (k) + editor->getScreenPosition().toFloat()).getSmallestIntegerContainer();
    };
    const auto allInsideOffTheFace = [&]
    {
        for (int k = 0; k < StandaloneLumoEditor::kNumHoverButtons; ++k)
            if (! workArea.contains (screenArea (k)) || screenArea (k).toFloat().intersects (faceOnScreen()))
                return false;

        return true;
    };
    EXPECT_TRUE (test::dispatchMessagesUntil ([&] { return editor->hoverButtonsState == 2 && allInsideOffTheFace(); }))
        << "button 4 at " << screenArea (4).toString() << ", the face at " << faceOnScreen().toString();

    // The screen shows the editor's picture over the buttons' box, once the server has the
    // window where the framework has it (it grows for the buttons): each pixel it paints opaque
    // as painted (a button left where it was drawn before the window moved would show over the
    // mascot's body), and something other than the desktop in each button's square.
    ASSERT_TRUE (test::dispatchMessagesUntil ([&]
    {
        return factsOf (display, (Window) window->getWindowHandle()).frame == window->getScreenBounds();
    })) << "the window on the server";
    auto box = screenArea (0);

    for (int k = 1; k < StandaloneLumoEditor::kNumHoverButtons; ++k)
        box = box.getUnion (screenArea (k));

    box = box.expanded (8).getIntersection (workArea);
    const auto desktop = juce::Colour ((juce::uint32) (0xff000000 | background));
    int differing = 0;
    juce::String missing;
    EXPECT_TRUE (test::dispatchMessagesUntil ([&]
    {
        const auto picture = editor->createComponentSnapshot (box - editor->getScreenPosition(), true, 1.0f);
        const auto grabbed = test::grabScreen (box);
        differing = 0;

        for (int y = 0; y < box.getHeight(); ++y)
            for (int x = 0; x < box.getWidth(); ++x)
            {
                const auto painted = picture.getPixelAt (x, y), shown = grabbed.getPixelAt (x, y);

                if (painted.getAlpha() == 255
                    && (std::abs (painted.getRed() - shown.getRed()) > 24 || std::abs (painted.getGreen() - shown.getGreen()) > 24
                        || std::abs (painted.getBlue() - shown.getBlue()) > 24))
                    ++differing;
            }

        missing.clear();

        for (int k = 0; k < StandaloneLumoEditor::kNumHoverButtons; ++k)
        {
            const auto square = screenArea (k).getIntersection (box) - box.getPosition();
            int shownThere = 0;

            for (int y = square.getY(); y < square.getBottom(); ++y)
                for (int x = square.getX(); x < square.getRight(); ++x)
                    shownThere += grabbed.getPixelAt (x, y) != desktop ? 1 : 0;

            if (shownThere < 16)
                missing << " " << k;
        }

        return differing <= box.getWidth() * box.getHeight() / 100 && missing.isEmpty();
    })) << differing << " pixels of " << box.toString() << " not as painted; buttons not on the screen:" << missing;

    test::saveArtefact (test::grabScreen ({ 0, 0, 1920, 1080 }),
                        juce::String ("skill_buttons_at_the_bottom_edge_") + getBackdrop().name + "_" + nameOf (getPlace()),
                        "desktop");

    // A button (here Stow, which leaves the mascot alone as it is) takes its press where it is
    // drawn.
    editor->skillLoadout = { SkillID::Settings, SkillID::Record, SkillID::AudioDoctor, SkillID::VideoExtract, SkillID::Stow };
    PressCounter onEditor;
    editor->addMouseListener (&onEditor, false);
    const auto stow = screenArea (4).getCentre();
    ASSERT_TRUE (restOn (stow, *editor));
    input->click();
    EXPECT_TRUE (test::dispatchMessagesUntil ([&] { return onEditor.presses == 1; })) << "the press on the button";
    EXPECT_EQ (editor->getHoverButtonAt (editor->getLocalPoint (nullptr, stow).toFloat()), 4);
    editor->removeMouseListener (&onEditor);

    // Once they are hidden the window gives their room back, the mascot staying where it stands.
    const auto mascotOnScreen = mascot.getScreenBounds();
    input->moveTo (awayFromEverything);
    EXPECT_TRUE (test::dispatchMessagesUntil ([&]
    {
        return editor->hoverButtonsState == 0
               && window->getWidth() == StandaloneLumoEditor::kMascotWidth && window->getHeight() == StandaloneLumoEditor::kMascotHeight;
    })) << window->getBounds().toString();
    EXPECT_EQ (mascot.getScreenBounds(), mascotOnScreen);

    // A click on the face, where the buttons show, summons the meters.
    editor->skillLoadout = kDefaultSkillLoadout;
    ASSERT_TRUE (pointAt (mascot.faceZone.getCentre()));
    ASSERT_TRUE (test::dispatchMessagesUntil ([&] { return editor->hoverButtonsState == 2 && allInsideOffTheFace(); }));
    input->click();
    EXPECT_TRUE (test::dispatchMessagesUntil ([&] { return editor->mode == EditorMode::DockedColumn; })) << "the meters";
    EXPECT_FALSE (editor->audioProcessor.recorder.recording.load()) << "a recording started";
}

INSTANTIATE_TEST_SUITE_P (Backdrops, MascotAtTheBottomEdgeTest,
                          ::testing::Combine (::testing::Values (bareX, picom),
                                              ::testing::Values (BottomPlace::middle, BottomPlace::leftCorner, BottomPlace::rightCorner)),
                          [] (const auto& instance)
                          {
                              return std::string (std::get<0> (instance.param).name) + "_" + nameOf (std::get<1> (instance.param));
                          });

// Where the idle mascot stands while the pointer comes to rest on its face: at its usual place,
// where it starts, or dragged into the bottom-right corner, its face standing on the panel.
enum class HoverPlace
{
    usual,
    bottomRightCorner
};

std::string nameOf (HoverPlace place)
{
    return place == HoverPlace::usual ? "UsualPlace" : "BottomRightCorner";
}

class SkillButtonsUnderTheRestingPointerTest : public MascotWorkedByThePointer,
                                               public ::testing::WithParamInterface<std::tuple<Backdrop, HoverPlace>>
{
protected:
    const Backdrop& getBackdrop() const override { return std::get<0> (GetParam()); }
    HoverPlace getPlace() const { return std::get<1> (GetParam()); }

    // Hovers at rest and as many beside busy loops, each round; ORBANTIS_HOVER_ROUNDS asks for
    // more in a run by hand.
    static int countRounds()
    {
        const auto asked = juce::SystemStats::getEnvironmentVariable ("ORBANTIS_HOVER_ROUNDS", {}).getIntValue();
        return asked > 0 ? asked : 4;
    }

    // What a user sees of the buttons after the pointer jumped onto the face: the moments since
    // the arrival at which they were seen shown, and whether they started to hide (or were gone
    // again) before the pointer left.
    struct Watch
    {
        bool grew = false, hid = false;
    };

    void look (Watch& watch) const
    {
        const auto state = editor->hoverButtonsState;
        watch.hid = watch.hid || state == 3 || (watch.grew && state == 0);
        watch.grew = watch.grew || state != 0;
    }

    bool areAllShown() const
    {
        return editor->hoverButtonsState == 2
               && std::all_of (editor->hoverButtonScale.begin(), editor->hoverButtonScale.end(), [] (float s) { return s >= 1.0f; });
    }
};

// The pointer parked away from the mascot until it rests, then put straight onto its face (moved
// there, or warped as scripted input and remote desktops put it) and left there: the skill buttons
// grow, stay shown as long as it rests there (seen 1.6 s and 2.5 s after it arrived, and never
// starting to hide meanwhile), and a press on Record then starts a recording. At its usual place
// and in the bottom-right corner (the buttons above the face, the window growing upwards for them),
// at rest and beside as many busy loops as the machine has cores.
TEST_P (SkillButtonsUnderTheRestingPointerTest, StayShownWhileThePointerRestsOnTheFaceAndTakeAPressOnRecord)
{
    ASSERT_TRUE (waitForTheWindowsLook());
    const test::ScopedEnvironment home { "HOME", temp.getChildFile ("home").getFullPathName() }; // the recordings' folder
    auto& mascot = *editor->mascot;
    auto& recorder = editor->audioProcessor.recorder;
    auto* window = app->getMainWindow();
    ASSERT_EQ (editor->skillLoadout[1], SkillID::Record);
    const juce::Rectangle<int> idleSize (StandaloneLumoEditor::kMascotWidth, StandaloneLumoEditor::kMascotHeight);

    if (getPlace() == HoverPlace::bottomRightCorner)
    {
        // Its face 4 px from the work area's right edge and its middle 60 px above the bottom.
        const auto face = mascot.faceZone + mascot.getScreenPosition().toFloat();
        const auto place = window->getScreenPosition()
                           + juce::Point<int> (workArea.getRight() - 4 - (int) std::ceil (face.getRight()),
                                               workArea.getBottom() - 60 - juce::roundToInt (face.getCentreY()));
        window->setTopLeftPosition (place);
        ASSERT_TRUE (isTheWindowAt (place));
    }

    const auto parked = window->getScreenPosition();
    int hovers = 0;

    for (const bool busy : { false, true })
    {
        const std::optional<test::BusyLoops> loops (busy ? std::optional<test::BusyLoops> (std::in_place, juce::SystemStats::getNumCpus())
                                                         : std::nullopt);

        for (int round = 0; round < countRounds(); ++round)
        {
            SCOPED_TRACE (juce::String (busy ? "beside busy loops" : "at rest") + ", hover " + juce::String (round)
                          + (round % 2 == 1 ? ", warped" : ""));
            ++hovers;

            // Parked away until the buttons are gone, the window has its own size back where it
            // was and the editor rests.
            input->moveTo (awayFromEverything);
            ASSERT_TRUE (test::dispatchMessagesUntil ([&]
            {
                return editor->hoverButtonsState == 0 && window->getBounds() == idleSize + parked && editor->isResting()
                       && ! recorder.recording.load();
            })) << window->getBounds().toString();
            settle (300);

            // Straight onto the face, and left there: every other time warped there, right after
            // the application asked where the pointer was, as the main window's tick may have.
            const auto face = mascot.localPointToGlobal (mascot.faceZone.getCentre()).roundToInt();

            if (round % 2 == 1)
            {
                PointerSample::askAgain();
                PointerSample::getScreenPosition();
                input->warpTo (face);
            }
            else
            {
                input->moveTo (face);
            }

            const auto arrivedMs = juce::Time::getMillisecondCounter();
            Watch watch;
            const auto watchUntil = [&] (juce::uint32 sinceArrivalMs)
            {
                test::dispatchMessagesUntil ([&]
                {
                    look (watch);
                    return juce::Time::getMillisecondCounter() - arrivedMs >= sinceArrivalMs;
                });
            };

            watchUntil (1600);
            EXPECT_TRUE (areAllShown()) << "1.6 s after the pointer arrived: state " << editor->hoverButtonsState;
            watchUntil (2500);
            EXPECT_TRUE (areAllShown()) << "2.5 s after the pointer arrived: state " << editor->hoverButtonsState;
            EXPECT_TRUE (watch.grew);
            EXPECT_FALSE (watch.hid) << "the buttons started to hide under the resting pointer";

            // Record, pressed where it is drawn, starts a recording.
            const auto record = editor->localPointToGlobal (editor->getHoverButtonRects()[1].getCentre()).roundToInt();
            input->moveTo (record);
            ASSERT_TRUE (test::dispatchMessagesUntil ([&]
            {
                return areAllShown() && editor->getHoverButtonDrawnArea (1).contains (editor->getLocalPoint (nullptr, record).toFloat())
                       && input->hasThePointerIn (*window);
            })) << "Record under the pointer, state " << editor->hoverButtonsState;
            input->click();
            EXPECT_TRUE (test::dispatchMessagesUntil ([&] { return recorder.recording.load(); })) << "recording after the press";
            recorder.stop();

            if (HasFailure())
                test::saveArtefact (test::grabScreen ({ 0, 0, 1920, 1080 }),
                                    juce::String ("skill_buttons_under_the_resting_pointer_") + getBackdrop().name + "_"
                                        + nameOf (getPlace()) + "_" + juce::String (hovers),
                                    "desktop");

            ASSERT_FALSE (HasFailure());
        }
    }

    input->moveTo (awayFromEverything);
    ASSERT_TRUE (test::dispatchMessagesUntil ([&] { return editor->hoverButtonsState == 0 && window->getBounds() == idleSize + parked; }))
        << "the mascot where it was parked: " << window->getBounds().toString();
}

INSTANTIATE_TEST_SUITE_P (Backdrops, SkillButtonsUnderTheRestingPointerTest,
                          ::testing::Combine (::testing::Values (bareX, picom),
                                              ::testing::Values (HoverPlace::usual, HoverPlace::bottomRightCorner)),
                          [] (const auto& instance)
                          {
                              return std::string (std::get<0> (instance.param).name) + "_" + nameOf (std::get<1> (instance.param));
                          });

// A double click whose second press the application reads late, as on a busy machine: the server
// takes it 150 ms after the first click, and once the first click is handled the message thread
// reads nothing from the server for 0.4 s while the mascot's tick runs on. It still turns the
// mascot over and summons nothing.
TEST_P (MascotByThePointerTest, ADoubleClickReadLateStillTurnsTheMascotOver)
{
    ASSERT_TRUE (waitForTheWindowsLook());
    editor->setMinimalModeEnabled (false);
    auto& mascot = *editor->mascot;
    ASSERT_TRUE (pointAt (mascot.faceZone.getCentre()));

    input->doubleClick (150);
    ASSERT_TRUE (test::dispatchMessagesUntil ([&] { return mascot.facePressPending && mascot.facePressReleased; }))
        << "the first click";

    for (const auto heldUntil = juce::Time::getMillisecondCounter() + 400; juce::Time::getMillisecondCounter() < heldUntil;)
    {
        mascot.timerCallback();
        juce::Thread::sleep (HoloLumoComponent::tickIntervalMs);
    }

    EXPECT_TRUE (test::dispatchMessagesUntil ([&] { return mascot.mode == HoloLumoComponent::modeDropZone; })) << "turned over";
    ASSERT_TRUE (waitForTheTickToLookForAClick (HoloLumoComponent::singleClickDelayMs + 1));
    EXPECT_EQ (editor->mode, EditorMode::Idle) << "nothing summoned";
    EXPECT_FALSE (mascot.inputLocked);
}

// The first press on a skill button after a click in another window of the application runs the
// skill: Record, pressed as soon as it is drawn in its place (the pointer jumping onto the face
// and on to the button), after a click on the workbench's status line and after one on the strip.
TEST_P (MascotByThePointerTest, TheFirstPressOnASkillButtonAfterAClickInAnotherWindowRunsIt)
{
    ASSERT_TRUE (waitForTheWindowsLook());
    const test::ScopedEnvironment home { "HOME", temp.getChildFile ("home").getFullPathName() }; // the recordings' folder
    auto& mascot = *editor->mascot;
    auto& recorder = editor->audioProcessor.recorder;
    auto* window = app->getMainWindow();
    ASSERT_EQ (editor->skillLoadout[1], SkillID::Record);

    app->menuItemSelected (App::openAudioDoctorId, 1);
    ASSERT_NE (editor->audioDoctorWindow, nullptr);
    auto* workbench = dynamic_cast<AudioDoctorContent*> (editor->audioDoctorWindow->getContentComponent());
    ASSERT_NE (workbench, nullptr);
    ASSERT_TRUE (areFramed ({ editor->audioDoctorWindow.get(), window }));

    struct Elsewhere
    {
        const char* what;
        std::function<juce::Component*()> find;
    };

    const Elsewhere places[] = {
        { "the workbench's status line", [&] { return static_cast<juce::Component*> (&workbench->statusLabel); } },
        { "the strip", [&]
          {
              if (editor->mode != EditorMode::MinimalStrip)
              {
                  editor->setMinimalModeEnabled (true);
                  editor->enterMinimalStrip();
              }

              const auto shown = test::dispatchMessagesUntil ([&]
              {
                  return editor->minimalStripWindow != nullptr && editor->minimalStripWindow->isClearOfShadows();
              });
              return shown ? static_cast<juce::Component*> (editor->cards[0].get()) : nullptr;
          } },
    };

    for (const auto& place : places)
    {
        for (int round = 0; round < 3; ++round)
        {
            SCOPED_TRACE (juce::String ("after a click on ") + place.what + ", round " + juce::String (round));
            auto* target = place.find();
            ASSERT_NE (target, nullptr);
            ASSERT_TRUE (restOn (target->getScreenBounds().getCentre(), *target));
            ASSERT_TRUE (clickAsAUser (*target)) << "the click there";

            ASSERT_TRUE (pointAt (mascot.faceZone.getCentre()));
            const auto record = editor->localPointToGlobal (editor->getHoverButtonRects()[1].getCentre()).roundToInt();
            input->moveTo (record);

            // Drawn in its place, and the window takes the press there on the server.
            ASSERT_TRUE (test::dispatchMessagesUntil ([&]
            {
                return editor->getHoverButtonDrawnArea (1).contains (editor->getLocalPoint (nullptr, record).toFloat())
                       && editor->hoverButtonScale[1] >= 0.99f && input->hasThePointerIn (*window);
            }));
            input->click();
            EXPECT_TRUE (test::dispatchMessagesUntil ([&] { return recorder.recording.load(); })) << "recording at the first press";

            recorder.stop();
            input->moveTo (awayFromEverything);
            ASSERT_TRUE (test::dispatchMessagesUntil ([&] { return ! recorder.recording.load() && editor->hoverButtonsState == 0; }));
        }
    }
}

INSTANTIATE_TEST_SUITE_P (Backdrops, MascotByThePointerTest, ::testing::Values (bareX, picom),
                          [] (const auto& instance) { return std::string (instance.param.name); });

// A press on the tray icon in tint2's panel opens the menus above the panel, inside the work
// area, each sub-menu marked with its arrow.
// Another program's window, mapped and given the focus (as the window a user worked in last).
class FocusedOtherWindow
{
public:
    explicit FocusedOtherWindow (Display* displayToUse)
        : display (displayToUse),
          window (XCreateSimpleWindow (display, DefaultRootWindow (display), 200, 200, 320, 200, 0, 0, 0xffffff))
    {
        XStoreName (display, window, "another program");
        XMapRaised (display, window);
        XSync (display, False);
    }

    ~FocusedOtherWindow()
    {
        XDestroyWindow (display, window);
        XSync (display, False);
    }

    // Gives it the focus once it shows; true when the server says it holds the focus.
    bool takeFocus() const
    {
        return test::dispatchMessagesUntil ([this]
        {
            XWindowAttributes attributes {};

            if (XGetWindowAttributes (display, window, &attributes) == 0 || attributes.map_state != IsViewable)
                return false;

            XSetInputFocus (display, window, RevertToPointerRoot, CurrentTime);
            Window focus = 0;
            int revert = 0;
            XGetInputFocus (display, &focus, &revert);
            return focus == window;
        });
    }

private:
    Display* display;
    Window window;
};

// The tray's menu opens inside the work area, whichever program held the focus before the click
// on the icon: the framework closes a popup at once while the focus is another program's.
class TrayMenuTest : public DesktopWindowsTest,
                     public ::testing::WithParamInterface<bool>
{
};

TEST_P (TrayMenuTest, OpensInsideTheWorkArea)
{
    // The window manager gives the application's window the focus as it maps it. Until the
    // framework has read that, a click does not come from the application, and the window
    // manager's own move of the focus may still follow it.
    auto* mainWindow = app->getMainWindow();
    ASSERT_NE (mainWindow, nullptr);
    ASSERT_TRUE (mainWindowHoldsTheFocus()) << "the application's window holds the focus";

    std::optional<FocusedOtherWindow> other;

    if (GetParam())
    {
        other.emplace (display);
        // Whether the framework has read yet that its window lost the focus changes nothing
        // here: the click's own focus request goes by where the server has the focus.
        ASSERT_TRUE (other->takeFocus());
    }

    auto* tray = app->getTrayIcon();
    ASSERT_NE (tray, nullptr);
    // Docked, and shown where the panel laid it out: the panel maps the icon only once it has
    // placed it, so a press is not aimed at where the icon was before (a busy machine may
    // leave that moment long).
    ASSERT_TRUE (test::dispatchMessagesUntil ([this, tray]
    {
        XWindowAttributes attributes {};
        return tray->getIcon().isDocked()
               && XGetWindowAttributes (display, (Window) tray->getIcon().getWindowId(), &attributes) != 0
               && attributes.map_state == IsViewable;
    }));
    const auto icon = tray->getIcon().getScreenArea();
    EXPECT_FALSE (workArea.intersects (icon)) << "the icon lies in the panel";

    UserInput input;
    input.moveTo (icon.getCentre());
    input.click();

    // The popups (the menu and the sub-menu open in it): windows of the application's that are
    // none of its own windows. Looked up again at each look, since a window found earlier may
    // have been replaced.
    const auto findMenus = [&]
    {
        juce::Array<juce::Component*> menus;

        for (int i = 0; i < juce::Desktop::getInstance().getNumComponents(); ++i)
            if (auto* c = juce::Desktop::getInstance().getComponent (i);
                c != nullptr && c->isShowing() && c != mainWindow && dynamic_cast<juce::TopLevelWindow*> (c) == nullptr)
                menus.add (c);

        return menus;
    };

    std::optional<juce::Point<int>> firstItem;
    ASSERT_TRUE (test::dispatchMessagesUntil ([&]
    {
        const auto menus = findMenus();

        if (menus.size() == 1 && menus[0]->getNumChildComponents() > 0)
            firstItem = menus[0]->getChildComponent (0)->getScreenBounds().getCentre();

        return firstItem.has_value();
    })) << "the menu opens";

    // The menu stays open and answers the pointer: resting on its first item opens that item's
    // sub-menu. The framework looks at the focus on each step of the way and closes a menu it
    // finds without it.
    input.moveTo (*firstItem);
    ASSERT_TRUE (test::dispatchMessagesUntil ([&] { return findMenus().size() == 2; })) << "the first sub-menu opens";

    juce::Rectangle<int> menuBounds;

    for (auto* menu : findMenus())
    {
        const auto bounds = menu->getScreenBounds();
        EXPECT_TRUE (workArea.contains (bounds)) << bounds.toString() << " outside " << workArea.toString();

        if (bounds.contains (*firstItem))
            menuBounds = bounds;
    }

    test::saveArtefact (test::grabScreen (menuBounds.expanded (8).getIntersection ({ 0, 0, 1920, 1080 })),
                        GetParam() ? "tray_menu_from_another_program" : "tray_menu", "desktop");
    juce::PopupMenu::dismissAllActiveMenus();
}

INSTANTIATE_TEST_SUITE_P (Focus, TrayMenuTest, ::testing::Values (false, true),
                          [] (const ::testing::TestParamInfo<bool>& focus)
                          { return focus.param ? "WhileAnotherProgramHasTheFocus" : "FromTheApplication"; });

TEST_F (DesktopWindowsTest, TheMainWindowAndTheStripFollowACompositorThatStartsAndStopsLater)
{
    ASSERT_FALSE (platform::DesktopFeatures::hasCompositor());
    editor->enterMinimalStrip();
    ASSERT_NE (editor->minimalStripWindow, nullptr);
    settle();

    const auto depthOf = [&] (juce::Component& window)
    {
        XWindowAttributes attributes {};
        XGetWindowAttributes (display, (Window) window.getWindowHandle(), &attributes);
        return attributes.depth;
    };

    // Both windows: see-through with an alpha channel, or painting every pixel themselves.
    const auto follow = [&] (bool composited)
    {
        return [&, composited]
        {
            auto* strip = editor->minimalStripWindow.get();
            auto* window = app->getMainWindow();
            const int depth = composited ? 32 : 24;
            return strip != nullptr && depthOf (*window) == depth && window->isOpaque() != composited
                   && depthOf (*strip) == depth && strip->isSemiTransparent() == composited;
        };
    };

    EXPECT_TRUE (follow (false)());

    {
        const Compositor compositor ("xcompmgr");
        ASSERT_TRUE (compositor.started);
        EXPECT_TRUE (test::dispatchMessagesUntil (follow (true))) << "see-through once the compositor runs";
    }

    EXPECT_TRUE (test::dispatchMessagesUntil (follow (false))) << "painting every pixel again once it has gone";
}

class MascotStartTest : public OnABackdropTest,
                        public ::testing::WithParamInterface<Backdrop>
{
protected:
    const Backdrop& getBackdrop() const override { return GetParam(); }

    // Starts each run; ORBANTIS_START_ROUNDS asks for more in a run by hand.
    static int countStarts()
    {
        const auto asked = juce::SystemStats::getEnvironmentVariable ("ORBANTIS_START_ROUNDS", {}).getIntValue();
        return asked > 0 ? asked : 5;
    }

    // Whether the X server shows the window.
    bool isShownOnTheServer (const juce::Component& window) const
    {
        XWindowAttributes attributes {};
        return XGetWindowAttributes (display, (Window) window.getWindowHandle(), &attributes) != 0
               && attributes.map_state == IsViewable;
    }
};

// The idle mascot starts at its place, above the work area's bottom-right corner, and ends there
// every time: beside as many busy loops as the machine has cores; also where the window manager,
// held while the application starts, takes the window only once it is shown and without the place
// it asked for (openbox then frames it at the screen's top-left corner); and whatever the pointer
// does meanwhile: 2 to 4 s after the window appeared it rests a second where the mascot's face
// would be at that corner, as a user's goes to a mascot seen there, and leaves.
TEST_P (MascotStartTest, TheMascotEndsAtItsPlaceEveryTime)
{
    const auto place = workArea.getBottomRight()
                       - juce::Point<int> (DesktopPetWindow::cornerMarginPixels + StandaloneLumoEditor::kMascotWidth,
                                           DesktopPetWindow::cornerMarginPixels + StandaloneLumoEditor::kMascotHeight);
    const auto faceAtTheCorner = editor->mascot->localPointToGlobal (editor->mascot->faceZone.getCentre()).roundToInt()
                                 - app->getMainWindow()->getScreenPosition();
    const test::BusyLoops busy (juce::SystemStats::getNumCpus());

    for (int start = 1; start <= countStarts(); ++start)
    {
        const bool late = start % 2 == 0;
        const int hoverAfterMs = 2000 + (start * 700) % 2001;
        SCOPED_TRACE ("start " + juce::String (start) + (late ? ", framed late" : "") + ", hovered at the corner "
                      + juce::String (hoverAfterMs) + " ms after it appeared");
        app->shutdown();
        app = nullptr;

        {
            std::optional<test::HeldWindowManager> held;

            if (late)
                held.emplace();

            app = std::make_unique<App>();
            app->initialise ({});

            if (late)
            {
                ASSERT_TRUE (held->isHeld());
                ASSERT_TRUE (test::dropAskedPlace (*app->getMainWindow()));
            }
        }

        editor = app->getEditor();
        auto* window = app->getMainWindow();
        ASSERT_NE (window, nullptr) << "started on its own, not handed over to the application just closed";
        ASSERT_TRUE (test::dispatchMessagesUntil ([&] { return isShownOnTheServer (*window); }));
        const auto appearedMs = juce::Time::getMillisecondCounter();
        test::dispatchMessagesUntil ([&] { return juce::Time::getMillisecondCounter() - appearedMs >= (juce::uint32) hoverAfterMs; });
        input->moveTo (faceAtTheCorner);
        settle (1000);
        input->moveTo (awayFromEverything);

        ASSERT_TRUE (areFramed ({ window }));
        juce::Rectangle<int> frame;
        const auto atItsPlace = [&]
        {
            frame = factsOf (display, (Window) window->getWindowHandle()).frame;
            return frame.getPosition() == place && window->getScreenPosition() == place && editor->hoverButtonsState == 0;
        };
        EXPECT_TRUE (test::dispatchMessagesUntil (atItsPlace)) << frame.toString() << " instead of at " << place.toString();

        // And it stays there.
        settle (500);
        EXPECT_TRUE (atItsPlace()) << frame.toString() << " instead of at " << place.toString();

        if (HasFailure())
            test::saveArtefact (test::grabScreen ({ 0, 0, 1920, 1080 }),
                                juce::String ("mascot_start_") + getBackdrop().name + "_" + juce::String (start), "desktop");

        ASSERT_FALSE (HasFailure());
    }
}

INSTANTIATE_TEST_SUITE_P (Backdrops, MascotStartTest, ::testing::Values (bareX, picom),
                          [] (const auto& instance) { return std::string (instance.param.name); });

TEST_F (DesktopWindowsTest, ASecondLaunchBringsTheMinimisedWindowBack)
{
    auto* window = app->getMainWindow();
    const auto handle = (Window) window->getWindowHandle();
    settle();

    // The window manager's WM_STATE of the window (NormalState, IconicState), -1 without one.
    const auto state = [&]
    {
        Atom type = None;
        int format = 0;
        unsigned long count = 0, remaining = 0;
        unsigned char* data = nullptr;
        const auto wmState = XInternAtom (display, "WM_STATE", False);
        long first = -1;

        if (XGetWindowProperty (display, handle, wmState, 0, 2, False, wmState, &type, &format, &count, &remaining, &data)
                == Success
            && data != nullptr && count > 0)
            first = reinterpret_cast<long*> (data)[0];

        if (data != nullptr)
            XFree (data);

        return first;
    };

    XIconifyWindow (display, handle, DefaultScreen (display));
    XFlush (display);
    ASSERT_TRUE (test::dispatchMessagesUntil ([&] { return state() == IconicState; }));

    // What the launch without arguments hands over through the single-instance channel.
    app->anotherInstanceStarted ({});
    EXPECT_TRUE (test::dispatchMessagesUntil ([&] { return state() == NormalState; }));
}

TEST_F (DesktopWindowsTest, TheGeneratorOpensAtItsSizeEveryTime)
{
    app->menuItemSelected (App::openAudioDoctorId, 1);
    ASSERT_NE (editor->audioDoctorWindow, nullptr);
    auto* workbench = dynamic_cast<AudioDoctorContent*> (editor->audioDoctorWindow->getContentComponent());
    ASSERT_NE (workbench, nullptr);
    settle();

    for (int open = 0; open < 20; ++open)
    {
        workbench->showGenerateMenu();
        ASSERT_NE (workbench->generateWindow, nullptr);
        auto* window = workbench->generateWindow.get();
        settle (400);

        const auto* content = window->getContentComponent();
        ASSERT_NE (content, nullptr);
        EXPECT_EQ (content->getWidth(), 760) << "open " << open;
        EXPECT_EQ (content->getHeight(), 760) << "open " << open;

        XWindowAttributes attributes {};
        XGetWindowAttributes (display, (Window) window->getWindowHandle(), &attributes);
        EXPECT_EQ (juce::Point<int> (attributes.width, attributes.height), juce::Point<int> (760, 760)) << "open " << open;

        window->closeButtonPressed();
        ASSERT_TRUE (test::dispatchMessagesUntil ([&] { return workbench->generateWindow == nullptr; })) << "open " << open;
    }
}

// The skills dialog takes the keys from the first one: once the window manager has activated it,
// the keyboard focus is on its first control, the skill tree, whose focus ring Tab and the arrow
// keys move at once; Escape closes it.
TEST_F (DesktopWindowsTest, TheSkillsDialogTakesTheKeysFromTheFirst)
{
    // The window manager gives the main window the focus as it maps it, and the framework answers
    // that with a focus request of its own for the window. Answered only after the dialog has
    // been activated (a busy machine), it would take the focus back from the dialog, which a user
    // cannot do: they open the dialog from a window that has long had the focus.
    ASSERT_TRUE (mainWindowHoldsTheFocus()) << "the main window holds the focus";

    editor->settingsMenuItemChosen (StandaloneLumoEditor::kSkillsSettingsItemId);
    ASSERT_EQ (editor->skillDialogs.size(), 1u);
    auto& dialog = *editor->skillDialogs.front();
    auto* content = dynamic_cast<MoreSettingsContent*> (dialog.getContentComponent());
    ASSERT_NE (content, nullptr);
    auto& tree = content->getSkillTree();

    // Activated: the X server has the keyboard focus in it, and the application has heard.
    const auto active = [&]
    {
        Window focus = None;
        int revert = 0;
        XGetInputFocus (display, &focus, &revert);
        return focus == (Window) dialog.getWindowHandle() && dialog.hasKeyboardFocus (true);
    };
    // Where the focus is instead: the server's window (by its name) and what the framework has
    // heard, which tells a window manager that kept it elsewhere from a framework that missed it.
    const auto whereTheFocusIs = [&]
    {
        Window focus = None;
        int revert = 0;
        XGetInputFocus (display, &focus, &revert);
        const auto* focused = juce::Component::getCurrentlyFocusedComponent();
        const auto* peer = dialog.getPeer();
        return "the server's focus on 0x" + juce::String::toHexString ((juce::int64) focus) + " \""
               + readTextProperty (display, focus, "WM_NAME") + "\" (the dialog is 0x"
               + juce::String::toHexString ((juce::int64) (juce::pointer_sized_int) dialog.getWindowHandle())
               + "), the dialog's peer " + (peer != nullptr && peer->isFocused() ? "focused" : "not focused")
               + ", the framework's focus on " + (focused == nullptr ? juce::String ("nothing") : typeid (*focused).name())
               + (focused != nullptr && dialog.isParentOf (focused) ? " in the dialog" : "");
    };
    ASSERT_TRUE (test::dispatchMessagesUntil (active)) << "the window manager activates the dialog: " << whereTheFocusIs();
    EXPECT_TRUE (tree.hasKeyboardFocus (false)) << "the first control has the focus";

    UserInput input;
    const std::pair<KeySym, int> keys[] = { { XK_Tab, 1 }, { XK_Tab, 2 }, { XK_Right, 3 }, { XK_Left, 2 } };

    for (const auto& [key, item] : keys)
    {
        input.type (key);
        ASSERT_TRUE (test::dispatchMessagesUntil ([&] { return tree.getFocusedItem() == item; }))
            << XKeysymToString (key) << ": item " << tree.getFocusedItem() << " instead of " << item;
    }

    test::saveArtefact (test::grabScreen (dialog.getScreenBounds()), "skills_dialog_after_tab", "desktop");
    input.type (XK_Escape);
    EXPECT_TRUE (test::dispatchMessagesUntil ([&] { return editor->skillDialogs.empty(); })) << "closed by Escape";
}
} // namespace
} // namespace orbantis
