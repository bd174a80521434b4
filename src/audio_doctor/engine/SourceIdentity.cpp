/*
 * Derives identity strings by hashing bytes with FNV-1a and putting a prefix before the hex
 * digits. Files are read block by block through hashStreamFnv1a64; generated signals are hashed as
 * UTF-8 text. hashSourceFnv1a64 chooses between the two for a path, and an empty string means that
 * there is no identity.
 */
#include "audio_doctor/engine/SourceIdentity.h"

#include <vector>

namespace orbantis::audio_doctor
{
namespace
{
const juce::String kBytesPrefix ("fnv1a64:");
const juce::String kGeneratedPrefix ("generated-fnv1a64:");
const juce::String kGeneratedSourcePrefix ("generated:");

juce::String hashUtf8 (const juce::String& text)
{
    // The byte count leaves out the terminating null, so only the text itself is hashed.
    return fnv1a64Hex (fnv1a64 (text.toRawUTF8(), text.getNumBytesAsUTF8()));
}
} // namespace

std::uint64_t fnv1a64 (const void* data, size_t numBytes, std::uint64_t hash) noexcept
{
    const auto* bytes = static_cast<const unsigned char*> (data);

    for (size_t i = 0; i < numBytes; ++i)
    {
        // The XOR has to come before the multiplication: the reverse order is plain FNV-1 and
        // gives other hashes.
        hash ^= bytes[i];
        hash *= kFnv1a64Prime;
    }

    return hash;
}

juce::String fnv1a64Hex (std::uint64_t hash)
{
    return juce::String::toHexString (static_cast<juce::int64> (hash));
}

juce::String hashBytesFnv1a64 (const void* data, size_t numBytes)
{
    return kBytesPrefix + fnv1a64Hex (fnv1a64 (data, numBytes));
}

juce::String hashBytesFnv1a64 (const juce::MemoryBlock& bytes)
{
    return hashBytesFnv1a64 (bytes.getData(), bytes.getSize());
}

juce::String hashStreamFnv1a64 (juce::InputStream& stream)
{
    const juce::int64 length = stream.getTotalLength();
    std::vector<char> block (static_cast<size_t> (kSourceHashBlockBytes));
    // The running hash is carried from block to block, so the result equals one hash over all the
    // bytes and does not depend on the block size.
    std::uint64_t hash = kFnv1a64OffsetBasis;

    // A stream of unknown length is read until it is exhausted.
    while (length < 0 ? ! stream.isExhausted() : stream.getPosition() < length)
    {
        const int read = stream.read (block.data(), kSourceHashBlockBytes);

        // A file that cannot be read to its end has no identity: the hash of a part of
        // it would name different content.
        if (read <= 0)
        {
            // Without a known length nothing tells an early end from the real one, so the bytes
            // read so far count as the whole stream.
            if (length < 0)
                break;

            return {};
        }

        hash = fnv1a64 (block.data(), static_cast<size_t> (read), hash);
    }

    return kBytesPrefix + fnv1a64Hex (hash);
}

juce::String hashGeneratedSignalSpec (const GeneratedSignalSpec& spec)
{
    return kGeneratedPrefix + hashUtf8 (generatedSignalSpecStableJson (spec));
}

juce::String hashSourceFnv1a64 (const juce::String& sourcePath)
{
    if (sourcePath.isNotEmpty())
    {
        const auto file = juce::File::getCurrentWorkingDirectory().getChildFile (sourcePath);

        if (file.existsAsFile())
        {
            juce::FileInputStream stream (file);

            if (! stream.openedOk())
                return {};

            return hashStreamFnv1a64 (stream);
        }
    }

    // Reached only when no such file exists, so a real file whose name begins with this prefix is
    // still identified by its bytes.
    if (sourcePath.startsWith (kGeneratedSourcePrefix))
        return kGeneratedPrefix + hashUtf8 (sourcePath);

    return {};
}
} // namespace orbantis::audio_doctor
