/*
 * Encodes a three-second tone to Ogg files with FFmpeg, cuts copies of them at chosen offsets and
 * checks that oggFileEndsEarly tells the cut copies from the whole. Two of the cuts depend on
 * where the last page starts, which is found by scanning the encoded bytes. A WAV, an empty file
 * and a missing one must give false too, so false alone does not prove a whole Ogg stream.
 */
#include "platform/OggFileEnd.h"
#include "support/FfmpegTool.h"
#include "support/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <cstring>

namespace orbantis::platform
{
namespace
{
juce::File copyOfFirstBytes (const juce::File& source, const juce::String& name, size_t bytes)
{
    juce::MemoryBlock data;
    source.loadFileAsData (data);
    const auto copy = source.getSiblingFile (name);
    copy.replaceWithData (data.getData(), std::min (bytes, data.getSize()));
    return copy;
}

TEST (OggFileEnd, OnlyAWholeStreamEndsOnItsLastPage)
{
    test::TemporaryFolder folder;
    juce::String output;

    for (const char* name : { "tone.ogg", "tone.opus" })
    {
        SCOPED_TRACE (name);
        const auto whole = folder.getChildFile (name);
        ASSERT_TRUE (test::runFfmpeg ({ "-f", "lavfi", "-i", "sine=frequency=440:sample_rate=48000:duration=3",
                                        whole.getFullPathName() }, output)) << output;

        // Where the last page begins: a file that ends right before it ends between pages,
        // on a page that does not close the stream.
        juce::MemoryBlock bytes;
        ASSERT_TRUE (whole.loadFileAsData (bytes));
        size_t lastPage = 0;

        // Starts at 1 to pass over a page at offset 0, so a result above 0 shows that a later page
        // was found. The bound i + 4 keeps the four-byte compare inside the block.
        for (size_t i = 1; i + 4 <= bytes.getSize(); ++i)
            if (std::memcmp (static_cast<const char*> (bytes.getData()) + i, "OggS", 4) == 0)
                lastPage = i;

        ASSERT_GT (lastPage, 0u);

        EXPECT_FALSE (oggFileEndsEarly (whole));
        EXPECT_TRUE (oggFileEndsEarly (copyOfFirstBytes (whole, "half", bytes.getSize() / 2)));
        EXPECT_TRUE (oggFileEndsEarly (copyOfFirstBytes (whole, "between pages", lastPage)));
        // An Ogg page header takes at least 27 bytes, so ten bytes past its start the cut falls
        // within it.
        EXPECT_TRUE (oggFileEndsEarly (copyOfFirstBytes (whole, "inside a header", lastPage + 10)));
        EXPECT_TRUE (oggFileEndsEarly (copyOfFirstBytes (whole, "one byte short", bytes.getSize() - 1)));
    }

    // Files that are no Ogg streams are not judged.
    const auto wav = folder.getChildFile ("tone.wav");
    ASSERT_TRUE (test::runFfmpeg ({ "-f", "lavfi", "-i", "sine=duration=0.1", wav.getFullPathName() }, output)) << output;
    ASSERT_TRUE (folder.getChildFile ("empty.ogg").replaceWithText (""));

    for (const auto& file : { wav, folder.getChildFile ("empty.ogg"), folder.getChildFile ("missing.ogg") })
        EXPECT_FALSE (oggFileEndsEarly (file)) << file.getFileName();
}
} // namespace
} // namespace orbantis::platform
