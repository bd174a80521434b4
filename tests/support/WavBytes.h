#pragma once

#include <juce_core/juce_core.h>

#include <cstdint>
#include <utility>
#include <vector>

namespace orbantis::test
{
// Hand-made RIFF/WAVE bytes, for headers no writer would produce: any rate, a chunk that
// claims more than the file holds, no data chunk. 16-bit PCM, one channel.
class WavBytes
{
public:
    explicit WavBytes (std::uint32_t sampleRate = 48000, int channels = 1)
    {
        chunk ("fmt ", formatChunk (sampleRate, channels));
    }

    // A chunk as written: its size field is the body's unless claimedSize says otherwise.
    WavBytes& chunk (const char* id, const juce::MemoryBlock& body, std::int64_t claimedSize = -1)
    {
        chunks.append (id, 4);
        appendLittleEndian32 (chunks, (std::uint32_t) (claimedSize >= 0 ? claimedSize : (std::int64_t) body.getSize()));
        chunks.append (body.getData(), body.getSize());

        if (body.getSize() % 2 != 0)
            chunks.append ("\0", 1);

        return *this;
    }

    // A data chunk of that many silent 16-bit frames (claimedFrames for its size field).
    WavBytes& silence (int frames, std::int64_t claimedFrames = -1)
    {
        juce::MemoryBlock body ((size_t) frames * 2, true);
        return chunk ("data", body, claimedFrames >= 0 ? claimedFrames * 2 : -1);
    }

    juce::MemoryBlock bytes() const
    {
        juce::MemoryBlock whole;
        whole.append ("RIFF", 4);
        appendLittleEndian32 (whole, (std::uint32_t) (chunks.getSize() + 4));
        whole.append ("WAVE", 4);
        whole.append (chunks.getData(), chunks.getSize());
        return whole;
    }

    bool writeTo (const juce::File& file) const
    {
        const auto data = bytes();
        return file.replaceWithData (data.getData(), data.getSize());
    }

private:
    static void appendLittleEndian32 (juce::MemoryBlock& block, std::uint32_t value)
    {
        const unsigned char b[4] { (unsigned char) value, (unsigned char) (value >> 8), (unsigned char) (value >> 16),
                                   (unsigned char) (value >> 24) };
        block.append (b, 4);
    }

    static juce::MemoryBlock formatChunk (std::uint32_t sampleRate, int channels)
    {
        juce::MemoryOutputStream out;
        out.writeShort (1);                                     // PCM
        out.writeShort ((short) channels);
        out.writeInt ((int) sampleRate);
        out.writeInt ((int) (sampleRate * (std::uint32_t) channels * 2));
        out.writeShort ((short) (channels * 2));
        out.writeShort (16);
        return out.getMemoryBlock();
    }

    juce::MemoryBlock chunks;
};
} // namespace orbantis::test
