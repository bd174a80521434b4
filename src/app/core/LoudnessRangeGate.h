#pragma once

#include <cstdint>
#include <vector>

namespace orbantis
{
// The loudness range of a programme after EBU Tech 3342: of its short-term loudness values (3 s
// windows, one every 100 ms of audio), those above -70 LUFS and above a relative gate 20 LU under
// their mean power make a distribution whose spread from the 10th to the 95th percentile is the
// range in LU. The percentiles are taken as the standard takes them: of n sorted values, the one
// at round ((n - 1) x p).
//
// The values are kept as a histogram of 0.01 LU bins, each bin holding its count and the sum of
// its values' mean squares, so memory is fixed however long the programme runs. A percentile
// reads as the middle of its bin (within 0.005 LU), and the values that share the relative
// gate's bin are kept or left out together, by their mean.
//
// The processor adds a value every 100 ms on the audio thread (addShortTerm and
// getLoudnessRangeLu allocate nothing and take no lock).
class LoudnessRangeGate
{
public:
    static constexpr double absoluteGateLufs = -70.0;
    static constexpr double relativeGateLu = -20.0;
    static constexpr double lowPercentile = 0.10;
    static constexpr double highPercentile = 0.95;
    static constexpr double binWidthLu = 0.01;
    static constexpr int binCount = 10000;  // -70 up to +30 LUFS; louder values share the top bin

    // Allocates the histogram.
    LoudnessRangeGate();

    // Forgets every value.
    void reset() noexcept;

    // Adds one short-term value, given as its mean square. Returns false, keeping nothing, for
    // a value at or below the absolute gate or one that is not finite.
    bool addShortTerm (double meanSquare) noexcept;

    // The range in LU of every value added since the last reset; 0 while none passes the gates.
    double getLoudnessRangeLu() const noexcept;

    // Values kept (above the absolute gate) since the last reset.
    std::int64_t getValueCount() const noexcept { return valueCount; }

private:
    double binMiddleLufs (int bin) const noexcept;

    std::vector<std::int64_t> binCounts;
    std::vector<double> binMeanSquares;
    std::int64_t valueCount = 0;
    double meanSquareSum = 0.0;
    int lowestBin = binCount;
    int highestBin = -1;
};
} // namespace orbantis
