#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace orbantis
{
// A name above a horizontal slider with an editable value box: one numeric meter setting of the
// settings panel, or the routing control's TRIM. Owners push values into `slider` without
// notification; every change of the slider's value calls onValueChange.
class MeterStripSettingSlider : public juce::Component
{
public:
    MeterStripSettingSlider (const juce::String& name, double minimum, double maximum, double step,
                             const juce::String& suffix, int decimals);

    std::function<void (float)> onValueChange;

    juce::Slider slider;

    // The value box text: `decimals` decimals and the suffix (0 decimals: up to six significant digits).
    juce::String formatValue (double value) const;

    const juce::Label& getNameLabel() const noexcept { return nameLabel; }
    juce::Label& getNameLabel() noexcept { return nameLabel; }

    // Shows the tooltip over the whole control: the name and the slider with its value box.
    void setTooltip (const juce::String& tooltip);

    void resized() override;

private:
    static constexpr int kNameHeight = 13;

    juce::Label nameLabel;
    juce::String suffix;
    int decimals = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MeterStripSettingSlider)
};
} // namespace orbantis
