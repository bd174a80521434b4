#pragma once

#include <juce_core/juce_core.h>

#include <cstdint>

namespace orbantis::platform
{
// Files named from outside (job files, plug-in states, audio sources, project files) are read
// only when they are regular files of a bounded size: a FIFO would block the reader forever, a
// device such as /dev/zero never ends, and a folder holds no bytes. The check and the read use
// one descriptor opened without blocking, so the file cannot be swapped for a FIFO between them.
// Any thread.

enum class RegularFileStatus
{
    regular,     // a regular file within the bound
    missing,     // nothing of that name
    notRegular,  // a folder, FIFO, socket or device
    tooLarge,    // a regular file larger than the bound
    unreadable   // it exists but cannot be opened or read
};

// What the path names, without reading it.
RegularFileStatus checkRegularFile (const juce::File& file, std::int64_t maxBytes);

// Reads the whole file into bytes when it is a regular file of at most maxBytes; bytes is
// left empty otherwise. A file that grows while it is read is cut at maxBytes + 1 and
// reported as tooLarge.
RegularFileStatus readRegularFile (const juce::File& file, std::int64_t maxBytes, juce::MemoryBlock& bytes);

// The same, as UTF-8 text (a byte-order mark is dropped, as the framework's file reading does).
RegularFileStatus readRegularFileAsText (const juce::File& file, std::int64_t maxBytes, juce::String& text);

// The first entry inside the folder, looked for down to maxDepth folders below it, that is
// neither a regular file nor a folder: a FIFO, socket or device, or a link to one (a link to
// /dev/zero, say). Nothing is opened, only looked at; links to folders are not looked into
// (they could make a cycle), and a link that leads nowhere is not counted. The empty file
// when there is none.
juce::File findSpecialFileInside (const juce::File& folder, int maxDepth);
} // namespace orbantis::platform
