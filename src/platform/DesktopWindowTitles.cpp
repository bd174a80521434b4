#include "platform/DesktopWindowTitles.h"

#include "platform/X11Connection.h"

#include <algorithm>
#include <cstring>

namespace orbantis::platform
{
struct DesktopWindowTitles::Connection
{
    X11Connection x11;
    Display* const display = x11.get();
    // Asked for once: a round trip later on could take events off the connection before its
    // file descriptor tells the event loop about them.
    Atom nameAtom = None, utf8Atom = None;
};

DesktopWindowTitles::DesktopWindowTitles()
    : connection (std::make_unique<Connection>())
{
    auto* display = connection->display;

    if (display == nullptr)
        return;

    connection->nameAtom = XInternAtom (display, "_NET_WM_NAME", False);
    connection->utf8Atom = XInternAtom (display, "UTF8_STRING", False);

    // A new top-level window of any client is announced on the root window; the program's own
    // windows tell of a new name or a new platform window themselves.
    XSelectInput (display, DefaultRootWindow (display), SubstructureNotifyMask);
    XFlush (display);
    juce::LinuxEventLoop::registerFdCallback (ConnectionNumber (display), [this] (int) { readEvents(); });
}

DesktopWindowTitles::~DesktopWindowTitles()
{
    if (connection->display != nullptr)
        juce::LinuxEventLoop::unregisterFdCallback (ConnectionNumber (connection->display));

    for (auto& component : listenedTo)
        if (component != nullptr)
            component->removeComponentListener (this);
}

void DesktopWindowTitles::readEvents()
{
    auto* display = connection->display;
    bool windowsChanged = false;

    while (XPending (display) > 0)
    {
        XEvent event {};
        XNextEvent (display, &event);

        switch (event.type)
        {
            case CreateNotify:
            case MapNotify:
            case ReparentNotify:
                windowsChanged = true;
                break;

            default:
                break;
        }
    }

    if (windowsChanged)
        update();
}

void DesktopWindowTitles::update()
{
    auto* display = connection->display;

    if (display == nullptr)
        return;

    auto& desktop = juce::Desktop::getInstance();
    std::map<void*, juce::String> current;
    bool written = false;

    for (int i = 0; i < desktop.getNumComponents(); ++i)
    {
        auto* component = desktop.getComponent (i);
        auto* peer = component != nullptr ? component->getPeer() : nullptr;

        if (peer == nullptr)
            continue;

        if (std::find (listenedTo.begin(), listenedTo.end(), component) == listenedTo.end())
        {
            component->addComponentListener (this);
            listenedTo.emplace_back (component);
        }

        auto* handle = peer->getNativeHandle();
        const auto title = component->getName();

        if (title.isEmpty())
            continue;

        current[handle] = title;

        if (const auto found = titled.find (handle); found != titled.end() && found->second == title)
            continue;

        // A window destroyed meanwhile only makes the request fail; the framework's X error
        // handler lets such errors pass.
        const auto utf8 = title.toRawUTF8();
        XChangeProperty (display, (Window) (juce::pointer_sized_uint) handle, connection->nameAtom, connection->utf8Atom, 8, PropModeReplace,
                         reinterpret_cast<const unsigned char*> (utf8), (int) std::strlen (utf8));
        written = true;
    }

    if (written)
        XFlush (display);

    titled = std::move (current);
    std::erase_if (listenedTo, [] (const auto& component) { return component == nullptr; });
}
} // namespace orbantis::platform
