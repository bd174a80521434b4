#pragma once

#include "support/DesktopXServer.h"
#include "support/DispatchMessages.h"

#include <X11/Xlib.h>

#include <atomic>
#include <csignal>
#include <thread>

namespace orbantis::test
{
// Holds the private desktop's window manager (openbox) still while it lives, by its pid: what the
// program asks of the X server meanwhile waits for it, as on a machine where the window manager
// is slow. A manager stopped while it holds the server to itself (a server grab) would stop every
// other program's requests with it, this one's too: it is let go and held again until the server
// answers others while it stands.
class HeldWindowManager
{
public:
    HeldWindowManager()
        : pid (desktopXServerFile ("openbox.pid").loadFileAsString().trim().getIntValue())
    {
        for (int attempt = 0; pid > 0 && attempt < 50 && ! held; ++attempt)
        {
            ::kill (pid, SIGSTOP);
            std::atomic<bool> answered { false };
            std::thread asker ([&answered]
            {
                if (auto* display = XOpenDisplay (nullptr))
                {
                    XSync (display, False);
                    XCloseDisplay (display);
                }

                answered = true;
            });

            // A fail-safe bound on the wait for an answer, not a measure of anything.
            held = waitUntil ([&answered] { return answered.load(); }, 2000);

            if (! held)
                ::kill (pid, SIGCONT);

            asker.join();
        }
    }

    ~HeldWindowManager()
    {
        if (held)
            ::kill (pid, SIGCONT);
    }

    HeldWindowManager (const HeldWindowManager&) = delete;
    HeldWindowManager& operator= (const HeldWindowManager&) = delete;

    bool isHeld() const { return held; }

private:
    const pid_t pid;
    bool held = false;
};

// Takes the place a new window asked for out of its size hints: a window manager that takes the
// window only now puts it where it likes (openbox: at the screen's top-left corner, over the
// workbench's toolbar, where its tool windows and plug-in editors were seen to open now and then).
// Whether the hints could be read and written.
bool dropAskedPlace (const juce::Component& window);
} // namespace orbantis::test
