#pragma once

namespace orbantis::platform
{
// Whether the desktop has a display to put windows on. The framework's window code
// cannot run without one, so the application asks this before it builds anything that
// draws. Called by the application object at start-up.
class DesktopDisplay
{
public:
    // True when an X display can be opened, looked up exactly as the framework does
    // (the DISPLAY variable, else ":0.0").
    static bool isAvailable();
};
} // namespace orbantis::platform
