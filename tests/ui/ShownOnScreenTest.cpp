// A hidden view's frame timer rests, and starts again as soon as the view shows, whichever way
// it comes to show: nothing looks at hidden views on a clock.
#include "ui/ShownOnScreen.h"

#include <gtest/gtest.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>

namespace orbantis
{
namespace
{
// A view with a frame timer, as the meters have: each tick asks whether it is shown.
struct TickingView final : juce::Component, FrameTimer
{
    static constexpr int intervalMs = 16;

    TickingView() : FrameTimer (this) {}

    void timerCallback() override { isShownOnScreen (*this, *this, intervalMs); }
};

// A window on the desktop with a panel that holds the view.
struct Desktop
{
    Desktop()
    {
        window.setBounds (20, 20, 200, 120);
        panel.setBounds (0, 0, 200, 120);
        view.setBounds (10, 10, 50, 50);
        window.addAndMakeVisible (panel);
        panel.addAndMakeVisible (view);
        window.addToDesktop (0);
        window.setVisible (true);
    }

    ~Desktop() { window.removeFromDesktop(); }

    juce::Component window, panel;
    TickingView view;
};

struct HideAndShow
{
    const char* name;
    std::function<void (Desktop&)> hide, show;
};

TEST (ShownOnScreen, AHiddenViewsTimerRestsAndStartsAgainWhenTheViewShows)
{
    if (juce::SystemStats::getEnvironmentVariable ("DISPLAY", {}).isEmpty())
        GTEST_SKIP() << "needs a display (ctest runs under xvfb-run)";

    const HideAndShow cases[] = {
        { "the view itself", [] (Desktop& d) { d.view.setVisible (false); }, [] (Desktop& d) { d.view.setVisible (true); } },
        { "a parent", [] (Desktop& d) { d.panel.setVisible (false); }, [] (Desktop& d) { d.panel.setVisible (true); } },
        { "the window", [] (Desktop& d) { d.window.setVisible (false); }, [] (Desktop& d) { d.window.setVisible (true); } },
        { "the window's place on the desktop", [] (Desktop& d) { d.window.removeFromDesktop(); },
          [] (Desktop& d) { d.window.addToDesktop (0); } },
        { "the view's parent", [] (Desktop& d) { d.panel.removeChildComponent (&d.view); },
          [] (Desktop& d) { d.window.addAndMakeVisible (d.view); } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        Desktop desktop;
        desktop.view.startTimer (TickingView::intervalMs);
        EXPECT_TRUE (isShownOnScreen (desktop.view, desktop.view, TickingView::intervalMs));

        c.hide (desktop);
        desktop.view.timerCallback(); // the tick that finds the view hidden
        EXPECT_FALSE (desktop.view.isTimerRunning());

        c.show (desktop);
        EXPECT_TRUE (desktop.view.isTimerRunning());
        EXPECT_EQ (desktop.view.getTimerInterval(), TickingView::intervalMs);
    }
}

TEST (ShownOnScreen, AViewDeletedWhileHiddenIsForgotten)
{
    if (juce::SystemStats::getEnvironmentVariable ("DISPLAY", {}).isEmpty())
        GTEST_SKIP() << "needs a display (ctest runs under xvfb-run)";

    Desktop desktop;
    auto view = std::make_unique<TickingView>();
    desktop.panel.addChildComponent (*view);
    view->timerCallback();
    view = nullptr;

    // Showing what held it looks only at views that still exist.
    desktop.panel.setVisible (false);
    desktop.panel.setVisible (true);
    desktop.view.setVisible (false);
    desktop.view.timerCallback();
    desktop.view.setVisible (true);
    EXPECT_TRUE (desktop.view.isTimerRunning());
}
} // namespace
} // namespace orbantis
