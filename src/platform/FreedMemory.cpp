#include "platform/FreedMemory.h"

#include <malloc.h>

namespace orbantis::platform
{
namespace
{
// Measured with x42's limiter, whose editor starts eight renderer threads: 2 and 4 arenas
// hold a session of project opens and editors flat; the C library's default (64 on eight
// cores) grows by one arena a round.
constexpr int kArenas = 4;
} // namespace

void FreedMemory::shareFewArenas() noexcept
{
    ::mallopt (M_ARENA_MAX, kArenas);
}

void FreedMemory::returnToSystem() noexcept
{
    ::malloc_trim (0);
}
} // namespace orbantis::platform
