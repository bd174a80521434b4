#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// The handle under the three arcs that the workbench draws in its bottom-right corner (their
// ends show in the margin under the figure plate): a drag that starts there resizes the window
// the workbench is shown in, within that window's limits, as the window's own edges do. It
// draws nothing; the workbench draws the arcs.
// A widget of the Audio Doctor workbench: its content (AudioDoctorContent) lays it out over the
// margin's right end.
class WorkbenchResizeGrip : public juce::Component
{
public:
    // How far from the right edge the arcs reach: 7.5 px to their centre, 30 px to the widest
    // one, and its stroke.
    static constexpr int kWidth = 40;

    WorkbenchResizeGrip();

    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;

private:
    // The window to resize: the top-level window holding the grip, when it is resizable.
    juce::ResizableWindow* findResizableWindow() const;

    juce::Rectangle<int> windowBoundsAtPress;
    juce::Point<int> screenPositionAtPress;
    bool dragging = false;
};
