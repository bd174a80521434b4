/*
 * Tracks the item under the pointer for controls made of cells, and offers layout helpers. Mouse
 * events become an index, -1 meaning none, and a change calls hoverIndexChanged before the
 * repaint.
 */
#include "ui/MeterStripGridControl.h"

namespace orbantis
{
MeterStripGridControl::MeterStripGridControl()
{
    setMouseCursor (juce::MouseCursor::PointingHandCursor);
}

void MeterStripGridControl::mouseMove (const juce::MouseEvent& e)
{
    setHoverIndex (getIndexAt (e.position));
}

void MeterStripGridControl::mouseExit (const juce::MouseEvent&)
{
    setHoverIndex (-1);
}

void MeterStripGridControl::setHoverIndex (int index)
{
    if (index == hoverIndex)
        return;

    hoverIndex = index;
    hoverIndexChanged();
    repaint();
}

int MeterStripGridControl::getSingleRowIndexAt (float x, int numItems) const
{
    if (numItems == 0 || getWidth() < 1)
        return -1;

    const auto cellWidth = static_cast<float> (getWidth()) / static_cast<float> (numItems);
    // At 100 px with 4 items, x = 60 falls in item 2; positions outside the row go to an end item.
    return juce::jlimit (0, numItems - 1, static_cast<int> (x / cellWidth));
}

juce::Font MeterStripGridControl::shrinkToFit (juce::Font font, const juce::String& text, float maxWidth,
                                               float minHeight)
{
    const auto available = juce::jmax (maxWidth, 1.0f);
    const auto textWidth = font.getStringWidthFloat (text);

    // Text 120 px wide in 60 px halves the height, but minHeight wins, so text may still overflow.
    if (textWidth > available)
        font.setHeight (juce::jmax (font.getHeight() * available / textWidth, minHeight));

    return font;
}
} // namespace orbantis
