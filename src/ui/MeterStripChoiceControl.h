#pragma once

#include "ui/MeterStripGridControl.h"

#include <functional>

namespace orbantis
{
// A settings-panel control that picks one of N items (segmented control, option grid, palette
// grid). A click on another selectable item selects it, repaints and calls onChange; a click on
// the selected item does nothing; setSelectedIndex, used by code, never calls back.
class MeterStripChoiceControl : public MeterStripGridControl
{
public:
    std::function<void (int)> onChange;

    // Clamped to the items (0 when there are none); repaints only when the selection changes.
    void setSelectedIndex (int index);
    int getSelectedIndex() const noexcept { return selectedIndex; }

    virtual int getNumItems() const = 0;

    void mouseUp (const juce::MouseEvent& e) override;

protected:
    virtual bool isSelectable (int) const { return true; }

    int selectedIndex = 0;
};
} // namespace orbantis
