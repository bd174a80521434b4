#include "ui/OpaqueRegion.h"

#include <utility>
#include <vector>

namespace orbantis
{
namespace
{
// Whether the pixel at (x, y) of a picture is shown: its alpha read straight from the pixel
// (premultiplying leaves the alpha as it is); every pixel of a picture without alpha.
struct ShownPixels
{
    explicit ShownPixels (const juce::Image::BitmapData& d)
        : pixels (d),
          alphaOffset (d.pixelFormat == juce::Image::ARGB ? (int) juce::PixelARGB::indexA : d.pixelFormat == juce::Image::SingleChannel ? 0 : -1)
    {
    }

    bool operator() (int x, int y) const noexcept
    {
        return (*this) (x, pixels.getLinePointer (y));
    }

    bool operator() (int x, const juce::uint8* line) const noexcept
    {
        return alphaOffset < 0 || line[x * pixels.pixelStride + alphaOffset] >= kShownAlphaThreshold;
    }

    const juce::Image::BitmapData& pixels;
    const int alphaOffset;
};
} // namespace

juce::RectangleList<int> getOpaqueRegion (const juce::Image& image, juce::Point<int> offset)
{
    juce::RectangleList<int> region;

    if (! image.isValid())
        return region;

    if (! image.hasAlphaChannel())
    {
        region.add (image.getBounds() + offset);
        return region;
    }

    const juce::Image::BitmapData pixels (image, juce::Image::BitmapData::readOnly);
    const ShownPixels isShown (pixels);
    const auto width = pixels.width;
    const auto pixelStride = pixels.pixelStride;

    // The first pixel at or after x that is shown (width where none is); whole blocks of four
    // ARGB pixels that are all fainter than half opaque are passed over at once.
    const auto nextShown = [&] (const juce::uint8* line, int x)
    {
        if (isShown.alphaOffset == (int) juce::PixelARGB::indexA && pixelStride == 4)
        {
            static_assert (kShownAlphaThreshold == 0x80, "a shown pixel is one whose alpha has its top bit set");
            const auto* const alphas = line + juce::PixelARGB::indexA;

            for (; x + 4 <= width; x += 4)
                if (((alphas[4 * x] | alphas[4 * x + 4] | alphas[4 * x + 8] | alphas[4 * x + 12]) & 0x80) != 0)
                    break;
        }

        while (x < width && ! isShown (x, line))
            ++x;

        return x;
    };

    const auto nextHidden = [&] (const juce::uint8* line, int x)
    {
        while (x < width && isShown (x, line))
            ++x;

        return x;
    };

    // Runs of rows; a run that continues one of the row above exactly (same start and width)
    // lengthens it, so straight edges make few rectangles. Both rows' runs go left to right.
    std::vector<juce::Rectangle<int>> runs;
    std::vector<size_t> above, current;

    for (int y = 0; y < pixels.height; ++y)
    {
        current.clear();
        const auto* const line = pixels.getLinePointer (y);
        size_t nextAbove = 0;

        for (int x = nextShown (line, 0); x < width;)
        {
            const auto runStart = x;
            x = nextHidden (line, x);
            const auto left = offset.x + runStart;

            while (nextAbove < above.size() && runs[above[nextAbove]].getX() < left)
                ++nextAbove;

            if (nextAbove < above.size() && runs[above[nextAbove]].getX() == left && runs[above[nextAbove]].getWidth() == x - runStart)
            {
                runs[above[nextAbove]].setHeight (runs[above[nextAbove]].getHeight() + 1);
                current.push_back (above[nextAbove]);
            }
            else
            {
                current.push_back (runs.size());
                runs.push_back ({ left, offset.y + y, x - runStart, 1 });
            }

            x = nextShown (line, x);
        }

        std::swap (above, current);
    }

    for (const auto& r : runs)
        region.addWithoutMerging (r);

    return region;
}

juce::RectangleList<int> getOpaqueRowSpans (const juce::Image& image, juce::Rectangle<int> area, juce::Point<int> offset)
{
    juce::RectangleList<int> spans;
    area = area.getIntersection (image.getBounds());

    if (area.isEmpty())
        return spans;

    const juce::Image::BitmapData pixels (image, juce::Image::BitmapData::readOnly);
    const ShownPixels shown (pixels);

    for (int y = area.getY(); y < area.getBottom(); ++y)
    {
        int first = area.getX();

        while (first < area.getRight() && ! shown (first, y))
            ++first;

        if (first == area.getRight())
            continue;

        int last = area.getRight() - 1;

        while (! shown (last, y))
            --last;

        spans.addWithoutMerging ({ offset.x + first, offset.y + y, last + 1 - first, 1 });
    }

    return spans;
}

juce::RectangleList<int> getOpaqueRegion (const juce::Path& path, juce::Rectangle<int> clip)
{
    const auto area = path.getBounds().getSmallestIntegerContainer().getIntersection (clip);

    if (area.isEmpty())
        return {};

    juce::Image coverage (juce::Image::SingleChannel, area.getWidth(), area.getHeight(), true);
    {
        juce::Graphics g (coverage);
        g.setColour (juce::Colours::white);
        g.fillPath (path, juce::AffineTransform::translation ((float) -area.getX(), (float) -area.getY()));
    }

    return getOpaqueRegion (coverage, area.getPosition());
}
} // namespace orbantis
