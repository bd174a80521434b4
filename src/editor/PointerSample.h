#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace orbantis
{
// Where the pointer is on the screen and whether a mouse button is held, as the window system
// answers. Both come from one round trip to the X server (platform::ScreenPointer), and the main
// window, the editor and the mascot each want them every frame: an answer is kept for a frame and
// shared by whoever asks meanwhile. The main window's tick forgets the answer before it asks, so
// the others see what it saw. Message thread only.
class PointerSample
{
public:
    static constexpr juce::uint32 answerLifetimeMs = 16;

    static juce::Point<float> getScreenPosition();
    static bool isAnyButtonDown();

    // The next questions go to the window system.
    static void forget();
};
} // namespace orbantis
