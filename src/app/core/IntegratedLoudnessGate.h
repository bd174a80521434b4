#pragma once

#include <cstdint>
#include <optional>
#include <vector>

namespace orbantis
{
// Integrated loudness after ITU-R BS.1770-4, from gating blocks: the mean square of 400 ms of
// K-weighted (and channel-weighted) audio, taken every 100 ms. Blocks at or below -70 LUFS are
// left out (the absolute gate); of the rest, those above the relative gate, 10 LU under the
// mean of all of them, make the result.
//
// The blocks are kept as a histogram of their loudness in 0.01 LU bins, each bin holding its
// count and the exact sum of its blocks' mean squares. Memory is fixed however long the
// programme runs, and the result is exact but for one thing: the blocks that share the
// relative gate's bin (within 0.01 LU of it) are kept or left out together, by their mean.
//
// The processor's block analysis adds a block every 100 ms on the audio thread (addBlock and
// getIntegratedLufs allocate nothing); the mascot's dropped-file analysis measures files with
// it on its own thread.
class IntegratedLoudnessGate
{
public:
    static constexpr double loudnessOffsetDb = -0.691;
    static constexpr double absoluteGateLufs = -70.0;
    static constexpr double relativeGateLu = -10.0;
    static constexpr double binWidthLu = 0.01;
    static constexpr int binCount = 10000;  // -70 up to +30 LUFS; louder blocks share the top bin

    // Allocates the histogram.
    IntegratedLoudnessGate();

    // Forgets every block.
    void reset() noexcept;

    // Adds one gating block, given as its mean square. Returns false, keeping nothing, for a
    // block at or below the absolute gate or one that is not finite.
    bool addBlock (double meanSquare) noexcept;

    // The gated loudness in LUFS of every block added since the last reset; nothing while no
    // block passes the absolute gate.
    std::optional<double> getIntegratedLufs() const noexcept;

    // Blocks kept (above the absolute gate) since the last reset.
    std::int64_t getBlockCount() const noexcept { return blockCount; }

    // -0.691 + 10 log10 (meanSquare); minus infinity for 0.
    static double loudnessOf (double meanSquare) noexcept;

private:
    std::vector<std::int64_t> binCounts;
    std::vector<double> binMeanSquares;
    std::int64_t blockCount = 0;
    double meanSquareSum = 0.0;
    int highestBin = -1;
};
} // namespace orbantis
