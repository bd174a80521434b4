#include "app/core/BiquadLanes.h"
#include "app/core/KWeightingFilter.h"

#include <gtest/gtest.h>

#include <complex>

namespace orbantis
{
namespace
{
double gainDb (const BiquadSection& s, double frequency, double sampleRate)
{
    const auto z = std::polar (1.0, -juce::MathConstants<double>::twoPi * frequency / sampleRate);
    const auto numerator = (double) s.b0 + (double) s.b1 * z + (double) s.b2 * z * z;
    const auto denominator = 1.0 + (double) s.a1 * z + (double) s.a2 * z * z;
    return 20.0 * std::log10 (std::abs (numerator / denominator));
}

// At 48 kHz the sections are the coefficients ITU-R BS.1770 publishes, to what a float holds.
TEST (KWeightingFilter, CoefficientsAt48kHzAreTheStandards)
{
    KWeightingFilter filter;
    filter.prepare (48000.0);

    struct Expected { const BiquadSection* section; double b0, b1, b2, a1, a2; };
    const Expected cases[] = {
        { &filter.firstStage, 1.53512485958697, -2.69169618940638, 1.19839281085285, -1.69065929318241, 0.73248077421585 },
        { &filter.secondStage, 1.0, -2.0, 1.0, -1.99004745483398, 0.99007225036621 },
    };

    for (const auto& c : cases)
    {
        EXPECT_NEAR (c.section->b0, c.b0, 1e-6);
        EXPECT_NEAR (c.section->b1, c.b1, 1e-6);
        EXPECT_NEAR (c.section->b2, c.b2, 1e-6);
        EXPECT_NEAR (c.section->a1, c.a1, 1e-6);
        EXPECT_NEAR (c.section->a2, c.a2, 1e-6);
    }
}

// The weighting's shape at every common rate (-13 dB at 20 Hz, -1 dB at 100 Hz, +4 dB at 10 kHz)
// and the +0.691 dB at 997 Hz that the loudness formula's offset cancels: to a thousandth of a dB
// at 48 kHz, where the standard's coefficients are given, and within 0.03 dB elsewhere, where the
// reference meters design from the same prototypes.
TEST (KWeightingFilter, CascadeGainIsTheStandardsAtEveryRate)
{
    for (const double rate : { 44100.0, 48000.0, 96000.0, 192000.0 })
    {
        KWeightingFilter filter;
        filter.prepare (rate);

        const struct { double frequency, expectedDb, tolerance; } cases[] = {
            { 997.0, 0.691, rate == 48000.0 ? 0.001 : 0.03 }, { 10000.0, 4.0, 0.1 }, { 20.0, -13.0, 1.0 }, { 100.0, -1.0, 0.5 },
        };

        for (const auto& c : cases)
        {
            const double total = gainDb (filter.firstStage, c.frequency, rate) + gainDb (filter.secondStage, c.frequency, rate);
            EXPECT_NEAR (total, c.expectedDb, c.tolerance) << c.frequency << " Hz at " << rate << " Hz";
        }
    }
}

TEST (KWeightingFilter, ResetClearsStateButKeepsCoefficients)
{
    KWeightingFilter filter;
    filter.prepare (48000.0);

    for (int i = 0; i < 1000; ++i)
        filter.processSample (i % 2 == 0 ? 0.9f : -0.7f);

    filter.reset();
    EXPECT_FLOAT_EQ (filter.processSample (0.5f), filter.firstStage.b0 * filter.secondStage.b0 * 0.5f);

    // Preparing again for the same rate clears the state too.
    for (int i = 0; i < 1000; ++i)
        filter.processSample (0.8f);

    filter.prepare (48000.0);
    EXPECT_FLOAT_EQ (filter.processSample (0.5f), filter.firstStage.b0 * filter.secondStage.b0 * 0.5f);
}

// The processor runs sections four at a time; each lane must compute exactly what the framework's
// own second-order filter computes for the same coefficients.
TEST (BiquadLanes, EachLaneMatchesTheFrameworkFilterExactly)
{
    using Coefficients = juce::dsp::IIR::Coefficients<float>;
    const Coefficients::Ptr designs[] = {
        Coefficients::makeHighShelf (44100.0, 1500.0f, 0.707f, 1.5848932f),
        Coefficients::makeHighPass (44100.0, 38.0f, 0.5f),
        Coefficients::makeLowPass (44100.0, 250.0f, 0.707f),
        Coefficients::makeHighPass (44100.0, 2000.0f, 0.707f),
    };

    BiquadSection sections[4];
    juce::dsp::IIR::Filter<float> references[4];

    for (int lane = 0; lane < 4; ++lane)
    {
        sections[lane].setCoefficients (*designs[lane]);
        references[lane].coefficients = designs[lane];
    }

    BiquadSection* pointers[4] = { &sections[0], &sections[1], &sections[2], &sections[3] };
    juce::Random random (7);

    for (int run = 0; run < 3; ++run)  // state carried across runs through the sections
    {
        BiquadLanes lanes (pointers);

        for (int i = 0; i < 700; ++i)
        {
            float x[4];

            for (auto& v : x)
                v = random.nextFloat() * 2.0f - 1.0f;

            float y[4];
            BiquadLanes::store (y, lanes.processSample (BiquadLanes::load (x)));

            for (int lane = 0; lane < 4; ++lane)
                ASSERT_EQ (y[lane], references[lane].processSample (x[lane])) << "lane " << lane << " sample " << i;
        }

        lanes.storeState();
    }
}

TEST (BiquadLanes, NonFiniteStateIsResetWhenStored)
{
    BiquadSection section;
    section.setCoefficients (*juce::dsp::IIR::Coefficients<float>::makeLowPass (48000.0, 250.0f, 0.707f));
    BiquadSection* pointers[4] = { &section, nullptr, nullptr, nullptr };

    BiquadLanes lanes (pointers);
    const float infinite[4] = { std::numeric_limits<float>::infinity(), 0.0f, 0.0f, 0.0f };
    lanes.processSample (BiquadLanes::load (infinite));

    lanes.storeState();
    EXPECT_EQ (section.s1, 0.0f);
    EXPECT_EQ (section.s2, 0.0f);
}
} // namespace
} // namespace orbantis
