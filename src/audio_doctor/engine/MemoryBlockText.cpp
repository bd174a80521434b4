#include "audio_doctor/engine/MemoryBlockText.h"

namespace orbantis::audio_doctor
{
namespace
{
constexpr int kBitsPerBase64Character = 6;
constexpr int kCharactersPerBase64Group = 4;

bool isStandardBase64Character (juce::juce_wchar c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '/';
}

// "<digits>." at the start.
bool hasFrameworkCountPrefix (const juce::String& text)
{
    const auto dot = text.indexOfChar ('.');
    return dot > 0 && text.substring (0, dot).containsOnly ("0123456789");
}

bool decodeFrameworkForm (const juce::String& text, juce::MemoryBlock& bytes)
{
    const auto dot = text.indexOfChar ('.');
    const auto characters = (juce::uint64) (text.length() - dot - 1);
    const auto mostBytes = characters * kBitsPerBase64Character / 8;
    juce::uint64 byteCount = 0;

    for (auto digit : text.substring (0, dot))
    {
        byteCount = byteCount * 10 + (juce::uint64) (digit - '0');

        if (byteCount > mostBytes)
            return false;
    }

    return bytes.fromBase64Encoding (text);
}

// Whole groups of four; "=" only as the padding of the last group (one or two of them). Line
// breaks, blanks and tabs anywhere are passed over, as base64 is printed wrapped at 76 columns.
bool decodeStandardForm (const juce::String& wrappedText, juce::MemoryBlock& bytes)
{
    const auto text = wrappedText.removeCharacters (" \t\r\n");
    const auto length = text.length();

    if (length == 0 || length % kCharactersPerBase64Group != 0)
        return false;

    const auto padding = text.endsWith ("==") ? 2 : text.endsWith ("=") ? 1 : 0;

    for (int i = 0; i < length - padding; ++i)
        if (! isStandardBase64Character (text[i]))
            return false;

    juce::MemoryOutputStream decoded;

    if (! juce::Base64::convertFromBase64 (decoded, text))
        return false;

    bytes = decoded.getMemoryBlock();
    return true;
}
} // namespace

bool decodeStateBase64 (const juce::String& text, juce::MemoryBlock& bytes)
{
    return hasFrameworkCountPrefix (text) ? decodeFrameworkForm (text, bytes) : decodeStandardForm (text, bytes);
}
} // namespace orbantis::audio_doctor
