// The confirmation's window shown before a plug-in is loaded into an insert, and the load itself.
#include "audio_doctor/workbench/AudioDoctorContent.h"

#include "audio_doctor/plugins/Catalog.h"
#include "audio_doctor/workbench/AudioDoctorWindows.h"

#include <BinaryData.h>

//==============================================================================
void AudioDoctorContent::closePluginLoadConfirmation()
{
    if (auto window = std::move (pluginLoadConfirmWindow))
    {
        window->onClose = nullptr;
        window.reset();
    }
}

juce::String AudioDoctorContent::findOnlyCachedEffectName (const juce::File& bundle)
{
    const auto effects = kestrin::plugins::Catalog::readCache (bundle);
    return effects.size() == 1 ? PluginHost::describe (effects.front()) : juce::String();
}

void AudioDoctorContent::showPluginLoadConfirmation (PluginSlot slot, int insertIndex, const juce::File& bundle,
                                                     const juce::String& identifier, const juce::String& pluginName)
{
    closePluginLoadConfirmation();

    const auto picture = juce::ImageFileFormat::loadFrom (BinaryData::plugin_load_background_jpg,
                                                          (size_t) BinaryData::plugin_load_background_jpgSize);
    juce::Component::SafePointer<AudioDoctorContent> safeThis (this);
    auto window = std::make_unique<PluginLoadConfirmWindow>();
    const auto shownName = pluginName.isNotEmpty() ? pluginName : findOnlyCachedEffectName (bundle);
    // A decision reaches the workbench only while its window still asks: one that closed with
    // the workbench (or gave way to a newer question) decides nothing.
    auto component = std::make_unique<PluginLoadConfirmComponent> (
        pluginSlotLetter (slot) + " / " + insertLetter (insertIndex), bundle, shownName, picture, isLightTheme(),
        [safeThis, asking = juce::Component::SafePointer<juce::Component> (window.get()), slot, insertIndex, bundle,
         identifier, shownName] (bool accepted)
        {
            if (safeThis != nullptr && asking != nullptr)
                safeThis->handlePluginLoadDecision (slot, insertIndex, bundle, identifier, accepted, shownName);
        });

    window->onClose = [safeThis]
    {
        if (safeThis != nullptr)
            safeThis->closePluginLoadConfirmation();
    };

    window->setUsingNativeTitleBar (false);
    window->setTitleBarHeight (0);
    window->setResizable (false, false);
    window->setContentOwned (component.release(), true);
    window->showClearOfToolbar ({ PluginLoadConfirmComponent::kWidth, PluginLoadConfirmComponent::kHeight }, findWorkbenchPlace());
    pluginLoadConfirmWindow = std::move (window);
}

void AudioDoctorContent::handlePluginLoadDecision (PluginSlot slot, int insertIndex, const juce::File& bundle,
                                                   const juce::String& identifier, bool accepted, const juce::String& pluginName)
{
    closePluginLoadConfirmation();

    if (! accepted || renderInProgress.load())
        return;

    if (! juce::isPositiveAndBelow (insertIndex, kInsertCount))
        return;

    // The newest choice is the one that counts: a load still waiting for its test run is dropped.
    dropPluginLoadChecks();

    const auto prefix = "Plugin " + pluginSlotLetter (slot) + " insert " + insertLetter (insertIndex);
    juce::String testedName;

    if (! PluginHost::needsIsolatedRunsBeforeLoading (bundle, identifier, &testedName, pluginName))
    {
        loadPluginIntoInsert (slot, insertIndex, bundle, identifier);
        return;
    }

    // Nothing changes until the isolated runs have ended: the insert, its neighbours and the
    // editors stay as they are while the window answers. The choice is made, though: the
    // insert list closes and leaves the status line, which says what is tested, in view.
    insertChainExpanded[(size_t) slot] = false;
    startPluginLoadChecks ({ { bundle, identifier, testedName, prefix } },
                           [this, slot, insertIndex, bundle, identifier, prefix] (const auto& outcomes)
                           {
                               const auto& outcome = outcomes.front();

                               if (outcome.cancelled)
                                   setStatus (prefix + " " + kPluginLoadTestCancelledText + ".");
                               else if (renderInProgress.load())
                                   setStatus (prefix + " not loaded: a render started while it was tested.");
                               else if (outcome.passed)
                                   loadPluginIntoInsert (slot, insertIndex, bundle, identifier);
                               else
                               {
                                   // Refused as the load itself would refuse it: the insert is emptied.
                                   suspendOtherPluginSlots (slot);
                                   closePluginEditorWindow (slot);
                                   auto* host = getOrCreateHostForInsert (slot, insertIndex);
                                   stopLivePreviewUsing (host);
                                   host->clearPlugin();
                                   reportPluginLoadFailure (prefix, outcome.error);
                               }

                               updateButtonStates();
                               repaint();
                           });
}

void AudioDoctorContent::loadPluginIntoInsert (PluginSlot slot, int insertIndex, const juce::File& bundle,
                                               const juce::String& identifier)
{
    suspendOtherPluginSlots (slot);
    closePluginEditorWindow (slot);

    auto* host = getOrCreateHostForInsert (slot, insertIndex);
    // The load replaces the instance a live preview may be playing through.
    stopLivePreviewUsing (host);

    const auto prefix = "Plugin " + pluginSlotLetter (slot) + " insert " + insertLetter (insertIndex);
    juce::String error;

    if (host->loadPluginFromFile (bundle, error, nullptr, identifier))
    {
        outputGainDb[(size_t) slot] = 0.0;
        insertBypassed[(size_t) slot][(size_t) insertIndex] = false;
        invalidateWetForPlugin (slot);
        // The choice is made, as in a menu: the list closes, and no longer covers the status
        // line that reports the load (the card's header names the plug-in).
        insertChainExpanded[(size_t) slot] = false;
        const auto loadedText = prefix + " loaded: " + host->getCurrentPluginName();
        setStatus (loadedText);
        refreshPluginSlotLabel();
        updateButtonStates();
        resized();
        showPluginEditor (slot, insertIndex);

        // The editor's own "Editing" line would hide what just happened; an editor that could
        // not open keeps its reason instead.
        if (pluginEditorWindows[(size_t) slot] != nullptr)
            setStatus (loadedText);
    }
    else
    {
        reportPluginLoadFailure (prefix, error);
    }

    repaint();
}

void AudioDoctorContent::reportPluginLoadFailure (const juce::String& prefix, const juce::String& error)
{
    // A refusal after a failed test run says all there is to say on its own.
    setStatus (kestrin::plugins::Catalog::isTrialRefusal (error) ? error : prefix + " load failed: " + error);
    refreshPluginSlotLabel();
    updateButtonStates();
}
