/*
 * Serves the pointer's position and button state from one kept sample, so calls close together can
 * share a single query. The sample is renewed once it reaches answerLifetimeMs or has been dropped
 * by forget or askAgain.
 */
#include "editor/PointerSample.h"

#include "platform/ScreenPointer.h"

namespace orbantis
{
namespace
{
struct KeptAnswer
{
    platform::ScreenPointer::State state;
    juce::uint32 askedAtMs = 0;
    bool valid = false;

    const platform::ScreenPointer::State& get()
    {
        const auto now = juce::Time::getMillisecondCounter();

        // The flag is needed besides the age, since askedAtMs starts at 0 and says nothing before
        // the first query.
        if (! valid || now - askedAtMs >= PointerSample::answerLifetimeMs)
        {
            state = ask();
            askedAtMs = now;
            valid = true;
        }

        return state;
    }

    static platform::ScreenPointer::State ask()
    {
        if (const auto answer = platform::ScreenPointer::query())
            return *answer;

        // No server of our own to ask: the framework's two questions.
        return { juce::Desktop::getInstance().getMainMouseSource().getScreenPosition(),
                 juce::ModifierKeys::getCurrentModifiersRealtime().isAnyMouseButtonDown() };
    }
};

KeptAnswer answer;
} // namespace

juce::Point<float> PointerSample::getScreenPosition()
{
    return answer.get().position;
}

bool PointerSample::isAnyButtonDown()
{
    return answer.get().anyButtonDown;
}

void PointerSample::forget()
{
    answer.valid = false;
}

void PointerSample::askAgain()
{
    answer.valid = false;
    // forget leaves this layer alone; here ScreenPointer is told to forget as well.
    platform::ScreenPointer::forgetAnswer();
}
} // namespace orbantis
