#include "platform/FreedMemory.h"

#include <malloc.h>

namespace orbantis::platform
{
void FreedMemory::returnToSystem() noexcept
{
    ::malloc_trim (0);
}
} // namespace orbantis::platform
