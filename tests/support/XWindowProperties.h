#pragma once

// Include after the framework's and the test framework's headers: Xlib's macros (None, Bool)
// would clash with their names.
#include <X11/Xlib.h>

#include <vector>

namespace orbantis::test
{
// A window property of 32-bit items of the given type (XA_CARDINAL, XA_WINDOW, ...), at most
// maxItems of them; empty when the window has none of that type.
inline std::vector<long> readLongs (Display* display, Window window, const char* property, Atom itemType,
                                    long maxItems = 1024)
{
    Atom type = None;
    int format = 0;
    unsigned long count = 0, remaining = 0;
    unsigned char* data = nullptr;
    std::vector<long> values;

    if (XGetWindowProperty (display, window, XInternAtom (display, property, False), 0, maxItems, False, itemType, &type,
                            &format, &count, &remaining, &data) == Success
        && data != nullptr && format == 32)
        values.assign (reinterpret_cast<long*> (data), reinterpret_cast<long*> (data) + count);

    if (data != nullptr)
        XFree (data);

    return values;
}

// Asks the window manager to close the window, as its title bar's close button, a task list's
// close and `wmctrl -c` ask (_NET_CLOSE_WINDOW to the root window; the manager then sends the
// window WM_DELETE_WINDOW).
inline void askTheWindowManagerToClose (Display* display, Window window)
{
    XEvent event {};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = XInternAtom (display, "_NET_CLOSE_WINDOW", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = CurrentTime;
    event.xclient.data.l[1] = 2; // a pager's or a user's request
    XSendEvent (display, DefaultRootWindow (display), False, SubstructureRedirectMask | SubstructureNotifyMask, &event);
    XFlush (display);
}
} // namespace orbantis::test
