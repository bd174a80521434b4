/*
 * Resizes the top-level window from a component in its corner. A press stores the window's bounds
 * and the pointer's screen position, each drag computes the new size from these two, and the
 * release ends the resize. The window is looked up anew at each step, so a drag has no effect once
 * it is gone, full screen or no longer resizable.
 */
#include "audio_doctor/workbench/WorkbenchResizeGrip.h"

#include <utility>

WorkbenchResizeGrip::WorkbenchResizeGrip()
{
    setMouseCursor (juce::MouseCursor::BottomRightCornerResizeCursor);
}

juce::ResizableWindow* WorkbenchResizeGrip::findResizableWindow() const
{
    auto* window = dynamic_cast<juce::ResizableWindow*> (getTopLevelComponent());
    return window != nullptr && window->isResizable() && ! window->isFullScreen() ? window : nullptr;
}

void WorkbenchResizeGrip::mouseDown (const juce::MouseEvent& event)
{
    auto* window = findResizableWindow();
    dragging = window != nullptr;

    if (! dragging)
        return;

    windowBoundsAtPress = window->getBounds();
    screenPositionAtPress = event.getScreenPosition();

    if (auto* limits = window->getConstrainer())
        limits->resizeStart();
}

void WorkbenchResizeGrip::mouseDrag (const juce::MouseEvent& event)
{
    auto* window = findResizableWindow();

    if (! dragging || window == nullptr)
        return;

    // Screen positions: the grip moves with the corner it drags.
    const auto moved = event.getScreenPosition() - screenPositionAtPress;
    const auto proposed = windowBoundsAtPress.withSize (windowBoundsAtPress.getWidth() + moved.x,
                                                        windowBoundsAtPress.getHeight() + moved.y);

    // The four flags stand for top, left, bottom and right: the top-left corner stays in place.
    if (auto* limits = window->getConstrainer())
        limits->setBoundsForComponent (window, proposed, false, false, true, true);
    else
        window->setBounds (proposed);
}

void WorkbenchResizeGrip::mouseUp (const juce::MouseEvent&)
{
    // Clears the flag in any case, so a release without a started drag ends nothing.
    if (! std::exchange (dragging, false))
        return;

    if (auto* window = findResizableWindow())
        if (auto* limits = window->getConstrainer())
            limits->resizeEnd();
}
