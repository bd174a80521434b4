#pragma once

#include "editor/StandaloneLumoEditor.h"

#include <juce_gui_basics/juce_gui_basics.h>

// The borderless window that holds the Audio Doctor workbench. The editor makes it on the first
// open and keeps it until the editor goes: its close button only hides it, so opening it again
// brings back the same workbench with everything it held, but not what the workbench had
// started: its previews stop, and its plug-in editor and tool windows and its questions close
// with it. The window manager's close closes it the same way. Its name is the one by which the
// look-and-feel draws it as a workbench window.
class orbantis::StandaloneLumoEditor::AudioDoctorWindow : public juce::DocumentWindow
{
public:
    static constexpr int kPreferredWidth = 1080;
    static constexpr int kPreferredHeight = 820;
    static constexpr int kMinimumWidth = 980;
    static constexpr int kMinimumHeight = 650;
    static constexpr int kMaximumWidth = 1800;
    static constexpr int kMaximumHeight = 1300;
    static constexpr int kMinimumCentredWidth = 640;
    static constexpr int kMinimumCentredHeight = 520;
    static constexpr int kDisplayMargin = 24;

    // Builds the window around content (sized 1080 x 820, drawn with windowLook) and puts it
    // on the desktop, hidden; stayOnTop while the window it opens from stays on top of all others.
    AudioDoctorWindow (std::unique_ptr<juce::Component> content, juce::LookAndFeel& windowLook, bool stayOnTop);
    ~AudioDoctorWindow() override;

    // The window's bounds for a preferred size, centred on the user area of the display that
    // holds the middle of reference (else of the display whose middle is nearest to it) and
    // kept inside it: the preferred size less a 24 px margin, but at least 640 x 520.
    static juce::Rectangle<int> getCentredVisibleBounds (const juce::Component& reference,
                                                         const juce::Array<juce::Displays::Display>& displays,
                                                         int preferredWidth, int preferredHeight);

    // Where the window shows again after it was hidden: where it was while its title bar still
    // lies on a display's user area (the displays or the layout may have changed meanwhile),
    // else where a first open puts it (getCentredVisibleBounds at the preferred size).
    static juce::Rectangle<int> getReopenBounds (juce::Rectangle<int> last, const juce::Component& reference,
                                                 const juce::Array<juce::Displays::Display>& displays);

    // Semi-transparent where the desktop can show it, so the transparent background is honoured.
    int getDesktopWindowStyleFlags() const override;
    // The close button's and the window manager's close (the framework hands a window
    // manager's WM_DELETE_WINDOW here too).
    void closeButtonPressed() override;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (AudioDoctorWindow)
};
