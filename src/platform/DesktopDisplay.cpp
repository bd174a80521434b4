/*
 * Probes for an X display by opening a connection and closing it at once.
 */
#include "platform/DesktopDisplay.h"

#include <cstdlib>

#include <X11/Xlib.h>

namespace orbantis::platform
{
bool DesktopDisplay::isAvailable()
{
    const char* name = std::getenv ("DISPLAY");

    // An empty DISPLAY is treated like an unset one.
    if (name == nullptr || *name == 0)
        name = ":0.0";

    auto* display = XOpenDisplay (name);

    if (display == nullptr)
        return false;

    XCloseDisplay (display);
    return true;
}
} // namespace orbantis::platform
