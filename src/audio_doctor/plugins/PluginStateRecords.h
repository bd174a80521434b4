#pragma once

#include "audio_doctor/plugins/AudioDoctorPluginHost.h"

#include <juce_core/juce_core.h>

#include <vector>

namespace orbantis::audio_doctor
{
// What the batch job's and the workbench's manifests and project files record of a hosted
// plug-in: its current state, captured and identified, and its parameter rows. Message
// thread, like the host.

// A capture of the host's current state. Captured means the host gave at least one byte;
// then the state's FNV-1a identity ("fnv1a64:…"), byte count and text form (the framework's
// memory-block encoding, MemoryBlock::toBase64Encoding) are set. Otherwise the error holds
// the host's reason, or "Plugin returned an empty state." for an empty one.
struct PluginStateCapture
{
    bool captured = false;
    juce::String stateHash;
    juce::int64 stateBytes = 0;
    juce::String stateText;
    juce::String error;
};

// Captures the host's state (which also refreshes its changed-parameter rows).
PluginStateCapture capturePluginState (PluginHost& host);

// The parameters of the host's live instance, in order; none without one.
std::vector<PluginParameterInfo> listLiveParameters (const PluginHost& host);

// The manifest rows of those parameters, and of the host's changed-parameter list.
juce::var writeManifestParameterRows (const PluginHost& host);
juce::var writeManifestChangedParameterRows (const PluginHost& host);

// A parameter of the live instance: index, id, name, label, normalizedValue, displayValue,
// nameUnavailable, valueText, normalisedValue (the same value again) and defaultValue.
juce::var writeManifestParameterJson (const PluginParameterInfo& row);

// A changed parameter: the same keys without defaultValue.
juce::var writeManifestChangedParameterJson (const PluginParameterSnapshot& row);
} // namespace orbantis::audio_doctor
