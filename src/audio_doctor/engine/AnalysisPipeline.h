#pragma once

#include "audio_doctor/engine/Asset.h"

#include <cstdint>
#include <initializer_list>
#include <vector>

namespace orbantis::audio_doctor
{
// The analysis every producer of an Asset ends with (file read, generators, edits,
// offline renders, the batch job and the workbench).

constexpr int kMaxSpectrumPeaks = 48;
constexpr int kMaxHarmonicRows = 18;
constexpr int kMaxCurvePoints = 1200;

// The analysis warning of an input whose sustain window is cut short by its end.
inline const char* const kShortSustainWarning =
    "Sustain window shorter than 50 ms; transient/sustain ratio uses the actual available window.";

// Recomputes every derived field of the asset from its buffer and sample rate: level
// metrics, envelope, energy decay, RMS curve, reverb and dynamics blocks, spectrum with
// its peaks and harmonic table, the three spectrogram images and the spatial heat map.
// The transfer fields (groupDelay, groupDelayUnmeasurable, bulkDelaySamples), the audio and
// the provenance fields are left alone. Never fails; degenerate inputs give empty curves and
// blocks that are not valid.
void refreshAnalysis (Asset& asset);

// Recomputes what of a wet's analysis lines it up with its dry, as refreshAnalysis does: its
// level metrics over the dry's span, its spectrum (with its peaks and harmonic table) over the
// dry's frames, and alignedDynamicsRms, each moved by bulkDelaySamples. The transfer analysis
// calls it when it finds a new bulk delay.
void refreshAlignedAnalysis (Asset& asset);

// The level metrics of a buffer: its rate, channels, length and duration, the peak and the
// RMS over all channels (dB, floored at -120) and their difference as the crest factor.
// measuredLength > 0 takes the peak and the RMS over that many samples from measuredStart
// instead (a wet over its dry's span; samples outside the buffer count as silence).
Metrics computeLevelMetrics (const juce::AudioBuffer<float>& buffer, double sampleRate, std::int64_t measuredLength = 0,
                             std::int64_t measuredStart = 0);

// The spectrum's strongest peaks (at most 48, no two within 32 cents), ascending by
// frequency, with only frequencyHz and dB filled.
std::vector<SpectrumPeak> computeSpectrumPeaks (const std::vector<PlotPoint>& spectrum);

// Estimates a fundamental from the peaks and labels every peak with its harmonic number,
// expected frequency and deviation. Leaves the peaks unlabelled when there are none.
void labelHarmonics (std::vector<SpectrumPeak>& peaks);

// The harmonic table: the strongest near-harmonic peak per harmonic number, ascending by
// harmonic number, at most 18 rows.
std::vector<SpectrumPeak> selectHarmonicPeaks (const std::vector<SpectrumPeak>& peaks);

// The rows of the asset's harmonic table that its plots label: the near-harmonic rows whose
// peak stands at least 12 dB above the median level of the spectrum within a third of an
// octave around it, and only when they form a clear series (the fundamental or at least three
// rows stand out that way). Noise and speech have none.
std::vector<SpectrumPeak> clearHarmonicPeaks (const Asset& asset);

// The top of a spectrum plot's dB scale: `defaultTop`, raised in 10 dB steps to the highest
// point of the spectra so that no curve runs off the top.
float spectrumPlotTopDb (std::initializer_list<const Asset*> assets, float defaultTop);
} // namespace orbantis::audio_doctor
