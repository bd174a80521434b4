/*
 * Runs Catalog::inspectBundle on copied fixture plug-ins and hand-made folders and checks what
 * comes back: the result, the effects, the error text and the cache file left behind. The test
 * fixture keeps plug-in copies and cache below a temporary folder. The local inspect() gathers the
 * outputs and the elapsed time in one struct, and readCache() then tells whether the written entry
 * counts as valid for the bundle. Where a test must know that a scanner child ran, or make it
 * misbehave, it puts a ScannerScript in place before calling inspect().
 */
#include "CatalogTestSupport.h"

#include "FixturePlugins.h"

#include <atomic>
#include <thread>

namespace kestrin::plugins::test
{
namespace
{
using orbantis::test::FixtureEffectVariant;
using orbantis::test::fixtureVst3Bundle;

struct Inspection
{
    bool result = false;
    std::vector<juce::PluginDescription> effects;
    juce::String error;
    double seconds = 0;
};

// Turns inspectBundle's out parameters into one value, so a test can check a whole outcome at
// once. The time is wall-clock: the millisecond counter is read on both sides of the call and the
// difference divided by 1000, so 2500 ms becomes 2.5. An empty shouldCancel is passed on as it is.
Inspection inspect (const juce::File& bundle, const std::function<bool()>& shouldCancel = {})
{
    Inspection inspection;
    const auto start = juce::Time::getMillisecondCounterHiRes();
    inspection.result = Catalog::inspectBundle (bundle, inspection.effects, inspection.error, shouldCancel);
    inspection.seconds = (juce::Time::getMillisecondCounterHiRes() - start) / 1000.0;
    return inspection;
}

// Returns names rather than a count, so a failed check can print what was left over. The search
// covers the folder itself, not its subfolders, and a folder that does not exist gives an empty
// list.
juce::StringArray scanResultFilesIn (const juce::File& folder)
{
    juce::StringArray names;
    for (const auto& f : folder.findChildFiles (juce::File::findFiles, false, "scan-*"))
        names.add (f.getFileName());
    return names;
}

class BundleInspectionTest : public ::testing::Test
{
protected:
    juce::File copyOf (FixtureEffectVariant variant)
    {
        return copyBundle (fixtureVst3Bundle (variant), plugins);
    }

    // The members below are built from temp, so it has to stay first: members are initialised in
    // declaration order and destroyed in reverse, which lets cache go before the folder it names.
    TemporaryFolder temp;
    juce::File plugins = temp.getChildFile ("plugins");
    ScopedCacheFolder cache { temp.getChildFile ("cache") };
};

TEST_F (BundleInspectionTest, OutcomeTable)
{
    const auto brokenLv2 = plugins.getChildFile ("Broken.lv2");
    brokenLv2.createDirectory();
    brokenLv2.getChildFile ("manifest.ttl").replaceWithText ("<urn:x> a <http://lv2plug.in/ns/lv2core#Plugin> .");
    const auto plainFolder = plugins.getChildFile ("Folder");
    plainFolder.createDirectory();

    struct Row
    {
        const char* what;
        juce::File bundle;
        juce::String error;
        bool cached;
        size_t effects;
    };

    const Row rows[] = {
        { "VST3 fixture", copyOf (FixtureEffectVariant::standard), {}, true, 1 },
        { "crash variant", copyOf (FixtureEffectVariant::crash), "Isolated scanner returned invalid metadata.", true, 0 },
        { "exit-non-zero variant", copyOf (FixtureEffectVariant::exitNonZero), "Isolated plug-in scanner failed.", true, 0 },
        { "LV2 bundle without usable metadata", brokenLv2, "No usable audio effect metadata.", true, 0 },
        { "a plain folder", plainFolder, "Unsupported or missing plug-in package.", false, 0 },
        { "a missing bundle", plugins.getChildFile ("Missing.vst3"), "Unsupported or missing plug-in package.", false, 0 },
        { "a file named like a bundle", plugins.getChildFile ("File.vst3"), "Unsupported or missing plug-in package.", false, 0 },
    };

    // The rows hold only paths, so the file may be made after the table. It has the right
    // extension but is a regular file, which must not pass for a bundle.
    plugins.getChildFile ("File.vst3").replaceWithText ("x");

    for (const auto& row : rows)
    {
        const auto inspection = inspect (row.bundle);
        EXPECT_EQ (inspection.error, row.error) << row.what;
        EXPECT_EQ (inspection.result, row.error.isEmpty()) << row.what;
        EXPECT_EQ (inspection.effects.size(), row.effects) << row.what;
        EXPECT_EQ (Catalog::cacheFile (row.bundle).existsAsFile(), row.cached) << row.what;

        bool valid = false;
        const auto cached = Catalog::readCache (row.bundle, &valid);
        EXPECT_EQ (valid, row.cached) << row.what;
        EXPECT_EQ (cached.size(), row.effects) << row.what;
    }

    EXPECT_TRUE (scanResultFilesIn (cache.getFolder()).isEmpty()) << scanResultFilesIn (cache.getFolder()).joinIntoString (" ");
}

TEST_F (BundleInspectionTest, FoundEffectIsCachedInTheFrameworksXmlFormWithCrLfLines)
{
    const auto bundle = copyOf (FixtureEffectVariant::standard);
    const auto inspection = inspect (bundle);
    ASSERT_TRUE (inspection.result) << inspection.error;
    ASSERT_EQ (inspection.effects.size(), 1u);

    const auto& effect = inspection.effects.front();
    EXPECT_EQ (effect.name, orbantis::test::kFixtureEffectName);
    EXPECT_EQ (effect.pluginFormatName, "VST3");
    EXPECT_EQ (effect.fileOrIdentifier, bundle.getFullPathName());

    const auto text = Catalog::cacheFile (bundle).loadFileAsString();
    EXPECT_TRUE (text.startsWith ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n")) << text;
    // With each CR LF pair taken out, a line feed that is left stood alone: "a", CR LF, "b", LF
    // would become "ab", LF and fail.
    EXPECT_FALSE (text.replace ("\r\n", "").containsChar ('\n'));

    const auto root = juce::parseXML (text);
    ASSERT_NE (root, nullptr);
    EXPECT_EQ (root->getTagName(), "KESTRIN_PLUGIN_BUNDLE");
    ASSERT_EQ (root->getNumAttributes(), 4);
    const juce::StringArray attributeNames { root->getAttributeName (0), root->getAttributeName (1),
                                             root->getAttributeName (2), root->getAttributeName (3) };
    EXPECT_EQ (attributeNames, juce::StringArray ({ "schema", "path", "stamp", "error" }));
    EXPECT_EQ (root->getStringAttribute ("schema"), "2");
    EXPECT_EQ (root->getStringAttribute ("path"), bundle.getFullPathName());
    EXPECT_EQ (root->getStringAttribute ("stamp"), Catalog::stamp (bundle));
    // getStringAttribute gives an empty string for a missing attribute too; the name list above is
    // what proves that error is written even on success.
    EXPECT_EQ (root->getStringAttribute ("error"), "");
    ASSERT_EQ (root->getNumChildElements(), 1);
    EXPECT_EQ (root->getChildElement (0)->getTagName(), "PLUGIN");

    juce::PluginDescription reloaded;
    ASSERT_TRUE (reloaded.loadFromXml (*root->getChildElement (0)));
    EXPECT_TRUE (reloaded.isDuplicateOf (effect));
}

TEST_F (BundleInspectionTest, HangingScannerIsKilledAfterTheTimeLimitAndTheTimeOutCached)
{
    const auto bundle = copyOf (FixtureEffectVariant::hang);
    const auto inspection = inspect (bundle);

    EXPECT_FALSE (inspection.result);
    EXPECT_EQ (inspection.error, "Isolated plug-in scan timed out.");
    // The lower bound shows that the scanner was given its whole limit, the upper one that it was
    // killed soon after, with ten seconds to spare.
    EXPECT_GE (inspection.seconds, Catalog::scanTimeLimitMilliseconds / 1000.0);
    EXPECT_LT (inspection.seconds, Catalog::scanTimeLimitMilliseconds / 1000.0 + 10.0);

    bool valid = false;
    EXPECT_TRUE (Catalog::readCache (bundle, &valid).empty());
    EXPECT_TRUE (valid);
}

TEST_F (BundleInspectionTest, CancellingDuringAHangKillsTheScannerWithinAPollAndKeepsThePreviousCacheFile)
{
    const auto bundle = copyOf (FixtureEffectVariant::hang);
    const ScannerScript scanner (temp.getChildFile ("scanner"));
    cache.getFolder().createDirectory();
    // This need not be an entry that reads as valid: the test compares the text, so a rewrite by
    // the cancelled inspection would show.
    const juce::String previous ("<?xml version=\"1.0\"?>\r\n<KESTRIN_PLUGIN_BUNDLE schema=\"2\" path=\"old\"/>\r\n");
    Catalog::cacheFile (bundle).replaceWithText (previous);

    // Holds the moment from which to cancel, not the moment it was set: 0 means no scanner has
    // been seen yet, and the first poll that sees one start sets it 500 ms ahead.
    std::atomic<double> cancelledAt { 0.0 };
    const auto shouldCancel = [&]
    {
        // Cancel once the scanner has been started and has had time to hang.
        if (cancelledAt == 0.0 && scanner.starts().size() == 1)
            cancelledAt = juce::Time::getMillisecondCounterHiRes() + 500.0;

        return cancelledAt != 0.0 && juce::Time::getMillisecondCounterHiRes() >= cancelledAt;
    };

    const auto inspection = inspect (bundle, shouldCancel);
    const auto secondsAfterCancel = (juce::Time::getMillisecondCounterHiRes() - cancelledAt) / 1000.0;

    EXPECT_FALSE (inspection.result);
    EXPECT_EQ (inspection.error, "Scan cancelled.");
    EXPECT_LT (secondsAfterCancel, 2.0); // one 50 ms poll, the kill and its reaping, on a loaded machine
    EXPECT_EQ (Catalog::cacheFile (bundle).loadFileAsString(), previous);
    EXPECT_TRUE (scanResultFilesIn (cache.getFolder()).isEmpty());
}

TEST_F (BundleInspectionTest, ScannerThatCannotStartIsCachedAndAForcedReinspectionRunsTheChildAgain)
{
    const auto bundle = copyOf (FixtureEffectVariant::crash);

    {
        // Lives only in this block, so the scanner script set up afterwards is the one that the
        // later inspections run.
        const ScopedMissingScanner missing (temp.getFolder());
        const auto inspection = inspect (bundle);
        EXPECT_EQ (inspection.error, "Could not start isolated plug-in scanner.");
        bool valid = false;
        Catalog::readCache (bundle, &valid);
        EXPECT_TRUE (valid);
    }

    // The cached failure stays valid, yet inspecting the unchanged bundle again runs the child.
    const ScannerScript scanner (temp.getChildFile ("scanner"));

    for (int run = 1; run <= 2; ++run)
    {
        EXPECT_EQ (inspect (bundle).error, "Isolated scanner returned invalid metadata.");
        EXPECT_EQ (scanner.starts().size(), run);
    }

    EXPECT_EQ (scanner.starts()[0], bundle.getFullPathName());
}

TEST_F (BundleInspectionTest, BundleThatChangesDuringTheScanIsCachedWithTheOldStamp)
{
    const auto bundle = copyOf (FixtureEffectVariant::standard);
    // The script's second argument is the bundle's path. Adding a file there while the scan runs
    // makes the bundle's stamp differ from the one taken before it.
    const ScannerScript scanner (temp.getChildFile ("scanner"), false, "touch \"$2/Contents/x86_64-linux/added.txt\"");

    const auto inspection = inspect (bundle);
    EXPECT_FALSE (inspection.result);
    EXPECT_EQ (inspection.error, "Package changed during scan.");
    EXPECT_TRUE (inspection.effects.empty());

    // Cached, but no longer valid: the next check inspects again.
    EXPECT_TRUE (Catalog::cacheFile (bundle).existsAsFile());
    bool valid = true;
    Catalog::readCache (bundle, &valid);
    EXPECT_FALSE (valid);
}

TEST_F (BundleInspectionTest, UncreatableCacheFolderStopsBeforeAnyScan)
{
    const auto bundle = copyOf (FixtureEffectVariant::standard);
    // A path below a regular file cannot become a folder, whatever rights the user has, so
    // creating the cache folder fails even for root.
    const auto blocker = temp.getChildFile ("blocker");
    blocker.replaceWithText ("a file where a folder should be");
    const ScopedEnvironment variable (Catalog::cacheFolderVariable, blocker.getChildFile ("cache").getFullPathName());
    const ScannerScript scanner (temp.getChildFile ("scanner"));

    const auto inspection = inspect (bundle);
    EXPECT_FALSE (inspection.result);
    EXPECT_EQ (inspection.error, "Cannot create plug-in metadata cache.");
    EXPECT_TRUE (scanner.starts().isEmpty());
}
} // namespace
} // namespace kestrin::plugins::test
