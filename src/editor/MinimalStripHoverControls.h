#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace orbantis
{
// The small toolbar in the minimal strip's top-left corner: four 32 px cells for move (a drag),
// reset layout, settings and leaving the strip. It holds no strip logic: a press on the move
// cell and its drag go out through the move callbacks, and a click on another cell runs that
// cell's action only when it is released over the same cell. MinimalStripWindow owns it and
// fades it in while the pointer is near.
class MinimalStripHoverControls : public juce::Component
{
public:
    static constexpr int kNumActions = 4;
    static constexpr int kCellWidth = 32;

    enum Action
    {
        moveAction = 0,
        resetLayoutAction = 1,
        settingsAction = 2,
        exitStripAction = 3
    };

    MinimalStripHoverControls() = default;

    // Screen positions of the pointer.
    std::function<void (juce::Point<int>)> onMoveStart, onMove;
    std::function<void()> onMoveEnd;
    std::function<void()> onAction1, onAction2, onAction3;

    int hoveredAction = -1;
    int pressedAction = -1;
    bool dragged = false;

    // The action of the cell under a local point, -1 outside the toolbar.
    int getActionAt (juce::Point<int> position) const;

    // The accent of each action's cell.
    static juce::Colour getActionAccent (int action);

    void paint (juce::Graphics& g) override;
    void mouseMove (const juce::MouseEvent& e) override;
    void mouseExit (const juce::MouseEvent& e) override;
    void mouseDown (const juce::MouseEvent& e) override;
    void mouseDrag (const juce::MouseEvent& e) override;
    void mouseUp (const juce::MouseEvent& e) override;

private:
    static void drawActionIcon (juce::Graphics& g, int action, juce::Rectangle<float> box, juce::Colour colour);

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MinimalStripHoverControls)
};
} // namespace orbantis
