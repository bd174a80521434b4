#pragma once

#include <juce_graphics/juce_graphics.h>

#include <cmath>

// Small geometry and colour rules shared by the workbench's plot primitives and native
// views: the axes' mappings, one-pixel grid lines and the integer text boxes.
namespace orbantis::workbench_plot
{
inline juce::Colour themed (bool light, juce::uint32 lightColour, juce::uint32 darkColour)
{
    return juce::Colour (light ? lightColour : darkColour);
}

// The axes' numbers. Below 10 px the strokes of a small regular face never cover a whole pixel,
// and dark numbers on the light plot come out grey; the light theme's are near-black and opaque.
// A number in an accent colour (a marked frequency, the zero line) is bold to keep its hue.
constexpr float kTickTextHeight = 10.0f;

inline juce::Colour tickTextColour (bool light)
{
    return themed (light, 0xff20242c, 0xb8f3eee4);
}

// x of a frequency on the logarithmic axis [lo, hi] of the plot (clamped into the range).
inline float frequencyX (juce::Rectangle<float> r, float hz, float lo, float hi)
{
    const auto logLo = std::log10 (lo);
    return r.getX() + r.getWidth() * (std::log10 (juce::jlimit (lo, hi, hz)) - logLo) / (std::log10 (hi) - logLo);
}

// y of a level on a linear axis from floor (bottom) to ceiling (top), clamped into the plot.
inline float levelY (juce::Rectangle<float> r, float value, float floor, float ceiling)
{
    const auto n = juce::jlimit (0.0f, 1.0f, (juce::jmin (value, ceiling) - floor) / (ceiling - floor));
    return r.getBottom() - r.getHeight() * n;
}

// One-pixel grid lines at a truncated position across the plot; none across an empty extent.
inline void fillVerticalLine (juce::Graphics& g, juce::Rectangle<float> r, float x)
{
    if (r.getHeight() > 0.0f)
        g.fillRect (juce::Rectangle<float> (std::trunc (x), r.getY(), 1.0f, r.getHeight()));
}

inline void fillHorizontalLine (juce::Graphics& g, juce::Rectangle<float> r, float y)
{
    if (r.getWidth() > 0.0f)
        g.fillRect (juce::Rectangle<float> (r.getX(), std::trunc (y), r.getWidth(), 1.0f));
}

// A text box whose corner is truncated to whole pixels.
inline juce::Rectangle<float> integerBox (float x, float y, float w, float h)
{
    return { (float) (int) x, (float) (int) y, w, h };
}
} // namespace orbantis::workbench_plot
