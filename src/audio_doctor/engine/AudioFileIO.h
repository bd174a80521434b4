#pragma once

#include "audio_doctor/engine/Asset.h"

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_core/juce_core.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace juce
{
class AudioFormatReader;
}

namespace orbantis::audio_doctor
{
// The gateway to audio files: the workbench's import, the project reader and the batch job
// read through readAudioFile, the Audio Lab's import through decodeAudioFile; edits, projects
// and jobs write through writeAudioFile. Each call makes its own readers and writers.

inline const char* const kUnreadableAudioFileError = "Unsupported or unreadable audio file.";
inline const char* const kAudioFileTooLongError = "Audio file is too long for this first Audio Doctor pass.";
inline const char* const kNotAnAudioFileError = "Not an audio file.";
inline const char* const kNoAudioFramesError = "Audio file has no audio frames.";

// The sample rates a file may have: the range plug-ins and the analyses are made for. A rate
// outside it is refused before anything sees the audio.
constexpr double kMinAudioFileSampleRate = 8000.0;
constexpr double kMaxAudioFileSampleRate = 768000.0;

// The most decoded audio a file read may hold in memory (the float buffer it fills).
constexpr std::int64_t kMaxDecodedAudioBytes = std::int64_t { 2 } << 30;

// The most frames of a two-channel buffer (an asset's) that bound allows.
constexpr std::int64_t kMaxDecodedFrames = kMaxDecodedAudioBytes / (2 * static_cast<std::int64_t> (sizeof (float)));

// How a decoded file's channels are laid out in the buffer.
enum class DecodedChannels
{
    stereo,     // two channels: mono duplicated, channels beyond the second dropped
    upToStereo, // a mono file as one channel, any other as two (channels beyond the second dropped)
    asRecorded  // every channel of the file, in its order
};

enum class DecodeOutcome
{
    decoded,
    noDecoder,        // missing, not a regular file (a folder, FIFO or device), no decoder opens it,
                      // or decoding failed part-way
    notAudio,         // a decoder opens it but finds no audio in it, or its chunks claim more than it holds
    noFrames,         // an audio file without frames, or an empty file
    unsupportedRate,  // a rate outside kMinAudioFileSampleRate … kMaxAudioFileSampleRate
    tooLong,          // more than the memory bound allows, or the memory could not be had
    stopped           // the caller's progress function asked to stop
};

// Told, block by block while a file is decoded, the share of it read so far (0 … 1; -1 when the
// length is not known before the end); returning false stops the decode.
using DecodeProgress = std::function<bool (double fractionRead)>;

// How a decoded file ends: whole, or cut short. A cut file is decoded up to where its bytes
// end and never padded; endedEarly says that what was decoded is all there is of a longer
// recording. A media file with several audio streams also says which one was decoded.
struct DecodedFileEnd
{
    bool endedEarly = false;
    std::int64_t declaredFrames = -1;  // the frames its header or container declares; -1 when none is known
    int audioStreamCount = 1;
    int audioStreamNumber = 1;         // the stream decoded, counted from 1
    bool audioStreamMarkedDefault = false;
};

// "ends early: its header declares 5.000 s of audio, only 2.112 s could be decoded", or, where
// the file declares no length, "ends early: it is cut short after 1.015 s of audio". The
// callers put the file's name or path before it.
juce::String describeEarlyEnd (std::int64_t decodedFrames, double sampleRate, const DecodedFileEnd& end);

// For a file of several audio streams, which was read (the one a player plays): "has 2 audio
// streams: stream 2, the one it marks as default, was read", or "has 3 audio streams: stream 1
// was read, as it marks none as default". Empty for a file of one stream. The callers put the
// file's name or path before it.
juce::String describeAudioStreamChoice (int streamNumber, int streamCount, bool markedDefault);

// The framework's reader for a file that the framework reads as it is: WAV and AIFF (read up
// to the frames their bytes hold, however many their header declares) and Ogg Vorbis. Null for
// any other file, FLAC included: the framework's FLAC reader fills a cut file with silence up
// to the length its stream header declares, so FLAC goes to the media decoder, which stops
// where the file does (end.declaredFrames is then set to that header's length). On success
// frames is set to the frames to read, and end to how the file ends.
std::unique_ptr<juce::AudioFormatReader> createFrameworkReader (const juce::File& file, std::int64_t& frames, DecodedFileEnd& end);

// Decodes a whole file (the framework's readers for WAV, AIFF and Ogg Vorbis, then the media
// decoder for FLAC, MP3, AAC/M4A, Opus, CAF and the audio of video containers) at its own rate.
// The buffer may hold at most kMaxDecodedAudioBytes of samples: a file whose declared length
// needs more is refused before anything is allocated (an uncompressed file that is shorter than
// its header says counts, and is read, up to what is there). audio and sampleRate are set only
// on success, and end, when given, to how the file ends: a file cut short is decoded up to
// where it ends, never padded with silence, and a FLAC file cut before its first frame has no
// audio frames. Only regular files are read, and a WAV file whose chunks claim more bytes than the
// file holds (other than a truncated data chunk) is refused before any chunk is allocated.
// A caller that has less memory to spare gives a smaller bound (never more than that one). A
// caller that may want to stop a long decode gives a progress function.
DecodeOutcome decodeAudioFile (const juce::File& file, DecodedChannels layout, juce::AudioBuffer<float>& audio,
                               double& sampleRate, std::int64_t maxDecodedBytes = kMaxDecodedAudioBytes,
                               const DecodeProgress& progress = {}, DecodedFileEnd* end = nullptr);

// A read error of readAudioFile with the file's path after it and, for a file no decoder
// opened, why: "Unsupported or unreadable audio file. /x/take.wav: no such file." ("… the file
// is cut or damaged." for a media file that begins as one but cannot be read, "… the file has
// no audio stream." for a video without sound, "… no decoder reads it." for one of no kind a
// decoder knows). For the messages of jobs and projects, which name the file the error is
// about.
juce::String describeAudioFileReadError (const juce::File& file, const juce::String& error);

// Decodes a whole file (WAV, AIFF, FLAC and Ogg Vorbis through the framework; MP3, AAC/M4A,
// CAF and the audio of common video containers through the media decoder) into the asset
// as one channel for a mono file and two for any other (channels beyond the second are
// dropped), so that its channel count is the file's; names it after the file, sets its path
// and rate and analyses it.
// Fails, leaving the asset untouched, with kUnreadableAudioFileError for a missing, unreadable
// or non-regular file or one no decoder opens, kNotAnAudioFileError when a decoder opens it
// but it holds no audio (or its chunks lie about their sizes), kNoAudioFramesError when
// it holds no frames, describeUnsupportedSampleRate's text for a rate outside the range, and
// kAudioFileTooLongError when it holds more than the bound allows.
// A NaN or infinite sample of the file is taken as silence; invalidSamples, when given, is
// set to how many there were (0 for a clean file). A file cut short is read up to where it
// ends; earlyEnd, when given, is set to describeEarlyEnd's text for it, and emptied for a
// whole file. streamChoice, when given, is set to describeAudioStreamChoice's text.
bool readAudioFile (const juce::File& file, Asset& asset, juce::String& error, std::int64_t* invalidSamples = nullptr,
                    std::int64_t maxDecodedBytes = kMaxDecodedAudioBytes, juce::String* earlyEnd = nullptr,
                    juce::String* streamChoice = nullptr);

// "Sample rate of 1 Hz is outside 8000 to 768000 Hz."
juce::String describeUnsupportedSampleRate (double sampleRate);

// Whether the sample rate lies in kMinAudioFileSampleRate … kMaxAudioFileSampleRate.
bool isSupportedAudioFileSampleRate (double sampleRate);

// A two-channel copy of the buffer: a mono buffer is duplicated, channels beyond the second
// are dropped, and a buffer without channels or samples gives silence of the same length.
juce::AudioBuffer<float> toStereoBuffer (const juce::AudioBuffer<float>& buffer);

// The equal-gain stereo mix of the sources' audio: as long as the longest, each made stereo
// and added at the single-precision gain 1 / count (a shorter source leaves zeros at the end
// of its share). The rates are the caller's to match. Mixes the render inputs of the
// workbench and of jobs, and a job's preview-solo mix.
juce::AudioBuffer<float> mixEqualGainStereo (const std::vector<const Asset*>& sources);

// Writes the buffer as a WAV file with its own channel count, creating missing folders: as
// 24-bit PCM, or as 32-bit float when a sample lies beyond full scale, so that a loud render
// is kept whole (NaN and infinities are written as silence). An existing file is replaced
// only once the new one is complete; on failure it stays as it was. Errors: "Could not
// create derived audio file: ", "Could not create WAV writer: " or "Could not write derived
// WAV: ", each followed by the file's full path.
bool writeAudioFile (const juce::File& file, const juce::AudioBuffer<float>& buffer, double sampleRate, juce::String& error);
} // namespace orbantis::audio_doctor
