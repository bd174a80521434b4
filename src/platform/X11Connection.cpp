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

Display* CurrentDisplayConnection::get (bool* reopened)
{
    const char* variable = std::getenv ("DISPLAY");
    const std::string name = variable != nullptr ? variable : "";
    const bool opening = connection == nullptr || name != displayName;

    if (opening)
    {
        connection = std::make_unique<X11Connection>();
        displayName = name;
    }

    if (reopened != nullptr)
        *reopened = opening;

    return connection->get();
}
} // namespace orbantis::platform
