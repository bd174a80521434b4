#pragma once

#include "ui/MeterStripChoiceControl.h"

namespace orbantis
{
// N options laid out in a fixed number of columns, one of them selected: the settings panel's
// loudness-target grid (seven targets in two columns). Reports clicks through onChange.
class MeterStripOptionGrid : public MeterStripChoiceControl
{
public:
    MeterStripOptionGrid (juce::StringArray options, int columns);

    void setAccentColour (juce::Colour colour);

    int getNumItems() const override { return options.size(); }
    int getNumColumns() const noexcept { return columns; }
    int getNumRows() const noexcept;
    int getIndexAt (juce::Point<float> position) const override;
    void paint (juce::Graphics& g) override;

private:
    juce::StringArray options;
    int columns = 1;
    juce::Colour accentColour;
};
} // namespace orbantis
