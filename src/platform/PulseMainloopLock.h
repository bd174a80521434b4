#pragma once

#include <pulse/thread-mainloop.h>

namespace orbantis::platform
{
// Holds a libpulse threaded mainloop's lock for a scope: the system-audio tap and the preview's
// playback stream take it around every call into their server connection from other threads.
class PulseMainloopLock
{
public:
    explicit PulseMainloopLock (pa_threaded_mainloop* loop) : mainloop (loop) { pa_threaded_mainloop_lock (mainloop); }
    ~PulseMainloopLock() { pa_threaded_mainloop_unlock (mainloop); }

    PulseMainloopLock (const PulseMainloopLock&) = delete;
    PulseMainloopLock& operator= (const PulseMainloopLock&) = delete;

private:
    pa_threaded_mainloop* mainloop;
};
} // namespace orbantis::platform
