// Plug-ins' own UIs in the workbench on the private desktop (openbox and tint2): x42's
// equaliser, whose OpenGL UI serves its mono and stereo plug-ins, opens, draws, runs while a
// control changes, renders what was changed and closes; it opens again after a project was
// opened, which made the plug-in anew; and own editors opened and closed across project opens
// leave no file descriptor or X server connection behind.
#include "WorkbenchTestSupport.h"

#include "support/DesktopXServer.h"
#include "support/GrabScreen.h"
#include "support/OpenHandles.h"
#include "support/TemporaryFolder.h"
#include "ui/UiTestSupport.h"

namespace orbantis::test
{
namespace
{
Content::PluginEditorChromeComponent* chromeOf (const Content& workbench, Content::PluginSlot slot)
{
    auto* window = workbench.pluginEditorWindows[(size_t) slot].get();
    return window != nullptr ? dynamic_cast<Content::PluginEditorChromeComponent*> (window->getContentComponent()) : nullptr;
}

// Dispatches what the display and the message queue hold until both are quiet. The framework's
// embedding of an LV2 view answers a configure event of the view with a call it posts with a
// plain pointer to itself; an editor closed while that call waits in the queue is used after it
// was freed (seen here: a crash in the next dispatch).
void dispatchPendingMessages()
{
    while (juce::dispatchNextMessageOnSystemQueue (true))
    {
    }
}

// Waits until the plug-in's own editor in the slot's window has drawn (many colours on screen).
bool ownEditorHasDrawn (const Content& workbench, Content::PluginSlot slot, const juce::String& artefact)
{
    juce::Image shot;
    const auto drawn = dispatchMessagesUntil ([&]
                                              {
                                                  auto* chrome = chromeOf (workbench, slot);

                                                  if (chrome == nullptr || chrome->editor == nullptr
                                                      || dynamic_cast<juce::GenericAudioProcessorEditor*> (chrome->editor.get()) != nullptr)
                                                      return false;

                                                  shot = grabScreen (chrome->editor->getScreenBounds().reduced (4));
                                                  return countDistinctColours (shot) > 20;
                                              },
                                              10000);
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

// A project of three inserts (x42's equaliser and limiter, LSP's compressor) opened again and
// again in one workbench, each insert's own editor opened, drawn and closed: after the first
// editor of each plug-in (which may keep what its library keeps once), an editor leaves the
// process with the descriptors and X server connections it had before it opened, and so does a
// whole round. LSP's UIs never close the connection each of them opens; each would keep one more
// of the X server's client slots.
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
            dispatchPendingMessages();
            content.closePluginEditorWindow (Content::pluginA);
            dispatchMessagesUntil ([] { return false; }, 300);
            const auto after = OpenHandles::ofThisProcess();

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
