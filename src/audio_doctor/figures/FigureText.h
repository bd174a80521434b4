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

// The default sans-serif face of the figures, DejaVu Sans, taking the glyphs it lacks
// (Chinese above all) from the installed CJK face, at a pixel height. Each thread that
// draws gets faces of its own, so renders on several threads never share a typeface.
juce::Font makeFigureFont (float height, bool bold);

// One line of text in the figures' face, placed in the area with the justification
// (always centred vertically unless the justification says otherwise) and cut with an
// ellipsis when it does not fit. Nothing is drawn into an area without width or height.
void drawFigureText (juce::Graphics& g, const juce::String& text, juce::Rectangle<float> area,
                     float fontHeight, bool bold, juce::Colour colour,
                     juce::Justification justification = juce::Justification::centredLeft);

// One line of "fitted" text: squeezed horizontally down to 0.7 of its width before it is
// cut. The area is in whole pixels.
void drawFittedFigureText (juce::Graphics& g, const juce::String& text, juce::Rectangle<int> area,
                           float fontHeight, bool bold, juce::Colour colour, juce::Justification justification);
} // namespace orbantis::audio_doctor
