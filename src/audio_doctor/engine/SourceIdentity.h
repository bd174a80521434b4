#pragma once

#include "audio_doctor/engine/GeneratedSignalSpec.h"

#include <juce_core/juce_core.h>

#include <cstddef>
#include <cstdint>

namespace orbantis::audio_doctor
{
// The identity strings of the Audio Doctor's inputs, written into manifests and project
// files so that a reader can tell whether two runs used the same input: "fnv1a64:<hex>"
// for the bytes of a file or of a plug-in state, "generated-fnv1a64:<hex>" for a
// generated signal. This is the program's one FNV-1a 64 hash. Pure functions; any thread.

constexpr std::uint64_t kFnv1a64OffsetBasis = 0xcbf29ce484222325ull;
constexpr std::uint64_t kFnv1a64Prime = 0x100000001b3ull;
constexpr int kSourceHashBlockBytes = 8192;

// Continues an FNV-1a 64 hash over the bytes; start from kFnv1a64OffsetBasis.
std::uint64_t fnv1a64 (const void* data, size_t numBytes, std::uint64_t hash = kFnv1a64OffsetBasis) noexcept;

// The hash as lower-case hex digits without leading zeros ("0" for zero).
juce::String fnv1a64Hex (std::uint64_t hash);

// "fnv1a64:" followed by the hash of the bytes.
juce::String hashBytesFnv1a64 (const void* data, size_t numBytes);
juce::String hashBytesFnv1a64 (const juce::MemoryBlock& bytes);

// "fnv1a64:" followed by the hash of the stream's bytes from its current position to its
// end, read in 8192-byte blocks; empty when the stream ends or fails before its length.
juce::String hashStreamFnv1a64 (juce::InputStream& stream);

// "generated-fnv1a64:" followed by the hash of the signal settings' stable text.
juce::String hashGeneratedSignalSpec (const GeneratedSignalSpec& spec);

// The identity of a source path: for an existing file (a relative path is taken from the
// working folder) the hash of its bytes, or empty when it cannot be read to its end; for
// any other text beginning with "generated:" the "generated-fnv1a64:" hash of the text
// itself; otherwise empty.
juce::String hashSourceFnv1a64 (const juce::String& sourcePath);
} // namespace orbantis::audio_doctor
