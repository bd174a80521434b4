/*
 * Finds a font through fontconfig, opens one face of its file with FreeType and turns glyph
 * outlines into framework paths. A find method yields the file and face index, create opens and
 * checks them, and the constructor takes the typeface's metrics from the opened face. Glyphs are
 * then loaded one character at a time under a lock, in unhinted font units, with one scale for
 * outline and advance.
 */
#include "platform/FontFileTypeface.h"

#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H

#include <functional>

namespace orbantis
{
struct FontFileTypeface::FreeTypeFace
{
    FT_Library library = nullptr;
    FT_Face face = nullptr;

    ~FreeTypeFace()
    {
        // The face goes before its library, since FT_Done_FreeType also frees the faces still open
        // in it. Either pointer is null when create gave up early.
        if (face != nullptr)
            FT_Done_Face (face);

        if (library != nullptr)
            FT_Done_FreeType (library);
    }

    // Font units to the framework's glyph space, where ascent plus descent is 1.
    float unitScale() const
    {
        // The descender is normally negative, so the subtraction adds: 800 and -200 give 1/1000.
        // create refuses faces whose difference is not positive, which keeps this from dividing by
        // zero.
        return 1.0f / static_cast<float> (face->ascender - face->descender);
    }
};

namespace
{
struct OutlineSink
{
    juce::Path& path;
    float scale;

    juce::Point<float> toPoint (const FT_Vector* v) const
    {
        // FreeType's y axis points up and the framework's down, hence the sign: at a scale of
        // 1/1000, (500, 700) becomes (0.5, -0.7).
        return { static_cast<float> (v->x) * scale, -static_cast<float> (v->y) * scale };
    }
};

int moveTo (const FT_Vector* to, void* user)
{
    auto& sink = *static_cast<OutlineSink*> (user);

    // FreeType announces only the start of a contour, so each start closes the one before;
    // loadGlyphIfPossible closes the last.
    if (! sink.path.isEmpty())
        sink.path.closeSubPath();

    sink.path.startNewSubPath (sink.toPoint (to));
    // Zero lets the decomposition go on; another value from any of these callbacks would end it
    // with an error.
    return 0;
}

int lineTo (const FT_Vector* to, void* user)
{
    auto& sink = *static_cast<OutlineSink*> (user);
    sink.path.lineTo (sink.toPoint (to));
    return 0;
}

int conicTo (const FT_Vector* control, const FT_Vector* to, void* user)
{
    auto& sink = *static_cast<OutlineSink*> (user);
    sink.path.quadraticTo (sink.toPoint (control), sink.toPoint (to));
    return 0;
}

int cubicTo (const FT_Vector* control1, const FT_Vector* control2, const FT_Vector* to, void* user)
{
    auto& sink = *static_cast<OutlineSink*> (user);
    sink.path.cubicTo (sink.toPoint (control1), sink.toPoint (control2), sink.toPoint (to));
    return 0;
}

juce::String patternString (FcPattern* pattern, const char* object)
{
    FcChar8* value = nullptr;

    if (FcPatternGetString (pattern, object, 0, &value) != FcResultMatch || value == nullptr)
        return {};

    // The pattern owns the characters, so they are copied here and the result may outlive it.
    return juce::String (juce::CharPointer_UTF8 (reinterpret_cast<const char*> (value)));
}

// The face fontconfig picks for a family and weight (and a language when one is given),
// accepted only when the caller's test of the match passes.
std::optional<FontFileTypeface::FaceLocation> matchFace (const char* family, const char* language, bool bold,
                                                        const std::function<bool (FcPattern*)>& accept)
{
    if (FcInit() == FcFalse)
        return std::nullopt;

    auto* pattern = FcPatternCreate();
    FcPatternAddString (pattern, FC_FAMILY, reinterpret_cast<const FcChar8*> (family));

    if (language != nullptr)
        FcPatternAddString (pattern, FC_LANG, reinterpret_cast<const FcChar8*> (language));

    FcPatternAddInteger (pattern, FC_WEIGHT, bold ? FC_WEIGHT_BOLD : FC_WEIGHT_REGULAR);
    FcPatternAddBool (pattern, FC_SCALABLE, FcTrue);
    // FcFontMatch expects both substitutions first: the configuration's rules, then defaults for
    // what is still unset.
    FcConfigSubstitute (nullptr, pattern, FcMatchPattern);
    FcDefaultSubstitute (pattern);

    FcResult result = FcResultNoMatch;
    auto* match = FcFontMatch (nullptr, pattern, &result);
    FcPatternDestroy (pattern);

    if (match == nullptr)
        return std::nullopt;

    std::optional<FontFileTypeface::FaceLocation> location;

    // fontconfig answers with the nearest face it has, even one of another family or without the
    // language, so a match alone proves nothing.
    if (result == FcResultMatch && accept (match))
    {
        int index = 0;
        FcPatternGetInteger (match, FC_INDEX, 0, &index);
        const juce::File file (patternString (match, FC_FILE));

        if (file.existsAsFile())
            location = FontFileTypeface::FaceLocation { file, index, patternString (match, FC_FAMILY), patternString (match, FC_STYLE) };
    }

    FcPatternDestroy (match);
    return location;
}
} // namespace

std::optional<FontFileTypeface::FaceLocation> FontFileTypeface::findChineseSansFace (bool bold)
{
    return matchFace ("sans-serif", "zh-cn", bold, [] (FcPattern* match)
    {
        FcCharSet* characters = nullptr;
        constexpr FcChar32 kCommonIdeograph = 0x4E2D;
        // The language only steers the match, so the face must also hold this one ideograph. The
        // set belongs to the match and is not destroyed here.
        return FcPatternGetCharSet (match, FC_CHARSET, 0, &characters) == FcResultMatch
            && FcCharSetHasChar (characters, kCommonIdeograph);
    });
}

std::optional<FontFileTypeface::FaceLocation> FontFileTypeface::findFamilyFace (const juce::String& family, bool bold)
{
    // Only the match's first family name is compared, ignoring case.
    return matchFace (family.toRawUTF8(), nullptr, bold, [&family] (FcPattern* match)
                      { return patternString (match, FC_FAMILY).equalsIgnoreCase (family); });
}

juce::Typeface::Ptr FontFileTypeface::create (const FaceLocation& location)
{
    auto face = std::make_unique<FreeTypeFace>();

    if (FT_Init_FreeType (&face->library) != 0)
        return nullptr;

    // The tests run in order, so the face is read only once it has opened; on failure the
    // unique_ptr releases whatever exists.
    if (FT_New_Face (face->library, location.file.getFullPathName().toRawUTF8(), location.faceIndex, &face->face) != 0
        || ! FT_IS_SCALABLE (face->face) || face->face->ascender <= face->face->descender)
        return nullptr;

    return new FontFileTypeface (std::move (face), location);
}

FontFileTypeface::FontFileTypeface (std::unique_ptr<FreeTypeFace> freeTypeFace, const FaceLocation& location)
    : face (std::move (freeTypeFace))
{
    const auto* ft = face->face;
    // The ascent is given as a share of the height: 800 and -200 give 0.8.
    setCharacteristics (location.family, location.style,
                        static_cast<float> (ft->ascender) / static_cast<float> (ft->ascender - ft->descender), L' ');
}

FontFileTypeface::~FontFileTypeface() = default;

bool FontFileTypeface::loadGlyphIfPossible (juce::juce_wchar character)
{
    // Every character gets a glyph here, the face's "missing glyph" for those it lacks: falling
    // through to the framework's global fallback face would come back to this look-and-feel.
    const juce::ScopedLock sl (faceLock);
    // A face has a single glyph slot that each load overwrites, so the lock is held until the
    // outline has been copied.
    auto* ft = face->face;
    const auto glyphIndex = FT_Get_Char_Index (ft, static_cast<FT_ULong> (character));
    const auto scale = face->unitScale();
    juce::Path path;
    float advance = 0.0f;

    if (FT_Load_Glyph (ft, glyphIndex, FT_LOAD_NO_SCALE | FT_LOAD_NO_BITMAP | FT_LOAD_IGNORE_TRANSFORM | FT_LOAD_NO_HINTING) == 0
        && ft->glyph->format == FT_GLYPH_FORMAT_OUTLINE)
    {
        OutlineSink sink { path, scale };
        FT_Outline_Funcs funcs {};
        funcs.move_to = moveTo;
        funcs.line_to = lineTo;
        funcs.conic_to = conicTo;
        funcs.cubic_to = cubicTo;

        if (FT_Outline_Decompose (&ft->glyph->outline, &funcs, &sink) == 0)
        {
            if (! path.isEmpty())
                path.closeSubPath();

            advance = static_cast<float> (ft->glyph->metrics.horiAdvance) * scale;
        }
        else
        {
            // A partly read outline is dropped, and the glyph is added empty with no advance.
            path.clear();
        }
    }

    addGlyph (character, path, advance);
    return true;
}
} // namespace orbantis
