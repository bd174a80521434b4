#pragma once

#include <juce_core/juce_core.h>

namespace orbantis
{
// A name for a new output file that no existing file and no other writer of this program
// holds: the wanted name, or, when that is taken, the same name with "_2", "_3" … before the
// extension. The name stays held until the object is destroyed, so two writers started at
// the same moment never pick the same file. The recorder, the rewind export and the video
// audio extractor take one before they write, so they never overwrite a user's file.
class ReservedOutputFile
{
public:
    explicit ReservedOutputFile (const juce::File& wanted);
    ~ReservedOutputFile();

    const juce::File& getFile() const noexcept { return file; }

private:
    juce::File file;

    JUCE_DECLARE_NON_COPYABLE (ReservedOutputFile)
};
} // namespace orbantis
