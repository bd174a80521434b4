#pragma once

#include <juce_core/juce_core.h>

#include <gtest/gtest.h>

namespace orbantis::test
{
// Reads a CSV file the way its readers see it: the raw bytes, checked for CR LF line ends
// (every LF preceded by a CR, the last line ended) and no byte-order mark, split into lines.
inline juce::StringArray readCrlfLines (const juce::File& file)
{
    juce::MemoryBlock bytes;
    EXPECT_TRUE (file.loadFileAsData (bytes)) << file.getFullPathName();

    const auto* data = static_cast<const char*> (bytes.getData());
    const auto size = bytes.getSize();

    EXPECT_FALSE (size >= 3 && static_cast<unsigned char> (data[0]) == 0xef) << "byte-order mark in " << file.getFileName();
    EXPECT_TRUE (size >= 2 && data[size - 2] == '\r' && data[size - 1] == '\n') << "last line not ended: " << file.getFileName();

    for (size_t i = 0; i < size; ++i)
        if (data[i] == '\n')
        {
            EXPECT_TRUE (i > 0 && data[i - 1] == '\r') << "bare LF at byte " << i << " of " << file.getFileName();
        }

    auto lines = juce::StringArray::fromTokens (juce::String::fromUTF8 (data, static_cast<int> (size)), "\r\n", "");
    lines.removeEmptyStrings (false);
    return lines;
}

inline juce::StringArray cellsOf (const juce::String& line)
{
    return juce::StringArray::fromTokens (line, ",", "\"");
}

// The file names (not paths) of a written-files list, in order.
inline juce::StringArray fileNamesOf (const juce::Array<juce::var>& writtenFiles)
{
    juce::StringArray names;

    for (const auto& path : writtenFiles)
        names.add (juce::File (path.toString()).getFileName());

    return names;
}
} // namespace orbantis::test
