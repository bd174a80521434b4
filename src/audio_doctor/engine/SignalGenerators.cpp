/*
 * Synthesises the basic test signals and turns signal settings into finished assets.
 * makeGeneratedSignalAsset normalises the settings, then picks a maker by the type text. A basic
 * maker sizes a silent stereo buffer, writes the same samples to both channels and runs the
 * analysis last, so that it covers the final audio; finaliseGeneratedAsset then attaches the
 * settings, source path and name. The composite types go to makers of their own, whose assets are
 * returned as they come. Noise draws come from a local generator seeded by the settings, so calls
 * share no state.
 */
#include "audio_doctor/engine/SignalGenerators.h"

#include "audio_doctor/engine/AnalysisPipeline.h"
#include "audio_doctor/engine/CompositeSignals.h"
#include "audio_doctor/engine/SignalSynthesis.h"

#include <algorithm>
#include <cmath>

namespace orbantis::audio_doctor
{
namespace
{
constexpr int kBasicChannels = 2;
constexpr double kEventStartSeconds = 0.15;
constexpr int kClickSamples = 16;
constexpr float kClickDecayPerSample = 0.45f;
constexpr double kBurstSeconds = 0.12;
// Attack and decay count in fractions of the burst: the rise takes 3.5 % of 120 ms, about 4.2 ms,
// and the decay reaches exp(-9), about -78 dB, at the end.
constexpr float kBurstAttackFraction = 0.035f;
constexpr float kBurstDecay = 9.0f;
// The three weights bound the burst before its gain: (1 + 0.45) × 0.36 + 0.18 = 0.702. Raising
// them past a total of 1 would let the clamp distort a full-level burst.
constexpr float kBurstSecondToneWeight = 0.45f;
constexpr float kBurstToneWeight = 0.36f;
constexpr float kBurstNoiseWeight = 0.18f;
constexpr int kMaxSeriesHarmonics = 32;

// Pink noise from white: the three-stage weighted sum of one-pole low-passes whose first
// stage (pole 0.99765) carries the lowest octaves. Together they fall 3 dB per octave
// within ±0.5 dB from about 20 Hz up; kPinkNoiseScale gives the sum about the RMS of the
// white draws it is made from, before the finished noise is scaled to its peak.
constexpr float kPinkPoles[3] = { 0.99765f, 0.96300f, 0.57000f };
constexpr float kPinkWeights[3] = { 0.0990460f, 0.2965164f, 1.0526913f };
constexpr float kPinkDirectWeight = 0.1848f;
constexpr float kPinkNoiseScale = 0.33568150f;

// The longest basic signal any caller may ask for; normalised settings stay well inside it.
constexpr double kMaxBasicSamples = kMaxSignalSampleRate * (kMaxSignalSeconds + 1.0);

// The fraction of a sample is dropped. The cap is applied before the cast because converting an
// oversized double to an integer is undefined; a negative, zero or NaN product fails the
// comparison and gives 0.
std::int64_t basicSampleCount (double sampleRate, double seconds)
{
    const double samples = sampleRate * seconds;
    return samples > 0.0 ? static_cast<std::int64_t> (std::min (samples, kMaxBasicSamples)) : 0;
}

Asset makeSilentStereoAsset (double sampleRate, std::int64_t numSamples)
{
    Asset asset;
    asset.sampleRate = sampleRate;
    asset.buffer = makeSilentBuffer (kBasicChannels, numSamples);
    return asset;
}

// Writes one value to the same index of both channels.
void setBoth (juce::AudioBuffer<float>& buffer, std::int64_t index, float value)
{
    buffer.setSample (0, static_cast<int> (index), value);
    buffer.setSample (1, static_cast<int> (index), value);
}

// Takes the asset by value so that a maker can end by moving its finished buffer through the
// analysis.
Asset analysed (Asset asset)
{
    refreshAnalysis (asset);
    return asset;
}
} // namespace

Asset makeImpulseAsset (double sampleRate, double seconds, double levelDb, bool singleSample, bool invert)
{
    const auto n = basicSampleCount (sampleRate, seconds);
    auto asset = makeSilentStereoAsset (sampleRate, n);
    const float g = signalGain (levelDb, invert);
    const auto onset = static_cast<std::int64_t> (kEventStartSeconds * sampleRate);

    // A signal too short to reach the onset stays silent: 0.1 s at 48000 Hz has 4800 samples, the
    // onset is sample 7200.
    if (onset < n)
    {
        // The click starts at exp(0) = 1, so both forms have the same peak; a click near the end
        // is cut at the buffer's last sample.
        if (singleSample)
            setBoth (asset.buffer, onset, g);
        else
            for (int k = 0; k < kClickSamples && onset + k < n; ++k)
                setBoth (asset.buffer, onset + k, g * std::exp (-kClickDecayPerSample * static_cast<float> (k)));
    }

    return analysed (std::move (asset));
}

Asset makeTransientBurstAsset (double sampleRate, double seconds, double levelDb, double firstToneHz, double secondToneHz, int seed, bool invert)
{
    const auto n = basicSampleCount (sampleRate, seconds);
    auto asset = makeSilentStereoAsset (sampleRate, n);
    const float g = signalGain (levelDb, invert);
    const auto length = static_cast<std::int64_t> (kBurstSeconds * sampleRate);
    const auto start = static_cast<std::int64_t> (kEventStartSeconds * sampleRate);
    // Raising n to at least start keeps the count from going negative. At 48000 Hz the burst wants
    // 5760 samples from 7200: a 9600-sample buffer leaves 2400, a 4800-sample one 0.
    const auto count = std::min (length, std::max (n, start) - start);
    // length - 1 makes p run from 0 to exactly 1 over a full burst. It comes from the full length,
    // not the cut count, so a truncated burst keeps its shape; very short bursts use 1 to avoid
    // dividing by zero.
    const float divisor = length >= 3 ? static_cast<float> (length - 1) : 1.0f;
    const auto rate = static_cast<float> (sampleRate);
    const auto fa = static_cast<float> (firstToneHz);
    const auto fb = static_cast<float> (secondToneHz);
    juce::Random random (seed);

    for (std::int64_t k = 0; k < count; ++k)
    {
        const float p = static_cast<float> (k) / divisor;
        const float attack = std::min (p / kBurstAttackFraction, 1.0f);
        const float envelope = std::exp (-kBurstDecay * p);
        const float a = std::sin (fa * kTwoPiFloat * static_cast<float> (k) / rate);
        const float b = std::sin (fb * kTwoPiFloat * static_cast<float> (k) / rate);
        // One draw per sample, in order: an extra or skipped draw would change the noise that a
        // given seed produces.
        const float u = random.nextFloat();
        const float value = envelope * (attack * ((a + kBurstSecondToneWeight * b) * kBurstToneWeight + (2.0f * u - 1.0f) * kBurstNoiseWeight));
        setBoth (asset.buffer, start + k, clampToFullScale (g * value));
    }

    return analysed (std::move (asset));
}

Asset makeSweepAsset (double sampleRate, double seconds, double startHz, double endHz, double levelDb, double phaseDegrees, bool invert)
{
    const auto n = basicSampleCount (sampleRate, seconds);
    auto asset = makeSilentStereoAsset (sampleRate, n);
    const float g = signalGain (levelDb, invert);
    // The start is held to at least 1 Hz, since the logarithm below needs a positive ratio.
    const double from = startHz < 1.0 ? 1.0 : std::min (startHz, kMaxFundamentalOfRate * sampleRate);
    // The end lies at least 1 Hz above the start, so a sweep never falls: 1000 to 200 Hz becomes
    // 1000 to 1001 Hz.
    const double to = endHz < from + 1.0 ? from + 1.0 : std::min (endHz, kPartialLimitOfRate * sampleRate);
    const double logRatio = std::log (to / from);
    double phase = startPhase (phaseDegrees);

    for (std::int64_t i = 0; i < n; ++i)
    {
        const double t = static_cast<double> (i) / static_cast<double> (n);
        // The frequency changes with each sample, so the phase is summed step by step instead of
        // computed from the index. Equal times cover equal ratios: from 20 to 20000 Hz the
        // midpoint is about 632 Hz. The step is added before the sine, so the first sample is
        // already one step past the start phase.
        phase += from * std::exp (logRatio * t) * kTwoPi / sampleRate;
        const double fade = edgeFade (t);
        setBoth (asset.buffer, i, g * static_cast<float> (fade) * std::sin (wrappedAngle (phase)));
    }

    return analysed (std::move (asset));
}

Asset makeNoiseAsset (bool pink, double sampleRate, double seconds, double levelDb, int seed, bool invert)
{
    const auto n = basicSampleCount (sampleRate, seconds);
    auto asset = makeSilentStereoAsset (sampleRate, n);
    const float g = signalGain (levelDb, invert);
    float stages[3] = { 0.0f, 0.0f, 0.0f };
    float pinkPeak = 0.0f;
    juce::Random random (seed);

    for (std::int64_t i = 0; i < n; ++i)
    {
        // Maps the draw from 0..1 to -1..1. White and pink consume the same sequence, so one seed
        // gives pink noise filtered from exactly its white noise.
        const float w = 2.0f * random.nextFloat() - 1.0f;
        float value = w;

        if (pink)
        {
            // The stages run in parallel, each fed by the white draw and not by the stage before
            // it.
            for (int s = 0; s < 3; ++s)
                stages[s] = kPinkPoles[s] * stages[s] + kPinkWeights[s] * w;

            value = kPinkNoiseScale * (stages[0] + stages[1] + stages[2] + kPinkDirectWeight * w);
            pinkPeak = std::max (pinkPeak, std::abs (value));
        }

        // Pink samples are stored without gain or clamp because their peak is known only after the
        // loop. With a peak of 1.6 and a gain of 0.5, the final factor is 0.3125; a negative gain
        // carries the inversion through.
        setBoth (asset.buffer, i, pink ? value : clampToFullScale (g * value));
    }

    // The filters' sum has no fixed bound: the finished noise is scaled so that its peak is
    // the level, as the white draws' is.
    if (pink)
        for (int channel = 0; channel < kBasicChannels; ++channel)
            asset.buffer.applyGain (channel, 0, asset.buffer.getNumSamples(), pinkPeak > 0.0f ? g / pinkPeak : 0.0f);

    return analysed (std::move (asset));
}

Asset makeSineAsset (double frequencyHz, double sampleRate, double seconds, double levelDb, double phaseDegrees, bool invert)
{
    const auto n = basicSampleCount (sampleRate, seconds);
    auto asset = makeSilentStereoAsset (sampleRate, n);
    const float g = signalGain (levelDb, invert);
    const double phase0 = startPhase (phaseDegrees);
    const double step = kTwoPi * frequencyHz;

    for (std::int64_t i = 0; i < n; ++i)
    {
        // With a fixed frequency the angle follows from the index, so no rounding error builds up
        // from sample to sample.
        const double angle = phase0 + step * static_cast<double> (i) / sampleRate;
        setBoth (asset.buffer, i, g * std::sin (wrappedAngle (angle)));
    }

    return analysed (std::move (asset));
}

Asset makeHarmonicSeriesAsset (double fundamentalHz, int harmonicCount, double rolloffDb, double sampleRate, double seconds, double levelDb, double phaseDegrees, bool invert)
{
    const auto n = basicSampleCount (sampleRate, seconds);
    auto asset = makeSilentStereoAsset (sampleRate, n);
    const float g = signalGain (levelDb, invert);
    const double fundamental = fundamentalHz < kMinFundamentalHz ? kMinFundamentalHz : std::min (fundamentalHz, kMaxFundamentalOfRate * sampleRate);
    const int count = std::clamp (harmonicCount, 1, kMaxSeriesHarmonics);
    const double limit = kPartialLimitOfRate * sampleRate;
    const auto amplitudes = harmonicAmplitudes<kMaxSeriesHarmonics> (count, rolloffDb);
    const double phase0 = startPhase (phaseDegrees);

    std::array<double, kMaxSeriesHarmonics> angularRates {};
    int active = 0;
    double norm = 0.0;

    // Partials rise in frequency, so the first one at or above the limit ends the series. For 1000
    // Hz at 48000 Hz the limit is 23520 Hz: 23 harmonics remain even if 32 were asked for.
    while (active < count && fundamental * (active + 1) < limit)
    {
        angularRates[static_cast<size_t> (active)] = kTwoPi * fundamental * (active + 1);
        norm += amplitudes[static_cast<size_t> (active)];
        ++active;
    }

    // The divisor is the sum of the amplitudes in use, so the partials cannot exceed the level
    // even when they all peak together. Three harmonics at 6 dB rolloff give 1 + 0.501 + 0.251 =
    // 1.752. The floor of 1 prevents a division by zero when no partial fits.
    norm = std::max (norm, 1.0);

    for (std::int64_t i = 0; i < n; ++i)
    {
        const double t = static_cast<double> (i) / sampleRate;
        double sum = 0.0;

        // Every partial gets the same start phase, not one multiplied by its harmonic number. The
        // sine is taken in double precision, so the angle needs no wrapping first.
        for (size_t k = 0; k < static_cast<size_t> (active); ++k)
            sum += amplitudes[k] * std::sin (angularRates[k] * t + phase0);

        setBoth (asset.buffer, i, clampToFullScale (g * static_cast<float> (sum / norm)));
    }

    return analysed (std::move (asset));
}

Asset finaliseGeneratedAsset (Asset asset, GeneratedSignalSpec spec, const juce::String& name, std::vector<StageMarker> markers)
{
    // Normalising comes first because the source path and the stored settings must both show the
    // normalised values.
    spec = normaliseGeneratedSignalSpec (std::move (spec));
    asset.isGenerated = true;
    // Must be built before the settings are moved into the asset below.
    asset.sourcePath = "generated:" + spec.type + ":" + spec.preset;
    asset.generatedSignalSpec = std::move (spec);
    asset.stageMarkers = std::move (markers);

    // An empty name leaves the one the asset already has.
    if (name.isNotEmpty())
        asset.name = name;

    return asset;
}

Asset makeGeneratedSignalAsset (GeneratedSignalSpec spec)
{
    const auto s = normaliseGeneratedSignalSpec (std::move (spec));
    const auto& type = s.type;
    // Both helpers refer to s, which outlives them here; finalise passes no stage markers, as the
    // basic signals have none.
    const auto named = [&s] (const char* id) { return juce::String (id) + " " + s.preset; };
    const auto finalise = [&s] (Asset asset, const juce::String& name) { return finaliseGeneratedAsset (std::move (asset), s, name, {}); };

    if (type == "charge_riser")
        return makeChargeRiserAsset (s);
    if (type == "shot_impact")
        return makeShotImpactAsset (s);
    if (type == "tail_decay")
        return makeTailDecayAsset (s);
    if (type == "cst_event")
        return makeChargeShotTailEventAsset (s);
    if (type == "harmonic_fusion_test")
        return makeHarmonicFusionTestAsset (s);
    if (type == "band_limited_noise")
        return makeBandLimitedNoiseAsset (s);

    if (type == "sine")
        return finalise (makeSineAsset (s.frequencyHz, s.sampleRate, s.seconds, s.levelDb, s.phaseDegrees, s.invert),
                         "sine " + juce::String (s.frequencyHz) + " Hz");
    if (type == "harmonic_series")
        return finalise (makeHarmonicSeriesAsset (s.frequencyHz, s.harmonicCount, s.harmonicRolloffDb, s.sampleRate, s.seconds, s.levelDb, s.phaseDegrees, s.invert),
                         "harmonic_series " + juce::String (s.frequencyHz) + " Hz");
    // Both spellings give the same white noise and the same name, while the stored type and source
    // path keep the normalised settings' own text.
    if (type == "noise" || type == "white_noise")
        return finalise (makeNoiseAsset (false, s.sampleRate, s.seconds, s.levelDb, s.seed, s.invert), named ("white_noise"));
    if (type == "pink_noise")
        return finalise (makeNoiseAsset (true, s.sampleRate, s.seconds, s.levelDb, s.seed, s.invert), named ("pink_noise"));
    if (type == "sweep")
        return finalise (makeSweepAsset (s.sampleRate, s.seconds, s.startHz, s.endHz, s.levelDb, s.phaseDegrees, s.invert),
                         "sweep " + juce::String (s.startHz) + "-" + juce::String (s.endHz) + " Hz");
    // The burst has no tone fields of its own: frequencyHz sets its first tone and endHz its
    // second.
    if (type == "transient_burst")
        return finalise (makeTransientBurstAsset (s.sampleRate, s.seconds, s.levelDb, s.frequencyHz, s.endHz, s.seed, s.invert), named ("transient_burst"));
    if (type == "click")
        return finalise (makeImpulseAsset (s.sampleRate, s.seconds, s.levelDb, false, s.invert), named ("click"));

    // "impulse" and every type no generator knows; the signal settings keep the caller's type text.
    return finalise (makeImpulseAsset (s.sampleRate, s.seconds, s.levelDb, true, s.invert), named ("impulse"));
}
} // namespace orbantis::audio_doctor
