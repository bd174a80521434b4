#pragma once

#include "support/DesktopXServer.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <csignal>

namespace orbantis::test
{
// Holds the private desktop's window manager (openbox) still while it lives, by its pid: what the
// program asks of the X server meanwhile waits for it, as on a machine where the window manager
// is slow.
class HeldWindowManager
{
public:
    HeldWindowManager()
        : pid (desktopXServerFile ("openbox.pid").loadFileAsString().trim().getIntValue())
    {
        if (pid > 0)
            ::kill (pid, SIGSTOP);
    }

    ~HeldWindowManager()
    {
        if (pid > 0)
            ::kill (pid, SIGCONT);
    }

    HeldWindowManager (const HeldWindowManager&) = delete;
    HeldWindowManager& operator= (const HeldWindowManager&) = delete;

    bool isHeld() const { return pid > 0; }

private:
    const pid_t pid;
};

// Takes the place a new window asked for out of its size hints: a window manager that takes the
// window only now puts it where it likes (openbox: at the screen's top-left corner, over the
// workbench's toolbar, where its tool windows and plug-in editors were seen to open now and then).
inline bool dropAskedPlace (const juce::Component& window)
{
    auto* display = XOpenDisplay (nullptr);

    if (display == nullptr)
        return false;

    XSizeHints hints {};
    long supplied = 0;
    XGetWMNormalHints (display, (Window) window.getWindowHandle(), &hints, &supplied);
    hints.flags &= ~(USPosition | PPosition | USSize | PSize);
    XSetWMNormalHints (display, (Window) window.getWindowHandle(), &hints);
    XCloseDisplay (display);
    return true;
}
} // namespace orbantis::test
