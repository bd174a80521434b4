/*
 * Paints a rounded selector with a status dot, a fixed title and a device line, and sends each
 * press to one of two callbacks. Painting depends only on the public fields, and a press changes
 * none of them here, so the look follows whatever the owner writes.
 */
#include "audio_doctor/workbench/OutputSelectorButton.h"

#include "audio_doctor/workbench/AudioDoctorTools.h"
#include "audio_doctor/workbench/AudioDoctorWidgetPainting.h"
#include "audio_doctor/workbench/PluginInsertSlotComponent.h"

#include "ui/FittedText.h"
#include "ui/OrbantisLookAndFeel.h"

using namespace audio_doctor_widget_painting;
using orbantis::OrbantisLookAndFeel;

OutputSelectorButton::OutputSelectorButton()
{
    setMouseCursor (juce::MouseCursor::PointingHandCursor);
}

void OutputSelectorButton::paint (juce::Graphics& g)
{
    const auto w = (float) getWidth();
    const auto h = (float) getHeight();
    const auto accent = outputEnabled ? OrbantisLookAndFeel::accentCyan : inkColour;

    g.setColour (light ? withAlpha (juce::Colours::white, outputEnabled ? 0xeb : 0xa8)
                       : juce::Colour (outputEnabled ? 0xeb101720u : 0xb8101720u));
    g.fillRoundedRectangle (0.5f, 0.5f, juce::jmax (w - 1.0f, 0.0f), juce::jmax (h - 1.0f, 0.0f), 10.0f);
    g.setColour (withAlpha (accent, outputEnabled ? 0xd1 : 0x57));
    g.drawRoundedRectangle (1.0f, 1.0f, juce::jmax (w - 2.0f, 0.0f), juce::jmax (h - 2.0f, 0.0f), 10.0f,
                            outputEnabled ? 1.15f : 0.9f);

    // A sounding preview turns the dot yellow whether or not the output is enabled; otherwise it
    // takes the accent, dimmed when off.
    g.setColour (previewSounding ? OrbantisLookAndFeel::accentYellow : withAlpha (accent, outputEnabled ? 0xe6 : 0x73));
    g.fillEllipse (10.5f, h / 2.0f - 3.0f, 6.0f, 6.0f);

    const auto innerHeight = juce::roundToInt (h - 1.0f);
    // At a width of 180 the text gets 135 pixels from x = 22, which leaves 23 free at the right.
    const auto textWidth = juce::jmax (juce::roundToInt (w - 1.0f) - 44, 0);
    g.setFont (boldFont (12.0f));
    // Off, it is dimmer, but still read.
    g.setColour (withAlpha (inkColour, outputEnabled ? 0xf0 : 0xb0));
    PluginInsertSlotComponent::drawLabel (g, "Output", { 22, 0, textWidth, innerHeight });

    if (deviceName.isEmpty())
        return;

    g.setFont (juce::Font (8.5f));
    g.setColour (withAlpha (inkColour, outputEnabled ? 0x94 : 0x5c));
    // The device line starts at y = 18: an inner height of 35 leaves it 15 pixels, and 20 or less
    // leaves it none.
    const auto lineHeight = innerHeight - 4 <= 16 ? 0 : innerHeight - 20;
    orbantis::drawFittingText (g, deviceName, juce::Rectangle<int> (22, 18, textWidth, lineHeight).toFloat(),
                               juce::Justification::centredLeft,
                               deviceShortName.isNotEmpty() ? deviceShortName
                                                            : PluginInsertSlotComponent::shortFormOf (deviceName));
}

void OutputSelectorButton::mouseDown (const juce::MouseEvent& event)
{
    // A press whose own callback is unset does nothing; it never falls back to the other one.
    const auto& handler = AudioDoctorTools::isPopupClick (event.mods) ? onPopupClick : onClick;

    if (handler)
        handler();
}
