#pragma once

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

// For each target point (t, y) within the reference's time span: (t, y - reference level
// at t, interpolated linearly). Points where both levels are at or below -78 dB are
// dropped. Both curves must have ascending x. Empty when either curve is empty.
std::vector<PlotPoint> computeApparentAttenuationCurve (const std::vector<PlotPoint>& reference,
                                                        const std::vector<PlotPoint>& target);
} // namespace orbantis::audio_doctor
