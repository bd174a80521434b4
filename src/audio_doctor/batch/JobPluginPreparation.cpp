// One plug-in entry of a job made into a prepared plug-in: bus and editor requests, load,
// state with its identity, parameter overrides, and the editable instance's captured state.
#include "audio_doctor/batch/AudioDoctorJobRunner.h"

#include "audio_doctor/batch/JobValueConversions.h"
#include "audio_doctor/engine/MemoryBlockText.h"
#include "audio_doctor/plugins/Catalog.h"
#include "audio_doctor/engine/SourceIdentity.h"
#include "platform/RegularFileRead.h"

namespace orbantis::audio_doctor
{
namespace
{
// Turns one plug-in entry of a job into a loaded host, a captured state and a list of parameter
// overrides that a later render can use. preparePluginFromSpec drives the work: it parses the host
// requests, loads the plug-in, applies the state found by readPluginStateSource, writes the
// overrides and then captures the resulting state. That order matters, since overrides must land
// on top of the loaded state and the capture must come after both. Failures come back as false
// with a text in error that names the entry, and the small helpers word those texts for someone
// who wrote a job.
const char* const kBeamPresetRefusal =
    "BEAM .preset/.nodepreset files are not native plugin state. Load the preset in BEAM, capture/export "
    "pluginStateBase64 or a ORBANTIS state file, then use that state for Job Runner.";
const char* const kInvalidBase64 = "pluginStateBase64 is not valid base64: it takes standard base64 (RFC 4648) or the "
                                   "<byteCount>.<text> form of ORBANTIS's manifests.";

// Plug-in states are kilobytes, large sample-holding ones a few megabytes.
constexpr std::int64_t kMaxStateFileBytes = std::int64_t { 64 } << 20;

// Words a failed status with the path as the job wrote it, not the resolved one. The callers
// filter out regular beforehand, so that case merely shares the general text with unreadable.
juce::String stateFileRefusal (platform::RegularFileStatus status, const juce::String& fileText)
{
    switch (status)
    {
        case platform::RegularFileStatus::missing:
            return "State/preset file not found: " + fileText;
        case platform::RegularFileStatus::notRegular:
            return "State/preset file is not a regular file: " + fileText;
        // The 64 in this text is written by hand to match kMaxStateFileBytes (64 << 20, or
        // 67108864 bytes); change both together.
        case platform::RegularFileStatus::tooLarge:
            return "State/preset file is larger than 64 MB: " + fileText;
        case platform::RegularFileStatus::regular:
        case platform::RegularFileStatus::unreadable:
            break;
    }

    return "Could not read state/preset file: " + fileText;
}

// A load refusal with the bundle's path and what is wrong with it in a job's terms: the host's
// sentences speak of the workbench's menus, which a job has none of.
juce::String explainLoadRefusal (const juce::String& error, const juce::File& bundle, const juce::String& identifier)
{
    // Starts with a space and ends with a colon, so it can be put straight between the host's
    // sentence and the reason that follows.
    const auto path = " " + bundle.getFullPathName() + ": ";

    if (error == PluginHost::kPackageMissingError)
        return error + path + (bundle.exists() ? "not a plug-in bundle folder." : "no such folder.");

    if (error == PluginHost::kMultipleEffectsError)
        return error + path + "the job names none of its effects; give pluginIdentifier.";

    // JSON::toString puts the identifier in quotes and escapes it, so stray spaces or odd
    // characters in the job's text show up in the message.
    if (error == PluginHost::kIdentityMissingError)
        return error + path + "none of its effects has the pluginIdentifier " + juce::JSON::toString (identifier) + ".";

    if (error == PluginHost::kNoEffectError)
        return error + " " + bundle.getFullPathName() + ".";

    // The scanner child read the bundle's Turtle and found no complete plug-in in it.
    if (error == kestrin::plugins::Catalog::noUsableMetadataError)
        return error + path
             + (bundle.getChildFile ("manifest.ttl").existsAsFile()
                    ? "no plug-in that its manifest.ttl declares could be read (the Turtle does not parse, or names no "
                      "plug-in with a type, a name and ports)."
                    : "it holds no manifest.ttl.");

    // The tests above compare whole error texts with the constants, so an error with anything
    // added to it passes through unchanged.
    return error;
}

// Preset files of one product that hold its own document rather than the plug-in's state.
bool isRefusedPresetFile (const juce::var& spec, const juce::File& file)
{
    // The spaces between the three members keep a match from forming across the end of one and the
    // start of the next. Lower case on both sides makes the search ignore case.
    const auto specText = (JobRunner::getString (spec, "path", {}) + " " + JobRunner::getString (spec, "plugin", {}) + " "
                           + JobRunner::getString (spec, "name", {}))
                              .toLowerCase();
    const auto fileText = (file.getFullPathName() + " " + file.getFileName()).toLowerCase();

    return specText.contains ("beam") || specText.contains ("lunacy audio") || fileText.contains ("lunacy audio/beam");
}
} // namespace

// Finds the state an entry asks for, in the order statePath, presetPath, a preset that names an
// existing file, then pluginStateBase64. The first file named wins: if statePath is missing on
// disk the call fails and does not try presetPath. An entry with no state at all succeeds with
// stateLoaded false, so callers must test that flag and not the return value alone.
bool JobRunner::readPluginStateSource (const juce::var& spec, PluginStateLoadResult& result, juce::String& error)
{
    result = PluginStateLoadResult {};
    const auto statePathText = getString (spec, "statePath", {});
    const auto presetPathText = getString (spec, "presetPath", {});
    auto fileText = statePathText.isNotEmpty() ? statePathText : presetPathText;

    // preset has two meanings. If it resolves to an existing file it is loaded like a path,
    // otherwise it is just a label, and pluginStateBase64 below may still supply the bytes.
    if (const auto preset = getString (spec, "preset", {}); fileText.isEmpty() && preset.isNotEmpty())
    {
        if (resolveJobPath (preset).existsAsFile())
            fileText = preset;
        else
            result.stateLabel = preset;
    }

    if (fileText.isNotEmpty())
    {
        // Set before the checks, so a failed read leaves stateRequested true and stateLoaded
        // false.
        result.stateRequested = true;
        const auto file = resolveJobPath (fileText);

        // A state is bounded: a device or an oversized file is refused before it is read.
        if (const auto status = platform::checkRegularFile (file, kMaxStateFileBytes); status != platform::RegularFileStatus::regular)
        {
            error = stateFileRefusal (status, fileText);
            return false;
        }

        // Tested after the file check and before the read, so a missing file is still reported as
        // missing and a refused document is not read into stateData.
        if ((file.hasFileExtension (".preset") || file.hasFileExtension (".nodepreset")) && isRefusedPresetFile (spec, file))
        {
            error = kBeamPresetRefusal;
            return false;
        }

        // The file can change after the check above, so the read gets the same limit and its own
        // status is tested as well.
        if (const auto status = platform::readRegularFile (file, kMaxStateFileBytes, result.stateData);
            status != platform::RegularFileStatus::regular)
        {
            error = stateFileRefusal (status, fileText);
            return false;
        }

        result.stateLoaded = true;
        result.stateSource = statePathText.isNotEmpty() ? "statePath" : presetPathText.isNotEmpty() ? "presetPath" : "preset";
        result.statePath = file.getFullPathName();
        result.stateBytes = (juce::int64) result.stateData.getSize();
        // The hash covers the state bytes themselves, so a state given as a file and the same
        // state given as base64 have the same hash.
        result.stateHash = hashBytesFnv1a64 (result.stateData);

        if (result.stateLabel.isEmpty())
            result.stateLabel = file.getFileNameWithoutExtension();

        error.clear();
        return true;
    }

    const auto base64 = getString (spec, "pluginStateBase64", {});

    if (base64.isNotEmpty())
    {
        result.stateRequested = true;

        if (! decodeStateBase64 (base64, result.stateData))
        {
            // Clears whatever the decoding may have left, so no partial state goes back with the
            // error.
            result.stateData.reset();
            error = kInvalidBase64;
            return false;
        }

        result.stateLoaded = true;
        result.stateSource = "pluginStateBase64";
        result.stateBytes = (juce::int64) result.stateData.getSize();
        result.stateHash = hashBytesFnv1a64 (result.stateData);
        result.stateLabel = getString (spec, "preset", getString (spec, "stateName", "base64_state"));
    }

    error.clear();
    return true;
}

// Prepares one entry in host and reports it in info, state and overrides. A true result does not
// mean that a plug-in is loaded: an entry without a path also succeeds, so callers check
// host.pluginLoaded before they render.
bool JobRunner::preparePluginFromSpec (const juce::String& key, const juce::var& spec, PluginHost& host, RenderInfo& info,
                                       juce::MemoryBlock& state, std::vector<PluginParameterOverride>& overrides,
                                       juce::String& error)
{
    // Wipes the whole record, so anything a caller wants to keep in info, such as an insert's
    // index, has to be set after this call.
    info = RenderInfo {};

    // Both host requests are parsed before the path is looked at, so a malformed one fails the
    // entry even when it names no plug-in. The bus request also has to be known by then because
    // the load takes it.
    if (const auto* buses = spec.isObject() ? findMember (spec, "hostBuses") : nullptr;
        buses != nullptr && ! parseHostBusConfiguration (*buses, info.hostBuses, error))
    {
        error = "Parse " + key + " hostBuses failed: " + error;
        return false;
    }

    if (const auto* activation = spec.isObject() ? findMember (spec, "hostEditorActivation") : nullptr;
        activation != nullptr && ! parseHostEditorActivationConfiguration (*activation, info.hostEditorActivation, error))
    {
        error = "Parse " + key + " hostEditorActivation failed: " + error;
        return false;
    }

    const auto path = getString (spec, "path", getString (spec, "plugin_id_or_path", {}));

    // Returns before state and overrides are touched; the caller gets them back as it passed them
    // in.
    if (path.isEmpty())
    {
        error.clear();
        return true;
    }

    const auto identifier = getString (spec, "pluginIdentifier", {});
    noteStage ("loading", key, identifier.isNotEmpty() ? identifier : resolveJobPath (path).getFileName());

    // The host receives a bus request only when the job made one; otherwise the null pointer tells
    // it that there is none.
    if (! host.loadPluginFromFile (resolveJobPath (path), error, info.hostBuses.requested ? &info.hostBuses : nullptr,
                                   identifier))
    {
        error = "Load " + key + " failed: " + explainLoadRefusal (error, resolveJobPath (path), identifier);
        return false;
    }

    info.description = host.loadedDescription;
    noteStage ("loading", key, host.loadedDescription.name);

    PluginStateLoadResult stateSource;

    if (! readPluginStateSource (spec, stateSource, error))
    {
        error = "Load " + key + " state failed: " + error;
        return false;
    }

    if (stateSource.stateLoaded && ! host.applyState (stateSource.stateData, error))
    {
        // A refused file is named with what is wrong with it.
        if (error == PluginHost::kStateNotTakenError && stateSource.statePath.isNotEmpty())
            error << " " << stateSource.statePath << ": not a state this plug-in reads.";

        // The key goes in front, so a failure in a chain reads like "Apply pluginA.insert2 state
        // failed: ...".
        error = "Apply " + key + " state failed: " + error;

        return false;
    }

    overrides.clear();

    // A params value that is not an array is passed over without an error, while one bad element
    // inside an array fails the entry.
    if (const auto params = getObject (spec, "params"); params.isArray())
    {
        for (int i = 0; i < params.size(); ++i)
        {
            PluginParameterOverride request;

            if (! parsePluginParameterOverride (params[i], i, request, error))
            {
                error = "Parse " + key + " parameter override failed: " + error;
                return false;
            }

            overrides.push_back (request);
        }
    }

    // The whole list is resolved into records before any value is written, so a selector that
    // cannot be resolved stops the entry with the parameters as the state left them.
    if (! overrides.empty())
    {
        std::vector<PluginParameterReplayRecord> records;

        if (host.editableInstance == nullptr
            || ! PluginHost::resolveParameterOverrides (*host.editableInstance, overrides, records, error))
        {
            error = "Set " + key + " parameter override failed: "
                  + (host.editableInstance == nullptr ? juce::String ("No editable plugin instance.") : error);
            return false;
        }

        // The state capture below first commits these writes (an LV2 plug-in takes written
        // values only inside a block), so the captured state holds them.
        PluginHost::applyResolvedParameterOverrides (*host.editableInstance, records);
        host.refreshChangedParameterSnapshot();
    }

    error.clear();

    if (trace.enabled
        && ! traceEditableInstance ("editable_post_parameter_writes_pre_state_capture", key, host,
                                    makeTraceStateNotApplicable(), error))
        return false;

    // Taken after the state and the overrides, so these bytes describe the instance as the job
    // configured it, even when the job gave no state.
    if (! host.captureCurrentState (state, error))
    {
        error = "Capture " + key + " state failed: " + error;
        return false;
    }

    if (trace.enabled)
    {
        juce::var stateRecord;

        if (! makeTraceCapturedState (state, false, false, stateRecord, error)
            || ! traceEditableInstance ("editable_post_state_capture", key, host, stateRecord, error))
            return false;
    }

    // Read again because applying a state may have changed what the host reports since the load.
    if (host.pluginLoaded)
        info.description = host.loadedDescription;

    // The state's identity is copied only at this point, so a record from a failed preparation
    // does not claim a loaded state.
    info.stateLoaded = stateSource.stateLoaded;
    info.stateSource = stateSource.stateSource;
    info.statePath = stateSource.statePath;
    info.stateHash = stateSource.stateHash;
    info.stateBytes = stateSource.stateBytes;
    info.stateLabel = stateSource.stateLabel;
    info.active = host.pluginLoaded;
    error.clear();
    return true;
}

// Appends one trace event for the editable instance. The key must be exactly "pluginA", so an
// insert key such as "pluginA.insert1" is refused and a traced job cannot prepare a chain.
bool JobRunner::traceEditableInstance (const juce::String& eventType, const juce::String& key, const PluginHost& host,
                                       const juce::var& stateRecord, juce::String& error)
{
    // The trace follows the one instance of slot A's single entry.
    if (key != "pluginA")
    {
        error = "Render-instance trace reached a non-pluginA editable path.";
        return false;
    }

    // Stays empty when the host has no editable instance; the event is still written, with no
    // parameter rows.
    juce::Array<juce::var> rows;

    if (host.editableInstance != nullptr
        && ! makeTraceHostParameters (PluginHost::listParametersForInstance (*host.editableInstance), rows, error))
        return false;

    const auto sampleRate = dryA != nullptr ? dryA->sampleRate : 0.0;
    return appendTraceEvent (eventType, "editable", trace.editableInstanceTraceId, "pluginhost.editable", sampleRate,
                             kTraceBlockSize, false, 0, rows, stateRecord, makeTraceAudioNotApplicable (sampleRate), error);
}
} // namespace orbantis::audio_doctor
