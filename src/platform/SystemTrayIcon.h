#pragma once

#include <juce_graphics/juce_graphics.h>

#include <functional>
#include <memory>

namespace orbantis::platform
{
// An icon docked in the desktop's system tray, for the application's menus.
//
// Linux form: a small X window of our own handed to the tray manager (the owner of the
// _NET_SYSTEM_TRAY_S<screen> selection) with the XEmbed dock request. The window uses the
// visual the tray announces in _NET_SYSTEM_TRAY_VISUAL (a 32-bit one keeps the icon's
// transparent corners), else a 24-bit TrueColor visual whose background is the tray's own
// (ParentRelative) with the icon's transparent pixels left out. It asks for a size of at least
// 22 × 22 and redraws the icon at whatever size the tray gives it. When a tray manager starts
// later or restarts, the icon docks again. Events come from the framework's event loop, on the
// message thread.
class SystemTrayIcon
{
public:
    static constexpr int minimumSizePixels = 22;

    // drawIcon: returns the icon at the given square size (ARGB, transparent where the tray
    // shows through). title: the window's name, which trays show as a tooltip or list entry.
    SystemTrayIcon (std::function<juce::Image (int sizePixels)> drawIcon, const juce::String& title);
    ~SystemTrayIcon();

    // Called on a press of any mouse button on the icon, with the icon's area on the screen.
    std::function<void (juce::Rectangle<int> iconScreenArea)> onClick;

    // Whether a tray manager has taken the icon (its window is a child of another window now).
    bool isDocked() const;

    // The icon's window (an X window id), 0 when no connection to the X server could be made.
    unsigned long getWindowId() const noexcept;

    // The icon's area on the screen.
    juce::Rectangle<int> getScreenArea() const;

    // Handles whatever the X server sent so far (the event loop does this by itself).
    void dispatchPendingEvents();

private:
    struct State;
    std::unique_ptr<State> state;

    JUCE_DECLARE_NON_COPYABLE (SystemTrayIcon)
};
} // namespace orbantis::platform
