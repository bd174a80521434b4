#pragma once

#include "app/core/PluginProcessor.h"
#include "ui/FrameTimer.h"
#include "ui/SampleHistoryFft.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <atomic>
#include <vector>

namespace orbantis
{
// The SPECTROGRAM meter view. Its data thread "Spectrogram" drains the raw (left, right)
// pairs of the processor's spectrogramPairRing every 16 ms, computes short-time spectra of the
// left channel (1024 to 8192 points), keeps the last 2048 in a frame history and draws each new
// spectrum as one or more lines into a scrolling (or looping) image. The message thread paints
// that image and rebuilds it from the history when a setting, the size, the theme or the colour
// map changes. The editor hosts it on the SPECTROGRAM card and drives it through the setters.
//
// The image is a ring along the time axis: a new line overwrites the oldest one in place and the
// ring's start moves on, so scrolling copies nothing; paint and getImageCopy put the lines back in
// their order on screen.
//
// The data thread sleeps while the view is in a card or window that is not shown.
//
// Threads: everything below is guarded by dataLock, held by the data thread for a whole pass and
// by the message thread around paint, resized and every setter (it is recursive, so a holder may
// call the ...Locked functions). The data thread never reads the shared palette or the component's
// bounds: it draws with the panel colour and the image size that the message thread copies under
// the lock (at construction, at every rebuild and on every resize). The data thread asks for a
// repaint through an atomic flag that the view's frame tick takes (on its window's redraw clock,
// so the thread wakes no one); the setters ask through the asynchronous updater. The thread is
// asked to stop and waited for, never killed.
class SpectrogramComponent : public juce::Component, public juce::Thread, public juce::AsyncUpdater, public FrameTimer
{
public:
    static constexpr int historyCapacity = 2048;
    static constexpr int maxFftSize = 8192;
    static constexpr int frameSize = maxFftSize / 2;
    static constexpr int passIntervalMs = 16;
    static constexpr int stopTimeoutMs = 1000;

    using Frame = std::array<float, frameSize>;

    enum Orientation { horizontal = 0, vertical = 1 };
    enum FrequencyScale { melScale = 0, logScale = 1, linearScale = 2 };
    enum RenderMode { sharper = 0, sharp = 1, classic = 2 };

    explicit SpectrogramComponent (ORBANTISAudioProcessor&);
    ~SpectrogramComponent() override;

    void paint (juce::Graphics&) override;
    void resized() override;
    void visibilityChanged() override;
    void parentHierarchyChanged() override;
    void handleAsyncUpdate() override;
    void run() override;

    // The frame tick (message thread, every 16 ms while the data thread has work): repaints if
    // the data thread drew lines that changed the image since the last tick.
    void timerCallback() override;

    //==============================================================================
    // Settings (message thread; each takes dataLock and requests a repaint) and their getters.
    void setRangeDb (float range);
    float getRangeDb() const;
    void setOrientation (int orientation);
    int getOrientation() const;
    void setSpeed (float linesPerSpectrum);
    float getSpeed() const;
    void setHistoryLoopEnabled (bool shouldLoop);
    bool isHistoryLoopEnabled() const;
    void setFade (float amount);
    float getFade() const;
    void setFftSize (int size);
    int getFftSize() const;
    void setFrequencyScale (int scale);
    int getFrequencyScale() const;
    void setRenderMode (int mode);
    int getRenderMode() const;
    void setTiltDbPerOctave (float tilt);
    float getTiltDbPerOctave() const;
    void setDataColourMap (int index);
    int getDataColourMap() const;

    // After a desktop theme change: takes the new panel colour and rebuilds the image.
    void refreshAppearance();

    //==============================================================================
    // Guards everything the data thread touches. The editor's theme and colour-map actions may
    // hold it around rebuildSpectrogramImageLocked.
    juce::CriticalSection dataLock;

    // Redraws the whole image from the frame history (message thread, dataLock held).
    void rebuildSpectrogramImageLocked();

    // One pass of the data thread: drains the ring (at most 2048 spectra), draws the new lines
    // and asks the next frame tick for a repaint if they changed the image. The thread runs it
    // every 16 ms; it takes dataLock itself.
    void runDataPass();

    // Line colours of one spectrum (dataLock held): max(count, 1) pixels as the image stores them
    // (premultiplied), low frequencies first.
    void buildStandaloneLineColours (const Frame& frame, int count, std::vector<juce::PixelARGB>& out);

    // The colour of one level of a line, from two tables: what depends only on the level (over
    // the range) and the colour map's position -> colour, with enough entries that neighbours
    // differ by at most one level. The data thread keeps one and prepares it before each line;
    // preparing again with the same range, map and panel colour does nothing. Allocates nothing.
    class LevelColours
    {
    public:
        static constexpr int levelSteps = 2048;
        static constexpr int positionSteps = 2048;

        void prepare (float rangeDb, int dataColourMapIndex, juce::Colour panelColour) noexcept;

        // The pixel (premultiplied) of a level in dB under the line's ceiling: the panel colour
        // at or below -rangeDb and for levels that are not finite.
        juce::PixelARGB colourFor (float db, float ceilingDb) const noexcept;

    private:
        struct Level
        {
            float k;                // 0.55 + 0.45 p: how far up the map a level may reach
            float inverseDivisor;   // of the lightening towards white
            juce::uint32 amount;    // of the lightened colour over the panel, 0..256
        };

        std::array<Level, levelSteps> levels {};
        std::array<juce::PixelARGB, positionSteps> positions {};
        float rangeDb = 0.0f;  // none yet
        int mapIndex = -1;
        juce::Colour panel;
        juce::PixelARGB panelPixel;
        float levelsPerDb = 0.0f;
    };

    // Adds one spectrum to the image (dataLock held).
    void advanceStandaloneHistory (const Frame& frame);

    //==============================================================================
    // State for tests and the benchmark; each takes dataLock.
    int getHistoryRowCount() const;
    float getLineCeilingDb() const;
    bool isLineCeilingValid() const;

    // The image as it shows: oldest line at the top (VERTICAL) or on the left (HORIZONTAL).
    juce::Image getImageCopy() const;

private:
    // Message thread: whether the data thread has work. A view inside a card or window that is
    // not on screen has none, and its thread sleeps (what the ring holds meanwhile is dropped);
    // a view on no parent at all keeps going.
    void updateDataWanted();

    struct ShownWatch final : public juce::Timer
    {
        static constexpr int intervalMs = 250;  // while shown; also catches a window being minimised
        explicit ShownWatch (SpectrogramComponent& o) : owner (o) {}
        void timerCallback() override { owner.updateDataWanted(); }
        SpectrogramComponent& owner;
    };

    void drawFadedImageLocked (juce::Graphics& g, int innerW, int innerH);
    void drawImageInOrderLocked (juce::Graphics& g, int x, int y) const;
    void prepareLineLayoutLocked (int lineLength, double sampleRate);
    void prepareStandaloneFftLocked();
    void clearStandaloneHistoryLocked();
    void initialiseImageForCurrentProfileLocked();
    void fillImageLocked();
    void noteLineDrawnLocked();
    void drawRowFromFrame (const Frame& frame, int row, int width);
    void drawStandaloneColumnFromFrame (const Frame& frame, int column, int height);
    void produceSpectrumLocked();
    float frequencyAt (float t) const noexcept;
    int pixelOfFrequency (double hz, int lineLength) const noexcept;
    void rebuildAndRepaintLocked();
    int getSpan() const noexcept;

    ORBANTISAudioProcessor& processor;
    std::atomic<bool> dataWanted { true };
    std::atomic<bool> repaintWanted { false };  // set by the data thread, taken by the frame tick
    ShownWatch shownWatch { *this };

    juce::Image spectrogramImage;
    juce::Image fadedFrame;                     // message thread: the image with its fade
    std::vector<juce::uint32> fadeAlphas;
    std::vector<juce::uint16> fadeKeepLanes, fadeAddLanes;  // per pixel column (HORIZONTAL), four lanes each
    std::vector<Frame> frameHistory;
    int historyWriteRow = 0;
    int historyRowCount = 0;
    float rangeDb = 80.0f;
    int orientation = vertical;
    float speed = 1.0f;
    float speedAccumulator = 0.0f;
    bool historyLoop = false;
    int loopPosition = 0;
    float fade = 0.5f;
    int fftSize = 2048;
    int frequencyScale = melScale;
    int renderMode = sharper;
    float tiltDbPerOctave = 4.5f;
    int dataColourMapIndex = 5;

    std::array<float, ORBANTISAudioProcessor::pairFrameSize * 2> pairFrame {};
    std::array<float, maxFftSize> sampleHistory {};
    SampleHistoryFft transform;
    int sampleWriteIndex = 0;
    int historyFill = 0;
    int samplesSinceFrame = 0;

    float lineCeilingDb = -42.0f;
    bool lineCeilingValid = false;
    bool lineDrawn = false;
    std::vector<float> smoothedLine;

    // Copies the message thread makes for the data thread (see the class comment).
    juce::Colour panelColour;
    int imageWidth = 1, imageHeight = 1;

    // The image line (row or column) that shows the oldest line: line i on screen is image line
    // (ringStart + i) modulo the span.
    int ringStart = 0;

    // What the line's pixels take from the spectrum, worked out once per line length, FFT size,
    // sample rate and frequency scale: each pixel's bins (first and last of those it reduces, or
    // the two it interpolates between with the weight of the second) and the octaves of its
    // centre frequency above 1 kHz (for the tilt).
    struct PixelBins
    {
        int first = 0, last = 0;
        float fraction = 0.0f;
        bool interpolated = false;
    };

    struct LineLayout
    {
        int length = 0, fftSize = 0, frequencyScale = -1;
        double sampleRate = 0.0;
        std::vector<PixelBins> bins;
        std::vector<float> octavesAbove1kHz;
    };

    LineLayout lineLayout;

    // Per-line work buffers of buildStandaloneLineColours, grown only when a line gets longer.
    std::vector<float> pixelValues, neighbourMaxima, peakLine, emphasis, line;
    std::vector<juce::PixelARGB> lineColours;
    LevelColours levelColours;

    // The last line drawn and how many lines in a row were drawn the same since the image was
    // last filled; whether the pass changed the image (it asks for a repaint only then).
    std::vector<juce::PixelARGB> previousLineColours;
    int identicalLines = 0;
    bool imageChanged = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SpectrogramComponent)
};
} // namespace orbantis
