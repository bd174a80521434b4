/*
 * Paints a toggle button as a rounded box in an accent colour, with a cross over it while it is
 * on. The toggle state, the pointer state and the public fields together choose fill and outline.
 * The fields are plain data, so a change to one shows at the next repaint.
 */
#include "audio_doctor/workbench/PreviewSoloButton.h"

#include "audio_doctor/workbench/AudioDoctorWidgetPainting.h"
#include "ui/OrbantisLookAndFeel.h"

using namespace audio_doctor_widget_painting;
using orbantis::OrbantisLookAndFeel;

PreviewSoloButton::PreviewSoloButton() : juce::Button ("previewSolo"), accent (OrbantisLookAndFeel::accentCyan)
{
    setClickingTogglesState (true);
}

void PreviewSoloButton::paintButton (juce::Graphics& g, bool highlighted, bool down)
{
    const auto on = getToggleState();
    // One pixel stays free on each side; the clamp keeps a component under 2 pixels from giving a
    // negative size.
    const auto d = juce::jmax ((float) getWidth() - 2.0f, 0.0f);
    const auto e = juce::jmax ((float) getHeight() - 2.0f, 0.0f);

    juce::Colour fill, outline;

    if (on)
    {
        fill = withAlpha (accent, loaded ? 0xeb : 0x3d);
        outline = accent.brighter (light ? 0.1f : 0.28f);
    }
    else
    {
        outline = withAlpha (accent, loaded ? (highlighted ? 0xb8 : 0x6b) : 0x24);
        fill = light ? withAlpha (juce::Colours::white, loaded ? 0x9e : 0x40) : juce::Colour (loaded ? 0xd1071017u : 0x5c071017u);
    }

    // The fill stays in place; a press moves the frame (and its cross) in by a pixel.
    g.setColour (fill);
    g.fillRoundedRectangle (1.0f, 1.0f, d, e, 3.0f);

    const auto frame = down ? juce::Rectangle<float> (2.0f, 2.0f, juce::jmax (d - 2.0f, 0.0f), juce::jmax (e - 2.0f, 0.0f))
                            : juce::Rectangle<float> (1.0f, 1.0f, d, e);

    if (on)
    {
        // The frame's x and y are equal, so one offset serves both axes. At 20 by 20 and not
        // pressed, the cross runs from 5 to 15.
        const auto o = frame.getX();
        const auto fw = frame.getWidth();
        const auto fh = frame.getHeight();
        g.setColour (light ? withAlpha (juce::Colours::white, 0x38) : juce::Colour (0x3802070a));
        g.fillRoundedRectangle (o + 4.0f, o + 4.0f, juce::jmax (fw - 8.0f, 0.0f), juce::jmax (fh - 8.0f, 0.0f), 2.0f);
        g.setColour (light ? juce::Colour (0x6b071017) : withAlpha (juce::Colours::white, 0x6b));
        g.drawLine (o + 4.0f, o + 4.0f, o + fw - 4.0f, o + fh - 4.0f, 1.2f);
        g.drawLine (o + 4.0f, o + fh - 4.0f, o + fw - 4.0f, o + 4.0f, 1.2f);
    }

    g.setColour (outline);
    g.drawRoundedRectangle (frame, 3.0f, on ? 1.6f : 1.1f);
}
