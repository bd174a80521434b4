#include "ui/MeterImageCache.h"

#include <cmath>
#include <cstdint>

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

void fillImageAlphaWithinClip (juce::Graphics& g, const juce::Image& mask, const juce::AffineTransform& placement,
                               const juce::ColourGradient& gradient, juce::Image& scratch)
{
    // The renderer samples a gradient at pixel centres: its ends move half a pixel up and left.
    const auto toCentres = juce::AffineTransform::translation (-0.5f, -0.5f);
    const auto p1 = gradient.point1.transformedBy (toCentres), p2 = gradient.point2.transformedBy (toCentres);
    const auto whole = [] (float v) { return v == std::floor (v) && std::abs (v) < 1.0e6f; };

    if (g.getInternalContext().getPhysicalPixelScaleFactor() != 1.0f || ! placement.isOnlyTranslation()
        || ! whole (placement.getTranslationX()) || ! whole (placement.getTranslationY())
        || mask.getFormat() != juce::Image::SingleChannel || gradient.isRadial || gradient.getNumColours() < 2
        || std::abs (p1.x - p2.x) < 0.001f || std::abs (p1.y - p2.y) >= 0.001f)
    {
        g.setGradientFill (gradient);
        drawImageWithinClip (g, mask, placement, true);
        return;
    }

    const auto origin = juce::Point<int> ((int) placement.getTranslationX(), (int) placement.getTranslationY());
    const auto area = g.getClipBounds().getIntersection (mask.getBounds() + origin);

    if (area.isEmpty())
        return;

    // The renderer's lookup table (three entries per pixel of the gradient's length) and its
    // steps through it across x, in 12 fraction bits.
    const auto entries = juce::jlimit (1, juce::jmax (1, (gradient.getNumColours() - 1) << 8), 3 * (int) p1.getDistanceFrom (p2));
    juce::HeapBlock<juce::PixelARGB> lookupTable ((size_t) entries);
    gradient.createLookupTable (lookupTable, entries);
    const auto last = entries - 1;
    const auto step = juce::roundToInt ((double) ((std::int64_t) last << 12) / (double) (p2.x - p1.x));
    const auto start = juce::roundToInt (p1.x * (float) step);

    if (scratch.getFormat() != juce::Image::ARGB || scratch.getWidth() < area.getWidth() || scratch.getHeight() < area.getHeight())
        scratch = juce::Image (juce::Image::ARGB, juce::jmax (area.getWidth(), scratch.getWidth()),
                               juce::jmax (area.getHeight(), scratch.getHeight()), false, juce::SoftwareImageType());

    // Each pixel as the renderer's fill leaves it over a transparent one: the gradient's colour
    // scaled by the mask's alpha below full (as a blend with that extra alpha scales it), so that
    // blending it gives the fill's very pixels. Rows the mask leaves empty are left out.
    int firstRow = area.getHeight(), endRow = 0;
    {
        const juce::Image::BitmapData in (mask, juce::Image::BitmapData::readOnly);
        const juce::Image::BitmapData out (scratch, juce::Image::BitmapData::writeOnly);

        for (int row = 0; row < area.getHeight(); ++row)
        {
            const auto y = area.getY() + row;
            const auto* alpha = in.getLinePointer (y - origin.y) + (area.getX() - origin.x) * in.pixelStride;
            auto* pixel = reinterpret_cast<juce::PixelARGB*> (out.getLinePointer (row));
            juce::uint32 any = 0;

            for (int i = 0; i < area.getWidth(); ++i, alpha += in.pixelStride)
            {
                const auto level = (juce::uint32) *alpha;
                any |= level;

                if (level == 0)
                {
                    pixel[i] = juce::PixelARGB (0, 0, 0, 0);
                    continue;
                }

                const auto x = area.getX() + i;
                const auto& colour = lookupTable[juce::jlimit (0, last, (x * step - start) >> 12)];
                pixel[i] = colour;

                if (level < 0xff)
                {
                    pixel[i] = juce::PixelARGB (0, 0, 0, 0);
                    pixel[i].blend (colour, level);
                }
            }

            if (any != 0)
            {
                firstRow = juce::jmin (firstRow, row);
                endRow = row + 1;
            }
        }
    }

    if (firstRow >= endRow)
        return;

    g.setOpacity (1.0f);
    g.drawImageAt (scratch.getClippedImage ({ 0, firstRow, area.getWidth(), endRow - firstRow }), area.getX(), area.getY() + firstRow);
}
} // namespace orbantis
