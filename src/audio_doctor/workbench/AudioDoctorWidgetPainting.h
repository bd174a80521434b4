#pragma once

#include <juce_graphics/juce_graphics.h>

// Small drawing steps shared by the workbench's widget files (not part of their interface).
namespace audio_doctor_widget_painting
{
inline constexpr juce::uint32 kLightInk = 0xff17202d;
inline constexpr juce::uint32 kDarkInk = 0xfff3eee4;

inline juce::Colour withAlpha (juce::Colour colour, int alpha)
{
    return colour.withAlpha ((juce::uint8) alpha);
}

inline juce::Colour pick (bool light, juce::uint32 lightColour, juce::uint32 darkColour)
{
    return juce::Colour (light ? lightColour : darkColour);
}

inline juce::Font boldFont (float height)
{
    return juce::Font (height, juce::Font::bold);
}

// Draws an image scaled to fit the box (never enlarged), centred in it.
inline void drawFitted (juce::Graphics& g, const juce::Image& image, juce::Rectangle<float> box, float opacity,
                        juce::Colour tint = juce::Colours::transparentBlack)
{
    if (! image.isValid() || box.isEmpty())
        return;

    const auto scale = juce::jmin (box.getWidth() / (float) image.getWidth(), box.getHeight() / (float) image.getHeight(), 1.0f);
    const auto drawn = juce::Rectangle<float> ((float) image.getWidth() * scale, (float) image.getHeight() * scale)
                           .withCentre (box.getCentre());
    g.setOpacity (opacity);
    g.drawImage (image, drawn);
    g.setOpacity (1.0f);

    // A tint over the picture's shape (a pale picture on a light background).
    if (! tint.isTransparent())
    {
        g.setColour (tint);
        g.drawImage (image, drawn, juce::RectanglePlacement::stretchToFit, true);
    }
}
} // namespace audio_doctor_widget_painting
