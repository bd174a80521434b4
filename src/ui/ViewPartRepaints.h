#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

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
};
} // namespace orbantis
