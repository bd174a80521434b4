#pragma once

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_core/juce_core.h>

#include <memory>

namespace orbantis::audio_doctor
{
// The program's one WAV writer: 24-bit integer PCM (or 32-bit float on request), no metadata.
// Audio is streamed into a hidden temporary file beside the target; commit() completes it,
// checks that every byte reached the disk and only then moves it over the target, so a failed
// or abandoned write never harms an earlier file of that name. writeAudioFile uses it for whole buffers; the
// recorder, the rewind export and the video extractor can feed it block by block from
// their own (non-audio) threads; the render-instance trace encodes its canonical PCM image
// through the same two steps (createFormatWriter, writeSamples). One thread at a time.
//
// Samples become 24-bit integers by rounding x · 2^23 to the nearest whole number and
// clipping it to the 24-bit range. That is the inverse of how the framework's readers decode
// 24-bit files (i / 2^23), so a decoded file written again stores the same integers; the
// framework's own float conversion scales by 2^31 − 1 and moves every positive sample of half
// scale or more down by one step on each such pass. As 32-bit floats they are stored as they
// are. In both formats a NaN or infinite sample is written as silence.
class WavFileWriter
{
public:
    enum class SampleFormat
    {
        integer24,  // the default: clips what lies beyond full scale
        float32     // keeps every finite value; for audio that goes beyond full scale
    };

    static constexpr int kBitsPerSample = 24;
    static constexpr int kFloatBitsPerSample = 32;
    static constexpr int kStreamBufferBytes = 32768;
    static constexpr int kMaxChannels = 255;

    WavFileWriter();
    ~WavFileWriter();   // abandons an uncommitted file

    // Creates the target's missing parent folders and starts the temporary file.
    // Fails with "Could not create derived audio file: <path>" when the folder or the file
    // cannot be created, and "Could not create WAV writer: <path>" when the format refuses
    // the rate or the channel count (1..255).
    bool open (const juce::File& target, double sampleRate, int numChannels, juce::String& error,
               SampleFormat format = SampleFormat::integer24);

    // float32 when a finite sample of the buffer lies beyond full scale (magnitude above 1),
    // so that writing it loses nothing; integer24 otherwise.
    static SampleFormat chooseSampleFormat (const juce::AudioBuffer<float>& buffer);

    // Appends numSamples frames; channels holds one pointer per channel given to open().
    // Fails with "Could not write derived WAV: <path>".
    bool write (const float* const* channels, int numSamples, juce::String& error);

    // Appends a whole buffer, which must have the channel count given to open().
    bool write (const juce::AudioBuffer<float>& buffer, juce::String& error);

    // Completes the file and moves it over the target. Fails with
    // "Could not write derived WAV: <path>", leaving the target as it was.
    bool commit (juce::String& error);

    // The framework's WAV writer as this class sets it up (24-bit integer PCM or 32-bit float,
    // no metadata), writing to the stream, which it takes over on success. Null, leaving the
    // stream with the caller, when the rate is not a positive finite number or the channel
    // count is outside 1..255.
    static std::unique_ptr<juce::AudioFormatWriter> createFormatWriter (std::unique_ptr<juce::OutputStream>& stream,
                                                                        double sampleRate, int numChannels,
                                                                        SampleFormat format = SampleFormat::integer24);

    // Converts and writes numSamples frames (one pointer per channel) through a writer made
    // by createFormatWriter, in that writer's format. False when the writer's stream refused
    // them.
    static bool writeSamples (juce::AudioFormatWriter& writer, const float* const* channels, int numChannels,
                              int numSamples);

    // Drops the temporary file; the target is left as it was.
    void abandon();

    bool isOpen() const noexcept;
    const juce::File& getTarget() const noexcept { return target; }

private:
    struct Session;

    juce::File target;
    std::unique_ptr<Session> session;

    JUCE_DECLARE_NON_COPYABLE (WavFileWriter)
};
} // namespace orbantis::audio_doctor
