/*
 * Holds an exclusive flock through one file descriptor, with -1 meaning the lock is not held.
 * tryEnter stores the descriptor only once the lock is granted, so a failed attempt leaves the
 * object unheld. Closing that descriptor in exit is what releases the lock, and the destructor and
 * move assignment both go through it.
 */
#include "platform/CrossProcessLock.h"

#include <cerrno>
#include <cstring>
#include <utility>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace orbantis::platform
{
CrossProcessLock::CrossProcessLock (juce::File lockFile)
    : file (std::move (lockFile))
{
}

CrossProcessLock::~CrossProcessLock()
{
    exit();
}

CrossProcessLock::CrossProcessLock (CrossProcessLock&& other) noexcept
    : file (std::move (other.file)), descriptor (std::exchange (other.descriptor, -1))
{
}

CrossProcessLock& CrossProcessLock::operator= (CrossProcessLock&& other) noexcept
{
    // Releases this object's own lock first; overwriting the descriptor would leak it and keep the
    // old file locked.
    exit();
    file = std::move (other.file);
    descriptor = std::exchange (other.descriptor, -1);
    return *this;
}

CrossProcessLock::Result CrossProcessLock::tryEnter (juce::String& error)
{
    if (isHeld())
        return Result::taken;

    const auto path = file.getFullPathName();
    const auto fd = ::open (path.toRawUTF8(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);

    if (fd < 0)
    {
        error = "Lock file cannot be opened " + path + ": " + juce::String (std::strerror (errno));
        return Result::failed;
    }

    // flock belongs to the open file, not to the process, so a second object in this
    // process is refused as well.
    if (::flock (fd, LOCK_EX | LOCK_NB) != 0)
    {
        // Saved before close, which may change errno.
        const auto reason = errno;
        ::close (fd);

        if (reason == EWOULDBLOCK)
            return Result::heldElsewhere;

        error = "Lock cannot be taken " + path + ": " + juce::String (std::strerror (reason));
        return Result::failed;
    }

    descriptor = fd;
    return Result::taken;
}

void CrossProcessLock::exit()
{
    // Resetting to -1 makes a repeated call harmless.
    if (descriptor >= 0)
        ::close (std::exchange (descriptor, -1));
}
} // namespace orbantis::platform
