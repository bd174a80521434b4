#include "platform/ShadowlessWindow.h"

#include "platform/DesktopFeatures.h"
#include "platform/X11Connection.h"

#include <X11/Xatom.h>

namespace orbantis::platform
{
namespace
{
constexpr int kCheckIntervalMilliseconds = 100;
// A fail-safe for a window manager that never makes the frame grow (it keeps the window's size
// or never answers): the growth is given up after this many ticks. A manager that makes it, how
// ever slowly, is waited for.
constexpr int kTicksBeforeTheGrowthIsGivenUp = 300;

// How far around a frame a compositor's drop shadow may reach: xcompmgr's own (a blur of 36 px,
// moved 15 px up and left) with room to spare for a larger radius.
constexpr int kShadowReachPixels = 128;

// xcompmgr repaints only what changes: a shadow it painted before it dropped it (on a busy machine
// it may paint the frame once between the map and the growth) stays on the desktop around the frame.
// The bands around the frame are exposed, so that it paints them again, now without the shadow;
// the frame itself is left out and is not drawn again.
void exposeTheDesktopAround (Display* display, const XWindowAttributes& frame)
{
    constexpr int reach = kShadowReachPixels;
    const int width = frame.width + 2 * frame.border_width, height = frame.height + 2 * frame.border_width;
    const auto outerWidth = (unsigned int) (width + 2 * reach);

    XClearArea (display, frame.root, frame.x - reach, frame.y - reach, outerWidth, (unsigned int) reach, True);
    XClearArea (display, frame.root, frame.x - reach, frame.y + height, outerWidth, (unsigned int) reach, True);
    XClearArea (display, frame.root, frame.x - reach, frame.y, (unsigned int) reach, (unsigned int) height, True);
    XClearArea (display, frame.root, frame.x + width, frame.y, (unsigned int) reach, (unsigned int) height, True);
    XFlush (display);
}

// The ancestor of `window` that is a child of the root window: the window manager's frame, or
// the window itself where nothing framed it. None when the window is gone.
Window outermostWindowOf (Display* display, Window window)
{
    for (;;)
    {
        Window root = None, parent = None;
        Window* children = nullptr;
        unsigned int count = 0;

        if (XQueryTree (display, window, &root, &parent, &children, &count) == 0)
            return None;

        if (children != nullptr)
            XFree (children);

        if (parent == root || parent == None)
            return window;

        window = parent;
    }
}
} // namespace

struct ShadowlessWindow::Connection
{
    X11Connection x11;
    Display* const display = x11.get();
};

ShadowlessWindow::ShadowlessWindow (juce::Component& windowToWatch)
    : window (windowToWatch),
      connection (std::make_unique<Connection>())
{
    if (connection->display == nullptr)
        return;

    // A new platform window (addToDesktop) is announced as a change of the parent hierarchy.
    window.addComponentListener (this);
    watchWhileUnsettled();
}

ShadowlessWindow::~ShadowlessWindow()
{
    stopTimer();

    if (connection->display != nullptr)
        window.removeComponentListener (this);
}

void ShadowlessWindow::watchWhileUnsettled()
{
    auto* peer = window.getPeer();

    if (peer == nullptr || ! window.isVisible() || peer->getNativeHandle() == settledHandle)
        stopTimer();
    else if (! isTimerRunning())
        startTimer (kCheckIntervalMilliseconds);
}

bool ShadowlessWindow::isSettled() const
{
    auto* peer = window.getPeer();
    return peer != nullptr && peer->getNativeHandle() == settledHandle;
}

void ShadowlessWindow::timerCallback()
{
    auto* peer = window.getPeer();

    if (peer == nullptr || ! window.isVisible() || peer->getNativeHandle() == settledHandle)
    {
        stopTimer();
        return;
    }

    if (peer->getNativeHandle() != handleInHand)
    {
        handleInHand = peer->getNativeHandle();
        grown = {};
    }

    if (settle (*peer))
    {
        settledHandle = handleInHand;
        stopTimer();
    }
}

bool ShadowlessWindow::settle (juce::ComponentPeer& peer)
{
    // A window destroyed meanwhile only makes these requests fail; the framework's X error
    // handler lets such errors pass.
    auto* display = connection->display;
    const auto handle = (Window) (juce::pointer_sized_uint) peer.getNativeHandle();
    const auto frame = outermostWindowOf (display, handle);
    XWindowAttributes frameAttributes {}, own {};

    if (frame == None || XGetWindowAttributes (display, frame, &frameAttributes) == 0
        || frameAttributes.map_state != IsViewable || XGetWindowAttributes (display, handle, &own) == 0)
        return false;

    // The framework moves and sizes the window with the size it last knew, so it must know the
    // size the server has before the size is changed under it, and again before the window counts
    // as seen to: a move that carries the grown size would otherwise keep it grown. It knows sizes
    // in its own units, which may be larger than the server's pixels.
    const auto scale = peer.getPlatformScaleFactor();
    const auto inFrameworkUnits = [scale] (int pixels) { return juce::roundToInt (pixels / scale); };
    const auto known = peer.getBounds();
    const bool frameworkAgrees = inFrameworkUnits (own.width) == known.getWidth() && inFrameworkUnits (own.height) == known.getHeight();

    if (grown.has_value())
    {
        const auto restore = [&]
        {
            XResizeWindow (display, handle, (unsigned int) own.width, (unsigned int) grown->windowHeight);
            XFlush (display);
        };
        const bool stillGrown = own.height != grown->windowHeight
                                && inFrameworkUnits (own.height) == inFrameworkUnits (grown->windowHeight + 1);

        // The second step: the frame has grown, so the compositor has dropped its shadow; the
        // window gets its size back, unless the application has given it another size meanwhile.
        // Not before, however long a busy window manager takes: one that finds both requests
        // queued may merge them into one that changes nothing (openbox does). A window still at
        // its old size (the growth given up) is asked too.
        if (! grown->restoreAsked)
        {
            if ((frameAttributes.height == grown->frameHeight && ++grown->ticksWaited < kTicksBeforeTheGrowthIsGivenUp) || ! frameworkAgrees)
                return false;

            if (stillGrown || own.height == grown->windowHeight)
                restore();

            grown->restoreAsked = true;
            return false;
        }

        // Seen to once the server and the framework agree on a size other than the grown one. Both
        // at the grown size again: a move the framework made with the grown size it knew then.
        if (stillGrown && frameworkAgrees)
            restore();

        if (! frameworkAgrees || stillGrown)
            return false;

        exposeTheDesktopAround (display, frameAttributes);
        return true;
    }

    // Only a window with an alpha channel can be spared xcompmgr's shadow (and one that has
    // none is about to be made again with one).
    const bool mustGrow = own.depth == 32 && DesktopFeatures::hasCompositor();

    if (mustGrow && ! frameworkAgrees)
        return false;

    const auto shadowAtom = XInternAtom (display, "_COMPTON_SHADOW", False);
    const long none = 0;

    for (const auto target : { handle, frame })
        XChangeProperty (display, target, shadowAtom, XA_CARDINAL, 32, PropModeReplace,
                         reinterpret_cast<const unsigned char*> (&none), 1);

    if (! mustGrow)
    {
        XFlush (display);
        return true;
    }

    // Asked of the window itself, as the window manager sizes the frame with it; one request at
    // a time, since a window manager may merge requests that are queued together.
    XResizeWindow (display, handle, (unsigned int) own.width, (unsigned int) own.height + 1);
    XFlush (display);
    grown = Growth { own.height, frameAttributes.height };
    return false;
}
} // namespace orbantis::platform
