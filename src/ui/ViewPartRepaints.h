#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdint>
#include <initializer_list>
#include <vector>

namespace orbantis
{
// The parts of a meter view that move (bars, needles, readouts), each with the area it paints
// and what it shows, in whole pixels and text versions. After a tick the view asks for a repaint
// of the parts whose area or state changed since the last tick, and of nothing else: most of a
// view stands still from frame to frame, and a value that moved by less than a pixel does not
// change what is seen. The paint itself stays whole; the window paints only the asked areas.
class ViewPartRepaints
{
public:
    // Sets part `index`'s area (in the view's coordinates) and state for this tick.
    void set (size_t index, juce::Rectangle<int> area, std::initializer_list<int> state);
    void set (size_t index, juce::Rectangle<int> area, const std::vector<int>& state);

    // Asks `view` to repaint the parts that changed; the rest keep what they last painted.
    void repaintChanged (juce::Component& view);

    // Forgets every part, so that the next repaintChanged() repaints them all (after a change
    // that repaints the whole view anyway, such as a new size or palette).
    void forget() { parts.clear(); }

private:
    struct Part
    {
        juce::Rectangle<int> area, paintedArea;
        std::vector<int> state, paintedState;
        bool painted = false;
    };

    std::vector<Part> parts;
    std::vector<juce::Rectangle<int>> areas;  // scratch for repaintChanged()
};

// Joins repaint areas that are cheaper painted as one rectangle: two become their bounding box
// when it holds at most `allowedExtraPixels` pixels that neither of them holds (0: only when the
// box is exactly what the two cover, so that the same pixels repaint). The window clears, paints
// and copies each area of a frame on its own, and it splits overlapping areas into pieces, so an
// old and a new place that overlap by all but a pixel would cost two or three copies.
void joinRepaintAreas (std::vector<juce::Rectangle<int>>& areas, std::int64_t allowedExtraPixels);
} // namespace orbantis
