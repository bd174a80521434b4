/*
 * Checks where the catalogue keeps its cache, how it names a bundle's cache file and when it
 * accepts what that file holds. Expected names and file contents are built here independently, so
 * a change to the naming or the format shows up as a failure. The validity tests copy a bundle,
 * take its stamp, write a cache file, perhaps change the bundle, and then read the cache back. The
 * fixture keeps those files in a temporary folder.
 */
#include "CatalogTestSupport.h"

#include <cinttypes>
#include <cstdio>
#include <functional>

namespace kestrin::plugins::test
{
namespace
{
// The framework's 64-bit string hash, computed here over the path's code points.
juce::String expectedHashName (const juce::String& path)
{
    // Each step multiplies by 101 and adds the next code point, and unsigned overflow simply
    // wraps. For "/a" that is 47 * 101 + 97 = 4844, which gives "12ec.xml".
    std::uint64_t hash = 0;

    for (auto p = path.toUTF32(); ! p.isEmpty();)
        hash = hash * 101 + (std::uint64_t) p.getAndAdvance();

    char text[32] {};
    // The digits are lower case without leading zeros. At most 16 digits, ".xml" and the
    // terminator need 21 characters, so the buffer of 32 is enough.
    std::snprintf (text, sizeof (text), "%" PRIx64 ".xml", hash);
    return text;
}

juce::PluginDescription makeDescription (const juce::String& name, bool instrument = false)
{
    juce::PluginDescription d;
    d.name = d.descriptiveName = name;
    d.pluginFormatName = "VST3";
    d.manufacturerName = "Acme";
    d.fileOrIdentifier = "/plugins/" + name + ".vst3";
    d.uniqueId = d.deprecatedUid = name.hashCode();
    d.isInstrument = instrument;
    d.numInputChannels = d.numOutputChannels = 2;
    return d;
}

// A cache file written here, attribute by attribute, rather than by the catalogue.
struct CacheFileContents
{
    // The defaults describe a file the catalogue accepts once path and stamp are filled in, so a
    // case changes just the one thing it is about.
    juce::String tag = "KESTRIN_PLUGIN_BUNDLE";
    std::optional<juce::String> schema = juce::String ("3");
    juce::String path, stamp, error;
    std::vector<juce::PluginDescription> plugins { makeDescription ("Delay") };

    void writeFor (const juce::File& bundle) const
    {
        juce::XmlElement root (tag);

        // An empty optional leaves the attribute out altogether, which is how the "no schema" case
        // is made.
        if (schema.has_value())
            root.setAttribute ("schema", *schema);

        root.setAttribute ("path", path);
        root.setAttribute ("stamp", stamp);
        root.setAttribute ("error", error);

        for (const auto& d : plugins)
            root.addChildElement (d.createXml().release());

        Catalog::cacheFile (bundle).getParentDirectory().createDirectory();
        // A failed ASSERT returns from this method only; the calling test carries on.
        ASSERT_TRUE (root.writeTo (Catalog::cacheFile (bundle)));
    }
};

class CatalogCacheTest : public ::testing::Test
{
protected:
    TemporaryFolder temp;
    // Declared after temp because its initialiser uses temp, and members are built in order of
    // declaration.
    ScopedCacheFolder cache { temp.getChildFile ("cache") };
};

TEST (CatalogCacheFolder, FollowsTheVariableOnlyForHomeOrAbsolutePathsElseTheXdgCacheFolder)
{
    TemporaryFolder temp;
    const auto home = juce::File ("~").getFullPathName();
    const auto xdg = temp.getChildFile ("xdg-cache").getFullPathName();

    struct Case
    {
        std::optional<juce::String> variable, cacheHome;
        juce::String expected;
    };

    // A folder named by the variable is used as it stands and wins over XDG_CACHE_HOME, while the
    // XDG folder gets the catalogue's own sub-folders appended. A relative path in either one is
    // ignored.
    const Case cases[] = {
        { juce::String ("~/plugcache"), std::nullopt, home + "/plugcache" },
        { temp.getChildFile ("mine").getFullPathName(), xdg, temp.getChildFile ("mine").getFullPathName() },
        { juce::String ("relative/dir"), std::nullopt, home + "/.cache/KestrinSound/PluginCatalog/v1" },
        { juce::String (""), std::nullopt, home + "/.cache/KestrinSound/PluginCatalog/v1" },
        { std::nullopt, xdg, xdg + "/KestrinSound/PluginCatalog/v1" },
        { std::nullopt, juce::String ("relative/cache"), home + "/.cache/KestrinSound/PluginCatalog/v1" },
    };

    for (const auto& c : cases)
    {
        // Both variables are overridden for each row, even where the row leaves one unset, so that
        // the environment of the test run cannot change the result.
        const ScopedEnvironment variable (Catalog::cacheFolderVariable, c.variable);
        const ScopedEnvironment cacheHome ("XDG_CACHE_HOME", c.cacheHome);
        EXPECT_EQ (Catalog::cacheDirectory().getFullPathName(), c.expected) << c.variable.value_or ("(unset)");
    }
}

TEST_F (CatalogCacheTest, FileIsNamedByTheCaseSensitiveHashOfTheFullPath)
{
    // These paths need not exist, since the name depends on the path alone. The first two differ
    // only in case. The third has characters of two and four UTF-8 bytes, which tells hashing by
    // code point from hashing by byte. Its literal is split because the "b" that follows is a hex
    // digit and would be read as part of the escape.
    const juce::File bundles[] = {
        juce::File ("/usr/lib/lv2/nodelay.lv2"),
        juce::File ("/usr/lib/lv2/NoDelay.lv2"),
        juce::File (juce::String::fromUTF8 ("/home/u/.vst3/\xc3\x9c" "berb\xc3\xa4r \xf0\x9f\x8e\x9b.vst3")),
    };

    for (const auto& bundle : bundles)
    {
        const auto file = Catalog::cacheFile (bundle);
        EXPECT_EQ (file.getParentDirectory(), cache.getFolder());
        EXPECT_EQ (file.getFileName(), expectedHashName (bundle.getFullPathName())) << bundle.getFullPathName();
    }

    EXPECT_NE (Catalog::cacheFile (bundles[0]), Catalog::cacheFile (bundles[1]));
}

TEST_F (CatalogCacheTest, StampOfAMissingBundleIsAllZeros)
{
    EXPECT_EQ (Catalog::stamp (temp.getChildFile ("gone.vst3")), "0:0:0:0:0:0:0");

    const auto bundle = makeFakeVst3Bundle (temp.getFolder(), "Echo.vst3");
    // The 12 is the size in bytes of the text "not a module" that makeFakeVst3Bundle writes as the
    // module.
    EXPECT_TRUE (Catalog::stamp (bundle).contains (":Echo.so:12:")) << Catalog::stamp (bundle);
}

TEST_F (CatalogCacheTest, ValidityTable)
{
    const auto vst3 = makeFakeVst3Bundle (temp.getChildFile ("vst3"), "Echo.vst3");
    const auto lv2 = copyBundle (debianLv2Bundle ("eg-amp.lv2"), temp.getChildFile ("lv2"));

    // Files in sub-folders do not count: they exist before the stamp is taken.
    for (const auto& bundle : { vst3.getChildFile ("Contents/x86_64-linux"), lv2 })
        bundle.getChildFile ("sub/data.bin").create();

    const auto appendByte = [] (const juce::File& file) { file.appendText ("x"); };
    // A whole hour ahead differs clearly from the old time, however coarsely the file system
    // stores times.
    const auto touch = [] (const juce::File& file)
    {
        file.setLastModificationTime (juce::Time::getCurrentTime() + juce::RelativeTime::hours (1));
    };

    struct Case
    {
        const char* what;
        // The edit alters the cache contents before they are written; the change alters the bundle
        // afterwards, when its stamp is already in the file.
        std::function<void (CacheFileContents&)> edit;
        std::function<void (const juce::File& bundle)> change;
        bool valid;
        size_t effects;
    };

    // Validity and the number of effects are separate answers. A cached failure is valid with no
    // effects, and the instrument case stores two plug-ins but returns one, because instruments
    // are left out. Schemas 2 and 4 are both refused, so the number has to match exactly.
    const Case cases[] = {
        { "as written", {}, {}, true, 1 },
        { "root tag in lower case", [] (auto& c) { c.tag = "kestrin_plugin_bundle"; }, {}, true, 1 },
        { "another root tag", [] (auto& c) { c.tag = "PLUGIN_BUNDLE"; }, {}, false, 0 },
        { "schema 2 (without the ports' scales)", [] (auto& c) { c.schema = "2"; }, {}, false, 0 },
        { "schema 4", [] (auto& c) { c.schema = "4"; }, {}, false, 0 },
        { "no schema", [] (auto& c) { c.schema.reset(); }, {}, false, 0 },
        { "path in another case", [] (auto& c) { c.path = c.path.toUpperCase(); }, {}, false, 0 },
        { "cached failure", [] (auto& c) { c.error = "Isolated plug-in scanner failed."; c.plugins.clear(); }, {}, true, 0 },
        { "cached instrument", [] (auto& c) { c.plugins.push_back (makeDescription ("Synth", true)); }, {}, true, 1 },
        { "a binary one byte longer", {},
          [&] (const juce::File& b) { appendByte (b.hasFileExtension (".lv2") ? b.getChildFile ("amp.so")
                                                                               : b.getChildFile ("Contents/x86_64-linux/Echo.so")); },
          false, 0 },
        { "a file in a sub-folder touched", {},
          [&] (const juce::File& b) { touch ((b.hasFileExtension (".lv2") ? b : b.getChildFile ("Contents/x86_64-linux"))
                                                 .getChildFile ("sub/data.bin")); },
          true, 1 },
    };

    for (const auto& bundle : { vst3, lv2 })
    {
        for (const auto& c : cases)
        {
            // Every case starts from an unchanged copy.
            const auto copy = copyBundle (bundle, temp.getChildFile ("case"));
            CacheFileContents contents;
            contents.path = copy.getFullPathName();
            // Path and stamp come from the copy, not the original, as the copy is the bundle that
            // readCache is asked about.
            contents.stamp = Catalog::stamp (copy);

            if (c.edit)
                c.edit (contents);

            contents.writeFor (copy);

            if (c.change)
                c.change (copy);

            // Starts as the opposite of the expected answer, so a readCache that never wrote the
            // flag would fail the check.
            bool valid = ! c.valid;
            const auto effects = Catalog::readCache (copy, &valid);
            EXPECT_EQ (valid, c.valid) << c.what << " / " << bundle.getFileName();
            EXPECT_EQ (effects.size(), c.effects) << c.what << " / " << bundle.getFileName();

            // The next copy of this bundle goes to the same path, so whatever this case changed
            // has to be gone first.
            copy.deleteRecursively();
        }
    }
}

TEST_F (CatalogCacheTest, MissingOrForeignFilesReadAsInvalidAndEmpty)
{
    const auto bundle = makeFakeVst3Bundle (temp.getFolder(), "Echo.vst3");
    bool valid = true;
    EXPECT_TRUE (Catalog::readCache (bundle, &valid).empty());
    EXPECT_FALSE (valid);

    cache.getFolder().createDirectory();
    // The element is cut off before its closing bracket, so the file exists but does not parse as
    // XML.
    Catalog::cacheFile (bundle).replaceWithText ("<KESTRIN_PLUGIN_BUNDLE schema=\"3\"");
    // Set back to true, because the read before left it false and would hide a flag that was not
    // written.
    valid = true;
    EXPECT_TRUE (Catalog::readCache (bundle, &valid).empty());
    EXPECT_FALSE (valid);

    // Without an out flag the list alone answers.
    CacheFileContents contents;
    contents.path = bundle.getFullPathName();
    contents.stamp = Catalog::stamp (bundle);
    // Replaces the broken file with a complete one, so the same bundle now reads as valid.
    contents.writeFor (bundle);
    EXPECT_EQ (Catalog::readCache (bundle).size(), 1u);
}
} // namespace
} // namespace kestrin::plugins::test
