#include "ui/ShownOnScreen.h"

#include <algorithm>
#include <functional>
#include <vector>

namespace orbantis
{
namespace
{
// The views' frame timers run at unrelated phases, so an answer kept for less than a frame was
// asked again several times per frame; and each question blocks the message thread until the
// server answers, which costs two switches of thread. A window's minimising is seen within a
// second, which only delays the moment its views go to rest; its coming back is seen at once
// (see componentBroughtToFront).
constexpr juce::uint32 answerLifetimeMs = 1000;

struct MinimisedAnswer
{
    const juce::ComponentPeer* peer;
    juce::uint32 askedAtMs;
    bool minimised;
};

std::vector<MinimisedAnswer>& minimisedAnswers()
{
    static std::vector<MinimisedAnswer> answers;
    return answers;
}

bool isMinimisedNow (const juce::ComponentPeer& peer)
{
    auto& answers = minimisedAnswers();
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
    std::erase_if (answers, [now] (const MinimisedAnswer& answer) { return now - answer.askedAtMs >= 2 * answerLifetimeMs; });
    answers.push_back ({ &peer, now, peer.isMinimised() });
    return answers.back().minimised;
}

// The views that are not shown, with their stopped frame timers. Nothing runs while they stay
// hidden: the watch listens to each view and the components above it, and looks again when one
// of them is shown or hidden, changes parent or goes onto the desktop, or when their window
// comes back from being minimised (the window is then mapped again and brought to the front).
// A view that shows gets its own timer started again.
class HiddenViewWatch final : private juce::ComponentListener
{
public:
    static HiddenViewWatch& get()
    {
        // Never destroyed: views may be deleted while statics are.
        static auto* watch = new HiddenViewWatch();
        return *watch;
    }

    template <typename TimerType>
    void add (const juce::Component& view, TimerType& viewTimer, int shownIntervalMs)
    {
        viewTimer.stopTimer();

        for (auto& entry : entries)
            if (entry.view.getComponent() == &view)
            {
                entry.shownIntervalMs = shownIntervalMs;
                return;
            }

        entries.push_back ({ const_cast<juce::Component*> (&view), [&viewTimer] (int ms) { viewTimer.startTimer (ms); },
                             shownIntervalMs });
        listenAlongEachView();
    }

private:
    struct Entry
    {
        juce::Component::SafePointer<juce::Component> view;
        std::function<void (int)> startTimer;
        int shownIntervalMs;
    };

    void componentVisibilityChanged (juce::Component&) override { lookAgain(); }
    void componentParentHierarchyChanged (juce::Component&) override { lookAgain(); }

    void componentBroughtToFront (juce::Component& component) override
    {
        // Mapped again after being minimised: the kept answer may be from before.
        if (const auto* peer = component.getPeer())
            std::erase_if (minimisedAnswers(), [peer] (const MinimisedAnswer& answer) { return answer.peer == peer; });

        lookAgain();
    }

    void lookAgain()
    {
        std::erase_if (entries, [] (const Entry& entry)
        {
            if (entry.view == nullptr)
                return true;

            if (! isShownOnScreen (*entry.view))
                return false;

            entry.startTimer (entry.shownIntervalMs);
            return true;
        });

        listenAlongEachView();
    }

    // Listens to the hidden views and everything above them, and to nothing else.
    void listenAlongEachView()
    {
        std::vector<juce::Component*> wanted;

        for (const auto& entry : entries)
            for (auto* c = entry.view.getComponent(); c != nullptr; c = c->getParentComponent())
                if (std::find (wanted.begin(), wanted.end(), c) == wanted.end())
                    wanted.push_back (c);

        for (auto& heard : listenedTo)
            if (heard != nullptr && std::find (wanted.begin(), wanted.end(), heard.getComponent()) == wanted.end())
                heard->removeComponentListener (this);

        listenedTo.clear();

        for (auto* c : wanted)
        {
            c->addComponentListener (this);
            listenedTo.emplace_back (c);
        }
    }

    std::vector<Entry> entries;
    std::vector<juce::Component::SafePointer<juce::Component>> listenedTo;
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

namespace
{
template <typename TimerType>
bool isShownOnScreenOrRest (const juce::Component& component, TimerType& timer, int shownIntervalMs)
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
} // namespace

bool isShownOnScreen (const juce::Component& component, juce::Timer& timer, int shownIntervalMs)
{
    return isShownOnScreenOrRest (component, timer, shownIntervalMs);
}

bool isShownOnScreen (const juce::Component& component, FrameTimer& timer, int shownIntervalMs)
{
    return isShownOnScreenOrRest (component, timer, shownIntervalMs);
}
} // namespace orbantis
