// A window embedded as the framework's LV2 host embeds a plug-in's own UI (the plug-in's window
// in a desktop component of the framework's, whose window another component embeds), scrolled
// in a window smaller than it: drawn only inside the area it is clipped to, and moved with its
// component.
#include "platform/EmbeddedViewClip.h"
#include "support/DispatchMessages.h"

#include <juce_gui_extra/juce_gui_extra.h>

#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <vector>

namespace orbantis::platform
{
namespace
{
using test::dispatchMessagesUntil;

constexpr unsigned long kUiColour = 0xc02020;

struct Inner : juce::XEmbedComponent
{
    Inner() : XEmbedComponent (true, true) { addToDesktop (0); }
};

struct Window : juce::Component
{
    void paint (juce::Graphics& g) override { g.fillAll (juce::Colours::green); }
};

std::vector<::Window> childrenOf (::Display* display, ::Window window)
{
    ::Window root = 0, parent = 0, *children = nullptr;
    unsigned int count = 0;
    XQueryTree (display, window, &root, &parent, &children, &count);
    std::vector<::Window> found (children, children + count);

    if (children != nullptr)
        XFree (children);

    return found;
}

juce::Rectangle<int> geometryOf (::Display* display, ::Window window)
{
    XWindowAttributes attributes {};
    XGetWindowAttributes (display, window, &attributes);
    return { attributes.x, attributes.y, attributes.width, attributes.height };
}

// The colour the screen shows at a point of the window (its children's drawing included).
unsigned long colourAt (::Display* display, ::Window window, juce::Point<int> point)
{
    auto* image = XGetImage (display, window, point.x, point.y, 1, 1, AllPlanes, ZPixmap);

    if (image == nullptr)
        return 0;

    const auto pixel = XGetPixel (image, 0, 0) & 0xffffff;
    XDestroyImage (image);
    return pixel;
}

TEST (EmbeddedViewClip, AnEmbeddedUiIsDrawnOnlyInsideTheAreaAndScrollsWithItsComponent)
{
    if (juce::SystemStats::getEnvironmentVariable ("DISPLAY", {}).isEmpty())
        GTEST_SKIP() << "needs a display (ctest runs under xvfb-run)";

    auto* display = XOpenDisplay (nullptr);
    ASSERT_NE (display, nullptr);

    // The plug-in's window, 400 x 300, all in its colour, made on its own connection; the
    // framework's window that holds it is made its size, as the framework's LV2 view makes it.
    Inner inner;
    inner.setSize (400, 300);
    const auto ui = XCreateSimpleWindow (display, (::Window) inner.getHostWindowID(), 0, 0, 400, 300, 0, 0, kUiColour);
    XMapWindow (display, ui);
    XSync (display, False);
    juce::XEmbedComponent view ((unsigned long) inner.getPeer()->getNativeHandle(), true, false);

    // A 300 x 200 window that shows the view's part from (50, 50), 300 x 150, above a bar.
    Window window;
    window.setBounds (100, 100, 300, 200);
    window.addAndMakeVisible (view);
    view.setBounds (-50, -50, 400, 300);
    window.addToDesktop (0);
    window.setVisible (true);
    const auto topLevel = (::Window) window.getPeer()->getNativeHandle();
    ASSERT_TRUE (dispatchMessagesUntil ([&] { return childrenOf (display, topLevel).size() >= 1; }));

    EmbeddedViewClip clip;
    clip.update (view, { 50, 50, 300, 150 });
    EXPECT_EQ (clip.getClipArea(), juce::Rectangle<int> (0, 0, 300, 150));

    // The view's window lies in the clip, at the view's place in the window.
    const auto clipWindows = [&]
    {
        std::vector<::Window> found;

        for (const auto child : childrenOf (display, topLevel))
            if (geometryOf (display, child) == juce::Rectangle<int> (0, 0, 300, 150))
                found.push_back (child);

        return found;
    };
    ASSERT_EQ (clipWindows().size(), 1u);
    const auto viewWindows = childrenOf (display, clipWindows()[0]);
    ASSERT_EQ (viewWindows.size(), 1u);
    EXPECT_EQ (geometryOf (display, viewWindows[0]), juce::Rectangle<int> (-50, -50, 400, 300));

    // The UI drawn inside the area, not under it.
    EXPECT_TRUE (dispatchMessagesUntil ([&] { return colourAt (display, topLevel, { 150, 75 }) == kUiColour; }))
        << std::hex << colourAt (display, topLevel, { 150, 75 });
    EXPECT_TRUE (dispatchMessagesUntil ([&] { return colourAt (display, topLevel, { 150, 175 }) != kUiColour; }));

    // Scrolled on: moved with its component, still inside the area.
    view.setTopLeftPosition (-100, -150);
    clip.update (view, { 100, 150, 300, 150 });
    EXPECT_EQ (geometryOf (display, viewWindows[0]), juce::Rectangle<int> (-100, -150, 400, 300));
    EXPECT_TRUE (dispatchMessagesUntil ([&] { return colourAt (display, topLevel, { 150, 175 }) != kUiColour; }));

    // An area that shows none of it hides the clip.
    clip.update (view, {});
    EXPECT_TRUE (clip.getClipArea().isEmpty());

    XDestroyWindow (display, ui);
    XCloseDisplay (display);
}
} // namespace
} // namespace orbantis::platform
