/*
 * Paints a close cross in one of two looks, chosen afresh on each paint from the windows above the
 * button. paintButton insets the bounds by a pixel, walks up the parents and hands over to
 * paintWorkbench or paintPlain. Both let the pressed state win over the hovered one and lay the
 * cross out symmetrically about the middle of the button.
 */
#include "ui/PaperCloseButton.h"

#include "ui/OrbantisLookAndFeel.h"

namespace orbantis
{
PaperCloseButton::PaperCloseButton() : juce::Button ("close") {}

void PaperCloseButton::paintButton (juce::Graphics& g, bool isHighlighted, bool isDown)
{
    const auto w = static_cast<float> (juce::jmax (getWidth() - 2, 0));
    const auto h = static_cast<float> (juce::jmax (getHeight() - 2, 0));
    const juce::Rectangle<float> r (1.0f, 1.0f, w, h);

    // The search runs on every paint, so a button moved to another window needs no notice. The
    // nearest matching ancestor wins, and its light or dark property is read at the same moment.
    for (auto* ancestor = getParentComponent(); ancestor != nullptr; ancestor = ancestor->getParentComponent())
    {
        if (OrbantisLookAndFeel::isWorkbenchWindow (*ancestor))
        {
            paintWorkbench (g, r, OrbantisLookAndFeel::isWorkbenchLightTheme (*ancestor), isHighlighted, isDown);
            return;
        }
    }

    paintPlain (g, r, isHighlighted, isDown);
}

void PaperCloseButton::paintPlain (juce::Graphics& g, juce::Rectangle<float> r, bool isHighlighted, bool isDown)
{
    const bool darkLook = OrbantisLookAndFeel::holoTitleBar || OrbantisLookAndFeel::spectroTitleBar;
    // A fixed ink, not the themed one: the title bars behind it do not follow desktop themes.
    const juce::Colour base (darkLook ? 0xFFD5D3DE : 0xFF2A2A35);
    juce::Colour cross;

    if (isDown)
    {
        g.setColour (juce::Colour (0xFFE6335F));
        g.fillRect (r);
        cross = juce::Colours::white;
    }
    else if (isHighlighted)
    {
        g.setColour (base.withAlpha (static_cast<juce::uint8> (0x1A)));
        g.fillRect (r);
        g.setColour (base.withAlpha (static_cast<juce::uint8> (0x80)));
        g.drawRect (r, 1.5f);
        cross = base;
    }
    else
    {
        cross = base.withAlpha (static_cast<juce::uint8> (darkLook ? 0x99 : 0x66));
    }

    // r starts at 1, so a 30 pixel button has r 28 wide and a cross from 6 to 24, centred on 15.
    // Below 12 pixels the span stays at zero instead of turning negative.
    const auto dx = juce::jmax (r.getWidth() - 10.0f, 0.0f);
    const auto dy = juce::jmax (r.getHeight() - 10.0f, 0.0f);
    g.setColour (cross);
    g.drawLine (6.0f, 6.0f, 6.0f + dx, 6.0f + dy, 2.0f);
    g.drawLine (6.0f + dx, 6.0f, 6.0f, 6.0f + dy, 2.0f);
}

void PaperCloseButton::paintWorkbench (juce::Graphics& g, juce::Rectangle<float> r, bool light, bool isHighlighted,
                                       bool isDown)
{
    const auto w = r.getWidth();
    const auto h = r.getHeight();
    const auto s = juce::jmin (w, h);
    // The circle shares r's centre: for a 30 by 30 button s is 28, left is 2.5 and the diameter
    // 25, which puts the middle at 15.
    const auto left = (w - (s - 1.0f)) / 2.0f + 2.0f;
    const auto top = (h - (s - 1.0f)) / 2.0f + 2.0f;
    const auto diameter = juce::jmax (s - 3.0f, 0.0f);

    if (isHighlighted || isDown)
    {
        g.setColour (juce::Colour (isDown ? 0xEBE6335F : (light ? 0xD1E2E6EC : 0xD1151B21)));
        g.fillEllipse (left, top, diameter, diameter);
    }

    // With s at 28 the inset is 7.84 and the span 9.32, so the arms run from 10.34 to 19.66. The
    // bound of 3.4 takes over once s falls below about 12.
    const auto inset = juce::jmax (0.28f * s, 3.4f);
    const auto span = juce::jmax (diameter - 2.0f * inset, 0.0f);
    juce::Path cross;
    cross.startNewSubPath (left + inset, top + inset);
    cross.lineTo (left + inset + span, top + inset + span);
    cross.startNewSubPath (left + inset + span, top + inset);
    cross.lineTo (left + inset, top + inset + span);

    juce::Colour colour;

    if (isDown)
        colour = juce::Colours::white.withAlpha (static_cast<juce::uint8> (0xFA));
    else
        colour = juce::Colour (light ? 0xFF151B25 : 0xFFF3F7FB)
                     .withAlpha (static_cast<juce::uint8> (isHighlighted ? 0xEB : 0xB8));

    g.setColour (colour);
    g.strokePath (cross, juce::PathStrokeType (juce::jlimit (1.65f, 2.35f, 0.12f * s), juce::PathStrokeType::curved,
                                               juce::PathStrokeType::rounded));
}
} // namespace orbantis
