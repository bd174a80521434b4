// The tick and the mouse: flips, drags, shaking, clicks, double clicks, the wheel and hit tests.
#include "MascotTestSupport.h"
#include "XWindowPosition.h"

#include "ui/UiTestSupport.h"

#include <gtest/gtest.h>

namespace orbantis
{
namespace
{
using Mascot = HoloLumoComponent;

const juce::ModifierKeys leftButton (juce::ModifierKeys::leftButtonModifier);
const juce::ModifierKeys rightButton (juce::ModifierKeys::rightButtonModifier);

LumoBatchAnalysisItem validItem (const char* name)
{
    LumoBatchAnalysisItem item;
    item.fileName = name;
    item.peakDb = -3.0f;
    item.numChannels = 2;
    item.valid = true;
    return item;
}

// Every test paints with the application's look-and-feel, as the window does (text in the
// results bubble takes its CJK face).
class MascotTick : public test::PaintingTest
{
};

class MascotMouse : public test::PaintingTest
{
};

// Lands the mascot in its results face with these items.
void showResults (test::MascotFixture& fixture, std::vector<LumoBatchAnalysisItem> items)
{
    fixture.mascot->receiveBatchResults (fixture.mascot->analysisGeneration, std::move (items));
    fixture.tick (2);
    ASSERT_EQ (fixture.mascot->mode, Mascot::modeResults);
}
} // namespace

TEST_F (MascotTick, AFlipTakesTwoTicksBothWays)
{
    test::MascotFixture fixture;
    auto& mascot = *fixture.mascot;
    fixture.paint();

    mascot.mouseDoubleClick (test::mouseEvent (mascot, mascot.faceZone.getCentre(), leftButton, {}, 2));
    EXPECT_EQ (mascot.mode, Mascot::modeFlipping);
    fixture.tick();
    EXPECT_EQ (mascot.mode, Mascot::modeFlipping);
    fixture.tick();
    EXPECT_EQ (mascot.mode, Mascot::modeDropZone);

    mascot.mouseDoubleClick (test::mouseEvent (mascot, mascot.faceZone.getCentre(), leftButton, {}, 2));
    fixture.tick (2);
    EXPECT_EQ (mascot.mode, Mascot::modeIdle);
    EXPECT_FLOAT_EQ (mascot.flipProgress, 0.0f);
}

TEST_F (MascotTick, ClosingTheResultsFadesFoldsGoesDarkAndReboots)
{
    test::MascotFixture fixture;
    auto& mascot = *fixture.mascot;
    int closed = 0;
    mascot.onResultsBubbleClosed = [&closed] { ++closed; };
    showResults (fixture, { validItem ("a.wav") });
    fixture.paint();

    mascot.mouseDoubleClick (test::mouseEvent (mascot, mascot.faceZone.getCentre(), leftButton, {}, 2));
    EXPECT_EQ (mascot.mode, Mascot::modeClosingResults);

    for (int i = 0; i < 400 && mascot.mode == Mascot::modeClosingResults; ++i)
        fixture.tick();

    EXPECT_EQ (mascot.mode, Mascot::modeIdle);
    EXPECT_EQ (closed, 1);
    EXPECT_FALSE (mascot.hasResults);
    EXPECT_FLOAT_EQ (mascot.bubbleAlpha, 0.0f);
    EXPECT_FLOAT_EQ (mascot.visorPower, 0.0f);
    EXPECT_TRUE (mascot.rebootWaiting);

    fixture.tick (5);
    EXPECT_FLOAT_EQ (mascot.visorPower, 0.0f) << "dark for 3 s";
    fixture.now += 3000.0;
    fixture.tick (30);
    EXPECT_FLOAT_EQ (mascot.visorPower, 1.0f);
}

// Results closed while the visor powers up again after an earlier close (its 3 s dark wait ran
// out while they showed) still close: the visor goes dark and the mascot comes back idle.
TEST_F (MascotTick, ClosingTheResultsWhileTheVisorPowersUpEnds)
{
    for (const int rampTicks : { 1, 3, 6, 12 })
    {
        SCOPED_TRACE (juce::String (rampTicks) + " ticks into the power-up");
        test::MascotFixture fixture;
        auto& mascot = *fixture.mascot;
        mascot.rebootWaiting = true;
        mascot.rebootStartMs = (juce::uint32) fixture.now;
        showResults (fixture, { validItem ("a.wav") });
        fixture.paint();
        fixture.now += Mascot::rebootWaitMs;
        fixture.tick (rampTicks);
        ASSERT_TRUE (mascot.rebootRamping);

        EXPECT_TRUE (mascot.keyPressed (juce::KeyPress (juce::KeyPress::escapeKey)));

        for (int i = 0; i < 400 && mascot.mode == Mascot::modeClosingResults; ++i)
            fixture.tick();

        EXPECT_EQ (mascot.mode, Mascot::modeIdle);
        EXPECT_FALSE (mascot.hasResults);
    }
}

// Escape closes the results as a double click on the face does, and only the results.
TEST_F (MascotTick, EscapeClosesTheResultsOnly)
{
    test::MascotFixture fixture;
    auto& mascot = *fixture.mascot;
    fixture.paint();

    const std::pair<int, bool> modes[] = { { Mascot::modeIdle, false }, { Mascot::modeDropZone, false },
                                           { Mascot::modeResults, true } };

    for (const auto& [mode, closes] : modes)
    {
        if (mode == Mascot::modeResults)
            showResults (fixture, { validItem ("a.wav") });
        else
            mascot.mode = mode;

        EXPECT_EQ (mascot.keyPressed (juce::KeyPress (juce::KeyPress::escapeKey)), closes) << mode;
        EXPECT_EQ (mascot.mode, closes ? Mascot::modeClosingResults : mode) << mode;
        EXPECT_FALSE (mascot.keyPressed (juce::KeyPress ('a'))) << "other keys go on";
    }
}

// A click on the face while the results show still waits to be told from a double click when
// the results close: by Escape, by their window's close or by a dismiss zone. The close takes it
// with them: nothing is summoned, however long the clock runs on.
TEST_F (MascotMouse, ResultsClosedRightAfterAClickOnTheFaceSummonNothing)
{
    struct Close
    {
        const char* what;
        std::function<bool (Mascot&)> close;
    };

    const Close closes[] = {
        { "Escape", [] (Mascot& m) { return m.keyPressed (juce::KeyPress (juce::KeyPress::escapeKey)); } },
        { "the window's close", [] (Mascot& m) { return m.closeShownResults(); } },
        { "a dismiss zone", [] (Mascot& m)
          {
              const auto zone = m.dismissZoneA.getCentre();
              m.mouseDown (test::mouseEvent (m, zone, leftButton, zone));
              m.mouseUp (test::mouseEvent (m, zone, leftButton, zone));
              return m.mode == Mascot::modeFlipping;
          } },
    };

    for (const auto& close : closes)
    {
        SCOPED_TRACE (close.what);
        test::MascotFixture fixture;
        auto& mascot = *fixture.mascot;
        int clicks = 0;
        mascot.onSingleClick = [&clicks] { ++clicks; };
        showResults (fixture, { validItem ("a.wav") });
        fixture.paint();

        fixture.click (mascot.faceZone.getCentre());
        ASSERT_TRUE (mascot.facePressPending);
        fixture.now += 100.0;
        fixture.tick();
        EXPECT_TRUE (close.close (mascot));

        for (int i = 0; i < 400 && mascot.mode != Mascot::modeIdle; ++i)
        {
            fixture.now += Mascot::tickIntervalMs;
            fixture.tick();
        }

        fixture.now += 1000.0;
        fixture.tick();
        EXPECT_EQ (mascot.mode, Mascot::modeIdle);
        EXPECT_EQ (clicks, 0);
        EXPECT_FALSE (mascot.inputLocked);
    }
}

// The window's close closes the results as Escape does, and answers whether there were results
// to close: while they show, while the flip brings them or while they close already; never in
// another mode, and never for an empty list (no bubble shows).
TEST_F (MascotTick, TheWindowsCloseClosesOnlyShownResults)
{
    test::MascotFixture fixture;
    auto& mascot = *fixture.mascot;
    fixture.paint();

    for (const int mode : { Mascot::modeIdle, Mascot::modeDropZone, Mascot::modeAnalysing })
    {
        mascot.mode = mode;
        EXPECT_FALSE (mascot.closeShownResults()) << mode;
        EXPECT_EQ (mascot.mode, mode);
    }

    mascot.mode = Mascot::modeIdle;
    mascot.receiveBatchResults (mascot.analysisGeneration, {});
    fixture.tick (2);
    ASSERT_EQ (mascot.mode, Mascot::modeResults);
    EXPECT_FALSE (mascot.closeShownResults()) << "an empty list shows no bubble";
    EXPECT_EQ (mascot.mode, Mascot::modeResults);

    mascot.mode = Mascot::modeIdle;
    mascot.receiveBatchResults (mascot.analysisGeneration, { validItem ("a.wav") });
    ASSERT_EQ (mascot.mode, Mascot::modeFlipping);
    EXPECT_TRUE (mascot.closeShownResults()) << "on their way";
    EXPECT_EQ (mascot.mode, Mascot::modeClosingResults);
    EXPECT_TRUE (mascot.closeShownResults()) << "closing";
    EXPECT_EQ (mascot.mode, Mascot::modeClosingResults);

    for (int i = 0; i < 400 && mascot.mode != Mascot::modeIdle; ++i)
        fixture.tick();

    EXPECT_EQ (mascot.mode, Mascot::modeIdle);
    EXPECT_FALSE (mascot.closeShownResults()) << "closed";
}

TEST_F (MascotMouse, FourPixelsMoveNothingAndFiveStartTheDrag)
{
    test::MascotFixture fixture;
    auto& mascot = *fixture.mascot;
    juce::Component parent;
    parent.setSize (800, 600);
    parent.addAndMakeVisible (mascot);
    mascot.setTopLeftPosition (100, 50);
    mascot.floatingLayout = true;
    fixture.paint();

    std::vector<bool> states;
    juce::Point<int> moved;
    mascot.onDragStateChanged = [&states] (bool dragging) { states.push_back (dragging); };
    mascot.onDragMoved = [&moved] (int dx, int dy) { moved = { dx, dy }; };

    const auto press = mascot.faceZone.getCentre();
    mascot.mouseDown (test::mouseEvent (mascot, press, leftButton, press));
    mascot.mouseDrag (test::mouseEvent (mascot, press.translated (4.0f, 0.0f), leftButton, press));
    EXPECT_TRUE (states.empty());
    EXPECT_EQ (mascot.getPosition(), juce::Point<int> (100, 50));

    mascot.mouseDrag (test::mouseEvent (mascot, press.translated (5.0f, 0.0f), leftButton, press));
    EXPECT_EQ (states, std::vector<bool> { true });
    EXPECT_EQ (mascot.getPosition(), juce::Point<int> (105, 50));
    EXPECT_EQ (moved, juce::Point<int> (5, 0));
    EXPECT_FALSE (mascot.facePressPending) << "a drag is not a click";

    mascot.mouseUp (test::mouseEvent (mascot, press, leftButton, press));
    EXPECT_EQ (states, (std::vector<bool> { true, false }));
    parent.removeChildComponent (&mascot);
}

// The window follows the pointer where the window system has it, also when a drag event runs
// ahead of it: the server gives an event's position relative to the window where it had the
// window then, and the framework adds where it has moved the window since.
TEST_F (MascotMouse, OutsideTheFloatingLayoutTheDragMovesTheWindow)
{
    if (juce::Desktop::getInstance().getDisplays().getPrimaryDisplay() == nullptr)
        GTEST_SKIP() << "needs a display (ctest runs under xvfb-run)";

    test::MascotFixture fixture;
    auto& mascot = *fixture.mascot;
    juce::Component window;
    window.setSize (280, 360);
    window.addAndMakeVisible (mascot);
    window.setTopLeftPosition (200, 150);
    window.addToDesktop (juce::ComponentPeer::windowIsTemporary);
    window.setVisible (true);
    fixture.paint();

    const auto press = mascot.faceZone.getCentre();
    const auto pressOnScreen = mascot.localPointToGlobal (press);
    juce::Point<float> pointer = pressOnScreen;
    mascot.pointerScreenPosition = [&pointer] { return pointer; };
    mascot.mouseDown (test::mouseEvent (mascot, press, leftButton, press));

    pointer = pressOnScreen.translated (40.0f, 25.0f);
    mascot.mouseDrag (test::mouseEvent (mascot, press.translated (40.0f, 25.0f), leftButton, press));
    EXPECT_EQ (window.getScreenPosition(), juce::Point<int> (240, 175));

    // The pointer 80, 50 further on, told relative to the window before its first move.
    pointer = pressOnScreen.translated (120.0f, 75.0f);
    mascot.mouseDrag (test::mouseEvent (mascot, press.translated (120.0f, 75.0f), leftButton, press));
    mascot.mouseUp (test::mouseEvent (mascot, press, leftButton, press));
    EXPECT_EQ (window.getScreenPosition(), juce::Point<int> (320, 225));

    // What the X server says of the window's position.
    std::optional<juce::Point<int>> onScreen;
    const bool placed = test::dispatchMessagesUntil ([&]
                                                     {
                                                         onScreen = test::readWindowPositionFromServer (window.getPeer()->getNativeHandle());
                                                         return onScreen == juce::Point<int> (320, 225);
                                                     });
    EXPECT_TRUE (placed) << (onScreen.has_value() ? onScreen->toString() : juce::String ("no window"));
    window.removeFromDesktop();
    window.removeChildComponent (&mascot);
}

TEST_F (MascotTick, ShakingMakesItDizzyForAtLeast29TicksUntilTheMeterIsBelow10)
{
    test::MascotFixture fixture;
    auto& mascot = *fixture.mascot;
    juce::Component parent;
    parent.setSize (2000, 1000);
    parent.addAndMakeVisible (mascot);

    int ticks = 0;

    for (int x = 0; ! mascot.isDizzy && ticks < 200; ++ticks)
    {
        if (ticks % 6 == 5)
            mascot.setTopLeftPosition ((x += 40) % 800, 0);

        fixture.tick();
    }

    ASSERT_TRUE (mascot.isDizzy);
    EXPECT_GE (mascot.dizziness, 90.0f);

    int dizzyTicks = 0;

    while (mascot.isDizzy && dizzyTicks < 1000)
    {
        fixture.tick();
        ++dizzyTicks;
    }

    EXPECT_GE (dizzyTicks, 29);
    EXPECT_LT (mascot.dizziness, 10.0f);
    EXPECT_GE (mascot.dizziness, 9.0f) << "it ends as soon as the meter falls below 10";
    parent.removeChildComponent (&mascot);
}

TEST_F (MascotMouse, ASingleClickSummonsAfter300msAndLocksInputFor90Ticks)
{
    test::MascotFixture fixture;
    auto& mascot = *fixture.mascot;
    int clicks = 0;
    mascot.onSingleClick = [&clicks] { ++clicks; };
    fixture.paint();
    const auto face = mascot.faceZone.getCentre();
    fixture.click (face);
    fixture.now += 300.0;
    fixture.tick();
    EXPECT_EQ (clicks, 0) << "not before 300 ms have passed";

    fixture.now += 1.0;
    fixture.tick();
    EXPECT_EQ (clicks, 1);
    EXPECT_TRUE (mascot.inputLocked);
    EXPECT_TRUE (mascot.summonChargeActive);
    EXPECT_TRUE (mascot.pokeActive);

    // Locked: presses and drops are ignored until the 90 ticks have run out.
    fixture.tick (88);
    EXPECT_TRUE (mascot.inputLocked);
    mascot.mouseDown (test::mouseEvent (mascot, face, leftButton, face));
    EXPECT_FALSE (mascot.facePressPending);
    fixture.tick();
    EXPECT_FALSE (mascot.inputLocked);
}

// A press on the face is a click only once it is let go without a drag: held for any time it
// summons nothing while held, and nothing at all when it becomes a drag; let go in place it
// summons once the click delay has passed since the press.
TEST_F (MascotMouse, APressHeldOnTheFaceSummonsOnlyWhenLetGoWithoutADrag)
{
    for (const int holdMs : { 100, 320, 600, 2000 })
    {
        for (const bool drag : { true, false })
        {
            SCOPED_TRACE (juce::String (holdMs) + " ms held" + (drag ? ", then dragged" : ", then let go"));
            test::MascotFixture fixture;
            auto& mascot = *fixture.mascot;
            juce::Component parent;
            parent.setSize (800, 600);
            parent.addAndMakeVisible (mascot);
            mascot.floatingLayout = true;
            int clicks = 0;
            mascot.onSingleClick = [&clicks] { ++clicks; };
            fixture.paint();
            fixture.tick();

            // The clock runs on in tick-sized steps, as on a machine that keeps up.
            const auto runFor = [&fixture] (int milliseconds)
            {
                for (int elapsed = 0; elapsed < milliseconds; elapsed += Mascot::tickIntervalMs)
                {
                    fixture.now += Mascot::tickIntervalMs;
                    fixture.tick();
                }
            };

            const auto press = mascot.faceZone.getCentre();
            mascot.mouseDown (test::mouseEvent (mascot, press, leftButton, press));
            runFor (holdMs);
            EXPECT_EQ (clicks, 0) << "while held";
            EXPECT_FALSE (mascot.inputLocked);

            const auto release = drag ? press.translated (40.0f, 30.0f) : press;

            if (drag)
                mascot.mouseDrag (test::mouseEvent (mascot, release, leftButton, press));

            mascot.mouseUp (test::mouseEvent (mascot, release, leftButton, press));
            runFor (Mascot::singleClickDelayMs + 100);

            EXPECT_EQ (clicks, drag ? 0 : 1);
            EXPECT_EQ (mascot.inputLocked, ! drag);
            EXPECT_EQ (mascot.getPosition(), drag ? juce::Point<int> (40, 30) : juce::Point<int>()) << "the drag moved it";
            parent.removeChildComponent (&mascot);
        }
    }
}

// The click delay runs on the window server's clock, whose events the presses are, and ends only
// once no press waits unread: a double click whose second press the application has not read
// when the tick comes (a busy machine) still turns the mascot over, and a server that runs late
// holds the single click back until its own clock has passed the delay.
TEST_F (MascotMouse, ASingleClickIsTakenOnTheServersClockOnceNoPressWaits)
{
    struct Case
    {
        const char* what;
        bool secondPress;       // a double click
        double serverBehindMs;  // how far the server's clock falls behind after the first press
        bool pressWaiting;      // the second press waits unread while the local clock passes the delay
    };

    const Case cases[] = {
        { "a double click whose second press waits unread for 400 ms", true, 0.0, true },
        { "a double click on a server 200 ms behind", true, 200.0, false },
        { "a single click on a server 200 ms behind", false, 200.0, false },
        { "a single click", false, 0.0, false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        test::MascotFixture fixture;
        auto& mascot = *fixture.mascot;
        int clicks = 0;
        mascot.onSingleClick = [&clicks] { ++clicks; };
        fixture.paint();
        const auto face = mascot.faceZone.getCentre();
        fixture.tick();
        fixture.click (face);
        fixture.serverBehindMs = c.serverBehindMs;
        fixture.pressWaiting = c.pressWaiting;

        // The local clock passes the delay in tick-sized steps.
        for (int elapsed = 0; elapsed < 400; elapsed += Mascot::tickIntervalMs)
        {
            fixture.now += Mascot::tickIntervalMs;
            fixture.tick();
        }

        EXPECT_EQ (clicks, c.secondPress || c.pressWaiting || c.serverBehindMs > 100.0 ? 0 : 1) << "after 400 ms";

        if (c.secondPress)
        {
            fixture.pressWaiting = false;
            mascot.mouseDown (test::mouseEvent (mascot, face, leftButton, face, 2));
            mascot.mouseDoubleClick (test::mouseEvent (mascot, face, leftButton, face, 2));
            mascot.mouseUp (test::mouseEvent (mascot, face, leftButton, face, 2));
        }

        fixture.serverBehindMs = 0.0;
        fixture.now += Mascot::tickIntervalMs;
        fixture.tick (3);
        EXPECT_EQ (clicks, c.secondPress ? 0 : 1);
        EXPECT_EQ (mascot.mode, c.secondPress ? Mascot::modeDropZone : Mascot::modeIdle);
    }
}

TEST_F (MascotMouse, ADoubleClickOnTheFaceFlipsWithoutSummoning)
{
    test::MascotFixture fixture;
    auto& mascot = *fixture.mascot;
    int clicks = 0;
    mascot.onSingleClick = [&clicks] { ++clicks; };
    fixture.paint();
    const auto face = mascot.faceZone.getCentre();
    fixture.click (face);
    mascot.mouseDown (test::mouseEvent (mascot, face, leftButton, face, 2));
    mascot.mouseDoubleClick (test::mouseEvent (mascot, face, leftButton, face, 2));
    fixture.now += 500.0;
    fixture.tick (3);
    EXPECT_EQ (clicks, 0);
    EXPECT_EQ (mascot.mode, Mascot::modeDropZone);

    // A right double click, or one on the vial, does nothing.
    mascot.mode = Mascot::modeIdle;
    fixture.paint();
    mascot.mouseDoubleClick (test::mouseEvent (mascot, face, rightButton, face, 2));
    EXPECT_EQ (mascot.mode, Mascot::modeIdle);
    mascot.mouseDoubleClick (test::mouseEvent (mascot, mascot.vialZone.getCentre(), leftButton, face, 2));
    EXPECT_EQ (mascot.mode, Mascot::modeIdle);
}

TEST_F (MascotMouse, TheWheelScrollsTheListOnlyWithSeveralResults)
{
    struct Parent : juce::Component
    {
        int wheels = 0;
        void mouseWheelMove (const juce::MouseEvent&, const juce::MouseWheelDetails&) override { ++wheels; }
    };

    test::MascotFixture fixture (280, 200);
    auto& mascot = *fixture.mascot;
    Parent parent;
    parent.setSize (400, 400);
    parent.addAndMakeVisible (mascot);

    juce::MouseWheelDetails wheel {};
    wheel.deltaY = -0.5f;
    wheel.isSmooth = false;

    showResults (fixture, { validItem ("one.wav") });
    fixture.paint();
    const auto inBubble = mascot.getResultsBubbleBounds().getCentre();
    mascot.mouseWheelMove (test::mouseEvent (mascot, inBubble, {}), wheel);
    EXPECT_EQ (parent.wheels, 1) << "one result: the wheel goes to the parent";

    std::vector<LumoBatchAnalysisItem> twelve;

    for (int i = 0; i < 12; ++i)
        twelve.push_back (validItem ("many.wav"));

    showResults (fixture, twelve);
    fixture.paint();
    ASSERT_GT (mascot.resultsMaxScroll, 0.0f);
    mascot.mouseWheelMove (test::mouseEvent (mascot, inBubble, {}), wheel);
    EXPECT_EQ (parent.wheels, 1);
    EXPECT_FLOAT_EQ (mascot.resultsScroll, 27.0f);  // 0.5 x 54

    mascot.mouseWheelMove (test::mouseEvent (mascot, { 5.0f, 5.0f }, {}), wheel);
    EXPECT_EQ (parent.wheels, 2) << "outside the list";
    parent.removeChildComponent (&mascot);
}

TEST_F (MascotMouse, HitTestTakesOnlyTheVisibleParts)
{
    test::MascotFixture fixture;
    auto& mascot = *fixture.mascot;
    mascot.setSkin (Mascot::Lumo);
    fixture.paint();

    const auto face = mascot.faceZone;
    const auto corner = face.getTopLeft().translated (2.0f, 2.0f);
    EXPECT_TRUE (mascot.hitTest (static_cast<int> (face.getCentreX()), static_cast<int> (face.getCentreY())));
    EXPECT_FALSE (mascot.hitTest (static_cast<int> (corner.x), static_cast<int> (corner.y)))
        << "Lumo's corner outside the ellipse falls through";
    EXPECT_FALSE (mascot.hitTest (1, 1));
    EXPECT_TRUE (mascot.hitTest (static_cast<int> (mascot.vialZone.getCentreX()), static_cast<int> (mascot.vialZone.getCentreY())));

    mascot.setSkin (Mascot::Pemmo);
    fixture.paint();
    const auto pemmoCorner = mascot.faceZone.getTopLeft().translated (2.0f, 2.0f);
    EXPECT_TRUE (mascot.hitTest (static_cast<int> (pemmoCorner.x), static_cast<int> (pemmoCorner.y)));
}

TEST_F (MascotMouse, TheLightningZoneTogglesTheFaceStyleAndASkinSwitchResetsIt)
{
    test::MascotFixture fixture;
    auto& mascot = *fixture.mascot;
    fixture.paint();

    mascot.mouseDoubleClick (test::mouseEvent (mascot, mascot.lightningZone.getCentre(), leftButton, {}, 2));
    EXPECT_TRUE (mascot.lightningOn);
    EXPECT_TRUE (mascot.lightningFlashActive);
    EXPECT_EQ (mascot.mode, Mascot::modeIdle) << "the buckle does not flip the mascot";

    for (const auto& bolt : mascot.lightningBolts)
    {
        EXPECT_FLOAT_EQ (bolt.x0, mascot.lightningZone.getCentreX());
        const float length = juce::Point<float> (bolt.x1 - bolt.x0, bolt.y1 - bolt.y0).getDistanceFromOrigin();
        EXPECT_GE (length, 29.99f);
        EXPECT_LE (length, 80.01f);
        EXPECT_GE (bolt.alpha, 0.6f);
    }

    fixture.tick (40);
    EXPECT_FLOAT_EQ (mascot.lightningMix, 1.0f);
    EXPECT_FALSE (mascot.lightningFlashActive) << "the flash lasts 30 ticks";

    mascot.setSkin (Mascot::Lumo);
    EXPECT_EQ (mascot.skin, Mascot::Lumo);
    EXPECT_FALSE (mascot.lightningOn);
    EXPECT_FLOAT_EQ (mascot.lightningMix, 0.0f);
}

TEST_F (MascotTick, SkillFacesFillAndEmptyTheirBars)
{
    test::MascotFixture fixture;
    auto& mascot = *fixture.mascot;

    mascot.beginRewindSave();
    EXPECT_EQ (mascot.rewindSaveBars.size(), 150u);
    fixture.tick (89);
    EXPECT_TRUE (mascot.rewindSaveActive);
    fixture.tick();
    EXPECT_FALSE (mascot.rewindSaveActive);
    EXPECT_TRUE (mascot.rewindSaveBars.empty());

    mascot.beginExtract();
    EXPECT_EQ (mascot.extractBars.size(), 200u);
    fixture.tick (4);
    EXPECT_EQ (mascot.extractBars.size(), 202u) << "one bar every second tick";
    fixture.tick (400);
    EXPECT_EQ (mascot.extractBars.size(), 300u);
    mascot.endExtract();
    EXPECT_TRUE (mascot.extractBars.empty());
    EXPECT_FALSE (mascot.extractActive);
}
} // namespace orbantis
