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

bool WindowInputShape::canShape (juce::String& error) const
{
    if (connection->display == nullptr)
        error = "no connection to the X server";
    else if (! connection->hasShape)
        error = "the X server has no Shape extension";
    else if (window == 0)
        error = "no window";
    else
        return true;

    return false;
}

bool WindowInputShape::setIgnoresMouseClicks (bool shouldIgnore, juce::String& error)
{
    if (! canShape (error))
        return false;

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

bool WindowInputShape::setShownRegion (const std::optional<juce::RectangleList<int>>& region, juce::String& error)
{
    if (! canShape (error))
        return false;

    if (region.has_value())
        setRectangles (ShapeBounding, *region);
    else
    {
        XShapeCombineMask (connection->display, window, ShapeBounding, 0, 0, None, ShapeSet);
    }

    XSync (connection->display, False);
    return true;
}

bool WindowInputShape::setInputRegion (const juce::RectangleList<int>& region, juce::String& error)
{
    if (! canShape (error))
        return false;

    setRectangles (ShapeInput, region);

    // Applied for every client once this returns, as above.
    XSync (connection->display, False);
    return true;
}

void WindowInputShape::setRectangles (int kind, const juce::RectangleList<int>& region)
{
    std::vector<XRectangle> rectangles;

    for (const auto& r : region)
        if (! r.isEmpty())
            rectangles.push_back ({ (short) r.getX(), (short) r.getY(), (unsigned short) r.getWidth(), (unsigned short) r.getHeight() });

    XShapeCombineRectangles (connection->display, window, kind, 0, 0, rectangles.data(), (int) rectangles.size(), ShapeSet, Unsorted);
}

std::vector<juce::Rectangle<int>> WindowInputShape::getInputRegion() const
{
    return getRegion (ShapeInput);
}

std::vector<juce::Rectangle<int>> WindowInputShape::getShownRegion() const
{
    return getRegion (ShapeBounding);
}

std::vector<juce::Rectangle<int>> WindowInputShape::getRegion (int kind) const
{
    std::vector<juce::Rectangle<int>> region;

    if (! connection->hasShape || window == 0)
        return region;

    int count = 0, ordering = 0;

    if (auto* rectangles = XShapeGetRectangles (connection->display, window, kind, &count, &ordering))
    {
        for (int i = 0; i < count; ++i)
            region.emplace_back (rectangles[i].x, rectangles[i].y, rectangles[i].width, rectangles[i].height);

        XFree (rectangles);
    }

    return region;
}
} // namespace orbantis::platform
