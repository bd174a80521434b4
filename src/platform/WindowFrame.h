#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <optional>

namespace orbantis::platform
{
// Where the desktop's window manager has framed one of this program's top-level windows, as the
// server has it now: the framework's own idea of a new window's place lags behind the manager,
// which may publish the frame before the framework hears where it put the window.
//
// Linux form: the window's place on the root window less the frame extents the manager
// publishes (_NET_FRAME_EXTENTS) once it manages the window, asked on a connection of its own;
// the move is asked of the window on that connection. Message thread only.
class WindowFrame
{
public:
    // The frame with the window inside, in the framework's screen coordinates; none while the
    // window is not shown or no manager has framed it.
    static std::optional<juce::Rectangle<int>> find (const juce::Component& window);

    // The frame as find gives it, and the window inside it as the server has it (which the
    // framework hears of only when it has read the server's news).
    struct Placed
    {
        juce::Rectangle<int> frame, window;
    };

    static std::optional<Placed> findPlaced (const juce::Component& window);

    // Asks the window manager to put the window's frame with its top-left at `topLeft` (in the
    // framework's screen coordinates), whatever the framework believes of the window's place: told
    // to put a window where it believes the window is already, the framework asks nothing, though
    // the manager may have framed it elsewhere meanwhile.
    static void moveTo (const juce::Component& window, juce::Point<int> topLeft);
    // The same for a frame of the window's size with these bounds.
    static void place (const juce::Component& window, juce::Rectangle<int> bounds);
};
} // namespace orbantis::platform
