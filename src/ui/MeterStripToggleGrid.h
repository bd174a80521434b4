#pragma once

#include "ui/MeterStripGridControl.h"

#include <array>
#include <functional>

namespace orbantis
{
// Ten toggles in 5 columns by 2 rows, any subset lit but never none: the settings panel's
// MODULES grid, one toggle per meter module. A click flips a toggle (the last lit one refuses to
// go out), repaints and calls onChange; setToggleStates, used by code, never calls back.
class MeterStripToggleGrid : public MeterStripGridControl
{
public:
    static constexpr int kNumToggles = 10;
    using ToggleStates = std::array<bool, kNumToggles>;

    explicit MeterStripToggleGrid (juce::StringArray labels);

    std::function<void (const ToggleStates&)> onChange;

    // Copies the flags; when all are off, the first is lit. Repaints.
    void setToggleStates (const ToggleStates& states);
    const ToggleStates& getToggleStates() const noexcept { return toggleStates; }

    // The colour of item i (the alpha comes from its state when painted).
    static juce::Colour getItemColour (int index);

    int getIndexAt (juce::Point<float> position) const override;
    void mouseUp (const juce::MouseEvent& e) override;
    void paint (juce::Graphics& g) override;

private:
    static constexpr int kColumns = 5;
    static constexpr int kRows = 2;

    int getNumItems() const { return juce::jmin (labels.size(), kNumToggles); }
    int countLit() const;

    juce::StringArray labels;
    ToggleStates toggleStates;
};
} // namespace orbantis
