#include "platform/StaleProcessFolders.h"

#include <cerrno>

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
        const auto pid = pidInName (folder.getFileName(), prefix);
        struct stat info {};

        if (pid <= 0 || pid == ::getpid() || ::lstat (folder.getFullPathName().toRawUTF8(), &info) != 0
            || info.st_uid != ::geteuid() || ! S_ISDIR (info.st_mode) || isRunning (pid))
            continue;

        if (folder.deleteRecursively (false))
            ++removed;
    }

    return removed;
}
} // namespace orbantis::platform
