#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <optional>

namespace orbantis::platform
{
// Where the pointer is on the screen and whether a mouse button is held, both from one
// question to the window system. The framework asks twice for the same two answers (once for
// the position, once for the buttons); the main window's tick wants both every frame.
// Message thread only.
//
// Linux form: one XQueryPointer on the default screen's root window, over one connection kept
// for it (opened again when the DISPLAY variable names another server). The position is
// converted from the server's pixels as the framework converts its own (the display's scale
// and the global scale factor); the buttons are the first three, as the framework counts them.
// Where the pointer is on another screen of the server, the position is the framework's
// (-1, -1) in server pixels and no button counts as held.
class ScreenPointer
{
public:
    struct State
    {
        juce::Point<float> position;  // in the framework's screen coordinates
        bool anyButtonDown = false;
    };

    // Nothing when the X server cannot be reached.
    static std::optional<State> query();
};
} // namespace orbantis::platform
