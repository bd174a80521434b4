#pragma once

#include "platform/SystemTrayIcon.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <optional>

namespace orbantis
{
// Shows the application's menu bar from an icon in the desktop's system tray, since Linux
// desktops have no global menu bar: a click on the icon opens one popup that holds every
// menu of the model as a sub-menu, built afresh from the model each time (MenuBarSubMenus).
// The settings popup carries the same menus, so the tray is a second way in. The application
// object creates it once the main window stands, when the desktop has a system tray.
class MenuBarTrayIcon : private juce::Timer
{
public:
    // model: not owned; must outlive the icon.
    explicit MenuBarTrayIcon (juce::MenuBarModel& model);

    const platform::SystemTrayIcon& getIcon() const noexcept { return icon; }

    // Opens the popup next to the icon's area on the screen (at once, or as soon as the
    // framework has read the focus event of a window of ours that holds the focus already).
    void showMenu (juce::Rectangle<int> iconScreenArea);

    static juce::Image makeIconImage (int sizePixels);

private:
    void openMenu (juce::Rectangle<int> iconScreenArea);
    void timerCallback() override;

    juce::MenuBarModel& model;
    platform::SystemTrayIcon icon;
    std::optional<juce::Rectangle<int>> menuWaitingForFocus;
    juce::uint32 waitingSince = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MenuBarTrayIcon)
};
} // namespace orbantis
