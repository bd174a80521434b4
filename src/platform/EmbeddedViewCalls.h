#pragma once

namespace orbantis::platform
{
// Holds the framework's queued calls for an embedded X window to the window's life.
//
// The framework's embedding of a foreign window (XEmbedComponent, which its LV2 host uses for
// every plug-in's own editor: the plug-in's window sits in a window of the framework's own,
// which sits in the editor) answers a ConfigureNotify of that inner window with a call it
// queues with a plain pointer to the embedding. An editor closed while that call waits in the
// queue has freed the embedding, and the call then runs on freed memory: the process crashes
// at the next dispatch (seen when an editor is closed right after it opened or resized).
//
// The linker routes the framework's hand-over of X events to its embeddings
// (juce_handleXEmbedEvent) and its MessageManager::callAsync through here (--wrap, see
// cmake/OrbantisFramework.cmake). A call queued while a ConfigureNotify of a window is handed
// over runs only if that window still belongs to one of the framework's windows (ComponentPeer)
// when its turn comes: the inner window and the embedding are destroyed together, within one
// message, so a window still there means its embedding is too. Every other call passes through
// untouched.
//
// The same hand-over also gives the inner embedding of that nesting the size of its window when
// it has none (a size the framework can take from the window before the editor has sized it, and
// then keeps, with the plug-in's window shrunk to it).
class EmbeddedViewCalls
{
public:
    // How many queued calls were dropped because their window had gone. Message thread.
    static int getDroppedCount() noexcept;
};
} // namespace orbantis::platform
