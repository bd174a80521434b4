/*
 * Classifies what a path leads to, reads bounded regular files into memory, and searches a folder
 * tree for entries that are neither files nor folders. Reading opens the path first and judges the
 * open descriptor; the path is looked up again only when the open fails, to tell why. The text
 * reader goes through the byte reader and so shares its bound and statuses. The check and the read
 * follow links, so a link to a regular file counts as one.
 */
#include "platform/RegularFileRead.h"

#include <cerrno>
#include <string>
#include <vector>

#include <dirent.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace orbantis::platform
{
namespace
{
// The bound is inclusive: with maxBytes 100, a file of 100 bytes is regular and one of 101 is
// tooLarge.
RegularFileStatus statusOf (const struct stat& info, std::int64_t maxBytes)
{
    if (! S_ISREG (info.st_mode))
        return RegularFileStatus::notRegular;

    return static_cast<std::int64_t> (info.st_size) > maxBytes ? RegularFileStatus::tooLarge : RegularFileStatus::regular;
}

// Called after a failed open. ENOTDIR, where a parent in the path is itself a file, counts as
// missing too; a socket, which open refuses, comes out as notRegular.
RegularFileStatus statusOfMissingPath (const juce::File& file)
{
    struct stat info {};

    if (::stat (file.getFullPathName().toRawUTF8(), &info) != 0)
        return errno == ENOENT || errno == ENOTDIR ? RegularFileStatus::missing : RegularFileStatus::unreadable;

    return S_ISREG (info.st_mode) ? RegularFileStatus::unreadable : RegularFileStatus::notRegular;
}
} // namespace

RegularFileStatus checkRegularFile (const juce::File& file, std::int64_t maxBytes)
{
    struct stat info {};

    if (file == juce::File() || ::stat (file.getFullPathName().toRawUTF8(), &info) != 0)
        return errno == EACCES ? RegularFileStatus::unreadable : RegularFileStatus::missing;

    return statusOf (info, maxBytes);
}

RegularFileStatus readRegularFile (const juce::File& file, std::int64_t maxBytes, juce::MemoryBlock& bytes)
{
    bytes.reset();

    if (file == juce::File())
        return RegularFileStatus::missing;

    // O_NONBLOCK: opening a FIFO without a writer would otherwise wait for one.
    const int fd = ::open (file.getFullPathName().toRawUTF8(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);

    if (fd < 0)
        return statusOfMissingPath (file);

    // A folder or FIFO can be opened by the call above, so the type is settled here before a byte
    // is read.
    struct stat info {};
    auto status = ::fstat (fd, &info) == 0 ? statusOf (info, maxBytes) : RegularFileStatus::unreadable;

    if (status == RegularFileStatus::regular)
    {
        juce::MemoryOutputStream out (bytes, false);
        // One byte past the bound proves the file too large, whatever size fstat gave. With
        // maxBytes 100000 the limit is 100001: after a full chunk of 65536, the next read asks for
        // 34465.
        const auto limit = maxBytes + 1;
        std::int64_t total = 0;
        char chunk[65536];

        while (total < limit)
        {
            const auto wanted = static_cast<size_t> (juce::jmin<std::int64_t> ((std::int64_t) sizeof (chunk), limit - total));
            const auto got = ::read (fd, chunk, wanted);

            // A signal arrived before any data did; nothing was consumed, so the same read is
            // tried again.
            if (got < 0 && errno == EINTR)
                continue;

            if (got < 0)
            {
                status = RegularFileStatus::unreadable;
                break;
            }

            if (got == 0)
                break;

            out.write (chunk, static_cast<size_t> (got));
            total += got;
        }

        out.flush();

        if (status == RegularFileStatus::regular && total > maxBytes)
            status = RegularFileStatus::tooLarge;
    }

    ::close (fd);

    // Must stay after the stream's scope, because its destructor sets the block's size once more.
    // Drops the part read before an error or past the bound.
    if (status != RegularFileStatus::regular)
        bytes.reset();

    return status;
}

RegularFileStatus readRegularFileAsText (const juce::File& file, std::int64_t maxBytes, juce::String& text)
{
    juce::MemoryBlock bytes;
    const auto status = readRegularFile (file, maxBytes, bytes);
    text = status == RegularFileStatus::regular ? juce::String::createStringFromData (bytes.getData(), (int) bytes.getSize())
                                                : juce::String();
    return status;
}

juce::File findSpecialFileInside (const juce::File& folder, int maxDepth)
{
    auto* directory = ::opendir (folder.getFullPathName().toRawUTF8());

    if (directory == nullptr)
        return {};

    // Searched only once this directory is closed, so the recursion holds one directory stream
    // open at a time.
    std::vector<std::string> subFolders;
    juce::File found;

    while (const auto* entry = ::readdir (directory))
    {
        const std::string name (entry->d_name);

        if (name == "." || name == "..")
            continue;

        const auto path = folder.getFullPathName().toStdString() + "/" + name;
        // own describes the entry itself, info what it leads to; they differ only for a link.
        struct stat own {}, info {};

        if (::lstat (path.c_str(), &own) != 0 || ::stat (path.c_str(), &info) != 0)
            continue;

        // Only real folders are looked into: links between folders could make a cycle.
        if (S_ISDIR (info.st_mode))
        {
            if (S_ISDIR (own.st_mode))
                subFolders.push_back (name);
        }
        else if (! S_ISREG (info.st_mode))
        {
            found = folder.getChildFile (juce::String::fromUTF8 (name.c_str()));
            break;
        }
    }

    ::closedir (directory);

    // An entry found here wins over deeper ones. With maxDepth 0 only this folder's own entries
    // are looked at.
    if (found != juce::File() || maxDepth <= 0)
        return found;

    for (const auto& name : subFolders)
        if (auto inside = findSpecialFileInside (folder.getChildFile (juce::String::fromUTF8 (name.c_str())), maxDepth - 1);
            inside != juce::File())
            return inside;

    return {};
}
} // namespace orbantis::platform
