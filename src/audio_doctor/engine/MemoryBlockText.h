#pragma once

#include <juce_core/juce_core.h>

namespace orbantis::audio_doctor
{
// Decodes a plug-in state given as text, the form in which job files, manifests and project
// files carry it. Two forms are read:
// - standard base64 (RFC 4648: A-Z, a-z, 0-9, "+" and "/", in groups of four characters, the
//   last group padded with "="), what other programs write, wrapped into lines or not (line
//   breaks, blanks and tabs are passed over);
// - the framework's memory-block text (MemoryBlock::toBase64Encoding: a decimal byte count, a
//   dot, then one character per 6 bits), what this program writes into its manifests and
//   projects. A text that begins with digits and a dot is read as this form; the standard
//   alphabet has no dot, so no text is both. The count must be plain digits that the
//   characters after the dot can fill: the framework's own decoder allocates whatever a
//   negative or huge count asks for, so a crafted text could exhaust memory.
// False, leaving bytes in an unspecified state, for any other text. Pure; any thread.
bool decodeStateBase64 (const juce::String& text, juce::MemoryBlock& bytes);
} // namespace orbantis::audio_doctor
