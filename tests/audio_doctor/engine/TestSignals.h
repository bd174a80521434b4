#pragma once

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_audio_formats/juce_audio_formats.h>

#include <cmath>
#include <functional>
#include <vector>

namespace orbantis::test
{
// Small signal makers for the engine's tests.

inline juce::AudioBuffer<float> makeBuffer (int channels, int samples, const std::function<float (int channel, int index)>& sample)
{
    juce::AudioBuffer<float> buffer (channels, samples);

    for (int c = 0; c < channels; ++c)
        for (int i = 0; i < samples; ++i)
            buffer.setSample (c, i, sample (c, i));

    return buffer;
}

inline juce::AudioBuffer<float> makeSilence (int channels, int samples)
{
    juce::AudioBuffer<float> buffer (channels, samples);
    buffer.clear();
    return buffer;
}

inline juce::AudioBuffer<float> makeSine (int channels, int samples, double frequency, double sampleRate, float amplitude = 1.0f)
{
    return makeBuffer (channels, samples, [=] (int, int i)
                       { return amplitude * static_cast<float> (std::sin (juce::MathConstants<double>::twoPi * frequency * i / sampleRate)); });
}

// Uniform white noise in -amplitude..amplitude, the same on every channel unless
// independentChannels.
inline juce::AudioBuffer<float> makeNoise (int channels, int samples, float amplitude, int seed, bool independentChannels = false)
{
    juce::AudioBuffer<float> buffer (channels, samples);

    for (int c = 0; c < channels; ++c)
    {
        juce::Random random (independentChannels ? seed + 7919 * c : seed);

        for (int i = 0; i < samples; ++i)
            buffer.setSample (c, i, amplitude * (2.0f * random.nextFloat() - 1.0f));
    }

    return buffer;
}

// Pink noise (about -3 dB per octave from 20 Hz up, Paul Kellet's filter on white noise),
// peaking near amplitude, the same on every channel.
inline juce::AudioBuffer<float> makePinkNoise (int channels, int samples, float amplitude, int seed)
{
    juce::Random random (seed);
    std::vector<float> pink (static_cast<size_t> (samples));
    double b0 = 0.0, b1 = 0.0, b2 = 0.0, b3 = 0.0, b4 = 0.0, b5 = 0.0, b6 = 0.0;

    for (auto& sample : pink)
    {
        const double white = 2.0 * random.nextDouble() - 1.0;
        b0 = 0.99886 * b0 + white * 0.0555179;
        b1 = 0.99332 * b1 + white * 0.0750759;
        b2 = 0.96900 * b2 + white * 0.1538520;
        b3 = 0.86650 * b3 + white * 0.3104856;
        b4 = 0.55000 * b4 + white * 0.5329522;
        b5 = -0.7616 * b5 - white * 0.0168980;
        sample = static_cast<float> (amplitude * 0.11 * (b0 + b1 + b2 + b3 + b4 + b5 + b6 + white * 0.5362));
        b6 = white * 0.115926;
    }

    return makeBuffer (channels, samples, [&] (int, int i) { return pink[static_cast<size_t> (i)]; });
}

// Speech-like material at 48 kHz: voiced syllables of 80 to 300 ms (a gliding harmonic series
// under a smooth envelope) separated by pauses of 100 to 700 ms of silence, the same on every
// channel.
inline juce::AudioBuffer<float> makeSpeechLike (int channels, int samples, int seed)
{
    constexpr double rate = 48000.0;
    juce::Random random (seed);
    auto speech = makeSilence (channels, samples);
    int position = random.nextInt (24000);

    while (position < samples)
    {
        const int length = juce::jmin ((int) ((0.08 + 0.22 * random.nextDouble()) * rate), samples - position);
        const double f0 = 100.0 + 120.0 * random.nextDouble();
        const double level = 0.05 + 0.25 * random.nextDouble();
        double phase = 0.0;

        for (int i = 0; i < length; ++i)
        {
            const double t = (double) i / length;
            phase += juce::MathConstants<double>::twoPi * f0 * (1.0 + 0.15 * t) / rate;
            double voice = 0.0;

            for (int h = 1; h <= 12; ++h)
                voice += std::sin (h * phase) / h;

            const auto sample = (float) (level * std::pow (std::sin (juce::MathConstants<double>::pi * t), 2.0) * voice);

            for (int c = 0; c < channels; ++c)
                speech.setSample (c, position + i, sample);
        }

        position += length + (int) ((0.1 + 0.6 * random.nextDouble()) * rate);
    }

    return speech;
}

// The whole of an audio file as the framework reads it, with its rate; an empty buffer
// when no format takes the file.
inline juce::AudioBuffer<float> readBack (const juce::File& file, double& sampleRate)
{
    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (file));

    if (reader == nullptr)
        return {};

    juce::AudioBuffer<float> buffer (static_cast<int> (reader->numChannels), static_cast<int> (reader->lengthInSamples));
    reader->read (&buffer, 0, buffer.getNumSamples(), 0, true, true);
    sampleRate = reader->sampleRate;
    return buffer;
}

inline juce::AudioBuffer<float> readBack (const juce::File& file)
{
    double sampleRate = 0.0;
    return readBack (file, sampleRate);
}
} // namespace orbantis::test
