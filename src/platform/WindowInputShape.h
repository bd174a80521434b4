#pragma once

#include <juce_graphics/juce_graphics.h>

#include <memory>
#include <optional>
#include <vector>

namespace orbantis::platform
{
// Decides whether a top-level window takes mouse input or lets every click fall through to
// whatever lies below it, and which part of it shows at all. The main desktop window flips the
// first as the pointer moves between the things its editor draws and its empty, transparent
// areas; where no compositor shows the desktop through its transparent areas, it cuts itself
// to what its editor draws while it spans all displays.
//
// Linux form: the window's input and bounding regions of the X Shape extension. The input
// region is set empty to let clicks through and reset to the window's whole area to accept
// them again; the bounding region is set to the shown rectangles and reset to show the whole
// window. Works on its own connection to the X server, but for the bounding region (see
// setShownRegion); the window is named by its native handle (the X window id).
class WindowInputShape
{
public:
    explicit WindowInputShape (void* nativeWindowHandle);
    ~WindowInputShape();

    // False, with the reason, when the X server or the Shape extension is not there; the
    // window then keeps taking mouse input.
    bool setIgnoresMouseClicks (bool shouldIgnore, juce::String& error);

    // Sets the input region to the rectangles of `region` (window coordinates): the window takes
    // presses there and lets every other one fall through, wherever the pointer was before.
    // False, with the reason, as for setIgnoresMouseClicks.
    bool setInputRegion (const juce::RectangleList<int>& region, juce::String& error);

    // The input region as the X server holds it now, in window coordinates (one rectangle
    // covering the window when it accepts clicks everywhere, none when it ignores them).
    // Empty as well when the server cannot be asked.
    std::vector<juce::Rectangle<int>> getInputRegion() const;

    // Cuts the window to the rectangles of `region` (window coordinates): outside them it shows
    // nothing and takes no pointer, and what lies below shows through. Nothing gives the window
    // its whole area back. False, with the reason, as for setIgnoresMouseClicks. The cut is
    // queued on the framework's own connection (when it has one) and reaches the server with the
    // next picture the framework sends of the window: set it while that picture is painted.
    bool setShownRegion (const std::optional<juce::RectangleList<int>>& region, juce::String& error);

    // Sends what waits on the framework's connection (cuts and the pictures after them) to the
    // X server and returns once it has handled it: the server's cut then is the one of the last
    // picture painted. Message thread only.
    static void sendQueuedShownRegions();

    // The bounding region as the X server holds it now, in window coordinates (one rectangle
    // covering the window when all of it shows). Empty as well when the server cannot be asked.
    std::vector<juce::Rectangle<int>> getShownRegion() const;

private:
    struct Connection;

    bool canShape (juce::String& error) const;
    std::vector<juce::Rectangle<int>> getRegion (int kind) const;

    unsigned long window = 0;
    std::unique_ptr<Connection> connection;

    JUCE_DECLARE_NON_COPYABLE (WindowInputShape)
};
} // namespace orbantis::platform
