/*
 * Turns a hosted plug-in's state and parameters into values for manifests and project files. The
 * state goes through one capture that carries either its identity, size and text or an error.
 * Parameter rows come from two sources, the live instance and the host's stored list of changes,
 * and both are built by one helper so that their shared keys stay alike.
 */
#include "audio_doctor/plugins/PluginStateRecords.h"

#include "audio_doctor/engine/SingleLineJson.h"
#include "audio_doctor/engine/SourceIdentity.h"

namespace orbantis::audio_doctor
{
namespace
{
// The nine keys both kinds of parameter row share, in their order.
juce::DynamicObject* makeParameterItem (int index, const juce::String& id, const juce::String& name,
                                        const juce::String& label, float value, const juce::String& displayValue,
                                        bool nameUnavailable, const juce::String& valueText)
{
    // The object is returned raw and unowned; each caller must wrap it in a juce::var, whose
    // reference count then frees it.
    auto* item = new juce::DynamicObject();
    item->setProperty ("index", index);
    item->setProperty ("id", id);
    item->setProperty ("name", name);
    item->setProperty ("label", label);
    // Widening keeps the float's exact value, so 0.1f is stored as about 0.100000001 rather than
    // 0.1.
    item->setProperty ("normalizedValue", (double) value);
    item->setProperty ("displayValue", displayValue);
    item->setProperty ("nameUnavailable", nameUnavailable);
    item->setProperty ("valueText", valueText);
    item->setProperty ("normalisedValue", (double) value);
    return item;
}
} // namespace

PluginStateCapture capturePluginState (PluginHost& host)
{
    PluginStateCapture capture;
    juce::MemoryBlock state;
    juce::String error;
    // A host call that succeeds with zero bytes still counts as not captured.
    capture.captured = host.captureCurrentState (state, error) && state.getSize() > 0;

    if (capture.captured)
    {
        capture.stateHash = hashBytesFnv1a64 (state);
        capture.stateBytes = (juce::int64) state.getSize();
        capture.stateText = state.toBase64Encoding();
    }
    else
    {
        // The host may leave no message, as with an empty state, so a fixed text keeps the error
        // from being blank.
        capture.error = error.isNotEmpty() ? error : juce::String ("Plugin returned an empty state.");
    }

    return capture;
}

juce::var writeManifestParameterJson (const PluginParameterInfo& row)
{
    auto* item = makeParameterItem (row.index, row.id, row.name, row.label, row.normalizedValue, row.displayValue,
                                    row.nameUnavailable, row.valueText);
    // Added after the shared keys, so it comes last in the row.
    item->setProperty ("defaultValue", (double) row.defaultValue);
    return juce::var (item);
}

juce::var writeManifestChangedParameterJson (const PluginParameterSnapshot& row)
{
    return juce::var (makeParameterItem (row.index, row.id, row.name, row.label, row.normalizedValue, row.displayValue,
                                         row.nameUnavailable, row.valueText));
}

std::vector<PluginParameterInfo> listLiveParameters (const PluginHost& host)
{
    // The listing takes a reference, so a missing instance must be caught before it is
    // dereferenced.
    return host.editableInstance != nullptr ? PluginHost::listParametersForInstance (*host.editableInstance)
                                            : std::vector<PluginParameterInfo>();
}

juce::var writeManifestParameterRows (const PluginHost& host)
{
    return makeJsonArray (listLiveParameters (host), writeManifestParameterJson);
}

juce::var writeManifestChangedParameterRows (const PluginHost& host)
{
    // These rows are as fresh as the host's last refresh, unlike the live ones above;
    // capturePluginState brings them up to date, so call it first.
    return makeJsonArray (host.changedParameterRows, writeManifestChangedParameterJson);
}
} // namespace orbantis::audio_doctor
