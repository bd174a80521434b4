#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace orbantis
{
// Where the pointer is on the screen and whether a mouse button is held, as the window system
// answers. Both come from one question (platform::ScreenPointer, which asks the X server only
// when the pointer may have changed), and the main window, the editor, the mascot and the strip's
// window and cards each want them every tick: an answer is kept for a frame and shared by
// whoever asks meanwhile. The main window's tick forgets the answer before it asks, so
// the others see what it saw. Message thread only.
class PointerSample
{
public:
    static constexpr juce::uint32 answerLifetimeMs = 16;

    static juce::Point<float> getScreenPosition();
    static bool isAnyButtonDown();

    // The next questions go to the window system.
    static void forget();

    // The next question goes to the X server itself, not to an answer kept there from before: a
    // program that warps the pointer (scripted input, remote desktops, some tablets) moves it
    // without an input event, and the kept answer can then be a quarter of a second older than
    // the pointer's jump.
    static void askAgain();
};
} // namespace orbantis
