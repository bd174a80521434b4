#pragma once

#include <algorithm>
#include <array>
#include <cmath>

namespace orbantis
{
// The largest block peak of the last holdSeconds of audio, counted in samples, so that a short
// burst is held however the blocks reach the views (a device's steady blocks or the system-audio
// pump's bursts). The window is kept as segments of holdSeconds / 60; it spans at least
// holdSeconds and at most one segment more. The processor runs one per true-peak channel:
// prepare on the message thread, push on the audio thread (no allocation, no lock).
class PeakHoldWindow
{
public:
    static constexpr double holdSeconds = 3.0;
    static constexpr int segmentsPerHold = 60;

    void prepare (double sampleRate) noexcept
    {
        segmentLength = std::max (1, (int) std::lround (sampleRate * holdSeconds / segmentsPerHold));
        reset();
    }

    void reset() noexcept
    {
        segments.fill (0.0f);
        current = 0;
        filled = 0;
    }

    // A block of numSamples samples whose peak (linear) is blockPeak; returns the held peak.
    float push (float blockPeak, int numSamples) noexcept
    {
        filled += std::max (numSamples, 0);

        // Every segment the block ends past starts empty; the block's peak goes to the last.
        for (int passed = 0; filled > segmentLength && passed <= segmentsPerHold; ++passed)
        {
            filled -= segmentLength;
            current = (current + 1) % (int) segments.size();
            segments[(size_t) current] = 0.0f;
        }

        filled = std::min (filled, segmentLength);
        segments[(size_t) current] = std::max (segments[(size_t) current], blockPeak);
        return *std::max_element (segments.begin(), segments.end());
    }

private:
    std::array<float, segmentsPerHold + 1> segments {};
    int segmentLength = 1;
    int current = 0;
    int filled = 0;  // samples of the current segment so far
};
} // namespace orbantis
