/*
 * Draws the grip from its hover flag and forwards the drag in screen positions, which stay
 * meaningful while the grip moves with the corner it resizes.
 */
#include "editor/MinimalStripResizeHandle.h"

namespace orbantis
{
void MinimalStripResizeHandle::paint (juce::Graphics& g)
{
    const auto w = (float) getWidth();
    const auto h = (float) getHeight();

    g.setColour (colour.withAlpha ((juce::uint8) (hovered ? 242 : 148)));
    const float thickness = hovered ? 1.8f : 1.3f;

    // Each reach gives one 45-degree line: in a 30 x 30 handle, 7 runs from (23, 26) to (26, 23)
    // and 21 from (9, 26) to (26, 9).
    for (const float reach : { 7.0f, 14.0f, 21.0f })
        g.drawLine (w - reach, h - 4.0f, w - 4.0f, h - reach, thickness);
}

void MinimalStripResizeHandle::mouseEnter (const juce::MouseEvent&)
{
    hovered = true;
    repaint();
}

void MinimalStripResizeHandle::mouseExit (const juce::MouseEvent&)
{
    hovered = false;
    repaint();
}

void MinimalStripResizeHandle::mouseDown (const juce::MouseEvent& e)
{
    if (onDragStart)
        onDragStart (e.getScreenPosition());
}

void MinimalStripResizeHandle::mouseDrag (const juce::MouseEvent& e)
{
    if (onDrag)
        onDrag (e.getScreenPosition());
}

void MinimalStripResizeHandle::mouseUp (const juce::MouseEvent&)
{
    if (onDragEnd)
        onDragEnd();
}
} // namespace orbantis
