#pragma once

#include "audio_doctor/engine/Asset.h"
#include "audio_doctor/figures/FigureData.h"
#include "audio_doctor/plugins/AudioDoctorPluginHost.h"
#include "audio_doctor/plugins/Entry.h"
#include "audio_doctor/plugins/SupervisedRender.h"
#include "platform/FileChooserDialog.h"
#include "platform/FileManager.h"
#include "platform/PlaybackDevices.h"
#include "platform/PreviewOutputDrain.h"
#include "audio_doctor/workbench/AudioDoctorPreviewSource.h"
#include "audio_doctor/workbench/AudioDoctorTimelineSliderLookAndFeel.h"
#include "audio_doctor/workbench/AudioDoctorTools.h"
#include "audio_doctor/workbench/DimToggleButton.h"
#include "audio_doctor/workbench/OutputSelectorButton.h"
#include "audio_doctor/workbench/PluginInsertSlotComponent.h"
#include "audio_doctor/workbench/PreviewSoloButton.h"
#include "audio_doctor/workbench/TimePyramidPlayButton.h"
#include "audio_doctor/workbench/PluginLoadChecks.h"
#include "audio_doctor/workbench/WorkbenchResizeGrip.h"
#include "ui/OrbantisLookAndFeel.h"

#include <juce_audio_devices/juce_audio_devices.h>
#include <juce_audio_utils/juce_audio_utils.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <atomic>
#include <map>
#include <memory>
#include <optional>
#include <thread>
#include <vector>

// The Audio Doctor workbench: up to three dry sources pass through three plug-in slots of
// ten inserts each and are rendered offline into three wet sources, which the window
// analyses, shows and plays. The main editor creates one the first time the Audio Doctor
// is opened and keeps it in its window until the application quits.
//
// The class is one component whose behaviour is spread over several source files: state,
// construction and the toolbar rule (AudioDoctorContent.cpp), the view controls
// (AudioDoctorViewControls.cpp), the insert slots (AudioDoctorInsertSlots.cpp), the
// catalogue menu (AudioDoctorPluginMenu.cpp), the load confirmation
// (AudioDoctorLoadConfirmation.cpp), the editor windows (AudioDoctorPluginEditor.cpp), the
// renders (AudioDoctorRender.cpp), the preview (AudioDoctorPreview.cpp), the window's frame,
// layout, mouse, wheel and keys (AudioDoctorShell.cpp), the source tools
// (AudioDoctorDryImport.cpp, AudioDoctorSourceTools.cpp), the figure and export
// (AudioDoctorFigure*.cpp, AudioDoctorExport.cpp and their neighbours) and the project
// packages (AudioDoctorProjectWriter.cpp, AudioDoctorProjectReader.cpp). Its state is public:
// every part of the workbench, and its tests, read and write the same members. The tool
// windows it opens see none of it: they include AudioDoctorTools.h, which the content derives
// from, and report back through callbacks.
//
// Threads: everything runs on the message thread except the preview source's block
// callback (the workbench's own audio device thread, under the source's spin lock) and one
// offline render worker at a time, whose plug-in instances are built and destroyed on the
// message thread and whose completions come back as messages guarded by renderAliveFlag.
class AudioDoctorContent : public juce::Component, public juce::Timer, public AudioDoctorTools
{
public:
    using PluginHost = orbantis::audio_doctor::PluginHost;
    using TerrainCamera = orbantis::audio_doctor::TerrainCamera;
    using SpatialWindow = orbantis::audio_doctor::SpatialWindow;

    //==============================================================================
    // Slot vocabulary

    enum class PreviewMode : int { none = 0, speaker = 1, timeline = 2, livePlugin = 3 };

    static constexpr int kContentWidth = 1080;
    static constexpr int kContentHeight = 820;
    static constexpr int kTimerIntervalMilliseconds = 33;
    static constexpr int kImmediateFadeWaitMs = 250;  // several device blocks
    static constexpr int kDestructionDrainWaitMs = 500; // what the workbench's end waits for it
    static constexpr float kDimLevel = 0.39810717f; // -8 dB

    // Solo button i plays SourceSlot i.
    static SourceSlot previewSoloSourceSlot (int index);
    // "A" … "J" for inserts 0 … 9, else the index + 1 in decimal.
    static juce::String insertLetter (int insertIndex);

    //==============================================================================
    // Widgets, each in its own file pair (named for it). They hold copies of the workbench's state,
    // written by the content, and call back into it; they decide nothing themselves. A popup click
    // (the right button, or the left one with Ctrl held) is a widget's second action.
    using PluginInsertSlotComponent = ::PluginInsertSlotComponent;
    using OutputSelectorButton = ::OutputSelectorButton;
    using DimToggleButton = ::DimToggleButton;
    using TimePyramidPlayButton = ::TimePyramidPlayButton;
    using PreviewSoloButton = ::PreviewSoloButton;
    using AudioDoctorTimelineSliderLookAndFeel = ::AudioDoctorTimelineSliderLookAndFeel;

    // The audio source of every preview (AudioDoctorPreviewSource.h).
    using AudioDoctorPreviewSource = ::AudioDoctorPreviewSource;

    // One insert of a chain render.
    struct PluginRenderStep
    {
        juce::PluginDescription description;
        juce::String bundlePath;
        juce::MemoryBlock state;
        double tailSeconds = 2.0;
        int insertIndex = 0;
    };

    //==============================================================================
    AudioDoctorContent (const juce::File& recordingDirectory, juce::AudioDeviceManager* deviceManager);
    ~AudioDoctorContent() override;

    //==============================================================================
    // The window's shell: its frame, corner arcs and glass plates around the figure, the
    // layout of every control at any size, and the mouse, wheel and keys that zoom, pan and
    // turn the figure.

    void paint (juce::Graphics&) override;
    void resized() override;
    void mouseMove (const juce::MouseEvent&) override {}
    void mouseExit (const juce::MouseEvent&) override {}
    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void mouseDoubleClick (const juce::MouseEvent&) override;
    void mouseWheelMove (const juce::MouseEvent&, const juce::MouseWheelDetails&) override;
    bool keyPressed (const juce::KeyPress&) override;

    // The figure plate, the third glass plate under the toolbar and the status line.
    juce::Rectangle<int> getFigurePlateBounds() const;
    // The toolbar's two rows of controls (the first glass plate), in the content's coordinates.
    juce::Rectangle<int> getToolbarBounds() const;
    // Where the workbench stands for the windows it opens; none while it is not on the screen.
    std::optional<WorkbenchPlace> findWorkbenchPlace() const;
    bool isOnFigurePlate (juce::Point<int> position) const;
    // Views where a drag turns the camera (2.5D of views 4 and 5, 7, 8) with a source loaded.
    bool isDragCapableView() const;
    // Proposed log10 ends of the frequency window, kept between 20 Hz and 20 kHz and at
    // least a ratio of 1.45 wide, stored in frequencyRangeHz.
    void setFrequencyWindow (float logLow, float logHigh);

    //==============================================================================
    // Toolbar

    void updateButtonStates();
    // Insert A when it holds a plug-in, else the first loaded insert B … J, else insert A.
    int firstLoadedInsert (PluginSlot slot) const;
    // The Reset button: sources, plug-ins, routing and view choices back to their start.
    void resetAll();

    //==============================================================================
    // Source tools: DRY import, signal generator, audio editor and bus routing. A change of a
    // DRY source drops every WET result; so does a switch of the routing mode, while a route
    // change drops only its slot's WET.

    // "Load Dry": a menu of the three DRY slots, then the file chooser.
    void showLoadDryMenu();
    void importDryAudio (SourceSlot slot);
    // The chooser's completion: reads the file into the DRY slot (an empty file: cancelled).
    void completeDryImport (SourceSlot slot, const juce::File& file);

    // "Generate": the generator window, or the open one brought to the front.
    void showGenerateMenu();
    void applyGeneratedSignal (SourceSlot slot, orbantis::audio_doctor::GeneratedSignalSpec spec);

    // "Edit": a menu of the DRY slots, then the editor window of the chosen one.
    void showEditAudioMenu();
    juce::PopupMenu makeEditAudioMenu();
    void openAudioEditWindow (SourceSlot slot);
    // The editor's Send: the edit applied to the slot's asset, then the window closes.
    void applyAudioEdit (SourceSlot slot, const juce::var& edit);

    // "Bus": a new routing window showing the current state.
    void openBusRoutingWindow();
    void setMixedRoutingMode (bool mixed);
    void busRoutingModeChanged (bool mixed);
    void busRouteChanged (PluginSlot slot, int drySource, bool enabled);
    void busDisplaySlotChanged (int index, SourceSlot slot);

    // WET A, B and C and their render references go, and no slot counts as rendered.
    void dropAllWetResults();
    // The displayed slots after a DRY source changed: the loaded DRY slots in order, then
    // WET A and WET B, the first three kept; {fallback, WET A, WET B} when no DRY is loaded.
    void refillDisplaySlots (SourceSlot fallback);

    //==============================================================================
    // View controls, theme and layer-fit selection

    void refreshThemeColours();
    void updateTerrainCameraControls();
    bool isLightTheme() const;
    bool isLayerFitTimeIndexedMode() const;
    float getSpatialImpressionDurationSeconds() const;
    const Asset* layerFitAssetForCombo (const juce::ComboBox& combo, int index) const;
    std::vector<SourceSlot> availableLayerFitSourceSlots() const;
    void syncTitleBarTheme() const;
    // "critical_band_terrain", "terrain", "spatial_image", "critical_band_crystal" or
    // "dodecahedron_crystal", from the layer-fit figure combo.
    juce::String layerFitFigureToken() const;
    static juce::String layerFitFigureTokenForId (int id);
    // The view in file names and project files, for a view id, its 2.5D switch and a layer-fit
    // figure token: "SpectrumOverlay", "ReverbSpace2_5D", "LayerFitSpatialImage" …
    static juce::String viewExportNameFor (int viewId, bool projection, const juce::String& layerFitFigure);

    void viewChanged();
    void themeChanged();
    void bandChanged();
    void layerFitSelectionChanged();
    void cameraChanged();
    void projectionClicked();
    void flipTimeClicked();
    void timelineDragStarted();
    void timelineDragEnded();
    void timelineValueChanged();

    //==============================================================================
    // Plug-in insert slots

    // The insert's host: primaryHosts for index 0 (and below), the extra host for 1 … 9
    // (null until created), null beyond 9.
    const PluginHost* hostForInsert (PluginSlot slot, int insertIndex) const;
    PluginHost* hostForInsert (PluginSlot slot, int insertIndex);
    // The same, creating a missing extra host; null only beyond 9.
    PluginHost* getOrCreateHostForInsert (PluginSlot slot, int insertIndex);
    bool isInsertLoaded (PluginSlot slot, int insertIndex) const;
    int countLoadedInserts (PluginSlot slot) const;
    bool isSlotLoaded (PluginSlot slot) const;

    void refreshPluginInsertSlots();
    juce::String primaryPluginDisplayName (PluginSlot slot) const;
    void refreshPluginSlotLabel();
    void invalidateWetForPlugin (PluginSlot slot);
    void suspendPluginSlot (PluginSlot slot);
    // Only one slot has live instances at a time: the two others are suspended, in slot order.
    void suspendOtherPluginSlots (PluginSlot slot);
    void closePluginEditorWindow (PluginSlot slot);
    // The three plug-in editor windows and the tool windows: on a reset, at the end, and when
    // the workbench's window closes (it only hides), as a host closes a project's editors with
    // the project: none of them stays on the desktop, working on a workbench that is not there.
    void closeEditorAndToolWindows();
    // The workbench's window closes, by its close button or the window manager's (it only
    // hides): what the workbench started ends with it. Every preview stops (with the speaker's
    // short fade), the editor and tool windows and the load confirmation close, and a question
    // still open closes as its Cancel, starting nothing.
    void closeWithItsWindow();
    // Closes the questions askAsync has on the screen; each runs its onCancel at once, never its
    // onAnswer: on the workbench's close, and when a new project open replaces the work they ask about.
    void withdrawOpenQuestions();
    void toggleInsertChainExpanded (PluginSlot slot);
    // A press on anything of the workbench but an open insert card closes that card.
    void closeInsertChainsOutside (const juce::Component& pressed);
    void insertRowClicked (PluginSlot slot, int insertIndex);
    void toggleInsertBypass (PluginSlot slot, int insertIndex);

    //==============================================================================
    // Catalogue menu and bundle browsing

    void showScannedPluginMenu (PluginSlot slot, int insertIndex);
    void handlePluginMenuResult (PluginSlot slot, int insertIndex, const std::vector<kestrin::plugins::Entry>& snapshot,
                                 int itemId);
    void browseForPlugin (PluginSlot slot, int insertIndex);
    void handleBrowsedPlugin (PluginSlot slot, int insertIndex, const juce::File& result);
    static bool isSupportedPluginBundle (const juce::File& file);
    // The bundle that holds the file: the file itself or one of up to seven folders above it.
    static juce::File findEnclosingPluginBundle (const juce::File& file);

    //==============================================================================
    // Load confirmation

    // pluginName: the chosen plug-in's name and format as the load will report it; empty for
    // a browsed bundle, whose only effect in the catalogue's cache is named when it has one.
    void showPluginLoadConfirmation (PluginSlot slot, int insertIndex, const juce::File& bundle,
                                     const juce::String& identifier, const juce::String& pluginName = {});
    // "Name (FORMAT)" of the bundle's one effect in the catalogue's cache; empty when the cache
    // does not know the bundle or lists more or fewer.
    static juce::String findOnlyCachedEffectName (const juce::File& bundle);
    // A plug-in that must first be scanned or tried in an isolated child is tried on a
    // worker (startPluginLoadChecks), the window answering meanwhile; the load follows when it
    // passed.
    // pluginName: what the confirmation called the plug-in, which the status of its test run
    // names it by until its bundle has been read.
    void handlePluginLoadDecision (PluginSlot slot, int insertIndex, const juce::File& bundle,
                                   const juce::String& identifier, bool accepted, const juce::String& pluginName = {});
    // The load of a decision (and its status), once no child is needed for it any more.
    void loadPluginIntoInsert (PluginSlot slot, int insertIndex, const juce::File& bundle, const juce::String& identifier);
    void reportPluginLoadFailure (const juce::String& prefix, const juce::String& error);
    void closePluginLoadConfirmation();

    //==============================================================================
    // Plug-ins tried in isolated children before they load

    using PluginLoadChecks = orbantis::audio_doctor::PluginLoadChecks;

    // Runs the requests' isolated runs on a worker; the status says what is tried and for how
    // long, and the status line's Cancel stops waiting. onFinished runs on the message thread
    // with the outcomes, unless the checks were dropped first. Drops checks still running.
    void startPluginLoadChecks (std::vector<PluginLoadChecks::Request> requests,
                                std::function<void (const std::vector<PluginLoadChecks::Outcome>&)> onFinished);
    // Cancel on the status line: the running child is killed; onFinished still runs, with
    // the plug-ins not yet tried reported as cancelled.
    void cancelPluginLoadChecks();
    // Forgets running checks without a word (a new load, a project open, a reset, the window
    // closing): their children are killed and their outcomes never arrive.
    void dropPluginLoadChecks();
    bool isWaitingForPluginLoadChecks() const noexcept { return pluginLoadChecks != nullptr; }
    // The status while checks run: "<label>: testing <plug-in> in an isolated run before it
    // loads (<n> s). Cancel stops waiting."
    void showPluginLoadChecksStatus (int current, int seconds);
    static constexpr const char* kPluginLoadTestCancelledText = "not loaded: its test run was cancelled";

    //==============================================================================
    // Plug-in editor windows and live preview

    void showPluginEditor (PluginSlot slot, int insertIndex);
    bool toggleLivePreview (PluginSlot slot, int insertIndex);
    void setOutputGainDb (PluginSlot slot, double gainDb);

    //==============================================================================
    // Renders

    std::vector<SourceSlot> getRenderInputSlots (PluginSlot slot) const;
    juce::String renderInputLabel (PluginSlot slot) const;
    std::unique_ptr<Asset> makeRenderInputAsset (PluginSlot slot, juce::String& error) const;
    static double uiFallbackTailSecondsFor (const juce::PluginDescription& description);
    void renderWetWithPlugin (PluginSlot slot, int insertIndex);
    void renderWetWithPluginChain (PluginSlot slot);
    // The Cancel button: ends the running render (its child is killed); the project keeps
    // what it had.
    void cancelRender();
    void refreshTransferAnalysis();
    // One wet against its reference: the wet analysed on the reference's time grid, and its
    // group delay against it.
    static void refreshTransferAnalysis (Asset& wet, const Asset& reference);
    static juce::String formatOutputGainDb (double gainDb);
    // The gain a render or live preview applies: clamped to ±24 dB, non-finite → 0.
    static double clampOutputGainDb (double gainDb);

    //==============================================================================
    // Project packages: a folder "<name>.clz" holding "project.json" and one WAV per loaded
    // source slot in "audio files". The writer is in AudioDoctorProjectWriter.cpp, the reader
    // in AudioDoctorProjectReader.cpp.

    static constexpr const char* kProjectType = "ORBANTIS.AudioDoctor.Project";
    static constexpr const char* kProjectPackageExtension = ".clz";
    static constexpr const char* kProjectDocumentName = "project.json";
    static constexpr const char* kProjectAudioFolderName = "audio files";
    static constexpr const char* kProjectsFolderName = "AudioDoctor_Projects";
    // The folder icon of a saved package: in Resources/ beside the executable, else in
    // Assets/ under the working folder.
    static constexpr const char* kProjectIconName = "audio_doctor_project_pigeon.png";
    static constexpr int kProjectIconToolWaitMilliseconds = 2000;

    // "dryA" … "wetC", the slot ids of project files and manifests; any other value reads "dryA".
    static juce::String sourceSlotId (int slot);
    // "Plugin X - name (format)", as the project's questions list a plug-in slot.
    static juce::String describeProjectPluginSlot (PluginSlot slot, const juce::String& name, const juce::String& format);

    // The export menu's "Save Audio Doctor project...": the review of the plug-in slots the
    // project carries (until a first save or open), then the "Save Project" chooser, whose
    // answer goes to completeProjectSave. onSaved receives the package after a successful save.
    void saveProjectPackage (std::function<void (const juce::File& package)> onSaved = {});
    // Writes the package the chooser named (nothing for an empty file) and reports it.
    void completeProjectSave (const juce::File& chosen, const std::function<void (const juce::File& package)>& onSaved);
    // The file with the extension ".clz" (kept in any letter case, else put in place of its own).
    static juce::File withProjectPackageExtension (const juce::File& file);
    // Writes the package whole into a hidden folder beside it and then moves it into place; an
    // existing package is replaced only when everything was written, and only a folder that
    // holds a project.json or nothing at all is ever replaced. False with the error text; then
    // nothing of the new package is left and an old one is as it was.
    bool writeProjectPackage (const juce::File& target, juce::String& error);
    // Writes one slot's WAV into audioFolder and appends its entry, which names the file as it
    // will lie in packageFolder. An empty slot writes and appends nothing.
    bool writeProjectAssetAudioFile (const juce::File& packageFolder, const juce::File& audioFolder, SourceSlot slot,
                                     juce::Array<juce::var>& audioFiles, juce::String& error);
    juce::var makeProjectPreviewSoloSnapshot() const;
    juce::var makeProjectRoutingSnapshot() const;
    juce::var makeProjectLayerFitSnapshot() const;
    // The inserts B … J of each slot (identity, state, parameters, bypass), insert A's bypass
    // and the chain a WET was rendered by; void when no slot has any of these, so that a
    // project of single plug-ins is written as before.
    juce::var makeProjectPluginChainsSnapshot();
    // Gives the package folder its icon through "gio set", best-effort: waited for at most 2 s,
    // never reported, nothing at all without gio.
    static void applyProjectPackageIcon (const juce::File& package);

    // One plug-in slot of a project whose plug-in is not on this computer.
    struct MissingProjectPlugin
    {
        PluginSlot slot = pluginA;
        juce::String name, format, file;
    };

    // Opens a package folder, its project.json, or a ".clz" / ".orbantisdoctor" path. True when
    // it opened; false with an error text when it failed, the workbench left exactly as it
    // was. False with an empty error when the open waits for the user's answer to a question
    // (missing or untrusted plug-ins) or for the isolated test runs of plug-ins not yet tried,
    // or was cancelled: it then continues in the box's or the runs' callback and reports a
    // later failure through onProjectOpenFailed. An open drops a load or an open that still
    // waits for test runs, and withdraws the questions still waiting, an earlier open's
    // among them, as their Cancel.
    bool loadProjectPackage (const juce::File& path, juce::String& error);
    std::function<void (const juce::String& error)> onProjectOpenFailed;

    // The document an open reads for a given path.
    static juce::File projectDocumentFor (const juce::File& path);
    // A path that names a package: a "project.json" file, or an existing ".clz" or
    // ".orbantisdoctor" path (letter case aside). The command line and the open chooser accept
    // only these.
    static bool isProjectPackagePath (const juce::File& path);
    // The document of the package a path names, read as an open reads it before anything else:
    // a JSON object of this project type. Void, with the open's error text, when it is not.
    static juce::var readProjectDocument (const juce::File& path, juce::String& error);

    // The export menu's "Open Audio Doctor project...": a chooser in the projects folder, whose
    // answer goes to completeProjectOpen. Refused while a render runs.
    void showProjectOpenChooser();
    // Opens the package the chooser named through openProjectPackage (nothing for an empty
    // file); a path that names no package is reported and changes nothing.
    void completeProjectOpen (const juce::File& chosen);
    // The one open flow of a package from outside the workbench (the command line, the
    // chooser): loadProjectPackage, its failure reported through reportProjectOpenFailure.
    void openProjectPackage (const juce::File& path);

    // The readers of project values: a missing or null key, and every key of a value that is
    // no object, give the default.
    static juce::String projectString (const juce::var& object, const juce::Identifier& key, const juce::String& fallback);
    static bool projectBool (const juce::var& object, const juce::Identifier& key, bool fallback);
    static int projectInt (const juce::var& object, const juce::Identifier& key, int fallback);
    static double projectDouble (const juce::var& object, const juce::Identifier& key, double fallback);

    // "dryA", "DRY A", "dry_a", "Dry-A" … name DRY A; false, slot unchanged, for anything else.
    static bool sourceSlotFromId (const juce::String& text, SourceSlot& slot);
    // Selects, without notifying, the first item whose trimmed text equals the text ignoring
    // case, else the fallback id.
    static void selectComboByText (juce::ComboBox& combo, const juce::String& text, int fallbackId);
    // Where a plug-in snapshot's fileOrIdentifier points: a path beginning with "~" or "/";
    // the empty file for anything else (AudioUnit identifiers name nothing on this system).
    static juce::File projectPluginFile (const juce::var& snapshot);
    void appendMissingProjectPlugin (const juce::var& snapshot, PluginSlot slot,
                                     std::vector<MissingProjectPlugin>& list) const;
    // What an open knows of the project's plug-ins before it loads them: the resolved locations
    // the user agreed to load code from outside the plug-in folders, and the plug-ins whose
    // isolated runs refused them or did not finish (by resolved location and identifier), with
    // why; these are not loaded.
    struct ProjectPluginClearance
    {
        juce::Array<juce::File> confirmedLocations;
        std::map<juce::String, juce::String> refusals;

        static juce::String keyFor (const juce::File& location, const juce::String& identifier)
        {
            return location.getFullPathName() + "\n" + identifier;
        }
    };
    // Loads and restores one plug-in slot, adding its warnings. Code from outside the plug-in
    // folders loads only from the confirmed locations.
    void loadProjectPlugin (const juce::var& root, PluginSlot slot, const juce::String& key,
                            const ProjectPluginClearance& clearance, juce::StringArray& warnings);
    // The same for the inserts B … J and the bypass and chain state of every slot, when the
    // project has them.
    void loadProjectPluginChains (const juce::var& root, const ProjectPluginClearance& clearance,
                                  juce::StringArray& warnings);

    //==============================================================================
    // Preview

    bool startAssetPreview (const Asset& asset, bool loop, bool reverse, double startSeconds,
                            const juce::String& statusText, PreviewMode mode,
                            std::optional<PluginSlot> slot, std::optional<int> insert, PluginHost* liveHost,
                            double gainDb);
    // Stops the preview (fading it out; an immediate stop waits at most kImmediateFadeWaitMs for
    // that fade) and closes the output device once it has played the sound out, unless
    // keepDevice (a preview that follows at once, cut where it is).
    void stopAudioPreview (bool immediate, bool keepDevice = false);
    // The output device is open only while a preview plays or plays out, so that no stream of
    // this application stays on the sound server while nothing of it plays: opens the chosen
    // output (false, with the status saying why, when it cannot), closes it once what it queued
    // has been played (see PreviewOutputDrain; the timer looks, and closes it after
    // PreviewOutputDrain::kLongestPlayOutMs whatever it still holds), and closes it at once.
    bool openPreviewDevice();
    void closePreviewDeviceOncePlayedOut();
    void closeIdlePreviewDevice();
    // Prepares an editable instance to run live (real-time, default buses) at the device's
    // rate and block size.
    static void prepareForLivePreview (juce::AudioPluginInstance& instance, double sampleRate, int blockSize);
    std::unique_ptr<Asset> makeDisplayPreviewAsset() const;
    void startSpatialTimelinePlayback (bool reverse);
    void stopSpatialTimelinePlayback();
    void refreshPreviewSoloButtons();
    void disablePreviewOutput();
    bool speakerClicked();
    void previewSoloToggled (int index);
    void setPreviewDimmed (bool shouldDim);
    // One output device of the menu: a device type's name and one of its output devices, with
    // the short name the output selector shows for it (empty: the name's own short form).
    struct OutputDeviceChoice
    {
        juce::String typeName, deviceName, shortName;
    };

    static constexpr int kOutputMenuDisabledId = 1;
    static constexpr int kOutputMenuNoDeviceId = 2;
    static constexpr int kOutputMenuFirstDeviceId = 100;

    // The output selector's click: the menu of the output devices a user plays to among the
    // preview device manager's types (ALSA's internal plug-ins left out), with "Disabled".
    void showOutputMenu();
    // The ALSA device type's devices that the menu offers; by default the ones the system's
    // ALSA hints as a user's playback devices.
    std::function<std::vector<orbantis::platform::PlaybackDevices::Offer>()> findAlsaPlaybackDevices;
    // A device's text in the menu: its name, led by its short name where the name does not say
    // what the device is ("Default output — Playback/recording through the PulseAudio sound server").
    static juce::String describeOutputChoice (const OutputDeviceChoice& choice);
    // The menu's items; choices receives the devices, item id kOutputMenuFirstDeviceId + index.
    // Devices that would read alike are told apart by their types, then by numbers.
    juce::PopupMenu makeOutputMenu (std::vector<OutputDeviceChoice>& choices);
    void handleOutputMenuResult (int itemId, const std::vector<OutputDeviceChoice>& choices);
    // Opens the device on the preview device manager, switching to its type first.
    void selectPreviewOutput (const juce::String& typeName, const juce::String& deviceName,
                              const juce::String& shortName = {});

    //==============================================================================
    // The figure of the selected view. The window's paint draws the glass plates and then
    // drawFigure into the figure plate; everything here reads the state at paint time and
    // keeps nothing (AudioDoctorFigure.cpp; the plot primitives in AudioDoctorPlotPrimitives.cpp,
    // the six native views in AudioDoctorFigureViews.cpp, the panels under them in
    // AudioDoctorMetrics.cpp, the figure record in AudioDoctorFigureData.cpp).

    struct FrequencyRange { float min = 20.0f, max = 20000.0f; };
    struct TimeRange { float start = 0.0f, end = 0.0f; };
    struct CrystalAngles { float yaw = -0.68f, pitch = 0.54f; };

    // The time window (start, end) ordered, at least max(1.5 % of maxTime, 40 ms) wide and
    // inside [0, maxTime]: the window the time views show and the wheel leaves.
    static TimeRange fitTimeWindow (float start, float end, float maxTime);
    // The yaw and pitch a camera preset looks from; the diagonal's for any other index.
    static CrystalAngles cameraPresetAngles (int camera);

    // Colours of the sources in the figure: display slot 1 (and the dry reference), display
    // slot 2 (and WET A, plug-in slot A), display slot 3 (and WET B, plug-in slot B), WET C.
    enum class SourceColour { blue, yellow, pink, green };
    static juce::Colour getSourceColour (SourceColour role, bool light);

    // The whole figure: the native drawing of views 1-6 (4 and 5 without 2.5D) with title,
    // header and panels, or the renderer's image for 2.5D, 7 and 8 when a source is loaded.
    void drawFigure (juce::Graphics& g, juce::Rectangle<float> area);
    // One of the rounded plates the window draws behind its regions (opacity 0..1).
    void drawGlassPlate (juce::Graphics& g, juce::Rectangle<float> area, float opacity) const;
    // The title and header rows at the top of a natively drawn figure.
    void drawHeader (juce::Graphics& g, juce::Rectangle<float> area);
    bool isFigureRenderedByRenderer() const;
    bool hasAnySourceAsset() const;
    // "频谱对比 / Spectrum Overlay" … by view id.
    static juce::String getFigureTitle (int viewId);
    // "DRY A: name    WET A: name    Plugin A: …", "Dry: none" when no shown source is loaded.
    juce::String makeHeaderText() const;
    // Where a natively drawn figure puts its parts inside drawFigure's area: the figure area
    // under the title and header, the plot inside it, and the panel strip at the bottom.
    struct FigureLayout
    {
        juce::Rectangle<float> figure, plot, panels;
    };

    FigureLayout getFigureLayout (juce::Rectangle<float> area) const;
    static juce::Rectangle<float> getPlotArea (juce::Rectangle<float> figureArea);

    // Display slot 1..3 as index 0..2; a slot value outside DRY A … WET C reads as DRY A.
    SourceSlot getDisplaySlot (int index) const;
    const Asset* getDisplaySlotAsset (int index) const;
    juce::String getDisplaySlotLabel (int index) const;
    juce::Colour getDisplaySlotColour (int index) const;

    // Plot primitives of the native views.
    void drawPlotFrame (juce::Graphics& g, juce::Rectangle<float> r, const juce::String& xTitle,
                        const juce::String& yTitle);
    // The frequency grid, and the level scale of the spectrum unless another scale takes its place.
    void drawSpectrumGrid (juce::Graphics& g, juce::Rectangle<float> r, bool withLevelScale = true);
    // The top of the spectrum's level scale: 0 dB, raised so that no shown curve runs off the top.
    float getSpectrumTopDb() const;
    void drawSpectrumPath (juce::Graphics& g, juce::Rectangle<float> r,
                           const std::vector<orbantis::audio_doctor::PlotPoint>& points, juce::Colour colour);
    void drawLegend (juce::Graphics& g, juce::Rectangle<float> r);
    // Markers of the asset's clear harmonic peaks; a label that would cover one of `labelBoxes`
    // is left out, and each label drawn is added to them.
    void drawHarmonicPeakOverlay (juce::Graphics& g, juce::Rectangle<float> r, const Asset* asset, int colourIndex,
                                  std::vector<juce::Rectangle<float>>& labelBoxes);
    void drawPlotHint (juce::Graphics& g, juce::Rectangle<float> r, const juce::String& text);
    void drawTimeDbGrid (juce::Graphics& g, juce::Rectangle<float> r, float t0, float t1);
    // A level curve over time (envelope, energy decay, dynamics RMS) inside the time window.
    void drawTimeDbPath (juce::Graphics& g, juce::Rectangle<float> r,
                         const std::vector<orbantis::audio_doctor::PlotPoint>& points, TimeRange range,
                         juce::Colour colour);
    // A group-delay curve on the view's millisecond scale (getGroupDelayScale).
    void drawGroupDelayPath (juce::Graphics& g, juce::Rectangle<float> r,
                             const std::vector<orbantis::audio_doctor::PlotPoint>& points, juce::Range<float> scale,
                             juce::Colour colour);
    // The group-delay view's scale (ms): the WET curves over the shown frequency range, at most
    // -20 … 80 ms.
    juce::Range<float> getGroupDelayScale() const;
    void drawSpectrogramPanel (juce::Graphics& g, juce::Rectangle<float> r, const juce::Image& image,
                               double sampleRate, float duration, float maxDuration, const juce::String& label);
    // The light theme's copy of a spectrogram: pale paper toward the darkened accent.
    static juce::Image makeLightSpectrogram (const juce::Image& image, juce::Rectangle<int> sourceArea,
                                             juce::Colour accent);

    // The time extents of the envelope / dynamics views and of the decay view.
    float getMaxEnvelopeTime() const;
    float getMaxDecayTime() const;
    // The shown window of a time view whose extent is maxTime (timeRangeSeconds, widened to
    // a minimum span and kept inside [0, maxTime]).
    TimeRange getVisibleTimeRange (float maxTime) const;
    // True when the window reserves the strip of figure controls under the figure.
    bool hasFigureBottomControls() const;
    // The figure plate of the window inset by 48 × 44: where wheel zoom anchors.
    juce::Rectangle<float> getWheelZoomReferenceArea() const;
    // "20-20k", "1.5k-12k".
    static juce::String formatFrequencyRange (float lo, float hi);
    // The compact frequency text: "440", "2.5k", "12k"; below 1 kHz truncated or rounded.
    static juce::String formatCompactFrequency (float hz, bool truncateBelowKilohertz);

    // The native views.
    void drawSpectrumView (juce::Graphics& g, juce::Rectangle<float> plot);
    void drawEnvelopeView (juce::Graphics& g, juce::Rectangle<float> plot);
    void drawGroupDelayView (juce::Graphics& g, juce::Rectangle<float> plot);
    void drawWaterfallAB (juce::Graphics& g, juce::Rectangle<float> plot);
    void drawReverbSpacePlot (juce::Graphics& g, juce::Rectangle<float> plot);
    // The reverb / space view's decay plot at the top of the plot and, below its time labels,
    // the area of the tails' spectrogram panels (with their time axis and colour key).
    struct ReverbSpaceLayout
    {
        juce::Rectangle<float> decay, tails;
    };

    static ReverbSpaceLayout getReverbSpaceLayout (juce::Rectangle<float> plot, size_t trackCount);
    void drawDynamicsView (juce::Graphics& g, juce::Rectangle<float> plot);

    // The panels under a native view: source rows and plug-in lines at the left, changed
    // parameters at the right, and their texts.
    void drawMetrics (juce::Graphics& g, juce::Rectangle<float> footer);
    void drawPluginParameterPanel (juce::Graphics& g, juce::Rectangle<float> footer);
    static juce::String formatDelayMs (float milliseconds);
    static juce::String formatFeatureFrequency (float hz);
    static juce::String formatApparentAttenuationLine (const Asset* reference, const Asset* target);
    // A source row's first line, and its second line in views 3, 5 and 6 (else empty).
    static juce::String makeMetricsFirstLine (const Asset& asset, const juce::String& label);
    juce::String makeMetricsSecondLine (const Asset& asset, const juce::String& label) const;
    static juce::String makeReverbMetricsLine (const Asset& asset);
    // "Plugin A latency: … samples | rendered tail: … s"; empty when the slot's WET was not rendered.
    juce::String makePluginLatencyLine (PluginSlot slot) const;
    // The slot's changed parameters as the parameter panel lists them (no refresh).
    juce::String makePluginParameterText (PluginSlot slot) const;

    //==============================================================================
    // The figure record of the current view, for the renderer and the export, and the
    // plug-in captions and layer-fit choices it carries (AudioDoctorFigureData.cpp).

    orbantis::audio_doctor::FigureData makeFigureDataForExport();
    orbantis::audio_doctor::MaskingFusionSettings makeLayerFitFusionSettings() const;
    std::array<juce::String, 3> makeLayerFitLabels() const;
    juce::String layerFitLabelForCombo (const juce::ComboBox& combo, int index, const juce::String& fallback) const;
    orbantis::audio_doctor::FigurePluginInfo makeFigurePluginInfo (PluginSlot slot);
    void appendFigureChainSummary (PluginSlot slot, orbantis::audio_doctor::FigurePluginInfo& info);
    // The figure kind of the current view (2.5D included).
    int getFigureKind() const;
    // "SpectrumOverlay", "ReverbSpace2_5D", "LayerFitFusion" …: the view in file names.
    juce::String getViewExportName() const;

    //==============================================================================
    // "Export figure + data" (AudioDoctorExport.cpp): the dark and light PNGs of the current
    // view, the data files of every source and the manifest, in a new set of files under
    // exportRoot / "AudioDoctor_Exports"; the manifest (AudioDoctorManifest.cpp); and the
    // records of sources and plug-ins that the manifest and the project file share
    // (AudioDoctorRecords.cpp).

    static constexpr const char* kExportFolderName = "AudioDoctor_Exports";
    static constexpr int kMinimumExportWidth = 1800;
    static constexpr int kMinimumExportHeight = 900;
    static constexpr int kFileTokenCharacters = 64;

    // The Export button's menu: the export, saving the project and opening one.
    juce::PopupMenu makeExportMenu();
    void showExportMenu();
    void handleExportMenuResult (int itemId);
    void exportFigureAndData();
    // "AUDIODOCTOR_" + the first shown source's name + "_" + the view's name + "_" + suffix.
    juce::String makeExportBaseName (const juce::String& suffix) const;
    // Any text as a part of a file name, at most 64 characters.
    static juce::String sanitizeFileToken (juce::String text);
    // The base name, or the first of base_2, base_3 … none of whose four outputs exists in the
    // folder, so that an export never replaces an earlier one.
    static juce::String makeFreeExportBaseName (const juce::File& folder, const juce::String& baseName);

    // The manifest written beside an export's figures; false when the file could not be written.
    bool writeManifest (const juce::File& manifestFile, const juce::File& darkFigure, const juce::File& lightFigure,
                        const juce::Array<juce::var>& dataFiles);
    // Its root object, in key order.
    juce::var makeManifest (const juce::File& darkFigure, const juce::File& lightFigure,
                            const juce::Array<juce::var>& dataFiles);
    juce::var makeManifestRouteEntry (PluginSlot slot) const;
    // "spectrum", "reverbSpace2_5D", "layerFitFusion" …: the view as the manifest names it.
    juce::String getManifestViewToken() const;
    // What a slot's WET is compared with: its render reference, else the first DRY source
    // routed to the slot, else DRY A (null when that slot is empty).
    const Asset* getRenderReferenceAsset (PluginSlot slot) const;

    // Records usable without an export: a source's entry ({} for none), a curve thinned to
    // about maxPoints, what rendered a slot's WET (void when it was not rendered), and the
    // plug-in of a slot's first insert as a project stores it (void when there is none).
    static juce::var makeManifestAssetEntry (const Asset* asset);
    static juce::var makeManifestCurve (const std::vector<orbantis::audio_doctor::PlotPoint>& points, int maxPoints);
    juce::var makeManifestPluginEntry (PluginSlot slot);
    juce::var makeProjectPluginSnapshot (PluginSlot slot);
    // One loaded insert B … J as a project stores it (void when it holds no plug-in).
    juce::var makeProjectInsertSnapshot (PluginSlot slot, int insertIndex);

    // The clock of exports and saved projects (their names and the times their files carry)
    // and the program that shows the folder of what was written; tests replace both.
    std::function<juce::Time()> exportClock = [] { return juce::Time::getCurrentTime(); };
    juce::String fileManagerLauncher { orbantis::platform::FileManager::defaultLauncher };

    //==============================================================================
    // Toolbar and view widgets

    juce::TextButton loadDryButton { "Load Dry" }, generateButton { "Generate" }, editButton { "Edit" },
        busButton { "Bus" };
    std::array<juce::TextButton, kPluginSlotCount> pluginButtons, showButtons, renderButtons;
    std::array<PluginInsertSlotComponent, kPluginSlotCount> insertSlotCards { { PluginInsertSlotComponent { "A" },
                                                                                PluginInsertSlotComponent { "B" },
                                                                                PluginInsertSlotComponent { "C" } } };
    OutputSelectorButton outputSelectorButton;
    DimToggleButton dimToggleButton;
    juce::TextButton exportButton { "Export" }, resetButton { "Reset" };
    juce::TextButton cancelRenderButton { "Cancel" }; // on the status line while a render or a test run runs
    juce::ComboBox viewCombo, themeCombo, bandCombo;
    std::array<juce::ComboBox, 3> stemCombos;
    juce::ComboBox bounceCombo, layerFitFigureCombo, cameraCombo;
    std::array<juce::Label, 3> stemLabels;
    juce::Label bounceLabel, figureLabel, bandLabel, angleLabel;
    juce::TextButton projectionButton { "2.5D" }, flipTimeButton { "Flip Time" };
    juce::Label timelineLabel;
    AudioDoctorTimelineSliderLookAndFeel timelineSliderLookAndFeel;
    juce::Slider timelineSlider;
    bool timelineSliderDragging = false;
    double timelineSliderLastValue = 0.0;
    TimePyramidPlayButton timePyramidPlayButton;
    SpeakerPreviewButton speakerPreviewButton;
    std::array<PreviewSoloButton, kSourceSlotCount> previewSoloButtons;
    std::array<bool, kSourceSlotCount> previewSolo {};
    juce::Label statusLabel, pluginSlotLabel;
    WorkbenchResizeGrip resizeGrip;
    AudioDoctorPopupLookAndFeel popupLookAndFeel;

    //==============================================================================
    // Files, choosers and project memory

    juce::Image speakerAspectImage;
    std::unique_ptr<orbantis::platform::FileChooserDialog> importChooser, pluginChooser, projectChooser;
    juce::File lastProjectPackage;
    // The questions askAsync has on the screen, each with the flag its box's callback shares (set
    // once the question has been answered or cancelled) and its Cancel.
    struct OpenQuestion
    {
        juce::Component::SafePointer<juce::Component> box;
        std::shared_ptr<bool> settled;
        std::function<void (AudioDoctorContent& content)> onCancel;
    };

    std::vector<OpenQuestion> openQuestions;
    juce::File importFolder;
    juce::File pluginBrowseFolder;
    bool projectPluginsReviewed = false;
    // How many project opens have begun: an open whose audio was read while another began stops.
    juce::uint64 projectOpensStarted = 0;

    //==============================================================================
    // Sources, plug-in slots and routing

    std::array<std::unique_ptr<Asset>, kSourceSlotCount> sourceAssets;
    std::array<PluginHost, kPluginSlotCount> primaryHosts;
    std::array<std::array<std::unique_ptr<PluginHost>, kInsertCount - 1>, kPluginSlotCount> extraInsertHosts;
    std::array<std::array<bool, kInsertCount>, kPluginSlotCount> insertBypassed {};
    std::array<bool, kPluginSlotCount> insertChainExpanded {};
    std::unique_ptr<juce::MouseListener> insertChainCloser; // hears every press inside the workbench
    std::array<bool, kPluginSlotCount> wetFromChain {};
    std::array<int, kPluginSlotCount> wetChainInsertCount {};
    std::array<std::unique_ptr<PluginEditorWindow>, kPluginSlotCount> pluginEditorWindows;
    std::unique_ptr<PluginLoadConfirmWindow> pluginLoadConfirmWindow;
    std::unique_ptr<PluginLoadChecks> pluginLoadChecks; // while a load or an open waits for test runs
    std::unique_ptr<BusRoutingWindow> busWindow;
    std::unique_ptr<AudioEditWindow> editWindow;
    std::unique_ptr<GenerateSignalWindow> generateWindow;
    std::array<SourceSlot, 3> displaySlots { dryA, wetA, wetB };
    std::array<std::array<bool, 3>, kPluginSlotCount> renderRoutes { { { true, false, false },
                                                                       { true, false, false },
                                                                       { true, false, false } } };
    bool mixedRouting = false;
    std::array<std::unique_ptr<Asset>, kPluginSlotCount> renderReferenceAssets;
    juce::File exportRoot;

    //==============================================================================
    // Render bookkeeping

    std::thread renderThread;
    std::shared_ptr<std::atomic<bool>> renderAliveFlag = std::make_shared<std::atomic<bool>> (true);
    // The running render's: raised by Cancel, and by the destructor before it joins the
    // worker (the worker abandons a pending wait for the message thread, which is busy
    // joining, and its render ends). Each render gets a new one.
    std::shared_ptr<std::atomic<bool>> renderCancelRequested = std::make_shared<std::atomic<bool>> (false);
    std::atomic<bool> renderInProgress { false };
    // The limits a render's child runs under: the jobs' defaults.
    orbantis::audio_doctor::SupervisedRender::Limits renderLimits;
    std::array<juce::PluginDescription, kPluginSlotCount> renderedDescriptions;
    std::array<bool, kPluginSlotCount> wetRendered {};
    std::array<int, kPluginSlotCount> wetLatencySamples {};
    std::array<double, kPluginSlotCount> wetTailSeconds {};
    std::array<double, kPluginSlotCount> outputGainDb {};

    //==============================================================================
    // Preview

    std::unique_ptr<juce::AudioDeviceManager> previewDeviceManager;
    AudioDoctorPreviewSource previewSource;
    juce::AudioSourcePlayer previewPlayer;
    orbantis::platform::PreviewOutputDrain previewOutput { previewPlayer };  // on the device
    bool previewOutputSelected = false;
    bool previewDimmed = false;
    bool previewPlaying = false;
    bool previewPlayingOut = false;  // ended, its device open until the sound has been played
    double previewPlayOutDeadlineMs = 0.0;
    juce::String previewOutputName, previewOutputTypeName, previewOutputShortName;
    PreviewMode previewMode = PreviewMode::none;
    std::optional<PluginSlot> previewPluginSlot;
    std::optional<int> previewInsertIndex;

    //==============================================================================
    // View state

    FrequencyRange frequencyRangeHz;
    TimeRange timeRangeSeconds;
    TerrainCamera terrainCamera = orbantis::audio_doctor::diagonalCamera;
    bool terrainProjectionEnabled = false;
    bool terrainTimeReversed = false;
    SpatialWindow spatialWindow = orbantis::audio_doctor::fullSpatialWindow;
    float spatialTimePositionSeconds = 0.0f;
    bool timelinePlaying = false;
    bool timelineReversed = false;
    double timelineLastTickMs = 0.0;
    float crystalYawRadians = -0.68f;
    float crystalPitchRadians = 0.54f;
    bool crystalDragActive = false;
    bool cameraDragActive = false;
    juce::Point<float> crystalDragStart, cameraDragStart;
    int cameraAtDragStart = orbantis::audio_doctor::diagonalCamera;
    CrystalAngles crystalAnglesAtDragStart;

    //==============================================================================
    // Render completions (message thread), public for the tests that deliver them.

    void completeSingleRender (PluginSlot slot, const juce::String& inputLabel, const Asset& renderReference,
                               orbantis::audio_doctor::OfflineRenderResult& result, double gainDb);
    void completeChainRender (PluginSlot slot, const juce::String& inputLabel, const Asset& renderReference,
                              Asset& chainResult, const juce::String& chainError, int latencySum, double chainTailSeconds,
                              double gainDb, int stepCount, const juce::PluginDescription& firstDescription);

private:
    void timerCallback() override;
    void setStatus (const juce::String& text);
    // An asynchronous two-button box over the workbench; onAnswer runs with true for the first
    // button and false for the second, and only while the workbench lives. A box closed without
    // an answer (Escape, its close, the window manager's) and one the workbench withdraws
    // (withdrawOpenQuestions) run onCancel, the question's Cancel, instead.
    void askAsync (juce::MessageBoxIconType icon, const juce::String& title, const juce::String& message,
                   const juce::String& firstButton, const juce::String& secondButton,
                   std::function<void (AudioDoctorContent& content, bool first)> onAnswer,
                   std::function<void (AudioDoctorContent& content)> onCancel);
    void wireToolbarButton (juce::TextButton& button);
    void wireCombo (juce::ComboBox& combo, std::function<void()> onChange);
    // Stops, at once, a live preview that runs through (or still holds) the host's instance,
    // before that instance is destroyed or replaced.
    void stopLivePreviewUsing (const PluginHost* host);
    void releaseLivePluginLocked();
    void finishPreview();
    void refreshOutputSelector();
    void startRenderWorker (std::function<void()> work);
    void beginRender();

    void showProjectChooser (std::function<void (const juce::File& package)> onSaved);
    juce::var makeProjectDocument (const juce::File& package, const juce::Array<juce::var>& audioFiles);

    // An open read, checked and decoded up to the questions it must ask.
    struct PreparedProjectOpen;
    bool prepareProjectOpen (const juce::File& path, PreparedProjectOpen& open, juce::String& error);
    // Asks the next question the open needs, or finishes it once all are answered.
    void continueProjectOpen (std::shared_ptr<PreparedProjectOpen> open);
    // Asks the next question the open needs, or starts the isolated runs of the plug-ins it
    // must try first; true when it then waits for the answer or the runs (whose callbacks
    // continue it), false when nothing is left but to finish it.
    bool startNextProjectOpenWait (std::shared_ptr<PreparedProjectOpen> open);
    // The project's plug-ins that will load and must first be scanned or tried in an isolated
    // child, each location and identifier once.
    std::vector<PluginLoadChecks::Request> makeProjectPluginChecks (const PreparedProjectOpen& open) const;
    bool finishProjectOpen (PreparedProjectOpen& open, juce::String& error);
    void reportProjectOpenFailure (const juce::String& error);

    // The close handler of a tool window held in owner: it deletes that window, if the
    // content still holds it then, and empties the pointer.
    template <typename Window>
    std::function<void()> closerFor (std::unique_ptr<Window> AudioDoctorContent::*owner, Window& window)
    {
        juce::Component::SafePointer<AudioDoctorContent> safeThis (this);
        juce::Component::SafePointer<juce::Component> shown (&window);

        return [safeThis, shown, owner]
        {
            if (auto* content = safeThis.getComponent(); content != nullptr && shown != nullptr
                                                         && (content->*owner).get() == shown.getComponent())
                (content->*owner).reset();
        };
    }

    static juce::Colour buttonTextColour (bool light);

    // The figure's text face at a pixel height: the look-and-feel's default sans face with its
    // CJK fallback, resolved once per weight.
    juce::Font getFigureFont (float height, bool bold);
    void drawRenderedFigure (juce::Graphics& g, juce::Rectangle<float> area);
    void drawSourceRow (juce::Graphics& g, juce::Rectangle<float> row, const Asset& asset, const juce::String& label,
                        juce::Colour colour);
    // The legend of the group-delay view and of the display slots (rows of label and colour).
    void drawLegendRows (juce::Graphics& g, juce::Rectangle<float> r, float rightInset, float labelWidth,
                         const std::vector<std::pair<juce::String, juce::Colour>>& rows);

    std::array<juce::Typeface::Ptr, 2> figureTypefaces;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (AudioDoctorContent)
};
