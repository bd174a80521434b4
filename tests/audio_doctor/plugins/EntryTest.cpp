/*
 * Checks how plug-in descriptions become catalogue entries, without running a scan. Descriptions
 * built by hand go either straight to the static functions of Entry or, through Catalog::publish,
 * into a catalogue whose thread is never started, so its contents depend on the publish calls
 * alone. The results are flattened into text lines, which lets one comparison cover both the
 * content and the order of the list. The bundle paths need not exist on disk, as they serve as
 * keys and as the source of format and location.
 */
#include "CatalogTestSupport.h"

namespace kestrin::plugins::test
{
namespace
{
const juce::File home = juce::File::getSpecialLocation (juce::File::userHomeDirectory);

// The defaults describe a stereo effect that the catalogue keeps, so a case names only the
// property that should get it dropped. The format is fixed to VST3 even when the bundle used with
// it is an LV2 one.
juce::PluginDescription effect (const juce::String& name, const juce::String& manufacturer, bool instrument = false,
                                int inputs = 2, int outputs = 2)
{
    juce::PluginDescription d;
    d.name = name;
    d.manufacturerName = manufacturer;
    d.pluginFormatName = "VST3";
    d.fileOrIdentifier = name;
    d.isInstrument = instrument;
    d.numInputChannels = inputs;
    d.numOutputChannels = outputs;
    return d;
}

// The bundle path is part of the line because two bundles may hold effects with the same
// manufacturer and label, and only the path tells them apart.
juce::StringArray labelsOf (const std::vector<Entry>& entries)
{
    juce::StringArray labels;
    for (const auto& e : entries)
        labels.add (e.manufacturer + " / " + e.menuLabel() + " / " + e.bundlePath);
    return labels;
}

TEST (CatalogEntry, ManufacturerGroupTable)
{
    // Names are trimmed, then matched as a whole and ignoring case: "  WAVES AUDIO " joins the
    // group, while "Waves Audio Ltd" and "Wavesfactory" merely begin alike and stay as declared.
    // Blank names share the undeclared group.
    const std::pair<const char*, juce::String> cases[] = {
        { "waves", "Waves Audio" },
        { "Waves Audio", "Waves Audio" },
        { "  WAVES AUDIO ", "Waves Audio" },
        { "Waves Audio Ltd", "Waves Audio Ltd" },
        { "Wavesfactory", "Wavesfactory" },
        { " Robin Gareus ", "Robin Gareus" },
        { "", Entry::undeclaredManufacturer },
        { " \t", Entry::undeclaredManufacturer },
    };

    for (const auto& [declared, group] : cases)
        EXPECT_EQ (Entry::manufacturerGroup (declared), group) << declared;

    // Pins the visible text itself, since the table compares the constant only with itself. The
    // literal goes through fromUTF8 because juce::String's plain char constructor expects ASCII.
    EXPECT_EQ (Entry::undeclaredManufacturer, juce::String::fromUTF8 ("未声明厂牌"));
}

TEST (CatalogEntry, LabelFormatAndLocationFollowTheBundle)
{
    struct Case
    {
        juce::File bundle;
        juce::String label, location;
    };

    const Case cases[] = {
        { juce::File ("/usr/lib/vst3/Delay.vst3"), "Delay  -  VST3", "System VST3" },
        { home.getChildFile (".lv2/Delay.lv2"), "Delay  -  LV2", "User LV2" },
        { home.getChildFile (".vst3/Vendor/Delay.vst3"), "Delay  -  VST3", "User VST3" },
        { juce::File ("/usr/local/lib/lv2/Delay.lv2"), "Delay  -  LV2", "System LV2" },
    };

    for (const auto& c : cases)
    {
        // The description says VST3 in each case, yet the .lv2 bundles must be labelled LV2: the
        // format follows the bundle, not the description. The home folder is passed in and decides
        // between User and System.
        const auto entry = Entry::makeEntry (c.bundle, effect ("Delay", ""), home);
        EXPECT_EQ (entry.menuLabel(), c.label) << c.bundle.getFullPathName();
        EXPECT_EQ (entry.location, c.location) << c.bundle.getFullPathName();
        EXPECT_EQ (entry.bundlePath, c.bundle.getFullPathName());
        EXPECT_EQ (entry.manufacturer, Entry::undeclaredManufacturer);
        EXPECT_EQ (entry.description.name, "Delay");
    }
}

TEST (CatalogEntry, PublishKeepsEntryOrderDropsInstrumentsAndEffectsWithoutAudioInOrOutAndReplacesExactlyOneBundle)
{
    Catalog catalog { juce::Array<juce::File>() };
    EXPECT_EQ (catalog.copyStatus(), "Plug-in metadata index will update in the background");

    const juce::File suite ("/opt/plugins/Suite.vst3"), suiteUpper ("/opt/plugins/SUITE.vst3"), other ("/opt/plugins/Other.lv2");
    // Three of these seven survive: EQ 10, EQ 9 and Verb. Synth is an instrument, MIDI Filter has
    // no audio at all, Trigger has no output and Tone has no input.
    catalog.publish (suite, { effect ("EQ 10", "Acme"), effect ("EQ 9", "acme"), effect ("Synth", "Acme", true),
                              effect ("Verb", "waves"), effect ("MIDI Filter", "Acme", false, 0, 0),
                              effect ("Trigger", "Acme", false, 1, 0), effect ("Tone", "Acme", false, 0, 2) });
    catalog.publish (suiteUpper, { effect ("EQ 9", "Acme") });
    catalog.publish (other, { effect ("Amp", ""), effect ("Comp", "Waves Audio"), effect ("Amp", "beta") });

    // Manufacturer ignoring case, name in natural order, then format and path exactly.
    const auto undeclaredAmp = Entry::undeclaredManufacturer + " / Amp  -  LV2 / /opt/plugins/Other.lv2";
    // "Acme" and "acme" tie, so the name decides next, and 9 comes before 10 by number. The two EQ
    // 9 entries then differ only in path, where "SUITE" precedes "Suite" because capitals have
    // lower character codes. "waves" has already become "Waves Audio" and sorts as such.
    const auto expected = linesOf ({ "Acme / EQ 9  -  VST3 / /opt/plugins/SUITE.vst3",
                                     "acme / EQ 9  -  VST3 / /opt/plugins/Suite.vst3",
                                     "Acme / EQ 10  -  VST3 / /opt/plugins/Suite.vst3",
                                     "beta / Amp  -  LV2 / /opt/plugins/Other.lv2",
                                     "Waves Audio / Comp  -  LV2 / /opt/plugins/Other.lv2",
                                     "Waves Audio / Verb  -  VST3 / /opt/plugins/Suite.vst3",
                                     undeclaredAmp });
    EXPECT_EQ (labelsOf (catalog.copyEntries()), expected);

    // Republishing one bundle leaves the one whose path differs only in case alone.
    catalog.publish (suite, {});
    // An empty list removes what the bundle had: the three Suite.vst3 entries go, and four of the
    // seven remain in their old order.
    const auto afterRepublishing = linesOf ({ "Acme / EQ 9  -  VST3 / /opt/plugins/SUITE.vst3",
                                              "beta / Amp  -  LV2 / /opt/plugins/Other.lv2",
                                              "Waves Audio / Comp  -  LV2 / /opt/plugins/Other.lv2",
                                              undeclaredAmp });
    EXPECT_EQ (labelsOf (catalog.copyEntries()), afterRepublishing);
}
} // namespace
} // namespace kestrin::plugins::test
