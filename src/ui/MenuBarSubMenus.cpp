/*
 * Copies a menu-bar model's menus into sub-menus of a popup and sends chosen items back to that
 * model. appendTo asks the model for its menus one at a time, forwardingCopy rebuilds each with
 * its nested menus, and the callback attached to the selectable items posts the choice to the
 * message queue.
 */
#include "ui/MenuBarSubMenus.h"

namespace orbantis
{
namespace
{
// Hands the item to the model after the popup has closed, and keeps the id from the popup's
// own result callback.
class ForwardToModel final : public juce::PopupMenu::CustomCallback
{
public:
    ForwardToModel (juce::MenuBarModel& modelToCall, int itemIdToSend, int menuIndexToSend)
        : model (&modelToCall), itemId (itemIdToSend), menuIndex (menuIndexToSend)
    {
    }

    bool menuItemTriggered() override
    {
        // The members are captured by value because the popup, and this callback with it, may be
        // gone when the message runs.
        juce::MessageManager::callAsync ([model = model, itemId = itemId, menuIndex = menuIndex]
        {
            model->menuItemSelected (itemId, menuIndex);
        });
        return false;
    }

private:
    juce::MenuBarModel* model;
    int itemId, menuIndex;
};

juce::PopupMenu forwardingCopy (const juce::PopupMenu& menu, juce::MenuBarModel& model, int menuIndex)
{
    juce::PopupMenu copy;

    for (juce::PopupMenu::MenuItemIterator items (menu); items.next();)
    {
        auto item = items.getItem();

        // An item that opens a sub-menu gets no callback itself; the recursion reaches its
        // children. Separators, section headers and items with id 0 cannot be chosen and are
        // copied unchanged.
        if (item.subMenu != nullptr)
            item.subMenu = std::make_unique<juce::PopupMenu> (forwardingCopy (*item.subMenu, model, menuIndex));
        else if (item.itemID != 0 && ! item.isSeparator && ! item.isSectionHeader)
            item.customCallback = new ForwardToModel (model, item.itemID, menuIndex);

        copy.addItem (std::move (item));
    }

    return copy;
}
} // namespace

void MenuBarSubMenus::appendTo (juce::PopupMenu& popup, juce::MenuBarModel& model)
{
    const auto names = model.getMenuBarNames();

    for (int index = 0; index < names.size(); ++index)
        popup.addSubMenu (names[index], forwardingCopy (model.getMenuForIndex (index, names[index]), model, index));
}

juce::PopupMenu MenuBarSubMenus::build (juce::MenuBarModel& model)
{
    juce::PopupMenu popup;
    appendTo (popup, model);
    return popup;
}

juce::MenuBarModel* MenuBarSubMenus::applicationModel()
{
    return dynamic_cast<juce::MenuBarModel*> (juce::JUCEApplicationBase::getInstance());
}
} // namespace orbantis
