#pragma once

#include <juce_core/juce_core.h>

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/mount.h>
#include <unistd.h>

namespace orbantis::test
{
// A small file system of its own (tmpfs) mounted on a folder and filled to its last byte, as a
// full disk is: writing a file fails with "No space left on device", while folders can still
// be made. Unmounted, with what was written to it, when destroyed. Mounting needs root (as CI
// runs); isMounted() says whether it worked and getProblem() why not.
class ScopedFullFilesystem
{
public:
    static constexpr const char* kSize = "size=256k";
    static constexpr const char* kFillFileName = "fill";

    explicit ScopedFullFilesystem (const juce::File& mountPoint)
        : folder (mountPoint)
    {
        folder.createDirectory();

        if (::mount ("tmpfs", folder.getFullPathName().toRawUTF8(), "tmpfs", MS_NOSUID | MS_NODEV, kSize) != 0)
        {
            problem = "cannot mount a tmpfs on " + folder.getFullPathName() + ": " + juce::String (std::strerror (errno));
            return;
        }

        mounted = true;
        const auto fill = folder.getChildFile (kFillFileName).getFullPathName();
        const auto descriptor = ::open (fill.toRawUTF8(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        char block[4096] {};

        while (descriptor >= 0 && ::write (descriptor, block, sizeof (block)) > 0)
        {
        }

        // The last part of a block that did not fit.
        while (descriptor >= 0 && ::write (descriptor, block, 1) > 0)
        {
        }

        if (descriptor >= 0)
            ::close (descriptor);
    }

    ~ScopedFullFilesystem()
    {
        if (mounted)
            ::umount2 (folder.getFullPathName().toRawUTF8(), MNT_DETACH);
    }

    bool isMounted() const noexcept { return mounted; }
    const juce::String& getProblem() const noexcept { return problem; }
    const juce::File& getFolder() const noexcept { return folder; }

    ScopedFullFilesystem (const ScopedFullFilesystem&) = delete;
    ScopedFullFilesystem& operator= (const ScopedFullFilesystem&) = delete;

private:
    juce::File folder;
    bool mounted = false;
    juce::String problem;
};
} // namespace orbantis::test
