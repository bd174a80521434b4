#include "ui/ShownOnScreen.h"

#include <vector>

namespace orbantis
{
namespace
{
// Shorter than one frame of the views' 16 ms timers, so that each frame asks once per window.
constexpr juce::uint32 answerLifetimeMs = 8;
constexpr int hiddenIntervalMs = 250;

struct MinimisedAnswer
{
    const juce::ComponentPeer* peer;
    juce::uint32 askedAtMs;
    bool minimised;
};

bool isMinimisedNow (const juce::ComponentPeer& peer)
{
    static std::vector<MinimisedAnswer> answers;
    const auto now = juce::Time::getMillisecondCounter();

    for (auto& answer : answers)
    {
        if (answer.peer != &peer)
            continue;

        if (now - answer.askedAtMs >= answerLifetimeMs)
        {
            answer.minimised = peer.isMinimised();
            answer.askedAtMs = now;
        }

        return answer.minimised;
    }

    // Answers of windows no longer asked about are dropped, so that the list stays as short
    // as the number of windows that show views.
    std::erase_if (answers, [now] (const MinimisedAnswer& answer) { return now - answer.askedAtMs >= 1000; });
    answers.push_back ({ &peer, now, peer.isMinimised() });
    return answers.back().minimised;
}
} // namespace

bool isShownOnScreen (const juce::Component& component)
{
    const juce::Component* c = &component;

    for (;;)
    {
        if (! c->isVisible())
            return false;

        if (c->getParentComponent() == nullptr)
            break;

        c = c->getParentComponent();
    }

    const auto* peer = c->getPeer();
    return peer != nullptr && ! isMinimisedNow (*peer);
}

bool isShownOnScreen (const juce::Component& component, juce::Timer& timer, int shownIntervalMs)
{
    const bool shown = isShownOnScreen (component);
    const int interval = shown ? shownIntervalMs : hiddenIntervalMs;

    if (timer.getTimerInterval() != interval)
        timer.startTimer (interval);

    return shown;
}
} // namespace orbantis
