/*
 * Checks how the catalogue finds bundles on disk, which folders it searches by default and in what
 * order it scans the results. The walk runs over a folder tree built for the test, while the
 * sorting test uses bare paths that need not exist. The default folders are compared both with
 * fixed paths and with what JUCE itself reports.
 */
#include "CatalogTestSupport.h"

namespace kestrin::plugins::test
{
namespace
{
juce::StringArray relativePaths (const juce::Array<juce::File>& files, const juce::File& root)
{
    juce::StringArray paths;
    for (const auto& f : files)
        paths.add (f.getRelativePathFrom (root));
    return paths;
}

TEST (CatalogFolders, WalkFindsBundlesThreeFoldersDeepAndSkipsHiddenFoldersAndBundleInsides)
{
    TemporaryFolder temp;
    const auto root = temp.getChildFile ("plugins");

    struct Case
    {
        const char* path;
        bool listed;
    };

    // Deep.lv2 lies below three folders (Vendor, Sub1, Sub2) and is found; one more folder, Sub3,
    // puts TooDeep.lv2 out of reach. The Delay pair needs a file system that tells case apart.
    const Case cases[] = {
        { "Direct.vst3", true },
        { "Vendor/Sub1/Sub2/Deep.lv2", true },
        { "Vendor/Sub1/Sub2/Sub3/TooDeep.lv2", false },
        { ".hidden/Hidden.vst3", false },
        { ".Dotted.lv2", false },
        { "Outer.vst3/Contents/Inner.vst3", false },
        { "Outer.lv2/nested/Inner.lv2", false },
        { "Case/Delay.lv2", true },
        { "Case/delay.lv2", true },   // another bundle, though its name differs only in case
        { "Upper.VST3", true },
        { "Other/Thing.component", false },
    };

    for (const auto& c : cases)
        ASSERT_TRUE (root.getChildFile (c.path).createDirectory());

    // A file with a bundle's name is no bundle.
    root.getChildFile ("File.vst3").replaceWithText ("x");

    // The missing folder is passed along to show that it adds nothing and does not stop the
    // search.
    const auto found = Catalog::bundles ({ root, temp.getChildFile ("missing") });
    const auto listed = relativePaths (found, root);

    for (const auto& c : cases)
        EXPECT_EQ (listed.contains (c.path), c.listed) << c.path;

    // The Outer bundles have no row of their own: they came into being as parents of the Inner
    // ones. They must be listed even though their insides are skipped.
    EXPECT_TRUE (listed.contains ("Outer.vst3"));
    EXPECT_TRUE (listed.contains ("Outer.lv2"));
    EXPECT_FALSE (listed.contains ("File.vst3"));

    // A folder listed twice gives each bundle once; a negative depth visits nothing.
    EXPECT_EQ (Catalog::bundles ({ root, root }).size(), found.size());
    juce::Array<juce::File> none;
    Catalog::visit (root, -1, none);
    EXPECT_TRUE (none.isEmpty());
}

TEST (CatalogFolders, StandardFoldersAreTheFrameworksVst3ThenLv2Defaults)
{
    const auto folders = Catalog::standardFolders();
    // An ASSERT, so that a wrong count ends the test before the checks by index.
    ASSERT_EQ (folders.size(), 6);
    EXPECT_EQ (folders[0], juce::File ("~/.vst3"));
    EXPECT_EQ (folders[1], juce::File ("/usr/lib/vst3"));
    EXPECT_EQ (folders[2], juce::File ("/usr/local/lib/vst3"));
    EXPECT_EQ (folders[3], juce::File ("~/.lv2"));
    EXPECT_TRUE (folders[4].getFullPathName().endsWith ("/lv2"));
    EXPECT_TRUE (folders[5].getFullPathName().startsWith ("/usr/local/lib"));

    juce::VST3PluginFormat vst3;
    const auto defaults = vst3.getDefaultLocationsToSearch();

    // Goes one way only: each folder JUCE searches for VST3 must be in the list, which may hold
    // others.
    for (int i = 0; i < defaults.getNumPaths(); ++i)
        EXPECT_TRUE (folders.contains (defaults[i])) << defaults[i].getFullPathName();
}

TEST (CatalogFolders, ScanOrderPutsLv2ThenShellThenOtherVst3InNaturalNameOrder)
{
    juce::Array<juce::File> bundles;
    for (const auto* path : { "/a/Zeta.vst3", "/b/WaveShell-VST3 14.vst3", "/a/EQ 10.lv2", "/c/Alpha.vst3",
                              "/a/EQ 9.lv2", "/b/waveshell-vst3 9.vst3", "/d/beta.lv2" })
        bundles.add (juce::File (path));

    Catalog::sortIntoScanOrder (bundles);

    juce::StringArray names;
    for (const auto& b : bundles)
        names.add (b.getFileName());

    // Numbers compare by value, so "EQ 9" precedes "EQ 10", although "1" sorts before "9" as a
    // character. Case is ignored, which puts "beta" before "EQ", and the parent folder has no say:
    // beta.lv2 comes first from /d.
    EXPECT_EQ (names, juce::StringArray ({ "beta.lv2", "EQ 9.lv2", "EQ 10.lv2", "waveshell-vst3 9.vst3",
                                            "WaveShell-VST3 14.vst3", "Alpha.vst3", "Zeta.vst3" }));
}
} // namespace
} // namespace kestrin::plugins::test
