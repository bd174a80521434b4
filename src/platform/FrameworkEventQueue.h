#pragma once

#include <cstdint>
#include <optional>

namespace orbantis::platform
{
// Has the framework handle the window events that wait, read but unhandled, in its queue. The
// framework handles its connection to the window server when new data arrives on it; a question
// it puts to the server meanwhile (where a window lies, whether a paint was shown, whether a
// window holds the focus) reads every event that came before the answer into its queue and
// leaves them there until more data arrives. A window that animates asks such questions at its
// frame rate, so a focus event or a click can wait for seconds on a busy machine: the framework
// then takes the application for inactive and closes the menu it has just opened, or a key goes
// unanswered.
//
// Linux form: Xlib's queue of the framework's display connection, handled by the framework's
// own reader of that connection, called from the message loop. Message thread only.
class FrameworkEventQueue
{
public:
    // When events wait, has the framework handle them from the message loop as soon as it is
    // free (not from within the caller, which may be one of the components they concern).
    // Returns whether events were waiting. Cheap when none wait: a look at the queue's length.
    static bool handleWaitingEvents();

    // From now until the application ends, has waiting events handled about 30 times a second, so
    // that no window of the application waits on them: an exposure left unhandled leaves a
    // window showing what covered it, a framing or a plug-in's window left unhandled leaves
    // an editor black. Idempotent; a look at the queue's length per tick.
    static void keepHandled();

    // While `resting`, that keeping pauses: a window that is all the application shows, and
    // rests, handles the waiting events on its own slower tick, and the process stays asleep
    // in between. The keeping goes on when the rest ends. Nothing before keepHandled.
    static void restKeeping (bool resting);

    // The window server's clock, read with a round trip on the framework's connection: every
    // event the server sent before it answered has then arrived, so whether a press among them
    // still waits to be handled says whether the application has seen every press up to that
    // time. Waiting events are handled as soon as the loop is free.
    struct ServerMoment
    {
        std::uint32_t timeMs = 0;  // the server's millisecond clock, as its events carry it
        bool pressWaiting = false; // a pointer button press read but not handled yet
    };

    // Nothing without the framework's connection.
    static std::optional<ServerMoment> readServerClock();
};
} // namespace orbantis::platform
