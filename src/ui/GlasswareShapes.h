#pragma once

#include <juce_graphics/juce_graphics.h>

#include <vector>

namespace orbantis
{
// The seven pieces of laboratory glassware the three-band meter pours its bands into.
enum class Glassware
{
    conicalFlask,
    reagentBottle,
    volumetricFlask,
    roundBottomFlask,
    boilingFlask,
    graduatedCylinder,
    testTube
};

// One vessel built for a column of the meter: its closed outline, the rectangle the liquid rises
// in (clipped to the outline when drawn), the accessories stroked over it (stopper and label,
// graduation line, rim) and the graduated cylinder's plain marks.
struct GlasswareShape
{
    struct Mark
    {
        juce::Line<float> line;
        float thickness = 0.0f;
    };

    juce::Path outline;
    juce::Rectangle<float> liquid;
    juce::Path accessory;  // empty when the vessel has none
    float accessoryThickness = 0.0f;
    std::vector<Mark> marks;
};

// Builds a vessel standing on the bottom of a column, centred in it.
GlasswareShape makeGlassware (Glassware vessel, juce::Rectangle<float> column);
} // namespace orbantis
