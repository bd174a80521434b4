#pragma once

#include "ui/FrameTimer.h"
#include "ui/MeterImageCache.h"
#include "ui/MirroredTraceFill.h"
#include "ui/ViewPartRepaints.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <limits>
#include <optional>
#include <vector>

namespace orbantis
{
class ORBANTISAudioProcessor;

// The PSR meter (module 8): a scrolling history of the peak-to-short-term loudness ratio, one
// row per analysed input channel (one to eight), drawn as mirrored envelopes around each row's
// centre line, with a danger threshold, a readout per row and the stretches during which the
// recorder ran. It reads the processor's PSR slots in its own 16 ms timer and keeps 400 ticks
// (about 6.4 s). The settings panel and the settings restore set the danger threshold; the
// editor applies the colour map and the theme. Message thread only.
class PsrMeterComponent : public juce::Component, public FrameTimer
{
public:
    static const juce::Colour techCyan;  // the card's accent, first row colour of the original map
    static const juce::Colour recRed;    // recorded stretches and the REC indicator

    static constexpr int historyLength = 400;
    static constexpr int maxChannels = 8;

    // What the view keeps for one row.
    struct PsrChannelState
    {
        std::array<float, historyLength> history {};  // fast values, indexed by the shared write index
        float rawDb = 0.0f;   // latest processor value, sanitised and clamped to 0..30
        float fastDb = 0.0f;  // 0.3 per tick
        float slowDb = 0.0f;  // 0.04 per tick
        float shownDb = -1.0f;  // printed value; negative until the first tick
        int silentTicks = 0;    // ticks in a row the processor could not measure (it publishes 0 then)
    };

    // Ticks of unmeasurable input after which a row's readout goes back to what it shows before
    // any audio: the short-term loudness window's 3 s at 16 ms a tick.
    static constexpr int silentTicksBeforeReset = 188;

    explicit PsrMeterComponent (ORBANTISAudioProcessor& processor);
    ~PsrMeterComponent() override;

    void paint (juce::Graphics& g) override;

    // One 16 ms update (every other one while a mouse button is held; none while hidden).
    void timerCallback() override;

    // Row colour; also the colour of the header's channel count.
    juce::Colour channelColour (int channel) const;

    // PSR below this value is drawn in the danger colour; 4..14 dB (clamped).
    void setDangerThresholdDb (float db);
    float getDangerThresholdDb() const noexcept { return dangerThresholdDb; }

    // Index 0..17 of the data colour maps (the caller clamps).
    void setDataColourMap (int index);
    // Drops the cached images (after a desktop theme).
    void refreshAppearance();

    int getChannelCount() const noexcept { return channelCount; }
    const PsrChannelState& getChannelState (int row) const { return channelStates[(size_t) row]; }
    int getHistoryWriteIndex() const noexcept { return historyWriteIndex; }
    // The row's label ("MONO", "L", "R", "CH3" ...) and readout ("7.4 dB" or "---").
    juce::String getRowLabel (int row) const;
    juce::String getRowReadout (int row) const;

    // The rows' geometry for a view of the given height.
    struct Layout
    {
        float headerHeight = 0.0f, bodyTop = 0.0f, bodyHeight = 0.0f, spacing = 0.0f, rowHeight = 0.0f;

        float rowTop (int row) const noexcept { return bodyTop + (float) row * (spacing + rowHeight); }
        float rowCentre (int row) const noexcept { return rowTop (row) + rowHeight / 2.0f; }
    };

    static Layout getLayout (int height, int channelCount);

    // The height of the rows' labels and readouts.
    static float getRowLabelFontHeight (const Layout& layout) { return juce::jlimit (7.0f, 11.0f, layout.rowHeight * 0.18f); }

    // Nothing is drawn below this height.
    static constexpr int minimumHeight = 30;

private:
    // The floor (the panel, the row grid and the danger zones) is drawn once per size, scale,
    // channel count and appearance; the frame is the floor with the traces over it, brought
    // up to date in the paint, only across the bands the rows' traces covered when it was last
    // drawn and cover now.
    struct FloorKey
    {
        int width = 0, height = 0, channels = 0;
        float scale = 0.0f;

        bool operator== (const FloorKey&) const = default;
    };

    void updateOpacity();
    void updateMovingParts();
    void releaseCachedImages();
    void updateHeaderImage();
    FloorKey getFloorKey() const;
    // Whether a tick in the history was recorded (its rows are then drawn whole).
    bool isRecordingInHistory() const;
    // Brings the frame up to date (in the paint, after any number of ticks).
    void updateFrame (const Layout& layout);
    // After a tick: asks for a repaint of the pixels that the next updateFrame() may change.
    void repaintTraceChanges (const Layout& layout);
    // Row `row`'s trace in the frame's pixels (its heights in traceHeights) and the frame's rows it lies in.
    MirroredTraceFill::Trace getPixelTrace (int row, const Layout& layout, float scale);
    juce::Range<int> getRowPixels (int row, const Layout& layout, float scale) const;
    void repaintWrittenRows (const std::vector<std::array<int, 4>>& written, float scale);
    void drawFloor (juce::Graphics& g, const Layout& layout, int width) const;
    void drawDangerZones (juce::Graphics& g, const Layout& layout, float width, float originY) const;
    juce::Colour getDangerColour() const;
    void drawTrace (juce::Graphics& g, int row, float width, const Layout& layout) const;

    ORBANTISAudioProcessor& processor;
    std::array<PsrChannelState, maxChannels> channelStates {};
    std::array<int, maxChannels> sourceChannels;
    std::array<bool, historyLength> recordingHistory {};
    int historyWriteIndex = 0;
    int channelCount = 1;
    float dangerThresholdDb = 8.0f;
    juce::Image floorImage, frameImage;
    FloorKey floorKey;
    bool traceStale = true;
    std::array<MirroredTraceFill::Drawn, maxChannels> drawnTraces;
    std::array<bool, maxChannels> traceRowsKnown {};  // false: the row's pixels are to be restored first
    std::vector<float> traceHeights;  // scratch for getPixelTrace()

    // Each row's readout as last laid out. The shown value moves in steps, so its text and width
    // are worked out again only when that value or the font changes.
    struct LaidOutReadout
    {
        float shownDb = std::numeric_limits<float>::quiet_NaN();
        float fontHeight = 0.0f;
        juce::String text;
        float width = 0.0f;
    };

    const LaidOutReadout& layOutReadout (int row, const juce::Font& font);
    // The rows' labels' and readouts' font, made again only for another height or appearance.
    const juce::Font& getRowFont (const Layout& layout);
    std::optional<juce::Font> rowFont;
    std::array<LaidOutReadout, maxChannels> laidOutReadouts;
    float recTextWidth = -1.0f;  // "REC" in its font, measured once
    std::vector<std::array<int, 4>> rowsToWrite;  // scratch for repaintTraceChanges()
    std::vector<juce::Rectangle<int>> writtenAreas;  // scratch for repaintWrittenRows()
    MeterImageCache headerImage;
    ViewPartRepaints movingParts;  // per row its band while a recording is in the history, and its readout; the REC lamp
    std::vector<int> traceState;   // scratch for updateMovingParts()
    bool colourMapApplied = false;
    int dataColourMap = 5;
    float recordPulsePhase = 0.0f;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PsrMeterComponent)
};
} // namespace orbantis
