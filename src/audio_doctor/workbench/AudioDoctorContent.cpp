// The workbench's state and construction, the toolbar rule, what a DRY change does to the WET
// results and the displayed slots, Reset, the timer, and the teardown that fences off the render worker.
#include "audio_doctor/workbench/AudioDoctorContent.h"

#include "audio_doctor/plugins/Catalog.h"
#include "audio_doctor/workbench/AudioDoctorAudioEdit.h"
#include "audio_doctor/workbench/AudioDoctorBusRouting.h"
#include "audio_doctor/workbench/AudioDoctorGenerateSignal.h"
#include "platform/JackLibraryMessages.h"
#include "platform/TransientWindow.h"

#include <BinaryData.h>

#include <algorithm>
#include <utility>

namespace
{
// Indexed by the SourceSlot value in sourceSlotId(), so the order here has to follow the enum.
const juce::StringArray kSourceSlotIds { "dryA", "dryB", "dryC", "wetA", "wetB", "wetC" };

// The workbench's pictures, decoded and processed once per process (they never change).
struct WorkbenchArtwork
{
    juce::Image dimOff, dimOn, speakerIdle, speakerPlaying;
    std::array<juce::Image, 4> timelineThumbs;

    static const WorkbenchArtwork& get()
    {
        // Built on the first call and shared afterwards; C++ guarantees that a local static is
        // initialised once, even with several threads. Copies of a juce::Image share their pixels,
        // so drawing into a button's copy would change the picture for every workbench in the
        // process.
        static const WorkbenchArtwork artwork;
        return artwork;
    }

private:
    using Icon = AudioDoctorContent::DimToggleButton;

    WorkbenchArtwork()
        : dimOff (dimIcon (BinaryData::dim_off_png, BinaryData::dim_off_pngSize)),
          dimOn (dimIcon (BinaryData::dim_on_png, BinaryData::dim_on_pngSize)),
          speakerIdle (load (BinaryData::speaker_idle_png, BinaryData::speaker_idle_pngSize)),
          speakerPlaying (load (BinaryData::speaker_playing_png, BinaryData::speaker_playing_pngSize)),
          timelineThumbs { load (BinaryData::timeline_forward_1_png, BinaryData::timeline_forward_1_pngSize),
                           load (BinaryData::timeline_forward_2_png, BinaryData::timeline_forward_2_pngSize),
                           load (BinaryData::timeline_reverse_1_png, BinaryData::timeline_reverse_1_pngSize),
                           load (BinaryData::timeline_reverse_2_png, BinaryData::timeline_reverse_2_pngSize) }
    {
    }

    static juce::Image load (const char* data, int size)
    {
        return Icon::trimTransparentPadding (juce::ImageFileFormat::loadFrom (data, (size_t) size));
    }

    // The DIM icons lose their near-black plates before they are cropped.
    static juce::Image dimIcon (const char* data, int size)
    {
        // The order matters: while the plate is still opaque it counts as content, and the crop
        // would stop at the plate's edge instead of the drawing's.
        return Icon::trimTransparentPadding (Icon::makeNearBlackTransparent (juce::ImageFileFormat::loadFrom (data, (size_t) size)));
    }
};

void addLayerFitSourceItems (juce::ComboBox& combo)
{
    // Ids 1 and 2 are the fixed choices and the slots start at 101, so slot 3 has id 104. The
    // constructor and resetAll() select Auto and Off by these numbers.
    combo.addItem ("Auto", 1);
    combo.addItem ("Off", 2);
    combo.addSeparator();

    for (int slot = 0; slot < AudioDoctorContent::kSourceSlotCount; ++slot)
        combo.addItem (AudioDoctorContent::sourceSlotLabel (slot), 101 + slot);
}
} // namespace

//==============================================================================
juce::String AudioDoctorContent::sourceSlotId (int slot)
{
    // An index outside the slots gives the first id instead of reading past the list.
    return juce::isPositiveAndBelow (slot, kSourceSlotCount) ? kSourceSlotIds[slot] : kSourceSlotIds[0];
}

AudioDoctorContent::SourceSlot AudioDoctorContent::previewSoloSourceSlot (int index)
{
    static constexpr std::array<SourceSlot, kSourceSlotCount> order { dryA, dryB, dryC, wetA, wetB, wetC };
    // The index is clamped, not rejected: -1 gives dryA and a too large index gives wetC.
    return order[(size_t) juce::jlimit (0, kSourceSlotCount - 1, index)];
}

juce::String AudioDoctorContent::insertLetter (int insertIndex)
{
    // Index 0 gives "A", 1 gives "B"; outside the insert range the one-based number is returned as
    // text instead of a character beyond the expected letters.
    if (juce::isPositiveAndBelow (insertIndex, kInsertCount))
        return juce::String::charToString ((juce::juce_wchar) ('A' + insertIndex));

    return juce::String (insertIndex + 1);
}

juce::Colour AudioDoctorContent::buttonTextColour (bool light)
{
    return juce::Colour (light ? 0xff17202du : 0xfff3eee4u);
}

//==============================================================================
AudioDoctorContent::AudioDoctorContent (const juce::File& recordingDirectory, juce::AudioDeviceManager*)
{
    // The device manager parameter is unnamed because it is not used: previews run on
    // previewDeviceManager, created further down.
    const auto& artwork = WorkbenchArtwork::get();
    dimToggleButton.offImage = artwork.dimOff;
    dimToggleButton.onImage = artwork.dimOn;
    timelineSliderLookAndFeel.thumbImages = artwork.timelineThumbs;
    speakerPreviewButton.idleImage = artwork.speakerIdle;
    speakerPreviewButton.playingImage = artwork.speakerPlaying;

    // An empty path or a folder that does not exist falls back to the user's documents, so exports
    // start from a usable place.
    exportRoot = recordingDirectory.getFullPathName().isNotEmpty() && recordingDirectory.exists()
                     ? recordingDirectory
                     : juce::File::getSpecialLocation (juce::File::userDocumentsDirectory);

    setOpaque (false);
    // Needs the idle picture, so it comes after the artwork has been assigned above.
    speakerAspectImage = speakerPreviewButton.idleImage;

    for (int slot = 0; slot < kPluginSlotCount; ++slot)
    {
        const auto letter = pluginSlotLetter (slot);
        const auto pluginSlot = (PluginSlot) slot;
        pluginButtons[(size_t) slot].setButtonText ("Plugin " + letter);
        showButtons[(size_t) slot].setButtonText ("Show " + letter);
        renderButtons[(size_t) slot].setButtonText ("Render " + letter);
        // The slot is captured by value, while the insert is looked up at the moment of the click,
        // so the buttons follow plug-ins loaded or removed after this wiring.
        pluginButtons[(size_t) slot].onClick = [this, pluginSlot] { showScannedPluginMenu (pluginSlot, firstLoadedInsert (pluginSlot)); };
        showButtons[(size_t) slot].onClick = [this, pluginSlot] { showPluginEditor (pluginSlot, firstLoadedInsert (pluginSlot)); };
        renderButtons[(size_t) slot].onClick = [this, pluginSlot] { renderWetWithPlugin (pluginSlot, firstLoadedInsert (pluginSlot)); };
    }

    loadDryButton.onClick = [this] { showLoadDryMenu(); };
    generateButton.onClick = [this] { showGenerateMenu(); };
    editButton.onClick = [this] { showEditAudioMenu(); };
    busButton.onClick = [this] { openBusRoutingWindow(); };
    exportButton.onClick = [this] { showExportMenu(); };
    // One button cancels two kinds of work. Load checks are looked at first; without them the
    // press goes to the render.
    cancelRenderButton.onClick = [this]
    {
        if (isWaitingForPluginLoadChecks())
            cancelPluginLoadChecks();
        else
            cancelRender();
    };
    resetButton.onClick = [this] { resetAll(); };

    for (auto* button : { &loadDryButton, &generateButton, &editButton, &busButton })
        wireToolbarButton (*button);

    for (int slot = 0; slot < kPluginSlotCount; ++slot)
        for (auto* button : { &pluginButtons[(size_t) slot], &showButtons[(size_t) slot], &renderButtons[(size_t) slot] })
            wireToolbarButton (*button);

    wireToolbarButton (exportButton);
    wireToolbarButton (resetButton);
    wireToolbarButton (cancelRenderButton);
    // wireToolbarButton() makes the button visible, so hiding has to come after it.
    // updateButtonStates() shows it again while work is running.
    cancelRenderButton.setVisible (false);

    outputSelectorButton.onClick = [this] { showOutputMenu(); };
    outputSelectorButton.onPopupClick = [this] { disablePreviewOutput(); };
    addAndMakeVisible (outputSelectorButton);
    dimToggleButton.onToggle = [this] (bool on) { setPreviewDimmed (on); };
    addAndMakeVisible (dimToggleButton);
    speakerPreviewButton.onClick = [this] { return speakerClicked(); };
    addAndMakeVisible (speakerPreviewButton);

    for (int index = 0; index < kSourceSlotCount; ++index)
    {
        auto& button = previewSoloButtons[(size_t) index];
        button.onClick = [this, index] { previewSoloToggled (index); };
        button.setTooltip ("Preview solo " + sourceSlotLabel (previewSoloSourceSlot (index)));
        addAndMakeVisible (button);
    }

    // A plug-in that crashes or hangs in its first test run must not take the open work down.
    for (auto& host : primaryHosts)
        host.trialRunBeforeLoading = true;

    for (int slot = 0; slot < kPluginSlotCount; ++slot)
    {
        // The wiring above made these buttons visible, so they are hidden only now; the insert
        // card of the slot is what the user sees and clicks. updateButtonStates() goes on setting
        // their enabled state.
        pluginButtons[(size_t) slot].setVisible (false);
        showButtons[(size_t) slot].setVisible (false);
        renderButtons[(size_t) slot].setVisible (false);

        auto& card = insertSlotCards[(size_t) slot];
        const auto pluginSlot = (PluginSlot) slot;
        card.onHeaderClick = [this, pluginSlot] { toggleInsertChainExpanded (pluginSlot); };
        card.onRenderClick = [this, pluginSlot] { renderWetWithPluginChain (pluginSlot); };
        card.onRowClick = [this, pluginSlot] (int row) { insertRowClicked (pluginSlot, row); };
        card.onRowPopupClick = [this, pluginSlot] (int row) { toggleInsertBypass (pluginSlot, row); };
        addAndMakeVisible (card);
    }

    const juce::StringArray views { "Spectrum", "Envelope", "Group Delay", "Spectrogram A/B/C", "Reverb / Space",
                                    "Dynamics", "Spatial Image", "Layer Fit / Fusion" };
    // Ids follow the order of the list, starting at 1. timerCallback() tests for id 7, "Spatial
    // Image", so inserting or moving an entry means changing that number too.
    viewCombo.addItemList (views, 1);
    // Here and for the combos below, the selection is made without notification and before the
    // handler is attached, so construction does not run the change handlers on a half-built
    // workbench.
    viewCombo.setSelectedId (1, juce::dontSendNotification);
    wireCombo (viewCombo, [this] { viewChanged(); });

    themeCombo.addItemList ({ "Dark", "Light" }, 1);
    themeCombo.setSelectedId (1, juce::dontSendNotification);
    wireCombo (themeCombo, [this] { themeChanged(); });

    bandCombo.addItemList ({ "Bands Off", "Low", "Mid", "High", "All Bands" }, 1);
    bandCombo.setSelectedId (1, juce::dontSendNotification);
    wireCombo (bandCombo, [this] { bandChanged(); });

    // Auto, Auto and Off. resetAll() sets the same ids again, so the two places have to change
    // together.
    const std::array<int, 3> stemDefaults { 1, 1, 2 };

    for (size_t stem = 0; stem < stemCombos.size(); ++stem)
    {
        addLayerFitSourceItems (stemCombos[stem]);
        stemCombos[stem].setTextWhenNothingSelected ("Stem " + juce::String ((int) stem + 1));
        stemCombos[stem].setSelectedId (stemDefaults[stem], juce::dontSendNotification);
        wireCombo (stemCombos[stem], [this] { layerFitSelectionChanged(); });
    }

    addLayerFitSourceItems (bounceCombo);
    bounceCombo.setTextWhenNothingSelected ("Bounce");
    bounceCombo.setSelectedId (1, juce::dontSendNotification);
    wireCombo (bounceCombo, [this] { layerFitSelectionChanged(); });

    layerFitFigureCombo.addItemList ({ "Critical Band Terrain", "Time-Frequency Terrain", "Spatial Image",
                                       "Critical Band Crystal", "Dodecahedron Crystal" }, 1);
    layerFitFigureCombo.setSelectedId (1, juce::dontSendNotification);
    wireCombo (layerFitFigureCombo, [this] { layerFitSelectionChanged(); });

    // Paired by index with captionTexts below; a label added to one list needs its text at the
    // same position in the other.
    const std::array<juce::Label*, 7> captions { &stemLabels[0], &stemLabels[1], &stemLabels[2], &bounceLabel,
                                                 &figureLabel, &bandLabel, &angleLabel };
    const juce::StringArray captionTexts { "Stem 1", "Stem 2", "Stem 3", "Bounce", "Figure", "Band", "Angle" };

    for (size_t i = 0; i < captions.size(); ++i)
    {
        captions[i]->setText (captionTexts[(int) i], juce::dontSendNotification);
        captions[i]->setJustificationType (juce::Justification::centredRight);
        orbantis::OrbantisLookAndFeel::markAsIOSEnglishMono (*captions[i]);
        addAndMakeVisible (*captions[i]);
    }

    statusLabel.setJustificationType (juce::Justification::centredLeft);
    statusLabel.setText ("Load Dry audio, generate a signal, or choose an LV2/VST3 plugin.", juce::dontSendNotification);
    addAndMakeVisible (statusLabel);
    pluginSlotLabel.setJustificationType (juce::Justification::centredRight);
    pluginSlotLabel.setText ("Plugins: none", juce::dontSendNotification);
    addAndMakeVisible (pluginSlotLabel);
    // Kept above the controls, which a window too small for them all may lay over the corner.
    resizeGrip.setAlwaysOnTop (true);
    addAndMakeVisible (resizeGrip);

    // The Export button stays enabled: its menu also opens projects.
    for (auto* button : { &editButton, &resetButton, &busButton })
        button->setEnabled (false);

    for (int slot = 0; slot < kPluginSlotCount; ++slot)
    {
        showButtons[(size_t) slot].setEnabled (false);
        renderButtons[(size_t) slot].setEnabled (false);
    }

    cameraCombo.addItemList ({ "Front High", "Front Low", "Diagonal", "Side Low", "Side High" }, 1);
    // Ids are the camera value plus one. A value outside the five cameras selects id 3,
    // "Diagonal", instead of leaving the combo empty.
    cameraCombo.setSelectedId (juce::isPositiveAndBelow ((int) terrainCamera, 5) ? (int) terrainCamera + 1 : 3,
                               juce::dontSendNotification);
    wireCombo (cameraCombo, [this] { cameraChanged(); });

    projectionButton.onClick = [this] { projectionClicked(); };
    flipTimeButton.onClick = [this] { flipTimeClicked(); };

    for (auto* button : { &projectionButton, &flipTimeButton })
    {
        orbantis::OrbantisLookAndFeel::markAsIOSEnglishMono (*button);
        addAndMakeVisible (*button);
    }

    timelineLabel.setJustificationType (juce::Justification::centredLeft);
    timelineLabel.setMinimumHorizontalScale (0.82f);
    timelineLabel.setText ("Time 0.00s", juce::dontSendNotification);
    orbantis::OrbantisLookAndFeel::markAsIOSEnglishMono (timelineLabel);
    addAndMakeVisible (timelineLabel);

    timelineSlider.setSliderStyle (juce::Slider::LinearHorizontal);
    timelineSlider.setTextBoxStyle (juce::Slider::NoTextBox, false, 0, 0);
    // A starting range with steps of a thousandth. The timer writes playback positions in seconds
    // to this slider, and a JUCE slider limits values to its range, so the range has to cover the
    // duration being played.
    timelineSlider.setRange (0.0, 1.0, 0.001);
    timelineSlider.setValue (0.0, juce::dontSendNotification);
    timelineSlider.setLookAndFeel (&timelineSliderLookAndFeel);
    timelineSlider.onDragStart = [this] { timelineDragStarted(); };
    timelineSlider.onDragEnd = [this] { timelineDragEnded(); };
    timelineSlider.onValueChange = [this] { timelineValueChanged(); };
    addAndMakeVisible (timelineSlider);

    timePyramidPlayButton.onPlay = [this] (bool reverse) { startSpatialTimelinePlayback (reverse); };
    addAndMakeVisible (timePyramidPlayButton);

    setWantsKeyboardFocus (true);

    importFolder = juce::File::getSpecialLocation (juce::File::userMusicDirectory);
    pluginBrowseFolder = juce::File::getSpecialLocation (juce::File::userHomeDirectory);

    // The first standard folder that exists wins and ends the search; with none, the home folder
    // set above stays.
    for (const auto& folder : kestrin::plugins::Catalog::standardFolders())
    {
        if (folder.isDirectory())
        {
            pluginBrowseFolder = folder;
            break;
        }
    }

    // The workbench plays previews on a device of its own, open only while a preview plays (the
    // output menu chooses it); a device that cannot be opened is said when a preview starts. The
    // JACK library, which lists its devices in that menu, keeps quiet.
    findAlsaPlaybackDevices = []
    {
        using orbantis::platform::PlaybackDevices;
        return PlaybackDevices::findUserPlaybackDevices (PlaybackDevices::listAlsaPcms());
    };
    // The manager is created without being initialised, so constructing the workbench does not
    // open a sound device.
    previewDeviceManager = std::make_unique<juce::AudioDeviceManager>();
    orbantis::platform::JackLibraryMessages::silence();
    // The player pulls its audio from previewSource, a member, so the destructor has to detach it
    // before the source is torn down.
    previewPlayer.setSource (&previewSource);

    refreshThemeColours();
    updateTerrainCameraControls();
    // setSize() calls resized() at once, which lays out the child components, so it comes after
    // they have been created and configured.
    setSize (kContentWidth, kContentHeight);

    // Open insert cards drop over the content like menus, and close like them on a press
    // anywhere else in the workbench.
    struct PressListener final : juce::MouseListener
    {
        explicit PressListener (AudioDoctorContent& contentToTell) : content (contentToTell) {}

        void mouseDown (const juce::MouseEvent& event) override
        {
            // The pressed component is handed on because the closing depends on where the press
            // fell: one inside an open card must be told from one elsewhere.
            if (event.eventComponent != nullptr)
                content.closeInsertChainsOutside (*event.eventComponent);
        }

        AudioDoctorContent& content;
    };

    insertChainCloser = std::make_unique<PressListener> (*this);
    // The second argument also delivers presses on nested children; without it, a click on a
    // button or combo would go unnoticed and leave the cards open.
    addMouseListener (insertChainCloser.get(), true);
}

AudioDoctorContent::~AudioDoctorContent()
{
    removeMouseListener (insertChainCloser.get());

    // The sound the device still holds is let out before it closes (a drain takes a few blocks).
    stopAudioPreview (true);

    // The wait has an upper limit, so a device that stops consuming blocks cannot hold up the
    // closing of the workbench indefinitely.
    if (previewPlayingOut)
        previewOutput.waitUntilPlayedOut (kDestructionDrainWaitMs);

    closeIdlePreviewDevice();
    // The player lets go of the source before the source releases its resources, so no audio
    // callback can still be pulling from it.
    previewPlayer.setSource (nullptr);
    previewSource.releaseResources();
    stopSpatialTimelinePlayback();
    stopTimer();
    // The callbacks of a running check hold a plain pointer to this object, so the checks go
    // before the members those callbacks use.
    pluginLoadChecks.reset();

    timelineSlider.setLookAndFeel (nullptr);

    // The combos use popupLookAndFeel without owning it and JUCE expects no references to be left
    // when a look and feel is destroyed, so the pointers are cleared here, as for the slider
    // above.
    for (auto* combo : { &cameraCombo, &layerFitFigureCombo, &bounceCombo, &stemCombos[2], &stemCombos[1],
                         &stemCombos[0], &bandCombo, &themeCombo, &viewCombo })
        combo->setLookAndFeel (nullptr);

    closeEditorAndToolWindows();
    closePluginLoadConfirmation();
    withdrawOpenQuestions();

    // A worker may be waiting for this (message) thread to build or destroy its plug-in
    // instance: the cancel flag lets it give that wait up, so the join below returns. A hop
    // that runs later destroys what it made; a completion that runs later finds the alive
    // flag cleared.
    renderAliveFlag->store (false, std::memory_order_release);
    renderCancelRequested->store (true, std::memory_order_release);

    // The members are destroyed after this body ends, so the worker has to be finished by then.
    // Both flags are set first: joining without them could wait for a worker that is itself
    // waiting for this thread.
    if (renderThread.joinable())
        renderThread.join();
}

void AudioDoctorContent::closeEditorAndToolWindows()
{
    // A plug-in's editor has to be deleted before the plug-in it belongs to. That is why
    // resetAll() comes through here before it clears the hosts.
    for (int slot = 0; slot < kPluginSlotCount; ++slot)
        closePluginEditorWindow ((PluginSlot) slot);

    editWindow.reset();
    busWindow.reset();
    generateWindow.reset();
}

void AudioDoctorContent::closeWithItsWindow()
{
    // Unlike the destructor and resetAll(), this leaves the loaded assets, the hosts and the
    // routing as they are, so the workbench can be shown again with its work intact.
    stopSpatialTimelinePlayback();

    // As the speaker stops a preview: a short fade, after which the timer ends it (it runs
    // while the window is hidden).
    if (previewPlaying)
        stopAudioPreview (false);

    withdrawOpenQuestions();
    closePluginLoadConfirmation();
    closeEditorAndToolWindows();
}

void AudioDoctorContent::withdrawOpenQuestions()
{
    // The list is emptied before the loop starts, so an onCancel that asks a new question adds it
    // to a fresh list and does not disturb this iteration.
    for (auto& question : std::exchange (openQuestions, {}))
    {
        // A box that is gone or already answered has had its callback, so it gets no second one.
        if (question.box == nullptr || *question.settled)
            continue;

        // Settled here, at once: a later callback of the box's does nothing, so what the caller
        // does next (a new open's status) is not undone by it.
        *question.settled = true;
        delete question.box.getComponent();

        // To the asker, withdrawal looks the same as a box closed without an answer: onCancel runs
        // if there is one, and onAnswer does not.
        if (question.onCancel != nullptr)
            question.onCancel (*this);
    }
}

void AudioDoctorContent::wireToolbarButton (juce::TextButton& button)
{
    addAndMakeVisible (button);
    orbantis::OrbantisLookAndFeel::markAsIOSEnglishMono (button);
    button.setColour (juce::TextButton::textColourOffId, juce::Colour (0xfff3eee4));
    button.setColour (juce::TextButton::textColourOnId, juce::Colour (0xff080a0f));
}

void AudioDoctorContent::wireCombo (juce::ComboBox& combo, std::function<void()> onChange)
{
    // From here on a notified change runs the handler, so an initial selection belongs before this
    // call or has to be made without notification.
    combo.onChange = std::move (onChange);
    orbantis::OrbantisLookAndFeel::markAsIOSEnglishMono (combo);
    combo.setLookAndFeel (&popupLookAndFeel);
    addAndMakeVisible (combo);
}

void AudioDoctorContent::setStatus (const juce::String& text)
{
    statusLabel.setText (text, juce::dontSendNotification);
}

void AudioDoctorContent::askAsync (juce::MessageBoxIconType icon, const juce::String& title, const juce::String& message,
                                   const juce::String& firstButton, const juce::String& secondButton,
                                   std::function<void (AudioDoctorContent& content, bool first)> onAnswer,
                                   std::function<void (AudioDoctorContent& content)> onCancel)
{
    // The framework's two-button box gives its second button and a closed box the same result;
    // here the buttons give 1 and 2, and a box closed without an answer (Escape, its close, the
    // window manager's) 0. Return and the buttons' first letters press them as in the
    // framework's box.
    auto box = std::make_unique<juce::AlertWindow> (title, message, icon, this);
    const juce::KeyPress firstLetter ((int) juce::CharacterFunctions::toLowerCase (firstButton[0]), 0, 0);
    const juce::KeyPress secondLetter ((int) juce::CharacterFunctions::toLowerCase (secondButton[0]), 0, 0);
    box->addButton (firstButton, 1, juce::KeyPress (juce::KeyPress::returnKey), firstLetter);
    // If both captions start with the same letter, that letter presses the first button and the
    // second has no letter key. With "Save" and "Skip", S means Save.
    box->addButton (secondButton, 2, secondLetter == firstLetter ? juce::KeyPress() : secondLetter);

    // Shared by the box's callback and the entry in openQuestions. Whichever of answer and
    // withdrawal comes first sets it, and the other then does nothing, so a question is settled
    // once.
    auto settled = std::make_shared<bool> (false);
    box->enterModalState (true,
                          juce::ModalCallbackFunction::create (
                              [safeThis = juce::Component::SafePointer<AudioDoctorContent> (this), settled, onCancel,
                               onAnswer = std::move (onAnswer)] (int result)
                              {
                                  // The pointer is tested first because the callback can arrive
                                  // after the workbench is gone. The exchange then both reads and
                                  // sets the flag, so an answer counts once.
                                  if (safeThis == nullptr || std::exchange (*settled, true))
                                      return;

                                  // Result 1 reports first = true and 2 reports first = false; 0
                                  // is the box closed without a choice and goes to onCancel if one
                                  // was given.
                                  if (result != 0)
                                      onAnswer (*safeThis, result == 1);
                                  else if (onCancel != nullptr)
                                      onCancel (*safeThis);
                              }),
                          true);

    // Kept to be withdrawn with the workbench or by a new open.
    openQuestions.erase (std::remove_if (openQuestions.begin(), openQuestions.end(),
                                         [] (const OpenQuestion& question) { return question.box == nullptr || *question.settled; }),
                         openQuestions.end());
    // The box was told to delete itself when dismissed, so release() gives up ownership here to
    // avoid a second delete. Moving onCancel is fine at this point because the modal callback
    // above captured its own copy.
    openQuestions.push_back ({ box.release(), settled, std::move (onCancel) });

    // In front of the workbench, also when the main window's cards float on top of it.
    orbantis::platform::TransientWindow::keepNewestModalInFrontOf (*this);
}

//==============================================================================
int AudioDoctorContent::firstLoadedInsert (PluginSlot slot) const
{
    // Also returns 0 when nothing is loaded, so the result does not tell an empty slot from one
    // whose first insert is loaded; isSlotLoaded() answers that.
    for (int insert = 0; insert < kInsertCount; ++insert)
        if (isInsertLoaded (slot, insert))
            return insert;

    return 0;
}

void AudioDoctorContent::updateButtonStates()
{
    // While a plug-in is tried before it loads, nothing starts that would use the hosts.
    const auto idle = ! renderInProgress.load() && ! isWaitingForPluginLoadChecks();
    // Both ends are included, and the loop relies on the three DRY slots and the three WET slots
    // being consecutive in the enum.
    const auto hasAsset = [this] (int first, int last)
    {
        for (int slot = first; slot <= last; ++slot)
            if (sourceAssets[(size_t) slot] != nullptr)
                return true;

        return false;
    };

    const auto hasDry = hasAsset (dryA, dryC);
    const auto hasWet = hasAsset (wetA, wetC);
    bool anyLoaded = false;

    for (int slot = 0; slot < kPluginSlotCount; ++slot)
    {
        const auto pluginSlot = (PluginSlot) slot;
        const auto loaded = isSlotLoaded (pluginSlot);
        bool fed = false;

        // One loaded input is enough: in Mix mode a slot routed from DRY A and DRY B can be
        // rendered with just one of them present.
        for (const auto input : getRenderInputSlots (pluginSlot))
            fed = fed || sourceAssets[(size_t) input] != nullptr;

        anyLoaded = anyLoaded || loaded;
        // Rendering needs a loaded source and a plug-in, showing an editor just the plug-in, and
        // choosing a plug-in neither of them.
        renderButtons[(size_t) slot].setEnabled (idle && fed && loaded);
        showButtons[(size_t) slot].setEnabled (idle && loaded);
        pluginButtons[(size_t) slot].setEnabled (idle);
    }

    editButton.setEnabled (idle && hasDry);
    busButton.setEnabled (idle && (hasDry || hasWet));
    // A loaded plug-in alone makes Reset available, since resetAll() clears the hosts as well as
    // the audio.
    resetButton.setEnabled (idle && (hasDry || hasWet || anyLoaded));
    loadDryButton.setEnabled (idle);
    generateButton.setEnabled (idle);
    cancelRenderButton.setVisible (! idle);
    // After a cancel, the checks can take a moment to stop; the button stays visible but disabled
    // so the request is not repeated. The test for waiting stands first so that the pointer is
    // read only while there are checks.
    cancelRenderButton.setEnabled (! idle && ! (isWaitingForPluginLoadChecks() && pluginLoadChecks->isCancelled()));

    refreshPreviewSoloButtons();
    refreshPluginInsertSlots();

    // Whether a source is loaded decides where the speaker and the strip under the figure go.
    resized();
}

void AudioDoctorContent::resetAll()
{
    // Checks and preview end before the state they work with is cleared: a check finishing later
    // could load a plug-in into the emptied workbench, and the preview plays from the sources
    // dropped below.
    dropPluginLoadChecks();
    stopAudioPreview (true);
    lastProjectPackage = juce::File();
    projectPluginsReviewed = false;

    for (auto& asset : sourceAssets)
        asset.reset();

    closePluginLoadConfirmation();
    // Comes before the hosts are cleared, because an open editor must not outlive its plug-in.
    closeEditorAndToolWindows();

    for (int slot = 0; slot < kPluginSlotCount; ++slot)
    {
        // A slot's primary host stays in place and is only emptied, while the extra insert hosts
        // are let go altogether.
        primaryHosts[(size_t) slot].clearPlugin();

        for (auto& host : extraInsertHosts[(size_t) slot])
            host.reset();
    }

    insertBypassed = {};
    insertChainExpanded = {};
    wetFromChain = {};
    wetChainInsertCount = {};
    refreshPluginSlotLabel();

    wetRendered = {};
    wetLatencySamples = {};
    wetTailSeconds = {};
    outputGainDb = {};

    for (auto& reference : renderReferenceAssets)
        reference.reset();

    mixedRouting = false;
    spatialTimePositionSeconds = 0.0f;
    frequencyRangeHz = {};
    timeRangeSeconds = {};

    // Puts back the constructor's choices of Auto, Auto, Off and Auto. The view, theme, band and
    // camera combos are not touched, so those choices survive a reset.
    stemCombos[0].setSelectedId (1, juce::dontSendNotification);
    stemCombos[1].setSelectedId (1, juce::dontSendNotification);
    stemCombos[2].setSelectedId (2, juce::dontSendNotification);
    bounceCombo.setSelectedId (1, juce::dontSendNotification);
    layerFitFigureCombo.setSelectedId (1, juce::dontSendNotification);

    // Every plug-in slot is fed by DRY A alone, one route per row as controlled routing requires.
    for (auto& row : renderRoutes)
        row = { true, false, false };

    displaySlots = { dryA, wetA, wetB };
    previewSolo = {};

    setStatus ("Reset. Load Dry audio, generate a signal, or choose Plugin A/B/C.");
    // Comes after the clearing because it works out the enabled states from the assets, hosts and
    // routes as they are now.
    updateButtonStates();
    updateTerrainCameraControls();
    refreshPreviewSoloButtons();
    repaint();
}

void AudioDoctorContent::dropAllWetResults()
{
    for (int slot = 0; slot < kPluginSlotCount; ++slot)
    {
        // Asset, reference and flag are dropped together, so no slot is left marked as rendered
        // without a result, or with a reference to an earlier render.
        sourceAssets[(size_t) wetSlotOf (slot)].reset();
        renderReferenceAssets[(size_t) slot].reset();
        wetRendered[(size_t) slot] = false;
    }
}

void AudioDoctorContent::refillDisplaySlots (SourceSlot fallback)
{
    // Loaded DRY slots come first in the order A, B, C, then WET A and WET B fill up. With DRY A
    // and C loaded the display shows dryA, dryC, wetA; with only DRY B it shows dryB, wetA, wetB;
    // with three DRY sources no WET slot is shown.
    std::vector<SourceSlot> shown;

    for (int dry = dryA; dry <= dryC; ++dry)
        if (sourceAssets[(size_t) dry] != nullptr)
            shown.push_back ((SourceSlot) dry);

    // Guarantees at least one entry, so that with the two WET slots added below there are three to
    // read.
    if (shown.empty())
        shown.push_back (fallback);

    shown.insert (shown.end(), { wetA, wetB });
    displaySlots = { shown[0], shown[1], shown[2] };
}

//==============================================================================
void AudioDoctorContent::startPluginLoadChecks (std::vector<PluginLoadChecks::Request> requests,
                                                std::function<void (const std::vector<PluginLoadChecks::Outcome>&)> onFinished)
{
    // An earlier run is dropped first, so two sets of checks do not compete for the status line
    // and the hosts.
    dropPluginLoadChecks();

    pluginLoadChecks = std::make_unique<PluginLoadChecks> (
        std::move (requests), [this] (int current, int seconds) { showPluginLoadChecksStatus (current, seconds); },
        [this, onFinished = std::move (onFinished)] (const std::vector<PluginLoadChecks::Outcome>& outcomes)
        {
            // The checks are over before their outcomes change anything (this deletes the
            // object whose timer calls here; it touches nothing after the call).
            pluginLoadChecks.reset();
            // The pointer is already empty here, so the buttons are worked out as for a workbench
            // that is not waiting. It also means that an onFinished which starts another run has
            // its new checks kept.
            updateButtonStates();
            onFinished (outcomes);
        });

    // Shown at once with 0 seconds, so the user sees what is being tested before the first
    // progress call arrives.
    showPluginLoadChecksStatus (0, 0);
    updateButtonStates();
    repaint();
}

void AudioDoctorContent::showPluginLoadChecksStatus (int current, int seconds)
{
    // The index check also covers an empty request list, for which the initial call with index 0
    // would otherwise read past the end.
    if (pluginLoadChecks == nullptr || ! juce::isPositiveAndBelow (current, (int) pluginLoadChecks->getRequests().size()))
        return;

    const auto& request = pluginLoadChecks->getRequests()[(size_t) current];

    // Once the isolated scan has read a bundle that was not read before, the plug-in goes by
    // the name read from it.
    juce::String name;
    // Called for the name it writes into the third argument; its return value is not needed here.
    PluginHost::needsIsolatedRunsBeforeLoading (request.bundle, request.identifier, &name, request.pluginName);

    if (pluginLoadChecks->isCancelled())
    {
        setStatus (request.label + ": stopping the test run of " + name + "...");
        return;
    }

    setStatus (request.label + ": testing " + name + " in an isolated run before it loads ("
               + juce::String (seconds) + " s). Cancel stops waiting.");
}

void AudioDoctorContent::cancelPluginLoadChecks()
{
    if (pluginLoadChecks == nullptr)
        return;

    // A cancel only asks: the object stays until it reports its outcomes through the finish
    // callback, so the status says "stopping" meanwhile. dropPluginLoadChecks() deletes it
    // straight away instead.
    pluginLoadChecks->cancel();
    cancelRenderButton.setEnabled (false);
    showPluginLoadChecksStatus (pluginLoadChecks->getCurrentIndex(), 0);
}

void AudioDoctorContent::dropPluginLoadChecks()
{
    if (pluginLoadChecks == nullptr)
        return;

    // The pointer is cleared before the buttons are updated, since their state depends on whether
    // checks are still there.
    pluginLoadChecks.reset();
    updateButtonStates();
}

//==============================================================================
void AudioDoctorContent::timerCallback()
{
    // The flag is read with acquire ordering because it is set from another thread, the one that
    // runs the audio. One of the two steps is taken per tick: a preview that ends now has its
    // device closed on a later tick, once the sound has played out.
    if (previewPlaying && previewSource.finished.load (std::memory_order_acquire))
        finishPreview();
    else if (previewPlayingOut)
        closePreviewDeviceOncePlayedOut();

    if (timelinePlaying)
    {
        // The timeline belongs to view 7, "Spatial Image", and to the time-indexed Layer Fit
        // figures; switching to another view ends playback on the next tick.
        if (viewCombo.getSelectedId() != 7 && ! isLayerFitTimeIndexedMode())
        {
            stopSpatialTimelinePlayback();
        }
        else
        {
            const auto now = juce::Time::getMillisecondCounterHiRes();
            // The step is measured with the clock, not assumed from the timer interval, so late
            // ticks do not slow playback down. 40 ms since the last tick moves the position by
            // 0.04 s, and a negative difference counts as 0.
            const auto elapsed = juce::jmax ((now - timelineLastTickMs) * 0.001, 0.0);
            timelineLastTickMs = now;
            const auto duration = getSpatialImpressionDurationSeconds();
            auto position = spatialTimePositionSeconds + (float) (timelineReversed ? -elapsed : elapsed);
            // Reversed playback ends at 0 and forward playback at the duration. Going back 0.04 s
            // from 0.03 s gives -0.01, which counts as ended and is set to 0 below, so the last
            // frame lies exactly on the edge.
            const auto ended = timelineReversed ? position <= 0.0f : position >= duration;

            if (ended)
                position = timelineReversed ? 0.0f : duration;

            spatialTimePositionSeconds = position;
            // Set without notification, so playback does not call timelineValueChanged() as if the
            // user had moved the slider.
            timelineSlider.setValue (position, juce::dontSendNotification);
            timelineSlider.repaint();
            updateTerrainCameraControls();
            repaint();

            // Stops only after the final position has been stored and shown, so the figure and the
            // slider rest at the end point.
            if (ended)
                stopSpatialTimelinePlayback();
        }
    }

    // The timeline, the preview and its play-out share this one timer, so it stops when none of
    // the three is left. The test stands last because the steps above can end one of them during
    // this tick.
    if (! timelinePlaying && ! previewPlaying && ! previewPlayingOut)
        stopTimer();
}
