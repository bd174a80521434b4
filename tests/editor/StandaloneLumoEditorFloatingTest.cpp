// Floating cards on the main editor (outside the main window, so that it is its own window,
// with injected displays): the tear-off and the promotion onto a window over all displays, the
// magnetic snap of a dragged card, the snap groups it builds and keeps consistent, resizing a
// grouped card, and the recall back into the docked column.
#include "EditorTestSupport.h"

#include <gtest/gtest.h>

namespace orbantis
{
namespace
{
using test::makeDisplay;
using Rect = juce::Rectangle<int>;
using Point = juce::Point<int>;

class FloatingTest : public test::EditorTest
{
protected:
    static constexpr Point mascotAt { 2000, 900 };

    // An editor in floating mode on a 2400 x 1400 window, its mascot at mascotAt and no card
    // shown.
    StandaloneLumoEditor& makeFloatingEditor()
    {
        auto& e = makeEditor();
        e.setSize (2400, 1400);
        e.mode = EditorMode::Floating;
        e.lastMascotPosition = mascotAt;
        e.resized();
        return e;
    }

    // Card i floating and shown, with its body (the card less its 8 px left and top margin) at `body`.
    void placeBody (int i, Rect body)
    {
        auto& card = *editor->cards[(size_t) i];
        card.setBounds (body.getX() - 8, body.getY() - 8, body.getWidth() + 8, body.getHeight() + 8);
        card.setVisible (true);
        card.stowed = false;
        editor->cardFloating[(size_t) i] = true;
    }

    Rect body (int i) const { return editor->getCardBody (i); }

    // Every card hidden, attached and ungrouped again.
    void clearCards()
    {
        for (int i = 0; i < 10; ++i)
        {
            editor->cards[(size_t) i]->setVisible (false);
            editor->cards[(size_t) i]->grouped = false;
            editor->cardFloating[(size_t) i] = false;
            editor->cardGroupId[(size_t) i] = -1;
        }

        editor->snapGroups.clear();
    }

    // Links cards with the given edges into one group, as snaps made in that order would.
    void group (int id, std::vector<int> members, std::vector<StandaloneLumoEditor::SnapEdge> edges)
    {
        StandaloneLumoEditor::SnapGroup g;
        g.id = id;
        g.members = members;
        g.edges = edges;
        editor->snapGroups.push_back (g);
        editor->nextGroupId = juce::jmax (editor->nextGroupId, id + 1);

        for (const int m : members)
        {
            editor->cardGroupId[(size_t) m] = id;
            editor->cards[(size_t) m]->grouped = true;
        }

        editor->recalcGroupOffsets (id);
    }

    // A drag of card i's header by the pointer: pressed at `grab` in the card, moved to each
    // editor point in turn, released at the last.
    void drag (int i, Point grab, std::initializer_list<Point> path)
    {
        auto& card = *editor->cards[(size_t) i];
        const auto start = card.getPosition() + grab;
        editor->cardDragStarted (i, test::makeMouseEvent (*editor, start.toFloat()));

        for (const auto to : path)
            editor->cardDragged (i, test::makeMouseEvent (*editor, to.toFloat()));

        editor->cardDragEnded (i, test::makeMouseEvent (*editor, std::data (path)[path.size() - 1].toFloat()));
    }

    // Docked column: `unstowed` cards beside the mascot in a window at `at`, as settling leaves it.
    void dock (Point at, int unstowed = 10)
    {
        editor->setBounds (at.x, at.y, 1100, 1100);
        editor->mode = EditorMode::Settle;
        editor->resized();

        for (int i = 0; i < 10; ++i)
        {
            editor->cardStowed[(size_t) i] = i >= unstowed;
            editor->cards[(size_t) i]->stowed = true;
            editor->cards[(size_t) i]->setVisible (i < unstowed);
        }

        tick();
        ASSERT_EQ (editor->mode, EditorMode::DockedColumn);
    }

    std::vector<Point> screenPositions() const
    {
        std::vector<Point> positions { editor->mascot->getScreenPosition() };

        for (const auto& card : editor->cards)
            positions.push_back (card->isVisible() ? card->getScreenPosition() : Point (-1, -1));

        return positions;
    }
};

//==============================================================================
TEST_F (FloatingTest, FindsTheNearestContactWithinEightPixelsAlongAtLeastTwenty)
{
    auto& e = makeFloatingEditor();

    struct Other
    {
        int index;
        Rect body;
        bool floating = true;
    };

    struct Case
    {
        const char* what;
        std::vector<Other> others;
        int target; // -1: no snap
        Point offset;
        bool vertical;
    };

    // The dragged card 0 has its body at (500, 500, 300, 100).
    const Case cases[] = {
        { "8 px apart snaps", { { 1, { 808, 500, 300, 100 } } }, 1, { 8, 0 }, false },
        { "9 px apart does not", { { 1, { 809, 500, 300, 100 } } }, -1, {}, false },
        { "20 px along the edge snap, aligning the tops", { { 1, { 808, 580, 300, 100 } } }, 1, { 8, 80 }, false },
        { "19 px along the edge do not", { { 1, { 808, 581, 300, 100 } } }, -1, {}, false },
        { "4 px of overlap pull apart", { { 1, { 796, 490, 300, 100 } } }, 1, { -4, -10 }, false },
        { "a left contact", { { 1, { 195, 500, 300, 100 } } }, 1, { -5, 0 }, false },
        { "a card below, aligning the left edges", { { 1, { 520, 605, 300, 100 } } }, 1, { 20, 5 }, true },
        { "a card above", { { 1, { 480, 393, 300, 100 } } }, 1, { -20, -7 }, true },
        { "the nearer of two", { { 1, { 806, 500, 300, 100 } }, { 2, { 195, 500, 300, 100 } } }, 2, { -5, 0 }, false },
        { "a tie goes to the lower index", { { 2, { 805, 500, 300, 100 } }, { 1, { 500, 605, 300, 100 } } }, 1, { 0, 5 },
          true },
        { "a card in the mascot's column is no target", { { 1, { 808, 500, 300, 100 }, false } }, -1, {}, false },
        { "never onto a third card", { { 1, { 808, 560, 300, 100 } }, { 2, { 550, 620, 200, 100 } } }, -1, {}, false },
        { "a third card clear of the moved block does not matter",
          { { 1, { 808, 560, 300, 100 } }, { 2, { 550, 661, 200, 100 } } }, 1, { 8, 60 }, false },
    };

    for (const auto& c : cases)
    {
        clearCards();
        placeBody (0, { 500, 500, 300, 100 });

        for (const auto& other : c.others)
        {
            placeBody (other.index, other.body);
            e.cardFloating[(size_t) other.index] = other.floating;
        }

        const auto snap = e.findBestSnap (0, false);
        EXPECT_EQ (snap.active, c.target >= 0) << c.what;

        if (! snap.active || c.target < 0)
            continue;

        EXPECT_EQ (snap.draggedIndex, 0) << c.what;
        EXPECT_EQ (snap.targetIndex, c.target) << c.what;
        EXPECT_EQ (Point (snap.dx, snap.dy), c.offset) << c.what;
        EXPECT_EQ (snap.vertical, c.vertical) << c.what;
        EXPECT_EQ (snap.guide, snap.guide2) << c.what;
    }
}

TEST_F (FloatingTest, TearingACardOffSpreadsTheWindowOverAllDisplaysWithNothingMovingOnScreen)
{
    displays = { makeDisplay ({ 0, 0, 1920, 1080 }, true), makeDisplay ({ 1920, 100, 1280, 1024 }) };
    auto& e = makeEditor();
    dock ({ 1700, 200 });
    const auto before = screenPositions();
    ASSERT_EQ (e.getBounds(), Rect (1840, 407, 540, 616));

    // A drag of card 3's header out of the column.
    const auto grab = e.cards[3]->getPosition() + Point (100, 20);
    e.cardDragStarted (3, test::makeMouseEvent (e, grab.toFloat()));

    EXPECT_EQ (e.mode, EditorMode::Floating);
    EXPECT_EQ (e.getBounds(), Rect (0, 0, 3200, 1124)) << "the union of both displays";
    EXPECT_EQ (screenPositions(), before) << "no card and not the mascot moves on screen";
    EXPECT_TRUE (e.cardFloating[3]);
    EXPECT_FALSE (e.cards[3]->stowed);
    EXPECT_TRUE (e.cards[0]->stowed) << "the others stay in the mascot's column";
    EXPECT_TRUE (e.mascot->floatingLayout);
    EXPECT_EQ (e.draggingCardIndex, 3);
    EXPECT_EQ (e.lastMascotPosition, e.mascot->getPosition());

    // The card follows the pointer, held where it was grabbed (the editor's coordinates are
    // now the screen's).
    const auto dragTo = before[4] + Point (100, 20) + Point (-700, 150);
    e.cardDragged (3, test::makeMouseEvent (e, dragTo.toFloat()));
    EXPECT_EQ (e.cards[3]->getScreenPosition(), before[4] + Point (-700, 150));

    // Outside the mascot, its column and the torn card nothing is drawn.
    juce::RectangleList<int> expected;

    for (auto* child : e.getChildren())
        if (child->isVisible())
            expected.add (child->getBounds());

    auto drawn = e.getDrawnRegion();
    drawn.subtract (expected);
    EXPECT_TRUE (drawn.isEmpty()) << drawn.getBounds().toString();
    EXPECT_FALSE (e.getDrawnRegion().containsPoint (e.cards[3]->getPosition() + Point (0, -30)));

    e.cardDragEnded (3, test::makeMouseEvent (e, dragTo.toFloat()));
    EXPECT_EQ (e.draggingCardIndex, -1);
    EXPECT_TRUE (e.snapGroups.empty());
}

// The docked column stands where settling put it, moved into the work area beside a mascot near
// its edge (not centred on the mascot then) or on the mascot's right beside a mascot at the
// display's left edge. As cards are dragged out of it one by one, those left keep that place:
// centred where the column stood, on its side, inside the work area. A click on the mascot then
// brings the cards back into the same slots, without a jump when they land.
TEST_F (FloatingTest, TheColumnKeepsItsPlaceAsCardsLeaveItAndTheRecallComesBackToIt)
{
    struct Case
    {
        const char* what;
        Point mascot;
        Rect dockedWindow;
    };

    // A 1920 x 1080 display whose panel leaves a work area 1050 px tall.
    const Case cases[] = {
        { "a mascot near the work area's bottom", { 1400, 660 }, { 1150, 434, 540, 616 } },
        { "a mascot at the display's left edge", { 0, 300 }, { -10, 172, 540, 616 } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        displays = { makeDisplay ({ 0, 0, 1920, 1050 }, true) };
        auto& e = makeEditor();
        dock (c.mascot - Point (390, 335));
        ASSERT_EQ (e.mascot->getScreenPosition(), c.mascot);
        ASSERT_EQ (e.getBounds(), c.dockedWindow);

        std::vector<Rect> docked;

        for (const auto& card : e.cards)
            docked.push_back (card->getScreenBounds());

        const auto column = docked.front().getUnion (docked.back());
        ASSERT_EQ (column.getHeight(), 596);

        for (int leaving = 0; leaving < 9; ++leaving)
        {
            // The top card still in the column is dragged by its header onto a grid at the top,
            // clear of the column and of the other cards dropped there.
            drag (leaving, { 100, 20 }, { Point (700 + 300 * (leaving % 4), 40 + 80 * (leaving / 4)) });
            ASSERT_EQ (e.mode, EditorMode::Floating);
            ASSERT_TRUE (e.cardFloating[(size_t) leaving]);

            Rect left;

            for (int i = leaving + 1; i < 10; ++i)
            {
                const auto card = e.cards[(size_t) i]->getScreenBounds();
                EXPECT_EQ (card.getX(), column.getX()) << i;
                EXPECT_EQ (card.withZeroOrigin(), Rect (0, 0, 220, 56)) << i;
                left = left.isEmpty() ? card : left.getUnion (card);

                if (leaving == 0)
                {
                    EXPECT_EQ (card, docked[(size_t) i]) << "the first card torn off moves no other: " << card.toString();
                }
            }

            EXPECT_TRUE (Rect (0, 0, 1920, 1050).contains (left)) << leaving + 1 << " cards out: " << left.toString();

            if (leaving == 0)
                continue;

            EXPECT_EQ (left.getHeight(), 60 * (9 - leaving) - 4) << leaving + 1 << " cards out, the rest in one column";
            EXPECT_EQ (left.getCentreY(), column.getCentreY()) << leaving + 1 << " cards out";
        }

        // The recall flies them into the docked column's slots, which settling then keeps.
        e.mascot->onSingleClick();
        ASSERT_EQ (e.mode, EditorMode::Recall);
        ASSERT_GT (ticksUntil (EditorMode::Settle, 40), 0);

        for (int i = 0; i < 10; ++i)
            EXPECT_EQ (e.cards[(size_t) i]->getScreenBounds(), docked[(size_t) i])
                << "landed " << i << " at " << e.cards[(size_t) i]->getScreenBounds().toString();

        tick();
        ASSERT_EQ (e.mode, EditorMode::DockedColumn);
        EXPECT_EQ (e.getBounds(), c.dockedWindow);

        for (int i = 0; i < 10; ++i)
            EXPECT_EQ (e.cards[(size_t) i]->getScreenBounds(), docked[(size_t) i])
                << "docked " << i << " at " << e.cards[(size_t) i]->getScreenBounds().toString();
    }
}

TEST_F (FloatingTest, PromotionKeepsEveryCardAndTheMascotStillAndFloatsNone)
{
    displays = { makeDisplay ({ 0, 0, 1920, 1080 }, true), makeDisplay ({ 1920, 0, 1280, 1024 }) };
    auto& e = makeEditor();
    dock ({ 400, 100 }, 6);
    const auto before = screenPositions();

    e.promoteSettledToFloating();

    EXPECT_EQ (e.mode, EditorMode::Floating);
    EXPECT_EQ (e.getBounds(), Rect (0, 0, 3200, 1080));
    EXPECT_EQ (screenPositions(), before);
    EXPECT_EQ (e.cardFloating, (std::array<bool, 10> {}));

    // Without a display area nothing changes.
    displays = {};
    dock ({ 400, 100 });
    const auto docked = e.getBounds();
    e.promoteSettledToFloating();
    EXPECT_EQ (e.mode, EditorMode::DockedColumn);
    EXPECT_EQ (e.getBounds(), docked);
}

TEST_F (FloatingTest, ADraggedCardSticksToAnEdgeAndTheReleaseLinksTheTwo)
{
    auto& e = makeFloatingEditor();
    placeBody (5, { 900, 300, 300, 100 });
    placeBody (2, { 100, 100, 300, 100 });

    // Grabbed 20 px into its header, dragged to 6 px left of card 5 and 15 px lower.
    drag (2, { 40, 20 }, { { 300, 300 }, { 900 - 300 - 6 + 32, 315 + 20 } });

    EXPECT_EQ (body (2), Rect (600, 300, 300, 100)) << "in contact, tops aligned";
    ASSERT_EQ (e.snapGroups.size(), 1u);
    const auto& g = e.snapGroups[0];
    EXPECT_EQ (g.id, 0);
    EXPECT_EQ (g.members, (std::vector<int> { 5, 2 }));
    ASSERT_EQ (g.edges.size(), 1u);
    EXPECT_EQ (g.edges[0].first, 2) << "the left card first";
    EXPECT_EQ (g.edges[0].second, 5);
    EXPECT_FALSE (g.edges[0].vertical);
    EXPECT_EQ (e.cardGroupId[2], 0);
    EXPECT_EQ (e.cardGroupId[5], 0);
    EXPECT_TRUE (e.cards[2]->grouped);
    EXPECT_TRUE (e.cards[5]->grouped);
    EXPECT_FALSE (e.pendingSnap.active);

    // Dragging either member moves the pair as one block, and snaps it as a whole: card 5's
    // right side reaches card 7.
    placeBody (7, { 1500, 600, 300, 100 });
    drag (2, { 40, 20 }, { { 632 + 200, 312 + 300 } });
    EXPECT_EQ (body (2), Rect (800, 600, 300, 100));
    EXPECT_EQ (body (5), Rect (1100, 600, 300, 100)) << "moved with card 2";

    drag (5, { 40, 20 }, { { 1132 + 95, 612 + 3 } });
    EXPECT_EQ (body (5), Rect (1200, 600, 300, 100)) << "snapped to card 7's left edge";
    EXPECT_EQ (body (2), Rect (900, 600, 300, 100));
    EXPECT_EQ (e.snapGroups.size(), 1u);
    EXPECT_EQ (e.snapGroups[0].members, (std::vector<int> { 5, 2, 7 }));
    EXPECT_EQ (e.cardGroupId[7], 0);
}

TEST_F (FloatingTest, SnappingTwoGroupsMergesThemUnderTheDraggedCardsId)
{
    auto& e = makeFloatingEditor();
    placeBody (0, { 100, 100, 300, 100 });
    placeBody (1, { 400, 100, 300, 100 });
    placeBody (2, { 100, 700, 300, 100 });
    placeBody (3, { 100, 800, 300, 100 });
    group (4, { 0, 1 }, { { 0, 1, false } });
    group (9, { 2, 3 }, { { 2, 3, true } });

    // Card 2 (group 9) is dragged up under card 0 (group 4).
    drag (2, { 40, 20 }, { { 132 + 3, 200 + 18 } });

    ASSERT_EQ (e.snapGroups.size(), 1u);
    const auto& merged = e.snapGroups[0];
    EXPECT_EQ (merged.id, 9);
    EXPECT_EQ (merged.members, (std::vector<int> { 2, 3, 0, 1 }));
    EXPECT_EQ (merged.edges.size(), 3u);
    EXPECT_TRUE (merged.links (0, 2));

    for (const int m : { 0, 1, 2, 3 })
        EXPECT_EQ (e.cardGroupId[(size_t) m], 9) << m;

    EXPECT_EQ (body (2), Rect (100, 200, 300, 100));
    EXPECT_EQ (body (3), Rect (100, 300, 300, 100)) << "the dragged group moved as one";
}

TEST_F (FloatingTest, AReleaseWhoseExpandedCardsWouldCollideFlashesTheOverlapAndLinksNothing)
{
    auto& e = makeFloatingEditor();

    // Card 4 sits 60 px below card 1: expanded, card 1's body would reach 280 px down.
    placeBody (1, { 900, 300, 300, 48 });
    placeBody (4, { 900, 408, 300, 48 });
    placeBody (0, { 100, 100, 300, 48 });
    const auto expandedBody = e.cards[1]->getExpandedHeight() - 8;
    ASSERT_GT (expandedBody, 108);

    drag (0, { 40, 20 }, { { 600 - 4 + 32, 300 + 28 } });

    EXPECT_EQ (body (0), Rect (600, 300, 300, 48)) << "left in contact";
    EXPECT_TRUE (e.snapGroups.empty());
    EXPECT_EQ (e.cardGroupId[0], -1);
    EXPECT_FALSE (e.cards[0]->grouped);
    EXPECT_TRUE (e.collisionFlashActive);
    EXPECT_EQ (e.collisionFlashAlpha, 1.0f);
    EXPECT_EQ (e.collisionFlashRect, Rect (900, 408, 300, 48).toFloat()) << "card 4 under the expanded block";

    // The flash fades over about half a second.
    tick (31);
    EXPECT_FALSE (e.collisionFlashActive);

    // Two cards stacked vertically fit when expanded: the lower one is pushed down below the
    // upper one's expanded body, clear of everything else.
    StandaloneLumoEditor::PendingSnap stacked;
    stacked.active = true;
    stacked.draggedIndex = 0;
    stacked.targetIndex = 4;
    stacked.vertical = true;
    placeBody (0, { 900, 464, 300, 48 });
    placeBody (1, { 100, 900, 300, 48 });
    EXPECT_TRUE (e.checkExpansionCollision (stacked).isEmpty());
}

//==============================================================================
TEST_F (FloatingTest, OverlappingCardsArePushedApartTheShorterWay)
{
    auto& e = makeFloatingEditor();

    struct Case
    {
        const char* what;
        Rect first, later;
        bool laterGrouped;
        Point push;
    };

    const Case cases[] = {
        { "30 x 10 in common: 14 px down", { 100, 100, 300, 100 }, { 370, 190, 300, 100 }, false, { 0, 14 } },
        { "30 x 10, the later card above: 14 px up", { 100, 100, 300, 100 }, { 370, 10, 300, 100 }, false, { 0, -14 } },
        { "10 x 30 in common: 14 px right", { 100, 100, 300, 100 }, { 390, 170, 300, 100 }, false, { 14, 0 } },
        { "10 x 30, the later card to the left: 14 px left", { 300, 100, 300, 100 }, { 10, 170, 300, 100 }, false, { -14, 0 } },
        { "a later card of another group takes its group along", { 100, 100, 300, 100 }, { 370, 190, 300, 100 }, true,
          { 0, 14 } },
    };

    for (const auto& c : cases)
    {
        clearCards();
        placeBody (2, c.first);
        placeBody (6, c.later);
        const auto partner = c.laterGrouped ? c.later.translated (400, 0) : Rect (1500, 1000, 300, 100);
        placeBody (8, partner);

        if (c.laterGrouped)
            group (3, { 6, 8 }, { { 6, 8, false } });

        e.resolveGlobalCollisions();

        EXPECT_EQ (body (2), c.first) << c.what;
        EXPECT_EQ (body (6), c.later + c.push) << c.what;
        EXPECT_EQ (body (8), partner + (c.laterGrouped ? c.push : Point())) << c.what;
    }
}

TEST_F (FloatingTest, MisalignedLinksAreCutAndAGroupThatFallsApartSplits)
{
    auto& e = makeFloatingEditor();

    struct Case
    {
        const char* what;
        int dropOfLastTwo; // cards 6 and 7 lowered by this much
        std::vector<std::vector<int>> groups;
        std::vector<int> ids;
    };

    // A row 2-4-6-7 linked side by side; the right pair drifts down.
    const Case cases[] = {
        { "2 px are tolerated", 2, { { 2, 4, 6, 7 } }, { 5 } },
        { "3 px cut the middle link: the part with the first member keeps the id", 3, { { 2, 4 }, { 6, 7 } }, { 5, 6 } },
    };

    for (const auto& c : cases)
    {
        clearCards();
        e.nextGroupId = 0;
        placeBody (2, { 100, 100, 200, 100 });
        placeBody (4, { 300, 100, 200, 100 });
        placeBody (6, { 500, 100 + c.dropOfLastTwo, 200, 100 });
        placeBody (7, { 700, 100 + c.dropOfLastTwo, 200, 100 });
        group (5, { 2, 4, 6, 7 }, { { 2, 4, false }, { 4, 6, false }, { 6, 7, false } });

        e.validateGroupAlignments();

        ASSERT_EQ (e.snapGroups.size(), c.groups.size()) << c.what;

        for (size_t g = 0; g < c.groups.size(); ++g)
        {
            EXPECT_EQ (e.snapGroups[g].members, c.groups[g]) << c.what;
            EXPECT_EQ (e.snapGroups[g].id, c.ids[g]) << c.what;

            for (const int m : c.groups[g])
                EXPECT_EQ (e.cardGroupId[(size_t) m], c.ids[g]) << c.what << ", card " << m;
        }
    }

    // A group cut to one card is removed and the card is ungrouped.
    clearCards();
    placeBody (1, { 100, 100, 200, 100 });
    placeBody (3, { 300, 103, 200, 100 });
    group (2, { 1, 3 }, { { 1, 3, false } });
    e.validateGroupAlignments();
    EXPECT_TRUE (e.snapGroups.empty());
    EXPECT_EQ (e.cardGroupId[1], -1);
    EXPECT_FALSE (e.cards[3]->grouped);
}

TEST_F (FloatingTest, UnlinkingTheMiddleCardOfThreeDissolvesTheGroup)
{
    auto& e = makeFloatingEditor();
    placeBody (0, { 100, 100, 200, 100 });
    placeBody (1, { 300, 100, 200, 100 });
    placeBody (2, { 500, 100, 200, 100 });
    group (0, { 0, 1, 2 }, { { 0, 1, false }, { 1, 2, false } });

    e.cards[1]->onDetachFromGroup (e.cards[1].get());

    EXPECT_TRUE (e.snapGroups.empty());

    for (const int m : { 0, 1, 2 })
    {
        EXPECT_EQ (e.cardGroupId[(size_t) m], -1) << m;
        EXPECT_FALSE (e.cards[(size_t) m]->grouped) << m;
    }

    EXPECT_EQ (body (1), Rect (320, 100, 200, 100)) << "steps 20 px aside";

    // Unlinking the end card of three keeps the other two together.
    group (1, { 0, 1, 2 }, { { 0, 1, false }, { 1, 2, false } });
    e.detachCardFromGroup (2);
    ASSERT_EQ (e.snapGroups.size(), 1u);
    EXPECT_EQ (e.snapGroups[0].members, (std::vector<int> { 0, 1 }));
}

TEST_F (FloatingTest, AResizedEdgeShowsBeyondAMembersEdgeAndTheReleasePutsItExactlyOnIt)
{
    auto& e = makeFloatingEditor();

    // Card 3 stands below card 1, card 5 beside it; card 1's right edge is at x = 600, card
    // 5's bottom edge at y = 450.
    placeBody (1, { 100, 100, 500, 200 });
    placeBody (3, { 100, 300, 300, 200 });
    placeBody (5, { 400, 300, 200, 150 });
    group (0, { 1, 3, 5 }, { { 1, 3, true }, { 3, 5, false } });
    auto& card = *e.cards[3];
    const int x = card.getX();

    struct Case
    {
        int right;         // where the pointer puts the card's right edge
        int shownRight;    // where the live edge shows
        bool guide;
    };

    const Case cases[] = {
        { 600, 617, true }, { 610, 620, true }, { 590, 580, true }, { 624, 624, true }, { 625, 625, false },
        { 576, 576, true }, { 575, 575, false },
    };

    for (const auto& c : cases)
    {
        const auto size = e.constrainCardSize (3, c.right - x, 300);
        EXPECT_EQ (x + size.x, c.shownRight) << c.right;
        EXPECT_EQ (e.verticalGuideActive, c.guide) << c.right;
        EXPECT_FALSE (e.horizontalGuideActive) << c.right;
    }

    // The bottom edge likewise.
    EXPECT_EQ (e.constrainCardSize (3, 600 - x, 450 - card.getY()).y, 450 + 17 - card.getY());
    EXPECT_TRUE (e.horizontalGuideActive);
    EXPECT_EQ (e.horizontalGuideY, 450);
    EXPECT_EQ (e.horizontalGuideRect, juce::Rectangle<float> (100.0f, 449.0f, 500.0f, 2.0f));

    e.constrainCardSize (3, 600 - x, 300);
    EXPECT_FALSE (e.horizontalGuideActive);
    EXPECT_EQ (e.verticalGuideX, 600);
    EXPECT_EQ (e.verticalGuideRect, juce::Rectangle<float> (599.0f, 100.0f, 2.0f, 400.0f));

    // A resize drag ends: the card takes the member's edge exactly, and keeps that size.
    card.setCardSize (617 - x, 300);
    card.onResizeEnd (&card, 617 - x, 300);
    EXPECT_EQ (card.getRight(), 600);
    EXPECT_EQ (card.userContentWidth, 600 - x - 8);
    EXPECT_FALSE (e.verticalGuideActive);
    EXPECT_EQ (body (5).getX(), 600) << "the linked neighbour moved along";
    EXPECT_EQ (e.snapGroups.size(), 1u) << "still aligned";

    // An ungrouped card resizes freely; so does any card outside floating mode.
    e.detachCardFromGroup (3);
    EXPECT_EQ (e.constrainCardSize (3, 50, 40), Point (50, 40));
    EXPECT_FALSE (e.verticalGuideActive);
}

//==============================================================================
TEST_F (FloatingTest, RecallOutsideFloatingModeDoesNothing)
{
    auto& e = makeEditor();

    for (const auto mode : { EditorMode::Idle, EditorMode::DockedColumn, EditorMode::MinimalStrip, EditorMode::Recall })
    {
        e.mode = mode;
        e.triggerRecall();
        EXPECT_EQ (e.mode, mode);
        EXPECT_EQ (e.recallActive, (std::array<bool, 10> {}));
    }
}

TEST_F (FloatingTest, TheRecallTargetIsTheDockedColumnsFirstSlot)
{
    displays = { makeDisplay ({ 0, 0, 3000, 2000 }, true) };
    auto& e = makeFloatingEditor();

    struct Case
    {
        int stowed;
        Point target; // relative to the mascot
    };

    // n = 10: the column is 596 px tall, the window 616; n = 3: the window stays 380.
    for (const auto& c : { Case { 0, { -240, -118 } }, Case { 7, { -240, 92 } } })
    {
        e.mode = EditorMode::Floating;

        for (int i = 0; i < 10; ++i)
            e.cardStowed[(size_t) i] = i < c.stowed;

        e.triggerRecall();
        EXPECT_EQ (e.mode, EditorMode::Recall);
        EXPECT_EQ (e.recallTarget, (mascotAt + c.target).toFloat()) << c.stowed;
    }
}

TEST_F (FloatingTest, RecallTakesFloatingAndGroupedCardsHomeAndDissolvesTheirGroups)
{
    displays = { makeDisplay ({ 0, 0, 3000, 2000 }, true) };
    auto& e = makeFloatingEditor();

    for (int i = 0; i < 10; ++i)
        e.cards[(size_t) i]->setVisible (true);

    placeBody (2, { 100, 100, 300, 100 });
    placeBody (5, { 400, 100, 300, 100 });
    placeBody (8, { 700, 700, 400, 300 });
    e.cards[8]->setExpanded (true, false);
    group (0, { 2, 5 }, { { 2, 5, false } });

    e.mascot->onSingleClick();

    EXPECT_EQ (e.mode, EditorMode::Recall);
    EXPECT_TRUE (e.snapGroups.empty());
    EXPECT_FALSE (e.cards[5]->grouped);
    EXPECT_EQ (e.cardGroupId[2], -1);
    EXPECT_FALSE (e.cards[8]->isExpanded()) << "collapsed at once";
    EXPECT_EQ (e.recallActive, (std::array<bool, 10> { true, true, true, true, true, true, true, true, true, true }));

    const auto mascotOnScreen = e.mascot->getScreenPosition();
    const auto docked = ticksUntil (EditorMode::DockedColumn, 40);
    EXPECT_GE (docked, 31) << "30 ticks of flight, then settling";

    EXPECT_EQ (e.cardFloating, (std::array<bool, 10> {}));
    EXPECT_EQ (e.mascot->getScreenPosition(), mascotOnScreen);
    EXPECT_EQ (e.getBounds().getWidth(), 540);
    EXPECT_EQ (e.getBounds().getHeight(), 616);

    for (int i = 0; i < 10; ++i)
    {
        EXPECT_TRUE (e.cards[(size_t) i]->stowed) << "docked " << i;
        const auto slot = mascotOnScreen + Point (-240, -118 + 60 * i);
        EXPECT_EQ (e.cards[(size_t) i]->getScreenBounds(), Rect (slot.x, slot.y, 220, 56))
            << "where the recall put it " << i;
    }
}

TEST_F (FloatingTest, ASelectiveRecallBringsStowedCardsBackIntoTheColumn)
{
    displays = { makeDisplay ({ 0, 0, 3000, 2000 }, true) };
    auto& e = makeFloatingEditor();

    // In floating mode the unstowed cards stand in the mascot's column; three are stowed.
    for (int i = 0; i < 10; ++i)
    {
        e.cardStowed[(size_t) i] = i == 1 || i == 4 || i == 9;
        e.cards[(size_t) i]->stowed = true;
        e.cards[(size_t) i]->setVisible (! e.cardStowed[(size_t) i]);
    }

    e.layoutFloating();
    e.mascot->onSingleClick();

    EXPECT_EQ (e.mode, EditorMode::Recall);
    EXPECT_EQ (e.cardStowed, (std::array<bool, 10> {}));
    EXPECT_TRUE (e.cards[4]->isVisible());
    EXPECT_TRUE (e.recallActive[9]);

    EXPECT_GT (ticksUntil (EditorMode::DockedColumn, 40), 30);

    for (int i = 0; i < 10; ++i)
        EXPECT_EQ (e.cards[(size_t) i]->getBounds(), Rect (10, 10 + 60 * i, 220, 56)) << i;

    // Idle: only the stowed flags are cleared.
    auto& idle = makeEditor();
    idle.cardStowed.fill (true);
    idle.triggerSelectiveRecall();
    EXPECT_EQ (idle.mode, EditorMode::Idle);
    EXPECT_EQ (idle.cardStowed, (std::array<bool, 10> {}));
}
} // namespace
} // namespace orbantis
