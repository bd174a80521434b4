// The content's side of the source tools: the audio edit menu and window with the edit applied
// through the engine (which writes the edited audio beside the exports), the bus routing window
// with the WET results each routing change drops, and the signal generator with the generated
// signal taking a DRY slot.
#include "audio_doctor/workbench/AudioDoctorContent.h"

#include "audio_doctor/engine/AssetEdit.h"
#include "audio_doctor/engine/SignalGenerators.h"
#include "audio_doctor/workbench/AudioDoctorAudioEdit.h"
#include "audio_doctor/workbench/AudioDoctorBusRouting.h"
#include "audio_doctor/workbench/AudioDoctorGenerateSignal.h"

namespace
{
// JUCE reports 0 when a menu is dismissed, so item ids start well above it. DRY items take 201 to
// 203 and WET items start at 211, which keeps the two ranges apart. Subtracting the first DRY id
// turns a result back into a slot index: 202 - 201 = 1.
constexpr int kEditMenuFirstDryId = 201;
constexpr int kEditMenuFirstWetId = 211;
const char* const kDerivedFolderName = "AudioDoctor_Editor_Derived";
} // namespace

//==============================================================================
juce::PopupMenu AudioDoctorContent::makeEditAudioMenu()
{
    juce::PopupMenu menu;
    menu.setLookAndFeel (&popupLookAndFeel);

    for (int dry = dryA; dry <= dryC; ++dry)
    {
        const auto* source = sourceAssets[(size_t) dry].get();
        // Empty slots stay in the list but are disabled, so the menu keeps the same layout
        // whatever is loaded.
        menu.addItem (kEditMenuFirstDryId + dry, sourceSlotLabel (dry) + "  " + (source != nullptr ? source->name : juce::String ("empty")),
                      source != nullptr, false);
    }

    menu.addSeparator();

    for (int plugin = 0; plugin < kPluginSlotCount; ++plugin)
        menu.addItem (kEditMenuFirstWetId + plugin, sourceSlotLabel (wetSlotOf (plugin)) + " editing disabled in MVP", false, false);

    return menu;
}

void AudioDoctorContent::showEditAudioMenu()
{
    // The menu returns at once and calls back later, by which time this component may have been
    // deleted. The safe pointer turns null in that case, where a captured this would dangle.
    juce::Component::SafePointer<AudioDoctorContent> safeThis (this);
    makeEditAudioMenu().showMenuAsync (juce::PopupMenu::Options().withTargetComponent (&editButton),
                                       [safeThis] (int result)
                                       {
                                           // A dismissed menu gives 0 - 201 = -201, which the
                                           // range check below rejects before it can be used as an
                                           // index. The slot is checked for an asset again because
                                           // it may have changed while the menu was open.
                                           const auto dry = result - kEditMenuFirstDryId;

                                           if (safeThis != nullptr && juce::isPositiveAndBelow (dry, 3)
                                               && safeThis->sourceAssets[(size_t) dry] != nullptr)
                                               safeThis->openAudioEditWindow ((SourceSlot) dry);
                                       });
}

void AudioDoctorContent::openAudioEditWindow (SourceSlot slot)
{
    // An editor that is already open closes first, even when the requested slot turns out to be
    // empty and nothing replaces it.
    editWindow.reset();
    const auto* source = juce::isPositiveAndBelow ((int) slot, 3) ? sourceAssets[(size_t) slot].get() : nullptr;

    if (source == nullptr)
        return;

    auto component = std::make_unique<AudioEditComponent> (slot, *source, [this] (SourceSlot edited, const juce::var& edit)
                                                            { applyAudioEdit (edited, edit); });

    auto window = std::make_unique<AudioEditWindow> (sourceSlotLabel (slot) + " Editor", juce::Colour (0xff101720));
    // The closer is built from the window while the local pointer still owns it. Moving that
    // pointer into the member afterwards leaves the window at the same address.
    window->onClose = closerFor (&AudioDoctorContent::editWindow, *window);
    window->showCentred (component.release(), AudioEditWindow::kWidth, AudioEditWindow::kHeight, true, findWorkbenchPlace());
    editWindow = std::move (window);
}

// Runs when the editor sends its edit back. A slot outside the three DRY ones, or one without an
// asset, skips the edit; a failed edit puts the engine's error in the status line and keeps the
// WET results. The editor window is closed in each of these cases.
void AudioDoctorContent::applyAudioEdit (SourceSlot slot, const juce::var& edit)
{
    if (auto* asset = juce::isPositiveAndBelow ((int) slot, 3) ? sourceAssets[(size_t) slot].get() : nullptr)
    {
        const auto folder = exportRoot.getChildFile (kDerivedFolderName);
        folder.createDirectory();
        juce::String error;

        if (orbantis::audio_doctor::applyEditToAsset (*asset, edit, folder, sourceSlotLabel (slot), error))
        {
            // WET results were rendered from the audio as it was before the edit, so they no
            // longer match their source. All of them go, not just those routed from this slot.
            dropAllWetResults();
            setStatus (sourceSlotLabel (slot) + " edited and sent back. Render Plugin A/B/C again for fresh WET analysis.");
            updateButtonStates();
            updateTerrainCameraControls();
            repaint();
        }
        else
        {
            setStatus (error);
        }
    }

    // The window goes once the Send click that led here has returned.
    if (editWindow != nullptr)
        juce::MessageManager::callAsync (closerFor (&AudioDoctorContent::editWindow, *editWindow));
}

//==============================================================================
void AudioDoctorContent::openBusRoutingWindow()
{
    busWindow.reset();

    auto component = std::make_unique<BusRoutingComponent> (
        displaySlots, renderRoutes, mixedRouting, [this] (int index, SourceSlot slot) { busDisplaySlotChanged (index, slot); },
        [this] (PluginSlot slot, int source, bool enabled) { busRouteChanged (slot, source, enabled); },
        [this] (bool mixed) { busRoutingModeChanged (mixed); }, isLightTheme(), &popupLookAndFeel);

    auto window = std::make_unique<BusRoutingWindow> ("AUDIO DOCTOR BUS ROUTING", juce::Colour (0xff101720));
    window->onClose = closerFor (&AudioDoctorContent::busWindow, *window);
    window->showCentred (component.release(), BusRoutingWindow::kWidth, BusRoutingWindow::kHeight, true, findWorkbenchPlace());
    busWindow = std::move (window);
}

// Changes the mode and the data that depends on it, leaving status text and repainting to the
// caller. Leaving Mix also reduces the stored routes, since Controlled mode expects one DRY source
// per plug-in. WET results are dropped in both directions, even if the mode was already set.
void AudioDoctorContent::setMixedRoutingMode (bool mixed)
{
    mixedRouting = mixed;

    if (! mixed)
        BusRoutingComponent::reduceToControlled (renderRoutes);

    dropAllWetResults();
}

void AudioDoctorContent::busRoutingModeChanged (bool mixed)
{
    setMixedRoutingMode (mixed);
    setStatus (mixed ? "Bus routing mode: Mix. Multiple DRY sources are summed before rendering."
                     : "Bus routing mode: Controlled. Each WET renders one DRY source.");
    updateButtonStates();
    updateTerrainCameraControls();
    repaint();
}

void AudioDoctorContent::busRouteChanged (PluginSlot slot, int drySource, bool enabled)
{
    // In Controlled mode a request to switch a source off is ignored, because it would leave the
    // plug-in without an input; a source is replaced by choosing another one. Mix accepts both on
    // and off.
    if (juce::isPositiveAndBelow (drySource, 3) && (mixedRouting || enabled))
    {
        auto& row = renderRoutes[(size_t) slot];

        // Mix changes one cell and keeps the others, so sources add up. Controlled rewrites the
        // whole row: source 1 gives { false, true, false }.
        if (mixedRouting)
            row[(size_t) drySource] = enabled;
        else
            row = { drySource == 0, drySource == 1, drySource == 2 };

        // Only this plug-in's input changed, so the other WET results remain valid. The transfer
        // analysis is refreshed after the drop so that it no longer works from the old result.
        invalidateWetForPlugin (slot);
        refreshTransferAnalysis();
    }

    setStatus ("Render " + pluginSlotLetter (slot) + " route -> " + renderInputLabel (slot));
    updateButtonStates();
    updateTerrainCameraControls();
    repaint();
}

// Changes which slot a display shows, not what is rendered, so routes and WET results are left
// alone.
void AudioDoctorContent::busDisplaySlotChanged (int index, SourceSlot slot)
{
    if (! juce::isPositiveAndBelow (index, 3))
        return;

    displaySlots[(size_t) index] = slot;
    setStatus ("Display " + juce::String (index + 1) + " -> " + sourceSlotLabel (slot));
    updateButtonStates();
    updateTerrainCameraControls();
    repaint();
}

//==============================================================================
void AudioDoctorContent::showGenerateMenu()
{
    // Unlike the edit and routing windows, which are rebuilt on each opening, an open generator is
    // brought to the front and keeps its current state.
    if (generateWindow != nullptr)
    {
        generateWindow->toFront (true);
        return;
    }

    const auto light = isLightTheme();
    auto window = std::make_unique<GenerateSignalWindow> ("AUDIO DOCTOR GENERATE", juce::Colour (light ? 0xfff4f7fbu : 0xff101720u));
    // One closer serves both the component and the window's own close handler, so either way of
    // closing ends in the same place. It needs the window's address, hence the window is created
    // before its content.
    const auto close = closerFor (&AudioDoctorContent::generateWindow, *window);
    auto component = std::make_unique<GenerateSignalComponent> (
        light, [this] (SourceSlot slot, GenerateSignalComponent::Spec spec) { applyGeneratedSignal (slot, std::move (spec)); },
        close);

    window->onClose = close;
    window->showCentred (component.release(), GenerateSignalWindow::kWidth, GenerateSignalWindow::kHeight, false, findWorkbenchPlace());
    generateWindow = std::move (window);
}

// Puts a generated signal into a DRY slot, replacing what was there. The slot is clamped, so a
// value above dryC lands in dryC. The asset is stored before the displays are refilled and the
// status reads its name. The routes end with exactly one source per row, which suits both routing
// modes.
void AudioDoctorContent::applyGeneratedSignal (SourceSlot slot, orbantis::audio_doctor::GeneratedSignalSpec spec)
{
    const auto dry = (SourceSlot) juce::jlimit ((int) dryA, (int) dryC, (int) slot);
    sourceAssets[(size_t) dry] = std::make_unique<Asset> (orbantis::audio_doctor::makeGeneratedSignalAsset (std::move (spec)));
    dropAllWetResults();

    // Every plug-in slot renders the new source alone, whatever else is loaded.
    for (auto& row : renderRoutes)
        row = { dry == dryA, dry == dryB, dry == dryC };

    refillDisplaySlots (dry);
    setStatus ("Generated " + sourceSlotLabel (dry) + ": " + sourceAssets[(size_t) dry]->name);
    updateButtonStates();
    updateTerrainCameraControls();
    repaint();
}
