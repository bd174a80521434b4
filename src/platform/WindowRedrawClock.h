#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <vector>

namespace orbantis::platform
{
// The rate of the windows' redraw clocks. The framework gives each window a timer at its
// display's refresh rate for as long as the window exists, and paints what was asked to repaint
// only on that clock. It reads the rate from its list of displays when the window is made and
// whenever the window server says the window was configured, and rebuilds that list now and
// then. While the application rests (its only window is the mascot, which has stood still
// long enough to tick at its resting pace) a clock at the display's rate wakes the process
// for nothing, so the list then says a lower rate; at the first sign of movement (a frame tick
// asked faster than that) it says each display's own rate again. Each time the list changes,
// every window of the process is told that it was configured, and takes the new rate at once.
//
// Linux form: the nudge is a ConfigureNotify event sent to each of the framework's windows.
// Message thread only.
class WindowRedrawClock
{
public:
    // The rate of a display that reports none (Xvfb and some remote desktops report 0).
    static constexpr double defaultHz = 60.0;

    // The rate while resting, in ticks per second; 0 or less: not resting.
    void setRestingRate (double hz) noexcept { restingHz = hz > 0.0 ? hz : 0.0; }
    double getRestingRate() const noexcept { return restingHz; }
    bool isResting() const noexcept { return restingHz > 0.0; }

    // Writes the rates into `displays`: each display's own rate (defaultHz where it reports
    // none), or the resting rate where that is lower while resting. A display's own rate is
    // what the list said when it was not what this wrote into it last. Returns whether the
    // list changed.
    bool applyTo (juce::Array<juce::Displays::Display>& displays);

    // The application's clock, applied to the framework's own list of displays.
    static WindowRedrawClock& getInstance();

    // Applies the application's clock to the framework's list; where that changed it (or
    // `changedAlready`: the caller changed the rates itself), every window takes its rate again.
    static void applyToFramework (bool changedAlready = false);

    // Rests the application's clock at `hz` (0: stops resting) and applies it at once.
    static void rest (double hz);

    // Ends a rest when a frame tick of `intervalMilliseconds` needs a faster clock than it.
    static void wakeFor (int intervalMilliseconds);

    // Tells every window of the framework that it was configured, so that each reads its
    // display's rate again.
    static void retakeRates();

private:
    struct Written
    {
        juce::Rectangle<int> area;
        double ownHz = 0.0, writtenHz = 0.0;
    };

    double restingHz = 0.0;
    std::vector<Written> written;
};
} // namespace orbantis::platform
