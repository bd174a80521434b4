#include "ui/ViewPartRepaints.h"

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
    for (auto& part : parts)
    {
        if (part.painted && part.area == part.paintedArea && part.state == part.paintedState)
            continue;

        if (part.painted)
            view.repaint (part.paintedArea);

        view.repaint (part.area);
        part.paintedArea = part.area;
        part.paintedState = part.state;
        part.painted = true;
    }
}
} // namespace orbantis
