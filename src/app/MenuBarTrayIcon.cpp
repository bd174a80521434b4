#include "app/MenuBarTrayIcon.h"

#include "app/settings/SettingsFile.h"
#include "ui/MenuBarSubMenus.h"
#include "ui/OrbantisLookAndFeel.h"

namespace orbantis
{
MenuBarTrayIcon::MenuBarTrayIcon (juce::MenuBarModel& modelToShow)
    : model (modelToShow),
      icon (makeIconImage, SettingsFile::applicationName)
{
    icon.onClick = [this] (juce::Rectangle<int> area) { showMenu (area); };
}

void MenuBarTrayIcon::showMenu (juce::Rectangle<int> iconScreenArea)
{
    // A click on the icon makes this the active application, as a click on a window of ours
    // would: the framework closes a popup at once while another program holds the focus, and
    // the icon's own window is not one of the framework's.
    for (int i = 0; i < juce::ComponentPeer::getNumPeers(); ++i)
    {
        if (auto* peer = juce::ComponentPeer::getPeer (i); peer != nullptr && peer->getComponent().isShowing())
        {
            peer->grabFocus();
            break;
        }
    }

    MenuBarSubMenus::build (model).showMenuAsync (juce::PopupMenu::Options().withTargetScreenArea (iconScreenArea));
}

juce::Image MenuBarTrayIcon::makeIconImage (int sizePixels)
{
    // A paper disc with an ink ring and a pink level dot, drawn so that no image file is needed.
    const auto size = juce::jmax (8, sizePixels);
    juce::Image image (juce::Image::ARGB, size, size, true);
    juce::Graphics g (image);
    const auto scale = (float) size / (float) platform::SystemTrayIcon::minimumSizePixels;
    const auto bounds = image.getBounds().toFloat().reduced (1.5f * scale);

    g.setColour (OrbantisLookAndFeel::bgPaper);
    g.fillEllipse (bounds);
    g.setColour (OrbantisLookAndFeel::ink);
    g.drawEllipse (bounds, 2.0f * scale);
    g.setColour (OrbantisLookAndFeel::accentPink);
    g.fillEllipse (bounds.withSizeKeepingCentre (7.0f * scale, 7.0f * scale));
    return image;
}
} // namespace orbantis
