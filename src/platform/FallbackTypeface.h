#pragma once

#include <juce_graphics/juce_graphics.h>

#include <unordered_map>

namespace orbantis
{
// A typeface that draws with a primary face and takes the glyphs the primary lacks from the
// first of its fallback faces that has them: Chinese text from the installed CJK face, the
// interface's symbols (such as the rewind sign) from a symbol face. The Linux font layer of the
// framework has no glyph fallback, so without this such text would show empty boxes.
//
// The interface face is Inter (Debian's fonts-inter) in regular and bold, the face the
// interface's boxes are sized for; where it is not installed, DejaVu Sans stands in (a wider
// face, so some texts then scale down to fit) and a message says so once.
class FallbackTypeface : public juce::Typeface
{
public:
    FallbackTypeface (juce::Typeface::Ptr primary, juce::Array<juce::Typeface::Ptr> fallbacks);

    // The family of the interface face, and the family used when it is not installed.
    static constexpr const char* kInterfaceFamily = "Inter";
    static constexpr const char* kSubstituteFamily = "DejaVu Sans";
    // The installed face that covers the interface's symbols.
    static constexpr const char* kSymbolFamily = "Symbola";

    // A new interface face in the weight, with the CJK and symbol faces behind it. The objects
    // are this caller's own (the figure renderer makes one set on every thread that draws).
    static juce::Typeface::Ptr createInterfaceTypeface (bool bold);

    // The interface face of the look-and-feel, made once (message thread).
    static juce::Typeface::Ptr getInterfaceTypeface (bool bold);

    // The family the interface face was actually made from ("Inter", or the substitute).
    static juce::String getInterfaceFamilyInUse();

    // The primary face for the font, wrapped with the installed CJK face of matching weight and
    // the symbol face; the primary alone when neither is installed.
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

    // Whether the character is drawn from one of the fallback faces.
    bool usesFallbackFor (juce::juce_wchar character);

    // The character a glyph number of this typeface stands for (glyph numbers of the faces read
    // through FreeType are their characters).
    static juce::juce_wchar characterOfGlyph (int glyphNumber) noexcept { return glyphNumber & kCharacterMask; }

private:
    // Glyph numbers of fallback face i carry (i + 1) in these bits, so that all faces share
    // one numbering; characters fit below them.
    static constexpr int kFaceShift = 24;
    static constexpr int kCharacterMask = (1 << kFaceShift) - 1;
    // Below this code point the primary face is always used (the interface faces cover it).
    static constexpr juce::juce_wchar kFirstFallbackCandidate = 0x2000;

    // 0 for the primary face, i + 1 for fallback face i.
    int faceIndexFor (juce::juce_wchar character);
    juce::Typeface& faceAt (int index) const;

    juce::Typeface::Ptr primary;
    juce::Array<juce::Typeface::Ptr> fallbacks;
    juce::StringArray missingOutlines; // each face's "missing glyph" box, primary first

    juce::CriticalSection lock;
    std::unordered_map<juce::juce_wchar, int> faceByCharacter;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (FallbackTypeface)
};
} // namespace orbantis
