/*
 * Draws a row of equal text segments and keeps an enabled flag for each one. The flags feed both
 * the painting, which dims a disabled segment, and the selectable test that the base class can ask
 * for. Hit testing splits the width evenly, as the painting does, and changing a flag or the
 * accent colour requests a repaint.
 */
#include "ui/MeterStripSegmentedControl.h"

#include "ui/DesktopThemes.h"
#include "ui/FittedText.h"
#include "ui/OrbantisLookAndFeel.h"
#include "ui/TextContrast.h"

namespace orbantis
{
MeterStripSegmentedControl::MeterStripSegmentedControl (juce::StringArray optionTexts)
    : options (std::move (optionTexts)),
      optionEnabled (static_cast<size_t> (options.size()), true),
      accentColour (OrbantisLookAndFeel::accentPink)
{
}

void MeterStripSegmentedControl::setOptionEnabled (int index, bool enabled)
{
    if (index < 0 || index >= options.size())
        return;

    optionEnabled[static_cast<size_t> (index)] = enabled;
    repaint();
}

// An index outside the options counts as disabled, so isSelectable refuses it as well, and the
// vector is not read out of bounds.
bool MeterStripSegmentedControl::isOptionEnabled (int index) const
{
    return index >= 0 && index < options.size() && optionEnabled[static_cast<size_t> (index)];
}

void MeterStripSegmentedControl::setAccentColour (juce::Colour colour)
{
    accentColour = colour;
    repaint();
}

int MeterStripSegmentedControl::getIndexAt (juce::Point<float> position) const
{
    return getSingleRowIndexAt (position.x, options.size());
}

void MeterStripSegmentedControl::paint (juce::Graphics& g)
{
    const auto n = options.size();

    if (n == 0)
        return;

    const auto width = static_cast<float> (getWidth());
    const auto height = static_cast<float> (getHeight());
    const auto segmentWidth = width / static_cast<float> (n);
    // The font is 0.42 of the height within limits: a control 24 px high gets 10.08, and one of 30
    // px is held at 10.5.
    const juce::Font font (juce::jlimit (8.0f, 10.5f, height * 0.42f), juce::Font::bold);
    g.setFont (font);

    for (int i = 0; i < n; ++i)
    {
        const bool enabled = isOptionEnabled (i);
        const juce::Rectangle<float> area (static_cast<float> (i) * segmentWidth + 0.5f, 0.5f,
                                           juce::jmax (segmentWidth - 1.0f, 0.0f), juce::jmax (height - 1.0f, 0.0f));
        // Both the text box and the divider start from this truncated edge, so they stay aligned
        // when segments have fractional widths: with segments 33.3 wide the second area starts at
        // 33.8 and the edge is 33.
        const auto left = static_cast<int> (area.getX()); // the segment's integer left edge
        const auto textBox = juce::Rectangle<int> (left, 0, juce::roundToInt (area.getWidth()), juce::roundToInt (area.getHeight()))
                                 .toFloat()
                                 .reduced (2.0f, 0.0f);
        // Its colour is judged at the size the text is fitted to, by its own glyphs.
        const auto drawnFont = fitFontToWidth (font, options[i], textBox.getWidth());
        juce::Colour textColour;

        if (i == selectedIndex)
        {
            g.setColour (accentColour.withAlpha (static_cast<juce::uint8> (enabled ? 0xEB : 0x2E)));
            g.fillRoundedRectangle (area, 2.0f);
            const auto backdrop = OrbantisLookAndFeel::findTextBackdrop (*this).value_or (OrbantisLookAndFeel::bgPaper);
            textColour = withDrawnContrastAgainst (contrastTextColourFor (accentColour),
                                                   backdrop.overlaidWith (accentColour.withAlpha (static_cast<juce::uint8> (0xEB))),
                                                   drawnFont, options[i]);
        }
        else
        {
            // A disabled segment gets no hover wash, so it does not look clickable.
            if (i == hoverIndex && enabled)
            {
                g.setColour (accentColour.withAlpha (static_cast<juce::uint8> (0x1A)));
                g.fillRoundedRectangle (area, 2.0f);
            }

            textColour = OrbantisLookAndFeel::readableOn (*this, OrbantisLookAndFeel::textMuted, drawnFont, options[i]);
        }

        g.setColour (textColour.withAlpha (static_cast<juce::uint8> (enabled ? 255 : 87)));
        drawFittingText (g, options[i], textBox, juce::Justification::centred);

        // Dividers stand on the left edge of each segment but the first. The height test keeps
        // their length positive: at 24 px it is 23 - 8 = 15, starting at 4.5.
        if (i >= 1 && height - 1.0f > 8.0f)
        {
            g.setColour (OrbantisLookAndFeel::ink.withAlpha (static_cast<juce::uint8> (0x1F)));
            g.fillRect (juce::Rectangle<float> (static_cast<float> (left), 4.5f, 1.0f, (height - 1.0f) - 3.5f - 4.5f));
        }
    }
}
} // namespace orbantis
