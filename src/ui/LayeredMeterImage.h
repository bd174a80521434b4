#pragma once

#include "ui/CachedPictureGraphics.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace orbantis
{
// The picture of a meter view whose content moves on every tick, in two images at the display
// scale: the background (what changes only with the size, the palette or a setting), drawn
// through a graphics context when the view asks for it, and the picture, a copy of the
// background with the moving parts drawn over it, which a paint blits whole. Opaque views keep
// both without an alpha channel: the renderer blits those at about half the cost.
class LayeredMeterImage
{
public:
    // Makes the images ready for a logical size at a display scale. True when they were made
    // anew (the background then needs drawing).
    bool prepare (int width, int height, float scale, bool opaque);

    // Clears the background and draws into it in logical coordinates.
    template <typename Drawing>
    void drawBackground (Drawing&& draw)
    {
        background.clear (background.getBounds());
        CachedPictureGraphics layer (background);
        auto& g = layer.get();
        g.addTransform (juce::AffineTransform::scale (scale));
        draw (g);
    }

    // Copies the background into the picture, which the caller then draws over (straight into
    // its pixels or through a graphics context).
    juce::Image& startPicture();

    // Blits the picture at the view's origin.
    void drawInto (juce::Graphics& g) const;

    float getScale() const noexcept { return scale; }
    void release();

private:
    juce::Image background, picture;
    int width = 0, height = 0;
    float scale = 0.0f;
};
} // namespace orbantis
