// The view, theme, band, camera, 2.5D, Flip Time, layer-fit and timeline controls: what
// they mean, which are shown for which view, and the theme colours of the workbench.
#include "audio_doctor/workbench/AudioDoctorContent.h"

#include <cmath>

namespace
{
constexpr float kHalfPi = 1.5707964f;
// Half of the slider's 0.001 s step: a difference caused by float rounding stays below it, while a
// real move of one step exceeds it.
constexpr float kTimelineMoveThresholdSeconds = 0.0005f;

// Indexed by TerrainCamera.
constexpr std::array<AudioDoctorContent::CrystalAngles, 5> kCameraPresets { { { 0.0f, 0.70f },
                                                         { 0.0f, 0.42f },
                                                         { -0.68f, 0.54f },
                                                         { kHalfPi, 0.42f },
                                                         { kHalfPi, 0.72f } } };

struct ToggleColours
{
    juce::uint32 button, buttonOn, textOff, textOn;
};

// When the toggle is on, the off and on fields hold the same colours, so the button looks selected
// whichever pair JUCE picks. When it is off, the on fields still carry the selected look.
ToggleColours toggleColours (bool on, bool light)
{
    if (light)
        return on ? ToggleColours { 0xffe7ecf2, 0xffe7ecf2, 0xff111827, 0xff111827 }
                  : ToggleColours { 0xb2ffffff, 0xffe7ecf2, 0xff2e3744, 0xff111827 };

    return on ? ToggleColours { 0x2ef3f7fb, 0x2ef3f7fb, 0xffffffff, 0xffffffff }
              : ToggleColours { 0xe0121820, 0x2ef3f7fb, 0xcceaf0f8, 0xffffffff };
}

void colourToggle (juce::TextButton& button, bool on, bool light)
{
    const auto colours = toggleColours (on, light);
    button.setColour (juce::TextButton::buttonColourId, juce::Colour (colours.button));
    button.setColour (juce::TextButton::buttonOnColourId, juce::Colour (colours.buttonOn));
    button.setColour (juce::TextButton::textColourOffId, juce::Colour (colours.textOff));
    button.setColour (juce::TextButton::textColourOnId, juce::Colour (colours.textOn));
}

void showAndEnable (juce::Component& component, bool shown)
{
    component.setVisible (shown);
    component.setEnabled (shown);
}
} // namespace

// Any number outside the table falls back to the diagonal preset, so -1, which is what an empty
// combo's id 0 gives after subtracting one, is a usable argument.
AudioDoctorContent::CrystalAngles AudioDoctorContent::cameraPresetAngles (int camera)
{
    return kCameraPresets[(size_t) (juce::isPositiveAndBelow (camera, (int) kCameraPresets.size())
                                        ? camera
                                        : (int) orbantis::audio_doctor::diagonalCamera)];
}

// Only id 2 means light; any other id, including 0 for no selection, counts as dark.
bool AudioDoctorContent::isLightTheme() const
{
    return themeCombo.getSelectedId() == 2;
}

// Ids outside 2 to 5, including 0 for no selection, give the critical-band terrain.
// viewExportNameFor and isLayerFitTimeIndexedMode compare these exact strings, so a changed token
// has to change there too.
juce::String AudioDoctorContent::layerFitFigureTokenForId (int id)
{
    switch (id)
    {
        case 2: return "terrain";
        case 3: return "spatial_image";
        case 4: return "critical_band_crystal";
        case 5: return "dodecahedron_crystal";
        default: return "critical_band_terrain";
    }
}

// The projection flag matters only for views 4 and 5, and the figure token only for view 8. View 4
// with projection on gives "SpectrogramABC2_5D"; in view 8 both terrain tokens end at
// "LayerFitFusion".
juce::String AudioDoctorContent::viewExportNameFor (int viewId, bool projection, const juce::String& layerFitFigure)
{
    switch (viewId)
    {
        case 2: return "TransientEnvelope";
        case 3: return "GroupDelay";
        case 4: return projection ? "SpectrogramABC2_5D" : "SpectrogramABC";
        case 5: return projection ? "ReverbSpace2_5D" : "ReverbSpace";
        case 6: return "DynamicsResponse";
        case 7: return "SpatialImage";
        case 8:
            if (layerFitFigure == "dodecahedron_crystal")
                return "DodecahedronCrystal";
            if (layerFitFigure == "critical_band_crystal")
                return "CriticalBandCrystal";
            if (layerFitFigure == "spatial_image")
                return "LayerFitSpatialImage";
            return "LayerFitFusion";
        default: return "SpectrumOverlay";
    }
}

juce::String AudioDoctorContent::layerFitFigureToken() const
{
    return layerFitFigureTokenForId (layerFitFigureCombo.getSelectedId());
}

// The three figures listed here are drawn at a point in time, so updateTerrainCameraControls shows
// the timeline for them and hides the speaker button. The two terrain figures do the opposite.
bool AudioDoctorContent::isLayerFitTimeIndexedMode() const
{
    if (viewCombo.getSelectedId() != 8)
        return false;

    const auto token = layerFitFigureToken();
    return token == "spatial_image" || token == "critical_band_crystal" || token == "dodecahedron_crystal";
}

// The result lists the filled slots in slot order without gaps, so a position in it is not a slot
// number: with only DRY B and WET A loaded, position 0 holds slot 1 and position 1 holds slot 3.
std::vector<AudioDoctorContent::SourceSlot> AudioDoctorContent::availableLayerFitSourceSlots() const
{
    std::vector<SourceSlot> slots;

    for (int slot = 0; slot < kSourceSlotCount; ++slot)
        if (sourceAssets[(size_t) slot] != nullptr)
            slots.push_back ((SourceSlot) slot);

    return slots;
}

// Turns a combo's choice into an asset: id 2 means none, other ids below 101 pick automatically by
// index, and ids from 101 name a slot. The result is null for an empty slot and does not pass on
// ownership, so callers check it and do not delete it.
const AudioDoctorContent::Asset* AudioDoctorContent::layerFitAssetForCombo (const juce::ComboBox& combo, int index) const
{
    const auto id = combo.getSelectedId();

    if (id == 2)
        return nullptr;

    int slot = 0;

    // The automatic choice takes the loaded slot at position index: the first stem gets the first
    // loaded slot, the second stem the next. With fewer loaded slots than that, the stem has no
    // asset.
    if (id < 101)
    {
        const auto slots = availableLayerFitSourceSlots();

        if (index < 0 || index >= (int) slots.size())
            return nullptr;

        slot = slots[(size_t) index];
    }
    else
    {
        slot = id - 101;
    }

    // Id 104 gives slot 3, WET A. Id 107 would give 6, past the last slot, and reads DRY A
    // instead.
    if (! juce::isPositiveAndBelow (slot, kSourceSlotCount))
        slot = dryA;

    return sourceAssets[(size_t) slot].get();
}

// Takes the longest valid spatial duration among the assets on show, and at least one second so
// that the timeline slider has a range even with nothing loaded. Durations of 2.5 and 4.0 give
// 4.0; a single one of 0.3 gives 1.0.
float AudioDoctorContent::getSpatialImpressionDurationSeconds() const
{
    float longest = 0.0f;
    const auto consider = [&longest] (const Asset* asset)
    {
        if (asset != nullptr && asset->spatialHeatmap.metrics.valid)
            longest = juce::jmax (longest, juce::jmax (0.0f, (float) asset->spatialHeatmap.metrics.durationSeconds));
    };

    if (viewCombo.getSelectedId() == 8)
    {
        for (int stem = 0; stem < 3; ++stem)
            consider (layerFitAssetForCombo (stemCombos[(size_t) stem], stem));

        // The bounce counts only when its combo names a slot, so 103 reads slot 2. Ids up to 100
        // leave it out, with no automatic choice as the stems have.
        if (const auto bounceId = bounceCombo.getSelectedId(); bounceId > 100)
        {
            const auto slot = juce::isPositiveAndBelow (bounceId - 101, kSourceSlotCount) ? bounceId - 101 : (int) dryA;
            consider (sourceAssets[(size_t) slot].get());
        }
    }
    else
    {
        for (const auto slot : displaySlots)
            consider (sourceAssets[juce::isPositiveAndBelow ((int) slot, kSourceSlotCount) ? (size_t) slot : 0].get());
    }

    return juce::jmax (1.0f, longest);
}

// Passes the theme on as a property of the top-level component, where code outside this content
// can read it without knowing the content.
void AudioDoctorContent::syncTitleBarTheme() const
{
    auto* topLevel = getTopLevelComponent();

    if (topLevel == nullptr)
        return;

    const auto light = isLightTheme();
    const auto& property = orbantis::OrbantisLookAndFeel::kWorkbenchLightThemeProperty;
    auto& topLevelProperties = topLevel->getProperties();

    // An unchanged value returns early, which spares the whole window a repaint on each refresh. A
    // property not yet set counts as a change, even when the theme is dark.
    if (topLevelProperties.contains (property) && static_cast<bool> (topLevelProperties[property]) == light)
        return;

    topLevelProperties.set (property, light);
    topLevel->repaint();
}

//==============================================================================
void AudioDoctorContent::refreshThemeColours()
{
    const auto light = isLightTheme();
    // The popup and combo-box look reads this shared flag while painting instead of asking the
    // theme combo, so the flag has to follow the combo here.
    figureLightThemeFlag() = light;
    syncTitleBarTheme();

    const auto ink = buttonTextColour (light);
    std::vector<juce::TextButton*> toolbar { &loadDryButton, &generateButton, &editButton, &busButton };

    for (int slot = 0; slot < kPluginSlotCount; ++slot)
        toolbar.insert (toolbar.end(), { &pluginButtons[(size_t) slot], &showButtons[(size_t) slot], &renderButtons[(size_t) slot] });

    toolbar.insert (toolbar.end(), { &exportButton, &resetButton, &cancelRenderButton });

    for (auto* button : toolbar)
    {
        button->setColour (juce::TextButton::textColourOffId, ink);
        button->setColour (juce::TextButton::textColourOnId, juce::Colour (light ? 0xffffffffu : 0xff080a0fu));
    }

    for (auto* combo : { &viewCombo, &themeCombo, &bandCombo, &stemCombos[0], &stemCombos[1], &stemCombos[2],
                         &bounceCombo, &layerFitFigureCombo, &cameraCombo })
    {
        combo->setColour (juce::ComboBox::backgroundColourId, juce::Colour (light ? 0xf0ffffffu : 0xb810141du));
        combo->setColour (juce::ComboBox::textColourId, ink);
        combo->setColour (juce::ComboBox::outlineColourId, juce::Colour (light ? 0x381e2530u : 0x1affffffu));
        combo->setColour (juce::ComboBox::arrowColourId, juce::Colour (light ? 0xe017202du : 0xe0f3eee4u));
    }

    statusLabel.setColour (juce::Label::textColourId, juce::Colour (light ? 0xdb17202du : 0xe0f3eee4u));
    pluginSlotLabel.setColour (juce::Label::textColourId, juce::Colour (light ? 0xff4b5565u : 0xadf3eee4u));

    refreshOutputSelector();

    // These buttons take their ink through plain fields rather than JUCE colour ids. Assigning a
    // field triggers no repaint, so each button is repainted explicitly.
    dimToggleButton.textColour = ink;
    dimToggleButton.lit = previewDimmed;
    dimToggleButton.repaint();

    speakerPreviewButton.iconColour = ink;
    speakerPreviewButton.repaint();

    refreshPreviewSoloButtons();
    refreshPluginInsertSlots();
}

// Writes the preview state and the theme into the button's own fields, so a later change to either
// reaches the button only through another write.
void AudioDoctorContent::refreshOutputSelector()
{
    const auto light = isLightTheme();
    outputSelectorButton.outputEnabled = previewOutputSelected;
    outputSelectorButton.previewSounding = previewPlaying;
    outputSelectorButton.deviceName = previewOutputName;
    outputSelectorButton.deviceShortName = previewOutputShortName;
    outputSelectorButton.inkColour = buttonTextColour (light);
    outputSelectorButton.light = light;
    outputSelectorButton.repaint();
}

// Works out visibility, values and colours afresh from the combos and flags, so handlers change
// their state first and then call this. Values are set without notification; otherwise the slider
// and combo would call back into the handlers. It can also stop playback and clamp the stored
// time.
void AudioDoctorContent::updateTerrainCameraControls()
{
    const auto view = viewCombo.getSelectedId();
    const auto light = isLightTheme();
    const auto timeIndexed = isLayerFitTimeIndexedMode();
    const auto projectionActive = (view == 4 || view == 5) && terrainProjectionEnabled;
    const auto timelineShown = view == 7 || timeIndexed;

    bool anySource = false;

    for (const auto& asset : sourceAssets)
        anySource = anySource || asset != nullptr;

    const auto speakerShown = anySource && view != 7 && ! timeIndexed;
    // In view 4 with projection on, Flip Time and the camera show but the timeline does not. In
    // view 7 the timeline and the camera show, while Flip Time and the speaker do not.
    const auto flipShown = projectionActive || view == 8;
    const auto cameraShown = timelineShown || flipShown;
    const auto layerFitShown = view == 8;

    showAndEnable (projectionButton, view == 4 || view == 5);
    projectionButton.setToggleState (terrainProjectionEnabled, juce::dontSendNotification);
    colourToggle (projectionButton, terrainProjectionEnabled, light);

    showAndEnable (flipTimeButton, flipShown);
    flipTimeButton.setToggleState (terrainTimeReversed, juce::dontSendNotification);
    colourToggle (flipTimeButton, terrainTimeReversed, light);

    const auto duration = getSpatialImpressionDurationSeconds();
    timelineSlider.setRange (0.0, duration, 0.001);
    // The longest duration can shrink when the view or a selection changes, so the stored time is
    // pulled into the new range: 5.2 s against a 3 s duration becomes 3 s.
    const auto position = juce::jlimit (0.0f, duration, spatialTimePositionSeconds);

    if (std::abs (timelineSlider.getValue() - position) > kTimelineMoveThresholdSeconds)
        timelineSlider.setValue (position, juce::dontSendNotification);

    spatialTimePositionSeconds = position;
    timelineLabel.setText ("Time " + juce::String (position, 2) + "s", juce::dontSendNotification);

    for (auto* component : std::initializer_list<juce::Component*> { &timelineLabel, &timelineSlider, &timePyramidPlayButton })
        showAndEnable (*component, timelineShown);

    // The play button has just been hidden, so playback ends here instead of running on without
    // its control.
    if (! timelineShown)
        stopSpatialTimelinePlayback();

    timelineLabel.setColour (juce::Label::textColourId, juce::Colour (light ? 0xeb2e3744u : 0xdbeaf0f8u));
    timelineSlider.setColour (juce::Slider::thumbColourId, orbantis::OrbantisLookAndFeel::accentCyan);
    timelineSlider.setColour (juce::Slider::trackColourId,
                              orbantis::OrbantisLookAndFeel::accentCyan.withAlpha ((juce::uint8) (light ? 0x9e : 0x6b)));
    timelineSlider.setColour (juce::Slider::backgroundColourId, juce::Colour (light ? 0x292e3744u : 0x1feaf0f8u));

    timelineSliderLookAndFeel.playing = timelinePlaying;
    timelineSliderLookAndFeel.reversed = timelineReversed;

    // Playback decides the thumb's direction from here on, so the direction of the last drag is
    // dropped. While playback is stopped it is kept, and the thumb goes on facing that way.
    if (timelinePlaying)
        timelineSliderLookAndFeel.hasScrubDirection = false;

    const auto toggleInk = juce::Colour (toggleColours (false, light).textOff);
    timePyramidPlayButton.playingColour = orbantis::OrbantisLookAndFeel::accentCyan;
    timePyramidPlayButton.idleColour = toggleInk;
    timePyramidPlayButton.repaint();

    showAndEnable (speakerPreviewButton, speakerShown);
    speakerPreviewButton.repaint();

    // Only a preview in speaker mode is stopped; one in another mode does not depend on this
    // button and carries on.
    if (! speakerShown && previewMode == PreviewMode::speaker)
        stopAudioPreview (false);

    refreshPreviewSoloButtons();

    for (auto* combo : { &stemCombos[0], &stemCombos[1], &stemCombos[2], &bounceCombo, &layerFitFigureCombo })
        showAndEnable (*combo, layerFitShown);

    showAndEnable (cameraCombo, cameraShown);
    // Combo ids are the camera number plus one because JUCE keeps id 0 for no selection;
    // cameraChanged subtracts it again. Camera 4 gives id 5, and a number out of range gives id 3.
    const auto cameraId = juce::isPositiveAndBelow ((int) terrainCamera, 5) ? (int) terrainCamera + 1 : 3;

    if (cameraCombo.getSelectedId() != cameraId)
        cameraCombo.setSelectedId (cameraId, juce::dontSendNotification);

    const auto captionColour = juce::Colour (light ? 0xf02e3744u : 0xdbeaf0f8u);

    for (auto* label : { &stemLabels[0], &stemLabels[1], &stemLabels[2], &bounceLabel, &figureLabel })
    {
        showAndEnable (*label, layerFitShown);
        label->setColour (juce::Label::textColourId, captionColour);
    }

    showAndEnable (bandLabel, false);
    showAndEnable (angleLabel, cameraShown);
    angleLabel.setColour (juce::Label::textColourId, captionColour);
}

//==============================================================================
void AudioDoctorContent::viewChanged()
{
    // Which controls show depends on the view, so the layout has to run after the visibility
    // update, not before it.
    stopAudioPreview (false);
    updateTerrainCameraControls();
    resized();
    repaint();
}

void AudioDoctorContent::themeChanged()
{
    // Both calls are needed: the first colours the toolbar and the combos, the second the toggles,
    // the timeline and the captions. No control's visibility depends on the theme, so no new
    // layout follows.
    refreshThemeColours();
    updateTerrainCameraControls();
    repaint();
}

void AudioDoctorContent::bandChanged()
{
    updateTerrainCameraControls();
    repaint();
}

void AudioDoctorContent::layerFitSelectionChanged()
{
    // The figure decides whether the timeline shows, which changes the layout, and the chosen
    // stems and bounce decide how long the timeline is.
    updateTerrainCameraControls();
    resized();
    repaint();
}

void AudioDoctorContent::cameraChanged()
{
    auto index = cameraCombo.getSelectedId() - 1;

    if (! juce::isPositiveAndBelow (index, (int) kCameraPresets.size()))
        index = orbantis::audio_doctor::diagonalCamera;

    // The preset replaces whatever yaw and pitch were set before, so choosing a camera discards a
    // turned view.
    terrainCamera = (TerrainCamera) index;
    crystalYawRadians = cameraPresetAngles (index).yaw;
    crystalPitchRadians = cameraPresetAngles (index).pitch;
    updateTerrainCameraControls();
    repaint();
}

void AudioDoctorContent::projectionClicked()
{
    // Projection decides whether Flip Time and the camera show in views 4 and 5, so this handler
    // lays the controls out again; flipTimeClicked changes no visibility and only repaints.
    terrainProjectionEnabled = ! terrainProjectionEnabled;
    updateTerrainCameraControls();
    resized();
    repaint();
}

void AudioDoctorContent::flipTimeClicked()
{
    terrainTimeReversed = ! terrainTimeReversed;
    updateTerrainCameraControls();
    repaint();
}

void AudioDoctorContent::timelineDragStarted()
{
    timelineSliderDragging = true;
    // The starting value gives the first move of the drag something to be compared with, so its
    // direction is already right.
    timelineSliderLastValue = timelineSlider.getValue();
}

void AudioDoctorContent::timelineDragEnded()
{
    timelineSliderDragging = false;
    // Only the active flag is cleared. The last drag direction stays set, so the thumb keeps
    // facing that way until playback starts.
    timelineSliderLookAndFeel.scrubbing = false;
    timelineSlider.repaint();
}

void AudioDoctorContent::timelineValueChanged()
{
    const auto value = timelineSlider.getValue();

    if (timelineSliderDragging)
    {
        // A move from 2.000 to 1.998 differs by 0.002, above the threshold, and is negative, so
        // the thumb turns backwards. A smaller difference keeps the direction it had.
        if (std::abs (value - timelineSliderLastValue) > kTimelineMoveThresholdSeconds)
        {
            const auto backwards = value < timelineSliderLastValue;
            timelineSliderLookAndFeel.scrubbing = true;
            timelineSliderLookAndFeel.scrubReverse = backwards;
            timelineSliderLookAndFeel.lastScrubReverse = backwards;
            timelineSliderLookAndFeel.hasScrubDirection = true;
            timelineSlider.repaint();
        }

        timelineSliderLastValue = value;
    }

    // The stored time must be updated before updateTerrainCameraControls runs, since that call
    // treats it as the truth and would move the slider back to the old position.
    spatialTimePositionSeconds = (float) value;

    if (previewMode == PreviewMode::timeline)
    {
        // The sample count and the read position are handled under one hold of the lock, so
        // another holder cannot replace the audio between the check and the write.
        const juce::SpinLock::ScopedLockType guard (previewSource.lock);
        const auto samples = previewSource.audio.getNumSamples();

        // A time of 1.5 s at 48000 samples per second gives position 72000, clamped to the last
        // sample. An empty buffer has no last sample, so the position is left alone.
        if (samples > 0)
            previewSource.readPosition = juce::jlimit (0.0, (double) (samples - 1), value * previewSource.sourceSampleRate);
    }

    updateTerrainCameraControls();
    repaint();
}
