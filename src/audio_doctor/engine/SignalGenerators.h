#pragma once

#include "audio_doctor/engine/Asset.h"
#include "audio_doctor/engine/GeneratedSignalSpec.h"

#include <vector>

namespace orbantis::audio_doctor
{
// The generated test signals. makeGeneratedSignalAsset is the engine's only entry for
// them: the workbench's generator dialog and the batch job call it and get back a
// complete, analysed asset whose samples depend on nothing but the signal settings. Never fails:
// an unknown type gives an impulse, an event that does not fit the buffer is left out.
// Runs on the caller's thread without shared state.

// Normalises the signal settings, builds the signal of its type, analyses it and marks the asset as
// generated (name, "generated:<type>:<preset>" source path, settings, stage markers).
Asset makeGeneratedSignalAsset (GeneratedSignalSpec spec);

// Marks an analysed asset as generated from the signal settings: stores the normalised settings and the
// markers, sets the source path and, when the name is not empty, the name.
Asset finaliseGeneratedAsset (Asset asset, GeneratedSignalSpec spec, const juce::String& name, std::vector<StageMarker> markers);

// The basic signals: two identical channels of sampleRate × seconds samples (truncated),
// analysed but not yet finalised. makeGeneratedSignalAsset passes the normalised fields.

// A single sample of full level (or a 16-sample exponential click) 150 ms in.
Asset makeImpulseAsset (double sampleRate, double seconds, double levelDb, bool singleSample, bool invert);

// A 120 ms burst of two tones and noise starting 150 ms in.
Asset makeTransientBurstAsset (double sampleRate, double seconds, double levelDb, double firstToneHz, double secondToneHz, int seed, bool invert);

// An exponential sweep over the whole buffer with 5 % fades at both ends.
Asset makeSweepAsset (double sampleRate, double seconds, double startHz, double endHz, double levelDb, double phaseDegrees, bool invert);

// Uniform white noise, or pink noise (-3 dB per octave) filtered from the same draws.
Asset makeNoiseAsset (bool pink, double sampleRate, double seconds, double levelDb, int seed, bool invert);

Asset makeSineAsset (double frequencyHz, double sampleRate, double seconds, double levelDb, double phaseDegrees, bool invert);

// Up to 32 harmonics below 0.49 × sampleRate, normalised by the sum of their amplitudes.
Asset makeHarmonicSeriesAsset (double fundamentalHz, int harmonicCount, double rolloffDb, double sampleRate, double seconds, double levelDb, double phaseDegrees, bool invert);
} // namespace orbantis::audio_doctor
