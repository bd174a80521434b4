/*
 * Checks that a hard link gives a file a second name that outlives the first, and that a failed
 * attempt leaves an existing target's content alone and creates no new name.
 */
#include "platform/HardLink.h"
#include "support/TemporaryFolder.h"

#include <gtest/gtest.h>

namespace orbantis::platform
{
namespace
{
TEST (HardLink, GivesAFileASecondNameButNeverTakesOneThatExists)
{
    test::TemporaryFolder temp;
    const auto original = temp.getChildFile ("original.txt");
    const auto link = temp.getChildFile ("link.txt");
    const auto taken = temp.getChildFile ("taken.txt");
    ASSERT_TRUE (original.replaceWithText ("new bytes"));
    ASSERT_TRUE (taken.replaceWithText ("someone else's"));

    juce::String error;
    ASSERT_TRUE (HardLink::create (original, link, error)) << error;
    EXPECT_EQ (link.loadFileAsString(), "new bytes");
    // The data lives as long as one name remains, whereas a symbolic link would now dangle.
    ASSERT_TRUE (original.deleteFile());
    EXPECT_EQ (link.loadFileAsString(), "new bytes"); // the same file, not a copy or a symbolic link

    // The source is the link, since the original name is gone by now.
    EXPECT_FALSE (HardLink::create (link, taken, error));
    EXPECT_TRUE (error.contains (taken.getFullPathName())) << error;
    EXPECT_EQ (taken.loadFileAsString(), "someone else's");

    EXPECT_FALSE (HardLink::create (temp.getChildFile ("missing"), temp.getChildFile ("other"), error));
    EXPECT_FALSE (temp.getChildFile ("other").exists());
}
} // namespace
} // namespace orbantis::platform
