#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <map>
#include <memory>

namespace orbantis::platform
{
// Gives every window of the program on the desktop its name as the title that taskbars and
// window lists read, including those that read only the desktop's own title property. The
// application object owns one while it runs; message thread only.
//
// Linux form: _NET_WM_NAME (UTF8_STRING) on each top-level X window, beside the WM_NAME the
// framework sets; looked at a few times a second, written when a window or its name is new.
class DesktopWindowTitles : private juce::Timer
{
public:
    DesktopWindowTitles();
    ~DesktopWindowTitles() override;

    // Titles the windows now (the timer does it otherwise).
    void update();

private:
    void timerCallback() override;

    struct Connection;

    std::unique_ptr<Connection> connection;
    std::map<void*, juce::String> titled; // native handle -> the title written on it

    JUCE_DECLARE_NON_COPYABLE (DesktopWindowTitles)
};
} // namespace orbantis::platform
