#pragma once

#include <juce_graphics/juce_graphics.h>

#include <vector>

namespace orbantis
{
// Text that must be read whole (a number with its unit, a setting's name) in a box sized for
// it: drawn at the font's height when it fits, else at the largest height down to
// kMinimumFittedTextHeight at which it fits, else its abbreviation the same way, else
// narrowed. It is never cut or ended with an ellipsis.
inline constexpr float kMinimumFittedTextHeight = 8.0f;

// Whether the text fits the width at a height from the font's own down to the smallest.
bool fitsWidth (const juce::Font& font, const juce::String& text, float width);

// The font (the given one, or a smaller one of the same face) at which the text fits the width;
// narrowed horizontally when even the smallest height is too wide.
juce::Font fitFontToWidth (const juce::Font& font, const juce::String& text, float width);

// The text, or the abbreviation when only it fits at the smallest height, in the graphics'
// current font fitted to the box, with the justification.
void drawFittingText (juce::Graphics& g, const juce::String& text, juce::Rectangle<float> box,
                      juce::Justification justification, const juce::String& abbreviation = {});

// Where the ink of a line of text lands when Graphics::drawText lays it out in the box with the
// justification (without an ellipsis).
juce::Rectangle<float> getTextInkBounds (const juce::Font& font, const juce::String& text, juce::Rectangle<float> box,
                                         juce::Justification justification);

// The labels of a scale or a plot, placed one after another: a label whose text would overlap
// one placed before is left out (place the ones that must show first).
class NonOverlappingLabels
{
public:
    // The box the text takes in the font, placed in `box` with the justification (vertically
    // centred); draws the text there and returns true unless it would overlap a label placed
    // before. With an opaque `backing` the text stands on a tag of that colour, so a picture or
    // line drawn before it does not show through; the tag reaches `backingMargin` beyond the
    // text's box on each side, and a label whose tag would touch another's is left out too.
    bool draw (juce::Graphics& g, const juce::String& text, juce::Rectangle<float> box, juce::Justification justification,
               juce::Colour backing = juce::Colours::transparentBlack, juce::Point<float> backingMargin = { 3.0f, 0.0f });

private:
    std::vector<juce::Rectangle<float>> placed;
};
} // namespace orbantis
