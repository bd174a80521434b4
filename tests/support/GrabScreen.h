#pragma once

#include <juce_graphics/juce_graphics.h>

#include <set>

namespace orbantis::test
{
// What the X server shows at an area of the screen, windows of other toolkits (embedded
// plug-in editors) included. A blank image when there is no display. Test programs that use
// it compile support/GrabScreen.cpp and link Xlib.
juce::Image grabScreen (juce::Rectangle<int> area);

// How many colours every other pixel of a screen grab shows: a plug-in UI that drew shows many.
inline int countDistinctColours (const juce::Image& image)
{
    std::set<juce::uint32> colours;

    for (int y = 0; y < image.getHeight(); y += 2)
        for (int x = 0; x < image.getWidth(); x += 2)
            colours.insert (image.getPixelAt (x, y).getARGB());

    return (int) colours.size();
}
} // namespace orbantis::test
