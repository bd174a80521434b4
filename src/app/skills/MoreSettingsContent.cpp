/*
 * Assembles the dialog's pages once, in the constructor, and then only paints the background and
 * stretches the tabs over the whole area. The pages belong to this class and the tab component
 * merely shows them. Whether a device manager was passed decides for the dialog's lifetime if
 * there is an audio page.
 */
#include "app/skills/MoreSettingsContent.h"

#include "platform/DeferredJackScan.h"
#include "ui/OrbantisLookAndFeel.h"

namespace orbantis
{
MoreSettingsContent::MoreSettingsContent (juce::AudioDeviceManager* deviceManager, const SkillLoadout& loadout)
    : tabs (std::make_unique<juce::TabbedComponent> (juce::TabbedButtonBar::TabsAtTop))
{
    if (deviceManager != nullptr)
    {
        platform::DeferredJackScan::complete (*deviceManager);
        // Offers up to 256 input channels and no outputs, hides the MIDI lists and shows channels
        // as stereo pairs.
        deviceSelector = std::make_unique<juce::AudioDeviceSelectorComponent> (*deviceManager, 0, 256, 0, 0, false,
                                                                               false, true, false);
        deviceSelector->setOpaque (false);
        // The final false keeps the tab component from deleting the page, which the unique_ptr
        // owns.
        tabs->addTab (kAudioInputTabName, juce::Colours::transparentBlack, deviceSelector.get(), false);
    }

    skillTree = std::make_unique<SkillTreeComponent>();
    skillTree->loadCentreImage();
    skillTree->loadout = loadout;
    tabs->addTab (kSkillsTabName, juce::Colours::transparentBlack, skillTree.get(), false);

    OrbantisLookAndFeel::setTextBackdrop (*this, OrbantisLookAndFeel::TextBackdrop::paper);
    addAndMakeVisible (tabs.get());
    setSize (kWidth, kHeight);
}

MoreSettingsContent::~MoreSettingsContent()
{
    skillTree = nullptr;
    deviceSelector = nullptr;
    tabs = nullptr;
}

void MoreSettingsContent::showTab (bool skillsTab)
{
    // Skills is added last, so its index is 1 with an audio page and 0 without; in the latter case
    // both requests show Skills.
    tabs->setCurrentTabIndex (skillsTab ? tabs->getNumTabs() - 1 : 0);
}

void MoreSettingsContent::paint (juce::Graphics& g)
{
    g.fillAll (OrbantisLookAndFeel::bgPaper);
    OrbantisLookAndFeel::drawBlueprintGrid (g, getLocalBounds().toFloat());
}

void MoreSettingsContent::resized()
{
    tabs->setBounds (getLocalBounds());
}
} // namespace orbantis
