#pragma once

#include <array>
#include <vector>

namespace orbantis
{
// The true peak of one channel, after ITU-R BS.1770-4 Annex 2: the block is oversampled four
// times through a polyphase low-pass FIR and the largest absolute value of the samples and of
// the interpolated points between them is the block's true peak. From 176.4 kHz up the samples
// themselves serve.
//
// The filter is a Kaiser-windowed sinc of 191 taps (48 per phase) with its centre on a tap of
// phase 3, so that phase passes the samples through unchanged and only phases 0, 1 and 2 are
// computed: phase 1 is symmetric and phases 0 and 2 mirror each other, so each tap pair of the
// 48-sample window is added or subtracted once and costs three multiplies for all three phases.
// The interpolated points lag the input by 23 samples; the history carries them into the next
// block. Two vectors of outputs are computed at once: 8 floats wide, or 16 with AVX-512, using
// FMA where the machine has it.
//
// The processor runs one meter per analysis channel: prepare on the message thread (it
// allocates), process on the audio thread (it allocates nothing and takes no lock).
class TruePeakMeter
{
public:
    static constexpr int oversampling = 4;
    static constexpr int tapsPerPhase = 48;
    static constexpr double directRateHz = 176400.0;

    // The machine code of the interpolation, chosen by prepare from what the processor offers.
    enum class Kernel
    {
        baseline,  // SSE2
        avx2,      // AVX2 and FMA
        avx512     // AVX-512 and FMA
    };

    static Kernel getFastestKernel();
    static bool isSupported (Kernel kernel);

    // Designs the filter and sizes the sample line for blocks of up to maximumBlockSize samples.
    void prepare (double sampleRate, int maximumBlockSize);

    // Runs a given kernel from now on (the tests compare them); it must be supported.
    void useKernel (Kernel kernel) noexcept { kernelInUse = kernel; }

    // The block's true peak (linear, not dB): the larger of its sample peak, which the caller has
    // measured, and the points interpolated between its samples. Blocks longer than the prepared
    // size are measured over their first samples only.
    float process (const float* samples, int numSamples, float samplePeak) noexcept;

private:
    static constexpr int historyLength = tapsPerPhase - 1;
    static constexpr int foldedTaps = tapsPerPhase / 2;

    static constexpr int vectorPadding = 31;  // the last step of 2 x 16 outputs may read past the block

    bool oversample = true;
    Kernel kernelInUse = Kernel::baseline;
    int capacity = 0;
    std::vector<float> line;  // historyLength older samples, then the block, then vector padding

    // Per tap pair k (k and 47 - k of the window): phase 1's coefficient, and the sum and the
    // difference of phase 0's coefficients k and 47 - k.
    std::array<float, foldedTaps> phase1 {}, phase0Sum {}, phase0Difference {};
};
} // namespace orbantis
