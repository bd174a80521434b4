#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace orbantis
{
// The grip in the bottom-right corner of the minimal strip: three diagonal lines that
// brighten under the pointer. A drag is handed to the editor, which resizes the strip.
class MinimalStripResizeHandle : public juce::Component
{
public:
    MinimalStripResizeHandle() = default;

    // Screen positions of the pointer.
    std::function<void (juce::Point<int>)> onDragStart, onDrag;
    std::function<void()> onDragEnd;

    juce::Colour colour { juce::Colours::black };
    bool hovered = false;

    void paint (juce::Graphics& g) override;
    void mouseEnter (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MinimalStripResizeHandle)
};
} // namespace orbantis
