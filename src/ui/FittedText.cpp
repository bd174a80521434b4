/*
 * Makes text fit a box by shrinking its font, then by using an abbreviation, then by squeezing it
 * horizontally. One height search decides whether text fits, which font is used and when the
 * abbreviation takes over, so these answers agree. The label placer works differently: it keeps
 * the text's size, remembers the boxes already taken and refuses a label that would collide, so
 * the order of its calls decides which labels survive.
 */
#include "ui/FittedText.h"

#include <cmath>

namespace orbantis
{
namespace
{
bool fitsAtHeight (const juce::Font& font, const juce::String& text, float height, float width)
{
    return font.withHeight (height).getStringWidthFloat (text) <= width;
}

// The largest height from the font's own down to the minimum at which the text fits; zero when
// none does.
float fittingHeight (const juce::Font& font, const juce::String& text, float width)
{
    const auto height = font.getHeight();

    if (fitsAtHeight (font, text, height, width))
        return height;

    // A font already smaller than the minimum keeps its own height as the limit, so text is never
    // enlarged.
    const auto minimum = juce::jmin (height, kMinimumFittedTextHeight);

    // Zero is the signal for "fits at no height"; callers test for a result above zero.
    if (! fitsAtHeight (font, text, minimum, width))
        return 0.0f;

    // The width grows with the height, so the answer is the width ratio, rounded down to a tenth.
    const auto scaled = std::floor (height * width / font.getStringWidthFloat (text) * 10.0f) / 10.0f;
    // Measured again because text width need not scale exactly with height; the minimum is already
    // known to fit. At height 14, a text 100 wide in a box of 70 gives 9.8.
    return fitsAtHeight (font, text, scaled, width) ? juce::jmax (scaled, minimum) : minimum;
}
} // namespace

bool fitsWidth (const juce::Font& font, const juce::String& text, float width)
{
    return fittingHeight (font, text, width) > 0.0f;
}

juce::Font fitFontToWidth (const juce::Font& font, const juce::String& text, float width)
{
    if (const auto height = fittingHeight (font, text, width); height > 0.0f)
        return font.withHeight (height);

    const auto smallest = font.withHeight (juce::jmin (font.getHeight(), kMinimumFittedTextHeight));
    const auto textWidth = smallest.getStringWidthFloat (text);
    // Multiplies the font's existing horizontal scale: a text 50 wide in a box of 40 is narrowed
    // to 0.8 of it. Empty text or a box without width skips this, avoiding a division by zero or a
    // scale of zero.
    return textWidth > 0.0f && width > 0.0f
               ? smallest.withHorizontalScale (smallest.getHorizontalScale() * width / textWidth)
               : smallest;
}

void drawFittingText (juce::Graphics& g, const juce::String& text, juce::Rectangle<float> box,
                      juce::Justification justification, const juce::String& abbreviation)
{
    const auto font = g.getCurrentFont();
    auto shown = text;

    // The full text is preferred even at its smallest height. The abbreviation is then fitted in
    // the same way and may itself be narrowed.
    if (abbreviation.isNotEmpty() && fittingHeight (font, text, box.getWidth()) <= 0.0f)
        shown = abbreviation;

    // Restores the caller's font on return, so the next text is fitted from the original size and
    // not from a shrunken one.
    const juce::Graphics::ScopedSaveState saved (g);
    g.setFont (fitFontToWidth (font, shown, box.getWidth()));
    g.drawText (shown, box, justification, false);
}

juce::Rectangle<float> getTextInkBounds (const juce::Font& font, const juce::String& text, juce::Rectangle<float> box,
                                         juce::Justification justification)
{
    juce::GlyphArrangement glyphs;
    // Laid out at the origin first; the next step moves the glyphs into the box. The bounds then
    // come from the glyph outlines, so they are tighter than the font's line height.
    glyphs.addCurtailedLineOfText (font, text, 0.0f, 0.0f, box.getWidth(), false);
    glyphs.justifyGlyphs (0, glyphs.getNumGlyphs(), box.getX(), box.getY(), box.getWidth(), box.getHeight(), justification);
    juce::Path ink;
    glyphs.createPath (ink);
    return ink.getBounds();
}

bool NonOverlappingLabels::draw (juce::Graphics& g, const juce::String& text, juce::Rectangle<float> box,
                                 juce::Justification justification, juce::Colour backing, juce::Point<float> backingMargin)
{
    constexpr float kGap = 2.0f; // labels keep this far apart
    const auto font = g.getCurrentFont();
    const auto textBox = justification.appliedToRectangle (
        juce::Rectangle<float> (font.getStringWidthFloat (text), font.getHeight()), box);

    for (const auto& other : placed)
        if (other.expanded (kGap, 2.0f * backingMargin.y).intersects (textBox))
            return false;

    // Only labels that are drawn are recorded, so a refused one doesn't block those after it. The
    // box is stored without its tag; the test above adds the margins.
    placed.push_back (textBox);

    if (! backing.isTransparent())
    {
        const juce::Graphics::ScopedSaveState saved (g);
        g.setColour (backing);
        g.fillRoundedRectangle (textBox.expanded (backingMargin.x, backingMargin.y), 2.0f);
    }

    // Widening by a pixel on both sides leaves the centre where it was and gives text exactly as
    // wide as its box some slack against being cut.
    g.drawText (text, textBox.expanded (1.0f, 0.0f), juce::Justification::centred, false);
    return true;
}
} // namespace orbantis
