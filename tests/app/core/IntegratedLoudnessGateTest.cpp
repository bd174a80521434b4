// The gate behind both integrated loudness measurements, against the two passes over every block
// that ITU-R BS.1770-4 describes.
#include "app/core/IntegratedLoudnessGate.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <random>
#include <vector>

namespace orbantis
{
namespace
{
// The inverse of -0.691 + 10 log10 (mean square), so that cases can be written in LUFS: -20 LUFS
// gives about 0.0117.
double meanSquareOf (double lufs)
{
    return std::pow (10.0, (lufs + 0.691) / 10.0);
}

// The two passes, block by block.
std::optional<double> gatedLoudness (const std::vector<double>& blocksLufs)
{
    // Averages power, not LUFS. Both comparisons are strict, so a block at exactly -70 is left
    // out, and an empty selection gives nullopt instead of a division by zero. The -70 test stays
    // in the second pass because the relative gate can fall below it.
    const auto mean = [&blocksLufs] (double gate) -> std::optional<double>
    {
        double sum = 0.0;
        int count = 0;

        for (const double lufs : blocksLufs)
            if (lufs > -70.0 && lufs > gate)
            {
                sum += meanSquareOf (lufs);
                ++count;
            }

        return count > 0 ? std::optional (sum / count) : std::nullopt;
    };

    const auto absolute = mean (-70.0);

    if (! absolute)
        return std::nullopt;

    // With three blocks at -20 and three at -40 the first mean is about -22.97 LUFS, so the gate
    // sits at -32.97, the -40 blocks go and the result is -20.
    const auto relative = mean (IntegratedLoudnessGate::loudnessOf (*absolute) - 10.0);
    return relative ? std::optional (IntegratedLoudnessGate::loudnessOf (*relative)) : std::nullopt;
}

std::vector<double> randomBlocks (unsigned int seed, int count, double quietestLufs, double loudestLufs)
{
    std::mt19937 random (seed);
    std::uniform_real_distribution<double> level (quietestLufs, loudestLufs);
    std::vector<double> blocks;

    for (int i = 0; i < count; ++i)
        blocks.push_back (level (random));

    return blocks;
}

TEST (IntegratedLoudnessGate, AgreesWithTheTwoPassesOverEveryBlock)
{
    // Levels over the top bin are not clamped in the expected value: the gate has to average their
    // real power.
    const struct { const char* name; std::vector<double> blocksLufs; } cases[] = {
        { "nothing", {} },
        { "only blocks at or below the absolute gate", { -70.0, -75.0, -120.0 } },
        { "one block", { -23.0 } },
        { "a passage 20 LU down is left out", { -20.0, -20.0, -20.0, -40.0, -40.0, -40.0 } },
        { "a passage 6 LU down is averaged in", { -20.0, -20.0, -26.0, -26.0 } },
        { "just above the absolute gate", { -69.99, -69.995, -75.0 } },
        { "louder than the top bin", { 35.0, 31.0, 29.999, 10.0 } },
        { "spread over 60 LU", randomBlocks (5, 5000, -75.0, -15.0) },
        { "speech-like", randomBlocks (8, 20000, -45.0, -12.0) },
    };

    for (const auto& c : cases)
    {
        IntegratedLoudnessGate gate;

        for (const double lufs : c.blocksLufs)
            gate.addBlock (meanSquareOf (lufs));

        const auto expected = gatedLoudness (c.blocksLufs);
        const auto measured = gate.getIntegratedLufs();
        // Must stop the test on a mismatch, since measured is dereferenced below on the strength
        // of expected alone.
        ASSERT_EQ (measured.has_value(), expected.has_value()) << c.name;

        if (expected)
        {
            EXPECT_NEAR (*measured, *expected, 0.005) << c.name;
        }
    }
}

TEST (IntegratedLoudnessGate, LeavesOutWhatIsNotAMeasurementAndStartsOverOnReset)
{
    IntegratedLoudnessGate gate;

    // Zero and negative powers have no finite logarithm, and one NaN or infinity would spoil a
    // running sum.
    for (const double value : { 0.0, -1.0, std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity() })
        EXPECT_FALSE (gate.addBlock (value)) << value;

    EXPECT_FALSE (gate.getIntegratedLufs().has_value());
    EXPECT_TRUE (gate.addBlock (meanSquareOf (-30.0)));
    // An empty result becomes 0.0 and fails the comparison.
    EXPECT_NEAR (gate.getIntegratedLufs().value_or (0.0), -30.0, 1e-9);

    // A -30 block surviving the reset would still pass the relative gate and pull the -18 reading
    // down to about -20.7.
    gate.reset();
    EXPECT_EQ (gate.getBlockCount(), 0);
    EXPECT_FALSE (gate.getIntegratedLufs().has_value());
    gate.addBlock (meanSquareOf (-18.0));
    EXPECT_NEAR (gate.getIntegratedLufs().value_or (0.0), -18.0, 1e-9);
}
} // namespace
} // namespace orbantis
