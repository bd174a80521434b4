/*
 * Remembers for each part both what it shows now and what it showed at the last repaint request,
 * and turns the difference into repaint calls. set() only records the wanted area and state,
 * growing the list as needed. repaintChanged() then compares them with the painted copies, gathers
 * the old and new places in a scratch list, has joinRepaintAreas() merge them and hands the rest
 * to the view. The set() calls of a tick therefore have to come before its repaintChanged().
 */
#include "ui/ViewPartRepaints.h"

#include <algorithm>
#include <cstddef>

namespace orbantis
{
void ViewPartRepaints::set (size_t index, juce::Rectangle<int> area, std::initializer_list<int> state)
{
    if (parts.size() <= index)
        parts.resize (index + 1);

    auto& part = parts[index];
    part.area = area;
    part.state.assign (state.begin(), state.end());
}

void ViewPartRepaints::set (size_t index, juce::Rectangle<int> area, const std::vector<int>& state)
{
    if (parts.size() <= index)
        parts.resize (index + 1);

    auto& part = parts[index];
    part.area = area;
    part.state = state;
}

void ViewPartRepaints::repaintChanged (juce::Component& view)
{
    areas.clear();

    for (auto& part : parts)
    {
        if (part.painted && part.area == part.paintedArea && part.state == part.paintedState)
            continue;

        // The place the part leaves has to be drawn again too, or its old picture would stay
        // there. A part not painted yet has no such place.
        if (part.painted)
            areas.push_back (part.paintedArea);

        areas.push_back (part.area);
        part.paintedArea = part.area;
        part.paintedState = part.state;
        part.painted = true;
    }

    // Only exact joins: another part under a box's extra pixels may have moved by less than a
    // pixel and would then be drawn anew.
    joinRepaintAreas (areas, 0);

    for (const auto& area : areas)
        view.repaint (area);
}

void joinRepaintAreas (std::vector<juce::Rectangle<int>>& areas, std::int64_t allowedExtraPixels)
{
    const auto pixels = [] (juce::Rectangle<int> r) { return (std::int64_t) r.getWidth() * r.getHeight(); };

    areas.erase (std::remove_if (areas.begin(), areas.end(), [] (juce::Rectangle<int> r) { return r.isEmpty(); }), areas.end());

    // A joined box may now fit an area that was passed over before, so the search starts again
    // after each join. It ends because each join removes one area. With 0 extra pixels, 10 x 10
    // areas at x = 0 and x = 10 join (box 200, covered 200), while at x = 0 and x = 11 they stay
    // apart (box 210, covered 200).
    for (bool joined = true; joined;)
    {
        joined = false;

        for (size_t i = 0; i < areas.size() && ! joined; ++i)
            for (size_t j = i + 1; j < areas.size() && ! joined; ++j)
            {
                const auto a = areas[i], b = areas[j];
                const auto box = a.getUnion (b);
                const auto covered = pixels (a) + pixels (b) - pixels (a.getIntersection (b));

                if (pixels (box) - covered <= allowedExtraPixels)
                {
                    areas[i] = box;
                    areas.erase (areas.begin() + (std::ptrdiff_t) j);
                    joined = true;
                }
            }
    }
}
} // namespace orbantis
