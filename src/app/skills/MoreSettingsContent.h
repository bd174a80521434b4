#pragma once

#include "app/skills/SkillTreeComponent.h"

#include <juce_audio_utils/juce_audio_utils.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

namespace orbantis
{
// The content of the "ORBANTIS SETTINGS" dialog: a paper page with the blueprint grid, holding
// two tabs: "Audio Input" (the framework's device selector over the standalone holder's device
// manager) and "Skills" (the skill tree with the editor's loadout). The editor builds it, wires
// the skill tree's onLoadoutChanged and shows it in a dialog window.
class MoreSettingsContent : public juce::Component
{
public:
    static constexpr int kWidth = 520;
    static constexpr int kHeight = 550;
    static constexpr const char* kAudioInputTabName = "Audio Input";
    static constexpr const char* kSkillsTabName = "Skills";

    // Without a device manager (system audio is the source, or there is no holder) the dialog
    // has only the Skills tab. The skill tree starts with `loadout` and its centre picture.
    MoreSettingsContent (juce::AudioDeviceManager* deviceManager, const SkillLoadout& loadout);
    ~MoreSettingsContent() override;

    // The Skills tab, or the first tab.
    void showTab (bool skillsTab);

    SkillTreeComponent& getSkillTree() noexcept { return *skillTree; }
    juce::TabbedComponent& getTabs() noexcept { return *tabs; }
    juce::AudioDeviceSelectorComponent* getDeviceSelector() noexcept { return deviceSelector.get(); }

    void paint (juce::Graphics& g) override;
    void resized() override;

private:
    // Destroyed in the order skill tree, device selector, tabs.
    std::unique_ptr<juce::TabbedComponent> tabs;
    std::unique_ptr<juce::AudioDeviceSelectorComponent> deviceSelector;
    std::unique_ptr<SkillTreeComponent> skillTree;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MoreSettingsContent)
};
} // namespace orbantis
