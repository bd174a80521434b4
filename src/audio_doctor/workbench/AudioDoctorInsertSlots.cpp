// The three plug-in slots of ten inserts: which host backs each insert, the cards and the
// plug-in label, bypass, dropping a slot's WET, parking a slot's live instances and closing
// its editor window.
#include "audio_doctor/workbench/AudioDoctorContent.h"

#include "audio_doctor/workbench/AudioDoctorWindows.h"
#include "platform/FreedMemory.h"

#include <utility>

// Finds the host behind an insert. Insert 0 lives in primaryHosts and always exists; inserts 1 and
// up sit one place lower in extraInsertHosts and start out empty, so insert 3 is entry 2. A null
// result means either an index past the last insert or an extra insert that has no host yet, and
// callers have to check for it. A negative index lands on insert 0.
const AudioDoctorContent::PluginHost* AudioDoctorContent::hostForInsert (PluginSlot slot, int insertIndex) const
{
    const auto row = (size_t) juce::jlimit (0, kPluginSlotCount - 1, (int) slot);

    if (insertIndex < 1)
        return &primaryHosts[row];

    if (insertIndex >= kInsertCount)
        return nullptr;

    return extraInsertHosts[row][(size_t) insertIndex - 1].get();
}

AudioDoctorContent::PluginHost* AudioDoctorContent::hostForInsert (PluginSlot slot, int insertIndex)
{
    // std::as_const picks the const overload; without it this function would call itself without
    // end. The cast only takes back the const added here.
    return const_cast<PluginHost*> (std::as_const (*this).hostForInsert (slot, insertIndex));
}

// Like hostForInsert, but an extra insert without a host gets one first. Null is left for indexes
// past the last insert only.
AudioDoctorContent::PluginHost* AudioDoctorContent::getOrCreateHostForInsert (PluginSlot slot, int insertIndex)
{
    if (insertIndex >= kInsertCount)
        return nullptr;

    if (insertIndex >= 1)
    {
        // Held by reference, so the new host is stored in the table itself and the lookup at the
        // end finds it.
        auto& host = extraInsertHosts[(size_t) juce::jlimit (0, kPluginSlotCount - 1, (int) slot)][(size_t) insertIndex - 1];

        if (host == nullptr)
        {
            host = std::make_unique<PluginHost>();
            // Set before the host is handed out, so the first load through it already sees the
            // flag. Insert 0 does not pass through here.
            host->trialRunBeforeLoading = true;
        }
    }

    return hostForInsert (slot, insertIndex);
}

bool AudioDoctorContent::isInsertLoaded (PluginSlot slot, int insertIndex) const
{
    const auto* host = hostForInsert (slot, insertIndex);
    return host != nullptr && host->pluginLoaded;
}

int AudioDoctorContent::countLoadedInserts (PluginSlot slot) const
{
    int count = 0;

    for (int insert = 0; insert < kInsertCount; ++insert)
        count += isInsertLoaded (slot, insert) ? 1 : 0;

    return count;
}

bool AudioDoctorContent::isSlotLoaded (PluginSlot slot) const
{
    return countLoadedInserts (slot) > 0;
}

//==============================================================================
void AudioDoctorContent::refreshPluginInsertSlots()
{
    // A card's render waits, as a render does, while a plug-in is tried before it loads.
    const auto rendering = renderInProgress.load() || isWaitingForPluginLoadChecks();
    const auto light = isLightTheme();

    for (int slot = 0; slot < kPluginSlotCount; ++slot)
    {
        const auto pluginSlot = (PluginSlot) slot;
        auto& card = insertSlotCards[(size_t) slot];
        int loaded = 0;

        for (int insert = 0; insert < kInsertCount; ++insert)
        {
            auto& row = card.rows[(size_t) insert];
            // Cleared first, so an insert that was emptied does not keep the name or bypass mark
            // of its former plug-in.
            row = {};

            if (isInsertLoaded (pluginSlot, insert))
            {
                row.name = hostForInsert (pluginSlot, insert)->getCurrentPluginName();
                row.loaded = true;
                row.bypassed = insertBypassed[(size_t) slot][(size_t) insert];
                ++loaded;
            }
        }

        // Chain mode needs all three: a WET made from the chain, at least two inserts in it, and a
        // render that still stands.
        card.chainMode = wetFromChain[(size_t) slot] && wetChainInsertCount[(size_t) slot] >= 2 && wetRendered[(size_t) slot];
        card.pluginName = primaryPluginDisplayName (pluginSlot);
        // An open list shows the loaded inserts plus one free row, and at least three rows. None
        // loaded gives 3, four loaded give 5, and a full slot gives kInsertCount with no free row.
        // A closed list has 0.
        card.rowCount = insertChainExpanded[(size_t) slot]
                            ? juce::jlimit (3, kInsertCount, loaded < kInsertCount ? loaded + 1 : loaded)
                            : 0;
        card.hasPlugin = loaded > 0;
        card.renderEnabled = loaded > 0 && ! rendering;
        card.light = light;
        card.expanded = insertChainExpanded[(size_t) slot];
        card.chainCount = juce::jlimit (0, kInsertCount, wetChainInsertCount[(size_t) slot]);
        card.repaint();
    }
}

// A WET rendered through several inserts is named by their number, so three give "MIX3". Otherwise
// the first loaded insert names the slot, which need not be insert 0; an empty slot gives an empty
// string.
juce::String AudioDoctorContent::primaryPluginDisplayName (PluginSlot slot) const
{
    const auto row = (size_t) juce::jlimit (0, kPluginSlotCount - 1, (int) slot);

    if (wetFromChain[row] && wetChainInsertCount[row] > 1)
        return "MIX" + juce::String (wetChainInsertCount[row]);

    for (int insert = 0; insert < kInsertCount; ++insert)
        if (isInsertLoaded (slot, insert))
            return hostForInsert (slot, insert)->getCurrentPluginName();

    return {};
}

void AudioDoctorContent::refreshPluginSlotLabel()
{
    juce::StringArray parts;

    for (int slot = 0; slot < kPluginSlotCount; ++slot)
        if (isSlotLoaded ((PluginSlot) slot))
            parts.add (pluginSlotLetter (slot) + " " + primaryPluginDisplayName ((PluginSlot) slot));

    pluginSlotLabel.setText ("Plugins: " + (parts.isEmpty() ? juce::String ("none") : parts.joinIntoString ("    ")),
                             juce::dontSendNotification);
    // The cards are refreshed here too, so a caller that changed a slot's plug-ins needs only this
    // one call.
    refreshPluginInsertSlots();
}

// Drops the WET, its reference and the numbers measured with them together, so that none outlives
// the render it describes. Labels and buttons are not touched: callers refresh them afterwards.
void AudioDoctorContent::invalidateWetForPlugin (PluginSlot slot)
{
    const auto row = (size_t) (slot == pluginB || slot == pluginC ? slot : pluginA);
    wetFromChain[row] = false;
    wetChainInsertCount[row] = 0;
    sourceAssets[(size_t) wetSlotOf (slot)].reset();
    renderReferenceAssets[row].reset();
    wetRendered[row] = false;
    wetLatencySamples[row] = 0;
    wetTailSeconds[row] = 0.0;
}

// Parks the slot: each live instance is given up after its state is kept in savedState. The host
// itself stays, and pluginLoaded is not changed here. The editor closes first, because it belongs
// to an instance about to go.
void AudioDoctorContent::suspendPluginSlot (PluginSlot slot)
{
    closePluginEditorWindow (slot);

    for (int insert = 0; insert < kInsertCount; ++insert)
    {
        auto* host = hostForInsert (slot, insert);

        if (host == nullptr || host->editableInstance == nullptr)
            continue;

        // The live preview may be running through this instance on the audio thread.
        stopLivePreviewUsing (host);

        // The order matters: the parameters and the state are read while the instance still
        // exists, and only then are its resources released and the instance disposed of.
        host->savedState.reset();
        host->refreshChangedParameterSnapshot();
        host->editableInstance->getStateInformation (host->savedState);
        host->editableInstance->releaseResources();
        PluginHost::disposeInstance (std::move (host->editableInstance));
    }
}

void AudioDoctorContent::suspendOtherPluginSlots (PluginSlot slot)
{
    for (int other = 0; other < kPluginSlotCount; ++other)
        if (other != slot)
            suspendPluginSlot ((PluginSlot) other);
}

// Takes the preview off the audio device if it plays this slot, destroys the editor, then puts the
// preview back. Without an open window nothing is destroyed, but a playing preview is still
// detached and attached again.
void AudioDoctorContent::closePluginEditorWindow (PluginSlot slot)
{
    const auto row = (size_t) juce::jlimit (0, kPluginSlotCount - 1, (int) slot);
    const auto previewsThisSlot = [this, slot]
    {
        return previewMode == PreviewMode::livePlugin && previewPluginSlot.has_value() && *previewPluginSlot == slot;
    };

    // The audio thread must not run the slot's instance while its editor is destroyed.
    const auto detached = previewDeviceManager != nullptr && previewPlaying && previewsThisSlot();

    if (detached)
    {
        previewDeviceManager->removeAudioCallback (&previewOutput);
        previewPlaying = false;
    }

    // Moving the window out empties the table entry before the destructor runs, so code reached
    // during the teardown finds no window. Clearing onClose keeps the closing window from calling
    // back.
    if (auto window = std::move (pluginEditorWindows[row]))
    {
        window->onClose = nullptr;
        window.reset();
        // The plug-in's UI, and the threads it started, freed what they had.
        orbantis::platform::FreedMemory::returnToSystem();
    }

    // The conditions are tested again because destroying the editor can run other code: a preview
    // that has since been restarted, or moved to another slot, is left alone.
    if (detached && previewDeviceManager != nullptr && ! previewPlaying && previewsThisSlot())
    {
        previewDeviceManager->addAudioCallback (&previewOutput);
        previewPlaying = true;
        refreshOutputSelector();
        startTimer (kTimerIntervalMilliseconds);
    }
}

//==============================================================================
void AudioDoctorContent::toggleInsertChainExpanded (PluginSlot slot)
{
    auto& expanded = insertChainExpanded[(size_t) juce::jlimit (0, kPluginSlotCount - 1, (int) slot)];
    expanded = ! expanded;
    refreshPluginInsertSlots();
    resized();
    repaint();
}

void AudioDoctorContent::closeInsertChainsOutside (const juce::Component& pressed)
{
    bool closed = false;

    for (int slot = 0; slot < kPluginSlotCount; ++slot)
    {
        auto& card = insertSlotCards[(size_t) slot];

        // A press on the card or on a child inside it keeps that list open. The layout is then
        // redone once, however many lists closed.
        if (insertChainExpanded[(size_t) slot] && &pressed != &card && ! card.isParentOf (&pressed))
        {
            insertChainExpanded[(size_t) slot] = false;
            closed = true;
        }
    }

    if (closed)
    {
        refreshPluginInsertSlots();
        resized();
        repaint();
    }
}

void AudioDoctorContent::insertRowClicked (PluginSlot slot, int insertIndex)
{
    // A row is chosen as a menu's item is: the list closes first, so that it covers the toolbar
    // no longer and every later click lands on what is drawn under the pointer.
    if (insertChainExpanded[(size_t) juce::jlimit (0, kPluginSlotCount - 1, (int) slot)])
        toggleInsertChainExpanded (slot);

    if (isInsertLoaded (slot, insertIndex))
        showPluginEditor (slot, insertIndex);
    else
        showScannedPluginMenu (slot, insertIndex);
}

void AudioDoctorContent::toggleInsertBypass (PluginSlot slot, int insertIndex)
{
    // The range check is needed besides the loaded check: hostForInsert takes -1 as insert 0, so a
    // negative index could pass as loaded and then index insertBypassed out of bounds.
    if (! juce::isPositiveAndBelow (insertIndex, kInsertCount) || ! isInsertLoaded (slot, insertIndex))
        return;

    auto& bypassed = insertBypassed[(size_t) juce::jlimit (0, kPluginSlotCount - 1, (int) slot)][(size_t) insertIndex];
    bypassed = ! bypassed;
    // The WET was rendered with the former bypass setting, so it no longer matches the chain and
    // has to be rendered again.
    invalidateWetForPlugin (slot);
    setStatus ("Plugin " + pluginSlotLetter (slot) + " insert " + juce::String (insertIndex + 1)
               + (bypassed ? " bypassed." : " enabled."));
    refreshPluginSlotLabel();
    updateButtonStates();
    resized();
    repaint();
}
