// The displays' user areas from the work area published on a real root window: the private
// two-display X server that ctest starts (tests/support/two-display-x-server.sh), whose root
// window the test writes the desktop's properties on, as a desktop's panel would.
#include "platform/DesktopWorkArea.h"
#include "support/TwoDisplayXServer.h"

#include <gtest/gtest.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <vector>

namespace orbantis::platform
{
namespace
{
using Rect = juce::Rectangle<int>;

// Writes CARDINAL properties on the server's root window and deletes them again.
class RootProperties
{
public:
    // Takes the server named by DISPLAY and leaves a null pointer when it cannot be reached. set()
    // needs an open display, so isOpen() is asked first.
    RootProperties() : display (XOpenDisplay (nullptr)) {}

    ~RootProperties()
    {
        if (display != nullptr)
        {
            // Names last given an empty list are in here too, as deleting a property that is not
            // there does nothing.
            for (const auto& name : written)
                XDeleteProperty (display, DefaultRootWindow (display), XInternAtom (display, name.toRawUTF8(), False));

            XSync (display, False);
            XCloseDisplay (display);
        }
    }

    bool isOpen() const { return display != nullptr; }

    // Xlib reads data of format 32 as an array of long even where a long has 64 bits, which is why
    // the values are not int.
    void set (const juce::String& name, const std::vector<long>& values)
    {
        const auto atom = XInternAtom (display, name.toRawUTF8(), False);
        const auto root = DefaultRootWindow (display);

        // An empty list means that the property is not published, so a case also clears what the
        // case before it wrote.
        if (values.empty())
            XDeleteProperty (display, root, atom);
        else
            XChangeProperty (display, root, atom, XA_CARDINAL, 32, PropModeReplace,
                             reinterpret_cast<const unsigned char*> (values.data()), (int) values.size());

        // Waits until the server has the change, as the areas may be read over another connection.
        XSync (display, False);
        written.addIfNotAlreadyThere (name);
    }

private:
    Display* display;
    juce::StringArray written;
};

TEST (DesktopWorkAreaOnTwoDisplays, TheUserAreasFollowThePropertiesOfTheRootWindow)
{
    if (! test::useTwoDisplayXServer().has_value())
        GTEST_SKIP() << "needs the two-display X server (ctest fixture two_display_x_server)";

    // The framework's list, read before any work area is published (it then reads Xinerama).
    const auto two = test::findTwoDisplays();
    ASSERT_TRUE (two.has_value()) << "the framework lists " << juce::Desktop::getInstance().getDisplays().displays.size();
    ASSERT_EQ (two->left, Rect (0, 0, 1600, 1200));
    ASSERT_EQ (two->right, Rect (1600, 0, 1280, 1024));

    RootProperties root;
    ASSERT_TRUE (root.isOpen());

    // The four lists are written to the root window as they stand, and left and right are the user
    // areas expected from them.
    struct Case
    {
        const char* what;
        std::vector<long> currentDesktop, gtkAreas0, gtkAreas1, netWorkArea;
        Rect left, right;
    };

    // In the second row the work area runs from y 30 to 1200: the left display keeps 1200 - 30 =
    // 1170 lines, and the right one, which ends at 1024, keeps 1024 - 30 = 994. In the third row
    // desktop 1 picks the second group of four numbers, 0 0 2880 1100. That cuts the left display
    // to 1100 lines and leaves the right one whole, as it ends above 1100.
    const Case cases[] = {
        { "nothing published: whole displays", {}, {}, {}, {}, { 0, 0, 1600, 1200 }, { 1600, 0, 1280, 1024 } },
        { "one work area over both, a top panel across them", {}, {}, {}, { 0, 30, 2880, 1170 },
          { 0, 30, 1600, 1170 }, { 1600, 30, 1280, 994 } },
        { "the second desktop's entry of the work area", { 1 }, {}, {}, { 0, 0, 2880, 1200, 0, 0, 2880, 1100 },
          { 0, 0, 1600, 1100 }, { 1600, 0, 1280, 1024 } },
        { "per-monitor areas come before the work area", {}, { 0, 0, 1600, 1150, 1600, 40, 1280, 984 }, {},
          { 0, 30, 2880, 1170 }, { 0, 0, 1600, 1150 }, { 1600, 40, 1280, 984 } },
        { "the current desktop's per-monitor areas", { 1 }, { 0, 0, 1600, 1150, 1600, 40, 1280, 984 },
          { 0, 60, 1600, 1140, 1600, 0, 1280, 1000 }, {}, { 0, 60, 1600, 1140 }, { 1600, 0, 1280, 1000 } },
    };

    for (const auto& c : cases)
    {
        root.set ("_NET_CURRENT_DESKTOP", c.currentDesktop);
        root.set ("_GTK_WORKAREAS_D0", c.gtkAreas0);
        root.set ("_GTK_WORKAREAS_D1", c.gtkAreas1);
        root.set ("_NET_WORKAREA", c.netWorkArea);

        const auto displays = DesktopWorkArea::getDisplays();
        ASSERT_EQ (displays.size(), 2) << c.what;
        // The list may have the displays in either order, so the left one is told by its start at
        // x 0.
        const bool leftFirst = displays[0].totalArea.getX() == 0;
        EXPECT_EQ (displays[leftFirst ? 0 : 1].userArea, c.left) << c.what;
        EXPECT_EQ (displays[leftFirst ? 1 : 0].userArea, c.right) << c.what;
    }
}
} // namespace
} // namespace orbantis::platform
