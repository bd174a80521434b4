// Showing files in the file manager: the launcher gets the folder's path as its one argument,
// untouched by any shell, and none of the program's open files.
#include "platform/FileManager.h"
#include "support/DispatchMessages.h"
#include "support/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

namespace orbantis::platform
{
namespace
{
// Stands in for xdg-open: writes how many arguments it got, each argument on its own line,
// and whether it inherited the descriptor `probeDescriptor`.
class RecordingLauncher
{
public:
    // The launching test puts a descriptor at exactly this number with dup2 and the script looks
    // for the same number in its own process, so both must use this constant.
    static constexpr int probeDescriptor = 213;

    explicit RecordingLauncher (const test::TemporaryFolder& temp)
        : script (temp.getChildFile ("launcher.sh")), output (temp.getChildFile ("launched.txt"))
    {
        // For one argument "/a b" the file holds "1", "/a b" and then "inherited" or "closed". It
        // is written under a ".part" name and moved into place when complete, because waitForLines
        // takes the mere existence of the final name as the sign that it can read.
        script.replaceWithText ("#!/bin/sh\n"
                                "{ echo \"$#\"; printf '%s\\n' \"$@\";\n"
                                "  if [ -e /proc/$$/fd/" + juce::String (probeDescriptor) + " ]; then echo inherited; "
                                "else echo closed; fi; } > '" + output.getFullPathName() + ".part'\n"
                                "mv '" + output.getFullPathName() + ".part' '" + output.getFullPathName() + "'\n",
                                false, false, "\n");
        script.setExecutePermission (true);
    }

    // If the wait ends without a file, the list stays empty and the caller's comparison fails.
    juce::StringArray waitForLines() const
    {
        test::waitUntil ([this] { return output.existsAsFile(); });

        juce::StringArray lines;
        output.readLines (lines);
        // With false, lines of blanks are kept and only truly empty ones go. An empty argument
        // would therefore vanish here, yet still show in the count on the first line.
        lines.removeEmptyStrings (false);
        return lines;
    }

    juce::File script, output;
};

TEST (FileManagerTest, ShowsTheFolderOfAFileAsOneArgumentWithoutAShell)
{
    test::TemporaryFolder temp;
    const RecordingLauncher launcher (temp);
    // Both forms of command substitution, a semicolon, both kinds of quote and spaces: a shell
    // that parsed this path would run touch or split the name.
    const auto hostile = temp.getChildFile ("$(touch pwned) `touch pwned2`; it's \"a\" folder");
    ASSERT_TRUE (hostile.createDirectory());
    const auto recording = hostile.getChildFile ("-rf ORBANTIS_20240101_120000.wav");
    ASSERT_TRUE (recording.create());

    // Left open across the launch, as the program's own files would be.
    const auto probe = ::open ("/dev/null", O_RDONLY);
    // The copy made by dup2 has no close-on-exec flag, so it would survive into the launcher
    // unless the launching code deals with it.
    ASSERT_EQ (::dup2 (probe, RecordingLauncher::probeDescriptor), RecordingLauncher::probeDescriptor);

    juce::String error;
    ASSERT_TRUE (FileManager (launcher.script.getFullPathName()).reveal (recording, error)) << error;
    const auto lines = launcher.waitForLines();

    ::close (RecordingLauncher::probeDescriptor);
    ::close (probe);

    EXPECT_EQ (lines, juce::StringArray ("1", hostile.getFullPathName(), "closed"));
    EXPECT_FALSE (temp.getChildFile ("pwned").exists());
    EXPECT_FALSE (temp.getChildFile ("pwned2").exists());
    // The names given to touch are relative, so a shell started in the test's own working
    // directory would leave its file here and not in the temporary folder.
    EXPECT_FALSE (juce::File::getCurrentWorkingDirectory().getChildFile ("pwned").exists());
}

TEST (FileManagerTest, FolderIsShownItself)
{
    EXPECT_EQ (FileManager::getFolderToShow (juce::File ("/tmp")), juce::File ("/tmp"));
    // A path that is not an existing folder gives its parent, whether or not the file itself
    // exists.
    EXPECT_EQ (FileManager::getFolderToShow (juce::File ("/tmp/no such file.wav")), juce::File ("/tmp"));
}

TEST (FileManagerTest, MissingFolderOrLauncherIsReportedNotStarted)
{
    test::TemporaryFolder temp;
    const RecordingLauncher launcher (temp);
    juce::String error;

    EXPECT_FALSE (FileManager (launcher.script.getFullPathName()).reveal (temp.getChildFile ("gone/x.wav"), error));
    EXPECT_TRUE (error.startsWith ("folder not found")) << error;

    error.clear();
    EXPECT_FALSE (FileManager ("orbantis-no-such-launcher").reveal (temp.getFolder(), error));
    EXPECT_TRUE (error.contains ("orbantis-no-such-launcher")) << error;

    // A launcher started by mistake needs a moment to write its output; checked at once, its
    // absence would prove nothing.
    juce::Thread::sleep (100);
    EXPECT_FALSE (launcher.output.exists());
}
} // namespace
} // namespace orbantis::platform
