#include "audio_doctor/engine/AudioFileIO.h"

#include "audio_doctor/engine/AnalysisPipeline.h"
#include "audio_doctor/engine/NonFiniteSamples.h"
#include "audio_doctor/engine/WavFileWriter.h"
#include "platform/MediaAudioDecoder.h"
#include "platform/OggFileEnd.h"
#include "platform/RegularFileRead.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <limits>
#include <new>
#include <vector>

namespace orbantis::audio_doctor
{
namespace
{
constexpr int kStereoChannels = 2;
constexpr std::int64_t kMinimumInitialFrames = 1 << 16;
constexpr int kDecodeBlockFrames = 1 << 18;  // between two calls of a progress function

void writeDiagnostic (const juce::String& text)
{
    std::fprintf (stderr, "AudioDoctor: %s\n", text.toRawUTF8());
    std::fflush (stderr);
}

std::uint32_t readLittleEndian32 (const unsigned char* bytes)
{
    return static_cast<std::uint32_t> (bytes[0]) | (static_cast<std::uint32_t> (bytes[1]) << 8)
           | (static_cast<std::uint32_t> (bytes[2]) << 16) | (static_cast<std::uint32_t> (bytes[3]) << 24);
}

bool readChunkHeader (juce::InputStream& in, std::int64_t position, char id[4], std::uint32_t& size)
{
    unsigned char header[8];

    if (! in.setPosition (position) || in.read (header, 8) != 8)
        return false;

    std::memcpy (id, header, 4);
    size = readLittleEndian32 (header + 4);
    return true;
}

std::uint32_t readBigEndian32 (const unsigned char* bytes)
{
    return (static_cast<std::uint32_t> (bytes[0]) << 24) | (static_cast<std::uint32_t> (bytes[1]) << 16)
           | (static_cast<std::uint32_t> (bytes[2]) << 8) | static_cast<std::uint32_t> (bytes[3]);
}

// Where the samples of a WAV (RIFF, RF64) or AIFF file begin: the body of its data chunk, or
// its SSND chunk's body after the offset and block-size fields and the offset itself. -1 when
// the file has no such chunk.
std::int64_t findSampleDataStart (const juce::File& file)
{
    juce::FileInputStream in (file);
    unsigned char form[12] {};

    if (! in.openedOk() || in.read (form, 12) != 12)
        return -1;

    const auto fileSize = in.getTotalLength();
    const bool wav = (std::memcmp (form, "RIFF", 4) == 0 || std::memcmp (form, "RF64", 4) == 0) && std::memcmp (form + 8, "WAVE", 4) == 0;
    const bool aiff = std::memcmp (form, "FORM", 4) == 0 && (std::memcmp (form + 8, "AIFF", 4) == 0 || std::memcmp (form + 8, "AIFC", 4) == 0);

    if (! wav && ! aiff)
        return -1;

    for (std::int64_t position = 12; position + 8 <= fileSize;)
    {
        unsigned char header[8];

        if (! in.setPosition (position) || in.read (header, 8) != 8)
            return -1;

        const auto body = position + 8;
        const auto size = static_cast<std::int64_t> (wav ? readLittleEndian32 (header + 4) : readBigEndian32 (header + 4));

        if (wav && std::memcmp (header, "data", 4) == 0)
            return body;

        if (aiff && std::memcmp (header, "SSND", 4) == 0)
        {
            unsigned char offset[4];
            return in.read (offset, 4) == 4 ? body + 8 + static_cast<std::int64_t> (readBigEndian32 (offset)) : -1;
        }

        position = body + size + (size & 1);
    }

    return -1;
}

// The sub-chunks of a LIST chunk, each within the LIST and long enough for the fields the
// framework reads from it before its text.
bool listChunkFits (juce::InputStream& in, std::int64_t start, std::int64_t end)
{
    char type[4] {};

    if (! in.setPosition (start) || end - start < 4 || in.read (type, 4) != 4)
        return end - start < 4;

    if (std::memcmp (type, "adtl", 4) != 0 && std::memcmp (type, "info", 4) != 0 && std::memcmp (type, "INFO", 4) != 0)
        return true;

    for (auto position = start + 4; position + 8 <= end;)
    {
        char id[4];
        std::uint32_t size = 0;

        if (! readChunkHeader (in, position, id, size))
            return false;

        const auto body = position + 8;

        if (static_cast<std::int64_t> (size) > end - body)
            return false;

        if ((std::memcmp (id, "labl", 4) == 0 || std::memcmp (id, "note", 4) == 0) && size < 4)
            return false;

        if (std::memcmp (id, "ltxt", 4) == 0 && size < 20)
            return false;

        position = body + size + (size & 1);
    }

    return true;
}

// The framework's WAV reader allocates each metadata chunk at the size its header gives, so a
// chunk that claims gigabytes costs gigabytes before a byte is read. A RIFF or RF64 file is
// walked here first: every chunk but the data chunk must fit in the file. A data chunk that
// claims more than the file holds is a truncated recording and stays readable (createFrameworkReader).
bool wavChunksFitFile (const juce::File& file)
{
    juce::FileInputStream in (file);

    if (! in.openedOk())
        return false;

    const auto fileSize = in.getTotalLength();
    char riff[12] {};

    if (fileSize < 12 || in.read (riff, 12) != 12)
        return true;  // not a RIFF file: the other readers decide

    const bool riffHeader = std::memcmp (riff, "RIFF", 4) == 0 || std::memcmp (riff, "RF64", 4) == 0;

    if (! riffHeader || std::memcmp (riff + 8, "WAVE", 4) != 0)
        return true;

    for (std::int64_t position = 12; position + 8 <= fileSize;)
    {
        char id[4];
        std::uint32_t size = 0;

        if (! readChunkHeader (in, position, id, size))
            return false;

        const auto body = position + 8;

        if (std::memcmp (id, "data", 4) == 0)
            return true;  // the rest is samples, however many the header claims

        if (static_cast<std::int64_t> (size) > fileSize - body)
            return false;

        if (std::memcmp (id, "LIST", 4) == 0 && ! listChunkFits (in, body, body + size))
            return false;

        position = body + size + (size & 1);
    }

    return true;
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
std::int64_t maxDecodedFrames (DecodedChannels layout, int channels, std::int64_t maxBytes)
{
    const auto bound = layout == DecodedChannels::upToStereo ? kStereoChannels : channels;
    return maxBytes / (static_cast<std::int64_t> (bound) * static_cast<std::int64_t> (sizeof (float)));
}

DecodeOutcome decodeWithFramework (const juce::File& file, DecodedChannels layout, std::int64_t maxBytes,
                                   juce::AudioBuffer<float>& audio, double& sampleRate, const DecodeProgress& progress,
                                   DecodedFileEnd& end)
{
    std::int64_t length = 0;
    const auto reader = createFrameworkReader (file, length, end);

    if (reader == nullptr)
        return DecodeOutcome::noDecoder;

    if (reader->numChannels < 1)
        return DecodeOutcome::noFrames;

    if (! isSupportedAudioFileSampleRate (reader->sampleRate))
    {
        sampleRate = reader->sampleRate;
        return DecodeOutcome::unsupportedRate;
    }

    const int channels = decodedChannelCount (layout, static_cast<int> (reader->numChannels));

    if (length < 1)
        return DecodeOutcome::noFrames;

    if (length > maxDecodedFrames (layout, channels, maxBytes))
        return DecodeOutcome::tooLong;

    audio.setSize (channels, static_cast<int> (length));

    // In blocks when someone follows the progress, so that it moves and can stop the decode.
    const std::int64_t block = progress ? kDecodeBlockFrames : length;

    for (std::int64_t start = 0; start < length; start += block)
    {
        const auto count = static_cast<int> (std::min (block, length - start));

        if (! reader->read (&audio, static_cast<int> (start), count, start, true, true))
            return DecodeOutcome::noDecoder;

        if (progress && ! progress (static_cast<double> (start + count) / static_cast<double> (length)))
            return DecodeOutcome::stopped;
    }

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

DecodeOutcome decodeWithMediaDecoder (const juce::File& file, DecodedChannels layout, std::int64_t maxBytes,
                                      juce::AudioBuffer<float>& audio, double& sampleRate, const DecodeProgress& progress,
                                      DecodedFileEnd& end)
{
    platform::MediaAudioDecoder decoder;
    juce::String decoderError;

    if (! decoder.open (file, decoderError))
        return DecodeOutcome::noDecoder;

    if (! isSupportedAudioFileSampleRate (decoder.getSampleRate()))
    {
        sampleRate = decoder.getSampleRate();
        return DecodeOutcome::unsupportedRate;
    }

    const int fileChannels = decoder.getNumChannels();
    const int channels = decodedChannelCount (layout, fileChannels);
    const std::int64_t maxFrames = maxDecodedFrames (layout, channels, maxBytes);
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

        if (progress && frames % kDecodeBlockFrames < chunkFrames
            && ! progress (declared > 0 ? std::min (1.0, static_cast<double> (frames) / static_cast<double> (declared)) : -1.0))
            return DecodeOutcome::stopped;
    }

    if (decoderError.isNotEmpty())
    {
        writeDiagnostic (file.getFullPathName() + ": " + decoderError);
        return frames < 1 ? DecodeOutcome::notAudio : DecodeOutcome::noDecoder;
    }

    // The media decoder probes generously: bytes it opens but gets no audio from are no audio file.
    if (frames < 1)
        return DecodeOutcome::notAudio;

    audio.setSize (channels, static_cast<int> (frames), true, false, true);
    sampleRate = decoder.getSampleRate();
    end.endedEarly = decoder.endedEarly();
    end.declaredFrames = decoder.getPromisedLengthInFrames();
    end.audioStreamCount = decoder.getAudioStreamCount();
    end.audioStreamNumber = decoder.getAudioStreamNumber();
    end.audioStreamMarkedDefault = decoder.isAudioStreamMarkedDefault();

    if (end.endedEarly)
        writeDiagnostic (file.getFullPathName() + " " + describeEarlyEnd (frames, sampleRate, end));

    return DecodeOutcome::decoded;
}

// Why nothing decoded a regular file: a media file cut short or damaged (the media decoder
// takes its container but not its header, index or codec setup, or opens it, so it was its
// decoding that failed part-way), one without sound, or one of a kind no decoder knows.
juce::String describeUndecodedFile (const juce::File& file)
{
    platform::MediaAudioDecoder decoder;
    juce::String error;

    if (decoder.open (file, error) || error == platform::MediaAudioDecoder::kDamagedFileError)
        return "the file is cut or damaged";

    if (error == platform::MediaAudioDecoder::kNoAudioStreamError)
        return "the file has no audio stream";

    return "no decoder reads it";
}

// A header whose sizes are wrong (a RIFF size of 12 that ends the file before its data chunk)
// shows the framework's reader no frames in a file that holds them; the media decoder reads
// the samples it finds. Its answer counts only when it found audio: otherwise the file has
// no audio frames, as the framework's reader said.
DecodeOutcome decodeFramesTheHeaderHid (const juce::File& file, DecodedChannels layout, std::int64_t maxBytes,
                                        juce::AudioBuffer<float>& audio, double& sampleRate, const DecodeProgress& progress,
                                        DecodedFileEnd& end)
{
    const auto outcome = decodeWithMediaDecoder (file, layout, maxBytes, audio, sampleRate, progress, end);

    if (outcome == DecodeOutcome::decoded || outcome == DecodeOutcome::unsupportedRate || outcome == DecodeOutcome::tooLong
        || outcome == DecodeOutcome::stopped)
        return outcome;

    return DecodeOutcome::noFrames;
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

std::unique_ptr<juce::AudioFormatReader> createFrameworkReader (const juce::File& file, std::int64_t& frames, DecodedFileEnd& end)
{
    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (file));
    end = {};

    if (reader == nullptr)
        return nullptr;

    const auto formatName = reader->getFormatName();

    if (formatName.containsIgnoreCase ("FLAC"))
    {
        end.declaredFrames = reader->lengthInSamples;
        return nullptr;
    }

    frames = reader->lengthInSamples;
    const auto uncompressed = formatName.containsIgnoreCase ("WAV") || formatName.containsIgnoreCase ("AIFF");
    const auto bytesPerFrame = static_cast<std::int64_t> (reader->numChannels) * reader->bitsPerSample / 8;

    if (uncompressed && bytesPerFrame > 0)
    {
        // An uncompressed file holds the frames its bytes after the start of the samples
        // allow; the framework's reader would fill the rest of what the header says with silence.
        const auto dataStart = findSampleDataStart (file);
        const auto present = dataStart >= 0 ? std::max<std::int64_t> (file.getSize() - dataStart, 0) / bytesPerFrame : frames;

        if (present < frames)
        {
            end.endedEarly = true;
            end.declaredFrames = frames;
            frames = present;
            writeDiagnostic (file.getFullPathName() + " " + describeEarlyEnd (frames, reader->sampleRate, end));
        }
    }
    else if (platform::oggFileEndsEarly (file))
    {
        // The Vorbis reader gives the frames of the pages that are whole.
        end.endedEarly = true;
        writeDiagnostic (file.getFullPathName() + " " + describeEarlyEnd (frames, reader->sampleRate, end));
    }

    return reader;
}

juce::String describeAudioStreamChoice (int streamNumber, int streamCount, bool markedDefault)
{
    if (streamCount <= 1)
        return {};

    const auto stream = "stream " + juce::String (streamNumber);
    return "has " + juce::String (streamCount) + " audio streams: "
           + (markedDefault ? stream + ", the one it marks as default, was read" : stream + " was read, as it marks none as default");
}

juce::String describeEarlyEnd (std::int64_t decodedFrames, double sampleRate, const DecodedFileEnd& end)
{
    const auto seconds = [sampleRate] (std::int64_t frames)
    { return juce::String (sampleRate > 0.0 ? static_cast<double> (frames) / sampleRate : 0.0, 3) + " s"; };

    if (end.declaredFrames > decodedFrames)
        return "ends early: its header declares " + seconds (end.declaredFrames) + " of audio, only "
               + seconds (decodedFrames) + " could be decoded";

    return "ends early: it is cut short after " + seconds (decodedFrames) + " of audio";
}

DecodeOutcome decodeAudioFile (const juce::File& file, DecodedChannels layout, juce::AudioBuffer<float>& audio,
                               double& sampleRate, std::int64_t maxDecodedBytes, const DecodeProgress& progress,
                               DecodedFileEnd* endOut)
{
    const auto maxBytes = std::clamp (maxDecodedBytes, std::int64_t { 0 }, kMaxDecodedAudioBytes);

    switch (platform::checkRegularFile (file, std::numeric_limits<std::int64_t>::max()))
    {
        case platform::RegularFileStatus::regular:
            break;
        case platform::RegularFileStatus::missing:
        case platform::RegularFileStatus::notRegular:
        case platform::RegularFileStatus::tooLarge:
        case platform::RegularFileStatus::unreadable:
            return DecodeOutcome::noDecoder;
    }

    if (file.getSize() == 0)
        return DecodeOutcome::noFrames;

    if (! wavChunksFitFile (file))
    {
        writeDiagnostic (file.getFullPathName() + " has a chunk larger than the file");
        return DecodeOutcome::notAudio;
    }

    juce::AudioBuffer<float> decoded;
    double rate = 0.0;
    DecodeOutcome outcome = DecodeOutcome::noDecoder;
    DecodedFileEnd end;

    try
    {
        outcome = decodeWithFramework (file, layout, maxBytes, decoded, rate, progress, end);

        if (outcome == DecodeOutcome::noDecoder)
        {
            // A FLAC file whose stream header the framework read (declaredFrames) but whose
            // frames nothing decodes ends before its audio: it has no audio frames.
            const bool flacHeaderRead = end.declaredFrames >= 0;
            outcome = decodeWithMediaDecoder (file, layout, maxBytes, decoded, rate, progress, end);

            if (flacHeaderRead && (outcome == DecodeOutcome::noDecoder || outcome == DecodeOutcome::notAudio))
                outcome = DecodeOutcome::noFrames;
        }
        else if (outcome == DecodeOutcome::noFrames)
        {
            outcome = decodeFramesTheHeaderHid (file, layout, maxBytes, decoded, rate, progress, end);
        }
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

        if (endOut != nullptr)
            *endOut = end;
    }

    // The refused rate is handed back too, for the caller's message.
    if (outcome == DecodeOutcome::decoded || outcome == DecodeOutcome::unsupportedRate)
        sampleRate = rate;

    return outcome;
}

juce::String describeAudioFileReadError (const juce::File& file, const juce::String& error)
{
    if (error != kUnreadableAudioFileError)
        return error + " " + file.getFullPathName() + ".";

    juce::String cause;

    switch (platform::checkRegularFile (file, std::numeric_limits<std::int64_t>::max()))
    {
        case platform::RegularFileStatus::missing:    cause = "no such file"; break;
        case platform::RegularFileStatus::notRegular: cause = file.isDirectory() ? "a folder" : "not a regular file (a FIFO, socket or device)"; break;
        case platform::RegularFileStatus::unreadable: cause = "cannot be opened for reading"; break;
        case platform::RegularFileStatus::tooLarge:   cause = "no decoder reads it"; break;
        case platform::RegularFileStatus::regular:    cause = describeUndecodedFile (file); break;
    }

    return error + " " + file.getFullPathName() + ": " + cause + ".";
}

juce::String describeUnsupportedSampleRate (double sampleRate)
{
    return "Sample rate of " + juce::String (sampleRate, 0) + " Hz is outside " + juce::String ((int) kMinAudioFileSampleRate)
           + " to " + juce::String ((int) kMaxAudioFileSampleRate) + " Hz.";
}

bool isSupportedAudioFileSampleRate (double sampleRate)
{
    return sampleRate >= kMinAudioFileSampleRate && sampleRate <= kMaxAudioFileSampleRate;
}

bool readAudioFile (const juce::File& file, Asset& asset, juce::String& error, std::int64_t* invalidSamples,
                    std::int64_t maxDecodedBytes, juce::String* earlyEnd, juce::String* streamChoice)
{
    juce::AudioBuffer<float> audio;
    double sampleRate = 0.0;
    DecodedFileEnd end;
    const auto outcome = decodeAudioFile (file, DecodedChannels::upToStereo, audio, sampleRate, maxDecodedBytes, {}, &end);

    switch (outcome)
    {
        case DecodeOutcome::decoded:
            break;
        case DecodeOutcome::noDecoder:
        case DecodeOutcome::stopped:  // never asked for here
            error = kUnreadableAudioFileError;
            return false;
        case DecodeOutcome::notAudio:
            error = kNotAnAudioFileError;
            return false;
        case DecodeOutcome::noFrames:
            error = kNoAudioFramesError;
            return false;
        case DecodeOutcome::unsupportedRate:
            error = describeUnsupportedSampleRate (sampleRate);
            return false;
        case DecodeOutcome::tooLong:
            error = kAudioFileTooLongError;
            return false;
    }

    // Nothing downstream (analyses, renders, written files) ever sees a NaN or an infinity.
    const auto silenced = silenceNonFiniteSamples (audio);

    if (invalidSamples != nullptr)
        *invalidSamples = silenced;

    if (earlyEnd != nullptr)
        *earlyEnd = end.endedEarly ? describeEarlyEnd (audio.getNumSamples(), sampleRate, end) : juce::String();

    if (streamChoice != nullptr)
        *streamChoice = describeAudioStreamChoice (end.audioStreamNumber, end.audioStreamCount, end.audioStreamMarkedDefault);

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

    if (! writer.open (file, sampleRate, buffer.getNumChannels(), failure, WavFileWriter::chooseSampleFormat (buffer))
        || ! writer.write (buffer, failure)
        || ! writer.commit (failure))
    {
        error = failure;
        return false;
    }

    return true;
}
} // namespace orbantis::audio_doctor
