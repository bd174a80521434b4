/*
 * Two flags, set by hover and press, decide whether the handle is drawn and how strongly; drags go
 * out in screen positions, which hold steady even if the handle itself moves.
 */
#include "editor/MinimalStripDivider.h"

namespace orbantis
{
void MinimalStripDivider::paint (juce::Graphics& g)
{
    // A drag keeps the handle visible after the pointer has left it.
    if (! hovered && ! dragging)
        return;

    const float strength = dragging ? 0.96f : 0.72f;
    const auto width = (float) getWidth();
    const auto height = (float) getHeight();

    g.setColour (colour.withAlpha (0.16f * strength));
    g.fillRect (width / 2.0f - 3.0f, 0.0f, 6.0f, height);

    g.setColour (colour.withAlpha (strength));
    // Rounded to a whole pixel: at width 10 the line starts at x 5, inside the band from 2 to 8.
    g.fillRect ((float) juce::roundToInt (width / 2.0f), 0.0f, 1.0f, height);
}

void MinimalStripDivider::mouseEnter (const juce::MouseEvent&)
{
    hovered = true;
    repaint();
}

void MinimalStripDivider::mouseExit (const juce::MouseEvent&)
{
    hovered = false;
    repaint();
}

void MinimalStripDivider::mouseDown (const juce::MouseEvent& e)
{
    dragging = true;
    repaint();

    if (onDragStart)
        onDragStart (e.getScreenPosition());
}

void MinimalStripDivider::mouseDrag (const juce::MouseEvent& e)
{
    if (onDrag)
        onDrag (e.getScreenPosition());
}

void MinimalStripDivider::mouseUp (const juce::MouseEvent&)
{
    dragging = false;
    repaint();

    if (onDragEnd)
        onDragEnd();
}
} // namespace orbantis
