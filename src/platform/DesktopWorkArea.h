#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace orbantis::platform
{
// The part of each display that windows may use: the display without the desktop's panels,
// docks and menu bars. The main window and the editor place their windows in these user
// areas (the strip at the top of one, the window back onto them).
//
// Linux form: the framework lists the displays but leaves each user area equal to the whole
// display. Where the desktop publishes its work area on the root window (the current
// desktop's rectangles in "_GTK_WORKAREAS_D<n>", else its entry of "_NET_WORKAREA"), each
// display's user area becomes its part inside that work area. Where it publishes none, the
// displays are used whole.
class DesktopWorkArea
{
public:
    // The framework's displays, main display first, with their user areas set as above.
    static juce::Array<juce::Displays::Display> getDisplays();

    // Sets the user areas of the framework's own list of displays as above, so that what it
    // places by them (popup menus, centred and constrained windows) keeps off the panels. The
    // framework rebuilds its list when the screens change: call it again now and then. Also
    // gives the displays a refresh rate where they report none (applyDefaultRefreshRate) and
    // the application's redraw clock its say (WindowRedrawClock); where either changed a rate,
    // every window takes its rate again.
    static void applyToFrameworkDisplays();

    // Gives each display that reports no refresh rate (Xvfb and some remote desktops) 60 Hz.
    // The framework redraws each window on a timer at its display's rate, and falls back to
    // 100 times a second where the display reports none. Returns whether it changed any.
    static bool applyDefaultRefreshRate (juce::Array<juce::Displays::Display>& displays);

    // The work-area rectangles the desktop publishes, in the X server's pixels; none when it
    // publishes no work area or the server cannot be reached.
    static juce::Array<juce::Rectangle<int>> readPublishedWorkAreas();

    // Cuts each display's user area to the largest part of it that lies inside one of the
    // work areas (given in physical pixels; a display's scale converts them), and gives the
    // display the safe-area insets that leave that part (the framework keeps popup menus inside
    // them). A display that lies in none of them keeps its user area and insets.
    static void applyWorkAreas (juce::Array<juce::Displays::Display>& displays,
                                const juce::Array<juce::Rectangle<int>>& workAreas);
};
} // namespace orbantis::platform
