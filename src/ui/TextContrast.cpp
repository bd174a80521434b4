#include "ui/TextContrast.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <map>
#include <mutex>
#include <tuple>
#include <vector>

namespace orbantis
{
float relativeLuminance (juce::Colour colour)
{
    const auto linear = [] (juce::uint8 channel)
    {
        const auto v = static_cast<float> (channel) / 255.0f;
        return v <= 0.04045f ? v / 12.92f : std::pow ((v + 0.055f) / 1.055f, 2.4f);
    };

    return 0.2126f * linear (colour.getRed()) + 0.7152f * linear (colour.getGreen()) + 0.0722f * linear (colour.getBlue());
}

float contrastRatio (juce::Colour a, juce::Colour b)
{
    const auto la = relativeLuminance (a), lb = relativeLuminance (b);
    return (juce::jmax (la, lb) + 0.05f) / (juce::jmin (la, lb) + 0.05f);
}

namespace
{
// What is seen of a text in colour `c` drawn over `background` where its glyphs cover `share`
// of a pixel, at the text's own opacity `alpha`.
juce::Colour seenAt (juce::Colour c, juce::Colour background, float alpha, float share)
{
    return background.withAlpha (1.0f).overlaidWith (c.withAlpha (alpha * share));
}

// How much of a pixel a text's strongest strokes cover, by the colour it is drawn in.
using ShareOfColour = std::function<float (juce::Colour)>;

// Black or white, whichever stands out more from the background as drawn (the renderer draws
// a light text's glyphs stronger, so on a mid-tone that may be white where black stands out
// more as a colour). Where neither can be read as drawn, the one that reads better as a colour.
juce::Colour extremeFor (juce::Colour background, const ShareOfColour& shareOf)
{
    const auto opaqueBackground = background.withAlpha (1.0f);
    const auto seen = [&] (juce::Colour c) { return contrastRatio (seenAt (c, opaqueBackground, 1.0f, shareOf (c)), opaqueBackground); };
    const auto black = seen (juce::Colours::black), white = seen (juce::Colours::white);

    if (juce::jmax (black, white) < kReadableContrastRatio)
        return contrastRatio (juce::Colours::black, opaqueBackground) >= contrastRatio (juce::Colours::white, opaqueBackground)
                   ? juce::Colours::black
                   : juce::Colours::white;

    return black >= white ? juce::Colours::black : juce::Colours::white;
}

// The text's colour moved towards black or white just far enough that what is seen of it (its
// colour laid over the background at its share of its alpha) stands out by `ratio`.
juce::Colour withContrastSeenAt (juce::Colour text, juce::Colour background, float ratio, const ShareOfColour& shareOf)
{
    // A translucent text is seen blended into what lies behind it.
    const auto opaqueBackground = background.withAlpha (1.0f);
    const auto contrastOf = [&] (juce::Colour c, float alpha)
    { return contrastRatio (seenAt (c, opaqueBackground, alpha, shareOf (c)), opaqueBackground); };

    if (contrastOf (text, text.getFloatAlpha()) >= ratio)
        return text;

    const auto towards = extremeFor (opaqueBackground, shareOf);
    constexpr int steps = 32;

    for (int step = 1; step < steps; ++step)
    {
        const auto moved = text.withAlpha (1.0f).interpolatedWith (towards, static_cast<float> (step) / static_cast<float> (steps));

        if (contrastOf (moved, text.getFloatAlpha()) >= ratio)
            return moved.withAlpha (text.getAlpha());
    }

    // Too faint to reach the ratio at its opacity: drawn opaque.
    for (int step = 0; step <= steps; ++step)
    {
        const auto moved = text.withAlpha (1.0f).interpolatedWith (towards, static_cast<float> (step) / static_cast<float> (steps));

        if (contrastOf (moved, 1.0f) >= ratio)
            return moved;
    }

    return towards;
}

// The sample a font's ink share is measured on when the text is not known: capitals and
// figures, as the views' labels are.
constexpr const char* kInkSample = "LRMSTPA0123456789";
constexpr float kInkPercentile = 0.9f;
// The fractions of a pixel across a glyph is tried at: the renderer places each glyph where its
// advance puts it across a pixel (downwards on whole pixels), and a stem split between two
// pixels comes out fainter than one lying on a pixel.
constexpr int kSubPixelSteps = 8;
// The renderer draws the glyphs of a light text (brightness above a half) stronger, the more
// the lighter; the brightness is taken in this many steps above a half, rounded down.
constexpr int kBrightnessSteps = 8;
// Each glyph is judged where it comes out faintest, but together they may land a little
// fainter still (each at its own fraction of a pixel): the drawn colour aims this much higher.
constexpr float kDrawnRatioRoom = 1.06f;
// Texts change (a readout's numbers); what was measured is forgotten beyond this many entries.
constexpr size_t kMaximumRemembered = 4096;

int brightnessStepOf (juce::Colour c)
{
    return juce::jlimit (0, kBrightnessSteps, (int) std::floor ((c.getBrightness() - 0.5f) * 2.0f * (float) kBrightnessSteps));
}

juce::Colour fillOfBrightnessStep (int step)
{
    return juce::Colour::greyLevel (0.5f + (float) step / (2.0f * (float) kBrightnessSteps));
}

using FontKey = std::tuple<juce::String, juce::String, int, int>;

FontKey keyOf (const juce::Font& font)
{
    return { font.getTypefaceName(), font.getTypefaceStyle(), juce::roundToInt (font.getHeight() * 100.0f),
             juce::roundToInt (font.getHorizontalScale() * 100.0f) };
}

float percentileOf (std::vector<float> values)
{
    if (values.empty())
        return 1.0f;

    const auto at = values.begin() + (std::ptrdiff_t) (kInkPercentile * (float) (values.size() - 1));
    std::nth_element (values.begin(), at, values.end());
    return *at;
}

// The coverage of each pixel a glyph inks in `fill`, drawn from `offset` of a pixel across.
std::vector<float> inkOfGlyph (const juce::Font& font, int glyphNumber, float offset, juce::Colour fill)
{
    const auto margin = 2 + (int) std::ceil (font.getHeight());
    const auto size = 3 * margin;
    juce::Image picture (juce::Image::SingleChannel, size, size, true, juce::SoftwareImageType());
    {
        juce::LowLevelGraphicsSoftwareRenderer renderer (picture);
        renderer.setFill (fill);
        renderer.setFont (font);
        renderer.drawGlyph (glyphNumber, juce::AffineTransform::translation ((float) margin + offset, (float) (margin + margin / 2)));
    }

    std::vector<float> inked;
    const juce::Image::BitmapData pixels (picture, juce::Image::BitmapData::readOnly);

    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x)
            if (const auto alpha = *pixels.getPixelPointer (x, y); alpha > 0)
                inked.push_back ((float) alpha / 255.0f);

    return inked;
}

// The coverage of the pixels a glyph inks in a fill of the brightness step, strongest first, as
// faint as the glyph comes out anywhere across a pixel.
std::vector<float> faintestInkOfGlyph (const juce::Font& font, int glyphNumber, int brightnessStep)
{
    static std::mutex lock;
    static std::map<std::tuple<FontKey, int, int>, std::vector<float>> remembered;
    const auto key = std::make_tuple (keyOf (font), glyphNumber, brightnessStep);
    {
        const std::lock_guard<std::mutex> guard (lock);

        if (const auto found = remembered.find (key); found != remembered.end())
            return found->second;
    }

    // Rank by rank (strongest pixel first), the faintest the glyph draws that pixel anywhere
    // across a pixel: whatever fractions its neighbours land at, the text draws no fainter.
    std::vector<float> faintest;

    for (int step = 0; step < kSubPixelSteps; ++step)
    {
        auto ink = inkOfGlyph (font, glyphNumber, (float) step / (float) kSubPixelSteps, fillOfBrightnessStep (brightnessStep));
        std::sort (ink.begin(), ink.end(), std::greater<>());

        if (step == 0)
        {
            faintest = std::move (ink);
            continue;
        }

        ink.resize (juce::jmax (ink.size(), faintest.size()), 0.0f);
        faintest.resize (ink.size(), 0.0f);

        for (size_t rank = 0; rank < ink.size(); ++rank)
            faintest[rank] = juce::jmin (faintest[rank], ink[rank]);
    }

    const std::lock_guard<std::mutex> guard (lock);

    if (remembered.size() >= kMaximumRemembered)
        remembered.clear();

    remembered[key] = faintest;
    return faintest;
}

// The ink share of `text` in `font` drawn in a fill of the brightness step.
float inkShareAt (const juce::Font& font, const juce::String& text, int brightnessStep)
{
    using Key = std::tuple<FontKey, juce::String, int>;
    static std::mutex lock;
    static std::map<Key, float> shares;

    const Key key { keyOf (font), text, brightnessStep };
    {
        const std::lock_guard<std::mutex> guard (lock);

        if (const auto found = shares.find (key); found != shares.end())
            return found->second;
    }

    // Each glyph where it comes out faintest: wherever the text starts, its glyphs fall at other
    // fractions of a pixel each.
    juce::Array<int> glyphs;
    juce::Array<float> offsets;
    std::vector<float> inked;

    if (auto typeface = font.getTypefacePtr())
        typeface->getGlyphPositions (text, glyphs, offsets);

    for (const auto glyph : glyphs)
    {
        const auto ink = faintestInkOfGlyph (font, glyph, brightnessStep);
        inked.insert (inked.end(), ink.begin(), ink.end());
    }

    const auto share = juce::jlimit (0.05f, 1.0f, percentileOf (std::move (inked)));
    const std::lock_guard<std::mutex> guard (lock);

    if (shares.size() >= kMaximumRemembered)
        shares.clear();

    shares[key] = share;
    return share;
}

// The ink share of `text` drawn in a dark fill from `offset` of a pixel across.
float inkShareFrom (const juce::Font& font, const juce::String& text, float offset)
{
    juce::Array<int> glyphs;
    juce::Array<float> offsets;

    if (auto typeface = font.getTypefacePtr())
        typeface->getGlyphPositions (text, glyphs, offsets);

    std::vector<float> inked;
    const auto scale = font.getHeight() * font.getHorizontalScale();

    for (int i = 0; i < glyphs.size(); ++i)
    {
        const auto x = offset + offsets[i] * scale;
        const auto ink = inkOfGlyph (font, glyphs[i], x - std::floor (x), fillOfBrightnessStep (0));
        inked.insert (inked.end(), ink.begin(), ink.end());
    }

    return percentileOf (std::move (inked));
}

ShareOfColour shareOfColourFor (const juce::Font& font, const juce::String& text)
{
    return [font, text] (juce::Colour c) { return inkShareAt (font, text, brightnessStepOf (c)); };
}
} // namespace

juce::Colour withContrastAgainst (juce::Colour text, juce::Colour background, float ratio)
{
    return withContrastSeenAt (text, background, ratio, [] (juce::Colour) { return 1.0f; });
}

float getGlyphInkShare (const juce::Font& font)
{
    return getGlyphInkShare (font, kInkSample);
}

float getGlyphInkShare (const juce::Font& font, const juce::String& text)
{
    return inkShareAt (font, text, 0);
}

juce::Colour withDrawnContrastAgainst (juce::Colour text, juce::Colour background, const juce::Font& font, float ratio)
{
    return withDrawnContrastAgainst (text, background, font, kInkSample, ratio);
}

juce::Colour withDrawnContrastAgainst (juce::Colour text, juce::Colour background, const juce::Font& font,
                                       const juce::String& string, float ratio)
{
    // The views ask again for the same texts on every frame: a colour once solved is kept.
    using Key = std::tuple<juce::uint32, juce::uint32, FontKey, juce::String, int>;
    static std::mutex lock;
    static std::map<Key, juce::Colour> solved;

    const Key key { text.getARGB(), background.getARGB(), keyOf (font), string, juce::roundToInt (ratio * 1000.0f) };
    {
        const std::lock_guard<std::mutex> guard (lock);

        if (const auto found = solved.find (key); found != solved.end())
            return found->second;
    }

    const auto colour = withContrastSeenAt (text, background, ratio * kDrawnRatioRoom, shareOfColourFor (font, string));
    const std::lock_guard<std::mutex> guard (lock);

    if (solved.size() >= kMaximumRemembered)
        solved.clear();

    solved[key] = colour;
    return colour;
}

float getSharpestSubPixelOffset (const juce::Font& font, const juce::String& text)
{
    static std::mutex lock;
    static std::map<std::pair<FontKey, juce::String>, float> remembered;
    const auto key = std::make_pair (keyOf (font), text);
    {
        const std::lock_guard<std::mutex> guard (lock);

        if (const auto found = remembered.find (key); found != remembered.end())
            return found->second;
    }

    auto sharpest = 0.0f, strongest = -1.0f;

    for (int step = 0; step < kSubPixelSteps; ++step)
    {
        const auto offset = (float) step / (float) kSubPixelSteps;

        if (const auto share = inkShareFrom (font, text, offset); share > strongest + 0.01f)
        {
            strongest = share;
            sharpest = offset;
        }
    }

    const std::lock_guard<std::mutex> guard (lock);

    if (remembered.size() >= kMaximumRemembered)
        remembered.clear();

    remembered[key] = sharpest;
    return sharpest;
}

float getBestDrawnContrast (juce::Colour background, const juce::Font& font, const juce::String& string)
{
    const auto opaqueBackground = background.withAlpha (1.0f);
    const auto shareOf = shareOfColourFor (font, string);
    const auto seen = [&] (juce::Colour c) { return contrastRatio (seenAt (c, opaqueBackground, 1.0f, shareOf (c)), opaqueBackground); };
    return juce::jmax (seen (juce::Colours::black), seen (juce::Colours::white));
}
} // namespace orbantis
