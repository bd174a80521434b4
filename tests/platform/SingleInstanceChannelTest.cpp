/*
 * Exercises a channel through which a newly started program hands its command line and working
 * folder to the instance already running. Most tests build channels on one folder inside a fresh
 * temporary directory: one listens, another forwards, and the test pumps the message loop until
 * the callback has run. The rest check the folder and socket permissions, and the choice of
 * default folder from the environment. The test with a second user forks a child that drops root
 * and speaks the socket protocol by hand, reporting what happened through its exit code.
 */
#include "platform/SingleInstanceChannel.h"
#include "support/DispatchMessages.h"
#include "support/TemporaryFolder.h"

#include <juce_events/juce_events.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

namespace orbantis::platform
{
namespace
{
using Launch = SingleInstanceChannel::Launch;

constexpr uid_t kNobody = 65534;

using test::dispatchMessagesUntil;

// Uses lstat, so a symbolic link would be judged by its own mode and not its target's. A failed
// call leaves the zeroed struct and gives 0.
mode_t permissionsOf (const juce::File& file)
{
    struct stat info {};
    ::lstat (file.getFullPathName().toRawUTF8(), &info);
    return info.st_mode & 0777;
}

// Runs body in a child process that has dropped to another user; returns its exit code.
template <typename Body>
int runAsAnotherUser (Body body)
{
    const auto pid = ::fork();

    if (pid == 0)
    {
        // The group goes first: once the user id is dropped, the process may no longer change its
        // groups. Exit code 90 keeps a failed drop apart from the body's own codes.
        if (::setresgid (kNobody, kNobody, kNobody) != 0 || ::setresuid (kNobody, kNobody, kNobody) != 0)
            ::_exit (90);

        ::_exit (body());
    }

    int status = 0;
    ::waitpid (pid, &status, 0);
    // A child ended by a signal has no exit code and is reported as 99.
    return WIFEXITED (status) ? WEXITSTATUS (status) : 99;
}

class SingleInstanceChannelTest : public ::testing::Test
{
protected:
    // Only names the folder without creating it, so a channel starting here has to make it itself.
    juce::File channelFolder() const { return temp.getChildFile ("channel"); }

    test::TemporaryFolder temp;
};

TEST_F (SingleInstanceChannelTest, ForwardedLaunchReachesTheListenerOnTheMessageThread)
{
    SingleInstanceChannel running ("ORBANTIS", channelFolder());
    juce::Array<Launch> received;
    bool onMessageThread = false;

    running.onLaunchReceived = [&] (const Launch& launch)
    {
        onMessageThread = juce::MessageManager::getInstance()->isThisTheMessageThread();
        received.add (launch);
    };

    juce::String error;
    ASSERT_TRUE (running.startListening (error)) << error;

    // Quotes, a space and a two-byte UTF-8 character show that the command line arrives unsplit
    // and unaltered. The dot after \xa9 also ends the hex escape.
    const Launch launch { juce::CharPointer_UTF8 ("--doctor-job \"/tmp/my job \xc3\xa9.json\""), temp.getFolder() };
    SingleInstanceChannel second ("ORBANTIS", channelFolder());
    ASSERT_TRUE (second.forward (launch, error)) << error;
    ASSERT_TRUE (second.forward ({ "project.clz", temp.getFolder() }, error)) << error;

    // The callback runs from the message loop, so nothing would arrive if the test merely slept.
    ASSERT_TRUE (dispatchMessagesUntil ([&] { return received.size() == 2; }));
    EXPECT_TRUE (onMessageThread);
    EXPECT_EQ (received[0].commandLine, launch.commandLine);
    EXPECT_EQ (received[0].workingFolder.getFullPathName(), temp.getFolder().getFullPathName());
    EXPECT_EQ (received[1].commandLine, "project.clz");
}

TEST_F (SingleInstanceChannelTest, OnlyOneListenerAtATimeAndAnEndedOneLeavesNoTrace)
{
    SingleInstanceChannel first ("ORBANTIS", channelFolder());
    SingleInstanceChannel second ("ORBANTIS", channelFolder());
    juce::String error;

    ASSERT_TRUE (first.startListening (error)) << error;
    EXPECT_FALSE (second.startListening (error));
    EXPECT_TRUE (SingleInstanceChannel::isHeldByAnotherListener (error)) << error;

    first.stopListening();
    EXPECT_FALSE (second.forward ({ "x", temp.getFolder() }, error));

    // The next instance takes over the folder, even over a socket left behind by a crash.
    channelFolder().getChildFile ("instance.socket").replaceWithText ("stale");
    ASSERT_TRUE (second.startListening (error)) << error;
    // The roles are now swapped: the channel that listened first forwards to its successor.
    EXPECT_TRUE (first.forward ({ "x", temp.getFolder() }, error)) << error;
}

TEST_F (SingleInstanceChannelTest, FolderAndSocketArePrivateAndALooseFolderIsNotUsed)
{
    SingleInstanceChannel channel ("ORBANTIS", channelFolder());
    juce::String error;
    ASSERT_TRUE (channel.startListening (error)) << error;

    EXPECT_EQ (permissionsOf (channelFolder()), 0700u);
    // Masks with 077 because only the group and other bits must be clear; the owner's bits are
    // left open.
    EXPECT_EQ (permissionsOf (channel.getSocketFile()) & 077u, 0u);
    channel.stopListening();

    const auto loose = temp.getChildFile ("loose");
    ASSERT_EQ (::mkdir (loose.getFullPathName().toRawUTF8(), 0755), 0);
    SingleInstanceChannel looseChannel ("ORBANTIS", loose);
    EXPECT_FALSE (looseChannel.startListening (error));
    EXPECT_FALSE (looseChannel.forward ({ "x", temp.getFolder() }, error));
    EXPECT_TRUE (error.contains ("not private")) << error;
}

TEST_F (SingleInstanceChannelTest, AnotherUserCannotReachTheSocketNorBeHeardThroughALooseFolder)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to act as another user";

    // The temporary folder itself must be enterable by the other user.
    ::chmod (temp.getFolder().getFullPathName().toRawUTF8(), 0755);

    SingleInstanceChannel channel ("ORBANTIS", channelFolder());
    bool received = false;
    channel.onLaunchReceived = [&] (const Launch&) { received = true; };
    juce::String error;
    ASSERT_TRUE (channel.startListening (error)) << error;

    sockaddr_un address {};
    address.sun_family = AF_UNIX;
    std::strncpy (address.sun_path, channel.getSocketFile().getFullPathName().toRawUTF8(), sizeof (address.sun_path) - 1);

    // A well-formed launch, prepared before forking.
    const char payload[] = "/\0--doctor-job x";
    // The header is four letters and a four-byte length, high byte first. The payload is "/", a
    // NUL and 14 characters, so the length is 16 and the message 24 bytes. Using sizeof counts
    // past the embedded NUL, where strlen would stop at 1.
    char message[8 + sizeof (payload) - 1] = { 'O', 'R', 'B', 'L', 0, 0, 0, (char) (sizeof (payload) - 1) };
    std::memcpy (message + 8, payload, sizeof (payload) - 1);

    const auto connectAndSend = [&]
    {
        const auto fd = ::socket (AF_UNIX, SOCK_STREAM, 0);

        // 10 means permission was denied, 11 any other connection failure.
        if (::connect (fd, reinterpret_cast<const sockaddr*> (&address), sizeof (address)) != 0)
            return errno == EACCES ? 10 : 11;

        // The listener may already have hung up; without MSG_NOSIGNAL the resulting SIGPIPE would
        // kill the child and turn the expected 20 into 99.
        [[maybe_unused]] const auto sent = ::send (fd, message, sizeof (message), MSG_NOSIGNAL);
        char reply = 0;
        // Blocks until the listener answers or closes: 21 means a reply byte came, 20 that none
        // did.
        return ::recv (fd, &reply, 1, 0) == 1 ? 21 : 20;
    };

    EXPECT_EQ (runAsAnotherUser (connectAndSend), 10);

    // Even with the folder and socket opened up, the listener hangs up on another user.
    ::chmod (channelFolder().getFullPathName().toRawUTF8(), 0755);
    ::chmod (channel.getSocketFile().getFullPathName().toRawUTF8(), 0777);
    EXPECT_EQ (runAsAnotherUser (connectAndSend), 20);

    // The result is ignored because running out of time is the expected outcome; the wait gives a
    // wrongly accepted launch the chance to show up.
    dispatchMessagesUntil ([&] { return received; }, 200);
    EXPECT_FALSE (received);
}

TEST (SingleInstanceChannelFolder, DefaultFolderIsPerUserUnderTheRuntimeFolder)
{
    const auto previous = juce::SystemStats::getEnvironmentVariable ("XDG_RUNTIME_DIR", {});
    const auto tempFolder = juce::File::getSpecialLocation (juce::File::tempDirectory);
    const auto uid = juce::String ((juce::int64) ::geteuid());

    // An absolute runtime folder is used as it stands. A relative or empty one falls back to the
    // temporary folder, where the user id keeps users apart: for id 1000 the name is
    // ORBANTIS-1000.
    const std::pair<const char*, juce::String> cases[] = {
        { "/run/user/1234", "/run/user/1234/ORBANTIS" },
        { "relative/runtime", tempFolder.getChildFile ("ORBANTIS-" + uid).getFullPathName() },
        { "", tempFolder.getChildFile ("ORBANTIS-" + uid).getFullPathName() },
    };

    for (const auto& [runtimeFolder, expected] : cases)
    {
        ::setenv ("XDG_RUNTIME_DIR", runtimeFolder, 1);
        EXPECT_EQ (SingleInstanceChannel::getDefaultFolder ("ORBANTIS").getFullPathName(), expected) << runtimeFolder;
    }

    ::setenv ("XDG_RUNTIME_DIR", previous.toRawUTF8(), 1);
}
} // namespace
} // namespace orbantis::platform
