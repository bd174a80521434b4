#pragma once

#include "app/core/PluginProcessor.h"
#include "ui/FrameTimer.h"
#include "ui/SampleHistoryFft.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <tuple>
#include <utility>
#include <vector>

namespace orbantis
{
// The SPECTRUM meter view. It runs its own short-time FFT (1024 to 16384 points) over the raw
// (left, right) pairs of the processor's spectrumPairRing, smooths the per-bin magnitudes with
// attack/release ballistics, holds per-bin peaks, and keeps 24 critical-band (Bark) powers with
// their own ballistics. It draws smoothed traces, the peak-hold line and Bark bars on a LOG,
// LINEAR or MEL axis from 20 Hz to 20 kHz, with a hover readout of level, frequency and note.
// The editor hosts it on the SPECTRUM card; the settings restore and the settings panel drive
// it through the setters, which clamp. Message thread only; the timer allocates nothing.
class SpectrumAnalyzerComponent : public juce::Component, public FrameTimer
{
public:
    static constexpr int maxBins = SampleHistoryFft::maxSize / 2;
    static constexpr int numCriticalBands = 24;
    static constexpr int timerIntervalMs = 16;
    static constexpr int maxRepaintStrips = 16;
    static constexpr int minRepaintStripWidth = 32;

    using Spectrum = std::array<float, maxBins>;
    using BandPowers = std::array<float, numCriticalBands>;

    enum RenderStyle { fftStyle = 0, barkStyle = 1, bothStyles = 2 };
    enum FrequencyScale { logScale = 0, linearScale = 1, melScale = 2 };
    enum DetailMode { softDetail = 0, balancedDetail = 1, fineDetail = 2 };

    explicit SpectrumAnalyzerComponent (ORBANTISAudioProcessor&);
    ~SpectrumAnalyzerComponent() override;

    void mouseMove (const juce::MouseEvent&) override;
    void mouseEnter (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;
    void resized() override;
    void timerCallback() override;

    //==============================================================================
    // Settings (clamped here, the one place of each rule) and their getters.
    void setChannelsShown (bool left, bool right);
    bool isLeftShown() const noexcept { return showLeft; }
    bool isRightShown() const noexcept { return showRight; }
    void setShowPeakHold (bool shouldShow);
    bool isPeakHoldShown() const noexcept { return showPeakHold; }
    void setPeakHoldSeconds (float seconds);
    float getPeakHoldSeconds() const noexcept { return peakHoldSeconds; }
    void setRenderStyle (int style);
    int getRenderStyle() const noexcept { return renderStyle; }
    void setFftSize (int size);
    int getFftSize() const noexcept { return fftSize; }
    void setSmoothing (float amount);
    float getSmoothing() const noexcept { return smoothing; }
    void setTiltDbPerOctave (float tilt);
    float getTiltDbPerOctave() const noexcept { return tiltDbPerOctave; }
    void setDetailMode (int mode);
    int getDetailMode() const noexcept { return detailMode; }
    void setFrequencyScale (int scale);
    int getFrequencyScale() const noexcept { return frequencyScale; }
    void setDisplayRange (float range, float centre);
    float getRangeDb() const noexcept { return rangeDb; }
    float getCentreDb() const noexcept { return centreDb; }
    void setDataColourMap (int index);
    int getDataColourMap() const noexcept { return dataColourMapIndex; }

    // The view always runs its own FFT (never the processor's main 4096-point one), so its size
    // can always change and the settings store that size.
    bool isUsingProcessorFft() const noexcept { return false; }

    //==============================================================================
    // The 25 band edges, equally spaced on the Bark scale from 20 Hz to 20 kHz.
    static const std::array<float, numCriticalBands + 1>& getCriticalBandEdgesHz();

    // Critical-band powers (4/N)^2 * sum of squared magnitudes of each band's bins.
    void updateCriticalBandPowerTargets (const Spectrum& magnitudes, BandPowers& targets) const;

    // One value for the bins binLo .. binHi: interpolated below one bin, else the mean (SOFT),
    // root mean square (BAL) or maximum (FINE).
    float sampleBandMagnitude (const Spectrum& magnitudes, float binLo, float binHi) const;

    // Moving average over i - radius .. i + radius (cut at the ends), radius at most 15.
    static void smoothRenderedData (std::vector<float>& values, int radius);

    // "A4  +0 ct" style note name of a frequency; empty below 16 Hz.
    static juce::String formatNote (float hz);

    juce::Colour getLeftTraceColour() const;
    juce::Colour getRightTraceColour() const;

    //==============================================================================
    // Analysis state, for tests.
    bool hasFrameData() const noexcept { return hasFrame; }
    const Spectrum& getMagnitudes (bool right) const noexcept { return right ? magnitudeRight : magnitudeLeft; }
    const Spectrum& getSmoothedMagnitudes (bool right) const noexcept { return right ? smoothedRight : smoothedLeft; }
    const BandPowers& getBandPowerTargets (bool right) const noexcept { return right ? bandPowerTargetRight : bandPowerTargetLeft; }
    // Per-column display values in dB, filled by the tick (or by a paint after a setting changed).
    const std::vector<float>& getRenderedValues (bool right) const noexcept { return right ? renderedRight : renderedLeft; }

private:
    struct Graph
    {
        float x0 = 4.0f, y0 = 5.0f, width = 0.0f, height = 0.0f;
        int columns = 2;
        float right() const noexcept { return x0 + width; }
        float bottom() const noexcept { return y0 + height; }
        float columnX (int i) const noexcept { return x0 + (float) i * width / (float) (columns - 1); }
    };

    void prepareStandaloneFft();
    juce::Colour getTraceColour (bool right) const;
    void acquireFrames (bool computeSpectra) noexcept;
    void applyBallistics() noexcept;
    double getEffectiveSampleRate() const noexcept;
    float frequencyAt (float t) const noexcept;
    float positionOfFrequency (float hz) const noexcept;
    Graph getGraph() const noexcept;
    float valueToY (const Graph&, float db) const noexcept;
    void showSettingChange();
    void computeShownValues (const Graph&);
    bool differsFromPicture (const Graph&) const;
    void computeColumnValues (const Graph&);
    void collectBarkBars (const Graph&);
    void renderPicture (const Graph&, bool drawsGraph, float scale);
    int findPictureTopRow (const Graph&, float scale, float fromX, float toX) const;
    float findTraceTop (const Graph&, float fromX, float toX) const;
    static int toPictureTopRow (float top, float scale) noexcept;
    int getRepaintStripWidth() const noexcept;
    int findStripTopRows (const Graph&, float scale, std::array<int, maxRepaintStrips>& tops) const;
    void prepareColumnBins (int columns);
    void drawHoverReadout (juce::Graphics&, const Graph&) const;
    void resizeRenderedData (int columns);

    ORBANTISAudioProcessor& processor;

    Spectrum magnitudeLeft {}, magnitudeRight {};
    Spectrum smoothedLeft {}, smoothedRight {};
    Spectrum peakHold {}, peakHoldTimer {};
    BandPowers bandPowerTargetLeft {}, bandPowerTargetRight {};
    BandPowers bandPowerLeft {}, bandPowerRight {};
    bool hasFrame = false;
    bool hiddenBefore = false;  // the last tick found the view hidden

    std::vector<float> renderedLeft, renderedRight, renderedPeak;

    // A Bark bar of the last paint: its area, opaque colour and its alpha at the top and bottom.
    struct Bar
    {
        juce::Rectangle<float> area;
        juce::Colour colour;
        float alphaTop, alphaBottom;
    };

    std::vector<Bar> bars;

    // The values and bars are worked out by the tick, and again by a paint when a setting, the
    // size or the palette changed since. The tick compares them with those of the last paint
    // (and its own previous ones) to decide whether to repaint.
    bool valuesStale = true;
    juce::Colour valuesPanel;
    std::vector<float> tickedLeft, tickedRight, tickedPeak;
    std::vector<Bar> tickedBars;
    std::vector<float> paintedLeft, paintedRight, paintedPeak;
    std::vector<Bar> paintedBars;
    bool pictureDrawn = false;
    float pictureScale = 1.0f;
    juce::Colour picturePanel;
    // A straight piece of a trace from one column to the next, in pixels: its start, its
    // direction, 1 / its squared length and 1 / its width.
    struct Segment
    {
        float x, y, dx, dy, inverseLengthSquared, inverseDx;
    };

    std::array<std::vector<Segment>, 3> traceSegments;
    std::vector<float> nearestSquared;  // a column's squared distances from a trace, per row
    std::vector<int> traceCoverage;     // ... and the trace's opacity over each row's pixel (16.16)
    // Per pixel column and kind of trace, the segments (first, end) that reach it, for one layout.
    std::vector<std::array<std::pair<int, int>, 3>> traceReach;
    std::tuple<int, float, float, float, int> traceReachKey;
    juce::Image picture;  // opaque, at the display scale
    // Rows above this one hold nothing but the panel colour in the picture (its height when the
    // picture shows no graph, 0 when it has to be filled whole).
    int pictureTopRow = 0;
    // A frame repaints the view in vertical strips, each from the highest row its graph touches in
    // the picture shown or the next one: the strips' top rows in the last paint.
    std::array<int, maxRepaintStrips> paintedStripTops {};
    int paintedStrips = 0;
    juce::Colour pictureFill;       // the panel colour the picture was filled with
    std::vector<juce::uint8> panelRow;  // one row of the picture in the panel colour

    // A run of pixel columns that lie wholly inside one bar and no other: their ramp rows are
    // written row by row, one colour per row for the whole run.
    struct RampRun
    {
        size_t bar;
        int firstColumn, endColumn;
    };

    std::vector<RampRun> rampRuns;
    std::vector<int> rampFromRow;  // per pixel column of a run: the first row of its ramp
    std::vector<juce::PixelRGB> rampColours;  // a run's colour of each row

    // The bins one value is taken from: the two around the middle of a span under one bin (the
    // value interpolated `fraction` of the way from first to last), else first .. last.
    struct BinSpan
    {
        int first, last;
        float fraction;
        bool interpolates;
    };

    BinSpan findBinSpan (float binLo, float binHi) const noexcept;
    float sampleBinSpan (const Spectrum& magnitudes, const BinSpan&) const;

    // The bins and the tilt of each column, worked out once per layout: the bins its value is taken
    // from and its centre's octaves from 1 kHz.
    struct ColumnBins
    {
        BinSpan span;
        float octavesFrom1kHz;
    };

    std::vector<ColumnBins> columnBins;
    int columnBinsScale = -1, columnBinsFftSize = 0;
    double columnBinsRate = 0.0;
    juce::Point<float> hoverPosition;
    bool hovering = false;

    bool showLeft = true, showRight = true, showPeakHold = true;
    int renderStyle = bothStyles;
    int frequencyScale = logScale;
    int detailMode = fineDetail;
    int fftSize = 4096;
    float smoothing = 0.5f;
    float tiltDbPerOctave = 4.5f;
    float peakHoldSeconds = 0.8f;
    double lastTickMs = 0.0;
    float rangeDb = 96.0f, centreDb = -48.0f;
    float displayMinDb = -96.0f, displayMaxDb = 0.0f;
    int dataColourMapIndex = 5;

    std::array<float, ORBANTISAudioProcessor::pairFrameSize * 2> pairFrame {};
    std::array<float, SampleHistoryFft::maxSize> historyLeft {}, historyRight {};
    SampleHistoryFft transform;
    int sampleWriteIndex = 0;
    int historyFill = 0;
    int samplesSinceFrame = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SpectrumAnalyzerComponent)
};
} // namespace orbantis
