/*
 * Holds the on/off flags of a grid of labelled toggles, changes them by click or from code, and
 * draws them. mouseUp() turns the release position into an index through getIndexAt(), flips that
 * flag and hands the flags to onChange; paint() reads the same array. getIndexAt() and paint()
 * each work out the cells from the component's size, so a change of layout has to be made in both.
 */
#include "ui/MeterStripToggleGrid.h"

#include "ui/DesktopThemes.h"
#include "ui/OrbantisLookAndFeel.h"
#include "ui/TextContrast.h"

#include <algorithm>

namespace orbantis
{
MeterStripToggleGrid::MeterStripToggleGrid (juce::StringArray itemLabels) : labels (std::move (itemLabels))
{
    // The array member has no initialiser, so its flags would be indeterminate without this.
    toggleStates.fill (true);
}

void MeterStripToggleGrid::setToggleStates (const ToggleStates& states)
{
    toggleStates = states;

    if (countLit() == 0)
        toggleStates[0] = true;

    repaint();
}

int MeterStripToggleGrid::countLit() const
{
    return static_cast<int> (std::count (toggleStates.begin(), toggleStates.end(), true));
}

juce::Colour MeterStripToggleGrid::getItemColour (int index)
{
    switch (index)
    {
        case 0:  return OrbantisLookAndFeel::accentPink;
        case 1:  return OrbantisLookAndFeel::accentYellow;
        case 2:  return OrbantisLookAndFeel::accentPurple;
        case 3:  return OrbantisLookAndFeel::accentCyan;
        case 4:  return OrbantisLookAndFeel::accentBlue;
        case 5:  return OrbantisLookAndFeel::accentSoftPink;
        case 6:  return juce::Colour (0xFFFFC857);
        case 7:  return juce::Colour (0xFFFF8A5B);
        case 8:  return juce::Colour (0xFF20C997);
        default: return juce::Colour (0xFF7C6EE6);
    }
}

int MeterStripToggleGrid::getIndexAt (juce::Point<float> position) const
{
    // Keeps the divisions below from dividing by a zero cell size.
    if (getWidth() < 1 || getHeight() < 1)
        return -1;

    const auto cellWidth = static_cast<float> (getWidth()) / kColumns;
    const auto cellHeight = static_cast<float> (getHeight()) / kRows;
    // The clamp keeps the right edge in the last column: at width 200 a cell is 40 wide, and x =
    // 200 gives 5, held to 4.
    const auto column = juce::jlimit (0, kColumns - 1, static_cast<int> (position.x / cellWidth));
    // Row-major, as paint() places them: column 2 in the second row is index 7. A position below
    // the grid still counts as the second row.
    const auto index = column + (static_cast<int> (position.y / cellHeight) > 0 ? kColumns : 0);
    return index < getNumItems() ? index : -1;
}

void MeterStripToggleGrid::mouseUp (const juce::MouseEvent& e)
{
    const auto index = getIndexAt (e.position);

    if (index < 0)
        return;

    auto& toggle = toggleStates[static_cast<size_t> (index)];

    // Returns before the repaint and the callback, so a refused click goes unreported.
    if (toggle && countLit() < 2)
        return;

    toggle = ! toggle;
    repaint();

    // The flag is already flipped here, so a listener that calls getToggleStates() sees the new
    // state.
    if (onChange)
        onChange (toggleStates);
}

void MeterStripToggleGrid::paint (juce::Graphics& g)
{
    const auto cellWidth = static_cast<float> (getWidth()) / kColumns;
    const auto cellHeight = static_cast<float> (getHeight()) / kRows;
    // Large enough that a label reads as drawn on the middling fills of some modules (pink,
    // purple), where neither black nor white stands far out.
    constexpr float kFontHeight = 10.0f;
    constexpr float kMinimumFontHeight = 7.0f;

    for (int i = 0; i < getNumItems(); ++i)
    {
        const auto column = static_cast<float> (i % kColumns);
        const auto row = static_cast<float> (i / kColumns);
        // The inset of 2 on each side leaves a gap of 4 between neighbours; the widths stop at
        // zero when cells are narrower than that.
        const juce::Rectangle<float> r (column * cellWidth + 2.0f, row * cellHeight + 2.0f,
                                        juce::jmax (cellWidth - 4.0f, 0.0f), juce::jmax (cellHeight - 4.0f, 0.0f));
        const auto colour = getItemColour (i);
        const bool on = toggleStates[static_cast<size_t> (i)];
        const bool hovered = i == hoverIndex;

        if (on)
        {
            g.setColour (colour.withAlpha (static_cast<juce::uint8> (0xE6)));
            g.fillRoundedRectangle (r, 3.0f);
        }
        else if (hovered)
        {
            g.setColour (colour.withAlpha (static_cast<juce::uint8> (0x1F)));
            g.fillRoundedRectangle (r, 3.0f);
        }

        const auto backdrop = OrbantisLookAndFeel::findTextBackdrop (*this).value_or (OrbantisLookAndFeel::bgPaper);
        const auto font = shrinkToFit (juce::Font (kFontHeight, juce::Font::bold), labels[i], r.getWidth() - 8.0f, kMinimumFontHeight);
        // A lit fill is translucent, so its label is judged against the fill laid over the
        // backdrop; the alpha must match the one the cell is filled with above.
        g.setColour (on ? withDrawnContrastAgainst (contrastTextColourFor (colour),
                                                    backdrop.overlaidWith (colour.withAlpha (static_cast<juce::uint8> (0xE6))), font, labels[i])
                        : withDrawnContrastAgainst (OrbantisLookAndFeel::textMuted, backdrop, font, labels[i]));
        g.setFont (font);
        g.drawText (labels[i], r.toNearestInt(), juce::Justification::centred, false);

        if (! on)
        {
            g.setColour (hovered ? colour.withAlpha (static_cast<juce::uint8> (0x7A))
                                 : OrbantisLookAndFeel::border.withAlpha (static_cast<juce::uint8> (0x29)));
            g.drawRoundedRectangle (r, 3.0f, 1.0f);
        }
    }
}
} // namespace orbantis
