// Files named from outside are read only as regular files of a bounded size: FIFOs, devices and
// folders are refused without blocking and without reading.
#include "platform/RegularFileRead.h"
#include "support/FifoRelease.h"
#include "support/TemporaryFolder.h"

#include <gtest/gtest.h>

namespace orbantis::platform
{
namespace
{
TEST (RegularFileRead, OnlyRegularFilesWithinTheBoundAreRead)
{
    test::TemporaryFolder temp;
    const auto text = temp.getChildFile ("job.json");
    ASSERT_TRUE (text.replaceWithText ("{\"a\": 1}"));
    const auto large = temp.getChildFile ("large.bin");
    // At 2000 bytes this is over the bound of 1000 used in the table and exactly at the bound of
    // 2000 used in the last check.
    ASSERT_TRUE (large.replaceWithText (juce::String::repeatedString ("x", 2000)));
    const auto fifo = temp.getChildFile ("fifo");
    ASSERT_TRUE (test::makeFifo (fifo));

    struct Row
    {
        const char* what;
        juce::File file;
        RegularFileStatus status;
    };

    // A path below a regular file counts as missing, not as an error of its own. /dev/zero never
    // reaches an end, so reading it until end of file would not finish.
    const Row rows[] = {
        { "a regular file", text, RegularFileStatus::regular },
        { "a missing file", temp.getChildFile ("missing.json"), RegularFileStatus::missing },
        { "a path through a file", text.getChildFile ("below"), RegularFileStatus::missing },
        { "a folder", temp.getFolder(), RegularFileStatus::notRegular },
        { "a FIFO without a writer", fifo, RegularFileStatus::notRegular },
        { "/dev/zero", juce::File ("/dev/zero"), RegularFileStatus::notRegular },
        { "/dev/urandom", juce::File ("/dev/urandom"), RegularFileStatus::notRegular },
        { "a file over the bound", large, RegularFileStatus::tooLarge },
    };

    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.what);
        EXPECT_EQ (checkRegularFile (row.file, 1000), row.status);

        juce::MemoryBlock bytes;
        // No row expects this value, so a read that left the status unset would fail the
        // comparison below.
        auto status = RegularFileStatus::unreadable;
        // Opening a FIFO for reading blocks until a writer comes, unless it is opened
        // non-blocking, so the read runs under a helper that reports whether it finished by
        // itself.
        EXPECT_TRUE (test::finishesWithoutFifoRelease (fifo, [&] { status = readRegularFile (row.file, 1000, bytes); }));
        EXPECT_EQ (status, row.status);
        // A refusal must leave the block empty; the regular file gives its 8 bytes.
        EXPECT_EQ (bytes.getSize(), row.status == RegularFileStatus::regular ? (size_t) text.getSize() : 0u);
    }

    juce::String read;
    EXPECT_EQ (readRegularFileAsText (text, 1000, read), RegularFileStatus::regular);
    EXPECT_EQ (read, "{\"a\": 1}");
    // The bound is inclusive: 2000 bytes pass a limit of 2000. The temporary block lives until the
    // end of the full expression, long enough for the call.
    EXPECT_EQ (readRegularFile (large, 2000, *std::make_unique<juce::MemoryBlock>()), RegularFileStatus::regular);
}
} // namespace
} // namespace orbantis::platform
