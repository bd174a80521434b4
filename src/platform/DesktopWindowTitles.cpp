#include "platform/DesktopWindowTitles.h"

#include "platform/X11Connection.h"

#include <cstring>

namespace orbantis::platform
{
namespace
{
constexpr int kCheckIntervalMilliseconds = 250;
} // namespace

struct DesktopWindowTitles::Connection
{
    X11Connection x11;
    Display* const display = x11.get();
};

DesktopWindowTitles::DesktopWindowTitles()
    : connection (std::make_unique<Connection>())
{
    if (connection->display != nullptr)
        startTimer (kCheckIntervalMilliseconds);
}

DesktopWindowTitles::~DesktopWindowTitles()
{
    stopTimer();
}

void DesktopWindowTitles::timerCallback()
{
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

        if (peer == nullptr || component->getName().isEmpty())
            continue;

        auto* handle = peer->getNativeHandle();
        const auto title = component->getName();
        current[handle] = title;

        if (const auto found = titled.find (handle); found != titled.end() && found->second == title)
            continue;

        // A window destroyed meanwhile only makes the request fail; the framework's X error
        // handler lets such errors pass.
        const auto utf8 = title.toRawUTF8();
        XChangeProperty (display, (Window) (juce::pointer_sized_uint) handle, XInternAtom (display, "_NET_WM_NAME", False),
                         XInternAtom (display, "UTF8_STRING", False), 8, PropModeReplace,
                         reinterpret_cast<const unsigned char*> (utf8), (int) std::strlen (utf8));
        written = true;
    }

    if (written)
        XFlush (display);

    titled = std::move (current);
}
} // namespace orbantis::platform
