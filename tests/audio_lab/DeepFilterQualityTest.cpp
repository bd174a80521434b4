// The denoiser with the real DeepFilterNet3 models: on the generated noisy speech of
// AudioLabTestSignals.h (6 s, 10 dB SNR), and on speech spoken by espeak-ng mixed with white,
// pink and brown noise, measured by the scale-invariant SDR against the clean speech.
#include "audio_lab/DeepFilterProcessor.h"

#include "AudioLabTestSignals.h"
#include <gtest/gtest.h>

#include <map>
#include <numeric>

namespace orbantis
{
namespace
{
// 10 log10 of clean energy over the energy of (signal − clean), in samples begin … end − 1.
double snrDb (const float* clean, const float* signal, int begin, int end)
{
    // A change of level counts as error here, unlike in siSdrDb below: a signal of 1.1 times the
    // clean one has an error energy of 0.01 times the clean energy, which gives 20 dB.
    double error = 0.0;

    for (int i = begin; i < end; ++i)
        error += (static_cast<double> (signal[i]) - clean[i]) * (static_cast<double> (signal[i]) - clean[i]);

    // The floor of 1e-20 keeps the division defined when the two signals are identical.
    return 10.0 * std::log10 (test::sumOfSquares (clean, begin, end) / std::max (error, 1e-20));
}

// The parameter is a sample rate in Hz and a channel count.
class DeepFilterQualityTest : public ::testing::TestWithParam<std::pair<double, int>>
{
};

TEST_P (DeepFilterQualityTest, RemovesNoiseAndKeepsTheVoice)
{
    const auto [sampleRate, channels] = GetParam();
    DeepFilterProcessor denoiser (2);
    ASSERT_TRUE (denoiser.initialize (juce::File (ORBANTIS_DENOISER_MODELS_DIR))) << denoiser.getInitializeError();

    // Gives the noisy and the clean version of the same signal. Before voiceBegin and from
    // voiceEnd on there is no voice, so the level there measures the noise alone.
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

        // Differences of levels in dB, output minus input: -20 means that a hundredth of the noise
        // energy is left.
        const double leadingNoise = test::rmsDb (out, 0, f.voiceBegin) - test::rmsDb (in, 0, f.voiceBegin);
        const double trailingNoise = test::rmsDb (out, f.voiceEnd, length) - test::rmsDb (in, f.voiceEnd, length);
        // Compared with the clean voice, not with the noisy input. At 10 dB SNR the noise raises
        // the input's level by about 0.4 dB, which a good result should lose.
        const double voiceLevel = test::rmsDb (out, f.voiceBegin, f.voiceEnd) - test::rmsDb (clean, f.voiceBegin, f.voiceEnd);
        const double snrBefore = snrDb (clean, in, f.voiceBegin, f.voiceEnd);
        const double snrAfter = snrDb (clean, out, f.voiceBegin, f.voiceEnd);

        std::cout << "  " << sampleRate << " Hz, channel " << ch << ": noise " << leadingNoise << " / " << trailingNoise
                  << " dB, voice " << voiceLevel << " dB, SNR " << snrBefore << " -> " << snrAfter << " dB\n";

        EXPECT_LE (leadingNoise, -20.0);
        EXPECT_LE (trailingNoise, -20.0);
        EXPECT_NEAR (voiceLevel, 0.0, 1.0);
        // The level checks alone would accept a distorted voice of the right loudness; this one
        // compares the waveforms sample by sample.
        EXPECT_GE (snrAfter - snrBefore, 3.0);
    }
}

// The 44.1 kHz pair adds resampling to the path, and the stereo pair checks that each channel is
// denoised.
INSTANTIATE_TEST_SUITE_P (RatesAndChannels, DeepFilterQualityTest,
                          ::testing::Values (std::make_pair (48000.0, 1), std::make_pair (44100.0, 1), std::make_pair (48000.0, 2)));

// The scale-invariant SDR of an estimate against the clean signal, in dB.
double siSdrDb (const std::vector<float>& clean, const std::vector<float>& estimate)
{
    double dot = 0.0, cleanEnergy = 0.0;

    for (size_t i = 0; i < clean.size(); ++i)
    {
        dot += static_cast<double> (clean[i]) * estimate[i];
        cleanEnergy += static_cast<double> (clean[i]) * clean[i];
    }

    // The factor that fits the clean signal best to the estimate, so a plain change of level costs
    // nothing. For clean { 1, 0 } and estimate { 0.5, 0.5 } the factor is 0.5, the target energy
    // 0.25 and the error energy 0.25, which gives 0 dB.
    const double scale = dot / std::max (cleanEnergy, 1e-20);
    double target = 0.0, error = 0.0;

    for (size_t i = 0; i < clean.size(); ++i)
    {
        const double t = scale * clean[i];
        target += t * t;
        error += (estimate[i] - t) * (estimate[i] - t);
    }

    // Both energies have a floor, so a perfect estimate gives a large finite value and a silent
    // one gives 0 dB instead of a NaN.
    return 10.0 * std::log10 (std::max (target, 1e-20) / std::max (error, 1e-20));
}

enum class Colour
{
    white,
    pink,
    brown
};

// Noise of a colour from a fixed seed: white, pink (-3 dB an octave, Paul Kellet's filter) or
// brown (-6 dB an octave, leaky integration), at unit RMS.
std::vector<float> makeColouredNoise (Colour colour, int length, int seed)
{
    juce::Random random (seed);
    std::vector<float> noise (static_cast<size_t> (length));
    // The filter states carry over from sample to sample and start at zero.
    double b0 = 0, b1 = 0, b2 = 0, b3 = 0, b4 = 0, b5 = 0, b6 = 0, brown = 0;

    for (auto& s : noise)
    {
        const double w = 2.0 * random.nextDouble() - 1.0;

        switch (colour)
        {
            case Colour::white:
                s = static_cast<float> (w);
                break;
            case Colour::pink:
                // Six one-pole filters with different decay times, fed by the same white sample,
                // add up to the falling spectrum.
                b0 = 0.99886 * b0 + w * 0.0555179;
                b1 = 0.99332 * b1 + w * 0.0750759;
                b2 = 0.96900 * b2 + w * 0.1538520;
                b3 = 0.86650 * b3 + w * 0.3104856;
                b4 = 0.55000 * b4 + w * 0.5329522;
                b5 = -0.7616 * b5 - w * 0.0168980;
                s = static_cast<float> (b0 + b1 + b2 + b3 + b4 + b5 + b6 + w * 0.5362);
                // Set after the sum, so b6 adds the white sample of the step before. Moving this
                // line up would change the filter.
                b6 = w * 0.115926;
                break;
            case Colour::brown:
                // The factor 0.998 lets old input fade. With w between -1 and 1 the sum stays
                // within 1 / (1 - 0.998) = 500, where a plain sum could wander without limit.
                brown = 0.998 * brown + w;
                s = static_cast<float> (brown);
                break;
        }
    }

    // The three colours come out at very different levels. mix relies on the unit RMS set here.
    test::setRmsDb (noise, 0, length, 0.0);
    return noise;
}

std::vector<float> mix (const std::vector<float>& speech, const std::vector<float>& noise, double snrDb)
{
    // For noise of unit RMS the wanted noise level is also the gain: speech at an RMS of 0.1 and
    // 20 dB give 0.1 / 10 = 0.01. The noise must be at least as long as the speech. Pauses count
    // in the speech's RMS.
    const double gain = test::rmsOf (speech.data(), 0, static_cast<int> (speech.size())) / std::pow (10.0, snrDb / 20.0);
    std::vector<float> mixed (speech.size());

    for (size_t i = 0; i < speech.size(); ++i)
        mixed[i] = speech[i] + static_cast<float> (gain * noise[i]);

    return mixed;
}

// Runs one channel through the denoiser and copies the result into a vector. The denoiser must be
// initialised and the samples not empty, because channel 0 of the result is read.
std::vector<float> denoise (const DeepFilterProcessor& denoiser, const std::vector<float>& samples, double sampleRate,
                            DeepFilterProcessor::ProcessReport* report = nullptr)
{
    const auto input = test::toBuffer ({ samples });
    std::atomic<float> progress;
    const auto output = denoiser.process (input, sampleRate, progress, report);
    return { output.getReadPointer (0), output.getReadPointer (0) + output.getNumSamples() };
}

class SpokenSpeechTest : public ::testing::Test
{
protected:
    // Runs before each test of the fixture, with a new denoiser. A failed assertion here keeps the
    // test body from running, so the tests can rely on loaded models and on speech that is not
    // empty.
    void SetUp() override
    {
        ASSERT_TRUE (denoiser.initialize (juce::File (ORBANTIS_DENOISER_MODELS_DIR))) << denoiser.getInitializeError();
        ASSERT_FALSE (test::spokenSpeech (48000.0).empty()) << "espeak-ng did not speak";
    }

    // The SI-SDR improvement of the denoised mixture over the mixture.
    double improvement (Colour colour, double snrDb, double sampleRate)
    {
        // Speech, noise and mixture share one sample rate, and the seed is fixed, so repeated
        // calls measure the same mixture.
        const auto& speech = test::spokenSpeech (sampleRate);
        const auto noisy = mix (speech, makeColouredNoise (colour, static_cast<int> (speech.size()), 17), snrDb);
        return siSdrDb (speech, denoise (denoiser, noisy, sampleRate)) - siSdrDb (speech, noisy);
    }

    DeepFilterProcessor denoiser;
};

TEST_F (SpokenSpeechTest, RemovesColouredNoiseAtTheModelsStrengthWithoutHarmingCleanerInput)
{
    const std::pair<Colour, const char*> colours[] = { { Colour::white, "white" }, { Colour::pink, "pink" }, { Colour::brown, "brown" } };
    std::vector<double> lowSnr;

    for (const auto& [colour, name] : colours)
    {
        for (const double snr : { 0.0, 5.0, 10.0, 20.0 })
        {
            const double gained = improvement (colour, snr, 48000.0);
            std::cout << "  " << name << " noise at " << snr << " dB SNR: SI-SDR +" << gained << " dB\n";

            // The 20 dB mixtures are kept out of the mean: so little noise leaves less to gain,
            // and there the denoiser must only do no harm.
            if (snr < 20.0)
                lowSnr.push_back (gained);
            else
                EXPECT_GE (gained, 0.0) << name << " noise at 20 dB SNR";
        }
    }

    // The mean of nine gains, three colours at 0, 5 and 10 dB. A single mixture may gain less than
    // 8 dB if others make up for it.
    const double mean = std::accumulate (lowSnr.begin(), lowSnr.end(), 0.0) / static_cast<double> (lowSnr.size());
    EXPECT_GE (mean, 8.0);

    // A clean recording passes nearly unchanged.
    const auto& speech = test::spokenSpeech (48000.0);
    // 25 dB means that the error holds about 0.3 % of the energy.
    EXPECT_GE (siSdrDb (speech, denoise (denoiser, speech, 48000.0)), 25.0);
}

TEST_F (SpokenSpeechTest, OtherRatesGainWhat48kHzGains)
{
    // Colour and SNR stay the same in all calls, so a difference in the gain comes from the rate.
    const double reference = improvement (Colour::pink, 5.0, 48000.0);

    for (const double rate : { 16000.0, 44100.0, 96000.0 })
    {
        const double gained = improvement (Colour::pink, 5.0, rate);
        std::cout << "  " << rate << " Hz: SI-SDR +" << gained << " dB (48 kHz: +" << reference << " dB)\n";
        EXPECT_NEAR (gained, reference, 1.0) << rate << " Hz";
    }
}

TEST_F (SpokenSpeechTest, ANonFiniteSampleIsTakenAsSilenceAndTheRestIsStillDenoised)
{
    // Speech, a pause, speech again: 11 s with a NaN at 5 s and an infinity at 5.5 s.
    const auto& speech = test::spokenSpeech (48000.0);
    std::vector<float> clean (speech);
    // Pads the first copy with silence up to 6 s, so the second copy starts at sample 288000. The
    // comparisons below rely on that position.
    clean.resize (static_cast<size_t> (6 * 48000), 0.0f);
    clean.insert (clean.end(), speech.begin(), speech.end());
    auto noisy = mix (clean, makeColouredNoise (Colour::pink, static_cast<int> (clean.size()), 5), 5.0);
    // The bad samples go in after mixing, at samples 240000 and 264000, so they replace finished
    // samples and do not affect the gain of the noise.
    noisy[5 * 48000] = std::numeric_limits<float>::quiet_NaN();
    noisy[5 * 48000 + 24000] = -std::numeric_limits<float>::infinity();

    DeepFilterProcessor::ProcessReport report;
    const auto output = denoise (denoiser, noisy, 48000.0, &report);
    ASSERT_EQ (output.size(), noisy.size());
    EXPECT_EQ (report.nonFiniteSamples, 2);
    EXPECT_TRUE (report.notDenoised.empty());
    EXPECT_TRUE (std::all_of (output.begin(), output.end(), [] (float x) { return std::isfinite (x); }));

    // The speech after the bad samples is denoised as well as without them.
    const auto after = [] (const std::vector<float>& v) { return std::vector<float> (v.begin() + 6 * 48000, v.end()); };
    // The reference run gets zeros in the same two places. If the denoiser takes bad samples as
    // silence, both runs see the same input.
    auto repaired = noisy;
    repaired[5 * 48000] = repaired[5 * 48000 + 24000] = 0.0f;
    const double expected = siSdrDb (after (clean), after (denoise (denoiser, repaired, 48000.0)));
    EXPECT_NEAR (siSdrDb (after (clean), after (output)), expected, 0.01);
    // Equal scores could also mean that both runs failed alike, so the reference itself must
    // improve on the noisy input by 6 dB.
    EXPECT_GE (expected - siSdrDb (after (clean), after (noisy)), 6.0);
}

TEST_F (SpokenSpeechTest, ChunksGiveWhatOneWholeRunGives)
{
    // 15 s (1501 frames) in chunks against one run over all of them: the recurrent states and
    // the convolutions' look-back pass from chunk to chunk, so the chunks' seams leave no trace.
    const auto& speech = test::spokenSpeech (48000.0);
    std::vector<float> clean;

    // The loop ends only because the speech is not empty, which SetUp has checked.
    while (clean.size() < static_cast<size_t> (15 * 48000))
        clean.insert (clean.end(), speech.begin(), speech.end());

    clean.resize (static_cast<size_t> (15 * 48000));
    const auto noisy = mix (clean, makeColouredNoise (Colour::white, static_cast<int> (clean.size()), 9), 5.0);

    // A limit of 2000 frames is more than the 720000 / 480 + 1 = 1501 needed, so all of them go
    // through in one chunk.
    DeepFilterProcessor whole (1, platform::OnnxRuntimeLibrary::getDefaultLocation(), 2000);
    ASSERT_TRUE (whole.initialize (juce::File (ORBANTIS_DENOISER_MODELS_DIR)));
    DeepFilterProcessor::ProcessReport wholeReport;
    const auto reference = denoise (whole, noisy, 48000.0, &wholeReport);
    EXPECT_EQ (wholeReport.chunkFrames, (std::vector<int> { 1501 }));

    const struct
    {
        int chunkFrames;
        // The chunk sizes to expect; an empty list leaves them unchecked. Chunks of 3 frames give
        // the most seams, 501 chunks with a last one of a single frame.
        std::vector<int> chunks;
    } cases[] = { { DeepFilterProcessor::kChunkFrames, {} }, { 500, { 500, 500, 500, 1 } }, { 3, {} } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE ("chunks of " + std::to_string (c.chunkFrames));
        DeepFilterProcessor chunked (1, platform::OnnxRuntimeLibrary::getDefaultLocation(), c.chunkFrames);
        ASSERT_TRUE (chunked.initialize (juce::File (ORBANTIS_DENOISER_MODELS_DIR)));
        DeepFilterProcessor::ProcessReport report;
        const auto output = denoise (chunked, noisy, 48000.0, &report);

        if (! c.chunks.empty())
        {
            EXPECT_EQ (report.chunkFrames, c.chunks);
        }

        // The same up to the rounding of differently blocked sums: far below anything audible.
        double largest = 0.0;

        for (size_t i = 0; i < output.size(); ++i)
            largest = std::max (largest, std::abs (static_cast<double> (output[i]) - reference[i]));

        // The unchunked run takes the place of the clean signal, so this measures how well the two
        // runs agree and not how well they denoise.
        const double agreement = siSdrDb (reference, output);
        std::cout << "  chunks of " << c.chunkFrames << " against one run: SI-SDR " << agreement << " dB, largest difference "
                  << largest << "\n";
        EXPECT_GE (agreement, 90.0);
        // The ratio is taken over 15 s, where a short click at one seam would hardly show. The
        // largest single difference catches it.
        EXPECT_LE (largest, 1e-4);
    }
}
} // namespace
} // namespace orbantis
