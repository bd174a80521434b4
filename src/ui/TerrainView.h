#pragma once

#include "app/core/PluginProcessor.h"
#include "ui/FrameTimer.h"
#include "ui/HorizonFiller.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>

namespace orbantis
{
// The TERRAIN meter view: a 2.5-D waterfall of the left channel's spectrum. Each magnitude
// frame of the processor's terrainRing becomes 28 logarithmic bands from 100 Hz to 20 kHz,
// levelled within 60 dB of a running peak; a short history of them is drawn as one ridge line
// per frequency, time from left (oldest) to right (newest), frequency from front to back. The
// floor's skew follows a camera yaw that the user drags or picks in the settings panel. The
// editor hosts it on the TERRAIN card. Message thread only.
class SpectralTerrainComponent : public juce::Component, public FrameTimer
{
public:
    static constexpr int timerIntervalMs = 16;
    static constexpr int numBands = 28;
    static constexpr int historyRows = 56;
    static constexpr float windowDb = 60.0f;

    using History = std::array<std::array<float, numBands>, historyRows>;
    using Levels = std::array<float, numBands>;

    explicit SpectralTerrainComponent (ORBANTISAudioProcessor&);
    ~SpectralTerrainComponent() override;

    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;
    void timerCallback() override;

    // -1 .. 1; the panel's camera options set -0.72, 0 and 0.72.
    void setCameraYaw (float yaw);
    float getCameraYaw() const noexcept { return cameraYaw; }

    // 42 ridge lines instead of 28.
    void setHighDetail (bool shouldBeHigh);
    bool isHighDetail() const noexcept { return highDetail; }

    void setDataColourMap (int index);
    int getDataColourMap() const noexcept { return dataColourMap; }

    // The desktop window's rendering: stores the flag and repaints.
    void setDesktopRendering (bool shouldRenderForDesktop);
    bool isDesktopRendering() const noexcept { return desktopRendering; }

    // Analysis state, for tests.
    const History& getHistory() const noexcept { return history; }
    int getHistoryWriteIndex() const noexcept { return historyWriteIndex; }
    const Levels& getCurrentLevels() const noexcept { return currentLevels; }
    float getReferenceDb() const noexcept { return referenceDb; }
    bool isDecaying() const noexcept { return decaying; }

private:
    // What the floor picture was drawn for (and the frame over it).
    struct FloorKey
    {
        int width = 0, height = 0;
        float scale = 0.0f, yaw = 0.0f;
        juce::Colour bgMain, textMain, textMuted;

        bool operator== (const FloorKey&) const = default;
    };

    // A frequency caption, drawn once per floor into a transparent picture at the display
    // scale and blitted over each frame at its place (in the view's coordinates).
    struct Caption
    {
        juce::Image picture;
        juce::Point<int> at;
    };

    void analyseFrame() noexcept;
    void drawFloor (juce::Graphics&, bool dark) const;
    void drawRidges (bool dark, float scale);
    void drawCaptions (bool dark, float scale);
    void pictureChanged();
    bool movedSincePainted() const noexcept;

    ORBANTISAudioProcessor& processor;
    bool colourMapApplied = false;
    int dataColourMap = 5;
    bool highDetail = false;
    float referenceDb = -60.0f;
    float cameraYaw = 0.0f;
    float dragStartX = 0.0f, dragStartYaw = 0.0f;
    int historyWriteIndex = 0;
    int tickPhase = 0;
    int silentTicks = 0;
    bool hasData = false;
    bool hiddenBefore = false;  // the last tick found the view hidden
    bool decaying = false;
    History history {};
    Levels currentLevels {};
    Levels smoothedLevels {};
    std::array<float, ORBANTISAudioProcessor::magnitudeBins> frame {};
    bool desktopRendering = false;

    juce::Image floorImage, frameImage;  // opaque, at the display scale
    std::array<Caption, 2> captions;
    FloorKey floorKey, frameKey;
    HorizonFiller ridgeFiller;
    bool ridgesInFrame = false;  // frameImage holds the filler's last frame over floorImage
    bool frameStale = true;
    bool flatPainted = false;  // the last frame showed no ridge above the floor
    History paintedLevels {};   // the history as the last frame drew it, oldest row first
    float paintedPixelsPerLevel = 0.0f;  // how many pixels a level of 1 rose there (0: none drawn)

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SpectralTerrainComponent)
};
} // namespace orbantis
