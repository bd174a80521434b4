// Plug-ins' own UIs in the workbench on the private desktop (openbox and tint2): x42's
// equaliser, whose OpenGL UI serves its mono and stereo plug-ins, opens, draws, runs while a
// control changes, renders what was changed and closes; it opens again after a project was
// opened, which made the plug-in anew; own editors opened and closed across project opens leave
// no file descriptor or X server connection behind. The workbench in its window, worked by the
// display's pointer: editors open beside it or clear of its toolbar, and end there when the window
// manager frames them elsewhere first; the grip it draws in its corner resizes it.
#include "WorkbenchTestSupport.h"

#include "platform/DesktopWorkArea.h"
#include "support/DesktopXServer.h"
#include "support/GrabScreen.h"
#include "support/HeldWindowManager.h"
#include "support/OpenHandles.h"
#include "support/TemporaryFolder.h"
#include "support/UserInput.h"
#include "ui/UiTestSupport.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

#include <optional>

namespace orbantis::test
{
namespace
{
Content::PluginEditorChromeComponent* chromeOf (const Content& workbench, Content::PluginSlot slot)
{
    auto* window = workbench.pluginEditorWindows[(size_t) slot].get();
    return window != nullptr ? dynamic_cast<Content::PluginEditorChromeComponent*> (window->getContentComponent()) : nullptr;
}

// Waits until the plug-in's own editor in the slot's window has drawn (many colours on screen).
// The window stands placed first: until then the framework may still have it where it asked for
// it, and a grab there shows the window manager's title bar, not the editor.
bool ownEditorHasDrawn (const Content& workbench, Content::PluginSlot slot, const juce::String& artefact)
{
    juce::Image shot;
    const auto drawn = dispatchMessagesUntil ([&]
                                              {
                                                  auto* chrome = chromeOf (workbench, slot);
                                                  const auto& window = workbench.pluginEditorWindows[(size_t) slot];

                                                  if (chrome == nullptr || chrome->editor == nullptr || window->isBeingPlaced()
                                                      || dynamic_cast<juce::GenericAudioProcessorEditor*> (chrome->editor.get()) != nullptr)
                                                      return false;

                                                  shot = grabScreen (chrome->editor->getScreenBounds().reduced (4));
                                                  return countDistinctColours (shot) > 20;
                                              },
                                              60000); // a fail-safe: LSP's UIs build from XML, slowly on a busy machine
    saveArtefact (shot, artefact);
    return drawn;
}

TEST (AudioDoctorPluginUiDesktop, X42EqualiserOpensItsOwnUiChangesRendersAndCloses)
{
    const juce::File bundle ("/usr/lib/lv2/fil4.lv2");

    if (! bundle.isDirectory())
        GTEST_SKIP() << "needs Debian's x42-plugins";

    // Before anything opens the display.
    if (! useDesktopXServer().has_value())
        GTEST_SKIP() << "needs the private desktop (ctest fixture desktop_x_server)";

    WorkbenchFixture fixture;
    auto& content = *fixture.content;
    content.sourceAssets[Content::dryA] = makeAsset ("dry", 0.5);
    ASSERT_TRUE (loadInto (content, Content::pluginA, 0, bundle, "http://gareus.org/oss/lv2/fil4#stereo"));
    content.showPluginEditor (Content::pluginA, 0);
    auto* chrome = chromeOf (content, Content::pluginA);
    ASSERT_NE (chrome, nullptr) << fixture.status();
    EXPECT_EQ (dynamic_cast<juce::GenericAudioProcessorEditor*> (chrome->editor.get()), nullptr) << fixture.status();
    EXPECT_EQ (fixture.status(), "Editing Plugin A insert A: " + content.primaryHosts[0].getCurrentPluginName());

    EXPECT_TRUE (ownEditorHasDrawn (content, Content::pluginA, "workbench_x42_equaliser_editor"));

    // The master gain to +6 dB (of -18 .. +18) while the UI is open and running.
    auto* host = content.getOrCreateHostForInsert (Content::pluginA, 0);
    ASSERT_NE (host->editableInstance, nullptr);
    bool gainSet = false;

    for (auto* parameter : host->editableInstance->getParameters())
    {
        if (parameter->getName (256) == "Gain")
        {
            parameter->setValueNotifyingHost ((6.0f + 18.0f) / 36.0f);
            gainSet = true;
        }
    }

    ASSERT_TRUE (gainSet);
    dispatchMessagesUntil ([] { return false; }, 300);
    chromeOf (content, Content::pluginA)->renderButton.triggerClick();
    ASSERT_TRUE (dispatchMessagesUntil ([&content] { return content.wetRendered[0] && ! content.renderInProgress.load(); }))
        << fixture.status();

    const auto& dry = content.sourceAssets[Content::dryA]->buffer;
    const auto& wet = content.sourceAssets[Content::wetA]->buffer;
    const auto half = dry.getNumSamples() / 2;
    EXPECT_NEAR (juce::Decibels::gainToDecibels (wet.getRMSLevel (0, half, half) / dry.getRMSLevel (0, half, half)), 6.0, 0.1);

    content.closePluginEditorWindow (Content::pluginA);
    EXPECT_EQ (content.pluginEditorWindows[0], nullptr);
    dispatchMessagesUntil ([] { return false; }, 300);
}
// Opening a project makes its plug-ins anew, and the framework's host unloads the UI library
// of the plug-in it replaces: the equaliser's UI, whose drawing registers pango's GLib types,
// must still open each time after (it crashed the process in its instantiation).
TEST (AudioDoctorPluginUiDesktop, X42EqualiserOwnUiOpensAgainAfterEachProjectOpen)
{
    const juce::File bundle ("/usr/lib/lv2/fil4.lv2");

    if (! bundle.isDirectory())
        GTEST_SKIP() << "needs Debian's x42-plugins";

    if (! useDesktopXServer().has_value())
        GTEST_SKIP() << "needs the private desktop (ctest fixture desktop_x_server)";

    WorkbenchFixture fixture;
    TemporaryFolder projects;
    auto& content = *fixture.content;
    content.sourceAssets[Content::dryA] = makeAsset ("dry", 0.5);
    ASSERT_TRUE (loadInto (content, Content::pluginA, 0, bundle, "http://gareus.org/oss/lv2/fil4#stereo"));
    const auto pluginName = content.primaryHosts[0].getCurrentPluginName();
    const auto package = projects.getChildFile ("Equaliser.clz");
    juce::String error;
    ASSERT_TRUE (content.writeProjectPackage (package, error)) << error;

    for (int round = 1; round <= 3; ++round)
    {
        SCOPED_TRACE (round);
        content.showPluginEditor (Content::pluginA, 0);
        ASSERT_NE (chromeOf (content, Content::pluginA), nullptr) << fixture.status();
        ASSERT_TRUE (ownEditorHasDrawn (content, Content::pluginA, "workbench_x42_equaliser_editor_" + juce::String (round)))
            << fixture.status();
        content.closePluginEditorWindow (Content::pluginA);
        dispatchMessagesUntil ([] { return false; }, 200);

        ASSERT_TRUE (content.loadProjectPackage (package, error)) << error;
        dispatchMessagesUntil ([] { return false; }, 200);
        ASSERT_EQ (content.primaryHosts[0].getCurrentPluginName(), pluginName) << fixture.status();
    }

    content.showPluginEditor (Content::pluginA, 0);
    EXPECT_TRUE (ownEditorHasDrawn (content, Content::pluginA, "workbench_x42_equaliser_editor_4")) << fixture.status();
    content.closePluginEditorWindow (Content::pluginA);
    dispatchMessagesUntil ([] { return false; }, 300);
}

// The workbench in a window as the application shows it: drawn by the framework with its own
// title bar, resizable from its edges between 980 x 650 and 1800 x 1300.
class WorkbenchWindow
{
public:
    WorkbenchWindow (Content& content, juce::Rectangle<int> bounds)
    {
        window.setUsingNativeTitleBar (false);
        window.setResizable (true, false);
        window.setResizeLimits (980, 650, 1800, 1300);
        window.setContentNonOwned (&content, true);
        window.setBounds (bounds);
        window.addToDesktop();
        window.setVisible (true);
    }

    ~WorkbenchWindow() { window.clearContentComponent(); }

    juce::DocumentWindow window { "AUDIO DOCTOR", juce::Colours::black, juce::DocumentWindow::closeButton, false };
};

// The display's pointer and what the X server says of the windows, on a connection of the
// test's own.
class ServerView : public test::UserInput
{
public:
    // The window with the frame the window manager put around it; empty until it framed it.
    juce::Rectangle<int> frameOf (const juce::Component& window) const
    {
        const auto handle = (Window) window.getWindowHandle();
        Atom type = None;
        int format = 0;
        unsigned long count = 0, remaining = 0;
        unsigned char* data = nullptr;
        std::vector<long> extents; // left, right, top, bottom

        if (XGetWindowProperty (display, handle, XInternAtom (display, "_NET_FRAME_EXTENTS", False), 0, 4, False,
                                XA_CARDINAL, &type, &format, &count, &remaining, &data) == Success
            && data != nullptr && format == 32 && count == 4)
            extents.assign (reinterpret_cast<long*> (data), reinterpret_cast<long*> (data) + 4);

        if (data != nullptr)
            XFree (data);

        XWindowAttributes attributes {};
        int x = 0, y = 0;
        Window child = 0;

        if (extents.empty() || XGetWindowAttributes (display, handle, &attributes) == 0 || attributes.map_state != IsViewable
            || ! XTranslateCoordinates (display, handle, DefaultRootWindow (display), 0, 0, &x, &y, &child))
            return {};

        return { x - (int) extents[0], y - (int) extents[2], attributes.width + (int) (extents[0] + extents[1]),
                 attributes.height + (int) (extents[2] + extents[3]) };
    }

private:
    Display* const display = getDisplay();
};

// Waits until the window manager has taken the workbench's window (it draws no frame around it),
// shows it where it was put, and the workbench has drawn. Only the test's own connection is
// asked: a question on the framework's reads the events that came before its answer, and they
// wait there until more data comes (the window's own paint among them).
bool isReadyOnTheDesktop (const ServerView& server, const juce::Component& window)
{
    return dispatchMessagesUntil ([&] { return window.isVisible() && server.frameOf (window) == window.getBounds(); })
           && dispatchMessagesUntil ([&] { return countDistinctColours (grabScreen (window.getBounds())) > 20; });
}

// The workbench at the top left leaves the display room for the fixture's small editor on its
// right; centred, it leaves none beside it for LSP's parametric equaliser (929 px wide), which then
// opens under the toolbar (low at the display's right edge where it is too tall for that) and
// leaves at least the toolbar's left end, up to View, in sight.
TEST (AudioDoctorWorkbenchOnTheDesktop, EditorsOpenBesideTheWorkbenchOrClearOfItsToolbar)
{
    const auto lspEqualiser = "http://lsp-plug.in/plugins/lv2/para_equalizer_x16_stereo";

    if (! lspBundle().getChildFile ("para_equalizer_x16_stereo.ttl").existsAsFile())
        GTEST_SKIP() << "needs Debian's lsp-plugins-lv2";

    if (! useDesktopXServer().has_value())
        GTEST_SKIP() << "needs the private desktop (ctest fixture desktop_x_server)";

    ServerView server;
    ASSERT_TRUE (server.isOpen());
    const auto workArea = platform::DesktopWorkArea::getDisplays().getFirst().userArea;

    WorkbenchFixture fixture;
    auto& content = *fixture.content;
    ASSERT_TRUE (loadInto (content, Content::pluginA, 0, fixtureVst3Bundle()));
    ASSERT_TRUE (loadInto (content, Content::pluginB, 0, lspBundle(), lspEqualiser));

    const auto editorFrame = [&] (Content::PluginSlot slot)
    {
        juce::Rectangle<int> frame;
        dispatchMessagesUntil ([&]
        {
            auto* window = content.pluginEditorWindows[(size_t) slot].get();
            frame = window != nullptr && window->isVisible() ? server.frameOf (*window) : juce::Rectangle<int>();
            return ! frame.isEmpty();
        });
        return frame;
    };

    {
        WorkbenchWindow shown (content, { 20, 40, 1080, 820 });
        ASSERT_TRUE (isReadyOnTheDesktop (server, shown.window));
        content.showPluginEditor (Content::pluginA, 0);
        const auto frame = editorFrame (Content::pluginA);
        saveArtefact (grabScreen (workArea), "workbench_editor_beside", "desktop");
        EXPECT_GE (frame.getX(), shown.window.getRight()) << frame.toString();
        EXPECT_TRUE (workArea.contains (frame)) << frame.toString();
        content.closePluginEditorWindow (Content::pluginA);
    }

    WorkbenchWindow shown (content, { 420, 115, 1080, 820 });
    ASSERT_TRUE (isReadyOnTheDesktop (server, shown.window));
    content.showPluginEditor (Content::pluginB, 0);
    const auto frame = editorFrame (Content::pluginB);
    saveArtefact (grabScreen (workArea), "workbench_lsp_equaliser_clear_of_the_toolbar", "desktop");
    EXPECT_TRUE (workArea.contains (frame)) << frame.toString();

    const std::pair<const char*, juce::Component*> inSight[] = {
        { "Load Dry", &content.loadDryButton }, { "Generate", &content.generateButton },
        { "INSERT A", &content.insertSlotCards[0] }, { "INSERT B", &content.insertSlotCards[1] },
        { "Edit", &content.editButton }, { "Bus", &content.busButton }, { "Export", &content.exportButton },
        { "Reset", &content.resetButton }, { "View", &content.viewCombo },
    };

    for (const auto& [name, control] : inSight)
        EXPECT_FALSE (frame.intersects (control->getScreenBounds())) << name << " under " << frame.toString();

    content.closePluginEditorWindow (Content::pluginB);
    dispatchMessagesUntil ([] { return false; }, 300);
}

// x42's equaliser draws with OpenGL in a window of its own inside the editor. Its editor window
// ends where the workbench puts it, under the centred workbench's toolbar, each of ten times: also
// in the five where the window manager, held while the editor opened, frames the window where it
// likes.
TEST (AudioDoctorWorkbenchOnTheDesktop, X42EqualiserEditorEndsWhereItWasPlacedEachTime)
{
    const juce::File bundle ("/usr/lib/lv2/fil4.lv2");

    if (! bundle.isDirectory())
        GTEST_SKIP() << "needs Debian's x42-plugins";

    if (! useDesktopXServer().has_value())
        GTEST_SKIP() << "needs the private desktop (ctest fixture desktop_x_server)";

    ServerView server;
    ASSERT_TRUE (server.isOpen());
    const auto workArea = platform::DesktopWorkArea::getDisplays().getFirst().userArea;

    WorkbenchFixture fixture;
    auto& content = *fixture.content;
    ASSERT_TRUE (loadInto (content, Content::pluginA, 0, bundle, "http://gareus.org/oss/lv2/fil4#stereo"));
    WorkbenchWindow shown (content, { 420, 115, 1080, 820 });
    ASSERT_TRUE (isReadyOnTheDesktop (server, shown.window));
    const auto toolbar = content.localAreaToGlobal (content.getToolbarBounds());

    for (int round = 1; round <= 10; ++round)
    {
        SCOPED_TRACE (round);
        const auto late = round % 2 == 0;

        {
            std::optional<HeldWindowManager> held;

            if (late)
                held.emplace();

            content.showPluginEditor (Content::pluginA, 0);
            ASSERT_NE (content.pluginEditorWindows[0], nullptr) << fixture.status();

            if (late)
            {
                ASSERT_TRUE (held->isHeld());
                ASSERT_TRUE (dropAskedPlace (*content.pluginEditorWindows[0]));
            }
        }

        auto* chrome = chromeOf (content, Content::pluginA);
        ASSERT_TRUE (chrome != nullptr && dynamic_cast<juce::GenericAudioProcessorEditor*> (chrome->editor.get()) == nullptr)
            << fixture.status();
        auto& window = *content.pluginEditorWindows[0];

        // Its frame's top-left where the workbench puts a window of its size.
        const auto placed = Content::PluginEditorWindow::placeBesideWorkbench ({ window.getWidth(), window.getHeight() },
                                                                               shown.window.getBounds(), toolbar, workArea);
        juce::Rectangle<int> frame;
        const auto standsThere = dispatchMessagesUntil ([&]
        {
            frame = server.frameOf (window);
            return frame.getTopLeft() == placed.getTopLeft();
        });
        EXPECT_TRUE (standsThere) << (late ? "taken late: " : "") << frame.toString() << " instead of at "
                                  << placed.getTopLeft().toString();
        saveArtefact (grabScreen (workArea), "workbench_x42_equaliser_window_" + juce::String (round), "desktop");
        content.closePluginEditorWindow (Content::pluginA);
    }
}

// A drag that starts on the middle one of the three arcs in the workbench's bottom-right corner,
// where its end shows under the figure plate, resizes its window, within the window's limits.
TEST (AudioDoctorWorkbenchOnTheDesktop, DraggingTheDrawnGripResizesTheWindow)
{
    if (! useDesktopXServer().has_value())
        GTEST_SKIP() << "needs the private desktop (ctest fixture desktop_x_server)";

    ServerView pointer;
    ASSERT_TRUE (pointer.isOpen());
    WorkbenchFixture fixture;
    auto& content = *fixture.content;
    WorkbenchWindow shown (content, { 100, 60, 1080, 820 });
    auto& window = shown.window;
    ASSERT_TRUE (isReadyOnTheDesktop (pointer, window));

    // The end of the arc of radius 21 about the arcs' centre, 7.5 px inside the corner.
    const auto corner = content.localPointToGlobal (juce::Point<int> (content.getWidth(), content.getHeight()));
    const auto onTheArc = corner - juce::Point<int> (29, 4);
    const auto mouse = juce::Desktop::getInstance().getMainMouseSource();

    // Moves the pointer about `point` until `arrived` holds. Each move also brings the
    // framework's connection new data: an event it read off the connection while it waited for
    // an answer there (a painted frame's) is handled only once more data comes.
    const auto moveAboutUntil = [&] (juce::Point<int> point, auto arrived)
    {
        int step = 0;

        return dispatchMessagesUntil ([&]
        {
            const auto done = arrived();

            if (! done)
                pointer.moveTo (point + juce::Point<int> (step++ % 2, 0));

            return done;
        });
    };

    // Whether the press reached the grip. The pointer comes to rest as a user's does, until the
    // framework finds the grip under it and the server has it in the window (the framework may
    // hear of a place before the server routes presses there); then it presses and drags.
    const auto drag = [&] (juce::Point<int> from, juce::Point<int> by)
    {
        if (! moveAboutUntil (from, [&] { return mouse.getComponentUnderMouse() == &content.resizeGrip
                                                 && pointer.hasThePointerIn (window); }))
        {
            ADD_FAILURE() << "the pointer never rested on the grip";
            return false;
        }

        pointer.moveTo (from); // the press is where the drag is measured from
        pointer.press (true);
        const auto pressed = moveAboutUntil (from, [&] { return content.resizeGrip.isMouseButtonDown(); });
        EXPECT_TRUE (pressed) << "the grip never had the press";

        for (int part = 1; part <= 10; ++part)
            pointer.moveTo (from + by * part / 10);

        pointer.press (false);
        return pressed;
    };

    const auto start = window.getBounds();
    ASSERT_TRUE (drag (onTheArc, { 120, 80 })) << "the pointer on the arc rests on the grip, which takes the press";
    EXPECT_TRUE (dispatchMessagesUntil ([&] { return window.getBounds() == start.withSize (1200, 900); }))
        << window.getBounds().toString();

    // Past the limits: held at them.
    const auto grown = window.getBounds();
    ASSERT_TRUE (drag (onTheArc + juce::Point<int> (120, 80), { -400, -400 }));
    EXPECT_TRUE (dispatchMessagesUntil ([&] { return window.getBounds() == grown.withSize (980, 650); }))
        << window.getBounds().toString();
}

// A project of three inserts (x42's equaliser and limiter, LSP's compressor) opened again and
// again in one workbench, each insert's own editor opened, drawn and closed: after the first
// editor of each plug-in (which may keep what its library keeps once), an editor leaves the
// process with the descriptors and X server connections it had before it opened, and so does a
// whole round. LSP's UIs never close the connection each of them opens; each would keep one more
// of the X server's client slots. The process keeps one connection of its own for asking where
// the window manager framed a window, opened at the first such question (an editor window asks
// until it stands where it goes): each editor is closed only once its window stands placed
// (ownEditorHasDrawn), so that connection opens in the first round, as it would for a user's
// first editor, and not in whichever later round first kept an editor open long enough.
TEST (AudioDoctorPluginUiDesktop, OwnEditorsLeaveNoDescriptorOrXConnectionBehindAcrossProjectOpens)
{
    const struct
    {
        const char* name;
        const char* bundle;
        const char* uri;
    } plugins[] {
        { "x42 equaliser", "/usr/lib/lv2/fil4.lv2", "http://gareus.org/oss/lv2/fil4#stereo" },
        { "x42 limiter", "/usr/lib/lv2/dpl.lv2", "http://gareus.org/oss/lv2/dpl#stereo" },
        { "LSP compressor", "/usr/lib/lv2/lsp-plugins.lv2", kLspCompressorUri },
    };

    for (const auto& plugin : plugins)
        if (! juce::File (plugin.bundle).isDirectory())
            GTEST_SKIP() << "needs Debian's x42-plugins and lsp-plugins-lv2";

    if (! useDesktopXServer().has_value())
        GTEST_SKIP() << "needs the private desktop (ctest fixture desktop_x_server)";

    WorkbenchFixture fixture;
    TemporaryFolder projects;
    auto& content = *fixture.content;
    content.sourceAssets[Content::dryA] = makeAsset ("dry", 0.5);

    for (int insert = 0; insert < (int) std::size (plugins); ++insert)
        ASSERT_TRUE (loadInto (content, Content::pluginA, insert, juce::File (plugins[insert].bundle), plugins[insert].uri));

    const auto package = projects.getChildFile ("Editors.clz");
    juce::String error;
    ASSERT_TRUE (content.writeProjectPackage (package, error)) << error;

    for (int round = 0; round <= 2; ++round)
    {
        SCOPED_TRACE (round);
        const auto roundStart = OpenHandles::ofThisProcess();
        ASSERT_GE (roundStart.xServerConnections, 1) << "the kernel's table of sockets cannot be read";

        if (round > 0)
        {
            ASSERT_TRUE (content.loadProjectPackage (package, error)) << error;
            ASSERT_TRUE (waitForPluginLoadChecks (content)) << fixture.status();
        }

        for (int insert = 0; insert < (int) std::size (plugins); ++insert)
        {
            SCOPED_TRACE (plugins[insert].name);
            ASSERT_TRUE (content.isInsertLoaded (Content::pluginA, insert)) << fixture.status();
            const auto before = OpenHandles::ofThisProcess();
            content.showPluginEditor (Content::pluginA, insert);
            ASSERT_TRUE (ownEditorHasDrawn (content, Content::pluginA,
                                            "workbench_own_editor_handles_" + juce::String (insert) + "_" + juce::String (round)))
                << fixture.status();
            content.closePluginEditorWindow (Content::pluginA);
            // A UI's own display connection ends when the UI's teardown reaches it, which a busy
            // machine may take a while to come to: waited for, with a fail-safe bound.
            OpenHandles after;
            dispatchMessagesUntil ([&]
            {
                after = OpenHandles::ofThisProcess();
                return round > 0 && after.xServerConnections == before.xServerConnections
                       && after.fileDescriptors == before.fileDescriptors;
            }, round == 0 ? 300 : 20000);

            if (round > 0)
            {
                EXPECT_EQ (after.xServerConnections, before.xServerConnections);
                EXPECT_EQ (after.fileDescriptors, before.fileDescriptors);
            }
        }

        if (round > 0)
        {
            const auto roundEnd = OpenHandles::ofThisProcess();
            EXPECT_EQ (roundEnd.xServerConnections, roundStart.xServerConnections);
            EXPECT_EQ (roundEnd.fileDescriptors, roundStart.fileDescriptors);
        }
    }
}
} // namespace
} // namespace orbantis::test
