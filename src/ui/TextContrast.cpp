#include "ui/TextContrast.h"

#include <algorithm>
#include <cmath>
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
// The text's colour moved towards black or white just far enough that what is seen of it (its
// colour laid over the background at `share` of its alpha) stands out by `ratio`.
juce::Colour withContrastSeenAt (juce::Colour text, juce::Colour background, float ratio, float share)
{
    // A translucent text is seen blended into what lies behind it.
    const auto opaqueBackground = background.withAlpha (1.0f);
    const auto seenAt = [&opaqueBackground, share] (juce::Colour c, float alpha)
    { return opaqueBackground.overlaidWith (c.withAlpha (alpha * share)); };
    const auto seen = [&seenAt, &text] (juce::Colour c) { return seenAt (c, text.getFloatAlpha()); };

    if (contrastRatio (seen (text), opaqueBackground) >= ratio)
        return text;

    const auto towards = contrastRatio (juce::Colours::black, opaqueBackground) >= contrastRatio (juce::Colours::white, opaqueBackground)
                             ? juce::Colours::black
                             : juce::Colours::white;
    constexpr int steps = 32;

    for (int step = 1; step < steps; ++step)
    {
        const auto moved = text.withAlpha (1.0f).interpolatedWith (towards, static_cast<float> (step) / static_cast<float> (steps));

        if (contrastRatio (seen (moved), opaqueBackground) >= ratio)
            return moved.withAlpha (text.getAlpha());
    }

    // Too faint to reach the ratio at its opacity: drawn opaque.
    for (int step = 0; step <= steps; ++step)
    {
        const auto moved = text.withAlpha (1.0f).interpolatedWith (towards, static_cast<float> (step) / static_cast<float> (steps));

        if (contrastRatio (seenAt (moved, 1.0f), opaqueBackground) >= ratio)
            return moved;
    }

    return towards;
}

// The sample the ink share is measured on: capitals and figures, as the views' labels are.
constexpr const char* kInkSample = "LRMSTPA0123456789";
constexpr float kInkPercentile = 0.9f;
} // namespace

juce::Colour withContrastAgainst (juce::Colour text, juce::Colour background, float ratio)
{
    return withContrastSeenAt (text, background, ratio, 1.0f);
}

float getGlyphInkShare (const juce::Font& font)
{
    using Key = std::tuple<juce::String, juce::String, int, int>;
    static std::mutex lock;
    static std::map<Key, float> shares;

    const Key key { font.getTypefaceName(), font.getTypefaceStyle(), juce::roundToInt (font.getHeight() * 100.0f),
                    juce::roundToInt (font.getHorizontalScale() * 100.0f) };
    {
        const std::lock_guard<std::mutex> guard (lock);

        if (const auto found = shares.find (key); found != shares.end())
            return found->second;
    }

    // The sample drawn as the views draw small texts: from a whole pixel, in white on nothing.
    const auto width = juce::jmax (1, (int) std::ceil (font.getStringWidthFloat (kInkSample)) + 4);
    const auto height = juce::jmax (1, (int) std::ceil (font.getHeight()) + 4);
    juce::Image sample (juce::Image::SingleChannel, width, height, true, juce::SoftwareImageType());
    {
        juce::Graphics g (sample);
        g.setColour (juce::Colours::white);
        g.setFont (font);
        g.drawSingleLineText (kInkSample, 2, 2 + juce::roundToInt (font.getAscent()));
    }

    std::vector<float> inked;
    const juce::Image::BitmapData pixels (sample, juce::Image::BitmapData::readOnly);

    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            if (const auto alpha = *pixels.getPixelPointer (x, y); alpha > 0)
                inked.push_back ((float) alpha / 255.0f);

    auto share = 1.0f;

    if (! inked.empty())
    {
        const auto at = inked.begin() + (std::ptrdiff_t) (kInkPercentile * (float) (inked.size() - 1));
        std::nth_element (inked.begin(), at, inked.end());
        share = juce::jlimit (0.1f, 1.0f, *at);
    }

    const std::lock_guard<std::mutex> guard (lock);
    shares[key] = share;
    return share;
}

juce::Colour withDrawnContrastAgainst (juce::Colour text, juce::Colour background, const juce::Font& font, float ratio)
{
    return withContrastSeenAt (text, background, ratio, getGlyphInkShare (font));
}
} // namespace orbantis
