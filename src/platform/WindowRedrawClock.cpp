#include "platform/WindowRedrawClock.h"

#include "platform/X11Connection.h"

#include <algorithm>

namespace orbantis::platform
{
bool WindowRedrawClock::applyTo (juce::Array<juce::Displays::Display>& displays)
{
    std::vector<Written> nowWritten;
    bool changed = false;

    for (auto& display : displays)
    {
        const auto said = display.verticalFrequencyHz.value_or (0.0);
        const auto last = std::find_if (written.begin(), written.end(), [&] (const Written& w) { return w.area == display.totalArea; });
        const auto ownHz = last != written.end() && said == last->writtenHz ? last->ownHz : (said >= 1.0 ? said : defaultHz);
        const auto wanted = isResting() ? std::min (restingHz, ownHz) : ownHz;

        if (! display.verticalFrequencyHz.has_value() || said != wanted)
        {
            display.verticalFrequencyHz = wanted;
            changed = true;
        }

        nowWritten.push_back ({ display.totalArea, ownHz, wanted });
    }

    written = std::move (nowWritten);
    return changed;
}

WindowRedrawClock& WindowRedrawClock::getInstance()
{
    static WindowRedrawClock clock;
    return clock;
}

void WindowRedrawClock::applyToFramework (bool changedAlready)
{
    // The framework's list is only offered read-only, but it is an ordinary member of the
    // desktop object.
    auto& frameworkDisplays = const_cast<juce::Displays&> (juce::Desktop::getInstance().getDisplays());

    if (getInstance().applyTo (frameworkDisplays.displays) || changedAlready)
        retakeRates();
}

void WindowRedrawClock::rest (double hz)
{
    auto& clock = getInstance();
    const auto before = clock.getRestingRate();
    clock.setRestingRate (hz);

    if (clock.getRestingRate() != before)
        applyToFramework();
}

void WindowRedrawClock::wakeFor (int intervalMilliseconds)
{
    const auto& clock = getInstance();

    if (clock.isResting() && intervalMilliseconds > 0 && 1000.0 / intervalMilliseconds > clock.getRestingRate() + 0.5)
        rest (0.0);
}

void WindowRedrawClock::retakeRates()
{
    if (juce::ComponentPeer::getNumPeers() == 0)
        return;

    // The framework's own connection is not offered; an event sent with no mask goes to the
    // client that made the window, whichever connection sends it.
    static CurrentDisplayConnection connection;
    auto* display = connection.get();

    if (display == nullptr)
        return;

    for (int i = 0; i < juce::ComponentPeer::getNumPeers(); ++i)
    {
        const auto* peer = juce::ComponentPeer::getPeer (i);
        const auto window = peer != nullptr ? (::Window) reinterpret_cast<juce::pointer_sized_uint> (peer->getNativeHandle()) : 0;

        if (window == 0)
            continue;

        // The framework reads the window's geometry from the server itself; the event only
        // tells it to look (and says no sibling, so that it raises nothing).
        XEvent event {};
        event.xconfigure.type = ConfigureNotify;
        event.xconfigure.send_event = True;
        event.xconfigure.display = display;
        event.xconfigure.event = window;
        event.xconfigure.window = window;
        event.xconfigure.above = None;
        XSendEvent (display, window, False, NoEventMask, &event);
    }

    XFlush (display);
}
} // namespace orbantis::platform
