// Snap groups of floating cards: their offsets, the relayout that keeps linked edges touching,
// the push that separates overlapping cards, the alignment check that cuts drifted links, the
// split of a group that fell apart, unlinking a card, and resizing a grouped card with its
// edges snapping to the other members'.
#include "editor/StandaloneLumoEditor.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <deque>
#include <utility>

namespace orbantis
{
namespace
{
constexpr int kAlignmentTolerancePx = 2;   // linked edges further out of line than this are cut
constexpr int kCollisionClearancePx = 4;   // a pushed card ends this far clear of the other
constexpr int kUnlinkShiftPx = 20;         // an unlinked card steps aside by this much
constexpr int kResizeSnapReachPx = 24;     // a resized edge this close to a member's edge snaps
constexpr int kMinimumGroupedCardWidth = 180;
constexpr int kMinimumGroupedCardHeight = 136;
constexpr int kMinimumGroupedCompactCardHeight = 112;

// How far beyond a member's edge the live edge shows while the pointer is |distance| away
// from it, on the pointer's side: 17 px at the edge, 24 px at the edge of reach.
int resizeLead (int distance)
{
    const auto lead = (int) std::round (16.8 + 0.3 * std::abs (distance));
    return distance < 0 ? -lead : lead;
}
} // namespace

StandaloneLumoEditor::SnapGroup* StandaloneLumoEditor::findSnapGroup (int groupId)
{
    return const_cast<SnapGroup*> (std::as_const (*this).findSnapGroup (groupId));
}

const StandaloneLumoEditor::SnapGroup* StandaloneLumoEditor::findSnapGroup (int groupId) const
{
    if (groupId < 0)
        return nullptr;

    const auto found = std::find_if (snapGroups.begin(), snapGroups.end(),
                                     [groupId] (const SnapGroup& g) { return g.id == groupId; });
    return found != snapGroups.end() ? &*found : nullptr;
}

void StandaloneLumoEditor::recalcGroupOffsets (int groupId)
{
    auto* group = findSnapGroup (groupId);

    if (group == nullptr || group->members.empty() || cards[(size_t) group->members.front()] == nullptr)
        return;

    const auto base = cards[(size_t) group->members.front()]->getPosition();
    group->offsets.clear();

    for (const int member : group->members)
        if (const auto* card = cards[(size_t) member].get())
            group->offsets[member] = card->getPosition() - base;
}

void StandaloneLumoEditor::relayoutGroupForCardImpl (int index, std::array<bool, kNumModules>& visited)
{
    if (index < 0 || index >= kNumModules || visited[(size_t) index])
        return;

    const int groupId = cardGroupId[(size_t) index];
    const auto* group = findSnapGroup (groupId);

    if (group == nullptr)
        return;

    visited[(size_t) index] = true;

    // Each link is followed from its first card (left or upper) to its second, which is moved
    // back into contact.
    const auto edges = group->edges;

    for (const auto& edge : edges)
    {
        const int next = edge.second;

        if (edge.first != index || next < 0 || next >= kNumModules || cards[(size_t) next] == nullptr || visited[(size_t) next])
            continue;

        const auto from = getCardBody (index);
        const auto to = getCardBody (next);

        if (from.isEmpty() || to.isEmpty())
            continue;

        if (edge.vertical)
            moveCards ({ next }, { 0, from.getBottom() - to.getY() });
        else
            moveCards ({ next }, { from.getRight() - to.getX(), 0 });

        relayoutGroupForCardImpl (next, visited);
    }

    recalcGroupOffsets (groupId);
}

void StandaloneLumoEditor::resolveGlobalCollisions()
{
    if (mode != EditorMode::Floating)
        return;

    const auto takesPart = [this] (int i)
    {
        return cardFloating[(size_t) i] && ! cardStowed[(size_t) i] && cards[(size_t) i] != nullptr
               && cards[(size_t) i]->isVisible();
    };

    for (int pass = 0; pass < 3; ++pass)
    {
        bool moved = false;

        for (int i = 0; i < kNumModules; ++i)
        {
            for (int j = i + 1; j < kNumModules; ++j)
            {
                if (! takesPart (i) || ! takesPart (j))
                    continue;

                const int groupI = cardGroupId[(size_t) i], groupJ = cardGroupId[(size_t) j];

                if (groupI >= 0 && groupI == groupJ)
                    if (const auto* group = findSnapGroup (groupI); group != nullptr && group->links (i, j))
                        continue;

                const auto a = getCardBody (i), b = getCardBody (j);
                const auto common = a.getIntersection (b);

                if (a.isEmpty() || b.isEmpty() || common.getWidth() <= 0 || common.getHeight() <= 0)
                    continue;

                // The later card steps out the shorter way, away from the other's centre.
                const bool laterAbove = 2 * b.getY() + b.getHeight() < 2 * a.getY() + a.getHeight();
                const bool laterLeft = 2 * b.getX() + b.getWidth() < 2 * a.getX() + a.getWidth();
                juce::Point<int> push;

                if (common.getHeight() < common.getWidth())
                    push.y = (common.getHeight() + kCollisionClearancePx) * (laterAbove ? -1 : 1);
                else
                    push.x = (common.getWidth() + kCollisionClearancePx) * (laterLeft ? -1 : 1);

                if (groupJ < 0 || groupJ == groupI)
                {
                    moveCards ({ j }, push);
                }
                else
                {
                    moveCards (getMovingSet (j), push);
                    recalcGroupOffsets (groupJ);
                }

                moved = true;
            }
        }

        if (! moved)
            break;
    }
}

void StandaloneLumoEditor::validateGroupAlignments()
{
    if (mode != EditorMode::Floating)
        return;

    // Every cut starts the check over, so it ends once no group has a drifted link.
    for (bool cut = true; cut;)
    {
        cut = false;

        for (size_t g = 0; g < snapGroups.size() && ! cut; ++g)
        {
            auto& group = snapGroups[g];
            std::vector<SnapEdge> kept;

            for (const auto& edge : group.edges)
            {
                const auto first = getCardBody (edge.first), second = getCardBody (edge.second);
                const bool drifted = ! first.isEmpty() && ! second.isEmpty()
                                     && std::abs (edge.vertical ? first.getX() - second.getX() : first.getY() - second.getY())
                                            > kAlignmentTolerancePx;

                if (! drifted)
                    kept.push_back (edge);
            }

            if (kept.size() != group.edges.size())
            {
                group.edges = std::move (kept);
                splitGroupByConnectivity (g);
                cut = true;
            }
        }
    }
}

void StandaloneLumoEditor::splitGroupByConnectivity (size_t position)
{
    if (position >= snapGroups.size())
        return;

    const auto group = snapGroups[position];

    if (group.members.empty())
    {
        snapGroups.erase (snapGroups.begin() + (std::ptrdiff_t) position);
        return;
    }

    // The connected parts, each grown breadth first over the links from its first member.
    std::vector<std::vector<int>> parts;
    std::array<bool, kNumModules> reached {};

    for (const int start : group.members)
    {
        if (reached[(size_t) start])
            continue;

        std::vector<int> part { start };
        std::deque<int> queue { start };
        reached[(size_t) start] = true;

        while (! queue.empty())
        {
            const int at = queue.front();
            queue.pop_front();

            for (const auto& edge : group.edges)
            {
                const int other = edge.first == at ? edge.second : edge.second == at ? edge.first : -1;

                if (other < 0 || reached[(size_t) other]
                    || std::find (group.members.begin(), group.members.end(), other) == group.members.end())
                    continue;

                reached[(size_t) other] = true;
                part.push_back (other);
                queue.push_back (other);
            }
        }

        parts.push_back (std::move (part));
    }

    const auto edgesWithin = [&group] (const std::vector<int>& part)
    {
        const auto inPart = [&part] (int m) { return std::find (part.begin(), part.end(), m) != part.end(); };
        std::vector<SnapEdge> edges;

        for (const auto& edge : group.edges)
            if (inPart (edge.first) && inPart (edge.second))
                edges.push_back (edge);

        return edges;
    };

    std::vector<int> remaining;

    // The part that holds the first member keeps the group and its id.
    if (parts.front().size() > 1)
    {
        auto& kept = snapGroups[position];
        kept.members = parts.front();
        kept.edges = edgesWithin (parts.front());
        remaining.push_back (kept.id);
    }
    else
    {
        releaseFromSnapGroup (parts.front().front());
        snapGroups.erase (snapGroups.begin() + (std::ptrdiff_t) position);
    }

    for (size_t p = 1; p < parts.size(); ++p)
    {
        if (parts[p].size() < 2)
        {
            releaseFromSnapGroup (parts[p].front());
            continue;
        }

        SnapGroup split;
        split.id = nextGroupId++;
        split.members = parts[p];
        split.edges = edgesWithin (parts[p]);
        remaining.push_back (split.id);
        snapGroups.push_back (std::move (split));
    }

    for (const int id : remaining)
    {
        for (const int member : findSnapGroup (id)->members)
        {
            cardGroupId[(size_t) member] = id;

            if (auto* card = cards[(size_t) member].get())
                card->grouped = true;
        }

        recalcGroupOffsets (id);
    }
}

void StandaloneLumoEditor::detachCardFromGroup (int index)
{
    if (index < 0 || index >= kNumModules)
        return;

    auto* group = findSnapGroup (cardGroupId[(size_t) index]);

    if (group == nullptr)
        return;

    releaseFromSnapGroup (index);

    auto& members = group->members;
    members.erase (std::remove (members.begin(), members.end(), index), members.end());
    auto& edges = group->edges;
    edges.erase (std::remove_if (edges.begin(), edges.end(),
                                 [index] (const SnapEdge& e) { return e.first == index || e.second == index; }),
                 edges.end());

    const auto position = (size_t) (group - snapGroups.data());

    if (members.empty())
        snapGroups.erase (snapGroups.begin() + (std::ptrdiff_t) position);
    else
        splitGroupByConnectivity (position);

    moveCards ({ index }, { kUnlinkShiftPx, 0 });
}

//==============================================================================
// Resizing a grouped card

juce::Point<int> StandaloneLumoEditor::constrainCardSize (int index, int width, int height)
{
    if (mode != EditorMode::Floating || suppressCardHeightRelayout || index < 0 || index >= kNumModules
        || cards[(size_t) index] == nullptr)
        return { width, height };

    const auto* group = findSnapGroup (cardGroupId[(size_t) index]);
    verticalGuideActive = horizontalGuideActive = false;

    if (group == nullptr)
        return { width, height };

    const auto& card = *cards[(size_t) index];
    const auto box = card.getBounds();

    // One axis of the search: the live edge tries the members' edges on that axis, and the
    // nearest within reach wins.
    struct AxisSnap
    {
        int liveEdge, start, size;
        int best = kResizeSnapReachPx + 1, edge = 0, source = -1;

        void offer (int candidate, int member)
        {
            const int distance = liveEdge - candidate;

            if (std::abs (distance) > kResizeSnapReachPx || std::abs (distance) >= best)
                return;

            best = std::abs (distance);
            edge = candidate;
            source = member;
            size = candidate - start + resizeLead (distance);
        }
    };

    AxisSnap across { box.getX() + width, box.getX(), width };
    AxisSnap down { box.getY() + height, box.getY(), height };

    // The new right edge tries each member's right edge and body left edge, the new bottom
    // edge each member's bottom edge and body top edge.
    for (const int member : group->members)
    {
        const auto body = getCardBody (member);

        if (member == index || body.isEmpty())
            continue;

        const auto bounds = cards[(size_t) member]->getBounds();
        across.offer (bounds.getRight(), member);
        across.offer (body.getX(), member);
        down.offer (bounds.getBottom(), member);
        down.offer (body.getY(), member);
    }

    width = juce::jmax (across.size, kMinimumGroupedCardWidth);
    height = juce::jmax (down.size, card.compactHeader ? kMinimumGroupedCompactCardHeight : kMinimumGroupedCardHeight);

    // Each guide runs along both cards, from the higher (or further left) body to the farther end.
    if (across.source >= 0)
    {
        const auto source = cards[(size_t) across.source]->getBounds();
        const int top = juce::jmin (source.getY(), box.getY()) + kCardInset;
        const int bottom = juce::jmax (source.getBottom(), box.getBottom());
        verticalGuideActive = true;
        verticalGuideX = across.edge;
        verticalGuideRect = juce::Rectangle<int> (across.edge - 1, top, 2, bottom - top).toFloat();
    }

    if (down.source >= 0)
    {
        const auto source = cards[(size_t) down.source]->getBounds();
        const int left = juce::jmin (source.getX(), box.getX()) + kCardInset;
        const int right = juce::jmax (source.getRight(), box.getRight());
        horizontalGuideActive = true;
        horizontalGuideY = down.edge;
        horizontalGuideRect = juce::Rectangle<int> (left, down.edge - 1, right - left, 2).toFloat();
    }

    repaint();
    return { width, height };
}

void StandaloneLumoEditor::cardResizing (int index, int, int)
{
    if (mode == EditorMode::Floating && ! suppressCardHeightRelayout && index >= 0 && index < kNumModules)
        recalcGroupOffsets (cardGroupId[(size_t) index]);
}

void StandaloneLumoEditor::cardResizeEnded (int index, int width, int height)
{
    if (mode != EditorMode::Floating || suppressCardHeightRelayout || index < 0 || index >= kNumModules
        || cards[(size_t) index] == nullptr)
        return;

    const int groupId = cardGroupId[(size_t) index];
    const bool vertical = verticalGuideActive, horizontal = horizontalGuideActive;
    verticalGuideActive = horizontalGuideActive = false;
    repaint();

    if (findSnapGroup (groupId) == nullptr)
        return;

    // The live edge stood beyond the member's edge; the release puts it exactly on it.
    auto& card = *cards[(size_t) index];
    const int snappedWidth = vertical ? verticalGuideX - card.getX() : width;
    const int snappedHeight = horizontal ? horizontalGuideY - card.getY() : height;

    if (snappedWidth != width || snappedHeight != height)
    {
        card.userContentWidth = snappedWidth - kCardInset;
        card.userContentHeight = snappedHeight - card.getCollapsedHeight();
        card.setCardSize (snappedWidth, snappedHeight);
    }

    std::array<bool, kNumModules> visited {};
    relayoutGroupForCardImpl (index, visited);
    resolveGlobalCollisions();
    validateGroupAlignments();
    recalcGroupOffsets (groupId);
}
} // namespace orbantis
