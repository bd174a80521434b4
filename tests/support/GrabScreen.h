#pragma once

#include <juce_graphics/juce_graphics.h>

namespace orbantis::test
{
// What the X server shows at an area of the screen, windows of other toolkits (embedded
// plug-in editors) included. A blank image when there is no display. Test programs that use
// it compile support/GrabScreen.cpp and link Xlib.
juce::Image grabScreen (juce::Rectangle<int> area);
} // namespace orbantis::test
