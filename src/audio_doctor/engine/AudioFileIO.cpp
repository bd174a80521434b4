#include "audio_doctor/engine/AudioFileIO.h"

#include "audio_doctor/engine/AnalysisPipeline.h"
#include "audio_doctor/engine/WavFileWriter.h"
#include "platform/MediaAudioDecoder.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <algorithm>
#include <cstdio>
#include <new>
#include <vector>

namespace orbantis::audio_doctor
{
namespace
{
constexpr int kStereoChannels = 2;
constexpr std::int64_t kMinimumInitialFrames = 1 << 16;

void writeDiagnostic (const juce::String& text)
{
    std::fprintf (stderr, "AudioDoctor: %s\n", text.toRawUTF8());
    std::fflush (stderr);
}

// An uncompressed file cannot hold more frames than its bytes allow; a header that claims
// more (a truncated or damaged file) is read up to what is really there instead of being
// padded with silence.
std::int64_t plausibleLength (const juce::AudioFormatReader& reader, const juce::File& file)
{
    const bool uncompressed = reader.getFormatName().containsIgnoreCase ("WAV") || reader.getFormatName().containsIgnoreCase ("AIFF");
    const auto bytesPerFrame = static_cast<std::int64_t> (reader.numChannels) * reader.bitsPerSample / 8;

    if (! uncompressed || bytesPerFrame <= 0)
        return reader.lengthInSamples;

    const std::int64_t available = file.getSize() / bytesPerFrame;

    if (reader.lengthInSamples > available)
    {
        writeDiagnostic (file.getFullPathName() + " is shorter than its header says; reading the "
                         + juce::String (available) + " frames present");
        return available;
    }

    return reader.lengthInSamples;
}

int decodedChannelCount (DecodedChannels layout, int fileChannels)
{
    switch (layout)
    {
        case DecodedChannels::stereo:     return kStereoChannels;
        case DecodedChannels::upToStereo: return std::min (fileChannels, kStereoChannels);
        case DecodedChannels::asRecorded: break;
    }

    return fileChannels;
}

// The most frames of that many channels the memory bound allows. A file read up to stereo is
// held to the two-channel bound whatever its channels, as an asset may become stereo later.
std::int64_t maxDecodedFrames (DecodedChannels layout, int channels)
{
    const auto bound = layout == DecodedChannels::upToStereo ? kStereoChannels : channels;
    return kMaxDecodedAudioBytes / (static_cast<std::int64_t> (bound) * static_cast<std::int64_t> (sizeof (float)));
}

DecodeOutcome decodeWithFramework (const juce::File& file, DecodedChannels layout, juce::AudioBuffer<float>& audio,
                                   double& sampleRate)
{
    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (file));

    if (reader == nullptr)
        return DecodeOutcome::noDecoder;

    if (reader->numChannels < 1)
        return DecodeOutcome::tooLong;

    const int channels = decodedChannelCount (layout, static_cast<int> (reader->numChannels));
    const std::int64_t length = plausibleLength (*reader, file);

    if (length < 1 || length > maxDecodedFrames (layout, channels))
        return DecodeOutcome::tooLong;

    audio.setSize (channels, static_cast<int> (length));

    if (! reader->read (&audio, 0, static_cast<int> (length), 0, true, true))
        return DecodeOutcome::noDecoder;

    sampleRate = reader->sampleRate;
    return DecodeOutcome::decoded;
}

// Grows the buffer geometrically, never past maxFrames.
void ensureCapacity (juce::AudioBuffer<float>& audio, std::int64_t frames, std::int64_t maxFrames, std::int64_t& capacity)
{
    if (frames <= capacity)
        return;

    capacity = std::min (std::max (frames, capacity * 2), maxFrames);
    audio.setSize (audio.getNumChannels(), static_cast<int> (capacity), true, false, false);
}

DecodeOutcome decodeWithMediaDecoder (const juce::File& file, DecodedChannels layout, juce::AudioBuffer<float>& audio,
                                      double& sampleRate)
{
    platform::MediaAudioDecoder decoder;
    juce::String decoderError;

    if (! decoder.open (file, decoderError))
        return DecodeOutcome::noDecoder;

    const int fileChannels = decoder.getNumChannels();
    const int channels = decodedChannelCount (layout, fileChannels);
    const std::int64_t maxFrames = maxDecodedFrames (layout, channels);
    const std::int64_t declared = decoder.getDeclaredLengthInFrames();

    if (declared > maxFrames)
        return DecodeOutcome::tooLong;

    // Which channel of the file each channel of the buffer takes.
    std::vector<int> sourceChannels (static_cast<size_t> (channels));

    for (int c = 0; c < channels; ++c)
        sourceChannels[static_cast<size_t> (c)] = std::min (c, fileChannels - 1);

    std::int64_t capacity = 0;
    std::int64_t frames = 0;
    audio.setSize (channels, 0);
    ensureCapacity (audio, std::max (declared, kMinimumInitialFrames), maxFrames, capacity);

    std::vector<float> chunk;

    while (decoder.readNextChunk (chunk, decoderError) && ! chunk.empty())
    {
        const auto chunkFrames = static_cast<std::int64_t> (chunk.size()) / fileChannels;

        if (frames + chunkFrames > maxFrames)
            return DecodeOutcome::tooLong;

        ensureCapacity (audio, frames + chunkFrames, maxFrames, capacity);

        for (int c = 0; c < channels; ++c)
        {
            float* target = audio.getWritePointer (c, static_cast<int> (frames));
            const auto source = static_cast<std::int64_t> (sourceChannels[static_cast<size_t> (c)]);

            for (std::int64_t i = 0; i < chunkFrames; ++i)
                target[i] = chunk[static_cast<size_t> (i * fileChannels + source)];
        }

        frames += chunkFrames;
    }

    if (decoderError.isNotEmpty())
    {
        writeDiagnostic (file.getFullPathName() + ": " + decoderError);
        return DecodeOutcome::noDecoder;
    }

    if (frames < 1)
        return DecodeOutcome::tooLong;

    audio.setSize (channels, static_cast<int> (frames), true, false, true);
    sampleRate = decoder.getSampleRate();
    return DecodeOutcome::decoded;
}
} // namespace

juce::AudioBuffer<float> toStereoBuffer (const juce::AudioBuffer<float>& buffer)
{
    const int numSamples = buffer.getNumSamples();
    juce::AudioBuffer<float> stereo (kStereoChannels, numSamples);
    stereo.clear();

    if (numSamples < 1 || buffer.getNumChannels() < 1 || buffer.hasBeenCleared())
        return stereo;

    stereo.copyFrom (0, 0, buffer, 0, 0, numSamples);
    stereo.copyFrom (1, 0, buffer, buffer.getNumChannels() > 1 ? 1 : 0, 0, numSamples);
    return stereo;
}

juce::AudioBuffer<float> mixEqualGainStereo (const std::vector<const Asset*>& sources)
{
    int length = 0;

    for (const auto* source : sources)
        length = juce::jmax (length, source->buffer.getNumSamples());

    juce::AudioBuffer<float> mix (kStereoChannels, length);
    mix.clear();

    const auto gain = 1.0f / (float) juce::jmax<size_t> (1, sources.size());

    for (const auto* source : sources)
    {
        const auto stereo = toStereoBuffer (source->buffer);

        if (stereo.hasBeenCleared())
            continue;

        const auto samples = juce::jmin (stereo.getNumSamples(), length);

        for (int channel = 0; channel < kStereoChannels; ++channel)
            mix.addFrom (channel, 0, stereo, channel, 0, samples, gain);
    }

    return mix;
}

DecodeOutcome decodeAudioFile (const juce::File& file, DecodedChannels layout, juce::AudioBuffer<float>& audio,
                               double& sampleRate)
{
    juce::AudioBuffer<float> decoded;
    double rate = 0.0;
    DecodeOutcome outcome = DecodeOutcome::noDecoder;

    try
    {
        outcome = decodeWithFramework (file, layout, decoded, rate);

        if (outcome == DecodeOutcome::noDecoder)
            outcome = decodeWithMediaDecoder (file, layout, decoded, rate);
    }
    catch (const std::bad_alloc&)
    {
        // The bound keeps decoded audio to a size a workstation has; a machine that still
        // cannot give it gets the same answer as an over-long file.
        outcome = DecodeOutcome::tooLong;
    }

    if (outcome == DecodeOutcome::decoded && ! (rate > 0.0))
        outcome = DecodeOutcome::noDecoder;

    if (outcome == DecodeOutcome::decoded)
    {
        audio = std::move (decoded);
        sampleRate = rate;
    }

    return outcome;
}

bool readAudioFile (const juce::File& file, Asset& asset, juce::String& error)
{
    juce::AudioBuffer<float> audio;
    double sampleRate = 0.0;
    const auto outcome = decodeAudioFile (file, DecodedChannels::upToStereo, audio, sampleRate);

    if (outcome != DecodeOutcome::decoded)
    {
        error = outcome == DecodeOutcome::tooLong ? kAudioFileTooLongError : kUnreadableAudioFileError;
        return false;
    }

    asset.name = file.getFileName();
    asset.sourcePath = file.getFullPathName();
    asset.sampleRate = sampleRate;
    asset.buffer = std::move (audio);
    refreshAnalysis (asset);
    return true;
}

bool writeAudioFile (const juce::File& file, const juce::AudioBuffer<float>& buffer, double sampleRate, juce::String& error)
{
    WavFileWriter writer;
    juce::String failure;

    if (! writer.open (file, sampleRate, buffer.getNumChannels(), failure)
        || ! writer.write (buffer, failure)
        || ! writer.commit (failure))
    {
        error = failure;
        return false;
    }

    return true;
}
} // namespace orbantis::audio_doctor
