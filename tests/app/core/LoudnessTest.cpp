// K-weighted momentary, short-term and integrated loudness of the analysis pair.
#include "LoudnessReference.h"
#include "ProcessorHarness.h"
#include "support/HeapAllocationCounter.h"

#include <gtest/gtest.h>

#include <random>

namespace orbantis
{
namespace
{
using test::HeapAllocationCounter;
using test::ProcessorHarness;
using test::ReferenceLoudness;

// A dynamic stereo programme made from a seed: bursts of noise (the same on both channels or
// different on each) and of tones, each shortestBurst to longestBurst seconds long at a level
// between -45 and -8 dBFS, with pauses of up to longestPause seconds between them, over an
// optional steady 220 Hz bed.
struct ProgrammeShape
{
    const char* name;
    unsigned int seed;
    double shortestBurst, longestBurst, longestPause;
    double bedDbfs;  // -100 for no bed
};

const ProgrammeShape dynamicProgrammes[] = {
    { "syllables", 11, 0.1, 0.3, 0.4, -100.0 },
    { "bursts and long pauses", 23, 0.1, 1.0, 1.5, -100.0 },
    { "music-like over a quiet bed", 37, 0.2, 1.0, 0.3, -40.0 },
};

juce::AudioBuffer<float> makeDynamicProgramme (const ProgrammeShape& shape, double rate, double seconds)
{
    const auto total = (int) std::lround (seconds * rate);
    juce::AudioBuffer<float> programme (2, total);
    programme.clear();
    std::mt19937 random (shape.seed);
    const auto uniform = [&random] (double low, double high) { return std::uniform_real_distribution<double> (low, high) (random); };
    const double twoPi = juce::MathConstants<double>::twoPi;

    if (shape.bedDbfs > -100.0)
        for (int i = 0; i < total; ++i)
            for (int channel = 0; channel < 2; ++channel)
                programme.setSample (channel, i, (float) (std::pow (10.0, shape.bedDbfs / 20.0) * std::sin (twoPi * 220.0 * i / rate)));

    for (int start = (int) (uniform (0.0, shape.longestPause) * rate); start < total;)
    {
        const int length = std::min (total - start, (int) (uniform (shape.shortestBurst, shape.longestBurst) * rate));
        const double amplitude = std::pow (10.0, uniform (-45.0, -8.0) / 20.0);
        const double rightGain = std::pow (10.0, uniform (-6.0, 0.0) / 20.0);
        const int kind = (int) (random() % 3);
        const double frequency = 60.0 * std::pow (0.4 * rate / 60.0, uniform (0.0, 1.0));

        for (int i = 0; i < length; ++i)
        {
            double left = 0.0, right = 0.0;

            if (kind == 0)  // a tone, softer on the right
            {
                left = amplitude * std::sin (twoPi * frequency * i / rate);
                right = rightGain * left;
            }
            else if (kind == 1)  // the same noise on both channels
            {
                left = amplitude * uniform (-1.0, 1.0);
                right = rightGain * left;
            }
            else  // different noise on each
            {
                left = amplitude * uniform (-1.0, 1.0);
                right = amplitude * uniform (-1.0, 1.0);
            }

            programme.addSample (0, start + i, (float) left);
            programme.addSample (1, start + i, (float) right);
        }

        start += length + (int) (uniform (0.0, shape.longestPause) * rate);
    }

    return programme;
}

// Feeds the programme through processBlock in blocks of the harness's size (the last one shorter).
void feedProgramme (ProcessorHarness& harness, const juce::AudioBuffer<float>& programme)
{
    for (int start = 0; start < programme.getNumSamples();)
    {
        const int n = std::min (harness.block.getNumSamples(), programme.getNumSamples() - start);
        juce::AudioBuffer<float> view (harness.block.getArrayOfWritePointers(), 2, n);

        for (int channel = 0; channel < 2; ++channel)
            view.copyFrom (channel, 0, programme, channel, start, n);

        harness.processor->processBlock (view, harness.midi);
        start += n;
    }
}

// A stereo sine, the same on both channels.
juce::AudioBuffer<float> makeTone (double rate, double frequencyHz, double levelDbfs, double seconds)
{
    juce::AudioBuffer<float> tone (2, (int) std::lround (seconds * rate));
    const double amplitude = std::pow (10.0, levelDbfs / 20.0);

    for (int i = 0; i < tone.getNumSamples(); ++i)
        for (int channel = 0; channel < 2; ++channel)
            tone.setSample (channel, i, (float) (amplitude * std::sin (juce::MathConstants<double>::twoPi * frequencyHz * i / rate)));

    return tone;
}

double referenceIntegratedLufs (const juce::AudioBuffer<float>& programme, double rate)
{
    ReferenceLoudness reference (rate, ReferenceLoudness::standardWeighting (rate));
    reference.add (programme.getReadPointer (0), programme.getReadPointer (1), programme.getNumSamples());
    return reference.integratedLufs();
}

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

    harness.feedSeconds (4.8, ProcessorHarness::silence());
    EXPECT_EQ (p.integratedLufs.load(), -70.0f);
    EXPECT_EQ (p.momentaryLufs.load(), -70.0f);

    harness.feedSeconds (60.0, harness.sine (1000.0, -23.0));
    EXPECT_NEAR (p.integratedLufs.load(), -23.03f, 0.05f);

    harness.feedSeconds (0.4, ProcessorHarness::silence());  // the last gating blocks that hold some of the tone
    const float afterSignal = p.integratedLufs.load();

    harness.feedSeconds (60.0, ProcessorHarness::silence());
    EXPECT_NEAR (p.integratedLufs.load(), afterSignal, 0.005f);
    EXPECT_EQ (p.momentaryLufs.load(), -70.0f);
    EXPECT_EQ (p.shortTermLufs.load(), -70.0f);
}

// A passage more than 10 LU below the rest is left out, one 6 LU below is averaged in by power;
// the gating blocks across each change of level hold some of both.
TEST (Loudness, RelativeGateIgnoresPassagesMoreThanTenLuBelow)
{
    constexpr double rate = 48000.0;
    ProcessorHarness harness (rate, 480);
    KWeightingFilter weighting;
    weighting.prepare (rate);
    ReferenceLoudness reference (rate, ReferenceLoudness::weightingOf (weighting));
    const auto& p = *harness.processor;

    const auto feedTone = [&] (double levelDbfs)
    {
        const auto tone = makeTone (rate, 1000.0, levelDbfs, 20.0);
        feedProgramme (harness, tone);
        reference.add (tone.getReadPointer (0), tone.getReadPointer (1), tone.getNumSamples());
    };

    feedTone (-20.0);
    feedTone (-45.0);  // below the relative gate
    EXPECT_NEAR (p.integratedLufs.load(), reference.integratedLufs(), 0.01);
    EXPECT_NEAR (p.integratedLufs.load(), -20.03f, 0.05f);

    feedTone (-26.0);  // above it
    EXPECT_NEAR (p.integratedLufs.load(), reference.integratedLufs(), 0.01);
    const double powerMean = 10.0 * std::log10 ((std::pow (10.0, -2.003) + std::pow (10.0, -2.603)) / 2.0);
    EXPECT_NEAR (p.integratedLufs.load(), powerMean, 0.1);
}

// Dynamic programmes, at both common rates and in small, usual and large blocks: the integrated
// loudness follows the standard's 400 ms gating blocks taken every 100 ms, wherever the blocks'
// edges fall.
TEST (Loudness, IntegratedFollowsTheStandardOnDynamicProgrammes)
{
    for (const auto& shape : dynamicProgrammes)
    {
        for (const double rate : { 44100.0, 48000.0 })
        {
            const auto programme = makeDynamicProgramme (shape, rate, 20.0);
            const double expected = referenceIntegratedLufs (programme, rate);

            for (const int blockSize : { 64, 512, 4096 })
            {
                ProcessorHarness harness (rate, blockSize);
                feedProgramme (harness, programme);
                EXPECT_NEAR (harness.processor->integratedLufs.load(), expected, 0.1)
                    << shape.name << ", " << rate << " Hz, blocks of " << blockSize;
            }
        }
    }
}

// EBU Tech 3341 cases 1-5: stereo 1 kHz tones in steps of level (dBFS, seconds).
TEST (Loudness, MeasuresTheTech3341Sequences)
{
    const struct { const char* name; std::vector<std::pair<double, double>> steps; float expected; bool steady; } cases[] = {
        { "case 1", { { -23.0, 20.0 } }, -23.0f, true },
        { "case 2", { { -33.0, 20.0 } }, -33.0f, true },
        { "case 3", { { -36.0, 10.0 }, { -23.0, 60.0 }, { -36.0, 10.0 } }, -23.0f, false },
        { "case 4", { { -72.0, 10.0 }, { -36.0, 10.0 }, { -23.0, 60.0 }, { -36.0, 10.0 }, { -72.0, 10.0 } }, -23.0f, false },
        { "case 5", { { -26.0, 20.0 }, { -20.0, 20.1 }, { -26.0, 20.0 } }, -23.0f, false },
    };

    for (const auto& c : cases)
    {
        ProcessorHarness harness (48000.0, 512);

        for (const auto& [levelDbfs, seconds] : c.steps)
        {
            const auto tone = harness.sine (1000.0, levelDbfs);
            harness.feedSeconds (seconds, tone);
        }

        const auto& p = *harness.processor;
        EXPECT_NEAR (p.integratedLufs.load(), c.expected, 0.1f) << c.name;

        if (c.steady)
        {
            EXPECT_NEAR (p.momentaryLufs.load(), c.expected, 0.1f) << c.name;
            EXPECT_NEAR (p.shortTermLufs.load(), c.expected, 0.1f) << c.name;
        }
    }
}

// Three hours of a dynamic programme whose level changes every hour, in blocks that do not line
// up with the 100 ms steps: at the end the integrated loudness is still that of the whole
// programme, and processBlock has not touched the heap. Run at a low rate, with the meter's own
// weighting in the reference (the standard's departs from it at low rates), so that the hours
// pass in seconds.
TEST (Loudness, IntegratedFollowsAThreeHourProgrammeInFixedMemory)
{
    constexpr double rate = 8000.0;
    constexpr int blockSize = 4096;
    const double hourGainsDb[] = { -14.0, 0.0, -6.0 };
    ProcessorHarness harness (rate, blockSize);
    auto& processor = *harness.processor;

    KWeightingFilter weighting;
    weighting.prepare (rate);
    ReferenceLoudness reference (rate, ReferenceLoudness::weightingOf (weighting));

    // A minute of programme, starting and ending in silence, repeated for each hour.
    auto pattern = makeDynamicProgramme (dynamicProgrammes[1], rate, 60.0);
    pattern.clear (0, (int) (0.5 * rate));
    pattern.clear (pattern.getNumSamples() - (int) (0.5 * rate), (int) (0.5 * rate));
    const auto hourSamples = (std::int64_t) (3600.0 * rate);

    long allocations = 0;
    std::int64_t position = 0;

    for (const double gainDb : hourGainsDb)
    {
        const auto gain = (float) std::pow (10.0, gainDb / 20.0);

        for (std::int64_t fed = 0; fed < hourSamples;)
        {
            const int n = (int) std::min<std::int64_t> (blockSize, hourSamples - fed);
            juce::AudioBuffer<float> view (harness.block.getArrayOfWritePointers(), 2, n);

            for (int i = 0; i < n;)
            {
                const int offset = (int) ((position + i) % pattern.getNumSamples());
                const int run = std::min (n - i, pattern.getNumSamples() - offset);

                for (int channel = 0; channel < 2; ++channel)
                    view.copyFrom (channel, i, pattern.getReadPointer (channel, offset), run, gain);

                i += run;
            }

            reference.add (view.getReadPointer (0), view.getReadPointer (1), n);

            const HeapAllocationCounter counter;
            processor.processBlock (view, harness.midi);
            allocations += counter.getCount();

            fed += n;
            position += n;
        }
    }

    EXPECT_NEAR (processor.integratedLufs.load(), reference.integratedLufs(), 0.1);

    if (HeapAllocationCounter::isAvailable())
    {
        EXPECT_EQ (allocations, 0);
    }
}
} // namespace
} // namespace orbantis
