#pragma once

#include <juce_core/juce_core.h>

namespace orbantis::platform
{
// Temporary folders that a process names after itself ("<prefix><pid>-<anything>") so that,
// should it be killed before it removes them, the next start of the program can tell them from
// those of processes still running. Any thread.

// "<prefix><this process's pid>-<a random part>": a folder name no other process picks.
juce::String makeProcessFolderName (const juce::String& prefix);

// Removes every folder in parent named "<prefix><pid>-…" or "<prefix><pid>" that belongs to this
// user and whose process is no longer running; a link of such a name is left alone. Returns how
// many were removed.
int removeFoldersOfDeadProcesses (const juce::File& parent, const juce::String& prefix);

// For folders that another part of the program names (a framework's "temp_…"), marked as this
// process's by an empty file beside them, "<markPrefix><pid>-<folder's name>": removes every
// such mark in parent that belongs to this user and whose process is no longer running,
// together with the folder it names when that is this user's own folder (never a link).
// Returns how many folders were removed.
int removeMarkedFoldersOfDeadProcesses (const juce::File& parent, const juce::String& markPrefix);

// The same for the hidden temporary file a writer fills beside its target before the file
// replaces the target: ".<target's name>.<pid>-<random>.partial".
juce::File makeTemporarySibling (const juce::File& target);

// Removes every file in folder named as makeTemporarySibling() names them that belongs to this
// user and whose process is no longer running (a write cut off by a kill); links, folders and
// every other name are left alone. Returns how many were removed.
int removeTemporarySiblingsOfDeadProcesses (const juce::File& folder);
} // namespace orbantis::platform
