// The minimal strip on the private two-display X server (ctest fixture two_display_x_server):
// it opens on the display that holds the mascot, where the server itself puts its window.
#include "XWindowPosition.h"
#include "app/core/ProcessorHarness.h"
#include "editor/StandaloneLumoEditor.h"
#include "support/DispatchMessages.h"
#include "support/ScopedEnvironment.h"
#include "support/TemporaryFolder.h"
#include "support/TwoDisplayXServer.h"

#include <gtest/gtest.h>

namespace orbantis
{
namespace
{
using Rect = juce::Rectangle<int>;

TEST (MinimalStripOnTwoDisplays, OpensOnTheDisplayThatHoldsTheMascot)
{
    if (! test::useTwoDisplayXServer().has_value())
        GTEST_SKIP() << "needs the two-display X server (ctest fixture two_display_x_server)";

    const auto two = test::findTwoDisplays();
    ASSERT_TRUE (two.has_value());

    test::TemporaryFolder config;
    // Set before the harness and the editor are constructed, so that they see the temporary folder
    // from the start. The objects go away in reverse order, so the editor is gone before the
    // variable is restored and the folder removed.
    const test::ScopedEnvironment configHome ("XDG_CONFIG_HOME", config.getFolder().getFullPathName());
    test::ProcessorHarness harness;
    StandaloneLumoEditor editor (*harness.processor);
    editor.stopTimer();
    editor.addToDesktop (0);
    editor.setVisible (true);

    // 90 % of each display wide, centred, 8 px below its top.
    const struct
    {
        const char* name;
        Rect display;
        // An expected width of 1152 is 90 % of 1280 and one of 1440 is 90 % of 1600, leaving
        // margins of 64 and 80 px.
        Rect expected;
    } cases[] = {
        { "the mascot on the right display", two->right, { 1664, 8, 1152, 220 } },
        { "the mascot on the left display", two->left, { 80, 8, 1440, 220 } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // Entering saves a position, so without this the second case would open on the first
        // case's display.
        editor.hasSavedStripPosition = false;
        // Half of the mascot's 280 x 360 window, which centres it on the display.
        editor.setTopLeftPosition (c.display.getCentre() - juce::Point<int> (140, 180));

        editor.enterMinimalStrip();
        ASSERT_NE (editor.minimalStripWindow, nullptr);
        auto& strip = *editor.minimalStripWindow;
        EXPECT_EQ (strip.getBounds(), c.expected);
        EXPECT_EQ (editor.getDisplayContainingMinimalStrip()->totalArea, c.display);

        // Asks the X server rather than JUCE. The server handles a move in its own time, so the
        // answer is polled while messages are dispatched.
        const auto onServer = [&] { return test::readWindowPositionFromServer (strip.getPeer()->getNativeHandle()); };
        EXPECT_TRUE (test::dispatchMessagesUntil ([&] { return onServer() == c.expected.getPosition(); }))
            << "the server has the window at " << onServer().value_or (juce::Point<int> (-1, -1)).toString();

        editor.exitMinimalStrip();
    }

    editor.removeFromDesktop();
}
} // namespace
} // namespace orbantis
