#pragma once

#include <juce_core/juce_core.h>

#include <cstdio>

namespace orbantis
{
// Writes one diagnostic line (the caller's prefix included) to standard error and flushes it
// at once, so that lines of different threads never interleave mid-line. Used by the
// recorder, the rewind history, the system-audio capture and pump and the video extractor.
inline void writeDiagnosticLine (const juce::String& line)
{
    std::fprintf (stderr, "%s\n", line.toRawUTF8());
    std::fflush (stderr);
}
} // namespace orbantis
