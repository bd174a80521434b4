/*
 * Draws a single row of square colour swatches and reports which one is under the pointer. Hit
 * testing uses whole cells that share the width, while the swatch is a smaller square centred in
 * its cell, so the space around a swatch belongs to it too.
 */
#include "ui/MeterStripPaletteGrid.h"

#include "ui/OrbantisLookAndFeel.h"

namespace orbantis
{
MeterStripPaletteGrid::MeterStripPaletteGrid (juce::StringArray entryNames, ColourProvider provider)
    : names (std::move (entryNames)),
      colourProvider (std::move (provider))
{
}

int MeterStripPaletteGrid::getIndexAt (juce::Point<float> position) const
{
    return getSingleRowIndexAt (position.x, names.size());
}

// Runs after hoverIndex has its new value, so the tooltip names the entry now under the pointer
// and is cleared when there is none.
void MeterStripPaletteGrid::hoverIndexChanged()
{
    setTooltip (hoverIndex >= 0 ? names[hoverIndex] : juce::String());
}

juce::Rectangle<float> MeterStripPaletteGrid::getSwatchBounds (int index) const
{
    constexpr float kLargestSwatch = 28.0f;
    constexpr float kSmallestSwatch = 3.0f;
    const auto height = static_cast<float> (getHeight());
    // Counting at least one entry avoids a division by zero when the list is empty.
    const auto cellWidth = static_cast<float> (getWidth()) / static_cast<float> (juce::jmax (names.size(), 1));
    // The square leaves room in the cell but stays between 3 and 28 px. With a height of 54 and
    // cells 20 wide it is min(46, 17) = 17 px.
    const auto side = juce::jmax (juce::jmin (juce::jmin (height - 8.0f, cellWidth - 3.0f), kLargestSwatch),
                                  kSmallestSwatch);
    const auto centre = cellWidth / 2.0f + static_cast<float> (index) * cellWidth;
    return { centre - side / 2.0f, height / 2.0f - side / 2.0f, side, side };
}

void MeterStripPaletteGrid::paint (juce::Graphics& g)
{
    for (int i = 0; i < names.size(); ++i)
    {
        const auto swatch = getSwatchBounds (i);
        const auto side = swatch.getWidth();
        const bool selected = i == selectedIndex;
        const bool hovered = i == hoverIndex;

        if (selected || hovered)
        {
            g.setColour (OrbantisLookAndFeel::ink.withAlpha (static_cast<juce::uint8> (selected ? 0x1F : 0x0F)));
            g.fillRoundedRectangle (swatch.expanded (2.5f), 2.0f);
        }

        // Calling an empty std::function throws, so without a provider just the outline is drawn.
        if (colourProvider)
        {
            const auto colours = colourProvider (i);

            for (size_t k = 0; k < 3; ++k)
            {
                // Takes colours 0, 2 and 4 of the entry's five; the extra half pixel of width
                // makes neighbouring stripes overlap.
                g.setColour (colours[k * 2]);
                g.fillRect (juce::Rectangle<float> (swatch.getX() + static_cast<float> (k) * side / 3.0f, swatch.getY(),
                                                    side / 3.0f + 0.5f, side));
            }
        }

        const auto alpha = selected ? 0xEB : (hovered ? 0x6B : 0x2E);
        g.setColour (OrbantisLookAndFeel::border.withAlpha (static_cast<juce::uint8> (alpha)));
        g.drawRoundedRectangle (swatch, 1.5f, selected ? 1.5f : 0.8f);
    }
}
} // namespace orbantis
