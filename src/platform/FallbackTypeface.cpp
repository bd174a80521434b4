#include "platform/FallbackTypeface.h"

#include "platform/FontFileTypeface.h"

namespace orbantis
{
namespace
{
juce::String outlineText (juce::Typeface& face, juce::juce_wchar character)
{
    juce::Path outline;

    if (! face.getOutlineForGlyph (static_cast<int> (character), outline))
        return {};

    return outline.toString();
}
} // namespace

FallbackTypeface::FallbackTypeface (juce::Typeface::Ptr primaryFace, juce::Typeface::Ptr fallbackFace)
    : juce::Typeface (primaryFace->getName(), primaryFace->getStyle()),
      primary (std::move (primaryFace)),
      fallback (std::move (fallbackFace))
{
    // A code point no font maps: the primary answers it with its "missing glyph" box.
    constexpr juce::juce_wchar kUnmappedCodePoint = 0x10FFFD;
    primaryMissingOutline = outlineText (*primary, kUnmappedCodePoint);
    fallbackMissingOutline = outlineText (*fallback, kUnmappedCodePoint);
}

juce::Typeface::Ptr FallbackTypeface::getCjkTypeface (bool bold)
{
    const auto load = [] (bool boldFace) -> juce::Typeface::Ptr
    {
        if (const auto location = FontFileTypeface::findChineseSansFace (boldFace))
            return FontFileTypeface::create (*location);

        return nullptr;
    };

    static const juce::Typeface::Ptr regularFace = load (false);
    static const juce::Typeface::Ptr boldFace = load (true);
    return bold ? boldFace : regularFace;
}

juce::Typeface::Ptr FallbackTypeface::withCjkFallback (juce::Typeface::Ptr primaryFace, const juce::Font& font)
{
    auto fallbackFace = getCjkTypeface (font.isBold());

    if (primaryFace == nullptr || fallbackFace == nullptr || primaryFace->getName() == fallbackFace->getName())
        return primaryFace;

    return new FallbackTypeface (primaryFace, fallbackFace);
}

bool FallbackTypeface::usesFallbackFor (juce::juce_wchar character)
{
    if (character < kFirstFallbackCandidate)
        return false;

    const juce::ScopedLock sl (lock);

    if (auto known = fallbackByCharacter.find (character); known != fallbackByCharacter.end())
        return known->second;

    const bool primaryLacksIt = outlineText (*primary, character) == primaryMissingOutline;
    const bool fallbackHasIt = primaryLacksIt && outlineText (*fallback, character) != fallbackMissingOutline;
    fallbackByCharacter.emplace (character, fallbackHasIt);
    return fallbackHasIt;
}

float FallbackTypeface::getAscent() const { return primary->getAscent(); }
float FallbackTypeface::getDescent() const { return primary->getDescent(); }
float FallbackTypeface::getHeightToPointsFactor() const { return primary->getHeightToPointsFactor(); }
bool FallbackTypeface::isHinted() const { return primary->isHinted(); }

float FallbackTypeface::getStringWidth (const juce::String& text)
{
    juce::Array<int> glyphs;
    juce::Array<float> offsets;
    getGlyphPositions (text, glyphs, offsets);
    return offsets.getLast();
}

void FallbackTypeface::getGlyphPositions (const juce::String& text, juce::Array<int>& glyphs,
                                          juce::Array<float>& xOffsets)
{
    xOffsets.add (0.0f);
    float runStartX = 0.0f;

    // Runs of characters drawn from the same face keep that face's kerning.
    for (auto cursor = text.getCharPointer(); ! cursor.isEmpty();)
    {
        const auto runStart = cursor;
        const bool runUsesFallback = usesFallbackFor (*cursor);

        while (! cursor.isEmpty() && usesFallbackFor (*cursor) == runUsesFallback)
            cursor.getAndAdvance();

        const juce::String run (runStart, cursor);
        juce::Array<int> runGlyphs;
        juce::Array<float> runOffsets;
        (runUsesFallback ? fallback : primary)->getGlyphPositions (run, runGlyphs, runOffsets);

        for (int i = 0; i < runGlyphs.size(); ++i)
        {
            glyphs.add (runUsesFallback ? (runGlyphs[i] | kFallbackGlyphFlag) : runGlyphs[i]);
            xOffsets.add (runStartX + runOffsets[i + 1]);
        }

        runStartX = xOffsets.getLast();
    }
}

bool FallbackTypeface::getOutlineForGlyph (int glyphNumber, juce::Path& path)
{
    if ((glyphNumber & kFallbackGlyphFlag) != 0)
        return fallback->getOutlineForGlyph (glyphNumber & ~kFallbackGlyphFlag, path);

    return primary->getOutlineForGlyph (glyphNumber, path);
}

juce::EdgeTable* FallbackTypeface::getEdgeTableForGlyph (int glyphNumber, const juce::AffineTransform& transform,
                                                         float fontHeight)
{
    if ((glyphNumber & kFallbackGlyphFlag) != 0)
        return fallback->getEdgeTableForGlyph (glyphNumber & ~kFallbackGlyphFlag, transform, fontHeight);

    return primary->getEdgeTableForGlyph (glyphNumber, transform, fontHeight);
}
} // namespace orbantis
