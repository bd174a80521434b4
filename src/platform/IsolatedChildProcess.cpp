#include "platform/IsolatedChildProcess.h"

#include <cerrno>
#include <chrono>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace orbantis::platform
{
namespace
{
constexpr int kFirstInheritableDescriptorLimit = 3; // standard input, output and error only
constexpr int kReportChannelDescriptor = 3;         // the child's end of its report channel
constexpr size_t kReportReadBytes = 65536;
constexpr int kPollMilliseconds = 5;
constexpr int kKilledChildWaitMilliseconds = 1000;
constexpr const char* kOwnImage = "/proc/self/exe";
constexpr const char* kReplacedImageSuffix = " (deleted)";
} // namespace

bool IsolatedChildProcess::endWithParent()
{
    return ::prctl (PR_SET_PDEATHSIG, SIGKILL) == 0 && ::getppid() != 1;
}

int IsolatedChildProcess::takeReportChannel()
{
    struct stat status {};

    if (::fstat (kReportChannelDescriptor, &status) != 0 || ! S_ISFIFO (status.st_mode))
        return -1;

    ::fcntl (kReportChannelDescriptor, F_SETFD, FD_CLOEXEC);
    return kReportChannelDescriptor;
}

bool IsolatedChildProcess::writeToReportChannel (int descriptor, const std::string& text)
{
    if (descriptor < 0)
        return false;

    for (size_t written = 0; written < text.size();)
    {
        const auto result = ::write (descriptor, text.data() + written, text.size() - written);

        if (result < 0 && errno == EINTR)
            continue;

        if (result <= 0)
            return false;

        written += (size_t) result;
    }

    return true;
}

IsolatedChildProcess::~IsolatedChildProcess()
{
    if (reportChannel >= 0)
        ::close (reportChannel);

    if (pid <= 0 || ! isRunning())
        return;

    kill();

    if (waitForExit (kKilledChildWaitMilliseconds))
        return;

    // A child stuck in the kernel ends later; reap it then without blocking the owner.
    std::thread ([childPid = pid]
    {
        int status = 0;

        while (::waitpid (childPid, &status, 0) < 0 && errno == EINTR)
        {
        }
    }).detach();
}

juce::File IsolatedChildProcess::getCurrentExecutable()
{
    char path[PATH_MAX + 1] {};
    const auto length = ::readlink ("/proc/self/exe", path, PATH_MAX);

    if (length <= 0)
        return {};

    // A file replaced while this process runs (an upgrade, a rebuild) reads "<path> (deleted)":
    // the path is still the program's.
    auto text = juce::String::fromUTF8 (path, (int) length);

    if (text.endsWith (kReplacedImageSuffix))
        text = text.dropLastCharacters ((int) std::strlen (kReplacedImageSuffix));

    return juce::File (text);
}

juce::File IsolatedChildProcess::findProgram (const juce::String& name)
{
    const auto folders = juce::StringArray::fromTokens (juce::SystemStats::getEnvironmentVariable ("PATH", {}), ":", {});

    for (const auto& folder : folders)
    {
        if (! folder.startsWithChar ('/'))
            continue;

        const auto program = juce::File (folder).getChildFile (name);

        if (program.existsAsFile() && ::access (program.getFullPathName().toRawUTF8(), X_OK) == 0)
            return program;
    }

    return {};
}

bool IsolatedChildProcess::start (const juce::StringArray& arguments, juce::String& error, bool keepStandardError,
                                  bool withReportChannel)
{
    jassert (pid <= 0);

    if (arguments.isEmpty() || ! juce::File::isAbsolutePath (arguments[0]))
    {
        error = "no program to start";
        return false;
    }

    std::vector<std::string> strings;
    for (const auto& argument : arguments)
        strings.push_back (argument.toStdString());

    std::vector<char*> argv;
    for (auto& s : strings)
        argv.push_back (s.data());
    argv.push_back (nullptr);

    // Both ends close on exec, so no other child started meanwhile holds them; the child's copy
    // of the write end is made by the spawn itself. The write end is never descriptor 3 here,
    // which the copy onto 3 would leave closing on exec.
    int channel[2] = { -1, -1 };

    if (withReportChannel)
    {
        if (::pipe2 (channel, O_CLOEXEC | O_NONBLOCK) != 0)
        {
            error = "could not make a report channel: " + juce::String (std::strerror (errno));
            return false;
        }

        if (channel[1] <= kReportChannelDescriptor)
        {
            const auto moved = ::fcntl (channel[1], F_DUPFD_CLOEXEC, kReportChannelDescriptor + 1);
            ::close (channel[1]);
            channel[1] = moved;
        }

        // The child's end blocks, so that it waits for the parent to read rather than lose text.
        if (channel[1] >= 0)
            ::fcntl (channel[1], F_SETFL, ::fcntl (channel[1], F_GETFL) & ~O_NONBLOCK);

        if (channel[1] < 0)
        {
            ::close (channel[0]);
            error = "could not make a report channel: " + juce::String (std::strerror (errno));
            return false;
        }
    }

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init (&actions);
    posix_spawn_file_actions_addopen (&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen (&actions, 1, "/dev/null", O_WRONLY, 0);

    if (! keepStandardError)
        posix_spawn_file_actions_adddup2 (&actions, 1, 2);

    if (withReportChannel)
        posix_spawn_file_actions_adddup2 (&actions, channel[1], kReportChannelDescriptor);

    posix_spawn_file_actions_addclosefrom_np (&actions, withReportChannel ? kReportChannelDescriptor + 1
                                                                          : kFirstInheritableDescriptorLimit);

    // The child starts with no blocked signals, whatever the calling thread blocks.
    posix_spawnattr_t attributes;
    posix_spawnattr_init (&attributes);
    sigset_t noSignals;
    sigemptyset (&noSignals);
    posix_spawnattr_setsigmask (&attributes, &noSignals);
    posix_spawnattr_setflags (&attributes, POSIX_SPAWN_SETSIGMASK);

    // A child of this program runs the image this process runs, through /proc/self/exe, which
    // the spawned process still shares until its exec: a file replaced or removed meanwhile
    // (an upgrade, a rebuild) neither stops the child nor gives it another version of the
    // program. Its argv[0] still names the program.
    const auto program = arguments[0] == getCurrentExecutable().getFullPathName() ? std::string (kOwnImage) : strings[0];

    pid_t childPid = 0;
    const auto result = ::posix_spawn (&childPid, program.c_str(), &actions, &attributes, argv.data(), environ);
    posix_spawnattr_destroy (&attributes);
    posix_spawn_file_actions_destroy (&actions);

    if (withReportChannel)
        ::close (channel[1]);

    if (result != 0)
    {
        if (withReportChannel)
            ::close (channel[0]);

        error = "could not start " + arguments[0] + ": " + juce::String (std::strerror (result));
        return false;
    }

    pid = childPid;
    waitStatus.reset();
    reportChannel = withReportChannel ? channel[0] : -1;
    return true;
}

std::string IsolatedChildProcess::readReportChannel()
{
    std::string text;

    if (reportChannel < 0)
        return text;

    char buffer[kReportReadBytes];

    for (;;)
    {
        const auto result = ::read (reportChannel, buffer, sizeof (buffer));

        if (result > 0)
        {
            text.append (buffer, (size_t) result);
            continue;
        }

        if (result < 0 && errno == EINTR)
            continue;

        // The child and every copy of its end are gone: nothing more can come.
        if (result == 0)
        {
            ::close (reportChannel);
            reportChannel = -1;
        }

        return text;
    }
}

std::optional<std::int64_t> IsolatedChildProcess::getMemoryBytes() const
{
    if (pid <= 0 || waitStatus.has_value())
        return std::nullopt;

    // "VmRSS:   123456 kB" and "VmSwap:  0 kB"; a zombie has neither.
    std::ifstream status ("/proc/" + std::to_string (pid) + "/status");
    std::string line;
    std::int64_t kilobytes = 0;
    bool found = false;

    while (std::getline (status, line))
    {
        if (line.rfind ("VmRSS:", 0) == 0 || line.rfind ("VmSwap:", 0) == 0)
        {
            kilobytes += std::strtoll (line.c_str() + line.find (':') + 1, nullptr, 10);
            found = true;
        }
    }

    if (! found)
        return std::nullopt;

    return kilobytes * 1024;
}

bool IsolatedChildProcess::isRunning()
{
    if (pid <= 0 || waitStatus.has_value())
        return false;

    int status = 0;
    const auto result = ::waitpid (pid, &status, WNOHANG);

    if (result == pid)
    {
        waitStatus = status;
        return false;
    }

    // Someone else reaped it (or it is not ours): it is not running.
    if (result < 0 && errno == ECHILD)
    {
        waitStatus = 0;
        return false;
    }

    return true;
}

bool IsolatedChildProcess::waitForExit (int timeoutMilliseconds)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds (juce::jmax (0, timeoutMilliseconds));

    while (isRunning())
    {
        if (std::chrono::steady_clock::now() >= end)
            return false;

        juce::Thread::sleep (kPollMilliseconds);
    }

    return true;
}

void IsolatedChildProcess::kill()
{
    if (pid > 0 && ! waitStatus.has_value())
        ::kill (pid, SIGKILL);
}

int IsolatedChildProcess::getExitCode() const noexcept
{
    if (! waitStatus.has_value() || ! WIFEXITED (*waitStatus))
        return 0;

    return WEXITSTATUS (*waitStatus);
}

std::optional<IsolatedChildProcess::Activity> IsolatedChildProcess::readActivity() const
{
    if (pid <= 0 || waitStatus.has_value())
        return std::nullopt;

    // "pid (name) state ppid ...": the name may hold blanks and parentheses, so the fields are
    // counted from the last ')'. After it come the state (field 3) and, as fields 14 and 15, the
    // user and system time in clock ticks.
    const auto stat = juce::File ("/proc/" + juce::String (pid) + "/stat").loadFileAsString();
    const auto fields = juce::StringArray::fromTokens (stat.fromLastOccurrenceOf (")", false, false).trim(), " ", {});
    constexpr int stateField = 0, userTimeField = 11, systemTimeField = 12;

    if (fields.size() <= systemTimeField || fields[stateField] == "Z")
        return std::nullopt;

    const auto ticksPerSecond = (double) ::sysconf (_SC_CLK_TCK);
    const auto ticks = fields[userTimeField].getLargeIntValue() + fields[systemTimeField].getLargeIntValue();
    return Activity { (double) ticks * 1000.0 / juce::jmax (1.0, ticksPerSecond), fields[stateField] == "D" };
}

int IsolatedChildProcess::getTerminatingSignal() const noexcept
{
    if (! waitStatus.has_value() || ! WIFSIGNALED (*waitStatus))
        return 0;

    return WTERMSIG (*waitStatus);
}

juce::int64 IsolatedChildProcess::getProcessorMilliseconds() const
{
    if (const auto activity = readActivity())
        return (juce::int64) activity->processorMilliseconds;

    return 0;
}
} // namespace orbantis::platform
