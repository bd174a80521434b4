/*
 * Sends fake pointer and key events through XTest on an X connection of its own, and asks the
 * server where the pointer is. The connection lasts as long as the object. The sending methods use
 * it unchecked, so isOpen() must be true before they are called. Xlib queues requests, so each
 * sending method ends with a sync or a flush.
 */
#include "support/UserInput.h"

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

namespace orbantis::test
{
UserInput::UserInput() : display (XOpenDisplay (nullptr)) {}

UserInput::~UserInput()
{
    if (display != nullptr)
        XCloseDisplay (display);
}

void UserInput::moveTo (juce::Point<int> screen)
{
    // The last argument is a delay in milliseconds; CurrentTime is 0, so the server acts at once.
    XTestFakeMotionEvent (display, DefaultScreen (display), screen.x, screen.y, CurrentTime);
    XSync (display, False);
}

void UserInput::warpTo (juce::Point<int> screen)
{
    XWarpPointer (display, None, RootWindow (display, DefaultScreen (display)), 0, 0, 0, 0, screen.x, screen.y);
    XSync (display, False);
}

void UserInput::press (bool down)
{
    XTestFakeButtonEvent (display, 1, down ? True : False, CurrentTime);
    XSync (display, False);
}

void UserInput::click()
{
    press (true);
    press (false);
}

void UserInput::doubleClick (int secondPressAfterMs)
{
    // Even steps press and odd ones release; only step 2, the second press, carries the delay.
    for (int i = 0; i < 4; ++i)
        XTestFakeButtonEvent (display, 1, i % 2 == 0 ? True : False, i == 2 ? (unsigned long) secondPressAfterMs : CurrentTime);

    // Not waited for while the server holds the second press back.
    if (secondPressAfterMs > 0)
        XFlush (display);
    else
        XSync (display, False);
}

void UserInput::dragAtOnce (const std::vector<juce::Point<int>>& path)
{
    XTestFakeButtonEvent (display, 1, True, CurrentTime);

    for (const auto& point : path)
        XTestFakeMotionEvent (display, DefaultScreen (display), point.x, point.y, CurrentTime);

    XTestFakeButtonEvent (display, 1, False, CurrentTime);
    XSync (display, False);
}

void UserInput::type (unsigned long keySym)
{
    const auto code = XKeysymToKeycode (display, (KeySym) keySym);
    XTestFakeKeyEvent (display, code, True, CurrentTime);
    XTestFakeKeyEvent (display, code, False, CurrentTime);
    XSync (display, False);
}

bool UserInput::hasThePointerIn (const juce::Component& window) const
{
    const auto wanted = (Window) (juce::pointer_sized_uint) window.getWindowHandle();

    if (wanted == None)
        return false;

    // Each query names the child of current that holds the pointer. The walk starts at the root
    // and goes down, because a window manager may have put the window inside a frame of its own.
    for (auto current = DefaultRootWindow (display);;)
    {
        Window root = None, child = None;
        int rootX = 0, rootY = 0, x = 0, y = 0;
        unsigned int buttons = 0;

        if (! XQueryPointer (display, current, &root, &child, &rootX, &rootY, &x, &y, &buttons) || child == None)
            return false;

        if (child == wanted)
            return true;

        current = child;
    }
}
} // namespace orbantis::test
