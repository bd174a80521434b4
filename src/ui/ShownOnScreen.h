#pragma once

#include "ui/FrameTimer.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace orbantis
{
// The same answer as Component::isShowing(): the component and all its parents are visible and
// their window is on the desktop and not minimised. Asking a window whether it is minimised is a
// round trip to the X server, so each window's answer is kept for a second and shared
// by every view that asks meanwhile. Message thread only.
bool isShownOnScreen (const juce::Component& component);

// For a view's own frame timer: whether the view is shown. While it is not, its timer is stopped
// until the view shows again (a change of visibility, parent or desktop of the view or a
// component above it, or its window coming back from being minimised, makes it look); then
// the view's timer is started again at shownIntervalMs. The timer must live as long as the
// component (the views pass themselves for both).
bool isShownOnScreen (const juce::Component& component, juce::Timer& timer, int shownIntervalMs);
bool isShownOnScreen (const juce::Component& component, FrameTimer& timer, int shownIntervalMs);
} // namespace orbantis
