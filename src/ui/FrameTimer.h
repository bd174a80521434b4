#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

namespace orbantis
{
// A component's frame tick, with juce::Timer's calls. While the component is on a window the
// tick runs on that window's redraw clock (its vertical blank, the callback that then paints
// whatever the tick asked to repaint), so a window's ticks and its paint come as one message
// instead of one each, and a repaint never waits for the next blank. The tick comes on the
// first blank on or after the next multiple of its interval on the millisecond clock (half a
// frame early counts), the same for every component ticking at that interval: a 16 ms tick
// follows every blank of a 60 Hz display, a 96 ms tick about every sixth, and the slow ticks of
// the mascot, its window and the editor come on the same blank.
// While the component is on no window the tick runs on a timer of its own, at the interval.
// Starting a tick faster than the windows' resting clock ends the rest (WindowRedrawClock).
//
// The owner passes itself (this); the tick stops when the FrameTimer is destroyed. Message thread only.
class FrameTimer
{
public:
    explicit FrameTimer (juce::Component* owner);
    virtual ~FrameTimer();

    // Starts the tick, or starts the wait again when it runs; an interval of 0 or less stops it.
    void startTimer (int intervalMilliseconds);
    void startTimerHz (int ticksPerSecond);
    void stopTimer();
    bool isTimerRunning() const noexcept { return intervalMs > 0; }
    int getTimerInterval() const noexcept { return intervalMs; }

    virtual void timerCallback() = 0;

    // Whether a tick on a window's redraw clock is under way on the message thread (a message
    // loop run inside a tick says so too). The window whose clock it is must stay as it is
    // until the tick has returned: see WindowRemake.
    static bool isTickingOnABlank() noexcept;

private:
    struct BlankSource;

    void tickIfDue();
    void followWindow();

    juce::Component& owner;
    std::unique_ptr<BlankSource> blankSource;
    int intervalMs = 0;
    double lastTickMs = 0.0;

    JUCE_DECLARE_NON_COPYABLE (FrameTimer)
};
} // namespace orbantis
