#include "platform/EmbeddedViewCalls.h"

#include <juce_gui_basics/juce_gui_basics.h>
#include <juce_gui_extra/juce_gui_extra.h>

#include <X11/Xlib.h>

#include <functional>
#include <utility>

// The framework's own (C++ linkage, named as the linker knows them).
bool realHandleXEmbedEvent (juce::ComponentPeer* peer, void* event) __asm__ ("__real__ZN4juce22juce_handleXEmbedEventEPNS_13ComponentPeerEPv");
bool realCallAsync (std::function<void()> function) __asm__ ("__real__ZN4juce14MessageManager9callAsyncESt8functionIFvvEE");
bool wrapHandleXEmbedEvent (juce::ComponentPeer* peer, void* event) __asm__ ("__wrap__ZN4juce22juce_handleXEmbedEventEPNS_13ComponentPeerEPv");
bool wrapCallAsync (std::function<void()> function) __asm__ ("__wrap__ZN4juce14MessageManager9callAsyncESt8functionIFvvEE");

namespace orbantis::platform
{
namespace
{
// The window whose ConfigureNotify the framework is handing to its embeddings on this thread.
thread_local ::Window configuredWindow = 0;
int droppedCalls = 0;

juce::ComponentPeer* peerOf (::Window window)
{
    for (int i = juce::ComponentPeer::getNumPeers(); --i >= 0;)
        if (auto* peer = juce::ComponentPeer::getPeer (i); peer != nullptr && (::Window) peer->getNativeHandle() == window)
            return peer;

    return nullptr;
}

bool belongsToAPeer (::Window window)
{
    return peerOf (window) != nullptr;
}

// The framework's LV2 host takes a view of this size or less for one with no size.
constexpr int kUnsizedViewPixels = 10;

// The framework's embedding of a foreign window that sits itself in a window of the framework's
// own, held by a second embedding (its LV2 host's form: the plug-in's window sits in the inner
// embedding) learns its window's size only when it hears that the window was reparented; every
// later ConfigureNotify of the window goes to the outer embedding. Heard while the window still
// had a size of nothing (1 x 1, from its making, or from the inner embedding's own size before
// it had one; seen on a busy machine), the inner embedding keeps that size and shrinks the
// plug-in's window to it for good: the editor shows nothing of the plug-in's UI. An embedding
// with no size takes the size the outer embedding gives its window; one with a size keeps it.
void sizeAnUnsizedEmbedding (const XConfigureEvent& configured)
{
    auto* peer = configured.window == configured.event ? peerOf (configured.window) : nullptr;

    if (peer == nullptr || dynamic_cast<juce::XEmbedComponent*> (&peer->getComponent()) == nullptr)
        return;

    auto& embedding = peer->getComponent();
    const auto scale = peer->getPlatformScaleFactor() * (double) embedding.getDesktopScaleFactor();
    const auto width = juce::roundToInt (configured.width / scale);
    const auto height = juce::roundToInt (configured.height / scale);

    if ((embedding.getWidth() <= kUnsizedViewPixels || embedding.getHeight() <= kUnsizedViewPixels)
        && width > kUnsizedViewPixels && height > kUnsizedViewPixels)
        embedding.setSize (width, height);
}
} // namespace

int EmbeddedViewCalls::getDroppedCount() noexcept
{
    return droppedCalls;
}
} // namespace orbantis::platform

bool wrapHandleXEmbedEvent (juce::ComponentPeer* peer, void* event)
{
    using namespace orbantis::platform;
    const auto* xEvent = static_cast<const XEvent*> (event);

    // Only an embedding of one of the framework's own windows queues such a call; the calls made
    // for a foreign window (the plug-in's) pass through.
    if (xEvent == nullptr || xEvent->type != ConfigureNotify || ! belongsToAPeer (xEvent->xany.window))
        return realHandleXEmbedEvent (peer, event);

    const auto outer = std::exchange (configuredWindow, xEvent->xany.window);
    const auto handled = realHandleXEmbedEvent (peer, event);
    configuredWindow = outer;

    // Taken by the embedding that holds the window: the window's own component never hears it.
    if (handled)
        sizeAnUnsizedEmbedding (xEvent->xconfigure);

    return handled;
}

bool wrapCallAsync (std::function<void()> function)
{
    using namespace orbantis::platform;

    if (configuredWindow == 0)
        return realCallAsync (std::move (function));

    return realCallAsync ([window = configuredWindow, call = std::move (function)]
                          {
                              if (belongsToAPeer (window))
                                  call();
                              else
                                  ++droppedCalls;
                          });
}
