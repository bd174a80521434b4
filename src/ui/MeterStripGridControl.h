#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace orbantis
{
// The shared behaviour of the settings panel's clickable controls (segmented control, toggle,
// option and palette grids): pointing-hand cursor, tooltips, and tracking of the item under the
// pointer, repainting only when it changes. Subclasses say which item a point hits and act on
// the mouse release.
class MeterStripGridControl : public juce::Component, public juce::SettableTooltipClient
{
public:
    MeterStripGridControl();

    int getHoverIndex() const noexcept { return hoverIndex; }

    // The item under a point in local coordinates, -1 for none.
    virtual int getIndexAt (juce::Point<float> position) const = 0;

    void mouseMove (const juce::MouseEvent& e) override;
    void mouseExit (const juce::MouseEvent& e) override;

protected:
    // Called after the hovered item changed, before the repaint.
    virtual void hoverIndexChanged() {}

    // The item under x when numItems equal cells share the width in one row, -1 for none.
    int getSingleRowIndexAt (float x, int numItems) const;

    // The font shrunk until the text fits maxWidth, never below minHeight.
    static juce::Font shrinkToFit (juce::Font font, const juce::String& text, float maxWidth, float minHeight);

    int hoverIndex = -1;

private:
    void setHoverIndex (int index);

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MeterStripGridControl)
};
} // namespace orbantis
