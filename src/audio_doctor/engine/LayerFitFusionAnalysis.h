#pragma once

#include "audio_doctor/engine/Asset.h"
#include "audio_doctor/engine/CriticalBands.h"
#include "audio_doctor/engine/MaskingFusionSettings.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <array>
#include <cstdint>
#include <vector>

namespace orbantis::audio_doctor
{
// The layer-fit / masking-fusion analysis: how up to three stems meant to be layered into
// one sound share the spectrum. Stems and their mix (an external bounce, or the stems'
// linear sum) are cut into frames and critical bands; each frame × band cell gets the
// stems' and the mix's levels, overlap, dominance, an in-band and a cross-band (Bark
// spread) masking risk, a fusion tendency, the mix's gain and loss and, on request, an
// estimated masked threshold. All values are proxies from magnitude spectra, not measured
// psychoacoustic thresholds. Used by the layer-fit CSV writer and the figure renderer.

// Levels: L(p) = max (20 log10 (sqrt p), -120) + 54 for a power p (so a present stem never
// reads below -66); an absent stem reads -120.
constexpr float kLayerFitLevelOffsetDb = 54.0f;
constexpr float kLayerFitAbsentDb = -120.0f;

// The most cells one analysis keeps. A longer mix is analysed on frames spread evenly over
// its whole length (at most this many cells / band count), so the work, the memory and the
// CSV files stay bounded however long the stems are. The default 24 bands and 50 ms hop
// reach it only beyond about 13.6 minutes.
constexpr std::int64_t kMaxLayerFitCells = 393216;

// One frame × band cell.
struct MaskingFusionCell
{
    float timeStartSeconds = 0.0f;
    float timeEndSeconds = 0.0f;
    float frequencyLowHz = 20.0f;
    float frequencyHighHz = 20000.0f;
    float barkLow = 0.0f;
    float barkHigh = 0.0f;
    int bandIndex = 0;                          // position in the grid, from 0
    juce::String bandScale { kBark24Scale };
    float energyDensityStem1Db = kLayerFitAbsentDb;   // L (mean power per bin)
    float energyDensityStem2Db = kLayerFitAbsentDb;
    float energyDensityStem3Db = kLayerFitAbsentDb;
    float totalEnergyStem1Db = kLayerFitAbsentDb;     // L (summed power over the band)
    float totalEnergyStem2Db = kLayerFitAbsentDb;
    float totalEnergyStem3Db = kLayerFitAbsentDb;
    float mixDensityDb = kLayerFitAbsentDb;
    float mixTotalDb = kLayerFitAbsentDb;
    float overlapDb = kLayerFitAbsentDb;        // quietest stem (two or more stems), else the loudest
    float dominanceDb = 0.0f;                   // loudest minus quietest
    float maskingRiskIndex = 0.0f;              // 0..1
    float crossBandRiskIndex = 0.0f;            // 0..1
    juce::String dominantSource { "None" };     // "Stem <n>" or "None"
    juce::String maskedCandidate { "None" };
    juce::String targetSource { "None" };       // stem most at risk across bands
    juce::String dominantMasker { "None" };     // its strongest masker
    int dominantMaskerBandIndex = -1;
    float targetEnergyDb = kLayerFitAbsentDb;
    float maskingThresholdProxyDb = kLayerFitAbsentDb;
    float mixGainDb = 0.0f;                     // mix density minus the loudest stem's
    float mixLossDb = 0.0f;                     // mix density minus the level of the stems' summed power
    float fusionTendency = 0.0f;                // 0..1
    float estimatedMaskedThresholdDb = kLayerFitAbsentDb;
    float maskingMarginDb = 0.0f;
};

// The whole result: the effective settings, the provenance of the mix and the rates, the
// summary over all cells and the cells, frame-major (all bands of frame 0, then frame 1...).
struct MaskingFusionAnalysis
{
    MaskingFusionSettings settings;
    bool valid = false;                         // cells not empty
    float riskAreaPercent = 0.0f;               // cells with maskingRiskIndex above 0.15
    float strongestRiskFrequencyHz = 0.0f;
    float strongestRiskTimeSeconds = 0.0f;
    int strongestRiskBandIndex = 0;
    float meanOverlapDb = kLayerFitAbsentDb;
    float meanMixGainDb = 0.0f;
    float meanMixLossDb = 0.0f;
    juce::String bounceSourceMode { "linear_sum" };
    juce::String bounceLengthPolicy { "external_bounce_source_duration" };
    juce::String sampleRatePolicy { "analysis_sample_rate_first_valid_stem" };
    double analysisSampleRate = 0.0;
    double source1SampleRate = 0.0;
    double source2SampleRate = 0.0;
    double source3SampleRate = 0.0;
    double bounceSampleRate = 0.0;
    bool resampledSources = false;
    bool resampledBounce = false;
    juce::String maskingModel { "cross_band_bark_proxy" };
    juce::String warning;
    float bounceDurationSeconds = 0.0f;
    int sourceCount = 0;
    std::vector<MaskingFusionCell> cells;
};

// Analyses the stems (each may be null; a stem counts when its buffer holds a sample)
// against the bounce, or against the stems' sum when the bounce is null or empty. The
// analysis runs at the rate of the first stem with a rate above 0; other signals are folded
// to mono and resampled linearly when their rate differs by more than 0.5 Hz. No valid
// stem, a mix shorter than 256 samples or no usable rate give a result that is not valid.
// Pure and synchronous; may run on several threads at once.
MaskingFusionAnalysis computeLayerFitFusionAnalysis (const std::array<const Asset*, 3>& stems,
                                                     const Asset* bounce,
                                                     MaskingFusionSettings settings);

// Channel 0 of the buffer resampled linearly from sourceRate to targetRate, as one channel
// of round (targetRate × length / sourceRate) samples (at least 1). A copy of the whole
// buffer when it is empty, a rate is not above 0 or the rates differ by 0.5 Hz or less.
juce::AudioBuffer<float> resampleMonoLinear (const juce::AudioBuffer<float>& buffer, double sourceRate, double targetRate);
} // namespace orbantis::audio_doctor
