// The processor's true peaks: 4x oversampled block peaks per ITU-R BS.1770-4 Annex 2, published
// beside the sample peaks.
#include "ProcessorHarness.h"

#include "app/core/TruePeakMeter.h"

#include <gtest/gtest.h>

namespace orbantis
{
namespace
{
using test::ProcessorHarness;

// A sine of the given peak level at the sample rate / divisor, starting at a phase (degrees).
ProcessorHarness::Signal sineAt (double divisor, double phaseDegrees, double levelDb)
{
    // The level is a decibel figure: -6 dB gives an amplitude of about 0.501.
    const double amplitude = std::pow (10.0, levelDb / 20.0);
    const double step = juce::MathConstants<double>::twoPi / divisor;
    const double phase = juce::degreesToRadians (phaseDegrees);
    // Captures by value, so the signal stays usable after this function's locals are gone. The
    // first argument is ignored, so left and right get the same sine.
    return [=] (int, std::int64_t index) { return (float) (amplitude * std::sin (step * (double) index + phase)); };
}

TEST (TruePeak, FindsThePeaksBetweenTheSamplesOfHighSines)
{
    // Each sine's crest falls between two samples: the sample peak under-reads by up to 3 dB.
    const struct { double divisor, phaseDegrees, samplePeakDb; } sines[] = {
        { 4.0, 45.0, -9.03 },
        { 6.0, 60.0, -7.25 },
        { 8.0, 67.5, -6.69 },
    };

    for (const auto rate : { 44100.0, 48000.0, 96000.0 })
    {
        for (const auto& sine : sines)
        {
            ProcessorHarness harness (rate, 512);
            harness.feedSeconds (0.5, sineAt (sine.divisor, sine.phaseDegrees, -6.0));
            const auto& p = *harness.processor;
            const auto label = juce::String (rate) + " Hz, fs/" + juce::String (sine.divisor);

            for (const auto* truePeak : { &p.truePeakLeftDb, &p.truePeakRightDb })
            {
                // The lower bound sits above all three sample peaks, the highest being -6.69 dB,
                // so a meter that merely repeated the sample peak would fail for every sine.
                EXPECT_GE (truePeak->load(), -6.4f) << label;
                EXPECT_LE (truePeak->load(), -5.8f) << label;
            }

            // Proves the chosen phase really misses the crest. At fs/4 from 45 degrees the samples
            // fall at 45, 135, 225 and 315 degrees, all 0.707 of the amplitude, so -6 dB reads
            // about 3 dB lower. At fs/6 from 60 degrees the factor is 0.866, or -1.25 dB.
            EXPECT_NEAR (p.peakLeftDb.load(), sine.samplePeakDb, 0.05) << label;
        }
    }
}

TEST (TruePeak, FullScaleSineReadsZeroDbtp)
{
    for (const auto rate : { 44100.0, 48000.0, 96000.0 })
    {
        ProcessorHarness harness (rate, 512);
        // At 1 kHz a cycle spans 44 samples or more, so samples land close to the crest and the
        // reading tests the oversampler's gain rather than its interpolation.
        harness.feedSeconds (0.5, harness.sine (1000.0, 0.0));
        EXPECT_NEAR (harness.processor->truePeakLeftDb.load(), 0.0f, 0.1f) << rate;
        EXPECT_NEAR (harness.processor->truePeakRightDb.load(), 0.0f, 0.1f) << rate;
    }
}

TEST (TruePeak, NoiseOvershootsItsSamplesButNeverReadsBelowThem)
{
    ProcessorHarness harness (48000.0, 512);
    juce::Random random (17);
    // Scales to the range -0.5 to 0.5, so sample peaks stay at or below about -6 dB and overshoots
    // have headroom.
    const auto noise = [&random] (int, std::int64_t) { return 0.5f * (random.nextFloat() * 2.0f - 1.0f); };
    float highestSamplePeak = -90.0f, highestTruePeak = -90.0f;
    int blocksAboveSamplePeak = 0;

    for (int block = 0; block < 400; ++block)
    {
        harness.feed (512, noise);
        const auto samplePeak = harness.processor->peakLeftDb.load();
        const auto truePeak = harness.processor->truePeakLeftDb.load();
        EXPECT_GE (truePeak, samplePeak) << block;
        EXPECT_LT (truePeak, samplePeak + 6.0f) << block;
        // The check that a true peak is not below the sample peak also passes when the two are
        // equal. Counting blocks at least 0.1 dB higher shows that interpolation takes place.
        blocksAboveSamplePeak += truePeak > samplePeak + 0.1f ? 1 : 0;
        highestSamplePeak = std::max (highestSamplePeak, samplePeak);
        highestTruePeak = std::max (highestTruePeak, truePeak);
    }

    EXPECT_GE (highestTruePeak, highestSamplePeak);
    EXPECT_GT (blocksAboveSamplePeak, 100);
}

TEST (TruePeak, ShortAndUnevenBlocksMeasureTheSame)
{
    for (const int blockSize : { 100, 37, 1 })
    {
        ProcessorHarness harness (48000.0, blockSize);
        // Runs the sine in first, so its onset from silence is not part of the maximum gathered
        // below.
        harness.feedSeconds (0.2, sineAt (4.0, 45.0, -6.0));
        float highest = -90.0f;

        // Covers just over 512 samples at each size: 6 blocks of 100, 14 of 37 or 513 of 1. The
        // maximum is needed because a one-sample block may hold no crest.
        for (int i = 0; i < 512 / blockSize + 1; ++i)
        {
            harness.feed (blockSize, sineAt (4.0, 45.0, -6.0));
            highest = std::max (highest, harness.processor->truePeakLeftDb.load());
        }

        EXPECT_NEAR (highest, -6.0f, 0.2f) << blockSize;
    }
}

TEST (TruePeak, SilenceAfterLoudBlocksFallsToTheFloor)
{
    // The oversampler looks 47 samples back; past that, short silent blocks read silence however
    // loud the samples left behind in its line were.
    ProcessorHarness harness (48000.0, 512);
    harness.feed (512, harness.sine (3000.0, 0.0));

    // Feeds 100 silent samples in blocks far shorter than the look-back. The first blocks may
    // still see the loud sine, but the last starts 95 samples after it, and only that one is read.
    for (int i = 0; i < 20; ++i)
        harness.feed (5, ProcessorHarness::silence());

    EXPECT_EQ (harness.processor->truePeakLeftDb.load(), ORBANTISAudioProcessor::silentDb);
    EXPECT_EQ (harness.processor->peakLeftDb.load(), ORBANTISAudioProcessor::silentDb);
}

TEST (TruePeak, EveryKernelTheMachineRunsMeasuresTheSame)
{
    juce::Random random (5);
    std::vector<float> noise (512 * 40);

    for (auto& sample : noise)
        sample = 0.8f * (random.nextFloat() * 2.0f - 1.0f);

    // Each call builds a fresh meter, so every kernel starts with the same history and its peaks
    // can be compared block by block.
    const auto measure = [&noise] (TruePeakMeter::Kernel kernel)
    {
        TruePeakMeter meter;
        meter.prepare (48000.0, 512);
        meter.useKernel (kernel);
        std::vector<float> peaks;

        for (size_t start = 0; start < noise.size(); start += 300)  // uneven blocks
        {
            // The 20480 samples make 68 blocks of 300 and a last one of 80.
            const auto n = (int) std::min<size_t> (300, noise.size() - start);
            peaks.push_back (meter.process (noise.data() + start, n, 0.0f));
        }

        return peaks;
    };

    const auto reference = measure (TruePeakMeter::Kernel::baseline);

    for (const auto kernel : { TruePeakMeter::Kernel::avx2, TruePeakMeter::Kernel::avx512 })
    {
        // A kernel the processor lacks cannot be run, so it is skipped without failing the test.
        if (! TruePeakMeter::isSupported (kernel))
            continue;

        const auto peaks = measure (kernel);

        // The tolerance is relative: a peak of 0.8 may differ by 8e-6.
        for (size_t i = 0; i < peaks.size(); ++i)
            EXPECT_NEAR (peaks[i], reference[i], 1e-5f * reference[i]) << (int) kernel << ", block " << i;
    }
}

TEST (TruePeak, FromHighRatesTheSamplesServe)
{
    for (const auto rate : { 176400.0, 192000.0 })
    {
        ProcessorHarness harness (rate, 512);
        harness.feedSeconds (0.1, sineAt (4.0, 45.0, -6.0));
        // Exact equality, and a reading near -9.03 dB rather than the crest's -6 dB, show that no
        // interpolation is applied at these rates.
        EXPECT_EQ (harness.processor->truePeakLeftDb.load(), harness.processor->peakLeftDb.load()) << rate;
        EXPECT_NEAR (harness.processor->truePeakLeftDb.load(), -9.03f, 0.05f) << rate;
    }
}
} // namespace
} // namespace orbantis
