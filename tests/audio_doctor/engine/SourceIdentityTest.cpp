/*
 * Checks the FNV-1a identities given to bytes, streams and sources. The byte hash is first pinned
 * to known values and then serves as the reference for streams and files, whose block-wise hashing
 * must give the same text. Input that cannot be read in full yields an empty string instead of a
 * partial hash, and generated paths get a prefix of their own.
 */
#include "audio_doctor/engine/SourceIdentity.h"
#include "support/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

namespace orbantis::audio_doctor
{
namespace
{
// The terminator is not hashed, so empty text gives the algorithm's start value.
juce::String hashOfText (const char* text)
{
    return hashBytesFnv1a64 (text, std::strlen (text));
}

TEST (HashBytesFnv1a64, MatchesPublishedValues)
{
    EXPECT_EQ (hashOfText (""), "fnv1a64:cbf29ce484222325");
    EXPECT_EQ (hashOfText ("a"), "fnv1a64:af63dc4c8601ec8c");
    EXPECT_EQ (hashOfText ("foobar"), "fnv1a64:85944171f73967e8");
    EXPECT_EQ (hashBytesFnv1a64 (juce::MemoryBlock()), "fnv1a64:cbf29ce484222325");
    EXPECT_EQ (hashBytesFnv1a64 (juce::MemoryBlock ("foobar", 6)), "fnv1a64:85944171f73967e8");

    // Hashing in pieces continues the same hash.
    EXPECT_EQ (fnv1a64 ("bar", 3, fnv1a64 ("foo", 3)), fnv1a64 ("foobar", 6));
}

// The hex part varies from 1 to 16 digits, so nothing may count on a fixed length.
TEST (HashBytesFnv1a64, WritesHexWithoutLeadingZeros)
{
    EXPECT_EQ (fnv1a64Hex (0), "0");
    EXPECT_EQ (fnv1a64Hex (0xb), "b");
    EXPECT_EQ (fnv1a64Hex (0x1000), "1000");
    EXPECT_EQ (fnv1a64Hex (0xffffffffffffffffull), "ffffffffffffffff");
}

// A stream that claims more bytes than it can deliver, as a file that fails part-way.
class FailingStream : public juce::InputStream
{
public:
    FailingStream (juce::int64 claimedLength, juce::int64 deliveredLength) : claimed (claimedLength), delivered (deliveredLength) {}

    juce::int64 getTotalLength() override { return claimed; }
    // Follows the delivered length, not the claimed one, so a reader meets the end before the
    // promised total.
    bool isExhausted() override { return position >= delivered; }
    juce::int64 getPosition() override { return position; }
    // Refuses to seek, so the hash has to come from one forward pass.
    bool setPosition (juce::int64) override { return false; }

    int read (void* destination, int maxBytes) override
    {
        // With 12000 bytes to deliver, two requests for 8192 return 8192 and then 3808; further
        // ones return 0.
        const auto count = static_cast<int> (std::min<juce::int64> (maxBytes, delivered - position));
        std::memset (destination, 'x', static_cast<size_t> (std::max (count, 0)));
        position += std::max (count, 0);
        return count;
    }

private:
    juce::int64 claimed, delivered, position = 0;
};

TEST (HashStreamFnv1a64, AStreamThatEndsEarlyHasNoIdentity)
{
    // The control case: when claimed and delivered lengths agree, the stream hashes like the same
    // bytes in memory, so the empty result below comes from the shortfall alone.
    FailingStream whole (20000, 20000);
    juce::MemoryBlock xs (20000);
    xs.fillWith ('x');
    EXPECT_EQ (hashStreamFnv1a64 (whole), hashBytesFnv1a64 (xs));

    FailingStream broken (20000, 12000);
    EXPECT_EQ (hashStreamFnv1a64 (broken), "");
}

TEST (HashSourceFnv1a64, HashesFilesAndGeneratedPaths)
{
    test::TemporaryFolder folder;
    const auto empty = folder.getChildFile ("empty.wav");
    ASSERT_TRUE (empty.create());

    // Larger than one read block, so the blocks must chain.
    juce::MemoryBlock content (3 * kSourceHashBlockBytes + 17);

    // The 17 bytes beyond three full blocks make the last read a partial one.
    for (size_t i = 0; i < content.getSize(); ++i)
        content[i] = static_cast<char> (i * 31 + 7);

    const auto file = folder.getChildFile ("data.bin");
    ASSERT_TRUE (file.replaceWithData (content.getData(), content.getSize()));

    // An empty file that exists has an identity, unlike the folder, the blank path and the missing
    // file.
    EXPECT_EQ (hashSourceFnv1a64 (empty.getFullPathName()), "fnv1a64:cbf29ce484222325");
    EXPECT_EQ (hashSourceFnv1a64 (file.getFullPathName()), hashBytesFnv1a64 (content));
    EXPECT_EQ (hashSourceFnv1a64 (folder.getFolder().getFullPathName()), "");
    EXPECT_EQ (hashSourceFnv1a64 (""), "");
    EXPECT_EQ (hashSourceFnv1a64 (folder.getChildFile ("missing.wav").getFullPathName()), "");

    EXPECT_EQ (hashSourceFnv1a64 ("generated:sine:thesis_default"), "generated-fnv1a64:88753bfaecaa873");
    // The generated prefix is matched by case, so this text gets no identity.
    EXPECT_EQ (hashSourceFnv1a64 ("GENERATED:SINE:THESIS_DEFAULT"), "");

    // A relative path is taken from the working folder.
    const auto previous = juce::File::getCurrentWorkingDirectory();
    folder.getFolder().setAsCurrentWorkingDirectory();
    const auto relative = hashSourceFnv1a64 ("data.bin");
    // The working folder belongs to the whole process, so it is put back before the check and
    // before the temporary folder goes away.
    previous.setAsCurrentWorkingDirectory();
    EXPECT_EQ (relative, hashBytesFnv1a64 (content));
}
} // namespace
} // namespace orbantis::audio_doctor
