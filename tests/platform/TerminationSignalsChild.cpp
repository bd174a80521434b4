// A program for TerminationSignalsTest: a framework application with the stop signals
// installed as the desktop application installs them. With "stuck", its first message never
// returns, as a plug-in call that hangs; otherwise its loop runs until a signal quits it. It
// prints "stuck" or "waiting" once its message thread is there, and "quit" as it shuts down.
#include "platform/TerminationSignals.h"

#include <juce_events/juce_events.h>

#include <cstdio>

#include <unistd.h>

namespace
{
class TerminationSignalsChild : public juce::JUCEApplicationBase
{
public:
    const juce::String getApplicationName() override { return "TerminationSignalsChild"; }
    const juce::String getApplicationVersion() override { return "1"; }
    bool moreThanOneInstanceAllowed() override { return true; }
    void anotherInstanceStarted (const juce::String&) override {}
    void suspended() override {}
    void resumed() override {}
    void systemRequestedQuit() override { quit(); }
    void unhandledException (const std::exception*, const juce::String&, int) override {}

    void initialise (const juce::String& commandLine) override
    {
        if (! orbantis::platform::TerminationSignals::install())
        {
            setApplicationReturnValue (2);
            quit();
            return;
        }

        const auto stuck = commandLine.trim() == "stuck";

        juce::MessageManager::callAsync ([stuck]
        {
            std::puts (stuck ? "stuck" : "waiting");
            std::fflush (stdout);

            while (stuck)
                ::pause();
        });
    }

    void shutdown() override
    {
        orbantis::platform::TerminationSignals::quitBegan();
        std::puts ("quit");
        std::fflush (stdout);
    }
};
} // namespace

START_JUCE_APPLICATION (TerminationSignalsChild)
