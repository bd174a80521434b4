#pragma once

#include "audio_doctor/plugins/Lv2BundleReader.h"
#include "audio_doctor/plugins/PluginHostRecords.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <vector>

namespace orbantis::audio_doctor
{
// Hosts one LV2 or VST3 effect for the Audio Doctor. It finds the effect inside a bundle
// (through the plug-in catalogue's cache, LV2 metadata and isolated scan), keeps its
// description and bundle, one live "editable" instance (editors, parameter listing, state),
// the last captured or applied state, the parameters that differ from their defaults and
// the requested bus layout. Renders never use the editable instance: every render builds a
// fresh prepared instance (createPreparedInstance).
//
// Owners: the workbench (one host per plug-in insert), the batch job runner (one per slot
// and chain insert) and the workbench's render worker (a temporary host per render). The
// host takes no locks: its members are used from one thread at a time, the message thread
// in practice, where the editable instance's editor lives.
class PluginHost
{
public:
    // Errors that more than one place reports.
    static constexpr const char* kNoPluginLoadedError = "No plugin loaded.";
    static constexpr const char* kInstanceCreationFailedError = "Plugin instance creation failed.";
    static constexpr const char* kNoDryAudioError = "No dry audio available.";
    static constexpr const char* kRenderTooLongError = "Render is too long for this first Audio Doctor pass.";
    static constexpr const char* kRenderCancelledError = "Render cancelled.";

    static constexpr double kEditableSampleRate = 48000.0;
    static constexpr int kEditableBlockSize = 512;
    static constexpr int kRenderBlockSize = 512;
    static constexpr double kPluginTailCapSeconds = 8.0;
    static constexpr float kChangedParameterThreshold = 0.0025f;
    static constexpr int kMaxSettleMilliseconds = 60000;

    // The LV2 hosts of a process share "<this prefix><pid>-<random>" in the temporary folder,
    // one sub-folder per loaded bundle holding a link to it.
    static constexpr const char* kLv2LinkFolderPrefix = "orbantis-lv2-bundles-";

    PluginHost();
    ~PluginHost();

    //==============================================================================
    // Loading and state (message thread)

    // Forgets whatever the host held, then loads the one effect of the bundle (".lv2" or
    // ".vst3" folder) whose identifier string or fileOrIdentifier equals identifier; with an
    // empty identifier the bundle must hold exactly one effect. On success the host holds an
    // editable instance prepared at 48 kHz / 512 samples and a copy of the bus request (the
    // defaults when it is null). On failure it stays empty and error says why. An uncached
    // bundle is inspected by the catalogue's scan child, which can block for its time limit.
    bool loadPluginFromFile (const juce::File& bundle, juce::String& error,
                             const HostBusConfiguration* busRequest = nullptr,
                             const juce::String& identifier = {});

    void clearPlugin();

    // Whether loadPluginFromFile, on a host that tries plug-ins before loading them, would first
    // start an isolated child: to inspect a bundle whose metadata is not cached, or to try a
    // plug-in that has not been tried. Reads cache files only. pluginName, when given, receives
    // the name of the plug-in that would load ("<name> (<format>)"); while the bundle has not
    // been read (never, or not since it changed), the name the caller knows it by (knownName:
    // a catalogue entry's, a project's), or else the bundle's file name.
    static bool needsIsolatedRunsBeforeLoading (const juce::File& bundle, const juce::String& identifier,
                                                juce::String* pluginName = nullptr, const juce::String& knownName = {});

    // Does on the calling thread (any thread) what such a load does in isolated children before
    // the plug-in's code enters this process: inspects the bundle and tries the plug-in, each
    // only when that is not known yet, and keeps the outcomes as the load does, so that a load
    // after it starts no child. True when the plug-in may load; false with the load's refusal
    // or the reason the runs did not finish. shouldCancel (may be empty: never) is polled while
    // a child runs; a cancelled run kills its child and keeps nothing.
    static bool runIsolatedRunsBeforeLoading (const juce::File& bundle, const juce::String& identifier,
                                              juce::String& error, const std::function<bool()>& shouldCancel);

    // "<name> (<format>)", or "No plugin loaded".
    juce::String getCurrentPluginName() const;

    // A plug-in as the workbench and the job reports name it: "<name> (<format>)".
    static juce::String describe (const juce::PluginDescription& description);

    // Rebuilds the editable instance (from the saved state and bus request) when it is absent.
    bool ensureEditableInstance (juce::String& error);

    // Takes the editable instance's state into the saved state (refreshing the changed
    // parameters first) and copies it out; may give an empty block.
    bool captureCurrentState (juce::MemoryBlock& out, juce::String& error);

    // Applies the block to the editable instance and keeps it as the saved state; false, with
    // kStateNotTakenError, when the plug-in did not take it (its state is then as it was).
    bool applyState (const juce::MemoryBlock& state, juce::String& error);
    static constexpr const char* kStateNotTakenError = "The plug-in did not take the state.";

    // The refusals of loadPluginFromFile that are about the bundle and the identifier asked for.
    static constexpr const char* kPackageMissingError = "The plug-in package is missing.";
    static constexpr const char* kMultipleEffectsError =
        "This package contains multiple effects. Select the specific plug-in in the manufacturer menu.";
    static constexpr const char* kNoEffectError = "No audio effect found in this package.";
    static constexpr const char* kIdentityMissingError =
        "The selected plug-in identity is missing or changed. Rescan the catalogue.";

    // Rebuilds changedParameterRows from the editable instance (kept when there is none).
    void refreshChangedParameterSnapshot();

    //==============================================================================
    // Instances, buses and editor activation

    // Builds a prepared instance of the description: format, buses (default set-up or the
    // bus request), non-real-time flag, state, parameter replay, optional editor activation
    // (message thread only; the editor stays in editorOwner), prepareToPlay. Reports the four
    // trace stages to the observer and, with activation, three lifecycle snapshots. Returns
    // nothing on failure, with error set.
    std::unique_ptr<juce::AudioPluginInstance> createPreparedInstance (
        const juce::PluginDescription& description, double sampleRate, int blockSize, juce::String& error,
        const juce::MemoryBlock* state = nullptr, bool nonRealtime = false,
        const RenderInstanceTraceObserver* observer = nullptr,
        const std::vector<PluginParameterOverride>* overrides = nullptr,
        const HostBusConfiguration* busRequest = nullptr,
        const HostEditorActivationConfiguration* activation = nullptr,
        std::unique_ptr<juce::AudioProcessorEditor>* editorOwner = nullptr,
        HostEditorActivationResult* activationResult = nullptr,
        std::vector<RenderInstanceEditorLifecycleSnapshot>* lifecycle = nullptr) const;

    // The default set-up: stereo main input and output, every other bus disabled, when the
    // instance supports it (else only the stereo mains, else its own layout).
    static void configurePluginBuses (juce::AudioPluginInstance& instance);

    // 1 gives mono, 2 stereo, anything else the disabled set.
    static juce::AudioChannelSet channelSetForCount (int count);

    // Applies (or, with preserveNativeLayout, verifies) a bus request whose requested is true.
    static bool applyBusRequest (juce::AudioPluginInstance& instance, const HostBusConfiguration& request,
                                 juce::String& error);

    static bool activateEditorForOfflineRender (juce::AudioPluginInstance& instance,
                                                const HostEditorActivationConfiguration& request,
                                                std::unique_ptr<juce::AudioProcessorEditor>& editorOwner,
                                                HostEditorActivationResult& result, juce::String& error);

    static void releaseActivatedEditor (std::unique_ptr<juce::AudioProcessorEditor>& editorOwner);

    static bool captureRenderInstanceEditorLifecycleSnapshot (juce::AudioPluginInstance& instance,
                                                              const juce::String& stage,
                                                              std::vector<RenderInstanceEditorLifecycleSnapshot>& snapshots,
                                                              juce::String& error);

    // Destroys an instance that this host made. The framework's VST3 host keeps its host
    // context after the instance is gone, and a latency or parameter change the plug-in
    // reported shortly before is delivered through it later: deleted at once, the instance
    // would be used after its deletion. So a VST3 instance is destroyed on the message thread
    // once the messages queued before now have been delivered (those still waiting at
    // shutdown go before the framework unloads the modules); any other instance, or any
    // instance without a message loop, goes at once. Owners that drop an editable instance
    // themselves should hand it here.
    static void disposeInstance (std::unique_ptr<juce::AudioPluginInstance> instance);

    // Makes parameter values just written through the framework, or by the plug-in's own UI,
    // hold for the next state read, prepare and render. The framework's LV2 host hands such
    // values to the plug-in only inside a block (and a prepare or state read before that loses
    // them); a UI's port writes even take two blocks, the first turning them into parameter
    // values. So an LV2 instance gets two empty blocks, under its callback lock; other formats
    // keep them already. Call it after writing parameters of an instance that is not
    // processing elsewhere, and before reading its state.
    static void commitParameterWrites (juce::AudioPluginInstance& instance);

    //==============================================================================
    // Parameters

    static std::vector<PluginParameterInfo> listParametersForInstance (const juce::AudioPluginInstance& instance);

    // "param_" and the index with at least two digits.
    static juce::String makeParameterFallbackId (int index);

    static bool resolveParameterOverrides (juce::AudioPluginInstance& instance,
                                           const std::vector<PluginParameterOverride>& overrides,
                                           std::vector<PluginParameterReplayRecord>& records, juce::String& error);

    static bool resolveTextParameterSelector (const juce::AudioPluginInstance& instance, const juce::String& selector,
                                              bool byId, int& index, juce::String& error);

    static void applyResolvedParameterOverrides (juce::AudioPluginInstance& instance,
                                                 std::vector<PluginParameterReplayRecord>& records);

    //==============================================================================
    // Render-instance trace snapshots and digests

    static bool emitRenderInstanceTraceSnapshot (juce::AudioPluginInstance& instance,
                                                 const RenderInstanceTraceObserver* observer,
                                                 const juce::String& stage, double sampleRate, int blockSize,
                                                 bool nonRealtime, bool applyAttempted, bool applySucceeded,
                                                 juce::String& error, bool replayRequested = false,
                                                 bool replaySucceeded = false,
                                                 const std::vector<PluginParameterReplayRecord>* records = nullptr);

    // MD5 as 32 lower-case hex digits; the text is left alone on failure.
    static bool computeMemoryBlockMd5 (const juce::MemoryBlock& block, juce::String& md5, juce::String& error);
    static bool computeFileMd5 (const juce::File& file, juce::String& md5, juce::String& error);

    //==============================================================================
    // Offline render

    // The play head of the workbench path: 120 BPM, 4/4, playing, at the block's position.
    class OfflinePlayHead final : public juce::AudioPlayHead
    {
    public:
        double sampleRate = 48000.0;
        juce::int64 position = 0;

        juce::Optional<PositionInfo> getPosition() const override;
    };

    // One output bus collected by the block loop.
    struct OutputBusAccumulator
    {
        PluginBusSnapshot bus;
        juce::AudioBuffer<float> audio;
    };

    static bool renderMappedBlocks (juce::AudioPluginInstance& instance, const Asset& dry, int blockSize,
                                    int renderLength, bool installPlayHead, bool captureAuxiliaryOutputs,
                                    juce::AudioBuffer<float>& output, std::vector<CapturedOutputBus>& captured,
                                    int& processBlockCount, juce::String& error,
                                    const std::atomic<bool>* cancelRequested = nullptr);

    static void snapshotPluginBuses (const juce::AudioPluginInstance& instance, bool isInput,
                                     std::vector<PluginBusSnapshot>& buses);

    static void alignLatencyToInputTimeline (juce::AudioBuffer<float>& buffer, OfflineRenderResult& result);

    // The job path: renders the dry asset through a fresh instance of the loaded plug-in, on
    // the calling thread, with the given state, trace observer, overrides, bus request and
    // editor activation (which needs the message thread). A plug-in whose main input is mono
    // renders a wider source in dual mono: one instance per channel, each built the same way
    // (the observer and the editor go with the first), so the wet keeps every channel.
    OfflineRenderResult renderOffline (const Asset& dry, const juce::MemoryBlock* state, double tailSeconds,
                                       const RenderInstanceTraceObserver* observer = nullptr,
                                       const std::vector<PluginParameterOverride>* overrides = nullptr,
                                       const HostBusConfiguration* busRequest = nullptr,
                                       const HostEditorActivationConfiguration* activation = nullptr) const;

    // The workbench path, for worker threads: the instance is built and destroyed on the
    // message thread while the worker waits; the audio work runs on the calling thread with
    // an offline play head and the default bus set-up. Raising *cancelRequested (the
    // workbench is closing) abandons a pending wait for the message thread and stops the
    // render between blocks ("Render cancelled."); a build that finishes after its wait was
    // abandoned destroys what it made, and an abandoned destroy still happens when the
    // message thread gets to it. The message thread must keep dispatching while a render
    // starts and ends, unless the flag is raised.
    static OfflineRenderResult renderOfflineWithMessageThreadPreparedDescription (
        const juce::PluginDescription& description, const Asset& dry, const juce::MemoryBlock* state,
        double tailSeconds, const std::atomic<bool>* cancelRequested = nullptr);

    // A chain renders one tail, not one per insert. Each insert renders its own tail after
    // the previous insert's output; then the chain's wet is cut to the dry's length
    // (renderReferenceLength) plus the longest tail of the inserts rendered so far, in whole
    // samples as a render counts them. Returns whether anything was cut (the caller analyses
    // the final wet again).
    static bool limitToChainTail (Asset& wet, double chainTailSeconds);

    // The wet asset of a render of dry: its name, source, rate and reference length, with the
    // rendered audio (not yet analysed).
    static void makeWetAsset (const Asset& dry, const juce::String& pluginName, juce::AudioBuffer<float>&& audio,
                              Asset& wet);

private:
    // First member, so the formats outlive every instance they made.
    struct Formats;
    std::unique_ptr<Formats> formats;

public:
    //==============================================================================
    // What the host holds (read by the workbench and the job runner; changed only through
    // the operations above).

    juce::PluginDescription loadedDescription;
    juce::String loadedBundlePath;
    std::unique_ptr<juce::AudioPluginInstance> editableInstance;
    juce::MemoryBlock savedState;
    std::vector<PluginParameterSnapshot> changedParameterRows;
    // The unit of each parameter by its name (its symbol, and whether it is read on a logarithmic
    // scale), as an LV2 plug-in declares it (the framework's LV2 parameters give neither); empty
    // for other formats.
    kestrin::plugins::Lv2BundleReader::PortUnits parameterUnits;
    HostBusConfiguration busConfiguration;
    bool pluginLoaded = false;

    // Set by owners that must survive any plug-in (the workbench): a load of a plug-in that
    // has not yet shown that it loads and runs first tries it in an isolated child
    // (kestrin::plugins::Catalog::runTrial), and one whose test run crashed, ended or hung is
    // refused with "<name> " and the cause (Catalog::makeTrialRefusal). The caller's thread
    // waits for the child (see runIsolatedRunsBeforeLoading to wait elsewhere).
    bool trialRunBeforeLoading = false;

private:
    juce::AudioPluginFormat* findFormatFor (const juce::PluginDescription& description) const;
    static bool findBundleDescriptions (const juce::File& bundle, std::vector<juce::PluginDescription>& descriptions,
                                        juce::String& error, const std::function<bool()>& shouldCancel);
    // The one effect of the descriptions that the identifier names (any one when it is empty);
    // nothing, with the refusal, when there is none or more than one.
    static const juce::PluginDescription* pickCandidate (const std::vector<juce::PluginDescription>& descriptions,
                                                         const juce::String& identifier, juce::String& error);
    // True when the plug-in has shown, in a child or in this process, that it loads and runs;
    // otherwise false with the refusal.
    static bool passesTrialRun (const juce::File& bundle, const juce::PluginDescription& candidate, juce::String& error,
                                const std::function<bool()>& shouldCancel);
    static void noteInstanceCreated (const juce::AudioPluginInstance& instance);
    // When the format could not make an instance at sampleRate but makes one at the editing
    // rate, error says that the plug-in refused the rate.
    static void explainRefusedSampleRate (juce::AudioPluginFormat& format, const juce::PluginDescription& description,
                                          double sampleRate, juce::String& error);
    static double chooseTailSeconds (const juce::AudioPluginInstance& instance, double callerTailSeconds);
    // Dual mono: true when the instance's main input is mono and the source is wider; then
    // instance c renders the source's channel c into output channel c (its own output channel
    // c when it has one, else its first). The first instance's auxiliary outputs and block
    // count are those of the render.
    struct ChannelInstances;
    static bool rendersInDualMono (const juce::AudioPluginInstance& instance, int sourceChannels);
    static bool renderEachChannel (const std::vector<juce::AudioPluginInstance*>& instances, const Asset& dry,
                                   int renderLength, bool installPlayHead, bool captureAuxiliaryOutputs,
                                   juce::AudioBuffer<float>& output, std::vector<CapturedOutputBus>& captured,
                                   int& processBlockCount, juce::String& error,
                                   const std::atomic<bool>* cancelRequested = nullptr);

    JUCE_DECLARE_NON_COPYABLE (PluginHost)
};
} // namespace orbantis::audio_doctor
