#pragma once

#include <X11/Xlib.h>

namespace orbantis::platform
{
// One connection of our own to the X server that the framework also uses (the DISPLAY
// variable, else ":0.0"), closed with the object. Internal to the platform layers that talk
// to the X server; nothing outside src/platform includes it.
class X11Connection
{
public:
    X11Connection();
    ~X11Connection();

    X11Connection (const X11Connection&) = delete;
    X11Connection& operator= (const X11Connection&) = delete;

    Display* get() const noexcept { return display; }
    explicit operator bool() const noexcept { return display != nullptr; }

private:
    Display* display = nullptr;
};
} // namespace orbantis::platform
