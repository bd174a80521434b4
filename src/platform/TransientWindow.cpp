#include "platform/TransientWindow.h"

#include "platform/X11Connection.h"

#include <X11/Xatom.h>
#include <X11/Xutil.h>

#include <unistd.h>

#include <algorithm>
#include <initializer_list>
#include <vector>

namespace orbantis::platform
{
namespace
{
::Window windowOf (const juce::Component* component)
{
    if (component == nullptr)
        return 0;

    auto* peer = component->getTopLevelComponent()->getPeer();
    return peer != nullptr ? (::Window) (juce::pointer_sized_uint) peer->getNativeHandle() : 0;
}

// The X window of one of this program's shown windows that stays on top of all others, the
// main window (with the floating cards) rather than a dialog or an alert on top of it; 0 when
// there is none.
::Window ownWindowOnTop()
{
    auto& desktop = juce::Desktop::getInstance();
    ::Window dialogOnTop = 0;

    for (int i = 0; i < desktop.getNumComponents(); ++i)
        if (auto* window = desktop.getComponent (i); window != nullptr && window->isShowing() && window->isAlwaysOnTop())
            if (const auto id = windowOf (window); id != 0)
            {
                if (dynamic_cast<juce::TopLevelWindow*> (window) == nullptr)
                    return id;

                if (dialogOnTop == 0)
                    dialogOnTop = id;
            }

    return dialogOnTop;
}

// Sends the window manager a request about one of its windows: a 32-bit client message to the
// root window, as the desktop conventions ask of applications. At most five items of data.
void requestOfWindowManager (::Display* display, ::Window window, const char* message, std::initializer_list<long> data)
{
    XEvent request {};
    request.xclient.type = ClientMessage;
    request.xclient.window = window;
    request.xclient.message_type = XInternAtom (display, message, False);
    request.xclient.format = 32;
    std::copy (data.begin(), data.end(), request.xclient.data.l);
    XSendEvent (display, DefaultRootWindow (display), False, SubstructureRedirectMask | SubstructureNotifyMask, &request);
}
} // namespace

unsigned long TransientWindow::getWindowId (const juce::Component* component)
{
    return windowOf (component);
}

bool TransientWindow::keepInFrontOf (juce::Component& dialog, const juce::Component& owner)
{
    const auto dialogWindow = windowOf (&dialog);
    const auto ownerWindow = windowOf (&owner);

    if (dialogWindow == 0 || ownerWindow == 0 || dialogWindow == ownerWindow)
        return false;

    const X11Connection x11;

    if (! x11)
        return false;

    XSetTransientForHint (x11.get(), dialogWindow, ownerWindow);
    XSync (x11.get(), False);

    // The window manager reads the hint as it comes; the raise asks it to restack and focus.
    dialog.getTopLevelComponent()->toFront (true);
    return true;
}

bool TransientWindow::keepNewestModalInFrontOf (const juce::Component& owner)
{
    auto& modal = *juce::ModalComponentManager::getInstance();

    if (modal.getNumModalComponents() == 0)
        return false;

    auto* dialog = modal.getModalComponent (0);
    return dialog != nullptr && keepInFrontOf (*dialog, owner);
}

bool TransientWindow::keepProgramWindowInFrontOf (const juce::String& title, unsigned long ownerWindow, bool activate)
{
    // Asked every tenth of a second while a dialog is open: one connection for all of them.
    static CurrentDisplayConnection connection;
    auto* display = connection.get();

    if (ownerWindow == 0 || display == nullptr)
        return false;

    const auto root = DefaultRootWindow (display);

    const auto nameOf = [display] (::Window window)
    {
        juce::String name;
        Atom type = None;
        int format = 0;
        unsigned long count = 0, remaining = 0;
        unsigned char* data = nullptr;

        if (XGetWindowProperty (display, window, XInternAtom (display, "_NET_WM_NAME", False), 0, 1024, False,
                                XInternAtom (display, "UTF8_STRING", False), &type, &format, &count, &remaining, &data)
                == Success
            && data != nullptr)
            name = juce::String::fromUTF8 (reinterpret_cast<const char*> (data), (int) count);

        if (data != nullptr)
            XFree (data);

        return name;
    };

    const auto ownProcess = (long) getpid();

    // A dialog transient for a normal window below our windows on top (the workbench below the
    // floating cards) goes under them again when one is pressed, since the window manager raises
    // the pressed window inside its layer. Transient for the one on top it is kept above it.
    const auto onTop = ownWindowOnTop();
    const auto transientFor = onTop != 0 ? onTop : (::Window) ownerWindow;

    for (const auto item : readProperty32 (display, root, "_NET_CLIENT_LIST", XA_WINDOW))
    {
        const auto window = (::Window) item;
        const auto pid = readProperty32 (display, window, "_NET_WM_PID", XA_CARDINAL);

        if (nameOf (window) != title || (! pid.empty() && pid.front() == ownProcess))
            continue;

        if (::Window current = 0; XGetTransientForHint (display, window, &current) == 0 || current != transientFor)
            XSetTransientForHint (display, window, transientFor);

        if (activate)
        {
            // Adds (1) the state "above"; the last item, 1, says the request comes from an application.
            if (onTop != 0)
                requestOfWindowManager (display, window, "_NET_WM_STATE",
                                        { 1, (long) XInternAtom (display, "_NET_WM_STATE_ABOVE", False), 0, 1 });

            // Raises it and gives it the focus; 1: from an application.
            requestOfWindowManager (display, window, "_NET_ACTIVE_WINDOW", { 1, CurrentTime });
        }

        XSync (display, False);
        return true;
    }

    return false;
}
} // namespace orbantis::platform
