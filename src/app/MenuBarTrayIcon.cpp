#include "app/MenuBarTrayIcon.h"

#include "app/settings/SettingsFile.h"
#include "platform/FrameworkEventQueue.h"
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

namespace
{
// The longest a menu waits for the framework to read a focus event that the server has sent.
constexpr juce::uint32 kFocusEventWaitMs = 2000;
} // namespace

void MenuBarTrayIcon::showMenu (juce::Rectangle<int> iconScreenArea)
{
    // A click on the icon makes this the active application, as a click on a window of ours
    // would: the framework closes a popup at once while another program holds the focus, and
    // the icon's own window is not one of the framework's.
    bool ownWindowFocused = false;

    for (int i = 0; i < juce::ComponentPeer::getNumPeers(); ++i)
    {
        if (auto* peer = juce::ComponentPeer::getPeer (i); peer != nullptr && peer->getComponent().isShowing())
        {
            peer->grabFocus();
            ownWindowFocused = peer->isFocused();
            break;
        }
    }

    // A window of ours that holds the focus already (the window manager has just given it) is
    // left alone by grabFocus, and the framework counts the application active only once it has
    // read that window's focus event, which may wait unread in its queue: a menu opened before
    // then would close itself at its first look. The menu opens once the event has been read.
    if (ownWindowFocused && ! juce::Process::isForegroundProcess())
    {
        platform::FrameworkEventQueue::handleWaitingEvents();
        menuWaitingForFocus = iconScreenArea;
        waitingSince = juce::Time::getMillisecondCounter();
        startTimer (5);
        return;
    }

    openMenu (iconScreenArea);
}

void MenuBarTrayIcon::timerCallback()
{
    if (! menuWaitingForFocus.has_value())
    {
        stopTimer();
        return;
    }

    if (! juce::Process::isForegroundProcess())
        platform::FrameworkEventQueue::handleWaitingEvents();

    if (juce::Process::isForegroundProcess() || juce::Time::getMillisecondCounter() - waitingSince > kFocusEventWaitMs)
    {
        stopTimer();
        const auto area = *menuWaitingForFocus;
        menuWaitingForFocus.reset();
        openMenu (area);
    }
}

void MenuBarTrayIcon::openMenu (juce::Rectangle<int> iconScreenArea)
{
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
