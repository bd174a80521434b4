/*
 * Carries a launch from forward() in one process to a Listener in another over a Unix-domain
 * stream socket, with one acknowledgement byte as the answer. startListening() prepares the
 * folder, takes the lock and binds the socket, in that order, then moves lock and socket into a
 * Listener. The Listener's own thread polls, serves one connection at a time and posts what it
 * decoded to the message thread, which alone touches the channel's callback. Both sides use the
 * same folder check, peer check, timeouts and send and receive loops.
 */
#include "platform/SingleInstanceChannel.h"

#include "platform/CrossProcessLock.h"

#include <juce_events/juce_events.h>

#include <cerrno>
#include <cstring>
#include <thread>

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace orbantis::platform
{
namespace
{
constexpr const char* kSocketFileName = "instance.socket";
constexpr const char* kLockFileName = "instance.lock";
// Both the start of an error text and the mark by which isHeldByAnotherListener() recognises it,
// so startListening() must put it first in the text.
constexpr const char* kHeldByAnotherListener = "Another instance is already listening on ";
constexpr char kMagic[4] = { 'O', 'R', 'B', 'L' };
constexpr char kAcknowledgement = 'A';
// The largest payload receiveLaunch() accepts, 1,048,576 bytes; the 8 header bytes are not
// counted.
constexpr uint32_t kMaximumPayloadBytes = 1u << 20;
constexpr int kPeerTimeoutMilliseconds = 2000;
constexpr int kListenBacklog = 8;

juce::String describeErrno (const juce::String& what)
{
    return what + ": " + juce::String (std::strerror (errno));
}

// A file descriptor that closes itself.
class FileDescriptor
{
public:
    FileDescriptor() = default;
    explicit FileDescriptor (int fdToOwn) noexcept : fd (fdToOwn) {}
    FileDescriptor (FileDescriptor&& other) noexcept : fd (std::exchange (other.fd, -1)) {}
    // The other descriptor is emptied before reset() runs, so assigning an object to itself closes
    // nothing and keeps its descriptor.
    FileDescriptor& operator= (FileDescriptor&& other) noexcept
    {
        reset (std::exchange (other.fd, -1));
        return *this;
    }
    ~FileDescriptor() { reset(); }

    // Closes the descriptor held so far, then owns the new one. It must not be given the number it
    // already holds: that would be closed and then kept.
    void reset (int newFd = -1) noexcept
    {
        if (fd >= 0)
            ::close (fd);
        fd = newFd;
    }

    int get() const noexcept { return fd; }
    bool isValid() const noexcept { return fd >= 0; }

private:
    int fd = -1;
};

// The folder must be a real folder (not a link) of this user that nobody else may enter.
bool checkPrivateFolder (const juce::File& folder, juce::String& error)
{
    struct stat info {};

    if (::lstat (folder.getFullPathName().toRawUTF8(), &info) != 0)
    {
        error = describeErrno ("Instance folder cannot be read " + folder.getFullPathName());
        return false;
    }

    // The mask 077 covers every group and other bit: 0700 leaves 0 and passes, 0750 leaves 050 and
    // is refused. As lstat does not follow links, a link fails S_ISDIR even when it points to a
    // good folder.
    if (! S_ISDIR (info.st_mode) || info.st_uid != ::geteuid() || (info.st_mode & 077) != 0)
    {
        error = "Instance folder is not private to this user: " + folder.getFullPathName();
        return false;
    }

    return true;
}

bool makePrivateFolder (const juce::File& folder, juce::String& error)
{
    // Only the last level is created, so the parent must exist. An existing name is no error here,
    // since the check below decides whether it is a usable folder or something else, such as a
    // file or a link.
    if (::mkdir (folder.getFullPathName().toRawUTF8(), 0700) != 0 && errno != EEXIST)
    {
        error = describeErrno ("Instance folder cannot be created " + folder.getFullPathName());
        return false;
    }

    return checkPrivateFolder (folder, error);
}

bool makeAddress (const juce::File& socketFile, sockaddr_un& address, juce::String& error)
{
    const auto path = socketFile.getFullPathName();
    const auto bytes = std::strlen (path.toRawUTF8());

    // One byte must stay free for the terminating NUL: with the 108 bytes Linux gives sun_path, a
    // path of 107 bytes fits and one of 108 is refused rather than cut short. The zeroed address
    // supplies the NUL.
    if (bytes >= sizeof (address.sun_path))
    {
        error = "Instance socket path is too long: " + path;
        return false;
    }

    address = {};
    address.sun_family = AF_UNIX;
    std::memcpy (address.sun_path, path.toRawUTF8(), bytes);
    return true;
}

// The kernel supplies these credentials, not the peer's message. A failed query counts as another
// user.
bool peerIsThisUser (int socketFd)
{
    ucred credentials {};
    socklen_t size = sizeof (credentials);

    return ::getsockopt (socketFd, SOL_SOCKET, SO_PEERCRED, &credentials, &size) == 0
           && credentials.uid == ::geteuid();
}

// The limit applies to each single send or recv, not to the whole exchange. One that runs out
// returns an error other than EINTR, which ends sendAll() or receiveAll() with false. 2000 ms
// becomes 2 s and 0 µs.
void setPeerTimeouts (int socketFd)
{
    timeval timeout {};
    timeout.tv_sec = kPeerTimeoutMilliseconds / 1000;
    timeout.tv_usec = (kPeerTimeoutMilliseconds % 1000) * 1000;
    ::setsockopt (socketFd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof (timeout));
    ::setsockopt (socketFd, SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof (timeout));
}

bool sendAll (int socketFd, const void* data, size_t size)
{
    auto* bytes = static_cast<const char*> (data);

    while (size > 0)
    {
        // A stream socket may take only part of the data, hence the loop. MSG_NOSIGNAL turns a
        // peer that has closed into an error return; otherwise SIGPIPE would by default end the
        // process.
        const auto sent = ::send (socketFd, bytes, size, MSG_NOSIGNAL);

        if (sent < 0 && errno == EINTR)
            continue;

        if (sent <= 0)
            return false;

        bytes += sent;
        size -= (size_t) sent;
    }

    return true;
}

bool receiveAll (int socketFd, void* data, size_t size)
{
    auto* bytes = static_cast<char*> (data);

    while (size > 0)
    {
        const auto received = ::recv (socketFd, bytes, size, 0);

        if (received < 0 && errno == EINTR)
            continue;

        // Zero means that the peer closed before all the bytes came, so a partial message is never
        // reported as received.
        if (received <= 0)
            return false;

        bytes += received;
        size -= (size_t) received;
    }

    return true;
}

// Wire form: the magic, the payload's length (4 bytes, big-endian), then the payload:
// the working folder's path in UTF-8, one NUL, the command line in UTF-8.
juce::MemoryBlock encodeLaunch (const SingleInstanceChannel::Launch& launch)
{
    // For the folder /tmp and the command line --x the payload is 4 + 1 + 3 = 8 bytes and the
    // whole message 16. The NUL is written even when either text is empty, because the receiver
    // refuses a payload without it.
    juce::MemoryOutputStream payload;
    payload.write (launch.workingFolder.getFullPathName().toRawUTF8(),
                   std::strlen (launch.workingFolder.getFullPathName().toRawUTF8()));
    payload.writeByte (0);
    payload.write (launch.commandLine.toRawUTF8(), std::strlen (launch.commandLine.toRawUTF8()));

    juce::MemoryOutputStream message;
    message.write (kMagic, sizeof (kMagic));
    message.writeIntBigEndian ((int) payload.getDataSize());
    message.write (payload.getData(), payload.getDataSize());
    return message.getMemoryBlock();
}

bool receiveLaunch (int socketFd, SingleInstanceChannel::Launch& launch)
{
    char header[8] {};

    if (! receiveAll (socketFd, header, sizeof (header)) || std::memcmp (header, kMagic, sizeof (kMagic)) != 0)
        return false;

    // The length comes from the peer, so it is compared with the maximum before anything is
    // allocated from it.
    const auto size = (uint32_t) juce::ByteOrder::bigEndianInt (header + sizeof (kMagic));

    if (size > kMaximumPayloadBytes)
        return false;

    // The extra zeroed byte ends the text even if the payload holds no NUL, which keeps strlen
    // inside the block.
    juce::HeapBlock<char> payload (size + 1, true);

    if (! receiveAll (socketFd, payload.get(), size))
        return false;

    const auto folderLength = std::strlen (payload.get());

    // Without a NUL among the received bytes strlen gives exactly size, and an empty payload gives
    // 0 for size 0; both are refused. Past this point size - folderLength - 1 cannot wrap below
    // zero: with size 8 and folder length 4, the command line has 3 bytes.
    if (folderLength >= size)
        return false;

    const auto folderPath = juce::String::fromUTF8 (payload.get(), (int) folderLength);
    // A path that is not absolute becomes an empty File, so it is not resolved against this
    // process's own working folder.
    launch.workingFolder = juce::File::isAbsolutePath (folderPath) ? juce::File (folderPath) : juce::File();
    launch.commandLine = juce::String::fromUTF8 (payload.get() + folderLength + 1, (int) (size - folderLength - 1));
    return true;
}
} // namespace

//==============================================================================
class SingleInstanceChannel::Listener
{
public:
    Listener (SingleInstanceChannel& ownerToUse, CrossProcessLock lock, FileDescriptor socketToUse, juce::File socket)
        : lockFile (std::move (lock)), listeningSocket (std::move (socketToUse)), socketFile (std::move (socket)),
          delivery (std::make_shared<Delivery> (ownerToUse))
    {
        int fds[2] {};

        if (::pipe2 (fds, O_CLOEXEC) == 0)
        {
            wakeRead.reset (fds[0]);
            wakeWrite.reset (fds[1]);
        }

        // Started last, when the members that run() uses have been set up.
        thread = std::thread ([this] { run(); });
    }

    // The join waits for a connection that is being served. The socket file is removed while
    // lockFile still exists, as members are destroyed after this body; removed later, it could
    // already be the socket of the next listener.
    ~Listener()
    {
        const char wake = 0;
        [[maybe_unused]] const auto written = ::write (wakeWrite.get(), &wake, 1);
        thread.join();
        ::unlink (socketFile.getFullPathName().toRawUTF8());
    }

private:
    // Shared with the messages posted to the message thread, which may outlive the listener.
    struct Delivery
    {
        explicit Delivery (SingleInstanceChannel& ownerToUse) : owner (ownerToUse) {}
        SingleInstanceChannel& owner;
    };

    void run()
    {
        for (;;)
        {
            pollfd fds[2] = { { listeningSocket.get(), POLLIN, 0 }, { wakeRead.get(), POLLIN, 0 } };

            if (::poll (fds, 2, -1) < 0)
            {
                if (errno == EINTR)
                    continue;
                return;
            }

            // Looked at before the listening socket, so a stop wins over connections that are
            // still waiting.
            if (fds[1].revents != 0)
                return;

            if ((fds[0].revents & POLLIN) != 0)
                serveOneConnection();
        }
    }

    void serveOneConnection()
    {
        FileDescriptor connection (::accept4 (listeningSocket.get(), nullptr, nullptr, SOCK_CLOEXEC));

        if (! connection.isValid())
            return;

        if (! peerIsThisUser (connection.get()))
        {
            std::fprintf (stderr, "SingleInstanceChannel WARNING: refused a connection from another user\n");
            std::fflush (stderr);
            return;
        }

        setPeerTimeouts (connection.get());
        Launch launch;

        if (! receiveLaunch (connection.get(), launch))
            return;

        // The message holds only a weak pointer: once the listener is gone, a launch still in the
        // queue is dropped instead of reaching a channel that may no longer exist. The callback is
        // read on the message thread, when the message runs.
        juce::MessageManager::callAsync ([weakDelivery = std::weak_ptr<Delivery> (delivery), launch]
        {
            if (auto d = weakDelivery.lock(); d != nullptr && d->owner.onLaunchReceived != nullptr)
                d->owner.onLaunchReceived (launch);
        });

        // Sent after the launch is posted, without waiting for onLaunchReceived, so a slow
        // callback does not hold up the launching process.
        sendAll (connection.get(), &kAcknowledgement, 1);
    }

    // Declared first and so destroyed last, after the listening socket has been closed.
    CrossProcessLock lockFile;
    FileDescriptor listeningSocket, wakeRead, wakeWrite;
    juce::File socketFile;
    std::shared_ptr<Delivery> delivery;
    std::thread thread;
};

//==============================================================================
SingleInstanceChannel::SingleInstanceChannel (const juce::String& applicationName)
    : SingleInstanceChannel (applicationName, getDefaultFolder (applicationName))
{
}

SingleInstanceChannel::SingleInstanceChannel (const juce::String& applicationName, const juce::File& folderToUse)
    : name (applicationName), folder (folderToUse)
{
}

SingleInstanceChannel::~SingleInstanceChannel()
{
    stopListening();
}

juce::File SingleInstanceChannel::getDefaultFolder (const juce::String& applicationName)
{
    const auto runtimeFolder = juce::SystemStats::getEnvironmentVariable ("XDG_RUNTIME_DIR", {});

    // An unset or relative value falls through to the temporary folder. Users may share that one,
    // so the user id in the name keeps their folders apart.
    if (runtimeFolder.startsWithChar ('/'))
        return juce::File (runtimeFolder).getChildFile (applicationName);

    return juce::File::getSpecialLocation (juce::File::tempDirectory)
        .getChildFile (applicationName + "-" + juce::String ((juce::int64) ::geteuid()));
}

juce::File SingleInstanceChannel::getFolder() const
{
    return folder;
}

juce::File SingleInstanceChannel::getSocketFile() const
{
    return folder.getChildFile (kSocketFileName);
}

bool SingleInstanceChannel::isHeldByAnotherListener (const juce::String& error)
{
    return error.startsWith (kHeldByAnotherListener);
}

bool SingleInstanceChannel::isListening() const noexcept
{
    return listener != nullptr;
}

// Calling it again while listening succeeds and changes nothing. The lock comes before anything is
// done to the socket file, so a failed attempt leaves a running instance's socket in place.
bool SingleInstanceChannel::startListening (juce::String& error)
{
    if (listener != nullptr)
        return true;

    if (! makePrivateFolder (folder, error))
        return false;

    CrossProcessLock lock (folder.getChildFile (kLockFileName));
    juce::String lockError;

    switch (lock.tryEnter (lockError))
    {
        case CrossProcessLock::Result::taken:
            break;
        case CrossProcessLock::Result::heldElsewhere:
            error = kHeldByAnotherListener + folder.getFullPathName();
            return false;
        case CrossProcessLock::Result::failed:
            error = lockError;
            return false;
    }

    sockaddr_un address {};

    if (! makeAddress (getSocketFile(), address, error))
        return false;

    // Holding the lock, whatever socket is left belongs to an instance that has ended.
    ::unlink (address.sun_path);

    FileDescriptor socketFd (::socket (AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));

    // The steps run in this order and stop at the first failure. No connection is accepted before
    // listen, so the mode is already set by then. The error text is made before the unlink, which
    // could change errno.
    if (! socketFd.isValid()
        || ::bind (socketFd.get(), reinterpret_cast<const sockaddr*> (&address), sizeof (address)) != 0
        || ::chmod (address.sun_path, 0700) != 0
        || ::listen (socketFd.get(), kListenBacklog) != 0)
    {
        error = describeErrno ("Instance socket cannot listen on " + getSocketFile().getFullPathName());
        ::unlink (address.sun_path);
        return false;
    }

    listener = std::make_unique<Listener> (*this, std::move (lock), std::move (socketFd), getSocketFile());
    return true;
}

void SingleInstanceChannel::stopListening()
{
    listener.reset();
}

bool SingleInstanceChannel::forward (const Launch& launch, juce::String& error) const
{
    // Never hand a command line to a socket that another user could have placed.
    if (! checkPrivateFolder (folder, error))
        return false;

    sockaddr_un address {};

    if (! makeAddress (getSocketFile(), address, error))
        return false;

    FileDescriptor socketFd (::socket (AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));

    // Fails both when there is no socket file and when one was left behind with nobody listening
    // on it.
    if (! socketFd.isValid()
        || ::connect (socketFd.get(), reinterpret_cast<const sockaddr*> (&address), sizeof (address)) != 0)
    {
        error = describeErrno ("No running instance answers on " + getSocketFile().getFullPathName());
        return false;
    }

    // On the connecting side the credentials are those of the process that called listen, so this
    // checks the receiver before any of the command line is sent.
    if (! peerIsThisUser (socketFd.get()))
    {
        error = "The instance socket belongs to another user: " + getSocketFile().getFullPathName();
        return false;
    }

    setPeerTimeouts (socketFd.get());
    const auto message = encodeLaunch (launch);
    char reply = 0;

    // A false result does not prove that the launch was lost: the other side posts it before
    // replying, so a late or missing reply also ends here.
    if (! sendAll (socketFd.get(), message.getData(), message.getSize())
        || ! receiveAll (socketFd.get(), &reply, 1) || reply != kAcknowledgement)
    {
        error = "The running instance did not take the command line.";
        return false;
    }

    return true;
}
} // namespace orbantis::platform
