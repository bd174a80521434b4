// Editor activation before an offline render: on the test display (label "display"), and
// without any display (run again by ctest with DISPLAY unset).
#include "CatalogTestSupport.h"
#include "PluginHostTestSupport.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <thread>

namespace orbantis::test
{
namespace
{
using audio_doctor::HostEditorActivationConfiguration;
using audio_doctor::HostEditorActivationResult;
using audio_doctor::RenderInstanceEditorLifecycleSnapshot;

// Marks the request as wanted and leaves the settle time unchecked, so the refusal cases can pass
// 0 or 60001 straight through to the host.
HostEditorActivationConfiguration activation (int settleMilliseconds, bool visible = true)
{
    HostEditorActivationConfiguration request;
    request.requested = true;
    request.visible = visible;
    request.settleMilliseconds = settleMilliseconds;
    return request;
}

// Runs one prepared-instance creation with an editor request in its constructor and keeps
// everything the host hands back. A refusal is no exception here: it shows as a null instance with
// its text in error, which the tests read afterwards.
struct Activation
{
    std::unique_ptr<juce::AudioPluginInstance> instance;
    std::unique_ptr<juce::AudioProcessorEditor> editor;
    HostEditorActivationResult result;
    std::vector<RenderInstanceEditorLifecycleSnapshot> lifecycle;
    juce::String error;

    Activation (const HostEditorActivationConfiguration& request,
                FixtureEffectVariant variant = FixtureEffectVariant::standard, bool withLifecycle = true)
    {
        // The host is local and gone when the constructor ends, so the instance and its editor
        // have to live on without it.
        PluginHost host;
        // The host writes the editor, the result and the snapshots through pointers to this
        // object's own members; without withLifecycle it gets a null list, which is a refusal of
        // its own.
        instance = host.createPreparedInstance (describeFixture (variant), 48000.0, 512, error, nullptr, true, nullptr,
                                                nullptr, nullptr, &request, &editor, &result,
                                                withLifecycle ? &lifecycle : nullptr);
    }

    ~Activation()
    {
        // The editor goes before its instance, since a JUCE editor holds a reference to its
        // processor. After a refusal the pointer passed here is null.
        PluginHost::releaseActivatedEditor (editor);

        if (instance != nullptr)
            instance->releaseResources();
    }
};

// Looks only at whether the variable is set, not whether a display server answers; an empty
// DISPLAY counts as a display too.
bool hasDisplay()
{
    return std::getenv ("DISPLAY") != nullptr;
}

TEST (PluginHostEditor, ASettledEditorIsCreatedShownAndPumpedWithThreeSnapshots)
{
    if (! hasDisplay())
        GTEST_SKIP() << "needs the test display";

    const Activation activated (activation (50));

    ASSERT_NE (activated.instance, nullptr) << activated.error;
    EXPECT_TRUE (activated.result.requested);
    EXPECT_TRUE (activated.result.editorCreated);
    EXPECT_TRUE (activated.result.editorVisible);
    EXPECT_TRUE (activated.result.messageLoopPumped);
    EXPECT_EQ (activated.result.settleMilliseconds, 50);
    ASSERT_NE (activated.editor, nullptr);
    EXPECT_TRUE (activated.editor->isOnDesktop());

    // Stops the test on a wrong count, because the loop below indexes three entries.
    ASSERT_EQ (activated.lifecycle.size(), 3u);
    // The snapshots have to come in this order: after the parameters are replayed, after the
    // editor is opened, and after preparation but before the first block.
    const std::vector<const char*> stages { "post_parameter_replay_pre_editor", "post_editor_pre_prepare",
                                            "post_prepare_pre_first_process" };

    for (size_t i = 0; i < 3; ++i)
    {
        EXPECT_EQ (activated.lifecycle[i].stage, stages[i]);
        // An MD5 digest written in hexadecimal has 32 digits.
        EXPECT_EQ (activated.lifecycle[i].completeStateMd5.length(), 32);
        EXPECT_GT (activated.lifecycle[i].completeStateBytes, 0);
        // The fixture's 16 traced parameters and its Bypass.
        EXPECT_EQ (activated.lifecycle[i].parameters.size(), 17u);
    }
}

// While a window of the program stays on top over the whole screen (the main window with the
// floating cards), the editor stays on top with it, in front of it, and takes presses on it.
TEST (PluginHostEditor, AnEditorOpensInFrontOfAWindowOnTop)
{
    if (! hasDisplay())
        GTEST_SKIP() << "needs the test display";

    // Has to be on the desktop before the activation, so that the editor opens with a window on
    // top already there. Declared first, it also outlives the editor.
    juce::Component onTop;
    onTop.setAlwaysOnTop (true);
    onTop.setBounds (juce::Desktop::getInstance().getDisplays().getTotalBounds (true));
    onTop.addToDesktop (0);
    onTop.setVisible (true);

    const Activation activated (activation (50));
    ASSERT_NE (activated.instance, nullptr) << activated.error;
    ASSERT_NE (activated.editor, nullptr);
    auto& editor = *activated.editor;
    EXPECT_TRUE (editor.isAlwaysOnTop());

    // Raised, as a window manager's activation makes the framework do: a window that does not
    // stay on top goes behind every one that does.
    auto* peer = editor.getPeer();
    ASSERT_NE (peer, nullptr);
    peer->handleBroughtToFront();

    // The desktop lists its windows from back to front, so a higher index is nearer to the user. A
    // window that is not listed gives -1, which makes the comparison below fail for a missing
    // editor.
    const auto placeOf = [] (const juce::Component* window)
    {
        for (int i = 0; i < juce::Desktop::getInstance().getNumComponents(); ++i)
            if (juce::Desktop::getInstance().getComponent (i) == window)
                return i;

        return -1;
    };

    EXPECT_GT (placeOf (&editor), placeOf (&onTop)) << "in front";
    // The true counts child windows as part of the editor, so a plug-in view embedded at its
    // centre does not make the check fail.
    EXPECT_TRUE (peer->contains (editor.getLocalBounds().getCentre(), true)) << "a press on it is its own";
}

TEST (PluginHostEditor, RequestsAreRefusedWithTheirTexts)
{
    if (! hasDisplay())
        GTEST_SKIP() << "needs the test display";

    struct Case
    {
        HostEditorActivationConfiguration request;
        FixtureEffectVariant variant;
        const char* error;
    };

    // 0 and 60001 lie just outside the two ends of the accepted range. The last two requests have
    // a valid settle time, so that only the hidden window or the variant without an editor can be
    // the cause.
    const std::vector<Case> cases {
        { activation (0), FixtureEffectVariant::standard, "Offline host editor activation settleMilliseconds must be in [1, 60000]." },
        { activation (60001), FixtureEffectVariant::standard, "Offline host editor activation settleMilliseconds must be in [1, 60000]." },
        { activation (50, false), FixtureEffectVariant::standard, "Offline host editor activation requires visible=true." },
        { activation (50), FixtureEffectVariant::threeBus, "Plugin does not provide an editor for requested host activation." },
    };

    for (const auto& c : cases)
    {
        const Activation refused (c.request, c.variant);
        EXPECT_EQ (refused.instance, nullptr);
        EXPECT_EQ (refused.error, c.error);
        EXPECT_EQ (refused.editor, nullptr);
    }

    // The lowest accepted settle time, the neighbour of the refused 0. The temporary lives until
    // the comparison is done, then releases its editor and instance.
    EXPECT_NE (Activation (activation (1)).instance, nullptr);
}

TEST (PluginHostEditor, WithoutALifecycleListNoEditorIsMade)
{
    // The request itself is valid, so the missing list is the only reason to refuse. No display is
    // asked for, as the refusal has to come before an editor is made.
    const Activation refused (activation (50), FixtureEffectVariant::standard, false);
    EXPECT_EQ (refused.instance, nullptr);
    EXPECT_EQ (refused.error, "Requested offline host editor activation has no lifecycle observation sink.");
    EXPECT_EQ (refused.editor, nullptr);
    EXPECT_FALSE (refused.result.editorCreated);
}

TEST (PluginHostEditor, OnlyTheMessageThreadMayActivate)
{
    PluginHost host;
    juce::String error;
    // Made here without an editor request, so that the activation is the only step left to the
    // other thread.
    auto instance = host.createPreparedInstance (describeFixture(), 48000.0, 512, error);
    ASSERT_NE (instance, nullptr) << error;

    std::unique_ptr<juce::AudioProcessorEditor> editor;
    HostEditorActivationResult result;
    // Starts as true, so the false expected below can only come from the call.
    bool activated = true;
    std::thread worker ([&] { activated = PluginHost::activateEditorForOfflineRender (*instance, activation (50), editor, result, error); });
    // The message thread is blocked in this join and dispatches nothing, so the activation has to
    // refuse at once; waiting for the message thread would hang the test. The join also makes the
    // worker's writes to error and result readable here.
    worker.join();

    EXPECT_FALSE (activated);
    EXPECT_EQ (error, "Offline host editor activation must run on the JUCE message thread.");
    EXPECT_EQ (editor, nullptr);
    instance->releaseResources();
}

TEST (PluginHostEditor, AJobRenderReleasesTheEditorItOpened)
{
    if (! hasDisplay())
        GTEST_SKIP() << "needs the test display";

    PluginHost host;
    holdDescription (host, describeFixture());
    const auto request = activation (20);
    // Counts whatever windows are already open, so the check after the render compares with this
    // number and not with zero.
    const auto windowsBefore = juce::Desktop::getInstance().getNumComponents();
    const auto result = host.renderOffline (makeDryAsset (1000), nullptr, 0.0, nullptr, nullptr, nullptr, &request);

    ASSERT_TRUE (result.error.isEmpty()) << result.error;
    EXPECT_TRUE (result.hostEditorActivation.requested);
    EXPECT_TRUE (result.editorActivationResult.messageLoopPumped);
    EXPECT_EQ (result.renderInstanceEditorLifecycleObservation.size(), 3u);
    // The render returns no editor to its caller, so a window left open would show here as one
    // more than before.
    EXPECT_EQ (juce::Desktop::getInstance().getNumComponents(), windowsBefore);
}

// ctest runs this once more with DISPLAY unset (see CMakeLists.txt).
// The test run of a plug-in opens its own editor too; one whose UI does not open is kept as
// broken, so that the workbench shows the generic editor instead of trying it.
TEST (PluginHostEditor, ATestRunFindsAnOwnEditorThatDoesNotOpen)
{
    if (! hasDisplay())
        GTEST_SKIP() << "needs the test display";

    TemporaryFolder temp;
    // The verdict on an editor is kept in the catalogue's cache; a private folder keeps earlier
    // verdicts out of this test and its own out of other runs.
    const kestrin::plugins::test::ScopedCacheFolder cache { temp.getChildFile ("cache") };

    // Both plug-ins sit in the same bundle, so the verdict has to be kept for each identity: the
    // refused UI must not mark the stereo one as broken.
    for (const auto& [uri, broken] : { std::pair { kUiVariantsStereoUri, false }, std::pair { kUiVariantsRefusedUri, true } })
    {
        SCOPED_TRACE (uri);
        PluginHost host;
        host.trialRunBeforeLoading = true;
        juce::String error;
        // Loading succeeds in both cases: an own editor that does not open is noted, but is no
        // reason to refuse the plug-in.
        ASSERT_TRUE (host.loadPluginFromFile (fixtureUiVariantsBundle(), error, nullptr, uri)) << error;
        EXPECT_EQ (kestrin::plugins::Catalog::hasBrokenOwnEditor (fixtureUiVariantsBundle(),
                                                                  host.loadedDescription.createIdentifierString()),
                   broken);
    }
}

TEST (PluginHostEditorWithoutDisplay, ActivationFailsAsAnEditorThatCouldNotBeShown)
{
    if (hasDisplay())
        GTEST_SKIP() << "runs with DISPLAY unset";

    // The same request that succeeds on the test display, so only the missing display can make it
    // fail. Neither the instance nor a half-opened editor may be handed out.
    const Activation refused (activation (50));
    EXPECT_EQ (refused.instance, nullptr);
    EXPECT_EQ (refused.error, "Plugin editor could not be made visible for host activation.");
    EXPECT_EQ (refused.editor, nullptr);
}
} // namespace
} // namespace orbantis::test
