#include "platform/EmbeddedViewCalls.h"

#include <juce_gui_basics/juce_gui_basics.h>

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

bool belongsToAPeer (::Window window)
{
    for (int i = juce::ComponentPeer::getNumPeers(); --i >= 0;)
        if (auto* peer = juce::ComponentPeer::getPeer (i); peer != nullptr && (::Window) peer->getNativeHandle() == window)
            return true;

    return false;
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
