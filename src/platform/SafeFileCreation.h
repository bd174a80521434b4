#pragma once

#include <juce_core/juce_core.h>

namespace orbantis::platform
{
// Creating a job's run folder and what goes in it so that nothing lands outside: a folder is
// made without following a symbolic link that stands in its place, a name is cut to what the
// file system takes, and one job at a time holds a run folder. Any thread.

// The most bytes a file name may have in that folder's file system (255 on most), asked of the
// nearest folder that exists.
int maximumFileNameBytes (const juce::File& folder);

// Creates the folder when it is missing (its parent must exist) and keeps an existing one. A
// symbolic link in its place is refused, never followed: "Refusing a symbolic link in place of
// a folder: <path>"; a file in its place gives "Not a folder: <path>"; any other failure
// "Could not create folder: <path>".
bool createFolderInside (const juce::File& folder, juce::String& error);

// An exclusive hold on a run folder for one job: a lock on the folder itself (nothing is
// written into it), taken while the job runs. A second holder, in this process or another, is
// refused while the first holds it; a holder that dies releases the lock with its process.
class RunFolderLock
{
public:
    explicit RunFolderLock (juce::File runFolder);
    ~RunFolderLock();  // releases a lock still held

    enum class Result
    {
        taken,
        inUse,
        failed
    };

    // On failed, error says why.
    Result tryEnter (juce::String& error);
    void exit();

private:
    juce::File folder;
    int descriptor = -1;

    JUCE_DECLARE_NON_COPYABLE (RunFolderLock)
};
} // namespace orbantis::platform
