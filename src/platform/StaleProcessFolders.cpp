#include "platform/StaleProcessFolders.h"

#include <cerrno>
#include <cstring>

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

namespace orbantis::platform
{
namespace
{
// The pid a folder's name carries after the prefix, or 0 when it carries none.
pid_t pidInName (const juce::String& name, const juce::String& prefix)
{
    if (! name.startsWith (prefix))
        return 0;

    const auto rest = name.substring (prefix.length());
    const auto digits = rest.upToFirstOccurrenceOf ("-", false, false);

    if (digits.isEmpty() || digits.length() > 9 || ! digits.containsOnly ("0123456789"))
        return 0;

    return (pid_t) digits.getIntValue();
}

bool isRunning (pid_t pid)
{
    return ::kill (pid, 0) == 0 || errno != ESRCH;
}

constexpr const char* kTemporarySiblingSuffix = ".partial";
constexpr int kTemporarySiblingRandomDigits = 8;

// Whether the entry is this user's own, of the type asked, and left by a process that is gone.
bool isLeftByDeadProcess (const juce::File& entry, pid_t pid, bool folder)
{
    struct stat info {};

    return pid > 0 && pid != ::getpid() && ::lstat (entry.getFullPathName().toRawUTF8(), &info) == 0
        && info.st_uid == ::geteuid() && (folder ? S_ISDIR (info.st_mode) : S_ISREG (info.st_mode))
        && ! isRunning (pid);
}

// The pid a temporary sibling's name carries, or 0 when the name is not one.
pid_t pidInTemporarySiblingName (const juce::String& name)
{
    if (! name.startsWithChar ('.') || ! name.endsWith (kTemporarySiblingSuffix))
        return 0;

    const auto stem = name.dropLastCharacters ((int) std::strlen (kTemporarySiblingSuffix));
    const auto tail = stem.fromLastOccurrenceOf (".", false, false);
    const auto random = tail.fromFirstOccurrenceOf ("-", false, false);

    if (stem.lastIndexOfChar ('.') <= 1 || random.length() != kTemporarySiblingRandomDigits
        || ! random.containsOnly ("0123456789abcdef"))
        return 0;

    return pidInName (tail, {});
}
} // namespace

juce::String makeProcessFolderName (const juce::String& prefix)
{
    return prefix + juce::String ((int) ::getpid()) + "-" + juce::Uuid().toString();
}

int removeFoldersOfDeadProcesses (const juce::File& parent, const juce::String& prefix)
{
    int removed = 0;

    for (const auto& entry : juce::RangedDirectoryIterator (parent, false, prefix + "*", juce::File::findDirectories))
    {
        const auto folder = entry.getFile();

        if (isLeftByDeadProcess (folder, pidInName (folder.getFileName(), prefix), true) && folder.deleteRecursively (false))
            ++removed;
    }

    return removed;
}

int removeMarkedFoldersOfDeadProcesses (const juce::File& parent, const juce::String& markPrefix)
{
    int removed = 0;

    for (const auto& entry : juce::RangedDirectoryIterator (parent, false, markPrefix + "*", juce::File::findFiles))
    {
        const auto mark = entry.getFile();

        if (! isLeftByDeadProcess (mark, pidInName (mark.getFileName(), markPrefix), false))
            continue;

        const auto name = mark.getFileName().substring (markPrefix.length()).fromFirstOccurrenceOf ("-", false, false);
        const auto folder = parent.getChildFile (name);
        struct stat info {};

        if (name.isNotEmpty() && name != "." && name != ".." && ! name.containsChar ('/')
            && ::lstat (folder.getFullPathName().toRawUTF8(), &info) == 0 && S_ISDIR (info.st_mode)
            && info.st_uid == ::geteuid() && folder.deleteRecursively (false))
            ++removed;

        mark.deleteFile();
    }

    return removed;
}

juce::File makeTemporarySibling (const juce::File& target)
{
    const auto random = juce::String::toHexString ((juce::uint32) juce::Random().nextInt())
                            .paddedLeft ('0', kTemporarySiblingRandomDigits);

    return target.getSiblingFile ("." + target.getFileName() + "." + juce::String ((int) ::getpid()) + "-" + random
                                  + kTemporarySiblingSuffix);
}

int removeTemporarySiblingsOfDeadProcesses (const juce::File& folder)
{
    int removed = 0;

    for (const auto& entry : juce::RangedDirectoryIterator (folder, false, juce::String ("*") + kTemporarySiblingSuffix,
                                                            juce::File::findFiles))
    {
        const auto file = entry.getFile();

        if (isLeftByDeadProcess (file, pidInTemporarySiblingName (file.getFileName()), false) && file.deleteFile())
            ++removed;
    }

    return removed;
}
} // namespace orbantis::platform
