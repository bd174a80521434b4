#include "ui/MeterImageCache.h"

namespace orbantis
{
float MeterImageCache::getScaleFor (const juce::Component& view)
{
    return static_cast<float> (juce::Component::getApproximateScaleFactorForComponent (&view));
}

bool MeterImageCache::prepare (int newWidth, int newHeight, float newScale)
{
    if (image.isValid() && newWidth == width && newHeight == height && std::abs (newScale - scale) <= 0.01f)
        return false;

    const auto pixels = [newScale] (int logical)
    {
        return juce::jmax (1, juce::roundToInt (static_cast<float> (logical) * newScale));
    };

    image = juce::Image (juce::Image::ARGB, pixels (newWidth), pixels (newHeight), true);
    width = newWidth;
    height = newHeight;
    scale = newScale;
    return true;
}

void MeterImageCache::drawInto (juce::Graphics& g, juce::Rectangle<float> area) const
{
    if (! image.isValid())
        return;

    g.setOpacity (1.0f);
    g.drawImage (image, area);
}
} // namespace orbantis
