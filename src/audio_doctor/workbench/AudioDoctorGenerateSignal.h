#pragma once

#include "audio_doctor/engine/GeneratedSignalSpec.h"
#include "audio_doctor/workbench/AudioDoctorWindows.h"

// The "AUDIO DOCTOR GENERATE" dialog: one of fourteen test-signal types, the target DRY slot,
// up to nine parameters (only those the type uses are shown) and an invert switch. Generate
// hands the signal's description to the content and closes the window; the theme is fixed
// when it opens.
class AudioDoctorTools::GenerateSignalComponent : public juce::Component
{
public:
    using Spec = orbantis::audio_doctor::GeneratedSignalSpec;

    GenerateSignalComponent (bool lightTheme, std::function<void (SourceSlot, Spec)> onGenerate,
                             std::function<void()> onClose);
    ~GenerateSignalComponent() override;

    void paint (juce::Graphics&) override;
    void resized() override;

    void configureLabel (juce::Label& label, const juce::String& text);
    void configureCombo (juce::ComboBox& combo);
    void configureSlider (juce::Slider& slider, double minimum, double maximum, double step, double defaultValue,
                          const juce::String& suffix);
    // Relabels and shows the parameters the selected type uses.
    void updateParameterVisibility();

    // The signal the controls describe, and the slot it goes to.
    Spec makeSpec() const;
    SourceSlot targetSlot() const;
    // The Generate button: the signal to the content, then the window closes.
    void generate();

    static constexpr int kWidth = 760;
    static constexpr int kHeight = 720;

    const bool light;
    std::function<void (SourceSlot, Spec)> onGenerate;
    std::function<void()> onClose;
    AudioDoctorPopupLookAndFeel comboLook;

    juce::Label titleLabel, signalLabel, busLabel, levelLabel, durationLabel, frequencyLabel, startLabel, endLabel,
        phaseLabel, harmonicsLabel, rolloffLabel, seedLabel;
    juce::ComboBox typeCombo, busCombo;
    juce::Slider levelSlider, durationSlider, frequencySlider, startSlider, endSlider, phaseSlider, harmonicsSlider,
        rolloffSlider, seedSlider;
    juce::ToggleButton invertToggle { "Invert polarity" };
    juce::TextButton generateButton { "Generate" }, closeButton { "Close" };

private:
    // The sliders in layout order, each with its label.
    std::array<std::pair<juce::Slider*, juce::Label*>, 9> parameterRows();
    void postClose() const;
};

class AudioDoctorTools::GenerateSignalWindow : public ToolWindow
{
public:
    using ToolWindow::ToolWindow;

    // The size the window opens at.
    static constexpr int kWidth = 760;
    static constexpr int kHeight = 760;
};
