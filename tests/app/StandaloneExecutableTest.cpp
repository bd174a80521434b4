// Runs the real executable: a batch job and the plug-in scanner child without a display,
// and the desktop start-up under the test display with a second launch handed over to it.
#include "FixturePlugins.h"
#include "support/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <vector>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace orbantis
{
namespace
{
// One run of the executable, with its standard output and error going to files.
class ProgramRun
{
public:
    ProgramRun (const juce::File& workingFolder, const juce::StringArray& arguments,
                const juce::StringPairArray& environment, bool withDisplay)
        : output (workingFolder.getChildFile ("stdout_" + juce::String (++count))),
          errors (workingFolder.getChildFile ("stderr_" + juce::String (count)))
    {
        std::vector<std::string> args { ORBANTIS_EXECUTABLE };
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

    void interrupt() const { ::kill (pid, SIGINT); }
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

template <typename Condition>
bool waitUntil (Condition condition, int timeoutMilliseconds)
{
    const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMilliseconds;

    while (! condition() && juce::Time::getMillisecondCounter() < end)
        juce::Thread::sleep (20);

    return condition();
}

class StandaloneExecutableTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        work.createDirectory();
        runtime.createDirectory();
        ::chmod (runtime.getFullPathName().toRawUTF8(), 0700);
        environment.set ("XDG_CONFIG_HOME", config.getFullPathName());
        environment.set ("XDG_RUNTIME_DIR", runtime.getFullPathName());
    }

    test::TemporaryFolder temp;
    juce::File work = temp.getChildFile ("work"), config = temp.getChildFile ("config"),
               runtime = temp.getChildFile ("runtime");
    juce::StringPairArray environment;
};

TEST_F (StandaloneExecutableTest, BatchJobThatIsNotJsonPrintsTheFixedResponseWithoutADisplay)
{
    work.getChildFile ("job.json").replaceWithText ("this is not JSON");

    ProgramRun run (temp.getFolder(), { "--doctor-job=" + work.getChildFile ("job.json").getFullPathName() },
                    environment, false);

    ASSERT_EQ (run.waitForExit (30000), std::optional<int> (0)) << run.getErrors();
    EXPECT_EQ (run.getOutput(), "{\"status\":\"error\",\"error\":\"Invalid JSON job file.\"}\n");
    EXPECT_EQ (work.getNumberOfChildFiles (juce::File::findFilesAndDirectories), 1);
    EXPECT_FALSE (config.exists());
}

TEST_F (StandaloneExecutableTest, BatchJobPathSplitAtABlankIsFoundAndItsResponseWritten)
{
    work.getChildFile ("my job.json").replaceWithText (R"({"sessionId": "split"})");

    ProgramRun run (work, { "--doctor-job", "my", "job.json" }, environment, false);

    ASSERT_EQ (run.waitForExit (30000), std::optional<int> (0)) << run.getErrors();
    const auto responseFile = work.getChildFile ("AudioDoctor_Job_Exports/split/response.json");
    ASSERT_TRUE (responseFile.existsAsFile());
    EXPECT_EQ (run.getOutput(), responseFile.loadFileAsString() + "\n");
    EXPECT_EQ (juce::JSON::parse (responseFile)["status"].toString(), "error");
}

TEST_F (StandaloneExecutableTest, PluginScannerChildWritesItsResultWithoutADisplayOrSettings)
{
    const auto result = work.getChildFile ("scan-" + juce::Uuid().toString() + ".xml");
    ProgramRun run (work, { "--kestrin-plugin-scan", test::fixtureVst3Bundle().getFullPathName(), result.getFullPathName() },
                    environment, false);

    ASSERT_EQ (run.waitForExit (30000), std::optional<int> (0)) << run.getErrors();
    EXPECT_FALSE (config.exists());

    const auto document = juce::parseXML (result);
    ASSERT_NE (document, nullptr);
    EXPECT_EQ (document->getTagName(), "SCAN_RESULT");
    ASSERT_EQ (document->getNumChildElements(), 1);
    EXPECT_EQ (document->getChildElement (0)->getTagName(), "PLUGIN");
    EXPECT_EQ (document->getChildElement (0)->getStringAttribute ("format"), "VST3");

    // Without its two paths the child fails and writes nothing.
    ProgramRun incomplete (work, { "--kestrin-plugin-scan", test::fixtureVst3Bundle().getFullPathName() }, environment, false);
    EXPECT_NE (incomplete.waitForExit (30000), std::optional<int> (0));
    EXPECT_FALSE (config.exists());
}

TEST_F (StandaloneExecutableTest, DesktopStartsUnderTheTestDisplayTakesASecondLaunchAndQuitsOnInterrupt)
{
    if (juce::SystemStats::getEnvironmentVariable ("DISPLAY", {}).isEmpty())
        GTEST_SKIP() << "needs a display (ctest runs under xvfb-run)";

    ProgramRun desktop (work, {}, environment, true);
    const auto socket = runtime.getChildFile ("ORBANTIS/instance.socket");
    ASSERT_TRUE (waitUntil ([&] { return socket.exists(); }, 15000)) << desktop.getErrors();

    // A second launch with a project path, relative to its own folder, is handed over.
    temp.getChildFile ("elsewhere/My Project.clz").createDirectory();
    ProgramRun second (temp.getChildFile ("elsewhere"), { "My", "Project.clz" }, environment, true);
    ASSERT_EQ (second.waitForExit (15000), std::optional<int> (0)) << second.getErrors();

    const auto project = temp.getChildFile ("elsewhere/My Project.clz").getFullPathName();
    EXPECT_TRUE (waitUntil ([&] { return desktop.getErrors().contains (project); }, 5000)) << desktop.getErrors();
    EXPECT_FALSE (desktop.waitForExit (0).has_value());

    desktop.interrupt();
    ASSERT_EQ (desktop.waitForExit (15000), std::optional<int> (0)) << desktop.getErrors();
    EXPECT_FALSE (socket.exists());
    EXPECT_TRUE (config.getChildFile ("ORBANTIS/ORBANTIS.settings").existsAsFile());
}
} // namespace
} // namespace orbantis
