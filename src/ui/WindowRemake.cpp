#include "ui/WindowRemake.h"

#include "ui/FrameTimer.h"

namespace orbantis
{
namespace
{
// How often a remake that came inside a frame tick looks again whether the tick has ended.
constexpr int kRetryIntervalMilliseconds = 20;
} // namespace

WindowRemake::WindowRemake (std::function<void()> remakeToCall)
    : remake (std::move (remakeToCall))
{
}

WindowRemake::~WindowRemake()
{
    cancelPendingUpdate();
    stopTimer();
}

void WindowRemake::request()
{
    if (! isTimerRunning())
        triggerAsyncUpdate();
}

bool WindowRemake::isPending() const
{
    return isUpdatePending() || isTimerRunning();
}

void WindowRemake::handleAsyncUpdate()
{
    if (FrameTimer::isTickingOnABlank())
    {
        startTimer (kRetryIntervalMilliseconds);
        return;
    }

    stopTimer();
    remake();
}

void WindowRemake::timerCallback()
{
    handleAsyncUpdate();
}
} // namespace orbantis
