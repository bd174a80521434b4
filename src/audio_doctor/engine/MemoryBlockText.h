#pragma once

#include <juce_core/juce_core.h>

namespace orbantis::audio_doctor
{
// Decodes the framework's memory-block text (MemoryBlock::toBase64Encoding: a decimal byte
// count, a dot, then one character per 6 bits), the form in which job files, manifests and
// project files carry plug-in states. The count must be plain digits that the characters
// after the dot can fill: the framework's own decoder allocates whatever a negative or huge
// count asks for, so a crafted text could exhaust memory. False, leaving bytes in an
// unspecified state, for any other text. Pure; any thread.
bool decodeMemoryBlockBase64 (const juce::String& text, juce::MemoryBlock& bytes);
} // namespace orbantis::audio_doctor
