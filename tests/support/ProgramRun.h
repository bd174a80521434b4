#pragma once

#include <juce_core/juce_core.h>

#include <optional>
#include <string>
#include <vector>

#include <csignal>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace orbantis::test
{
// One run of a program, with its standard output and error going to files beside it.
class ProgramRun
{
public:
    // Starts the executable in the working folder with this process's environment, the given
    // variables set and, without withDisplay, DISPLAY removed. Unless the caller names one, the
    // program gets a private runtime folder in the working folder, so that an instance of the
    // same user already running (whose single-instance socket lives in the shared runtime
    // folder) never takes the launch over.
    ProgramRun (const juce::String& executable, const juce::File& workingFolder, const juce::StringArray& arguments,
                juce::StringPairArray environment, bool withDisplay)
        : output (workingFolder.getChildFile ("stdout_" + juce::String (++count))),
          errors (workingFolder.getChildFile ("stderr_" + juce::String (count)))
    {
        if (! environment.containsKey ("XDG_RUNTIME_DIR"))
        {
            const auto runtime = workingFolder.getChildFile ("runtime_" + juce::String (count));
            runtime.createDirectory();
            ::chmod (runtime.getFullPathName().toRawUTF8(), 0700);
            environment.set ("XDG_RUNTIME_DIR", runtime.getFullPathName());
        }

        std::vector<std::string> args { executable.toStdString() };
        for (const auto& a : arguments)
            args.push_back (a.toStdString());

        std::vector<std::string> env;
        for (auto** e = environ; *e != nullptr; ++e)
        {
            const juce::String entry (*e);
            const auto name = entry.upToFirstOccurrenceOf ("=", false, false);

            if (! environment.containsKey (name) && (withDisplay || name != "DISPLAY"))
                env.push_back (*e);
        }
        for (const auto& name : environment.getAllKeys())
            env.push_back ((name + "=" + environment[name]).toStdString());

        const auto folder = workingFolder.getFullPathName().toStdString();
        const auto outPath = output.getFullPathName().toStdString();
        const auto errPath = errors.getFullPathName().toStdString();
        auto argv = pointersTo (args);
        auto envp = pointersTo (env);

        pid = ::fork();

        if (pid == 0)
        {
            const auto out = ::open (outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            const auto err = ::open (errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            ::dup2 (out, 1);
            ::dup2 (err, 2);

            if (::chdir (folder.c_str()) == 0)
                ::execve (argv[0], argv.data(), envp.data());

            ::_exit (127);
        }
    }

    ~ProgramRun()
    {
        if (pid > 0 && ! exitCode.has_value())
        {
            ::kill (pid, SIGKILL);
            ::waitpid (pid, nullptr, 0);
        }
    }

    // The exit status once the program has ended within the time; none otherwise.
    std::optional<int> waitForExit (int timeoutMilliseconds)
    {
        const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMilliseconds;

        while (! exitCode.has_value())
        {
            int status = 0;

            if (::waitpid (pid, &status, WNOHANG) == pid)
                exitCode = WIFEXITED (status) ? WEXITSTATUS (status) : 128 + WTERMSIG (status);
            else if (juce::Time::getMillisecondCounter() >= end)
                break;
            else
                juce::Thread::sleep (20);
        }

        return exitCode;
    }

    pid_t getPid() const noexcept { return pid; }
    void interrupt() const { ::kill (pid, SIGINT); }
    void kill() const { ::kill (pid, SIGKILL); }
    juce::String getOutput() const { return output.loadFileAsString(); }
    juce::String getErrors() const { return errors.loadFileAsString(); }

private:
    static std::vector<char*> pointersTo (std::vector<std::string>& strings)
    {
        std::vector<char*> pointers;
        for (auto& s : strings)
            pointers.push_back (s.data());
        pointers.push_back (nullptr);
        return pointers;
    }

    static inline int count = 0;
    juce::File output, errors;
    pid_t pid = -1;
    std::optional<int> exitCode;
};

} // namespace orbantis::test
