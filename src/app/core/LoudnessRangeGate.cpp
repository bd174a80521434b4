/*
 * Measures how far loudness spreads between two percentiles of the gated short-term values.
 * addShortTerm drops values at or below the absolute gate and counts the rest in a histogram,
 * whose order by loudness replaces sorting. getLoudnessRangeLu sets the relative gate from the
 * running totals, counts the values that pass, then walks the bins upwards until it reaches both
 * percentile ranks.
 */
#include "app/core/LoudnessRangeGate.h"

#include "app/core/IntegratedLoudnessGate.h"

#include <algorithm>
#include <cmath>

namespace orbantis
{
LoudnessRangeGate::LoudnessRangeGate()
    : binCounts ((size_t) binCount, 0),
      binMeanSquares ((size_t) binCount, 0.0)
{
}

void LoudnessRangeGate::reset() noexcept
{
    std::fill (binCounts.begin(), binCounts.end(), 0);
    std::fill (binMeanSquares.begin(), binMeanSquares.end(), 0.0);
    valueCount = 0;
    meanSquareSum = 0.0;
    // One past the last bin, so the first value added always lowers it.
    lowestBin = binCount;
    highestBin = -1;
}

bool LoudnessRangeGate::addShortTerm (double meanSquare) noexcept
{
    if (! std::isfinite (meanSquare) || ! (meanSquare > 0.0))
        return false;

    const double loudness = IntegratedLoudnessGate::loudnessOf (meanSquare);

    if (! (loudness > absoluteGateLufs))
        return false;

    const auto bin = (int) std::min ((double) (binCount - 1), std::floor ((loudness - absoluteGateLufs) / binWidthLu));
    ++binCounts[(size_t) bin];
    binMeanSquares[(size_t) bin] += meanSquare;
    ++valueCount;
    meanSquareSum += meanSquare;
    lowestBin = std::min (lowestBin, bin);
    highestBin = std::max (highestBin, bin);
    return true;
}

double LoudnessRangeGate::binMiddleLufs (int bin) const noexcept
{
    return absoluteGateLufs + ((double) bin + 0.5) * binWidthLu;
}

double LoudnessRangeGate::getLoudnessRangeLu() const noexcept
{
    if (valueCount == 0)
        return 0.0;

    // 20 LU under the mean power is a hundredth of the mean square.
    const double gateMeanSquare = meanSquareSum / (double) valueCount * std::pow (10.0, relativeGateLu / 10.0);
    const double gateBinPosition = (IntegratedLoudnessGate::loudnessOf (gateMeanSquare) - absoluteGateLufs) / binWidthLu;
    // With a mean power at -22.995 LUFS the gate is -42.995, position 2700.5, so the walk starts
    // at bin 2700 or at the lowest filled bin above it. In the latter case the bin lies wholly
    // over the gate, and the comparison with gateBinPosition spares it the averaging test.
    int firstBin = std::max (lowestBin, gateBinPosition < 0.0 ? 0 : (int) std::floor (gateBinPosition));

    // The bin that holds the gate counts when its values lie above the gate on average.
    if (firstBin < binCount && binCounts[(size_t) firstBin] > 0 && (double) firstBin <= gateBinPosition
        && binMeanSquares[(size_t) firstBin] / (double) binCounts[(size_t) firstBin] <= gateMeanSquare)
        ++firstBin;

    std::int64_t passing = 0;

    for (int bin = firstBin; bin <= highestBin; ++bin)
        passing += binCounts[(size_t) bin];

    if (passing == 0)
        return 0.0;

    // Ranks count from 0: 30 passing values give 2.9 and 27.55, rounded to ranks 3 and 28.
    const auto lowIndex = (std::int64_t) std::llround ((double) (passing - 1) * lowPercentile);
    const auto highIndex = (std::int64_t) std::llround ((double) (passing - 1) * highPercentile);
    double low = 0.0, high = 0.0;
    std::int64_t below = 0;  // values in the bins before `bin`

    for (int bin = firstBin; bin <= highestBin; ++bin)
    {
        const auto count = binCounts[(size_t) bin];

        if (count == 0)
            continue;

        // A bin covers ranks below to below + count - 1. After 2 values, a bin of 5 covers ranks 2
        // to 6 and so holds rank 3.
        if (below <= lowIndex && lowIndex < below + count)
            low = binMiddleLufs (bin);

        if (below <= highIndex && highIndex < below + count)
        {
            high = binMiddleLufs (bin);
            // The low rank never exceeds the high one, so low is already set here.
            break;
        }

        below += count;
    }

    return std::max (high - low, 0.0);
}
} // namespace orbantis
