/*
 * Switches on locking in FFTW's single-precision planner, once per process; concurrent first
 * callers wait until it is done.
 */
#include "app/core/FftwThreads.h"

#include <fftw3.h>

#include <mutex>

namespace orbantis
{
void makeFftwPlannerThreadSafe()
{
    static std::once_flag once;
    std::call_once (once, [] { fftwf_make_planner_thread_safe(); });
}
} // namespace orbantis
