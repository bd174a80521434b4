#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace orbantis
{
// The same answer as Component::isShowing(): the component and all its parents are visible and
// their window is on the desktop and not minimised. Asking a window whether it is minimised is a
// round trip to the X server, so each window's answer is kept for a few milliseconds and shared
// by every view that asks within one frame. Message thread only.
bool isShownOnScreen (const juce::Component& component);

// For a view's own frame timer: whether the view is shown. While it is not, its timer runs only
// four times a second (enough to notice that it shows again); once it shows, the timer is set
// back to shownIntervalMs.
bool isShownOnScreen (const juce::Component& component, juce::Timer& timer, int shownIntervalMs);
} // namespace orbantis
