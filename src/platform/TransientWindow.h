#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace orbantis::platform
{
// Keeps a dialog in front of the window it belongs to, also when that window stays on top of
// all others (the main window with the mascot and the floating cards): window managers stack a
// window that is transient for another above it and in its layer, keep it there when the other
// is raised, and give it the focus when it opens.
//
// Linux form: WM_TRANSIENT_FOR on the dialog's X window, set on a connection of its own, then
// the dialog raised and activated; the desktop's dialog programs take the owner's window id
// (getWindowId) on their command line instead. Message thread only.
class TransientWindow
{
public:
    // The platform id of the top-level window that holds `component` (the X window id), 0 when
    // it is not on the desktop.
    static unsigned long getWindowId (const juce::Component* component);

    // Marks the top-level window of `dialog` transient for the one of `owner`, raises it and
    // gives it the focus. False when either is not on the desktop, they are the same window, or
    // the X server cannot be reached (the dialog is then left as it is).
    static bool keepInFrontOf (juce::Component& dialog, const juce::Component& owner);

    // keepInFrontOf for the modal component that came last (an alert or a chooser that was just
    // opened); false when there is none.
    static bool keepNewestModalInFrontOf (const juce::Component& owner);

    // For a dialog another program shows (the desktop's file dialog): marks the window the
    // window manager lists under that title, of another process, transient for `ownerWindow`
    // (a getWindowId) unless it is already, and with `activate` raises it and gives it the
    // focus. While one of this program's windows stays on top of all others, the dialog is
    // marked transient for that one instead (the owner may be a normal window below it) and kept
    // on top as well. False while no such window is listed. Asked again while the dialog is
    // open, it puts the mark back should the program take it off or our window on top change.
    static bool keepProgramWindowInFrontOf (const juce::String& title, unsigned long ownerWindow, bool activate);
};
} // namespace orbantis::platform
