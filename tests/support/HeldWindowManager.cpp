/*
 * Clears the position and size flags in a window's normal hints over a separate X connection. The
 * hints are read first so that the others survive; closing the display sends the pending write.
 */
#include "support/HeldWindowManager.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace orbantis::test
{
bool dropAskedPlace (const juce::Component& window)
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
