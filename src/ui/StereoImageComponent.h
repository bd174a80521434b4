#pragma once

#include "app/core/PluginProcessor.h"
#include "ui/FrameTimer.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <cstdint>

namespace orbantis
{
// The STEREO meter view: a narrow dB scale, four level capsules (left, right, mid, side) of the
// processor's RMS levels smoothed here, and a goniometer, the diamond-shaped mid/side plot of the
// stereoLeftRing / stereoRightRing samples with a fading phosphor trail drawn straight into an
// image at physical resolution. Too small for the goniometer, it shows the capsules alone
// (compact layout). The editor hosts it on the STEREO card; the settings set its response.
// Message thread only.
class StereoImageComponent : public juce::Component, public FrameTimer
{
public:
    static constexpr int timerIntervalMs = 16;
    static constexpr int framesPerRing = ORBANTISAudioProcessor::stereoFrameSize;

    explicit StereoImageComponent (ORBANTISAudioProcessor&);
    ~StereoImageComponent() override;

    void paint (juce::Graphics&) override;
    void resized() override;
    void timerCallback() override;

    // Smoothing coefficient per tick, clamped to 0.05 .. 0.8; no repaint.
    void setResponse (float response);
    float getResponse() const noexcept { return response; }

    void setDataColourMap (int index);
    int getDataColourMap() const noexcept { return dataColourMap; }

    // After a desktop theme change: drops the cached captions and scale (not the trail).
    void refreshAppearance();

    // Layout and trail, for tests.
    bool isCompactLayout() const noexcept { return compactLayout; }
    juce::Rectangle<int> getPlotArea() const noexcept { return plotArea; }
    const juce::Image& getPersistenceImage() const noexcept { return persistenceImage; }
    const std::array<float, 4>& getSmoothedLevelsDb() const noexcept { return smoothedLevelsDb; }

private:
    struct BarGeometry
    {
        float padX = 0, padY = 0, innerWidth = 0, innerHeight = 0;
        float captionHeight = 0, gap = 0, slot = 0, pitch = 0, barWidth = 0, top = 0, barHeight = 0, bottom = 0;
        bool drawable = false;
    };

    BarGeometry getBarGeometry() const noexcept;
    juce::Colour getBaseColour() const noexcept;
    juce::Colour getPlotColour() const;
    std::array<juce::Colour, 4> getBarColours() const;
    float getDisplayScale() const;
    void drainRings() noexcept;
    void updatePersistenceImage();
    void plotFrame();
    void paintBars (juce::Graphics&, float scale);
    void paintGoniometer (juce::Graphics&, float scale);
    void paintScale (juce::Graphics&, float scale);
    void releaseCaptionImages();
    void updateOverlays (float scale);
    static void drawOverlay (juce::Graphics&, const juce::Image&, juce::Point<int> origin, float scale, float opacity);
    // What a capsule shows: its fill's height in quarter pixels and its glow's strength.
    struct BarKey
    {
        int fill = 0, glow = 0;
    };
    std::array<BarKey, 4> getBarFillKeys() const;
    static float getGlowOpacity (float fraction);
    // A capsule's column (halfway to its neighbours), its glow's ring within it, and the band
    // of the capsule between two fill heights.
    juce::Rectangle<int> getBarColumn (const BarGeometry&, int index) const;
    juce::RectangleList<int> getGlowRing (const BarGeometry&, int index) const;
    juce::Rectangle<int> getFillBand (const BarGeometry&, int index, float fromFraction, float toFraction) const;
    // The goniometer's diamond: its centre and the distance from the centre to a corner.
    struct Diamond
    {
        float cx, cy, r;
    };
    Diamond getDiamond() const;
    // The goniometer's diamond with its outline, within the plot area.
    juce::Rectangle<int> getDiamondBox() const;
    // That box in the trail's image (its pixels), where the trail is lit and shown.
    juce::Rectangle<int> getTrailBox() const;
    // Where the goniometer's captions (M, -M, L, R) lie in their picture of the given side.
    static std::array<juce::Rectangle<int>, 4> getPlotCaptionBoxes (int side, float r);

    ORBANTISAudioProcessor& processor;
    bool colourMapApplied = false;
    int dataColourMap = 5;
    std::array<float, 1024> leftSamples {}, rightSamples {};
    int sampleCount = 0;
    std::array<float, 4> smoothedLevelsDb { -90.0f, -90.0f, -90.0f, -90.0f };
    float response = 0.35f;

    juce::Image persistenceImage;
    float persistenceWidthPx = 0, persistenceHeightPx = 0, persistenceScale = 0;
    bool compactLayout = false;
    juce::Rectangle<int> scaleArea, barsArea, plotArea;

    juce::Image barLabelImage;
    int barLabelWidth = 0, barLabelHeight = 0;
    float barLabelScale = 0;
    juce::Image plotLabelImage;
    int plotLabelWidth = 0, plotLabelHeight = 0;
    float plotLabelScale = 0;
    juce::Image scaleImage;
    int scaleImageWidth = 0, scaleImageHeight = 0;
    float scaleImageScale = 0;

    // The capsules' outlines and ticks, the goniometer's diamonds and axes (drawn the same each
    // frame), and the capsules' glow at full strength, all at physical resolution; rebuilt with the layout.
    juce::Image barsOverlay, plotOverlay, glowPicture;
    juce::Point<int> barsOverlayOrigin, plotOverlayOrigin;
    float overlayScale = 0;
    std::array<BarKey, 4> shownBarKeys {};
    std::array<float, 4> shownFractions {};
    std::uint64_t shownTrail = 0;
    // Each channel value moved towards the plot colour by a line's and by a point's amount.
    std::array<std::array<juce::PixelRGB, 256>, 2> towardsPlot {};
    juce::Colour towardsPlotColour { 0x00000000 };
    int ticksSinceTrailChanged = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (StereoImageComponent)
};
} // namespace orbantis
