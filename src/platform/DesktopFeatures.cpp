#include "platform/DesktopFeatures.h"

#include "platform/X11Connection.h"

#include <string>

namespace orbantis::platform
{
namespace
{
// Whether the selection "<prefix><default screen number>" has an owner on the X display.
bool screenSelectionHasOwner (const char* prefix)
{
    const X11Connection connection;

    if (! connection)
        return false;

    auto* display = connection.get();
    const auto selectionName = std::string (prefix) + std::to_string (DefaultScreen (display));
    const auto selection = XInternAtom (display, selectionName.c_str(), False);
    return XGetSelectionOwner (display, selection) != None;
}
} // namespace

bool DesktopFeatures::hasCompositor()
{
    return screenSelectionHasOwner ("_NET_WM_CM_S");
}

bool DesktopFeatures::hasSystemTray()
{
    return screenSelectionHasOwner ("_NET_SYSTEM_TRAY_S");
}
} // namespace orbantis::platform
