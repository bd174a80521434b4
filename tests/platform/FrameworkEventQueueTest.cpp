// Window events that the framework read into its queue while it asked the server something are
// handled without waiting for further events.
#include "platform/FrameworkEventQueue.h"
#include "support/DispatchMessages.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <gtest/gtest.h>

#include <X11/Xlib.h>

namespace orbantis::platform
{
namespace
{
TEST (FrameworkEventQueueTest, AFocusEventReadWithAnAnswerIsHandled)
{
    if (juce::SystemStats::getEnvironmentVariable ("DISPLAY", {}).isEmpty())
        GTEST_SKIP() << "needs a display (ctest runs under xvfb-run)";

    auto* display = XOpenDisplay (nullptr);
    ASSERT_NE (display, nullptr);

    juce::Component window;
    window.setBounds (40, 40, 120, 80);
    window.addToDesktop (0);
    window.setVisible (true);
    auto* peer = window.getPeer();
    ASSERT_NE (peer, nullptr);
    const auto windowId = (Window) reinterpret_cast<juce::pointer_sized_uint> (peer->getNativeHandle());

    // Nobody's window holds the focus, and the framework has handled every event so far. No
    // window at all, rather than the one under the pointer: tests beside this one move the
    // pointer about the same display.
    ASSERT_TRUE (test::dispatchMessagesUntil ([&]
    {
        XWindowAttributes attributes {};
        return XGetWindowAttributes (display, windowId, &attributes) != 0 && attributes.map_state == IsViewable;
    }));
    XSetInputFocus (display, None, RevertToNone, CurrentTime);
    XSync (display, False);
    ASSERT_TRUE (test::dispatchMessagesUntil ([]
    {
        return ! juce::Process::isForegroundProcess() && ! FrameworkEventQueue::handleWaitingEvents();
    }));

    // Another client gives the window the focus; before the framework's loop looks at its
    // connection, the framework asks whether the window holds the focus, and reads the focus
    // event with the answer: it waits in the queue, and the connection has nothing new.
    XSetInputFocus (display, windowId, RevertToPointerRoot, CurrentTime);
    XSync (display, False);
    ASSERT_TRUE (peer->isFocused());
    ASSERT_FALSE (juce::Process::isForegroundProcess());

    EXPECT_TRUE (FrameworkEventQueue::handleWaitingEvents());
    EXPECT_TRUE (test::dispatchMessagesUntil ([] { return juce::Process::isForegroundProcess(); }));

    XSetInputFocus (display, PointerRoot, RevertToPointerRoot, CurrentTime);
    XSync (display, False);
    window.removeFromDesktop();
    XCloseDisplay (display);
}
} // namespace
} // namespace orbantis::platform
