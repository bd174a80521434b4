// Prepared instances: format choice, buses, state, parameter replay, editor activation.
#include "audio_doctor/plugins/AudioDoctorPluginHost.h"

#include "audio_doctor/plugins/PluginHostFormats.h"
#include "platform/DesktopDisplay.h"
#include "platform/DesktopWindowOrder.h"
#include "platform/Lv2SampleRatePorts.h"

#include <algorithm>
#include <set>

namespace orbantis::audio_doctor
{
namespace
{
using Set = juce::AudioChannelSet;

// createPreparedInstance reaches these four stages in this order. Each name says which step has
// just ended and which one has not begun yet, so moving a step past another one makes a name
// untrue.
const char* const kStageCreated = "render_post_create_pre_state";
const char* const kStageStateApplied = "render_post_state_pre_prepare";
const char* const kStageReplayed = "render_post_parameter_replay_pre_prepare";
const char* const kStagePrepared = "render_post_prepare_pre_first_process";

// Labels of the lifecycle snapshots, which are taken only when an editor activation is requested.
// The first is recorded before the editor exists, the second while it is open but the instance is
// unprepared, the third after prepareToPlay with the editor still open.
const char* const kLifecyclePreEditor = "post_parameter_replay_pre_editor";
const char* const kLifecyclePostEditor = "post_editor_pre_prepare";
const char* const kLifecyclePostPrepare = "post_prepare_pre_first_process";

const char* const kUnconnectablePortsError =
    "Plugin has audio ports that the host cannot connect (several ports of one bus share a channel designation).";

// The framework's LV2 host gathers a plug-in's ungrouped audio ports into one bus whose
// channels are their designations. When two of them name the same channel (X-Fade's decks A
// and B both declare "left" and "right"), the bus gets fewer channels than it has ports, the
// host's port-to-buffer map fails its own check and comes back empty, and every audio port
// is then given a null buffer, which the plug-in dereferences on its first block. Such an
// instance is caught here: the buses' channels in their default layouts do not add up to the
// plug-in's audio ports. Other formats, and LV2 plug-ins whose counts agree, pass.
bool connectsEveryAudioPort (const juce::AudioPluginInstance& instance)
{
    const auto description = instance.getPluginDescription();

    if (description.pluginFormatName != juce::LV2PluginFormat::getFormatName())
        return true;

    // Inputs and outputs are compared separately, so a shortage on one side cannot be hidden by
    // the other.
    for (const auto isInput : { true, false })
    {
        // With four audio inputs designated left, right, left, right, the single input bus holds 2
        // channels while the description counts 4, so 2 != 4 refuses the instance.
        int channels = 0;

        for (int index = 0; index < instance.getBusCount (isInput); ++index)
            if (const auto* bus = instance.getBus (isInput, index))
                channels += bus->getDefaultLayout().size();

        if (channels != (isInput ? description.numInputChannels : description.numOutputChannels))
            return false;
    }

    return true;
}

// Undoes the late steps of createPreparedInstance in reverse: first the editor, which refers to
// its processor, then the prepared resources. The caller passes prepared as false when
// prepareToPlay has not run yet. The instance itself is left alone here; the caller's
// ScopedInstanceDisposal takes it when the failing call returns.
void releaseAfterFailure (juce::AudioPluginInstance& instance, bool prepared,
                          std::unique_ptr<juce::AudioProcessorEditor>* editorOwner)
{
    if (editorOwner != nullptr)
        PluginHost::releaseActivatedEditor (*editorOwner);

    if (prepared)
        instance.releaseResources();
}
} // namespace

// Called after a creation has failed, with that failure's text in error. It tries the same plug-in
// once more at kEditableSampleRate and replaces the text only if that attempt succeeds; otherwise
// the format's own message stands. The price is a second instantiation on this failure path.
void PluginHost::explainRefusedSampleRate (juce::AudioPluginFormat& format, const juce::PluginDescription& description,
                                           double sampleRate, juce::String& error)
{
    // When the refused rate is the editing rate itself, the probe would only repeat the attempt
    // that has just failed.
    if (sampleRate == kEditableSampleRate)
        return;

    // A plug-in that opens at the editing rate but not at this one refused this rate; the
    // framework's own words ("could not be opened") do not say so.
    juce::String probeError;
    // The probe runs at the editing rate, so its port ranges must be read at that rate too, not at
    // the refused one.
    const platform::Lv2SampleRatePorts::Scope portRates (kEditableSampleRate);
    auto probe = format.createInstanceFromDescription (description, kEditableSampleRate, kEditableBlockSize, probeError);

    if (probe == nullptr)
        return;

    // The probe is noted and disposed of like an instance that is kept, so both calls stay paired
    // for it.
    noteInstanceCreated (*probe);
    disposeInstance (std::move (probe));
    error = "The plug-in refused the sample rate of " + juce::String (juce::roundToInt (sampleRate))
          + " Hz (it opens at " + juce::String (juce::roundToInt (kEditableSampleRate)) + " Hz).";
}

// Builds an instance in a fixed order: create, choose buses, restore state, replay overrides, open
// the editor, prepare. Most pointer arguments are optional, and null skips their step. A failure
// returns null with the reason in error. On success with an activated editor, the editor is still
// open in editorOwner, and the caller has to release it before the instance is destroyed.
std::unique_ptr<juce::AudioPluginInstance> PluginHost::createPreparedInstance (
    const juce::PluginDescription& description, double sampleRate, int blockSize, juce::String& error,
    const juce::MemoryBlock* state, bool nonRealtime, const RenderInstanceTraceObserver* observer,
    const std::vector<PluginParameterOverride>* overrides, const HostBusConfiguration* busRequest,
    const HostEditorActivationConfiguration* activation, std::unique_ptr<juce::AudioProcessorEditor>* editorOwner,
    HostEditorActivationResult* activationResult, std::vector<RenderInstanceEditorLifecycleSnapshot>* lifecycle) const
{
    error.clear();
    auto* format = findFormatFor (description);

    if (format == nullptr)
    {
        error = "No compatible plug-in format exists for this plug-in";
        return {};
    }

    // Port ranges in fractions of the sample rate are read at the rate this instance runs at.
    auto instance = [&]
    {
        // The lambda bounds the lifetime of this scope: it covers the instantiation alone and has
        // ended before explainRefusedSampleRate sets up a scope with another rate.
        const platform::Lv2SampleRatePorts::Scope portRates (sampleRate);
        return format->createInstanceFromDescription (description, sampleRate, blockSize, error);
    }();

    if (instance == nullptr)
    {
        explainRefusedSampleRate (*format, description, sampleRate, error);
        return {};
    }

    noteInstanceCreated (*instance);
    // Holds a reference to the local pointer, so each early "return {}" below hands the instance
    // to disposeInstance without a call of its own.
    const ScopedInstanceDisposal disposeUnlessReturned { instance };

    // Checked before buses are changed or a block is processed, because the test reads default
    // layouts and a mismatch would only show up once audio runs.
    if (! connectsEveryAudioPort (*instance))
    {
        error = kUnconnectablePortsError;
        return {};
    }

    // Three cases: no request, or one that is not marked as requested, gets the default stereo
    // setup, which cannot fail. A real request is binding, and a plug-in that does not meet it
    // ends the creation.
    if (busRequest == nullptr)
    {
        configurePluginBuses (*instance);
    }
    else if (! busRequest->requested)
    {
        configurePluginBuses (*instance);
        error.clear();
    }
    else if (! applyBusRequest (*instance, *busRequest, error))
    {
        return {};
    }

    instance->setNonRealtime (nonRealtime);
    // Sets the rate and block size that the instance reports without preparing it, so the state
    // restore, the parameter replay and the editor already see the final values. The actual
    // preparation follows much later.
    instance->setRateAndBufferSizeDetails (sampleRate, blockSize);

    if (! emitRenderInstanceTraceSnapshot (*instance, observer, kStageCreated, sampleRate, blockSize, nonRealtime,
                                           false, false, error))
        return {};

    bool stateApplied = false;

    // A null pointer and an empty block are treated alike. Without an observer the plug-in then
    // simply keeps the values it was created with; with an observer the missing state is an error,
    // since the trace describes an instance with its state applied.
    if (state != nullptr && ! state->isEmpty())
    {
        instance->setStateInformation (state->getData(), (int) state->getSize());
        stateApplied = true;
    }
    else if (observer != nullptr)
    {
        error = "Render-instance trace requires a non-empty captured state to apply.";
        return {};
    }

    if (! emitRenderInstanceTraceSnapshot (*instance, observer, kStageStateApplied, sampleRate, blockSize,
                                           nonRealtime, stateApplied, stateApplied, error))
        return {};

    std::vector<PluginParameterReplayRecord> records;
    bool replayed = false;

    // Overrides come after the state, because restoring the state would overwrite them.
    if (overrides != nullptr && ! overrides->empty())
    {
        // The whole list is resolved before the first write, so one bad entry leaves every
        // parameter as the state set it.
        if (! resolveParameterOverrides (*instance, *overrides, records, error))
        {
            error = "Render-instance explicit parameter replay validation failed: " + error;
            return {};
        }

        applyResolvedParameterOverrides (*instance, records);
        // Pushes the written values through to an LV2 plug-in before the next snapshot and the
        // editor look at the instance.
        commitParameterWrites (*instance);
        replayed = true;
    }

    if (! emitRenderInstanceTraceSnapshot (*instance, observer, kStageReplayed, sampleRate, blockSize, nonRealtime,
                                           stateApplied, stateApplied, error, replayed, replayed, &records))
        return {};

    HostEditorActivationResult activationOutcome;
    bool editorActivated = false;

    // An activation needs both a lifecycle vector and an editorOwner. These checks are what allows
    // the later steps to dereference both pointers whenever editorActivated is true.
    if (activation != nullptr && activation->requested)
    {
        if (lifecycle == nullptr)
        {
            error = "Requested offline host editor activation has no lifecycle observation sink.";
            return {};
        }

        if (! captureRenderInstanceEditorLifecycleSnapshot (*instance, kLifecyclePreEditor, *lifecycle, error))
        {
            error = "Pre-editor lifecycle snapshot failed: " + error;
            return {};
        }

        if (editorOwner == nullptr)
        {
            error = "Requested offline host editor activation has no lifetime owner.";
            return {};
        }

        // No cleanup is needed on this return: activateEditorForOfflineRender leaves editorOwner
        // empty whenever it fails.
        if (! activateEditorForOfflineRender (*instance, *activation, *editorOwner, activationOutcome, error))
            return {};

        editorActivated = true;
    }

    // Reached only if the activation succeeded or was not asked for; in the second case the caller
    // receives a default result. After a failed activation the caller's object is left untouched.
    if (activationResult != nullptr)
        *activationResult = activationOutcome;

    if (editorActivated && ! captureRenderInstanceEditorLifecycleSnapshot (*instance, kLifecyclePostEditor, *lifecycle, error))
    {
        error = "Post-editor lifecycle snapshot failed: " + error;
        // The editor is open but prepareToPlay has not run, so there are no resources to release
        // yet.
        releaseAfterFailure (*instance, false, editorOwner);
        return {};
    }

    // Preparation comes last, so that the plug-in prepares with the restored state, the replayed
    // overrides and whatever its editor changed while it settled.
    instance->prepareToPlay (sampleRate, blockSize);

    if (! emitRenderInstanceTraceSnapshot (*instance, observer, kStagePrepared, sampleRate, blockSize, nonRealtime,
                                           stateApplied, stateApplied, error))
    {
        releaseAfterFailure (*instance, true, editorOwner);
        return {};
    }

    if (editorActivated && ! captureRenderInstanceEditorLifecycleSnapshot (*instance, kLifecyclePostPrepare, *lifecycle, error))
    {
        error = "Post-prepare lifecycle snapshot failed: " + error;
        releaseAfterFailure (*instance, true, editorOwner);
        return {};
    }

    return instance;
}

// Counts other than 1 and 2 give the disabled set, which has no channels. applyBusRequest rejects
// such counts before it gets here.
juce::AudioChannelSet PluginHost::channelSetForCount (int count)
{
    if (count == 1)
        return Set::mono();

    if (count == 2)
        return Set::stereo();

    return Set::disabled();
}

// Tries two layouts, both with stereo main buses: first with the auxiliary buses off, then with
// them as the plug-in has them. An effect with a side-chain input is thus first asked for stereo
// plus disabled, and only if it refuses that for stereo plus its own side-chain set. If it
// supports neither, its current layout stays and no error is reported.
void PluginHost::configurePluginBuses (juce::AudioPluginInstance& instance)
{
    // Despite its name this copy does not stay native: the main buses are overwritten with stereo
    // just below, and only the auxiliary entries keep the plug-in's own sets.
    auto native = instance.getBusesLayout();

    if (! native.inputBuses.isEmpty())
        native.inputBuses.getReference (0) = Set::stereo();

    if (! native.outputBuses.isEmpty())
        native.outputBuses.getReference (0) = Set::stereo();

    auto mainsOnly = native;

    for (int i = 1; i < mainsOnly.inputBuses.size(); ++i)
        mainsOnly.inputBuses.getReference (i) = Set::disabled();

    for (int i = 1; i < mainsOnly.outputBuses.size(); ++i)
        mainsOnly.outputBuses.getReference (i) = Set::disabled();

    if (instance.checkBusesLayoutSupported (mainsOnly))
        instance.setBusesLayout (mainsOnly);
    else if (instance.checkBusesLayoutSupported (native))
        instance.setBusesLayout (native);
}

// Works in two modes after the shared checks. With preserveNativeLayout it only compares the
// current layout with the request and changes nothing. Otherwise it builds a layout, has the
// plug-in approve and apply it, and reads the outcome back. Bus 0 is the main bus in both
// directions. A failure after setBusesLayout leaves the new layout in place;
// createPreparedInstance then drops the instance.
bool PluginHost::applyBusRequest (juce::AudioPluginInstance& instance, const HostBusConfiguration& request,
                                  juce::String& error)
{
    const auto isOneOrTwo = [] (int channels) { return channels == 1 || channels == 2; };

    if (! isOneOrTwo (request.mainInputChannels) || ! isOneOrTwo (request.mainOutputChannels))
    {
        error = "hostBuses main input/output channels must be 1 or 2.";
        return false;
    }

    const auto current = instance.getBusesLayout();

    if (current.inputBuses.isEmpty() || current.outputBuses.isEmpty())
    {
        error = "Requested hostBuses layout requires main input and output buses.";
        return false;
    }

    std::set<int> requestedOutputs;

    for (const auto index : request.enableOutputBusIndices)
    {
        // Bus 0 is governed by mainOutputChannels and may not be listed. With three output buses
        // the valid indices are 1 and 2, while 0 and 3 are refused.
        if (index < 1 || index >= current.outputBuses.size())
        {
            error = "Requested output bus index is unavailable: " + juce::String (index);
            return false;
        }

        if (! requestedOutputs.insert (index).second)
        {
            error = "Requested output bus index is duplicated: " + juce::String (index);
            return false;
        }
    }

    const auto isRequested = [&] (int bus) { return requestedOutputs.count (bus) > 0; };

    if (request.preserveNativeLayout)
    {
        if (current.inputBuses[0].size() != request.mainInputChannels
            || current.outputBuses[0].size() != request.mainOutputChannels)
        {
            error = "Plugin native main bus layout differs from requested hostBuses.";
            return false;
        }

        // The request can enable auxiliary outputs but no auxiliary inputs, so an enabled one here
        // already differs from what was asked.
        for (int bus = 1; bus < current.inputBuses.size(); ++bus)
        {
            if (! current.inputBuses[bus].isDisabled())
            {
                error = "Plugin native auxiliary input bus is enabled: " + juce::String (bus);
                return false;
            }
        }

        for (int bus = 1; bus < current.outputBuses.size(); ++bus)
        {
            // Equal flags mean a mismatch: true and true is a requested bus that is off, false and
            // false is an enabled bus that nobody requested.
            if (current.outputBuses[bus].isDisabled() == isRequested (bus))
            {
                error = "Plugin native auxiliary output enablement differs at bus " + juce::String (bus);
                return false;
            }
        }

        error.clear();
        return true;
    }

    // A bus that already has the requested channel count keeps its own set: an LV2 plug-in's
    // ungrouped ports make discrete sets, which the plug-in accepts and mono() is not.
    const auto setFor = [] (const Set& native, int count) { return native.size() == count ? native : channelSetForCount (count); };

    // Starts from the current layout, so the number of buses stays as the plug-in reported it and
    // only the sets are replaced.
    auto layout = current;
    layout.inputBuses.getReference (0) = setFor (current.inputBuses[0], request.mainInputChannels);
    layout.outputBuses.getReference (0) = setFor (current.outputBuses[0], request.mainOutputChannels);

    for (int bus = 1; bus < layout.inputBuses.size(); ++bus)
        layout.inputBuses.getReference (bus) = Set::disabled();

    for (int bus = 1; bus < layout.outputBuses.size(); ++bus)
    {
        if (! isRequested (bus))
        {
            layout.outputBuses.getReference (bus) = Set::disabled();
            continue;
        }

        const auto* outputBus = instance.getBus (false, bus);

        if (outputBus == nullptr)
        {
            error = "Requested output bus disappeared: " + juce::String (bus);
            return false;
        }

        // A bus that is off has an empty current set, so its channels come from the layout it last
        // had while enabled, or else from its default. If both are empty there is nothing to
        // enable it with, and the request fails.
        auto chosen = outputBus->getLastEnabledLayout();

        if (chosen.size() == 0)
            chosen = outputBus->getDefaultLayout();

        if (chosen.size() == 0)
        {
            error = "Requested output bus has no enabled layout: " + juce::String (bus);
            return false;
        }

        layout.outputBuses.getReference (bus) = chosen;
    }

    // Asks for approval without changing anything yet. The bus counts are compared first, as a
    // layout needs exactly one set per bus.
    if (layout.inputBuses.size() != instance.getBusCount (true) || layout.outputBuses.size() != instance.getBusCount (false)
        || ! instance.checkBusesLayoutSupported (layout))
    {
        error = "Plugin rejected requested hostBuses layout.";
        return false;
    }

    if (! instance.setBusesLayout (layout))
    {
        error = "Plugin failed to apply requested hostBuses layout.";
        return false;
    }

    // The layout is read back instead of relying on the return value alone. For the main buses
    // only channel counts are compared, so a discrete pair of channels satisfies a request for 2
    // just as stereo does.
    const auto applied = instance.getBusesLayout();

    if (applied.inputBuses[0].size() != request.mainInputChannels
        || applied.outputBuses[0].size() != request.mainOutputChannels)
    {
        error = "Plugin applied a different main bus layout than requested.";
        return false;
    }

    for (int bus = 1; bus < applied.outputBuses.size(); ++bus)
    {
        if (applied.outputBuses[bus].isDisabled() == isRequested (bus))
        {
            error = "Plugin applied a different auxiliary output enablement at bus " + juce::String (bus) + ".";
            return false;
        }
    }

    error.clear();
    return true;
}

// On success the editor is left open in editorOwner, so it stays alive while the caller prepares
// and uses the instance. On failure editorOwner is empty, and result shows how far the attempt
// got. The checks that need no window come first, so an invalid request has no visible effect.
bool PluginHost::activateEditorForOfflineRender (juce::AudioPluginInstance& instance,
                                                 const HostEditorActivationConfiguration& request,
                                                 std::unique_ptr<juce::AudioProcessorEditor>& editorOwner,
                                                 HostEditorActivationResult& result, juce::String& error)
{
    // An editor left in the owner by an earlier call is closed first, even if this request turns
    // out to ask for nothing.
    releaseActivatedEditor (editorOwner);
    result = {};
    result.requested = request.requested;
    result.settleMilliseconds = request.requested ? request.settleMilliseconds : 0;

    if (! request.requested)
    {
        error.clear();
        return true;
    }

    if (! request.visible)
    {
        error = "Offline host editor activation requires visible=true.";
        return false;
    }

    if (request.settleMilliseconds < 1 || request.settleMilliseconds > kMaxSettleMilliseconds)
    {
        error = "Offline host editor activation settleMilliseconds must be in [1, " + juce::String (kMaxSettleMilliseconds) + "].";
        return false;
    }

    // Components and the dispatch loop run below belong to the message thread; from another thread
    // neither the window nor the pumping would work.
    if (! juce::MessageManager::existsAndIsCurrentThread())
    {
        error = "Offline host editor activation must run on the JUCE message thread.";
        return false;
    }

    if (! instance.hasEditor())
    {
        error = "Plugin does not provide an editor for requested host activation.";
        return false;
    }

    // The framework's window code, and a plug-in's own editor (which embeds its X window as it
    // is made), cannot run without a display: without one no editor is even made, and the
    // request fails as an editor that did not show.
    if (! platform::DesktopDisplay::isAvailable())
    {
        error = "Plugin editor could not be made visible for host activation.";
        return false;
    }

    // createEditorIfNeeded returns a raw pointer whose ownership passes to the caller, so it goes
    // straight into the owner.
    editorOwner.reset (instance.createEditorIfNeeded());

    if (editorOwner == nullptr)
    {
        error = "Plugin editor creation failed for requested host activation.";
        return false;
    }

    // Visible before it goes on the desktop: the framework's LV2 editor embeds the plug-in's own
    // UI only when its parents change while it is showing. It stays on top while a window of the
    // program does (the main window with the floating cards), or the framework would keep it
    // behind that window and hand that window the presses meant for it.
    result.editorCreated = true;
    editorOwner->setAlwaysOnTop (platform::DesktopWindowOrder::isAnyWindowOnTop());
    editorOwner->setVisible (true);
    editorOwner->addToDesktop (juce::ComponentPeer::windowIsTemporary | juce::ComponentPeer::windowHasDropShadow);
    editorOwner->toFront (false);

    // isVisible() reflects only the component's own flag. The peer is the native window, so both
    // are needed to know that the editor really reached the desktop.
    result.editorVisible = editorOwner->isVisible() && editorOwner->getPeer() != nullptr;

    if (! result.editorVisible)
    {
        releaseActivatedEditor (editorOwner);
        error = "Plugin editor could not be made visible for host activation.";
        return false;
    }

    // Shared with the posted callback, which holds its own reference: if the loop ends before the
    // message is delivered, a late delivery still writes to live memory.
    auto marker = std::make_shared<std::atomic<bool>> (false);

    if (! juce::MessageManager::callAsync ([marker] { marker->store (true); }))
    {
        releaseActivatedEditor (editorOwner);
        error = "Plugin editor activation could not enqueue a message-loop marker.";
        return false;
    }

    // Blocks for about settleMilliseconds while messages are dispatched, which gives the plug-in's
    // interface time to run its timers and write its values. A marker that is still false
    // afterwards shows that the loop delivered nothing of ours.
    juce::MessageManager::getInstance()->runDispatchLoopUntil (request.settleMilliseconds);
    result.messageLoopPumped = marker->load();

    if (! result.messageLoopPumped)
    {
        releaseActivatedEditor (editorOwner);
        error = "Plugin editor activation message loop did not dispatch.";
        return false;
    }

    error.clear();
    return true;
}

// Hides the window, takes it off the desktop and then deletes the editor. An empty owner is
// accepted and the owner is empty afterwards, so cleanup paths may call this more than once. It
// has to run while the editor's instance is still alive.
void PluginHost::releaseActivatedEditor (std::unique_ptr<juce::AudioProcessorEditor>& editorOwner)
{
    if (editorOwner == nullptr)
        return;

    editorOwner->setVisible (false);

    if (editorOwner->isOnDesktop())
        editorOwner->removeFromDesktop();

    editorOwner.reset();
}

// Records the parameter listing together with the size and MD5 of the complete state, so two
// stages can be compared without storing the state itself. The snapshot is appended as the last
// step; on failure the vector keeps only what it held before.
bool PluginHost::captureRenderInstanceEditorLifecycleSnapshot (juce::AudioPluginInstance& instance,
                                                               const juce::String& stage,
                                                               std::vector<RenderInstanceEditorLifecycleSnapshot>& snapshots,
                                                               juce::String& error)
{
    RenderInstanceEditorLifecycleSnapshot snapshot;
    snapshot.stage = stage;
    snapshot.parameters = listParametersForInstance (instance);

    juce::MemoryBlock state;
    instance.getStateInformation (state);

    if (state.isEmpty())
    {
        error = "Plugin returned empty complete state.";
        return false;
    }

    if (! computeMemoryBlockMd5 (state, snapshot.completeStateMd5, error))
        return false;

    snapshot.completeStateBytes = (juce::int64) state.getSize();
    snapshots.push_back (std::move (snapshot));
    error.clear();
    return true;
}

// Runs two blocks of zero samples, so that control values cross into an LV2 plug-in without any
// audio time passing. Instances of other formats return at once.
void PluginHost::commitParameterWrites (juce::AudioPluginInstance& instance)
{
    if (instance.getPluginDescription().pluginFormatName != juce::LV2PluginFormat::getFormatName())
        return;

    // The first block hands the plug-in the values written through the framework and takes in
    // what the plug-in's own UI wrote since the last block; the second hands the plug-in those.
    const juce::ScopedLock lock (instance.getCallbackLock());
    // processBlock uses one buffer for input and output, so it needs the larger of the two counts:
    // 2 inputs and 1 output give 2 channels, each with 0 samples.
    juce::AudioBuffer<float> noAudio (juce::jmax (instance.getTotalNumInputChannels(), instance.getTotalNumOutputChannels()), 0);
    juce::MidiBuffer noEvents;

    for (int pass = 0; pass < 2; ++pass)
        instance.processBlock (noAudio, noEvents);
}
} // namespace orbantis::audio_doctor
