#pragma once

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_audio_formats/juce_audio_formats.h>

#include <cmath>
#include <functional>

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
