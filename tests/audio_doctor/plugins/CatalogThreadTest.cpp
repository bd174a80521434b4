#include "CatalogTestSupport.h"

#include "FixturePlugins.h"
#include "audio_doctor/plugins/PluginLibraryScanner.h"
#include "platform/CrossProcessLock.h"

namespace kestrin::plugins::test
{
namespace
{
using orbantis::test::FixtureEffectVariant;
using orbantis::test::fixtureVst3Bundle;

constexpr const char* kIndexedAll = "Indexed 5/5 packages; 5 effects; 2 unavailable";

juce::StringArray menuLabelsOf (const Catalog& catalog)
{
    juce::StringArray labels;
    for (const auto& entry : catalog.copyEntries())
        labels.add (entry.manufacturer + " / " + entry.menuLabel());
    return labels;
}

// Private plug-in folders: LV2 copies of two Debian bundles (four effects) and a bundle
// whose metadata names no complete plug-in, which goes to the scanner; the VST3 fixture and
// its crash variant.
class CatalogThreadTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        copyBundle (debianLv2Bundle ("eg-amp.lv2"), lv2);
        copyBundle (debianLv2Bundle ("nodelay.lv2"), lv2);
        const auto broken = lv2.getChildFile ("Aaa Broken.lv2");
        broken.createDirectory();
        broken.getChildFile ("manifest.ttl").replaceWithText ("<urn:x> a <http://lv2plug.in/ns/lv2core#Plugin> .");

        copyBundle (fixtureVst3Bundle(), vst3);
        copyBundle (fixtureVst3Bundle (FixtureEffectVariant::crash), vst3);
    }

    juce::Array<juce::File> cacheFiles() const
    {
        juce::Array<juce::File> files;
        for (const auto& bundle : Catalog::bundles (folders))
            files.add (Catalog::cacheFile (bundle));
        return files;
    }

    TemporaryFolder temp;
    juce::File lv2 = temp.getChildFile ("lv2"), vst3 = temp.getChildFile ("vst3");
    juce::Array<juce::File> folders { vst3, lv2 };
    ScopedCacheFolder cache { temp.getChildFile ("cache") };
};

TEST_F (CatalogThreadTest, StatusGoesFromIndexingToIndexedAndCountsUnavailableBundles)
{
    const ScannerScript scanner (temp.getChildFile ("scanner"), true);
    Catalog catalog (folders);
    EXPECT_EQ (catalog.copyStatus(), "Plug-in metadata index will update in the background");

    catalog.ensureStarted();
    catalog.ensureStarted();

    // The first bundle in scan order waits in its scanner child.
    ASSERT_TRUE (waitUntil ([&] { return scanner.starts().size() == 1; }));
    EXPECT_TRUE (scanner.starts()[0].endsWith ("Aaa Broken.lv2"));
    EXPECT_EQ (catalog.copyStatus(), "Indexing plug-ins...");
    EXPECT_TRUE (catalog.copyEntries().empty());

    scanner.open();
    juce::StringArray seen;
    ASSERT_TRUE (waitUntil ([&]
    {
        seen.addIfNotAlreadyThere (catalog.copyStatus());
        return catalog.copyStatus() == kIndexedAll;
    })) << catalog.copyStatus();

    for (const auto& status : seen)
        EXPECT_TRUE (status == "Indexing plug-ins..." || status.startsWith ("Indexed ")) << status;

    const auto expected = linesOf ({ "ORBANTIS / Orbantis Fixture Effect  -  VST3", "Robin Gareus / Mega Delay Line  -  LV2",
                                     "Robin Gareus / Micro Delay Line  -  LV2", "Robin Gareus / No Delay Line  -  LV2",
                                     Entry::undeclaredManufacturer + " / Simple Amplifier  -  LV2" });
    EXPECT_EQ (menuLabelsOf (catalog), expected);

    // The scanner ran for every bundle, the LV2 ones included: no metadata is read here.
    EXPECT_EQ (scanner.starts().size(), 5);

    for (const auto& entry : catalog.copyEntries())
        EXPECT_EQ (entry.location, "System " + entry.format) << entry.bundlePath;
}

TEST_F (CatalogThreadTest, WarmCacheSharedScanAndRescan)
{
    const ScannerScript scanner (temp.getChildFile ("scanner"));
    juce::StringArray firstLabels;

    {
        Catalog first (folders);
        first.ensureStarted();
        ASSERT_TRUE (waitUntil ([&] { return first.copyStatus() == kIndexedAll; })) << first.copyStatus();
        firstLabels = menuLabelsOf (first);
    }

    const auto childrenOfTheFirstScan = scanner.starts().size();
    ASSERT_EQ (childrenOfTheFirstScan, 5);

    // The next start offers the whole warm cache as soon as it is read, not bundle by bundle.
    {
        Catalog warm (folders);
        EXPECT_FALSE (warm.waitForCachedEntries (0));
        warm.ensureStarted();
        ASSERT_TRUE (warm.waitForCachedEntries (kGenerousMilliseconds));
        EXPECT_EQ (menuLabelsOf (warm), firstLabels);
    }

    // While another holder has the lock, the entries come from the cache at once.
    orbantis::platform::CrossProcessLock otherInstance (cache.getFolder().getChildFile (Catalog::lockName));
    juce::String error;
    ASSERT_EQ (otherInstance.tryEnter (error), orbantis::platform::CrossProcessLock::Result::taken);

    Catalog second (folders);
    second.ensureStarted();
    ASSERT_TRUE (waitUntil ([&]
    {
        return second.copyStatus() == "Using shared background scan; reopen menu for updated entries";
    })) << second.copyStatus();
    EXPECT_EQ (menuLabelsOf (second), firstLabels);

    // Once the lock is free, the next pass finds every bundle cached: no child starts.
    otherInstance.exit();
    ASSERT_TRUE (waitUntil ([&] { return second.copyStatus() == kIndexedAll; })) << second.copyStatus();
    EXPECT_EQ (menuLabelsOf (second), firstLabels);
    EXPECT_EQ (scanner.starts().size(), childrenOfTheFirstScan);

    // A rescan inspects every bundle again, cached or not.
    const auto longAgo = juce::Time (2001, 0, 1, 0, 0);
    for (const auto& file : cacheFiles())
        ASSERT_TRUE (file.setLastModificationTime (longAgo)) << file.getFullPathName();

    second.requestRescan();
    ASSERT_TRUE (waitUntil ([&]
    {
        for (const auto& file : cacheFiles())
            if (file.getLastModificationTime() <= longAgo)
                return false;

        return second.copyStatus() == kIndexedAll;
    })) << second.copyStatus();
    EXPECT_EQ (scanner.starts().size(), 2 * childrenOfTheFirstScan);
    EXPECT_EQ (menuLabelsOf (second), firstLabels);
}

TEST_F (CatalogThreadTest, DestroyingTheCatalogueDuringAHangingScanEndsItPromptlyAndCachesNothing)
{
    const auto hang = copyBundle (fixtureVst3Bundle (FixtureEffectVariant::hang), temp.getChildFile ("hang"));
    const ScannerScript scanner (temp.getChildFile ("scanner"));
    auto catalog = std::make_unique<Catalog> (juce::Array<juce::File> { hang.getParentDirectory() });
    const auto start = juce::Time::getMillisecondCounterHiRes();
    catalog->ensureStarted();

    ASSERT_TRUE (waitUntil ([&] { return scanner.starts().size() == 1; }));
    juce::Thread::sleep (200);

    // The destructor waits for the thread without a limit: the hanging child must be killed
    // then, not at its time limit (which comes no sooner than the limit after the start).
    catalog = nullptr;
    EXPECT_LT (juce::Time::getMillisecondCounterHiRes() - start, (double) Catalog::scanTimeLimitMilliseconds);
    EXPECT_FALSE (Catalog::cacheFile (hang).exists());
}

TEST_F (CatalogThreadTest, UncreatableCacheFolderIsReportedAndNothingIndexed)
{
    const auto blocker = temp.getChildFile ("blocker");
    blocker.replaceWithText ("a file where a folder should be");
    const ScopedEnvironment variable (Catalog::cacheFolderVariable, blocker.getChildFile ("cache").getFullPathName());

    Catalog catalog (folders);
    catalog.ensureStarted();
    ASSERT_TRUE (waitUntil ([&] { return catalog.copyStatus() == "Cannot create plug-in metadata cache"; }))
        << catalog.copyStatus();
    EXPECT_TRUE (catalog.copyEntries().empty());
    EXPECT_TRUE (catalog.waitForCachedEntries (0)) << "a menu waiting for the cache is let go";
}

TEST (PluginLibraryScanner, SummaryIsTheProcessCataloguesStatusWithoutStartingIt)
{
    EXPECT_EQ (orbantis::audio_doctor::PluginLibraryScanner::scanSummary(),
               "Plug-in metadata index will update in the background");
    EXPECT_EQ (&Catalog::instance(), &Catalog::instance());
    EXPECT_FALSE (Catalog::instance().isThreadRunning());
}
} // namespace
} // namespace kestrin::plugins::test
