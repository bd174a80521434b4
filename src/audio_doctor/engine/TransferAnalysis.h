#pragma once

#include "audio_doctor/engine/Asset.h"
#include "audio_doctor/engine/AssetRecords.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <vector>

namespace orbantis::audio_doctor
{
// Comparisons of a processed source against the source it was rendered from. Stateless.
// The workbench and the batch job store the group delay in a wet Asset after each render;
// the writers, manifests and figures use the attenuation curve.

// Group delay (x Hz, y ms, clamped to -20..80) of the transfer from the reference to the
// target, from a cross spectrum averaged over at most 96 Hann-windowed 16384-point frames
// spread over the shorter buffer. At most 910 points, one per step of 9 bins, only where both
// spectra lie within 60 dB of their own maxima; each point's delay is the phase slope fitted
// over the step's bins (least squares, weighted by the cross-spectrum magnitude). A target that lags the reference reads positive. Empty when
// the rate is not above 0 or either buffer is shorter than 16384 samples.
std::vector<PlotPoint> computeTransferGroupDelay (const juce::AudioBuffer<float>& reference,
                                                  const juce::AudioBuffer<float>& target,
                                                  double sampleRate);

// What the transfer analysis finds of a target against its reference.
struct TransferMeasurement
{
    // computeTransferGroupDelay's curve; empty when the group delay is not measurable.
    std::vector<PlotPoint> groupDelay;

    // The bulk delay in whole samples, positive when the target lags: the peak of the
    // phase-weighted cross-correlation of the analysed frames and of one frame across the
    // start of both signals (so that a tone that starts abruptly shows it too); 0 for
    // unusable inputs.
    std::int64_t bulkDelaySamples = 0;

    // False when the inputs are unusable or fewer than five frequency steps hold points: a
    // single tone's phase is flat across its peak whatever the delay, so such a source cannot
    // carry a group delay.
    bool groupDelayMeasurable = false;
};

TransferMeasurement measureTransfer (const juce::AudioBuffer<float>& reference,
                                     const juce::AudioBuffer<float>& target,
                                     double sampleRate);

// Measures a wet asset against the reference it was rendered from (at the reference's rate,
// or the wet's when the reference has none) and stores the result in the wet: groupDelay,
// groupDelayUnmeasurable (set when a curve was possible but the source cannot carry it) and
// bulkDelaySamples; a new bulk delay moves the wet's level span, spectrum frames and aligned
// RMS curve with it (refreshAlignedAnalysis). The workbench and the batch job call it after
// each render and whenever a wet's reference changes.
void analyseWetTransfer (const Asset& reference, Asset& wet);

// The bulk delay of the target against the reference, in samples, that an envelope
// comparison of the two lines up: the target's bulkDelaySamples less the reference's (each
// measured against the dry it was rendered from; 0 for an asset that is not a wet).
std::int64_t comparisonDelaySamples (const Asset& reference, const Asset& target);

// The apparent attenuation of the target against the reference: computeApparentAttenuationCurve
// of their RMS curves, each wet one with a bulk delay read lined up with its dry
// (alignedDynamicsRms), so that a delay that the plug-in does not report does not read as a
// change of level. A plug-in that changes the level still shows it.
std::vector<PlotPoint> computeApparentAttenuationCurve (const Asset& reference, const Asset& target);

// For each target point (t, y) within the reference's time span: (t, y - reference level
// at t, interpolated linearly). Points where both levels are at or below -78 dB are
// dropped. Both curves must have ascending x. Empty when either curve is empty.
std::vector<PlotPoint> computeApparentAttenuationCurve (const std::vector<PlotPoint>& reference,
                                                        const std::vector<PlotPoint>& target);
} // namespace orbantis::audio_doctor
