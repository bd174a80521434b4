#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace orbantis::platform
{
// Keeps the native windows embedded in a component (a plug-in's own UI, which the framework
// embeds as a foreign window) inside an area of its window, as a juce::Viewport keeps plain
// components inside its view: a UI larger than the area is drawn, and takes clicks, only where
// it shows in the area, never over what the window draws beside it (its scroll bars, a bar of
// buttons).
//
// The framework puts the window that holds each embedded UI straight into the top-level window
// at its component's place there, and moves it only when that component itself moves, so the
// native window is neither clipped by a Viewport nor scrolled with it.
//
// Linux form: an X child window of the top-level window (the clip), from the window's top-left
// corner to the area's bottom-right, into which every embedding window the framework put in the
// top-level window is moved (XReparentWindow) at the same place: the framework goes on placing
// it in the top-level window's coordinates, which are the clip's, and the X server draws no
// part of it outside the clip. Works on the framework's own connection, so that its requests and
// the framework's reach the server in order. Message thread only.
class EmbeddedViewClip
{
public:
    EmbeddedViewClip() = default;
    // Puts the embedding windows back into the top-level window and destroys the clip.
    ~EmbeddedViewClip();

    EmbeddedViewClip (const EmbeddedViewClip&) = delete;
    EmbeddedViewClip& operator= (const EmbeddedViewClip&) = delete;

    // Clips the native windows embedded in `content` (which is on the desktop in a top-level
    // window) to `area`, in `content`'s coordinates, whose top-left is the top-left corner of
    // the window's client area; takes in every embedding window the framework has put into
    // the top-level window since the last call, and has the framework place each embedding
    // where its component stands now (after a scroll). Nothing for content that is not on the
    // desktop.
    void update (juce::Component& content, juce::Rectangle<int> area);

    // The clip's area in the top-level window's coordinates as the X server has it (a round
    // trip); empty when there is no clip or it is not mapped. For tests.
    juce::Rectangle<int> getClipArea() const;

private:
    void release();

    unsigned long topLevel = 0; // the X window the clip is a child of
    unsigned long clip = 0;
};
} // namespace orbantis::platform
