#pragma once

#include <juce_core/juce_core.h>

namespace orbantis::test
{
// A fresh folder under the system's temporary folder, deleted with everything in it
// when the object goes out of scope.
class TemporaryFolder
{
public:
    TemporaryFolder();
    ~TemporaryFolder();

    const juce::File& getFolder() const noexcept { return folder; }
    juce::File getChildFile (const juce::String& relativePath) const { return folder.getChildFile (relativePath); }

private:
    juce::File folder;

    JUCE_DECLARE_NON_COPYABLE (TemporaryFolder)
};
} // namespace orbantis::test
