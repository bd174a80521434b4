#pragma once

#include <memory>

namespace orbantis
{
// The magnitude spectra of two real frames of one length from a single complex transform of
// left + i x right, split by the transform's symmetry: |L[k]| = |X[k] + conj X[n-k]| / 2 and
// |R[k]| = |X[k] - conj X[n-k]| / 2, unscaled like a forward real transform.
//
// FFTW runs it out of place on aligned buffers planned at construction: no allocation when it
// runs (in place, FFTW's real transforms take a buffered plan that allocates on every run) and
// its vector code paths. The processor builds one on the message thread and runs it on the
// audio thread. Construction also makes FFTW's planner safe to call from several threads, since
// the framework's transforms plan beside it.
class StereoMagnitudeFft
{
public:
    explicit StereoMagnitudeFft (int size);
    ~StereoMagnitudeFft();

    // Writes |L[k]| and |R[k]| for k below numBins (at most size / 2) from two frames of `size`
    // samples. Allocates nothing.
    void perform (const float* left, const float* right, float* leftMagnitudes, float* rightMagnitudes,
                  int numBins) noexcept;

    StereoMagnitudeFft (const StereoMagnitudeFft&) = delete;
    StereoMagnitudeFft& operator= (const StereoMagnitudeFft&) = delete;

private:
    struct Plan;
    std::unique_ptr<Plan> plan;
};
} // namespace orbantis
