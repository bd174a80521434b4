/*
 * Plan owns the FFTW plan and its two buffers for the object's lifetime; perform fills the input,
 * executes and unpacks the output into two spectra. Calls on one object share those buffers, so
 * they must not overlap.
 */
#include "app/core/StereoMagnitudeFft.h"

#include "app/core/FftwThreads.h"

#include <fftw3.h>

#include <cmath>

namespace orbantis
{
struct StereoMagnitudeFft::Plan
{
    explicit Plan (int n) : size (n), input (fftwf_alloc_complex ((size_t) n)), output (fftwf_alloc_complex ((size_t) n))
    {
        // Must come before the first planner call below, which touches state FFTW shares between
        // threads.
        makeFftwPlannerThreadSafe();
        plan = fftwf_plan_dft_1d (n, input, output, FFTW_FORWARD, FFTW_ESTIMATE);
    }

    ~Plan()
    {
        fftwf_destroy_plan (plan);
        fftwf_free (output);
        fftwf_free (input);
    }

    int size;
    fftwf_complex* input;
    fftwf_complex* output;
    fftwf_plan plan = nullptr;
};

StereoMagnitudeFft::StereoMagnitudeFft (int size) : plan (std::make_unique<Plan> (size)) {}

StereoMagnitudeFft::~StereoMagnitudeFft() = default;

void StereoMagnitudeFft::perform (const float* left, const float* right, float* leftMagnitudes, float* rightMagnitudes,
                                  int numBins) noexcept
{
    const int n = plan->size;
    fftwf_complex* in = plan->input;
    const fftwf_complex* out = plan->output;

    for (int i = 0; i < n; ++i)
    {
        in[i][0] = left[i];
        in[i][1] = right[i];
    }

    fftwf_execute (plan->plan);

    for (int k = 0; k < numBins; ++k)
    {
        const auto& x = out[k];
        // The modulo pairs bin 0 with itself, as index n would be past the end; with n = 512, bin
        // 3 pairs with 509.
        const auto& mirrored = out[(n - k) % n];
        const float leftRe = x[0] + mirrored[0], leftIm = x[1] - mirrored[1];
        // Dividing by i swaps the parts: x = (3, 1) and mirrored = (1, 1) give right (2, -2),
        // magnitude 1.41.
        const float rightRe = x[1] + mirrored[1], rightIm = mirrored[0] - x[0];
        leftMagnitudes[k] = 0.5f * std::sqrt (leftRe * leftRe + leftIm * leftIm);
        rightMagnitudes[k] = 0.5f * std::sqrt (rightRe * rightRe + rightIm * rightIm);
    }
}
} // namespace orbantis
