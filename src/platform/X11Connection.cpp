/*
 * Opens and closes connections to the X server, keeps one open across calls for as long as DISPLAY
 * stays the same, and reads 32-bit window properties over a connection the caller passes in.
 */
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
    // A failed open also leaves an object in connection, so later calls return nullptr without
    // another attempt until DISPLAY changes.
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

std::vector<long> readProperty32 (Display* display, ::Window window, const char* name, Atom type)
{
    // True only looks the name up: None means no client has created the atom.
    const auto atom = XInternAtom (display, name, True);

    if (atom == None)
        return {};

    Atom actualType = None;
    int actualFormat = 0;
    unsigned long count = 0, bytesAfter = 0;
    unsigned char* data = nullptr;

    if (XGetWindowProperty (display, window, atom, 0, 4096, False, type, &actualType, &actualFormat, &count,
                            &bytesAfter, &data) != Success)
        return {};

    std::vector<long> values;

    if (data != nullptr && actualType == type && actualFormat == 32)
        values.assign (reinterpret_cast<const long*> (data), reinterpret_cast<const long*> (data) + count);

    // Xlib can hand back a buffer even when the type differs, so it is freed either way.
    if (data != nullptr)
        XFree (data);

    return values;
}
} // namespace orbantis::platform
