// The framework's window-system declarations come with its X headers.
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1
#include <juce_gui_basics/juce_gui_basics.h>
#include <juce_events/native/juce_linux_EventLoopInternal.h>

#include "platform/FrameworkEventQueue.h"

namespace orbantis::platform
{
namespace
{
bool handlingPosted = false;

// A window of our own on the framework's connection, never mapped, whose property changes the
// server answers with an event that carries its clock.
struct ClockWindow
{
    ::Display* display = nullptr;
    ::Window window = 0;
    ::Atom property = None;
};

ClockWindow& getClockWindow (::Display* display)
{
    static ClockWindow clock;

    if (clock.display != display)
    {
        XSetWindowAttributes attributes {};
        attributes.event_mask = PropertyChangeMask;
        clock.display = display;
        clock.window = XCreateWindow (display, DefaultRootWindow (display), -10, -10, 1, 1, 0, 0, InputOnly, CopyFromParent,
                                      CWEventMask, &attributes);
        clock.property = XInternAtom (display, "_ORBANTIS_SERVER_CLOCK", False);
    }

    return clock;
}

Bool isClockAnswer (::Display*, XEvent* event, XPointer arg)
{
    const auto* clock = reinterpret_cast<const ClockWindow*> (arg);
    return event->type == PropertyNotify && event->xproperty.window == clock->window && event->xproperty.atom == clock->property;
}

// Takes nothing out of the queue; notes whether a press is in it.
Bool notePress (::Display*, XEvent* event, XPointer arg)
{
    *reinterpret_cast<bool*> (arg) |= event->type == ButtonPress;
    return False;
}

// Lives until the framework's shutdown, which deletes it before the message loop goes. Its pace
// is well within what a key or a click may wait unnoticed; while the application rests it
// stops, and the resting window's own tick looks instead (restKeeping).
struct WaitingEventsKeeper final : juce::Timer,
                                   juce::DeletedAtShutdown
{
    static constexpr int kIntervalMs = 32;

    WaitingEventsKeeper() { startTimer (kIntervalMs); }
    ~WaitingEventsKeeper() override
    {
        stopTimer();
        clearSingletonInstance();
    }

    void rest (bool resting)
    {
        if (resting)
            stopTimer();
        else if (! isTimerRunning())
            startTimer (kIntervalMs);
    }

    void timerCallback() override { FrameworkEventQueue::handleWaitingEvents(); }

    JUCE_DECLARE_SINGLETON_SINGLETHREADED_MINIMAL (WaitingEventsKeeper)
};

JUCE_IMPLEMENT_SINGLETON (WaitingEventsKeeper)

int waitingEventCount (::Display* display)
{
    XLockDisplay (display);
    const auto count = XQLength (display);
    XUnlockDisplay (display);
    return count;
}
} // namespace

bool FrameworkEventQueue::handleWaitingEvents()
{
    auto* windowSystem = juce::XWindowSystem::getInstanceWithoutCreating();
    auto* display = windowSystem != nullptr ? windowSystem->getDisplay() : nullptr;

    if (display == nullptr || waitingEventCount (display) == 0)
        return false;

    if (! handlingPosted)
    {
        handlingPosted = true;
        juce::MessageManager::callAsync ([]
        {
            handlingPosted = false;

            if (auto* system = juce::XWindowSystem::getInstanceWithoutCreating())
                if (auto* connection = system->getDisplay())
                    juce::LinuxEventLoopInternal::invokeEventLoopCallbackForFd (ConnectionNumber (connection));
        });
    }

    return true;
}

void FrameworkEventQueue::keepHandled()
{
    JUCE_ASSERT_MESSAGE_THREAD
    WaitingEventsKeeper::getInstance();
}

void FrameworkEventQueue::restKeeping (bool resting)
{
    JUCE_ASSERT_MESSAGE_THREAD

    if (auto* keeper = WaitingEventsKeeper::getInstanceWithoutCreating())
        keeper->rest (resting);
}

std::optional<FrameworkEventQueue::ServerMoment> FrameworkEventQueue::readServerClock()
{
    auto* windowSystem = juce::XWindowSystem::getInstanceWithoutCreating();
    auto* display = windowSystem != nullptr ? windowSystem->getDisplay() : nullptr;

    if (display == nullptr)
        return std::nullopt;

    ServerMoment moment;
    XLockDisplay (display);
    auto& clock = getClockWindow (display);
    // An empty append changes nothing but is answered with the server's time, after every event
    // it sent before; only that answer is taken out of the queue.
    XChangeProperty (display, clock.window, clock.property, XA_STRING, 8, PropModeAppend, nullptr, 0);
    XEvent answer;
    XIfEvent (display, &answer, isClockAnswer, reinterpret_cast<XPointer> (&clock));
    moment.timeMs = (std::uint32_t) answer.xproperty.time;
    XEvent unused;
    XCheckIfEvent (display, &unused, notePress, reinterpret_cast<XPointer> (&moment.pressWaiting));
    XUnlockDisplay (display);

    handleWaitingEvents();
    return moment;
}
} // namespace orbantis::platform
