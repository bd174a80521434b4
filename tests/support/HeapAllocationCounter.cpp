/*
 * Replaces the C allocation functions with forwarders that add to a per-thread running total while
 * at least one counter lives on that thread. A counter remembers the total at its construction and
 * reports the difference since then. Under the address or thread sanitizer the replacements are
 * left out and the total stays at zero.
 */
#include "support/HeapAllocationCounter.h"

#include <cerrno>
#include <cstddef>

namespace
{
thread_local int countingDepth = 0;
thread_local long allocationCount = 0;

// Runs inside malloc itself, so nothing here may allocate: that would re-enter it without end.
[[maybe_unused]] void noteAllocation() noexcept
{
    if (countingDepth > 0)
        ++allocationCount;
}
} // namespace

#if defined(__SANITIZE_THREAD__) || defined(__SANITIZE_ADDRESS__)
constexpr bool countingAvailable = false;
#else
constexpr bool countingAvailable = true;

// glibc's own entry points, which the replacements below forward to.
extern "C" void* __libc_malloc (std::size_t);
extern "C" void* __libc_calloc (std::size_t, std::size_t);
extern "C" void* __libc_realloc (void*, std::size_t);
extern "C" void* __libc_memalign (std::size_t, std::size_t);

extern "C" void* malloc (std::size_t size)
{
    noteAllocation();
    return __libc_malloc (size);
}

extern "C" void* calloc (std::size_t count, std::size_t size)
{
    noteAllocation();
    return __libc_calloc (count, size);
}

extern "C" void* realloc (void* block, std::size_t size)
{
    noteAllocation();
    return __libc_realloc (block, size);
}

extern "C" void* memalign (std::size_t alignment, std::size_t size)
{
    noteAllocation();
    return __libc_memalign (alignment, size);
}

extern "C" void* aligned_alloc (std::size_t alignment, std::size_t size)
{
    noteAllocation();
    return __libc_memalign (alignment, size);
}

extern "C" int posix_memalign (void** result, std::size_t alignment, std::size_t size)
{
    noteAllocation();

    if (void* block = __libc_memalign (alignment, size))
    {
        *result = block;
        return 0;
    }

    return ENOMEM;
}
#endif

namespace orbantis::test
{
// Nested counters share the total: if the outer starts at 0 and the inner at 3, two more
// allocations give 2 for the inner and 5 for the outer.
HeapAllocationCounter::HeapAllocationCounter() noexcept : startCount (allocationCount)
{
    ++countingDepth;
}

HeapAllocationCounter::~HeapAllocationCounter()
{
    --countingDepth;
}

long HeapAllocationCounter::getCount() const noexcept
{
    return allocationCount - startCount;
}

bool HeapAllocationCounter::isAvailable() noexcept
{
    return countingAvailable;
}
} // namespace orbantis::test
