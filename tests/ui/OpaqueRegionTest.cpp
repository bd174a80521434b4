// The shown part of a picture for a window cut to what it draws: pixels at least half opaque,
// read from pictures of each pixel format.
#include "ui/OpaqueRegion.h"

#include <gtest/gtest.h>

#include <vector>

namespace orbantis
{
namespace
{
using Rect = juce::Rectangle<int>;
using Rects = std::vector<Rect>;

Rects rectsOf (const juce::RectangleList<int>& list)
{
    return Rects (list.begin(), list.end());
}

// A 6 x 4 picture: an opaque 3 x 2 block at (1, 1), with one pixel beside it at the threshold
// (counted) and one just below it (not counted); premultiplied like everything painted.
juce::Image makePicture (juce::Image::PixelFormat format)
{
    juce::Image image (format, 6, 4, true, juce::SoftwareImageType());
    image.setPixelAt (1, 1, juce::Colours::red);
    image.setPixelAt (2, 1, juce::Colours::red);
    image.setPixelAt (3, 1, juce::Colours::red);
    image.setPixelAt (1, 2, juce::Colours::red);
    image.setPixelAt (2, 2, juce::Colours::red);
    image.setPixelAt (3, 2, juce::Colours::red);
    image.setPixelAt (4, 1, juce::Colours::blue.withAlpha (kShownAlphaThreshold));
    image.setPixelAt (4, 2, juce::Colours::blue.withAlpha ((juce::uint8) (kShownAlphaThreshold - 1)));
    return image;
}

TEST (OpaqueRegion, CountsThePixelsAtLeastHalfOpaqueInEveryPixelFormat)
{
    for (const auto format : { juce::Image::ARGB, juce::Image::SingleChannel })
    {
        const auto image = makePicture (format);
        const Rects expected { Rect (11, 21, 4, 1), Rect (11, 22, 3, 1) };
        EXPECT_EQ (rectsOf (getOpaqueRegion (image, { 10, 20 })), expected) << "format " << (int) format;
        EXPECT_EQ (rectsOf (getOpaqueRowSpans (image, { 0, 0, 6, 4 }, { 10, 20 })), expected) << "format " << (int) format;

        EXPECT_TRUE (getOpaqueRowSpans (image, { 0, 3, 6, 1 }).isEmpty()) << "an empty row has no span";
    }

    // A picture without alpha counts whole.
    const auto opaque = makePicture (juce::Image::RGB);
    EXPECT_EQ (rectsOf (getOpaqueRegion (opaque)), Rects { Rect (0, 0, 6, 4) });
    EXPECT_EQ (rectsOf (getOpaqueRowSpans (opaque, { 0, 3, 6, 1 })), Rects { Rect (0, 3, 6, 1) });
}
// Wider pictures, whose shown runs start and end at every place within and across blocks of
// pixels: the region holds each shown pixel once and nothing else.
TEST (OpaqueRegion, HoldsEveryShownPixelOnceWhateverTheRunsLookLike)
{
    juce::Random random (73);

    for (const auto format : { juce::Image::ARGB, juce::Image::SingleChannel })
        for (const auto width : { 1, 3, 4, 5, 8, 13, 37 })
        {
            juce::Image image (format, width, 9, true, juce::SoftwareImageType());
            int shownCount = 0;

            for (int y = 0; y < image.getHeight(); ++y)
                for (int x = 0; x < width; ++x)
                {
                    // Rows 3 and 4 repeat row 2, so that runs continue down the picture.
                    const auto alpha = (juce::uint8) (y == 3 || y == 4 ? image.getPixelAt (x, 2).getAlpha() : random.nextInt (256));
                    image.setPixelAt (x, y, juce::Colours::white.withAlpha (alpha));
                }

            const auto region = getOpaqueRegion (image, { 5, 7 });

            for (int y = 0; y < image.getHeight(); ++y)
                for (int x = 0; x < width; ++x)
                {
                    const auto shown = image.getPixelAt (x, y).getAlpha() >= kShownAlphaThreshold;
                    shownCount += shown ? 1 : 0;
                    EXPECT_EQ (region.containsPoint ({ x + 5, y + 7 }), shown) << "format " << (int) format << ", width " << width << " at " << x << ", " << y;
                }

            int area = 0;

            for (const auto& r : region)
                area += r.getWidth() * r.getHeight();

            EXPECT_EQ (area, shownCount) << "format " << (int) format << ", width " << width << ": no pixel twice";
        }
}
} // namespace
} // namespace orbantis
