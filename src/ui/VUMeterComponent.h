#pragma once

#include "ui/ElapsedBallistics.h"
#include "ui/FrameTimer.h"
#include "ui/MeterImageCache.h"
#include "ui/ViewPartRepaints.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <functional>
#include <optional>
#include <vector>

namespace orbantis
{
class ORBANTISAudioProcessor;

// The VU METER (module 1): a needle on a circular scale from -30 to +3 VU, driven by the louder
// of the two block RMS levels relative to an adjustable reference level. Ticks, numbers and the
// "VU" caption are drawn once into a cached image; the arc, a fading trail behind the needle and
// the needle are drawn by every paint. A tick repaints only the needle's and the trail's area,
// and only when either moved by a pixel.
//
// Its own timer does nothing: the editor's 16 ms tick calls updateFromProcessor on every tick
// while meters are shown; the needle moves by the time its clock says has passed since the last
// tick, so late ticks change how often, not how fast, it moves. The settings panel and the settings restore set the reference level;
// the editor applies the colour map and drops the cached image after a theme. Message thread only.
class VUMeterComponent : public juce::Component, public FrameTimer
{
public:
    VUMeterComponent();
    ~VUMeterComponent() override;

    void paint (juce::Graphics& g) override;
    void resized() override {}
    void timerCallback() override {}

    // The needle's move towards the louder block RMS level for the time since the last call
    // (5.4 % of the way per 16 ms), then a repaint of what moved. The first call only notes the time.
    void updateFromProcessor (const ORBANTISAudioProcessor& processor);

    // The high-resolution millisecond clock the needle's ballistics read; a test may replace it.
    std::function<double()> clock = [] { return juce::Time::getMillisecondCounterHiRes(); };

    // The RMS level in dBFS that reads 0 VU, -24..-12 (clamped).
    void setReferenceDbfs (float dbfs);
    float getReferenceDbfs() const noexcept { return referenceDbfs; }

    // Index 0..17 of the data colour maps (the caller clamps).
    void setDataColourMap (int index);
    void dropCachedImages();

    // Needle position: 0 is -30 VU, 1 is +3 VU.
    float getNeedle() const noexcept { return needle; }

    // The scale's geometry for a view of the given size.
    struct Geometry
    {
        juce::Point<float> pivot;
        float radius = 0.0f;
        float halfAngle = 0.0f;      // radians either side of straight up
        float captionHeight = 0.0f;

        // The angle of a VU value, from straight up, positive to the right.
        float angleOf (float vu) const noexcept;
        // The point at a radius along an angle.
        juce::Point<float> pointAt (float angle, float r) const noexcept;
    };

    static Geometry getGeometry (int width, int height);

    // Nothing is drawn below this height.
    static constexpr int minimumHeight = 20;

private:
    // The two parts of the scale's arc (below 0 VU, and from there up) as the outlines their
    // strokes make, kept for the view's size and the display's pixel scale.
    void updateArcOutlines (const Geometry& geometry, int width, int height, float accuracy);
    void updateScaleImage (const Geometry& geometry, int width, int height);
    void drawTrail (juce::Graphics& g, const Geometry& geometry, float needleAngle) const;

    // The trail's ends (from its start near the needle to its far end) when one is drawn.
    struct Trail
    {
        float start = 0.0f, farEnd = 0.0f;
    };

    std::optional<Trail> getTrail (float halfAngle, float needleAngle) const;
    float getNeedleAngle (float halfAngle) const noexcept;
    void updateMovingParts();

    static constexpr int historyLength = 12;

    float needle = 0.0f;
    ElapsedBallistics ballistics;
    float referenceDbfs = -18.0f;
    std::array<float, historyLength> needleHistory {};  // positions of the last ticks' needles
    int historyWriteIndex = 0;
    bool historyFilled = false;
    MeterImageCache scaleImage;

    // Where the scale's numbers are inked, and the margin around them the trail leaves clear.
    std::vector<juce::Rectangle<float>> numberInks;
    static constexpr float numberClearance = 3.0f;
    bool colourMapApplied = false;
    int dataColourMap = 5;
    ViewPartRepaints movingParts;  // the needle with its trail
    std::array<juce::Path, 2> arcOutlines;
    std::array<float, 3> arcOutlinesKey { -1.0f, -1.0f, -1.0f };  // width, height, pixel scale

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VUMeterComponent)
};
} // namespace orbantis
