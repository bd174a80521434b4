/*
 * Asks the X server where a window and its frame are, and sends it moves. Sizes and places are
 * physical pixels towards the server and logical ones towards callers. Queries and moves share one
 * connection, and no result is kept. A move is sent without waiting, so a query right after it may
 * still find the old place.
 */
#include "platform/WindowFrame.h"

#include "platform/X11Connection.h"

#include <X11/Xatom.h>

namespace orbantis::platform
{
namespace
{
CurrentDisplayConnection connection;
} // namespace

std::optional<juce::Rectangle<int>> WindowFrame::find (const juce::Component& window)
{
    if (const auto placed = findPlaced (window))
        return placed->frame;

    return std::nullopt;
}

std::optional<WindowFrame::Placed> WindowFrame::findPlaced (const juce::Component& window)
{
    auto* display = connection.get();
    const auto handle = (::Window) window.getWindowHandle();

    if (display == nullptr || handle == 0)
        return std::nullopt;

    const auto extents = readProperty32 (display, handle, "_NET_FRAME_EXTENTS", XA_CARDINAL); // left, right, top, bottom
    XWindowAttributes attributes {};
    int x = 0, y = 0;
    ::Window child = 0;

    // The count is checked before the extents are indexed. Translating the window's own origin
    // gives its place on the root even inside a manager's frame, where attributes.x and y count
    // from that parent.
    if (extents.size() != 4 || XGetWindowAttributes (display, handle, &attributes) == 0 || attributes.map_state != IsViewable
        || ! XTranslateCoordinates (display, handle, DefaultRootWindow (display), 0, 0, &x, &y, &child))
        return std::nullopt;

    const juce::Rectangle<int> inside (x, y, attributes.width, attributes.height);
    // With the inside at (104, 130), 800 × 600, and extents 4, 4, 30, 4, the frame is (100, 100),
    // 808 × 634.
    const juce::Rectangle<int> frame (x - (int) extents[0], y - (int) extents[2],
                                      attributes.width + (int) (extents[0] + extents[1]),
                                      attributes.height + (int) (extents[2] + extents[3]));
    const auto& displays = juce::Desktop::getInstance().getDisplays();
    return Placed { displays.physicalToLogical (frame), displays.physicalToLogical (inside) };
}

void WindowFrame::moveTo (const juce::Component& window, juce::Point<int> topLeft)
{
    // Sends the framework's current size along with the new place.
    place (window, window.getBounds().withPosition (topLeft));
}

void WindowFrame::place (const juce::Component& window, juce::Rectangle<int> bounds)
{
    auto* display = connection.get();
    const auto handle = (::Window) window.getWindowHandle();

    if (display == nullptr || handle == 0)
        return;

    // A framed window's requested place is its frame's, as the window's default gravity has it.
    const auto physical = juce::Desktop::getInstance().getDisplays().logicalToPhysical (bounds);
    // X refuses a width or height of 0.
    XMoveResizeWindow (display, handle, physical.getX(), physical.getY(), (unsigned int) juce::jmax (1, physical.getWidth()),
                       (unsigned int) juce::jmax (1, physical.getHeight()));
    XFlush (display);
}
} // namespace orbantis::platform
