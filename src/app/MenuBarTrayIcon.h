#pragma once

#include <juce_gui_basics/juce_gui_basics.h>
#include <juce_gui_extra/juce_gui_extra.h>

#include <map>

namespace orbantis
{
// Shows the application's menu bar from an icon in the desktop's system tray, since Linux
// desktops have no global menu bar: a click on the icon opens one popup that holds every
// menu of the model as a sub-menu, built afresh from the model each time, and a chosen item
// goes back to the model with the index of the menu it came from. The application object
// creates it once the main window stands, when the desktop has a system tray.
class MenuBarTrayIcon : public juce::SystemTrayIconComponent
{
public:
    static constexpr int iconSizePixels = 22;

    // model: not owned; must outlive the icon.
    explicit MenuBarTrayIcon (juce::MenuBarModel& model);

    // The model's menus as sub-menus of one popup, with the menu index of every item id
    // found in them, however deeply nested.
    struct CombinedMenu
    {
        juce::PopupMenu menu;
        std::map<int, int> menuIndexOfItem;
    };

    static CombinedMenu buildCombinedMenu (juce::MenuBarModel& model);

    // Hands a chosen item to the model with the index of its menu; 0 (nothing chosen) and
    // ids the menu did not hold do nothing.
    static void handleChoice (juce::MenuBarModel& model, const CombinedMenu& shown, int itemId);

    void mouseDown (const juce::MouseEvent&) override;

private:
    static juce::Image makeIconImage();

    juce::MenuBarModel& model;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MenuBarTrayIcon)
};
} // namespace orbantis
