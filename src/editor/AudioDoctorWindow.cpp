#include "editor/AudioDoctorWindow.h"

#include "audio_doctor/workbench/AudioDoctorContent.h"
#include "ui/OrbantisLookAndFeel.h"

#include <limits>

namespace orbantis
{
namespace
{
const juce::Colour kWindowBackground { 0xff07080b };

// The display that holds the point, else the one whose middle is nearest (the later of equals).
const juce::Displays::Display* findDisplayFor (const juce::Array<juce::Displays::Display>& displays,
                                               juce::Point<int> point)
{
    for (const auto& display : displays)
        if (display.totalArea.contains (point))
            return &display;

    const juce::Displays::Display* nearest = nullptr;
    int nearestDistance = std::numeric_limits<int>::max();

    for (const auto& display : displays)
    {
        const auto distance = (int) display.totalArea.getCentre().getDistanceFrom (point);

        if (distance <= nearestDistance)
        {
            nearest = &display;
            nearestDistance = distance;
        }
    }

    return nearest;
}

// Where a window of `size` centred in [start, start + extent) begins, kept inside it where it
// fits and at `start` where it does not.
int centreInside (int start, int extent, int size)
{
    const int centred = juce::jmin (start + extent / 2 - size / 2, start + extent - size);
    return juce::jmax (centred, start);
}
} // namespace

StandaloneLumoEditor::AudioDoctorWindow::AudioDoctorWindow (std::unique_ptr<juce::Component> content,
                                                            juce::LookAndFeel& windowLook, bool stayOnTop)
    : juce::DocumentWindow (OrbantisLookAndFeel::kWorkbenchWindowName, kWindowBackground,
                            juce::DocumentWindow::closeButton, false)
{
    setOpaque (false);
    setUsingNativeTitleBar (false);
    setBackgroundColour (juce::Colours::transparentBlack);
    setResizable (true, false);
    // Over a main window that stays on top of all others it must stay on top too, or it would
    // open behind the floating cards (and the framework would hand its presses to the main window).
    setAlwaysOnTop (stayOnTop);
    setDropShadowEnabled (true);
    setLookAndFeel (&windowLook);

    content->setSize (kPreferredWidth, kPreferredHeight);
    content->setOpaque (false);
    content->setLookAndFeel (&windowLook);
    setContentOwned (content.release(), true);
    setResizeLimits (kMinimumWidth, kMinimumHeight, kMaximumWidth, kMaximumHeight);

    // Only now, so that the desktop window takes this class's style flags.
    addToDesktop (getDesktopWindowStyleFlags());
}

StandaloneLumoEditor::AudioDoctorWindow::~AudioDoctorWindow()
{
    setLookAndFeel (nullptr);
}

juce::Rectangle<int> StandaloneLumoEditor::AudioDoctorWindow::getCentredVisibleBounds (
    const juce::Component& reference, const juce::Array<juce::Displays::Display>& displays, int preferredWidth,
    int preferredHeight)
{
    const auto probe = reference.getScreenBounds().getCentre();
    const auto* display = findDisplayFor (displays, probe);
    const auto area = display != nullptr ? display->userArea : juce::Rectangle<int> (0, 0, kPreferredWidth, kPreferredHeight);

    const int width = juce::jlimit (kMinimumCentredWidth, juce::jmax (kMinimumCentredWidth, preferredWidth),
                                    area.getWidth() - kDisplayMargin);
    const int height = juce::jlimit (kMinimumCentredHeight, juce::jmax (kMinimumCentredHeight, preferredHeight),
                                     area.getHeight() - kDisplayMargin);

    return { centreInside (area.getX(), area.getWidth(), width), centreInside (area.getY(), area.getHeight(), height),
             width, height };
}

juce::Rectangle<int> StandaloneLumoEditor::AudioDoctorWindow::getReopenBounds (
    juce::Rectangle<int> last, const juce::Component& reference, const juce::Array<juce::Displays::Display>& displays)
{
    if (isTitleBarOnADisplay (last, displays))
        return last;

    return getCentredVisibleBounds (reference, displays, kPreferredWidth, kPreferredHeight);
}

int StandaloneLumoEditor::AudioDoctorWindow::getDesktopWindowStyleFlags() const
{
    return juce::DocumentWindow::getDesktopWindowStyleFlags()
           | (juce::Desktop::canUseSemiTransparentWindows() ? juce::ComponentPeer::windowIsSemiTransparent : 0);
}

void StandaloneLumoEditor::AudioDoctorWindow::closeButtonPressed()
{
    if (auto* workbench = dynamic_cast<AudioDoctorContent*> (getContentComponent()))
        workbench->closeWithItsWindow();

    setVisible (false);
}
} // namespace orbantis
