#pragma once

// Include after the framework's and the test framework's headers: Xlib's macros (None, Bool)
// would clash with their names.
#include <X11/Xlib.h>

#include <vector>

namespace orbantis::test
{
// A window property of 32-bit items of the given type (XA_CARDINAL, XA_WINDOW, ...), at most
// maxItems of them; empty when the window has none of that type.
inline std::vector<long> readLongs (Display* display, Window window, const char* property, Atom itemType,
                                    long maxItems = 1024)
{
    Atom type = None;
    int format = 0;
    unsigned long count = 0, remaining = 0;
    unsigned char* data = nullptr;
    std::vector<long> values;

    if (XGetWindowProperty (display, window, XInternAtom (display, property, False), 0, maxItems, False, itemType, &type,
                            &format, &count, &remaining, &data) == Success
        && data != nullptr && format == 32)
        values.assign (reinterpret_cast<long*> (data), reinterpret_cast<long*> (data) + count);

    if (data != nullptr)
        XFree (data);

    return values;
}
} // namespace orbantis::test
