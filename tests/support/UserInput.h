#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <vector>

struct _XDisplay;

namespace orbantis::test
{
// The display's pointer and keyboard, worked through the X server as a user works them (XTest),
// on a connection of the test's own: questions asked on the framework's connection read the
// events that came before their answer, and those wait there until more data comes.
class UserInput
{
public:
    // On the display the test process is on (DISPLAY, as the test's fixture set it).
    UserInput();
    ~UserInput();

    UserInput (const UserInput&) = delete;
    UserInput& operator= (const UserInput&) = delete;

    bool isOpen() const { return display != nullptr; }

    void moveTo (juce::Point<int> screen);
    // The pointer put there as a program puts it (xdotool, remote desktops, some tablets' drivers):
    // the windows it leaves and enters hear of it, but no input event reports the move.
    void warpTo (juce::Point<int> screen);
    void press (bool down);
    void click();

    // Both clicks in one batch: the server stamps its events with the time it takes them, and a
    // busy machine may keep this process or the server waiting between two round trips longer
    // than a double click lasts. The server takes the second press `secondPressAfterMs` after the
    // first release (it holds it back itself; this returns at once then).
    void doubleClick (int secondPressAfterMs = 0);

    // A press, moves along the path and a release in one batch: a hand quicker than the
    // application, whose windows' moves reach the server only after the pointer's.
    void dragAtOnce (const std::vector<juce::Point<int>>& path);

    // A key (an X keysym) pressed and let go.
    void type (unsigned long keySym);

    // Whether the X server has the pointer inside the window now, with the shapes it was last
    // given: where a press made now would go. The framework's own idea of the component under
    // the pointer can run ahead of that: whenever a component moves it makes up a mouse move at
    // the pointer's last place and finds the component there in the layout it has just made,
    // before the frame that cuts the window to that layout has been painted.
    bool hasThePointerIn (const juce::Component& window) const;

protected:
    _XDisplay* getDisplay() const { return display; }

private:
    _XDisplay* display;
};
} // namespace orbantis::test
