#pragma once

#include <juce_core/juce_core.h>

#include <chrono>
#include <functional>
#include <future>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace orbantis::test
{
// Makes a FIFO (mkfifo) at the path.
inline bool makeFifo (const juce::File& file)
{
    return ::mkfifo (file.getFullPathName().toRawUTF8(), 0600) == 0;
}

// Runs the call on this thread (jobs and plug-in hosts need the message thread) while a
// watchdog waits timeoutSeconds. A call that is still blocked on the FIFO then (a reader
// waiting for a writer that never comes) is released by opening and closing the FIFO's writing
// end, so that a fault makes the test fail, never hang. True when the call ended without
// being released. A call that is only slow (a job that loads a large plug-in bundle on a busy
// machine) holds no reader on the FIFO: it is waited for, as the FIFO's writing end opens only
// while a reader has the FIFO open.
inline bool finishesWithoutFifoRelease (const juce::File& fifo, const std::function<void()>& call, int timeoutSeconds = 120)
{
    std::promise<void> done;
    auto finished = done.get_future();
    bool released = false;

    std::thread watchdog ([&]
    {
        if (finished.wait_for (std::chrono::seconds (timeoutSeconds)) == std::future_status::ready)
            return;

        // A writer that opens and closes gives a blocked reader its end of file.
        while (finished.wait_for (std::chrono::milliseconds (100)) != std::future_status::ready)
        {
            const auto fd = ::open (fifo.getFullPathName().toRawUTF8(), O_WRONLY | O_NONBLOCK);

            if (fd >= 0)
            {
                struct stat opened {};
                released = released || (::fstat (fd, &opened) == 0 && S_ISFIFO (opened.st_mode));
                ::close (fd);
            }
        }
    });

    call();
    done.set_value();
    watchdog.join();
    return ! released;
}
} // namespace orbantis::test
