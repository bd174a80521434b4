/*
 * Builds typefaces from a primary face and an ordered list of fallbacks, and draws each character
 * from the first face that has it. The factory functions load the faces, leave out missing ones
 * and hand the rest to wrap, which makes a combined object only when a fallback remains. Layout
 * splits a text into runs by face and stores the face's index in the high bits of each glyph
 * number; the outline and edge table calls read it back to reach the same face. The choice of face
 * compares outlines with the missing-glyph outlines taken in the constructor, and is cached under
 * a lock.
 */
#include "platform/FallbackTypeface.h"

#include "platform/FontFileTypeface.h"

namespace orbantis
{
namespace
{
// The outline as text, so that two can be compared and kept in a StringArray. The character is
// passed as the glyph number, which holds for faces that number their glyphs by character. A face
// that gives no outline yields an empty string.
juce::String outlineText (juce::Typeface& face, juce::juce_wchar character)
{
    juce::Path outline;

    if (! face.getOutlineForGlyph (static_cast<int> (character), outline))
        return {};

    return outline.toString();
}

juce::Typeface::Ptr loadFamily (const juce::String& family, bool bold)
{
    if (const auto location = FontFileTypeface::findFamilyFace (family, bold))
        return FontFileTypeface::create (*location);

    return nullptr;
}

juce::Typeface::Ptr loadCjk (bool bold)
{
    if (const auto location = FontFileTypeface::findChineseSansFace (bold))
        return FontFileTypeface::create (*location);

    return nullptr;
}

// Each face that is installed, in order.
juce::Array<juce::Typeface::Ptr> installed (std::initializer_list<juce::Typeface::Ptr> faces)
{
    juce::Array<juce::Typeface::Ptr> result;

    for (const auto& face : faces)
        if (face != nullptr)
            result.add (face);

    return result;
}

// Needs a non-null primary and non-null fallbacks, as it asks each for its name; installed() has
// dropped the nulls by then.
juce::Typeface::Ptr wrap (juce::Typeface::Ptr primary, juce::Array<juce::Typeface::Ptr> fallbacks)
{
    // A fallback with the primary's own name adds nothing, for instance when the primary is itself
    // the CJK face.
    fallbacks.removeIf ([&primary] (const juce::Typeface::Ptr& face) { return face->getName() == primary->getName(); });

    if (fallbacks.isEmpty())
        return primary;

    return new FallbackTypeface (std::move (primary), std::move (fallbacks));
}

// The family the interface face is made from, chosen once: Inter, else the substitute, else
// none (the framework's default face).
const juce::String& interfaceFamily()
{
    // The initialiser of a function-local static runs once even when several threads call, so the
    // message is logged a single time.
    static const juce::String family = []
    {
        if (FontFileTypeface::findFamilyFace (FallbackTypeface::kInterfaceFamily, false))
            return juce::String (FallbackTypeface::kInterfaceFamily);

        const auto substitute = FontFileTypeface::findFamilyFace (FallbackTypeface::kSubstituteFamily, false)
                                    ? juce::String (FallbackTypeface::kSubstituteFamily)
                                    : juce::String();
        juce::Logger::writeToLog ("The interface font " + juce::String (FallbackTypeface::kInterfaceFamily)
                                  + " is not installed (Debian package fonts-inter); texts use "
                                  + (substitute.isEmpty() ? juce::String ("the default sans-serif face") : substitute)
                                  + " and scale down where they do not fit.");
        return substitute;
    }();
    return family;
}
} // namespace

FallbackTypeface::FallbackTypeface (juce::Typeface::Ptr primaryFace, juce::Array<juce::Typeface::Ptr> fallbackFaces)
    : juce::Typeface (primaryFace->getName(), primaryFace->getStyle()),
      primary (std::move (primaryFace)),
      fallbacks (std::move (fallbackFaces))
{
    // A code point no font maps: each face answers it with its "missing glyph" box.
    constexpr juce::juce_wchar kUnmappedCodePoint = 0x10FFFD;
    // The primary's box goes to index 0 and that of fallback i to i + 1, the numbering
    // faceIndexFor relies on. The members are read here because the parameters have been moved
    // from.
    missingOutlines.add (outlineText (*primary, kUnmappedCodePoint));

    for (auto& face : fallbacks)
        missingOutlines.add (outlineText (*face, kUnmappedCodePoint));
}

juce::Typeface::Ptr FallbackTypeface::createInterfaceTypeface (bool bold)
{
    const auto& family = interfaceFamily();
    auto primary = family.isEmpty() ? nullptr : loadFamily (family, bold);

    // Reached without a family, and also when the family has no face in this weight:
    // interfaceFamily looked for the regular one only.
    if (primary == nullptr)
        primary = juce::Font::getDefaultTypefaceForFont (juce::Font (juce::Font::getDefaultSansSerifFontName(), 12.0f,
                                                                     bold ? juce::Font::bold : juce::Font::plain));

    if (primary == nullptr)
        return nullptr;

    // The order decides: a character that both fallbacks have comes from the CJK face. The symbol
    // face is regular even behind a bold primary.
    return wrap (primary, installed ({ loadCjk (bold), loadFamily (kSymbolFamily, false) }));
}

juce::Typeface::Ptr FallbackTypeface::getInterfaceTypeface (bool bold)
{
    static const juce::Typeface::Ptr regularFace = createInterfaceTypeface (false);
    static const juce::Typeface::Ptr boldFace = createInterfaceTypeface (true);
    return bold ? boldFace : regularFace;
}

juce::String FallbackTypeface::getInterfaceFamilyInUse()
{
    return interfaceFamily();
}

juce::Typeface::Ptr FallbackTypeface::getCjkTypeface (bool bold)
{
    static const juce::Typeface::Ptr regularFace = loadCjk (false);
    static const juce::Typeface::Ptr boldFace = loadCjk (true);
    return bold ? boldFace : regularFace;
}

juce::Typeface::Ptr FallbackTypeface::withCjkFallback (juce::Typeface::Ptr primaryFace, const juce::Font& font)
{
    static const juce::Typeface::Ptr symbolFace = loadFamily (kSymbolFamily, false);

    if (primaryFace == nullptr)
        return primaryFace;

    // Each wrapped result is a new object with a character cache of its own, while the CJK and
    // symbol faces behind it are shared.
    return wrap (primaryFace, installed ({ getCjkTypeface (font.isBold()), symbolFace }));
}

juce::Typeface& FallbackTypeface::faceAt (int index) const
{
    return index == 0 ? *primary : *fallbacks.getUnchecked (index - 1);
}

// A face counts as lacking a character when it draws it exactly as it draws the unmapped code
// point. If the primary and the first fallback both answer with their boxes and the second does
// not, the match is at i = 1 and the result is 2.
int FallbackTypeface::faceIndexFor (juce::juce_wchar character)
{
    if (character < kFirstFallbackCandidate)
        return 0;

    // Held through the search too, so that two threads cannot change the map at once.
    const juce::ScopedLock sl (lock);

    if (auto known = faceByCharacter.find (character); known != faceByCharacter.end())
        return known->second;

    // Stays 0 when no face has the character: the primary then draws its box, and that answer is
    // cached as well.
    int index = 0;

    if (outlineText (*primary, character) == missingOutlines[0])
        for (int i = 0; i < fallbacks.size() && index == 0; ++i)
            if (outlineText (*fallbacks.getUnchecked (i), character) != missingOutlines[i + 1])
                index = i + 1;

    faceByCharacter.emplace (character, index);
    return index;
}

bool FallbackTypeface::usesFallbackFor (juce::juce_wchar character)
{
    return faceIndexFor (character) != 0;
}

// The metrics are the primary's alone, so a line keeps its height whether or not a fallback draws
// part of it.
float FallbackTypeface::getAscent() const { return primary->getAscent(); }
float FallbackTypeface::getDescent() const { return primary->getDescent(); }
float FallbackTypeface::getHeightToPointsFactor() const { return primary->getHeightToPointsFactor(); }
bool FallbackTypeface::isHinted() const { return primary->isHinted(); }

float FallbackTypeface::getStringWidth (const juce::String& text)
{
    juce::Array<int> glyphs;
    juce::Array<float> offsets;
    getGlyphPositions (text, glyphs, offsets);
    // The last offset is the end of the text; an empty text has just the leading 0 and so a width
    // of 0.
    return offsets.getLast();
}

void FallbackTypeface::getGlyphPositions (const juce::String& text, juce::Array<int>& glyphs,
                                          juce::Array<float>& xOffsets)
{
    xOffsets.add (0.0f);
    float runStartX = 0.0f;

    // Runs of characters drawn from the same face keep that face's kerning. Each face's glyph
    // heights are the same fraction of the font height, so runs line up on one baseline.
    for (auto cursor = text.getCharPointer(); ! cursor.isEmpty();)
    {
        const auto runStart = cursor;
        const int runFace = faceIndexFor (*cursor);

        // The first character matches runFace by definition, so each pass consumes at least one
        // and the outer loop ends.
        while (! cursor.isEmpty() && faceIndexFor (*cursor) == runFace)
            cursor.getAndAdvance();

        const juce::String run (runStart, cursor);
        juce::Array<int> runGlyphs;
        juce::Array<float> runOffsets;
        faceAt (runFace).getGlyphPositions (run, runGlyphs, runOffsets);

        for (int i = 0; i < runGlyphs.size(); ++i)
        {
            // U+4E2D from the first fallback becomes 0x4E2D | (1 << 24) = 0x01004E2D.
            glyphs.add (runGlyphs[i] | (runFace << kFaceShift));
            // Entry 0 of the run is its start, already stored as the end of the run before, hence
            // i + 1. After a run ending at 1.5, a glyph ending at 1.0 in its own run is stored as
            // 2.5.
            xOffsets.add (runStartX + runOffsets[i + 1]);
        }

        runStartX = xOffsets.getLast();
    }
}

bool FallbackTypeface::getOutlineForGlyph (int glyphNumber, juce::Path& path)
{
    const int index = glyphNumber >> kFaceShift;

    // An index equal to fallbacks.size() is valid because 0 is the primary: with two fallbacks, 0
    // to 2 pass. A negative glyph number shifts to a negative index and is refused.
    if (index < 0 || index > fallbacks.size())
        return false;

    return faceAt (index).getOutlineForGlyph (glyphNumber & kCharacterMask, path);
}

juce::EdgeTable* FallbackTypeface::getEdgeTableForGlyph (int glyphNumber, const juce::AffineTransform& transform,
                                                         float fontHeight)
{
    const int index = glyphNumber >> kFaceShift;

    if (index < 0 || index > fallbacks.size())
        return nullptr;

    return faceAt (index).getEdgeTableForGlyph (glyphNumber & kCharacterMask, transform, fontHeight);
}
} // namespace orbantis
