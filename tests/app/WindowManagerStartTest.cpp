// The application and the window manager (openbox) started together on an X server of their own,
// as a session's autostart starts them, in either order and at once, bare and under picom: a
// project with x42's limiter in INSERT A handed over by a second launch opens in the workbench,
// the limiter's own editor opens and the window manager's close closes it, the application
// running on; every window of the application that the window manager manages offers
// WM_DELETE_WINDOW and names its type. Under the same window manager, the questions of a project
// open: closed without an answer, or overtaken by a project handed over, they open nothing.
// Started with that project on bare X, the application meets the window manager and picom coming
// up after it.
#include "app/DesktopPetWindow.h"
#include "app/OrbantisStandaloneApp.h"
#include "audio_doctor/engine/AudioFileIO.h"
#include "audio_doctor/workbench/AudioDoctorContent.h"
#include "audio_doctor/workbench/AudioDoctorWindows.h"
#include "editor/AudioDoctorWindow.h"
#include "editor/StandaloneLumoEditor.h"
#include "support/AlertBoxes.h"
#include "support/DispatchMessages.h"
#include "support/GrabScreen.h"
#include "support/ProgramRun.h"
#include "support/ScopedEnvironment.h"
#include "support/TemporaryFolder.h"
#include "support/UnopenableProjects.h"
#include "ui/FrameTimer.h"
#include "ui/UiTestSupport.h"

#include <gtest/gtest.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include "support/XWindowProperties.h"

#include <sys/prctl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace orbantis
{
namespace
{
using test::dispatchMessagesUntil;
using test::readLongs;

// An X server of 1920 x 1080 on the first free display number from 40 on (the tests' X servers'
// range), which ends when this process ends, however it ends, and the window manager and the
// compositor with it: the framework's connection must never outlive the server, which also
// holds the connection this object opens.
class OwnXServer
{
public:
    OwnXServer()
    {
        for (int number = 40; number < 90 && display == nullptr; ++number)
        {
            const auto socket = juce::File ("/tmp/.X11-unix/X" + juce::String (number));
            const auto lock = juce::File ("/tmp/.X" + juce::String (number) + "-lock");

            if (socket.exists() || lock.exists())
                continue;

            const auto pid = ::fork();

            if (pid == 0)
            {
                ::prctl (PR_SET_PDEATHSIG, SIGTERM);
                const auto quiet = ::open ("/dev/null", O_RDWR);
                ::dup2 (quiet, 1);
                ::dup2 (quiet, 2);
                const auto argument = ":" + std::to_string (number);
                ::execlp ("Xvfb", "Xvfb", argument.c_str(), "-screen", "0", "1920x1080x24", "-nolisten", "tcp", "-noreset",
                          (char*) nullptr);
                ::_exit (127);
            }

            // Another server may take the number first: this one then ends, and the next is tried.
            const auto answered = test::waitUntil ([&]
            {
                int status = 0;

                if (::waitpid (pid, &status, WNOHANG) == pid)
                    return true;

                if (! socket.exists() || lock.loadFileAsString().trim().getIntValue() != pid)
                    return false;

                name = ":" + juce::String (number);
                display = XOpenDisplay (name.toRawUTF8());
                return display != nullptr;
            });

            if (! answered && display == nullptr)
                ::kill (pid, SIGKILL);
        }
    }

    bool isRunning() const { return display != nullptr; }

    Display* display = nullptr;
    juce::String name;
};

// What a window's 32-bit property holds, as atoms' names.
juce::StringArray readAtomNames (Display* display, Window window, const char* property)
{
    Atom type = None;
    int format = 0;
    unsigned long count = 0, remaining = 0;
    unsigned char* data = nullptr;
    juce::StringArray names;

    if (XGetWindowProperty (display, window, XInternAtom (display, property, False), 0, 64, False, XA_ATOM, &type, &format,
                            &count, &remaining, &data) == Success
        && data != nullptr && format == 32)
    {
        for (unsigned long i = 0; i < count; ++i)
        {
            if (auto* atomName = XGetAtomName (display, (Atom) reinterpret_cast<long*> (data)[i]))
            {
                names.add (atomName);
                XFree (atomName);
            }
        }
    }

    if (data != nullptr)
        XFree (data);

    return names;
}

enum class StartOrder
{
    applicationFirst,
    together,
    windowManagerFirst
};

struct Backdrop
{
    const char* name;
    juce::StringArray compositor; // the command that starts it; none on bare X
};

const Backdrop bareX { "BareX", {} };
const Backdrop picom { "Picom", { "picom", "--shadow", "--config", "/dev/null" } };

void PrintTo (const Backdrop& backdrop, std::ostream* stream)
{
    *stream << backdrop.name;
}

void PrintTo (StartOrder order, std::ostream* stream)
{
    *stream << (int) order;
}

std::string describe (const std::tuple<Backdrop, StartOrder>& start)
{
    const auto order = std::get<1> (start);
    return std::string (std::get<0> (start).name) + "_"
           + (order == StartOrder::applicationFirst ? "ApplicationFirst"
              : order == StartOrder::together       ? "Together"
                                                    : "WindowManagerFirst");
}

class DesktopStartTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (! juce::File (limiterBundle).isDirectory())
            GTEST_SKIP() << "needs Debian's x42-plugins";

        ASSERT_TRUE (server.isRunning());
        runtime.createDirectory();
        ::chmod (runtime.getFullPathName().toRawUTF8(), 0700);
        environment.set ("DISPLAY", server.name);
        environment.set ("HOME", temp.getChildFile ("home").getFullPathName());
        environment.set ("XDG_CONFIG_HOME", config.getFullPathName());
        environment.set ("XDG_RUNTIME_DIR", runtime.getFullPathName());
        environment.set ("KESTRIN_PLUGIN_CATALOG_DIR", temp.getChildFile ("catalogue").getFullPathName());

        // This process takes the server before the framework first opens its display.
        for (const auto* name : { "DISPLAY", "HOME", "XDG_CONFIG_HOME", "XDG_RUNTIME_DIR", "KESTRIN_PLUGIN_CATALOG_DIR" })
            settings.push_back (std::make_unique<test::ScopedEnvironment> (name, environment[name]));
    }

    void TearDown() override
    {
        if (app != nullptr)
            app->shutdown();

        app = nullptr;
    }

    void startApplication (const juce::String& commandLine = {})
    {
        app = std::make_unique<OrbantisStandaloneApp>();
        app->initialise (commandLine);
    }

    void startWindowManager()
    {
        windowManager = std::make_unique<test::ProgramRun> ("/usr/bin/openbox", temp.getFolder(), juce::StringArray(),
                                                            environment, true);
    }

    // The backdrop's compositor, once it composites; true at once on bare X.
    bool startCompositor (const Backdrop& backdrop)
    {
        if (backdrop.compositor.isEmpty())
            return true;

        compositor = std::make_unique<test::ProgramRun> ("/usr/bin/" + backdrop.compositor[0], temp.getFolder(),
                                                         juce::StringArray (backdrop.compositor.begin() + 1,
                                                                            backdrop.compositor.size() - 1),
                                                         environment, true);
        const auto composites = dispatchMessagesUntil ([this]
        {
            return XGetSelectionOwner (server.display, XInternAtom (server.display, "_NET_WM_CM_S0", False)) != None;
        });
        EXPECT_TRUE (composites) << compositor->getErrors();
        return composites;
    }

    bool windowManagerIsUp() const
    {
        return ! readLongs (server.display, DefaultRootWindow (server.display), "_NET_SUPPORTING_WM_CHECK", XA_WINDOW).empty();
    }

    // The windows the window manager manages that this process made.
    std::vector<Window> ourManagedWindows() const
    {
        std::vector<Window> ours;

        for (const auto client : readLongs (server.display, DefaultRootWindow (server.display), "_NET_CLIENT_LIST", XA_WINDOW))
            if (readLongs (server.display, (Window) client, "_NET_WM_PID", XA_CARDINAL) == std::vector<long> { (long) ::getpid() })
                ours.push_back ((Window) client);

        return ours;
    }

    // A package "<name>.clz" with a second of silence in DRY A and the given members.
    juce::File makePackage (const juce::String& name, const juce::String& members = {}) const
    {
        const auto package = temp.getChildFile (name + ".clz");
        juce::AudioBuffer<float> dry (2, 48000);
        dry.clear();
        juce::String error;
        EXPECT_TRUE (audio_doctor::writeAudioFile (package.getChildFile ("audio files/DRYA_Tone.wav"), dry, 48000.0, error))
            << error;
        package.getChildFile ("project.json")
            .replaceWithText (R"({"projectType": "ORBANTIS.AudioDoctor.Project",
                                 "audioFiles": [{"slot": "dryA", "name": "Tone", "relativePath": "audio files/DRYA_Tone.wav"}])"
                              + members + "}");
        return package;
    }

    // A project package with a second of DRY A and x42's limiter in INSERT A.
    juce::File makeProject() const
    {
        return makePackage ("Limiter", juce::String (R"(, "pluginA": {"name": "x42-dpl Digital Peak Limiter Stereo", "fileOrIdentifier": ")")
                                           + limiterBundle + R"(", "pluginIdentifier": "http://gareus.org/oss/lv2/dpl#stereo"})");
    }

    static constexpr const char* limiterBundle = "/usr/lib/lv2/dpl.lv2";

    OwnXServer server;
    test::TemporaryFolder temp;
    juce::File config = temp.getChildFile ("config"), runtime = temp.getChildFile ("runtime");
    juce::StringPairArray environment;
    std::vector<std::unique_ptr<test::ScopedEnvironment>> settings;
    std::unique_ptr<test::ProgramRun> windowManager, compositor;
    std::unique_ptr<OrbantisStandaloneApp> app;
};

class WindowManagerStartTest : public DesktopStartTest,
                               public ::testing::WithParamInterface<std::tuple<Backdrop, StartOrder>>
{
};

TEST_P (WindowManagerStartTest, TheWindowManagersCloseClosesAnEditorOfAProjectHandedOverAndTheApplicationRunsOn)
{
    const auto& [backdrop, order] = GetParam();

    switch (order)
    {
        case StartOrder::applicationFirst:
            startApplication();
            startWindowManager();
            break;
        case StartOrder::together:
            startWindowManager();
            startApplication();
            break;
        case StartOrder::windowManagerFirst:
            startWindowManager();
            ASSERT_TRUE (dispatchMessagesUntil ([this] { return windowManagerIsUp(); }));
            startApplication();
            break;
    }

    ASSERT_NE (app->getEditor(), nullptr);
    ASSERT_TRUE (dispatchMessagesUntil ([this] { return windowManagerIsUp(); })) << windowManager->getErrors();

    ASSERT_TRUE (startCompositor (backdrop));

    // The second launch hands the project over and ends.
    test::ProgramRun second (ORBANTIS_EXECUTABLE, temp.getFolder(), { makeProject().getFullPathName() }, environment, true);
    std::optional<int> secondExit;
    ASSERT_TRUE (dispatchMessagesUntil ([&] { return (secondExit = second.waitForExit (0)).has_value(); }));
    ASSERT_EQ (secondExit, std::optional<int> (0)) << second.getErrors();

    // The running instance takes the project from its channel when its message loop comes to it,
    // which may be after the second launch has ended.
    AudioDoctorContent* workbench = nullptr;
    ASSERT_TRUE (dispatchMessagesUntil ([&]
    {
        if (auto* window = app->getEditor()->audioDoctorWindow.get())
            workbench = dynamic_cast<AudioDoctorContent*> (window->getContentComponent());

        return workbench != nullptr;
    }));
    ASSERT_TRUE (dispatchMessagesUntil ([&] { return workbench->isInsertLoaded (AudioDoctorContent::pluginA, 0); }, 120000))
        << workbench->statusLabel.getText();

    workbench->showPluginEditor (AudioDoctorContent::pluginA, 0);
    auto* editorWindow = workbench->pluginEditorWindows[0].get();
    ASSERT_NE (editorWindow, nullptr) << workbench->statusLabel.getText();
    const auto editorHandle = (Window) editorWindow->getWindowHandle();

    // Every window of ours the manager manages, the editor's among them, once it manages them all.
    const auto listed = [&]
    {
        const auto ours = ourManagedWindows();
        return std::find (ours.begin(), ours.end(), editorHandle) != ours.end()
               && ! readLongs (server.display, editorHandle, "_NET_FRAME_EXTENTS", XA_CARDINAL).empty();
    };
    ASSERT_TRUE (dispatchMessagesUntil (listed));
    test::saveArtefact (test::grabScreen ({ 0, 0, 1920, 1080 }),
                        juce::String ("window_manager_start_") + backdrop.name + "_" + juce::String ((int) order), "desktop");

    for (const auto client : ourManagedWindows())
    {
        SCOPED_TRACE (juce::String::toHexString ((juce::int64) client).toStdString());
        EXPECT_TRUE (readAtomNames (server.display, client, "WM_PROTOCOLS").contains ("WM_DELETE_WINDOW"));
        EXPECT_FALSE (readAtomNames (server.display, client, "_NET_WM_WINDOW_TYPE").isEmpty());
    }

    // Closed as the window manager closes it, the editor goes; the application runs on (a
    // connection of ours ended by the manager would have ended this process).
    test::askTheWindowManagerToClose (server.display, editorHandle);
    EXPECT_TRUE (dispatchMessagesUntil ([&] { return workbench->pluginEditorWindows[0] == nullptr; }));
    EXPECT_TRUE (dispatchMessagesUntil ([&]
    {
        const auto ours = ourManagedWindows();
        return std::find (ours.begin(), ours.end(), editorHandle) == ours.end();
    }));
    EXPECT_TRUE (workbench->isShowing());

    // And opens it again.
    workbench->showPluginEditor (AudioDoctorContent::pluginA, 0);
    EXPECT_NE (workbench->pluginEditorWindows[0], nullptr) << workbench->statusLabel.getText();
}

// The questions a project open asks, under the window manager started first, bare and under
// picom.
class ProjectQuestionsTest : public WindowManagerStartTest
{
protected:
    // A second launch of the executable with the path; its exit status once it has ended, and
    // what it said on standard error.
    std::optional<int> handOver (const juce::String& path, juce::String* errors = nullptr)
    {
        test::ProgramRun second (ORBANTIS_EXECUTABLE, temp.getFolder(), { path }, environment, true);
        std::optional<int> exit;
        dispatchMessagesUntil ([&] { return (exit = second.waitForExit (0)).has_value(); });

        if (errors != nullptr)
            *errors = second.getErrors();

        return exit;
    }

    // The workbench once the application has made it; null when it did not.
    AudioDoctorContent* waitForTheWorkbench() const
    {
        AudioDoctorContent* workbench = nullptr;
        dispatchMessagesUntil ([&]
        {
            if (auto* window = app->getEditor()->audioDoctorWindow.get())
                workbench = dynamic_cast<AudioDoctorContent*> (window->getContentComponent());

            return workbench != nullptr;
        });
        return workbench;
    }

    std::string describeClients() const
    {
        juce::String text;

        for (const auto client : readLongs (server.display, DefaultRootWindow (server.display), "_NET_CLIENT_LIST", XA_WINDOW))
            text << juce::String::toHexString ((juce::int64) client) << " pid "
                 << (int) readLongs (server.display, (Window) client, "_NET_WM_PID", XA_CARDINAL).size() << " frame "
                 << (int) readLongs (server.display, (Window) client, "_NET_FRAME_EXTENTS", XA_CARDINAL).size() << "; ";

        return text.toStdString();
    }

    // Whether the window manager has framed the window.
    bool isFramed (const juce::Component& window) const
    {
        const auto handle = (Window) window.getWindowHandle();
        const auto ours = ourManagedWindows();
        return std::find (ours.begin(), ours.end(), handle) != ours.end()
               && ! readLongs (server.display, handle, "_NET_FRAME_EXTENTS", XA_CARDINAL).empty();
    }

    bool hasTheKeyboard (const juce::Component& window) const
    {
        Window focus = 0;
        int revert = 0;
        XGetInputFocus (server.display, &focus, &revert);
        return focus == (Window) window.getWindowHandle();
    }

    // Escape pressed on the window, which the user first activates (as a click on it or on its
    // task does) when the window manager did not give it the keyboard.
    bool pressEscapeOn (const juce::Component& window) const
    {
        if (! hasTheKeyboard (window))
        {
            XEvent event {};
            event.xclient.type = ClientMessage;
            event.xclient.window = (Window) window.getWindowHandle();
            event.xclient.message_type = XInternAtom (server.display, "_NET_ACTIVE_WINDOW", False);
            event.xclient.format = 32;
            event.xclient.data.l[0] = 2; // a pager's or a user's request
            event.xclient.data.l[1] = (long) CurrentTime;
            XSendEvent (server.display, DefaultRootWindow (server.display), False,
                        SubstructureRedirectMask | SubstructureNotifyMask, &event);
            XFlush (server.display);
        }

        if (! dispatchMessagesUntil ([&] { return hasTheKeyboard (window); }))
            return false;

        const auto key = XKeysymToKeycode (server.display, XK_Escape);
        XTestFakeKeyEvent (server.display, key, True, CurrentTime);
        XTestFakeKeyEvent (server.display, key, False, CurrentTime);
        XFlush (server.display);
        return true;
    }
};

// "Untrusted Project Plugins" closed by Escape and by the window manager's close is the open's
// Cancel: the project that was open stays. A project handed over while an earlier open's
// "Missing Project Plugins" waits opens, and that question goes with nothing left to answer. A
// path handed over that does not exist or is no project fails its launch, which says why, and
// the application shows why in its warning, the open project kept.
TEST_P (ProjectQuestionsTest, AClosedOrOvertakenQuestionKeepsTheOpenProjectAndABadPathIsSaid)
{
    const auto& backdrop = std::get<0> (GetParam());
    startWindowManager();
    ASSERT_TRUE (dispatchMessagesUntil ([this] { return windowManagerIsUp(); })) << windowManager->getErrors();
    startApplication();
    ASSERT_NE (app->getEditor(), nullptr);
    ASSERT_TRUE (startCompositor (backdrop));
    const auto artefact = [&] (const juce::String& name)
    {
        test::saveArtefact (test::grabScreen ({ 0, 0, 1920, 1080 }), "project_question_" + name + "_" + backdrop.name, "desktop");
    };

    const auto work = makePackage ("Work");
    ASSERT_EQ (handOver (work.getFullPathName()), std::optional<int> (0));
    auto* workbench = waitForTheWorkbench();
    ASSERT_NE (workbench, nullptr);
    const auto status = [workbench] { return workbench->statusLabel.getText(); };
    ASSERT_TRUE (dispatchMessagesUntil ([&] { return status() == "Opened Audio Doctor project: Work.clz"; })) << status();

    // Plug-in code from outside the plug-in folders: the question comes before anything loads.
    const auto outside = temp.getChildFile ("elsewhere/Outside.lv2");
    ASSERT_TRUE (outside.createDirectory());
    const auto untrusted = makePackage ("Untrusted", R"(, "pluginA": {"name": "Outside", "format": "LV2", "fileOrIdentifier": ")"
                                                         + outside.getFullPathName() + "\"}");

    for (const auto byEscape : { true, false })
    {
        SCOPED_TRACE (byEscape ? "Escape" : "the window manager's close");
        workbench->openProjectPackage (untrusted);
        auto* question = test::waitForAlert ("Untrusted Project Plugins");
        ASSERT_NE (question, nullptr);
        EXPECT_TRUE (test::alertMessage (*question).startsWith (untrusted.getFullPathName() + "\n\n")) << test::alertMessage (*question);
        ASSERT_TRUE (dispatchMessagesUntil ([&] { return isFramed (*question); })) << describeClients() << " question "
                                                                                  << juce::String::toHexString ((juce::pointer_sized_int) question->getWindowHandle());
        artefact (byEscape ? "untrusted" : "untrusted_again");

        if (byEscape)
            ASSERT_TRUE (pressEscapeOn (*question));
        else
            test::askTheWindowManagerToClose (server.display, (Window) question->getWindowHandle());

        EXPECT_TRUE (dispatchMessagesUntil ([] { return test::findAlert ("Untrusted Project Plugins") == nullptr; }));
        EXPECT_EQ (status(), "Open project cancelled.");
        EXPECT_EQ (workbench->lastProjectPackage, work);
        EXPECT_FALSE (workbench->isInsertLoaded (AudioDoctorContent::pluginA, 0));
        EXPECT_FALSE (workbench->isWaitingForPluginLoadChecks());
    }

    artefact ("untrusted_closed");

    // A hand-over while an earlier open's question waits.
    const auto missing = makePackage ("Missing", R"(, "pluginB": {"name": "Gone", "fileOrIdentifier": "/nowhere/Gone.vst3"})");
    workbench->openProjectPackage (missing);
    auto* question = test::waitForAlert ("Missing Project Plugins");
    ASSERT_NE (question, nullptr);
    EXPECT_TRUE (test::alertMessage (*question).startsWith (missing.getFullPathName() + "\n\n")) << test::alertMessage (*question);
    const auto second = makePackage ("Second");
    ASSERT_EQ (handOver (second.getFullPathName()), std::optional<int> (0));
    EXPECT_TRUE (dispatchMessagesUntil ([&] { return status() == "Opened Audio Doctor project: Second.clz"; })) << status();
    EXPECT_EQ (test::findAlert ("Missing Project Plugins"), nullptr);
    EXPECT_EQ (workbench->lastProjectPackage, second);
    artefact ("handed_over");

    // Paths that cannot open as a project.
    const auto paths = test::makeUnopenableProjectPaths (temp.getFolder());

    for (const auto& [path, reason] : paths)
    {
        SCOPED_TRACE (path.getFullPathName());
        juce::String errors;
        ASSERT_EQ (handOver (path.getFullPathName(), &errors), std::optional<int> (1)) << errors;
        EXPECT_TRUE (errors.endsWith ("ORBANTIS: Audio Doctor project " + path.getFullPathName() + " could not be opened: " + reason + "\n"))
            << errors;
        auto* warning = test::waitForAlert ("Audio Doctor Project");
        ASSERT_NE (warning, nullptr);
        EXPECT_EQ (test::alertMessage (*warning), reason);
        ASSERT_TRUE (dispatchMessagesUntil ([&] { return isFramed (*warning); }));
        artefact ("said_" + path.getFileNameWithoutExtension());
        EXPECT_TRUE (test::answerAlert ("Audio Doctor Project", "OK"));
        EXPECT_EQ (workbench->lastProjectPackage, second);
    }
}

INSTANTIATE_TEST_SUITE_P (Backdrops, ProjectQuestionsTest,
                          ::testing::Combine (::testing::Values (bareX, picom), ::testing::Values (StartOrder::windowManagerFirst)),
                          [] (const auto& instance) { return std::string (std::get<0> (instance.param).name); });

INSTANTIATE_TEST_SUITE_P (StartOrders, WindowManagerStartTest,
                          ::testing::Combine (::testing::Values (bareX, picom),
                                              ::testing::Values (StartOrder::applicationFirst, StartOrder::together,
                                                                 StartOrder::windowManagerFirst)),
                          [] (const auto& instance) { return describe (instance.param); });

// Counts the times a window is given a new platform window while a frame tick runs. The
// framework runs the ticks on a window's redraw clock while it walks that window's listeners,
// and paints through the window after them: it goes on with the deleted window when a tick
// made it again (a crash at start, now and then).
class RemakesInFrameTicks final : private juce::ComponentListener
{
public:
    explicit RemakesInFrameTicks (juce::Component& windowToWatch) : window (windowToWatch) { window.addComponentListener (this); }
    ~RemakesInFrameTicks() override { window.removeComponentListener (this); }

    int count = 0;

private:
    void componentParentHierarchyChanged (juce::Component&) override { count += FrameTimer::isTickingOnABlank() ? 1 : 0; }

    juce::Component& window;
};

// Started with a project on bare X, with the window manager and picom coming up after it (an
// autostart that brings them up late): the main window is made again with an alpha channel for
// the compositor, and never in one of the frame ticks, which run on its own redraw clock; the
// application runs on. For a soak, ctest --repeat until-fail:30 starts it again each time.
TEST_F (DesktopStartTest, TheMainWindowIsMadeAgainForACompositorThatComesAfterTheStartOutsideItsTicks)
{
    startApplication ("\"" + makeProject().getFullPathName() + "\"");
    auto* window = app->getMainWindow();
    ASSERT_NE (window, nullptr);
    ASSERT_NE (app->getEditor()->audioDoctorWindow, nullptr);
    const RemakesInFrameTicks remakes (*window);
    ASSERT_EQ (window->getPeer()->getStyleFlags() & juce::ComponentPeer::windowIsSemiTransparent, 0);

    startWindowManager();
    ASSERT_TRUE (dispatchMessagesUntil ([this] { return windowManagerIsUp(); })) << windowManager->getErrors();
    ASSERT_TRUE (startCompositor (picom));

    ASSERT_TRUE (dispatchMessagesUntil ([&]
    {
        auto* peer = window->getPeer();
        return peer != nullptr && (peer->getStyleFlags() & juce::ComponentPeer::windowIsSemiTransparent) != 0
               && window->isClearOfShadows();
    }));
    EXPECT_EQ (remakes.count, 0);
    EXPECT_TRUE (window->isShowing());
    test::saveArtefact (test::grabScreen ({ 0, 0, 1920, 1080 }), "compositor_after_start_with_project", "desktop");
}
} // namespace
} // namespace orbantis
