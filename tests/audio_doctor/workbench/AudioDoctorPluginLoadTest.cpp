// Choosing, confirming and loading real plug-ins into inserts, and their editor windows: the
// in-tree fixture (VST3, and its no-editor and zero-size-editor variants) and LSP's stereo
// compressor (LV2, with its own X11 UI).
#include "WorkbenchTestSupport.h"

#include "../plugins/CatalogTestSupport.h"
#include "audio_doctor/plugins/Catalog.h"
#include "platform/FallbackTypeface.h"
#include "support/GrabScreen.h"
#include "support/TextRecorder.h"
#include "ui/UiTestSupport.h"

#include <csignal>
#include <map>
#include <set>

#include <dlfcn.h>

namespace orbantis::test
{
namespace
{
class AudioDoctorPluginLoadTest : public PaintingTest
{
protected:
    void SetUp() override
    {
        if (! hasDisplay())
            GTEST_SKIP() << "needs the test display";

        PaintingTest::SetUp();
    }

    WorkbenchFixture fixture;
    Content& content = *fixture.content;

    Content::PluginLoadConfirmComponent* confirmation() const
    {
        auto* window = content.pluginLoadConfirmWindow.get();
        return window != nullptr ? dynamic_cast<Content::PluginLoadConfirmComponent*> (window->getContentComponent())
                                 : nullptr;
    }

    // Shows the confirmation and answers it as the user would, with a button.
    void confirm (Content::PluginSlot slot, int insert, const juce::File& bundle, const juce::String& identifier,
                  bool load = true)
    {
        content.showPluginLoadConfirmation (slot, insert, bundle, identifier);
        ASSERT_NE (confirmation(), nullptr);
        (load ? confirmation()->loadButton : confirmation()->cancelButton).triggerClick();
        ASSERT_TRUE (dispatchMessagesUntil ([this] { return content.pluginLoadConfirmWindow == nullptr; }));
        ASSERT_TRUE (waitForPluginLoadChecks (content));
    }

    Content::PluginEditorChromeComponent* chromeOf (Content::PluginSlot slot) const { return chromeOf (content, slot); }

    static Content::PluginEditorChromeComponent* chromeOf (const Content& workbench, Content::PluginSlot slot = Content::pluginA)
    {
        auto* window = workbench.pluginEditorWindows[(size_t) slot].get();
        return window != nullptr ? dynamic_cast<Content::PluginEditorChromeComponent*> (window->getContentComponent())
                                 : nullptr;
    }

    // A copy of a fixture variant in a folder of its own: a path no test run has seen.
    static juce::File copyNeverTried (FixtureEffectVariant variant, const juce::File& folder)
    {
        const auto copy = folder.getChildFile (fixtureVst3Bundle (variant).getFileName());
        EXPECT_TRUE (fixtureVst3Bundle (variant).copyDirectoryTo (copy));
        return copy;
    }

    // The catalogue's entry of a bundle's one effect, as the menu lists it once scanned.
    static kestrin::plugins::Entry catalogueEntryOf (const juce::File& bundle)
    {
        std::vector<juce::PluginDescription> descriptions;
        juce::String error;
        EXPECT_TRUE (kestrin::plugins::Catalog::inspectBundle (bundle, descriptions, error, {})) << error;
        return descriptions.empty() ? kestrin::plugins::Entry {}
                                    : kestrin::plugins::Entry::makeEntry (bundle, descriptions.front(), juce::File ("~"));
    }

    static kestrin::plugins::Entry lspCompressorEntry()
    {
        for (const auto& description : kestrin::plugins::Catalog::readLv2Bundle (lspBundle()))
            if (description.fileOrIdentifier == kLspCompressorUri)
                return kestrin::plugins::Entry::makeEntry (lspBundle(), description, juce::File ("~"));

        ADD_FAILURE() << "LSP's stereo compressor is not installed";
        return {};
    }
};

} // namespace

TEST_F (AudioDoctorPluginLoadTest, TheFixtureLoadsIntoInsertCAndOpensItsEditor)
{
    content.sourceAssets[Content::wetA] = makeAsset ("wet", 0.1);
    content.outputGainDb[0] = 6.0;
    loadInto (content, Content::pluginB, 0, fixtureVst3Bundle());
    ASSERT_NE (content.primaryHosts[1].editableInstance, nullptr);

    confirm (Content::pluginA, 2, fixtureVst3Bundle(), {});

    const juce::String name = juce::String (kFixtureEffectName) + " (VST3)";
    EXPECT_EQ (fixture.status(), "Plugin A insert C loaded: " + name);
    EXPECT_EQ (content.outputGainDb[0], 0.0);
    EXPECT_EQ (content.sourceAssets[Content::wetA], nullptr);
    // The choice closes the insert list, which would otherwise lie over the status line.
    EXPECT_FALSE (content.insertChainExpanded[0]);
    EXPECT_EQ (content.insertSlotCards[0].rowCount, 0);
    EXPECT_TRUE (content.insertSlotCards[0].rows[2].loaded);
    for (const auto& card : content.insertSlotCards)
        EXPECT_FALSE (card.getBounds().intersects (content.statusLabel.getBounds()));
    EXPECT_EQ (content.pluginSlotLabel.getText(), "Plugins: A " + name + "    B " + name);
    EXPECT_EQ (content.primaryHosts[1].editableInstance, nullptr); // slot B was suspended, still loaded
    EXPECT_TRUE (content.primaryHosts[1].pluginLoaded);
    EXPECT_FALSE (content.primaryHosts[1].savedState.isEmpty());
    EXPECT_EQ (content.primaryHosts[2].editableInstance, nullptr);

    auto* window = content.pluginEditorWindows[0].get();
    ASSERT_NE (window, nullptr);
    EXPECT_EQ (window->getName(), "Plugin A Insert C: " + name);
    auto* chrome = chromeOf (Content::pluginA);
    ASSERT_NE (chrome, nullptr);
    EXPECT_EQ (dynamic_cast<juce::GenericAudioProcessorEditor*> (chrome->editor.get()), nullptr);
    EXPECT_EQ (chrome->getWidth(), kFixtureEditorWidth);
    EXPECT_EQ (chrome->getHeight(), kFixtureEditorHeight + 46);
    EXPECT_EQ (chrome->renderButton.getBounds(), juce::Rectangle<int> (kFixtureEditorWidth - 108, kFixtureEditorHeight + 7, 98, 32));

    // The close button hands the window to the content, which deletes it later.
    window->closeButtonPressed();
    EXPECT_NE (content.pluginEditorWindows[0], nullptr);
    EXPECT_TRUE (dispatchMessagesUntil ([this] { return content.pluginEditorWindows[0] == nullptr; }));
}

TEST_F (AudioDoctorPluginLoadTest, LspCompressorLoadsFromItsCatalogueEntryWithItsOwnUi)
{
    const auto entry = lspCompressorEntry();
    content.handlePluginMenuResult (Content::pluginA, 0, { entry }, 1000);
    ASSERT_NE (confirmation(), nullptr);
    EXPECT_EQ (confirmation()->slotLabel, "A / A");
    EXPECT_EQ (confirmation()->bundle, lspBundle());
    EXPECT_EQ (content.pluginBrowseFolder, lspBundle().getParentDirectory());

    // It names the plug-in that will load and the bundle and folder it comes from, not the
    // bundle alone (which holds every LSP plug-in).
    const auto pluginLine = entry.description.name + " (LV2)";
    const auto sourceLine = "from lsp-plugins.lv2 in " + lspBundle().getParentDirectory().getFullPathName();
    EXPECT_EQ (confirmation()->getPluginLine(), pluginLine);
    EXPECT_EQ (confirmation()->getSourceLine(), sourceLine);
    juce::StringArray drawn;

    for (const auto& text : paintRecordingTexts (*confirmation()).texts)
        drawn.add (text.text);

    // The monospaced line's wide letter spacing reaches the recorder as separate words.
    const auto joined = drawn.joinIntoString ("").removeCharacters (" ");
    EXPECT_TRUE (joined.contains (pluginLine.removeCharacters (" ") + sourceLine.removeCharacters (" ")))
        << drawn.joinIntoString (" | ");
    confirmation()->decide (true);
    ASSERT_TRUE (dispatchMessagesUntil ([this] { return content.pluginEditorWindows[0] != nullptr; })) << fixture.status();

    EXPECT_TRUE (fixture.status().endsWith ("(LV2)")) << fixture.status();
    auto* chrome = chromeOf (Content::pluginA);
    ASSERT_NE (chrome, nullptr);
    EXPECT_EQ (dynamic_cast<juce::GenericAudioProcessorEditor*> (chrome->editor.get()), nullptr);

    // The plug-in draws its own UI in the window: the screen there is not blank. On the bare test
    // display (no window manager) LSP's UI now and then misses the expose of its first mapping
    // and stays unpainted until it is exposed again, so the window is hidden and shown again
    // (as another window passing over it would do) until it draws.
    juce::Image shot;
    bool shown = false;

    for (int attempt = 0; attempt < 6 && ! shown; ++attempt)
    {
        if (attempt > 0)
        {
            auto* window = content.pluginEditorWindows[0].get();
            ASSERT_NE (window, nullptr);
            window->setVisible (false);
            dispatchMessagesUntil ([] { return false; }, 100);
            window->setVisible (true);
        }

        shown = dispatchMessagesUntil ([&]
                                       {
                                           shot = grabScreen (chromeOf (Content::pluginA)->editor->getScreenBounds().reduced (4));
                                           return countDistinctColours (shot) > 20;
                                       },
                                       10000);
    }

    EXPECT_TRUE (shown) << countDistinctColours (shot) << " colours";
    saveArtefact (shot, "workbench_lsp_compressor_editor");

}

TEST_F (AudioDoctorPluginLoadTest, RenderRendersWhatThePlugInsOwnUiShows)
{
    const auto gain = juce::Decibels::decibelsToGain (kUiWriteGainUiDb);

    struct Case
    {
        const char* name;
        std::function<juce::Button& (Content&)> button;
    };

    const Case cases[] = {
        { "the editor window's Render", [] (Content& c) -> juce::Button& { return chromeOf (c)->renderButton; } },
        { "the slot's R", [] (Content& c) -> juce::Button& { return c.renderButtons[0]; } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        WorkbenchFixture workbench;
        auto& fresh = *workbench.content;
        fresh.sourceAssets[Content::dryA] = makeAsset ("dry", 0.2);
        ASSERT_TRUE (loadInto (fresh, Content::pluginA, 0, fixtureUiWriteGainBundle()));

        // Its UI turns the gain from 0 to +6 dB as it opens; the render is clicked right after.
        fresh.showPluginEditor (Content::pluginA, 0);
        ASSERT_NE (chromeOf (fresh), nullptr) << workbench.status();
        c.button (fresh).triggerClick();
        ASSERT_TRUE (dispatchMessagesUntil ([&fresh] { return fresh.wetRendered[0] && ! fresh.renderInProgress.load(); }))
            << workbench.status();

        const auto& dry = fresh.sourceAssets[Content::dryA]->buffer;
        const auto& wet = fresh.sourceAssets[Content::wetA]->buffer;
        float largest = 0.0f;

        for (int channel = 0; channel < 2; ++channel)
            for (int i = 0; i < dry.getNumSamples(); ++i)
                largest = juce::jmax (largest, std::abs (wet.getSample (channel, i) - gain * dry.getSample (channel, i)));

        EXPECT_LT (largest, 1.0e-6f);
    }
}

// How many calls reached the UI of the UI variants for a UI that was not open (UiWriteGain.h),
// read from its library, which stays loaded from the first question on.
int countStrayUiVariantsCalls()
{
    static auto* const library = ::dlopen (
        fixtureUiVariantsBundle().getChildFile ("OrbantisUiVariantsUi.so").getFullPathName().toRawUTF8(), RTLD_NOW);
    auto* const count = library != nullptr ? reinterpret_cast<int (*)()> (::dlsym (library, kUiVariantsStrayCallsSymbol))
                                           : nullptr;
    return count != nullptr ? count() : -1;
}

// One UI for two plug-ins of one bundle, described after 150 others by its library: it opens
// for "#stereo" only when it is handed that URI in full, and never for "#refused", whose editor
// falls back to the generic one with a word why. No call reaches a UI that is not open: not
// the one that did not open, nor one closed at once, while the values its editor sent it as it
// opened still wait to be handed over.
TEST_F (AudioDoctorPluginLoadTest, APlugInsOwnUiGetsItsFullUriAndOneThatIsNotOpenIsNeverCalled)
{
    ASSERT_EQ (countStrayUiVariantsCalls(), 0);
    const auto gain = juce::Decibels::decibelsToGain (kUiWriteGainUiDb);
    content.sourceAssets[Content::dryA] = makeAsset ("dry", 0.2);
    ASSERT_TRUE (loadInto (content, Content::pluginA, 0, fixtureUiVariantsBundle(), kUiVariantsStereoUri));
    content.showPluginEditor (Content::pluginA, 0);
    ASSERT_NE (chromeOf (Content::pluginA), nullptr) << fixture.status();
    EXPECT_EQ (dynamic_cast<juce::GenericAudioProcessorEditor*> (chromeOf (Content::pluginA)->editor.get()), nullptr);
    EXPECT_EQ (fixture.status(), "Editing Plugin A insert A: " + juce::String (kUiVariantsStereoName) + " (LV2)");

    // Its idle runs with the window open; what it wrote as it opened is rendered.
    dispatchMessagesUntil ([] { return false; }, 500);
    chromeOf (Content::pluginA)->renderButton.triggerClick();
    ASSERT_TRUE (dispatchMessagesUntil ([this] { return content.wetRendered[0] && ! content.renderInProgress.load(); }))
        << fixture.status();
    const auto& dry = content.sourceAssets[Content::dryA]->buffer;
    const auto& wet = content.sourceAssets[Content::wetA]->buffer;
    ASSERT_GE (wet.getNumSamples(), dry.getNumSamples());

    for (int i = 0; i < dry.getNumSamples(); i += 97)
        ASSERT_NEAR (wet.getSample (0, i), gain * dry.getSample (0, i), 1.0e-6f) << i;
    content.closePluginEditorWindow (Content::pluginA);

    for (int round = 0; round < 3; ++round)
    {
        content.showPluginEditor (Content::pluginA, 0);
        ASSERT_NE (chromeOf (Content::pluginA), nullptr) << fixture.status();
        content.closePluginEditorWindow (Content::pluginA);
    }

    dispatchMessagesUntil ([] { return false; }, 500);
    EXPECT_EQ (countStrayUiVariantsCalls(), 0);

    ASSERT_TRUE (loadInto (content, Content::pluginB, 0, fixtureUiVariantsBundle(), kUiVariantsRefusedUri));
    content.showPluginEditor (Content::pluginB, 0);
    ASSERT_NE (chromeOf (Content::pluginB), nullptr) << fixture.status();
    EXPECT_NE (dynamic_cast<juce::GenericAudioProcessorEditor*> (chromeOf (Content::pluginB)->editor.get()), nullptr);
    EXPECT_TRUE (fixture.status().endsWith (". Its own editor could not be opened; the generic editor is shown."))
        << fixture.status();
    dispatchMessagesUntil ([] { return false; }, 500);
    content.closePluginEditorWindow (Content::pluginB);
    EXPECT_EQ (countStrayUiVariantsCalls(), 0);
}

// LSP's makeup is a gain factor from 0.001 to 1000 on a logarithmic knob: +2.1 dB set in its own
// editor moves the framework's linear normalised value by 0.0003 only, which passed for no
// change. A change of a port the plug-in reads on a logarithmic scale is measured on that scale:
// listed, in the saved project too, with the value its editor shows; a move of 0.01 dB is not.
// The input gain's scale starts at 0.
TEST_F (AudioDoctorPluginLoadTest, AChangeOfALogarithmicPortIsMeasuredOnItsOwnScale)
{
    ASSERT_TRUE (loadInto (content, Content::pluginA, 0, lspBundle(), kLspCompressorUri));
    auto* host = content.getOrCreateHostForInsert (Content::pluginA, 0);
    ASSERT_NE (host->editableInstance, nullptr);
    std::map<juce::String, juce::AudioProcessorParameter*> byName;

    for (auto* parameter : host->editableInstance->getParameters())
        byName[parameter->getName (256)] = parameter;

    ASSERT_TRUE (byName.count ("Makeup gain") == 1 && byName.count ("Input gain") == 1);

    struct Case
    {
        const char* what;
        float makeupDb, inputDb;
        juce::StringArray listed; // name = value, as the project lists them
    };

    const Case cases[] = {
        { "makeup +2.12 dB", 2.12f, 0.0f, { "MAKEUP GAIN = 2.1 dB" } },
        { "makeup +0.01 dB", 0.01f, 0.0f, {} },
        { "input +2 dB on a scale from 0", 0.0f, 2.0f, { "INPUT GAIN = 2.0 dB" } },
        { "both at their defaults", 0.0f, 0.0f, {} },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);

        // Where the plug-in's own editor leaves them: its port writes reach the framework's
        // parameters, 0.001 … 1000 and 0 … 1000 spread linearly.
        byName["Makeup gain"]->setValueNotifyingHost ((juce::Decibels::decibelsToGain (c.makeupDb) - 0.001f) / (1000.0f - 0.001f));
        byName["Input gain"]->setValueNotifyingHost (juce::Decibels::decibelsToGain (c.inputDb) / 1000.0f);

        const auto snapshot = content.makeProjectPluginSnapshot (Content::pluginA);
        juce::StringArray listed;

        for (const auto& row : *snapshot["changedParameters"].getArray())
            listed.add (row["name"].toString() + " = " + row["displayValue"].toString());

        EXPECT_EQ (listed, c.listed);
    }
}

TEST_F (AudioDoctorPluginLoadTest, ParameterRowsCarryThePlugInsUnits)
{
    ASSERT_TRUE (loadInto (content, Content::pluginA, 0, lspBundle(), kLspCompressorUri));
    auto* host = content.getOrCreateHostForInsert (Content::pluginA, 0);
    ASSERT_NE (host->editableInstance, nullptr);

    // The attack threshold is a gain factor: 0.0230001 reads -32.8 dB, as in the plug-in's own UI.
    // The attack time is in milliseconds.
    for (auto* parameter : host->editableInstance->getParameters())
    {
        if (parameter->getName (256) == "Attack threshold")
            parameter->setValueNotifyingHost ((0.0230001f - 0.001f) / (1.0f - 0.001f));
        else if (parameter->getName (256) == "Attack time")
            parameter->setValueNotifyingHost (0.5f);
    }

    host->refreshChangedParameterSnapshot();
    std::map<juce::String, juce::String> shown;

    for (const auto& row : host->changedParameterRows)
        shown[row.name] = row.valueText;

    EXPECT_EQ (shown["ATTACK THRESHOLD"], "-32.8 dB");
    EXPECT_TRUE (shown["ATTACK TIME"].endsWith (" ms")) << shown["ATTACK TIME"];
}

TEST_F (AudioDoctorPluginLoadTest, ABrowsedMultiEffectBundleNeedsTheMenu)
{
    content.handleBrowsedPlugin (Content::pluginB, 0, lspBundle().getChildFile ("manifest.ttl"));
    ASSERT_NE (confirmation(), nullptr);
    confirmation()->decide (true);
    ASSERT_TRUE (dispatchMessagesUntil ([this] { return content.pluginLoadConfirmWindow == nullptr; }));
    ASSERT_TRUE (waitForPluginLoadChecks (content));
    EXPECT_EQ (fixture.status(), "Plugin B insert A load failed: This package contains multiple effects. Select the "
                                 "specific plug-in in the manufacturer menu.");
    EXPECT_FALSE (content.primaryHosts[1].pluginLoaded);
    EXPECT_EQ (content.pluginEditorWindows[1], nullptr);
}

TEST_F (AudioDoctorPluginLoadTest, PlugInsWithoutAUsableEditorGetAWindowAllTheSame)
{
    confirm (Content::pluginA, 0, fixtureVst3Bundle (FixtureEffectVariant::noEditor), {});
    auto* chrome = chromeOf (Content::pluginA);
    ASSERT_NE (chrome, nullptr);
    EXPECT_NE (dynamic_cast<juce::GenericAudioProcessorEditor*> (chrome->editor.get()), nullptr);
    EXPECT_TRUE (content.pluginEditorWindows[0]->getName().startsWith ("Plugin A Insert A: " + juce::String (kFixtureEffectName)));

    confirm (Content::pluginB, 0, fixtureVst3Bundle (FixtureEffectVariant::zeroSizeEditor), {});
    chrome = chromeOf (Content::pluginB);
    ASSERT_NE (chrome, nullptr);
    EXPECT_EQ (chrome->getWidth(), 620);
    EXPECT_EQ (chrome->getHeight(), 406);
    EXPECT_EQ (content.pluginEditorWindows[0], nullptr); // slot A was suspended
}

// Where an editor's window opens on a work area of 1920 x 1050, with a frame of 24 px above and
// 1 px around (its frame's top-left, its content's size): beside the workbench where the display
// has room, else clear of the workbench's toolbar, else covering as little of it as the display
// allows.
TEST (AudioDoctorPluginEditorPlacement, BesideTheWorkbenchElseClearOfItsToolbar)
{
    using Rect = juce::Rectangle<int>;
    const Rect workArea (0, 0, 1920, 1050);
    const juce::BorderSize<int> frame (24, 1, 1, 1);

    // The workbench's window at its default size; its toolbar lies 18 px in and 44 px down.
    const auto workbenchAt = [] (int x, int y) { return Rect (x, y, 1080, 820); };
    const auto toolbarOf = [] (Rect workbench) { return Rect (workbench.getX() + 18, workbench.getY() + 44, 1044, 76); };
    const juce::Point<int> small (620, 406), lspEqualiser (929, 774 + 46);

    const struct
    {
        const char* name;
        Rect workbench;
        juce::Point<int> size;
        Rect expected;
    } cases[] = {
        { "room on the right", workbenchAt (60, 100), small, { 1148, 100, 620, 406 } },
        { "room on the left only", workbenchAt (800, 100), small, { 170, 100, 620, 406 } },
        { "beside, its top kept on the display", workbenchAt (60, -40), small, { 1148, 0, 620, 406 } },
        { "no room beside: under the toolbar", workbenchAt (420, 115), { 929, 600 }, { 495, 243, 929, 600 } },
        { "nor under the toolbar: above the workbench", workbenchAt (420, 700), { 929, 600 }, { 495, 67, 929, 600 } },
        { "no such room, workbench centred: low at the right edge", workbenchAt (420, 115), lspEqualiser,
          { 989, 205, 929, 820 } },
        { "no such room, workbench at the right: the left edge covers less", workbenchAt (800, 115), lspEqualiser,
          { 0, 205, 929, 820 } },
        { "taller than the display: its title bar on it", workbenchAt (420, 115), { 929, 1100 }, { 989, 0, 929, 1100 } },
    };

    for (const auto& c : cases)
    {
        const auto placed = Content::PluginEditorWindow::placeBesideWorkbench (c.size, c.workbench, toolbarOf (c.workbench),
                                                                               workArea, frame);
        EXPECT_EQ (placed, c.expected) << c.name;
    }
}

// Where a tool window opens on the same work area (its frame's top-left, its content's size):
// centred on the display where that leaves the workbench's toolbar free, else where an editor
// goes; a window that draws its own title bar (the load confirmation) has no frame around it.
TEST (AudioDoctorToolWindowPlacement, CentredOnTheDisplayWhereThatLeavesTheToolbarFree)
{
    using Rect = juce::Rectangle<int>;
    const Rect workArea (0, 0, 1920, 1050);
    const juce::BorderSize<int> frame (24, 1, 1, 1), none;
    const auto workbenchAt = [] (int x, int y) { return Rect (x, y, 1080, 820); };
    const auto toolbarOf = [] (Rect workbench) { return Rect (workbench.getX() + 18, workbench.getY() + 44, 1044, 76); };
    const juce::Point<int> bus (960, 560), edit (900, 420), generator (760, 760), confirmation (640, 360);

    const struct
    {
        const char* name;
        Rect workbench;
        juce::Point<int> size;
        juce::BorderSize<int> frame;
        Rect expected;
    } cases[] = {
        { "workbench centred, the edit window below its toolbar: centred", workbenchAt (420, 115), edit, frame,
          { 509, 303, 900, 420 } },
        { "workbench centred, the confirmation below its toolbar: centred", workbenchAt (420, 115), confirmation, none,
          { 640, 345, 640, 360 } },
        { "workbench centred, the bus window over its toolbar: under it", workbenchAt (420, 115), bus, frame,
          { 479, 243, 960, 560 } },
        { "workbench centred, the generator over its toolbar: under it", workbenchAt (420, 115), generator, frame,
          { 579, 243, 760, 760 } },
        { "workbench at the bottom right, the bus window: under its toolbar", workbenchAt (840, 230), bus, frame,
          { 899, 358, 960, 560 } },
        { "workbench at the bottom right, the confirmation: on its left", workbenchAt (840, 230), confirmation, none,
          { 192, 230, 640, 360 } },
        { "workbench at the top left: centred", workbenchAt (0, 0), bus, frame, { 479, 233, 960, 560 } },
        { "wider than the display: its top-left on it", workbenchAt (0, 0), { 2000, 600 }, frame, { 0, 213, 2000, 600 } },
    };

    for (const auto& c : cases)
        EXPECT_EQ (Content::ToolWindow::placeClearOfToolbar (c.size, c.workbench, toolbarOf (c.workbench), workArea, c.frame),
                   c.expected)
            << c.name;
}

TEST_F (AudioDoctorPluginLoadTest, DecisionsAreOneShotAndCancelLeavesEverything)
{
    // Load pressed twice: one decision.
    content.showPluginLoadConfirmation (Content::pluginA, 0, fixtureVst3Bundle(), {});
    auto* component = confirmation();
    ASSERT_NE (component, nullptr);
    int decisions = 0;
    component->onDecision = [this, &decisions, original = component->onDecision] (bool accepted)
    {
        ++decisions;
        original (accepted);
    };
    component->loadButton.triggerClick();
    component->loadButton.triggerClick();
    ASSERT_TRUE (dispatchMessagesUntil ([this] { return content.pluginEditorWindows[0] != nullptr; }));
    dispatchMessagesUntil ([] { return false; }, 200);
    EXPECT_EQ (decisions, 1);

    // Cancel: nothing changes.
    const auto status = fixture.status();
    content.sourceAssets[Content::wetB] = makeAsset ("wet", 0.1);
    confirm (Content::pluginB, 1, fixtureVst3Bundle(), {}, false);
    EXPECT_EQ (fixture.status(), status);
    EXPECT_EQ (content.extraInsertHosts[1][0], nullptr);
    EXPECT_NE (content.sourceAssets[Content::wetB], nullptr);

    // A second choice replaces an open confirmation without deciding it.
    content.showPluginLoadConfirmation (Content::pluginB, 1, fixtureVst3Bundle(), {});
    int firstDecisions = 0;
    confirmation()->onDecision = [&firstDecisions] (bool) { ++firstDecisions; };
    content.showPluginLoadConfirmation (Content::pluginC, 3, lspBundle(), kLspCompressorUri);
    ASSERT_NE (confirmation(), nullptr);
    EXPECT_EQ (confirmation()->slotLabel, "C / D");
    confirm (Content::pluginC, 3, lspBundle(), kLspCompressorUri, false);
    EXPECT_EQ (firstDecisions, 0);
}

TEST_F (AudioDoctorPluginLoadTest, AFailedLoadEmptiesTheInsertAndKeepsTheWet)
{
    loadInto (content, Content::pluginA, 0, fixtureVst3Bundle());
    content.sourceAssets[Content::wetA] = makeAsset ("wet", 0.1);
    TemporaryFolder folder;
    const auto broken = folder.getChildFile ("Broken.vst3");
    broken.createDirectory();

    confirm (Content::pluginA, 0, broken, {});
    EXPECT_TRUE (fixture.status().startsWith ("Plugin A insert A load failed: ")) << fixture.status();
    EXPECT_GT (fixture.status().length(), juce::String ("Plugin A insert A load failed: ").length());
    EXPECT_FALSE (content.primaryHosts[0].pluginLoaded);
    EXPECT_NE (content.sourceAssets[Content::wetA], nullptr);
    EXPECT_EQ (content.pluginSlotLabel.getText(), "Plugins: none");

    // During a render a load is refused without a word.
    content.renderInProgress = true;
    const auto status = fixture.status();
    confirm (Content::pluginA, 0, fixtureVst3Bundle(), {});
    EXPECT_FALSE (content.primaryHosts[0].pluginLoaded);
    EXPECT_EQ (fixture.status(), status);
    content.renderInProgress = false;
}

TEST_F (AudioDoctorPluginLoadTest, APluginThatCrashesInItsTestRunIsRefusedAndTheWorkbenchCarriesOn)
{
    // Prepared in this process it would end it; its test run in a child crashes instead.
    loadInto (content, Content::pluginA, 0, fixtureVst3Bundle());
    content.sourceAssets[Content::wetA] = makeAsset ("wet", 0.1);

    for (int attempt = 0; attempt < 2; ++attempt)
    {
        confirm (Content::pluginA, 1, fixtureVst3Bundle (FixtureEffectVariant::crashWhenPrepared), {});
        EXPECT_EQ (fixture.status(), juce::String (kFixtureEffectName) + " crashed while loading in a test run (signal "
                                         + juce::String (SIGSEGV) + "); not loaded");
        EXPECT_FALSE (content.isInsertLoaded (Content::pluginA, 1));
    }

    EXPECT_TRUE (content.isInsertLoaded (Content::pluginA, 0));
    EXPECT_NE (content.sourceAssets[Content::wetA], nullptr);
}

// A plug-in that hangs in its first test run, chosen from the catalogue menu: the run goes on
// while the window paints and answers, the status says what is tried and the status line's
// Cancel shows; the refusal then says that it did not answer. Known from then on, it is
// refused at once.
TEST_F (AudioDoctorPluginLoadTest, APlugInThatHangsInItsTestRunLeavesTheWindowPainting)
{
    // Long enough to watch the window while it waits; then the limit is cut short.
    const kestrin::plugins::test::ScopedTrialTimeLimit limit (600000);
    TemporaryFolder plugins;
    const auto bundle = copyNeverTried (FixtureEffectVariant::hangInProcess, plugins.getFolder());
    const auto entry = catalogueEntryOf (bundle);
    content.sourceAssets[Content::dryA] = makeAsset ("dry", 0.1);
    content.updateButtonStates();
    PaintsWhileTesting watch (content);

    content.handlePluginMenuResult (Content::pluginA, 0, { entry }, 1000);
    ASSERT_NE (confirmation(), nullptr);
    confirmation()->decide (true);
    ASSERT_TRUE (dispatchMessagesUntil ([this] { return content.pluginLoadConfirmWindow == nullptr; }));

    const auto name = juce::String (kFixtureEffectName);
    ASSERT_TRUE (content.isWaitingForPluginLoadChecks());
    EXPECT_TRUE (fixture.status().startsWith ("Plugin A insert A: testing " + name + " (VST3) in an isolated run before it loads ("))
        << fixture.status();
    EXPECT_TRUE (content.cancelRenderButton.isVisible() && content.cancelRenderButton.isEnabled());
    EXPECT_FALSE (content.resetButton.isEnabled()); // nothing that uses the hosts starts meanwhile

    // The window paints, and the status counts the seconds, while the child hangs.
    ASSERT_TRUE (dispatchMessagesUntil ([&] { return watch.getPaints() >= 5 && watch.getStatuses().size() >= 2; }, 120000))
        << watch.getPaints() << " paints; " << watch.getStatuses().joinIntoString (" | ");
    EXPECT_TRUE (content.isWaitingForPluginLoadChecks());

    kestrin::plugins::Catalog::setTrialTimeLimit (1);
    ASSERT_TRUE (waitForPluginLoadChecks (content));
    EXPECT_TRUE (fixture.status().startsWith (name + " did not answer within ")) << fixture.status();
    EXPECT_TRUE (fixture.status().endsWith (" s while loading in a test run; not loaded")) << fixture.status();
    EXPECT_FALSE (content.isInsertLoaded (Content::pluginA, 0));
    EXPECT_FALSE (content.cancelRenderButton.isVisible());

    const auto refusal = fixture.status();
    confirm (Content::pluginA, 0, bundle, entry.description.createIdentifierString());
    EXPECT_EQ (fixture.status(), refusal);
}

// A bundle that changed since it was read is read again and its plug-in tried again. Meanwhile
// the status names the plug-in by its name: the one the menu knows it by at once, and, for a
// bundle chosen by its folder, the one read from it once it has been read (until then the only
// name there is, the bundle's).
TEST_F (AudioDoctorPluginLoadTest, ThePlugInOfABundleThatChangedIsTestedUnderItsName)
{
    const kestrin::plugins::test::ScopedTrialTimeLimit limit (600000);  // it hangs until cancelled
    TemporaryFolder plugins;
    const auto bundle = copyNeverTried (FixtureEffectVariant::hangInProcess, plugins.getFolder());
    const auto entry = catalogueEntryOf (bundle);
    const auto tested = "Plugin A insert A: testing " + juce::String (kFixtureEffectName) + " (VST3) in an isolated run";

    struct Case
    {
        const char* what;
        std::function<void()> choose;
        bool namedAtOnce;
    };

    const Case cases[] = {
        { "from the menu", [&] { content.handlePluginMenuResult (Content::pluginA, 0, { entry }, 1000); }, true },
        { "by its folder", [&] { content.showPluginLoadConfirmation (Content::pluginA, 0, bundle, {}); }, false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        ASSERT_TRUE (bundle.getChildFile ("Contents/x86_64-linux/changed").replaceWithText (c.what));
        ASSERT_EQ (kestrin::plugins::Catalog::readCache (bundle).size(), 0u) << "read again";

        c.choose();
        ASSERT_NE (confirmation(), nullptr);
        confirmation()->decide (true);
        ASSERT_TRUE (dispatchMessagesUntil ([this] { return content.isWaitingForPluginLoadChecks(); }));

        if (c.namedAtOnce)
            EXPECT_TRUE (fixture.status().startsWith (tested)) << fixture.status();
        else
            EXPECT_TRUE (fixture.status().startsWith ("Plugin A insert A: testing " + bundle.getFileName() + " in an isolated run"))
                << fixture.status();

        // Once the bundle has been read, while its plug-in hangs in its test run.
        EXPECT_TRUE (dispatchMessagesUntil ([&] { return kestrin::plugins::Catalog::readCache (bundle).size() == 1
                                                         && fixture.status().startsWith (tested); }, 120000))
            << fixture.status();

        content.cancelRenderButton.triggerClick();
        ASSERT_TRUE (waitForPluginLoadChecks (content, 10000));
    }
}

// Cancel stops waiting and changes nothing; a reset, a newer choice or the window closing drop
// a test run still going, whose outcome never arrives.
TEST_F (AudioDoctorPluginLoadTest, WaitingForATestRunEndsWithCancelOrANewerAction)
{
    TemporaryFolder plugins;
    const auto bundle = copyNeverTried (FixtureEffectVariant::hangInProcess, plugins.getFolder());
    const auto identifier = catalogueEntryOf (bundle).description.createIdentifierString();
    ASSERT_TRUE (loadInto (content, Content::pluginA, 0, fixtureVst3Bundle()));
    const auto start = [&]
    {
        content.showPluginLoadConfirmation (Content::pluginA, 0, bundle, identifier);
        confirmation()->decide (true);
        return dispatchMessagesUntil ([this] { return content.isWaitingForPluginLoadChecks(); });
    };

    ASSERT_TRUE (start());
    content.cancelRenderButton.triggerClick();
    ASSERT_TRUE (waitForPluginLoadChecks (content, 10000));
    EXPECT_EQ (fixture.status(), "Plugin A insert A not loaded: its test run was cancelled.");
    EXPECT_TRUE (content.isInsertLoaded (Content::pluginA, 0)); // what it held is kept
    EXPECT_EQ (kestrin::plugins::Catalog::readTrialVerdict (bundle, identifier), kestrin::plugins::Catalog::TrialVerdict::none);

    ASSERT_TRUE (start());
    content.resetAll();
    EXPECT_FALSE (content.isWaitingForPluginLoadChecks());
    EXPECT_TRUE (fixture.status().startsWith ("Reset.")) << fixture.status();

    // A newer choice that needs no test run loads at once; the older one is forgotten.
    ASSERT_TRUE (start());
    confirm (Content::pluginB, 0, fixtureVst3Bundle(), {});
    EXPECT_FALSE (content.isWaitingForPluginLoadChecks());
    EXPECT_TRUE (fixture.status().startsWith ("Plugin B insert A loaded: ")) << fixture.status();
    dispatchMessagesUntil ([] { return false; }, 300);
    EXPECT_TRUE (fixture.status().startsWith ("Plugin B insert A loaded: ")) << fixture.status();

    // The window closes while it waits: the workbench goes at once.
    ASSERT_TRUE (start());
    fixture.content.reset();
    EXPECT_EQ (kestrin::plugins::Catalog::readTrialVerdict (bundle, identifier), kestrin::plugins::Catalog::TrialVerdict::none);
}

TEST_F (AudioDoctorPluginLoadTest, ConfirmationIsDrawnWithItsButtonsAndChineseText)
{
    ASSERT_NE (FallbackTypeface::getCjkTypeface (true), nullptr) << "no CJK font installed";
    content.showPluginLoadConfirmation (Content::pluginA, 2, fixtureVst3Bundle(), {});
    auto* component = confirmation();
    ASSERT_NE (component, nullptr);
    EXPECT_EQ (content.pluginLoadConfirmWindow->getName(), "AUDIO DOCTOR PLUGIN LOAD");
    EXPECT_EQ (component->getBounds().getWidth(), 640);
    EXPECT_EQ (component->getBounds().getHeight(), 360);
    EXPECT_EQ (component->loadButton.getBounds(), juce::Rectangle<int> (490, 282, 116, 40));
    EXPECT_EQ (component->cancelButton.getBounds(), juce::Rectangle<int> (364, 282, 116, 40));
    EXPECT_EQ (component->slotLabel, "A / C");

    const auto image = component->createComponentSnapshot (component->getLocalBounds(), true, 1.0f);
    saveArtefact (image, "workbench_plugin_load_confirmation");

    // The Chinese half of the title line, against the same place with missing-glyph boxes.
    const juce::Rectangle<int> chinese (34, 60, 180, 42);
    auto boxes = makeCanvas (chinese.getWidth(), chinese.getHeight(), juce::Colours::black);
    {
        juce::Graphics g (boxes);
        g.setColour (juce::Colours::white);
        g.setFont (juce::Font (30.0f, juce::Font::bold));
        g.drawText (juce::String::charToString (0x10FFFD).paddedRight (0x10FFFD, 6), boxes.getBounds(),
                    juce::Justification::centredLeft, false);
    }

    int bright = 0, differing = 0;

    for (int y = 0; y < chinese.getHeight(); ++y)
        for (int x = 0; x < chinese.getWidth(); ++x)
        {
            const auto inked = image.getPixelAt (chinese.getX() + x, chinese.getY() + y).getBrightness() > 0.8f;
            bright += inked ? 1 : 0;
            differing += inked != (boxes.getPixelAt (x, y).getBrightness() > 0.8f) ? 1 : 0;
        }

    EXPECT_GT (bright, 400);
    EXPECT_GT (differing, 400);
}
} // namespace orbantis::test
