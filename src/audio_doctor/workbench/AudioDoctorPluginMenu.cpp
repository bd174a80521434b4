// The catalogue menu of an insert and the bundle chooser; both end in the load confirmation.
#include "audio_doctor/workbench/AudioDoctorContent.h"

#include "audio_doctor/plugins/Catalog.h"
#include "audio_doctor/plugins/PluginLibraryScanner.h"
#include "audio_doctor/workbench/PluginMenuModel.h"

namespace
{
using orbantis::audio_doctor::PluginMenuModel;

// Counts the paths that findEnclosingPluginBundle tests, the chosen one included, so a bundle is
// still found up to seven folders above a chosen file.
constexpr int kBundleSearchDepth = 8;

// How long the first menu of a session waits for the catalogue to read its cache (a full,
// current cache takes a fraction of this; bundles to inspect come in later, in the background).
constexpr int kCachedEntriesWaitMilliseconds = 1000;
} // namespace

// The call returns while the menu is still open; the choice arrives later in
// handlePluginMenuResult, on the same slot and insert.
void AudioDoctorContent::showScannedPluginMenu (PluginSlot slot, int insertIndex)
{
    auto& catalog = kestrin::plugins::Catalog::instance();
    catalog.ensureStarted();
    catalog.waitForCachedEntries (kCachedEntriesWaitMilliseconds);

    // Menu ids are positions in this copy, so the same copy travels with the callback: a catalogue
    // that changes while the menu is open cannot shift an id onto another plug-in.
    auto snapshot = catalog.copyEntries();
    auto menu = PluginMenuModel::toPopupMenu (
        PluginMenuModel::build (snapshot, orbantis::audio_doctor::PluginLibraryScanner::scanSummary()));
    menu.setLookAndFeel (&popupLookAndFeel);

    auto& target = insertSlotCards[(size_t) juce::jlimit (0, kPluginSlotCount - 1, (int) slot)];
    juce::Component::SafePointer<AudioDoctorContent> safeThis (this);
    menu.showMenuAsync (juce::PopupMenu::Options().withTargetComponent (&target),
                        [safeThis, slot, insertIndex, snapshot = std::move (snapshot)] (int result)
                        {
                            // The workbench may be deleted while the menu is open; the safe
                            // pointer is then null and the choice is dropped.
                            if (safeThis != nullptr)
                                safeThis->handlePluginMenuResult (slot, insertIndex, snapshot, result);
                        });
}

// An id that matches neither command nor a position in the snapshot changes nothing.
void AudioDoctorContent::handlePluginMenuResult (PluginSlot slot, int insertIndex,
                                                 const std::vector<kestrin::plugins::Entry>& snapshot, int itemId)
{
    if (itemId == PluginMenuModel::browseId)
    {
        browseForPlugin (slot, insertIndex);
    }
    else if (itemId == PluginMenuModel::rescanId)
    {
        kestrin::plugins::Catalog::instance().requestRescan();
        setStatus (orbantis::audio_doctor::PluginLibraryScanner::scanSummary());
        updateButtonStates();
        // The new menu takes a fresh copy at once, so entries that the rescan adds after that show
        // up at a later opening.
        showScannedPluginMenu (slot, insertIndex);
    }
    else if (const auto entry = itemId - PluginMenuModel::firstEntryId; juce::isPositiveAndBelow (entry, (int) snapshot.size()))
    {
        const auto& chosen = snapshot[(size_t) entry];
        const juce::File bundle (chosen.bundlePath);
        pluginBrowseFolder = bundle.getParentDirectory();
        // One bundle can hold several plug-ins, so the identifier of the chosen one goes along
        // with the path.
        showPluginLoadConfirmation (slot, insertIndex, bundle, chosen.description.createIdentifierString(),
                                    PluginHost::describe (chosen.description));
    }
}

void AudioDoctorContent::browseForPlugin (PluginSlot slot, int insertIndex)
{
    // A bundle is a folder: the desktop's dialog chooses folders, the framework's chooser
    // takes a bundle or any file inside one.
    juce::Component::SafePointer<AudioDoctorContent> safeThis (this);
    pluginChooser = orbantis::platform::FileChooserDialog::open (
        { orbantis::platform::FileChooserDialog::Mode::openFile,
          "Choose LV2/VST3 Plugin " + pluginSlotLetter (slot) + " Insert " + insertLetter (insertIndex), pluginBrowseFolder,
          "*.vst3;*.lv2", true, this },
        [safeThis, slot, insertIndex] (const juce::Array<juce::File>& chosen)
        {
            // JUCE's array gives a default value for an index out of range, so an empty selection
            // arrives as an empty File, which handleBrowsedPlugin ignores.
            if (safeThis != nullptr)
                safeThis->handleBrowsedPlugin (slot, insertIndex, chosen[0]);
        });
}

// Walks upwards from the chosen path and returns the nearest bundle. For
// Foo.vst3/Contents/x86_64-linux/Foo.so it tests Foo.so, x86_64-linux and Contents, then returns
// Foo.vst3 on the fourth step. An empty File means that none was found.
juce::File AudioDoctorContent::findEnclosingPluginBundle (const juce::File& file)
{
    auto candidate = file;

    for (int step = 0; step < kBundleSearchDepth && candidate != juce::File(); ++step)
    {
        if (isSupportedPluginBundle (candidate))
            return candidate;

        const auto parent = candidate.getParentDirectory();

        // The parent of a root folder is the root itself; without this test the loop would check
        // it again until the depth runs out.
        if (parent == juce::File() || parent.getFullPathName().equalsIgnoreCase (candidate.getFullPathName()))
            break;

        candidate = parent;
    }

    return {};
}

void AudioDoctorContent::handleBrowsedPlugin (PluginSlot slot, int insertIndex, const juce::File& result)
{
    if (result == juce::File())
        return;

    if (const auto bundle = findEnclosingPluginBundle (result); bundle != juce::File())
    {
        pluginBrowseFolder = bundle.getParentDirectory();
        // A browsed bundle comes without a catalogue entry, so no plug-in identifier is passed.
        showPluginLoadConfirmation (slot, insertIndex, bundle, {});
        return;
    }

    // The next browse starts where this one ended, even though no bundle was found there.
    pluginBrowseFolder = result.isDirectory() ? result : result.getParentDirectory();
    setStatus ("Select one .vst3 or .lv2 plugin bundle, then click Open.");
    updateButtonStates();
}

// Looks at the extension alone, in any letter case; whether the path exists or holds a plug-in is
// not tested here.
bool AudioDoctorContent::isSupportedPluginBundle (const juce::File& file)
{
    const auto extension = file.getFileExtension().toLowerCase();
    return extension == ".vst3" || extension == ".lv2";
}
