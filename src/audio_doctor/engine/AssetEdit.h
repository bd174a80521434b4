#pragma once

#include "audio_doctor/engine/Asset.h"

#include <juce_core/juce_core.h>

namespace orbantis::audio_doctor
{
// Edits of a source: trim to a time range, optional snapping of the range's ends to zero
// crossings, linear fades. The workbench's edit dialog applies them to a source slot and
// the batch job to the sources its job file edits. Runs on the caller's thread, which
// needs exclusive use of the asset.

// The text of the one refusal, followed by the channel name.
inline const char* const kEmptyEditErrorPrefix = "Edit produced empty asset for ";

// Applies the edit record (an object with trimStartS / start, trimEndS / end, fadeInMs,
// fadeOutMs and snapToZeroCrossing; numbers converted the framework's way) to the asset,
// appends " edit" to its name, re-analyses it and records the edit in editMetadata.
// When derivedFolder is not empty the edited audio is also written there as
// "<channel name>_derived_<YYYYmmdd_HHMMSS>.wav" (spaces and "/" made "_", lower case,
// never replacing an existing file), which becomes the asset's source path.
// Returns true, changing nothing, when the edit is not an object. Fails, leaving the asset
// exactly as it was, when the range is empty ("Edit produced empty asset for <channel>")
// or the derived file cannot be written (the error of writeAudioFile).
bool applyEditToAsset (Asset& asset, const juce::var& edit, const juce::File& derivedFolder, const juce::String& channelName, juce::String& error);

// The derived file's name (without folder) for a channel name and a moment.
juce::String derivedEditFileName (const juce::String& channelName, juce::Time moment);
} // namespace orbantis::audio_doctor
