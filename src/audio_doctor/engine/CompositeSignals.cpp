/*
 * Synthesises five kinds of test signal, and a charge, shot and tail event mixed from three of
 * them. A public function normalises its spec, a synthesise function fills a Synthesis with audio
 * and markers, and finishComposite analyses that audio and wraps it as an Asset. The synthesise
 * functions expect a normalised spec, which makeComposite and synthesisePart both supply. Where
 * randomness is needed, a generator local to the call is seeded from the spec, so the calls share
 * no changing state here.
 */
#include "audio_doctor/engine/CompositeSignals.h"

#include "audio_doctor/engine/AnalysisPipeline.h"
#include "audio_doctor/engine/SignalGenerators.h"
#include "audio_doctor/engine/SignalSynthesis.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

namespace orbantis::audio_doctor
{
namespace
{
// Charge riser.
constexpr double kRiserHarmonicNormPerHarmonic = 0.42;
constexpr double kRiserNoiseWeight = 0.35;
constexpr double kRiserRightToneCut = 0.18;
constexpr double kRiserRightNoiseWeight = 0.28;

// Shot impact.
constexpr double kShotOnsetSeconds = 0.04;
// The two decay floors keep the divisors in the envelopes above zero: a transient of 0 ms still
// gives the crack a decay of 1 ms.
constexpr double kShotMinBodyDecaySeconds = 0.005;
constexpr double kShotMinCrackDecaySeconds = 0.001;
constexpr double kShotPitchDrop = 0.85;
constexpr double kShotPitchDropSeconds = 0.035;
constexpr double kShotOvertoneWeight = 0.36;
constexpr double kShotOvertoneDecayRatio = 0.55;
constexpr double kShotOvertoneRatio = 2.7;
constexpr double kShotBodyWeight = 0.78;
constexpr double kShotCrackWeight = 0.42;
constexpr double kShotClickSeconds = 0.002;
constexpr double kShotClickLevel = 0.65;
constexpr float kShotRightCut = 0.12f;
constexpr float kShotRightCrackWeight = 0.18f;

// Tail decay.
constexpr int kTailPartials = 5;
// The ratios climb in steps of 0.41, so the upper partials are not whole multiples of the
// fundamental.
constexpr double kTailRatios[kTailPartials] = { 1.0, 1.41, 1.82, 2.23, 2.64 };
// Each weight is the one before it times about 0.531, a drop of 5.5 dB per partial.
constexpr double kTailWeights[kTailPartials] = { 1.0, 0.5308844442309884, 0.28183829312644537, 0.14962356560944332, 0.07943282347242814 };
constexpr double kTailMinDecaySeconds = 0.02;
constexpr double kTailGlide = 0.18;
constexpr double kTailMinGlideSeconds = 0.01;
constexpr double kTailMinPartialHz = 10.0;
constexpr double kTailNoiseDecayRatio = 0.72;
constexpr double kTailReflectionSeconds = 0.042;

// Band-limited noise.
constexpr int kBandSines = 36;
constexpr float kBandGain = 3.0f;
constexpr double kBandRightCut = 0.2;

// Harmonic fusion test.
constexpr double kFusionPhaseOffsetB = 0.37;

// Charge-shot-tail event.
constexpr double kEventEarliestShotSeconds = 0.04;
constexpr double kEventShotRoomSeconds = 0.08;
constexpr double kEventShotLengthSeconds = 0.015;
constexpr double kEventTailEndRoomSeconds = 0.02;
constexpr double kEventChargeLeadSeconds = 0.02;
constexpr double kEventMinChargeSeconds = 0.08;
constexpr double kEventMinShotSeconds = 0.35;
constexpr double kEventMinTailSeconds = 0.25;
constexpr double kEventChargeLevelOffsetDb = -4.0;
constexpr double kEventTailLevelOffsetDb = -7.0;
constexpr std::uint32_t kEventChargeSeedOffset = 11;
// The three offsets differ so that the parts of one event start from different seeds and do not
// repeat each other's noise sequence.
constexpr std::uint32_t kEventShotSeedOffset = 23;
constexpr std::uint32_t kEventTailSeedOffset = 37;

// The audio and the markers of one event, before analysis.
struct Synthesis
{
    juce::AudioBuffer<float> buffer;
    std::vector<StageMarker> markers;
};

// The sample grid of a composite signal: m = nearest (rate × seconds) positions, at least
// one sample, position p = i / (m - 1).
struct Grid
{
    // m is declared before n because members are initialised in declaration order and n is
    // computed from m. m may be 0 for a very short signal; n is the length to allocate and loop
    // over.
    std::int64_t m = 0;
    std::int64_t n = 1;

    explicit Grid (const GeneratedSignalSpec& s)
        : m (nearestInteger (s.sampleRate * s.seconds)), n (std::max<std::int64_t> (m, 1))
    {
    }

    double position (std::int64_t i) const noexcept
    {
        // With m at 0 or 1 the division would be by -1 or 0. Otherwise the last sample lands
        // exactly on 1: for m = 5 the positions are 0, 0.25, 0.5, 0.75 and 1.
        return m < 2 ? 0.0 : static_cast<double> (i) / static_cast<double> (m - 1);
    }
};

// Stores left and right (right only on a two-channel buffer) as single precision × g,
// clamped to full scale.
void store (juce::AudioBuffer<float>& buffer, std::int64_t i, double left, double right, float g)
{
    buffer.setSample (0, static_cast<int> (i), clampToFullScale (static_cast<float> (left) * g));

    if (buffer.getNumChannels() > 1)
        buffer.setSample (1, static_cast<int> (i), clampToFullScale (static_cast<float> (right) * g));
}

// Maps the generator's [0, 1) to [-1, 1). Each call advances the generator by one draw, so adding
// or removing a call changes all the noise after it.
double bipolar (juce::Random& random) { return 2.0 * random.nextDouble() - 1.0; }

int offsetSeed (int seed, std::uint32_t offset)
{
    // The sum is taken unsigned because signed overflow is undefined; a seed of 2147483647 plus 11
    // wraps to -2147483638.
    return static_cast<int> (static_cast<std::uint32_t> (seed) + offset);
}

Synthesis synthesiseChargeRiser (const GeneratedSignalSpec& s)
{
    const Grid grid (s);
    auto buffer = makeSilentBuffer (s.channels, grid.n);
    const float g = signalGain (s.levelDb, s.invert);
    const double ratio = s.endHz / std::max (s.startHz, 1.0);
    const int harmonics = s.harmonicCount;
    const double limit = kPartialLimitOfRate * s.sampleRate;
    const auto amplitudes = harmonicAmplitudes<kMaxSignalHarmonics> (harmonics, s.harmonicRolloffDb);
    // Grows with the harmonic count to hold the summed tone down, but never drops below 1, so
    // small counts are not boosted: 2 harmonics give 0.84, raised to 1, and 10 give 4.2.
    const double toneNorm = std::max (kRiserHarmonicNormPerHarmonic * harmonics, 1.0);
    const double w = s.stereoWidth;
    double phase = startPhase (s.phaseDegrees);
    juce::Random random (s.seed);

    for (std::int64_t i = 0; i < grid.n; ++i)
    {
        const double p = grid.position (i);
        const double rise = std::pow (p, s.curve);
        // The sweep is exponential, so equal times cover equal musical intervals: from 100 Hz to
        // 400 Hz, the halfway point is 200 Hz.
        const double f = s.startHz * std::pow (ratio, p);
        // The phase is accumulated rather than computed as frequency times time, which keeps the
        // wave continuous while f changes from sample to sample.
        phase += f * kTwoPi / s.sampleRate;

        double tone = std::sin (phase);

        // The limit is checked against the current f, so upper harmonics drop out one after
        // another as a rising sweep carries them past it.
        for (int k = 2; k <= harmonics && f * k < limit; ++k)
            tone += amplitudes[static_cast<size_t> (k - 1)] * std::sin (k * phase);

        tone /= toneNorm;

        // Swings between 1 - modDepth and 1, so modulation only lowers the level: a depth of 0.4
        // moves between 0.6 and 1.
        const double tremolo = s.modDepth * (0.5 * std::sin (kTwoPi * s.modRateHz * p * s.seconds) + 0.5) + (1.0 - s.modDepth);
        const double noise = bipolar (random) * s.noiseAmount;
        const double left = rise * (tone + kRiserNoiseWeight * noise) * tremolo;
        // The noise enters with the opposite sign to the left channel and scales with the width.
        // At width 0 the right channel therefore carries the full tone and no noise.
        const double right = tremolo * rise * (tone * (1.0 - kRiserRightToneCut * w) - kRiserRightNoiseWeight * w * noise);
        store (buffer, i, left, right, g);
    }

    return { std::move (buffer), {} };
}

Synthesis synthesiseShotImpact (const GeneratedSignalSpec& s)
{
    const Grid grid (s);
    auto buffer = makeSilentBuffer (s.channels, grid.n);
    const float g = signalGain (s.levelDb, s.invert);
    // Kept at or below the last sample so that the loop below runs at least once, even when the
    // signal is shorter than the onset delay. At 48000 Hz the onset is sample 1920.
    const auto onset = std::clamp<std::int64_t> (nearestInteger (kShotOnsetSeconds * s.sampleRate), 0, std::max<std::int64_t> (grid.m - 1, 0));
    const double bodyDecay = std::max (s.bodyDecayMs / 1000.0, kShotMinBodyDecaySeconds);
    const double crackDecay = std::max (s.transientMs / 1000.0, kShotMinCrackDecaySeconds);
    const auto w = static_cast<float> (s.stereoWidth);
    const bool stereo = buffer.getNumChannels() > 1;
    double phase = 0.0;
    juce::Random random (s.seed);

    for (std::int64_t k = 0; k < grid.n - onset; ++k)
    {
        const double t = static_cast<double> (k) / s.sampleRate;
        // The pitch starts at 1.85 times bodyHz and settles towards bodyHz: for 100 Hz it is 185
        // Hz at the onset and about 131 Hz after 35 ms.
        phase += kTwoPi * s.bodyHz * (1.0 + kShotPitchDrop * std::exp (-t / kShotPitchDropSeconds)) / s.sampleRate;

        const double body = std::exp (-t / bodyDecay) * std::sin (phase);
        // Taken from the body's phase, so the overtone follows the same pitch drop, but it fades
        // in 0.55 of the body's decay time.
        const double overtone = kShotOvertoneWeight * std::exp (-t / (kShotOvertoneDecayRatio * bodyDecay)) * std::sin (kShotOvertoneRatio * phase);
        // Drawn once per sample whatever the channel count, so the left channel is the same in
        // mono and in stereo.
        const double crack = std::exp (-t / crackDecay) * bipolar (random) * s.crackAmount;
        // A straight ramp from 0.65 down to 0 over the first 2 ms; at 1 ms it is 0.325.
        const double click = t < kShotClickSeconds ? kShotClickLevel * (1.0 - t / kShotClickSeconds) : 0.0;

        const float left = clampToFullScale (static_cast<float> ((kShotBodyWeight * body + overtone + kShotCrackWeight * crack + click) * g));
        const auto index = static_cast<int> (onset + k);
        buffer.setSample (0, index, left);

        // Built from the left sample after gain and clamping, so g is applied here only to the
        // extra crack; applying it to left again would scale the level twice.
        if (stereo)
            buffer.setSample (1, index, clampToFullScale (left * (1.0f - kShotRightCut * w) + kShotRightCrackWeight * w * g * static_cast<float> (crack)));
    }

    // Taken from the rounded and clamped onset, not from the constant, so the marker matches the
    // sample where the sound begins.
    const double start = static_cast<double> (onset) / s.sampleRate;
    return { std::move (buffer), { { "Shot", start, std::min (start + s.transientMs / 1000.0, s.seconds) } } };
}

Synthesis synthesiseTailDecay (const GeneratedSignalSpec& s)
{
    const Grid grid (s);
    auto buffer = makeSilentBuffer (s.channels, grid.n);
    const float g = signalGain (s.levelDb, s.invert);
    const double decay = std::max (s.decayMs / 1000.0, kTailMinDecaySeconds);
    // Spreads the fall over the whole signal: with a damping of 1 the partials end at 0.82 of
    // their starting frequency, whatever the length, once it is above the 10 ms floor.
    const double glidePerSecond = kTailGlide * s.damping / std::max (s.seconds, kTailMinGlideSeconds);
    const double w = s.stereoWidth;
    double phases[kTailPartials] = {};
    juce::Random random (s.seed);

    for (std::int64_t i = 0; i < grid.n; ++i)
    {
        const double t = static_cast<double> (i) / s.sampleRate;
        const double glide = 1.0 - glidePerSecond * t;
        double partials = 0.0;

        for (int j = 0; j < kTailPartials; ++j)
        {
            // Each partial keeps its own phase because the 10 Hz floor can hold one while the
            // others still glide; a single scaled phase could not express that.
            phases[j] += std::max (kTailRatios[j] * s.fundamentalHz * glide, kTailMinPartialHz) * kTwoPi / s.sampleRate;
            partials += kTailWeights[j] * std::sin (phases[j]);
        }

        const double noise = std::exp (-t / (kTailNoiseDecayRatio * decay)) * bipolar (random) * s.noiseAmount;
        const double envelope = std::exp (-t / decay);
        store (buffer, i, envelope * (0.42 * partials + 0.25 * noise), envelope * (0.4 * partials - 0.24 * w * noise), g);
    }

    // One echo without feedback: descending, each sum reads a sample that has not yet
    // received its own echo.
    const auto delay = static_cast<std::int64_t> (kTailReflectionSeconds * s.sampleRate);
    // The echo is added after store has applied the gain and the clamp, so this amount is relative
    // to the finished samples. Its delay is truncated to whole samples: 1852 at 44100 Hz.
    const auto reflection = static_cast<float> (s.earlyReflectionAmount);

    if (delay < grid.n)
        for (int c = 0; c < buffer.getNumChannels(); ++c)
        {
            float* x = buffer.getWritePointer (c);

            for (std::int64_t i = grid.n - 1; i >= delay; --i)
                x[i] = clampToFullScale (x[i] + reflection * x[i - delay]);
        }

    return { std::move (buffer), { { "Tail", 0.0, s.seconds } } };
}

Synthesis synthesiseBandLimitedNoise (const GeneratedSignalSpec& s)
{
    const Grid grid (s);
    auto buffer = makeSilentBuffer (s.channels, grid.n);
    const float g = signalGain (s.levelDb, s.invert);
    const double low = s.noiseBandLowHz < kMinFundamentalHz ? kMinFundamentalHz : std::min (s.noiseBandLowHz, kMaxFundamentalOfRate * s.sampleRate);
    // An upper edge below or too near the lower one is moved to 1 Hz above it: with low at 500, a
    // requested 300 becomes 501.
    const double high = s.noiseBandHighHz < low + 1.0 ? low + 1.0 : std::min (s.noiseBandHighHz, kPartialLimitOfRate * s.sampleRate);
    const auto rightGain = static_cast<float> (1.0 - kBandRightCut * s.stereoWidth);
    const bool stereo = buffer.getNumChannels() > 1;

    double increments[kBandSines];
    double phases[kBandSines];
    juce::Random random (s.seed);

    for (int j = 0; j < kBandSines; ++j)
    {
        // The sines are spaced by equal ratios from low to high, both included: 100 Hz to 3200 Hz
        // is five octaves in 35 steps, so every seventh sine is an octave up.
        const double f = low * std::pow (high / low, j / static_cast<double> (kBandSines - 1));
        increments[j] = kTwoPi * f / s.sampleRate;
        // Random starting phases keep the sines from lining up into one peak at the start. This is
        // the only use of the seed; the sample loop draws nothing.
        phases[j] = kTwoPi * random.nextDouble();
    }

    for (std::int64_t i = 0; i < grid.n; ++i)
    {
        double sum = 0.0;

        for (int j = 0; j < kBandSines; ++j)
        {
            phases[j] += increments[j];
            sum += std::sin (phases[j]);
        }

        const double fade = edgeFade (grid.position (i));
        // The mean of 36 sines with unrelated phases is small, about 0.118 RMS, and the gain of 3
        // brings it to about 0.35 before fade and level. Chance peaks can still pass full scale,
        // hence the clamp.
        const float left = clampToFullScale (kBandGain * g * static_cast<float> (fade * sum / kBandSines));
        buffer.setSample (0, static_cast<int> (i), left);

        // The right channel is a scaled copy of the left, so the width changes its level and not
        // its content: a width of 1 gives 0.8.
        if (stereo)
            buffer.setSample (1, static_cast<int> (i), left * rightGain);
    }

    return { std::move (buffer), {} };
}

Synthesis synthesiseHarmonicFusionTest (const GeneratedSignalSpec& s)
{
    const Grid grid (s);
    auto buffer = makeSilentBuffer (s.channels, grid.n);
    const float g = signalGain (s.levelDb, s.invert);
    const double fa = s.fundamentalAHz;
    // 1200 cents make an octave, so a detune of 100 raises the second series by a factor of about
    // 1.0595.
    const double fb = s.fundamentalBHz * std::pow (2.0, s.detuneCents / 1200.0);
    const double limit = kPartialLimitOfRate * s.sampleRate;
    const auto amplitudes = harmonicAmplitudes<kMaxSignalHarmonics> (s.harmonicCount, s.harmonicRolloffDb);
    const double v = s.overlapAmount;

    // The partials of each series that lie below the limit: angular rate and amplitude.
    struct Partial
    {
        double rate;
        double amplitude;
    };

    std::vector<Partial> partialsA, partialsB;

    for (int k = 1; k <= s.harmonicCount; ++k)
    {
        const double amplitude = amplitudes[static_cast<size_t> (k - 1)];

        // Each series is tested on its own, so the higher one may keep fewer partials. Filtering
        // here, once, is possible because these frequencies stay fixed.
        if (fa * k < limit)
            partialsA.push_back ({ kTwoPi * fa * k, amplitude });

        if (fb * k < limit)
            partialsB.push_back ({ kTwoPi * fb * k, amplitude });
    }

    for (std::int64_t i = 0; i < grid.n; ++i)
    {
        const double t = static_cast<double> (i) / s.sampleRate;
        double a = 0.0;
        double b = 0.0;

        for (const auto& partial : partialsA)
            a += partial.amplitude * std::sin (partial.rate * t);

        // The constant offset, in radians, keeps the two series from starting in step even when
        // their fundamentals are equal.
        for (const auto& partial : partialsB)
            b += partial.amplitude * std::sin (partial.rate * t + kFusionPhaseOffsetB);

        // The overlap shapes the left channel only: at 0 it holds just the first series, at 1 it
        // holds 0.65 a + b. The right channel mixes both in fixed proportions.
        store (buffer, i, 0.35 * (a * (1.0 - 0.35 * v) + b * v), 0.28 * (0.78 * a + 1.05 * b), g);
    }

    return { std::move (buffer), {} };
}

// Adds a part into the event from startSec on, clamping every sum to full scale.
void mixPart (juce::AudioBuffer<float>& event, const juce::AudioBuffer<float>& part, double startSec, double sampleRate, float gain)
{
    const std::int64_t eventLength = event.getNumSamples();
    // start may equal the event's length, in which case count is 0 and nothing is mixed. A part
    // that runs past the end is cut there.
    const auto start = std::clamp<std::int64_t> (nearestInteger (startSec * sampleRate), 0, eventLength);
    const auto count = std::min<std::int64_t> (eventLength - start, part.getNumSamples());
    const int channels = std::min (event.getNumChannels(), part.getNumChannels());

    for (int c = 0; c < channels; ++c)
    {
        float* target = event.getWritePointer (c, static_cast<int> (start));
        const float* source = part.getReadPointer (c);

        // Clamping at each sum makes the mixing order matter once a peak is reached: 0.9 + 0.4 is
        // held at 1.0, and a following -0.5 leaves 0.5 where the plain sum is 0.8.
        for (std::int64_t j = 0; j < count; ++j)
            target[j] = clampToFullScale (target[j] + source[j] * gain);
    }
}

// Works on its own copy of the event's spec, so the changes for one part do not reach the next.
// They are made before normalising, so that the new length, level and seed pass through it too.
Synthesis synthesisePart (GeneratedSignalSpec part, const char* type, double seconds, double levelOffsetDb, std::uint32_t seedOffset,
                          Synthesis (*synthesise) (const GeneratedSignalSpec&))
{
    part.type = type;
    part.seconds = seconds;
    part.levelDb += levelOffsetDb;
    part.seed = offsetSeed (part.seed, seedOffset);
    return synthesise (normaliseGeneratedSignalSpec (std::move (part)));
}

Asset finishComposite (const GeneratedSignalSpec& s, const char* typeId, Synthesis synthesis)
{
    Asset asset;
    asset.sampleRate = s.sampleRate;
    asset.buffer = std::move (synthesis.buffer);
    // Runs once the buffer and sample rate are in place, and before the asset is moved into
    // finaliseGeneratedAsset.
    refreshAnalysis (asset);
    return finaliseGeneratedAsset (std::move (asset), s, juce::String (typeId) + " " + s.preset, std::move (synthesis.markers));
}

Asset makeComposite (GeneratedSignalSpec spec, const char* typeId, Synthesis (*synthesise) (const GeneratedSignalSpec&))
{
    // The same normalised spec drives the synthesis and goes into the finished asset, so the two
    // cannot disagree.
    const auto s = normaliseGeneratedSignalSpec (std::move (spec));
    return finishComposite (s, typeId, synthesise (s));
}
} // namespace

// In these five wrappers the type text is used only for the asset's name; the spec's own type
// field is not set from it.
Asset makeChargeRiserAsset (GeneratedSignalSpec spec) { return makeComposite (std::move (spec), "charge_riser", synthesiseChargeRiser); }
Asset makeShotImpactAsset (GeneratedSignalSpec spec) { return makeComposite (std::move (spec), "shot_impact", synthesiseShotImpact); }
Asset makeTailDecayAsset (GeneratedSignalSpec spec) { return makeComposite (std::move (spec), "tail_decay", synthesiseTailDecay); }
Asset makeBandLimitedNoiseAsset (GeneratedSignalSpec spec) { return makeComposite (std::move (spec), "band_limited_noise", synthesiseBandLimitedNoise); }
Asset makeHarmonicFusionTestAsset (GeneratedSignalSpec spec) { return makeComposite (std::move (spec), "harmonic_fusion_test", synthesiseHarmonicFusionTest); }

Asset makeChargeShotTailEventAsset (GeneratedSignalSpec spec)
{
    auto s = normaliseGeneratedSignalSpec (std::move (spec));

    // The times are settled in a fixed order, since each limit depends on an earlier result:
    // length, then shot, then tail and charge. For a length of 2 s, a shot at 1.0, a tail at 0.9
    // and a charge at 0.99 become 1.0, 1.015 and 0.98.
    const double length = std::max (s.seconds, s.tailStartSec + kEventTailRoomSeconds);
    const double shot = s.shotTimeSec < kEventEarliestShotSeconds ? kEventEarliestShotSeconds
                                                                  : std::min (s.shotTimeSec, length - kEventShotRoomSeconds);
    const double tail = s.tailStartSec < shot + kEventShotLengthSeconds ? shot + kEventShotLengthSeconds
                                                                        : std::min (s.tailStartSec, length - kEventTailEndRoomSeconds);
    const double charge = s.chargeStartSec < 0.0 ? 0.0 : std::min (s.chargeStartSec, shot - kEventChargeLeadSeconds);
    // Set before the spec is handed on, so the finished asset is described by the length actually
    // built.
    s.seconds = length;

    // Only the parts' audio is used, so they are synthesised without being analysed.
    const auto chargePart = synthesisePart (s, "charge_riser", std::max (shot - charge, kEventMinChargeSeconds),
                                            kEventChargeLevelOffsetDb, kEventChargeSeedOffset, synthesiseChargeRiser);
    // The minimum lengths can make a part longer than its stage. mixPart then overlaps it with the
    // next stage or cuts it at the event's end.
    const auto shotPart = synthesisePart (s, "shot_impact", std::max (length - shot, kEventMinShotSeconds),
                                          0.0, kEventShotSeedOffset, synthesiseShotImpact);
    const auto tailPart = synthesisePart (s, "tail_decay", std::max (length - tail, kEventMinTailSeconds),
                                          kEventTailLevelOffsetDb, kEventTailSeedOffset, synthesiseTailDecay);

    Synthesis event;
    event.buffer = makeSilentBuffer (s.channels, std::max<std::int64_t> (1, nearestInteger (s.sampleRate * length)));
    // The spec's level and inversion are already in each part's samples, so neither is applied
    // again here. The stage balance scales the charge alone.
    mixPart (event.buffer, chargePart.buffer, charge, s.sampleRate, static_cast<float> (s.stageBalance));
    mixPart (event.buffer, shotPart.buffer, shot, s.sampleRate, 1.0f);
    mixPart (event.buffer, tailPart.buffer, tail, s.sampleRate, 1.0f);
    // The parts' own markers are dropped because their times count from the start of each part.
    // These count from the start of the event, and each stage ends where the next begins.
    event.markers = { { "Charge", charge, shot }, { "Shot", shot, tail }, { "Tail", tail, length } };

    return finishComposite (s, "cst_event", std::move (event));
}
} // namespace orbantis::audio_doctor
