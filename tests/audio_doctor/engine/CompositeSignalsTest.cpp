/*
 * Renders signals by type name and checks their samples, their stage markers and the settings
 * handed back with them. The three-stage event is rebuilt from its separate parts and compared bit
 * for bit; other cases change a field or two and compare two renders, which shows what a field
 * affects and what it leaves alone. Expected sample indices are seconds times 48000, so they rely
 * on that being the default rate.
 */
#include "audio_doctor/engine/CompositeSignals.h"
#include "audio_doctor/engine/SignalGenerators.h"

#include <gtest/gtest.h>

#include <cmath>

namespace orbantis::audio_doctor
{
namespace
{
constexpr double kRate = 48000.0;

// Sets the type alone; the literal times, counts and levels expected below therefore depend on the
// defaults of the other fields.
GeneratedSignalSpec specOf (const char* type)
{
    GeneratedSignalSpec spec;
    spec.type = type;
    return spec;
}

// Compares bits, so +0.0 and -0.0 differ and no rounding is forgiven. Lengths are checked first,
// which stops memcmp reading past the shorter buffer.
bool sameChannel (const juce::AudioBuffer<float>& a, int channelA, const juce::AudioBuffer<float>& b, int channelB)
{
    return a.getNumSamples() == b.getNumSamples()
        && std::memcmp (a.getReadPointer (channelA), b.getReadPointer (channelB), sizeof (float) * static_cast<size_t> (a.getNumSamples())) == 0;
}

void expectMarker (const StageMarker& marker, const char* label, double startSec, double endSec)
{
    EXPECT_EQ (marker.label, label);
    EXPECT_NEAR (marker.startSec, startSec, 1.0e-9) << label;
    EXPECT_NEAR (marker.endSec, endSec, 1.0e-9) << label;
}

TEST (ChargeShotTailEvent, DefaultEventMixesItsThreeSeededParts)
{
    const auto event = makeGeneratedSignalAsset (specOf ("cst_event"));
    ASSERT_EQ (event.buffer.getNumSamples(), 96000);
    ASSERT_EQ (event.stageMarkers.size(), 3u);
    expectMarker (event.stageMarkers[0], "Charge", 0.0, 0.82);
    expectMarker (event.stageMarkers[1], "Shot", 0.82, 0.92);
    expectMarker (event.stageMarkers[2], "Tail", 0.92, 2.0);
    EXPECT_EQ (event.generatedSignalSpec.seconds, 2.0);

    // The parts as the public generators make them, mixed by hand.
    struct Part
    {
        const char* type;
        double seconds, levelDb, startSec;
        int seed;
    };

    // The shot and tail parts run to the end of the 2 s event: 2.0 - 0.82 = 1.18 and 2.0 - 0.92 =
    // 1.08. Levels and seeds must equal those the event gives its parts, or the bitwise comparison
    // fails.
    const Part parts[] = { { "charge_riser", 0.82, -10.0, 0.0, 44315 }, { "shot_impact", 1.18, -6.0, 0.82, 44327 }, { "tail_decay", 1.08, -13.0, 0.92, 44341 } };
    juce::AudioBuffer<float> expected (2, 96000);
    expected.clear();

    for (const auto& part : parts)
    {
        auto spec = specOf (part.type);
        spec.seconds = part.seconds;
        spec.levelDb = part.levelDb;
        spec.seed = part.seed;
        const auto asset = makeGeneratedSignalAsset (spec);
        // Rounds because 0.82 has no exact binary form; truncating a product just under 39360
        // would shift the part by one sample.
        const int start = static_cast<int> (std::llround (part.startSec * kRate));
        const int count = std::min (96000 - start, asset.buffer.getNumSamples());

        // Clamps after each addition, in table order. Shot and tail overlap from sample 44160,
        // where this can matter: 0.8 + 0.5 - 0.4 gives 0.6 when clamped at each step, but 0.9 when
        // clamped once at the end.
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < count; ++i)
                expected.setSample (c, start + i, juce::jlimit (-1.0f, 1.0f, expected.getSample (c, start + i) + asset.buffer.getSample (c, i)));
    }

    EXPECT_TRUE (sameChannel (event.buffer, 0, expected, 0));
    EXPECT_TRUE (sameChannel (event.buffer, 1, expected, 1));
}

TEST (ChargeShotTailEvent, StageTimesShapeTheEvent)
{
    auto late = specOf ("cst_event");
    late.tailStartSec = 5.0;
    // The event grows to hold a late tail: 5.0 + 0.35 = 5.35 s, or 256800 samples.
    const auto lateEvent = makeGeneratedSignalAsset (late);
    EXPECT_EQ (lateEvent.buffer.getNumSamples(), 256800);
    EXPECT_NEAR (lateEvent.generatedSignalSpec.seconds, 5.35, 1.0e-12);
    expectMarker (lateEvent.stageMarkers[2], "Tail", 5.0, 5.35);

    auto early = specOf ("cst_event");
    early.shotTimeSec = 0.0;
    const auto earlyEvent = makeGeneratedSignalAsset (early);
    // A shot asked for at 0 s moves to 0.04 s, so the charge keeps some length. The tail start
    // stays at 0.92 s and still ends the shot.
    expectMarker (earlyEvent.stageMarkers[0], "Charge", 0.0, 0.04);
    expectMarker (earlyEvent.stageMarkers[1], "Shot", 0.04, 0.92);

    auto balanced = specOf ("cst_event");
    balanced.stageBalance = 0.0;
    const auto silentCharge = makeGeneratedSignalAsset (balanced);
    EXPECT_EQ (silentCharge.buffer.getMagnitude (0, 39360), 0.0f);   // up to the shot's onset
    EXPECT_GT (silentCharge.buffer.getMagnitude (39360, 96000 - 39360), 0.1f);
}

TEST (ChargeShotTailEvent, ExtremeTimesCannotAskForAnOversizedBuffer)
{
    // Converting NaN, infinity or 1e300 to int is undefined, so times must be bounded before a
    // sample count is made from them. The limit checked is 120 s, or 960000 samples at this rate.
    for (const double tailStart : { 1.0e9, 1.0e300, std::numeric_limits<double>::infinity(), std::numeric_limits<double>::quiet_NaN() })
    {
        auto spec = specOf ("cst_event");
        spec.sampleRate = 8000.0;
        spec.tailStartSec = tailStart;
        spec.shotTimeSec = tailStart;
        spec.chargeStartSec = tailStart;
        const auto event = makeGeneratedSignalAsset (spec);
        EXPECT_LE (event.buffer.getNumSamples(), 120 * 8000) << tailStart;
        // Also rules out a NaN duration, since NaN never equals itself.
        EXPECT_EQ (event.analysisSummary.durationSeconds, event.generatedSignalSpec.seconds);
    }
}

TEST (ShotImpact, StartsFortyMillisecondsInAndWidensWithStereoWidth)
{
    const auto shot = makeGeneratedSignalAsset (specOf ("shot_impact"));
    EXPECT_EQ (shot.buffer.getMagnitude (0, 1920), 0.0f);
    EXPECT_GT (std::abs (shot.buffer.getSample (0, 1920)), 0.3f);   // the click
    ASSERT_EQ (shot.stageMarkers.size(), 1u);
    expectMarker (shot.stageMarkers[0], "Shot", 0.04, 0.095);
    EXPECT_FALSE (sameChannel (shot.buffer, 0, shot.buffer, 1));

    auto narrow = specOf ("shot_impact");
    narrow.stereoWidth = 0.0;
    const auto narrowShot = makeGeneratedSignalAsset (narrow);
    EXPECT_TRUE (sameChannel (narrowShot.buffer, 0, narrowShot.buffer, 1));
    // Width acts on the right channel only; the left keeps the same bits.
    EXPECT_TRUE (sameChannel (narrowShot.buffer, 0, shot.buffer, 0));
}

TEST (TailDecay, EarlyReflectionAddsOneEchoWithoutFeedback)
{
    auto dry = specOf ("tail_decay");
    dry.earlyReflectionAmount = 0.0;
    auto echo = dry;
    echo.earlyReflectionAmount = 1.0;
    const auto& x = makeGeneratedSignalAsset (dry).buffer;
    const auto echoed = makeGeneratedSignalAsset (echo);
    const auto& y = echoed.buffer;
    constexpr int kDelay = 2016;

    ASSERT_EQ (echoed.stageMarkers.size(), 1u);
    expectMarker (echoed.stageMarkers[0], "Tail", 0.0, 2.0);

    for (int c = 0; c < 2; ++c)
    {
        for (int i = 0; i < kDelay; ++i)
            ASSERT_EQ (y.getSample (c, i), x.getSample (c, i)) << "index " << i;

        // The delayed term comes from the dry signal, not from y. With feedback, sample 4032 would
        // also carry x[0]; here it is x[4032] + x[2016].
        for (int i = kDelay; i < x.getNumSamples(); ++i)
            ASSERT_EQ (y.getSample (c, i), juce::jlimit (-1.0f, 1.0f, x.getSample (c, i) + x.getSample (c, i - kDelay))) << "index " << i;
    }
}

TEST (ChargeRiser, RisesFromSilenceAndKeepsNoiseOffTheRightAtZeroWidth)
{
    auto spec = specOf ("charge_riser");
    spec.stereoWidth = 0.0;
    auto reseeded = spec;
    reseeded.seed = 99;
    const auto& a = makeGeneratedSignalAsset (spec).buffer;
    const auto& b = makeGeneratedSignalAsset (reseeded).buffer;

    EXPECT_EQ (a.getSample (0, 0), 0.0f);
    EXPECT_EQ (a.getSample (1, 0), 0.0f);
    EXPECT_LT (a.getRMSLevel (0, 0, 9600), a.getRMSLevel (0, 86400, 9600));
    // Equal right channels under two seeds show that no seeded noise reaches that side at zero
    // width.
    EXPECT_TRUE (sameChannel (a, 1, b, 1));
    EXPECT_FALSE (sameChannel (a, 0, b, 0));
}

TEST (BandLimitedNoise, KeepsItsBandInsideTheRateAndFadesBothEnds)
{
    auto high = specOf ("band_limited_noise");
    high.noiseBandLowHz = 30000.0;
    auto explicitBand = specOf ("band_limited_noise");
    explicitBand.noiseBandLowHz = 21600.0;
    explicitBand.noiseBandHighHz = 21601.0;
    const auto& x = makeGeneratedSignalAsset (high).buffer;

    // 30000 Hz lies above the 24000 Hz Nyquist limit. The low edge is pulled down to 21600 Hz,
    // 0.45 of the rate, and the high edge is kept 1 Hz above it, hence the match with the explicit
    // band.
    EXPECT_TRUE (sameChannel (x, 0, makeGeneratedSignalAsset (explicitBand).buffer, 0));
    EXPECT_EQ (x.getSample (0, 0), 0.0f);
    EXPECT_EQ (x.getSample (0, x.getNumSamples() - 1), 0.0f);
    EXPECT_FLOAT_EQ (x.getSample (1, 5000), x.getSample (0, 5000) * static_cast<float> (1.0 - 0.2 * 0.35));
}

TEST (HarmonicFusionTest, DetunesAndOverlapsItsTwoSeries)
{
    auto octave = specOf ("harmonic_fusion_test");
    octave.detuneCents = 1200.0;
    auto doubled = specOf ("harmonic_fusion_test");
    doubled.fundamentalBHz = 660.0;
    const auto& a = makeGeneratedSignalAsset (octave).buffer;
    const auto& b = makeGeneratedSignalAsset (doubled).buffer;
    // 1200 cents is an octave, a ratio of 2, so the detuned default series B must match one set to
    // 660 Hz. Changing the default fundamental or detune breaks this.
    EXPECT_TRUE (sameChannel (a, 0, b, 0));
    EXPECT_TRUE (sameChannel (a, 1, b, 1));

    // Without overlap the left channel carries series A alone.
    auto onlyA = specOf ("harmonic_fusion_test");
    onlyA.overlapAmount = 0.0;
    auto otherB = onlyA;
    otherB.fundamentalBHz = 410.0;
    const auto& c = makeGeneratedSignalAsset (onlyA).buffer;
    const auto& d = makeGeneratedSignalAsset (otherB).buffer;
    EXPECT_TRUE (sameChannel (c, 0, d, 0));
    EXPECT_FALSE (sameChannel (c, 1, d, 1));
}
} // namespace
} // namespace orbantis::audio_doctor
