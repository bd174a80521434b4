#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <vector>

namespace orbantis::platform
{
// The order of this program's windows in the framework, from which the framework decides which
// window a press belongs to: a window takes a press only where no window ahead of it in that
// order has its rectangle, whatever the X server stacks there and whatever part of that window
// lets clicks through. The main window spans the whole desktop while the cards float and lets
// clicks through wherever it draws nothing, so unless it stands behind the program's other
// windows in that order, every press the X server hands them is dropped.
//
// followServer puts the order in line with the X server: each window where the server stacks
// it, and a window whose input region is empty (every click falls through it) or that is
// minimised behind all others. The main window asks for it whenever its input region changes or the framework brings
// it to the front. The framework keeps a window that does not stay on top of all others behind
// every one that does, so a window the program opens stays on top while any of its windows does
// (isAnyWindowOnTop), as the framework's own dialogs do.
//
// Linux form: the stacking of the root window's children (the window manager's frames) and the
// X Shape input region of each window, asked on a connection of its own. Message thread only.
class DesktopWindowOrder
{
public:
    static void followServer();

    // Whether one of this program's shown windows stays on top of all others.
    static bool isAnyWindowOnTop();

    // The visible windows of the program that followServer orders, back to front as the server
    // stacks them, those that take no press first; empty when the server cannot be asked.
    static std::vector<juce::Component*> getServerOrder();

    // The same windows back to front in the framework's order.
    static std::vector<juce::Component*> getFrameworkOrder();
};
} // namespace orbantis::platform
