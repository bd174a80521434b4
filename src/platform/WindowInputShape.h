#pragma once

#include <juce_graphics/juce_graphics.h>

#include <memory>
#include <vector>

namespace orbantis::platform
{
// Decides whether a top-level window takes mouse input or lets every click fall through to
// whatever lies below it. The main desktop window flips this as the pointer moves between the
// things its editor draws and its empty, transparent areas.
//
// Linux form: the window's input region of the X Shape extension, set empty to let clicks
// through and reset to the window's whole area to accept them again. Works on its own
// connection to the X server; the window is named by its native handle (the X window id).
class WindowInputShape
{
public:
    explicit WindowInputShape (void* nativeWindowHandle);
    ~WindowInputShape();

    // False, with the reason, when the X server or the Shape extension is not there; the
    // window then keeps taking mouse input.
    bool setIgnoresMouseClicks (bool shouldIgnore, juce::String& error);

    // The input region as the X server holds it now, in window coordinates (one rectangle
    // covering the window when it accepts clicks everywhere, none when it ignores them).
    // Empty as well when the server cannot be asked.
    std::vector<juce::Rectangle<int>> getInputRegion() const;

private:
    struct Connection;

    unsigned long window = 0;
    std::unique_ptr<Connection> connection;

    JUCE_DECLARE_NON_COPYABLE (WindowInputShape)
};
} // namespace orbantis::platform
