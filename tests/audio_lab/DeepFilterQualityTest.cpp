// The denoiser with the real DeepFilterNet3 models on the generated noisy speech of
// AudioLabTestSignals.h (6 s, 10 dB SNR).
#include "audio_lab/DeepFilterProcessor.h"

#include "AudioLabTestSignals.h"

#include <gtest/gtest.h>

namespace orbantis
{
namespace
{
// 10 log10 of clean energy over the energy of (signal − clean), in samples begin … end − 1.
double snrDb (const float* clean, const float* signal, int begin, int end)
{
    double error = 0.0;

    for (int i = begin; i < end; ++i)
        error += (static_cast<double> (signal[i]) - clean[i]) * (static_cast<double> (signal[i]) - clean[i]);

    return 10.0 * std::log10 (test::sumOfSquares (clean, begin, end) / std::max (error, 1e-20));
}

class DeepFilterQualityTest : public ::testing::TestWithParam<std::pair<double, int>>
{
protected:
    void SetUp() override
    {
        if (! ORBANTIS_HAVE_DENOISER_MODELS)
            GTEST_SKIP() << "the DeepFilterNet3 models are not at " << ORBANTIS_DENOISER_MODELS_DIR;
    }
};

TEST_P (DeepFilterQualityTest, RemovesNoiseAndKeepsTheVoice)
{
    const auto [sampleRate, channels] = GetParam();
    DeepFilterProcessor denoiser (2);
    ASSERT_TRUE (denoiser.initialize (juce::File (ORBANTIS_DENOISER_MODELS_DIR))) << denoiser.getInitializeError();

    const auto f = test::makeNoisySpeech (sampleRate, channels);
    std::atomic<float> progress;
    DeepFilterProcessor::ProcessReport report;
    const auto output = denoiser.process (f.noisy, sampleRate, progress, &report);

    ASSERT_EQ (output.getNumChannels(), channels);
    ASSERT_EQ (output.getNumSamples(), f.noisy.getNumSamples());
    EXPECT_TRUE (report.notDenoised.empty());
    const int length = output.getNumSamples();

    for (int ch = 0; ch < channels; ++ch)
    {
        SCOPED_TRACE ("channel " + std::to_string (ch));
        const float* in = f.noisy.getReadPointer (ch);
        const float* out = output.getReadPointer (ch);
        const float* clean = f.clean.getReadPointer (ch);

        const double leadingNoise = test::rmsDb (out, 0, f.voiceBegin) - test::rmsDb (in, 0, f.voiceBegin);
        const double trailingNoise = test::rmsDb (out, f.voiceEnd, length) - test::rmsDb (in, f.voiceEnd, length);
        const double voiceLevel = test::rmsDb (out, f.voiceBegin, f.voiceEnd) - test::rmsDb (clean, f.voiceBegin, f.voiceEnd);
        const double snrBefore = snrDb (clean, in, f.voiceBegin, f.voiceEnd);
        const double snrAfter = snrDb (clean, out, f.voiceBegin, f.voiceEnd);

        std::cout << "  " << sampleRate << " Hz, channel " << ch << ": noise " << leadingNoise << " / " << trailingNoise
                  << " dB, voice " << voiceLevel << " dB, SNR " << snrBefore << " -> " << snrAfter << " dB\n";

        EXPECT_LE (leadingNoise, -20.0);
        EXPECT_LE (trailingNoise, -20.0);
        EXPECT_NEAR (voiceLevel, 0.0, 1.0);
        EXPECT_GE (snrAfter - snrBefore, 3.0);
    }
}

INSTANTIATE_TEST_SUITE_P (RatesAndChannels, DeepFilterQualityTest,
                          ::testing::Values (std::make_pair (48000.0, 1), std::make_pair (44100.0, 1), std::make_pair (48000.0, 2)));
} // namespace
} // namespace orbantis
