#include "platform/WindowInputShape.h"

#include "platform/X11Connection.h"

#include <X11/Xutil.h>
#include <X11/extensions/shape.h>

namespace orbantis::platform
{
struct WindowInputShape::Connection
{
    Connection()
    {
        int eventBase = 0, errorBase = 0;
        hasShape = x11 && XShapeQueryExtension (x11.get(), &eventBase, &errorBase);
    }

    X11Connection x11;
    Display* const display = x11.get();
    bool hasShape = false;
};

WindowInputShape::WindowInputShape (void* nativeWindowHandle)
    : window ((unsigned long) (juce::pointer_sized_uint) nativeWindowHandle),
      connection (std::make_unique<Connection>())
{
}

WindowInputShape::~WindowInputShape() = default;

bool WindowInputShape::setIgnoresMouseClicks (bool shouldIgnore, juce::String& error)
{
    if (connection->display == nullptr)
    {
        error = "no connection to the X server";
        return false;
    }

    if (! connection->hasShape)
    {
        error = "the X server has no Shape extension";
        return false;
    }

    if (window == 0)
    {
        error = "no window";
        return false;
    }

    if (shouldIgnore)
    {
        // An input region without rectangles: no point of the window takes the pointer.
        XShapeCombineRectangles (connection->display, window, ShapeInput, 0, 0, nullptr, 0, ShapeSet, Unsorted);
    }
    else
    {
        // No mask: the input region goes back to the server's default, the whole window.
        XShapeCombineMask (connection->display, window, ShapeInput, 0, 0, None, ShapeSet);
    }

    // Wait for the server to apply it: the change then holds for every client, and the
    // window never takes a click meant for what lies below once this returns.
    XSync (connection->display, False);
    return true;
}

std::vector<juce::Rectangle<int>> WindowInputShape::getInputRegion() const
{
    std::vector<juce::Rectangle<int>> region;

    if (! connection->hasShape || window == 0)
        return region;

    int count = 0, ordering = 0;

    if (auto* rectangles = XShapeGetRectangles (connection->display, window, ShapeInput, &count, &ordering))
    {
        for (int i = 0; i < count; ++i)
            region.emplace_back (rectangles[i].x, rectangles[i].y, rectangles[i].width, rectangles[i].height);

        XFree (rectangles);
    }

    return region;
}
} // namespace orbantis::platform
