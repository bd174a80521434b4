#pragma once

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_graphics/juce_graphics.h>

#include <cstdint>
#include <vector>

namespace orbantis::audio_doctor
{
// Whole-signal figures of a stereo-width heat map. A fresh record holds the values that
// an analysis without a usable input returns.
struct SpatialHeatmapMetrics
{
    bool valid = false;
    double durationSeconds = 0.0;
    double tailStartSeconds = 0.0;
    double tailEndSeconds = 0.0;
    int timeBins = 0;
    int frequencyBins = 0;
    int fftSize = 0;
    int hopSize = 0;
    float minFrequencyHz = 20.0f;
    float maxFrequencyHz = 20000.0f;
    float floorDb = -90.0f;
    float ceilingDb = 0.0f;
    float stereoCorrelationMean = 0.0f;
    float stereoCorrelationMin = 0.0f;
    float sideToMidDbMean = 0.0f;
    float sideToMidDbTail = 0.0f;
    float leftRmsDb = -120.0f;
    float rightRmsDb = -120.0f;
    float lrRmsDiffDb = 0.0f;
};

// One sampled time-frequency cell of a heat map (the columns of its CSV file).
struct SpatialHeatmapCell
{
    float timeStartSeconds = 0.0f;
    float timeEndSeconds = 0.0f;
    float displayTimeStartSeconds = 0.0f;
    float displayTimeEndSeconds = 0.0f;
    float analysisWindowStartSeconds = 0.0f;
    float analysisWindowEndSeconds = 0.0f;
    float frequencyLowHz = 0.0f;
    float frequencyHighHz = 0.0f;
    float energyDb = 0.0f;
    float widthIndex = 0.0f;
    float sideToMidDb = 0.0f;
    float lrBalanceDb = 0.0f;
    float correlation = 0.0f;
};

// How wide a stereo signal is over time and frequency: the summary figures, an ARGB image
// (one column per analysed frame, 512 rows, colour = width, opacity = energy; null when
// not computed) and the sampled cells, column by column. Stored in every Asset by the
// analysis pipeline, drawn by the figure renderer and exported by the writers.
struct SpatialHeatmapAnalysis
{
    SpatialHeatmapMetrics metrics;
    juce::Image image;
    std::vector<SpatialHeatmapCell> cells;
};

// Bins quieter than this (on the energyDb scale, where a full-scale sine reads about
// +48 dB) carry no usable width information: they are left transparent and unreliable.
// An input with no bin above it (digital silence) yields no image, no cells and metrics
// that are not valid.
constexpr float kHeatmapAbsoluteFloorDb = -150.0f;

// Analyses a buffer (channel 0 as left, channel 1 or channel 0 again as right). Returns the
// defaults when the rate is not above 0, the buffer has no channel or fewer than 1024
// samples. May run on several threads at once; each thread keeps its working memory (up to
// 13 MB) for its next analysis. `onsetIndex`, when not negative, is the onset of the
// buffer's mono mix (findOnsetIndex) that the caller already knows; the image of an earlier
// analysis passed in `previousImage` is written over in place where nothing else holds it
// any more and its size agrees.
SpatialHeatmapAnalysis computeSpatialHeatmapAnalysis (const juce::AudioBuffer<float>& buffer, double sampleRate,
                                                      std::int64_t onsetIndex = -1, juce::Image previousImage = {});
} // namespace orbantis::audio_doctor
