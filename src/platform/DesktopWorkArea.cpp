#include "platform/DesktopWorkArea.h"

#include "platform/WindowRedrawClock.h"
#include "platform/X11Connection.h"

#include <X11/Xatom.h>

#include <memory>
#include <string>
#include <vector>

namespace orbantis::platform
{
namespace
{
juce::Array<juce::Rectangle<int>> toRectangles (const std::vector<long>& values, size_t first, size_t count)
{
    juce::Array<juce::Rectangle<int>> rectangles;

    for (size_t i = first; i + 3 < values.size() && i < first + 4 * count; i += 4)
    {
        const juce::Rectangle<int> area ((int) values[i], (int) values[i + 1], (int) values[i + 2], (int) values[i + 3]);

        if (! area.isEmpty())
            rectangles.add (area);
    }

    return rectangles;
}
} // namespace

juce::Array<juce::Displays::Display> DesktopWorkArea::getDisplays()
{
    auto displays = juce::Desktop::getInstance().getDisplays().displays;
    applyWorkAreas (displays, readPublishedWorkAreas());
    return displays;
}

void DesktopWorkArea::applyToFrameworkDisplays()
{
    // The framework's list is only offered read-only, but it is an ordinary member of the
    // desktop object.
    auto& frameworkDisplays = const_cast<juce::Displays&> (juce::Desktop::getInstance().getDisplays());
    applyWorkAreas (frameworkDisplays.displays, readPublishedWorkAreas());

    // A window that was configured since the framework last rebuilt its list took the
    // framework's own fallback rate: each window takes its rate again where this changed it.
    WindowRedrawClock::applyToFramework (applyDefaultRefreshRate (frameworkDisplays.displays));
}

bool DesktopWorkArea::applyDefaultRefreshRate (juce::Array<juce::Displays::Display>& displays)
{
    bool changed = false;

    for (auto& display : displays)
    {
        if (display.verticalFrequencyHz.value_or (0.0) < 1.0)
        {
            display.verticalFrequencyHz = WindowRedrawClock::defaultHz;
            changed = true;
        }
    }

    return changed;
}

juce::Array<juce::Rectangle<int>> DesktopWorkArea::readPublishedWorkAreas()
{
    // One connection for the whole run: the main window asks about once a second.
    static const auto connection = std::make_unique<X11Connection>();

    if (! *connection)
        return {};

    auto* display = connection->get();
    const auto root = DefaultRootWindow (display);
    const auto currentDesktop = readProperty32 (display, root, "_NET_CURRENT_DESKTOP", XA_CARDINAL);
    const auto desktop = currentDesktop.empty() || currentDesktop[0] < 0 ? (size_t) 0 : (size_t) currentDesktop[0];

    // One rectangle per monitor where the desktop knows its panels per monitor.
    const auto perMonitorName = "_GTK_WORKAREAS_D" + std::to_string (desktop);
    const auto perMonitor = readProperty32 (display, root, perMonitorName.c_str(), XA_CARDINAL);

    if (auto areas = toRectangles (perMonitor, 0, perMonitor.size() / 4); ! areas.isEmpty())
        return areas;

    // Otherwise one rectangle per virtual desktop.
    const auto perDesktop = readProperty32 (display, root, "_NET_WORKAREA", XA_CARDINAL);
    const auto entry = 4 * desktop + 3 < perDesktop.size() ? 4 * desktop : 0;
    return toRectangles (perDesktop, entry, 1);
}

void DesktopWorkArea::applyWorkAreas (juce::Array<juce::Displays::Display>& displays,
                                      const juce::Array<juce::Rectangle<int>>& workAreas)
{
    for (auto& display : displays)
    {
        juce::Rectangle<int> best;

        for (const auto& area : workAreas)
        {
            const auto logical = display.scale > 0.0 && display.scale != 1.0
                                     ? (area.toDouble() / display.scale).toNearestInt()
                                     : area;
            const auto part = display.totalArea.getIntersection (logical);

            if ((juce::int64) part.getWidth() * part.getHeight() > (juce::int64) best.getWidth() * best.getHeight())
                best = part;
        }

        if (best.isEmpty())
            continue;

        display.userArea = best;

        // Popup menus keep inside the display without its safe insets: the panels.
        const auto& total = display.totalArea;
        display.safeAreaInsets = { best.getY() - total.getY(), best.getX() - total.getX(), total.getBottom() - best.getBottom(),
                                   total.getRight() - best.getRight() };
    }
}
} // namespace orbantis::platform
