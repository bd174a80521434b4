// Asks the X server itself where a window is (kept apart: Xlib's macros clash with other headers).
#include "XWindowPosition.h"

#include <X11/Xlib.h>

namespace orbantis::test
{
std::optional<juce::Point<int>> readWindowPositionFromServer (void* nativeHandle)
{
    auto* display = XOpenDisplay (nullptr);

    if (display == nullptr)
        return std::nullopt;

    int x = 0, y = 0;
    ::Window child {};
    XSync (display, False);
    const bool translated = XTranslateCoordinates (display, reinterpret_cast<::Window> (nativeHandle),
                                                   DefaultRootWindow (display), 0, 0, &x, &y, &child) != 0;
    XCloseDisplay (display);

    if (! translated)
        return std::nullopt;

    return juce::Point<int> (x, y);
}
} // namespace orbantis::test
