/*
 * Delivers a file's audio in successive blocks from one of two sources chosen by open: the
 * framework's reader, tried first, or the media decoder. The framework's reader is asked for
 * frames by position, while the decoder gives interleaved chunks that readFromDecoder spreads over
 * the destination's channels, keeping what does not fit in pending for the next call. Until open
 * succeeds, read returns 0.
 */
#include "editor/StreamingAudioFileReader.h"

#include <algorithm>

namespace orbantis
{
bool StreamingAudioFileReader::open (const juce::File& file)
{
    // The frames a cut WAV or AIFF file really holds, never the silence the framework's reader
    // would add up to its header's length; FLAC goes to the media decoder, which stops where
    // the file does.
    std::int64_t framesPresent = 0;
    frameworkReader = audio_doctor::createFrameworkReader (file, framesPresent, end);

    if (frameworkReader != nullptr)
    {
        numChannels = static_cast<int> (frameworkReader->numChannels);
        sampleRate = frameworkReader->sampleRate;
        lengthInFrames = framesPresent;
        return true;
    }

    // Drops anything the framework attempt noted about the end; for a decoded file,
    // readFromDecoder fills it in once the data runs out.
    end = {};
    decoder = std::make_unique<platform::MediaAudioDecoder>();
    juce::String error;

    if (! decoder->open (file, error))
    {
        cutOrDamaged = error == platform::MediaAudioDecoder::kDamagedFileError;
        decoder.reset();
        return false;
    }

    numChannels = decoder->getNumChannels();
    sampleRate = decoder->getSampleRate();
    lengthInFrames = decoder->getDeclaredLengthInFrames();
    return true;
}

int StreamingAudioFileReader::read (juce::AudioBuffer<float>& destination, int maxFrames)
{
    maxFrames = std::min (maxFrames, destination.getNumSamples());
    const int channels = std::min (destination.getNumChannels(), numChannels);

    if (maxFrames < 1 || channels < 1)
        return 0;

    if (decoder != nullptr)
        return readFromDecoder (destination, maxFrames);

    if (frameworkReader == nullptr)
        return 0;

    // Stops at the last frame present: with 1000 frames, position 900 and maxFrames 256, this
    // gives 100, and the call after that returns 0.
    const auto frames = static_cast<int> (std::min<std::int64_t> (maxFrames, lengthInFrames - position));

    if (frames < 1)
        return 0;

    if (! frameworkReader->read (destination.getArrayOfWritePointers(), channels, position, frames))
        return -1;

    position += frames;
    return frames;
}

int StreamingAudioFileReader::readFromDecoder (juce::AudioBuffer<float>& destination, int maxFrames)
{
    const int channels = std::min (destination.getNumChannels(), numChannels);
    int written = 0;

    while (written < maxFrames)
    {
        if (pendingPosition >= pending.size())
        {
            juce::String error;
            pendingPosition = 0;

            if (! decoder->readNextChunk (pending, error))
                return -1;

            // An empty chunk is the decoder's end of data; frames already copied in this call are
            // still returned.
            if (pending.empty())
            {
                end.endedEarly = decoder->endedEarly();
                end.declaredFrames = decoder->getPromisedLengthInFrames();
                break;
            }
        }

        // Counts whole frames, not values: 10 stereo values with 4 handed out leave 3 frames.
        const auto available = static_cast<int> ((pending.size() - pendingPosition) / static_cast<size_t> (numChannels));
        const int frames = std::min (available, maxFrames - written);

        if (frames < 1)
        {
            pending.clear();  // a partial frame: nothing whole is left in this chunk
            continue;
        }

        const float* source = pending.data() + pendingPosition;

        for (int channel = 0; channel < channels; ++channel)
        {
            float* target = destination.getWritePointer (channel, written);

            // Steps by the file's channel count, not the destination's, so channels without a
            // target are skipped: in stereo, frame 3 of channel 1 is value 7.
            for (int i = 0; i < frames; ++i)
                target[i] = source[static_cast<size_t> (i) * static_cast<size_t> (numChannels) + static_cast<size_t> (channel)];
        }

        pendingPosition += static_cast<size_t> (frames) * static_cast<size_t> (numChannels);
        written += frames;
    }

    position += written;
    return written;
}
} // namespace orbantis
