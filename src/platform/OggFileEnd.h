#pragma once

#include <juce_core/juce_core.h>

namespace orbantis::platform
{
// An Ogg file (Vorbis, Opus, Ogg video) closes every logical stream with a page flagged as its
// last; a file cut short ends inside a page or on a page without that flag. Neither the
// framework's Vorbis reader nor the media decoder says so: both give the samples of the pages
// that are whole, and the length the container reports is taken from those pages. The file
// readers ask this after decoding.

// True when the file begins as an Ogg stream and its pages, walked header by header from the
// start, end inside a page or on a page that does not close its stream. False for a whole file,
// for a file that is no Ogg file, and for one whose pages cannot be walked (bytes between pages),
// which is not judged here. Any thread.
bool oggFileEndsEarly (const juce::File& file);
} // namespace orbantis::platform
