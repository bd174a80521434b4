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

// How much of a pixel the strongest strokes of a dark text in `font` cover as the renderer
// antialiases them (the 90th percentile over its glyphs' inked pixels): 1 for a large or bold
// text, less for a small thin one, whose glyphs come out fainter than their colour (the
// renderer draws a light text's glyphs somewhat stronger; the solvers below take that into
// account). Measured once per font on sample capitals and figures, as getGlyphInkShare (font,
// text) measures a text; message thread or any thread that paints.
float getGlyphInkShare (const juce::Font& font);

// The same for `text` itself as drawn in `font`: the renderer places glyphs at fractions of a
// pixel across (and on whole pixels down), so it is drawn from a few fractional starting points
// and the faintest of them counts. Measured once per font and text.
float getGlyphInkShare (const juce::Font& font, const juce::String& text);

// `text` as withContrastAgainst makes it, but judged as it is drawn in `font`: the strongest
// pixels of its glyphs (its colour laid over the background at the font's ink share) stand out
// from the background by `ratio`. The hue is kept; only the lightness moves.
juce::Colour withDrawnContrastAgainst (juce::Colour text, juce::Colour background, const juce::Font& font,
                                       float ratio = kReadableContrastRatio);

// ... judged by the glyphs of the string that is drawn in that colour (getGlyphInkShare (font,
// string)): what a reader sees of that very text. Where even black or white cannot reach the
// ratio at that size and weight, whichever of them comes closest.
juce::Colour withDrawnContrastAgainst (juce::Colour text, juce::Colour background, const juce::Font& font,
                                       const juce::String& string, float ratio = kReadableContrastRatio);

// The fraction of a pixel (0 to 1) a text drawn from a whole pixel is best moved right by for
// its glyphs to come out strongest: a lone thin stem (an "I") lying on one pixel rather than
// split between two. Only worth it for a text whose start is known to be a whole pixel.
float getSharpestSubPixelOffset (const juce::Font& font, const juce::String& text);

// The highest contrast `string` in `font` can reach against `background` as drawn (in black or
// white, opaque): below the ratio a reader needs, only a larger or bolder font can help.
float getBestDrawnContrast (juce::Colour background, const juce::Font& font, const juce::String& string);
} // namespace orbantis
