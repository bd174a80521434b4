#include "app/MenuBarTrayIcon.h"

#include "ui/OrbantisLookAndFeel.h"

#include <memory>

namespace orbantis
{
MenuBarTrayIcon::MenuBarTrayIcon (juce::MenuBarModel& modelToShow)
    : model (modelToShow)
{
    setSize (iconSizePixels, iconSizePixels);
    setIconImage (makeIconImage(), {});
    setIconTooltip ("ORBANTIS");
}

MenuBarTrayIcon::CombinedMenu MenuBarTrayIcon::buildCombinedMenu (juce::MenuBarModel& menuModel)
{
    CombinedMenu combined;
    const auto names = menuModel.getMenuBarNames();

    for (int index = 0; index < names.size(); ++index)
    {
        const auto menu = menuModel.getMenuForIndex (index, names[index]);

        for (juce::PopupMenu::MenuItemIterator items (menu, true); items.next();)
            if (const auto id = items.getItem().itemID; id != 0)
                combined.menuIndexOfItem.emplace (id, index);

        combined.menu.addSubMenu (names[index], menu);
    }

    return combined;
}

void MenuBarTrayIcon::handleChoice (juce::MenuBarModel& menuModel, const CombinedMenu& shown, int itemId)
{
    if (itemId == 0)
        return;

    if (const auto found = shown.menuIndexOfItem.find (itemId); found != shown.menuIndexOfItem.end())
        menuModel.menuItemSelected (itemId, found->second);
}

void MenuBarTrayIcon::mouseDown (const juce::MouseEvent&)
{
    auto shown = std::make_shared<CombinedMenu> (buildCombinedMenu (model));
    juce::Component::SafePointer<MenuBarTrayIcon> self (this);

    shown->menu.showMenuAsync (juce::PopupMenu::Options().withMousePosition(), [self, shown] (int itemId)
    {
        if (self != nullptr)
            handleChoice (self->model, *shown, itemId);
    });
}

juce::Image MenuBarTrayIcon::makeIconImage()
{
    // A paper disc with an ink ring and a pink level dot, drawn so that no image file is needed.
    juce::Image image (juce::Image::ARGB, iconSizePixels, iconSizePixels, true);
    juce::Graphics g (image);
    const auto bounds = image.getBounds().toFloat().reduced (1.5f);

    g.setColour (OrbantisLookAndFeel::bgPaper);
    g.fillEllipse (bounds);
    g.setColour (OrbantisLookAndFeel::ink);
    g.drawEllipse (bounds, 2.0f);
    g.setColour (OrbantisLookAndFeel::accentPink);
    g.fillEllipse (bounds.withSizeKeepingCentre (7.0f, 7.0f));
    return image;
}
} // namespace orbantis
