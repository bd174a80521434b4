#pragma once

#include "support/TemporaryFolder.h"

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_core/juce_core.h>

#include <gtest/gtest.h>

#include <soxr.h>

#include <cmath>
#include <map>
#include <vector>

namespace orbantis::test
{
// Signals and measures for the Audio Lab's tests.

inline double sumOfSquares (const float* samples, int begin, int end)
{
    double sum = 0.0;

    for (int i = begin; i < end; ++i)
        sum += static_cast<double> (samples[i]) * samples[i];

    return sum;
}

inline double rmsOf (const float* samples, int begin, int end)
{
    return end > begin ? std::sqrt (sumOfSquares (samples, begin, end) / (end - begin)) : 0.0;
}

inline double rmsDb (const float* samples, int begin, int end)
{
    return 20.0 * std::log10 (std::max (rmsOf (samples, begin, end), 1e-12));
}

// Scales samples begin … end − 1 so that their RMS is the level in dBFS.
inline void setRmsDb (std::vector<float>& samples, int begin, int end, double levelDb)
{
    const double gain = std::pow (10.0, levelDb / 20.0) / rmsOf (samples.data(), begin, end);

    for (int i = begin; i < end; ++i)
        samples[static_cast<size_t> (i)] = static_cast<float> (samples[static_cast<size_t> (i)] * gain);
}

// Uniform white noise from a fixed seed, at a level in dBFS RMS.
inline std::vector<float> makeWhiteNoise (int length, double levelDb, int seed)
{
    juce::Random random (seed);
    std::vector<float> noise (static_cast<size_t> (length));

    for (auto& s : noise)
        s = 2.0f * random.nextFloat() - 1.0f;

    setRmsDb (noise, 0, length, levelDb);
    return noise;
}

// A speech-like voice in samples begin … end − 1 (zero elsewhere), at a level in dBFS RMS over
// that stretch: harmonics of an f0 near 140 Hz that glides ±40 Hz at 0.7 Hz, weighted by formant
// peaks near 500, 1500 and 2500 Hz, and gated into syllables at 2 Hz. Not a steady tone, which
// the denoiser rightly removes as noise.
inline std::vector<float> makeSpeechLike (int length, double sampleRate, int begin, int end, double levelDb)
{
    std::vector<float> voice (static_cast<size_t> (length), 0.0f);
    const double formants[] = { 500.0, 1500.0, 2500.0 };
    const double formantWidthHz = 120.0;
    double phase = 0.0;

    for (int i = begin; i < end; ++i)
    {
        const double t = (i - begin) / sampleRate;
        const double f0 = 140.0 + 40.0 * std::sin (juce::MathConstants<double>::twoPi * 0.7 * t);
        phase += juce::MathConstants<double>::twoPi * f0 / sampleRate;
        double sample = 0.0;

        for (int k = 1; k * f0 < 5000.0; ++k)
        {
            double weight = 0.02;

            for (const double formant : formants)
            {
                const double d = (k * f0 - formant) / formantWidthHz;
                weight += 1.0 / (1.0 + d * d);
            }

            sample += weight * std::sin (k * phase);
        }

        const double gate = std::pow (std::sin (juce::MathConstants<double>::twoPi * t), 2.0);
        voice[static_cast<size_t> (i)] = static_cast<float> (sample * gate);
    }

    setRmsDb (voice, begin, end, levelDb);
    return voice;
}

inline juce::AudioBuffer<float> toBuffer (const std::vector<std::vector<float>>& channels)
{
    juce::AudioBuffer<float> buffer (static_cast<int> (channels.size()), channels.empty() ? 0 : static_cast<int> (channels[0].size()));

    for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
        buffer.copyFrom (ch, 0, channels[static_cast<size_t> (ch)].data(), buffer.getNumSamples());

    return buffer;
}

// A recording with its clean voice: 6 s with noise only in 0–1.5 s and 4.5–6 s and a speech-like
// voice in 1.5–4.5 s; white noise at -30 dBFS RMS (its own seed on every channel) and the voice at
// -20 dBFS RMS (10 dB SNR).
struct NoisySpeech
{
    static constexpr double kNoiseDb = -30.0;
    static constexpr double kVoiceDb = -20.0;

    juce::AudioBuffer<float> clean, noisy;
    int voiceBegin = 0, voiceEnd = 0;
};

inline NoisySpeech makeNoisySpeech (double sampleRate, int channels)
{
    NoisySpeech f;
    const int length = static_cast<int> (6.0 * sampleRate);
    f.voiceBegin = static_cast<int> (1.5 * sampleRate);
    f.voiceEnd = static_cast<int> (4.5 * sampleRate);
    const auto voice = makeSpeechLike (length, sampleRate, f.voiceBegin, f.voiceEnd, NoisySpeech::kVoiceDb);
    std::vector<std::vector<float>> clean, noisy;

    for (int ch = 0; ch < channels; ++ch)
    {
        auto mixed = makeWhiteNoise (length, NoisySpeech::kNoiseDb, 1000 + 17 * ch);

        for (size_t i = 0; i < mixed.size(); ++i)
            mixed[i] += voice[i];

        clean.push_back (voice);
        noisy.push_back (std::move (mixed));
    }

    f.clean = toBuffer (clean);
    f.noisy = toBuffer (noisy);
    return f;
}
// Resamples with the very-high-quality setting of libsoxr.
inline std::vector<float> resample (const std::vector<float>& samples, double from, double to)
{
    if (from == to)
        return samples;

    std::vector<float> out (static_cast<size_t> (std::llround (static_cast<double> (samples.size()) * to / from)));
    size_t made = 0;
    const auto quality = soxr_quality_spec (SOXR_VHQ, 0);
    const auto error = soxr_oneshot (from, to, 1, samples.data(), samples.size(), nullptr, out.data(), out.size(), &made, nullptr,
                                     &quality, nullptr);
    EXPECT_EQ (error, nullptr) << error;
    out.resize (made);
    return out;
}

// Two sentences spoken by espeak-ng (about 5 s), at the rate given, -26 dBFS RMS.
inline const std::vector<float>& spokenSpeech (double sampleRate)
{
    static std::map<double, std::vector<float>> made;

    if (const auto found = made.find (sampleRate); found != made.end())
        return found->second;

    test::TemporaryFolder temp;
    const auto wav = temp.getChildFile ("speech.wav");
    juce::ChildProcess espeak;
    std::vector<float> speech;

    if (espeak.start (juce::StringArray { "espeak-ng", "-s", "150", "-w", wav.getFullPathName(),
                                          "The quick brown fox jumps over the lazy dog. Please call Stella and ask her to bring "
                                          "these things with her from the store." })
        && espeak.waitForProcessToFinish (30000))
    {
        juce::WavAudioFormat format;

        if (std::unique_ptr<juce::AudioFormatReader> reader { format.createReaderFor (wav.createInputStream().release(), true) })
        {
            juce::AudioBuffer<float> buffer (1, static_cast<int> (reader->lengthInSamples));
            reader->read (&buffer, 0, buffer.getNumSamples(), 0, true, false);
            speech = resample ({ buffer.getReadPointer (0), buffer.getReadPointer (0) + buffer.getNumSamples() }, reader->sampleRate,
                               sampleRate);
        }
    }

    if (! speech.empty())
        test::setRmsDb (speech, 0, static_cast<int> (speech.size()), -26.0);

    return made[sampleRate] = speech;
}

} // namespace orbantis::test
