#pragma once

#include "support/DispatchMessages.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace orbantis::test
{
// The framework's alert box with the title, if one is showing.
inline juce::AlertWindow* findAlert (const juce::String& title)
{
    for (int i = 0; i < juce::TopLevelWindow::getNumTopLevelWindows(); ++i)
        if (auto* alert = dynamic_cast<juce::AlertWindow*> (juce::TopLevelWindow::getTopLevelWindow (i)))
            if (alert->getName() == title)
                return alert;

    return nullptr;
}

// The alert box with the title once it shows (messages are dispatched meanwhile); null when
// none came in time.
inline juce::AlertWindow* waitForAlert (const juce::String& title, int timeoutMilliseconds = kGenerousWaitMilliseconds)
{
    dispatchMessagesUntil ([&] { return findAlert (title) != nullptr; }, timeoutMilliseconds);
    return findAlert (title);
}

// The box's message: the framework describes an alert as its title, ". " and its message.
inline juce::String alertMessage (const juce::AlertWindow& alert)
{
    return alert.getDescription().fromFirstOccurrenceOf (alert.getName() + ". ", false, false);
}

// Presses the button as the user would and waits until the box has gone and its callback
// has run. False when no such box showed or it did not close.
inline bool answerAlert (const juce::String& title, const juce::String& button, int timeoutMilliseconds = kGenerousWaitMilliseconds)
{
    auto* alert = waitForAlert (title);

    if (alert == nullptr)
        return false;

    alert->triggerButtonClick (button);
    return dispatchMessagesUntil ([&] { return findAlert (title) == nullptr; }, timeoutMilliseconds);
}
} // namespace orbantis::test
