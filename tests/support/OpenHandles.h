#pragma once

#include <set>

namespace orbantis::test
{
// What this process holds open, as the kernel sees it: its file descriptors, and how many of
// them are connections to an X server (Unix sockets whose other end is a socket an X server
// listens on, /tmp/.X11-unix/X<n> or its abstract twin). Each X connection takes one of the
// server's client slots until it is closed.
struct OpenHandles
{
    std::set<int> fileDescriptors;
    int xServerConnections = 0;

    // Reads /proc/self/fd and the kernel's table of Unix sockets (sock_diag); xServerConnections
    // is -1 when that table cannot be read.
    static OpenHandles ofThisProcess();
};
} // namespace orbantis::test
