// The gradient fills of masks' alpha composed by hand give the renderer's own pixels.
#include "UiTestSupport.h"

#include "ui/MeterImageCache.h"

#include <cmath>
#include <vector>

namespace orbantis::test
{
namespace
{
// A sine coil's stroke as a mask, the kind of masks the phase view's indicator fills: edges of
// every alpha and whole rows without ink.
juce::Image makeCoilMask (int width, int height, float thickness)
{
    juce::Path coil;
    coil.startNewSubPath (0.0f, (float) height / 2.0f);

    for (int x = 1; x <= width; ++x)
        coil.lineTo ((float) x, (float) height / 2.0f + std::sin ((float) x * 0.11f) * (float) height * 0.3f);

    juce::Image mask (juce::Image::SingleChannel, width, height, true, juce::SoftwareImageType());
    juce::Graphics g (mask);
    g.setColour (juce::Colours::white);
    g.strokePath (coil, juce::PathStrokeType (thickness, juce::PathStrokeType::curved, juce::PathStrokeType::butt));
    return mask;
}

juce::ColourGradient makeWindowGradient (juce::Colour colour, float left, float right)
{
    juce::ColourGradient gradient (colour.withAlpha (0.0f), left, 30.0f, colour.withAlpha (0.0f), right, 30.0f, false);
    gradient.addColour (0.5, colour);
    return gradient;
}

// The largest difference of two images' premultiplied channels.
int largestChannelDifference (const juce::Image& a, const juce::Image& b)
{
    const juce::Image::BitmapData p (a, juce::Image::BitmapData::readOnly), q (b, juce::Image::BitmapData::readOnly);
    int largest = 0;

    for (int y = 0; y < p.height; ++y)
        for (int x = 0; x < p.width; ++x)
            for (int channel = 0; channel < p.pixelStride; ++channel)
                largest = juce::jmax (largest, std::abs ((int) p.getPixelPointer (x, y)[channel] - (int) q.getPixelPointer (x, y)[channel]));

    return largest;
}

// A window slides over a wide and a narrow stroke's masks (and off their ends), under the clips
// a frame can have: the window alone, the window cut by two repainted areas, at a component's
// whole-pixel origin in its window and at a display scale, over an opaque window's pixels and a
// see-through image's. One layer gives the renderer's very pixels; two blended in one go differ
// from the renderer's two blends by their rounding alone.
TEST (FillImageAlphasWithinClip, GiveTheRenderersGradientFillsOfTheMasks)
{
    const std::array<juce::Image, 2> masks { makeCoilMask (300, 60, 9.3f), makeCoilMask (300, 60, 5.3f) };
    const juce::AffineTransform placement = juce::AffineTransform::translation (10.0f, 20.0f);
    const juce::Colour colours[] = { juce::Colour (0xffff4f9a), juce::Colour (0xff3fe0ff).withAlpha (0.8f) };
    const float windowLefts[] = { -20.0f, 3.4f, 57.0f, 141.73f, 290.5f };

    const struct
    {
        const char* name;
        juce::Image::PixelFormat format;
        juce::Point<int> origin;
        float scale;
        bool cutByRepaints;
    } cases[] = {
        { "window", juce::Image::RGB, {}, 1.0f, false },
        { "repaints", juce::Image::RGB, {}, 1.0f, true },
        { "see-through", juce::Image::ARGB, {}, 1.0f, true },
        { "origin", juce::Image::RGB, { 437, 215 }, 1.0f, true },
        { "scaled", juce::Image::RGB, { 3, 7 }, 1.5f, false },
    };

    juce::Image scratch;

    for (const auto& c : cases)
        for (const auto colour : colours)
            for (const auto left : windowLefts)
                for (const size_t layers : { 1, 2 })
                {
                    SCOPED_TRACE (juce::String (c.name) + " at " + juce::String (left) + " in " + colour.toString() + ", layers: "
                                  + juce::String (layers));
                    const auto windowWidth = 43.0f;
                    const std::array<juce::ColourGradient, 2> gradients { makeWindowGradient (colour, left, left + windowWidth),
                                                                          makeWindowGradient (colour.brighter(), left, left + windowWidth) };
                    const auto paint = [&] (bool composed)
                    {
                        juce::Image canvas (c.format, 700, 400, true, juce::SoftwareImageType());
                        canvas.clear (canvas.getBounds(), juce::Colour (0x802a3140));
                        juce::Graphics g (canvas);
                        g.addTransform (juce::AffineTransform::scale (c.scale));
                        g.setOrigin (c.origin);

                        if (c.cutByRepaints)
                        {
                            juce::RectangleList<int> repaints ({ 0, 0, 400, 48 });
                            repaints.add ({ 0, 61, 400, 100 });
                            g.reduceClipRegion (repaints);
                        }

                        g.reduceClipRegion ((int) left, 0, (int) windowWidth, 100);

                        if (composed)
                        {
                            fillImageAlphasWithinClip (g, std::span (masks).first (layers), std::span (gradients).first (layers), placement,
                                                       scratch);
                        }
                        else
                        {
                            for (size_t layer = 0; layer < layers; ++layer)
                            {
                                g.setGradientFill (gradients[layer]);
                                drawImageWithinClip (g, masks[layer], placement, true);
                            }
                        }

                        return canvas;
                    };

                    EXPECT_LE (largestChannelDifference (paint (true), paint (false)), layers == 1 ? 0 : 1);
                }
}

// A view's whole picture drawn at its origin, as the part the clip lets through: the window's
// very pixels under every clip a frame has (one area, areas cut from its middle and edges, areas
// beyond the picture, none), for an opaque and a see-through picture, with and without an
// opacity, on a window's see-through canvas.
TEST (DrawImageWithinClip, GivesTheWholePicturesPixelsUnderEveryClip)
{
    juce::Random random (73);
    const auto makePicture = [&random] (juce::Image::PixelFormat format)
    {
        juce::Image picture (format, 181, 223, false, juce::SoftwareImageType());

        for (int y = 0; y < picture.getHeight(); ++y)
            for (int x = 0; x < picture.getWidth(); ++x)
                picture.setPixelAt (x, y, juce::Colour ((juce::uint32) random.nextInt() | (format == juce::Image::RGB ? 0xff000000u : 0u)));

        return picture;
    };

    const struct
    {
        const char* name;
        std::vector<juce::Rectangle<int>> areas;
    } clips[] = {
        { "one area", { { 30, 40, 60, 20 } } },
        { "a trace's rows and a readout", { { 0, 12, 181, 29 }, { 140, 2, 41, 16 }, { 0, 80, 181, 29 } } },
        { "columns of a strip", { { 0, 90, 32, 133 }, { 32, 61, 32, 162 }, { 160, 120, 21, 103 } } },
        { "beyond the picture", { { 170, 200, 40, 40 }, { -10, -10, 15, 15 } } },
        { "the whole picture", { { 0, 0, 181, 223 } } },
        { "nothing of the picture", { { 300, 300, 10, 10 } } },
    };

    for (const auto format : { juce::Image::RGB, juce::Image::ARGB })
    {
        const auto picture = makePicture (format);

        for (const auto opacity : { 1.0f, 0.6f })
            for (const auto& clip : clips)
            {
                SCOPED_TRACE (juce::String (clip.name) + (format == juce::Image::RGB ? ", opaque" : ", see-through") + ", opacity "
                              + juce::String (opacity));
                juce::RectangleList<int> region;

                for (const auto& area : clip.areas)
                    region.add (area);

                const auto paint = [&] (bool withinClip)
                {
                    juce::Image canvas (juce::Image::ARGB, 200, 240, true, juce::SoftwareImageType());
                    juce::LowLevelGraphicsSoftwareRenderer context (canvas, {}, region);
                    juce::Graphics g (context);
                    g.setOpacity (opacity);

                    if (withinClip)
                        drawImageWithinClip (g, picture, {});
                    else
                        g.drawImageAt (picture, 0, 0);

                    return canvas;
                };

                EXPECT_EQ (largestChannelDifference (paint (true), paint (false)), 0);
            }
    }
}
} // namespace
} // namespace orbantis::test
