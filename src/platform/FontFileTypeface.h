#pragma once

#include <juce_graphics/juce_graphics.h>

#include <memory>
#include <optional>

namespace orbantis
{
// A typeface read through FreeType from one face of a font file, font collections (.ttc)
// included, with glyph outlines loaded when first drawn. The framework's own Linux font list
// only reads single-face files, and the installed CJK faces come as collections; the
// look-and-feel's CJK fallback (FallbackTypeface) uses this class to reach them. Each object
// has its own FreeType library, so objects may be created on any thread; the figure renderer
// makes its faces this way on every thread that draws.
class FontFileTypeface : public juce::CustomTypeface
{
public:
    struct FaceLocation
    {
        juce::File file;
        int faceIndex = 0;
        juce::String family, style;
    };

    // The installed sans-serif face for Chinese text in the given weight, as fontconfig
    // chooses it; nothing when no installed face covers Chinese.
    static std::optional<FaceLocation> findChineseSansFace (bool bold);

    // The installed face of this family in the given weight; nothing when fontconfig would
    // substitute another family.
    static std::optional<FaceLocation> findFamilyFace (const juce::String& family, bool bold);

    // Null when the file cannot be read as a scalable font.
    static juce::Typeface::Ptr create (const FaceLocation& location);

    ~FontFileTypeface() override;

protected:
    bool loadGlyphIfPossible (juce::juce_wchar character) override;

private:
    struct FreeTypeFace;

    explicit FontFileTypeface (std::unique_ptr<FreeTypeFace> face, const FaceLocation& location);

    std::unique_ptr<FreeTypeFace> face;
    juce::CriticalSection faceLock;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (FontFileTypeface)
};
} // namespace orbantis
