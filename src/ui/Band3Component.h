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

    // The liquid (clipped to the outline) with its surface line and glow, then the glass.
    static void drawVesselWithLiquid (juce::Graphics& g, const juce::Path& vessel, juce::Rectangle<float> liquid,
                                      float level, juce::Colour colour);
    // A stopper, label, graduation or rim stroked over a vessel.
    static void drawGlassAccessory (juce::Graphics& g, const juce::Path& path, float thickness);

private:
    void drawVessel (juce::Graphics& g, Glassware vessel, juce::Rectangle<float> column, float level, juce::Colour colour) const;
    juce::Colour getBandColour (int band) const;
    void updateMovingParts();

    ORBANTISAudioProcessor& processor;
    float lowFill = 0.0f, midFill = 0.0f, highFill = 0.0f;
    float response = 0.25f;
    MeterImageCache labelImage;
    bool colourMapApplied = false;
    int dataColourMap = 5;
    int vesselSet = 0;
    ViewPartRepaints movingParts;  // the three vessels' liquids and glows

    // The vessels' liquid areas and outlines' bounds for the size and set they were made for.
    struct VesselAreas
    {
        int width = -1, height = -1, set = -1;
        std::array<juce::Rectangle<float>, 3> liquid;
        std::array<juce::Rectangle<int>, 3> outline;
    } vesselAreas;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Band3Component)
};
} // namespace orbantis
