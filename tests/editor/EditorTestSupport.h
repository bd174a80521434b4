#pragma once

#include "app/core/ProcessorHarness.h"
#include "editor/StandaloneLumoEditor.h"
#include "support/ScopedEnvironment.h"
#include "support/TemporaryFolder.h"
#include "ui/UiTestSupport.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

namespace orbantis::test
{
// One display, as the editor's display source reports it.
inline juce::Displays::Display makeDisplay (juce::Rectangle<int> userArea, bool isMain = false)
{
    juce::Displays::Display display;
    display.totalArea = display.userArea = userArea;
    display.isMain = isMain;
    display.scale = 1.0;
    return display;
}

// An editor on a processor prepared at 48 kHz, with its own settings folder (no settings file
// unless a test writes one before building the editor), an injected pointer and display list,
// and its timer stopped: the tests tick it themselves. Outside a window the editor is its own
// window, so its bounds are its screen bounds.
class EditorTest : public PaintingTest
{
protected:
    void SetUp() override
    {
        PaintingTest::SetUp();
        configHome = std::make_unique<ScopedEnvironment> ("XDG_CONFIG_HOME", configFolder.getFolder().getFullPathName());
    }

    void TearDown() override
    {
        editor.reset();
        configHome.reset();
        PaintingTest::TearDown();
    }

    StandaloneLumoEditor& makeEditor()
    {
        editor = std::make_unique<StandaloneLumoEditor> (*harness.processor);
        editor->stopTimer();
        editor->pointerSource.getScreenPosition = [this] { return pointer; };
        editor->pointerSource.isAnyButtonDown = [this] { return buttonDown; };
        editor->displaySource = [this] { return displays; };
        return *editor;
    }

    void tick (int count = 1)
    {
        for (int i = 0; i < count; ++i)
            editor->timerCallback();
    }

    // Ticks until the mode is reached; the number of ticks taken, or -1 after `limit`.
    int ticksUntil (EditorMode wanted, int limit = 400)
    {
        for (int n = 1; n <= limit; ++n)
        {
            editor->timerCallback();

            if (editor->mode == wanted)
                return n;
        }

        return -1;
    }

    // The editor and its children as the window would show them.
    juce::Image snapshot() { return paintComponent (*editor); }

    TemporaryFolder configFolder;
    std::unique_ptr<ScopedEnvironment> configHome;
    ProcessorHarness harness { 48000.0 };
    std::unique_ptr<StandaloneLumoEditor> editor;
    juce::Point<float> pointer { -10000.0f, -10000.0f };
    bool buttonDown = false;
    juce::Array<juce::Displays::Display> displays { makeDisplay ({ 0, 0, 1920, 1080 }, true) };
};
} // namespace orbantis::test
