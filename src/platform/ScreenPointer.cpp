#include "platform/ScreenPointer.h"

#include "platform/X11Connection.h"

namespace orbantis::platform
{
namespace
{
// The connection for pointer questions. Never destroyed: it may be asked from other statics'
// destructors.
CurrentDisplayConnection& pointerConnection()
{
    static auto* connection = new CurrentDisplayConnection();
    return *connection;
}

// A position in the server's pixels in the framework's screen coordinates.
juce::Point<float> physicalToScreen (juce::Point<float> physical)
{
    auto& desktop = juce::Desktop::getInstance();
    const auto logical = desktop.getDisplays().physicalToLogical (physical);
    const auto scale = desktop.getGlobalScaleFactor();
    return scale != 1.0f ? logical / scale : logical;
}
} // namespace

std::optional<ScreenPointer::State> ScreenPointer::query()
{
    auto* display = pointerConnection().get();

    if (display == nullptr)
        return std::nullopt;

    ::Window root = 0, child = 0;
    int x = 0, y = 0, windowX = 0, windowY = 0;
    unsigned int mask = 0;

    if (XQueryPointer (display, RootWindow (display, DefaultScreen (display)), &root, &child, &x, &y, &windowX,
                       &windowY, &mask)
        == False)
        return State { physicalToScreen ({ -1.0f, -1.0f }), false };

    const bool anyButtonDown = (mask & (Button1Mask | Button2Mask | Button3Mask)) != 0;
    return State { physicalToScreen ({ static_cast<float> (x), static_cast<float> (y) }), anyButtonDown };
}
} // namespace orbantis::platform
