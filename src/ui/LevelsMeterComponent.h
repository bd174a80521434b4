#pragma once

#include "ui/ElapsedBallistics.h"
#include "ui/FrameTimer.h"
#include "ui/MeterImageCache.h"
#include "ui/ViewPartRepaints.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <functional>

namespace orbantis
{
class ORBANTISAudioProcessor;

// The LEVELS meter (module 0): the analysis pair's sample peaks as two bars with peak hold and a
// loudness-target marker, and a block of six readouts: momentary, short-term and integrated
// loudness, the loudness range (all measured by the processor) and the left and right true
// peaks, each the largest of the last 3 s of audio. It owns the choice of loudness target (seven
// delivery targets).
//
// Its own timer does nothing: the editor's 16 ms tick calls updateFromProcessor on every tick
// while meters are shown. updateFromProcessor applies the ballistics for the time its clock says
// has passed since the last call (so late ticks change how often, not how fast, the values
// move) and asks for the repaint of what moved: the bars' ends, the hold marks and the readouts
// whose digits changed. Some ticks are never painted, so the readouts' text is drawn
// into its cached picture by the paint that shows it, and only where it changed since the last.
// The settings panel and the settings restore change the target and the colour map through the
// setters. Message thread only.
class LevelsMeterComponent : public juce::Component, public FrameTimer
{
public:
    LevelsMeterComponent();
    ~LevelsMeterComponent() override;

    void paint (juce::Graphics& g) override;
    void resized() override {}
    void timerCallback() override {}

    // Called after the target changed; the editor copies getTargetName() into its header label.
    std::function<void()> onTargetChanged;

    // Target ids 1..7 (see the table in the source). Selecting the current id does nothing.
    void setTargetId (int id);
    int getTargetId() const;
    const juce::String& getTargetName() const noexcept { return targetName; }
    float getTargetLufs() const noexcept { return targetLufs; }

    // Index 0..17 of the data colour maps (the caller clamps).
    void setDataColourMap (int index);
    // Drops the cached images and recolours the hidden target menu (after a desktop theme).
    void refreshAppearance();

    // The ballistics for the time since the last call, from the processor's values, then a
    // repaint of what moved. The first call only notes the time.
    void updateFromProcessor (const ORBANTISAudioProcessor& processor);

    // What one readout cell shows.
    struct ReadoutCell
    {
        juce::String label;
        juce::String valueText;
        float highlight = 0.0f;  // 0..1 towards the alert colour
        int column = 0, row = 0;

        bool operator== (const ReadoutCell&) const = default;
    };

    // A readout's number as it is written, in a fixed buffer (empty below the readouts' floor).
    using ReadoutDigits = std::array<char, 16>;

    // The six cells of the readout block: tall (2 columns x 3 rows) or wide (3 x 2), with or
    // without units.
    std::array<ReadoutCell, 6> getReadoutCells (bool tall, bool showUnit) const;

    // Bar and hold levels (dBFS) as the bars draw them.
    float getBarLevel (int channel) const noexcept { return channel == 0 ? peakLeft : peakRight; }
    float getHoldLevel (int channel) const noexcept { return channel == 0 ? peakHoldLeft : peakHoldRight; }

    // The compact layout (vertical bars beside the readouts) is used below this height.
    static constexpr int compactLayoutBelowHeight = 140;

    // The high-resolution millisecond clock that the ballistics, the peak holds and the target's
    // glow read; a test may replace it so that frames compare.
    std::function<double()> clock = [] { return juce::Time::getMillisecondCounterHiRes(); };

    // Bar scales: square-root dB for the horizontal bars, linear dB for the vertical ones.
    static float barPosition (float levelDb);
    static float verticalBarPosition (float levelDb);

    // The area of each horizontal bar (bar layout) for a view of the given size.
    static juce::Rectangle<float> getBarArea (int channel, int width, int height);
    // The area of each vertical bar (compact layout); empty when the bars are not drawn.
    static juce::Rectangle<float> getVerticalBarArea (int channel, int width, int height);

private:
    // A readout's value and its highlight, in the cells' order.
    struct ReadoutValue
    {
        float value = 0.0f, highlight = 0.0f;
    };

    std::array<ReadoutValue, 6> getReadoutValues() const;

    // What the readout block's picture shows: its layout, and each cell's digits and colour.
    struct ShownReadouts
    {
        struct Cell
        {
            ReadoutDigits digits {};
            juce::uint32 colour = 0;
            bool operator== (const Cell&) const = default;
        };

        bool tall = false, showUnit = false;
        std::array<Cell, 6> cells {};
        bool operator== (const ShownReadouts&) const = default;
    };

    void setupTargetMenu();
    // What the readouts show now, for a readout block of the given size.
    ShownReadouts getShownReadouts (int width, int height) const;
    // The tick's part: counts the redraws the readouts' numbers and labels need.
    void updateReadouts (int width, int height);
    // The paint's part: draws the readouts that changed since the picture was last drawn.
    void updateReadoutPicture (int width, int height);
    // The size of the readout block's picture in a view of the given size.
    static juce::Point<int> getReadoutPictureSize (int width, int height);
    // Where readout `index` sits in the tall or the wide block, with its label (its text left empty).
    static ReadoutCell getReadoutPlace (size_t index, bool tall);
    void renderLUFSText (juce::Graphics& g, int width, int height, const std::array<ReadoutCell, 6>& cells) const;
    // A cell's area in the readout block's picture.
    static juce::Rectangle<int> getReadoutCellArea (const ReadoutCell& cell, int width, int height);
    // The boxes of a cell's label and number in the picture; their text keeps within them.
    struct ReadoutBoxes
    {
        juce::Rectangle<int> label, value;
    };

    static ReadoutBoxes getReadoutBoxes (const ReadoutCell& cell, int width, int height);
    // The boxes of readout `index` in the tall or the wide block: measured once per picture
    // size, since the ticks and the paints ask for them each frame.
    const ReadoutBoxes& getReadoutBoxesAt (size_t index, bool tall, int width, int height) const;
    // The fonts of the numbers and the labels in cells of a size.
    static juce::Font getReadoutValueFont (int cellWidth, int cellHeight);
    static juce::Font getReadoutLabelFont (int cellWidth, int cellHeight);
    static bool isTallBlock (int width, int height);
    static int getReadoutCellWidth (int width, bool tall);
    void updateScaleImage (int width);
    void updateMovingParts (int width, int height);
    void paintBarLayout (juce::Graphics& g, int width, int height);
    void paintCompactLayout (juce::Graphics& g, int width, int height);
    bool drawBarFrame (juce::Graphics& g, juce::Rectangle<float> area, float outline) const;
    void drawPeakBar (juce::Graphics& g, juce::Rectangle<float> area, float level, float hold) const;
    void drawVerticalBar (juce::Graphics& g, juce::Rectangle<float> area, float level, float hold) const;
    void drawLUFSInfo (juce::Graphics& g, juce::Rectangle<int> area);
    juce::Colour getLowColour() const;
    juce::Colour getMidColour() const;
    juce::Colour getHighColour() const;
    juce::Colour getBlockBackground() const;
    float getTargetGlow (float level) const;

    bool colourMapApplied = false;
    int dataColourMap = 5;
    juce::ComboBox targetMenu;  // holds the target items and the selection; never shown
    float targetLufs = -23.0f;

    float momentaryRaw = -70.0f, shortTermRaw = -70.0f, integratedRaw = -70.0f;
    float peakLeft = -90.0f, peakRight = -90.0f;          // bars: sample peak, fast
    float momentaryShown = -70.0f, shortTermShown = -70.0f, integratedShown = -70.0f;
    float loudnessRangeShown = 0.0f;
    float peakLeftReadout = -90.0f, peakRightReadout = -90.0f;  // true peak held 3 s
    float overLampLeft = 0.0f, overLampRight = 0.0f;
    float peakHoldLeft = -60.0f, peakHoldRight = -60.0f;
    double peakHoldTimeLeft = 0.0, peakHoldTimeRight = 0.0;
    ElapsedBallistics ballistics;  // the time the last updateFromProcessor moved them to

    juce::String targetName { "EBU R128" };
    MeterImageCache lufsTextImage;
    std::array<ReadoutCell, 6> lufsTextCells;  // what lufsTextImage shows
    ShownReadouts pictureReadouts;             // the tick's readouts when the picture was last drawn
    ShownReadouts tickedReadouts;              // the readouts as the last tick found them
    juce::Point<int> tickedPictureSize;        // ... for a picture of this size
    float tickedPictureScale = 0.0f;           // ... at this display scale
    std::array<int, 6> lufsCellVersions {};    // counts the changes of each cell's number
    std::array<int, 6> lufsLabelVersions {};   // and of its label
    ViewPartRepaints movingParts;              // the hold marks, the target glows and the readouts
    std::array<int, 2> paintedFill { -1, -1 }; // each bar's fill in pixels, as last asked to repaint
    std::array<juce::Rectangle<int>, 2> paintedBar;
    MeterImageCache scaleImage;
    // getReadoutBoxesAt's answers and the block they are for (width, height, tall).
    mutable std::array<ReadoutBoxes, 6> readoutBoxes;
    mutable std::array<int, 3> readoutBoxesKey { -1, -1, -1 };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LevelsMeterComponent)
};
} // namespace orbantis
