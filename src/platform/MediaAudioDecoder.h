#pragma once

#include <juce_core/juce_core.h>

#include <cstdint>
#include <memory>
#include <vector>

namespace orbantis::platform
{
// Decodes the audio stream a player plays of a media file (MP3, AAC/M4A, CAF, Ogg, FLAC and the
// audio of MP4/MOV/Matroska/WebM/AVI/MPEG/FLV/WMV/MXF/RealMedia/DV video files: the first
// stream the file marks as default, else its first) into interleaved 32-bit float frames at the
// stream's own rate and channel count, chunk by chunk, so that callers bound their own memory.
// What the container declares as the codec's priming or padding is dropped (an MP4 track ends
// where its edit list says); a length that is only declared never cuts decoded audio. Only
// local files are opened: no network or other protocols, and only the container formats above.
// The Audio Doctor's file reader and the video audio extractor use it. One thread at a time per
// instance; separate instances may run in parallel.
class MediaAudioDecoder
{
public:
    static constexpr const char* kNoAudioStreamError = "The file has no audio stream.";
    static constexpr const char* kUnreadableFileError = "The file could not be opened as a media file.";
    static constexpr const char* kUnsupportedCodecError = "The audio stream uses a codec that cannot be decoded.";
    static constexpr const char* kDecodingFailedError = "Decoding the audio stream failed.";
    static constexpr const char* kDamagedFileError = "The file is cut or damaged.";

    MediaAudioDecoder();
    ~MediaAudioDecoder();

    // The file patterns ("*.mp4;*.mkv;…") of the video files whose audio the decoder reads: the
    // common extensions of the video containers above, for a file chooser.
    static juce::String getVideoFilePatterns();

    // Opens the file and the audio stream a player plays: the first the file marks as default,
    // else its first. Fails with one of the texts above:
    // kDamagedFileError for a file that begins as a media file the decoder takes but whose
    // header, index or codec setup cannot be read (a copy cut short), or an MP4 whose audio
    // track has no sample within its bytes (one cut before its first audio sample or fragment),
    // kUnreadableFileError for one of no kind it knows.
    bool open (const juce::File& file, juce::String& error);

    // Fills interleaved with the next decoded frames (getNumChannels() floats per frame),
    // replacing its contents. Returns true with an empty vector once the stream is
    // finished. Damaged packets are skipped; other decoder errors fail.
    bool readNextChunk (std::vector<float>& interleaved, juce::String& error);

    double getSampleRate() const noexcept;
    int getNumChannels() const noexcept;

    // The stream's declared length in frames, or -1 when the container gives none worth
    // trusting (a length only estimated from the bit rate is not).
    std::int64_t getDeclaredLengthInFrames() const noexcept;

    // Once readNextChunk has reported the end: whether the file ended before its audio did, so
    // that what came out is all there is of a longer recording. A cut file is read up to where
    // it ends, never padded; this says it was cut: reading stopped on an error or on a last
    // packet the reader found cut or a last frame the codec found incomplete (a cut on a
    // boundary of the container's packets), the file's bytes stop before its container's
    // structure does (readContainerFileEnd), fewer frames came out than the container
    // declares (beyond an encoder's padding; not for Windows Media, whose declared length is
    // approximate, nor for an MPEG stream, whose length is read from its last timestamps), or
    // an Ogg file's pages end without closing the stream. The audio of a DV
    // file's last frame, when the file ends inside it, is left out: the reader fills the
    // frame's missing bytes with the frame before it.
    bool endedEarly() const noexcept;

    // The length in frames the file's header promises, for saying how much of it a cut file
    // holds: the declared length; an AVI stream's header length; a Matroska track's duration
    // tag or the Matroska file's duration where the stream declares none; the duration a Flash
    // video's metadata or a fragmented MP4's movie extends header declares; -1 for an Ogg or
    // MPEG stream, whose length is read from its last whole page or its last timestamps, which a
    // cut moves, for a length only estimated (from the bit rate, from a Flash video's last tag,
    // or from the fragments a fragmented MP4 holds, up to the end of the one a cut falls in),
    // and for an AVI written as a stream and a RealMedia stream written live or never closed,
    // whose headers' lengths were never filled in.
    std::int64_t getPromisedLengthInFrames() const noexcept;

    // How many audio streams the file has, and which of them is read (counted from 1), and
    // whether the file marks that one as its default.
    int getAudioStreamCount() const noexcept;
    int getAudioStreamNumber() const noexcept;
    bool isAudioStreamMarkedDefault() const noexcept;

    void close();

private:
    struct Session;
    std::unique_ptr<Session> session;

    JUCE_DECLARE_NON_COPYABLE (MediaAudioDecoder)
};
} // namespace orbantis::platform
