#include "audio_doctor/figures/FigureText.h"

#include "audio_doctor/figures/FigureScale.h"
#include "platform/FallbackTypeface.h"

#include <array>
#include <charconv>
#include <cmath>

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

// The framework's typefaces load glyphs lazily without a lock, so each drawing thread has
// faces of its own. Text is laid out here rather than through Graphics::drawText, whose
// shared layout cache would hand one thread's glyphs (and typeface) to another.
struct FigureFaces
{
    juce::Typeface::Ptr regular = FallbackTypeface::createInterfaceTypeface (false);
    juce::Typeface::Ptr bold = FallbackTypeface::createInterfaceTypeface (true);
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

juce::Font makeFittingFigureFont (const juce::String& text, float width, float fontHeight, bool bold)
{
    auto font = makeFigureFont (fontHeight, bold);
    const auto textWidth = font.getStringWidthFloat (text);

    if (textWidth <= width || textWidth <= 0.0f)
        return font;

    // Smaller down to the floor, then narrower: the text is never cut. A figure that draws its
    // layout smaller than one unit a pixel keeps the floor in image pixels.
    const auto floorHeight = juce::jmin (fontHeight, kMinimumFigureTextHeight / juce::jmin (1.0f, getFigurePixelsPerUnit()));
    const auto height = juce::jmax (floorHeight, std::floor (fontHeight * width / textWidth * 10.0f) / 10.0f);
    font = font.withHeight (height);
    const auto fittedWidth = font.getStringWidthFloat (text);
    return fittedWidth > width && fittedWidth > 0.0f ? font.withHorizontalScale (width / fittedWidth) : font;
}

void drawFigureText (juce::Graphics& g, const juce::String& text, juce::Rectangle<float> area,
                     float fontHeight, bool bold, juce::Colour colour, juce::Justification justification)
{
    if (text.isEmpty() || ! hasArea (area.getWidth(), area.getHeight()))
        return;

    juce::GlyphArrangement glyphs;
    glyphs.addLineOfText (makeFittingFigureFont (text, area.getWidth(), fontHeight, bold), text, 0.0f, 0.0f);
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

    // Squeezed to 0.7 of its width at most; a text that needs more is made smaller instead.
    const auto width = static_cast<float> (area.getWidth());
    auto font = makeFigureFont (fontHeight, bold);

    if (const auto textWidth = font.getStringWidthFloat (text); textWidth * kFittedMinimumHorizontalScale > width)
        font = makeFittingFigureFont (text, width / kFittedMinimumHorizontalScale, fontHeight, bold);

    juce::GlyphArrangement glyphs;
    glyphs.addFittedText (font, text, static_cast<float> (area.getX()), static_cast<float> (area.getY()), width,
                          static_cast<float> (area.getHeight()), justification, 1, kFittedMinimumHorizontalScale);
    g.setColour (colour);
    glyphs.draw (g);
}
} // namespace orbantis::audio_doctor
