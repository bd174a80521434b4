#include "audio_doctor/engine/MemoryBlockText.h"

namespace orbantis::audio_doctor
{
namespace
{
constexpr int kBitsPerBase64Character = 6;
} // namespace

bool decodeMemoryBlockBase64 (const juce::String& text, juce::MemoryBlock& bytes)
{
    const auto dot = text.indexOfChar ('.');

    if (dot <= 0)
        return false;

    const auto count = text.substring (0, dot);
    const auto characters = (juce::uint64) (text.length() - dot - 1);
    const auto mostBytes = characters * kBitsPerBase64Character / 8;

    if (! count.containsOnly ("0123456789"))
        return false;

    juce::uint64 byteCount = 0;

    for (auto digit : count)
    {
        byteCount = byteCount * 10 + (juce::uint64) (digit - '0');

        if (byteCount > mostBytes)
            return false;
    }

    return bytes.fromBase64Encoding (text);
}
} // namespace orbantis::audio_doctor
