/*
 * Shows two bit masks as rows of cells and turns clicks into mask changes. setAvailableChannels
 * fits the masks to the input, and paint then draws them through paintRow. Painting and hit
 * testing both take their measurements from getGeometry, so a cell is clicked where it is drawn. A
 * click goes through getCellAt to mouseUp, which changes one mask and then reports both through
 * onRoutesChanged; fitting the masks makes no such call.
 */
#include "ui/MeterStripChannelRoutingMatrix.h"

#include "ui/OrbantisLookAndFeel.h"

namespace orbantis
{
namespace
{
using LookAndFeel = OrbantisLookAndFeel;

juce::Colour rowColour (int row)
{
    return row == 0 ? LookAndFeel::accentBlue : LookAndFeel::accentYellow;
}

// A row mask cut to the available channels; an emptied mask takes the row's default channel.
int fitMask (int mask, int count, int emptyValue)
{
    // With count 2 the keep-mask is 3: mask 10 (channels 2 and 4) becomes 2, while mask 4 (channel
    // 3) becomes 0 and gives emptyValue. The count must already be clamped, as the shift relies on
    // it.
    const int fitted = mask & ((1 << count) - 1);
    return fitted == 0 ? emptyValue : fitted;
}

// With a single channel both rows take channel 1; otherwise the right row starts on channel 2,
// which is bit value 2.
int defaultRightMask (int count)
{
    return count <= 1 ? 1 : 2;
}
} // namespace

MeterStripChannelRoutingMatrix::MeterStripChannelRoutingMatrix()
{
    setMouseCursor (juce::MouseCursor::PointingHandCursor);
}

MeterStripChannelRoutingMatrix::~MeterStripChannelRoutingMatrix()
{
    onRoutesChanged = nullptr;
}

void MeterStripChannelRoutingMatrix::setAvailableChannels (int count, bool isDisabled)
{
    // Clamped first, because the mask fitting below shifts by this count.
    availableChannels = juce::jlimit (1, kColumns, count);
    disabled = isDisabled;

    if (disabled)
    {
        setMouseCursor (juce::MouseCursor::NormalCursor);
        // Disabling overwrites the masks and keeps no copy, so the caller has to put the wanted
        // routes back after enabling the matrix again.
        leftMask = 1;
        rightMask = defaultRightMask (availableChannels);
    }
    else
    {
        setMouseCursor (juce::MouseCursor::PointingHandCursor);
        leftMask = fitMask (leftMask, availableChannels, 1);
        rightMask = fitMask (rightMask, availableChannels, defaultRightMask (availableChannels));
    }

    repaint();
}

MeterStripChannelRoutingMatrix::Geometry MeterStripChannelRoutingMatrix::getGeometry() const
{
    const auto width = (float) getWidth();
    const auto height = (float) getHeight();
    const auto labelWidth = juce::jmin (width, 18.0f);
    const auto headerHeight = juce::jmin (height, 13.0f);
    // At 178 x 53 px the labels take 18 and 13 px, leaving cells of 20 x 20. In a component
    // smaller than its labels the cells shrink to zero, not below.
    return { labelWidth, headerHeight, (width - labelWidth) / (float) kColumns, (height - headerHeight) / 2.0f };
}

std::optional<std::pair<int, int>> MeterStripChannelRoutingMatrix::getCellAt (juce::Point<float> position) const
{
    const auto geometry = getGeometry();

    // The right and bottom edges lie outside the grid. When the cells have zero width or height
    // these tests reject every point, so the divisions below never divide by zero.
    if (position.x < geometry.labelWidth || position.x >= (float) getWidth() || position.y < geometry.headerHeight
        || position.y >= (float) getHeight())
        return std::nullopt;

    // With 20 px cells, the point (65, 40) gives column 2 and row 1: input channel 3 on the right
    // bus. The limits guard against rounding at the far edge.
    const int column = juce::jlimit (0, kColumns - 1, (int) ((position.x - geometry.labelWidth) / geometry.columnWidth));
    const int row = (int) ((position.y - geometry.headerHeight) / geometry.rowHeight) < 1 ? 0 : 1;
    return std::make_pair (column, row);
}

void MeterStripChannelRoutingMatrix::setHover (int row, int column)
{
    if (row == hoverRow && column == hoverColumn)
        return;

    hoverRow = row;
    hoverColumn = column;
    repaint();
}

void MeterStripChannelRoutingMatrix::mouseMove (const juce::MouseEvent& e)
{
    // The cell is (column, row) but setHover takes the row first, hence the swap. Columns without
    // a channel are recorded too; paintRow leaves them unlit.
    if (const auto cell = getCellAt (e.position))
        setHover (cell->second, cell->first);
    else
        setHover (-1, -1);
}

void MeterStripChannelRoutingMatrix::mouseExit (const juce::MouseEvent&)
{
    hoverRow = -1;
    hoverColumn = -1;
    repaint();
}

void MeterStripChannelRoutingMatrix::mouseUp (const juce::MouseEvent& e)
{
    // The cell under the release point counts, wherever the button went down.
    const auto cell = getCellAt (e.position);

    if (disabled || ! cell.has_value() || cell->first >= availableChannels)
        return;

    auto& mask = cell->second == 0 ? leftMask : rightMask;
    const int bit = 1 << cell->first;

    // Equality means this bit is the last one set. Mask 2 clicked on column 1 stays 2, while mask
    // 3 clicked there becomes 1.
    if (mask == bit)
        return; // the row's only lit cell stays lit

    mask ^= bit;
    repaint();

    // Called after the mask is updated, so the listener receives the new state of both rows,
    // including the one that was not clicked.
    if (onRoutesChanged)
        onRoutesChanged ((juce::uint32) leftMask, (juce::uint32) rightMask);
}

void MeterStripChannelRoutingMatrix::paint (juce::Graphics& g)
{
    if (getWidth() <= 0 || getHeight() <= 0)
        return;

    const auto geometry = getGeometry();
    const juce::Font font (kHeaderFontHeight, juce::Font::bold);
    g.setFont (font);

    for (int column = 0; column < kColumns; ++column)
    {
        // A channel the input lacks reads muted beside the ones it has, but reads.
        const auto number = juce::String (column + 1);
        g.setColour (LookAndFeel::readableOn (*this, column < availableChannels ? LookAndFeel::textMain : LookAndFeel::textMuted,
                                              font, number));
        // The number keeps a 10 px high area even when the component itself is lower than that.
        const juce::Rectangle<float> area (geometry.labelWidth + (float) column * geometry.columnWidth, 0.0f,
                                           geometry.columnWidth, juce::jmax (geometry.headerHeight, 10.0f));
        g.drawText (number, area.toNearestInt(), juce::Justification::centred, false);
    }

    paintRow (g, geometry, 0);
    paintRow (g, geometry, 1);
}

void MeterStripChannelRoutingMatrix::paintRow (juce::Graphics& g, const Geometry& geometry, int row)
{
    const auto colour = rowColour (row);
    const auto top = geometry.headerHeight + (float) row * geometry.rowHeight;
    const int mask = row == 0 ? leftMask : rightMask;

    // The row's letter in the row's hue, large enough that its single strokes read in it.
    const juce::Font font (kRowLetterFontHeight, juce::Font::bold);
    const juce::String letter (row == 0 ? "L" : "R");
    g.setFont (font);
    g.setColour (LookAndFeel::readableOn (*this, colour, font, letter));
    g.drawText (letter,
                juce::Rectangle<float> (0.0f, top, geometry.labelWidth, geometry.rowHeight).toNearestInt(),
                juce::Justification::centred, false);

    for (int column = 0; column < kColumns; ++column)
    {
        // Insetting by 1.5 px on every side leaves 3 px between neighbours: a 20 px column shows a
        // 17 px cell.
        const juce::Rectangle<float> cell (geometry.labelWidth + (float) column * geometry.columnWidth + 1.5f, top + 1.5f,
                                           juce::jmax (geometry.columnWidth - 3.0f, 0.0f),
                                           juce::jmax (geometry.rowHeight - 3.0f, 0.0f));
        const bool available = column < availableChannels;
        const bool lit = (mask & (1 << column)) != 0;
        // The hover outline appears just on cells where a click is accepted by mouseUp's
        // availability and disabled checks.
        const bool hovered = available && ! disabled && hoverRow == row && hoverColumn == column;
        const auto restingOutline = LookAndFeel::ink.withAlpha ((juce::uint8) 0x2E);

        juce::Colour fill, outline;

        // Mask bits are ignored here: the masks are public and may hold a bit for a missing
        // channel until the next setAvailableChannels.
        if (! available)
        {
            fill = LookAndFeel::bgPanel.withAlpha ((juce::uint8) 0x3D);
            outline = LookAndFeel::ink.withAlpha ((juce::uint8) 0x12);
        }
        else
        {
            fill = lit ? colour.withAlpha ((juce::uint8) (disabled ? 0x9E : 0xEB))
                       : LookAndFeel::bgPanel.withAlpha ((juce::uint8) 0xB8);
            outline = hovered ? colour.withAlpha ((juce::uint8) 0x9E) : restingOutline;
        }

        g.setColour (fill);
        g.fillRoundedRectangle (cell, 2.0f);
        g.setColour (outline);
        g.drawRoundedRectangle (cell, 2.0f, 1.0f);
    }
}
} // namespace orbantis
