#pragma once

#include "ui/CachedPictureGraphics.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <span>

namespace orbantis
{
// One cached picture of a meter view (text, scales, grids): an ARGB image of a logical size at
// the display scale, rebuilt when the size changes or the scale moves by more than 0.01, and
// released after a theme or colour-map change. The views draw into it when what it shows
// changed (some in their tick, the readouts when a paint shows them) and otherwise only blit it.
class MeterImageCache
{
public:
    // The display scale the view is shown at.
    static float getScaleFor (const juce::Component& view);

    // Makes the image ready for a logical size at a display scale. True when a new, clear image
    // was made (the old one was missing or made for another size or scale).
    bool prepare (int width, int height, float scale);

    // Clears the image to transparent and draws into it in logical coordinates.
    template <typename Drawing>
    void redraw (Drawing&& draw)
    {
        image.clear (image.getBounds());
        {
            CachedPictureGraphics picture (image);
            auto& g = picture.get();
            g.addTransform (juce::AffineTransform::scale (scale));
            draw (g);
        }
        content = image.getBounds();
    }

    // Redraws only some areas (in logical coordinates): clears their pixels and draws the whole
    // picture again clipped to them, so that what lies outside keeps its pixels. For pictures
    // that are not trimmed to their content.
    template <typename Drawing>
    void redrawWithin (const juce::RectangleList<int>& areas, Drawing&& draw)
    {
        juce::RectangleList<int> pixels;

        for (const auto& area : areas)
            pixels.addWithoutMerging ((area.toFloat() * scale).getSmallestIntegerContainer().getIntersection (image.getBounds()));

        for (const auto& area : pixels)
            image.clear (area);

        CachedPictureGraphics picture (image);
        auto& g = picture.get();
        g.reduceClipRegion (pixels);
        g.addTransform (juce::AffineTransform::scale (scale));
        draw (g);
    }

    // Limits later blits to the pixels the last redraw touched. The software renderer blends
    // every pixel it blits, transparent or not, so a sparse picture (a dial's scale) is cheaper
    // drawn by its inked part alone. Worth a scan only for pictures that are seldom redrawn.
    void trimToContent();

    // Draws the image into an area of the view (stretched to it) when there is one.
    void drawInto (juce::Graphics& g, juce::Rectangle<float> area) const;

    void release() { image = {}; }
    int getWidth() const noexcept { return width; }
    int getHeight() const noexcept { return height; }

private:
    juce::Image image;
    juce::Rectangle<int> content;  // in pixels: the part of the image that is drawn
    int width = 0, height = 0;
    float scale = 0.0f;
};

// Draws the part of `image`, placed by `placement`, that the clip lets through, as a part of the
// image: the renderer works over the whole area of whatever image it is given, however little of
// it the clip shows. `fillAlphaChannelWithCurrentBrush` as in Graphics::drawImageTransformed.
void drawImageWithinClip (juce::Graphics& g, const juce::Image& image, const juce::AffineTransform& placement,
                          bool fillAlphaChannelWithCurrentBrush = false);

// What g.setGradientFill (gradients[i]) and drawImageWithinClip (g, masks[i], placement, true)
// draw for each layer in turn (at most four), for single-channel masks of one size and linear
// gradients across x, at much less cost where the placement is a whole-pixel translation and g
// draws at scale 1 (its components stand at whole pixels): the layers' coloured pixels that the
// clip reaches are composed in `scratch`, an image the caller keeps between calls, and blended
// once, within a step of rounding of the layers' own blends. Elsewhere it takes the renderer's
// path. Leaves g's fill at full opacity.
void fillImageAlphasWithinClip (juce::Graphics& g, std::span<const juce::Image> masks, std::span<const juce::ColourGradient> gradients,
                                const juce::AffineTransform& placement, juce::Image& scratch);
} // namespace orbantis
