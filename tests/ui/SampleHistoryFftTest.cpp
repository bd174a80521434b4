// The views' short-time transform against the framework's frequency-only transform through the
// same normalised Hann window (what the views ran before): every size, histories that wrap at
// different places, magnitudes equal within float rounding.
#include "ui/SampleHistoryFft.h"

#include <juce_dsp/juce_dsp.h>

#include <gtest/gtest.h>

#include <vector>

namespace orbantis
{
namespace
{
// The framework's magnitudes of the history read from oldestIndex, windowed in place.
std::vector<float> referenceMagnitudes (const std::vector<float>& history, int oldestIndex)
{
    const auto n = (int) history.size();
    std::vector<float> work ((size_t) (2 * n), 0.0f);

    for (int i = 0; i < n; ++i)
        work[(size_t) i] = history[(size_t) ((oldestIndex + i) % n)];

    juce::dsp::WindowingFunction<float> window ((size_t) n, juce::dsp::WindowingFunction<float>::hann, true);
    window.multiplyWithWindowingTable (work.data(), (size_t) n);
    juce::dsp::FFT (juce::roundToInt (std::log2 (n))).performFrequencyOnlyForwardTransform (work.data(), true);
    work.resize ((size_t) n / 2);
    return work;
}

TEST (SampleHistoryFft, MagnitudesMatchTheFrameworkTransformAtEverySizeAndWrap)
{
    juce::Random random (3);
    SampleHistoryFft transform;

    for (const int n : { 1024, 2048, 4096, 8192, 16384 })
    {
        // A tone between bins over quiet noise: peaks and a floor 80 dB below them.
        std::vector<float> history ((size_t) n);

        for (size_t i = 0; i < history.size(); ++i)
            history[i] = 0.7f * std::sin (0.1234f * (float) i) + 1.0e-4f * (random.nextFloat() - 0.5f);

        transform.prepare (n);
        std::vector<float> magnitudes ((size_t) n / 2, -1.0f);

        for (const int oldest : { 0, 1, n / 2 + 3, n - 1 })
        {
            transform.computeMagnitudes (history.data(), oldest, magnitudes.data());
            const auto expected = referenceMagnitudes (history, oldest);
            // Rounding grows with the transform's stages.
            const auto rounding = 3.0e-8f * std::log2 ((float) n) * *std::max_element (expected.begin(), expected.end());

            for (size_t k = 0; k < expected.size(); ++k)
                ASSERT_NEAR (magnitudes[k], expected[k], rounding + 1.0e-5f * expected[k])
                    << "size " << n << ", oldest " << oldest << ", bin " << k;
        }
    }
}
} // namespace
} // namespace orbantis
