#pragma once

#include <sys/fsuid.h>
#include <unistd.h>

namespace orbantis::test
{
// While it lives, the file-permission checks of the calling thread act as the unprivileged
// user "nobody" when the process runs as root (CI does), so a folder without write permission
// refuses this thread as it would refuse an ordinary user. Only the filesystem user id of this
// thread changes; other threads keep theirs. A process that is not root is refused anyway.
class ScopedUnprivilegedFileAccess
{
public:
    ScopedUnprivilegedFileAccess()
    {
        if (::geteuid() == 0)
        {
            previous = ::setfsuid (kNobody);
            // setfsuid answers with the id before the call: asking again tells whether it took.
            refusesLikeUser = ::setfsuid (kNobody) == static_cast<int> (kNobody);
        }
    }

    ~ScopedUnprivilegedFileAccess()
    {
        if (::geteuid() == 0)
            ::setfsuid (static_cast<uid_t> (previous));
    }

    // Whether permission checks now apply to this thread.
    bool isEffective() const noexcept { return refusesLikeUser; }

    ScopedUnprivilegedFileAccess (const ScopedUnprivilegedFileAccess&) = delete;
    ScopedUnprivilegedFileAccess& operator= (const ScopedUnprivilegedFileAccess&) = delete;

private:
    static constexpr uid_t kNobody = 65534;
    int previous = 0;
    bool refusesLikeUser = true;
};
} // namespace orbantis::test
