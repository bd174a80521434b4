// Loading an effect from a bundle by its identity (through the catalogue's cache, LV2
// metadata and scanner child), and the loaded host's state operations.
#include "CatalogTestSupport.h"
#include "PluginHostTestSupport.h"
#include "support/DispatchMessages.h"
#include "support/ScopedFullFilesystem.h"
#include "audio_doctor/plugins/TracedEffectParameters.h"

#include <gtest/gtest.h>

#include <csignal>
#include <optional>
#include <thread>

#include <dlfcn.h>

namespace orbantis::test
{
namespace
{
using audio_doctor::HostBusConfiguration;
using kestrin::plugins::Catalog;
using kestrin::plugins::test::copyBundle;
using kestrin::plugins::test::makeFakeVst3Bundle;
using kestrin::plugins::test::ScopedCacheFolder;
using kestrin::plugins::test::ScopedMissingScanner;
using kestrin::plugins::test::ScopedEnvironment;

// A valid cache entry for the bundle as it is now, listing the given descriptions.
void writeCacheEntry (const juce::File& bundle, const std::vector<juce::PluginDescription>& descriptions,
                      const juce::String& error = {})
{
    juce::XmlElement root ("KESTRIN_PLUGIN_BUNDLE");
    root.setAttribute ("schema", Catalog::cacheSchema);
    root.setAttribute ("path", bundle.getFullPathName());
    root.setAttribute ("stamp", Catalog::stamp (bundle));
    root.setAttribute ("error", error);

    for (const auto& description : descriptions)
        root.addChildElement (description.createXml().release());

    Catalog::cacheFile (bundle).getParentDirectory().createDirectory();
    ASSERT_TRUE (root.writeTo (Catalog::cacheFile (bundle)));
}

// Every load here reads and writes a private catalogue cache.
class PluginHostLoadTest : public ::testing::Test
{
protected:
    TemporaryFolder temp;
    ScopedCacheFolder cache { temp.getChildFile ("cache") };

    // A copy of the standard fixture (in a folder of its own: a VST3 module carries its
    // bundle's name) whose cache entry lists its description, changed.
    juce::File cachedFixtureCopy (const juce::String& folder, const std::function<void (juce::PluginDescription&)>& change)
    {
        const auto bundle = copyBundle (fixtureVst3Bundle(), temp.getChildFile (folder));
        juce::VST3PluginFormat format;
        juce::OwnedArray<juce::PluginDescription> found;
        format.findAllTypesForFile (found, bundle.getFullPathName());
        EXPECT_EQ (found.size(), 1);
        auto description = *found[0];
        change (description);
        writeCacheEntry (bundle, { description });
        return bundle;
    }
};

// Whether the shared library is loaded in this process (looked up without loading it).
bool isLoaded (const juce::File& library)
{
    auto* handle = ::dlopen (library.getFullPathName().toRawUTF8(), RTLD_NOW | RTLD_NOLOAD);

    if (handle != nullptr)
        ::dlclose (handle);

    return handle != nullptr;
}

TEST_F (PluginHostLoadTest, EffectsLoadUnderTheirNameAndFormat)
{
    struct Case
    {
        juce::File bundle;
        juce::String identifier;
        juce::String name;
    };

    const std::vector<Case> cases {
        { fixtureVst3Bundle(), {}, "Orbantis Fixture Effect (VST3)" },
        { fixtureLv2Bundle(), {}, "Orbantis Fixture Effect (LV2)" },
        { juce::File ("/usr/lib/lv2/eg-amp.lv2"), {}, "Simple Amplifier (LV2)" },
        { juce::File ("/usr/lib/lv2/nodelay.lv2"), kNoDelayUri, "No Delay Line (LV2)" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.bundle.getFullPathName());
        PluginHost host;
        juce::String error;

        ASSERT_TRUE (host.loadPluginFromFile (c.bundle, error, nullptr, c.identifier)) << error;
        EXPECT_TRUE (error.isEmpty());
        EXPECT_EQ (host.getCurrentPluginName(), c.name);
        EXPECT_TRUE (host.pluginLoaded);
        EXPECT_EQ (host.loadedBundlePath, c.bundle.getFullPathName());
        ASSERT_NE (host.editableInstance, nullptr);
        EXPECT_EQ (host.editableInstance->getSampleRate(), 48000.0);
        EXPECT_TRUE (host.savedState.isEmpty());
        EXPECT_FALSE (host.busConfiguration.requested);
    }
}

TEST_F (PluginHostLoadTest, AnLv2EffectOutsideTheStandardFoldersRendersThroughItsHost)
{
    PluginHost host;
    juce::String error;
    ASSERT_TRUE (host.loadPluginFromFile (fixtureLv2Bundle(), error)) << error;

    const auto dry = makeDryAsset (1500);
    const auto result = host.renderOffline (dry, nullptr, 0.0);
    ASSERT_TRUE (result.error.isEmpty()) << result.error;
    EXPECT_TRUE (buffersEqual (result.asset.buffer, dry.buffer));

    // A bare description of it (the workbench path) finds it too while a host lives.
    std::atomic<bool> done { false };
    audio_doctor::OfflineRenderResult fromDescription;
    std::thread worker ([&]
                        {
                            fromDescription = PluginHost::renderOfflineWithMessageThreadPreparedDescription (
                                host.loadedDescription, dry, nullptr, 0.0);
                            done = true;
                        });
    EXPECT_TRUE (dispatchMessagesUntil ([&] { return done.load(); }, 60000));
    worker.join();
    EXPECT_TRUE (fromDescription.error.isEmpty()) << fromDescription.error;
    EXPECT_TRUE (buffersEqual (fromDescription.asset.buffer, dry.buffer));
}

TEST_F (PluginHostLoadTest, FailedLoadsLeaveTheHostEmpty)
{
    const auto emptyCached = makeFakeVst3Bundle (temp.getChildFile ("plugins"), "Empty.vst3");
    writeCacheEntry (emptyCached, {}, "No usable audio effect metadata.");
    const auto foreign = cachedFixtureCopy ("Foreign", [] (auto& d) { d.pluginFormatName = "AudioUnit"; });
    const auto otherIdentity = cachedFixtureCopy ("OtherIdentity", [] (auto& d) { d.uniqueId += 1; });
    const auto aFile = temp.getChildFile ("plain.vst3");
    ASSERT_TRUE (aFile.replaceWithText ("not a bundle"));
    // Declares a plug-in without a name or ports, whose binary is missing.
    const auto brokenLv2 = temp.getChildFile ("plugins/Broken.lv2");
    ASSERT_TRUE (brokenLv2.createDirectory());
    ASSERT_TRUE (brokenLv2.getChildFile ("manifest.ttl").replaceWithText (
        "@prefix lv2: <http://lv2plug.in/ns/lv2core#> .\n@prefix rdfs: <http://www.w3.org/2000/01/rdf-schema#> .\n"
        "<urn:orbantis:test:broken> a lv2:Plugin ; lv2:binary <broken.so> ; rdfs:seeAlso <plugin.ttl> .\n"));
    ASSERT_TRUE (brokenLv2.getChildFile ("plugin.ttl").replaceWithText (
        "@prefix lv2: <http://lv2plug.in/ns/lv2core#> .\n<urn:orbantis:test:broken> a lv2:Plugin .\n"));

    struct Case
    {
        juce::File bundle;
        juce::String identifier;
        juce::String error; // whole text, or its beginning when it ends in "..."
        bool scans = false; // the bundle is not cached: the scanner child runs (for LV2 metadata too)
    };

    const std::vector<Case> cases {
        { juce::File(), {}, "The plug-in package is missing." },
        { temp.getChildFile ("missing.vst3"), {}, "The plug-in package is missing." },
        { aFile, {}, "The plug-in package is missing." },
        { juce::File ("/usr/lib/lv2/nodelay.lv2"), {},
          "This package contains multiple effects. Select the specific plug-in in the manufacturer menu.", true },
        { fixtureVst3Bundle(), "VST3-Somebody Else-0-0",
          "The selected plug-in identity is missing or changed. Rescan the catalogue.", true },
        { emptyCached, {}, "No audio effect found in this package." },
        { foreign, {}, "No compatible plug-in format exists for this plug-in" },
        { otherIdentity, {}, "Loaded plug-in identity does not match the selected catalogue entry. Expected ..." },
        { fixtureVst3Bundle (FixtureEffectVariant::crash), {}, "Isolated scanner returned invalid metadata.", true },
        { brokenLv2, {}, "No usable audio effect metadata.", true },
        // Its ungrouped decks A and B both declare "left" and "right": the framework's LV2
        // host would give every audio port a null buffer.
        { juce::File ("/usr/lib/lv2/xfade.lv2"), {},
          "Plugin has audio ports that the host cannot connect (several ports of one bus share a channel designation).", true },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.bundle.getFullPathName());
        PluginHost host;
        juce::String error;

        // A loaded host first: a failed load must forget it.
        ASSERT_TRUE (host.loadPluginFromFile (fixtureLv2Bundle(), error)) << error;

        // Where no child may start (a valid cache entry), a started one would fail differently.
        std::optional<ScopedMissingScanner> noScanner;

        if (! c.scans)
            noScanner.emplace (temp.getFolder());

        EXPECT_FALSE (host.loadPluginFromFile (c.bundle, error, nullptr, c.identifier));

        if (c.error.endsWith ("..."))
            EXPECT_TRUE (error.startsWith (c.error.dropLastCharacters (3))) << error;
        else
            EXPECT_EQ (error, c.error);

        EXPECT_EQ (host.getCurrentPluginName(), "No plugin loaded");
        EXPECT_FALSE (host.pluginLoaded);
        EXPECT_EQ (host.editableInstance, nullptr);
        EXPECT_TRUE (host.loadedBundlePath.isEmpty());

        juce::MemoryBlock state;
        EXPECT_FALSE (host.captureCurrentState (state, error));
        EXPECT_EQ (error, "No plugin loaded.");
        EXPECT_FALSE (host.ensureEditableInstance (error));
        EXPECT_EQ (error, "No plugin loaded.");
    }
}

TEST_F (PluginHostLoadTest, StateIsCapturedAppliedAndRebuiltIntoTheEditableInstance)
{
    PluginHost host;
    juce::String error;
    ASSERT_TRUE (host.loadPluginFromFile (fixtureVst3Bundle(), error)) << error;
    EXPECT_TRUE (host.changedParameterRows.empty());

    juce::MemoryBlock original;
    ASSERT_TRUE (host.captureCurrentState (original, error));
    EXPECT_FALSE (original.isEmpty());
    EXPECT_EQ (host.savedState, original);

    auto* gain = host.editableInstance->getParameters()[audio_doctor::kTracedEffectGainIndex];
    gain->setValueNotifyingHost (0.125f);
    juce::MemoryBlock changed;
    ASSERT_TRUE (host.captureCurrentState (changed, error));
    EXPECT_NE (changed, original);
    ASSERT_EQ (host.changedParameterRows.size(), 1u);
    EXPECT_EQ (host.changedParameterRows[0].name, "GAIN");
    EXPECT_EQ (host.changedParameterRows[0].id, "param_00");

    ASSERT_TRUE (host.applyState (original, error)) << error;
    EXPECT_FLOAT_EQ (gain->getValue(), 0.25f);
    EXPECT_TRUE (host.changedParameterRows.empty());

    // Without an editable instance the saved state rebuilds it.
    ASSERT_TRUE (host.applyState (changed, error));
    host.editableInstance.reset();
    ASSERT_TRUE (host.ensureEditableInstance (error)) << error;
    EXPECT_FLOAT_EQ (host.editableInstance->getParameters()[audio_doctor::kTracedEffectGainIndex]->getValue(), 0.125f);

    EXPECT_FALSE (host.applyState ({}, error));
    EXPECT_EQ (error, "Plugin state is empty.");
}

TEST_F (PluginHostLoadTest, ABusRequestIsKeptAndAppliedToRebuiltInstances)
{
    HostBusConfiguration request;
    request.requested = true;
    request.enableOutputBusIndices = { 2 };

    PluginHost host;
    juce::String error;
    ASSERT_TRUE (host.loadPluginFromFile (fixtureVst3Bundle (FixtureEffectVariant::threeBus), error, &request)) << error;
    EXPECT_TRUE (host.busConfiguration.requested);
    EXPECT_EQ (host.busConfiguration.enableOutputBusIndices, std::vector<int> { 2 });

    for (int rebuild = 0; rebuild < 2; ++rebuild)
    {
        EXPECT_FALSE (host.editableInstance->getBus (false, 1)->isEnabled());
        EXPECT_TRUE (host.editableInstance->getBus (false, 2)->isEnabled());
        host.editableInstance.reset();
        ASSERT_TRUE (host.ensureEditableInstance (error)) << error;
    }

    host.clearPlugin();
    EXPECT_FALSE (host.busConfiguration.requested);
    EXPECT_FALSE (host.pluginLoaded);
}

TEST_F (PluginHostLoadTest, AHostThatMustSurviveAnyPluginTriesANewOneInAChildFirst)
{
    const auto crashing = fixtureVst3Bundle (FixtureEffectVariant::crashWhenPrepared);
    const auto refusal = juce::String (kFixtureEffectName) + " crashed while loading in a test run (signal "
                       + juce::String (SIGSEGV) + "); not loaded";

    for (const auto& [bundle, expectedError] : { std::pair { fixtureVst3Bundle(), juce::String() }, std::pair { crashing, refusal } })
    {
        SCOPED_TRACE (bundle.getFileName());
        PluginHost host;
        host.trialRunBeforeLoading = true;
        juce::String error;
        EXPECT_EQ (host.loadPluginFromFile (bundle, error), expectedError.isEmpty());
        EXPECT_EQ (error, expectedError);
        EXPECT_EQ (host.pluginLoaded, expectedError.isEmpty());
    }

    // What the test runs showed is known from then on: no child starts for either.
    const ScopedMissingScanner noChildren (temp.getFolder());
    PluginHost host;
    host.trialRunBeforeLoading = true;
    juce::String error;
    EXPECT_FALSE (host.loadPluginFromFile (crashing, error));
    EXPECT_EQ (error, refusal);
    EXPECT_TRUE (host.loadPluginFromFile (fixtureVst3Bundle(), error)) << error;
}

TEST_F (PluginHostLoadTest, ABundleScannedWithoutRoomForTheScanLoadsOnceThereIsRoom)
{
    const auto bundle = copyBundle (juce::File ("/usr/lib/lv2/eg-amp.lv2"), temp.getChildFile ("plugins"));
    PluginHost host;
    juce::String error;

    {
        // Without the right to mount a full file system, a folder that cannot be made does as well.
        const ScopedFullFilesystem full (temp.getChildFile ("tmp"));
        temp.getChildFile ("a-file").replaceWithText ("a file where a folder would have to be");
        const auto folder = full.isMounted() ? full.getFolder() : temp.getChildFile ("a-file/tmp");
        const ScopedEnvironment tmpdir ("TMPDIR", folder.getFullPathName());
        EXPECT_FALSE (host.loadPluginFromFile (bundle, error));
        EXPECT_EQ (error, Catalog::scanEnvironmentError) << full.getProblem();
    }

    // No verdict was kept: the next load, with room again, reads the bundle without a rescan.
    ASSERT_TRUE (host.loadPluginFromFile (bundle, error)) << error;
    EXPECT_EQ (host.getCurrentPluginName(), "Simple Amplifier (LV2)");
}

// A VST3 module stays loaded once its instance is gone (the framework keeps modules for the
// process's life), so that the next instance's editor finds it as it was. An LV2 UI library is
// kept once its UI has run (the desktop test of x42's equaliser opens it after project opens).
TEST_F (PluginHostLoadTest, EditorLibrariesStayLoadedOnceTheirInstanceIsGone)
{
    {
        PluginHost host;
        juce::String error;
        ASSERT_TRUE (host.loadPluginFromFile (fixtureVst3Bundle(), error, nullptr, {})) << error;
        ASSERT_TRUE (isLoaded (fixtureVst3Module()));
    }

    EXPECT_TRUE (isLoaded (fixtureVst3Module()));
}
} // namespace
} // namespace orbantis::test
