#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace orbantis
{
// The close button of every document window drawn by OrbantisLookAndFeel: a plain cross that
// lights up on hover and turns pink when pressed, or, inside the Audio Doctor workbench, a
// round button in the workbench's light or dark look. Created by the look-and-feel's
// createDocumentWindowButton; keeps no state of its own.
class PaperCloseButton : public juce::Button
{
public:
    PaperCloseButton();

    void paintButton (juce::Graphics& g, bool isHighlighted, bool isDown) override;

private:
    void paintPlain (juce::Graphics& g, juce::Rectangle<float> r, bool isHighlighted, bool isDown);
    void paintWorkbench (juce::Graphics& g, juce::Rectangle<float> r, bool light, bool isHighlighted, bool isDown);

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PaperCloseButton)
};
} // namespace orbantis
