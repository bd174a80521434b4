// Windows of the program get their names as the desktop's own title property, when they go on
// the desktop and when they are renamed.
#include "platform/DesktopWindowTitles.h"
#include "support/DispatchMessages.h"

#include <gtest/gtest.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <memory>

namespace orbantis::platform
{
namespace
{
// The window's _NET_WM_NAME as another client reads it; empty when it has none.
juce::String readDesktopTitle (Display* display, Window window)
{
    Atom type = None;
    int format = 0;
    unsigned long count = 0, remaining = 0;
    unsigned char* data = nullptr;
    juce::String title;

    if (XGetWindowProperty (display, window, XInternAtom (display, "_NET_WM_NAME", False), 0, 1024, False,
                            XInternAtom (display, "UTF8_STRING", False), &type, &format, &count, &remaining, &data) == Success
        && data != nullptr)
        title = juce::String::fromUTF8 (reinterpret_cast<const char*> (data), (int) count);

    if (data != nullptr)
        XFree (data);

    return title;
}

TEST (DesktopWindowTitles, WindowsAreTitledWhenTheyAppearAndWhenRenamed)
{
    if (juce::SystemStats::getEnvironmentVariable ("DISPLAY", {}).isEmpty())
        GTEST_SKIP() << "needs a display (ctest runs under xvfb-run)";

    auto* reader = XOpenDisplay (nullptr);
    ASSERT_NE (reader, nullptr);
    DesktopWindowTitles titles;

    // Named before it goes on the desktop, and named only afterwards.
    juce::Component named (juce::String::fromUTF8 ("Ölçüm — one")), unnamed;
    named.setBounds (10, 10, 100, 60);
    unnamed.setBounds (150, 10, 100, 60);
    named.addToDesktop (0);
    unnamed.addToDesktop (0);
    const auto window = [] (juce::Component& c) { return (Window) (juce::pointer_sized_uint) c.getPeer()->getNativeHandle(); };

    EXPECT_TRUE (test::dispatchMessagesUntil ([&] { return readDesktopTitle (reader, window (named)) == named.getName(); }));

    for (const auto& name : { juce::String::fromUTF8 ("Ölçüm — two"), juce::String ("third") })
    {
        for (auto* c : { &named, &unnamed })
            c->setName (name);

        for (auto* c : { &named, &unnamed })
            EXPECT_TRUE (test::dispatchMessagesUntil ([&] { return readDesktopTitle (reader, window (*c)) == name; })) << name;
    }

    named.removeFromDesktop();
    unnamed.removeFromDesktop();
    XCloseDisplay (reader);
}
} // namespace
} // namespace orbantis::platform
