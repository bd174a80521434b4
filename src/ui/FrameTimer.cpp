#include "ui/FrameTimer.h"

#include "platform/WindowRedrawClock.h"

#include <algorithm>
#include <cmath>

namespace orbantis
{
namespace
{
int blankTicksUnderWay = 0;  // message thread only
} // namespace

// The window's blank, the owner's window changes and the timer used while there is no window.
struct FrameTimer::BlankSource final : private juce::ComponentPeer::VBlankListener,
                                       private juce::ComponentListener,
                                       private juce::Timer
{
    explicit BlankSource (FrameTimer& t) : tick (t) { tick.owner.addComponentListener (this); }

    ~BlankSource() override
    {
        juce::Timer::stopTimer();
        setPeer (nullptr);
        tick.owner.removeComponentListener (this);
    }

    // Listens to the owner's window while the tick runs, or runs the timer while it has none.
    void follow()
    {
        auto* wanted = tick.isTimerRunning() ? tick.owner.getPeer() : nullptr;
        setPeer (wanted);

        if (tick.isTimerRunning() && wanted == nullptr)
        {
            if (juce::Timer::getTimerInterval() != tick.intervalMs)
                juce::Timer::startTimer (tick.intervalMs);
        }
        else
        {
            juce::Timer::stopTimer();
        }
    }

    void restartTimer()
    {
        if (juce::Timer::isTimerRunning())
            juce::Timer::startTimer (tick.intervalMs);
    }

private:
    void setPeer (juce::ComponentPeer* newPeer)
    {
        if (newPeer == peer)
            return;

        // The window may be gone already: it is then no longer a peer.
        if (peer != nullptr && juce::ComponentPeer::isValidPeer (peer))
            peer->removeVBlankListener (this);

        peer = newPeer;

        if (peer != nullptr)
            peer->addVBlankListener (this);
    }

    // Called by the window while it walks its listeners, before it paints.
    void onVBlank() override
    {
        const juce::ScopedValueSetter<int> underWay (blankTicksUnderWay, blankTicksUnderWay + 1);
        tick.tickIfDue();  // may delete this
    }
    void timerCallback() override
    {
        tick.lastTickMs = juce::Time::getMillisecondCounterHiRes();
        tick.timerCallback();
    }

    void componentParentHierarchyChanged (juce::Component&) override { follow(); }

    FrameTimer& tick;
    juce::ComponentPeer* peer = nullptr;
};

FrameTimer::FrameTimer (juce::Component* ownerComponent)
    : owner (*ownerComponent)
{
}

FrameTimer::~FrameTimer() = default;

bool FrameTimer::isTickingOnABlank() noexcept
{
    return blankTicksUnderWay > 0;
}

void FrameTimer::startTimer (int intervalMilliseconds)
{
    if (intervalMilliseconds <= 0)
    {
        stopTimer();
        return;
    }

    // A tick faster than the windows' resting clock ends the rest, so that its frames are drawn.
    platform::WindowRedrawClock::wakeFor (intervalMilliseconds);

    const bool changed = intervalMs != intervalMilliseconds;
    intervalMs = intervalMilliseconds;
    lastTickMs = juce::Time::getMillisecondCounterHiRes();

    if (blankSource == nullptr)
        blankSource = std::make_unique<BlankSource> (*this);

    if (changed)
        blankSource->follow();
    else
        blankSource->restartTimer();
}

void FrameTimer::startTimerHz (int ticksPerSecond)
{
    startTimer (ticksPerSecond > 0 ? 1000 / ticksPerSecond : 0);
}

void FrameTimer::stopTimer()
{
    intervalMs = 0;

    if (blankSource != nullptr)
        blankSource->follow();
}

void FrameTimer::tickIfDue()
{
    // Ticks of one interval share a grid on the millisecond clock, so that slow ticks of
    // different components come on the same blank (and share what each frame asks of the
    // window system). A blank up to half a frame before a line of the grid counts as on it.
    if (intervalMs <= 0)
        return;

    const auto early = std::min (8.0, intervalMs * 0.5);
    const auto now = juce::Time::getMillisecondCounterHiRes();
    const auto line = std::floor ((now + early) / intervalMs);

    if (line <= std::floor ((lastTickMs + early) / intervalMs))
        return;

    lastTickMs = now;
    timerCallback();  // may delete this
}
} // namespace orbantis
