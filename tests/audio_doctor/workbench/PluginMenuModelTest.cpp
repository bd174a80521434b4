// The catalogue menu as data, the bundle walk of the chooser, and the menu's actions.
#include "WorkbenchTestSupport.h"

#include "audio_doctor/plugins/Catalog.h"
#include "audio_doctor/workbench/PluginMenuModel.h"

#include <functional>
#include <set>
#include <string_view>

namespace orbantis::test
{
namespace
{
using audio_doctor::PluginMenuItem;
using audio_doctor::PluginMenuModel;
using kestrin::plugins::Entry;

// Builds an entry with the fields that these tests need. The format follows from the end of the
// location: "User VST3" gives VST3, and anything else, even "Elsewhere", gives LV2. The identifier
// joins bundle and name, so effects of one bundle stay distinct.
Entry makeEntry (const juce::String& manufacturer, const juce::String& name, const juce::String& bundlePath,
                 const juce::String& location = "System LV2")
{
    Entry entry;
    entry.name = name;
    entry.format = location.endsWith ("VST3") ? "VST3" : "LV2";
    entry.location = location;
    entry.manufacturer = manufacturer;
    entry.bundlePath = bundlePath;
    entry.description.name = name;
    entry.description.fileOrIdentifier = bundlePath + "#" + name;
    return entry;
}

// Lists one level of a menu, without the children. Separators are written as "---" so that their
// position is checked as well.
juce::StringArray titlesOf (const std::vector<PluginMenuItem>& items)
{
    juce::StringArray titles;

    for (const auto& item : items)
        titles.add (item.kind == PluginMenuItem::Kind::separator ? juce::String ("---") : item.text);

    return titles;
}

// Finds the first item with this title on the given level. The result refers into the caller's
// list, so the menu must be kept for as long as it is used. If there is none, the failure is
// recorded and an empty item returned; that item is static so that the reference stays valid.
const PluginMenuItem& childTitled (const std::vector<PluginMenuItem>& items, const juce::String& title)
{
    for (const auto& item : items)
        if (item.text == title)
            return item;

    ADD_FAILURE() << "no item " << title;
    static const PluginMenuItem none;
    return none;
}
} // namespace

TEST (PluginMenuModel, AnEmptySnapshotShowsTheIndexingItem)
{
    const auto menu = PluginMenuModel::build ({}, "Indexing 3 of 40 bundles");
    EXPECT_EQ (titlesOf (menu).joinIntoString ("|"),
               "Plug-ins by Manufacturer|Indexing plug-in metadata...|---|Indexing 3 of 40 bundles|Rescan Plugins|Browse...");
    // The indexing item has an id of its own but is disabled, so it cannot be chosen. Rescan and
    // Browse stay available while there is nothing to list yet.
    EXPECT_EQ (menu[1].id, 10);
    EXPECT_FALSE (menu[1].enabled);
    EXPECT_EQ (menu[0].kind, PluginMenuItem::Kind::header);
    EXPECT_EQ (menu[3].kind, PluginMenuItem::Kind::header);
    EXPECT_EQ (menu[4].id, 2);
    EXPECT_EQ (menu[5].id, 1);
}

TEST (PluginMenuModel, LargeManufacturersAreSplitByLetter)
{
    // The two sides of the limit: 30 entries are the most that stay in one list, 31 the fewest
    // that are split.
    for (const auto count : { 30, 31 })
    {
        std::vector<Entry> snapshot;

        for (int i = 0; i < count; ++i)
        {
            // One name for each special case: a digit, a lower-case letter and an accented
            // capital. The literal is in two pieces because the "c" of "cho" would otherwise be
            // read as part of the hexadecimal escape.
            const juce::String name = i == 0 ? "9 Band EQ" : i == 1 ? "apex" : i == 2 ? juce::String::fromUTF8 ("\xc3\x89" "cho")
                                                                                       : "Zed " + juce::String (i);
            snapshot.push_back (makeEntry ("Big", name, "/usr/lib/lv2/big.lv2"));
        }

        // Added last but expected first, as the groups are sorted by name. At the end of the
        // snapshot it does not shift the ids of the others.
        snapshot.push_back (makeEntry ("Acme", "Comp", "/usr/lib/lv2/acme.lv2"));

        const auto menu = PluginMenuModel::build (snapshot, "ready");
        EXPECT_EQ (titlesOf (menu)[1], "Acme (1)"); // groups in ascending order
        const auto& big = childTitled (menu, "Big (" + juce::String (count) + ")");

        if (count == 30)
        {
            ASSERT_EQ (big.children.size(), 30u); // flat, in snapshot order
            // An entry's id is 1000 plus its index in the snapshot.
            EXPECT_EQ (big.children[0].id, 1000);
            EXPECT_EQ (big.children[0].text, "9 Band EQ  -  LV2");
            continue;
        }

        // "#" (digits and non-Latin letters) first, then the letters; lower case goes up.
        EXPECT_EQ (titlesOf (big.children).joinIntoString ("|"), "# (2)|A (1)|Z (28)");
        // The ids still follow the snapshot and not the place in the menu: the second item under
        // "#" is entry 2, so 1002. "Z" starts with entry 3 and holds entries 3 to 30, which makes
        // 28.
        EXPECT_EQ (big.children[0].children[0].id, 1000);
        EXPECT_EQ (big.children[0].children[1].id, 1002);
        EXPECT_EQ (big.children[1].children[0].text, "apex  -  LV2");
        EXPECT_EQ (big.children[2].children[0].id, 1003);
    }
}

TEST (PluginMenuModel, NoMenuListsMoreThanThirtyEntries)
{
    // One maker's 125 effects whose names share their first letters, as a large LV2 suite's
    // do, and 40 effects of small makers in the same location.
    std::vector<Entry> snapshot;
    const juce::StringArray kinds { "Compressor", "Limiter", "Gate", "Expander", "Equalizer", "Filter", "Delay",
                                    "Chorus", "Flanger", "Phaser", "Trigger", "Spectrum Analyzer", "Oscillator" };

    // The thirteen kinds take turns, so the first eight of them occur ten times each and the other
    // five nine times, 125 in all.
    for (int i = 0; i < 125; ++i)
        snapshot.push_back (makeEntry ("LSP", "LSP " + kinds[i % kinds.size()] + " x" + juce::String (i), "/usr/lib/lv2/lsp.lv2"));

    for (int i = 0; i < 40; ++i)
        snapshot.push_back (makeEntry ("Maker " + juce::String (i % 8), "Effect " + juce::String (i), "/usr/lib/lv2/m.lv2"));

    const auto menu = PluginMenuModel::build (snapshot, "ready");

    // Returns the length of the longest list at any depth, with submenus counted as items. It is a
    // std::function captured by reference because a lambda cannot otherwise call itself by name.
    std::function<int (const std::vector<PluginMenuItem>&)> largest = [&largest] (const std::vector<PluginMenuItem>& items)
    {
        auto most = (int) items.size();

        for (const auto& item : items)
            most = juce::jmax (most, largest (item.children));

        return most;
    };

    EXPECT_LE (largest (childTitled (menu, "LSP (125)").children), PluginMenuModel::largestMenuBucket);
    EXPECT_LE (largest (childTitled (menu, "By Format / Location").children), PluginMenuModel::largestMenuBucket);

    // The letters after the shared "LSP " name the submenus, and every effect is still offered once.
    const auto& lsp = childTitled (menu, "LSP (125)");
    // Compressor and Chorus begin with C and occur ten times each, hence 20. Split by the first
    // letter of the whole name, all 125 would land under "L" and nothing would be gained.
    EXPECT_TRUE (titlesOf (lsp.children).contains ("LSP C (20)")) << titlesOf (lsp.children).joinIntoString ("|");

    // Gathers the ids of the effects at every depth, leaving out items with lower ids. An
    // insertion that finds the id already there means that an effect is listed twice.
    std::function<void (const std::vector<PluginMenuItem>&, std::set<int>&)> collect = [&collect] (const auto& items, std::set<int>& ids)
    {
        for (const auto& item : items)
        {
            if (item.kind == PluginMenuItem::Kind::item && item.id >= PluginMenuModel::firstEntryId)
            {
                EXPECT_TRUE (ids.insert (item.id).second) << item.text;
            }

            collect (item.children, ids);
        }
    };

    for (const auto* group : { "LSP (125)", "By Format / Location" })
    {
        // A new set for each group, because an effect rightly appears once under its manufacturer
        // and once more under its location.
        std::set<int> ids;
        collect (childTitled (menu, group).children, ids);
        // The string_view compares the text; comparing the bare pointers would not. The location
        // group must hold the whole snapshot, as all 165 entries are in System LV2.
        EXPECT_EQ (ids.size(), std::string_view (group) == "LSP (125)" ? 125u : snapshot.size()) << group;
    }

    // The location splits by manufacturer first.
    const auto& systemLv2 = childTitled (childTitled (menu, "By Format / Location").children, "System LV2 (165)");
    EXPECT_EQ (titlesOf (systemLv2.children)[0], "LSP (125)");
    // The index modulo 8 gives Maker 0 the effects 0, 8, 16, 24 and 32, so five.
    EXPECT_EQ (titlesOf (systemLv2.children)[1], "Maker 0 (5)");
}

TEST (PluginMenuModel, DuplicatesNameTheirBundleUnderTheManufacturerOnly)
{
    // The first two entries agree in maker, name and format and differ in bundle and location
    // alone. The third has another format, so "LV2" already tells it apart and it needs no suffix.
    const std::vector<Entry> snapshot { makeEntry ("Acme", "Comp", "/usr/lib/vst3/acme.vst3", "System VST3"),
                                        makeEntry ("Acme", "Comp", "/root/.vst3/acme-beta.vst3", "User VST3"),
                                        makeEntry ("Acme", "Comp", "/usr/lib/lv2/acme.lv2", "System LV2"),
                                        makeEntry ("Odd", "Thing", "/opt/odd.lv2", "Elsewhere") };

    const auto menu = PluginMenuModel::build (snapshot, "ready");
    EXPECT_EQ (titlesOf (menu).joinIntoString ("|"),
               "Plug-ins by Manufacturer|Acme (3)|Odd (1)|By Format / Location|---|ready|Rescan Plugins|Browse...");
    EXPECT_EQ (titlesOf (childTitled (menu, "Acme (3)").children).joinIntoString ("|"),
               "Comp  -  VST3  [acme / System VST3]|Comp  -  VST3  [acme-beta / User VST3]|Comp  -  LV2");

    // The location groups in their fixed order, without the suffix; an unknown location is left out.
    const auto& locations = childTitled (menu, "By Format / Location");
    EXPECT_EQ (titlesOf (locations.children).joinIntoString ("|"), "User VST3 (1)|System VST3 (1)|System LV2 (1)");
    EXPECT_EQ (locations.children[0].children[0].text, "Comp  -  VST3");
    // The user's location comes first in the menu although its entry is second in the snapshot, so
    // its id is 1001.
    EXPECT_EQ (locations.children[0].children[0].id, 1001);

    // The popup menu carries the same items (its count leaves the separator out).
    const auto popup = PluginMenuModel::toPopupMenu (menu);
    EXPECT_EQ (popup.getNumItems(), (int) menu.size() - 1);
}

TEST (PluginMenuModel, BrowsedFilesResolveToTheirBundles)
{
    const auto vst3Module = fixtureVst3Module();
    ASSERT_TRUE (vst3Module.existsAsFile());
    EXPECT_EQ (Content::findEnclosingPluginBundle (vst3Module), fixtureVst3Bundle());
    EXPECT_EQ (Content::findEnclosingPluginBundle (lspBundle().getChildFile ("manifest.ttl")), lspBundle());
    EXPECT_EQ (Content::findEnclosingPluginBundle (juce::File ("/usr/lib/lv2")), juce::File());
    // The search looks at the path itself and at most seven folders above it. From "h" the bundle
    // is eight levels up and is not found; from "g", one level less, it is.
    EXPECT_EQ (Content::findEnclosingPluginBundle (juce::File ("/x.vst3/a/b/c/d/e/f/g/h")), juce::File());
    EXPECT_EQ (Content::findEnclosingPluginBundle (juce::File ("/x.vst3/a/b/c/d/e/f/g")), juce::File ("/x.vst3"));

    // The ending is compared without regard to case, and the name alone decides, as these paths
    // need not exist.
    for (const auto& [path, supported] : std::vector<std::pair<const char*, bool>> {
             { "/p/Comp.VST3", true }, { "/p/comp.lv2", true }, { "/p/comp.component", false }, { "/p/comp", false } })
        EXPECT_EQ (Content::isSupportedPluginBundle (juce::File (path)), supported) << path;

    // A plain folder: the status asks for a bundle, and the next chooser starts there.
    TemporaryFolder folder;
    // Declared after the folder and so destroyed before it: the folder is still there for as long
    // as the workbench lives.
    WorkbenchFixture fixture;
    fixture.content->handleBrowsedPlugin (Content::pluginB, 2, folder.getFolder());
    EXPECT_EQ (fixture.status(), "Select one .vst3 or .lv2 plugin bundle, then click Open.");
    EXPECT_EQ (fixture.content->pluginBrowseFolder, folder.getFolder());
    // No confirmation window means that nothing has been started for loading.
    EXPECT_EQ (fixture.content->pluginLoadConfirmWindow, nullptr);

    // A cancelled chooser changes nothing.
    fixture.content->handleBrowsedPlugin (Content::pluginB, 2, {});
    EXPECT_EQ (fixture.content->pluginBrowseFolder, folder.getFolder());
}

// The catalogue is one shared instance, so its scan runs on in the background while the test looks
// at the menu and the status.
TEST (PluginMenuModel, RescanRestartsTheCatalogueAndShowsItsStatus)
{
    WorkbenchFixture fixture;
    auto& catalog = kestrin::plugins::Catalog::instance();

    fixture.content->showScannedPluginMenu (Content::pluginA, 0);
    EXPECT_TRUE (catalog.isThreadRunning()); // opening the menu starts the indexing
    // Returns true only if a menu was open, so this proves that the menu was shown. It also closes
    // it, so that the same check after the rescan can only see the reopened one.
    EXPECT_TRUE (juce::PopupMenu::dismissAllActiveMenus());

    // Rescan reopens the menu at once, without waiting for the catalogue.
    // The status is the catalogue's own, read at that moment: the scan moves on meanwhile, so it
    // is checked by its form rather than against a later reading.
    fixture.content->handlePluginMenuResult (Content::pluginA, 0, {}, PluginMenuModel::rescanId);
    const auto status = fixture.status();
    EXPECT_TRUE (status == "Indexing plug-ins..." || status.startsWith ("Indexed ")
                 || status.startsWith ("Using shared background scan"))
        << status;
    EXPECT_TRUE (juce::PopupMenu::dismissAllActiveMenus());

    // An id past the snapshot does nothing.
    fixture.content->handlePluginMenuResult (Content::pluginA, 0, {}, 1000);
    EXPECT_EQ (fixture.content->pluginLoadConfirmWindow, nullptr);
}
} // namespace orbantis::test
