#pragma once

#include "ui/FrameTimer.h"
#include "ui/GlasswareShapes.h"
#include "ui/MeterImageCache.h"
#include "ui/ViewPartRepaints.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>

namespace orbantis
{
class ORBANTISAudioProcessor;

// The 3-BAND meter (module 2): the low, mid and high band levels of the analysis pair as
// coloured liquid in three pieces of glassware captioned "LOW", "MID" and "HIGH", from one of
// four glassware sets. Unlike the levels, VU and phase views it smooths the processor's band
// levels in its own 16 ms timer. The settings panel and the settings restore set the response
// and the glassware set; the editor applies the colour map and drops the captions after a
// theme. Message thread only.
class Band3Component : public juce::Component, public FrameTimer
{
public:
    explicit Band3Component (ORBANTISAudioProcessor& processor);
    ~Band3Component() override;

    void paint (juce::Graphics& g) override;
    void resized() override {}

    // One 16 ms ballistics step (every other one while a mouse button is held; none while hidden).
    void timerCallback() override;

    // Smoothing per tick, 0.05..0.8 (clamped, no repaint).
    void setResponse (float newResponse);
    float getResponse() const noexcept { return response; }

    // Glassware set 0..3 (clamped); repaints only on a change.
    void setVesselSet (int set);
    int getVesselSet() const noexcept { return vesselSet; }

    // Index 0..17 of the data colour maps (the caller clamps).
    void setDataColourMap (int index);
    void dropCachedImages();

    // Liquid level 0..1 of band 0 (low), 1 (mid) or 2 (high).
    float getFill (int band) const noexcept;

    // The vessel drawn for a band in a glassware set.
    static Glassware getVessel (int set, int band);

    // The column each band's vessel stands in, for a view of the given size (empty when the
    // view draws nothing).
    static juce::Rectangle<float> getColumn (int band, int width, int height);

private:
    // The outlines of a vessel's glass strokes, filled in place of stroking its paths again.
    enum GlassStroke
    {
        glow,                // the liquid's colour around the vessel
        edge,
        edgeHighlight,
        accessory,           // a stopper, label, graduation or rim over it (none when it has none)
        accessoryHighlight,
        numGlassStrokes
    };

    using GlassStrokes = std::array<juce::Path, numGlassStrokes>;

    // A band's vessel: the liquid (clipped to the outline) with its surface line and glow, then
    // the glass, its accessory and its marks.
    void drawVessel (juce::Graphics& g, int band, float level, juce::Colour colour);
    juce::Colour getBandColour (int band) const;
    void updateMovingParts();
    // Makes the vessels for the view's size and glassware set when either changed.
    void updateVessels (int width, int height);
    // A band's stroke outlines for the physical pixel scale, made again when it changed.
    const GlassStrokes& getGlassStrokes (int band, float accuracy);

    ORBANTISAudioProcessor& processor;
    float lowFill = 0.0f, midFill = 0.0f, highFill = 0.0f;
    float response = 0.25f;
    MeterImageCache labelImage;
    bool colourMapApplied = false;
    int dataColourMap = 5;
    int vesselSet = 0;
    ViewPartRepaints movingParts;  // the three vessels' liquids and glows

    // The vessels, the areas they repaint and their stroke outlines, for the size and set they
    // were made for; the outlines also for a physical pixel scale (0 before they are made).
    struct Vessels
    {
        int width = -1, height = -1, set = -1;
        std::array<GlasswareShape, 3> shapes;
        std::array<juce::Rectangle<int>, 3> outline;
        std::array<GlassStrokes, 3> strokes;
        std::array<float, 3> strokesAccuracy {};
    } vessels;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Band3Component)
};
} // namespace orbantis
