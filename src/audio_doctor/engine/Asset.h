#pragma once

#include "audio_doctor/engine/AssetRecords.h"
#include "audio_doctor/engine/GeneratedSignalSpec.h"
#include "audio_doctor/engine/SpatialHeatmapAnalysis.h"

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_graphics/juce_graphics.h>

#include <cstdint>
#include <vector>

namespace orbantis::audio_doctor
{
// One analysed source of the Audio Doctor: an imported file, a generated test signal, an
// edited copy of either, or the wet result of an offline render. A plain value record
// that the whole offline side passes around: producers fill the audio and end with
// refreshAnalysis, which derives every analysis field except groupDelay (filled by
// whoever renders a wet asset against its reference). Copies duplicate the audio and the
// curves and share the images' pixel data. Field names are the manifest keys.
struct Asset
{
    juce::String name;
    juce::String sourcePath;
    juce::AudioBuffer<float> buffer;
    double sampleRate = 48000.0;

    Metrics analysisSummary;
    ReverbMetrics reverbSpace;
    DynamicsMetrics dynamics;
    EditMetadata editMetadata;

    // For a wet asset: the sample count of the dry it was rendered from (at the same rate),
    // 0 for any other asset. Its level curves then share the dry's time grid, its peak, RMS
    // and crest cover the dry's span, and its spectrum is averaged over the dry's frames
    // (refreshAnalysis), so that a comparison with the dry shows the plug-in and nothing else.
    std::int64_t renderReferenceLength = 0;

    bool isGenerated = false;
    GeneratedSignalSpec generatedSignalSpec;
    std::vector<StageMarker> stageMarkers;

    std::vector<PlotPoint> spectrum;         // x Hz, y dB (spectrum scale)
    std::vector<SpectrumPeak> spectrumPeaks; // at most 48, ascending frequency
    std::vector<SpectrumPeak> harmonicPeaks; // at most 18, ascending harmonic number
    std::vector<PlotPoint> envelope;         // x s, y dBFS
    std::vector<PlotPoint> energyDecay;      // x s after the onset, y dB (-100..0)
    std::vector<PlotPoint> dynamicsRms;      // x s, y dBFS
    std::vector<PlotPoint> groupDelay;       // x Hz, y ms

    // Filled with groupDelay by analyseWetTransfer, left alone by refreshAnalysis: the wet's
    // bulk delay against its dry in samples (positive when it lags; 0 for any other asset),
    // which refreshAnalysis moves the wet's level span and spectrum frames by, and whether its
    // source could not carry a group delay (groupDelay is then empty).
    std::int64_t bulkDelaySamples = 0;
    bool groupDelayUnmeasurable = false;

    // For a wet with a bulk delay: its RMS curve lined up with its dry's (x s on the dry's
    // grid, y dBFS), which the envelope comparison reads; empty otherwise.
    std::vector<PlotPoint> alignedDynamicsRms;

    juce::Image spectrogramBlue;
    juce::Image spectrogramYellow;
    juce::Image spectrogramPink;

    SpatialHeatmapAnalysis spatialHeatmap;
};
} // namespace orbantis::audio_doctor
