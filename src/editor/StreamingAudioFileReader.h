#pragma once

#include "audio_doctor/engine/AudioFileIO.h"
#include "platform/MediaAudioDecoder.h"

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_audio_formats/juce_audio_formats.h>

#include <cstdint>
#include <memory>
#include <vector>

namespace orbantis
{
// Reads an audio file front to back in chunks of the caller's size, without ever holding the
// whole file: the framework's readers for WAV, AIFF and Ogg Vorbis, and the media decoder for
// FLAC, MP3, M4A, CAF and whatever else the framework cannot open (the audio track of a video in
// an .m4a too), the same choice the Audio Doctor's file reader makes. A file cut short gives
// the frames it holds and then its end. Used by the mascot's analysis thread; one thread at a
// time.
class StreamingAudioFileReader
{
public:
    StreamingAudioFileReader() = default;

    // False when neither the framework nor the media decoder takes the file;
    // isCutOrDamaged() then says whether it is a media file cut short or damaged before its
    // audio (its header, index or codec setup unreadable) rather than one of no kind known.
    bool open (const juce::File& file);
    bool isCutOrDamaged() const noexcept { return cutOrDamaged; }

    int getNumChannels() const noexcept { return numChannels; }
    double getSampleRate() const noexcept { return sampleRate; }

    // Frames the file declares (for WAV and AIFF, at most what their bytes hold), or -1 when
    // its container gives no length worth trusting.
    std::int64_t getLengthInFrames() const noexcept { return lengthInFrames; }

    // Reads the next frames of the first destination.getNumChannels() channels (at most the
    // file's) into destination from sample 0, at most maxFrames and at most the buffer's size.
    // Returns the frames read: 0 at the end, -1 when decoding failed.
    int read (juce::AudioBuffer<float>& destination, int maxFrames);

    // How the file ends: cut short (endedEarly, with the length its header declares when it
    // declares one) or whole. A WAV, AIFF or Ogg Vorbis file says so once it is open; any
    // other once read has returned 0.
    const audio_doctor::DecodedFileEnd& getEnd() const noexcept { return end; }

private:
    int readFromDecoder (juce::AudioBuffer<float>& destination, int maxFrames);

    std::unique_ptr<juce::AudioFormatReader> frameworkReader;
    std::unique_ptr<platform::MediaAudioDecoder> decoder;
    std::vector<float> pending;     // decoded interleaved frames not handed out yet
    size_t pendingPosition = 0;     // values of `pending` already handed out
    std::int64_t position = 0;
    std::int64_t lengthInFrames = -1;
    audio_doctor::DecodedFileEnd end;
    double sampleRate = 0.0;
    int numChannels = 0;
    bool cutOrDamaged = false;

    JUCE_DECLARE_NON_COPYABLE (StreamingAudioFileReader)
};
} // namespace orbantis
