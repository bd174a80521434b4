// Floating cards: tearing a card off the docked column onto a window over all displays, the
// drag with its magnetic snap to other floating cards, the checks that refuse a snap, the link
// it makes, the floating layout, and the recall and promotion between column and floating.
#include "editor/StandaloneLumoEditor.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <optional>

namespace orbantis
{
namespace
{
constexpr int kSnapReachPx = 8;           // an edge this close (or overlapping this much) snaps
constexpr int kSnapMinimumContactPx = 20; // the two bodies share at least this much of the edge

bool overlapsWithArea (juce::Rectangle<int> a, juce::Rectangle<int> b)
{
    const auto common = a.getIntersection (b);
    return common.getWidth() > 0 && common.getHeight() > 0;
}
} // namespace

juce::Rectangle<int> StandaloneLumoEditor::getCardBody (int index) const
{
    if (index < 0 || index >= kNumModules || cards[(size_t) index] == nullptr)
        return {};

    return cards[(size_t) index]->getBounds().withTrimmedLeft (kCardInset).withTrimmedTop (kCardInset);
}

std::vector<int> StandaloneLumoEditor::getMovingSet (int index) const
{
    if (const auto* group = findSnapGroup (cardGroupId[(size_t) index]))
        return group->members;

    return { index };
}

void StandaloneLumoEditor::moveCards (const std::vector<int>& indices, juce::Point<int> delta)
{
    if (delta.isOrigin())
        return;

    for (const int i : indices)
        if (i >= 0 && i < kNumModules && cards[(size_t) i] != nullptr)
            cards[(size_t) i]->setTopLeftPosition (cards[(size_t) i]->getPosition() + delta);
}

//==============================================================================
// Layout

void StandaloneLumoEditor::layoutFloating()
{
    if (mascot != nullptr)
        mascot->setBounds (lastMascotPosition.x, lastMascotPosition.y, kMascotWidth, kMascotHeight);

    // The cards still attached to the mascot stand in a column at its left.
    int attached = 0;

    for (int i = 0; i < kNumModules; ++i)
        if (! cardFloating[(size_t) i] && ! cardStowed[(size_t) i])
            ++attached;

    // Centred where the column stood (a column of n cards is 60 n - 4 px tall), and within the
    // window, which spans the displays' work areas, where it fits.
    const int columnHeight = kDockedCardPitch * attached - 4;
    const int x = lastMascotPosition.x + sideColumnFromMascot.x;
    int firstY = lastMascotPosition.y + sideColumnFromMascot.y - columnHeight / 2;

    if (attached > 0 && columnHeight <= getHeight())
        firstY = juce::jlimit (0, getHeight() - columnHeight, firstY);

    int placed = 0;

    for (int i = 0; i < kNumModules; ++i)
    {
        auto* card = cards[(size_t) i].get();

        if (card == nullptr || cardFloating[(size_t) i] || cardStowed[(size_t) i])
            continue;

        card->setTransform ({});
        card->setBounds (x, firstY + kDockedCardPitch * placed++, kDockedCardWidth, kDockedCardHeight);
    }
}

bool StandaloneLumoEditor::spreadOverAllDisplays (int tornCard)
{
    const auto all = getAllDisplaysBounds();

    if (all.getWidth() < 1 || all.getHeight() < 1)
        return false;

    const auto origin = all.getPosition();
    const auto mascotOnScreen = mascot != nullptr ? mascot->getScreenPosition() : getScreenPosition();
    std::array<std::optional<juce::Point<int>>, kNumModules> cardsOnScreen;
    juce::Rectangle<int> column;

    for (int i = 0; i < kNumModules; ++i)
    {
        if (auto* card = cards[(size_t) i].get(); card != nullptr && card->isVisible())
        {
            cardsOnScreen[(size_t) i] = card->getScreenPosition();

            if (! cardFloating[(size_t) i] && ! cardStowed[(size_t) i])
                column = column.isEmpty() ? card->getScreenBounds() : column.getUnion (card->getScreenBounds());
        }
    }

    // The cards left beside the mascot keep the docked column's place.
    if (! column.isEmpty())
        sideColumnFromMascot = juce::Point<int> (column.getX(), column.getCentreY()) - mascotOnScreen;

    lastMascotPosition = mascotOnScreen - origin;
    mode = EditorMode::Floating;

    // A drag of the mascot now moves only the mascot (and the cards attached to it).
    if (mascot != nullptr)
        mascot->floatingLayout = true;

    setWindowBounds (all);

    if (tornCard >= 0)
    {
        cards[(size_t) tornCard]->stowed = false;
        cardFloating[(size_t) tornCard] = true;
    }

    resized();

    // Nothing moves on screen: the column's cards stay where they stood until the next layout.
    for (int i = 0; i < kNumModules; ++i)
        if (cardsOnScreen[(size_t) i].has_value())
            cards[(size_t) i]->setTopLeftPosition (*cardsOnScreen[(size_t) i] - origin);

    if (tornCard >= 0)
        cards[(size_t) tornCard]->setSize (kDockedCardWidth, kDockedCardHeight);

    return true;
}

//==============================================================================
// The drag

void StandaloneLumoEditor::cardDragStarted (int index, const juce::MouseEvent& e)
{
    if (index < 0 || index >= kNumModules || cards[(size_t) index] == nullptr)
        return;

    auto& card = *cards[(size_t) index];
    const auto grabbedAt = e.getEventRelativeTo (&card).getPosition();

    if (mode == EditorMode::DockedColumn)
    {
        // Tear-off: the window grows over all displays and the card floats.
        if (! spreadOverAllDisplays (index))
            return;
    }
    else if (mode == EditorMode::Floating)
    {
        if (! cardFloating[(size_t) index])
        {
            // The card leaves the side column where it is.
            card.stowed = false;
            cardFloating[(size_t) index] = true;
            layoutFloating();
        }
    }
    else
    {
        return;
    }

    dragOffset = grabbedAt;
    draggingCardIndex = index;
}

void StandaloneLumoEditor::cardDragged (int, const juce::MouseEvent& e)
{
    const int k = draggingCardIndex;

    if (k < 0 || k >= kNumModules || cards[(size_t) k] == nullptr)
        return;

    const auto target = getLocalPoint (nullptr, e.getScreenPosition()) - dragOffset;
    cards[(size_t) k]->setTopLeftPosition (target);

    // A grouped card takes its whole group along, each member at its offset.
    if (const auto* group = findSnapGroup (cardGroupId[(size_t) k]))
    {
        if (const auto own = group->offsets.find (k); own != group->offsets.end())
        {
            for (const auto& [member, offset] : group->offsets)
                if (member != k && cards[(size_t) member] != nullptr)
                    cards[(size_t) member]->setTopLeftPosition (target + offset - own->second);
        }
    }

    // Within reach of another card the block sticks to its edge.
    pendingSnap = findBestSnap (k, false);

    if (pendingSnap.active)
        moveCards (getMovingSet (k), { pendingSnap.dx, pendingSnap.dy });

    repaint();
}

void StandaloneLumoEditor::cardDragEnded (int, const juce::MouseEvent&)
{
    const int k = draggingCardIndex;
    const bool dragging = k >= 0 && k < kNumModules && cards[(size_t) k] != nullptr;

    if (pendingSnap.active && dragging)
    {
        const auto collision = checkExpansionCollision (pendingSnap);

        if (collision.getWidth() >= 1 && collision.getHeight() >= 1)
        {
            // Refused: the cards stay in contact where the drag left them, unlinked.
            collisionFlashActive = true;
            collisionFlashAlpha = 1.0f;
            collisionFlashRect = collision.toFloat();
            pendingSnap.active = false;
        }
        else
        {
            commitSnap (pendingSnap, true);

            // The merged group may touch one of its own members it is not linked to yet.
            const auto further = findBestSnap (k, true);

            if (further.active)
                if (const auto blocked = checkExpansionCollision (further); blocked.getWidth() < 1 || blocked.getHeight() <= 0)
                    commitSnap (further, false);
        }
    }

    if (dragging && cardGroupId[(size_t) k] >= 0)
        recalcGroupOffsets (cardGroupId[(size_t) k]);

    validateGroupAlignments();

    pendingSnap = {};
    draggingCardIndex = -1;
    repaint();
}

//==============================================================================
// The snap search and its checks

StandaloneLumoEditor::PendingSnap StandaloneLumoEditor::findBestSnap (int k, bool withinGroup) const
{
    PendingSnap best;
    const auto dragged = getCardBody (k);

    if (dragged.isEmpty())
        return best;

    int bestDistance = kSnapReachPx + 1;
    const int group = cardGroupId[(size_t) k];
    const auto* ownGroup = findSnapGroup (group);

    for (int i = 0; i < kNumModules; ++i)
    {
        const auto* card = cards[(size_t) i].get();

        if (i == k || card == nullptr || ! cardFloating[(size_t) i] || ! card->isVisible())
            continue;

        const auto other = getCardBody (i);

        if (other.isEmpty())
            continue;

        if (group >= 0 && cardGroupId[(size_t) i] == group)
            if (! withinGroup || (ownGroup != nullptr && ownGroup->links (k, i)))
                continue;

        const int alongSides = juce::jmin (other.getBottom(), dragged.getBottom()) - juce::jmax (other.getY(), dragged.getY());
        const int alongTops = juce::jmin (other.getRight(), dragged.getRight()) - juce::jmax (other.getX(), dragged.getX());
        const int tallest = juce::jmax (dragged.getHeight(), other.getHeight());
        const int widest = juce::jmax (dragged.getWidth(), other.getWidth());

        struct Contact
        {
            int gap, along;
            juce::Point<int> offset;
            bool vertical;
            juce::Rectangle<float> guide;
        };

        // Right to left, left to right, bottom to top, top to bottom: on equal distances the
        // first wins. A side contact also aligns the tops, a top/bottom contact the left edges.
        const int toRight = other.getX() - dragged.getRight(), toLeft = dragged.getX() - other.getRight();
        const int toBelow = other.getY() - dragged.getBottom(), toAbove = dragged.getY() - other.getBottom();
        const int alignTops = other.getY() - dragged.getY(), alignLefts = other.getX() - dragged.getX();
        const auto left = (float) other.getX(), top = (float) other.getY();
        const auto right = (float) other.getRight(), bottom = (float) other.getBottom();

        const Contact contacts[] = {
            { toRight, alongSides, { toRight, alignTops }, false, { left - 1.0f, top, 2.0f, (float) tallest } },
            { toLeft, alongSides, { -toLeft, alignTops }, false, { right - 1.0f, top, 2.0f, (float) tallest } },
            { toBelow, alongTops, { alignLefts, toBelow }, true, { left, top - 1.0f, (float) widest, 2.0f } },
            { toAbove, alongTops, { alignLefts, -toAbove }, true, { left, bottom - 1.0f, (float) widest, 2.0f } },
        };

        for (const auto& contact : contacts)
        {
            const int distance = std::abs (contact.gap);

            if (distance > kSnapReachPx || distance >= bestDistance || contact.along < kSnapMinimumContactPx
                || wouldSnapCauseOverlap (k, i, contact.offset))
                continue;

            bestDistance = distance;
            best.active = true;
            best.draggedIndex = k;
            best.targetIndex = i;
            best.dx = contact.offset.x;
            best.dy = contact.offset.y;
            best.vertical = contact.vertical;
            best.guide = best.guide2 = contact.guide;
        }
    }

    return best;
}

bool StandaloneLumoEditor::wouldSnapCauseOverlap (int k, int target, juce::Point<int> offset) const
{
    const auto moving = getMovingSet (k);
    const auto isMoving = [&moving] (int j) { return std::find (moving.begin(), moving.end(), j) != moving.end(); };

    for (const int m : moving)
    {
        const auto body = getCardBody (m);

        if (body.isEmpty())
            continue;

        const auto moved = body + offset;

        for (int j = 0; j < kNumModules; ++j)
        {
            const auto* card = cards[(size_t) j].get();

            if (j == m || j == target || isMoving (j) || cardStowed[(size_t) j] || card == nullptr || ! card->isVisible()
                || (mode == EditorMode::Floating && ! cardFloating[(size_t) j]))
                continue;

            if (const auto other = getCardBody (j); ! other.isEmpty() && overlapsWithArea (moved, other))
                return true;
        }
    }

    return false;
}

juce::Rectangle<int> StandaloneLumoEditor::checkExpansionCollision (const PendingSnap& snap) const
{
    if (snap.draggedIndex < 0 || snap.draggedIndex >= kNumModules || snap.targetIndex < 0 || snap.targetIndex >= kNumModules)
        return {};

    auto linked = getMovingSet (snap.draggedIndex);
    const auto draggedSide = linked.size();

    for (const int t : getMovingSet (snap.targetIndex))
        if (std::find (linked.begin(), linked.end(), t) == linked.end())
            linked.push_back (t);

    // Every card the snap links, expanded; the dragged side where the snap puts it.
    std::vector<juce::Rectangle<int>> expanded;

    for (size_t n = 0; n < linked.size(); ++n)
    {
        const auto* card = cards[(size_t) linked[n]].get();

        if (card == nullptr)
        {
            expanded.emplace_back();
            continue;
        }

        const auto bounds = card->getBounds();
        const int bodyHeight = card->getExpandedHeight() - kCardInset;
        auto body = juce::Rectangle<int> (bounds.getX() + kCardInset, bounds.getY() + kCardInset,
                                          bounds.getWidth() - kCardInset, bodyHeight);

        if (n < draggedSide)
            body += juce::Point<int> (snap.dx, snap.dy);

        expanded.push_back (body);
    }

    // Cards that would overlap stack downwards, the lower one moving.
    for (size_t pass = 0; pass < expanded.size(); ++pass)
    {
        for (size_t a = 0; a < expanded.size(); ++a)
        {
            for (size_t b = a + 1; b < expanded.size(); ++b)
            {
                auto& upper = expanded[a];
                auto& lower = expanded[b];

                if (! overlapsWithArea (upper, lower))
                    continue;

                const int overlap = juce::jmin (upper.getBottom(), lower.getBottom()) - juce::jmax (upper.getY(), lower.getY());

                if (lower.getY() >= upper.getY())
                    lower.translate (0, overlap);
                else
                    upper.translate (0, overlap);
            }
        }
    }

    for (size_t a = 0; a < expanded.size(); ++a)
        for (size_t b = a + 1; b < expanded.size(); ++b)
            if (overlapsWithArea (expanded[a], expanded[b]))
                return expanded[a].getIntersection (expanded[b]);

    // The expanded block must not cover another floating card either.
    juce::Rectangle<int> block;

    for (const auto& r : expanded)
        block = block.isEmpty() ? r : block.getUnion (r);

    for (int i = 0; i < kNumModules; ++i)
    {
        const auto* card = cards[(size_t) i].get();

        if (std::find (linked.begin(), linked.end(), i) != linked.end() || card == nullptr || ! cardFloating[(size_t) i]
            || cardStowed[(size_t) i] || ! card->isVisible())
            continue;

        if (const auto body = getCardBody (i); ! body.isEmpty() && overlapsWithArea (body, block))
            return body.getIntersection (block);
    }

    return {};
}

void StandaloneLumoEditor::commitSnap (const PendingSnap& snap, bool alreadyMoved)
{
    const int dragged = snap.draggedIndex, target = snap.targetIndex;

    if (dragged < 0 || dragged >= kNumModules || cards[(size_t) dragged] == nullptr || target < 0 || target >= kNumModules
        || cards[(size_t) target] == nullptr)
        return;

    if (! alreadyMoved)
        moveCards (getMovingSet (dragged), { snap.dx, snap.dy });

    auto* draggedGroup = findSnapGroup (cardGroupId[(size_t) dragged]);
    auto* targetGroup = findSnapGroup (cardGroupId[(size_t) target]);
    SnapGroup* joined = nullptr;

    if (draggedGroup == nullptr && targetGroup == nullptr)
    {
        SnapGroup group;
        group.id = nextGroupId++;
        group.members = { target, dragged };
        snapGroups.push_back (std::move (group));
        joined = &snapGroups.back();
    }
    else if (draggedGroup == nullptr)
    {
        targetGroup->members.push_back (dragged);
        joined = targetGroup;
    }
    else if (targetGroup == nullptr)
    {
        draggedGroup->members.push_back (target);
        joined = draggedGroup;
    }
    else if (draggedGroup != targetGroup)
    {
        // The merged group keeps the dragged card's id.
        const int mergedId = draggedGroup->id;
        const auto absorbed = *targetGroup;
        draggedGroup->members.insert (draggedGroup->members.end(), absorbed.members.begin(), absorbed.members.end());
        draggedGroup->edges.insert (draggedGroup->edges.end(), absorbed.edges.begin(), absorbed.edges.end());
        snapGroups.erase (snapGroups.begin() + (targetGroup - snapGroups.data()));
        joined = findSnapGroup (mergedId);
    }
    else
    {
        joined = draggedGroup;
    }

    for (const int m : joined->members)
    {
        cardGroupId[(size_t) m] = joined->id;

        if (auto* card = cards[(size_t) m].get())
            card->grouped = true;
    }

    // A side link names the left card first, a top/bottom link the upper one.
    auto& draggedCard = *cards[(size_t) dragged];
    auto& targetCard = *cards[(size_t) target];
    const int draggedAt = snap.vertical ? draggedCard.getY() : draggedCard.getX();
    const int targetAt = snap.vertical ? targetCard.getY() : targetCard.getX();
    joined->edges.push_back (draggedAt < targetAt ? SnapEdge { dragged, target, snap.vertical }
                                                  : SnapEdge { target, dragged, snap.vertical });

    // Expanded cards stacked one above the other take the same width.
    if (snap.vertical && draggedCard.isExpanded() && targetCard.isExpanded() && draggedCard.getWidth() != targetCard.getWidth())
    {
        auto& narrower = draggedCard.getWidth() < targetCard.getWidth() ? draggedCard : targetCard;
        const int width = juce::jmax (draggedCard.getWidth(), targetCard.getWidth());
        narrower.userContentWidth = width - kCardInset;
        narrower.setSize (width, narrower.getHeight());
        narrower.repaint();
    }

    recalcGroupOffsets (joined->id);
}

//==============================================================================
// Recall and promotion

void StandaloneLumoEditor::promoteSettledToFloating()
{
    spreadOverAllDisplays (-1);
}

void StandaloneLumoEditor::triggerRecall()
{
    if (mode != EditorMode::Floating)
        return;

    // Set first: collapsing a card below must not run the floating relayout.
    mode = EditorMode::Recall;

    // Every card that is not stowed flies home, floating or not.
    for (int i = 0; i < kNumModules; ++i)
    {
        recallActive[(size_t) i] = ! cardStowed[(size_t) i] && cards[(size_t) i] != nullptr;

        if (recallActive[(size_t) i] && cards[(size_t) i]->isExpanded())
            cards[(size_t) i]->setExpanded (false, false);
    }

    // The groups of recalled cards dissolve.
    for (auto& group : snapGroups)
    {
        const bool recalled = std::any_of (group.members.begin(), group.members.end(),
                                           [this] (int m) { return recallActive[(size_t) m]; });

        if (! recalled)
            continue;

        for (const int m : group.members)
        {
            cardGroupId[(size_t) m] = -1;

            if (auto* card = cards[(size_t) m].get())
                card->grouped = false;
        }

        group.members.clear();
    }

    snapGroups.erase (std::remove_if (snapGroups.begin(), snapGroups.end(),
                                      [] (const SnapGroup& g) { return g.members.empty(); }),
                      snapGroups.end());

    for (int i = 0; i < kNumModules; ++i)
    {
        if (cards[(size_t) i] == nullptr)
            continue;

        recallProgress[(size_t) i] = recallActive[(size_t) i] ? 0.0f : 1.0f;

        if (recallActive[(size_t) i])
            recallStart[(size_t) i] = cards[(size_t) i]->getPosition().toFloat();
    }

    // The slots of the docked column that settling will build around the mascot, so that a
    // full recall ends without a jump; a recall that ends floating keeps the column there too.
    const int n = countUnstowedCards();
    const auto mascotOnScreen = getScreenPosition() + lastMascotPosition;
    const auto docked = placeDockedColumn (mascotOnScreen, n, getAllDisplaysBounds());
    const auto firstSlot = docked.window.getPosition() + juce::Point<int> (docked.columnX, docked.columnTop);
    recallTarget = (firstSlot - getScreenPosition()).toFloat();
    sideColumnFromMascot = firstSlot + juce::Point<int> (0, (kDockedCardPitch * n - 4) / 2) - mascotOnScreen;
}

void StandaloneLumoEditor::triggerSelectiveRecall()
{
    if (countUnstowedCards() == kNumModules)
        return;

    if (mode == EditorMode::Idle)
    {
        cardStowed.fill (false);
        return;
    }

    if (mode != EditorMode::DockedColumn && mode != EditorMode::Floating)
        return;

    if (mode == EditorMode::DockedColumn)
        promoteSettledToFloating();

    // The stowed cards show again, docked, and fly from wherever they were hidden.
    for (int i = 0; i < kNumModules; ++i)
    {
        if (! cardStowed[(size_t) i])
            continue;

        cardStowed[(size_t) i] = false;
        cardFloating[(size_t) i] = false;
        cardGroupId[(size_t) i] = -1;

        if (auto* card = cards[(size_t) i].get())
        {
            card->stowed = true;
            card->setVisible (true);

            if (card->isExpanded())
                card->setExpanded (false, false);
        }
    }

    triggerRecall();
}
} // namespace orbantis
