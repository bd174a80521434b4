#pragma once

#include <juce_core/juce_core.h>

namespace orbantis::audio_doctor
{
// The description of one generated test signal: type id, preset label, format, level,
// seed and the numeric parameters of every signal type. The generator dialog and batch
// jobs fill it; an Asset made from it keeps it beside its audio; manifests and projects
// record it under these field names.
struct GeneratedSignalSpec
{
    juce::String type { "impulse" };
    juce::String preset { "thesis_default" };
    double sampleRate = 48000.0;
    int channels = 2;
    double seconds = 2.0;
    double levelDb = -6.0;
    double frequencyHz = 1000.0;
    double startHz = 20.0;
    double endHz = 20000.0;
    double phaseDegrees = 0.0;
    int harmonicCount = 6;
    double harmonicRolloffDb = 6.0;
    int seed = 44304;
    bool invert = false;
    double noiseAmount = 0.35;
    double modRateHz = 4.0;
    double modDepth = 0.18;
    double curve = 1.6;
    double bodyHz = 90.0;
    double bodyDecayMs = 240.0;
    double crackHz = 4200.0;
    double crackAmount = 0.55;
    double noiseBandLowHz = 1200.0;
    double noiseBandHighHz = 9000.0;
    double transientMs = 55.0;
    double fundamentalHz = 180.0;
    double decayMs = 900.0;
    double tailBandLowHz = 120.0;
    double tailBandHighHz = 5200.0;
    double damping = 0.45;
    double earlyReflectionAmount = 0.22;
    double stereoWidth = 0.35;
    double chargeStartSec = 0.0;
    double shotTimeSec = 0.82;
    double tailStartSec = 0.92;
    double stageBalance = 1.0;
    double fundamentalAHz = 220.0;
    double fundamentalBHz = 330.0;
    double detuneCents = 0.0;
    double overlapAmount = 0.55;
};

// The bounds normalisation enforces. Every generated buffer stays within
// kMaxSignalSampleRate × (kMaxSignalSeconds + a few tenths of a second) samples.
constexpr double kMinSignalSampleRate = 8000.0;
constexpr double kMaxSignalSampleRate = 384000.0;
constexpr double kMinSignalSeconds = 0.02;
constexpr double kMaxSignalSeconds = 120.0;
constexpr double kMinSignalLevelDb = -90.0;
constexpr double kMaxSignalLevelDb = 0.0;
constexpr int kMaxSignalHarmonics = 64;
// The charge-shot-tail event lasts at least this long past its tail start.
constexpr double kEventTailRoomSeconds = 0.35;

// The canonical form every consumer of signal settings starts from: type aliases folded
// ("Pink-Noise" → "pink_noise", "noise" → "white_noise", "harmonics" → "harmonic_series",
// "" → "impulse"), an empty preset made "thesis_default", and the parameters clamped to
// their ranges. A number that is not finite takes its field's default first, and the
// stage times are held within the longest signal, so no settings can ask for an oversized
// buffer. Never fails; normalising twice changes nothing.
GeneratedSignalSpec normaliseGeneratedSignalSpec (GeneratedSignalSpec spec);

// The byte-exact one-line text of the normalised settings that its identity hashes: its 40
// fields in a fixed order, no spaces, reals with six decimals. Never parsed back.
juce::String generatedSignalSpecStableJson (GeneratedSignalSpec spec);

// The JSON object form of the normalised settings that manifests and projects embed:
// type, preset, sampleRate, channels, seconds, levelDb, seed and a nested "params" object.
juce::var writeGeneratedSignalSpecJson (GeneratedSignalSpec spec);
} // namespace orbantis::audio_doctor
