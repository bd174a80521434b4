/*
 * Copies an area of the X root window pixel by pixel into an opaque image, over a connection
 * opened and closed within the call. Without a display, or when the grab returns null, the cleared
 * image comes back.
 */
#include "support/GrabScreen.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace orbantis::test
{
juce::Image grabScreen (juce::Rectangle<int> area)
{
    juce::Image image (juce::Image::RGB, area.getWidth(), area.getHeight(), true);
    auto* display = XOpenDisplay (nullptr);

    if (display == nullptr)
        return image;

    if (auto* grabbed = XGetImage (display, DefaultRootWindow (display), area.getX(), area.getY(),
                                   (unsigned) area.getWidth(), (unsigned) area.getHeight(), AllPlanes, ZPixmap))
    {
        // The pixel value is read directly as red, green and blue; its top byte is no dependable
        // alpha, so alpha is forced.
        for (int y = 0; y < area.getHeight(); ++y)
            for (int x = 0; x < area.getWidth(); ++x)
                image.setPixelAt (x, y, juce::Colour ((juce::uint32) XGetPixel (grabbed, x, y)).withAlpha ((juce::uint8) 255));

        XDestroyImage (grabbed);
    }

    XCloseDisplay (display);
    return image;
}
} // namespace orbantis::test
