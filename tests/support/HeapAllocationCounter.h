#pragma once

namespace orbantis::test
{
// Counts the heap allocations made on the calling thread while it is alive: every malloc,
// calloc, realloc and aligned allocation, which operator new and the framework's heap blocks
// both reach. The counting replaces the C library's allocation functions in the test executable,
// which a sanitizer's runtime already does; there `isAvailable` is false and nothing is counted.
class HeapAllocationCounter
{
public:
    HeapAllocationCounter() noexcept;
    ~HeapAllocationCounter();

    long getCount() const noexcept;

    static bool isAvailable() noexcept;

    HeapAllocationCounter (const HeapAllocationCounter&) = delete;
    HeapAllocationCounter& operator= (const HeapAllocationCounter&) = delete;

private:
    long startCount;
};
} // namespace orbantis::test
