#pragma once

#include <juce_graphics/juce_graphics.h>

#include <unordered_map>

namespace orbantis
{
// A typeface that draws with a primary face and takes the glyphs the primary lacks (Chinese,
// Japanese and Korean text above all) from a second face. The Linux font layer of the framework
// has no glyph fallback, so without this the bilingual titles would show empty boxes. The
// look-and-feel wraps every typeface it resolves with `withCjkFallback`.
class FallbackTypeface : public juce::Typeface
{
public:
    FallbackTypeface (juce::Typeface::Ptr primary, juce::Typeface::Ptr fallback);

    // The primary face for the font, wrapped with the installed CJK face of matching weight;
    // the primary alone when no CJK face is installed.
    static juce::Typeface::Ptr withCjkFallback (juce::Typeface::Ptr primary, const juce::Font& font);

    // The installed CJK face in regular or bold weight, loaded once; null when there is none.
    static juce::Typeface::Ptr getCjkTypeface (bool bold);

    float getAscent() const override;
    float getDescent() const override;
    float getHeightToPointsFactor() const override;
    float getStringWidth (const juce::String& text) override;
    void getGlyphPositions (const juce::String& text, juce::Array<int>& glyphs, juce::Array<float>& xOffsets) override;
    bool getOutlineForGlyph (int glyphNumber, juce::Path& path) override;
    juce::EdgeTable* getEdgeTableForGlyph (int glyphNumber, const juce::AffineTransform& transform,
                                           float fontHeight) override;
    bool isHinted() const override;

    // Whether the character is drawn from the fallback face.
    bool usesFallbackFor (juce::juce_wchar character);

private:
    // Glyph numbers of the fallback face carry this flag so that both faces share one numbering.
    static constexpr int kFallbackGlyphFlag = 0x40000000;
    // Below this code point the primary face is always used (the default faces cover it).
    static constexpr juce::juce_wchar kFirstFallbackCandidate = 0x2E80;

    juce::Typeface::Ptr primary, fallback;
    juce::String primaryMissingOutline, fallbackMissingOutline; // each face's "missing glyph" box

    juce::CriticalSection lock;
    std::unordered_map<juce::juce_wchar, bool> fallbackByCharacter;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (FallbackTypeface)
};
} // namespace orbantis
