// The framework's window-system declarations come with its X headers.
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1
#include <juce_gui_basics/juce_gui_basics.h>

#include "platform/WindowInputShape.h"

#include "platform/X11Connection.h"

#include <X11/Xutil.h>
#include <X11/extensions/shape.h>

namespace orbantis::platform
{
namespace
{
void setRectangles (Display* display, unsigned long window, int kind, const juce::RectangleList<int>& region,
                    juce::Point<int> offset = {})
{
    std::vector<XRectangle> rectangles;

    for (const auto& r : region)
        if (! r.isEmpty())
            rectangles.push_back ({ (short) r.getX(), (short) r.getY(), (unsigned short) r.getWidth(), (unsigned short) r.getHeight() });

    XShapeCombineRectangles (display, window, kind, offset.x, offset.y, rectangles.data(), (int) rectangles.size(), ShapeSet, Unsorted);
}
} // namespace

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

    // A window manager's frame around the window (of the window's own size: it draws nothing of
    // its own) takes the window's cut as well; the manager copies it over only once it hears of
    // the change, and until then the frame clips what the window newly shows, which then stays
    // empty until painted again. Such a frame is cut with the window, in the same place.
    std::vector<std::pair<::Window, juce::Point<int>>> frames;
    {
        auto* own = connection->display;
        ::Window root = 0, parent = 0, child = window, *children = nullptr;
        unsigned int count = 0, width = 0, height = 0, border = 0, depth = 0;
        int x = 0, y = 0;

        if (XGetGeometry (own, window, &root, &x, &y, &width, &height, &border, &depth))
        {
            const auto ownSize = std::make_pair (width, height);
            juce::Point<int> offset;

            while (XQueryTree (own, child, &root, &parent, &children, &count) != 0)
            {
                if (children != nullptr)
                    XFree (children);

                if (parent == 0 || parent == root)
                    break;

                offset += { x, y };

                if (! XGetGeometry (own, parent, &root, &x, &y, &width, &height, &border, &depth)
                    || std::make_pair (width, height) != ownSize)
                    break;

                frames.emplace_back (parent, offset);
                child = parent;
            }
        }
    }

    // The cut goes on the framework's own connection, queued right ahead of the picture it
    // sends next: the server takes both one after the other. On a connection of its own the cut
    // would reach the screen while the window still shows the frame before.
    auto* windowSystem = juce::XWindowSystem::getInstanceWithoutCreating();
    auto* display = windowSystem != nullptr ? windowSystem->getDisplay() : nullptr;
    const bool queued = display != nullptr;

    if (! queued)
        display = connection->display;

    XLockDisplay (display);

    const auto cut = [&] (::Window target, juce::Point<int> offset)
    {
        if (region.has_value())
            setRectangles (display, target, ShapeBounding, *region, offset);
        else
            XShapeCombineMask (display, target, ShapeBounding, 0, 0, None, ShapeSet);
    };

    cut (window, {});

    for (const auto& [frame, offset] : frames)
        cut (frame, offset);

    XUnlockDisplay (display);

    if (! queued)
        XSync (display, False);

    return true;
}

void WindowInputShape::sendQueuedShownRegions()
{
    if (auto* windowSystem = juce::XWindowSystem::getInstanceWithoutCreating())
    {
        if (auto* display = windowSystem->getDisplay())
        {
            XLockDisplay (display);
            XSync (display, False);
            XUnlockDisplay (display);
        }
    }
}

bool WindowInputShape::setInputRegion (const juce::RectangleList<int>& region, juce::String& error)
{
    if (! canShape (error))
        return false;

    setRectangles (connection->display, window, ShapeInput, region);

    // Applied for every client once this returns, as above.
    XSync (connection->display, False);
    return true;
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
