// The framework's window-system declarations come with its X headers.
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1
#include <juce_gui_basics/juce_gui_basics.h>
#include <juce_gui_extra/juce_gui_extra.h>

#include "platform/EmbeddedViewClip.h"

#include <vector>

namespace orbantis::platform
{
namespace
{
::Display* frameworkDisplay()
{
    auto* windowSystem = juce::XWindowSystem::getInstanceWithoutCreating();
    return windowSystem != nullptr ? windowSystem->getDisplay() : nullptr;
}

// Compares native handles over the framework's live peers, so an id kept from earlier is
// recognised as gone without asking the X server about it.
bool isAPeersWindow (::Window window)
{
    for (int i = juce::ComponentPeer::getNumPeers(); --i >= 0;)
        if (auto* peer = juce::ComponentPeer::getPeer (i); peer != nullptr && (::Window) peer->getNativeHandle() == window)
            return true;

    return false;
}

std::vector<::Window> childrenOf (::Display* display, ::Window window)
{
    ::Window root = 0, parent = 0;
    ::Window* children = nullptr;
    unsigned int count = 0;

    // A zero status means the query failed, and the caller then sees no children.
    if (XQueryTree (display, window, &root, &parent, &children, &count) == 0)
        return {};

    std::vector<::Window> found (children, children + count);

    if (children != nullptr)
        XFree (children);

    return found;
}

// Moves the drawing children of `from` (the framework's key-focus window takes no drawing and
// stays) into `to`, each at its place.
void moveWindowsInto (::Display* display, ::Window from, ::Window to, ::Window except)
{
    // The server lists children bottom to top and a reparented window goes on top of its new
    // siblings, so moving them in this order keeps their stacking.
    for (const auto child : childrenOf (display, from))
    {
        XWindowAttributes attributes {};

        // The clip is itself a child of the top-level window and cannot be moved into itself,
        // hence `except`; 0 excludes nothing. The old x and y still hold in the new parent because
        // the clip sits at 0, 0 of the top-level window.
        if (child != except && XGetWindowAttributes (display, child, &attributes) != 0 && attributes.c_class == InputOutput)
            XReparentWindow (display, child, to, attributes.x, attributes.y);
    }
}

void placeEmbeddings (juce::Component& component)
{
    if (auto* embedding = dynamic_cast<juce::XEmbedComponent*> (&component))
        embedding->updateEmbeddedBounds();

    for (auto* child : component.getChildren())
        placeEmbeddings (*child);
}
} // namespace

EmbeddedViewClip::~EmbeddedViewClip()
{
    release();
}

void EmbeddedViewClip::release()
{
    auto* display = frameworkDisplay();

    // A clip whose top-level window has gone went with it.
    if (display != nullptr && clip != 0 && isAPeersWindow (topLevel))
    {
        XLockDisplay (display);
        // Children go back to the top-level window first: destroying a window destroys everything
        // inside it, the embedded views included.
        moveWindowsInto (display, clip, topLevel, 0);
        XDestroyWindow (display, clip);
        XFlush (display);
        XUnlockDisplay (display);
    }

    // Forgotten even when nothing was destroyed, so that the next update makes a new clip.
    clip = 0;
    topLevel = 0;
}

void EmbeddedViewClip::update (juce::Component& content, juce::Rectangle<int> area)
{
    auto* peer = content.getPeer();
    auto* display = frameworkDisplay();

    if (peer == nullptr || display == nullptr)
        return;

    const auto window = (::Window) peer->getNativeHandle();

    // The content now sits in another platform window, so the clip in the former one is given up
    // before a new one is made.
    if (window != topLevel)
        release();

    XLockDisplay (display);

    if (clip == 0)
    {
        topLevel = window;
        // X refuses a window of zero size, so it starts at 1 x 1 and stays unmapped until the area
        // is known.
        clip = XCreateWindow (display, window, 0, 0, 1, 1, 0, CopyFromParent, InputOutput, CopyFromParent, 0, nullptr);
    }

    // Up to the area's bottom-right, in the window's pixels as the framework places embeddings.
    const auto scale = peer->getPlatformScaleFactor() * (double) peer->getComponent().getDesktopScaleFactor();
    const auto inWindow = peer->getComponent().getLocalArea (&content, area);
    jassert (inWindow.isEmpty() || inWindow.getPosition() == juce::Point<int>());
    // An area reaching to 400, 300 at a scale of 1.5 gives a clip of 600 x 450 pixels.
    const auto right = juce::roundToInt (inWindow.getRight() * scale);
    const auto bottom = juce::roundToInt (inWindow.getBottom() * scale);

    if (inWindow.isEmpty() || right <= 0 || bottom <= 0)
    {
        // Unmapping hides the views inside as well, which a zero size could not do.
        XUnmapWindow (display, clip);
    }
    else
    {
        XMoveResizeWindow (display, clip, 0, 0, (unsigned int) right, (unsigned int) bottom);
        XMapWindow (display, clip);
    }

    // Repeated on each update to take in views added to the top-level window since the last one;
    // those already in the clip are no longer its direct children.
    moveWindowsInto (display, window, clip, clip);
    XUnlockDisplay (display);

    placeEmbeddings (content);
    // The framework leaves its moves in Xlib's buffer until its next question to the server.
    XFlush (display);
}

juce::Rectangle<int> EmbeddedViewClip::getClipArea() const
{
    auto* display = frameworkDisplay();
    XWindowAttributes attributes {};

    // IsViewable also needs every ancestor mapped, so the result is empty while the top-level
    // window is unmapped.
    if (display == nullptr || clip == 0 || XGetWindowAttributes (display, clip, &attributes) == 0
        || attributes.map_state != IsViewable)
        return {};

    return { attributes.x, attributes.y, attributes.width, attributes.height };
}
} // namespace orbantis::platform
