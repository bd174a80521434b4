// The minimal strip with an injected display list: where it opens, how its columns, dividers,
// settings panel and grip are laid out, what moving, resizing, re-weighting, the settings
// toggle and the reset do and which settings they write, and leaving it. The strip window
// sits on the test display; the editor stays its own window.
#include "EditorTestSupport.h"
#include "app/settings/SettingsFile.h"
#include "app/settings/SettingsKeys.h"
#include "support/DispatchMessages.h"

#include <gtest/gtest.h>

namespace orbantis
{
namespace
{
using test::makeDisplay;
using Rect = juce::Rectangle<int>;

// Fixture that pairs the editor under test with a real settings file. The tests call the editor's
// handlers directly and then look in two places: at the state held in memory, and through stored()
// at what has reached the disk. That is how they tell a value that merely changed from one that
// was saved.
class MinimalStripTest : public test::EditorTest
{
protected:
    void SetUp() override
    {
        EditorTest::SetUp();
        settings = std::make_unique<juce::PropertiesFile> (settingsPath, SettingsFile::makeOptions());
    }

    void TearDown() override
    {
        // The editor holds a raw pointer to the settings object, so the base fixture is torn down
        // while that object still exists. The other order would leave the pointer dangling during
        // teardown.
        EditorTest::TearDown();
        settings = nullptr;
    }

    // Gives the editor from makeEditor() the two things the strip tests rely on: a file to save
    // into and the minimal mode switched on. Tests that loop call it on each pass and take the
    // reference anew, because a reference from an earlier pass must not be used once that editor
    // is replaced.
    StandaloneLumoEditor& makeStripEditor()
    {
        auto& e = makeEditor();
        e.propertiesFile = settings.get();
        e.minimalModeEnabled = true;
        return e;
    }

    // What a fresh reader of the settings file finds on disk.
    juce::String stored (const juce::String& key) const
    {
        // A second PropertiesFile on the same path reads the file itself, so a value that so far
        // exists only in the memory of the shared settings object is not found. The fallback text
        // keeps a key that was not written apart from one stored with an empty value.
        const juce::PropertiesFile reread (settingsPath, SettingsFile::makeOptions());
        return reread.getValue (key, "<missing>");
    }

    // Valid only while the strip is open: leaving the strip sets the pointer to null, and this
    // dereferences it unchecked.
    MinimalStripWindow& window() { return *editor->minimalStripWindow; }

    // The screen position of a local point of the strip window.
    juce::Point<int> onStrip (juce::Point<int> local) { return window().getScreenPosition() + local; }

    // What a user meets of the LEVELS card floating, on an editor that first showed the strip and
    // left it (as one does after choosing a theme there) or on a fresh one: the strip mode is
    // switched off, a click on the mascot docks the column, the card is torn off it and left by
    // the pointer, then opened and closed by clicks on its header.
    struct FloatingCard
    {
        // Images and rectangles are held by value here, so they can still be compared after the
        // editor they came from has been destroyed.
        juce::Image resting, closed;
        // Except for the content and the accessory, which are placed inside the card, these are
        // taken relative to the card's own corner. Where the card ended up floating therefore has
        // no influence on the comparison.
        Rect restingBounds, openBounds, openContent, closedBounds, accessory;
        int headerHeight = 0;
    };

    // Runs the same scripted session on a new editor each time. The parameter adds nothing but the
    // detour through the strip, so a difference between two results can be put down to that
    // detour.
    FloatingCard floatLevelsCard (bool throughTheStrip)
    {
        auto& e = makeStripEditor();

        if (throughTheStrip)
        {
            // These clicks have to come while the mode is still on, because that is when a click
            // on the mascot opens the strip. The second click belongs to leaving it again.
            e.mascot->onSingleClick();
            e.mascot->onSingleClick();
        }

        // With the mode still on, the next click would open the strip instead of docking the
        // column of cards.
        e.setMinimalModeEnabled (false);
        e.mascot->onSingleClick();
        // Docking takes time, so the editor's ticks are run until the mode is reached. The card's
        // position is read only after that, since the grab point below depends on it.
        EXPECT_GT (ticksUntil (EditorMode::DockedColumn), 0);

        auto& card = *e.cards[0];
        // The point lies 100 px in and 20 px down from the card's corner, in the editor's
        // coordinates because the drag events are made for the editor. Dragging it 400 px to the
        // left is what tears the card off.
        const auto grab = card.getPosition().toFloat() + juce::Point<float> (100.0f, 20.0f);
        e.cardDragStarted (0, test::makeMouseEvent (e, grab));
        e.cardDragged (0, test::makeMouseEvent (e, grab - juce::Point<float> (400.0f, 0.0f)));
        e.cardDragEnded (0, test::makeMouseEvent (e, grab - juce::Point<float> (400.0f, 0.0f)));
        EXPECT_TRUE (e.cardFloating[0]);

        // Steps the card's animation by hand until the card stops its own timer, so no real time
        // has to pass. The limit of 500 steps keeps an animation that does not end from hanging
        // the test.
        const auto settle = [&card]
        {
            for (int n = 0; n < 500 && card.isTimerRunning(); ++n)
                card.timerCallback();
        };
        // Press and release share one point, so the card sees a click and not a drag. A y of 24 is
        // the middle of the 48 px header.
        const auto clickHeader = [&card, &settle]
        {
            const juce::Point<float> header (60.0f, 24.0f);
            card.mouseDown (test::makeMouseEvent (card, header, header));
            card.mouseUp (test::makeMouseEvent (card, header, header));
            settle();
        };

        FloatingCard seen;
        // An exit to a point outside the card ends any hover left from the drag. Without it the
        // resting picture could depend on where the pointer was last.
        card.mouseExit (test::makeMouseEvent (card, { -20.0f, -20.0f }));
        settle();
        seen.resting = test::paintComponent (card);
        seen.restingBounds = card.getBounds() - card.getPosition();
        seen.headerHeight = card.getHeaderHeight();

        clickHeader();
        EXPECT_TRUE (card.isExpanded());
        seen.openBounds = card.getBounds() - card.getPosition();
        // Read while the card is open, which is when the size of the content matters; the second
        // click closes the card again.
        seen.openContent = card.getContentComponent()->getBounds();

        clickHeader();
        EXPECT_FALSE (card.isExpanded());
        seen.closed = test::paintComponent (card);
        seen.closedBounds = card.getBounds() - card.getPosition();
        seen.accessory = card.getHeaderAccessory()->getBounds();
        // Destroys this session's editor before returning, so that the next session shares no
        // components with it.
        editor.reset();
        return seen;
    }

    // The settings object and the readers made in stored() must use this same path, otherwise the
    // checks would look at a file nobody writes.
    juce::File settingsPath = configFolder.getChildFile ("strip.settings");
    std::unique_ptr<juce::PropertiesFile> settings;
};

// Whether two pictures agree pixel for pixel.
::testing::AssertionResult samePicture (const juce::Image& a, const juce::Image& b)
{
    // The loops below cover the size of the first picture only. Without this check a larger second
    // picture would pass as long as the shared area matched.
    if (a.getBounds() != b.getBounds())
        return ::testing::AssertionFailure() << a.getBounds().toString() << " against " << b.getBounds().toString();

    // Goes row by row and stops at the first mismatch, so the reported point is the leftmost
    // difference in the topmost row that differs.
    for (int y = 0; y < a.getHeight(); ++y)
        for (int x = 0; x < a.getWidth(); ++x)
            if (a.getPixelAt (x, y) != b.getPixelAt (x, y))
                return ::testing::AssertionFailure() << "differs first at (" << x << ", " << y << ")";

    return ::testing::AssertionSuccess();
}

//==============================================================================
TEST_F (MinimalStripTest, OpensOnTheMascotsDisplayAtItsSizeAndPosition)
{
    // The second display begins at x = 1920, directly right of the main one. The check of the
    // chosen display at the end of the loop relies on that edge.
    const auto main = makeDisplay ({ 0, 0, 1920, 1080 }, true);
    const auto second = makeDisplay ({ 1920, 0, 1280, 1024 });

    struct Case
    {
        const char* name;
        juce::Array<juce::Displays::Display> displays;
        juce::Point<int> editorPosition;
        // A width of 0 asks for the automatic width and an offset of -1 for the default place:
        // centred across and 8 px below the top of the user area.
        int width, height, offsetX, offsetY;
        std::optional<juce::Point<int>> saved;
        Rect expected;
    };

    // The automatic width is 90 % of the display, at least 960 and at most what is there. For 1920
    // px that is 1728, centred at (1920 - 1728) / 2 = 96. For 1000 px, 900 is raised to 960 and
    // starts at 20; for 900 px the whole width is used. The second display gives 1280 * 0.9 = 1152
    // at 1920 + 64 = 1984. A saved position of (5000, 5000) ends at 1920 - 1728 = 192 and 1080 -
    // 220 = 860.
    const Case cases[] = {
        { "1920 x 1080, automatic width", { main }, { 0, 0 }, 0, 220, -1, -1, {}, { 96, 8, 1728, 220 } },
        { "1000 px wide: 960", { makeDisplay ({ 0, 0, 1000, 700 }, true) }, { 0, 0 }, 0, 220, -1, -1, {}, { 20, 8, 960, 220 } },
        { "900 px wide: the display's width", { makeDisplay ({ 0, 0, 900, 700 }, true) }, { 0, 0 }, 0, 220, -1, -1, {},
          { 0, 8, 900, 220 } },
        { "the mascot's display, not the main one", { main, second }, { 2000, 100 }, 0, 220, -1, -1, {},
          { 1984, 8, 1152, 220 } },
        { "offsets inside the user area", { makeDisplay ({ 100, 40, 1600, 900 }, true) }, { 100, 40 }, 0, 220, 50, 30, {},
          { 150, 70, 1440, 220 } },
        { "stored sizes: at least 160 high, at most all displays wide", { main }, { 0, 0 }, 5000, 100, -1, -1, {},
          { 0, 8, 1920, 160 } },
        { "a stored width below 960 is raised", { main }, { 0, 0 }, 500, 300, -1, -1, {}, { 480, 8, 960, 300 } },
        { "a saved position outside every display is pulled back in", { main }, { 0, 0 }, 0, 220, -1, -1,
          juce::Point<int> (5000, 5000), { 192, 860, 1728, 220 } },
        { "the saved position's display sizes the strip", { main, second }, { 0, 0 }, 0, 220, -1, -1,
          juce::Point<int> (1930, 50), { 1930, 50, 1152, 220 } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        displays = c.displays;
        auto& e = makeStripEditor();
        // With no saved position, the place of the editor's window decides which display counts as
        // the mascot's.
        e.setTopLeftPosition (c.editorPosition);
        e.minimalStripWidth = c.width;
        e.minimalStripHeight = c.height;
        e.minimalStripX = c.offsetX;
        e.minimalStripY = c.offsetY;
        // The flag decides whether the two coordinates count. The zeros filled in below for a case
        // without a saved position are therefore not taken as a wish for the corner.
        e.hasSavedStripPosition = c.saved.has_value();
        e.savedStripScreenX = c.saved.value_or (juce::Point<int>()).x;
        e.savedStripScreenY = c.saved.value_or (juce::Point<int>()).y;

        e.enterMinimalStrip();

        ASSERT_EQ (e.mode, EditorMode::MinimalStrip);
        ASSERT_NE (e.minimalStripWindow, nullptr);
        EXPECT_EQ (window().getBounds(), c.expected);
        EXPECT_EQ (e.stripBounds, c.expected);
        // Entering alone already saves a position, even when there was none before. What is saved
        // is the place really used, so (5000, 5000) is replaced by (192, 860) in memory and on
        // disk.
        EXPECT_TRUE (e.hasSavedStripPosition);
        EXPECT_EQ (juce::Point<int> (e.savedStripScreenX, e.savedStripScreenY), c.expected.getPosition());
        EXPECT_EQ (stored (settings::minimalStripScreenX), juce::String (c.expected.getX()));
        EXPECT_EQ (stored (settings::minimalStripScreenY), juce::String (c.expected.getY()));
        EXPECT_EQ (e.getDisplayContainingMinimalStrip()->userArea,
                   (c.displays.size() > 1 && c.expected.getX() >= 1920 ? second : c.displays[0]).userArea);
    }
}

// All three mascot flags are set by hand first, which shows that entering clears them even though
// it then finds no display and stays idle. No position may be saved on this path, as none was
// worked out.
TEST_F (MinimalStripTest, WithoutADisplayEnteringOnlyStopsTheMascotsAnimations)
{
    displays = {};
    auto& e = makeStripEditor();
    e.mascot->pokeActive = true;
    e.mascot->summonChargeActive = true;
    e.mascot->inputLocked = true;

    e.enterMinimalStrip();

    EXPECT_EQ (e.mode, EditorMode::Idle);
    EXPECT_EQ (e.minimalStripWindow, nullptr);
    EXPECT_FALSE (e.mascot->pokeActive);
    EXPECT_FALSE (e.mascot->summonChargeActive);
    EXPECT_FALSE (e.mascot->inputLocked);
    EXPECT_EQ (stored (settings::minimalStripScreenX), "<missing>");
}

TEST_F (MinimalStripTest, EnteringMakesTheVisibleCardsColumnsAndLeavingPutsThemBack)
{
    auto& e = makeStripEditor();
    // Hiding cards 2 and 5 leaves eight columns and seven neighbouring pairs: 0-1, 1-3, 3-4, 4-6,
    // 6-7, 7-8 and 8-9. The gaps show that a divider joins the next shown cards and not simply
    // consecutive indices.
    e.moduleVisibility[2] = e.moduleVisibility[5] = false;
    // From here to the enlarged window, the editor is given leftovers of other layouts: a floating
    // card in a group with its own width, a stowed card and a floating mascot. Entering has to
    // clear each of them, or the columns would inherit sizes and states that do not belong to the
    // strip.
    e.cardFloating[3] = true;
    e.cardGroupId[3] = 4;
    e.cardStowed[4] = true;
    e.snapGroups.push_back ({ 4, { 3 }, {}, {} });
    e.cards[3]->grouped = true;
    e.cards[3]->userContentWidth = 300;
    e.mascot->floatingLayout = true;
    // Makes the window larger than the mascot, so that the size of 280 x 360 checked after
    // entering is a real change.
    e.expandWindowForShatter();

    e.enterMinimalStrip();

    ASSERT_EQ (e.mode, EditorMode::MinimalStrip);
    EXPECT_EQ (e.getBounds().getWidth(), 280);
    EXPECT_EQ (e.getBounds().getHeight(), 360);
    EXPECT_EQ (e.mascot->getBounds(), e.getLocalBounds());
    EXPECT_FALSE (e.mascot->floatingLayout);
    EXPECT_TRUE (e.snapGroups.empty());
    EXPECT_FALSE (e.stripSettingsOpen);

    auto& strip = window();
    // Running left edge of the next column. Hidden cards skip the addition, so the columns must
    // join without gaps.
    int x = 0;
    std::vector<std::pair<int, int>> expectedPairs;
    int previous = -1;

    for (int i = 0; i < 10; ++i)
    {
        SCOPED_TRACE (i);
        const auto& card = *e.cards[(size_t) i];
        EXPECT_EQ (card.getParentComponent(), &strip);
        // Hidden cards move into the strip and take on its flags as well; being hidden only keeps
        // them out of the layout. That way each of the ten can be checked alike before the loop
        // skips the hidden ones.
        EXPECT_EQ (card.isVisible(), e.moduleVisibility[(size_t) i]);
        EXPECT_TRUE (card.compactHeader);
        EXPECT_TRUE (card.isMinimalStripMode());
        // This flag on the card is separate from the editor's cardStowed entry, which is expected
        // to be false a few lines below. The two must not be treated as one state.
        EXPECT_TRUE (card.stowed) << "docked";
        EXPECT_TRUE (card.isExpanded());
        EXPECT_FALSE (card.grouped);
        // -1 stands for no width chosen by the user, so the 300 px set above must be gone.
        EXPECT_EQ (card.userContentWidth, -1);
        EXPECT_FALSE (e.cardFloating[(size_t) i]);
        EXPECT_FALSE (e.cardStowed[(size_t) i]);
        EXPECT_EQ (e.cardGroupId[(size_t) i], -1);

        if (! card.isVisible())
            continue;

        EXPECT_EQ (card.getX(), x);
        EXPECT_EQ (card.getY(), 0);
        EXPECT_EQ (card.getHeight(), 220);
        x += card.getWidth();

        if (previous >= 0)
            expectedPairs.emplace_back (previous, i);

        previous = i;
    }

    EXPECT_EQ (x, strip.getWidth()) << "the columns fill the strip";

    // One divider on each boundary between shown columns, 12 px wide and centred on it.
    for (int d = 0; d < 9; ++d)
    {
        SCOPED_TRACE (d);
        const auto& divider = *e.stripDividers[(size_t) d];
        EXPECT_EQ (divider.getParentComponent(), &strip);

        // Dividers are handed out from the front: the first seven serve the pairs, the remaining
        // two are hidden and lose their card index. A stale index there would tie a hidden divider
        // to a column.
        if (d < (int) expectedPairs.size())
        {
            const auto [left, right] = expectedPairs[(size_t) d];
            EXPECT_EQ (e.dividerLeftCard[(size_t) d], left);
            EXPECT_EQ (e.dividerRightCard[(size_t) d], right);
            EXPECT_TRUE (divider.isVisible());
            EXPECT_EQ (divider.getBounds(), Rect (e.cards[(size_t) right]->getX() - 6, 0, 12, 220));
        }
        else
        {
            EXPECT_EQ (e.dividerLeftCard[(size_t) d], -1);
            EXPECT_FALSE (divider.isVisible());
        }
    }

    EXPECT_EQ (e.stripResizeHandle->getParentComponent(), &strip);
    EXPECT_TRUE (e.stripResizeHandle->isVisible());
    // The grip is a 40 px square in the lower right corner of the row: 220 - 40 = 180 down.
    EXPECT_EQ (e.stripResizeHandle->getBounds(), Rect (strip.getWidth() - 40, 180, 40, 40));
    EXPECT_EQ (e.settingsPanel->getParentComponent(), &strip);
    EXPECT_FALSE (e.settingsPanel->isVisible());
    // JUCE draws later children over earlier ones, so the last index is the front. The cards and
    // dividers added on entering would otherwise cover the toolbar.
    EXPECT_EQ (strip.getIndexOfChildComponent (strip.hoverControls.get()), strip.getNumChildComponents() - 1)
        << "the toolbar stays in front";

    e.exitMinimalStrip();

    EXPECT_EQ (e.mode, EditorMode::Idle);
    EXPECT_EQ (e.minimalStripWindow, nullptr);
    EXPECT_EQ (e.getBounds().getWidth(), 280);
    EXPECT_EQ (e.getBounds().getHeight(), 360);
    EXPECT_EQ (e.mascot->getBounds(), e.getLocalBounds());
    // If this flag stayed set while the window had the mascot's size, the editor would hold a
    // wrong idea of its own window. The last check of this test depends on it being cleared.
    EXPECT_FALSE (e.windowExpandedForShatter) << "the window was set to the mascot's size on the way in";

    for (int i = 0; i < 10; ++i)
    {
        SCOPED_TRACE (i);
        const auto& card = *e.cards[(size_t) i];
        EXPECT_EQ (card.getParentComponent(), &e);
        EXPECT_FALSE (card.isVisible());
        EXPECT_FALSE (card.isExpanded());
        EXPECT_FALSE (card.compactHeader);
        EXPECT_FALSE (card.isMinimalStripMode());
        EXPECT_EQ (card.userContentWidth, -1);
        EXPECT_EQ (card.userContentHeight, -1);
    }

    // The casts give the list a single element type, since the three parts are of different
    // classes. The first divider stands for all nine.
    for (const juce::Component* part : { (juce::Component*) e.settingsPanel.get(), (juce::Component*) e.stripResizeHandle.get(),
                                         (juce::Component*) e.stripDividers[0].get() })
    {
        EXPECT_EQ (part->getParentComponent(), &e);
        EXPECT_FALSE (part->isVisible());
    }

    // A stow after the strip grows the window again.
    e.expandWindowForShatter();
    EXPECT_EQ (e.getBounds().getWidth(), 280 + 160);
}

TEST_F (MinimalStripTest, ADividerStopsAtTheNarrowestColumnAndSavesTheWeightsWhenReleased)
{
    auto& e = makeStripEditor();
    e.enterMinimalStrip();
    auto& divider = *e.stripDividers[0];
    auto& left = *e.cards[0];
    auto& right = *e.cards[1];
    // A divider only moves width between its two neighbours, so this sum is the budget for the
    // whole drag. At 1728 px, ten columns get 172 px each and 8 px remain, which makes the first
    // two 173 + 173 = 346.
    const int total = left.getWidth() + right.getWidth();
    const int boundary = right.getX();
    // The drag handlers take screen points, so the boundary is converted from the strip's own
    // coordinates.
    const auto start = onStrip ({ boundary, 100 });
    ASSERT_EQ (total, 346) << "the first eight of ten 1728 / 10 columns take the spare pixels";

    divider.onDragStart (start);
    EXPECT_EQ (e.activeDivider, 0);

    const int leftAtStart = left.getWidth();
    // Each dx counts from the start of the drag and not from the step before: after +50, the step
    // of -60 ends 60 px left of the start. The two large steps hit the limits, 96 px on one side
    // and 346 - 96 = 250 px on the other.
    const struct
    {
        int dx, expectedLeft;
    } steps[] = { { -1000, 96 }, { 1000, total - 96 }, { 50, leftAtStart + 50 }, { -60, leftAtStart - 60 } };

    for (const auto& step : steps)
    {
        SCOPED_TRACE (step.dx);
        divider.onDrag (start + juce::Point<int> (step.dx, 7));

        // The boundary follows the pointer; the panel's split may move it by a rounding pixel.
        EXPECT_NEAR (left.getWidth(), step.expectedLeft, 1);
        EXPECT_NEAR (left.getWidth() + right.getWidth(), total, 1);
        EXPECT_EQ (right.getX(), left.getRight());
        // The pair keeps its combined weight of 2, so the share of the other eight columns does
        // not change.
        EXPECT_FLOAT_EQ (e.columnWidthWeights[0] + e.columnWidthWeights[1], 2.0f);
        // The settings panel lays itself out with its own copy of the weights, which has to follow
        // during the drag as well.
        EXPECT_EQ (e.settingsPanel->getColumnWidthWeights(), e.columnWidthWeights);
        EXPECT_TRUE (divider.isVisible());
        EXPECT_EQ (divider.getX(), right.getX() - 6);
        EXPECT_EQ (stored (settings::cardWidthWeightKey (0)), "<missing>") << "nothing is written during the drag";
    }

    // At the far left the narrower side is exactly the narrowest column.
    divider.onDrag (start - juce::Point<int> (1000, 0));
    EXPECT_EQ (left.getWidth(), 96);
    // A weight of 0 does not hide a column; it stands for the 96 px minimum.
    EXPECT_EQ (e.columnWidthWeights[0], 0.0f);

    divider.onDragEnd();

    EXPECT_EQ (e.activeDivider, -1);

    // Releasing writes all ten weights, including the eight the drag did not touch.
    for (int i = 0; i < 10; ++i)
        EXPECT_DOUBLE_EQ (stored (settings::cardWidthWeightKey (i)).getDoubleValue(), (double) e.columnWidthWeights[(size_t) i])
            << i;

    // A drag on a divider that did not start does nothing.
    const auto weights = e.columnWidthWeights;
    // The move is large enough to show up if it were applied. It must be ignored because
    // onDragStart was not called on this divider.
    e.stripDividers[1]->onDrag (start + juce::Point<int> (300, 0));
    EXPECT_EQ (e.columnWidthWeights, weights);
}

TEST_F (MinimalStripTest, TheSettingsToggleAddsThePanelBelowAndTwiceGivesTheHeightBack)
{
    struct Case
    {
        const char* name;
        Rect userArea;
        int savedY;
        // Both positions are given because closing does not move the strip back: once pushed up to
        // make room, it stays at the higher place.
        int openY, closedY;
    };

    // The panel adds 374 px to the row of 220, so the window needs 594 px. From y = 800 it would
    // end at 1394, so it moves up to 1080 - 594 = 486. On the display of 500 px that sum is -94,
    // and the top edge wins with 0.
    const Case cases[] = {
        { "room below", { 0, 0, 1920, 1080 }, 8, 8, 8 },
        { "near the bottom: moved up to end on the display", { 0, 0, 1920, 1080 }, 800, 1080 - 594, 1080 - 594 },
        { "a short display: never above its top", { 0, 0, 1920, 500 }, 200, 0, 0 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        displays = { makeDisplay (c.userArea, true) };
        auto& e = makeStripEditor();
        e.hasSavedStripPosition = true;
        e.savedStripScreenX = 96;
        e.savedStripScreenY = c.savedY;
        e.enterMinimalStrip();
        const auto before = window().getBounds();

        // The argument is a screen point that the toolbar passes along. The size and place checked
        // here do not depend on it, so an empty point will do.
        window().onToggleSettings ({});

        EXPECT_TRUE (e.stripSettingsOpen);
        EXPECT_EQ (window().getBounds(), Rect (before.getX(), c.openY, before.getWidth(), before.getHeight() + 374));
        EXPECT_TRUE (e.settingsPanel->isVisible());
        EXPECT_EQ (e.settingsPanel->getBounds(), Rect (0, before.getHeight(), before.getWidth(), 374));
        // The cards keep the height of the row although the window has grown; the extra height
        // belongs to the panel below them.
        EXPECT_EQ (e.cards[0]->getHeight(), before.getHeight());
        EXPECT_EQ (e.stripBounds, window().getBounds());

        window().onToggleSettings ({});

        EXPECT_FALSE (e.stripSettingsOpen);
        EXPECT_FALSE (e.settingsPanel->isVisible());
        EXPECT_EQ (window().getBounds(), Rect (before.getX(), c.closedY, before.getWidth(), before.getHeight()));
        // The remembered height is that of the row without the panel. Taking the open window's
        // height instead would make the strip grow with each toggle.
        EXPECT_EQ (e.minimalStripHeight, before.getHeight());
    }
}

TEST_F (MinimalStripTest, ResizingKeepsTheMinimumSizeAndWritesTheSizeWhenReleased)
{
    auto& e = makeStripEditor();
    e.enterMinimalStrip();
    auto& grip = *e.stripResizeHandle;
    // The middle of the 40 px grip, 20 px in from both edges.
    const auto start = onStrip ({ window().getWidth() - 20, window().getHeight() - 20 });
    const auto position = window().getPosition();

    grip.onDragStart (start);
    grip.onDrag (start - juce::Point<int> (5000, 5000));
    // The top-left corner stays where it is and only the size changes, down to the limits of 960
    // and 160.
    EXPECT_EQ (window().getBounds(), Rect (position.x, position.y, 960, 160));
    EXPECT_EQ (e.stripResizeHandle->getBounds(), Rect (920, 120, 40, 40));

    grip.onDrag (start + juce::Point<int> (5000, 5000));
    EXPECT_EQ (window().getBounds(), Rect (position.x, position.y, 1920, 1080)) << "at most all displays";

    // Sizes follow from the distance to the start of the drag, so the clamped steps before leave
    // no trace: 1728 - 100 = 1628 and 220 + 30 = 250.
    grip.onDrag (start + juce::Point<int> (-100, 30));
    EXPECT_EQ (window().getBounds(), Rect (position.x, position.y, 1628, 250));
    // The columns are laid out again while the drag is still going on, not just on release.
    EXPECT_EQ (e.cards[9]->getRight(), 1628);
    EXPECT_EQ (e.cards[9]->getHeight(), 250);
    EXPECT_EQ (stored (settings::minimalStripWidth.name), "<missing>");

    grip.onDragEnd();
    EXPECT_FALSE (e.stripResizing);
    EXPECT_EQ (e.minimalStripWidth, 1628);
    EXPECT_EQ (e.minimalStripHeight, 250);
    EXPECT_EQ (stored (settings::minimalStripWidth.name), "1628");
    EXPECT_EQ (stored (settings::minimalStripHeight.name), "250");

    // With the settings open the strip keeps the panel's height too, and stores only the row.
    window().onToggleSettings ({});
    // The old start point can be used again although the grip has moved since, because only the
    // difference to it counts.
    grip.onDragStart (start);
    grip.onDrag (start - juce::Point<int> (5000, 5000));
    EXPECT_EQ (window().getWidth(), 960);
    // The smallest row plus the panel: 160 + 374 = 534. On release the panel's share is taken off
    // again before saving.
    EXPECT_EQ (window().getHeight(), 534);
    grip.onDragEnd();
    EXPECT_EQ (stored (settings::minimalStripHeight.name), "160");
}

TEST_F (MinimalStripTest, ResetWritesTheWeightsTheGeometryAndLayoutVersionFour)
{
    auto& e = makeStripEditor();
    e.enterMinimalStrip();

    // Somewhere else, at another size, with other weights.
    window().onMoveStart ({ 10, 10 });
    // A move by (100, 300) takes the strip from (96, 8) to (196, 308). The reset should undo the x
    // but keep this y.
    window().onMove ({ 110, 310 });
    window().onMoveEnd();
    e.stripResizeHandle->onDragStart ({ 0, 0 });
    e.stripResizeHandle->onDrag ({ -500, 100 });
    e.stripResizeHandle->onDragEnd();
    e.stripDividers[2]->onDragStart ({ 0, 0 });
    e.stripDividers[2]->onDrag ({ 80, 0 });
    e.stripDividers[2]->onDragEnd();
    // Makes sure the divider really changed a weight; without that, the checks for 1.0 after the
    // reset would prove nothing.
    ASSERT_NE (e.columnWidthWeights[2], 1.0f);

    window().hoverControls->onAction1();

    EXPECT_EQ (window().getBounds(), Rect (96, 308, 1728, 220)) << "centred, at its height, keeping its y";
    EXPECT_EQ (e.stripBounds, window().getBounds());
    EXPECT_EQ (e.minimalStripWidth, 1728);
    EXPECT_EQ (e.minimalStripHeight, 220);

    for (int i = 0; i < 10; ++i)
    {
        EXPECT_EQ (e.columnWidthWeights[(size_t) i], 1.0f);
        EXPECT_EQ (stored (settings::cardWidthWeightKey (i)), "1.0") << i;
    }

    EXPECT_EQ (e.settingsPanel->getColumnWidthWeights(), e.columnWidthWeights);
    EXPECT_EQ (stored (settings::minimalStripWidth.name), "1728");
    EXPECT_EQ (stored (settings::minimalStripHeight.name), "220");
    EXPECT_EQ (stored (settings::minimalStripScreenX), "96");
    EXPECT_EQ (stored (settings::minimalStripScreenY), "308");
    EXPECT_EQ (stored (settings::minimalStripLayoutVersion.name), "4");

    // With the settings open the window keeps the panel and ends on the display.
    window().onToggleSettings ({});
    window().onMoveStart ({ 0, 0 });
    // Aims at 308 + 600 = 908, where a window of 594 px would reach past the bottom of the display
    // at 1080. The reset then has to pull it up to 486.
    window().onMove ({ 0, 600 });
    window().onMoveEnd();
    window().hoverControls->onAction1();
    EXPECT_EQ (window().getBounds(), Rect (96, 1080 - 594, 1728, 594));
    EXPECT_EQ (stored (settings::minimalStripHeight.name), "220");
}

TEST_F (MinimalStripTest, AMoveByTheToolbarOrACardHeaderWritesThePositionWhenItEnds)
{
    auto& e = makeStripEditor();
    e.enterMinimalStrip();
    const auto start = window().getBounds();

    window().onMoveStart ({ 500, 500 });
    window().onMove ({ 530, 480 });
    // The strip starts at y = 8, so this step puts it at -12, above the display. A move follows
    // the pointer and is not pulled back in.
    EXPECT_EQ (window().getBounds(), start.translated (30, -20));
    EXPECT_EQ (e.stripBounds, window().getBounds());
    EXPECT_EQ (stored (settings::minimalStripScreenX), juce::String (start.getX())) << "written only at the end";

    window().onMoveEnd();
    EXPECT_FALSE (e.stripMoving);
    EXPECT_EQ (stored (settings::minimalStripScreenX), juce::String (start.getX() + 30));
    EXPECT_EQ (stored (settings::minimalStripScreenY), juce::String (start.getY() - 20));
    EXPECT_EQ (juce::Point<int> (e.savedStripScreenX, e.savedStripScreenY), start.translated (30, -20).getPosition());

    // A card header starts a move from where it is pressed.
    auto& card = *e.cards[4];
    // The event holds a point local to the card, while the move works in screen coordinates. The
    // start point must therefore be converted, or the strip would jump on the first step.
    card.onStripMouseDown (&card, test::makeMouseEvent (card, { 12.0f, 6.0f }));
    EXPECT_TRUE (e.stripMoving);
    EXPECT_EQ (e.stripMoveStartMouse, card.localPointToGlobal (juce::Point<int> (12, 6)));
    card.onStripMouseUp (&card, test::makeMouseEvent (card, { 12.0f, 6.0f }));
    EXPECT_FALSE (e.stripMoving);

    // Outside the strip a moving step does nothing.
    e.exitMinimalStrip();
    // Called directly because the strip window and its handlers are gone by now; the editor itself
    // has to refuse the move.
    e.beginMinimalStripMove ({ 0, 0 });
    EXPECT_FALSE (e.stripMoving);
}

// The strip makes its cards compact, flat and expanded; a card that leaves it gets all of that
// back, so that floating it meets the user as it would had the strip never been shown.
TEST_F (MinimalStripTest, ACardFloatedAfterTheStripLooksAsOneFloatedWithoutIt)
{
    const auto fresh = floatLevelsCard (false);
    const auto afterStrip = floatLevelsCard (true);

    // The fresh card is checked against fixed numbers first. Comparing the two sessions alone
    // would also pass if both were wrong in the same way.
    EXPECT_EQ (fresh.headerHeight, 48);
    EXPECT_EQ (fresh.restingBounds, Rect (0, 0, 220, 56)) << fresh.restingBounds.toString();
    EXPECT_EQ (afterStrip.headerHeight, fresh.headerHeight);
    EXPECT_EQ (afterStrip.restingBounds, fresh.restingBounds) << afterStrip.restingBounds.toString();
    EXPECT_TRUE (samePicture (afterStrip.resting, fresh.resting)) << "left by the pointer";
    EXPECT_EQ (afterStrip.openBounds, fresh.openBounds);
    EXPECT_EQ (afterStrip.openContent, fresh.openContent);
    EXPECT_EQ (afterStrip.closedBounds, fresh.closedBounds);
    EXPECT_EQ (afterStrip.accessory, fresh.accessory) << "the loudness target in the header";
    EXPECT_TRUE (samePicture (afterStrip.closed, fresh.closed)) << "opened and closed again";
    test::saveArtefact (afterStrip.closed, "levels_card_floated_after_the_strip", "editor");
}

TEST_F (MinimalStripTest, TheModeSwitchDecidesWhatTheToggleAndTheMascotDo)
{
    auto& e = makeStripEditor();
    // makeStripEditor() switches the mode on, so it is taken back here to start from the off
    // state.
    e.minimalModeEnabled = false;

    e.toggleMinimalStrip();
    EXPECT_EQ (e.mode, EditorMode::Idle) << "the mode is off";

    e.setMinimalModeEnabled (true);
    EXPECT_EQ (stored (settings::minimalStripModeEnabled.name), "1");

    e.toggleMinimalStrip();
    EXPECT_EQ (e.mode, EditorMode::MinimalStrip);
    e.toggleMinimalStrip();
    EXPECT_EQ (e.mode, EditorMode::Idle);

    e.mascot->onSingleClick();
    EXPECT_EQ (e.mode, EditorMode::MinimalStrip) << "the mascot's click opens the strip";

    // Switching the mode off while the strip shows leaves it; the settings popup's item does it too.
    e.settingsMenuItemChosen (StandaloneLumoEditor::kMinimalStripModeItemId);
    EXPECT_EQ (e.mode, EditorMode::Idle);
    EXPECT_EQ (e.minimalStripWindow, nullptr);
    EXPECT_FALSE (e.minimalModeEnabled);
    EXPECT_EQ (stored (settings::minimalStripModeEnabled.name), "0");

    e.settingsMenuItemChosen (StandaloneLumoEditor::kMinimalStripModeItemId);
    EXPECT_TRUE (e.minimalModeEnabled);
    EXPECT_EQ (e.mode, EditorMode::Idle) << "switching the mode on opens nothing by itself";
}

// The toolbar's exit and the window's close (the window manager's: Alt+F4, a task list's close),
// with the settings panel open or not, leave the strip the same way.
TEST_F (MinimalStripTest, TheToolbarsExitAndTheWindowsCloseLeaveOnTheNextMessageWhileTheEditorLives)
{
    // Both ways out are held as functions on the window, so each runs through the same checks.
    const std::pair<const char*, std::function<void (MinimalStripWindow&)>> exits[] = {
        { "the toolbar's exit", [] (MinimalStripWindow& w) { w.hoverControls->onAction3(); } },
        { "the window's close", [] (MinimalStripWindow& w) { w.userTriedToCloseWindow(); } },
    };

    for (const auto& [what, leave] : exits)
    {
        for (const bool settingsOpen : { false, true })
        {
            SCOPED_TRACE (juce::String (what) + (settingsOpen ? ", the settings open" : ""));
            auto& e = makeStripEditor();
            e.enterMinimalStrip();

            if (settingsOpen)
                e.toggleMinimalStripSettings();

            ASSERT_EQ (e.stripSettingsOpen, settingsOpen);
            leave (window());
            // Leaving destroys the strip window, and here its own callback is still running. The
            // exit is therefore put off until the message loop runs again; doing it at once would
            // return into a deleted object.
            EXPECT_EQ (e.mode, EditorMode::MinimalStrip) << "not from inside the window's own callback";
            EXPECT_TRUE (test::dispatchMessagesUntil ([&] { return e.mode == EditorMode::Idle; }));
            EXPECT_EQ (e.minimalStripWindow, nullptr);
            EXPECT_FALSE (e.stripSettingsOpen);
            EXPECT_FALSE (e.settingsPanel->isVisible());

            // Gone before the message arrives: nothing happens.
            makeStripEditor().enterMinimalStrip();
            leave (window());
            // Destroys the editor while the exit is still waiting in the message queue.
            editor.reset();
            // The condition does not become true, so the loop runs up to its limit and the waiting
            // message is delivered. It must notice that its editor is gone and not touch it.
            test::dispatchMessagesUntil ([] { return false; }, 200);
        }
    }
}

TEST_F (MinimalStripTest, DestroyingTheEditorWithTheStripOpenClosesTheStrip)
{
    // Counted before the editor exists, so the difference shows which windows the test adds.
    // Opening the strip adds exactly one: the settings panel is a child of the strip and not a
    // window of its own.
    const int windowsBefore = juce::Desktop::getInstance().getNumComponents();
    auto& e = makeStripEditor();
    e.enterMinimalStrip();
    window().onToggleSettings ({});
    EXPECT_EQ (juce::Desktop::getInstance().getNumComponents(), windowsBefore + 1);

    editor.reset();

    EXPECT_EQ (juce::Desktop::getInstance().getNumComponents(), windowsBefore);
}
} // namespace
} // namespace orbantis
