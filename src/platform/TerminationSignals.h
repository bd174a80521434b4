#pragma once

namespace orbantis::platform
{
// SIGTERM (a logout, a kill, a service manager), SIGHUP (the terminal closed) and SIGINT end
// the application whatever its message thread does.
//
// Each of them asks the message loop to quit as the framework's SIGINT handler does (it sets
// the flag that the framework's message loop reads), so that the orderly quit leaves nothing
// behind. A message thread stuck in a call (a plug-in that never returns) never reads that
// flag, so the first signal also wakes a watchdog thread: when the message thread has not
// begun its quit within kAnswerMilliseconds, or the quit it began has not ended the process
// within kOrderlyQuitMilliseconds more, the watchdog ends the process as the signal ends it.
// Its children end with it (they end with their parent), and the next start removes the
// temporary folders it left.
//
// Installed by the desktop application; a batch job answers the signals itself.
class TerminationSignals
{
public:
    // Installs the handlers over the framework's SIGINT handler, which the message manager
    // installed; false, nothing changed, when there is none. A signal this process ignores
    // stays ignored (SIGTERM and SIGHUP; the framework took SIGINT over already). Message
    // thread, once.
    static bool install();

    // The message thread tells that its loop has ended and its orderly quit begins.
    static void quitBegan() noexcept;

    static constexpr int kAnswerMilliseconds = 5000;
    static constexpr int kOrderlyQuitMilliseconds = 30000;
};
} // namespace orbantis::platform
