#pragma once

#include <juce_core/juce_core.h>

namespace orbantis::platform
{
// Readies the framework's connection to the desktop's X server for the windows of this program.
//
// The framework names, on each window it makes, the close request it answers (WM_PROTOCOLS
// with WM_DELETE_WINDOW), the window's type (_NET_WM_WINDOW_TYPE), its decorations and allowed
// actions, but only by names the X server already knew when the framework opened its connection
// or makes the window: a window manager that starts together with the program (a session's
// autostart) may not have published them yet, and every window would go without them for the
// life of the process. A window manager then closes such a window the only way left to it, by
// ending the program's connection to the server. prepare() publishes those names itself and
// has the framework look them up again, so that every window it makes afterwards carries them,
// whichever started first.
//
// It also has the process say on standard error that its connection to the X server was lost
// before it ends, as it ended before (Xlib ends the process after its I/O error handler).
//
// Linux form: XInternAtom on the framework's own connection (kept open as long as the process
// runs, so the names stay on the server), the framework's atom table made again from them, and
// an Xlib I/O error handler in front of the framework's. Called by the desktop application once
// at start-up, before it makes its first window; message thread.
class FrameworkDisplay
{
public:
    // Opens the framework's connection when it is not open yet; false when no X server answers.
    // A lost connection is told in one line: linePrefix + "lost the connection to the X server "
    // + its name + "; ending".
    static bool prepare (const juce::String& linePrefix);
};
} // namespace orbantis::platform
