/*
 * Reduces a recording to two summaries of bounded size, a peak envelope and a grid of spectrum
 * magnitudes. The two functions share no state and only read the recording. Each spectrum frame
 * passes through one scratch buffer: mixed, windowed, transformed, then copied out as a column.
 */
#include "audio_lab/AudioLabOverview.h"

#include <juce_dsp/juce_dsp.h>

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace orbantis
{
namespace
{
constexpr int kMaxEnvelopeValues = 512;
constexpr float kMagnitudeFloor = 1.0e-10f;
} // namespace

std::vector<float> makePeakEnvelope (const juce::AudioBuffer<float>& recording)
{
    const int length = recording.getNumSamples();
    const int count = std::min (length, kMaxEnvelopeValues);

    if (count == 0)
        return {};

    // Rounds down: 1300 samples give 512 stretches of 2, leaving the last 276 unread. Below 512
    // samples each value covers one sample.
    const int hop = length / count;
    std::vector<float> envelope (static_cast<size_t> (count), 0.0f);

    for (int j = 0; j < count; ++j)
    {
        const int begin = j * hop;
        const int n = std::min (length, begin + hop) - begin;
        float peak = 0.0f;

        for (int ch = 0; ch < recording.getNumChannels(); ++ch)
        {
            const auto range = juce::FloatVectorOperations::findMinAndMax (recording.getReadPointer (ch, begin), n);
            // The minimum is negated so that a negative swing counts by its size.
            peak = std::max ({ peak, -range.getStart(), range.getEnd() });
        }

        envelope[static_cast<size_t> (j)] = peak;
    }

    return envelope;
}

SpectrogramData SpectrogramData::make (const juce::AudioBuffer<float>& recording)
{
    SpectrogramData data;
    const int length = recording.getNumSamples();

    if (length < kFrameLength || recording.getNumChannels() == 0)
        return data;

    // Each frame is mixed to mono as it is read (the mean of the channels), so no mono copy of
    // the whole recording is made.
    const float gain = 1.0f / static_cast<float> (recording.getNumChannels());
    // The shift by 8 divides by kHop, so the two must change together: 1280 samples give 2 hops.
    // 64 bits keep hops * column below from overflowing on long recordings.
    const std::int64_t hops = ((length - kFrameLength) >> 8) + 1;
    data.columns = static_cast<int> (std::min<std::int64_t> (hops, kMaxColumns));
    data.magnitudes.resize (static_cast<size_t> (data.columns) * kBins);

    juce::dsp::FFT fft (kFftOrder);
    juce::dsp::WindowingFunction<float> window (kFrameLength, juce::dsp::WindowingFunction<float>::hann, true);
    // The transform works in place and needs twice the frame length.
    std::vector<float> frame (2 * kFrameLength);
    float largest = 0.0f;

    for (int column = 0; column < data.columns; ++column)
    {
        // Starts on the 256-sample grid; past 2048 columns they spread evenly over it.
        const auto start = static_cast<int> (kHop * (hops * column / data.columns));
        const int n = std::min (kFrameLength, length - start);
        // Clears the previous column's magnitudes, since the channels are added onto what is
        // there.
        std::fill (frame.begin(), frame.end(), 0.0f);

        for (int ch = 0; ch < recording.getNumChannels(); ++ch)
            juce::FloatVectorOperations::addWithMultiply (frame.data(), recording.getReadPointer (ch, start), gain, n);

        window.multiplyWithWindowingTable (frame.data(), kFrameLength);
        fft.performFrequencyOnlyForwardTransform (frame.data(), true);

        auto* target = data.magnitudes.data() + static_cast<size_t> (column) * kBins;
        std::copy (frame.begin(), frame.begin() + kBins, target);
        largest = std::max (largest, *std::max_element (target, target + kBins));
    }

    // The floor keeps the logarithm finite for silence, which gives -10.
    data.maxLog = std::log10 (largest + kMagnitudeFloor);
    return data;
}
} // namespace orbantis
