#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <map>
#include <memory>
#include <vector>

namespace orbantis::platform
{
// Gives every window of the program on the desktop its name as the title that taskbars and
// window lists read, including those that read only the desktop's own title property. The
// application object owns one while it runs; message thread only.
//
// Linux form: _NET_WM_NAME (UTF8_STRING) on each top-level X window, beside the WM_NAME the
// framework sets; written when a window or its name is new. A connection of its own hears of
// new top-level windows on the root window, and each window of the program tells of its new
// name or new platform window; the windows are looked at only then.
class DesktopWindowTitles : private juce::ComponentListener
{
public:
    DesktopWindowTitles();
    ~DesktopWindowTitles() override;

    // Titles the windows now (the desktop's events make it happen otherwise).
    void update();

private:
    void readEvents();

    void componentNameChanged (juce::Component&) override { update(); }
    void componentParentHierarchyChanged (juce::Component&) override { update(); }

    struct Connection;

    std::unique_ptr<Connection> connection;
    std::map<void*, juce::String> titled; // native handle -> the title written on it
    std::vector<juce::Component::SafePointer<juce::Component>> listenedTo; // windows whose changes are heard

    JUCE_DECLARE_NON_COPYABLE (DesktopWindowTitles)
};
} // namespace orbantis::platform
