#pragma once

#include <juce_graphics/juce_graphics.h>

namespace orbantis::audio_doctor
{
// Text of the figures: the one number formatter every figure text uses, the figures' own
// typeface and single-line text drawing. The renderer picks its face itself, since a batch
// job installs no look-and-feel and has no display.

// A number with exactly `decimals` digits after the point (fixed notation, "." as the
// separator); a negative number carries its own minus sign, and zero is never "-0".
juce::String formatFixed (double value, int decimals);

// A number in general notation with at most six significant digits, trailing zeros and a
// trailing point dropped, the exponent form only for very large or very small magnitudes:
// 48000 gives "48000" and 187.5 gives "187.5".
juce::String formatPlain (double value);

// The face of the figures, the interface face (Inter), taking the glyphs it lacks (Chinese
// above all) from the installed CJK and symbol faces, at a pixel height. Each thread that
// draws gets faces of its own, so renders on several threads never share a typeface.
juce::Font makeFigureFont (float height, bool bold);

// The smallest height in image pixels figure text is made when it does not fit its area.
inline constexpr float kMinimumFigureTextHeight = 8.0f;

// The figures' face at the height, or smaller (down to kMinimumFigureTextHeight image pixels,
// then narrowed) so that the text fits the width.
juce::Font makeFittingFigureFont (const juce::String& text, float width, float fontHeight, bool bold);

// One line of text in the figures' face, placed in the area with the justification
// (always centred vertically unless the justification says otherwise), made smaller and then
// narrower when it does not fit: never cut. Nothing is drawn into an area without width or height.
void drawFigureText (juce::Graphics& g, const juce::String& text, juce::Rectangle<float> area,
                     float fontHeight, bool bold, juce::Colour colour,
                     juce::Justification justification = juce::Justification::centredLeft);

// One line of "fitted" text: squeezed horizontally down to 0.7 of its width, made smaller
// beyond that; never cut. The area is in whole pixels.
void drawFittedFigureText (juce::Graphics& g, const juce::String& text, juce::Rectangle<int> area,
                           float fontHeight, bool bold, juce::Colour colour, juce::Justification justification);
} // namespace orbantis::audio_doctor
