#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <vector>

namespace orbantis
{
// The overviews the Audio Lab draws of an imported recording, made once at import: the peak
// envelope of the Holo-PSR view and the magnitude data of the Spectro view. No window needed.

// Up to 512 values: value j is the largest absolute sample of any channel in the j-th of
// min(length, 512) stretches of length / count samples (the remainder past the last stretch is
// not looked at). Empty for a recording without samples.
std::vector<float> makePeakEnvelope (const juce::AudioBuffer<float>& recording);

// The short-time spectrum of the recording's mono mix: columns of 1024 Hann-windowed samples,
// 256 apart (spread further when the cap of 2048 columns applies), 512 magnitudes each.
struct SpectrogramData
{
    static constexpr int kFftOrder = 10;
    static constexpr int kFrameLength = 1 << kFftOrder;
    static constexpr int kHop = 256;
    static constexpr int kBins = kFrameLength / 2;
    static constexpr int kMaxColumns = 2048;

    std::vector<float> magnitudes;  // columns x kBins, column after column
    int columns = 0;
    float maxLog = 0.0f;            // log10 of the largest magnitude (+1e-10)

    // No columns for a recording shorter than one frame.
    static SpectrogramData make (const juce::AudioBuffer<float>& recording);
};
} // namespace orbantis
