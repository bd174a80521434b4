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

juce::Font MeterStripGridControl::shrinkToFit (juce::Font font, const juce::String& text, float maxWidth,
                                               float minHeight)
{
    const auto available = juce::jmax (maxWidth, 1.0f);
    const auto textWidth = font.getStringWidthFloat (text);

    if (textWidth > available)
        font.setHeight (juce::jmax (font.getHeight() * available / textWidth, minHeight));

    return font;
}
} // namespace orbantis
