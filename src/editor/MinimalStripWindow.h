#pragma once

#include "editor/MinimalStripHoverControls.h"
#include "ui/FrameTimer.h"
#include "ui/WindowRemake.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>

namespace orbantis::platform
{
class ShadowlessWindow;
}

namespace orbantis
{
// The minimal strip's own borderless desktop window. The editor creates it when the strip
// opens, moves the meter cards, the dividers, the settings panel and the resize grip into it,
// lays them out and destroys the window when the strip closes. The window itself draws only
// the panel colour behind them and fades its hover toolbar in while the pointer is near its
// top-left corner; every toolbar action goes to the editor through the callbacks below.
//
// Where the desktop has a compositor the window is semi-transparent (and casts no compositor
// shadow); where it has none it is opaque, as it paints every pixel anyway. A compositor that
// starts or stops later is followed within about a second. Message thread only.
class MinimalStripWindow : public juce::Component,
                           public FrameTimer
{
public:
    static constexpr int kTimerIntervalMs = 33;
    static constexpr int kTicksBetweenCompositorChecks = 30;
    static constexpr int kHotZoneLeftMargin = 2, kHotZoneWidth = 142;
    static constexpr int kHotZoneTopMargin = 2, kHotZoneHeight = 44;
    static constexpr juce::uint32 kLingerMs = 239; // the toolbar stays this long after the pointer left
    static constexpr float kFadeRate = 0.38f;
    static constexpr int kToolbarX = 6, kToolbarY = 6, kToolbarWidth = 128, kToolbarHeight = 30;

    // Goes on the desktop at `screenBounds`, shown.
    explicit MinimalStripWindow (juce::Rectangle<int> screenBounds);
    ~MinimalStripWindow() override;

    // Screen positions of the pointer.
    std::function<void (juce::Point<int>)> onMoveStart, onMove;
    std::function<void()> onMoveEnd;
    std::function<void()> onResetLayout;
    // The screen position of the toolbar's bottom-left corner.
    std::function<void (juce::Point<int>)> onToggleSettings;
    std::function<void()> onExitStrip;

    // Where the pointer is and what time it is; tests replace them.
    std::function<juce::Point<int>()> pointerPosition;
    std::function<juce::uint32()> millisecondCounter;

    std::unique_ptr<MinimalStripHoverControls> hoverControls;
    float controlsAlpha = 0.0f;
    juce::uint32 lastInsideMs = 0;
    bool recentlyInside = false;

    // The 33 ms step: shows the toolbar while the pointer is in the hot zone around it and fades
    // it out a moment after it left; now and then asks for the window to be made again when a
    // compositor has started or stopped. Public so that tests can step it.
    void timerCallback() override;

    void paint (juce::Graphics& g) override;
    void resized() override;
    // The window manager's close: the strip closes as its toolbar's exit closes it.
    void userTriedToCloseWindow() override;

    bool isSemiTransparent() const noexcept { return transparent; }
    // Whether the current platform window has been kept from compositor shadows.
    bool isClearOfShadows() const;

private:
    // Asks for the window to be made again when a compositor has started or stopped;
    // remakeForCompositor makes it, on a message of its own (never in the step, which runs on
    // the window's own redraw clock).
    void followCompositor();
    void remakeForCompositor();

    bool transparent = false;
    int ticksSinceCompositorCheck = 0;
    std::unique_ptr<platform::ShadowlessWindow> shadowless;
    WindowRemake compositorRemake { [this] { remakeForCompositor(); } };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MinimalStripWindow)
};
} // namespace orbantis
