// Window events that the framework read into its queue while it asked the server something are
// handled without waiting for further events.
#include "platform/FrameworkEventQueue.h"
#include "support/DispatchMessages.h"

#include <gtest/gtest.h>

// The framework's window-system declarations come with its X headers, whose macros the test
// framework's headers must not see.
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1
#include <juce_gui_basics/juce_gui_basics.h>

#include <X11/Xatom.h>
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

// Kept handled: an exposure left waiting in the framework's queue, with nothing new on its
// connection, is painted without anybody asking, after a rest of the keeping as before it.
TEST (FrameworkEventQueueTest, TheKeepingHandlesWhatWaitsAfterARest)
{
    if (juce::SystemStats::getEnvironmentVariable ("DISPLAY", {}).isEmpty())
        GTEST_SKIP() << "needs a display (ctest runs under xvfb-run)";

    struct Painted final : juce::Component
    {
        void paint (juce::Graphics& g) override
        {
            g.fillAll (juce::Colours::black);
            painted.add (g.getClipBounds());
        }
        juce::Array<juce::Rectangle<int>> painted;
    };

    Painted window;
    window.setOpaque (true);
    window.setBounds (40, 40, 120, 80);
    window.addToDesktop (0);
    window.setVisible (true);
    auto* peer = window.getPeer();
    ASSERT_NE (peer, nullptr);
    ASSERT_TRUE (test::dispatchMessagesUntil ([&] { return ! window.painted.isEmpty(); }));

    // Everything the server has sent of the new window is read, handled and painted, and the
    // paint's own completion is read and handled too: nothing more comes on the connection.
    auto* display = juce::XWindowSystem::getInstance()->getDisplay();

    for (int pass = 0; pass < 2; ++pass)
    {
        XLockDisplay (display);
        XSync (display, False);
        XUnlockDisplay (display);
        ASSERT_TRUE (test::dispatchMessagesUntil ([] { return ! FrameworkEventQueue::handleWaitingEvents(); }));
        peer->performAnyPendingRepaintsNow();
    }

    window.painted.clearQuick();

    FrameworkEventQueue::keepHandled();
    FrameworkEventQueue::restKeeping (true);
    FrameworkEventQueue::restKeeping (false);

    // An exposure of a part of it is put straight into the queue.
    const juce::Rectangle<int> exposed (7, 5, 11, 13);
    XEvent exposure {};
    exposure.xexpose.type = Expose;
    exposure.xexpose.display = display;
    exposure.xexpose.window = (::Window) reinterpret_cast<juce::pointer_sized_uint> (peer->getNativeHandle());
    exposure.xexpose.x = exposed.getX();
    exposure.xexpose.y = exposed.getY();
    exposure.xexpose.width = exposed.getWidth();
    exposure.xexpose.height = exposed.getHeight();
    XLockDisplay (display);
    XPutBackEvent (display, &exposure);
    XUnlockDisplay (display);

    EXPECT_TRUE (test::dispatchMessagesUntil ([&] { return window.painted.contains (exposed); }));
    window.removeFromDesktop();
}

// The server's time as a property change on another connection stamps it, before and after.
std::uint32_t readServerTimeElsewhere (::Display* display, ::Window window)
{
    const auto atom = XInternAtom (display, "_ORBANTIS_TEST_CLOCK", False);
    XChangeProperty (display, window, atom, XA_STRING, 8, PropModeAppend, nullptr, 0);
    XEvent event;

    do
        XWindowEvent (display, window, PropertyChangeMask, &event);
    while (event.type != PropertyNotify || event.xproperty.atom != atom);

    return (std::uint32_t) event.xproperty.time;
}

TEST (FrameworkEventQueueTest, TheServersClockIsReadAsItsEventsCarryIt)
{
    if (juce::SystemStats::getEnvironmentVariable ("DISPLAY", {}).isEmpty())
        GTEST_SKIP() << "needs a display (ctest runs under xvfb-run)";

    juce::Component window; // the framework opens its connection
    window.setBounds (40, 40, 60, 40);
    window.addToDesktop (0);

    auto* display = XOpenDisplay (nullptr);
    ASSERT_NE (display, nullptr);
    XSetWindowAttributes attributes {};
    attributes.event_mask = PropertyChangeMask;
    const auto own = XCreateWindow (display, DefaultRootWindow (display), 0, 0, 1, 1, 0, 0, InputOnly, CopyFromParent,
                                    CWEventMask, &attributes);

    const auto before = readServerTimeElsewhere (display, own);
    const auto read = FrameworkEventQueue::readServerClock();
    juce::Thread::sleep (20);
    const auto after = readServerTimeElsewhere (display, own);

    ASSERT_TRUE (read.has_value());
    EXPECT_GE ((std::int32_t) (read->timeMs - before), 0);
    EXPECT_GT ((std::int32_t) (after - read->timeMs), 0);
    EXPECT_FALSE (read->pressWaiting);

    XDestroyWindow (display, own);
    XCloseDisplay (display);
    window.removeFromDesktop();
}
} // namespace
} // namespace orbantis::platform
