/*
 * Compares what the catalogue learns from LV2 metadata with what JUCE's own LV2 format reports,
 * and checks where that metadata is read. One test goes through Catalog::inspectBundle, which
 * needs the scanner child, and then looks at the cache and at this process's memory map. The
 * others call Lv2BundleReader and Catalog::readLv2Bundle directly in this process. Several tests
 * use LV2 bundles installed on the system, so those packages must be present.
 */
#include "CatalogTestSupport.h"

#include "audio_doctor/plugins/Lv2BundleReader.h"
#include "platform/Lv2WorldGate.h"

#include "FixturePlugins.h"

namespace kestrin::plugins::test
{
namespace
{
// True when a file of the folder is mapped into this process (loaded code shows here).
bool isMappedIntoThisProcess (const juce::File& folder)
{
    // Linux lists each mapped file with its full path in /proc/self/maps, so a plain substring
    // search for the folder finds any library loaded from inside it.
    return juce::File ("/proc/self/maps").loadFileAsString().contains (folder.getFullPathName());
}

// What the framework's LV2 format says of a URI after loading the folder that holds it, as
// the plug-in host's loader does for a bundle.
juce::PluginDescription describeByTheFramework (juce::LV2PluginFormat& format, const juce::String& uri)
{
    // The array owns the descriptions and frees them on return, so the first one is copied out. An
    // unknown URI gives a default description, whose empty fields then fail the comparison with
    // ours.
    juce::OwnedArray<juce::PluginDescription> found;
    format.findAllTypesForFile (found, uri);
    return found.isEmpty() ? juce::PluginDescription() : *found.getFirst();
}

// hasSharedContainer is left out of these fields; the caller checks it against the number of
// plug-ins in the bundle.
void expectSameIdentity (const juce::PluginDescription& ours, const juce::PluginDescription& framework)
{
    SCOPED_TRACE (ours.fileOrIdentifier.toStdString());
    EXPECT_EQ (ours.name, framework.name);
    EXPECT_EQ (ours.descriptiveName, framework.descriptiveName);
    EXPECT_EQ (ours.manufacturerName, framework.manufacturerName);
    EXPECT_EQ (ours.pluginFormatName, framework.pluginFormatName);
    EXPECT_EQ (ours.category, framework.category);
    EXPECT_EQ (ours.fileOrIdentifier, framework.fileOrIdentifier);
    EXPECT_EQ (ours.uniqueId, framework.uniqueId);
    EXPECT_EQ (ours.deprecatedUid, framework.deprecatedUid);
    EXPECT_EQ (ours.numInputChannels, framework.numInputChannels);
    EXPECT_EQ (ours.numOutputChannels, framework.numOutputChannels);
    EXPECT_EQ (ours.isInstrument, framework.isInstrument);
    EXPECT_EQ (ours.createIdentifierString(), framework.createIdentifierString());
}

class Lv2BundleReaderTest : public ::testing::Test
{
protected:
    // The order of these members matters: the cache folder is made from temp, so temp must be
    // constructed first, and it is destroyed last.
    TemporaryFolder temp;
    ScopedCacheFolder cache { temp.getChildFile ("cache") };
};

TEST_F (Lv2BundleReaderTest, CopyOfAMultiEffectBundleIsInspectedInTheScannerChildWithoutLoadingItsCodeHere)
{
    const auto bundle = copyBundle (debianLv2Bundle ("nodelay.lv2"), temp.getChildFile ("plugins"));

    // The metadata is read in the child only: without one there is no answer.
    {
        // The replacement lasts for this block only, because the inspection that follows needs a
        // working scanner.
        const ScopedMissingScanner missingScanner (temp.getFolder());
        std::vector<juce::PluginDescription> none;
        juce::String failure;
        EXPECT_FALSE (Catalog::inspectBundle (bundle, none, failure, {}));
        EXPECT_EQ (failure, "Could not start isolated plug-in scanner.");
    }

    std::vector<juce::PluginDescription> effects;
    juce::String error;
    ASSERT_TRUE (Catalog::inspectBundle (bundle, effects, error, {})) << error;
    EXPECT_TRUE (error.isEmpty());

    juce::StringArray uris;
    for (const auto& d : effects)
    {
        uris.add (d.fileOrIdentifier);
        // Three plug-ins come from this one bundle, so each must be marked as sharing its
        // container.
        EXPECT_TRUE (d.hasSharedContainer) << d.fileOrIdentifier;
        EXPECT_EQ (d.pluginFormatName, "LV2");
    }

    EXPECT_EQ (uris, juce::StringArray ({ "http://gareus.org/oss/lv2/nodelay", "http://gareus.org/oss/lv2/nodelay#mega",
                                           "http://gareus.org/oss/lv2/nodelay#micro" }));
    EXPECT_EQ (effects.front().name, "No Delay Line");
    // Meaningful only after the successful inspection above: the effects are known by now, yet no
    // file of the bundle has been mapped here.
    EXPECT_FALSE (isMappedIntoThisProcess (bundle));

    // The outcome is cached as it is.
    bool valid = false;
    // valid starts out false, so a true value can only come from readCache having accepted the
    // stored outcome.
    EXPECT_EQ (Catalog::readCache (bundle, &valid).size(), effects.size());
    EXPECT_TRUE (valid);
}

TEST_F (Lv2BundleReaderTest, DescriptionsEqualTheFrameworksForTheSameUris)
{
    const auto nodelayCopy = copyBundle (debianLv2Bundle ("nodelay.lv2"), temp.getChildFile ("copies"));
    const auto fixture = orbantis::test::fixtureLv2Bundle();

    // The framework's LV2 worlds load only the bundles admitted to them.
    for (const auto& bundle : { nodelayCopy, debianLv2Bundle ("eg-amp.lv2"), debianLv2Bundle ("lsp-plugins.lv2"), fixture })
        orbantis::platform::Lv2WorldGate::admit (bundle);

    juce::LV2PluginFormat format;
    // The lookups further down are by URI and find only what has been loaded, so the parent folder
    // of every compared bundle is searched first. This has to come after the bundles are admitted.
    format.searchPathsForPlugins (juce::FileSearchPath (nodelayCopy.getParentDirectory().getFullPathName()), false, false);
    format.searchPathsForPlugins (juce::FileSearchPath ("/usr/lib/lv2"), false, false);
    format.searchPathsForPlugins (juce::FileSearchPath (fixture.getParentDirectory().getFullPathName()), false, false);

    for (const auto& bundle : { nodelayCopy, debianLv2Bundle ("eg-amp.lv2"), debianLv2Bundle ("lsp-plugins.lv2"), fixture })
    {
        // The same bundle is read twice: all holds every declared plug-in, instruments included,
        // while effects is the list the catalogue would keep. Identity is compared on the full
        // list, so instruments are covered too.
        const auto all = Lv2BundleReader::describePlugins (bundle, Lv2BundleReader::Manifests::declaredOnly);
        const auto effects = Catalog::readLv2Bundle (bundle);
        ASSERT_FALSE (effects.empty()) << bundle.getFullPathName();

        size_t instruments = 0;

        for (const auto& d : all)
        {
            expectSameIdentity (d, describeByTheFramework (format, d.fileOrIdentifier));
            // True for each plug-in of a bundle that declares several, false for a bundle with a
            // single one.
            EXPECT_EQ (d.hasSharedContainer, all.size() > 1);
            instruments += d.isInstrument ? 1 : 0;
        }

        // Instruments are dropped, effects kept in order.
        EXPECT_EQ (effects.size() + instruments, all.size()) << bundle.getFullPathName();

        for (const auto& d : effects)
            EXPECT_FALSE (d.isInstrument) << d.fileOrIdentifier;
    }

    // lsp's set holds samplers and an oscillator: generator classes, hence instruments.
    const auto lsp = Lv2BundleReader::describePlugins (debianLv2Bundle ("lsp-plugins.lv2"),
                                                       Lv2BundleReader::Manifests::declaredOnly);
    // Both conditions must hold for one element, so the check also fails if the sampler is absent
    // from the bundle, not only if it is classed as an effect.
    EXPECT_TRUE (std::any_of (lsp.begin(), lsp.end(), [] (const auto& d)
    {
        return d.fileOrIdentifier == "http://lsp-plug.in/plugins/lv2/sampler_mono" && d.isInstrument;
    }));
}

TEST_F (Lv2BundleReaderTest, OtherFoldersGiveNothing)
{
    const auto plain = temp.getChildFile ("plain.lv2");
    plain.createDirectory();
    plain.getChildFile ("readme.txt").create();
    const auto broken = temp.getChildFile ("broken.lv2");
    broken.createDirectory();
    broken.getChildFile ("manifest.ttl").replaceWithText ("this is not turtle <<<");

    // Five ways of not being a readable LV2 bundle: no manifest, a manifest that does not parse, a
    // folder that does not exist, a folder that merely contains bundles, and a VST3 bundle. Each
    // must give an empty list; the parent folder in particular must not yield the effects of the
    // bundles inside it.
    for (const auto& folder : { plain, broken, temp.getChildFile ("missing.lv2"), debianLv2Bundle ("eg-amp.lv2").getParentDirectory(),
                                makeFakeVst3Bundle (temp.getFolder(), "Echo.vst3") })
        EXPECT_TRUE (Catalog::readLv2Bundle (folder).empty()) << folder.getFullPathName();
}
} // namespace
} // namespace kestrin::plugins::test
