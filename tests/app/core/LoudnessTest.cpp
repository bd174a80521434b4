// K-weighted momentary, short-term and integrated loudness of the analysis pair.
#include "LoudnessReference.h"
#include "ProcessorHarness.h"
#include "support/HeapAllocationCounter.h"

#include <ebur128.h>
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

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
    // A stereo sine at L dBFS peak: -3.01 dB for its RMS, +3.01 dB for two channels, +0.69 dB of
    // K-weighting at 1 kHz and the -0.691 offset, which the standard chose to cancel that gain.
    // Away from 48 kHz the weighting designed from the standard's prototypes gives 1 kHz up to
    // 0.03 dB less, as the reference meters do.
    const struct { double rate; double levelDbfs; double seconds; float expected; float tolerance; } cases[] = {
        { 48000.0, -23.0, 10.0, -23.0f, 0.01f },
        { 48000.0, -20.0, 4.0, -20.0f, 0.01f },
        { 44100.0, -20.0, 4.0, -20.0f, 0.01f },
        { 96000.0, -20.0, 4.0, -20.01f, 0.01f },
        { 192000.0, -20.0, 4.0, -20.02f, 0.01f },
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
            EXPECT_NEAR (value, -20.0f - 3.01f, 0.05f) << rate << " Hz, " << (w.momentary ? "momentary" : "short-term");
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

    EXPECT_NEAR (lowest, -19.99f, 0.01f);
    EXPECT_NEAR (highest, -19.99f, 0.01f);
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
    EXPECT_NEAR (p.integratedLufs.load(), -20.0f, 0.05f);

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

// The same cases against libebur128, the reference meter, at the common rates: momentary and
// short-term at the end of every step and integrated at the end, within 0.01 LU.
TEST (Loudness, AgreesWithLibebur128OnTheTech3341SequencesAtEveryCommonRate)
{
    const struct { const char* name; std::vector<std::pair<double, double>> steps; } cases[] = {
        { "case 1", { { -23.0, 20.0 } } },
        { "case 2", { { -33.0, 20.0 } } },
        { "case 3", { { -36.0, 10.0 }, { -23.0, 60.0 }, { -36.0, 10.0 } } },
        { "case 4", { { -72.0, 10.0 }, { -36.0, 10.0 }, { -23.0, 60.0 }, { -36.0, 10.0 }, { -72.0, 10.0 } } },
        { "case 5", { { -26.0, 20.0 }, { -20.0, 20.1 }, { -26.0, 20.0 } } },
    };

    for (const double rate : { 44100.0, 48000.0, 96000.0 })
    {
        for (const auto& c : cases)
        {
            ProcessorHarness harness (rate, 512);
            const auto& p = *harness.processor;
            std::unique_ptr<ebur128_state, void (*) (ebur128_state*)> reference (
                ebur128_init (2, (unsigned long) rate, EBUR128_MODE_M | EBUR128_MODE_S | EBUR128_MODE_I),
                [] (ebur128_state* state) { ebur128_destroy (&state); });
            ASSERT_NE (reference, nullptr);

            for (const auto& [levelDbfs, seconds] : c.steps)
            {
                const auto tone = makeTone (rate, 1000.0, levelDbfs, seconds);
                std::vector<float> interleaved ((size_t) tone.getNumSamples() * 2);

                for (int i = 0; i < tone.getNumSamples(); ++i)
                    for (int channel = 0; channel < 2; ++channel)
                        interleaved[(size_t) (2 * i + channel)] = tone.getSample (channel, i);

                ebur128_add_frames_float (reference.get(), interleaved.data(), (size_t) tone.getNumSamples());
                feedProgramme (harness, tone);

                double momentary = 0.0, shortTerm = 0.0;
                ebur128_loudness_momentary (reference.get(), &momentary);
                ebur128_loudness_shortterm (reference.get(), &shortTerm);
                const auto where = std::string (c.name) + " at " + std::to_string ((int) rate) + " Hz, after "
                                   + std::to_string (levelDbfs) + " dBFS";
                EXPECT_NEAR (p.momentaryLufs.load(), momentary, 0.01) << where;
                EXPECT_NEAR (p.shortTermLufs.load(), shortTerm, 0.01) << where;
            }

            double integrated = 0.0;
            ebur128_loudness_global (reference.get(), &integrated);
            EXPECT_NEAR (p.integratedLufs.load(), integrated, 0.01) << c.name << " at " << rate << " Hz";
        }
    }
}

//==============================================================================
// Programmes for the loudness range, each sample worked out from its index alone, so that an hour
// of one takes no hour of memory: a 1 kHz tone or white noise (different on each channel) at a
// level that is a function of time, silence below -200 dBFS.
struct RangeProgramme
{
    const char* name;
    double seconds;
    bool tone;
    std::function<double (double seconds)> levelDbfs;
    double expectedLu = -1.0;  // what the standard's case reads, where it is one of them (+-1 LU)
};

// A number in [0, 1) from a number and a seed (splitmix64).
double hashShare (std::uint64_t value, std::uint64_t seed)
{
    std::uint64_t z = value * 0x9e3779b97f4a7c15ull + seed;
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
    return (double) ((z ^ (z >> 31)) >> 11) * 0x1.0p-53;
}

// Levels held for 20 s each, as in the standard's tone cases.
std::function<double (double)> twentySecondSteps (std::vector<double> levels)
{
    return [levels] (double t) { return levels[std::min (levels.size() - 1, (size_t) (t / 20.0))]; };
}

// A level drawn afresh for every segment, between low and high.
std::function<double (double)> segmentLevels (double segmentSeconds, double low, double high, std::uint64_t seed)
{
    return [=] (double t) { return low + (high - low) * hashShare ((std::uint64_t) (t / segmentSeconds), seed); };
}

const RangeProgramme standardCases[] = {
    // EBU Tech 3342 cases 1-4, stereo 1 kHz tones.
    { "case 1", 40.0, true, twentySecondSteps ({ -20.0, -30.0 }), 10.0 },
    { "case 2", 40.0, true, twentySecondSteps ({ -20.0, -15.0 }), 5.0 },
    { "case 3", 40.0, true, twentySecondSteps ({ -40.0, -20.0 }), 20.0 },
    { "case 4", 100.0, true, twentySecondSteps ({ -50.0, -35.0, -20.0, -35.0, -50.0 }), 15.0 },
    // Cases 5 and 6 are recordings of programmes, one narrow in range and one wide: these are
    // programmes of the same kind, noise whose level changes every 1.5 s over 6 and over 21 dB.
    { "case 5 (narrow programme)", 120.0, false, segmentLevels (1.5, -29.0, -23.0, 5) },
    { "case 6 (wide programme)", 120.0, false, segmentLevels (1.5, -42.0, -21.0, 6) },
    // A steady tone between silences: the silence before and after it is not programme.
    { "steady tone between silences", 35.0, true, [] (double t) { return t > 5.0 && t < 25.0 ? -18.0 : -300.0; }, 0.0 },
    // Tones between pauses shorter and longer than a window: the windows that slide into a pause
    // are values once the sound comes back.
    { "tones between pauses", 60.0, true, [] (double t)
      { return t < 2.0 || (t > 12.0 && t < 14.0) || (t > 20.0 && t < 30.0) || (t > 34.0 && t < 50.0) ? -20.0 - 0.2 * t : -300.0; } },
};

const RangeProgramme tenMinuteProgrammes[] = {
    // Five quiet minutes, then five 12 dB louder: the range keeps the first half to the end.
    { "quiet then loud", 600.0, false, [] (double t) { return (t < 300.0 ? -38.0 : -26.0) + 4.0 * hashShare ((std::uint64_t) t, 7); } },
    // Bursts of 1 to 2 s every 4 s, at their own levels, with pauses of at least 2 s.
    { "bursts and pauses", 600.0, false, [] (double t)
      {
          const auto burst = (std::uint64_t) (t / 4.0);
          return std::fmod (t, 4.0) < 1.0 + hashShare (burst, 8) ? -30.0 + 15.0 * hashShare (burst, 9) : -300.0;
      } },
};

// An hour whose level swells over ten-minute waves, with steps every 2 s and one pause in ten.
const RangeProgramme hourProgramme { "an hour of changing programme", 3600.0, false, [] (double t)
{
    const auto segment = (std::uint64_t) (t / 2.0);
    const double wave = 8.0 * std::sin (juce::MathConstants<double>::twoPi * t / 600.0);
    return hashShare (segment, 10) < 0.1 ? -300.0 : -30.0 + wave + 10.0 * hashShare (segment, 11);
} };

// The programme's loudness range through processBlock, at the rate in blocks of each size,
// against the standard's measure worked out in the test: within 0.1 LU, and within 1 LU of what
// the standard's case reads, where it is one.
void expectRangeFollowsTheStandard (const RangeProgramme& programme, double rate, std::vector<int> blockSizes)
{
    constexpr int chunkSamples = 4096 * 12;  // a whole number of blocks of every size used
    ReferenceLoudness reference (rate, ReferenceLoudness::standardWeighting (rate));
    std::vector<std::unique_ptr<ProcessorHarness>> harnesses;

    for (const int blockSize : blockSizes)
        harnesses.push_back (std::make_unique<ProcessorHarness> (rate, blockSize));

    const auto total = (std::int64_t) std::llround (programme.seconds * rate);
    juce::AudioBuffer<float> chunk (2, chunkSamples);
    const double phaseStep = juce::MathConstants<double>::twoPi * 1000.0 / rate;

    for (std::int64_t start = 0; start < total; start += chunkSamples)
    {
        const int n = (int) std::min<std::int64_t> (chunkSamples, total - start);
        chunk.setSize (2, n, true, false, true);

        for (int i = 0; i < n; ++i)
        {
            const auto index = start + i;
            const double levelDb = programme.levelDbfs ((double) index / rate);
            const double amplitude = levelDb < -200.0 ? 0.0 : std::pow (10.0, levelDb / 20.0);

            for (int channel = 0; channel < 2; ++channel)
            {
                const double wave = programme.tone ? std::sin (phaseStep * (double) index)
                                                   : 2.0 * hashShare ((std::uint64_t) (2 * index + channel), 12) - 1.0;
                chunk.setSample (channel, i, (float) (amplitude * wave));
            }
        }

        reference.add (chunk.getReadPointer (0), chunk.getReadPointer (1), n);

        for (auto& harness : harnesses)
            feedProgramme (*harness, chunk);
    }

    const double expected = reference.loudnessRangeLu();

    if (programme.expectedLu >= 0.0)
    {
        EXPECT_NEAR (expected, programme.expectedLu, 1.0) << programme.name << ", the reference at " << rate << " Hz";
    }

    for (size_t b = 0; b < harnesses.size(); ++b)
        EXPECT_NEAR (harnesses[b]->processor->loudnessRangeLu.load(), expected, 0.1)
            << programme.name << ", " << rate << " Hz, blocks of " << blockSizes[b];
}

// Under a sanitizer, where the threads and not the numbers are under test, the long programmes
// would take most of an hour: they run in the other builds, and the standard's cases there at
// one rate in one block size.
#if defined(__SANITIZE_THREAD__) || defined(__SANITIZE_ADDRESS__)
 #define ORBANTIS_SKIP_LONG_PROGRAMMES_UNDER_SANITIZER GTEST_SKIP() << "a long programme: not under a sanitizer"
constexpr bool underSanitizer = true;
#else
 #define ORBANTIS_SKIP_LONG_PROGRAMMES_UNDER_SANITIZER (void) 0
constexpr bool underSanitizer = false;
#endif

TEST (Loudness, RangeFollowsTheStandardOnItsCases)
{
    for (const auto& programme : standardCases)
    {
        if (underSanitizer)
        {
            expectRangeFollowsTheStandard (programme, 48000.0, { 512 });
            continue;
        }

        for (const double rate : { 44100.0, 48000.0 })
            expectRangeFollowsTheStandard (programme, rate, { 64, 512, 4096 });
    }
}

TEST (Loudness, RangeFollowsTheStandardOverTenMinutes)
{
    ORBANTIS_SKIP_LONG_PROGRAMMES_UNDER_SANITIZER;

    for (const auto& programme : tenMinuteProgrammes)
    {
        expectRangeFollowsTheStandard (programme, 44100.0, { 256 });
        expectRangeFollowsTheStandard (programme, 48000.0, { 1024 });
    }
}

TEST (Loudness, RangeFollowsTheStandardOverAnHour)
{
    ORBANTIS_SKIP_LONG_PROGRAMMES_UNDER_SANITIZER;
    expectRangeFollowsTheStandard (hourProgramme, 48000.0, { 512 });
}

// A steady programme reads no range: the short-term windows of its first 3 s, not yet whole,
// are not values, nor are those that slide into the silence after it.
TEST (Loudness, RangeLeavesOutTheWindowsThatAreNotYetWhole)
{
    const struct { const char* name; ProcessorHarness::Signal signal; } cases[] = {
        { "steady sine", [] (int, std::int64_t i) { return (float) (0.125 * std::sin (0.13 * (double) i)); } },
        { "tone and noise", [] (int channel, std::int64_t i)
          { return (float) (0.1 * std::sin (0.07 * (double) i) + 0.05 * (2.0 * hashShare ((std::uint64_t) (2 * i + channel), 3) - 1.0)); } },
    };

    for (const auto& c : cases)
    {
        ProcessorHarness harness (48000.0, 512);
        harness.feedSeconds (2.95, c.signal);
        EXPECT_EQ (harness.processor->getShortTermValueCount(), 0) << c.name;
        harness.feedSeconds (17.05, c.signal);
        EXPECT_EQ (harness.processor->getShortTermValueCount(), 171) << c.name;
        EXPECT_LT (harness.processor->loudnessRangeLu.load(), 0.1f) << c.name;

        // The first step of the silence still holds the weighting filters' tail, and sounds.
        harness.feedSeconds (10.0, ProcessorHarness::silence());
        EXPECT_LE (harness.processor->getShortTermValueCount(), 172) << c.name;
        EXPECT_LT (harness.processor->loudnessRangeLu.load(), 0.1f) << c.name;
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
    EXPECT_NEAR (processor.loudnessRangeLu.load(), reference.loudnessRangeLu(), 0.1);

    if (HeapAllocationCounter::isAvailable())
    {
        EXPECT_EQ (allocations, 0);
    }
}
} // namespace
} // namespace orbantis
