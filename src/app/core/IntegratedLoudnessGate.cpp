/*
 * Turns a stream of block mean squares into one gated loudness. addBlock applies the absolute gate
 * at once and files the block in a histogram bin, keeping running totals beside it.
 * getIntegratedLufs works out the relative gate afresh from those totals, because it moves as
 * blocks arrive, then averages the bins above it. Averages are taken in power; the logarithm
 * serves only to place blocks and gates and to give the result.
 */
#include "app/core/IntegratedLoudnessGate.h"

#include <algorithm>
#include <cmath>

namespace orbantis
{
IntegratedLoudnessGate::IntegratedLoudnessGate()
    : binCounts ((size_t) binCount, 0),
      binMeanSquares ((size_t) binCount, 0.0)
{
}

void IntegratedLoudnessGate::reset() noexcept
{
    std::fill (binCounts.begin(), binCounts.end(), 0);
    std::fill (binMeanSquares.begin(), binMeanSquares.end(), 0.0);
    blockCount = 0;
    meanSquareSum = 0.0;
    highestBin = -1;
}

double IntegratedLoudnessGate::loudnessOf (double meanSquare) noexcept
{
    return loudnessOffsetDb + 10.0 * std::log10 (meanSquare);
}

bool IntegratedLoudnessGate::addBlock (double meanSquare) noexcept
{
    if (! std::isfinite (meanSquare) || ! (meanSquare > 0.0))
        return false;

    const double loudness = loudnessOf (meanSquare);

    if (! (loudness > absoluteGateLufs))
        return false;

    // A block at -22.995 LUFS lies 47.005 LU above the gate and goes to bin 4700. The upper limit
    // is applied before the cast, so the index stays inside the histogram.
    const auto bin = (int) std::min ((double) (binCount - 1), std::floor ((loudness - absoluteGateLufs) / binWidthLu));
    ++binCounts[(size_t) bin];
    binMeanSquares[(size_t) bin] += meanSquare;
    ++blockCount;
    meanSquareSum += meanSquare;
    highestBin = std::max (highestBin, bin);
    return true;
}

std::optional<double> IntegratedLoudnessGate::getIntegratedLufs() const noexcept
{
    if (blockCount == 0)
        return std::nullopt;

    // 10 LU under the mean loudness is a tenth of the mean square.
    const double gateMeanSquare = meanSquareSum / (double) blockCount * std::pow (10.0, relativeGateLu / 10.0);
    // Blocks averaging -65 LUFS put the relative gate at -75, below the histogram; -1 then matches
    // no bin, so all kept blocks count.
    const double gateBinPosition = (loudnessOf (gateMeanSquare) - absoluteGateLufs) / binWidthLu;
    const int gateBin = gateBinPosition < 0.0 ? -1 : (int) std::floor (gateBinPosition);

    std::int64_t count = 0;
    double sum = 0.0;

    for (int bin = highestBin; bin >= 0 && bin >= gateBin; --bin)
    {
        const auto binBlocks = binCounts[(size_t) bin];

        if (binBlocks == 0)
            continue;

        // The bin that holds the gate counts when its blocks lie above the gate on average.
        if (bin == gateBin && binMeanSquares[(size_t) bin] / (double) binBlocks <= gateMeanSquare)
            continue;

        count += binBlocks;
        sum += binMeanSquares[(size_t) bin];
    }

    if (count == 0)
        return std::nullopt;

    return loudnessOf (sum / (double) count);
}
} // namespace orbantis
