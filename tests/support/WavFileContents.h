#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

#include <memory>

namespace orbantis::test
{
// What a WAV file holds, read back through the framework's reader: its format and every sample.
struct WavFileContents
{
    bool readable = false;
    double sampleRate = 0.0;
    int bitsPerSample = 0;
    int numChannels = 0;
    juce::AudioBuffer<float> samples;

    static WavFileContents read (const juce::File& file)
    {
        WavFileContents contents;
        juce::WavAudioFormat format;
        std::unique_ptr<juce::AudioFormatReader> reader (format.createReaderFor (file.createInputStream().release(), true));

        if (reader == nullptr)
            return contents;

        contents.sampleRate = reader->sampleRate;
        contents.bitsPerSample = (int) reader->bitsPerSample;
        contents.numChannels = (int) reader->numChannels;
        contents.samples.setSize (contents.numChannels, (int) reader->lengthInSamples);
        contents.readable = reader->read (&contents.samples, 0, (int) reader->lengthInSamples, 0, true, true);
        return contents;
    }
};

// Writes the buffer as a 32-bit float WAV file with every sample as it is, NaN and infinities
// too (the program's own writer writes those as silence), for tests of what readers do with them.
inline bool writeFloatWavAsIs (const juce::File& file, const juce::AudioBuffer<float>& buffer, double sampleRate)
{
    file.deleteFile();
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatWriter> writer (
        wav.createWriterFor (file.createOutputStream().release(), sampleRate, (unsigned int) buffer.getNumChannels(), 32, {}, 0));
    return writer != nullptr && writer->writeFromAudioSampleBuffer (buffer, 0, buffer.getNumSamples());
}

// One step of 24-bit PCM, the most a sample may move on its way through a 24-bit file.
constexpr float kOne24BitStep = 1.0f / 8388608.0f;
} // namespace orbantis::test
