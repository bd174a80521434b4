#include "ui/SampleHistoryFft.h"

#include <algorithm>

namespace orbantis
{
void SampleHistoryFft::prepare (int newSize)
{
    jassert (juce::isPowerOfTwo (newSize) && newSize >= 1024 && newSize <= maxSize);
    size = newSize;
    fft = std::make_unique<juce::dsp::FFT> (juce::roundToInt (std::log2 (newSize)));
    window = std::make_unique<juce::dsp::WindowingFunction<float>> ((size_t) newSize,
                                                                     juce::dsp::WindowingFunction<float>::hann, true);
    std::fill (work.begin(), work.end(), 0.0f);
}

void SampleHistoryFft::computeMagnitudes (const float* history, int oldestIndex, float* magnitudes) noexcept
{
    std::copy (history + oldestIndex, history + size, work.begin());
    std::copy (history, history + oldestIndex, work.begin() + (size - oldestIndex));
    window->multiplyWithWindowingTable (work.data(), (size_t) size);
    fft->performFrequencyOnlyForwardTransform (work.data(), true);
    std::copy (work.begin(), work.begin() + size / 2, magnitudes);
}
} // namespace orbantis
