#pragma once

#include <string>
#include <vector>

namespace orbantis::platform
{
// Bounds the X server connections that LV2 UIs leave open.
//
// Some UIs open a connection of their own to the X server each time they are made and never
// close it, although their cleanup ran: the cleanup of LSP's UIs (lsp-plugins 1.2.5) destroys
// the UI's widgets but neither the display object that holds the connection (with its styles,
// fonts and caches, about 4 MB of heap) nor the UI's own wrapper, in any host and whether
// their library is unloaded or not; later releases of the plug-ins free both. Each editor
// would keep one more connection, and each takes one of the X server's client slots for good.
// The heap such a UI loses stays lost; its connection is what can be bounded.
//
// The program defines XOpenDisplay and XCloseDisplay itself, exported so that the UI libraries
// bind to them (cmake/OrbantisFramework.cmake), and the UI guard (Lv2UiGuard) runs a UI's
// instantiation, idle calls and cleanup inside a UiCall. A connection that a UI opened and had
// not closed when its cleanup ended stays with the UI's library: the next UI of that library
// that opens a connection to the same server gets that one instead of a new one. So a library
// holds at most as many connections as it had UIs open at once. A connection handed out again
// is shared, not taken: every open of it counts, and only the close that matches the last open
// closes it.
//
// Connections opened outside a UI's calls (the framework's, ours, those of a UI's own threads)
// pass through untouched.
class Lv2UiDisplays
{
public:
    // While one is alive on a thread, the X connections opened on that thread count as opened by
    // the UI ui (its handle; null while it is being made) of the UI library library (the path of
    // the shared object that holds it), and one it closes as closed by it.
    class UiCall
    {
    public:
        UiCall (std::string library, const void* ui);
        ~UiCall();

        UiCall (const UiCall&) = delete;
        UiCall& operator= (const UiCall&) = delete;

        // Ends an instantiation: what it opened is the UI of this handle's (null when it gave no UI).
        void madeUi (const void* handle);

    private:
        friend class Lv2UiDisplays;

        // The UI holds the connection from now on (the connections' lock held).
        void hold (void* display);

        std::string library;
        const void* ui;
        std::vector<void*> openedWhileMade;
        UiCall* outer;
    };

    // After a UI's cleanup: the connections it opened and did not close stay with its library,
    // for its next UIs.
    static void uiCleanedUp (const void* ui);

    // Connections that UIs opened and that are still open, and those of them no UI uses now.
    static int countOpenConnections();
    static int countIdleConnections();

    // What the exported XOpenDisplay and XCloseDisplay do (display: an Xlib Display*).
    static void* openDisplay (const char* name);
    static int closeDisplay (void* display);
};
} // namespace orbantis::platform
