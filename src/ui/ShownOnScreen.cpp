#include "ui/ShownOnScreen.h"

#include <vector>

namespace orbantis
{
namespace
{
// The views' frame timers run at unrelated phases, so an answer kept for less than a frame was
// asked again several times per frame. A window's minimising is seen within a tenth of a second,
// which only delays the moment its views go to rest.
constexpr juce::uint32 answerLifetimeMs = 100;
constexpr int hiddenWatchIntervalMs = 250;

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
// The views that are not shown, with their stopped frame timers. One timer looks at all of them
// four times a second and starts a view's own timer again once it shows, so hidden views cost
// one wake-up between them instead of one each.
class HiddenViewWatch final : private juce::Timer
{
public:
    static HiddenViewWatch& get()
    {
        // Never destroyed: the framework's timer thread may be gone when statics are.
        static auto* watch = new HiddenViewWatch();
        return *watch;
    }

    void add (const juce::Component& view, juce::Timer& viewTimer, int shownIntervalMs)
    {
        viewTimer.stopTimer();

        for (auto& entry : entries)
            if (entry.view.getComponent() == &view)
            {
                entry.shownIntervalMs = shownIntervalMs;
                return;
            }

        entries.push_back ({ const_cast<juce::Component*> (&view), &viewTimer, shownIntervalMs });

        if (! isTimerRunning())
            startTimer (hiddenWatchIntervalMs);
    }

private:
    struct Entry
    {
        juce::Component::SafePointer<juce::Component> view;
        juce::Timer* timer;
        int shownIntervalMs;
    };

    void timerCallback() override
    {
        std::erase_if (entries, [] (const Entry& entry)
        {
            if (entry.view == nullptr)
                return true;

            if (! isShownOnScreen (*entry.view))
                return false;

            entry.timer->startTimer (entry.shownIntervalMs);
            return true;
        });

        if (entries.empty())
            stopTimer();
    }

    std::vector<Entry> entries;
};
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
    if (! isShownOnScreen (component))
    {
        HiddenViewWatch::get().add (component, timer, shownIntervalMs);
        return false;
    }

    if (timer.getTimerInterval() != shownIntervalMs)
        timer.startTimer (shownIntervalMs);

    return true;
}
} // namespace orbantis
