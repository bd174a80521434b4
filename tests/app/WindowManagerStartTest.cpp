// The application and the window manager (openbox) started together on an X server of their own,
// as a session's autostart starts them, in either order and at once, bare and under picom: a
// project with x42's limiter in INSERT A handed over by a second launch opens in the workbench,
// the limiter's own editor opens and the window manager's close closes it, the application
// running on; every window of the application that the window manager manages offers
// WM_DELETE_WINDOW and names its type.
#include "app/OrbantisStandaloneApp.h"
#include "audio_doctor/engine/AudioFileIO.h"
#include "audio_doctor/workbench/AudioDoctorContent.h"
#include "audio_doctor/workbench/AudioDoctorWindows.h"
#include "editor/AudioDoctorWindow.h"
#include "editor/StandaloneLumoEditor.h"
#include "support/DispatchMessages.h"
#include "support/GrabScreen.h"
#include "support/ProgramRun.h"
#include "support/ScopedEnvironment.h"
#include "support/TemporaryFolder.h"
#include "ui/UiTestSupport.h"

#include <gtest/gtest.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>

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

class WindowManagerStartTest : public ::testing::TestWithParam<std::tuple<Backdrop, StartOrder>>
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

    void startApplication()
    {
        app = std::make_unique<OrbantisStandaloneApp>();
        app->initialise ({});
    }

    void startWindowManager()
    {
        windowManager = std::make_unique<test::ProgramRun> ("/usr/bin/openbox", temp.getFolder(), juce::StringArray(),
                                                            environment, true);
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

    // A project package with a second of DRY A and x42's limiter in INSERT A.
    juce::File makeProject() const
    {
        const auto package = temp.getChildFile ("Limiter.clz");
        juce::AudioBuffer<float> dry (2, 48000);
        dry.clear();
        juce::String error;
        EXPECT_TRUE (audio_doctor::writeAudioFile (package.getChildFile ("audio files/DRYA_Tone.wav"), dry, 48000.0, error))
            << error;
        package.getChildFile ("project.json")
            .replaceWithText (juce::String (R"({"projectType": "ORBANTIS.AudioDoctor.Project",
                                               "audioFiles": [{"slot": "dryA", "name": "Tone", "relativePath": "audio files/DRYA_Tone.wav"}],
                                               "pluginA": {"name": "x42-dpl Digital Peak Limiter Stereo",
                                                           "fileOrIdentifier": ")")
                              + limiterBundle + R"(", "pluginIdentifier": "http://gareus.org/oss/lv2/dpl#stereo"}})");
        return package;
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

    if (! backdrop.compositor.isEmpty())
    {
        compositor = std::make_unique<test::ProgramRun> ("/usr/bin/" + backdrop.compositor[0], temp.getFolder(),
                                                         juce::StringArray (backdrop.compositor.begin() + 1,
                                                                            backdrop.compositor.size() - 1),
                                                         environment, true);
        ASSERT_TRUE (dispatchMessagesUntil ([this]
        {
            const auto owner = XGetSelectionOwner (server.display, XInternAtom (server.display, "_NET_WM_CM_S0", False));
            return owner != None;
        })) << compositor->getErrors();
    }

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

INSTANTIATE_TEST_SUITE_P (StartOrders, WindowManagerStartTest,
                          ::testing::Combine (::testing::Values (bareX, picom),
                                              ::testing::Values (StartOrder::applicationFirst, StartOrder::together,
                                                                 StartOrder::windowManagerFirst)),
                          [] (const auto& instance) { return describe (instance.param); });
} // namespace
} // namespace orbantis
