#pragma once

#include <juce_core/juce_core.h>

namespace orbantis::platform
{
// A lock that one holder at a time may take across processes: an exclusive lock on a file.
// The file lives where the caller's data lives (a per-user folder gives a per-user lock,
// where the framework's own inter-process lock on Linux is one file for the whole machine).
// Two objects on the same file exclude each other even inside one process. The file stays
// after release; a holder that dies releases the lock with its process. Children started
// later never inherit the lock.
//
// Used by the plug-in catalogue (one scanning instance per user) and the single-instance
// channel (one listener per folder).
class CrossProcessLock
{
public:
    enum class Result
    {
        taken,
        heldElsewhere,
        failed
    };

    explicit CrossProcessLock (juce::File lockFile);
    ~CrossProcessLock();   // releases a lock still held

    CrossProcessLock (CrossProcessLock&& other) noexcept;
    CrossProcessLock& operator= (CrossProcessLock&& other) noexcept;

    // Tries to take the lock without waiting, creating the file (mode 0600) when it is
    // missing; a link in its place is refused. On failed, error says why.
    Result tryEnter (juce::String& error);

    void exit();
    bool isHeld() const noexcept { return descriptor >= 0; }
    const juce::File& getFile() const noexcept { return file; }

private:
    juce::File file;
    int descriptor = -1;

    JUCE_DECLARE_NON_COPYABLE (CrossProcessLock)
};
} // namespace orbantis::platform
