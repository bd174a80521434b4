#include "platform/FileManager.h"

#include "platform/DiagnosticLine.h"

#include <cerrno>
#include <cstring>
#include <thread>

#include <spawn.h>
#include <sys/wait.h>

extern char** environ;

namespace orbantis::platform
{
namespace
{
constexpr int kFirstInheritableDescriptorLimit = 3; // standard input, output and error only

// The launcher may outlive the call by a long time (some stay with the window they open),
// so it is reaped on a thread of its own instead of blocking the caller.
void reapWhenDone (pid_t pid)
{
    std::thread ([pid]
    {
        int status = 0;

        while (::waitpid (pid, &status, 0) < 0 && errno == EINTR)
        {
        }
    }).detach();
}
} // namespace

FileManager::FileManager (juce::String launcherToUse)
    : launcher (std::move (launcherToUse))
{
}

juce::File FileManager::getFolderToShow (const juce::File& target)
{
    return target.isDirectory() ? target : target.getParentDirectory();
}

bool FileManager::reveal (const juce::File& target, juce::String& error) const
{
    const auto folder = getFolderToShow (target);

    if (target == juce::File() || ! folder.isDirectory())
    {
        error = "folder not found: " + folder.getFullPathName();
        return false;
    }

    // An absolute path starts with "/", so the launcher can never read it as an option.
    const auto program = launcher.toStdString();
    const auto path = folder.getFullPathName().toStdString();
    char* const arguments[] = { const_cast<char*> (program.c_str()), const_cast<char*> (path.c_str()), nullptr };

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init (&actions);
    posix_spawn_file_actions_addclosefrom_np (&actions, kFirstInheritableDescriptorLimit);

    pid_t pid = 0;
    const auto result = ::posix_spawnp (&pid, program.c_str(), &actions, nullptr, arguments, environ);
    posix_spawn_file_actions_destroy (&actions);

    if (result != 0)
    {
        error = "could not start " + launcher + ": " + juce::String (std::strerror (result));
        return false;
    }

    reapWhenDone (pid);
    return true;
}

bool FileManager::revealOrReport (const juce::File& target, const juce::String& linePrefix) const
{
    juce::String error;

    if (reveal (target, error))
        return true;

    writeDiagnosticLine (linePrefix + "cannot show " + target.getFullPathName() + ": " + error);
    return false;
}
} // namespace orbantis::platform
