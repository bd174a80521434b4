// K-weighted momentary, short-term and integrated loudness of the analysis pair.
#include "ProcessorHarness.h"

#include <gtest/gtest.h>

namespace orbantis
{
namespace
{
using test::ProcessorHarness;

TEST (Loudness, StereoSineReadsItsLoudnessOnAllThreeMeters)
{
    // A stereo sine at L dBFS peak: -3.01 dB for its RMS, +3.01 dB for two channels, +0.66 dB of
    // K-weighting at 1 kHz and the -0.691 offset.
    const struct { double rate; double levelDbfs; double seconds; float expected; float tolerance; } cases[] = {
        { 48000.0, -23.0, 10.0, -23.0f, 0.1f },
        { 48000.0, -20.0, 4.0, -20.03f, 0.05f },
        { 44100.0, -20.0, 4.0, -20.03f, 0.05f },
        { 96000.0, -20.0, 4.0, -20.03f, 0.05f },
        { 192000.0, -20.0, 4.0, -20.03f, 0.05f },
    };

    for (const auto& c : cases)
    {
        ProcessorHarness harness (c.rate, 512);
        harness.feedSeconds (c.seconds, harness.sine (1000.0, c.levelDbfs));
        const auto& p = *harness.processor;
        EXPECT_NEAR (p.momentaryLufs.load(), c.expected, c.tolerance) << c.rate << " Hz, " << c.levelDbfs << " dBFS";
        EXPECT_NEAR (p.shortTermLufs.load(), c.expected, c.tolerance) << c.rate << " Hz, " << c.levelDbfs << " dBFS";
        EXPECT_NEAR (p.integratedLufs.load(), c.expected, c.tolerance) << c.rate << " Hz, " << c.levelDbfs << " dBFS";
    }
}

// A burst half as long as a window reads 3.01 dB below the steady tone: the windows are 0.4 s and
// 3 s long at every rate.
TEST (Loudness, WindowsAreFourTenthsAndThreeSecondsAtEveryRate)
{
    for (const double rate : { 44100.0, 48000.0, 96000.0, 192000.0 })
    {
        const struct { double burstSeconds; bool momentary; } windows[] = { { 0.2, true }, { 1.5, false } };

        for (const auto& w : windows)
        {
            ProcessorHarness harness (rate, 100);
            const auto tone = harness.sine (1000.0, -20.0);
            harness.feedSeconds (4.0, ProcessorHarness::silence());
            harness.feedSeconds (w.burstSeconds, tone);

            const auto& p = *harness.processor;
            const float value = w.momentary ? p.momentaryLufs.load() : p.shortTermLufs.load();
            EXPECT_NEAR (value, -20.03f - 3.01f, 0.05f) << rate << " Hz, " << (w.momentary ? "momentary" : "short-term");
        }
    }
}

TEST (Loudness, MomentaryStaysSteadyAcrossTheRingsWrap)
{
    ProcessorHarness harness (48000.0, 480);
    const auto tone = harness.sine (1000.0, -20.0);
    harness.feedSeconds (1.0, tone);
    float lowest = 0.0f, highest = -100.0f;

    for (int block = 0; block < 2000; ++block)  // 20 s: many passes of the energy ring
    {
        harness.feed (480, tone);
        const float m = harness.processor->momentaryLufs.load();
        lowest = std::min (lowest, m);
        highest = std::max (highest, m);
    }

    EXPECT_NEAR (lowest, -20.03f, 0.01f);
    EXPECT_NEAR (highest, -20.03f, 0.01f);
}

TEST (Loudness, SilenceNeitherChangesTheIntegratedValueNorReadsAboveTheFloor)
{
    ProcessorHarness harness (48000.0, 480);
    auto& p = *harness.processor;

    harness.feedSeconds (4.8, ProcessorHarness::silence());  // whole gating blocks, so none straddles the tone's edges
    EXPECT_EQ (p.integratedLufs.load(), -70.0f);
    EXPECT_EQ (p.momentaryLufs.load(), -70.0f);

    harness.feedSeconds (60.0, harness.sine (1000.0, -23.0));
    const float afterSignal = p.integratedLufs.load();
    EXPECT_NEAR (afterSignal, -23.03f, 0.05f);

    harness.feedSeconds (60.0, ProcessorHarness::silence());
    EXPECT_NEAR (p.integratedLufs.load(), afterSignal, 0.005f);
    EXPECT_EQ (p.momentaryLufs.load(), -70.0f);
    EXPECT_EQ (p.shortTermLufs.load(), -70.0f);
}

TEST (Loudness, RelativeGateIgnoresPassagesMoreThanTenLuBelow)
{
    ProcessorHarness harness (48000.0, 480);
    harness.feedSeconds (20.0, harness.sine (1000.0, -20.0));
    harness.feedSeconds (20.0, harness.sine (1000.0, -45.0));  // below the relative gate: ignored
    EXPECT_NEAR (harness.processor->integratedLufs.load(), -20.03f, 0.02f);

    harness.feedSeconds (20.0, harness.sine (1000.0, -26.0));  // above it: averaged in by power
    const double expected = 10.0 * std::log10 ((std::pow (10.0, -2.003) + std::pow (10.0, -2.603)) / 2.0);
    EXPECT_NEAR (harness.processor->integratedLufs.load(), expected, 0.03);
}

// More than 8192 gating blocks (about 55 minutes at 0.4 s each): the measurement goes on. Run at a
// low rate with one gating block per processed block, each block holding whole periods of the tone,
// so the hour passes in about a second.
TEST (Loudness, IntegratedKeepsMeasuringPastTheFirst8192GatingBlocks)
{
    constexpr double rate = 8000.0;
    constexpr int blockSize = 3200;  // 0.4 s: one gating block per block
    ProcessorHarness harness (rate, blockSize);
    auto& p = *harness.processor;

    harness.feedRepeatedly (harness.makeBlock (harness.sine (500.0, -30.0)), 8300);
    const double quiet = p.integratedLufs.load();
    EXPECT_EQ (p.getGatingBlockCount(), 8300);

    harness.feedRepeatedly (harness.makeBlock (harness.sine (500.0, -20.0)), 2000);
    const double loud = p.momentaryLufs.load();
    EXPECT_EQ (p.getGatingBlockCount(), 10300);
    EXPECT_NEAR (loud - quiet, 10.0, 0.01);

    const double expected = 10.0 * std::log10 ((8300.0 * std::pow (10.0, quiet / 10.0) + 2000.0 * std::pow (10.0, loud / 10.0)) / 10300.0);
    EXPECT_NEAR (p.integratedLufs.load(), expected, 0.01);
}
} // namespace
} // namespace orbantis
