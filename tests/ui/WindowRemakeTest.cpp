// A window made again at the request of one of its own frame ticks, as the main window and the
// strip are when a compositor comes or goes: made on a message of its own once no tick runs,
// also where the tick runs a message loop of its own (a project opened under a progress window).
#include "ui/WindowRemake.h"

#include "support/DispatchMessages.h"
#include "ui/FrameTimer.h"

#include <gtest/gtest.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace orbantis
{
namespace
{
// A window whose frame tick runs on its own redraw clock, and which its remake turns from
// opaque to see-through and back: a new platform window each time.
struct RemadeWindow final : juce::Component, FrameTimer
{
    RemadeWindow() : FrameTimer (this)
    {
        setOpaque (true);
        setBounds (40, 40, 160, 100);
        addToDesktop (0);
        setVisible (true);
    }

    ~RemadeWindow() override
    {
        stopTimer();
        removeFromDesktop();
    }

    void timerCallback() override
    {
        if (onTick)
            onTick();
    }

    std::function<void()> onTick;
    int remakes = 0, remakesInATick = 0;
    WindowRemake remake { [this]
    {
        ++remakes;
        remakesInATick += FrameTimer::isTickingOnABlank() ? 1 : 0;
        setOpaque (! isOpaque());
    } };
};
} // namespace

TEST (WindowRemake, ARemakeAskedForInAFrameTickWaitsUntilNoTickRuns)
{
    if (juce::SystemStats::getEnvironmentVariable ("DISPLAY", {}).isEmpty())
        GTEST_SKIP() << "needs a display (ctest runs under xvfb-run)";

    RemadeWindow window;
    const auto* firstHandle = window.getWindowHandle();
    bool asked = false, loopCameToALaterMessage = false;
    int remakesDuringTheTick = -1;

    window.onTick = [&]
    {
        if (asked)
            return;

        // Asked for twice, and then a message loop run inside the tick comes to the remake's
        // message and to one posted after it.
        asked = true;
        window.remake.request();
        window.remake.request();
        juce::MessageManager::callAsync ([&loopCameToALaterMessage] { loopCameToALaterMessage = true; });
        test::dispatchMessagesUntil ([&] { return loopCameToALaterMessage; });
        remakesDuringTheTick = window.remakes;
    };

    window.startTimer (16);
    ASSERT_TRUE (test::dispatchMessagesUntil ([&] { return window.remakes > 0; }));
    EXPECT_TRUE (loopCameToALaterMessage);
    EXPECT_EQ (remakesDuringTheTick, 0);
    EXPECT_EQ (window.remakesInATick, 0);
    EXPECT_FALSE (window.remake.isPending());
    EXPECT_EQ (window.remakes, 1);
    EXPECT_FALSE (window.isOpaque());
    EXPECT_NE (window.getWindowHandle(), firstHandle);
}
} // namespace orbantis
