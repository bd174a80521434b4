#include "platform/X11Connection.h"

#include <cstdlib>

namespace orbantis::platform
{
X11Connection::X11Connection()
{
    const char* name = std::getenv ("DISPLAY");
    display = XOpenDisplay (name != nullptr && *name != 0 ? name : ":0.0");
}

X11Connection::~X11Connection()
{
    if (display != nullptr)
        XCloseDisplay (display);
}
} // namespace orbantis::platform
