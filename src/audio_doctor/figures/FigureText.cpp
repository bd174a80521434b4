#include "audio_doctor/figures/FigureText.h"

#include "audio_doctor/figures/FigureScale.h"
#include "platform/FallbackTypeface.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <utility>

namespace orbantis::audio_doctor
{
namespace
{
constexpr int kPlainSignificantDigits = 6;
// The fewest pixels per unit the floor is reckoned at (a transform that squashes a figure flat
// would otherwise ask for endless units).
constexpr float kSmallestPixelsPerUnit = 0.01f;
// A line height that fills the area but for rounding counts as a line.
constexpr float kLineRoundingSlack = 0.001f;
// Lines of one text stand this many font heights apart, so that they do not read as one.
constexpr float kLinePitch = 1.2f;
constexpr const char* kPartSeparator = " | ";
constexpr int kPartSeparatorLength = 3;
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

// The height of `count` lines of the font height, from the first line's top to the last one's bottom.
float blockHeightOfLines (int count, float fontHeight) noexcept
{
    return fontHeight * (kLinePitch * static_cast<float> (count) - (kLinePitch - 1.0f));
}

// The most lines at the font height that the height holds.
int linesInHeight (float height, float fontHeight) noexcept
{
    return juce::jmax (1, static_cast<int> ((height / fontHeight + kLinePitch - 1.0f) / kLinePitch + kLineRoundingSlack));
}

bool fitsWidth (const juce::StringArray& lines, float width, const juce::Font& font)
{
    return std::all_of (lines.begin(), lines.end(), [&] (const juce::String& line) { return font.getStringWidthFloat (line) <= width; });
}

// The parts of a text between its " | " separators (the whole text when it has none).
juce::StringArray splitIntoParts (const juce::String& text)
{
    juce::StringArray parts;
    auto rest = text;

    for (auto at = rest.indexOf (kPartSeparator); at >= 0; at = rest.indexOf (kPartSeparator))
    {
        parts.add (rest.substring (0, at));
        rest = rest.substring (at + kPartSeparatorLength);
    }

    parts.add (rest);
    parts.removeEmptyStrings (false);
    return parts;
}

// The parts joined by " | " on lines of the width, as many on a line as fit it; a part wider
// than a line is broken at its spaces, and a single word wider than a line stands alone.
juce::StringArray breakIntoLines (const juce::StringArray& parts, float width, const juce::Font& font)
{
    juce::StringArray lines;
    juce::String line;
    const auto fits = [&font, width] (const juce::String& candidate) { return font.getStringWidthFloat (candidate) <= width; };

    for (const auto& part : parts)
    {
        if (const auto joined = line.isEmpty() ? part : line + kPartSeparator + part; fits (joined))
        {
            line = joined;
            continue;
        }

        if (line.isNotEmpty())
            lines.add (std::exchange (line, {}));

        if (fits (part))
        {
            line = part;
            continue;
        }

        for (const auto& word : juce::StringArray::fromTokens (part, " ", {}))
        {
            if (word.isEmpty())
                continue;

            if (const auto joined = line.isEmpty() ? word : line + " " + word; line.isEmpty() || fits (joined))
                line = joined;
            else
                lines.add (std::exchange (line, word));
        }
    }

    if (line.isNotEmpty())
        lines.add (line);

    return lines;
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

float getFigureTextFloor() noexcept
{
    // A figure drawn larger than one unit a pixel keeps the floor in units.
    return kMinimumFigureTextHeight / juce::jlimit (kSmallestPixelsPerUnit, 1.0f, getFigurePixelsPerUnit());
}

juce::Font makeFittingFigureFont (const juce::String& text, float width, float fontHeight, bool bold)
{
    const auto floorHeight = getFigureTextFloor();
    auto font = makeFigureFont (juce::jmax (fontHeight, floorHeight), bold);
    const auto textWidth = font.getStringWidthFloat (text);

    if (textWidth <= width || textWidth <= 0.0f)
        return font;

    return font.withHeight (juce::jmax (floorHeight, std::floor (font.getHeight() * width / textWidth * 10.0f) / 10.0f));
}

FigureTextLines layOutFigureText (const juce::String& text, juce::Rectangle<float> area, float fontHeight, bool bold)
{
    const auto width = area.getWidth();

    const auto floorHeight = getFigureTextFloor();
    const auto nominal = juce::jmax (fontHeight, floorHeight);
    const auto oneLine = makeFittingFigureFont (text, width, fontHeight, bold);
    const auto oneLineHeight = oneLine.getStringWidthFloat (text) <= width ? oneLine.getHeight() : 0.0f;

    if (oneLineHeight >= nominal)
        return { { text }, oneLineHeight, true };

    // Smaller on one line, or on as few lines as hold it larger than that, each as high as
    // the lines may be.
    const auto mostLines = linesInHeight (area.getHeight(), floorHeight);
    auto parts = splitIntoParts (text);

    for (int count = 2; count <= mostLines; ++count)
    {
        const auto height = juce::jlimit (floorHeight, nominal, area.getHeight() / blockHeightOfLines (count, 1.0f));

        if (height <= oneLineHeight)
            break;

        const auto font = makeFigureFont (height, bold);

        if (auto lines = breakIntoLines (parts, width, font); lines.size() <= count && fitsWidth (lines, width, font))
            return { std::move (lines), height, true };
    }

    if (oneLineHeight > 0.0f)
        return { { text }, oneLineHeight, true };

    const auto floorFont = makeFigureFont (floorHeight, bold);
    auto lines = breakIntoLines (parts, width, floorFont);
    bool complete = true;

    // The parts that find no line are left out, the first one always kept.
    while (lines.size() > mostLines && parts.size() > 1)
    {
        parts.remove (parts.size() - 1);
        lines = breakIntoLines (parts, width, floorFont);
        complete = false;
    }

    return { std::move (lines), floorHeight, complete };
}

float FigureTextLines::getBlockHeight() const noexcept
{
    return lines.isEmpty() ? 0.0f : blockHeightOfLines (lines.size(), fontHeight);
}

bool figureTextFits (const juce::String& text, juce::Rectangle<float> area, float fontHeight, bool bold)
{
    const auto laidOut = layOutFigureText (text, area, fontHeight, bold);
    return laidOut.complete && fitsWidth (laidOut.lines, area.getWidth(), makeFigureFont (laidOut.fontHeight, bold));
}

void drawFigureText (juce::Graphics& g, const juce::String& text, juce::Rectangle<float> area,
                     float fontHeight, bool bold, juce::Colour colour, juce::Justification justification)
{
    if (text.isEmpty() || ! hasArea (area.getWidth(), area.getHeight()))
        return;

    const auto laidOut = layOutFigureText (text, area, fontHeight, bold);
    const auto font = makeFigureFont (laidOut.fontHeight, bold);
    juce::GlyphArrangement glyphs;

    if (laidOut.lines.size() == 1)
    {
        glyphs.addLineOfText (font, laidOut.lines[0], 0.0f, 0.0f);
        glyphs.justifyGlyphs (0, glyphs.getNumGlyphs(), area.getX(), area.getY(), area.getWidth(), area.getHeight(),
                              justification);
    }
    else
    {
        // The block of lines where the justification puts one line; a block higher than the
        // area starts at its top.
        const auto lineHeight = laidOut.fontHeight;
        const auto blockHeight = blockHeightOfLines (laidOut.lines.size(), lineHeight);
        auto top = justification.testFlags (juce::Justification::top)      ? area.getY()
                   : justification.testFlags (juce::Justification::bottom) ? area.getBottom() - blockHeight
                                                                           : area.getCentreY() - blockHeight / 2.0f;

        if (blockHeight > area.getHeight())
            top = area.getY();

        const juce::Justification lineJustification (justification.getOnlyHorizontalFlags()
                                                     | juce::Justification::verticallyCentred);

        for (const auto& line : laidOut.lines)
        {
            const auto first = glyphs.getNumGlyphs();
            glyphs.addLineOfText (font, line, 0.0f, 0.0f);
            glyphs.justifyGlyphs (first, glyphs.getNumGlyphs() - first, area.getX(), top, area.getWidth(), lineHeight,
                                  lineJustification);
            top += lineHeight * kLinePitch;
        }
    }

    g.setColour (colour);
    glyphs.draw (g);
}
} // namespace orbantis::audio_doctor
