#include "platform/DesktopFeatures.h"

#include "platform/X11Connection.h"

#include <map>
#include <mutex>
#include <string>

namespace orbantis::platform
{
namespace
{
// One connection kept for these questions: the main window asks about the compositor every
// second, and opening a connection to the X server each time cost far more than the question.
// It is opened again when the DISPLAY variable names another server.
class SelectionOwnerQueries
{
public:
    static SelectionOwnerQueries& get()
    {
        // Never destroyed: it may be asked from other statics' destructors.
        static auto* queries = new SelectionOwnerQueries();
        return *queries;
    }

    // Whether the selection "<prefix><default screen number>" has an owner on the X display.
    bool screenSelectionHasOwner (const char* prefix)
    {
        const std::lock_guard<std::mutex> lock (mutex);
        auto* display = connectionToCurrentDisplay();

        if (display == nullptr)
            return false;

        auto& selection = selections[prefix];

        if (selection == None)
            selection = XInternAtom (display, (std::string (prefix) + std::to_string (DefaultScreen (display))).c_str(), False);

        return XGetSelectionOwner (display, selection) != None;
    }

private:
    Display* connectionToCurrentDisplay()
    {
        bool reopened = false;
        auto* display = connection.get (&reopened);

        if (reopened)
            selections.clear();

        return display;
    }

    std::mutex mutex;
    CurrentDisplayConnection connection;
    std::map<std::string, Atom> selections; // prefix -> the screen's selection atom
};
} // namespace

bool DesktopFeatures::hasCompositor()
{
    return SelectionOwnerQueries::get().screenSelectionHasOwner ("_NET_WM_CM_S");
}

bool DesktopFeatures::hasSystemTray()
{
    return SelectionOwnerQueries::get().screenSelectionHasOwner ("_NET_SYSTEM_TRAY_S");
}
} // namespace orbantis::platform
