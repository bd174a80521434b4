#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace orbantis
{
// Makes a window's platform window again (addToDesktop with other style flags, as a compositor
// that comes or goes asks of a see-through window) on a message of its own, never while a
// frame tick runs.
//
// The framework runs the frame ticks (FrameTimer) from a window's redraw clock while it walks
// that window's listeners, and paints through the window after them: a tick that made the
// window again there would leave the framework going on with the platform window it deleted.
// A request is carried out by a message posted for it; where that message comes in a message
// loop run inside a frame tick, it waits until no tick runs.
//
// The window owns it, and stops it with it; message thread only.
class WindowRemake : private juce::AsyncUpdater,
                     private juce::Timer
{
public:
    // remake makes the window again where that is still wanted when the message comes.
    explicit WindowRemake (std::function<void()> remake);
    ~WindowRemake() override;

    // Asks for the remake; the requests made before it comes make it once.
    void request();
    bool isPending() const;

private:
    void handleAsyncUpdate() override;
    void timerCallback() override;

    std::function<void()> remake;

    JUCE_DECLARE_NON_COPYABLE (WindowRemake)
};
} // namespace orbantis
