// A view's frame tick runs on its window's redraw clock while it has a window, on a timer of its
// own while it has none, and follows the view from window to window; slow ticks of views on one
// window come together.
#include "ui/FrameTimer.h"

#include "support/DispatchMessages.h"

#include <gtest/gtest.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>
#include <vector>

namespace orbantis
{
namespace
{
// A window that counts its blanks.
struct Window final : juce::Component, private juce::ComponentPeer::VBlankListener
{
    Window()
    {
        setBounds (40, 40, 160, 100);
        addToDesktop (0);
        setVisible (true);
        getPeer()->addVBlankListener (this);
    }

    ~Window() override
    {
        getPeer()->removeVBlankListener (this);
        removeFromDesktop();
    }

    int blanks = 0;

private:
    void onVBlank() override { ++blanks; }
};

// Notes each tick, and the blank of the window it came on (-1 without one).
struct TickingView final : juce::Component, FrameTimer
{
    TickingView() : FrameTimer (this) {}

    void timerCallback() override
    {
        auto* window = dynamic_cast<Window*> (getTopLevelComponent());
        ticks.push_back (window != nullptr ? window->blanks : -1);

        if (onTick)
            onTick();
    }

    std::vector<int> ticks;
    std::function<void()> onTick;
};

bool hasDisplay()
{
    return juce::SystemStats::getEnvironmentVariable ("DISPLAY", {}).isNotEmpty();
}

// Runs the message loop until view has ticked count more times.
bool ticksAgain (TickingView& view, size_t count = 3)
{
    const auto target = view.ticks.size() + count;
    return test::dispatchMessagesUntil ([&] { return view.ticks.size() >= target; });
}
} // namespace

TEST (FrameTimer, TicksWithAndWithoutAWindowAndAcrossWindows)
{
    if (! hasDisplay())
        GTEST_SKIP() << "needs a display (ctest runs under xvfb-run)";

    TickingView view;
    view.setBounds (0, 0, 50, 50);
    view.startTimer (16);
    EXPECT_TRUE (ticksAgain (view)) << "no window: its own timer";

    auto first = std::make_unique<Window>();
    first->addAndMakeVisible (view);
    EXPECT_TRUE (ticksAgain (view)) << "on a window";

    Window second;
    second.addAndMakeVisible (view);
    EXPECT_TRUE (ticksAgain (view)) << "moved to another window";

    // Its window goes while it still holds the view: the view falls back to its own timer.
    first->addAndMakeVisible (view);
    first = nullptr;
    EXPECT_TRUE (ticksAgain (view)) << "its window deleted";

    view.stopTimer();
    const auto stoppedAt = view.ticks.size();
    test::dispatchMessagesUntil ([] { return false; }, 150);
    EXPECT_EQ (view.ticks.size(), stoppedAt) << "stopped";
    EXPECT_FALSE (view.isTimerRunning());
}

TEST (FrameTimer, SlowTicksOfOneWindowComeOnTheSameBlank)
{
    if (! hasDisplay())
        GTEST_SKIP() << "needs a display (ctest runs under xvfb-run)";

    Window window;
    TickingView a, b;

    for (auto* view : { &a, &b })
    {
        view->setBounds (0, 0, 50, 50);
        window.addAndMakeVisible (*view);
    }

    a.startTimer (96);
    test::dispatchMessagesUntil ([] { return false; }, 40);  // started on different blanks
    b.startTimer (96);

    ASSERT_TRUE (test::dispatchMessagesUntil ([&] { return a.ticks.size() >= 5 && b.ticks.size() >= 4; }));

    int compared = 0;

    for (const auto blank : a.ticks)
    {
        if (blank < b.ticks.front() || blank > b.ticks.back())
            continue;  // b's first tick waits for the first line after it started

        EXPECT_NE (std::find (b.ticks.begin(), b.ticks.end(), blank), b.ticks.end())
            << "a's tick on blank " << blank - b.ticks.front() << " after b's first came without b's";
        ++compared;
    }

    EXPECT_GE (compared, 2);
}

TEST (FrameTimer, ATickMayDeleteItsView)
{
    if (! hasDisplay())
        GTEST_SKIP() << "needs a display (ctest runs under xvfb-run)";

    Window window;
    auto view = std::make_unique<TickingView>();
    view->setBounds (0, 0, 50, 50);
    window.addAndMakeVisible (*view);
    view->onTick = [&view] { view = nullptr; };
    view->startTimer (16);

    EXPECT_TRUE (test::dispatchMessagesUntil ([&] { return view == nullptr; }));
    test::dispatchMessagesUntil ([] { return false; }, 100);  // further blanks find nobody
}
} // namespace orbantis
