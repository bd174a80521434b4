#include "audio_doctor/engine/OutputText.h"

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <vector>

namespace orbantis::audio_doctor
{
namespace
{
constexpr const char* kUntitledToken = "Untitled";

// A code point that UTF-8 cannot carry in a name: NUL, a UTF-16 surrogate (an escaped one in a
// JSON text without its partner, or one encoded in a file's bytes) or one past U+10FFFF.
bool isUnnameableCodePoint (juce::juce_wchar c)
{
    return c == 0 || (c >= 0xd800 && c <= 0xdfff) || c > 0x10ffff;
}

// The text with each such code point as "_"; every other character as it was.
juce::String withUnnameableCodePointsReplaced (const juce::String& text)
{
    std::vector<juce::juce_wchar> characters;
    characters.reserve ((size_t) text.length() + 1);

    for (auto p = text.getCharPointer(); ! p.isEmpty();)
    {
        const auto c = p.getAndAdvance();
        characters.push_back (isUnnameableCodePoint (c) ? (juce::juce_wchar) '_' : c);
    }

    characters.push_back (0);
    return juce::String (juce::CharPointer_UTF32 (characters.data()));
}
} // namespace

juce::String makeFileNameToken (const juce::String& text, int maximumCharacters)
{
    auto token = withUnnameableCodePointsReplaced (text).trim();

    if (token.isEmpty())
        token = kUntitledToken;

    token = token.replaceCharacters ("\\/:*?\"<>|", "_________").replaceCharacters (" \t\n\r", "____");

    while (token.contains ("__"))
        token = token.replace ("__", "_");

    token = token.substring (0, maximumCharacters);

    while (token.endsWithChar ('_'))
        token = token.dropLastCharacters (1);

    // As a folder or file name these two would leave the folder they are meant to be in.
    if (token == "." || token == "..")
        token = kUntitledToken;

    return token;
}

juce::String cutFileNameTokenToBytes (const juce::String& token, int maxBytes)
{
    if ((int) token.getNumBytesAsUTF8() <= maxBytes)
        return token;

    juce::String cut;
    int bytes = 0;

    for (auto p = token.getCharPointer(); ! p.isEmpty();)
    {
        const auto c = p.getAndAdvance();
        const auto size = (int) juce::CharPointer_UTF8::getBytesRequiredFor (c);

        if (bytes + size > maxBytes)
            break;

        cut += juce::String::charToString (c);
        bytes += size;
    }

    while (cut.endsWithChar ('_'))
        cut = cut.dropLastCharacters (1);

    return cut;
}

juce::File fileNamedInFolder (const juce::File& folder, const juce::String& name)
{
    if (name.isEmpty())
        return folder;

    return juce::File (juce::File::addTrailingSeparator (folder.getFullPathName()) + name);
}

juce::String formatLocalTimeIso8601 (juce::Time time)
{
    const auto milliseconds = time.toMilliseconds();
    auto millisecondPart = (int) (milliseconds % 1000);

    if (millisecondPart < 0)
        millisecondPart += 1000;

    const auto seconds = (std::time_t) ((milliseconds - millisecondPart) / 1000);
    std::tm local {};
    ::tzset();
    ::localtime_r (&seconds, &local);

    char text[64];
    std::snprintf (text, sizeof (text), "%04d-%02d-%02dT%02d:%02d:%02d.%03d", local.tm_year + 1900, local.tm_mon + 1,
                   local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec, millisecondPart);

    const auto offsetMinutes = (int) (local.tm_gmtoff / 60);

    if (offsetMinutes == 0)
        return juce::String (text) + "Z";

    char offset[32];
    std::snprintf (offset, sizeof (offset), "%c%02d:%02d", offsetMinutes < 0 ? '-' : '+', std::abs (offsetMinutes) / 60,
                   std::abs (offsetMinutes) % 60);
    return juce::String (text) + juce::String (offset);
}
} // namespace orbantis::audio_doctor
