#pragma once

#include "audio_doctor/engine/Asset.h"
#include "audio_doctor/engine/MaskingFusionSettings.h"
#include "audio_doctor/figures/FigureData.h"
#include "audio_doctor/plugins/AudioDoctorPluginHost.h"
#include "platform/SafeFileCreation.h"

#include <juce_core/juce_core.h>

#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace orbantis::audio_doctor
{
// Carries out one Audio Doctor batch job described by a JSON file, without any window,
// synchronously on the calling thread (the message thread: editor activation needs it).
// One runner is made for one job and destroyed before the job's response is printed, which
// releases every plug-in it loaded. The application object runs it for a job named on the
// command line, at start-up or from a forwarded launch.
//
// The run: the job's limits, the dry sources, the render-instance trace request, plug-in
// slots A, B and C (always all three), the transfer group delays, then the outputs phase; the
// first phase that fails ends the job with its "error" text in the response. The job's output writer
// works on the same object and reads the members below.
class JobRunner
{
public:
    // What a run leaves for the caller to report.
    struct Outcome
    {
        juce::String responseText;   // one-line JSON
        bool hasOutputFolder = false; // false: the job file was not a JSON object, or the folder could not be made
        juce::File outputFolder;
    };

    // What one plug-in slot, or one chain insert, loaded and rendered. The plug-in preparation
    // fills the load, state and request fields, the slot the render fields; for a chain the
    // slot's record is the chain summary and each insert keeps its own.
    struct RenderInfo
    {
        bool active = false;
        juce::PluginDescription description;
        int latencySamples = 0;
        double tailSeconds = 0.0;
        bool dualMono = false; // one instance per source channel rendered
        bool stateLoaded = false;
        juce::String stateSource; // "statePath", "presetPath", "preset" or "pluginStateBase64"
        juce::String statePath;
        juce::String stateHash;   // "fnv1a64:<hex>"
        juce::int64 stateBytes = 0;
        juce::String stateLabel;
        int insertIndex = 0;      // chain insert: position in the chain array, from 0
        bool bypassed = false;
        bool chainRender = false; // chain summary: more than one insert rendered
        int chainCount = 0;       // chain summary: inserts kept, bypassed ones included
        int activeChainCount = 0; // chain summary: inserts rendered
        juce::String chainLabel;
        HostBusConfiguration hostBuses;
        HostEditorActivationConfiguration hostEditorActivation;
        HostEditorActivationResult editorActivationResult;
        std::vector<PluginBusSnapshot> inputBuses;
        std::vector<PluginBusSnapshot> outputBuses;
        std::vector<CapturedOutputBus> capturedOutputBuses;
        std::vector<RenderInstanceEditorLifecycleSnapshot> renderInstanceEditorLifecycleObservation; // single path only
    };

    // One insert of a slot's chain, in chain order.
    struct ChainInsertRuntime
    {
        std::unique_ptr<PluginHost> host;
        RenderInfo info;
        juce::MemoryBlock state;                         // captured after preparation; handed to the render
        std::vector<PluginParameterOverride> overrides;  // replayed at the render
        int index = 0;                                   // position of the entry in the chain array
        bool bypassed = false;
    };

    // Where a plug-in entry's state came from, and its bytes.
    struct PluginStateLoadResult
    {
        bool stateRequested = false;
        bool stateLoaded = false;
        juce::String stateSource;
        juce::String statePath;
        juce::String stateHash;
        juce::int64 stateBytes = 0;
        juce::String stateLabel;
        juce::MemoryBlock stateData;
    };

    // The render-instance trace's state for this job. Off unless the job asks for the trace
    // and its preflight accepts the request.
    struct RenderInstanceTraceRuntime
    {
        bool enabled = false;
        bool preExportFloatObservation = false;
        juce::String traceRunId;
        juce::String jobId;
        juce::String jobRequestMd5;
        juce::String editableInstanceTraceId { "editable:pluginA:0" };
        juce::String renderInstanceTraceId { "render:pluginA:0" };
        juce::String publishedInstanceTraceId { "published:wetA:0" };
        juce::String tracePath;
        juce::String preExportFloatPath;
        juce::String preExportMetadataPath;
        juce::File buildReceiptPath;
        juce::var buildProvenance;
        juce::var sourceAudio;
        juce::Array<juce::var> events;
        int renderProcessBlockCount = 0;
    };

    // A buffer described by its canonical PCM image: the 24-bit little-endian integer samples,
    // interleaved frame by frame, that the program's WAV writer stores for it.
    struct TraceAudioIdentity
    {
        bool valid = false;
        double sampleRate = 0.0;
        int channels = 0;
        int frames = 0;
        juce::String canonicalPcmMd5;
    };

    // What the process that supervises the job (SupervisedJob) allows the job's process, read
    // from the job's "limits" object: how long one plug-in may take to load and set up, how
    // long one render may take (a fixed part, a part per second of audio rendered, and the
    // editor's settle time when the entry asks for editor activation), and how much memory the
    // process may take at any moment. A job raises them for a plug-in that needs more.
    struct Limits
    {
        static constexpr int kMaxSeconds = 86400;
        static constexpr int kMaxSecondsPerAudioSecond = 3600;
        static constexpr int kMinMemoryMegabytes = 256;
        static constexpr int kMaxMemoryMegabytes = 1 << 20;

        int loadingSeconds = 60;
        int renderingSeconds = 60;
        int renderingSecondsPerAudioSecond = 4;
        int memoryMegabytes = 4096;
        int outputsSeconds = 1800;
    };

    static constexpr int kMaxChainInserts = 10;
    // The figures (views and thesis-figure variants together) one job may ask for.
    static constexpr int kMaxFiguresPerJob = 500;
    static constexpr int kMaximumFileTokenCharacters = 160;
    // The longest session id a job may give; it begins the name of every file the job writes.
    static constexpr int kMaxSessionIdCharacters = 256;
    // How far the rates of sources mixed together may differ.
    static constexpr double kMixSampleRateToleranceHz = 1.0;
    static constexpr int kTraceBlockSize = 512;
    static constexpr int kTraceEventCount = 9;
    static constexpr int kTraceFunctionalParameterCount = 16;
    static constexpr const char* kTraceContractId = "zephane.render_instance_parameter_state_trace.v2";

    JobRunner();
    ~JobRunner();

    //==============================================================================
    // The run

    // Reads and checks the job, makes its run folder, runs its phases and writes
    // "response.json" into the run folder when there is one.
    Outcome run (const juce::File& jobFile);

    // The run's first half: reads the job, sets up the response and makes the run folder.
    // False when the job ends here (the outcome then holds the printed response only).
    bool beginJob (const juce::File& jobFile, Outcome& outcome);

    // The run's last half: marks the job "ok" when its phases succeeded and writes the
    // response into the run folder.
    void finishJob (bool phasesSucceeded, Outcome& outcome);

    // The phases, in run order; each returns false after putting its "error" into the response.
    bool loadLimits();
    // Refuses, before any source is loaded or any file written, a job that names a view or a
    // thesis template the program does not draw, asks for more than kMaxFiguresPerJob
    // figures, or holds a whole number beyond the range of its field.
    bool checkRequests();
    // The first value of the job whose JSON type is not one its key takes (docs/JOBS.md), or
    // that names a source the key does not take, as the error that refuses the job: "<key path>
    // must be <types>; it is <type>." ("…; it is \"dryD\"." for a name); empty when every value
    // has its type. Null counts as missing and unknown keys are not looked at.
    static juce::String findMistypedValue (const juce::var& document);
    bool loadDry();
    bool loadRenderInstanceTraceDiagnostics (const juce::File& jobFile);
    bool loadPluginChainOrSingleAndMaybeRender (const juce::String& slotKey, PluginHost& host,
                                                std::unique_ptr<Asset>& wet, RenderInfo& info);
    void computeTransferGroupDelays();
    bool writeOutputs();

    //==============================================================================
    // Job values and source ids

    // Turns any text into a token usable as a file or folder name.
    static juce::String sanitizeFileToken (const juce::String& text);

    // Lenient readers of job values: a parent that is not a JSON object, or a missing or
    // null value, gives the default; any present value is converted, never rejected.
    static double getDouble (const juce::var& parent, const juce::String& key, double defaultValue);
    static juce::String getString (const juce::var& parent, const juce::String& key, const juce::String& defaultValue);
    static bool getBool (const juce::var& parent, const juce::String& key, bool defaultValue);
    static juce::var getObject (const juce::var& parent, const juce::String& key);

    // Loose source names ("Dry A", "plugin_b", "WET-C") to "dryA" … "wetC"; any other text
    // comes back stripped and lower-cased.
    static juce::String normaliseSourceId (const juce::String& text);
    static bool isKnownSourceId (const juce::String& text);
    // "DRY A" … "WET C"; any other text unchanged.
    static juce::String labelForSourceId (const juce::String& text);
    // The dry or wet asset of the id; null for an empty slot or an unknown id.
    const Asset* getAssetById (const juce::String& id) const;

    //==============================================================================
    // Sources

    bool loadSource (const juce::String& id, const juce::var& source, std::unique_ptr<Asset>& slot, juce::String& error);
    // Adds to the response's message that the file of source id held NaN or infinite samples,
    // which were taken as silence; nothing for a count of 0.
    void noteInvalidSamples (const juce::String& id, std::int64_t count);
    // Reads the file of source id into the asset, within the job's memory bound, and adds to
    // the response's message what the user must know of it: invalid samples, which of several
    // audio streams was read, and that it ends early (each after the file's path). Fails with
    // describeSourceReadError's text.
    bool readSourceFile (const juce::String& id, const juce::File& file, Asset& asset, juce::String& error);
    // The most decoded samples one source may hold within the job's memory limit (a sixth: the
    // job holds a source's samples several times over while it analyses and renders it), and a
    // read error of a source with its path and, for one beyond that bound, the bound.
    std::int64_t maxSourceBytes() const;
    juce::String describeSourceReadError (const juce::File& file, const juce::String& error) const;
    // Adds a sentence to the response's "message": what the job did other than asked.
    void noteMessage (const juce::String& sentence);
    // Keeps the part of the source the selection names; a selection that names no part of
    // it keeps the whole source and says so in the message, under the source's label.
    void applySelection (const juce::String& id, Asset& asset, const juce::var& selection);
    bool applySourceEdits (const juce::String& id, Asset& asset, const juce::var& source, juce::String& error);
    void loadDisplaySlots();
    // The source id of preview-solo flag 0 … 5: dryA, dryB, dryC, wetA, wetB, wetC.
    static juce::String previewSoloSourceId (int index);

    // The generated test signal that a job's signal object describes.
    static Asset generateSignal (const juce::var& signal);
    static GeneratedSignalSpec readGeneratedSignalSpec (const juce::var& signal);
    // The signal of source id, with a note in the message where it is not what was asked for
    // (a stereo basic signal for channels 1, an event longer than its seconds).
    Asset generateSourceSignal (const juce::String& id, const juce::var& signal);

    //==============================================================================
    // Plug-in slots and chains

    bool loadPluginAndMaybeRender (const juce::String& slotKey, PluginHost& host, std::unique_ptr<Asset>& wet,
                                   RenderInfo& info);
    juce::Array<juce::var> getPluginChainSpecs (const juce::String& slotKey) const;
    bool loadPluginChainAndMaybeRender (const juce::String& slotKey, const juce::Array<juce::var>& specs,
                                        std::unique_ptr<Asset>& wet, RenderInfo& info);
    static bool shouldRenderPluginKey (const juce::String& slotKey, const juce::String& wetId, const juce::var& render);
    static double getTailSeconds (const juce::var& render);
    void setRenderReference (const juce::String& wetId, std::unique_ptr<Asset> input);

    // Loads one plug-in entry into the host with its buses, editor request, state and
    // parameter overrides, and captures the editable instance's state for the render.
    bool preparePluginFromSpec (const juce::String& key, const juce::var& spec, PluginHost& host, RenderInfo& info,
                                juce::MemoryBlock& state, std::vector<PluginParameterOverride>& overrides,
                                juce::String& error);
    // The entry's state source: a state or preset file, else base-64 text.
    static bool readPluginStateSource (const juce::var& spec, PluginStateLoadResult& result, juce::String& error);

    //==============================================================================
    // Render routing

    bool allowsMixedRenderInputs() const;
    // The dry ids that feed the wet slot, never empty.
    juce::StringArray getRenderInputIds (const juce::String& wetId) const;
    bool makeRenderInputAsset (const juce::String& wetId, std::unique_ptr<Asset>& input, juce::String& error) const;

    //==============================================================================
    // The strict requests of a plug-in entry

    static bool parseHostBusConfiguration (const juce::var& value, HostBusConfiguration& request, juce::String& error);
    static bool parseHostEditorActivationConfiguration (const juce::var& value,
                                                        HostEditorActivationConfiguration& request, juce::String& error);
    static bool parsePluginParameterOverride (const juce::var& element, int arrayIndex,
                                              PluginParameterOverride& request, juce::String& error);
    static bool parseCanonicalParameterIndex (const juce::var& value, int& index, juce::String& error);

    // The job's "limits" object: only the keys of Limits, each an integer in its range.
    static bool parseLimits (const juce::var& value, Limits& limits, juce::String& error);

    //==============================================================================
    // Render-instance trace: the request and its preflight, the build receipt, the events and
    // their records (used by the plug-in preparation, the slots and the outputs phase), and the
    // publication of the trace file and the pre-export float observation.

    // The request rows of the entry's "params" array: none, or exactly the 16 functional
    // parameters, each resolved to its index through the capability tables.
    static bool makeTraceRequestParameters (const juce::var& pluginSpec, juce::Array<juce::var>& rows,
                                            juce::String& error);
    // DRY A's file, its bytes' MD5 and its canonical PCM identity.
    bool makeTraceSourceAudio (juce::var& sourceAudio, juce::String& error) const;

    // Checks the receipt's statements against the running executable, the pluginA entry's
    // plug-in and the two declaration files; on success receipt holds its root object.
    bool loadAndValidateBuildReceipt (const juce::File& receiptFile, const juce::var& pluginSpec, juce::var& receipt,
                                      juce::String& error) const;
    // The file's MD5 against the expected text (32 lower-case hex digits); the error text is
    // left as it was on success.
    static bool validateReceiptFileIdentity (const juce::File& file, const juce::String& expectedMd5,
                                             const juce::String& label, juce::String& error);

    // The nine event types in sequence order, and the ids and display names of the traced
    // plug-in's sixteen functional parameters in index order.
    static const std::array<const char*, kTraceEventCount>& traceEventOrder();
    static const juce::StringArray& traceCapabilityIds();
    static const juce::StringArray& traceCapabilityNames();

    bool appendTraceEvent (const juce::String& eventType, const juce::String& instanceRole,
                           const juce::String& instanceTraceId, const juce::String& hostPath, double sampleRate,
                           int blockSize, bool nonRealtime, int processBlockCount,
                           const juce::Array<juce::var>& parameters, const juce::var& state,
                           const juce::var& audioIdentity, juce::String& error,
                           const juce::var& parameterReplay = {});
    // The render callback: one snapshot of the render instance becomes one event.
    bool appendRenderInstanceTraceEvent (const RenderInstanceTraceSnapshot& snapshot, juce::String& error);
    static bool makeTraceHostParameters (const std::vector<PluginParameterInfo>& parameters,
                                         juce::Array<juce::var>& rows, juce::String& error);
    static bool makeTraceCapturedState (const juce::MemoryBlock& state, bool applyAttempted, bool applySucceeded,
                                        juce::var& record, juce::String& error);
    static juce::var makeTraceStateNotApplicable();
    static juce::var makeTraceAudioNotApplicable (double sampleRate);
    static juce::var makeTraceCapturedAudio (const TraceAudioIdentity& identity);
    static bool makeTraceParameterReplay (const RenderInstanceTraceSnapshot& snapshot, juce::var& record,
                                          juce::String& error);
    static juce::var makeTraceParameterReplayNotApplicable();
    // The identity of the buffer as the program's 24-bit WAV writer encodes it.
    static bool canonicalisePcm24 (const juce::AudioBuffer<float>& buffer, double sampleRate,
                                   TraceAudioIdentity& identity, juce::String& error);

    // Publishes the nine-event trace file; true at once when the trace is off.
    bool publishRenderInstanceTrace (juce::String& error);
    // Publishes the buffer's float samples and their description when the request asked for
    // them; true at once otherwise.
    bool publishPreExportFloatObservation (const juce::AudioBuffer<float>& buffer, double sampleRate,
                                           juce::String& error);
    // Staged publication of new bytes under a name that must not exist: written under a
    // hidden sibling, read back, hard-linked to the name, read back again.
    bool publishAtomicRawBytes (const juce::File& target, const juce::MemoryBlock& bytes, const juce::String& label,
                                juce::String& error);

    // Sees (and may change) every block the publication reads back from disk, before it is
    // compared; for tests of the read-back checks.
    std::function<void (const juce::File& file, juce::MemoryBlock& bytesReadBack)> onPublicationReadBack;

    //==============================================================================
    // The outputs phase from the derived audio on (its steps after the figures and the data
    // files): derived audio, appendix table, manifest, summary, and the response keys that
    // list everything the phase wrote. False after putting the "error" into the response, and
    // then no output key is set.
    bool finishOutputs (const juce::Array<juce::var>& figures, const juce::Array<juce::var>& thesisFigures,
                        const juce::Array<juce::var>& dataFiles);

    //==============================================================================
    // Derived audio of the outputs phase: the captured output buses and the preview-solo
    // mix, which in trace mode is the published WET A and closes the trace. Both return false
    // after putting the "error" into the response.

    // Writes each output bus the render captured into the folder as a 24-bit WAV file, sets
    // the bus's path and adds the path to derivedAudio and an entry to
    // capturedOutputBusEntries. insertIndex is -1 for a slot's own render.
    bool writeCapturedOutputBusFilesForRenderInfo (const juce::String& slotKey, int insertIndex, RenderInfo& info,
                                                   const juce::File& derivedFolder,
                                                   juce::Array<juce::var>& derivedAudio);
    // Writes the equal-gain mix of the preview-solo sources when the job asks for it. A mix
    // that cannot be made or written is a warning ("previewSoloMixWarning") outside trace mode.
    bool writePreviewSoloMixIfRequested (const juce::File& derivedFolder, juce::Array<juce::var>& derivedAudio);
    // The loaded sources whose preview-solo flag is set, else (with the fallback on) the loaded
    // display-slot sources, each once; *fallbackUsed tells which.
    juce::StringArray getResolvedPreviewSoloSourceIds (bool* fallbackUsed = nullptr) const;

    //==============================================================================
    // Text outputs of the outputs phase: the manifest and its entries (which the workbench's
    // export manifest reuses), the appendix table and the summary. The three writers go
    // through a temporary sibling that replaces the file only when complete, and return
    // whether it was written.

    bool writeManifest (const juce::File& manifestFile, const juce::Array<juce::var>& figures,
                        const juce::Array<juce::var>& dataFiles, const juce::Array<juce::var>& thesisFigures,
                        const juce::File& appendixTable, const juce::Array<juce::var>& derivedAudio);
    // The manifest's "createdAt": the local time in ISO 8601 with milliseconds, and "Z" or the
    // offset ("+05:30").
    static juce::String makeCreatedAtText (juce::Time time);
    juce::var writePreviewSoloManifest() const;
    // The item of a display slot (1 to 3) or of a resolved preview-solo source: its id, label
    // and, with an asset, the asset's name and path (a resolved source also its rate and duration).
    static juce::var writeDisplaySlotManifest (int slot, const juce::String& sourceId, const Asset* asset);
    static juce::var writePreviewSoloSourceManifest (const juce::String& sourceId, const Asset* asset);

    // The layer-fit analysis rate of the stems and bounce (ids of loaded sources; 48000 when
    // none has a rate), and the note of an automatic bounce of stems whose rates differ.
    double getLayerFitAnalysisSampleRate (const std::array<juce::String, 3>& stems, const juce::String& bounce) const;
    // The rate of the first asset that has one; 48000 when none has.
    static double getFirstAnalysisSampleRate (std::initializer_list<const Asset*> assets);
    juce::String makeAutoBounceNote (const std::array<juce::String, 3>& stems, const juce::String& bounce) const;

    // The entry of one source ({} for none).
    static juce::var writeAssetManifest (const Asset* asset);
    // The identity of a source: the hash of a generated signal's settings ("generated-fnv1a64:…"),
    // else of the bytes of the file at its path ("fnv1a64:…", empty when it cannot be read).
    static juce::String getSourceHash (const Asset& asset);
    // Adds the entry of the WET route ("wetA", "wetB" or "wetC") to the routing object.
    void writeOneRenderRoute (juce::DynamicObject& routing, const juce::String& routeId, const Asset* wetAsset,
                              const RenderInfo& renderInfo) const;
    // The entry of one hosted plug-in ({} when nothing is loaded). Captures the plug-in's
    // current state into the host, so the entry shows the plug-in as it is now.
    static juce::var writePluginManifest (PluginHost& host, const RenderInfo& renderInfo);
    // The entries of the chain inserts of slot 0, 1 or 2, each ending in its "slot" letter.
    juce::var writePluginChainManifest (int slotIndex);

    bool writeAppendixTable (const juce::File& file, const juce::Array<juce::var>& thesisFigures,
                             const juce::Array<juce::var>& dataFiles) const;
    bool writeJobSummary (const juce::File& file, const juce::Array<juce::var>& figures,
                          const juce::Array<juce::var>& thesisFigures, const juce::Array<juce::var>& dataFiles,
                          const juce::File& appendixTable) const;
    // The appendix table's cell: always quoted, inner quotes doubled.
    static juce::String csvEscape (const juce::String& text);
    // The non-empty texts of key in the thesis entry's "sources", joined with " | ".
    static juce::String joinThesisSourceField (const juce::var& entry, const juce::String& key);
    // The plug-ins of the job in one line: the chains when any slot has one, else the single
    // plug-ins; "none" without any.
    juce::String pluginChainSummary() const;

    //==============================================================================
    // The outputs phase: figures, data files and the response keys that list them.

    // Output names of the phase: sanitizeFileToken (sessionId + suffix), where the suffix
    // starts with "_" and holds what tells this output apart (view and preset, bus, number,
    // variant). When the token would be cut at its limit, only the session-id part is
    // shortened, so the suffix survives; a name that fits is exactly sanitizeFileToken's.
    static juce::String makeOutputFileToken (const juce::String& sessionIdText, const juce::String& suffix);

    // One PNG per view token into the figures folder; appends each written path to figures.
    void writeViewFigures (const juce::File& figuresFolder, const juce::StringArray& views,
                           const juce::String& preset, juce::Array<juce::var>& figures) const;
    // The curve, display, attenuation and layer-fit CSV sets into the data folder.
    void writeDataFiles (const juce::File& dataFolder, const juce::StringArray& views,
                         juce::Array<juce::var>& dataFiles) const;

    // The figure record of one view token, and the kind of an exact thesis-figure token (0
    // for any other text).
    FigureData makeFigureData (const juce::String& view) const;
    static FigureKind thesisFigureViewForToken (const juce::String& token);
    static FigureKind figureKindForView (const juce::String& view);
    // Whether a view token names a figure: any token the kind rules draw as another kind than
    // the spectrum overlay, or a name of the spectrum overlay itself; and the names to offer.
    static bool isKnownView (const juce::String& view);
    static const juce::StringArray& knownViewNames();
    // The parts of a figure record that come from source ids: slots 1 to 3 and their labels
    // (slot 4 empty, labelled "WET C"); DRY A and WET A … WET C for the group-delay figures;
    // the layer-fit stems and bounce of the view entry (void: the job's) with their labels.
    void setFigureSources (FigureData& data, const std::array<juce::String, 3>& ids) const;
    void setGroupDelaySources (FigureData& data) const;
    void setLayerFitSources (FigureData& data, const juce::var& viewSpec) const;

    // The caption of plug-in slot 0, 1 or 2 (A, B, C) from its host, render record and chain
    // inserts. Refreshes the changed parameters of the chain's insert hosts.
    FigurePluginInfo makeFigurePluginInfo (int slot, const PluginHost& host, const RenderInfo& info) const;
    static juce::String compactPluginName (const juce::String& name);
    static juce::String compactPluginAlias (const juce::String& name);
    static juce::String formatCompactParameter (const PluginParameterSnapshot& row);

    // How the job's figures are drawn: the preset token, its palette (any preset holding
    // "academic" draws light academic figures, any other holding "light" light ones, the rest
    // dark ones), and the export size raised to at least the minimum given.
    struct FigureStyle
    {
        juce::String preset;
        juce::String palette; // "academic_light", "ui_light" or "ui_dark"
        bool dark = true;
        bool academic = false;
        int width = 0;
        int height = 0;
    };

    FigureStyle getFigureStyle (const juce::String& preset, int minimumWidth = 0, int minimumHeight = 0) const;

    // Export settings: the views (lower-cased, "-" as "_"; never empty), the preset token
    // and the figure size, with their defaults.
    juce::StringArray getViews() const;
    juce::String getExportPreset() const;
    int getExportWidth() const;
    int getExportHeight() const;

    // View parameters, read at the job root and then in "export", whose keys win.
    float getJobSpatialTimePositionSeconds() const;
    TerrainCamera getJobTerrainCamera() const;
    float getJobCrystalYawRadians() const;
    float getJobCrystalPitchRadians() const;
    bool getJobTerrainTimeReversed() const;
    SpatialWindow getJobSpatialWindow() const;
    bool getJobSharedScale() const;

    // The camera or window a word names (compared as a setting token: "Side High" and "side-high"
    // are "side_high"), or nothing for a word that names none; the job's type check refuses
    // such a word, so the readers' defaults stand only for a missing or empty value.
    static std::optional<TerrainCamera> findTerrainCamera (const juce::String& word);
    static std::optional<SpatialWindow> findSpatialWindow (const juce::String& word);
    static TerrainCamera terrainCameraForToken (const juce::String& token);
    static SpatialWindow spatialWindowForToken (const juce::String& token);
    // "front_high" … "side_high" ("diagonal" for any other value); "full" … "tail".
    static juce::String terrainCameraToken (TerrainCamera camera);
    static juce::String spatialWindowToken (SpatialWindow window);

    // The manifest's "exportSettings" object.
    juce::var writeExportSettings() const;

    // The band highlight: the view entry's, the export object's or the job root's
    // "bandHighlight", taken whole, over the renderer's default.
    BandHighlightConfig getBandHighlightConfig (const juce::var& viewSpec) const;
    // Says in the message which band colours the job gives with an alpha (AARRGGBB other than
    // FF…): the figures draw a band's colour only, at the highlight's own alphas.
    void noteBandColourAlphas();
    // Sets target.bandHighlight for an enabled configuration; nothing otherwise.
    static void writeBandHighlightProperties (juce::DynamicObject& target, const BandHighlightConfig& config);

    // The layer-fit object (view entry, then job root; "layerFitFusion" before "maskingFusion"),
    // its three stem ids (empty for none), its bounce id (empty: the automatic bounce) and
    // its analysis settings.
    juce::var getLayerFitFusionConfig (const juce::var& viewSpec) const;
    std::array<juce::String, 3> getMaskingFusionSources (const juce::var& viewSpec) const;
    juce::String getLayerFitFusionBounceSource (const juce::var& viewSpec) const;
    MaskingFusionSettings getMaskingFusionSettings (const juce::var& viewSpec) const;
    // Sets the layer-fit block on target as "layerFitFusion" and again as "maskingFusion".
    static void writeMaskingFusionProperties (juce::DynamicObject& target, const MaskingFusionSettings& settings,
                                              const std::array<juce::String, 3>& stems, const juce::String& bounce,
                                              const juce::String& note, double sampleRate, float timePositionSeconds,
                                              TerrainCamera camera, float yawRadians, float pitchRadians);

    //==============================================================================
    // Thesis figures: each request of the job's "thesisFigures" names a template and expands
    // into one figure per camera, time direction and spatial window it lists. Each figure is a
    // PNG in the figures folder described by one entry; the entries feed the response, the
    // manifest, the appendix table and the summary.

    // The time direction a variant sets, when it overrides the figure's own.
    struct TimeReverseVariant
    {
        bool overrides = false;
        bool reversed = false;
    };

    // The spatial window a variant sets, when it overrides the figure's own; -1 for a number
    // the variant does not give.
    struct SpatialWindowVariant
    {
        bool overrides = false;
        juce::String name;
        SpatialWindow window = fullSpatialWindow;
        float timePositionSeconds = -1.0f;
        float startSeconds = -1.0f;
        float endSeconds = -1.0f;
    };

    static constexpr int kThesisFigureMinimumWidth = 1800;
    static constexpr int kThesisFigureMinimumHeight = 1050;
    // A figure whose name is still taken after raising its number this many times is skipped.
    static constexpr int kThesisFigureNameAttempts = 100;

    // Which variant lists change a figure of that kind: the camera and the time direction a
    // spatial terrain, the camera and the window a spatial impression, all three a layer-fit
    // figure, none any other.
    struct ThesisVariantLists
    {
        bool cameras = false, times = false, windows = false;
    };

    static ThesisVariantLists thesisVariantListsFor (FigureKind kind);

    // The distinct figures of one request: the product of the lengths of the variant lists
    // that change its figure, counted no further than limit + 1.
    static juce::int64 countThesisFigureVariants (const juce::var& request, juce::int64 limit);

    // Draws every variant of every request, numbering the figures from 1 across requests;
    // appends each PNG written to figures and its entry to thesisFigures. A PNG that cannot
    // be written completely is in neither list.
    void writeThesisFigures (const juce::File& figuresFolder, const juce::String& preset,
                             juce::Array<juce::var>& figures, juce::Array<juce::var>& thesisFigures) const;
    // "thesisFigures" or "thesisFigure" at the job root, then in "export"; the first value
    // found (an empty array too) gives one request per element, or itself when a text or an
    // object; anything else gives none.
    juce::Array<juce::var> getThesisFigureRequests() const;
    // The key path of each request, in the same order ("thesisFigures[0]", "export.thesisFigure").
    juce::StringArray getThesisFigureRequestPaths() const;
    // Fails, naming the key, when a figure's window starts at or after the end of the sources it
    // draws, or its time position lies after it (known only once they are loaded and rendered):
    // a thesis figure's own, one of its windows', or the job's, for every view and thesis figure
    // that takes it. Says in the message which source's panel such a window or moment leaves
    // empty, which window and time keys a thesis figure that shows the whole length of its
    // sources does not use, and which of the job's own no figure takes.
    bool checkFigureTimesWithinSources();
    bool checkWindowStartWithinSources (const FigureData& data, const juce::var& object, const juce::String& path,
                                        std::initializer_list<const char*> startKeys);
    // `figure` names the figure that the job's own key reaches ("the spatial_impression view",
    // "thesisFigures[0]"); empty for a figure's own key.
    bool checkTimePositionWithinSources (const FigureData& data, const juce::var& object, const juce::String& path,
                                         std::initializer_list<const char*> positionKeys, const juce::String& figure);
    // A figure the job draws, as the job's own window word or time position reaches it: a view
    // or a thesis figure (by its token), and whether it is given one of its own instead.
    struct FigureOfTheJob
    {
        FigureData data;
        juce::String token;
        bool view = false;
        bool givenItsOwn = false;
    };

    // Says that each of the job's keys (at the root and in "export") is not used when none of
    // the figures takes it, and why: `takes` tells a figure that shows what the key sets, and
    // `showsTimes` one that shows a stretch of time at all.
    void noteUnusedJobTimeKeys (std::initializer_list<const char*> keys, const std::vector<FigureOfTheJob>& figures,
                                bool (*takes) (const FigureData&), bool (*showsTimes) (const FigureData&));
    // Whether the figure draws a time window of its sources (the spatial impression, and the
    // layer-fit figure as a spatial image); the others show their whole length.
    static bool drawsSpatialWindows (const FigureData& data);

    // The template vocabulary: the canonical token of a request's words (any word no rule
    // knows passes through and is drawn as a spectrum overlay), and a token's default title
    // and note.
    static juce::String canonicalThesisTemplate (const juce::var& request);
    // The fifteen canonical tokens; a request whose words give none of them names no template.
    static const juce::StringArray& thesisTemplateNames();
    static juce::String thesisTemplateTitle (const juce::String& token);
    static juce::String thesisTemplateNote (const juce::String& token);

    // The variant lists of a request, never empty and without repeats: cameras (the empty text
    // keeps the figure's), time directions and spatial windows.
    static juce::StringArray getThesisCameraVariants (const juce::var& request);
    static std::vector<TimeReverseVariant> getTimeReverseVariants (const juce::var& request);
    static std::vector<SpatialWindowVariant> getSpatialWindowVariants (const juce::var& request);

    // The figure record of a request: makeFigureData of its template token, then the
    // request's sources, title and view settings over the job's.
    FigureData makeThesisFigureData (const juce::var& request, const juce::String& token) const;
    std::array<juce::String, 3> getThesisSourceIds (const juce::var& request) const;
    bool getThesisTimeReversed (const juce::var& request) const;

    // "<sessionId>_thesis_<number>_<token>[_<camera>][_<direction>|_<window>]_<preset>[_<title>]",
    // with the session id shortened first when the name is too long.
    juce::String makeThesisFigureFileToken (int number, const juce::var& request, const juce::String& token,
                                            const FigureData& data, const juce::String& preset) const;

    // The entry of one written figure: its template and variant, file, drawing, sources with
    // their identities, and the view settings of its kind.
    juce::var writeThesisFigureEntry (int number, const juce::String& token, const FigureData& data,
                                      const juce::String& path, const FigureStyle& style,
                                      const juce::var& request, const juce::String& windowName) const;
    static juce::var writeThesisFigureSources (const FigureData& data);
    static void writeSpatialScaleProperties (juce::DynamicObject& entry, const FigureData& data);

    //==============================================================================
    // What the job holds: written by the phases, read by the outputs phase. Declared in
    // construction order; the chain inserts and hosts go before the assets.

    juce::var job;
    int schemaVersion = 1;
    juce::String sessionId;
    juce::File outDir;
    juce::DynamicObject::Ptr response;
    std::array<juce::String, 3> displaySlots { "dryA", "wetA", "wetB" };
    std::array<bool, 6> previewSolo {};  // in the order of previewSoloSourceId
    bool previewSoloFallback = true;     // use the display slots when no flag is set
    bool exportPreviewMix = false;
    juce::String previewMixPath;
    juce::Array<juce::var> capturedOutputBusEntries;
    std::unique_ptr<Asset> dryA, dryB, dryC;
    std::unique_ptr<Asset> wetA, wetB, wetC;
    std::unique_ptr<Asset> renderReferenceA, renderReferenceB, renderReferenceC;
    PluginHost pluginA, pluginB, pluginC;
    RenderInstanceTraceRuntime trace;
    std::vector<ChainInsertRuntime> chainInsertsA, chainInsertsB, chainInsertsC;
    RenderInfo renderInfoA, renderInfoB, renderInfoC;
    // The first figure or data file of the outputs phase that could not be written; the job
    // then ends with status "error" and this text, after every other output was attempted.
    mutable juce::String firstOutputFailure;
    // Held from the run folder's creation until the response is written: one job at a time.
    std::unique_ptr<platform::RunFolderLock> runFolderLock;
    Limits limits;

    // What the run is doing, for a process that supervises it (SupervisedJob). The stage is
    // "started" once the run folder exists, "sources" once the job's limits are read,
    // "loading" before a plug-in entry is loaded and set up, "rendering" before it renders,
    // and "outputs" before the outputs phase; the slot ("A", or "A insert 2" for a chain
    // insert) and the plug-in's name come with the two plug-in stages. The plug-in stages and
    // the outputs phase come with the time they may take; the memory limit comes with every
    // stage. Nobody is told when it is empty.
    struct Stage
    {
        juce::String stage, slot, plugin;
        double limitSeconds = 0.0; // 0: the stage has no time limit
        int memoryMegabytes = Limits {}.memoryMegabytes;
    };

    std::function<void (const Stage&)> onStage;

    // Tells onStage; key is a slot key ("pluginA") or an insert's ("pluginA.insert2"). A
    // loading stage may take the job's loading limit; a rendering stage is given the seconds
    // of audio it renders and the editor's settle time, which its limit grows with.
    void noteStage (const juce::String& stage, const juce::String& key = {}, const juce::String& plugin = {},
                    double audioSeconds = 0.0, int settleMilliseconds = 0) const;

private:
    void noteOutputFailure (const juce::String& failure) const;
    void fail (const juce::String& message, juce::String& responseText);
    juce::String responseAsText() const;
    bool runPhases (const juce::File& jobFile);
    void setError (const juce::String& message);
    std::vector<ChainInsertRuntime>& chainInsertsFor (const juce::String& slotKey);
    bool traceEditableInstance (const juce::String& eventType, const juce::String& key, const PluginHost& host,
                                const juce::var& stateRecord, juce::String& error);
    bool checkTraceJobShape (juce::String& error) const;
    bool readBackPublishedFile (const juce::File& file, juce::MemoryBlock& bytes) const;
    // Empty when the diagnostic was published, else the sentence that says it was not.
    juce::String publishTraceFailureDiagnostic (const juce::String& stage, const juce::File& staging,
                                                const juce::String& stagingIdentity, const juce::MemoryBlock& expected,
                                                const juce::MemoryBlock& actual);

    JUCE_DECLARE_NON_COPYABLE (JobRunner)
};
} // namespace orbantis::audio_doctor
