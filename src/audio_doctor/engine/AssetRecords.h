#pragma once

#include <juce_core/juce_core.h>

#include <cstdint>

namespace orbantis::audio_doctor
{
// One point of an analysis curve. The units depend on the curve (Hz/dB for a spectrum,
// s/dBFS for an envelope, Hz/ms for a group delay).
struct PlotPoint
{
    float x = 0.0f;
    float y = 0.0f;
};

// One row of an asset's spectral peak list or of its harmonic table.
struct SpectrumPeak
{
    float frequencyHz = 0.0f;
    float dB = 0.0f;
    int harmonicNumber = 0;     // 1..128, 0 when no fundamental was found
    float expectedHz = 0.0f;    // fundamental × harmonicNumber
    float deltaCents = 0.0f;
    bool nearHarmonic = false;  // |deltaCents| within the harmonic tolerance
};

// A labelled time span of a generated signal, in seconds from the start of the buffer.
struct StageMarker
{
    juce::String label;
    double startSec = 0.0;
    double endSec = 0.0;
};

// Level metrics of one asset (the manifest's "analysisSummary").
struct Metrics
{
    double sampleRate = 0.0;
    int channels = 0;
    std::int64_t numSamples = 0;
    double durationSeconds = 0.0;
    float peakDb = -120.0f;
    float rmsDb = -120.0f;
    float crestDb = 0.0f;
};

// Decay and space metrics of one asset (the manifest's "reverbSpace").
struct ReverbMetrics
{
    bool valid = false;
    float onsetSeconds = 0.0f;
    float tailEndSeconds = 0.0f;
    float directDb = -120.0f;
    float earlyDb = -120.0f;
    float lateDb = -120.0f;
    float drrDb = 0.0f;
    float earlyLateDb = 0.0f;
    float rt20Seconds = 0.0f;
    float rt30Seconds = 0.0f;
    float rt60Seconds = 0.0f;
    float stereoCorrelation = 0.0f;
    float sideToMidDb = 0.0f;
};

// Dynamics metrics of one asset and its analysis warning (the manifest's "dynamics").
struct DynamicsMetrics
{
    bool valid = false;
    float rmsRangeDb = 0.0f;
    float rmsP10Db = -120.0f;
    float rmsP50Db = -120.0f;
    float rmsP90Db = -120.0f;
    float transientToSustainDb = 0.0f;
    float onsetSeconds = 0.0f;
    float transientWindowStartSeconds = 0.0f;
    float transientWindowEndSeconds = 0.0f;
    float sustainWindowStartSeconds = 0.0f;
    float sustainWindowEndSeconds = 0.0f;
    float actualTransientWindowStartSeconds = 0.0f;
    float actualTransientWindowEndSeconds = 0.0f;
    float actualSustainWindowStartSeconds = 0.0f;
    float actualSustainWindowEndSeconds = 0.0f;
    juce::String warning;
};

// The record of the last edit applied to an asset (the manifest's "editMetadata").
struct EditMetadata
{
    bool valid = false;
    juce::String channelName;
    juce::String originalSourcePath;
    juce::String derivedSourcePath;
    double trimStartSeconds = 0.0;
    double trimEndSeconds = 0.0;
    double fadeInMs = 0.0;
    double fadeOutMs = 0.0;
    bool snapToZeroCrossing = false;
    juce::String createdAt;
};
} // namespace orbantis::audio_doctor
