#pragma once

#include "audio_doctor/engine/Asset.h"
#include "audio_doctor/engine/LayerFitFusionAnalysis.h"

#include <juce_graphics/juce_graphics.h>

#include <array>
#include <vector>

namespace orbantis::audio_doctor
{
// Records of the layer-fit / fusion figure (kind 14): its stems, its display modes, the dB
// window of its terrain and crystal panels, and the frozen moment the crystals show.

// One selected stem. `sourceIndex` is its stem slot (0, 1 or 2), which picks the stem's
// density in an analysis cell (energyDensityStem1Db for 0 and so on) and its colour.
struct LayerFitTrack
{
    const Asset* asset = nullptr;
    juce::String label;
    juce::Colour colour;
    int sourceIndex = 0;
};

// A cell's energy density of stem slot 0, 1 or 2.
inline float getStemDensityDb (const MaskingFusionCell& cell, int sourceIndex) noexcept
{
    return sourceIndex == 0 ? cell.energyDensityStem1Db
                            : sourceIndex == 1 ? cell.energyDensityStem2Db : cell.energyDensityStem3Db;
}

// The stems the figure analyses and their labels: the figure's layer-fit stems, or its dry,
// wet A and wet B slots when no stem is given.
struct LayerFitStems
{
    std::array<const Asset*, 3> assets { nullptr, nullptr, nullptr };
    std::array<juce::String, 3> labels;
};

// The five ways the figure shows the analysis, chosen from its mode token.
enum class LayerFitMode
{
    criticalBandTerrain,
    timeFrequencyTerrain,
    criticalBandCrystal,
    dodecahedronCrystal,
    spatialImage
};

// The dB window of the terrain and crystal panels: minDb maps to height 0, maxDb to 1.
struct LayerFitDbRange
{
    float minDb = -72.0f;
    float maxDb = 3.0f;
};

// One tick of the band axis of a critical-band terrain: its position along the axis
// (0..1), its label and its line width.
struct LayerFitBandTick
{
    float position = 0.0f;
    juce::String label;
    float lineWidth = 1.0f;
};

// One critical band at the crystal's moment: the largest values of its cells in the
// averaging window (the nearest cell's when none lies in it).
struct CrystalBandSnapshot
{
    float lowHz = 20.0f;
    float highHz = 20000.0f;
    float stem1DensityDb = -120.0f;
    float stem2DensityDb = -120.0f;
    float stem3DensityDb = -120.0f;
    float mixDensityDb = -120.0f;
    float maskingRisk = 0.0f;
    float fusionTendency = 0.0f;
    float mixGainDb = 0.0f;              // the value of the largest magnitude
    float mixLossDb = 0.0f;
    float dominanceDb = 0.0f;
    juce::String dominantSource { "None" };
    juce::String maskedCandidate { "None" };

    // The density of stem slot 0, 1 or 2.
    float stemDensityDb (int sourceIndex) const noexcept
    {
        return sourceIndex == 0 ? stem1DensityDb : sourceIndex == 1 ? stem2DensityDb : stem3DensityDb;
    }
};

// The analysis frozen at one moment, one entry per critical band (index = band index).
struct CrystalSnapshot
{
    float timeSeconds = 0.0f;
    float windowStartSeconds = 0.0f;
    float windowEndSeconds = 0.0f;
    std::vector<CrystalBandSnapshot> bands;
};

// The critical-band crystal's view of one terrain camera.
struct CrystalCamera
{
    float tilt = 0.54f;
    float scale = 1.0f;
    float yawRadians = -0.68f;
};

// A point or direction in the dodecahedron's space.
struct Vector3
{
    float x = 0.0f;
    float y = 0.0f;
    float z = 0.0f;
};

// One pentagonal face of the unit dodecahedron: its normal and five vertices in angular
// order around it.
struct DodecahedronFace
{
    int index = 0;
    Vector3 normal;
    std::array<Vector3, 5> vertices;
};

// The two critical bands one dodecahedron face shows and how its five sectors share them:
// the louder band takes three neighbouring sectors (the major group), the other two.
struct DodecahedronFaceBands
{
    int face = 0;
    int bandA = 0;
    int bandB = 0;                       // bandA again on the last face of an odd band count
    std::array<int, 5> sectorBands {};   // the band each sector shows
    int labelledSector = 0;              // the first sector of the major group
    juce::String label;                  // "B01+B02" for face 0
};
} // namespace orbantis::audio_doctor
