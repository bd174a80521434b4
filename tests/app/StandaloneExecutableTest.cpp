// Runs the real executable: a batch job and the plug-in scanner child without a display,
// and the desktop start-up under the test display with a second launch handed over to it; a
// desktop whose connection to the X server is ended says so before it ends.
#include "FixturePlugins.h"
#include "support/DispatchMessages.h"
#include "support/ProgramRun.h"
#include "support/TemporaryFolder.h"
#include "support/UnopenableProjects.h"

#include <gtest/gtest.h>

#include <csignal>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace orbantis
{
namespace
{
using test::kGenerousWaitMilliseconds;
using test::waitUntil;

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

    test::ProgramRun run (ORBANTIS_EXECUTABLE, temp.getFolder(), { "--doctor-job=" + work.getChildFile ("job.json").getFullPathName() },
                    environment, false);

    ASSERT_EQ (run.waitForExit (kGenerousWaitMilliseconds), std::optional<int> (0)) << run.getErrors();
    EXPECT_EQ (run.getOutput(), "{\"status\":\"error\",\"error\":\"Invalid JSON job file.\"}\n");
    EXPECT_EQ (work.getNumberOfChildFiles (juce::File::findFilesAndDirectories), 1);
    EXPECT_FALSE (config.exists());
}

TEST_F (StandaloneExecutableTest, BatchJobPathSplitAtABlankIsFoundAndItsResponseWritten)
{
    work.getChildFile ("my job.json").replaceWithText (R"({"sessionId": "split"})");

    test::ProgramRun run (ORBANTIS_EXECUTABLE, work, { "--doctor-job", "my", "job.json" }, environment, false);

    ASSERT_EQ (run.waitForExit (kGenerousWaitMilliseconds), std::optional<int> (0)) << run.getErrors();
    const auto responseFile = work.getChildFile ("AudioDoctor_Job_Exports/split/response.json");
    ASSERT_TRUE (responseFile.existsAsFile());
    EXPECT_EQ (run.getOutput(), responseFile.loadFileAsString() + "\n");
    EXPECT_EQ (juce::JSON::parse (responseFile)["status"].toString(), "error");
}

TEST_F (StandaloneExecutableTest, ALaunchWithNothingToDoWithoutADisplaySaysWhatIsMissingAndFails)
{
    const juce::String noJob = "ORBANTIS: no job file: --doctor-job needs the path of a job file after it (--doctor-job job.json)\n";
    const juce::String noDisplay = "ORBANTIS: no display: DISPLAY is not set or names no X server the windows can open on; "
                                   "a job runs without one: --doctor-job job.json\n";
    const struct
    {
        juce::StringArray arguments;
        juce::String errors;
    } cases[] = {
        { {}, noDisplay },
        { { "--doctor-job" }, noJob },
        { { "--doctor-job", "" }, noJob },
        { { "--doctor-job=" }, noJob },
        { { "--audio-doctor-job", " " }, noJob },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.arguments.joinIntoString ("|"));
        test::ProgramRun run (ORBANTIS_EXECUTABLE, work, c.arguments, environment, false);
        const auto exitCode = run.waitForExit (kGenerousWaitMilliseconds);
        ASSERT_TRUE (exitCode.has_value());
        EXPECT_EQ (*exitCode, 1);
        EXPECT_EQ (run.getOutput(), "");
        EXPECT_TRUE (run.getErrors().endsWith (c.errors)) << run.getErrors();
    }

    // With a display, a batch switch without its job file still asks for a job: no desktop
    // starts (no instance socket, no settings).
    if (juce::SystemStats::getEnvironmentVariable ("DISPLAY", {}).isEmpty())
        return;

    for (const auto& c : cases)
    {
        if (c.errors != noJob)
            continue;

        SCOPED_TRACE ("with a display: " + c.arguments.joinIntoString ("|"));
        test::ProgramRun run (ORBANTIS_EXECUTABLE, work, c.arguments, environment, true);
        const auto exitCode = run.waitForExit (kGenerousWaitMilliseconds);
        ASSERT_TRUE (exitCode.has_value()) << "the desktop started";
        EXPECT_EQ (*exitCode, 1);
        EXPECT_EQ (run.getOutput(), "");
        EXPECT_TRUE (run.getErrors().endsWith (c.errors)) << run.getErrors();
        EXPECT_FALSE (config.exists());
    }
}

TEST_F (StandaloneExecutableTest, PluginScannerChildWritesItsResultWithoutADisplayOrSettings)
{
    const auto result = work.getChildFile ("scan-" + juce::Uuid().toString() + ".xml");
    test::ProgramRun run (ORBANTIS_EXECUTABLE, work, { "--kestrin-plugin-scan", test::fixtureVst3Bundle().getFullPathName(), result.getFullPathName() },
                    environment, false);

    ASSERT_EQ (run.waitForExit (kGenerousWaitMilliseconds), std::optional<int> (0)) << run.getErrors();
    EXPECT_FALSE (config.exists());

    const auto document = juce::parseXML (result);
    ASSERT_NE (document, nullptr);
    EXPECT_EQ (document->getTagName(), "SCAN_RESULT");
    ASSERT_EQ (document->getNumChildElements(), 1);
    EXPECT_EQ (document->getChildElement (0)->getTagName(), "PLUGIN");
    EXPECT_EQ (document->getChildElement (0)->getStringAttribute ("format"), "VST3");

    // Without its two paths the child fails and writes nothing.
    test::ProgramRun incomplete (ORBANTIS_EXECUTABLE, work, { "--kestrin-plugin-scan", test::fixtureVst3Bundle().getFullPathName() }, environment, false);
    EXPECT_NE (incomplete.waitForExit (kGenerousWaitMilliseconds), std::optional<int> (0));
    EXPECT_FALSE (config.exists());
}

TEST_F (StandaloneExecutableTest, DesktopStartsUnderTheTestDisplayTakesASecondLaunchAndQuitsOnInterrupt)
{
    if (juce::SystemStats::getEnvironmentVariable ("DISPLAY", {}).isEmpty())
        GTEST_SKIP() << "needs a display (ctest runs under xvfb-run)";

    test::ProgramRun desktop (ORBANTIS_EXECUTABLE, work, {}, environment, true);
    const auto socket = runtime.getChildFile ("ORBANTIS/instance.socket");
    ASSERT_TRUE (waitUntil ([&] { return socket.exists(); })) << desktop.getErrors();

    // A second launch with a project path, relative to its own folder, is handed over.
    temp.getChildFile ("elsewhere/My Project.clz").createDirectory();
    temp.getChildFile ("elsewhere/My Project.clz/project.json").replaceWithText (R"({"audioFiles": []})");
    test::ProgramRun second (ORBANTIS_EXECUTABLE, temp.getChildFile ("elsewhere"), { "My", "Project.clz" }, environment, true);
    ASSERT_EQ (second.waitForExit (kGenerousWaitMilliseconds), std::optional<int> (0)) << second.getErrors();

    const auto project = temp.getChildFile ("elsewhere/My Project.clz").getFullPathName();
    EXPECT_TRUE (waitUntil ([&] { return desktop.getErrors().contains (project); })) << desktop.getErrors();
    EXPECT_FALSE (desktop.waitForExit (0).has_value());

    desktop.interrupt();
    ASSERT_EQ (desktop.waitForExit (kGenerousWaitMilliseconds), std::optional<int> (0)) << desktop.getErrors();
    EXPECT_FALSE (socket.exists());
    EXPECT_TRUE (config.getChildFile ("ORBANTIS/ORBANTIS.settings").existsAsFile());
}
// A path that does not exist, or is no project, named at the start or by a second launch: the
// launch says why on standard error and fails, and the desktop shows why in its warning. At the
// start the desktop does not start: it ends, failing, once its warning is closed.
TEST_F (StandaloneExecutableTest, APathThatCannotOpenAsAProjectIsSaidAndItsLaunchFails)
{
    if (juce::SystemStats::getEnvironmentVariable ("DISPLAY", {}).isEmpty())
        GTEST_SKIP() << "needs a display (ctest runs under xvfb-run)";

    // Named relative to the launch's folder.
    const auto paths = test::makeUnopenableProjectPaths (work);
    const auto said = [] (const juce::File& path, const juce::String& reason)
    {
        return "ORBANTIS: Audio Doctor project " + path.getFullPathName() + " could not be opened: " + reason + "\n";
    };

    auto* display = XOpenDisplay (nullptr);
    ASSERT_NE (display, nullptr);
    const auto socket = runtime.getChildFile ("ORBANTIS/instance.socket");

    // A top-level window of that name; 0 when there is none.
    const auto findWindowNamed = [display] (const char* name)
    {
        Window root = 0, parent = 0, *children = nullptr, found = 0;
        unsigned int count = 0;

        if (XQueryTree (display, DefaultRootWindow (display), &root, &parent, &children, &count) == 0)
            return found;

        for (unsigned int i = 0; i < count && found == 0; ++i)
        {
            XTextProperty title {};

            if (XGetWMName (display, children[i], &title) != 0 && title.value != nullptr)
            {
                if (juce::String::fromUTF8 ((const char*) title.value, (int) title.nitems) == name)
                    found = children[i];

                XFree (title.value);
            }
        }

        if (children != nullptr)
            XFree (children);

        return found;
    };

    // Closes the warning as its user does, with Escape once it has the keyboard; whether it went.
    const auto closeTheWarning = [&]
    {
        Window warning = 0;

        // The framework names the window before it maps it and gives it the keyboard.
        if (! waitUntil ([&]
            {
                Window focus = 0;
                int revert = 0;
                XGetInputFocus (display, &focus, &revert);
                return (warning = findWindowNamed ("Audio Doctor Project")) != 0 && focus == warning;
            }))
            return false;

        // As its user would, Escape again while it stays: a key that comes as the window is
        // given the keyboard, before the warning itself has it, goes to nobody.
        const auto escape = XKeysymToKeycode (display, XK_Escape);

        return waitUntil ([&]
        {
            XTestFakeKeyEvent (display, escape, True, CurrentTime);
            XTestFakeKeyEvent (display, escape, False, CurrentTime);
            XFlush (display);
            return waitUntil ([&] { return findWindowNamed ("Audio Doctor Project") == 0; }, 1000);
        });
    };

    for (const auto& [path, reason] : paths)
    {
        SCOPED_TRACE (path.getFileName());
        test::ProgramRun start (ORBANTIS_EXECUTABLE, work, { path.getFileName() }, environment, true);
        ASSERT_TRUE (closeTheWarning()) << start.getErrors();
        ASSERT_EQ (start.waitForExit (kGenerousWaitMilliseconds), std::optional<int> (1)) << start.getErrors();
        EXPECT_EQ (start.getOutput(), "");
        EXPECT_TRUE (start.getErrors().endsWith (said (path, reason))) << start.getErrors();
        EXPECT_FALSE (socket.exists());
    }

    test::ProgramRun desktop (ORBANTIS_EXECUTABLE, work, {}, environment, true);
    ASSERT_TRUE (waitUntil ([&] { return socket.exists(); })) << desktop.getErrors();

    for (const auto& [path, reason] : paths)
    {
        SCOPED_TRACE ("handed over: " + path.getFileName());
        test::ProgramRun second (ORBANTIS_EXECUTABLE, work, { path.getFileName() }, environment, true);
        ASSERT_EQ (second.waitForExit (kGenerousWaitMilliseconds), std::optional<int> (1)) << second.getErrors();
        EXPECT_TRUE (second.getErrors().endsWith (said (path, reason))) << second.getErrors();
        EXPECT_TRUE (waitUntil ([&] { return desktop.getErrors().contains (said (path, reason)); })) << desktop.getErrors();
        EXPECT_TRUE (closeTheWarning());
        EXPECT_FALSE (desktop.waitForExit (0).has_value());
    }

    XCloseDisplay (display);
    desktop.interrupt();
    ASSERT_EQ (desktop.waitForExit (kGenerousWaitMilliseconds), std::optional<int> (0)) << desktop.getErrors();
}

// A window manager that cannot ask a window to close ends the connection of the program that
// made it (XKillClient): the desktop then says on standard error that it lost its connection
// to the X server, and ends as Xlib ends a program whose connection broke.
TEST_F (StandaloneExecutableTest, ADesktopWhoseDisplayConnectionIsEndedSaysSoAndEnds)
{
    const auto displayName = juce::SystemStats::getEnvironmentVariable ("DISPLAY", {});

    if (displayName.isEmpty())
        GTEST_SKIP() << "needs a display (ctest runs under xvfb-run)";

    test::ProgramRun desktop (ORBANTIS_EXECUTABLE, work, {}, environment, true);
    ASSERT_TRUE (waitUntil ([&] { return runtime.getChildFile ("ORBANTIS/instance.socket").exists(); })) << desktop.getErrors();

    auto* display = XOpenDisplay (nullptr);
    ASSERT_NE (display, nullptr);
    const auto pidAtom = XInternAtom (display, "_NET_WM_PID", False);

    // A top-level window of the desktop's (the mascot's, on this display without a window manager).
    const auto findWindow = [&]() -> Window
    {
        Window root = 0, parent = 0, *children = nullptr;
        unsigned int count = 0;
        Window found = 0;

        if (XQueryTree (display, DefaultRootWindow (display), &root, &parent, &children, &count) == 0)
            return 0;

        for (unsigned int i = 0; i < count && found == 0; ++i)
        {
            Atom type = None;
            int format = 0;
            unsigned long items = 0, remaining = 0;
            unsigned char* data = nullptr;

            if (XGetWindowProperty (display, children[i], pidAtom, 0, 1, False, XA_CARDINAL, &type, &format, &items,
                                    &remaining, &data) == Success
                && data != nullptr && items == 1 && *reinterpret_cast<long*> (data) == (long) desktop.getPid())
                found = children[i];

            if (data != nullptr)
                XFree (data);
        }

        if (children != nullptr)
            XFree (children);

        return found;
    };

    Window window = 0;
    ASSERT_TRUE (waitUntil ([&] { return (window = findWindow()) != 0; }));
    XKillClient (display, window);
    XSync (display, False);
    XCloseDisplay (display);

    EXPECT_EQ (desktop.waitForExit (kGenerousWaitMilliseconds), std::optional<int> (1));
    EXPECT_TRUE (desktop.getErrors().contains ("ORBANTIS: lost the connection to the X server " + displayName + "; ending\n"))
        << desktop.getErrors();
}

// SIGTERM and SIGHUP end the desktop as SIGINT does, leaving nothing in the temporary folder;
// what a killed run left there (the framework's LV2 folder "temp_…", this program's
// "orbantis-…") goes at the next start.
TEST_F (StandaloneExecutableTest, TerminationEndsTheDesktopCleanlyAndAKilledRunsLeftoversGoAtTheNextStart)
{
    if (juce::SystemStats::getEnvironmentVariable ("DISPLAY", {}).isEmpty())
        GTEST_SKIP() << "needs a display (ctest runs under xvfb-run)";

    const auto temporary = temp.getChildFile ("tmp");
    ASSERT_TRUE (temporary.createDirectory());
    environment.set ("TMPDIR", temporary.getFullPathName());
    const auto socket = runtime.getChildFile ("ORBANTIS/instance.socket");
    const auto leftovers = [&temporary]
    {
        juce::StringArray names;

        for (const auto& entry : juce::RangedDirectoryIterator (temporary, false, "*", juce::File::findFilesAndDirectories))
            if (entry.getFile().getFileName().startsWith ("temp_") || entry.getFile().getFileName().startsWith ("orbantis-"))
                names.add (entry.getFile().getFileName());

        return names;
    };

    // What a killed process leaves: the framework's folder of LV2 specifications with its mark,
    // and the folder of links to LV2 bundles.
    const auto child = ::fork();

    if (child == 0)
        ::_exit (0);

    ASSERT_EQ (::waitpid (child, nullptr, 0), child);
    const auto dead = juce::String ((int) child);
    ASSERT_TRUE (temporary.getChildFile ("temp_5ea1ed/core.lv2/manifest.ttl").create().wasOk());
    ASSERT_TRUE (temporary.getChildFile ("orbantis-lv2-resources-" + dead + "-temp_5ea1ed").create().wasOk());
    ASSERT_TRUE (temporary.getChildFile ("orbantis-lv2-bundles-" + dead + "-x/fil4.lv2").createDirectory());

    for (const auto signal : { SIGTERM, SIGHUP })
    {
        SCOPED_TRACE (signal);
        test::ProgramRun desktop (ORBANTIS_EXECUTABLE, work, {}, environment, true);
        ASSERT_TRUE (waitUntil ([&] { return socket.exists(); })) << desktop.getErrors();
        EXPECT_TRUE (waitUntil ([&] { return leftovers().isEmpty(); })) << leftovers().joinIntoString (", ");
        ::kill (desktop.getPid(), signal);
        ASSERT_EQ (desktop.waitForExit (kGenerousWaitMilliseconds), std::optional<int> (0)) << desktop.getErrors();
        EXPECT_FALSE (socket.exists());
        EXPECT_EQ (leftovers(), juce::StringArray()) << leftovers().joinIntoString (", ");
    }
}
} // namespace
} // namespace orbantis
