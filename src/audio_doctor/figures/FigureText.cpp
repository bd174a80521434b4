#include "audio_doctor/figures/FigureText.h"

#include "platform/FallbackTypeface.h"
#include "platform/FontFileTypeface.h"

#include <array>
#include <charconv>

namespace orbantis::audio_doctor
{
namespace
{
constexpr int kPlainSignificantDigits = 6;
constexpr float kFittedMinimumHorizontalScale = 0.7f;
constexpr size_t kNumberTextCapacity = 400; // the longest double in fixed notation has 309 integer digits

template <typename... FormatArguments>
juce::String numberText (double value, FormatArguments... format)
{
    if (value == 0.0)
        value = 0.0; // no "-0"

    std::array<char, kNumberTextCapacity> digits {};
    const auto result = std::to_chars (digits.data(), digits.data() + digits.size(), value, format...);
    return juce::String (digits.data(), static_cast<size_t> (result.ptr - digits.data()));
}

juce::Typeface::Ptr makeFigureFace (bool bold)
{
    juce::Typeface::Ptr primary, cjk;

    if (const auto location = FontFileTypeface::findFamilyFace ("DejaVu Sans", bold))
        primary = FontFileTypeface::create (*location);

    if (const auto location = FontFileTypeface::findChineseSansFace (bold))
        cjk = FontFileTypeface::create (*location);

    if (primary != nullptr && cjk != nullptr)
        return new FallbackTypeface (primary, cjk);

    if (primary != nullptr)
        return primary;

    if (cjk != nullptr)
        return cjk;

    // Neither face is installed: the framework's own choice of sans-serif face.
    return juce::Font::getDefaultTypefaceForFont (
        juce::Font (juce::Font::getDefaultSansSerifFontName(), 12.0f, bold ? juce::Font::bold : juce::Font::plain));
}

// The framework's typefaces load glyphs lazily without a lock, so each drawing thread has
// faces of its own. Text is laid out here rather than through Graphics::drawText, whose
// shared layout cache would hand one thread's glyphs (and typeface) to another.
struct FigureFaces
{
    juce::Typeface::Ptr regular = makeFigureFace (false);
    juce::Typeface::Ptr bold = makeFigureFace (true);
};

const FigureFaces& getThreadFaces()
{
    thread_local const FigureFaces faces;
    return faces;
}

bool hasArea (float width, float height) noexcept
{
    return width > 0.0f && height > 0.0f;
}
} // namespace

juce::String formatFixed (double value, int decimals)
{
    return numberText (value, std::chars_format::fixed, juce::jmax (0, decimals));
}

juce::String formatPlain (double value)
{
    return numberText (value, std::chars_format::general, kPlainSignificantDigits);
}

juce::Font makeFigureFont (float height, bool bold)
{
    const auto& faces = getThreadFaces();
    return juce::Font (bold ? faces.bold : faces.regular).withHeight (height);
}

void drawFigureText (juce::Graphics& g, const juce::String& text, juce::Rectangle<float> area,
                     float fontHeight, bool bold, juce::Colour colour, juce::Justification justification)
{
    if (text.isEmpty() || ! hasArea (area.getWidth(), area.getHeight()))
        return;

    juce::GlyphArrangement glyphs;
    glyphs.addCurtailedLineOfText (makeFigureFont (fontHeight, bold), text, 0.0f, 0.0f, area.getWidth(), true);
    glyphs.justifyGlyphs (0, glyphs.getNumGlyphs(), area.getX(), area.getY(), area.getWidth(), area.getHeight(),
                          justification);
    g.setColour (colour);
    glyphs.draw (g);
}

void drawFittedFigureText (juce::Graphics& g, const juce::String& text, juce::Rectangle<int> area,
                           float fontHeight, bool bold, juce::Colour colour, juce::Justification justification)
{
    if (text.isEmpty() || area.isEmpty())
        return;

    juce::GlyphArrangement glyphs;
    glyphs.addFittedText (makeFigureFont (fontHeight, bold), text, static_cast<float> (area.getX()),
                          static_cast<float> (area.getY()), static_cast<float> (area.getWidth()),
                          static_cast<float> (area.getHeight()), justification, 1, kFittedMinimumHorizontalScale);
    g.setColour (colour);
    glyphs.draw (g);
}
} // namespace orbantis::audio_doctor
