#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <optional>
#include <utility>

namespace orbantis
{
// The routing control's 8 x 2 grid: which of up to eight hardware input channels feed the
// analysis left bus (row L) and the right bus (row R). Its masks are a view of the processor's:
// the routing control copies them in and writes a click's change back through onRoutesChanged.
// A row never goes empty; columns beyond the device's channels and every click while system
// audio is the source change nothing.
class MeterStripChannelRoutingMatrix : public juce::Component, public juce::SettableTooltipClient
{
public:
    static constexpr int kColumns = 8;
    // The channel numbers above the columns, and the row letters L and R beside the rows.
    static constexpr float kHeaderFontHeight = 8.5f;
    static constexpr float kRowLetterFontHeight = 12.0f;

    MeterStripChannelRoutingMatrix();
    ~MeterStripChannelRoutingMatrix() override;

    // Called with both masks after a click has changed one.
    std::function<void (juce::uint32 leftMask, juce::uint32 rightMask)> onRoutesChanged;

    int leftMask = 1;  // bit n: input channel n + 1 feeds L
    int rightMask = 2; // bit n: input channel n + 1 feeds R

    // The number of channels that can be toggled (1..8) and whether the matrix is disabled
    // (system audio: it then shows L = 1 and R = 2). Masks keep only the available channels.
    void setAvailableChannels (int count, bool disabled);

    int getAvailableChannels() const noexcept { return availableChannels; }
    bool isDisabled() const noexcept { return disabled; }
    int getHoverRow() const noexcept { return hoverRow; }
    int getHoverColumn() const noexcept { return hoverColumn; }

    // The cell under a local point: (column, row 0 = L / 1 = R), or none outside the grid.
    std::optional<std::pair<int, int>> getCellAt (juce::Point<float> position) const;

    void mouseMove (const juce::MouseEvent& e) override;
    void mouseExit (const juce::MouseEvent& e) override;
    void mouseUp (const juce::MouseEvent& e) override;
    void paint (juce::Graphics& g) override;

private:
    struct Geometry
    {
        float labelWidth, headerHeight, columnWidth, rowHeight;
    };

    Geometry getGeometry() const;
    void setHover (int row, int column);
    void paintRow (juce::Graphics& g, const Geometry& geometry, int row);

    int availableChannels = 2;
    int hoverRow = -1;
    int hoverColumn = -1;
    bool disabled = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MeterStripChannelRoutingMatrix)
};
} // namespace orbantis
