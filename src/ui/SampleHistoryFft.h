#pragma once

#include <memory>

namespace orbantis
{
// The short-time transform that the spectrum and spectrogram views run over their own circular
// sample histories: a real FFT of N points (1024 to 16384), oldest sample first, through the
// framework's Hann window normalised so that its N values sum to N. Magnitudes carry no 1/N
// scaling, so 4/N times the magnitude of a full-scale sine's bin is 2 (about +6 dB).
//
// FFTW runs it out of place on aligned buffers planned by prepare: the window is applied while
// the history is copied into the input, and the magnitudes come from the half spectrum with
// vector square roots. prepare allocates (and makes FFTW's planner safe to call from several
// threads, as the views' transforms are planned on different threads); computeMagnitudes does not.
class SampleHistoryFft
{
public:
    static constexpr int maxSize = 16384;

    SampleHistoryFft();
    ~SampleHistoryFft();

    // Plans the transform and fills the window for size (a power of two from 1024 to 16384).
    void prepare (int size);

    // Magnitudes of bins 0 .. N/2 - 1 of the N history samples starting at oldestIndex (the
    // history wraps at N).
    void computeMagnitudes (const float* history, int oldestIndex, float* magnitudes) noexcept;

    SampleHistoryFft (const SampleHistoryFft&) = delete;
    SampleHistoryFft& operator= (const SampleHistoryFft&) = delete;

private:
    struct Plan;
    std::unique_ptr<Plan> plan;
};
} // namespace orbantis
