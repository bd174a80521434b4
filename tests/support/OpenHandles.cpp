/*
 * Lists this process's descriptors from /proc, keeps the inodes of those that are sockets, and
 * looks each up in a netlink dump of the system's Unix sockets. A socket counts as an X connection
 * when its peer carries an X server's socket name. The two sources are read one after the other,
 * so the result is no atomic snapshot.
 */
#include "support/OpenHandles.h"

#include <array>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <system_error>

#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <linux/sock_diag.h>
#include <linux/unix_diag.h>
#include <sys/socket.h>
#include <unistd.h>

namespace orbantis::test
{
namespace
{
struct UnixSocket
{
    std::string name;
    // Stays 0 when the kernel reports no peer, as for a listening or unconnected socket.
    std::uint32_t peer = 0;
};

// Every Unix socket of the system by inode, with its bound name and its peer's inode; false
// when the kernel's table cannot be read.
bool readUnixSockets (std::map<std::uint32_t, UnixSocket>& sockets)
{
    const auto fd = ::socket (AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_SOCK_DIAG);

    if (fd < 0)
        return false;

    struct
    {
        nlmsghdr header;
        unix_diag_req request;
    } message {};

    message.header.nlmsg_len = sizeof (message);
    message.header.nlmsg_type = SOCK_DIAG_BY_FAMILY;
    message.header.nlmsg_flags = NLM_F_REQUEST | NLM_F_DUMP;
    message.request.sdiag_family = AF_UNIX;
    // One bit per socket state, all set, so that no state is filtered out.
    message.request.udiag_states = ~0u;
    message.request.udiag_show = UDIAG_SHOW_NAME | UDIAG_SHOW_PEER;

    sockaddr_nl kernel {};
    kernel.nl_family = AF_NETLINK;
    bool complete = ::sendto (fd, &message, sizeof (message), 0, reinterpret_cast<sockaddr*> (&kernel), sizeof (kernel)) == (ssize_t) sizeof (message);
    bool done = ! complete;
    alignas (nlmsghdr) std::array<char, 32768> buffer {};

    // The dump may span several datagrams, each holding several messages; only a done or error
    // message ends it normally. A failed or empty receive leaves the table incomplete, which the
    // caller must not count from.
    while (! done)
    {
        const auto received = ::recv (fd, buffer.data(), buffer.size(), 0);

        if (received < 0 && errno == EINTR)
            continue;

        if (received <= 0)
        {
            complete = false;
            break;
        }

        auto remaining = (int) received;

        for (auto* header = reinterpret_cast<nlmsghdr*> (buffer.data()); NLMSG_OK (header, remaining); header = NLMSG_NEXT (header, remaining))
        {
            if (header->nlmsg_type == NLMSG_DONE || header->nlmsg_type == NLMSG_ERROR)
            {
                complete = header->nlmsg_type == NLMSG_DONE;
                done = true;
                break;
            }

            const auto* diag = static_cast<const unix_diag_msg*> (NLMSG_DATA (header));
            auto& socket = sockets[diag->udiag_ino];
            // What remains after the netlink header and the fixed part is attributes: with 16
            // bytes for each, a 60-byte message leaves 28.
            auto attributesLength = (int) (header->nlmsg_len - NLMSG_LENGTH (sizeof (*diag)));

            for (auto* attribute = reinterpret_cast<const rtattr*> (diag + 1); RTA_OK (attribute, attributesLength); attribute = RTA_NEXT (attribute, attributesLength))
            {
                const auto* data = static_cast<const char*> (RTA_DATA (attribute));
                const auto length = (std::size_t) RTA_PAYLOAD (attribute);

                if (attribute->rta_type == UNIX_DIAG_NAME)
                    socket.name.assign (data, length); // an abstract name starts with a zero byte
                else if (attribute->rta_type == UNIX_DIAG_PEER && length >= sizeof (std::uint32_t))
                    std::memcpy (&socket.peer, data, sizeof (std::uint32_t));
            }
        }
    }

    ::close (fd);
    return complete;
}

bool isXServerSocketName (const std::string& name)
{
    // A search rather than a prefix test, since an abstract name has a zero byte before its path.
    return name.find ("/.X11-unix/X") != std::string::npos;
}
} // namespace

OpenHandles OpenHandles::ofThisProcess()
{
    OpenHandles handles;
    std::map<int, std::uint32_t> socketInodes;
    std::error_code error;

    for (const auto& entry : std::filesystem::directory_iterator ("/proc/self/fd", error))
    {
        const auto fd = std::atoi (entry.path().filename().c_str());
        // A descriptor may be closed between the listing and this read; its link then fails to
        // resolve and it is skipped.
        const auto target = std::filesystem::read_symlink (entry.path(), error);

        if (error)
            continue;

        const auto text = target.string();

        if (text == "/proc/" + std::to_string (::getpid()) + "/fd")
            continue; // the listing's own descriptor

        handles.fileDescriptors.insert (fd);

        // The number starts after the 8 characters of the prefix and parsing stops at the bracket:
        // "socket:[48213]" gives 48213.
        if (text.rfind ("socket:[", 0) == 0)
            socketInodes[fd] = (std::uint32_t) std::strtoul (text.c_str() + 8, nullptr, 10);
    }

    // Read only after the descriptors are listed, so the netlink socket opened for it is not among
    // them.
    std::map<std::uint32_t, UnixSocket> sockets;

    if (! readUnixSockets (sockets))
    {
        handles.xServerConnections = -1;
        return handles;
    }

    for (const auto& [fd, inode] : socketInodes)
    {
        const auto own = sockets.find (inode);

        if (own == sockets.end() || own->second.peer == 0)
            continue;

        // The server's accepted end carries the name of the listening socket, so the client's own
        // end, usually unnamed, is recognised through its peer.
        const auto peer = sockets.find (own->second.peer);

        if (peer != sockets.end() && isXServerSocketName (peer->second.name))
            ++handles.xServerConnections;
    }

    return handles;
}
} // namespace orbantis::test
