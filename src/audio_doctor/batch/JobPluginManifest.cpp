// The manifest entries of hosted plug-ins: one per slot plug-in and one per chain insert,
// with the loaded state's provenance, the render's buses and editor activation, the state
// the plug-in holds now and its parameters.
#include "audio_doctor/batch/AudioDoctorJobRunner.h"

#include "audio_doctor/batch/JobValueConversions.h"
#include "audio_doctor/engine/SingleLineJson.h"
#include "audio_doctor/plugins/PluginStateRecords.h"

namespace orbantis::audio_doctor
{
namespace
{
// Turns a hosted plug-in and the record of its render into a JSON entry. writePluginManifest
// builds the entry for one host and adds the bus and editor blocks only when the job requested
// them. writePluginChainManifest calls it for each insert that has a host, then overwrites the
// position keys with the insert's own. Building an entry is not a pure read, because it captures
// the plug-in's present state, and the parameter rows must be written after that capture. These
// letters are indexed by slot, 0 to 2.
constexpr const char* kSlotLetters[] = { "A", "B", "C" };

// Used for the input and the output list alike; direction lets an item be understood apart from
// the list it sits in.
juce::var makeBusItem (const PluginBusSnapshot& bus)
{
    auto* item = new juce::DynamicObject();
    item->setProperty ("direction", bus.isInput ? "input" : "output");
    item->setProperty ("busIndex", bus.busIndex);
    item->setProperty ("name", bus.name);
    item->setProperty ("channels", bus.channels);
    item->setProperty ("enabled", bus.enabled);
    item->setProperty ("isMain", bus.isMain);
    item->setProperty ("layout", bus.layout);
    return juce::var (item);
}

// Describes the captured audio without embedding it. The frame count is the length of the buffer
// in memory, per channel: 96000 frames at a sampleRate of 48000 make two seconds.
juce::var makeCapturedBusItem (const CapturedOutputBus& bus)
{
    auto* item = new juce::DynamicObject();
    item->setProperty ("busIndex", bus.busIndex);
    item->setProperty ("name", bus.name);
    item->setProperty ("channels", bus.channels);
    item->setProperty ("layout", bus.layout);
    item->setProperty ("path", bus.path);
    item->setProperty ("sampleRate", bus.asset.sampleRate);
    item->setProperty ("frames", bus.asset.buffer.getNumSamples());
    item->setProperty ("latencyCompensated", bus.latencyCompensated);
    item->setProperty ("latencyCompensationSamples", bus.latencyCompensationSamples);
    item->setProperty ("timeOrigin", bus.timeOrigin);
    return juce::var (item);
}

// Call this only when hostBuses.requested is set: requested is written as a fixed true, not read
// from the record. The settings from hostBuses come first, then the buses recorded for the render.
juce::var makeHostBuses (const JobRunner::RenderInfo& info)
{
    juce::Array<juce::var> indices;

    for (const auto index : info.hostBuses.enableOutputBusIndices)
        indices.add (index);

    auto* block = new juce::DynamicObject();
    block->setProperty ("requested", true);
    block->setProperty ("preserveNativeLayout", info.hostBuses.preserveNativeLayout);
    block->setProperty ("mainInputChannels", info.hostBuses.mainInputChannels);
    block->setProperty ("mainOutputChannels", info.hostBuses.mainOutputChannels);
    block->setProperty ("captureOutputBuses", info.hostBuses.captureOutputBuses);
    block->setProperty ("enableOutputBusIndices", indices);
    block->setProperty ("inputBuses", makeJsonArray (info.inputBuses, makeBusItem));
    block->setProperty ("outputBuses", makeJsonArray (info.outputBuses, makeBusItem));
    block->setProperty ("capturedOutputBuses", makeJsonArray (info.capturedOutputBuses, makeCapturedBusItem));
    return juce::var (block);
}

// The same precondition holds for hostEditorActivation.requested. The visible and
// settleMilliseconds keys hold the request and the last three hold its result, so visible can be
// true while editorVisible is false.
juce::var makeHostEditorActivation (const JobRunner::RenderInfo& info)
{
    auto* block = new juce::DynamicObject();
    block->setProperty ("requested", true);
    block->setProperty ("visible", info.hostEditorActivation.visible);
    block->setProperty ("settleMilliseconds", info.hostEditorActivation.settleMilliseconds);
    block->setProperty ("editorCreated", info.editorActivationResult.editorCreated);
    block->setProperty ("editorVisible", info.editorActivationResult.editorVisible);
    block->setProperty ("messageLoopPumped", info.editorActivationResult.messageLoopPumped);
    return juce::var (block);
}

// The lifecycle observations keep the field order of the host's parameter rows.
juce::var makeLifecycleParameterItem (const PluginParameterInfo& row)
{
    auto* item = new juce::DynamicObject();
    item->setProperty ("index", row.index);
    item->setProperty ("id", row.id);
    item->setProperty ("name", row.name);
    item->setProperty ("label", row.label);
    item->setProperty ("displayValue", row.displayValue);
    item->setProperty ("valueText", row.valueText);
    // Both values pass through the same conversion, so a parameter at its default is written with
    // the same number twice.
    item->setProperty ("normalizedValue", singlePrecisionValue (row.normalizedValue));
    item->setProperty ("defaultValue", singlePrecisionValue (row.defaultValue));
    item->setProperty ("nameUnavailable", row.nameUnavailable);
    return juce::var (item);
}

// One observed stage. The complete state is represented by its hash and size only, which is enough
// to see whether it changed between stages without storing it each time.
juce::var makeLifecycleItem (const RenderInstanceEditorLifecycleSnapshot& snapshot)
{
    auto* item = new juce::DynamicObject();
    item->setProperty ("stage", snapshot.stage);
    item->setProperty ("completeStateMd5", snapshot.completeStateMd5);
    item->setProperty ("completeStateBytes", snapshot.completeStateBytes);
    // Taken from the same rows as the list below, so the two agree. The cast is needed because a
    // var has no constructor for size_t and the conversion would be ambiguous.
    item->setProperty ("parameterCount", (int) snapshot.parameters.size());
    item->setProperty ("parameters", makeJsonArray (snapshot.parameters, makeLifecycleParameterItem));
    return juce::var (item);
}

} // namespace

// The host is taken by non-const reference because its state is captured on the way. What comes
// from renderInfo describes the finished render; what comes from the host describes the plug-in as
// it is now.
juce::var JobRunner::writePluginManifest (PluginHost& host, const RenderInfo& renderInfo)
{
    auto* entry = new juce::DynamicObject();

    // A slot without a plug-in gives an empty object, not null, so pluginA, pluginB and pluginC
    // are objects in every manifest.
    if (! host.pluginLoaded)
        return juce::var (entry);

    // Who the plug-in is comes from the host: for a chain the render record describes the
    // whole chain.
    const auto& description = host.loadedDescription;

    entry->setProperty ("insertIndex", renderInfo.insertIndex);
    // The index counts from zero and the number from one: index 2 is insert number 3. For a chain,
    // writePluginChainManifest replaces both.
    entry->setProperty ("insertNumber", renderInfo.insertIndex + 1);
    entry->setProperty ("bypassed", renderInfo.bypassed);
    entry->setProperty ("chainRender", renderInfo.chainRender);
    entry->setProperty ("chainCount", renderInfo.chainCount);
    entry->setProperty ("activeChainCount", renderInfo.activeChainCount);
    entry->setProperty ("chainLabel", renderInfo.chainLabel);
    entry->setProperty ("name", description.name);
    entry->setProperty ("manufacturer", description.manufacturerName);
    entry->setProperty ("format", description.pluginFormatName);
    entry->setProperty ("identifier", description.createIdentifierString());
    entry->setProperty ("latencySamples", renderInfo.latencySamples);
    entry->setProperty ("tailSeconds", renderInfo.tailSeconds);
    entry->setProperty ("dualMono", renderInfo.dualMono);
    // These state keys tell which state was loaded for the render and where it came from. The
    // currentState keys further down are read from the plug-in now, so the two hashes need not
    // match.
    entry->setProperty ("stateLoaded", renderInfo.stateLoaded);
    entry->setProperty ("stateSource", renderInfo.stateSource);
    entry->setProperty ("statePath", renderInfo.statePath);
    entry->setProperty ("stateHash", renderInfo.stateHash);
    entry->setProperty ("stateBytes", renderInfo.stateBytes);
    entry->setProperty ("stateLabel", renderInfo.stateLabel);

    // The key is left out when no bus setup was requested, which a reader can tell apart from a
    // request that found no buses.
    if (renderInfo.hostBuses.requested)
        entry->setProperty ("hostBuses", makeHostBuses (renderInfo));

    // Both editor keys appear together or not at all; the lifecycle list may be empty when nothing
    // was observed.
    if (renderInfo.hostEditorActivation.requested)
    {
        entry->setProperty ("hostEditorActivation", makeHostEditorActivation (renderInfo));
        entry->setProperty ("renderInstanceEditorLifecycleObservation",
                            makeJsonArray (renderInfo.renderInstanceEditorLifecycleObservation, makeLifecycleItem));
    }

    // The capture also refreshes the changed parameters listed below.
    const auto capture = capturePluginState (host);
    // Tells the reader which keys follow: hash, size and Base64 text on success, the error text
    // otherwise. A failed capture does not stop the manifest; the parameter rows are still
    // written.
    entry->setProperty ("stateCaptured", capture.captured);

    if (capture.captured)
    {
        entry->setProperty ("currentStateHash", capture.stateHash);
        entry->setProperty ("currentStateBytes", capture.stateBytes);
        entry->setProperty ("pluginStateBase64", capture.stateText);
    }
    else
    {
        entry->setProperty ("stateCaptureError", capture.error);
    }

    entry->setProperty ("parameters", writeManifestParameterRows (host));
    entry->setProperty ("changedParameters", writeManifestChangedParameterRows (host));
    return juce::var (entry);
}

// Pass 0, 1 or 2 only. The choice of list would send any other number to chain A, but the letter
// lookup below would then read outside its array.
juce::var JobRunner::writePluginChainManifest (int slotIndex)
{
    juce::Array<juce::var> entries;
    auto& inserts = slotIndex == 1 ? chainInsertsB : slotIndex == 2 ? chainInsertsC : chainInsertsA;

    for (auto& insert : inserts)
    {
        // An insert without a host is left out, so a position in the array is not the insert's
        // index. With inserts 0, 1 and 2 and no host for 1, the second entry has insertIndex 2;
        // readers should go by that key.
        if (insert.host == nullptr)
            continue;

        // Set on the plug-in's own entry: its first three keys take the insert's values, and
        // the slot letter comes last.
        auto entry = writePluginManifest (*insert.host, insert.info);

        // The var and this pointer share one object, so the changes reach the entry added below.
        // For an insert whose host has no plug-in loaded the object was empty, and these four keys
        // are all it holds.
        if (auto* object = entry.getDynamicObject())
        {
            object->setProperty ("slot", kSlotLetters[slotIndex]);
            object->setProperty ("insertIndex", insert.index);
            object->setProperty ("insertNumber", insert.index + 1);
            object->setProperty ("bypassed", insert.bypassed);
        }

        entries.add (entry);
    }

    // Converts to a JSON array, so a slot without inserts is written as an empty list, not as
    // null.
    return entries;
}
} // namespace orbantis::audio_doctor
