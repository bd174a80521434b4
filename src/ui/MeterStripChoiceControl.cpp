/*
 * Keeps one selected index for item controls; subclasses supply the item count and hit testing,
 * and mouseUp stores the new index before calling onChange, so listeners can read it back.
 */
#include "ui/MeterStripChoiceControl.h"

namespace orbantis
{
void MeterStripChoiceControl::setSelectedIndex (int index)
{
    const auto clamped = juce::jlimit (0, juce::jmax (getNumItems() - 1, 0), index);

    if (clamped == selectedIndex)
        return;

    selectedIndex = clamped;
    repaint();
}

void MeterStripChoiceControl::mouseUp (const juce::MouseEvent& e)
{
    const auto index = getIndexAt (e.position);

    if (index < 0 || index == selectedIndex || ! isSelectable (index))
        return;

    selectedIndex = index;
    repaint();

    if (onChange)
        onChange (index);
}
} // namespace orbantis
