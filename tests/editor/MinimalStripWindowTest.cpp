// The strip window and its hover toolbar on the test display: when the toolbar shows and fades
// (with an injected pointer and clock), which press and release run which action, and what
// they paint. Pictures go to test-artefacts/ui/.
#include "editor/MinimalStripWindow.h"
#include "platform/DesktopFeatures.h"
#include "ui/OrbantisLookAndFeel.h"
#include "ui/UiTestSupport.h"

#include <gtest/gtest.h>

namespace orbantis
{
namespace
{
using Rect = juce::Rectangle<int>;

// Fixture with a strip window but no editor behind it. Pointer and clock are members that the
// window reads through lambdas, so a test sets both and then calls timerCallback() itself.
class MinimalStripWindowTest : public test::PaintingTest
{
protected:
    void SetUp() override
    {
        PaintingTest::SetUp();
        window = std::make_unique<MinimalStripWindow> (Rect (300, 200, 1200, 220));
        window->pointerPosition = [this] { return pointer; };
        window->millisecondCounter = [this] { return now; };
    }

    void TearDown() override
    {
        // The window goes before the base fixture is torn down, and while the pointer and clock
        // its lambdas refer to still exist.
        window = nullptr;
        PaintingTest::TearDown();
    }

    MinimalStripHoverControls& toolbar() { return *window->hoverControls; }

    // These helpers vary only x, because the four cells lie side by side; y = 15 is the middle of
    // the 30 px toolbar. Drag and release also pass the x of the press, so the event knows where
    // the gesture began.
    void press (float x) { toolbar().mouseDown (test::makeMouseEvent (toolbar(), { x, 15.0f }, { x, 15.0f })); }
    void drag (float x, float from) { toolbar().mouseDrag (test::makeMouseEvent (toolbar(), { x, 15.0f }, { from, 15.0f }, true)); }
    void release (float x, float from) { toolbar().mouseUp (test::makeMouseEvent (toolbar(), { x, 15.0f }, { from, 15.0f })); }

    std::unique_ptr<MinimalStripWindow> window;
    juce::Point<int> pointer { 0, 0 };
    juce::uint32 now = 100000;
};

TEST_F (MinimalStripWindowTest, TheToolbarSitsInTheCornerInFrontAndStartsHidden)
{
    EXPECT_TRUE (window->isOnDesktop());
    EXPECT_TRUE (window->isVisible());
    EXPECT_FALSE (window->isAlwaysOnTop());
    EXPECT_EQ (window->getBounds(), Rect (300, 200, 1200, 220));
    EXPECT_FALSE (toolbar().isVisible());

    // Semi-transparent only where a compositor can show what lies behind it.
    const bool compositor = platform::DesktopFeatures::hasCompositor();
    EXPECT_EQ ((window->getPeer()->getStyleFlags() & juce::ComponentPeer::windowIsSemiTransparent) != 0, compositor);
    // A window that claims to be opaque must fill its whole area, so the two properties have to be
    // opposites.
    EXPECT_EQ (window->isOpaque(), ! compositor);

    // A child added later lies in front of the toolbar. Calling resized() has to bring the toolbar
    // back to the front, as the editor adds its cards after the window exists.
    juce::Component column;
    window->addAndMakeVisible (column);
    window->resized();
    EXPECT_EQ (toolbar().getBounds(), Rect (6, 6, 128, 30));
    EXPECT_EQ (window->getIndexOfChildComponent (&toolbar()), window->getNumChildComponents() - 1);
    // The column lives on the stack, so it is taken out before it goes out of scope.
    window->removeChildComponent (&column);
}

TEST_F (MinimalStripWindowTest, TheToolbarShowsNearTheCornerAndFadesAFewFramesAfterThePointerLeft)
{
    // From here on only the direct calls to timerCallback() advance the fade, so the frames can be
    // counted.
    window->stopTimer();

    // The hot zone reaches 2 px beyond the window's corner, 142 px across and 44 px down.
    const struct
    {
        juce::Point<int> offset;
        // The points test both sides of each limit: -2 is in and -3 is out, 141 across is in and
        // 142 is out, 43 down is in and 44 is out.
        bool inside;
    } zone[] = { { { -2, -2 }, true }, { { 141, 43 }, true }, { { -3, 10 }, false }, { { 142, 10 }, false },
                 { { 10, 44 }, false }, { { 10, -3 }, false } };

    for (const auto& point : zone)
    {
        SCOPED_TRACE (point.offset.toString());
        // The clock stands still in this loop. Without the reset, the time allowed after leaving
        // would keep the toolbar showing for a point outside the zone.
        window->recentlyInside = false;
        pointer = window->getPosition() + point.offset;
        window->timerCallback();
        EXPECT_EQ (window->controlsAlpha > 0.0f, point.inside);
        window->controlsAlpha = 0.0f;
        toolbar().setVisible (false);
    }

    // 100 px in, 20 px down: shown, easing in by 0.38 of the way each frame.
    pointer = window->getPosition() + juce::Point<int> (100, 20);
    window->timerCallback();
    EXPECT_TRUE (toolbar().isVisible());
    EXPECT_FLOAT_EQ (window->controlsAlpha, 0.38f);
    EXPECT_NEAR (toolbar().getAlpha(), 0.38f, 1.0f / 255.0f) << "the component keeps its alpha in eight bits";

    // Each frame covers 0.38 of what is left, which alone approaches 1 without a clean end: after
    // 21 frames about 0.00004 would be missing. The exact comparison below therefore needs the
    // last bit to be snapped to 1.
    for (int i = 0; i < 20; ++i)
        window->timerCallback();

    EXPECT_EQ (window->controlsAlpha, 1.0f);
    const auto lastInside = now;

    // 150 px in: still shown until 239 ms have passed, fading from 240 ms on.
    pointer = window->getPosition() + juce::Point<int> (150, 20);
    now = lastInside + 239;
    window->timerCallback();
    EXPECT_EQ (window->controlsAlpha, 1.0f);

    now = lastInside + 240;
    window->timerCallback();
    // The first frame of the fade takes 0.38 of the way towards 0, so 1 - 0.38 = 0.62 is left.
    EXPECT_FLOAT_EQ (window->controlsAlpha, 0.62f);
    EXPECT_TRUE (toolbar().isVisible());

    // Ends as soon as the toolbar hides itself, with 20 frames as the limit.
    for (int i = 0; i < 20 && toolbar().isVisible(); ++i)
        window->timerCallback();

    EXPECT_EQ (window->controlsAlpha, 0.0f);
    EXPECT_FALSE (toolbar().isVisible());
}

TEST_F (MinimalStripWindowTest, EachCellRunsItsActionOnlyWhenReleasedOverItWithoutADrag)
{
    juce::StringArray calls;
    window->onMoveStart = [&] (juce::Point<int>) { calls.add ("move start"); };
    window->onMove = [&] (juce::Point<int>) { calls.add ("move"); };
    window->onMoveEnd = [&] { calls.add ("move end"); };
    window->onResetLayout = [&] { calls.add ("reset"); };
    window->onToggleSettings = [&] (juce::Point<int> screen) { calls.add ("settings " + screen.toString()); };
    window->onExitStrip = [&] { calls.add ("exit"); };
    // Places the toolbar first, because the corner read next is what the settings action must
    // report.
    window->resized();
    const auto toolbarCorner = toolbar().getScreenBounds().getBottomLeft().toString();

    // The cells are 32 px wide: move from 0, reset from 32, settings from 64 and exit from 96 up
    // to 128. An action needs press and release in the same cell, so 70 to 80 runs the settings
    // while 70 to 100 runs nothing.
    const struct
    {
        const char* name;
        float pressX, releaseX;
        bool dragged;
        juce::StringArray expected;
    } cases[] = {
        { "reset", 40.0f, 50.0f, false, { "reset" } },
        { "settings, with the toolbar's bottom-left corner", 70.0f, 80.0f, false, { "settings " + toolbarCorner } },
        { "exit", 100.0f, 127.0f, false, { "exit" } },
        { "settings released over exit", 70.0f, 100.0f, false, {} },
        { "reset released outside", 40.0f, 200.0f, false, {} },
        { "a press on move is a move even without a drag", 10.0f, 10.0f, false, { "move start", "move end" } },
        { "a drag from move never runs an action", 10.0f, 100.0f, true, { "move start", "move", "move end" } },
        { "outside every cell", 140.0f, 140.0f, false, {} },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        calls.clear();
        press (c.pressX);
        // The cast applies before the division, so this is whole-number arithmetic: 70 / 32 gives
        // cell 2. From 128 on there is no cell, hence -1.
        EXPECT_EQ (toolbar().pressedAction, c.pressX < 128.0f ? (int) c.pressX / 32 : -1);

        if (c.dragged)
            drag (c.releaseX, c.pressX);

        release (c.releaseX, c.pressX);
        EXPECT_EQ (calls, c.expected);
        // Each release clears the pressed cell, even when no action ran; otherwise the next case
        // would start with a stale one.
        EXPECT_EQ (toolbar().pressedAction, -1);
    }
}

TEST_F (MinimalStripWindowTest, TheWindowIsPanelColouredAndTheToolbarMarksItsHoveredAndPressedCells)
{
    window->resized();
    toolbar().setVisible (true);
    // Hovers cell 1 and then presses cell 2, so one picture shows both markings side by side.
    toolbar().mouseMove (test::makeMouseEvent (toolbar(), { 40.0f, 15.0f }));
    EXPECT_EQ (toolbar().hoveredAction, 1);
    press (70.0f);

    const auto picture = test::paintComponent (*window);
    test::saveArtefact (picture, "minimal_strip_toolbar");

    EXPECT_TRUE (test::coloursMatch (picture.getPixelAt (600, 150), OrbantisLookAndFeel::bgPanel));
    // The toolbar begins at (6, 6) in the window, so its own coordinates are shifted by 6 to find
    // them in the picture.
    EXPECT_TRUE (test::coloursMatch (picture.getPixelAt (6 + 70, 6 + 3), OrbantisLookAndFeel::ink)) << "pressed cell";
    EXPECT_TRUE (test::coloursMatch (picture.getPixelAt (6 + 40, 6 + 27), OrbantisLookAndFeel::accentYellow, 4))
        << "underline of the hovered cell";
    // Checks only that the cell differs from the panel colour by more than a rounding step; the
    // exact tint is left open.
    EXPECT_FALSE (test::coloursMatch (picture.getPixelAt (6 + 40, 6 + 4), OrbantisLookAndFeel::bgPanel, 1))
        << "tinted hovered cell";

    toolbar().mouseExit (test::makeMouseEvent (toolbar(), { 200.0f, 15.0f }));
    EXPECT_EQ (toolbar().hoveredAction, -1);
    release (70.0f, 70.0f);
}
} // namespace
} // namespace orbantis
