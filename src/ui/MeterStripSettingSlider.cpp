/*
 * Combines a name label with a JUCE slider and controls how its value is written, parsed and
 * reported. The text functions are installed after the range, so the box text has to be refreshed
 * once at the end of the setup.
 */
#include "ui/MeterStripSettingSlider.h"

#include "ui/OrbantisLookAndFeel.h"

#include <cstdio>

namespace orbantis
{
MeterStripSettingSlider::MeterStripSettingSlider (const juce::String& name, double minimum, double maximum,
                                                  double step, const juce::String& valueSuffix, int valueDecimals)
    : suffix (valueSuffix),
      decimals (valueDecimals)
{
    nameLabel.setText (name, juce::dontSendNotification);
    nameLabel.setFont (juce::Font (9.5f, juce::Font::bold));
    nameLabel.setColour (juce::Label::textColourId, OrbantisLookAndFeel::textMuted);
    nameLabel.setJustificationType (juce::Justification::centredLeft);
    addAndMakeVisible (nameLabel);

    slider.setSliderStyle (juce::Slider::LinearHorizontal);
    slider.setTextBoxStyle (juce::Slider::TextBoxRight, false, 76, 18);
    slider.setRange (minimum, maximum, step);
    // Double-click or Alt-click returns to the middle of the range, 50 for 0 to 100, until an
    // owner sets another value.
    slider.setDoubleClickReturnValue (true, (minimum + maximum) / 2.0, juce::ModifierKeys::altModifier);
    slider.textFromValueFunction = [this] (double value) { return formatValue (value); };
    // Parsing stops after the leading number, so the suffix may stay in the typed text; text
    // without a number reads as 0.
    slider.valueFromTextFunction = [] (const juce::String& text) { return text.trim().getDoubleValue(); };
    slider.onValueChange = [this]
    {
        // Checked on each change, so the owner can assign the callback after construction.
        if (onValueChange)
            onValueChange (static_cast<float> (slider.getValue()));
    };
    // Rewrites the box text, which was first made before formatValue was connected.
    slider.updateText();
    addAndMakeVisible (slider);
}

juce::String MeterStripSettingSlider::formatValue (double value) const
{
    if (decimals > 0)
        return juce::String (value, decimals) + suffix;

    char text[32];
    // %g drops trailing zeros, so 50 shows as "50" and 0.8 as "0.8". Its six significant digits
    // fit well inside the buffer.
    std::snprintf (text, sizeof (text), "%g", value);
    return juce::String (text) + suffix;
}

void MeterStripSettingSlider::setTooltip (const juce::String& tooltip)
{
    nameLabel.setTooltip (tooltip);
    slider.setTooltip (tooltip);

    // The slider hands its tooltip to its value box only when it builds the box.
    for (auto* child : slider.getChildren())
        if (auto* valueBox = dynamic_cast<juce::Label*> (child))
            valueBox->setTooltip (tooltip);
}

void MeterStripSettingSlider::resized()
{
    auto area = getLocalBounds();
    // The name takes its height first: a control 42 px high leaves 29 px for the slider, and one
    // of 13 px or less leaves nothing.
    nameLabel.setBounds (area.removeFromTop (juce::jmin (getHeight(), kNameHeight)));
    slider.setBounds (area);
}
} // namespace orbantis
