/*
 * Turns a circular sample history into bin magnitudes by unwrapping and windowing it in one pass,
 * transforming it and taking each complex bin's length. prepare must come first, because
 * computeMagnitudes works in the buffers and plan it creates. Those buffers are shared by
 * successive calls, so calls on one object must not overlap.
 */
#include "ui/SampleHistoryFft.h"

#include "app/core/FftwThreads.h"

#include <juce_dsp/juce_dsp.h>

#include <fftw3.h>

#include <cmath>

#if defined(__SSE__)
 #include <xmmintrin.h>
#endif

namespace orbantis
{
struct SampleHistoryFft::Plan
{
    explicit Plan (int n)
        : size (n), window (fftwf_alloc_real ((size_t) n)), input (fftwf_alloc_real ((size_t) n)),
          output (fftwf_alloc_complex ((size_t) n / 2 + 1))
    {
        makeFftwPlannerThreadSafe();
        juce::dsp::WindowingFunction<float>::fillWindowingTables (window, (size_t) n, juce::dsp::WindowingFunction<float>::hann, true);
        plan = fftwf_plan_dft_r2c_1d (n, input, output, FFTW_ESTIMATE);
    }

    ~Plan()
    {
        // The plan refers to the input and output arrays, so it goes before them.
        fftwf_destroy_plan (plan);
        fftwf_free (output);
        fftwf_free (input);
        fftwf_free (window);
    }

    int size;
    float* window;
    float* input;
    fftwf_complex* output;
    fftwf_plan plan = nullptr;
};

SampleHistoryFft::SampleHistoryFft() = default;

SampleHistoryFft::~SampleHistoryFft() = default;

void SampleHistoryFft::prepare (int newSize)
{
    jassert (juce::isPowerOfTwo (newSize) && newSize >= 1024 && newSize <= maxSize);

    // An unchanged size keeps the existing plan and window.
    if (plan == nullptr || plan->size != newSize)
        plan = std::make_unique<Plan> (newSize);
}

void SampleHistoryFft::computeMagnitudes (const float* history, int oldestIndex, float* magnitudes) noexcept
{
    const int n = plan->size;
    const float* window = plan->window;
    float* input = plan->input;
    // Samples from oldestIndex to the array's end. With n = 1024 and oldestIndex = 1000,
    // history[1000..1023] fills input[0..23], then history[0..999] fills input[24..1023].
    const int newerCount = n - oldestIndex;

    for (int i = 0; i < newerCount; ++i)
        input[i] = history[oldestIndex + i] * window[i];

    for (int i = 0; i < oldestIndex; ++i)
        input[newerCount + i] = history[i] * window[newerCount + i];

    fftwf_execute (plan->plan);

    // Bins 0 .. n/2 - 1, four at a time from their interleaved real and imaginary parts.
    const auto* spectrum = reinterpret_cast<const float*> (plan->output);
    const int bins = n / 2;

#if defined(__SSE__)
    for (int k = 0; k < bins; k += 4)
    {
        // Aligned loads rely on FFTW's allocator and steps of eight floats; magnitudes comes from
        // the caller, hence the unaligned store.
        const auto low = _mm_load_ps (spectrum + 2 * k), high = _mm_load_ps (spectrum + 2 * k + 4);
        const auto re = _mm_shuffle_ps (low, high, _MM_SHUFFLE (2, 0, 2, 0)), im = _mm_shuffle_ps (low, high, _MM_SHUFFLE (3, 1, 3, 1));
        _mm_storeu_ps (magnitudes + k, _mm_sqrt_ps (_mm_add_ps (_mm_mul_ps (re, re), _mm_mul_ps (im, im))));
    }
#else
    for (int k = 0; k < bins; ++k)
        magnitudes[k] = std::sqrt (spectrum[2 * k] * spectrum[2 * k] + spectrum[2 * k + 1] * spectrum[2 * k + 1]);
#endif
}
} // namespace orbantis
