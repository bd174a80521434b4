#pragma once

#include <fstream>
#include <string>

#include <sys/resource.h>

namespace orbantis::test
{
// Limits the address space of this process (RLIMIT_AS) to what it uses now plus a little, so
// that a new thread, whose stack alone takes megabytes, cannot be started, as on a machine
// out of memory or threads. Small allocations still succeed. Restores the limit when destroyed.
// Not for sanitizer builds, which reserve far more address space than they use.
class ScopedAddressSpaceLimit
{
public:
    static constexpr rlim_t kHeadroomBytes = 4u << 20;

    ScopedAddressSpaceLimit()
    {
        ::getrlimit (RLIMIT_AS, &previous);
        auto limited = previous;
        limited.rlim_cur = currentAddressSpaceBytes() + kHeadroomBytes;
        ::setrlimit (RLIMIT_AS, &limited);
    }

    ~ScopedAddressSpaceLimit() { ::setrlimit (RLIMIT_AS, &previous); }

    ScopedAddressSpaceLimit (const ScopedAddressSpaceLimit&) = delete;
    ScopedAddressSpaceLimit& operator= (const ScopedAddressSpaceLimit&) = delete;

private:
    static rlim_t currentAddressSpaceBytes()
    {
        std::ifstream status ("/proc/self/status");
        std::string line;

        while (std::getline (status, line))
            if (line.rfind ("VmSize:", 0) == 0)
                return static_cast<rlim_t> (std::stoull (line.substr (7))) * 1024u;

        return RLIM_INFINITY - kHeadroomBytes;
    }

    rlimit previous {};
};
} // namespace orbantis::test
