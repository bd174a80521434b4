// The application's windows on the private desktop that ctest starts (openbox and a tint2 panel
// at the bottom, tests/support/desktop-x-server.sh): every top-level window carries its title
// where window lists read it (WM_NAME), lies with its frame inside the published
// work area, and the signal generator opens at its size every time.
#include "app/DesktopPetWindow.h"
#include "app/OrbantisStandaloneApp.h"
#include "audio_doctor/workbench/AudioDoctorContent.h"
#include "audio_doctor/workbench/AudioDoctorGenerateSignal.h"
#include "editor/AudioDoctorWindow.h"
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
    juce::String name;
    juce::Rectangle<int> frame; // the window with the frame the window manager put around it
};

juce::String readTextProperty (Display* display, Window window, const char* property)
{
    Atom type = None;
    int format = 0;
    unsigned long count = 0, remaining = 0;
    unsigned char* data = nullptr;
    juce::String text;

    if (XGetWindowProperty (display, window, XInternAtom (display, property, False), 0, 1024, False, AnyPropertyType,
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
        const auto area = readCardinals (display, DefaultRootWindow (display), "_NET_WORKAREA");
        ASSERT_GE (area.size(), 4u);
        workArea = { (int) area[0], (int) area[1], (int) area[2], (int) area[3] };
        ASSERT_LT (workArea.getBottom(), 1080) << "the panel's strut";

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

    juce::StringArray titles;

    for (int i = 0; i < juce::Desktop::getInstance().getNumComponents(); ++i)
    {
        auto* window = juce::Desktop::getInstance().getComponent (i);

        if (window == nullptr || ! window->isShowing())
            continue;

        const auto facts = factsOf (display, (Window) window->getWindowHandle());
        titles.add (facts.name);
        EXPECT_EQ (facts.name, window->getName());
        EXPECT_TRUE (workArea.contains (facts.frame))
            << window->getName() << ": " << facts.frame.toString() << " outside " << workArea.toString();
    }

    titles.sort (false);
    EXPECT_EQ (titles, juce::StringArray ({ "AUDIO DOCTOR", "AUDIO LAB", "ORBANTIS", "ORBANTIS SETTINGS" }));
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

TEST_F (DesktopWindowsTest, WithoutACompositorTheDesktopShowsRightAroundTheMascot)
{
    ASSERT_FALSE (platform::DesktopFeatures::hasCompositor());

    // A plain desktop background to compare with.
    constexpr unsigned long background = 0x80a0c0;
    const auto root = DefaultRootWindow (display);
    XSetWindowBackground (display, root, background);
    XClearWindow (display, root);
    XSync (display, False);

    auto* window = app->getMainWindow();
    ASSERT_EQ (editor->mode, EditorMode::Idle);
    settle (1000);

    const auto area = window->getScreenBounds();
    auto before = paintedMask (*editor);
    const auto screen = test::grabScreen (area);
    const auto after = paintedMask (*editor);
    ASSERT_EQ (screen.getWidth(), before.width);

    // What the window shows, as the X server holds it; the animation may move the mascot a
    // little between the cut and the grab, so the painted pixels of both moments count.
    Mask shown { before.width, before.height };
    for (const auto& r : platform::WindowInputShape (window->getWindowHandle()).getShownRegion())
        for (int y = r.getY(); y < r.getBottom(); ++y)
            for (int x = r.getX(); x < r.getRight(); ++x)
                if (x >= 0 && y >= 0 && x < shown.width && y < shown.height)
                    shown.mark (x, y);

    Mask drawn { before.width, before.height };
    for (int y = 0; y < drawn.height; ++y)
        for (int x = 0; x < drawn.width; ++x)
            if (before.at (x, y) || after.at (x, y) || shown.at (x, y))
                drawn.mark (x, y);

    // The cut follows the painting (no box left around it) ...
    const auto nearPainting = [&]
    {
        Mask painted { before.width, before.height };
        for (int y = 0; y < painted.height; ++y)
            for (int x = 0; x < painted.width; ++x)
                if (before.at (x, y) || after.at (x, y))
                    painted.mark (x, y);
        return painted.dilated (4);
    }();

    int shownOutsidePainting = 0, differing = 0;

    for (int y = 0; y < drawn.height; ++y)
        for (int x = 0; x < drawn.width; ++x)
            if (shown.at (x, y) && ! nearPainting.at (x, y))
                ++shownOutsidePainting;

    EXPECT_EQ (shownOutsidePainting, 0);

    // ... and within 12 px around it the desktop shows as it is.
    const auto ring = drawn.dilated (12);
    const auto expected = juce::Colour ((juce::uint32) (0xff000000 | background));

    for (int y = 0; y < drawn.height; ++y)
        for (int x = 0; x < drawn.width; ++x)
        {
            if (! ring.at (x, y) || drawn.at (x, y))
                continue;

            const auto pixel = screen.getPixelAt (x, y);

            if (std::abs (pixel.getRed() - expected.getRed()) > 3 || std::abs (pixel.getGreen() - expected.getGreen()) > 3
                || std::abs (pixel.getBlue() - expected.getBlue()) > 3)
                ++differing;
        }

    EXPECT_EQ (differing, 0);
}

TEST_F (DesktopWindowsTest, TheMainWindowFollowsACompositorThatStartsAndStopsLater)
{
    ASSERT_FALSE (platform::DesktopFeatures::hasCompositor());
    auto* window = app->getMainWindow();

    const auto depth = [&]
    {
        XWindowAttributes attributes {};
        XGetWindowAttributes (display, (Window) window->getWindowHandle(), &attributes);
        return attributes.depth;
    };

    EXPECT_EQ (depth(), 24);
    EXPECT_TRUE (window->isOpaque());

    juce::ChildProcess compositor;
    ASSERT_TRUE (compositor.start ("xcompmgr", 0));
    const auto composited = test::dispatchMessagesUntil ([&] { return depth() == 32 && ! window->isOpaque(); }, 8000);
    compositor.kill();
    compositor.waitForProcessToFinish (5000);
    ASSERT_TRUE (composited) << "see-through once the compositor runs";

    EXPECT_TRUE (test::dispatchMessagesUntil ([&] { return depth() == 24 && window->isOpaque(); }, 8000))
        << "painting every pixel again once it has gone";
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
