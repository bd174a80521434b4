/*
 * Runs a desktop window from a timer step that reads the pointer and the clock through two
 * replaceable functions, eases the toolbar's alpha towards shown or hidden, and periodically
 * compares the compositor state with the one the window was made for. A mismatch is passed through
 * compositorRemake to remakeForCompositor. Toolbar events are forwarded to the window's own
 * callbacks, looked up at call time, so they may be set after construction.
 */
#include "editor/MinimalStripWindow.h"

#include "editor/PointerSample.h"
#include "platform/DesktopFeatures.h"
#include "platform/ShadowlessWindow.h"
#include "ui/OrbantisLookAndFeel.h"

#include <cmath>

namespace orbantis
{
MinimalStripWindow::MinimalStripWindow (juce::Rectangle<int> screenBounds)
    : FrameTimer (this),
      pointerPosition ([] { return PointerSample::getScreenPosition().roundToInt(); }),
      millisecondCounter ([] { return juce::Time::getMillisecondCounter(); }),
      hoverControls (std::make_unique<MinimalStripHoverControls>())
{
    transparent = platform::DesktopFeatures::hasCompositor();
    setName ("ORBANTIS METER STRIP"); // the title that taskbars and window lists show
    setOpaque (! transparent);

    hoverControls->setOpaque (false);
    hoverControls->setMouseCursor (juce::MouseCursor::PointingHandCursor);
    hoverControls->onMoveStart = [this] (juce::Point<int> screen)
    {
        if (onMoveStart)
            onMoveStart (screen);
    };
    hoverControls->onMove = [this] (juce::Point<int> screen)
    {
        if (onMove)
            onMove (screen);
    };
    hoverControls->onMoveEnd = [this]
    {
        if (onMoveEnd)
            onMoveEnd();
    };
    hoverControls->onAction1 = [this]
    {
        if (onResetLayout)
            onResetLayout();
    };
    hoverControls->onAction2 = [this]
    {
        if (onToggleSettings)
            onToggleSettings (hoverControls->getScreenBounds().getBottomLeft());
    };
    hoverControls->onAction3 = [this]
    {
        if (onExitStrip)
            onExitStrip();
    };
    addChildComponent (*hoverControls);

    // Setting the bounds can call resized, which uses hoverControls, so the toolbar has to exist
    // by now.
    setBounds (screenBounds);
    addToDesktop (transparent ? juce::ComponentPeer::windowIsSemiTransparent : 0);
    setVisible (true);
    shadowless = std::make_unique<platform::ShadowlessWindow> (*this);
    startTimer (kTimerIntervalMs);
}

MinimalStripWindow::~MinimalStripWindow()
{
    // Stopped first, because a step would use the toolbar that is released below.
    stopTimer();
    shadowless = nullptr;
    onMoveStart = onMove = nullptr;
    onMoveEnd = onResetLayout = onExitStrip = nullptr;
    onToggleSettings = nullptr;
    hoverControls = nullptr;
}

void MinimalStripWindow::timerCallback()
{
    const auto pointer = pointerPosition();
    const auto origin = getScreenPosition();
    const auto now = millisecondCounter();
    // For a window at (100, 200) the zone covers x 98 to 241 and y 198 to 243.
    const bool inside = pointer.x >= origin.x - kHotZoneLeftMargin && pointer.x < origin.x + kHotZoneWidth
                        && pointer.y >= origin.y - kHotZoneTopMargin && pointer.y < origin.y + kHotZoneHeight;
    float target = 0.0f;

    if (inside)
    {
        // Keeps the linger branch closed until the pointer has been inside once, as lastInsideMs
        // holds no real time before that.
        recentlyInside = true;
        lastInsideMs = now;
        hoverControls->setVisible (true);
        target = 1.0f;
    }
    else if (recentlyInside && now - lastInsideMs <= kLingerMs)
    {
        hoverControls->setVisible (true);
        target = 1.0f;
    }

    // Each step covers 38 % of the remaining distance: 0, 0.38, 0.62 and so on. That alone would
    // only approach the target, so the last 0.01 is snapped; a full fade takes ten steps, and the
    // exact comparison with 0 below relies on the snap.
    controlsAlpha += (target - controlsAlpha) * kFadeRate;

    if (std::abs (target - controlsAlpha) <= 0.01f)
        controlsAlpha = target;

    hoverControls->setAlpha (controlsAlpha);

    if (target == 0.0f && controlsAlpha == 0.0f)
        hoverControls->setVisible (false);

    if (++ticksSinceCompositorCheck >= kTicksBetweenCompositorChecks)
    {
        ticksSinceCompositorCheck = 0;
        followCompositor();
    }
}

void MinimalStripWindow::followCompositor()
{
    if (platform::DesktopFeatures::hasCompositor() != transparent && isOnDesktop())
        compositorRemake.request();
}

void MinimalStripWindow::remakeForCompositor()
{
    const bool composited = platform::DesktopFeatures::hasCompositor();

    // Checked again because the compositor may have changed back, or the window left the desktop,
    // since the request.
    if (composited == transparent || ! isOnDesktop())
        return;

    // A compositor came or went: the window is made again, with an alpha channel under one.
    transparent = composited;
    setOpaque (! transparent);
    addToDesktop (transparent ? juce::ComponentPeer::windowIsSemiTransparent : 0);
    repaint();
}

bool MinimalStripWindow::isClearOfShadows() const
{
    return shadowless != nullptr && shadowless->isSettled();
}

void MinimalStripWindow::paint (juce::Graphics& g)
{
    g.fillAll (OrbantisLookAndFeel::bgPanel);
}

void MinimalStripWindow::userTriedToCloseWindow()
{
    if (onExitStrip)
        onExitStrip();
}

void MinimalStripWindow::resized()
{
    hoverControls->setBounds (kToolbarX, kToolbarY, kToolbarWidth, kToolbarHeight);
    // Keeps the toolbar above the other children without taking the keyboard focus.
    hoverControls->toFront (false);
}
} // namespace orbantis
