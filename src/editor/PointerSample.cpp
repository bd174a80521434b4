#include "editor/PointerSample.h"

namespace orbantis
{
namespace
{
template <typename Value>
struct KeptAnswer
{
    Value value {};
    juce::uint32 askedAtMs = 0;
    bool valid = false;

    template <typename Ask>
    Value get (Ask&& ask)
    {
        const auto now = juce::Time::getMillisecondCounter();

        if (! valid || now - askedAtMs >= PointerSample::answerLifetimeMs)
        {
            value = ask();
            askedAtMs = now;
            valid = true;
        }

        return value;
    }
};

KeptAnswer<juce::Point<float>> position;
KeptAnswer<bool> buttons;
} // namespace

juce::Point<float> PointerSample::getScreenPosition()
{
    return position.get ([] { return juce::Desktop::getInstance().getMainMouseSource().getScreenPosition(); });
}

bool PointerSample::isAnyButtonDown()
{
    return buttons.get ([] { return juce::ModifierKeys::getCurrentModifiersRealtime().isAnyMouseButtonDown(); });
}

void PointerSample::forget()
{
    position.valid = false;
    buttons.valid = false;
}
} // namespace orbantis
