#include "platform/ScreenPointer.h"

#include "platform/X11Connection.h"

#include <X11/extensions/XInput2.h>

namespace orbantis::platform
{
namespace
{
// A position in the server's pixels in the framework's screen coordinates.
juce::Point<float> physicalToScreen (juce::Point<float> physical)
{
    auto& desktop = juce::Desktop::getInstance();
    const auto logical = desktop.getDisplays().physicalToLogical (physical);
    const auto scale = desktop.getGlobalScaleFactor();
    return scale != 1.0f ? logical / scale : logical;
}

// The pointer as the server last told it, and the raw input events that say when to ask again.
class PointerWatch
{
public:
    // Never destroyed: it may be asked from other statics' destructors.
    static PointerWatch& get()
    {
        static auto* watch = new PointerWatch();
        return *watch;
    }

    std::optional<ScreenPointer::State> query()
    {
        auto* display = currentDisplay();

        if (display == nullptr)
            return std::nullopt;

        const auto requestsBefore = XNextRequest (display);
        const bool changed = takeQueuedChanges (display);
        const auto now = juce::Time::getMillisecondCounter();

        if (! watching || ! known || changed || now - askedAtMs >= ScreenPointer::unwatchedAnswerLifetimeMs)
        {
            ask (display);
            askedAtMs = now;
            known = true;
        }

        requestsSent += XNextRequest (display) - requestsBefore;
        return ScreenPointer::State { physicalToScreen (physical), anyButtonDown };
    }

    void forget() { known = false; }

    bool isWatching()
    {
        currentDisplay();
        return watching;
    }

    std::uint64_t getRequestsSent() const { return requestsSent; }

private:
    // The connection, listening to the raw input events from the time it was opened.
    Display* currentDisplay()
    {
        bool reopened = false;
        auto* display = connection.get (&reopened);

        if (reopened)
        {
            known = false;
            watching = false;

            if (display != nullptr)
            {
                const auto requestsBefore = XNextRequest (display);
                watchRawInput (display);
                requestsSent += XNextRequest (display) - requestsBefore;
            }
        }

        return display;
    }

    // Selects the raw motion and button events of every pointer on the root window. XInput 2.0
    // holds them back while a client grabs the pointer (as any button press on a window does),
    // so an older server leaves every query to ask.
    void watchRawInput (Display* display)
    {
        int event = 0, error = 0;

        if (XQueryExtension (display, "XInputExtension", &inputOpcode, &event, &error) == False)
            return;

        int major = 2, minor = 2;

        if (XIQueryVersion (display, &major, &minor) != Success || major * 100 + minor < 201)
            return;

        unsigned char bits[XIMaskLen (XI_LASTEVENT)] = {};
        XISetMask (bits, XI_RawMotion);
        XISetMask (bits, XI_RawButtonPress);
        XISetMask (bits, XI_RawButtonRelease);
        XIEventMask mask { XIAllMasterDevices, static_cast<int> (sizeof (bits)), bits };
        XISelectEvents (display, RootWindow (display, DefaultScreen (display)), &mask, 1);
        watching = true;
    }

    // Empties the connection's queue, reading what the server has sent without writing to it
    // or waiting, and tells whether a raw input event came after the last question. Events that
    // the server sent before it answered that question are already in its answer.
    bool takeQueuedChanges (Display* display)
    {
        bool changed = false;

        while (XEventsQueued (display, QueuedAfterReading) > 0)
        {
            XEvent event;
            XNextEvent (display, &event);

            if (event.xcookie.type == GenericEvent && event.xcookie.extension == inputOpcode
                && event.xcookie.serial >= askedAtSerial)
                changed = true;
        }

        return changed;
    }

    void ask (Display* display)
    {
        askedAtSerial = XNextRequest (display);
        ::Window root = 0, child = 0;
        int x = 0, y = 0, windowX = 0, windowY = 0;
        unsigned int mask = 0;

        if (XQueryPointer (display, RootWindow (display, DefaultScreen (display)), &root, &child, &x, &y, &windowX,
                           &windowY, &mask)
            == False)
        {
            physical = { -1.0f, -1.0f };
            anyButtonDown = false;
            return;
        }

        physical = { static_cast<float> (x), static_cast<float> (y) };
        anyButtonDown = (mask & (Button1Mask | Button2Mask | Button3Mask)) != 0;
    }

    CurrentDisplayConnection connection;
    int inputOpcode = -1;
    bool watching = false;

    bool known = false;
    juce::Point<float> physical;
    bool anyButtonDown = false;
    juce::uint32 askedAtMs = 0;
    unsigned long askedAtSerial = 0;

    std::uint64_t requestsSent = 0;
};
} // namespace

std::optional<ScreenPointer::State> ScreenPointer::query()
{
    return PointerWatch::get().query();
}

void ScreenPointer::forgetAnswer()
{
    PointerWatch::get().forget();
}

bool ScreenPointer::isWatchingInput()
{
    return PointerWatch::get().isWatching();
}

std::uint64_t ScreenPointer::getRequestsSent()
{
    return PointerWatch::get().getRequestsSent();
}
} // namespace orbantis::platform
