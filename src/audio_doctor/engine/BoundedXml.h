#pragma once

#include <juce_core/juce_core.h>

#include <cstdint>
#include <memory>

namespace orbantis::audio_doctor
{
// The framework's XML reader, like its JSON reader, descends one call per element level
// without a limit, so a file of a hundred thousand nested elements exhausts the stack. Files
// the program rewrites and reads again (the settings file, the plug-in catalogue's cache and
// the scanner child's result) are read through these, which refuse deep or oversized files
// before the reader sees them. Honest files nest a handful of levels.
constexpr int kMaxXmlNestingDepth = 64;

// True when the text's elements nest deeper than maxDepth. Comments, processing
// instructions, declarations, CDATA sections and quoted attribute values do not count; a
// self-closing element counts only while it is open. Linear in the text.
bool xmlNestsDeeperThan (const juce::String& text, int maxDepth);

// True when the text declares anything (a document type or entities: "<!" other than a comment
// or a CDATA section) or refers to an entity other than the five predefined ones and numeric
// character references. The framework's reader expands declared entities with work that grows
// with their size times their uses, and the program never writes them. Linear in the text.
bool xmlUsesDeclaredEntities (const juce::String& text);

// The file's document, or nothing when it is not a regular file of at most maxBytes, is not
// valid XML, nests deeper than kMaxXmlNestingDepth or uses declared entities. Any thread.
std::unique_ptr<juce::XmlElement> parseBoundedXml (const juce::File& file, std::int64_t maxBytes);
} // namespace orbantis::audio_doctor
