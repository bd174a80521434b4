#pragma once

#include <juce_core/juce_core.h>

#include <atomic>
#include <list>
#include <thread>

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace orbantis::test
{
// A Unix-socket relay that holds the first connection made through it until the test releases
// it, and only then connects it to the real server: a sound server that is slow to answer that
// client, so that its start stays in progress for as long as a test acts on it, however slow the
// machine. Later connections (a device opened meanwhile) go straight through. Bytes are relayed both ways; ancillary data (credentials,
// passed descriptors) is not, which a PulseAudio server with anonymous access does not need.
class DelayingSocketProxy
{
public:
    // Listens at socketFile and connects each client to upstreamPath, the first once release()
    // is called.
    DelayingSocketProxy (const juce::File& socketFile, const juce::String& upstreamPath)
        : listenPath (socketFile.getFullPathName()), upstream (upstreamPath)
    {
        listener = ::socket (AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        const auto address = makeAddress (listenPath);

        if (listener < 0 || ::bind (listener, (const sockaddr*) &address, sizeof (address)) != 0
            || ::listen (listener, 8) != 0)
            return;

        acceptor = std::thread ([this] { acceptLoop(); });
    }

    ~DelayingSocketProxy()
    {
        done.store (true);

        if (acceptor.joinable())
            acceptor.join();

        for (auto& relay : relays)
            relay.join();

        if (listener >= 0)
            ::close (listener);

        ::unlink (listenPath.toRawUTF8());
    }

    // Lets the held connection through to the server.
    void release() { released.store (true); }

    bool isListening() const { return acceptor.joinable(); }
    int getConnectionsAccepted() const { return connectionsAccepted.load(); }
    juce::String getAddress() const { return "unix:" + listenPath; }

private:
    static sockaddr_un makeAddress (const juce::String& path)
    {
        sockaddr_un address {};
        address.sun_family = AF_UNIX;
        path.copyToUTF8 (address.sun_path, sizeof (address.sun_path));
        return address;
    }

    // Waits up to 20 ms for fd to become readable; false on time-out.
    static bool waitReadable (int fd)
    {
        pollfd entry { fd, POLLIN, 0 };
        return ::poll (&entry, 1, 20) > 0;
    }

    void acceptLoop()
    {
        while (! done.load())
        {
            if (! waitReadable (listener))
                continue;

            const int client = ::accept4 (listener, nullptr, nullptr, SOCK_CLOEXEC);

            if (client >= 0)
            {
                const bool first = ++connectionsAccepted == 1;
                relays.emplace_back ([this, client, first] { relay (client, first); });
            }
        }
    }

    void relay (int client, bool held)
    {
        while (held && ! released.load() && ! done.load())
            std::this_thread::sleep_for (std::chrono::milliseconds (10));

        const int server = ::socket (AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        const auto address = makeAddress (upstream);

        if (server >= 0 && ::connect (server, (const sockaddr*) &address, sizeof (address)) == 0)
        {
            char buffer[65536];

            while (! done.load())
            {
                pollfd entries[2] = { { client, POLLIN, 0 }, { server, POLLIN, 0 } };

                if (::poll (entries, 2, 20) <= 0)
                    continue;

                if (! forward (entries[0], client, server, buffer, sizeof (buffer))
                    || ! forward (entries[1], server, client, buffer, sizeof (buffer)))
                    break;
            }
        }

        if (server >= 0)
            ::close (server);

        ::close (client);
    }

    // Moves what `from` has to `to`; false once either side has gone.
    static bool forward (const pollfd& entry, int from, int to, char* buffer, size_t size)
    {
        if ((entry.revents & (POLLIN | POLLHUP | POLLERR)) == 0)
            return true;

        const auto received = ::recv (from, buffer, size, 0);

        if (received <= 0)
            return false;

        for (ssize_t sent = 0; sent < received;)
        {
            const auto n = ::send (to, buffer + sent, (size_t) (received - sent), MSG_NOSIGNAL);

            if (n <= 0)
                return false;

            sent += n;
        }

        return true;
    }

    juce::String listenPath, upstream;
    int listener = -1;
    std::atomic<bool> done { false }, released { false };
    std::atomic<int> connectionsAccepted { 0 };
    std::thread acceptor;
    std::list<std::thread> relays; // written by the acceptor only, joined after it
};
} // namespace orbantis::test
