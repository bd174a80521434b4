// The main editor as its own desktop window on the private two-display X server that ctest
// starts (tests/support/two-display-x-server.sh), with the displays the framework lists there:
// where the intro and settle windows go in the union of the two, and the shatter growth that
// must keep the content still on screen. Positions are read back from the X server.
#include "EditorTestSupport.h"
#include "XWindowPosition.h"
#include "platform/DesktopWorkArea.h"
#include "support/DispatchMessages.h"
#include "support/TwoDisplayXServer.h"

#include <gtest/gtest.h>

namespace orbantis
{
namespace
{
using Rect = juce::Rectangle<int>;
using Point = juce::Point<int>;

class EditorOnTwoDisplays : public test::EditorTest
{
protected:
    void SetUp() override
    {
        // Before anything opens the display.
        if (! test::useTwoDisplayXServer().has_value())
            GTEST_SKIP() << "needs the two-display X server (ctest fixture two_display_x_server)";

        EditorTest::SetUp();
        two = test::findTwoDisplays();
        ASSERT_TRUE (two.has_value());
    }

    // An editor on the desktop that finds the displays as the application does.
    StandaloneLumoEditor& makeDesktopEditor (Rect bounds)
    {
        auto& e = makeEditor();
        e.displaySource = [] { return platform::DesktopWorkArea::getDisplays(); };
        e.setBounds (bounds);
        e.addToDesktop (0);
        e.setVisible (true);
        return e;
    }

    // Where the X server has the editor's window, once it has it at `expected`.
    std::optional<Point> serverPosition (Point expected)
    {
        std::optional<Point> position;
        test::dispatchMessagesUntil ([&]
        {
            position = test::readWindowPositionFromServer (editor->getPeer()->getNativeHandle());
            return position == expected;
        });
        return position;
    }

    std::optional<test::TwoDisplays> two;
};

TEST_F (EditorOnTwoDisplays, IntroAndSettleWindowsGoAroundTheMascotWithinTheUnionOfTheDisplays)
{
    const auto all = two->getUnion();
    ASSERT_EQ (all, Rect (0, 0, 2880, 1200));

    struct Case
    {
        const char* what;
        Point mascot;     // on screen, in the idle window
        Point introWindow;
    };

    // The 1100 x 1100 intro window holds the mascot at (390, 335) where there is room; nearer an
    // edge it moves within the union, and never so far that the mascot would move.
    const Case cases[] = {
        { "in the middle: around the mascot", { 1500, 400 }, { 1110, 65 } },
        { "low on the right display: pulled left, and up as far as the mascot lets it", { 2500, 800 }, { 1780, 100 } },
        { "at the top left: at the union's corner", { 40, 20 }, { 0, 0 } },
    };

    for (const auto& c : cases)
    {
        auto& e = makeDesktopEditor ({ c.mascot.x, c.mascot.y, 280, 360 });
        e.mascot->onSingleClick();

        EXPECT_EQ (e.getBounds(), Rect (c.introWindow.x, c.introWindow.y, 1100, 1100)) << c.what;
        EXPECT_EQ (serverPosition (c.introWindow), c.introWindow) << c.what;
        EXPECT_EQ (e.mascot->getScreenPosition(), c.mascot) << c.what;
    }

    // Settling fits a 540 x 616 window around the mascot where it stands, the column beside it
    // on the side with room, within the union.
    const Case settles[] = {
        { "room around the mascot: the column on its left", { 1500, 400 }, { 1250, 272 } },
        { "near the union's bottom: the window pulled up as far as the mascot lets it", { 2300, 830 }, { 2050, 584 } },
        { "near its left edge: the column on the mascot's right", { 100, 60 }, { 90, 0 } },
    };

    for (const auto& c : settles)
    {
        auto& e = makeDesktopEditor ({ c.mascot.x - 390, c.mascot.y - 335, 1100, 1100 });
        e.mode = EditorMode::Settle;
        e.resized();
        ASSERT_EQ (e.mascot->getScreenPosition(), c.mascot);

        tick();

        EXPECT_EQ (e.mode, EditorMode::DockedColumn) << c.what;
        EXPECT_EQ (e.getBounds(), Rect (c.introWindow.x, c.introWindow.y, 540, 616)) << c.what;
        EXPECT_TRUE (all.contains (e.getBounds())) << c.what;
        EXPECT_EQ (serverPosition (c.introWindow), c.introWindow) << c.what;
        EXPECT_EQ (e.mascot->getScreenPosition(), c.mascot) << c.what;

        for (const auto& card : e.cards)
            EXPECT_FALSE (card->getBounds().intersects (e.mascot->getBounds())) << c.what << ": the column beside the mascot";
    }
}

TEST_F (EditorOnTwoDisplays, TheShatterGrowthKeepsTheContentStillOnScreen)
{
    // A docked column across the border of the two displays.
    auto& e = makeDesktopEditor ({ 1400, 300, 540, 616 });
    e.mode = EditorMode::DockedColumn;
    e.resized();
    const auto mascot = e.mascot->getPosition();
    ASSERT_EQ (serverPosition ({ 1400, 300 }), Point (1400, 300));

    e.expandWindowForShatter();

    EXPECT_EQ (e.getBounds(), Rect (1320, 220, 700, 776));
    EXPECT_EQ (serverPosition ({ 1320, 220 }), Point (1320, 220));
    EXPECT_EQ (Point (1320, 220) + e.mascot->getPosition(), Point (1400, 300) + mascot) << "the mascot stays put";

    e.shrinkWindowAfterShatter();

    EXPECT_EQ (serverPosition ({ 1400, 300 }), Point (1400, 300));
    EXPECT_EQ (e.mascot->getPosition(), mascot);
}
} // namespace
} // namespace orbantis
