// Offline renders of the WET sources through real plug-ins: the routed input, single inserts,
// chains, their texts, and the worker's life around the content's.
#include "WorkbenchTestSupport.h"

#include "audio_doctor/engine/TransferAnalysis.h"
#include "audio_doctor/figures/AudioDoctorFigureRenderer.h"
#include "audio_doctor/workbench/AudioDoctorBusRouting.h"
#include "support/ScopedRenderChild.h"

#include <cmath>
#include <thread>

namespace orbantis::test
{
namespace
{
using audio_doctor::kTracedEffectGainIndex;
using audio_doctor::kTracedEffectLatencyIndex;

const juce::String kFixtureName (kFixtureEffectName);

// A 10 ms timer on the message thread, counting its ticks.
struct TickCounter : juce::Timer
{
    std::atomic<int> ticks { 0 };
    void timerCallback() override { ++ticks; }
};

float maxDifference (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b, int samples, float scale)
{
    float largest = 0.0f;

    for (int channel = 0; channel < 2; ++channel)
        for (int i = 0; i < samples; ++i)
            largest = juce::jmax (largest, std::abs (a.getSample (channel, i) - scale * b.getSample (channel, i)));

    return largest;
}
} // namespace

TEST (AudioDoctorRender, RenderInputsFromTheRoutedDrySources)
{
    WorkbenchFixture fixture;
    auto& content = *fixture.content;
    juce::String error;

    // Routed from A and B, only A loaded: a copy of DRY A, while the label names both.
    content.sourceAssets[Content::dryA] = makeAsset ("kick", 0.1);
    content.renderRoutes[0] = { true, true, false };
    auto input = content.makeRenderInputAsset (Content::pluginA, error);
    ASSERT_NE (input, nullptr);
    EXPECT_EQ (input->name, "kick");
    EXPECT_EQ (content.renderInputLabel (Content::pluginA), "DRY A+DRY B");

    // DRY A (3 s) and DRY C (5 s) mixed for slot B.
    content.sourceAssets[Content::dryA] = makeConstantAsset ("a", 3 * 48000, 0.4f);
    content.sourceAssets[Content::dryC] = makeConstantAsset ("c", 5 * 48000, 0.2f);
    content.renderRoutes[1] = { true, false, true };
    content.mixedRouting = true;
    input = content.makeRenderInputAsset (Content::pluginB, error);
    ASSERT_NE (input, nullptr);
    EXPECT_EQ (input->name, "Plugin B input DRY A+DRY C");
    EXPECT_EQ (input->sourcePath, "mixed:DRY A+DRY C");
    EXPECT_EQ (input->buffer.getNumSamples(), 5 * 48000);
    EXPECT_EQ (input->buffer.getNumChannels(), 2);
    EXPECT_FLOAT_EQ (input->buffer.getSample (1, 3 * 48000 - 1), 0.3f);
    EXPECT_FLOAT_EQ (input->buffer.getSample (0, 3 * 48000), 0.1f);
    EXPECT_TRUE (input->analysisSummary.durationSeconds > 4.9);

    // Rates more than 1 Hz apart cannot be mixed; half a hertz apart can.
    content.sourceAssets[Content::dryC] = makeConstantAsset ("c", 4410, 0.2f, 44100.0);
    EXPECT_EQ (content.makeRenderInputAsset (Content::pluginB, error), nullptr);
    EXPECT_EQ (error, "Multi-input render currently requires matching sample rates.");
    content.sourceAssets[Content::dryC] = makeConstantAsset ("c", 4800, 0.2f, 48000.5);
    EXPECT_NE (content.makeRenderInputAsset (Content::pluginB, error), nullptr);

    // No route at all.
    content.renderRoutes[2] = { false, false, false };
    EXPECT_EQ (content.renderInputLabel (Content::pluginC), "none");
    content.renderWetWithPlugin (Content::pluginC, 0);
    EXPECT_EQ (fixture.status(), "Load at least one routed DRY source before Render C.");
}

TEST (AudioDoctorRender, TheFixtureRendersWetAWithGainAndLatencyCompensated)
{
    WorkbenchFixture fixture;
    auto& content = *fixture.content;
    content.sourceAssets[Content::dryA] = makeAsset ("dry", 0.5);
    ASSERT_TRUE (loadInto (content, Content::pluginA, 0, fixtureVst3Bundle()));
    setFixtureParameter (content.primaryHosts[0], kTracedEffectLatencyIndex, 64.0f);
    content.outputGainDb[0] = -3.0;
    content.updateButtonStates();

    content.renderWetWithPlugin (Content::pluginA, 0);
    EXPECT_EQ (fixture.status(), "Rendering Plugin A insert A from DRY A...");
    EXPECT_FALSE (content.loadDryButton.isEnabled());
    EXPECT_FALSE (content.insertSlotCards[0].renderEnabled);
    ASSERT_TRUE (waitForRender (content));

    EXPECT_EQ (fixture.status(), "Rendered Wet A from DRY A: " + kFixtureName
                                     + " | output gain -3.0 dB | latency compensated 64 samples");
    const auto* wet = content.sourceAssets[Content::wetA].get();
    ASSERT_NE (wet, nullptr);
    const auto& dry = content.sourceAssets[Content::dryA]->buffer;
    EXPECT_EQ (wet->buffer.getNumSamples(), dry.getNumSamples() + 2 * 48000); // the 2 s fallback tail
    // Aligned, the wet holds every sample of the dry: the render ran its latency past the end.
    EXPECT_LT (maxDifference (wet->buffer, dry, dry.getNumSamples(), (float) std::pow (10.0, -3.0 / 20.0)), 1.0e-6f);
    EXPECT_EQ (wet->name, "dry -> " + kFixtureName);
    EXPECT_EQ (content.wetLatencySamples[0], 64);
    EXPECT_DOUBLE_EQ (content.wetTailSeconds[0], 2.0);
    EXPECT_EQ (content.renderedDescriptions[0].name, kFixtureName);
    EXPECT_TRUE (content.wetRendered[0]);
    ASSERT_NE (content.renderReferenceAssets[0], nullptr);
    EXPECT_EQ (content.renderReferenceAssets[0]->buffer.getNumSamples(), dry.getNumSamples());
    EXPECT_FALSE (wet->groupDelay.empty());
    EXPECT_TRUE (content.loadDryButton.isEnabled() && content.renderButtons[0].isEnabled());
}

TEST (AudioDoctorRender, AUnityGainShowsNoAttenuationAnywhere)
{
    WorkbenchFixture fixture;
    auto& content = *fixture.content;
    auto dry = std::make_unique<Asset>();
    dry->name = "speech";
    dry->buffer = makeSpeechLike (2, 20 * 48000, 34);
    orbantis::audio_doctor::refreshAnalysis (*dry);
    content.sourceAssets[Content::dryA] = std::move (dry);

    // eg-amp at its default gain of 0 dB, with the workbench's own tail: a null test gives silence.
    ASSERT_TRUE (loadInto (content, Content::pluginA, 0, juce::File ("/usr/lib/lv2/eg-amp.lv2")));
    content.renderWetWithPlugin (Content::pluginA, 0);
    ASSERT_TRUE (waitForRender (content));

    const auto* wet = content.sourceAssets[Content::wetA].get();
    const auto* reference = content.getRenderReferenceAsset (Content::pluginA);
    ASSERT_NE (wet, nullptr);
    ASSERT_NE (reference, nullptr);
    ASSERT_GT (wet->buffer.getNumSamples(), reference->buffer.getNumSamples());

    for (int i = 0; i < reference->buffer.getNumSamples(); ++i)
        ASSERT_EQ (wet->buffer.getSample (0, i), reference->buffer.getSample (0, i)) << i;

    const auto attenuation = orbantis::audio_doctor::computeApparentAttenuationCurve (reference->dynamicsRms, wet->dynamicsRms);
    ASSERT_GT (attenuation.size(), 300u); // the pauses, silent in both, give no points

    for (const auto& point : attenuation)
        ASSERT_NEAR (point.y, 0.0f, 0.1f) << "at " << point.x << " s";

    const auto text = orbantis::audio_doctor::AudioDoctorFigureRenderer::makeApparentAttenuationText (reference, *wet);
    EXPECT_TRUE (text.startsWith ("apparent attenuation max 0.0 dB")) << text;
}

TEST (AudioDoctorRender, TheMessageThreadKeepsRunningDuringARender)
{
    WorkbenchFixture fixture;
    auto& content = *fixture.content;
    content.sourceAssets[Content::dryA] = makeAsset ("dry", 0.2);
    ASSERT_TRUE (loadInto (content, Content::pluginA, 0, fixtureVst3Bundle (FixtureEffectVariant::slow)));

    TickCounter counter;
    counter.startTimer (10);
    content.renderWetWithPlugin (Content::pluginA, 0);
    ASSERT_TRUE (waitForRender (content));
    counter.stopTimer();

    // About 200 blocks of 10 ms each: the timer ran all along.
    EXPECT_GT (counter.ticks.load(), 20);
    EXPECT_TRUE (fixture.status().startsWith ("Rendered Wet A from DRY A: ")) << fixture.status();
}

TEST (AudioDoctorRender, LspCompressorRenders)
{
    WorkbenchFixture fixture;
    auto& content = *fixture.content;
    content.sourceAssets[Content::dryA] = makeAsset ("dry", 0.5);
    ASSERT_TRUE (loadInto (content, Content::pluginA, 0, lspBundle(), kLspCompressorUri));

    content.renderWetWithPlugin (Content::pluginA, 0);
    ASSERT_TRUE (waitForRender (content));
    EXPECT_TRUE (fixture.status().startsWith ("Rendered Wet A from DRY A: " + content.primaryHosts[0].loadedDescription.name))
        << fixture.status();
    ASSERT_NE (content.sourceAssets[Content::wetA], nullptr);
    EXPECT_GE (content.sourceAssets[Content::wetA]->buffer.getNumSamples(), 24000);
}

// Debian's SWH delays and filters, which the framework's host made crash the workbench in
// their first prepare: each loads, renders and goes again with the workbench still there.
TEST (AudioDoctorRender, SwhDelaysAndFiltersLoadRenderAndGo)
{
    WorkbenchFixture fixture;
    auto& content = *fixture.content;

    for (const auto& [bundle, uri] : { std::pair { "allpass-swh.lv2", "http://plugin.org.uk/swh-plugins/allpass_c" },
                                       std::pair { "comb-swh.lv2", "http://plugin.org.uk/swh-plugins/comb_c" },
                                       std::pair { "delay-swh.lv2", "http://plugin.org.uk/swh-plugins/delay_c" },
                                       std::pair { "butterworth-swh.lv2", "http://plugin.org.uk/swh-plugins/butthigh_iir" } })
    {
        SCOPED_TRACE (uri);
        content.sourceAssets[Content::dryA] = makeAsset ("dry", 0.5);
        ASSERT_TRUE (loadInto (content, Content::pluginA, 0, juce::File ("/usr/lib/lv2").getChildFile (bundle), uri));

        content.renderWetWithPlugin (Content::pluginA, 0);
        ASSERT_TRUE (waitForRender (content));
        EXPECT_TRUE (fixture.status().startsWith ("Rendered Wet A from DRY A: " + content.primaryHosts[0].loadedDescription.name))
            << fixture.status();
        ASSERT_NE (content.sourceAssets[Content::wetA], nullptr);
        EXPECT_GT (content.sourceAssets[Content::wetA]->buffer.getMagnitude (0, 24000), 0.01f);

        content.resetAll();
        EXPECT_FALSE (content.primaryHosts[0].pluginLoaded);
    }
}

TEST (AudioDoctorRender, ChainsRenderTheirActiveInsertsInOrder)
{
    WorkbenchFixture fixture;
    auto& content = *fixture.content;
    content.sourceAssets[Content::dryA] = makeAsset ("dry", 0.5);

    // Nothing loaded, then everything bypassed.
    content.renderWetWithPluginChain (Content::pluginA);
    EXPECT_EQ (fixture.status(), "Load at least one insert before chain render A.");
    ASSERT_TRUE (loadInto (content, Content::pluginA, 0, fixtureVst3Bundle()));
    ASSERT_TRUE (loadInto (content, Content::pluginA, 2, fixtureVst3Bundle()));
    content.insertBypassed[0][0] = content.insertBypassed[0][2] = true;
    content.renderWetWithPluginChain (Content::pluginA);
    EXPECT_EQ (fixture.status(), "Un-bypass at least one insert before chain render A.");
    content.insertBypassed[0][0] = content.insertBypassed[0][2] = false;

    setFixtureParameter (content.primaryHosts[0], kTracedEffectLatencyIndex, 64.0f);
    setFixtureParameter (*content.extraInsertHosts[0][1], kTracedEffectLatencyIndex, 128.0f);
    setFixtureParameter (*content.extraInsertHosts[0][1], kTracedEffectGainIndex, 0.5f);

    content.renderWetWithPluginChain (Content::pluginA);
    EXPECT_EQ (fixture.status(), "Rendering Plugin A chain MIX2 from DRY A...");
    ASSERT_TRUE (waitForRender (content));
    EXPECT_EQ (fixture.status(), "Rendered Wet A chain from DRY A: MIX2 | latency compensated 192 samples");

    const auto& description = content.renderedDescriptions[0];
    EXPECT_EQ (description.name, "MIX2");
    EXPECT_EQ (description.pluginFormatName, "FX Chain");
    EXPECT_EQ (description.manufacturerName, "ORBANTIS");
    EXPECT_TRUE (content.wetFromChain[0]);
    EXPECT_EQ (content.wetChainInsertCount[0], 2);
    EXPECT_EQ (content.wetLatencySamples[0], 192);
    EXPECT_EQ (content.pluginSlotLabel.getText(), "Plugins: A MIX2");

    const auto* wet = content.sourceAssets[Content::wetA].get();
    ASSERT_NE (wet, nullptr);
    EXPECT_EQ (wet->name, "dry -> MIX2");
    const auto& dry = content.sourceAssets[Content::dryA]->buffer;
    EXPECT_LT (maxDifference (wet->buffer, dry, dry.getNumSamples() - 192, 0.5f), 1.0e-6f);

    // One tail for the chain (each insert's fallback is 2 s), not one per insert.
    EXPECT_EQ (wet->buffer.getNumSamples(), dry.getNumSamples() + 2 * 48000);
    EXPECT_DOUBLE_EQ (content.wetTailSeconds[0], 2.0);
}

TEST (AudioDoctorRender, AChainStepThatFailsLeavesTheWetAsItWas)
{
    WorkbenchFixture fixture;
    auto& content = *fixture.content;
    content.sourceAssets[Content::dryA] = makeAsset ("dry", 0.2);
    content.sourceAssets[Content::wetA] = makeAsset ("earlier wet", 0.2);
    const auto* earlier = content.sourceAssets[Content::wetA].get();

    // Insert C's bundle (a copy of the LV2 build, whose library is opened anew for every
    // instance) disappears after it was loaded.
    TemporaryFolder folder;
    const auto copy = folder.getChildFile ("copy/" + fixtureLv2Bundle().getFileName());
    copy.getParentDirectory().createDirectory();
    ASSERT_TRUE (fixtureLv2Bundle().copyDirectoryTo (copy));
    ASSERT_TRUE (loadInto (content, Content::pluginA, 0, fixtureVst3Bundle()));
    ASSERT_TRUE (loadInto (content, Content::pluginA, 2, copy));
    content.suspendPluginSlot (Content::pluginA); // the live instances go; the states stay
    dispatchMessagesUntil ([] { return false; }, 300);
    ASSERT_TRUE (copy.deleteRecursively());

    content.renderWetWithPluginChain (Content::pluginA);
    ASSERT_TRUE (waitForRender (content));
    EXPECT_TRUE (fixture.status().startsWith ("Insert C " + kFixtureName + ": ")) << fixture.status();
    EXPECT_GT (fixture.status().length(), ("Insert C " + kFixtureName + ": ").length());
    EXPECT_EQ (content.sourceAssets[Content::wetA].get(), earlier);
    EXPECT_FALSE (content.wetRendered[0]);
}

TEST (AudioDoctorRender, OutputGainAndTailRules)
{
    struct GainCase
    {
        double gain;
        const char* text;
    };

    for (const auto& c : std::vector<GainCase> { { 3.0, "+3.0 dB" }, { -1.5, "-1.5 dB" }, { 0.0, "0.0 dB" },
                                                 { 30.0, "+24.0 dB" }, { -99.0, "-24.0 dB" },
                                                 { std::nan (""), "0.0 dB" }, { -INFINITY, "0.0 dB" } })
        EXPECT_EQ (Content::formatOutputGainDb (c.gain), c.text) << c.gain;

    struct TailCase
    {
        const char* name;
        const char* manufacturer;
        double tail;
    };

    for (const auto& c : std::vector<TailCase> { { "Shimmer Verb", "", 8.0 }, { "Plate", "Deep Space Audio", 8.0 },
                                                 { "Granular Cloud", "", 8.0 }, { "Tape ECHO", "", 8.0 },
                                                 { "Compressor", "Acme", 2.0 } })
    {
        juce::PluginDescription description;
        description.name = c.name;
        description.manufacturerName = c.manufacturer;
        EXPECT_EQ (Content::uiFallbackTailSecondsFor (description), c.tail) << c.name;
    }

    // A completion applies the clamped gain; a gain below 0.001 dB is not applied nor named.
    for (const auto& [gain, scale, text] : std::vector<std::tuple<double, float, juce::String>> {
             { 30.0, (float) std::pow (10.0, 24.0 / 20.0), " | output gain +24.0 dB" }, { 0.0004, 1.0f, "" } })
    {
        WorkbenchFixture fixture;
        auto& content = *fixture.content;
        content.renderInProgress = true;
        audio_doctor::OfflineRenderResult result;
        result.asset = *makeConstantAsset ("wet", 100, 0.1f);
        result.description.name = "Room";
        result.latencySamples = 0;
        content.completeSingleRender (Content::pluginB, "DRY A", *makeConstantAsset ("dry", 100, 0.1f), result, gain);
        EXPECT_EQ (fixture.status(), "Rendered Wet B from DRY A: Room" + text + " | latency compensated 0 samples");
        EXPECT_FLOAT_EQ (content.sourceAssets[Content::wetB]->buffer.getSample (1, 50), 0.1f * scale);
        EXPECT_FALSE (content.renderInProgress.load());
        EXPECT_TRUE (content.sourceAssets[Content::wetB]->groupDelay.empty()); // too short for the transfer analysis
    }
}

TEST (AudioDoctorRender, InsertIndexesPastJCreateNoHost)
{
    WorkbenchFixture fixture;
    auto& content = *fixture.content;
    content.sourceAssets[Content::dryA] = makeAsset ("dry", 0.1);

    content.renderWetWithPlugin (Content::pluginA, 12);
    EXPECT_EQ (fixture.status(), "Choose Plugin A insert 13 before Render.");

    for (const auto& row : content.extraInsertHosts)
        for (const auto& host : row)
            EXPECT_EQ (host, nullptr);

    content.renderWetWithPlugin (Content::pluginA, 3);
    EXPECT_EQ (fixture.status(), "Choose Plugin A insert D before Render.");
    EXPECT_FALSE (content.renderInProgress.load());
}

TEST (AudioDoctorRender, TwentyRendersBackToBack)
{
    WorkbenchFixture fixture;
    auto& content = *fixture.content;
    content.sourceAssets[Content::dryA] = makeAsset ("dry", 0.05);
    ASSERT_TRUE (loadInto (content, Content::pluginA, 0, fixtureVst3Bundle()));

    // Each render starts as soon as the last one's completion has run, while its worker may
    // still be returning.
    for (int render = 0; render < 20; ++render)
    {
        content.renderWetWithPlugin (Content::pluginA, 0);
        ASSERT_TRUE (content.renderInProgress.load()) << fixture.status();
        ASSERT_TRUE (waitForRender (content));
        ASSERT_TRUE (fixture.status().startsWith ("Rendered Wet A")) << fixture.status();
    }
}

// The content destroyed while its worker waits for the message thread (to build the instance)
// or renders, with its tool windows open: the destructor returns, and what arrives later
// changes nothing.
TEST (AudioDoctorRender, DestroyingTheContentDuringARenderReturns)
{
    for (const auto waitForBlocks : { false, true })
    {
        auto fixture = std::make_unique<WorkbenchFixture>();
        auto& content = *fixture->content;
        content.sourceAssets[Content::dryA] = makeAsset ("dry", 5.0);
        ASSERT_TRUE (loadInto (content, Content::pluginA, 0, fixtureVst3Bundle (FixtureEffectVariant::slow)));
        content.openBusRoutingWindow();
        content.openAudioEditWindow (Content::dryA);
        content.showGenerateMenu();
        content.renderWetWithPlugin (Content::pluginA, 0);
        ASSERT_TRUE (content.renderInProgress.load());

        if (waitForBlocks)
            dispatchMessagesUntil ([] { return false; }, 600); // the instance is built, blocks run

        // A close the bus window posted before the content goes finds nothing to close.
        content.busWindow->closeButtonPressed();

        std::atomic<bool> destroyed { false };
        std::thread watchdog ([&destroyed]
                              {
                                  for (int i = 0; i < 1200 && ! destroyed; ++i)
                                      std::this_thread::sleep_for (std::chrono::milliseconds (100));

                                  if (! destroyed)
                                  {
                                      std::fprintf (stderr, "the content's destructor hangs\n");
                                      std::_Exit (1);
                                  }
                              });

        fixture.reset();
        destroyed = true;
        watchdog.join();

        // The abandoned hops, the completion and the posted close arrive now and find nothing to touch.
        dispatchMessagesUntil ([] { return false; }, 500);
    }
}

// Renders in a supervised child: a plug-in that crashes in its render ends only that render,
// with its name and the cause on the status line; one that never returns is cancelled; Save
// and Export work meanwhile; and the workbench renders on afterwards.
TEST (AudioDoctorRender, APlugInThatFailsInItsRenderLeavesTheWorkbenchAndTheProjectAsTheyWere)
{
    const ScopedRenderChild child;
    WorkbenchFixture fixture;
    auto& content = *fixture.content;
    content.fileManagerLauncher = "/bin/true";
    content.sourceAssets[Content::dryA] = makeAsset ("dry", 2.0);
    content.renderRoutes[1] = { true, false, false };
    content.renderRoutes[2] = { true, false, false };
    ASSERT_TRUE (loadInto (content, Content::pluginA, 0, fixtureVst3Bundle()));
    ASSERT_TRUE (loadInto (content, Content::pluginB, 0, fixtureVst3Bundle (FixtureEffectVariant::crashInRun)));
    // Stands for a plug-in that hangs only after more audio than a test run gives it.
    content.primaryHosts[2].trialRunBeforeLoading = false;
    ASSERT_TRUE (loadInto (content, Content::pluginC, 0, fixtureVst3Bundle (FixtureEffectVariant::hangInProcess)));

    content.renderWetWithPlugin (Content::pluginA, 0);
    ASSERT_TRUE (waitForRender (content));
    ASSERT_TRUE (fixture.status().startsWith ("Rendered Wet A from DRY A: " + kFixtureName)) << fixture.status();
    const auto* wetA = content.sourceAssets[Content::wetA].get();
    ASSERT_NE (wetA, nullptr);

    // The crash after a second of audio.
    content.renderWetWithPlugin (Content::pluginB, 0);
    ASSERT_TRUE (waitForRender (content));
    EXPECT_EQ (fixture.status(), kFixtureName + " in slot B crashed while rendering (signal 11); the project is unchanged.");
    EXPECT_EQ (content.sourceAssets[Content::wetA].get(), wetA);
    EXPECT_EQ (content.sourceAssets[Content::wetB], nullptr);
    EXPECT_FALSE (content.wetRendered[1]);
    EXPECT_TRUE (content.loadDryButton.isEnabled());

    // Unbounded memory and a render past its time, each under a small limit, in slot B's
    // second insert (these stand for plug-ins that do so only after more audio than a test run
    // gives them).
    struct Case
    {
        FixtureEffectVariant variant;
        orbantis::audio_doctor::SupervisedRender::Limits limits;
        juce::String status;
    };

    orbantis::audio_doctor::SupervisedRender::Limits smallMemory, quick;
    smallMemory.memoryMegabytes = 256;
    quick.loadingSeconds = 1;
    quick.renderingSeconds = 1;
    quick.renderingSecondsPerAudioSecond = 0;

    for (const auto& item : { Case { FixtureEffectVariant::memoryHungry, smallMemory,
                                     " in slot B insert B used more than 256 MB of memory while rendering; the project is unchanged." },
                              Case { FixtureEffectVariant::hangInProcess, quick,
                                     " in slot B insert B did not finish rendering within 2 s; the project is unchanged." } })
    {
        content.getOrCreateHostForInsert (Content::pluginB, 1)->trialRunBeforeLoading = false;
        ASSERT_TRUE (loadInto (content, Content::pluginB, 1, fixtureVst3Bundle (item.variant)));
        content.renderLimits = item.limits;
        content.renderWetWithPlugin (Content::pluginB, 1);
        ASSERT_TRUE (waitForRender (content));
        EXPECT_EQ (fixture.status(), kFixtureName + item.status);
        EXPECT_EQ (content.sourceAssets[Content::wetB], nullptr);
    }

    content.renderLimits = {};

    // The endless render: Cancel shows, Export and Save work during it, and Cancel ends it.
    EXPECT_FALSE (content.cancelRenderButton.isVisible());
    content.renderWetWithPlugin (Content::pluginC, 0);
    ASSERT_TRUE (content.renderInProgress.load());
    EXPECT_TRUE (content.cancelRenderButton.isVisible() && content.cancelRenderButton.isEnabled());
    EXPECT_FALSE (content.loadDryButton.isEnabled());

    const auto exportMenu = content.makeExportMenu();

    for (juce::PopupMenu::MenuItemIterator item (exportMenu); item.next();)
    {
        if (item.getItem().text.isNotEmpty())
        {
            EXPECT_TRUE (item.getItem().isEnabled) << item.getItem().text;
        }
    }

    const TemporaryFolder saved;
    juce::String error;
    const auto package = saved.getFolder().getChildFile ("during-render.clz");
    EXPECT_TRUE (content.writeProjectPackage (package, error)) << error;
    EXPECT_TRUE (package.isDirectory());
    EXPECT_TRUE (content.renderInProgress.load());

    content.cancelRender();
    ASSERT_TRUE (waitForRender (content));
    EXPECT_EQ (fixture.status(), "Render cancelled; the project is unchanged.");
    EXPECT_FALSE (content.cancelRenderButton.isVisible());
    EXPECT_EQ (content.sourceAssets[Content::wetC], nullptr);
    EXPECT_EQ (content.sourceAssets[Content::wetA].get(), wetA);
    EXPECT_TRUE (content.writeProjectPackage (saved.getFolder().getChildFile ("after-cancel.clz"), error)) << error;

    // And the workbench renders on.
    content.renderWetWithPluginChain (Content::pluginA);
    ASSERT_TRUE (waitForRender (content));
    EXPECT_TRUE (fixture.status().startsWith ("Rendered Wet A chain from DRY A: " + kFixtureName)) << fixture.status();
}
} // namespace orbantis::test
