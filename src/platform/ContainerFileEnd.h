#pragma once

#include <juce_core/juce_core.h>

namespace orbantis::platform
{
// The containers of video files whose own structure says where their bytes end, while the
// media decoder reads a copy cut short up to where it stops without a word: a Matroska segment
// or an AVI's RIFF chunks give their sizes, a Windows Media file its size, a Flash video's
// tags and an MPEG stream's packets their lengths. The media decoder asks this once a stream
// is read to its end.
enum class ContainerKind
{
    matroska,             // Matroska and WebM
    avi,
    asf,                  // Windows Media (WMV, WMA, ASF)
    flashVideo,
    mpegTransportStream,  // TS, M2TS
    mpegProgramStream     // MPG, VOB
};

// True when the file's bytes stop before its container's structure does: a size or a length
// reaches past the file's end, or a transport stream ends inside a packet or inside a stream's
// last PES packet. False for a whole file and for one whose structure cannot be read where it
// is looked at (a stream written live, with no sizes; bytes that are no such container), which
// is not judged here. Any thread.
bool fileEndsBeforeItsContainer (const juce::File& file, ContainerKind kind);
} // namespace orbantis::platform
