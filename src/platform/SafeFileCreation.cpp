/*
 * Finds the file-name limit for a folder, creates a single folder, and holds an exclusive lock on
 * one. The lock is taken on a descriptor of the folder itself, so the folder must exist before
 * tryEnter. Both creating and locking refuse a symbolic link as the last part of the path.
 */
#include "platform/SafeFileCreation.h"

#include <cerrno>
#include <cstring>
#include <utility>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace orbantis::platform
{
namespace
{
constexpr int kUsualNameMaxBytes = 255;
} // namespace

int maximumFileNameBytes (const juce::File& folder)
{
    auto existing = folder;

    // Climbs to the nearest existing folder; the root is its own parent, which ends the loop.
    while (! existing.isDirectory() && existing.getParentDirectory() != existing)
        existing = existing.getParentDirectory();

    errno = 0;
    const auto limit = ::pathconf (existing.getFullPathName().toRawUTF8(), _PC_NAME_MAX);
    return limit > 0 ? (int) juce::jmin<long> (limit, 4096) : kUsualNameMaxBytes;
}

bool createFolderInside (const juce::File& folder, juce::String& error)
{
    const auto path = folder.getFullPathName();

    // Creating first and looking only on failure leaves no gap between a check and the creation.
    if (::mkdir (path.toRawUTF8(), 0777) == 0)
        return true;

    // Kept because lstat may overwrite errno; with a missing parent, the message then gives
    // mkdir's reason.
    const auto reason = errno;
    struct stat info {};

    if (::lstat (path.toRawUTF8(), &info) != 0)
    {
        error = "Could not create folder: " + path + " (" + juce::String (std::strerror (reason)) + ")";
        return false;
    }

    if (S_ISLNK (info.st_mode))
    {
        error = "Refusing a symbolic link in place of a folder: " + path;
        return false;
    }

    if (! S_ISDIR (info.st_mode))
    {
        error = "Not a folder: " + path;
        return false;
    }

    return true;
}

RunFolderLock::RunFolderLock (juce::File runFolder)
    : folder (std::move (runFolder))
{
}

RunFolderLock::~RunFolderLock()
{
    exit();
}

RunFolderLock::Result RunFolderLock::tryEnter (juce::String& error)
{
    // Entering again through the same object succeeds at once; a second descriptor would be
    // refused by the lock this one holds.
    if (descriptor >= 0)
        return Result::taken;

    const auto path = folder.getFullPathName();
    const auto fd = ::open (path.toRawUTF8(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOFOLLOW);

    if (fd < 0)
    {
        error = "Could not open the run folder: " + path + " (" + juce::String (std::strerror (errno)) + ")";
        return Result::failed;
    }

    // flock belongs to the open folder, not to the process, so a second holder in this
    // process is refused as well.
    if (::flock (fd, LOCK_EX | LOCK_NB) != 0)
    {
        const auto reason = errno;
        ::close (fd);

        // An expected outcome, so error is left untouched.
        if (reason == EWOULDBLOCK)
            return Result::inUse;

        error = "Could not lock the run folder: " + path + " (" + juce::String (std::strerror (reason)) + ")";
        return Result::failed;
    }

    descriptor = fd;
    return Result::taken;
}

// Closing the descriptor releases the lock. It is set to -1 first, so a repeated exit or the
// destructor does nothing more.
void RunFolderLock::exit()
{
    if (descriptor >= 0)
        ::close (std::exchange (descriptor, -1));
}
} // namespace orbantis::platform
