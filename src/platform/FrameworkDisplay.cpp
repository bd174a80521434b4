// The framework's window-system declarations come with its X headers.
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1
#include <juce_gui_basics/juce_gui_basics.h>

#include "platform/FrameworkDisplay.h"

#include "platform/DiagnosticLine.h"

namespace orbantis::platform
{
namespace
{
// The names of what the framework tells a window manager about a window, each of which it uses
// only when the server knows it already: those a window manager of the desktop's standards
// (openbox among them) publishes when it starts. _NET_WM_WINDOW_TYPE_COMBO is not among them:
// it stays as the desktop's programs leave it.
constexpr const char* kWindowManagerNames[] = {
    "WM_PROTOCOLS", "WM_TAKE_FOCUS", "WM_DELETE_WINDOW", "_NET_WM_PING", "WM_CHANGE_STATE", "WM_STATE",
    "_NET_WM_WINDOW_TYPE", "_NET_WM_WINDOW_TYPE_NORMAL", "_KDE_NET_WM_WINDOW_TYPE_OVERRIDE", "_NET_WM_STATE",
    "_NET_WM_STATE_HIDDEN", "_NET_WM_STATE_SKIP_TASKBAR", "_NET_WM_STATE_ABOVE", "_NET_WM_STATE_FULLSCREEN",
    "_MOTIF_WM_HINTS", "_NET_WM_ALLOWED_ACTIONS", "_NET_WM_ACTION_RESIZE", "_NET_WM_ACTION_FULLSCREEN",
    "_NET_WM_ACTION_MINIMIZE", "_NET_WM_ACTION_CLOSE", "_NET_FRAME_EXTENTS",
};

juce::String lostConnectionPrefix;
XIOErrorHandler frameworkIoErrorHandler = nullptr;

int reportLostConnection (::Display* display)
{
    const auto* name = display != nullptr ? DisplayString (display) : nullptr;
    writeDiagnosticLine (lostConnectionPrefix + "lost the connection to the X server "
                         + juce::String (name != nullptr ? name : "") + "; ending");
    return frameworkIoErrorHandler != nullptr ? frameworkIoErrorHandler (display) : 0;
}
} // namespace

bool FrameworkDisplay::prepare (const juce::String& linePrefix)
{
    auto* windowSystem = juce::XWindowSystem::getInstance();
    auto* display = windowSystem != nullptr ? windowSystem->getDisplay() : nullptr;

    if (display == nullptr)
        return false;

    {
        const juce::XWindowSystemUtilities::ScopedXLock lock;

        for (const auto* name : kWindowManagerNames)
            XInternAtom (display, name, False);

        // The framework keeps what it looked up when it opened the connection, and hands the
        // table out read-only; the table itself is an ordinary member, made again here from the
        // names the server knows now.
        const_cast<juce::XWindowSystemUtilities::Atoms&> (windowSystem->getAtoms()) = juce::XWindowSystemUtilities::Atoms (display);
    }

    // In front of the framework's handler, which it installed with its connection; that one
    // ends the process as before.
    lostConnectionPrefix = linePrefix;
    const auto previous = XSetIOErrorHandler (reportLostConnection);

    if (previous != reportLostConnection)
        frameworkIoErrorHandler = previous;

    return true;
}
} // namespace orbantis::platform
