#pragma once

#include <juce_dsp/juce_dsp.h>

#include <array>
#include <memory>

namespace orbantis
{
// The short-time transform that the spectrum and spectrogram views run over their own circular
// sample histories: a real FFT of N points (1024 to 16384), oldest sample first, through the
// framework's Hann window normalised so that its N values sum to N. Magnitudes carry no 1/N
// scaling, so 4/N times the magnitude of a full-scale sine's bin is 2 (about +6 dB).
// prepare allocates; computeMagnitudes does not.
class SampleHistoryFft
{
public:
    static constexpr int maxSize = 16384;

    // Creates the transform and the window for size (a power of two from 1024 to 16384).
    void prepare (int size);

    // Magnitudes of bins 0 .. N/2 - 1 of the N history samples starting at oldestIndex (the
    // history wraps at N).
    void computeMagnitudes (const float* history, int oldestIndex, float* magnitudes) noexcept;

private:
    int size = 0;
    std::unique_ptr<juce::dsp::FFT> fft;
    std::unique_ptr<juce::dsp::WindowingFunction<float>> window;
    std::array<float, 2 * maxSize> work {};
};
} // namespace orbantis
