// The loudness range's histogram, against the sorted values that EBU Tech 3342 describes.
#include "app/core/LoudnessRangeGate.h"

#include "app/core/IntegratedLoudnessGate.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>
#include <vector>

namespace orbantis
{
namespace
{
// Turns a level into the mean square that addShortTerm takes; 10 LU more is ten times the power.
double meanSquareOf (double lufs)
{
    return std::pow (10.0, (lufs + 0.691) / 10.0);
}

// The standard's way: the values above -70, then those above the mean power less 20 LU, sorted;
// the one at round ((n - 1) x 0.95) less the one at round ((n - 1) x 0.1).
double sortedRange (const std::vector<double>& valuesLufs)
{
    std::vector<double> kept;
    double power = 0.0;

    for (const double lufs : valuesLufs)
        if (lufs > -70.0)
        {
            kept.push_back (lufs);
            power += meanSquareOf (lufs);
        }

    if (kept.empty())
        return 0.0;

    // The mean is taken over power, before anything is sorted. For -20, -20, -22, -25 and three
    // values at -45 it is about -23.7 LUFS, so the gate is near -43.7 and the -45s drop out,
    // leaving a range of 5 LU.
    const double gate = IntegratedLoudnessGate::loudnessOf (power / (double) kept.size()) - 20.0;
    std::erase_if (kept, [gate] (double lufs) { return ! (lufs > gate); });
    std::sort (kept.begin(), kept.end());
    // Call only with values in kept: at size zero the unsigned size - 1 would wrap, which is why
    // the return tests for empty first. Twenty values give indices round (18.05) = 18 and round
    // (1.9) = 2, the 19th and the 3rd.
    const auto at = [&kept] (double share) { return kept[(size_t) std::llround ((double) (kept.size() - 1) * share)]; };
    return kept.empty() ? 0.0 : at (0.95) - at (0.1);
}

std::vector<double> randomValues (unsigned int seed, int count, double quietestLufs, double loudestLufs)
{
    // A fixed seed repeats the same values on each run of a build, so a failure can be reproduced.
    std::mt19937 random (seed);
    std::uniform_real_distribution<double> level (quietestLufs, loudestLufs);
    std::vector<double> values;

    for (int i = 0; i < count; ++i)
        values.push_back (level (random));

    return values;
}

TEST (LoudnessRangeGate, AgreesWithTheSortedValues)
{
    const struct { const char* name; std::vector<double> valuesLufs; } cases[] = {
        { "nothing", {} },
        { "only values at or below the absolute gate", { -70.0, -75.0, -120.0 } },
        { "one value", { -23.0 } },
        { "two values give their difference", { -20.0, -25.0 } },
        { "twenty values: the 3rd and the 19th", { -40, -39, -38, -37, -36, -35, -34, -33, -32, -31, -30, -29, -28, -27, -26, -25, -24, -23, -22, -21 } },
        { "a passage more than 20 LU down is left out", { -20.0, -20.0, -22.0, -25.0, -45.0, -45.0, -45.0 } },
        { "just above the absolute gate", { -69.99, -69.995, -60.0, -75.0 } },
        { "louder than the top bin", { 35.0, 31.0, 29.999, 20.0 } },
        { "spread over 60 LU", randomValues (5, 5000, -75.0, -15.0) },
        { "an hour of programme", randomValues (8, 36000, -45.0, -12.0) },
    };

    for (const auto& c : cases)
    {
        LoudnessRangeGate gate;

        for (const double lufs : c.valuesLufs)
            gate.addShortTerm (meanSquareOf (lufs));

        // The top bin holds everything from +30 LUFS up, read as its middle.
        std::vector<double> read;

        // Without this limit the case with 35.0 would expect 35 - 20 = 15 LU; with it the range is
        // 29.995 - 20 = 9.995 LU.
        for (const double lufs : c.valuesLufs)
            read.push_back (std::min (lufs, 29.995));

        // The range is a difference of two readings, so an error of 0.005 in each can add up to
        // 0.01.
        EXPECT_NEAR (gate.getLoudnessRangeLu(), sortedRange (read), 0.011) << c.name;
    }
}

TEST (LoudnessRangeGate, LeavesOutWhatIsNotAMeasurementAndStartsOverOnReset)
{
    LoudnessRangeGate gate;

    for (const double value : { 0.0, -1.0, std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity() })
        EXPECT_FALSE (gate.addShortTerm (value)) << value;

    EXPECT_EQ (gate.getValueCount(), 0);
    EXPECT_EQ (gate.getLoudnessRangeLu(), 0.0);
    // With two values the indices are round (0.95) = 1 and round (0.1) = 0, so the range is simply
    // their difference.
    EXPECT_TRUE (gate.addShortTerm (meanSquareOf (-30.0)));
    EXPECT_TRUE (gate.addShortTerm (meanSquareOf (-20.0)));
    EXPECT_NEAR (gate.getLoudnessRangeLu(), 10.0, 0.011);

    // Had the -30 and -20 values survived, the range after the next two would be 18 LU, from -30
    // to -12, instead of 6.
    gate.reset();
    EXPECT_EQ (gate.getValueCount(), 0);
    EXPECT_EQ (gate.getLoudnessRangeLu(), 0.0);
    gate.addShortTerm (meanSquareOf (-18.0));
    gate.addShortTerm (meanSquareOf (-12.0));
    EXPECT_NEAR (gate.getLoudnessRangeLu(), 6.0, 0.011);
}
} // namespace
} // namespace orbantis
