/*
 * Keeps a meter picture as pixels at the display scale and blits it, and draws masks tinted by
 * gradients. A caller prepares the image, redraws it when a new one was made or its subject
 * changed, may trim it, and then draws it into an area. The content rectangle links these steps:
 * the redraw sets it, the trim narrows it and the blit reads it. The two free functions work on
 * images and a clip passed in; the layered one calls the other wherever it cannot compose the
 * layers itself.
 */
#include "ui/MeterImageCache.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>

namespace orbantis
{
float MeterImageCache::getScaleFor (const juce::Component& view)
{
    return static_cast<float> (juce::Component::getApproximateScaleFactorForComponent (&view));
}

// A new image is blank while content still holds the rectangle of the last redraw, so a true
// result calls for a redraw before the next blit. The stored scale is the one the image was built
// at, so small scale changes add up against it until they pass 0.01.
bool MeterImageCache::prepare (int newWidth, int newHeight, float newScale)
{
    if (image.isValid() && newWidth == width && newHeight == height && std::abs (newScale - scale) <= 0.01f)
        return false;

    const auto pixels = [newScale] (int logical)
    {
        // A logical width of 101 at scale 1.25 gives 126.25, so 126 pixels. The floor of 1 keeps a
        // zero size from giving an invalid image.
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
    // The bounds start inside out, so the first inked pixel sets all four; right stays -1 when
    // there is none.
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

    // The right and bottom edges are exclusive: a lone inked pixel at (3, 5) gives a 1 by 1
    // rectangle. A blank picture gives an empty one, which drawInto skips.
    content = right < 0 ? juce::Rectangle<int>() : juce::Rectangle<int>::leftTopRightBottom (left, top, right + 1, bottom + 1);
}

void MeterImageCache::drawInto (juce::Graphics& g, juce::Rectangle<float> area) const
{
    if (! image.isValid() || content.isEmpty() || ! g.clipRegionIntersects (area.getSmallestIntegerContainer()))
        return;

    // An image is drawn with the current fill's opacity, which the caller may have left lower.
    g.setOpacity (1.0f);

    if (content == image.getBounds())
    {
        g.drawImage (image, area);
        return;
    }

    // The scales come from the whole image, so the trimmed part lands where it would in the full
    // picture: with 200 pixels across an area 100 wide, content starting at pixel 40 begins 20
    // units in.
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
    // The clip is taken back into image pixels, rounded outwards and widened by one pixel, so that
    // the neighbours used for interpolation at its edges are included.
    const auto part = g.getClipBounds().toFloat().transformedBy (placement.inverted()).getSmallestIntegerContainer().expanded (1).getIntersection (
        image.getBounds());

    if (! part.isEmpty())
        g.drawImageTransformed (image.getClippedImage (part),
                                juce::AffineTransform::translation ((float) part.getX(), (float) part.getY()).followedBy (placement),
                                fillAlphaChannelWithCurrentBrush);
}

void fillImageAlphasWithinClip (juce::Graphics& g, std::span<const juce::Image> masks, std::span<const juce::ColourGradient> gradients,
                                const juce::AffineTransform& placement, juce::Image& scratch)
{
    jassert (masks.size() == gradients.size());
    const auto layers = juce::jmin (masks.size(), gradients.size());

    // The renderer samples a gradient at pixel centres: its ends move half a pixel up and left.
    const auto toCentres = juce::AffineTransform::translation (-0.5f, -0.5f);
    const auto whole = [] (float v) { return v == std::floor (v) && std::abs (v) < 1.0e6f; };
    auto composed = g.getInternalContext().getPhysicalPixelScaleFactor() == 1.0f && placement.isOnlyTranslation()
                    && whole (placement.getTranslationX()) && whole (placement.getTranslationY());

    for (size_t layer = 0; layer < layers; ++layer)
    {
        const auto& gradient = gradients[layer];
        const auto p1 = gradient.point1.transformedBy (toCentres), p2 = gradient.point2.transformedBy (toCentres);
        // One layer that fails turns off composing for all. The ends must differ in x, because the
        // step below divides by that distance, and agree in y, so that the colour depends on the
        // column alone.
        composed = composed && masks[layer].getFormat() == juce::Image::SingleChannel && masks[layer].getBounds() == masks[0].getBounds()
                   && ! gradient.isRadial && gradient.getNumColours() >= 2 && std::abs (p1.x - p2.x) >= 0.001f
                   && std::abs (p1.y - p2.y) < 0.001f;
    }

    if (! composed)
    {
        for (size_t layer = 0; layer < layers; ++layer)
        {
            g.setGradientFill (gradients[layer]);
            drawImageWithinClip (g, masks[layer], placement, true);
        }

        return;
    }

    const auto origin = juce::Point<int> ((int) placement.getTranslationX(), (int) placement.getTranslationY());
    const auto area = layers == 0 ? juce::Rectangle<int>() : g.getClipBounds().getIntersection (masks[0].getBounds() + origin);

    if (area.isEmpty())
        return;

    // Each layer's gradient as the renderer fills it: a lookup table of three entries per pixel
    // of its length, stepped through across x in 12 fraction bits. Across x alone, so each
    // column of the area has one colour per layer.
    const auto width = area.getWidth();
    juce::HeapBlock<juce::PixelARGB> columns (layers * (size_t) width);
    juce::HeapBlock<juce::PixelARGB> lookupTable;

    for (size_t layer = 0; layer < layers; ++layer)
    {
        const auto& gradient = gradients[layer];
        const auto p1 = gradient.point1.transformedBy (toCentres), p2 = gradient.point2.transformedBy (toCentres);
        // Two colours 50 pixels apart get 150 entries; at 100 pixels apart, 300 is cut to 256.
        const auto entries = juce::jlimit (1, juce::jmax (1, (gradient.getNumColours() - 1) << 8), 3 * (int) p1.getDistanceFrom (p2));
        lookupTable.malloc ((size_t) entries);
        gradient.createLookupTable (lookupTable, entries);
        const auto last = entries - 1;
        // For ends at x = 0 and 50 with 150 entries, p1.x is -0.5, the step 12206 and the start
        // -6103. Column 0 reads entry 6103 >> 12 = 1; column 50 would read 150, which the clamp
        // below holds at 149. A gradient running leftwards just gets a negative step.
        const auto step = juce::roundToInt ((double) ((std::int64_t) last << 12) / (double) (p2.x - p1.x));
        const auto start = juce::roundToInt (p1.x * (float) step);

        for (int i = 0; i < width; ++i)
            columns[layer * (size_t) width + (size_t) i] = lookupTable[juce::jlimit (0, last, ((area.getX() + i) * step - start) >> 12)];
    }

    // The new size is never smaller than the old in either direction, so alternating areas do not
    // allocate each time. The pixels can stay uncleared because the first layer writes every one
    // in the area.
    if (scratch.getFormat() != juce::Image::ARGB || scratch.getWidth() < width || scratch.getHeight() < area.getHeight())
        scratch = juce::Image (juce::Image::ARGB, juce::jmax (width, scratch.getWidth()), juce::jmax (area.getHeight(), scratch.getHeight()),
                               false, juce::SoftwareImageType());

    // Each pixel as the renderer's fills of the layers leave a transparent one (a blend of the
    // gradient's colour with the mask's alpha as extra opacity, the colour itself at full alpha).
    // Blended in one go, it differs from the fills blended one after the other by the rounding
    // of a blend. Rows the masks leave empty are left out.
    int firstRow = area.getHeight(), endRow = 0;
    const juce::Image::BitmapData out (scratch, juce::Image::BitmapData::writeOnly);
    const juce::PixelARGB clear (0, 0, 0, 0);

    for (size_t layer = 0; layer < layers; ++layer)
    {
        const juce::Image::BitmapData in (masks[layer], juce::Image::BitmapData::readOnly);
        const auto* colour = columns.get() + layer * (size_t) width;
        jassert (in.pixelStride == 1);

        for (int row = 0; row < area.getHeight(); ++row)
        {
            const auto* level = in.getPixelPointer (area.getX() - origin.x, area.getY() + row - origin.y);
            auto* pixel = reinterpret_cast<juce::PixelARGB*> (out.getLinePointer (row));
            juce::uint32 inked = 0;

            for (int i = 0; i < width; ++i)
            {
                // Eight empty mask pixels at a time: most of a stroke's band is empty.
                if (std::uint64_t eight = 0; i + 8 <= width && (std::memcpy (&eight, level + i, 8), eight == 0))
                {
                    if (layer == 0)
                        std::fill (pixel + i, pixel + i + 8, clear);

                    // With the loop's own increment this advances by eight. Where fewer than eight
                    // pixels remain they are taken singly, so the read stays within the area's
                    // columns.
                    i += 7;
                    continue;
                }

                const auto alpha = (juce::uint32) level[i];
                inked |= alpha;

                if (alpha == 0)
                {
                    if (layer == 0)
                        pixel[i] = clear;
                }
                else if (alpha == 0xff)
                {
                    if (layer == 0)
                        pixel[i] = colour[i];
                    else
                        pixel[i].blend (colour[i]);
                }
                else
                {
                    // Blending reads the pixel below, which on the first layer is left over from
                    // an earlier call.
                    if (layer == 0)
                        pixel[i] = clear;

                    pixel[i].blend (colour[i], alpha);
                }
            }

            if (inked != 0)
            {
                // The range spans all layers: ink in rows 4 to 6 of one and row 9 of another draws
                // rows 4 to 9.
                firstRow = juce::jmin (firstRow, row);
                endRow = juce::jmax (endRow, row + 1);
            }
        }
    }

    if (firstRow >= endRow)
        return;

    g.setOpacity (1.0f);
    g.drawImageAt (scratch.getClippedImage ({ 0, firstRow, area.getWidth(), endRow - firstRow }), area.getX(), area.getY() + firstRow);
}
} // namespace orbantis
