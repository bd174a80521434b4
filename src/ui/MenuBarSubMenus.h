#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace orbantis
{
// The menus of a menu-bar model as sub-menus of a popup, for desktops without a global menu
// bar: the tray icon's popup and the settings popup carry them. Every sub-menu is built afresh
// from the model, with the model's item ids, texts, ticks and enabled states; a chosen item
// goes back to the model (menuItemSelected with the index of its menu) from a message of its
// own, and the popup's own result callback receives 0 for it, so that a popup may hold items
// of its own whose ids the model also uses.
struct MenuBarSubMenus
{
    // model: not owned; must outlive every popup built from it.
    static void appendTo (juce::PopupMenu& popup, juce::MenuBarModel& model);

    // The same popup on its own.
    static juce::PopupMenu build (juce::MenuBarModel& model);

    // The running application object when it is a menu-bar model, else nullptr.
    static juce::MenuBarModel* applicationModel();
};
} // namespace orbantis
