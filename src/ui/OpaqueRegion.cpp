#include "ui/OpaqueRegion.h"

#include <algorithm>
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
        return alphaOffset < 0 || pixels.getPixelPointer (x, y)[alphaOffset] >= kShownAlphaThreshold;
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

    // Runs of rows; a run that continues one of the row above exactly (same start and width)
    // lengthens it, so straight edges make few rectangles.
    std::vector<juce::Rectangle<int>> runs;
    std::vector<size_t> above, current;

    for (int y = 0; y < pixels.height; ++y)
    {
        current.clear();
        int runStart = -1;

        for (int x = 0; x <= pixels.width; ++x)
        {
            const bool shown = x < pixels.width && isShown (x, y);

            if (shown && runStart < 0)
            {
                runStart = x;
            }
            else if (! shown && runStart >= 0)
            {
                const auto continued = std::find_if (above.begin(), above.end(), [&] (size_t i)
                {
                    return runs[i].getX() == offset.x + runStart && runs[i].getWidth() == x - runStart;
                });

                if (continued != above.end())
                {
                    runs[*continued].setHeight (runs[*continued].getHeight() + 1);
                    current.push_back (*continued);
                }
                else
                {
                    current.push_back (runs.size());
                    runs.push_back ({ offset.x + runStart, offset.y + y, x - runStart, 1 });
                }

                runStart = -1;
            }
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
