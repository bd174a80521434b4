// What the desktop offers, read from the X selections that a compositor and a system tray own.
#include "platform/DesktopFeatures.h"

#include <juce_core/juce_core.h>

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include <X11/Xlib.h>

namespace orbantis::platform
{
namespace
{
TEST (DesktopFeaturesTest, FollowTheOwnersOfTheCompositorAndTraySelections)
{
    if (juce::SystemStats::getEnvironmentVariable ("DISPLAY", {}).isEmpty())
        GTEST_SKIP() << "needs a display (ctest runs under xvfb-run)";

    auto* display = XOpenDisplay (nullptr);
    ASSERT_NE (display, nullptr);
    // Both selection names end in the screen's number: on screen 0 they are _NET_WM_CM_S0 and
    // _NET_SYSTEM_TRAY_S0.
    const auto screen = std::to_string (DefaultScreen (display));
    // A selection is owned by a window. This one is never mapped and serves only as that owner.
    const auto owner = XCreateSimpleWindow (display, DefaultRootWindow (display), 0, 0, 1, 1, 0, 0, 0);

    const std::pair<const char*, std::function<bool()>> features[] = {
        { "_NET_WM_CM_S", DesktopFeatures::hasCompositor },
        { "_NET_SYSTEM_TRAY_S", DesktopFeatures::hasSystemTray },
    };

    for (const auto& [prefix, isOffered] : features)
    {
        const auto selection = XInternAtom (display, (prefix + screen).c_str(), False);

        if (XGetSelectionOwner (display, selection) != None)
        {
            EXPECT_TRUE (isOffered()) << prefix;
            continue; // the desktop really has one; leave it alone
        }

        EXPECT_FALSE (isOffered()) << prefix;
        XSetSelectionOwner (display, selection, owner, CurrentTime);
        // Xlib may keep the request in its buffer. XSync waits until the server has handled it, so
        // a check made over another connection sees the new owner.
        XSync (display, False);
        EXPECT_TRUE (isOffered()) << prefix;
        // Giving the selection up must turn the answer back to false, so an answer remembered from
        // the call before would fail here.
        XSetSelectionOwner (display, selection, None, CurrentTime);
        XSync (display, False);
        EXPECT_FALSE (isOffered()) << prefix;
    }

    XDestroyWindow (display, owner);
    XCloseDisplay (display);
}
} // namespace
} // namespace orbantis::platform
