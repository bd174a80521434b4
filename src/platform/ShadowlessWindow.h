#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>
#include <optional>

namespace orbantis::platform
{
// Keeps a compositor from drawing a drop shadow around a window that draws its own outline
// over the desktop (the main window with its mascot and cards, the meter strip). Follows the
// window's platform window when it is made again. The window owns it; message thread only.
// It looks at the window a few times a second only until the current platform window is seen
// to, and again when the window gets a new one or is shown.
//
// Linux form, once the window manager has framed and mapped the window:
//  - _COMPTON_SHADOW = 0 on the window and on its frame, the top-level window that the
//    compositor sees (picom reads it there);
//  - under a compositor, the window (and with it the frame) grows by a pixel and, once the frame
//    has changed, gets its size back: xcompmgr keeps the shadow it made for a frame that was
//    sized before it was mapped, when it still took the frame for an opaque one, until the
//    frame's size changes; it makes none for a frame with an alpha channel. A size the
//    application gives the window meanwhile stays, and the window counts as seen to only once
//    the server and the framework agree on its size and it is not the grown one. Then the
//    desktop around the frame is exposed: xcompmgr may have painted the shadow before it
//    dropped it, and paints again only what it is told has changed.
class ShadowlessWindow : private juce::Timer,
                         private juce::ComponentListener
{
public:
    explicit ShadowlessWindow (juce::Component& window);
    ~ShadowlessWindow() override;

    // Whether the current platform window has been seen to (tests wait for it).
    bool isSettled() const;

private:
    void timerCallback() override;
    bool settle (juce::ComponentPeer& peer);
    void watchWhileUnsettled();

    void componentParentHierarchyChanged (juce::Component&) override { watchWhileUnsettled(); }
    void componentVisibilityChanged (juce::Component&) override { watchWhileUnsettled(); }

    struct Connection;

    // The size change under way: the heights before it, and whether the size has been asked back.
    struct Growth
    {
        int windowHeight = 0, frameHeight = 0;
        int ticksWaited = 0;
        bool restoreAsked = false;
    };

    juce::Component& window;
    std::unique_ptr<Connection> connection;
    void* settledHandle = nullptr;
    void* handleInHand = nullptr; // the platform window being seen to
    std::optional<Growth> grown;

    JUCE_DECLARE_NON_COPYABLE (ShadowlessWindow)
};
} // namespace orbantis::platform
