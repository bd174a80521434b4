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

// The PHASE meter (module 4): the correlation of the analysis pair on a scale from -1 to +1,
// drawn as a glass tube holding a horizontal sine-wave coil inside a rounded frame. A glowing
// section of the coil marks the value, which is printed below the tube between "-1.0" and
// "+1.0".
//
// Its own timer does nothing: the editor's 16 ms tick calls updateFromProcessor on every tick
// while meters are shown; it moves the value by the time its clock says has passed since the
// last tick (late ticks change how often, not how fast, it moves) and asks for the repaint of
// what changed, and the value's text is drawn by the paint that shows it (some ticks are never
// painted). The tube is drawn once into a cached image, and the indicator's strokes along the
// whole coil into masks; each paint fills only the glowing section of the masks over the tube.
// The settings panel and the settings restore set the response; the editor applies the colour
// map and drops the cached images after a theme. Message thread only.
class PhaseCorrelationComponent : public juce::Component, public FrameTimer
{
public:
    PhaseCorrelationComponent();
    ~PhaseCorrelationComponent() override;

    void paint (juce::Graphics& g) override;
    void resized() override {}
    void timerCallback() override {}

    // The shown correlation's move towards the processor's for the time since the last call, then
    // a repaint of what moved. The first call only notes the time.
    void updateFromProcessor (const ORBANTISAudioProcessor& processor);

    // The high-resolution millisecond clock the value's ballistics read; a test may replace it.
    std::function<double()> clock = [] { return juce::Time::getMillisecondCounterHiRes(); };

    // The share of the way to the correlation covered per 16 ms, 0.02..0.5 (clamped).
    void setResponse (float newResponse);
    float getResponse() const noexcept { return response; }

    // Index 0..17 of the data colour maps (the caller clamps).
    void setDataColourMap (int index);
    void dropCachedImages();

    float getCorrelationShown() const noexcept { return correlationShown; }

    // The coil: a lead-in, waveCycles sine periods of the given amplitude across the width, and a
    // lead-out (uses the layout scale and cycle count of the last paint).
    juce::Path createInnerTubePath (float leftX, float rightX, float centreY, float width, float amplitude) const;

    // The part of that path between two x positions (with one more point either side).
    juce::Path createInnerTubeSection (float leftX, float rightX, float centreY, float width, float amplitude,
                                       juce::Range<float> xRange) const;

    // Where the tube lies in a view of the given size.
    struct Geometry
    {
        float tubeLeft = 0.0f, tubeWidth = 0.0f, centreY = 0.0f;
        float size = 0.0f;          // s: the tube's overall height
        float labelHeight = 0.0f;
        float areaHeight = 0.0f;    // height above the label strip

        // The x of the indicator for a correlation.
        float indicatorX (float correlation) const noexcept { return tubeLeft + (correlation + 1.0f) * 0.5f * tubeWidth; }
    };

    static Geometry getGeometry (int width, int height);

    // The rows the indicator can paint (the coil's wider stroke with room for its edges).
    static juce::Range<float> getIndicatorBand (const Geometry& geometry);

    // Nothing is drawn below this height.
    static constexpr int minimumHeight = 30;

private:
    // The value's text size in a view of the given size (empty when it is not drawn).
    static juce::Rectangle<int> getValueTextArea (int width, int height);
    static juce::Font getValueFont (int textHeight);
    // The tick's part: the value's digits, and the width of their text when they changed.
    void updateValueText();
    // The paint's part: draws the digits into the value's picture when they changed since.
    void updateValueImage();
    void updateMovingParts();
    void updateScaleImage (int innerWidth, int labelHeight);
    void drawTube (juce::Graphics& g, const Geometry& geometry) const;
    void updateIndicatorMasks (const Geometry& geometry, float coilWidth, float halfHeight, float scale);
    juce::Colour getPositiveColour() const;
    juce::Colour getNegativeColour() const;

    float correlationShown = 0.0f;
    ElapsedBallistics ballistics;
    float response = 0.1f;
    float layoutScale = 1.0f;
    bool colourMapApplied = false;
    int dataColourMap = 5;
    int waveCycles = 8;
    MeterImageCache scaleImage;
    MeterImageCache valueImage;
    std::array<char, 16> valueImageDigits {};  // the text valueImage shows
    std::array<char, 16> valueDigits {};       // the text the last tick found
    juce::Rectangle<int> valueDigitsArea;      // ... for a text of this size
    float valueTextWidth = 0.0f;  // its width in the readout's font
    int valueImageVersion = 0;     // counts the changes of the value's text
    ViewPartRepaints movingParts;  // the indicator and the value readout
    MeterImageCache tubeImage;     // frame, clamps and coil: everything but the indicator
    // The indicator's wide and narrow strokes along the whole coil, as masks at physical
    // resolution over the coil's band (origin in pixels); made for a view size and scale.
    std::array<juce::Image, 2> indicatorMasks;
    juce::Point<int> indicatorMaskOrigin, indicatorMaskSize;
    float indicatorMaskScale = 0.0f;
    juce::Image indicatorPixels;  // the masks' coloured pixels in the window, composed per paint
    // The dashed centre line's outline, for the view's width, height and physical pixel scale.
    juce::Path centreLineOutline;
    std::array<float, 3> centreLineKey {};

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PhaseCorrelationComponent)
};
} // namespace orbantis
