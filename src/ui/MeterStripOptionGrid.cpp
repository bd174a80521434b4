/*
 * Lays out and draws a selectable grid of text cells, filled row by row from the top left. The hit
 * test and the painting both derive the cell size from the component's current size, the column
 * count and the rounded-up row count, so a change to one must be made in the other or clicks land
 * on the wrong cell. Painting reads the selected and hovered indices kept by the base classes and
 * changes neither.
 */
#include "ui/MeterStripOptionGrid.h"

#include "ui/DesktopThemes.h"
#include "ui/OrbantisLookAndFeel.h"
#include "ui/TextContrast.h"

namespace orbantis
{
// The column count is raised to at least 1 because the row count, the hit test and the painting
// all divide by it.
MeterStripOptionGrid::MeterStripOptionGrid (juce::StringArray optionTexts, int numColumns)
    : options (std::move (optionTexts)),
      columns (juce::jmax (numColumns, 1)),
      accentColour (OrbantisLookAndFeel::accentPink)
{
}

void MeterStripOptionGrid::setAccentColour (juce::Colour colour)
{
    accentColour = colour;
    repaint();
}

// Rounds up so that a partly filled last row still counts: 7 options in 2 columns give (7 + 1) / 2
// = 4 rows. With no options the result is 0, which is why callers that divide by it return early
// first.
int MeterStripOptionGrid::getNumRows() const noexcept
{
    return (options.size() + columns - 1) / columns;
}

int MeterStripOptionGrid::getIndexAt (juce::Point<float> position) const
{
    const auto n = options.size();

    if (n == 0 || getWidth() < 1 || getHeight() < 1)
        return -1;

    const auto rows = getNumRows();
    const auto cellWidth = static_cast<float> (getWidth()) / static_cast<float> (columns);
    const auto cellHeight = static_cast<float> (getHeight()) / static_cast<float> (rows);
    // The clamp keeps a point on the right or bottom edge in the last cell; x equal to the width
    // would otherwise give a column one past the end.
    const auto column = juce::jlimit (0, columns - 1, static_cast<int> (position.x / cellWidth));
    const auto row = juce::jlimit (0, rows - 1, static_cast<int> (position.y / cellHeight));
    const auto index = column + columns * row;
    // The last row can have empty places. With 7 options in 2 columns, column 1 of row 3 gives
    // index 7, which is no option and so returns -1.
    return index < n ? index : -1;
}

void MeterStripOptionGrid::paint (juce::Graphics& g)
{
    const auto n = options.size();

    if (n == 0)
        return;

    const auto cellWidth = static_cast<float> (getWidth()) / static_cast<float> (columns);
    const auto cellHeight = static_cast<float> (getHeight()) / static_cast<float> (getNumRows());
    // The font follows the cell height within limits: a cell 20 px high gives 6.8, raised to 7.5,
    // and one 32 px high gives 10.88, cut to 10.5.
    const juce::Font baseFont (juce::jlimit (7.5f, 10.5f, cellHeight * 0.34f), juce::Font::bold);
    constexpr float kMinimumFontHeight = 7.0f;

    for (int i = 0; i < n; ++i)
    {
        const juce::Rectangle<float> r (static_cast<float> (i % columns) * cellWidth + 2.0f,
                                        static_cast<float> (i / columns) * cellHeight + 2.0f,
                                        juce::jmax (cellWidth - 4.0f, 0.0f), juce::jmax (cellHeight - 4.0f, 0.0f));

        const auto font = shrinkToFit (baseFont, options[i], r.getWidth() - 8.0f, kMinimumFontHeight);

        if (i == selectedIndex)
        {
            g.setColour (accentColour.withAlpha (static_cast<juce::uint8> (0xEB)));
            g.fillRoundedRectangle (r, 3.0f);
            // The text colour is judged against what really lies behind it, the translucent accent
            // blended over the backdrop, so this alpha must stay equal to that of the fill above.
            const auto backdrop = OrbantisLookAndFeel::findTextBackdrop (*this).value_or (OrbantisLookAndFeel::bgPaper);
            g.setColour (withDrawnContrastAgainst (contrastTextColourFor (accentColour),
                                                   backdrop.overlaidWith (accentColour.withAlpha (static_cast<juce::uint8> (0xEB))), font,
                                                   options[i]));
        }
        else
        {
            const bool hovered = i == hoverIndex;
            g.setColour (hovered ? accentColour.withAlpha (static_cast<juce::uint8> (0x1A))
                                 : OrbantisLookAndFeel::bgPanel.withAlpha (static_cast<juce::uint8> (0x9E)));
            g.fillRoundedRectangle (r, 3.0f);
            g.setColour (hovered ? accentColour.withAlpha (static_cast<juce::uint8> (0x75))
                                 : OrbantisLookAndFeel::ink.withAlpha (static_cast<juce::uint8> (0x21)));
            g.drawRoundedRectangle (r, 3.0f, 1.0f);
            // On the cell's wash of the panel colour over what the grid stands on.
            const auto backdrop = OrbantisLookAndFeel::findTextBackdrop (*this).value_or (OrbantisLookAndFeel::bgPaper);
            g.setColour (withDrawnContrastAgainst (OrbantisLookAndFeel::textMain,
                                                   backdrop.overlaidWith (OrbantisLookAndFeel::bgPanel.withAlpha (static_cast<juce::uint8> (0x9E))),
                                                   font, options[i]));
        }

        g.setFont (font);
        g.drawText (options[i], r.toNearestInt(), juce::Justification::centred, false);
    }
}
} // namespace orbantis
