#include "audio_doctor/engine/TransferAnalysis.h"
#include "audio_doctor/engine/TestSignals.h"

#include <gtest/gtest.h>

namespace orbantis::audio_doctor
{
namespace
{
constexpr double kRate = 48000.0;

juce::AudioBuffer<float> delayed (const juce::AudioBuffer<float>& source, int delaySamples)
{
    return test::makeBuffer (source.getNumChannels(), source.getNumSamples(), [&] (int c, int i)
                             {
                                 const int from = i - delaySamples;
                                 return from >= 0 && from < source.getNumSamples() ? source.getSample (c, from) : 0.0f;
                             });
}

TEST (TransferGroupDelay, DelayedCopyReadsItsDelayAtEveryFrequency)
{
    constexpr int length = 20 * 48000;

    // One click per 16384 samples, so that every analysed frame holds exactly one of them
    // well inside its window: the cross spectrum then carries nothing but the delay.
    const auto clicks = test::makeBuffer (2, length, [] (int, int i) { return (i % 16384) == 4096 ? 1.0f : 0.0f; });
    const auto noise = test::makeNoise (2, length, 0.5f, 21);
    const auto pink = test::makePinkNoise (2, 3 * 48000, 0.5f, 23);

    // A single frame with one click in it, for delays beyond the plotted range.
    const auto click = test::makeBuffer (2, 16384, [] (int, int i) { return i == 6000 ? 1.0f : 0.0f; });

    struct Case
    {
        const char* name;
        const juce::AudioBuffer<float>& reference;
        int delaySamples;
        float expectedMs;
        float pointToleranceMs;
        float meanToleranceMs;
    };

    const Case cases[] = {
        { "identical noise", noise, 0, 0.0f, 1.0e-3f, 1.0e-4f },
        { "clicks 48 samples late", clicks, 48, 1.0f, 0.05f, 0.01f },
        // The frames are taken again moved by the bulk delay and each point is the phase slope
        // fitted over its nine bins: a pure delay reads the same at every frequency.
        { "noise 48 samples late", noise, 48, 1.0f, 0.01f, 0.001f },
        { "pink noise of 3 s 480 samples late", pink, 480, 10.0f, 0.1f, 0.02f },
        { "click 100 ms late", click, 4800, 80.0f, 0.0f, 0.0f },   // clamped to the range
        { "click 25 ms early", click, -1200, -20.0f, 0.0f, 0.0f },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto curve = computeTransferGroupDelay (c.reference, delayed (c.reference, c.delaySamples), kRate);
        ASSERT_GT (curve.size(), 700u);   // every step below 20 kHz passes the gates for these signals
        EXPECT_GE (curve.front().x, 20.0f);
        EXPECT_LE (curve.back().x, 20000.0f);

        double sum = 0.0;

        for (const auto& p : curve)
        {
            ASSERT_NEAR (p.y, c.expectedMs, c.pointToleranceMs) << "at " << p.x << " Hz";
            sum += p.y;
        }

        EXPECT_NEAR (sum / static_cast<double> (curve.size()), c.expectedMs, c.meanToleranceMs);
    }
}

TEST (TransferGroupDelay, NeedsARateAndOneFullFrame)
{
    const auto noise = test::makeNoise (2, 16384, 0.5f, 22);
    EXPECT_TRUE (computeTransferGroupDelay (test::makeNoise (2, 16383, 0.5f, 22), noise, kRate).empty());
    EXPECT_TRUE (computeTransferGroupDelay (noise, noise, 0.0).empty());
    EXPECT_FALSE (computeTransferGroupDelay (noise, noise, kRate).empty());
}

TEST (ApparentAttenuation, SubtractsTheInterpolatedReference)
{
    const std::vector<PlotPoint> reference { { 0.0f, -20.0f }, { 1.0f, -10.0f }, { 2.0f, -90.0f } };

    struct Case
    {
        const char* name;
        std::vector<PlotPoint> target;
        std::vector<PlotPoint> expected;
    };

    const Case cases[] = {
        { "interpolated inside the span", { { 0.5f, -18.0f }, { 1.0f, -16.0f } }, { { 0.5f, -3.0f }, { 1.0f, -6.0f } } },
        { "first reference time taken as is", { { 0.0f, -26.0f } }, { { 0.0f, -6.0f } } },
        { "outside the span skipped", { { -0.5f, -10.0f }, { 2.5f, -10.0f } }, {} },
        { "both near silence dropped", { { 2.0f, -120.0f }, { 1.9f, -80.0f } }, {} },
        { "only one near silence kept", { { 2.0f, -50.0f } }, { { 2.0f, 40.0f } } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto curve = computeApparentAttenuationCurve (reference, c.target);
        ASSERT_EQ (curve.size(), c.expected.size());

        for (size_t i = 0; i < curve.size(); ++i)
        {
            EXPECT_FLOAT_EQ (curve[i].x, c.expected[i].x);
            EXPECT_NEAR (curve[i].y, c.expected[i].y, 1.0e-4f);
        }
    }

    EXPECT_TRUE (computeApparentAttenuationCurve ({}, reference).empty());
    EXPECT_TRUE (computeApparentAttenuationCurve (reference, {}).empty());
}
} // namespace
} // namespace orbantis::audio_doctor
