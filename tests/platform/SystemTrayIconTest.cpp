// The tray icon on the private desktop that ctest starts (tests/support/desktop-x-server.sh):
// tint2's tray in its default configuration takes it (its window becomes a child of the panel,
// of a real size), draws it, and a click on it reaches the icon's handler.
#include "platform/SystemTrayIcon.h"
#include "support/DesktopXServer.h"
#include "support/DispatchMessages.h"

#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>

#include <memory>
#include <optional>

namespace orbantis
{
namespace
{
// A connection to the display that DISPLAY names when the object is made.
struct XDisplay
{
    Display* display = XOpenDisplay (nullptr);
    ~XDisplay()
    {
        if (display != nullptr)
            XCloseDisplay (display);
    }
};

// The window's parent, 0 when it has none (or the server cannot be asked).
Window parentOf (Display* display, Window window)
{
    Window root = 0, parent = 0;
    Window* children = nullptr;
    unsigned int count = 0;

    if (XQueryTree (display, window, &root, &parent, &children, &count) == 0)
        return 0;

    if (children != nullptr)
        XFree (children);

    return parent;
}

juce::String classOf (Display* display, Window window)
{
    XClassHint hint {};

    if (XGetClassHint (display, window, &hint) == 0)
        return {};

    const juce::String name (hint.res_name != nullptr ? hint.res_name : "");
    XFree (hint.res_name);
    XFree (hint.res_class);
    return name;
}

// The first ancestor of the window whose class name is "tint2", 0 when there is none.
Window panelAbove (Display* display, Window window)
{
    const auto root = DefaultRootWindow (display);

    for (auto w = parentOf (display, window); w != 0 && w != root; w = parentOf (display, w))
        if (classOf (display, w) == "tint2")
            return w;

    return 0;
}

class SystemTrayIconTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (! test::useDesktopXServer().has_value())
            GTEST_SKIP() << "needs the private desktop (ctest fixture desktop_x_server)";

        connection = std::make_unique<XDisplay>();
        ASSERT_NE (connection->display, nullptr);
    }

    static juce::Image drawIcon (int size)
    {
        juce::Image image (juce::Image::ARGB, size, size, true);
        juce::Graphics g (image);
        g.setColour (juce::Colour (0xffff3399));
        g.fillEllipse (image.getBounds().toFloat());
        return image;
    }

    std::unique_ptr<XDisplay> connection;
};

TEST_F (SystemTrayIconTest, TintDocksTheIconAtARealSizeAndAClickReachesIt)
{
    auto& x = *connection;
    const auto logBefore = test::desktopXServerFile ("tint2.log").loadFileAsString();

    platform::SystemTrayIcon icon (drawIcon, "ORBANTIS");
    std::optional<juce::Rectangle<int>> clicked;
    icon.onClick = [&] (juce::Rectangle<int> area) { clicked = area; };

    ASSERT_NE (icon.getWindowId(), 0u);
    ASSERT_TRUE (test::dispatchMessagesUntil ([&] { return icon.isDocked() && icon.getScreenArea().getWidth() > 1; }));

    const auto window = (Window) icon.getWindowId();
    EXPECT_NE (panelAbove (x.display, window), 0u) << "embedded in the panel";

    XWindowAttributes attributes {};
    ASSERT_TRUE (test::dispatchMessagesUntil ([&]
    {
        return XGetWindowAttributes (x.display, window, &attributes) != 0 && attributes.map_state == IsViewable;
    }));
    EXPECT_GE (attributes.width, 16);
    EXPECT_GE (attributes.height, 16);

    const auto log = test::desktopXServerFile ("tint2.log").loadFileAsString().substring (logBefore.length());
    EXPECT_FALSE (log.contains ("cannot embed")) << log;

    // Inside the panel at the bottom of the screen.
    const auto area = icon.getScreenArea();
    EXPECT_GE (area.getY(), 1050);
    EXPECT_LE (area.getBottom(), 1080);

    // The icon is drawn (once the panel and the icon get to it): its centre shows the icon's colour.
    unsigned long centre = 0;
    test::dispatchMessagesUntil ([&]
    {
        if (auto* picture = XGetImage (x.display, DefaultRootWindow (x.display), area.getCentreX(), area.getCentreY(), 1, 1,
                                       AllPlanes, ZPixmap))
        {
            centre = XGetPixel (picture, 0, 0) & 0xffffff;
            XDestroyImage (picture);
        }

        return centre == 0xff3399u;
    });
    EXPECT_EQ (centre, 0xff3399u);

    // A click through the server's input, as the user's.
    XTestFakeMotionEvent (x.display, DefaultScreen (x.display), area.getCentreX(), area.getCentreY(), CurrentTime);
    XTestFakeButtonEvent (x.display, 1, True, CurrentTime);
    XTestFakeButtonEvent (x.display, 1, False, CurrentTime);
    XFlush (x.display);
    ASSERT_TRUE (test::dispatchMessagesUntil ([&] { return clicked.has_value(); }));
    EXPECT_EQ (*clicked, area);
}
} // namespace
} // namespace orbantis
