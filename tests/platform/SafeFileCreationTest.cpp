// A run folder and what goes in it: links in a folder's place are refused, names fit the file
// system, one holder at a time; and folders of killed processes are removed at the next start.
#include "platform/SafeFileCreation.h"
#include "platform/StaleProcessFolders.h"
#include "support/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <tuple>

#include <sys/wait.h>
#include <unistd.h>

namespace orbantis::platform
{
namespace
{
TEST (SafeFileCreation, FoldersAreMadeWithoutFollowingALinkInTheirPlace)
{
    test::TemporaryFolder temp;
    const auto outside = temp.getChildFile ("outside");
    ASSERT_TRUE (outside.createDirectory());
    const auto link = temp.getChildFile ("figures");
    ASSERT_TRUE (outside.createSymbolicLink (link, true));
    const auto file = temp.getChildFile ("data");
    ASSERT_TRUE (file.replaceWithText ("a file"));
    const auto existing = temp.getChildFile ("derived_audio");
    ASSERT_TRUE (existing.createDirectory());

    struct Row
    {
        const char* what;
        juce::File folder;
        bool made;
        juce::String error;
    };

    const Row rows[] = {
        { "a new folder", temp.getChildFile ("new"), true, {} },
        { "an existing folder", existing, true, {} },
        { "a link to a folder elsewhere", link, false, "Refusing a symbolic link in place of a folder: " + link.getFullPathName() },
        { "a file", file, false, "Not a folder: " + file.getFullPathName() },
        { "a folder whose parent is missing", temp.getChildFile ("missing/new"), false,
          "Could not create folder: " + temp.getChildFile ("missing/new").getFullPathName() + " (No such file or directory)" },
    };

    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.what);
        juce::String error;
        EXPECT_EQ (createFolderInside (row.folder, error), row.made);
        EXPECT_EQ (error, row.error);
    }

    EXPECT_EQ (outside.getNumberOfChildFiles (juce::File::findFilesAndDirectories), 0);
    EXPECT_EQ (maximumFileNameBytes (temp.getChildFile ("not/yet/made")), 255);
}

TEST (SafeFileCreation, OneJobAtATimeHoldsARunFolder)
{
    test::TemporaryFolder temp;
    RunFolderLock first (temp.getFolder()), second (temp.getFolder());
    juce::String error;

    EXPECT_EQ (first.tryEnter (error), RunFolderLock::Result::taken);
    EXPECT_EQ (second.tryEnter (error), RunFolderLock::Result::inUse);

    // Another process is refused as well.
    const auto pid = ::fork();

    if (pid == 0)
    {
        RunFolderLock other (temp.getFolder());
        juce::String childError;
        ::_exit (other.tryEnter (childError) == RunFolderLock::Result::inUse ? 0 : 1);
    }

    int status = -1;
    ASSERT_EQ (::waitpid (pid, &status, 0), pid);
    EXPECT_TRUE (WIFEXITED (status) && WEXITSTATUS (status) == 0);

    // Nothing is written into the folder; once the holder ends, the next job takes it.
    EXPECT_EQ (temp.getFolder().getNumberOfChildFiles (juce::File::findFilesAndDirectories), 0);
    first.exit();
    EXPECT_EQ (second.tryEnter (error), RunFolderLock::Result::taken);
}

TEST (StaleProcessFolders, FoldersOfProcessesThatAreGoneAreRemoved)
{
    test::TemporaryFolder temp;
    const juce::String prefix ("orbantis-test-");

    // A process that ended: its pid is free (a new process may take it later, which only
    // keeps the folder for one more start).
    const auto child = ::fork();

    if (child == 0)
        ::_exit (0);

    ASSERT_EQ (::waitpid (child, nullptr, 0), child);

    const auto dead = temp.getChildFile (prefix + juce::String ((int) child) + "-abc");
    const auto alive = temp.getChildFile (makeProcessFolderName (prefix));
    const auto other = temp.getChildFile ("orbantis-test-notapid");
    const auto unrelated = temp.getChildFile ("something-" + juce::String ((int) child));

    for (const auto& folder : { dead, alive, other, unrelated })
        ASSERT_TRUE (folder.getChildFile ("inner").createDirectory());

    // A link in a dead process's name is no folder of that process: it and its target stay.
    const auto target = temp.getChildFile ("target");
    ASSERT_TRUE (target.getChildFile ("kept").createDirectory());
    ASSERT_TRUE (target.createSymbolicLink (temp.getChildFile (prefix + juce::String ((int) child)), true));

    EXPECT_EQ (removeFoldersOfDeadProcesses (temp.getFolder(), prefix), 1);
    EXPECT_FALSE (dead.exists());
    EXPECT_TRUE (alive.isDirectory());
    EXPECT_TRUE (other.isDirectory());
    EXPECT_TRUE (unrelated.isDirectory());
    EXPECT_TRUE (target.getChildFile ("kept").isDirectory());
    EXPECT_TRUE (temp.getChildFile (prefix + juce::String ((int) child)).isSymbolicLink());
}

TEST (StaleProcessFolders, TemporarySiblingsOfProcessesThatAreGoneAreRemovedAndNothingElse)
{
    test::TemporaryFolder temp;
    const auto child = ::fork();

    if (child == 0)
        ::_exit (0);

    ASSERT_EQ (::waitpid (child, nullptr, 0), child);

    const auto target = temp.getChildFile ("session_spectrum.png");
    const auto ours = makeTemporarySibling (target);
    EXPECT_TRUE (ours.getFileName().startsWith (".session_spectrum.png." + juce::String ((int) ::getpid()) + "-"));
    EXPECT_TRUE (ours.getFileName().endsWith (".partial"));
    EXPECT_NE (makeTemporarySibling (target), ours);

    const auto dead = ".session_spectrum.png." + juce::String ((int) child) + "-0000abcd.partial";
    const std::pair<juce::String, bool> rows[] = {
        { dead, true },
        { ".data.csv." + juce::String ((int) child) + "-ffffffff.partial", true },
        { ours.getFileName(), false },                                                 // its process runs
        { ".data.csv." + juce::String ((int) ::getppid()) + "-ffffffff.partial", false }, // so does this one's
        { "data.csv." + juce::String ((int) child) + "-ffffffff.partial", false },     // not hidden
        { ".data.csv." + juce::String ((int) child) + "-fffffff.partial", false },     // random part too short
        { ".data.csv." + juce::String ((int) child) + "-FFFFFFFF.partial", false },
        { "." + juce::String ((int) child) + "-ffffffff.partial", false },             // no target name
        { ".notes.partial", false },
        { ".session_spectrum_temp1a2b3c4d.png", false },
        { "session_spectrum.png", false },
    };

    for (const auto& [name, _] : rows)
        ASSERT_TRUE (temp.getChildFile (name).replaceWithText ("x"));

    // A folder or a link of a dead process's temporary name stays, and so does a link's target.
    const auto folderName = ".figures.png." + juce::String ((int) child) + "-00000000.partial";
    ASSERT_TRUE (temp.getChildFile (folderName).createDirectory());
    ASSERT_TRUE (temp.getChildFile ("session_spectrum.png")
                     .createSymbolicLink (temp.getChildFile (".link.png." + juce::String ((int) child) + "-00000000.partial"), true));

    EXPECT_EQ (removeTemporarySiblingsOfDeadProcesses (temp.getFolder()), 2);

    for (const auto& [name, removed] : rows)
        EXPECT_EQ (temp.getChildFile (name).existsAsFile(), ! removed) << name;

    EXPECT_TRUE (temp.getChildFile (folderName).isDirectory());
    EXPECT_TRUE (temp.getChildFile (".link.png." + juce::String ((int) child) + "-00000000.partial").isSymbolicLink());
}
TEST (StaleProcessFolders, MarkedFoldersOfProcessesThatAreGoneAreRemovedWithTheirMarks)
{
    test::TemporaryFolder temp;
    const juce::String prefix ("orbantis-test-mark-");
    const auto child = ::fork();

    if (child == 0)
        ::_exit (0);

    ASSERT_EQ (::waitpid (child, nullptr, 0), child);
    const auto dead = juce::String ((int) child);
    const auto alive = juce::String ((int) ::getpid());

    // mark name, the folder it names, whether both go
    const std::tuple<juce::String, juce::String, bool> rows[] = {
        { prefix + dead + "-temp_1a2b3c", "temp_1a2b3c", true },
        { prefix + alive + "-temp_4d5e6f", "temp_4d5e6f", false }, // its process runs
        { prefix + "x" + dead + "-temp_777", "temp_777", false },  // no pid
        { "other-" + dead + "-temp_888", "temp_888", false },      // another prefix
    };

    for (const auto& [mark, folder, _] : rows)
    {
        ASSERT_TRUE (temp.getChildFile (folder).getChildFile ("core.lv2").createDirectory());
        ASSERT_TRUE (temp.getChildFile (mark).create().wasOk());
    }

    // A mark whose folder is a link: the mark goes, the link and its target stay; a mark that
    // names nothing goes too.
    const auto target = temp.getChildFile ("kept");
    ASSERT_TRUE (target.getChildFile ("inner").createDirectory());
    ASSERT_TRUE (target.createSymbolicLink (temp.getChildFile ("temp_link"), true));
    ASSERT_TRUE (temp.getChildFile (prefix + dead + "-temp_link").create().wasOk());
    ASSERT_TRUE (temp.getChildFile (prefix + dead + "-temp_gone").create().wasOk());

    EXPECT_EQ (removeMarkedFoldersOfDeadProcesses (temp.getFolder(), prefix), 1);

    for (const auto& [mark, folder, removed] : rows)
    {
        EXPECT_EQ (temp.getChildFile (mark).existsAsFile(), ! removed) << mark;
        EXPECT_EQ (temp.getChildFile (folder).isDirectory(), ! removed) << folder;
    }

    EXPECT_FALSE (temp.getChildFile (prefix + dead + "-temp_link").exists());
    EXPECT_FALSE (temp.getChildFile (prefix + dead + "-temp_gone").exists());
    EXPECT_TRUE (temp.getChildFile ("temp_link").isSymbolicLink());
    EXPECT_TRUE (target.getChildFile ("inner").isDirectory());
}
} // namespace
} // namespace orbantis::platform
