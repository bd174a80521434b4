// The rates the windows' redraw clocks are given: each display's own (60 Hz where it reports
// none), the resting rate where that is lower while the application rests, and each display's
// own rate again after a rest, also when the framework rebuilt its list meanwhile.
#include "platform/WindowRedrawClock.h"

#include <gtest/gtest.h>

#include <optional>
#include <vector>

namespace orbantis::platform
{
namespace
{
juce::Displays::Display makeDisplay (juce::Rectangle<int> area, std::optional<double> hz)
{
    juce::Displays::Display display;
    display.totalArea = display.userArea = area;
    display.verticalFrequencyHz = hz;
    return display;
}

// Three displays: one without a rate, one at 144 Hz and one at 8 Hz (slower than any rest).
juce::Array<juce::Displays::Display> makeDisplays()
{
    return { makeDisplay ({ 0, 0, 1920, 1080 }, std::nullopt), makeDisplay ({ 1920, 0, 800, 600 }, 144.0),
             makeDisplay ({ 2720, 0, 800, 600 }, 8.0) };
}

std::vector<double> ratesOf (const juce::Array<juce::Displays::Display>& displays)
{
    std::vector<double> rates;

    for (const auto& display : displays)
        rates.push_back (display.verticalFrequencyHz.value_or (-1.0));

    return rates;
}

TEST (WindowRedrawClock, RestsBelowEachDisplaysOwnRateAndReturnsToIt)
{
    WindowRedrawClock clock;
    auto displays = makeDisplays();

    EXPECT_TRUE (clock.applyTo (displays));
    EXPECT_EQ (ratesOf (displays), (std::vector<double> { 60.0, 144.0, 8.0 }));
    EXPECT_FALSE (clock.applyTo (displays)) << "nothing to change";

    clock.setRestingRate (1000.0 / 96.0);
    EXPECT_TRUE (clock.applyTo (displays));
    EXPECT_EQ (ratesOf (displays), (std::vector<double> { 1000.0 / 96.0, 1000.0 / 96.0, 8.0 }));
    EXPECT_FALSE (clock.applyTo (displays)) << "the rest was written already";

    // The framework rebuilds its list during the rest: the displays' own rates come back in it.
    displays = makeDisplays();
    EXPECT_TRUE (clock.applyTo (displays));
    EXPECT_EQ (ratesOf (displays), (std::vector<double> { 1000.0 / 96.0, 1000.0 / 96.0, 8.0 }));

    // The end of the rest gives each display its own rate, remembered while the list held the rest.
    clock.setRestingRate (0.0);
    EXPECT_FALSE (clock.isResting());
    EXPECT_TRUE (clock.applyTo (displays));
    EXPECT_EQ (ratesOf (displays), (std::vector<double> { 60.0, 144.0, 8.0 }));

    // A display whose own rate changed (another mode) is taken at its new rate.
    displays.getReference (1).verticalFrequencyHz = 75.0;
    EXPECT_FALSE (clock.applyTo (displays));
    EXPECT_EQ (ratesOf (displays), (std::vector<double> { 60.0, 75.0, 8.0 }));
    clock.setRestingRate (50.0);
    EXPECT_TRUE (clock.applyTo (displays));
    clock.setRestingRate (0.0);
    EXPECT_TRUE (clock.applyTo (displays));
    EXPECT_EQ (ratesOf (displays), (std::vector<double> { 60.0, 75.0, 8.0 }));
}

TEST (WindowRedrawClock, OnlyATickFasterThanTheRestEndsIt)
{
    juce::ScopedJuceInitialiser_GUI gui;
    auto& clock = WindowRedrawClock::getInstance();

    WindowRedrawClock::rest (1000.0 / 96.0);
    ASSERT_TRUE (clock.isResting());

    WindowRedrawClock::wakeFor (96);   // the resting pace itself
    WindowRedrawClock::wakeFor (0);    // a tick stopped
    EXPECT_TRUE (clock.isResting());

    WindowRedrawClock::wakeFor (16);
    EXPECT_FALSE (clock.isResting());

    // The framework's list followed the clock (Xvfb's display reports no rate).
    for (const auto& display : juce::Desktop::getInstance().getDisplays().displays)
        EXPECT_GE (display.verticalFrequencyHz.value_or (0.0), 1.0);
}
} // namespace
} // namespace orbantis::platform
