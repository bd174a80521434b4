#pragma once

#include <juce_graphics/juce_graphics.h>

#include <cstdint>

// Small drawing steps shared by the mascot's drawing files (not part of its interface).
namespace orbantis::holo_lumo_paint
{
// An RGB colour (0xRRGGBB) at an alpha of 0 to 1 (rounded to the nearest byte, clamped).
inline juce::Colour rgbAt (juce::uint32 rgb, float alpha)
{
    return juce::Colour (0xff000000 | rgb).withAlpha (alpha);
}

// A colour with its alpha byte replaced.
inline juce::Colour withAlphaByte (juce::Colour colour, int alphaByte)
{
    return colour.withAlpha (static_cast<juce::uint8> (alphaByte));
}

// Strokes with mitered joints and butt ends.
inline void strokePath (juce::Graphics& g, const juce::Path& path, juce::Colour colour, float width)
{
    g.setColour (colour);
    g.strokePath (path, juce::PathStrokeType (width, juce::PathStrokeType::mitered, juce::PathStrokeType::butt));
}

// A radial glow from colour at the centre to the same colour at alpha 0 at radius.
inline void fillGlow (juce::Graphics& g, juce::Point<float> centre, float radius, juce::Colour colour)
{
    if (! (radius > 0.0f))
        return;

    g.setGradientFill (juce::ColourGradient (colour, centre, colour.withAlpha (0.0f), centre.translated (radius, 0.0f), true));
    g.fillEllipse (centre.x - radius, centre.y - radius, 2.0f * radius, 2.0f * radius);
}

// A picture drawn scaled to a rectangle, scaled once for each new size (and display scale) and
// then copied on every paint: the scaled copy is what a scaled draw of the picture would blend.
class ScaledPicture
{
public:
    void draw (juce::Graphics& g, const juce::Image& picture, juce::Rectangle<int> area)
    {
        if (area.isEmpty() || ! picture.isValid())
            return;

        const float scale = g.getInternalContext().getPhysicalPixelScaleFactor();
        const int width = juce::roundToInt (static_cast<float> (area.getWidth()) * scale);
        const int height = juce::roundToInt (static_cast<float> (area.getHeight()) * scale);

        if (width < 1 || height < 1)
            return;

        if (! scaled.isValid() || scaled.getWidth() != width || scaled.getHeight() != height
            || source.getPixelData() != picture.getPixelData())
        {
            source = picture;
            scaled = juce::Image (juce::Image::ARGB, width, height, true, juce::SoftwareImageType());
            juce::Graphics target (scaled);
            target.drawImage (picture, 0, 0, width, height, 0, 0, picture.getWidth(), picture.getHeight());
        }

        if (juce::approximatelyEqual (scale, 1.0f))
            g.drawImageAt (scaled, area.getX(), area.getY());
        else
            g.drawImageTransformed (scaled, juce::AffineTransform::scale (1.0f / scale).translated (area.getPosition().toFloat()));
    }

private:
    juce::Image source, scaled;
};

// The pseudo-random cells of the history screens: a 48-bit linear congruential generator whose
// numbers are recomputed from a column's seed on every paint.
struct CellRandom
{
    std::uint64_t state;

    explicit CellRandom (std::uint32_t seed) noexcept : state (seed) {}

    std::uint64_t step() noexcept
    {
        state = state * 25214903917ull + 11ull;
        return state;
    }

    // The number of a state: bits 16 to 47 as a fraction of 2^32, capped below 1.
    static float numberOf (std::uint64_t value) noexcept
    {
        const auto bits = static_cast<std::uint32_t> ((value >> 16) & 0xffffffffull);
        const double fraction = static_cast<double> (bits) / 4294967296.0;
        return static_cast<float> (fraction < 0.99999988 ? fraction : 0.99999988);
    }

    float next() noexcept { return numberOf (step()); }
};
} // namespace orbantis::holo_lumo_paint
