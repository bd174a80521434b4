#pragma once

#include "ui/MeterStripChoiceControl.h"

#include <array>
#include <functional>

namespace orbantis
{
// N colour swatches in one row, one of them selected, each showing three of its entry's five
// colours and its name as tooltip while hovered: the settings panel's THEME and COLOR MAP grids.
// Reports clicks through onChange.
class MeterStripPaletteGrid : public MeterStripChoiceControl
{
public:
    using ColourProvider = std::function<std::array<juce::Colour, 5> (int)>;

    MeterStripPaletteGrid (juce::StringArray names, ColourProvider colourProvider);

    int getNumItems() const override { return names.size(); }
    int getIndexAt (juce::Point<float> position) const override;
    void paint (juce::Graphics& g) override;

    // The swatch square of entry i in local coordinates.
    juce::Rectangle<float> getSwatchBounds (int index) const;

protected:
    void hoverIndexChanged() override;

private:
    juce::StringArray names;
    ColourProvider colourProvider;
};
} // namespace orbantis
