#pragma once

#include <juce_graphics/juce_graphics.h>

namespace orbantis::audio_doctor
{
// Text of the figures: the one number formatter every figure text uses, the figures' own
// typeface and text drawing. The renderer picks its face itself, since a batch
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

// The smallest height in image pixels of any figure text, at every figure size: a text is never
// drawn lower, nor narrower than its face.
inline constexpr float kMinimumFigureTextHeight = 8.0f;

// kMinimumFigureTextHeight in the current layout units (a figure that draws its layout smaller
// than one unit a pixel needs more units for it; a larger one keeps it in units).
float getFigureTextFloor() noexcept;

// The figures' face at the height (raised to the floor), or smaller down to the floor so that
// the text fits the width; never narrowed, so at the floor it may stay wider than the width.
juce::Font makeFittingFigureFont (const juce::String& text, float width, float fontHeight, bool bold);

// The lines a text takes in the area: one line at the height where it fits the width; else the
// larger of one line made smaller (down to the floor) and the text broken at its " | "
// separators (and, within a part too long for a line, at its spaces) onto the fewest lines the
// area holds, each as high as the lines allow. A text of " | " parts that fits neither way
// leaves out its last parts; any other keeps its lines and reaches below the area.
struct FigureTextLines
{
    juce::StringArray lines;
    float fontHeight = 0.0f; // in layout units
    bool complete = true;    // no part was left out

    // From the first line's top to the last one's bottom, in layout units.
    float getBlockHeight() const noexcept;
};

FigureTextLines layOutFigureText (const juce::String& text, juce::Rectangle<float> area, float fontHeight, bool bold);

// Whether the text fits the area whole as layOutFigureText lays it out: every part on the lines
// the area holds, each line as wide as the area at most.
bool figureTextFits (const juce::String& text, juce::Rectangle<float> area, float fontHeight, bool bold);

// A text in the figures' face laid out by layOutFigureText, placed in the area with the
// justification (the block of lines centred vertically unless the justification says
// otherwise). Nothing is drawn into an area without width or height.
void drawFigureText (juce::Graphics& g, const juce::String& text, juce::Rectangle<float> area,
                     float fontHeight, bool bold, juce::Colour colour,
                     juce::Justification justification = juce::Justification::centredLeft);
} // namespace orbantis::audio_doctor
