#include "ui/TextContrast.h"

#include <cmath>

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

juce::Colour withContrastAgainst (juce::Colour text, juce::Colour background, float ratio)
{
    // A translucent text is seen blended into what lies behind it.
    const auto opaqueBackground = background.withAlpha (1.0f);
    const auto seen = [&opaqueBackground, &text] (juce::Colour c) { return opaqueBackground.overlaidWith (c.withAlpha (text.getAlpha())); };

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

        if (contrastRatio (moved, opaqueBackground) >= ratio)
            return moved;
    }

    return towards;
}
} // namespace orbantis
