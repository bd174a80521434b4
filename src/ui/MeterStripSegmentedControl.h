#pragma once

#include "ui/MeterStripChoiceControl.h"

#include <vector>

namespace orbantis
{
// N equal segments in one row, one of them selected; single segments can be disabled. The
// settings panel uses one per enumerated meter setting and reports clicks through onChange.
class MeterStripSegmentedControl : public MeterStripChoiceControl
{
public:
    explicit MeterStripSegmentedControl (juce::StringArray options);

    // Ignored for an index past the options.
    void setOptionEnabled (int index, bool enabled);
    bool isOptionEnabled (int index) const;
    void setAccentColour (juce::Colour colour);

    int getNumItems() const override { return options.size(); }
    int getIndexAt (juce::Point<float> position) const override;
    void paint (juce::Graphics& g) override;

protected:
    bool isSelectable (int index) const override { return isOptionEnabled (index); }

private:
    juce::StringArray options;
    std::vector<bool> optionEnabled;
    juce::Colour accentColour;
};
} // namespace orbantis
