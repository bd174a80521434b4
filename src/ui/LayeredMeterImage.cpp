/*
 * Keeps a background and a working picture of equal size and format, so that each frame can start
 * as a plain copy of the background and be blitted scaled back to logical size.
 */
#include "ui/LayeredMeterImage.h"

#include <cstring>

namespace orbantis
{
bool LayeredMeterImage::prepare (int newWidth, int newHeight, float newScale, bool opaque)
{
    const auto format = opaque ? juce::Image::RGB : juce::Image::ARGB;

    if (background.isValid() && newWidth == width && newHeight == height && newScale == scale && background.getFormat() == format)
        return false;

    // At least one pixel a side: a logical size of 0 at scale 2 gives 0, raised to 1.
    const auto pixels = [newScale] (int logical) { return juce::jmax (1, juce::roundToInt ((float) logical * newScale)); };
    background = juce::Image (format, pixels (newWidth), pixels (newHeight), true);
    // Left uncleared, as startPicture overwrites every row; it must run before drawInto.
    picture = juce::Image (format, background.getWidth(), background.getHeight(), false);
    width = newWidth;
    height = newHeight;
    scale = newScale;
    return true;
}

juce::Image& LayeredMeterImage::startPicture()
{
    {
        // The inner scope ends both pixel accesses before the picture is handed on.
        const juce::Image::BitmapData from (background, juce::Image::BitmapData::readOnly);
        const juce::Image::BitmapData to (picture, juce::Image::BitmapData::writeOnly);

        for (int y = 0; y < from.height; ++y)
            std::memcpy (to.getLinePointer (y), from.getLinePointer (y), (size_t) (from.width * from.pixelStride));
    }

    CachedPictureGraphics::pictureCopied (background, picture);
    return picture;
}

void LayeredMeterImage::drawInto (juce::Graphics& g) const
{
    // Also keeps the division from a zero scale before the first prepare.
    if (picture.isValid())
        g.drawImageTransformed (picture, juce::AffineTransform::scale (1.0f / scale));
}

void LayeredMeterImage::release()
{
    // The stored size stays, but the invalid background makes the next prepare rebuild both
    // images.
    background = {};
    picture = {};
}
} // namespace orbantis
