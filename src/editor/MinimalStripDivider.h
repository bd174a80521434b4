#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace orbantis
{
// The thin handle between two neighbouring columns of the minimal strip. It holds no strip
// logic: a drag is handed to the editor, which re-weights the two columns. It shows itself
// only while the pointer is over it or drags it: a faint band with a line in its middle, in
// the colour the editor derives from the data colour map.
class MinimalStripDivider : public juce::Component
{
public:
    MinimalStripDivider() = default;

    // Screen positions of the pointer.
    std::function<void (juce::Point<int>)> onDragStart, onDrag;
    std::function<void()> onDragEnd;

    juce::Colour colour { juce::Colours::black };
    bool hovered = false;
    bool dragging = false;

    void paint (juce::Graphics& g) override;
    void mouseEnter (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MinimalStripDivider)
};
} // namespace orbantis
