#include "platform/DesktopWindowOrder.h"

#include "platform/X11Connection.h"

#include <X11/Xutil.h>
#include <X11/extensions/shape.h>

#include <algorithm>

namespace orbantis::platform
{
namespace
{
// The X server as the ordering asks it, with whether it has the Shape extension.
struct Server
{
    Display* display = nullptr;
    bool hasShape = false;
};

Server getServer()
{
    static CurrentDisplayConnection connection;
    static bool hasShape = false;
    bool reopened = false;
    auto* display = connection.get (&reopened);

    if (reopened)
    {
        int eventBase = 0, errorBase = 0;
        hasShape = display != nullptr && XShapeQueryExtension (display, &eventBase, &errorBase);
    }

    return { display, hasShape };
}

// The windows followServer orders, in the framework's order back to front: visible (also when
// minimised, which the framework does not tell apart), with a platform window that takes the
// pointer at all (a drop shadow takes none).
std::vector<juce::Component*> orderedWindows()
{
    std::vector<juce::Component*> windows;
    auto& desktop = juce::Desktop::getInstance();

    for (int i = 0; i < desktop.getNumComponents(); ++i)
        if (auto* window = desktop.getComponent (i); window != nullptr && window->isVisible())
            if (auto* peer = window->getPeer(); peer != nullptr && (peer->getStyleFlags() & juce::ComponentPeer::windowIgnoresMouseClicks) == 0)
                windows.push_back (window);

    return windows;
}

// The child of the root window that holds `window` (the window manager's frame around it, or the
// window itself when nothing frames it); 0 when the server does not know it.
::Window topLevelOf (Display* display, ::Window window)
{
    for (int depth = 0; window != 0 && depth < 64; ++depth)
    {
        ::Window root = 0, parent = 0, *children = nullptr;
        unsigned int count = 0;

        if (XQueryTree (display, window, &root, &parent, &children, &count) == 0)
            return 0;

        if (children != nullptr)
            XFree (children);

        if (parent == root)
            return window;

        window = parent;
    }

    return 0;
}

bool letsEveryClickThrough (const Server& server, ::Window window)
{
    if (! server.hasShape)
        return false;

    int count = 0, ordering = 0;
    auto* rectangles = XShapeGetRectangles (server.display, window, ShapeInput, &count, &ordering);

    if (rectangles != nullptr)
        XFree (rectangles);

    return count == 0;
}

// Each window with its place in the server's stacking (-1: behind everything), back to front in
// the framework's order; empty when the server cannot be asked.
std::vector<std::pair<juce::Component*, int>> placesOnServer()
{
    const auto server = getServer();

    if (server.display == nullptr)
        return {};

    ::Window root = 0, parent = 0, *children = nullptr;
    unsigned int count = 0;

    if (XQueryTree (server.display, DefaultRootWindow (server.display), &root, &parent, &children, &count) == 0)
        return {};

    const std::vector<::Window> stacking (children, children + count); // bottom to top

    if (children != nullptr)
        XFree (children);

    std::vector<std::pair<juce::Component*, int>> places;

    for (auto* window : orderedWindows())
    {
        auto* peer = window->getPeer();
        const auto id = (::Window) (juce::pointer_sized_uint) peer->getNativeHandle();

        // A minimised window takes no press, wherever it is stacked.
        if (peer->isMinimised())
        {
            places.emplace_back (window, -1);
            continue;
        }

        const auto found = std::find (stacking.begin(), stacking.end(), topLevelOf (server.display, id));

        // Not mapped yet: it keeps its place in the framework's order.
        if (found == stacking.end())
            continue;

        places.emplace_back (window, letsEveryClickThrough (server, id) ? -1 : (int) (found - stacking.begin()));
    }

    return places;
}
} // namespace

std::vector<juce::Component*> DesktopWindowOrder::getServerOrder()
{
    auto places = placesOnServer();
    std::stable_sort (places.begin(), places.end(), [] (const auto& a, const auto& b) { return a.second < b.second; });

    std::vector<juce::Component*> windows;

    for (const auto& place : places)
        windows.push_back (place.first);

    return windows;
}

std::vector<juce::Component*> DesktopWindowOrder::getFrameworkOrder()
{
    return orderedWindows();
}

void DesktopWindowOrder::followServer()
{
    // Bringing a window to the front runs its callbacks, which may ask again.
    static bool following = false;

    if (following)
        return;

    const juce::ScopedValueSetter<bool> busy (following, true);
    const auto wanted = getServerOrder();
    std::vector<juce::Component*> current;

    for (auto* window : orderedWindows())
        if (std::find (wanted.begin(), wanted.end(), window) != wanted.end())
            current.push_back (window);

    // The windows from the first one out of place on are brought to the front in the wanted
    // order; the framework puts each at the front of its own kind (on top of all others or not).
    const auto firstOutOfPlace = std::mismatch (wanted.begin(), wanted.end(), current.begin(), current.end()).first;
    std::vector<juce::Component::SafePointer<juce::Component>> toBringForward (firstOutOfPlace, wanted.end());

    for (auto& window : toBringForward)
        if (window != nullptr)
            if (auto* peer = window->getPeer())
                peer->handleBroughtToFront();
}

bool DesktopWindowOrder::isAnyWindowOnTop()
{
    auto& desktop = juce::Desktop::getInstance();

    for (int i = 0; i < desktop.getNumComponents(); ++i)
        if (auto* window = desktop.getComponent (i); window != nullptr && window->isShowing() && window->isAlwaysOnTop())
            return true;

    return false;
}
} // namespace orbantis::platform
