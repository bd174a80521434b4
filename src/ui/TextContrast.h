#pragma once

#include <juce_graphics/juce_graphics.h>

namespace orbantis
{
// The contrast a text needs to be read against what lies behind it (WCAG's level for body
// text).
inline constexpr float kReadableContrastRatio = 4.5f;

// The relative luminance of a colour's red, green and blue (its alpha is not looked at), 0 to 1.
float relativeLuminance (juce::Colour colour);

// The contrast ratio of two colours' red, green and blue, 1 to 21.
float contrastRatio (juce::Colour a, juce::Colour b);

// `text` as it is when it stands out from `background` by `ratio`, else moved towards black or
// white (whichever can stand out more) just far enough: its hue is kept, only its lightness
// changes. A translucent text is judged as it is seen, blended into the background; its alpha
// is kept unless even black or white at that alpha cannot stand out, then it is made opaque.
juce::Colour withContrastAgainst (juce::Colour text, juce::Colour background, float ratio = kReadableContrastRatio);

// How much of a pixel the strongest strokes of a text in `font` cover as the renderer
// antialiases them (the 90th percentile over its glyphs' inked pixels): 1 for a large or bold
// text, less for a small thin one, whose glyphs come out fainter than their colour. Measured
// once per font by drawing sample glyphs; message thread or any thread that paints.
float getGlyphInkShare (const juce::Font& font);

// `text` as withContrastAgainst makes it, but judged as it is drawn in `font`: the strongest
// pixels of its glyphs (its colour laid over the background at the font's ink share) stand out
// from the background by `ratio`. The hue is kept; only the lightness moves.
juce::Colour withDrawnContrastAgainst (juce::Colour text, juce::Colour background, const juce::Font& font,
                                       float ratio = kReadableContrastRatio);
} // namespace orbantis
