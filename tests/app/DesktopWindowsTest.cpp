// The application's windows on the private desktop that ctest starts (openbox and a tint2 panel
// at the bottom, tests/support/desktop-x-server.sh): every top-level window carries its title
// where window lists read it (WM_NAME and _NET_WM_NAME), lies with its frame inside the published
// work area, shows the desktop right around the mascot with and without a compositor, follows a
// compositor that comes and goes, and the signal generator opens at its size every time.
#include "app/DesktopPetWindow.h"
#include "app/OrbantisStandaloneApp.h"
#include "audio_doctor/workbench/AudioDoctorContent.h"
#include "audio_doctor/workbench/AudioDoctorGenerateSignal.h"
#include "editor/AudioDoctorWindow.h"
#include "editor/MinimalStripWindow.h"
#include "editor/StandaloneLumoEditor.h"
#include "platform/DesktopFeatures.h"
#include "platform/WindowInputShape.h"
#include "support/DesktopXServer.h"
#include "support/DispatchMessages.h"
#include "support/GrabScreen.h"
#include "support/ScopedEnvironment.h"
#include "support/TemporaryFolder.h"

#include <juce_audio_plugin_client/juce_audio_plugin_client.h>
#include <juce_audio_utils/juce_audio_utils.h>
#include <juce_gui_extra/juce_gui_extra.h>
#include <juce_audio_plugin_client/Standalone/juce_StandaloneFilterWindow.h>

#include <gtest/gtest.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <sys/stat.h>

namespace orbantis
{
namespace
{
using App = OrbantisStandaloneApp;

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
    Atom type = None;
    int format = 0;
    unsigned long count = 0, remaining = 0;
    unsigned char* data = nullptr;
    std::vector<long> values;

    if (XGetWindowProperty (display, window, XInternAtom (display, property, False), 0, 64, False, XA_CARDINAL, &type,
                            &format, &count, &remaining, &data) == Success
        && data != nullptr && format == 32)
        values.assign (reinterpret_cast<long*> (data), reinterpret_cast<long*> (data) + count);

    if (data != nullptr)
        XFree (data);

    return values;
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

    static juce::Array<juce::Component*> showingWindows()
    {
        juce::Array<juce::Component*> windows;

        for (int i = 0; i < juce::Desktop::getInstance().getNumComponents(); ++i)
            if (auto* window = juce::Desktop::getInstance().getComponent (i); window != nullptr && window->isShowing())
                windows.add (window);

        return windows;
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

// The pixels the component paints (not fully transparent).
Mask paintedMask (juce::Component& component)
{
    const auto snapshot = component.createComponentSnapshot (component.getLocalBounds(), true, 1.0f);
    Mask mask { snapshot.getWidth(), snapshot.getHeight() };

    for (int y = 0; y < mask.height; ++y)
        for (int x = 0; x < mask.width; ++x)
            if (snapshot.getPixelAt (x, y).getAlpha() != 0)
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

// The application started on a plain background, with the compositor running.
class MascotOnTheDesktopTest : public DesktopWindowsTest,
                               public ::testing::WithParamInterface<Backdrop>
{
protected:
    static constexpr unsigned long background = 0x80a0c0;

    void SetUp() override
    {
        if (! test::useDesktopXServer().has_value())
            GTEST_SKIP() << "needs the private desktop (ctest fixture desktop_x_server)";

        ASSERT_FALSE (platform::DesktopFeatures::hasCompositor());
        plain = std::make_unique<UniformBackground> (background);
        compositor = std::make_unique<Compositor> (GetParam().compositor);
        ASSERT_EQ (compositor->started, composited);
        ASSERT_TRUE (plain->isShown());
        DesktopWindowsTest::SetUp();
    }

    void TearDown() override
    {
        DesktopWindowsTest::TearDown();
        compositor = nullptr;
        plain = nullptr;
    }

    const bool composited = juce::String (GetParam().compositor).isNotEmpty();
    std::unique_ptr<UniformBackground> plain;
    std::unique_ptr<Compositor> compositor;
};

TEST_P (MascotOnTheDesktopTest, TheDesktopShowsRightAroundTheMascot)
{
    // See-through under a compositor, and kept from its shadow.
    auto* window = app->getMainWindow();
    ASSERT_EQ (editor->mode, EditorMode::Idle);
    ASSERT_TRUE (test::dispatchMessagesUntil ([&] { return window->isOpaque() != composited && window->isClearOfShadows(); }));

    // What the screen shows around the mascot, from one grab: the pixels the window shows
    // outside what it paints, and the pixels of the desktop that differ from the background.
    struct Look
    {
        int shownOutsidePainting = 0, differing = 0;
        juce::String firstDiffering;
    };

    const auto look = [&]
    {
        // The window's area and a margin around it, as the X server shows it.
        constexpr int margin = 12;
        const auto area = window->getScreenBounds();
        auto before = paintedMask (*editor);
        const auto screen = test::grabScreen (area.expanded (margin));
        const auto after = paintedMask (*editor);
        Look result;

        if (screen.getWidth() != before.width + 2 * margin || before.width != after.width || before.height != after.height)
        {
            result.differing = -1;
            result.firstDiffering = "the window changed its size";
            return result;
        }

        // What the window shows: the painted pixels of both moments (the animation may move the
        // mascot a little between them and the grab) and, without a compositor, the cut the X
        // server holds.
        Mask shown { before.width, before.height };

        if (! composited)
            for (const auto& r : platform::WindowInputShape (window->getWindowHandle()).getShownRegion())
                for (int y = r.getY(); y < r.getBottom(); ++y)
                    for (int x = r.getX(); x < r.getRight(); ++x)
                        if (x >= 0 && y >= 0 && x < shown.width && y < shown.height)
                            shown.mark (x, y);

        Mask painted { before.width, before.height };
        for (int y = 0; y < painted.height; ++y)
            for (int x = 0; x < painted.width; ++x)
                if (before.at (x, y) || after.at (x, y))
                    painted.mark (x, y);

        // Without a compositor the cut follows the painting (no box left around it) ...
        const auto nearPainting = painted.dilated (4);

        for (int y = 0; y < shown.height; ++y)
            for (int x = 0; x < shown.width; ++x)
                if (shown.at (x, y) && ! nearPainting.at (x, y))
                    ++result.shownOutsidePainting;

        // ... and wherever the window draws nothing, within 12 px of what it shows as well as in
        // the rest of its area and 12 px around it, the desktop shows as it is: no box, no shadow
        // (a compositor's shadow frame may lie along the window's edges). In grab coordinates,
        // the window's area moved in by the margin.
        Mask drawn { screen.getWidth(), screen.getHeight() };
        for (int y = 0; y < before.height; ++y)
            for (int x = 0; x < before.width; ++x)
                if (painted.at (x, y) || shown.at (x, y))
                    drawn.mark (x + margin, y + margin);

        const auto expected = juce::Colour ((juce::uint32) (0xff000000 | background));

        for (int y = 0; y < drawn.height; ++y)
            for (int x = 0; x < drawn.width; ++x)
            {
                if (drawn.at (x, y))
                    continue;

                const auto pixel = screen.getPixelAt (x, y);

                if (std::abs (pixel.getRed() - expected.getRed()) > 3 || std::abs (pixel.getGreen() - expected.getGreen()) > 3
                    || std::abs (pixel.getBlue() - expected.getBlue()) > 3)
                {
                    if (result.differing++ == 0)
                        result.firstDiffering << x - margin << ", " << y - margin << ": " << pixel.toDisplayString (false);
                }
            }

        return result;
    };

    // The window manager maps the window and the compositor paints it when they get to it: look
    // again until the screen shows what is expected, or a generous time has passed.
    Look seen;
    test::dispatchMessagesUntil ([&]
    {
        seen = look();

        if (seen.shownOutsidePainting == 0 && seen.differing == 0)
            return true;

        test::dispatchMessagesUntil ([] { return false; }, 250);
        return false;
    });

    EXPECT_EQ (seen.shownOutsidePainting, 0);
    EXPECT_EQ (seen.differing, 0) << "first at " << seen.firstDiffering;
}

INSTANTIATE_TEST_SUITE_P (Backdrops, MascotOnTheDesktopTest,
                          ::testing::Values (Backdrop { "BareX", "" }, Backdrop { "Xcompmgr", "xcompmgr -c" },
                                             Backdrop { "Picom", "picom --shadow --config /dev/null" }),
                          [] (const auto& backdrop) { return std::string (backdrop.param.name); });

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
} // namespace
} // namespace orbantis
