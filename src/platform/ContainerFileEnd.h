#pragma once

#include <juce_core/juce_core.h>

#include <cstdint>

namespace orbantis::platform
{
// The containers of video files whose own structure says where their bytes end, while the
// media decoder reads a copy cut short up to where it stops without a word: a Matroska segment
// or an AVI's RIFF chunks give their sizes (and, when they were written as a stream and left
// unknown, their elements and chunks do), a Windows Media file its size, a Flash video's tags
// their lengths and its metadata its duration, an MPEG stream's packets their lengths, a DV
// file's frames all have one size, a RealMedia stream's packets their lengths, and a
// fragmented MP4's boxes give their sizes. The media
// decoder asks this when it opens a stream.
enum class ContainerKind
{
    matroska,             // Matroska and WebM
    avi,
    asf,                  // Windows Media (WMV, WMA, ASF)
    flashVideo,
    mpegTransportStream,  // TS, M2TS
    mpegProgramStream,    // MPG, VOB
    dv,
    realMedia,
    isoMedia              // MP4, QuickTime: judged only when written in fragments
};

// What a container's own structure says of how its file ends. Any thread.
struct ContainerFileEnd
{
    // The file's bytes stop before its container's structure does: a size or a length reaches
    // past the file's end; a Matroska segment or an AVI written as a stream (its sizes unknown)
    // ends inside an element or a chunk; one whose sizes are unknown although its writer kept
    // room to fill them in as it closed the file (a recorder killed before it closed it); a
    // Windows Media or RealMedia file whose header's sizes were never filled in; a live
    // RealMedia stream ends inside a packet; a transport stream ends
    // inside a packet or inside a stream's last PES packet; a programme stream ends inside a
    // packet, or after a packet of data without its end code; a Windows Media stream ends
    // inside one of its packets of one size, or, written by a writer that marks its end, without
    // that mark; a Flash video's last tag comes well before the duration its metadata declares;
    // a DV file ends inside a frame; a fragmented MP4 or QuickTime movie ends inside a box, or,
    // written by a writer that closes it with its fragment index, without it. False for a whole
    // file and for one whose structure cannot be read where it is looked at (bytes that are no
    // such container), which is not judged. A cut that falls on a boundary the structure does not
    // count (between the clusters of a stream-written Matroska segment or the chunks of a
    // stream-written AVI, between DV frames, after a transport stream's PES packet, between the
    // packets of another writer's Windows Media stream or the fragments of another writer's
    // fragmented MP4, between the packs of an authored DVD's VOB) cannot be told from the bytes
    // and is not found.
    bool endsEarly = false;

    // An AVI written as a stream (to a pipe), or a RealMedia stream written live (to a pipe) or
    // by a recorder killed before it filled in its header: its sizes and its headers' lengths
    // were left unfilled, so the lengths it gives are placeholders (a RealMedia stream's an
    // hour), not declarations.
    bool lengthsUnwritten = false;

    // The duration a Flash video's metadata or a fragmented MP4's movie extends header
    // declares, in seconds; -1 when it declares none (0, as a stream writer leaves it). A reader
    // that finds none estimates one from the last tag or fragment of what the file holds, which
    // is no declaration.
    double declaredSeconds = -1.0;

    // An MP4 written in fragments: its header declares the movie without them, and the length
    // a reader gives is that of the fragments the file holds, up to the end of the one a cut
    // falls in.
    bool fragmented = false;

    // A DV file's bytes up to the end of its last whole frame, -1 when it ends on a frame's
    // end. What is read of a partial frame after it is not that frame's content.
    std::int64_t wholeFramesEnd = -1;
};

ContainerFileEnd readContainerFileEnd (const juce::File& file, ContainerKind kind);
} // namespace orbantis::platform
