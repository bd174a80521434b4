#pragma once

#include <X11/Xlib.h>

#include <memory>
#include <string>
#include <vector>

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

// A connection kept for repeated questions, opened on first use and again when the DISPLAY
// variable names another server. Not locked: its owner serialises the calls.
class CurrentDisplayConnection
{
public:
    // The connection, or nullptr when the server cannot be reached. `reopened` (when given) tells
    // whether this call opened a new connection, so that what was kept for the old one is dropped.
    Display* get (bool* reopened = nullptr);

private:
    std::unique_ptr<X11Connection> connection;
    std::string displayName;
};

// A window property of 32-bit items (which come back as longs, whatever the size of a long);
// empty when it is missing or of another type or format.
std::vector<long> readProperty32 (Display* display, ::Window window, const char* name, Atom type);
} // namespace orbantis::platform
