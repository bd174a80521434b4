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

void MeterImageCache::trimToContent()
{
    if (! image.isValid())
        return;

    const juce::Image::BitmapData pixels (image, juce::Image::BitmapData::readOnly);
    int left = pixels.width, right = -1, top = pixels.height, bottom = -1;

    for (int y = 0; y < pixels.height; ++y)
    {
        const auto* row = reinterpret_cast<const juce::PixelARGB*> (pixels.getLinePointer (y));

        for (int x = 0; x < pixels.width; ++x)
        {
            if (row[x].getAlpha() != 0)
            {
                left = juce::jmin (left, x);
                right = juce::jmax (right, x);
                top = juce::jmin (top, y);
                bottom = y;
            }
        }
    }

    content = right < 0 ? juce::Rectangle<int>() : juce::Rectangle<int>::leftTopRightBottom (left, top, right + 1, bottom + 1);
}

void MeterImageCache::drawInto (juce::Graphics& g, juce::Rectangle<float> area) const
{
    if (! image.isValid() || content.isEmpty() || ! g.clipRegionIntersects (area.getSmallestIntegerContainer()))
        return;

    g.setOpacity (1.0f);

    if (content == image.getBounds())
    {
        g.drawImage (image, area);
        return;
    }

    const auto scaleX = area.getWidth() / (float) image.getWidth();
    const auto scaleY = area.getHeight() / (float) image.getHeight();
    g.drawImageTransformed (image.getClippedImage (content),
                            juce::AffineTransform::scale (scaleX, scaleY)
                                .translated (area.getX() + (float) content.getX() * scaleX,
                                             area.getY() + (float) content.getY() * scaleY));
}

void drawImageWithinClip (juce::Graphics& g, const juce::Image& image, const juce::AffineTransform& placement,
                          bool fillAlphaChannelWithCurrentBrush)
{
    const auto part = g.getClipBounds().toFloat().transformedBy (placement.inverted()).getSmallestIntegerContainer().expanded (1).getIntersection (
        image.getBounds());

    if (! part.isEmpty())
        g.drawImageTransformed (image.getClippedImage (part),
                                juce::AffineTransform::translation ((float) part.getX(), (float) part.getY()).followedBy (placement),
                                fillAlphaChannelWithCurrentBrush);
}
} // namespace orbantis
