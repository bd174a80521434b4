// The gradient fill of a mask's alpha composed by hand gives the renderer's own pixels.
#include "UiTestSupport.h"

#include "ui/MeterImageCache.h"

#include <cmath>

namespace orbantis::test
{
namespace
{
// A sine coil's stroke as a mask, the kind of mask the phase view's indicator fills: edges of
// every alpha and whole rows without ink.
juce::Image makeCoilMask (int width, int height)
{
    juce::Path coil;
    coil.startNewSubPath (0.0f, (float) height / 2.0f);

    for (int x = 1; x <= width; ++x)
        coil.lineTo ((float) x, (float) height / 2.0f + std::sin ((float) x * 0.11f) * (float) height * 0.3f);

    juce::Image mask (juce::Image::SingleChannel, width, height, true, juce::SoftwareImageType());
    juce::Graphics g (mask);
    g.setColour (juce::Colours::white);
    g.strokePath (coil, juce::PathStrokeType (5.3f, juce::PathStrokeType::curved, juce::PathStrokeType::butt));
    return mask;
}

juce::ColourGradient makeWindowGradient (juce::Colour colour, float left, float right)
{
    juce::ColourGradient gradient (colour.withAlpha (0.0f), left, 30.0f, colour.withAlpha (0.0f), right, 30.0f, false);
    gradient.addColour (0.5, colour);
    return gradient;
}

int largestChannelDifference (const juce::Image& a, const juce::Image& b)
{
    int largest = 0;

    for (int y = 0; y < a.getHeight(); ++y)
        for (int x = 0; x < a.getWidth(); ++x)
        {
            const auto p = a.getPixelAt (x, y), q = b.getPixelAt (x, y);
            largest = juce::jmax (largest, std::abs (p.getRed() - q.getRed()), std::abs (p.getGreen() - q.getGreen()),
                                  juce::jmax (std::abs (p.getBlue() - q.getBlue()), std::abs (p.getAlpha() - q.getAlpha())));
        }

    return largest;
}

// The window slides over the mask (and off its ends), under the clips a frame can have: the
// window alone, the window cut by two repainted areas, at a component's whole-pixel origin in its
// window and at a display scale, over an opaque window's pixels and a see-through image's.
TEST (FillImageAlphaWithinClip, GivesTheRenderersGradientFillOfTheMask)
{
    const auto mask = makeCoilMask (300, 60);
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
        int tolerance;
    } cases[] = {
        { "window", juce::Image::RGB, {}, 1.0f, false, 0 },
        { "repaints", juce::Image::RGB, {}, 1.0f, true, 0 },
        { "see-through", juce::Image::ARGB, {}, 1.0f, true, 0 },
        { "origin", juce::Image::RGB, { 437, 215 }, 1.0f, true, 0 },  // the gradient's ends round apart
        { "scaled", juce::Image::RGB, { 3, 7 }, 1.5f, false, 0 },
    };

    juce::Image scratch;

    for (const auto& c : cases)
        for (const auto colour : colours)
            for (const auto left : windowLefts)
            {
                SCOPED_TRACE (juce::String (c.name) + " at " + juce::String (left) + " in " + colour.toString());
                const auto width = 700, height = 400;
                const auto paint = [&] (bool composed)
                {
                    juce::Image canvas (c.format, width, height, true, juce::SoftwareImageType());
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

                    const auto windowWidth = 43.0f;
                    g.reduceClipRegion ((int) left, 0, (int) windowWidth, 100);
                    const auto gradient = makeWindowGradient (colour, left, left + windowWidth);

                    if (composed)
                    {
                        fillImageAlphaWithinClip (g, mask, placement, gradient, scratch);
                    }
                    else
                    {
                        g.setGradientFill (gradient);
                        drawImageWithinClip (g, mask, placement, true);
                    }

                    return canvas;
                };

                const auto expected = paint (false);
                EXPECT_EQ (largestChannelDifference (paint (true), expected), 0);
            }
}
} // namespace
} // namespace orbantis::test
