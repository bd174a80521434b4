#include "platform/TerminationSignals.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>

#include <pthread.h>
#include <semaphore.h>
#include <unistd.h>

namespace orbantis::platform
{
namespace
{
// The framework's SIGINT handler, which has its message loop quit the application.
struct sigaction frameworkInterruptAction {};

// Posted by the signal handler (sem_post is safe there): the watchdog wakes.
sem_t signalArrived;
std::atomic<int> firstSignal { 0 };

// Never destroyed: the watchdog may still wait on them while the process's static objects go.
struct QuitState
{
    std::mutex mutex;
    std::condition_variable condition;
    bool begun = false;
};

QuitState& quitState()
{
    static auto* state = new QuitState();
    return *state;
}

extern "C" void askToQuit (int signal)
{
    frameworkInterruptAction.sa_handler (SIGINT);

    auto expected = 0;

    if (firstSignal.compare_exchange_strong (expected, signal))
        ::sem_post (&signalArrived);
}

void writeToStandardError (const std::string& text)
{
    // A plain write: the stuck message thread may hold the stream's lock.
    [[maybe_unused]] const auto written = ::write (STDERR_FILENO, text.data(), text.size());
}

[[noreturn]] void endAsTheSignalEndsIt (int signal, const char* what, int milliseconds)
{
    writeToStandardError (std::string ("ORBANTIS: SIG") + ::sigabbrev_np (signal) + ": " + what + " within "
                          + std::to_string (milliseconds / 1000) + " s; ending now\n");

    struct sigaction byDefault {};
    byDefault.sa_handler = SIG_DFL;
    sigemptyset (&byDefault.sa_mask);
    ::sigaction (signal, &byDefault, nullptr);

    sigset_t only {};
    sigemptyset (&only);
    sigaddset (&only, signal);
    ::pthread_sigmask (SIG_UNBLOCK, &only, nullptr);
    ::raise (signal);
    ::_exit (128 + signal);
}

void watch()
{
    while (::sem_wait (&signalArrived) != 0)
    {
    }

    const auto signal = firstSignal.load();
    auto& state = quitState();
    std::unique_lock<std::mutex> lock (state.mutex);

    if (! state.condition.wait_for (lock, std::chrono::milliseconds (TerminationSignals::kAnswerMilliseconds),
                                    [&state] { return state.begun; }))
        endAsTheSignalEndsIt (signal, "the message thread did not answer", TerminationSignals::kAnswerMilliseconds);

    // The orderly quit ends the process before this wait does, unless it is stuck too.
    state.condition.wait_for (lock, std::chrono::milliseconds (TerminationSignals::kOrderlyQuitMilliseconds),
                              [] { return false; });
    endAsTheSignalEndsIt (signal, "the quit did not end", TerminationSignals::kOrderlyQuitMilliseconds);
}
} // namespace

bool TerminationSignals::install()
{
    struct sigaction current {};

    if (::sigaction (SIGINT, nullptr, &current) != 0 || (current.sa_flags & SA_SIGINFO) != 0
        || current.sa_handler == SIG_DFL || current.sa_handler == SIG_IGN || current.sa_handler == askToQuit)
        return false;

    if (::sem_init (&signalArrived, 0, 0) != 0)
        return false;

    frameworkInterruptAction = current;
    quitState();
    std::thread (watch).detach();

    struct sigaction quit {};
    quit.sa_handler = askToQuit;
    sigemptyset (&quit.sa_mask);

    for (const auto signal : { SIGTERM, SIGHUP, SIGINT })
    {
        struct sigaction previous {};

        if (::sigaction (signal, nullptr, &previous) == 0 && previous.sa_handler != SIG_IGN)
            ::sigaction (signal, &quit, nullptr);
    }

    return true;
}

void TerminationSignals::quitBegan() noexcept
{
    auto& state = quitState();
    {
        const std::lock_guard<std::mutex> lock (state.mutex);
        state.begun = true;
    }

    state.condition.notify_all();
}
} // namespace orbantis::platform
