#pragma once

namespace orbantis::platform
{
// Gives the memory that the heap still keeps after it was freed back to the system.
//
// The C library's heap keeps one arena for each thread that allocates at the same time and
// hands an arena whose thread has ended to the next new thread. Memory freed into an arena
// stays resident, and arenas are seldom trimmed. So whatever a worker allocated and another
// thread frees later (the audio and analysis a project open reads on its worker, dropped at
// the next open) stays in the worker's arena; and when plug-in editors start threads of their
// own (the software OpenGL renderer starts one per core), the next worker lands in another
// arena, and the process grows by what one open reads, each time, up to eight arenas a core.
// The workbench calls this after the steps that drop what a worker made: a project open, a
// render, an editor closed.
//
// Linux form: malloc_trim(3), which releases the free pages of every arena. Message thread or
// any other; it takes each arena's lock in turn.
class FreedMemory
{
public:
    static void returnToSystem() noexcept;
};
} // namespace orbantis::platform
