#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdint>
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
//
// The question costs a round trip, so it is asked only when the answer may have changed: the
// connection listens to the XInput 2 raw motion and button events of the root window, and a
// query that finds none of them queued since the last question repeats the last answer without
// writing to the server. A pointer moved by a program (a warp) makes no raw event, so the
// server is asked again at the latest `unwatchedAnswerLifetimeMs` after the last question.
// Without XInput 2.1 (which also reports raw events during pointer grabs) every query asks.
class ScreenPointer
{
public:
    struct State
    {
        juce::Point<float> position;  // in the framework's screen coordinates
        bool anyButtonDown = false;
    };

    static constexpr juce::uint32 unwatchedAnswerLifetimeMs = 250;

    // Nothing when the X server cannot be reached.
    static std::optional<State> query();

    // The next query asks the server, whatever the raw events said since the last question: a
    // pointer warped meanwhile is seen at once. For an answer about to decide what the user sees.
    static void forgetAnswer();

    // Whether the queries are told of pointer changes by the server (else each one asks).
    static bool isWatchingInput();

    // How many requests the queries have written to the X server so far, over every
    // connection they used: what an unchanged pointer must not add to.
    static std::uint64_t getRequestsSent();
};
} // namespace orbantis::platform
