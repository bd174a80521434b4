#pragma once

#include <juce_graphics/juce_graphics.h>

namespace orbantis::audio_doctor
{
// Records of the spatial panels: the time range a spatial impression covers, the
// coefficients of the 2.5D terrain cameras and the axis labels of a terrain floor.

// The time range of a spatial impression and its caption ("Body 0.42-1.20s").
struct SpatialWindowRange
{
    float startSeconds = 0.0f;
    float endSeconds = 0.0f;
    juce::String label;
};

// How one terrain camera lays a floor point (a, b) at height z into a rectangle (x, y, w, h):
//   X = x + inset·w + span·w·a·(1 − taper·b) + skew·w·b
//   Y = y + h − 0.06·h − depth·h·b − height·h·z
// The axis a runs left to right and b into the picture; the far edge is shortened by the taper.
struct TerrainCameraCoefficients
{
    float inset = 0.0f;
    float span = 0.0f;
    float skew = 0.0f;
    float depth = 0.0f;
    float height = 0.0f;
    float taper = 0.0f;
};

// The vertex grid of a terrain surface: (timeSteps + 1) × (frequencySteps + 1) vertices.
struct TerrainMeshSize
{
    int timeSteps = 0;
    int frequencySteps = 0;
};

// One axis label of a terrain floor: its text and where it is written.
struct FigureAxisLabel
{
    juce::String text;
    juce::Rectangle<float> area;
    juce::Justification justification { juce::Justification::centred };
};
} // namespace orbantis::audio_doctor
