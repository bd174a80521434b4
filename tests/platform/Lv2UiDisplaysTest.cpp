// The X server connections of LV2 UIs: one that a UI left open after its cleanup serves the next
// UI of its library instead of a new one, shared and closed only by its last close; connections
// opened outside a UI's calls pass through. The UIs here are the calls the UI guard makes.
#include "platform/Lv2UiDisplays.h"
#include "support/OpenHandles.h"

#include <juce_core/juce_core.h>

#include <gtest/gtest.h>

#include <X11/Xlib.h>

namespace orbantis::platform
{
namespace
{
using test::OpenHandles;

int countXServerConnections()
{
    return OpenHandles::ofThisProcess().xServerConnections;
}

// Makes a UI of the library whose instantiation opens a connection, as LSP's UIs do.
Display* makeUiThatOpensAConnection (const std::string& library, const void* ui)
{
    Lv2UiDisplays::UiCall call (library, nullptr);
    auto* display = XOpenDisplay (nullptr);
    call.madeUi (ui);
    return display;
}

// The UI's cleanup, closing its connection or not.
void cleanUp (const std::string& library, const void* ui, Display* closes)
{
    {
        Lv2UiDisplays::UiCall call (library, ui);

        if (closes != nullptr)
            XCloseDisplay (closes);
    }

    Lv2UiDisplays::uiCleanedUp (ui);
}

bool answers (Display* display)
{
    XNoOp (display);
    return XSync (display, False) != 0;
}

TEST (Lv2UiDisplays, AConnectionAUiLeftOpenServesTheNextUiOfItsLibraryAndClosesWithItsLastClose)
{
    if (juce::SystemStats::getEnvironmentVariable ("DISPLAY", {}).isEmpty())
        GTEST_SKIP() << "needs a display (ctest runs under xvfb-run)";

    const std::string leaky ("/usr/lib/lv2/leaky.lv2/leaky_ui.so");
    const int ui[4] {};
    const auto before = countXServerConnections();
    ASSERT_GE (before, 0) << "the kernel's table of sockets cannot be read";

    // The first UI never closes its connection: it stays, idle, with the library.
    auto* first = makeUiThatOpensAConnection (leaky, &ui[0]);
    ASSERT_NE (first, nullptr);
    cleanUp (leaky, &ui[0], nullptr);
    EXPECT_EQ (countXServerConnections(), before + 1);
    EXPECT_EQ (Lv2UiDisplays::countIdleConnections(), 1);

    // The next UI of the library gets it, and it works; one of another library does not.
    auto* second = makeUiThatOpensAConnection (leaky, &ui[1]);
    EXPECT_EQ (second, first);
    EXPECT_TRUE (answers (second));
    EXPECT_EQ (countXServerConnections(), before + 1);
    EXPECT_EQ (Lv2UiDisplays::countIdleConnections(), 0);

    auto* other = makeUiThatOpensAConnection ("/usr/lib/lv2/other.lv2/other_ui.so", &ui[2]);
    EXPECT_NE (other, first);
    EXPECT_EQ (countXServerConnections(), before + 2);

    // A UI that closes its own connection in its cleanup closes it.
    cleanUp ("/usr/lib/lv2/other.lv2/other_ui.so", &ui[2], other);
    EXPECT_EQ (countXServerConnections(), before + 1);

    // While the second UI holds the shared one, a third UI of the library opens its own.
    auto* third = makeUiThatOpensAConnection (leaky, &ui[3]);
    EXPECT_NE (third, first);
    EXPECT_EQ (countXServerConnections(), before + 2);
    cleanUp (leaky, &ui[3], third);
    EXPECT_EQ (countXServerConnections(), before + 1);

    // The second UI's close leaves it open for the first UI's open, still unmatched ...
    cleanUp (leaky, &ui[1], second);
    EXPECT_EQ (countXServerConnections(), before + 1);
    EXPECT_TRUE (answers (first));

    // ... and the close that matches that one closes it.
    XCloseDisplay (first);
    EXPECT_EQ (countXServerConnections(), before);
    EXPECT_EQ (Lv2UiDisplays::countOpenConnections(), 0);
}

TEST (Lv2UiDisplays, ConnectionsOpenedOutsideTheCallsOfAUiPassThrough)
{
    if (juce::SystemStats::getEnvironmentVariable ("DISPLAY", {}).isEmpty())
        GTEST_SKIP() << "needs a display (ctest runs under xvfb-run)";

    const auto before = countXServerConnections();
    auto* display = XOpenDisplay (nullptr);
    ASSERT_NE (display, nullptr);
    EXPECT_EQ (Lv2UiDisplays::countOpenConnections(), 0);
    EXPECT_EQ (countXServerConnections(), before + 1);

    XCloseDisplay (display);
    EXPECT_EQ (countXServerConnections(), before);
}
} // namespace
} // namespace orbantis::platform
