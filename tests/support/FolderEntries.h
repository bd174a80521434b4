#pragma once

#include <juce_core/juce_core.h>

namespace orbantis::test
{
// Every entry of a folder, hidden ones (a writer's unfinished copy, say) included.
inline int countFolderEntries (const juce::File& folder)
{
    return folder.getNumberOfChildFiles (juce::File::findFilesAndDirectories);
}
} // namespace orbantis::test
