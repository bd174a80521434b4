#pragma once

#include "UiTestSupport.h"
#include "app/core/ProcessorHarness.h"
#include "ui/MeterModule.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace orbantis::test
{
// A meter view on the test display, so that isShowing() holds and its timer does its work.
class ShownOnDesktop
{
public:
    ShownOnDesktop (juce::Component& viewToShow, int width, int height) : view (viewToShow)
    {
        view.setSize (width, height);
        view.addToDesktop (0);
        view.setVisible (true);
    }

    ~ShownOnDesktop() { view.removeFromDesktop(); }

    juce::Component& view;
};

// The content size of a module's card when the user has not resized it.
inline juce::Point<int> defaultContentSize (MeterModule module)
{
    return { 460, getMeterCardStyle (module).defaultContentHeight };
}

// A view of the given kind on the display at its card's default content size, on a processor
// prepared at 48 kHz. Its timer is stopped: the tests tick it themselves.
template <typename View, MeterModule module>
class ShownViewTest : public PaintingTest
{
protected:
    void SetUp() override
    {
        PaintingTest::SetUp();
        view = std::make_unique<View> (*harness.processor);
        view->stopTimer();
        const auto size = defaultContentSize (module);
        shown = std::make_unique<ShownOnDesktop> (*view, size.x, size.y);
    }

    void TearDown() override
    {
        shown.reset();
        view.reset();
        PaintingTest::TearDown();
    }

    ProcessorHarness harness { 48000.0 };
    std::unique_ptr<View> view;
    std::unique_ptr<ShownOnDesktop> shown;
};

// Full-scale sines on the left and right inputs (0 for a silent side).
inline ProcessorHarness::Signal stereoSines (double rate, double leftHz, double rightHz, float level = 1.0f)
{
    return [=] (int channel, std::int64_t index)
    {
        const auto hz = channel == 0 ? leftHz : rightHz;
        return hz > 0.0 ? level * (float) std::sin (juce::MathConstants<double>::twoPi * hz * (double) index / rate) : 0.0f;
    };
}
} // namespace orbantis::test
