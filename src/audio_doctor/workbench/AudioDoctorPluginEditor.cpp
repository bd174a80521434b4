// The editor window of one insert (the plug-in's own editor, or the framework's generic one),
// and the live preview and output gain of a slot.
#include "audio_doctor/workbench/AudioDoctorContent.h"

#include "audio_doctor/plugins/Catalog.h"
#include "audio_doctor/workbench/AudioDoctorWindows.h"
#include "platform/Lv2UiGuard.h"

#include <cmath>
#include <optional>

//==============================================================================
void AudioDoctorContent::showPluginEditor (PluginSlot slot, int insertIndex)
{
    auto* host = getOrCreateHostForInsert (slot, insertIndex);
    const auto names = pluginSlotLetter (slot) + " insert " + insertLetter (insertIndex);

    if (host == nullptr || ! host->pluginLoaded)
    {
        setStatus ("Choose Plugin " + names + " first.");
        return;
    }

    suspendOtherPluginSlots (slot);
    closePluginEditorWindow (slot);

    juce::String error;

    if (! host->ensureEditableInstance (error))
    {
        setStatus (error.isNotEmpty() ? error : juce::String ("Plugin editor could not be created."));
        return;
    }

    if (host->editableInstance == nullptr)
    {
        setStatus ("No plugin instance available.");
        return;
    }

    auto& instance = *host->editableInstance;
    std::unique_ptr<juce::AudioProcessorEditor> editor;
    bool ownEditorFailed = false;

    // An editor that its test run found broken (it did not open, or crashed or froze the test
    // run) is never made here.
    if (kestrin::plugins::Catalog::hasBrokenOwnEditor (juce::File (host->loadedBundlePath),
                                                       host->loadedDescription.createIdentifierString()))
    {
        ownEditorFailed = instance.hasEditor();
    }
    else if (instance.hasEditor())
    {
        // An LV2 plug-in's UI that did not open leaves the framework an editor with nothing in
        // it; it is dropped for the generic one.
        const auto failedBefore = orbantis::platform::Lv2UiGuard::getFailedInstantiationCount();
        editor.reset (instance.createEditorIfNeeded());
        ownEditorFailed = orbantis::platform::Lv2UiGuard::getFailedInstantiationCount() != failedBefore;

        if (ownEditorFailed)
            editor.reset();
    }

    if (editor == nullptr)
        editor = std::make_unique<juce::GenericAudioProcessorEditor> (instance);

    // An editor without a size of its own gets a default one. The framework's VST3 host never
    // reports less than 10 x 10 pixels, so that size counts as none too.
    if (editor->getWidth() <= PluginEditorChromeComponent::kUnsizedEditorPixels
        || editor->getHeight() <= PluginEditorChromeComponent::kUnsizedEditorPixels)
        editor->setSize (PluginEditorChromeComponent::kDefaultEditorWidth, PluginEditorChromeComponent::kDefaultEditorHeight);

    const auto livePlaying = previewPlaying && previewMode == PreviewMode::livePlugin && previewPluginSlot == slot
                             && previewInsertIndex == insertIndex;
    const auto light = isLightTheme();

    auto window = std::make_unique<PluginEditorWindow> ("Plugin " + pluginSlotLetter (slot) + " Insert "
                                                            + insertLetter (insertIndex) + ": " + host->getCurrentPluginName(),
                                                        juce::Colour (light ? 0xfff5f7fau : 0xff20242bu));
    juce::Component::SafePointer<AudioDoctorContent> safeThis (this);
    window->onClose = [safeThis, slot]
    {
        if (safeThis != nullptr)
            safeThis->closePluginEditorWindow (slot);
    };

    window->setUsingNativeTitleBar (true);
    window->setResizable (true, true);

    const auto editorWidth = editor->getWidth();
    const auto editorHeight = editor->getHeight();
    auto chrome = std::make_unique<PluginEditorChromeComponent> (
        std::move (editor), light, outputGainDb[(size_t) slot], livePlaying,
        [safeThis, slot] (double gain)
        {
            if (safeThis != nullptr)
                safeThis->setOutputGainDb (slot, gain);
        },
        [safeThis, slot, insertIndex]
        {
            return safeThis != nullptr && safeThis->toggleLivePreview (slot, insertIndex);
        },
        [safeThis, slot, insertIndex]
        {
            if (safeThis != nullptr)
                safeThis->renderWetWithPlugin (slot, insertIndex);
        });

    auto* chromeOnScreen = chrome.get();
    window->setContentOwned (chrome.release(), false);

    // Beside the workbench, or at least clear of its toolbar, on the display that shows most of
    // it: an editor over Export and Reset would hide them until it is moved away. One larger
    // than that display's user area scrolls in a window as large as the area takes.
    const auto workbench = findWorkbenchPlace();
    const auto* primary = juce::Desktop::getInstance().getDisplays().getPrimaryDisplay();
    const auto userArea = workbench ? workbench->userArea : primary != nullptr ? primary->userArea : juce::Rectangle<int>();
    const auto frame = window->getAssumedFrame();
    const auto windowSize = userArea.isEmpty()
                                ? juce::Point<int> (editorWidth, editorHeight + PluginEditorChromeComponent::kBarHeight)
                                : chromeOnScreen->fitContentSize ({ editorWidth, editorHeight + PluginEditorChromeComponent::kBarHeight },
                                                                  { userArea.getWidth() - frame.getLeftAndRight(),
                                                                    userArea.getHeight() - frame.getTopAndBottom() });

    if (workbench)
        window->showBesideWorkbench (windowSize, *workbench);
    else
        window->showCentredOnDisplay (windowSize.x, windowSize.y);

    // The window was not showing yet when the chrome took the editor.
    if (instance.getPluginDescription().pluginFormatName == juce::LV2PluginFormat::getFormatName())
        chromeOnScreen->embedEditorAgain();
    pluginEditorWindows[(size_t) slot] = std::move (window);

    setStatus ("Editing Plugin " + names + ": " + host->getCurrentPluginName()
               + (ownEditorFailed ? juce::String (". Its own editor could not be opened; the generic editor is shown.")
                                  : juce::String()));
}

bool AudioDoctorContent::toggleLivePreview (PluginSlot slot, int insertIndex)
{
    if (previewMode == PreviewMode::livePlugin && previewPluginSlot == slot && previewInsertIndex == insertIndex
        && previewPlaying)
    {
        stopAudioPreview (false);
        return false;
    }

    if (! previewOutputSelected)
    {
        setStatus ("Choose Audio Doctor Output before plugin preview.");
        return false;
    }

    auto* host = getOrCreateHostForInsert (slot, insertIndex);
    juce::String error;
    const auto input = makeRenderInputAsset (slot, error);

    if (input == nullptr || host == nullptr || ! host->pluginLoaded)
    {
        setStatus (error.isNotEmpty() ? error
                                      : "Choose Plugin " + pluginSlotLetter (slot) + " insert " + insertLetter (insertIndex)
                                            + " and a routed DRY source first.");
        return false;
    }

    if (! host->ensureEditableInstance (error))
    {
        setStatus (error);
        return false;
    }

    return startAssetPreview (*input, true, false, 0.0,
                              "Live preview Plugin " + pluginSlotLetter (slot) + " insert " + insertLetter (insertIndex)
                                  + ": " + host->loadedDescription.name,
                              PreviewMode::livePlugin, slot, insertIndex, host, outputGainDb[(size_t) slot]);
}

void AudioDoctorContent::setOutputGainDb (PluginSlot slot, double gainDb)
{
    const auto gain = clampOutputGainDb (gainDb);
    auto& current = outputGainDb[(size_t) slot];

    if (std::abs (current - gain) < 0.001)
        return;

    current = gain;
    invalidateWetForPlugin (slot);
    const auto prefix = "Plugin " + pluginSlotLetter (slot) + " output gain set to " + formatOutputGainDb (gain);

    if (previewMode == PreviewMode::livePlugin && previewPluginSlot == slot && previewPlaying)
    {
        {
            const juce::SpinLock::ScopedLockType guard (previewSource.lock);
            previewSource.outputGain = gain <= -100.0 ? 0.0f : (float) std::pow (10.0, gain * 0.05);
        }

        setStatus (prefix + ". Live preview updated.");
    }
    else
    {
        setStatus (prefix + ". Render " + pluginSlotLetter (slot) + " to apply.");
    }

    updateButtonStates();
    repaint();
}
