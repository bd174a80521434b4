#pragma once

namespace orbantis::platform
{
// What the desktop offers the main window and the menu: a compositor (without one a
// semi-transparent window cannot show what lies behind it, so the window paints itself
// opaque) and a system tray (where the menus are shown, as there is no global menu bar).
// Asked by the main window and the application object when they are built, and by the
// windows now and then, as a compositor may come or go. Thread-safe.
//
// Linux form: whether some client owns the X selection that the freedesktop compositing
// manager and system tray specifications name for the default screen, asked over one
// connection kept for it (one round trip per question).
class DesktopFeatures
{
public:
    static bool hasCompositor();
    static bool hasSystemTray();
};
} // namespace orbantis::platform
