// The overviews made at import: the Holo-PSR peak envelope and the spectrogram's columns.
#include "audio_lab/AudioLabOverview.h"

#include <gtest/gtest.h>

namespace orbantis
{
namespace
{
TEST (PeakEnvelope, TakesTheLargestMagnitudeOfAnyChannelPerStretch)
{
    juce::AudioBuffer<float> recording (2, 500);
    recording.clear();
    recording.setSample (0, 10, 0.25f);
    recording.setSample (1, 10, -0.5f);
    recording.setSample (1, 499, 0.75f);

    const auto envelope = makePeakEnvelope (recording);
    ASSERT_EQ (envelope.size(), 500u);
    EXPECT_EQ (envelope[10], 0.5f);
    EXPECT_EQ (envelope[499], 0.75f);
    EXPECT_EQ (envelope[11], 0.0f);

    // 1100 samples: 512 stretches of 2; the remainder (samples 1024 … 1099) is not looked at.
    juce::AudioBuffer<float> longer (1, 1100);
    longer.clear();
    longer.setSample (0, 3, -0.9f);
    longer.setSample (0, 1050, 1.0f);
    const auto longerEnvelope = makePeakEnvelope (longer);
    ASSERT_EQ (longerEnvelope.size(), 512u);
    EXPECT_EQ (longerEnvelope[1], 0.9f);
    EXPECT_EQ (*std::max_element (longerEnvelope.begin(), longerEnvelope.end()), 0.9f);

    EXPECT_TRUE (makePeakEnvelope (juce::AudioBuffer<float> (2, 0)).empty());
}

TEST (SpectrogramData, ColumnsFollowTheLengthUpToTheirCap)
{
    struct Case { int length; int columns; };
    const Case cases[] = {
        { 1023, 0 }, { 1024, 1 }, { 1024 + 255, 1 }, { 1024 + 256, 2 }, { 1024 + 256 * 7, 8 },
        { 1024 + 256 * 2047, 2048 }, { 1024 + 256 * 6000, 2048 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.length);
        juce::AudioBuffer<float> recording (1, c.length);
        recording.clear();
        const auto data = SpectrogramData::make (recording);
        EXPECT_EQ (data.columns, c.columns);
        EXPECT_EQ (data.magnitudes.size(), static_cast<size_t> (c.columns) * 512u);
    }
}

TEST (SpectrogramData, CappedColumnsSpreadOverTheWholeRecording)
{
    // 6001 hops: column j starts at 256 * floor(6001 * j / 2048); the last one at 256 * 5998.
    const int length = 1024 + 256 * 6000;
    juce::AudioBuffer<float> recording (2, length);
    recording.clear();
    const int lastStart = 256 * (6001 * 2047 / 2048);
    recording.setSample (0, lastStart + 512, 1.0f);
    recording.setSample (1, lastStart + 512, 1.0f);

    const auto data = SpectrogramData::make (recording);
    ASSERT_EQ (data.columns, 2048);
    const float* last = data.magnitudes.data() + 2047 * 512;
    const float* before = data.magnitudes.data() + 2046 * 512;

    // The impulse at the middle of the last frame (mono mix 1.0, Hann window there ~1, normalised
    // by the window's sum) is flat over the bins; the column before never reaches it.
    EXPECT_GT (last[0], 0.0f);
    EXPECT_NEAR (last[100] / last[0], 1.0f, 1.0e-3f);
    EXPECT_EQ (before[100], 0.0f);
    EXPECT_NEAR (data.maxLog, std::log10 (*std::max_element (last, last + 512) + 1.0e-10f), 1.0e-6f);
}
} // namespace
} // namespace orbantis
