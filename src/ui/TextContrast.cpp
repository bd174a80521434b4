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
    if (contrastRatio (text, background) >= ratio)
        return text;

    const auto towards = contrastRatio (juce::Colours::black, background) >= contrastRatio (juce::Colours::white, background)
                             ? juce::Colours::black
                             : juce::Colours::white;
    constexpr int steps = 32;

    for (int step = 1; step < steps; ++step)
    {
        const auto moved = text.withAlpha (1.0f).interpolatedWith (towards, static_cast<float> (step) / static_cast<float> (steps));

        if (contrastRatio (moved, background) >= ratio)
            return moved.withAlpha (text.getAlpha());
    }

    return towards.withAlpha (text.getAlpha());
}
} // namespace orbantis
