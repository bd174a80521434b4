#pragma once

namespace orbantis::platform
{
// Keeps the memory the heap holds after it was freed from growing with each thread that comes
// and goes, and gives it back to the system.
//
// The C library's heap keeps one arena for each thread that allocates at the same time, up to
// eight a core, and hands an arena whose thread has ended to the next new thread. Memory freed
// into an arena stays resident, and arenas are seldom trimmed. Plug-in editors start threads of
// their own (the software OpenGL renderer of x42's editors starts one per core), so the worker
// of the next project open lands in yet another arena, and the process grows by what one open
// reads (about 11 MB with x42's limiter) each time, although the bytes in use stay the same.
//
// Linux form: mallopt(M_ARENA_MAX) and malloc_trim(3).
class FreedMemory
{
public:
    // Holds the heap to a few arenas that all threads share. Call once, at the start of main,
    // before other threads run.
    static void shareFewArenas() noexcept;

    // Releases the free pages of every arena. The workbench calls it after the steps that drop
    // what a worker made: a project open, a render, an editor closed. Message thread or any
    // other; it takes each arena's lock in turn.
    static void returnToSystem() noexcept;
};
} // namespace orbantis::platform
