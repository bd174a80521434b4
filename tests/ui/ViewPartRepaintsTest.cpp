// A view asks its window to repaint what moved; areas that overlap or adjoin are asked for as one
// rectangle where that repaints no other pixel (or, where the caller allows it, only a few).
#include "ui/ViewPartRepaints.h"

#include "support/DirtyRegionPainter.h"

#include <gtest/gtest.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <algorithm>
#include <cstdint>
#include <tuple>
#include <vector>

namespace orbantis
{
namespace
{
using Areas = std::vector<juce::Rectangle<int>>;

juce::RectangleList<int> coverOf (const Areas& areas)
{
    juce::RectangleList<int> cover;

    for (const auto& r : areas)
        cover.add (r);

    return cover;
}

std::int64_t pixelsOf (const juce::RectangleList<int>& region)
{
    std::int64_t n = 0;

    for (const auto& r : region)
        n += (std::int64_t) r.getWidth() * r.getHeight();

    return n;
}

TEST (JoinRepaintAreas, JoinsWhatCostsFewPixelsAndKeepsEveryAskedPixel)
{
    const struct
    {
        const char* name;
        Areas areas;
        std::int64_t allowed;
        Areas expected;
    } cases[] = {
        { "a place moved right by a pixel", { { 10, 5, 20, 30 }, { 11, 5, 20, 30 } }, 0, { { 10, 5, 21, 30 } } },
        { "a place moved down, same columns", { { 10, 5, 20, 30 }, { 10, 9, 20, 30 } }, 0, { { 10, 5, 20, 34 } } },
        { "side by side, touching", { { 0, 0, 8, 10 }, { 8, 0, 8, 10 } }, 0, { { 0, 0, 16, 10 } } },
        { "one inside the other", { { 0, 0, 30, 30 }, { 5, 5, 4, 4 } }, 0, { { 0, 0, 30, 30 } } },
        { "a chain of three", { { 0, 0, 4, 6 }, { 8, 0, 4, 6 }, { 4, 0, 4, 6 } }, 0, { { 0, 0, 12, 6 } } },
        { "diagonal overlap, exact only", { { 0, 0, 10, 10 }, { 5, 5, 10, 10 } }, 0, { { 0, 0, 10, 10 }, { 5, 5, 10, 10 } } },
        { "diagonal overlap within the allowance", { { 0, 0, 10, 10 }, { 5, 5, 10, 10 } }, 50, { { 0, 0, 15, 15 } } },
        { "a row's two edges sharing all but a row", { { 203, 795, 37, 28 }, { 203, 796, 36, 28 } }, 4096, { { 203, 795, 37, 29 } } },
        { "apart, beyond the allowance", { { 0, 0, 10, 10 }, { 100, 0, 10, 10 } }, 50, { { 0, 0, 10, 10 }, { 100, 0, 10, 10 } } },
        { "corners touching only", { { 0, 0, 10, 10 }, { 10, 10, 10, 10 } }, 0, { { 0, 0, 10, 10 }, { 10, 10, 10, 10 } } },
        { "empty areas dropped", { {}, { 3, 3, 0, 9 }, { 1, 1, 2, 2 } }, 0, { { 1, 1, 2, 2 } } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto areas = c.areas;
        joinRepaintAreas (areas, c.allowed);

        auto sorted = [] (Areas a)
        {
            std::sort (a.begin(), a.end(), [] (auto& p, auto& q) { return std::make_tuple (p.getX(), p.getY(), p.getWidth(), p.getHeight()) < std::make_tuple (q.getX(), q.getY(), q.getWidth(), q.getHeight()); });
            return a;
        };
        EXPECT_EQ (sorted (areas), sorted (c.expected));

        // Every pixel asked for is still asked for, and at most the allowance more.
        auto asked = coverOf (c.areas);
        const auto result = coverOf (areas);
        auto rest = asked;
        rest.subtract (result);
        EXPECT_TRUE (rest.isEmpty());
        EXPECT_LE (pixelsOf (result) - pixelsOf (asked), c.allowed);
    }
}

// A part that moves by a pixel asks the window for one rectangle: old and new place joined, not
// the new place and a one-pixel sliver of the old, each cleared, painted and copied apart.
TEST (ViewPartRepaints, APartThatMovedAPixelIsOneRectangleForTheWindow)
{
    juce::Component view;
    view.setSize (120, 80);
    view.setOpaque (true);
    test::DirtyRegionPainter window (view);
    ViewPartRepaints parts;

    parts.set (0, { 10, 10, 40, 30 }, { 1 });
    parts.set (1, { 70, 10, 20, 20 }, { 1 });
    parts.repaintChanged (view);
    window.paintFrame();

    const struct
    {
        const char* name;
        juce::Rectangle<int> area;
        int state;
        int rectangles;
    } frames[] = {
        { "moved right by a pixel", { 11, 10, 40, 30 }, 2, 1 },
        { "moved down by a pixel", { 11, 11, 40, 30 }, 3, 1 },
        { "moved diagonally (the window splits the overlap)", { 12, 12, 40, 30 }, 4, 3 },
        { "stood still with a new state", { 12, 12, 40, 30 }, 5, 1 },
        { "stood still", { 12, 12, 40, 30 }, 5, 0 },
    };

    for (const auto& f : frames)
    {
        SCOPED_TRACE (f.name);
        parts.set (0, f.area, { f.state });
        parts.set (1, { 70, 10, 20, 20 }, { 1 });
        parts.repaintChanged (view);
        EXPECT_EQ (window.countAskedRectangles(), f.rectangles);
        window.paintFrame();
    }
}
} // namespace
} // namespace orbantis
