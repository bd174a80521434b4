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

TEST (KWeightingFilter, CoefficientsAt48kHz)
{
    KWeightingFilter filter;
    filter.prepare (48000.0);

    struct Expected { const BiquadSection* section; float b0, b1, b2, a1, a2; };
    const Expected cases[] = {
        { &filter.firstStage, 1.535177f, -2.691750f, 1.198377f, -1.690665f, 0.732470f },
        { &filter.secondStage, 0.995044f, -1.990088f, 0.995044f, -1.990076f, 0.990101f },
    };

    for (const auto& c : cases)
    {
        EXPECT_NEAR (c.section->b0, c.b0, 2e-6f);
        EXPECT_NEAR (c.section->b1, c.b1, 2e-6f);
        EXPECT_NEAR (c.section->b2, c.b2, 2e-6f);
        EXPECT_NEAR (c.section->a1, c.a1, 2e-6f);
        EXPECT_NEAR (c.section->a2, c.a2, 2e-6f);
    }
}

TEST (KWeightingFilter, CascadeGainAt48kHz)
{
    KWeightingFilter filter;
    filter.prepare (48000.0);

    const struct { double frequency, expectedDb; } cases[] = { { 38.0, -6.02 }, { 1000.0, 0.66 }, { 10000.0, 4.0 } };

    for (const auto& c : cases)
    {
        const double total = gainDb (filter.firstStage, c.frequency, 48000.0) + gainDb (filter.secondStage, c.frequency, 48000.0);
        EXPECT_NEAR (total, c.expectedDb, 0.02) << c.frequency << " Hz";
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
