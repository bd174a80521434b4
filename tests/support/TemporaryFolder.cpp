#include "support/TemporaryFolder.h"

#include <unistd.h>

namespace orbantis::test
{
TemporaryFolder::TemporaryFolder()
    : folder (juce::File::getSpecialLocation (juce::File::tempDirectory)
                  // The process id keeps test processes that ctest runs side by side apart.
                  .getNonexistentChildFile ("orbantis_test_" + juce::String (static_cast<int> (getpid())) + "_", {}, false))
{
    folder.createDirectory();
}

TemporaryFolder::~TemporaryFolder()
{
    folder.deleteRecursively();
}
} // namespace orbantis::test
