// The editor's 16 ms tick: the meter feed, the intro that summons the
// cards out of the mascot, the recall flight, the hover skill buttons and the stow effect.
#include "editor/StandaloneLumoEditor.h"

#include "ui/LevelsMeterComponent.h"
#include "ui/PhaseCorrelationComponent.h"
#include "ui/VUMeterComponent.h"

#include <algorithm>
#include <cmath>

namespace orbantis
{
namespace
{
// Durations here are counted in ticks, so they stretch if the timer runs slower. At 16 ms the hold
// lasts about 320 ms and the spiral about 1.04 s, while a recall of 30 ticks takes about 0.48 s.
constexpr int kOrbSpawnGrowthTicks = 18;
constexpr int kOrbHoldTicks = 20;
constexpr int kSpiralTicks = 65;
// Steps are added to a 0 to 1 progress once per tick: 0.05 makes the fade about 20 ticks long, and
// the shatter's 0.014 below makes a burst end on its 72nd tick.
constexpr float kFadeInStep = 0.05f;
constexpr int kRecallTicks = 30;
constexpr float kSpiralTurnsAngle = 3.0f * juce::MathConstants<float>::pi; // 1.5 turns
constexpr int kHoverAppearTicks = 12;
constexpr float kHoverHideStep = 0.1f;
// Compared with the eased growth, not the raw scale: 1 - (1 - g)^3 reaches 0.9 at g of about 0.54,
// so a button can be pressed a little after half of its own growth time.
constexpr float kHoverButtonPressableGrowth = 0.9f; // of the way out from the face (eased)
constexpr float kHoverButtonsFaceGap = 8.0f; // between the face and the buttons, under it or above it
constexpr float kShatterProgressStep = 0.014f;
constexpr float kCollisionFlashStep = 1.0f / 30.0f;

// Takes p from 0 to 1 and gives 0 to 1, slow at both ends: 0.25 gives 0.0625, 0.5 gives 0.5 and
// 0.75 gives 0.9375. Both branches meet at 0.5, so the motion has no jump there.
float easeInOutCubic (float p)
{
    return p < 0.5f ? 4.0f * p * p * p : 1.0f - std::pow (-2.0f * p + 2.0f, 3.0f) / 2.0f;
}
} // namespace

// The range is checked before the cast, so an index that names no module gives white instead of an
// invalid enum value.
juce::Colour StandaloneLumoEditor::getModuleAccent (int index)
{
    if (index < 0 || index >= kNumModules)
        return juce::Colours::white;

    return getMeterCardStyle (static_cast<MeterModule> (index)).accent;
}

// The early return for a drag skips more than the meters: the mode's animation, the hover buttons,
// the shatter, the flash and the pace all stand still and go on from the same values afterwards.
// The mode's own step runs before the hover step, so the buttons are fitted to the layout that
// this tick left behind.
void StandaloneLumoEditor::timerCallback()
{
    // The meters freeze while the mascot is dragged.
    if (mascotDragInProgress)
        return;

    // Idle shows no cards, so the meters are not fed there. Modes that need no animation still
    // pass through here for the feed and then fall to the empty cases.
    if (mode != EditorMode::Idle)
    {
        feedMeters();

        switch (mode)
        {
            case EditorMode::OrbSpawn:
            case EditorMode::OrbHold:
            case EditorMode::Spiral:
            case EditorMode::FadeIn:
                tickIntro();
                break;
            // The intro or a recall only sets this mode; the layout work happens on the following
            // tick, once, because settle() moves the mode on to DockedColumn.
            case EditorMode::Settle:
                settle();
                break;
            case EditorMode::Recall:
                tickRecall();
                break;
            case EditorMode::Idle:
            case EditorMode::DockedColumn:
            case EditorMode::MinimalStrip:
            case EditorMode::Floating:
                break;
        }
    }

    tickHoverButtons();

    if (shatterActive)
        tickShatterParticles();

    if (collisionFlashActive)
    {
        collisionFlashAlpha -= kCollisionFlashStep;

        // Clamped to exactly 0 when the flash ends, so no negative alpha is left. From a full 1.0
        // the flash lasts about 30 ticks.
        if (collisionFlashAlpha <= 0.0f)
        {
            collisionFlashActive = false;
            collisionFlashAlpha = 0.0f;
        }

        repaint();
    }

    // Last in the tick, so the pace is chosen from the state after every animation has had its
    // step.
    updateTickPace();
}

void StandaloneLumoEditor::updateTickPace()
{
    // startTimer would also start a stopped timer, so a timer that was stopped on purpose is left
    // stopped.
    if (! isTimerRunning())
        return;

    // Any one of these still in motion keeps the fast pace. A new animation that tickHoverButtons
    // or timerCallback drives needs its own condition here, or it will run at the resting interval
    // while the mode is Idle.
    const bool rest = mode == EditorMode::Idle && hoverButtonsState == 0 && ! shatterActive && ! collisionFlashActive;
    const int interval = rest ? kRestingTickIntervalMs : kTickIntervalMs;

    // Starting a running timer again restarts its countdown, so it is done only when the interval
    // really changes.
    if (getTimerInterval() != interval)
        startTimer (interval);
}

bool StandaloneLumoEditor::isResting() const
{
    // True only when both timers are at rest: this editor's own, judged by its interval, and the
    // mascot's. A missing mascot counts as resting, a stopped editor timer does not.
    return isTimerRunning() && getTimerInterval() >= kRestingTickIntervalMs && (mascot == nullptr || mascot->isTickResting());
}

void StandaloneLumoEditor::feedMeters()
{
    if (levelsMeter != nullptr)
        levelsMeter->updateFromProcessor (audioProcessor);

    if (vuMeter != nullptr)
        vuMeter->updateFromProcessor (audioProcessor);

    if (phaseMeter != nullptr)
        phaseMeter->updateFromProcessor (audioProcessor);
}

//==============================================================================
// The mascot's click and the intro

void StandaloneLumoEditor::mascotAction()
{
    if (minimalModeEnabled)
    {
        if (mode == EditorMode::MinimalStrip)
            exitMinimalStrip();
        else
            enterMinimalStrip();

        return;
    }

    const bool anyStowed = countUnstowedCards() < kNumModules;

    if (mode == EditorMode::Floating)
    {
        if (anyStowed)
            triggerSelectiveRecall();
        else
            triggerRecall();
    }
    else if (mode == EditorMode::DockedColumn)
    {
        if (anyStowed)
        {
            triggerSelectiveRecall();
        }
        else
        {
            // The full recall from the column first turns the docked cards into floating ones, so
            // triggerRecall starts from the same mode as it does in the floating layout.
            promoteSettledToFloating();
            triggerRecall();
        }
    }
    else if (mode == EditorMode::Idle && mascot != nullptr)
    {
        // The mascot stays where it stands on the screen; the window goes around it.
        const auto start = mascot->getScreenPosition();
        const auto window = placeIntroWindow (start, getAllDisplaysBounds());
        introWindowSize = { window.getWidth(), window.getHeight() };
        // From here on the mascot's place is relative to the new window. Its screen position is
        // unchanged because the window's origin is subtracted from it.
        introMascotPosition = start - window.getPosition();

        // The orbs fly out from the mascot's face, as far as their ring stays in the window.
        const auto ringExtent = kOrbRingRadius + 10.0f;
        // Keeps the ring's centre at least ringExtent from both edges of one axis. With an extent
        // of 100 and a size of 300, a wanted 250 becomes 200. With a size of 150 the upper limit
        // of 50 would fall below the lower one, which jlimit does not allow, so the middle, 75, is
        // taken.
        const auto centreWithin = [ringExtent] (float wanted, int size)
        {
            const auto high = (float) size - ringExtent;
            return ringExtent <= high ? juce::jlimit (ringExtent, high, wanted) : (float) size / 2.0f;
        };
        introCentre = { centreWithin ((float) introMascotPosition.x + kIntroCentre - (float) kIntroMascotX, window.getWidth()),
                        centreWithin ((float) introMascotPosition.y + kIntroCentre - (float) kIntroMascotY, window.getHeight()) };

        // Set before the window changes, so that any layout run by setWindowBounds or resized()
        // already sees the intro and no longer Idle.
        mode = EditorMode::OrbSpawn;
        setWindowBounds (window);
        resized();

        for (int i = 0; i < kNumOrbs; ++i)
        {
            orbScale[(size_t) i] = 0.0f;
            orbVisible[(size_t) i] = false;

            // Cards can come out of an earlier session expanded, moved or transformed. They are
            // collapsed without animation and hidden, and stay hidden until FadeIn shows them.
            if (auto* card = cards[(size_t) i].get())
            {
                if (card->isExpanded())
                    card->setExpanded (false, false);

                card->setTransform ({});
                card->setVisible (false);
                card->stowed = true;
            }

            orbs[(size_t) i] = { introCentre.x, introCentre.y, getModuleAccent (i) };
            // Every trail sample starts at the centre, so the first frames draw no streak from
            // where an orb ended last time.
            orbTrails[(size_t) i].fill (introCentre);
        }

        orbTrailHead = 0;
        orbsSpawned = 0;
        introTick = 0;
        spiralProgress = 0.0f;
    }
}

// Advances the intro by one tick: OrbSpawn, OrbHold, Spiral, FadeIn, then Settle, which
// timerCallback hands to settle(). Each case does its own end test and prepares the counters the
// next case reads, so a phase change takes effect on the next tick.
void StandaloneLumoEditor::tickIntro()
{
    switch (mode)
    {
        case EditorMode::OrbSpawn:
        {
            // A new orb shows every second tick, in module order.
            if (introTick++ % 2 == 1 && orbsSpawned < kNumOrbs)
                orbVisible[(size_t) orbsSpawned++] = true;

            // The phase ends only when every orb is out and every one has full scale; the last orb
            // shown therefore decides its length.
            bool complete = orbsSpawned == kNumOrbs;

            for (int i = 0; i < kNumOrbs; ++i)
            {
                auto& scale = orbScale[(size_t) i];

                if (orbVisible[(size_t) i] && scale < 1.0f)
                    scale = juce::jmin (scale + 1.0f / (float) kOrbSpawnGrowthTicks, 1.0f);

                complete = complete && scale >= 1.0f;
            }

            updateOrbPositions();
            repaint();

            if (complete)
            {
                mode = EditorMode::OrbHold;
                introTick = 0;
            }
            break;
        }

        case EditorMode::OrbHold:
            ++introTick;
            updateOrbPositions();
            repaint();

            if (introTick >= kOrbHoldTicks)
            {
                // Taken once, just before the spiral starts, so that all orbs steer to fixed slots
                // for the whole flight.
                columnOrigin = getColumnOriginInIntro();
                mode = EditorMode::Spiral;
                introTick = 0;
                spiralProgress = 0.0f;
            }
            break;

        case EditorMode::Spiral:
            spiralProgress = juce::jmin (spiralProgress + 1.0f / (float) kSpiralTicks, 1.0f);
            // Called while the mode is still Spiral, since updateOrbPositions picks its path by
            // the mode. At progress 1 this call puts each orb exactly on its slot before the mode
            // changes.
            updateOrbPositions();
            repaint();

            if (spiralProgress >= 1.0f)
            {
                const auto origin = columnOrigin.toInt();

                for (int i = 0; i < kNumModules; ++i)
                {
                    if (auto* card = cards[(size_t) i].get())
                    {
                        // A transform left on the card would shift it away from the bounds set
                        // next, and so away from the slot where its orb landed.
                        card->setTransform ({});
                        card->setBounds (origin.x, origin.y + kDockedCardPitch * i, kDockedCardWidth, kDockedCardHeight);
                    }
                }

                mode = EditorMode::FadeIn;
                fadeInProgress = 0.0f;
                introTick = 0;
            }
            break;

        case EditorMode::FadeIn:
            for (auto& card : cards)
            {
                if (card == nullptr)
                    continue;

                // Alpha goes to 0 before the card becomes visible, so it cannot flash at full
                // strength for a frame.
                if (! card->isVisible())
                {
                    card->setAlpha (0.0f);
                    card->setVisible (true);
                }

                card->setAlpha (fadeInProgress);
            }

            repaint();
            fadeInProgress = juce::jmin (fadeInProgress + kFadeInStep, 1.0f);

            if (fadeInProgress >= 1.0f)
            {
                // The loop above used the progress from before this tick's step, about 0.95 on the
                // last tick, so full alpha is set here explicitly.
                for (auto& card : cards)
                    if (card != nullptr)
                        card->setAlpha (1.0f);

                mode = EditorMode::Settle;
                introTick = 0;
            }
            break;

        case EditorMode::Idle:
        case EditorMode::Settle:
        case EditorMode::DockedColumn:
        case EditorMode::MinimalStrip:
        case EditorMode::Floating:
        case EditorMode::Recall:
            break;
    }
}

// Ends the intro by placing the docked column around the mascot. The placement is stored and the
// mode set before the window is resized, so the layout that follows can read both.
void StandaloneLumoEditor::settle()
{
    // Bursts are cut off and the extra margin given back before the mascot's position is read, so
    // the column is placed from the window as it stands after shrinking.
    if (windowExpandedForShatter)
    {
        for (auto& burst : shatterBursts)
            burst.active = false;

        shatterActive = false;
        shrinkWindowAfterShatter();
    }

    // The mascot keeps its place on the screen; the column goes beside it.
    const auto start = mascot != nullptr ? mascot->getScreenPosition() : getScreenPosition() + juce::Point<int> (kMascotXBesideColumn, 0);
    dockedPlacement = placeDockedColumn (start, countUnstowedCards(), getAllDisplaysBounds());

    mode = EditorMode::DockedColumn;

    // A drag of the mascot now moves the whole window.
    if (mascot != nullptr)
        mascot->floatingLayout = false;

    setWindowBounds (dockedPlacement->window);
    resized();
}

// Runs the same placement as settle() and turns its result into coordinates of the present window.
// If the placed window is at (300, 200) with the column at (40, 20) in it, and the intro's window
// is at (250, 180), the result is (90, 40). Changing the inputs in only one of the two methods
// would make the cards jump on settling.
juce::Point<float> StandaloneLumoEditor::getColumnOriginInIntro() const
{
    // Where settling will put the column, seen from the intro's window: the orbs land in the
    // slots the cards then keep.
    const auto window = getTopLevelComponent()->getScreenBounds();
    const auto mascotOnScreen = window.getPosition() + (mascot != nullptr ? mascot->getPosition() : introMascotPosition);
    const auto placed = placeDockedColumn (mascotOnScreen, countUnstowedCards(), getAllDisplaysBounds());
    return (placed.window.getPosition() + juce::Point<int> (placed.columnX, placed.columnTop) - window.getPosition()).toFloat();
}

// Computes each visible orb's position from the mode, its scale and the spiral progress, never
// from its last position, so errors cannot add up. Outside the three orb modes it leaves orbs and
// trails untouched.
void StandaloneLumoEditor::updateOrbPositions()
{
    const bool spiral = mode == EditorMode::Spiral;

    if (! spiral && mode != EditorMode::OrbSpawn && mode != EditorMode::OrbHold)
        return;

    for (int i = 0; i < kNumOrbs; ++i)
    {
        if (! orbVisible[(size_t) i])
            continue;

        // The first orb sits at a quarter turn, which is straight below the centre because y grows
        // downwards; the rest follow clockwise at equal angles.
        const float angle = juce::MathConstants<float>::halfPi + (float) i * juce::MathConstants<float>::twoPi / (float) kNumOrbs;
        auto& orb = orbs[(size_t) i];

        if (spiral)
        {
            // Blends from a point circling on the ring to the orb's slot. At progress 0 the blend
            // is 0 and the angle unturned, so the spiral starts exactly where the hold left the
            // orb. Halfway the ring point has turned 0.75 of a circle and the orb is midway
            // between it and the slot.
            const auto e = easeInOutCubic (spiralProgress);
            const auto turned = angle + kSpiralTurnsAngle * spiralProgress;
            const juce::Point<float> ring (introCentre.x + kOrbRingRadius * std::cos (turned),
                                           introCentre.y + kOrbRingRadius * std::sin (turned));
            // The landing point is 27 right of and 28 below the top left corner of the card with
            // the same index, so it must follow any change of the pitch or of the cards' placing
            // at the end of the spiral.
            const juce::Point<float> slot (columnOrigin.x + 27.0f, columnOrigin.y + (float) (kDockedCardPitch * i) + 28.0f);
            orb.x = ring.x + (slot.x - ring.x) * e;
            orb.y = ring.y + (slot.y - ring.y) * e;
        }
        else
        {
            // Ease-out: a scale of 0.5 already puts the orb at 0.875 of the radius, so it leaves
            // the centre fast and slows as it reaches the ring.
            const auto s = 1.0f - std::pow (1.0f - orbScale[(size_t) i], 3.0f);
            orb.x = introCentre.x + kOrbRingRadius * std::cos (angle) * s;
            orb.y = introCentre.y + kOrbRingRadius * std::sin (angle) * s;
        }

        orb.colour = getModuleAccent (i);
        orbTrails[(size_t) i][(size_t) orbTrailHead] = { orb.x, orb.y };
    }

    // All trails share this one head. It moves once per call, after every orb has written its
    // sample, and then points at the oldest entry of the ring buffer.
    orbTrailHead = (orbTrailHead + 1) % kTrailLength;
}

// Moves the recalled cards towards the column's slots and finishes them together. A card that
// arrives early is held on its slot with its progress clamped at 1, and nothing is cleaned up
// until the last one is there. With no active card the loop leaves allDone true and the end is
// reached at once.
void StandaloneLumoEditor::tickRecall()
{
    bool allDone = true;

    for (int i = 0; i < kNumModules; ++i)
    {
        auto* card = cards[(size_t) i].get();

        if (card == nullptr || ! recallActive[(size_t) i])
            continue;

        auto& progress = recallProgress[(size_t) i];
        progress += 1.0f / (float) kRecallTicks;
        allDone = allDone && progress >= 1.0f;
        progress = juce::jmin (progress, 1.0f);

        // The slot of module i, counted over all ten modules.
        const auto e = easeInOutCubic (progress);
        const auto start = recallStart[(size_t) i];
        const juce::Point<float> target (recallTarget.x, recallTarget.y + (float) (kDockedCardPitch * i));
        card->setTransform ({});
        // The position is worked out from the stored start each time, so the cut to whole pixels
        // does not build up. At half progress a card going from x = 400 to x = 100 stands at 250.
        card->setBounds ((int) (start.x + (target.x - start.x) * e), (int) (start.y + (target.y - start.y) * e),
                         kDockedCardWidth, kDockedCardHeight);
    }

    if (! allDone)
        return;

    for (int i = 0; i < kNumModules; ++i)
    {
        auto* card = cards[(size_t) i].get();

        if (card == nullptr || ! recallActive[(size_t) i])
            continue;

        card->stowed = true;
        card->userContentWidth = -1;
        card->userContentHeight = -1;
        cardFloating[(size_t) i] = false;
        cardGroupId[(size_t) i] = -1;
        // Cleared with the rest of the card's floating state, so that the next recall moves only
        // the cards marked for it.
        recallActive[(size_t) i] = false;
    }

    const bool anyFloating = std::any_of (cardFloating.begin(), cardFloating.end(), [] (bool f) { return f; });

    if (anyFloating || countUnstowedCards() < kNumModules)
    {
        mode = EditorMode::Floating;
        layoutFloating();
    }
    else
    {
        mode = EditorMode::Settle;
        introTick = 0;
    }
}

//==============================================================================
// Hover skill buttons

float StandaloneLumoEditor::getFaceUnit (juce::Rectangle<float> area)
{
    return 0.18f * juce::jmin (area.getWidth(), area.getHeight());
}

// The middle of the face, left of and above the area's centre. For an area of 200 by 200 at the
// origin it is (78.4, 89.2). The button squares, the hover zone and the face square are all
// measured from it, so they move together.
juce::Point<float> StandaloneLumoEditor::getFaceAnchor (juce::Rectangle<float> area)
{
    const float s = getFaceUnit (area);
    return { area.getCentreX() - 0.6f * s, area.getCentreY() - 0.3f * s };
}

juce::Rectangle<float> StandaloneLumoEditor::getMascotBody() const
{
    if (mascot == nullptr)
        return {};

    // Widened to whole pixels, as the hit test takes it.
    return (mascot->getCharacterArea() + mascot->getPosition().toFloat()).getSmallestIntegerContainer().toFloat();
}

// Three squares in the first row and two in the second, set half a step (31) aside so they sit
// between those above. The first row starts 1.5 units below the anchor, where the face square
// ends, plus the gap. The current shift is already included in the result.
std::array<juce::Rectangle<float>, StandaloneLumoEditor::kNumHoverButtons> StandaloneLumoEditor::getHoverButtonRects() const
{
    const auto bounds = getMascotBody();
    const auto anchor = getFaceAnchor (bounds);
    const float firstRow = anchor.y + 1.5f * getFaceUnit (bounds) + kHoverButtonsFaceGap;
    const float secondRow = firstRow + 41.4f;
    const auto size = (float) kHoverButtonSize;

    std::array<juce::Rectangle<float>, kNumHoverButtons> buttons {
        juce::Rectangle<float> (anchor.x - 88.0f, firstRow, size, size), { anchor.x - 26.0f, firstRow, size, size },
        { anchor.x + 36.0f, firstRow, size, size }, { anchor.x - 57.0f, secondRow, size, size },
        { anchor.x + 5.0f, secondRow, size, size }
    };

    for (auto& button : buttons)
        button += hoverButtonsShift;

    return buttons;
}

// One box around the buttons and the face square. It includes the gap between them, so the pointer
// can travel from the face to a button without the buttons starting to hide.
juce::Rectangle<float> StandaloneLumoEditor::getHoverZone() const
{
    const auto bounds = getMascotBody();
    const float s = getFaceUnit (bounds);
    const auto anchor = getFaceAnchor (bounds);
    const auto buttons = getHoverButtonRects();
    auto zone = buttons[0];

    for (const auto& button : buttons)
        zone = zone.getUnion (button);

    // An empty face square is left out of the union.
    if (s > 0.0f)
        zone = zone.getUnion ({ anchor.x - 1.5f * s, anchor.y - 1.5f * s, 3.0f * s, 3.0f * s });

    return zone;
}

int StandaloneLumoEditor::getHoverButtonAt (juce::Point<float> position) const
{
    const auto buttons = getHoverButtonRects();

    for (int k = 0; k < kNumHoverButtons; ++k)
        if (buttons[(size_t) k].contains (position))
            return k;

    return -1;
}

// The part of button k that takes a press: the whole square once shown, and while appearing only
// what is drawn of it, from 0.9 of the way on. When hidden or hiding the area is empty, and an
// empty area contains no point.
juce::Rectangle<float> StandaloneLumoEditor::getHoverButtonPressArea (int k) const
{
    const auto square = getHoverButtonRects()[(size_t) k];

    if (hoverButtonsState == 2)
        return square;

    // Drawn within a tenth of the way from its square (see getHoverButtonDrawnArea).
    const float grown = juce::jlimit (0.0f, 1.0f, hoverButtonScale[(size_t) k]);

    if (hoverButtonsState == 1 && 1.0f - std::pow (1.0f - grown, 3.0f) >= kHoverButtonPressableGrowth)
        return square.getIntersection (getHoverButtonDrawnArea (k));

    return {};
}

int StandaloneLumoEditor::getPressedHoverButtonAt (juce::Point<float> position) const
{
    for (int k = 0; k < kNumHoverButtons; ++k)
        if (getHoverButtonPressArea (k).contains (position))
            return k;

    return -1;
}

juce::Rectangle<float> StandaloneLumoEditor::getMascotFace() const
{
    if (mascot == nullptr)
        return {};

    const auto body = getMascotBody();
    const float s = getFaceUnit (body);
    const auto anchor = getFaceAnchor (body);
    const juce::Rectangle<float> circle (anchor.x - 1.5f * s, anchor.y - 1.5f * s, 3.0f * s, 3.0f * s);
    // The face square is widened by the mascot's own face zone where that is not empty; the zone
    // is moved from the mascot's coordinates to the editor's first.
    return mascot->faceZone.isEmpty() ? circle : circle.getUnion (mascot->faceZone + mascot->getPosition().toFloat());
}

void StandaloneLumoEditor::updateHoverButtonsShift()
{
    // A mascot near the edge of the screen (dragged down onto the panel, its window reaching past
    // the display) keeps its buttons on the screen and off its face, so that a click on the face
    // stays the face's: where part of them would lie outside every display's work area, they
    // move into the work area of the display that holds the face, under the face where they fit
    // there, else above it, just as far as that takes. Taken on the tick, so that the buttons
    // stay where they were drawn while the window moves (the tick pauses during a drag), and
    // drawn again where they go.
    juce::Point<float> shift;

    if (getPeer() != nullptr && mascot != nullptr)
    {
        // The squares' box where the mascot's body places them, on the screen.
        juce::Rectangle<float> block;

        // A union with an empty rectangle gives the other one, so the empty start does not pull
        // the origin into the box.
        for (const auto& button : getHoverButtonRects())
            block = block.getUnion (button);

        // The squares come with the old shift already added. Taking it off makes each result start
        // from the unshifted place; otherwise the shift would feed on itself from tick to tick.
        block -= hoverButtonsShift;
        const auto onScreen = localAreaToGlobal (block);
        const auto& displays = juce::Desktop::getInstance().getDisplays();
        juce::RectangleList<float> outside (onScreen);

        // What is left after taking away every work area is off the screen. A box lying across two
        // adjoining displays leaves nothing and is not moved.
        for (const auto& display : displays.displays)
            outside.subtract (display.userArea.toFloat());

        if (! outside.isEmpty())
        {
            const auto face = getMascotFace();

            if (const auto* display = displays.getDisplayForPoint (localPointToGlobal (face.getCentre()).roundToInt()))
            {
                const auto area = getLocalArea (nullptr, display->userArea.toFloat());
                const auto below = block.constrainedWithin (area);
                const auto above = block.withY (face.getY() - kHoverButtonsFaceGap - block.getHeight()).constrainedWithin (area);
                const auto fits = [&] (juce::Rectangle<float> place) { return area.contains (place) && ! place.intersects (face); };
                // Above is taken only when it fits and below does not. Say the face spans y 370 to
                // 472, the box starts at 480 and is 100 high, and the work area ends at 540: below
                // is pushed up to 440 and covers the face, so above at 262 wins, a vertical shift
                // of -218.
                shift = (fits (below) || ! fits (above) ? below : above).getPosition() - block.getPosition();
            }
        }
    }

    if (shift != hoverButtonsShift)
    {
        hoverButtonsShift = shift;
        repaint();
    }
}

// Gives the window extra room on the sides where the buttons reach beyond it, and takes it back
// when they are hidden. The window grows outwards while the children move by the same amount
// inwards, so everything keeps its place on the screen. It does nothing when the editor is its own
// window or has no peer.
void StandaloneLumoEditor::fitWindowToHoverButtons()
{
    auto& window = getWindow();

    if (&window == this || getPeer() == nullptr)
        return;

    // Another layout, the results bubble or the strip set the window since: the room went.
    // (Asked of the size last set rather than the one the framework may hold for a moment.)
    const auto windowNow = getWindowBoundsAsSet();

    // Only the size and the mode are compared, so moving the window keeps the room. The room is
    // just forgotten here, without moving children, because the new layout has already placed
    // them.
    if (! hoverButtonsRoom.isEmpty() && (mode != hoverButtonsRoomMode || windowNow.withZeroOrigin() != hoverButtonsRoomWindowSize))
        hoverButtonsRoom = {};

    // The layouts in motion set the window themselves, and the shatter's margin is given back by size.
    const bool settled = mode == EditorMode::Idle || mode == EditorMode::DockedColumn || mode == EditorMode::Floating
                         || mode == EditorMode::MinimalStrip;

    if (! settled || windowExpandedForShatter)
        return;

    // The area without the room added earlier. Measuring against it makes the result stable: after
    // a fit, buttons and base have moved together, so the next tick wants the same room again.
    const auto base = hoverButtonsRoom.subtractedFrom (getLocalBounds());
    juce::BorderSize<int> wanted;

    if (hoverButtonsState != 0)
    {
        juce::Rectangle<float> block;

        for (const auto& button : getHoverButtonRects())
            block = block.getUnion (button);

        const auto reach = [] (float beyond) { return juce::jmax (0, (int) std::ceil (beyond)); };
        // Rounded up so that a part of a pixel is covered too: a base 300 wide and buttons
        // reaching to 312.4 need 13 on the right. Sides that are not passed get 0.
        wanted = { reach ((float) base.getY() - block.getY()), reach ((float) base.getX() - block.getX()),
                   reach (block.getBottom() - (float) base.getBottom()), reach (block.getRight() - (float) base.getRight()) };
    }

    if (wanted == hoverButtonsRoom)
        return;

    // Only left and top room shift the children, since room on the right or at the bottom does not
    // move the window's origin.
    const juce::Point<int> moved (wanted.getLeft() - hoverButtonsRoom.getLeft(), wanted.getTop() - hoverButtonsRoom.getTop());
    const auto baseOnScreen = hoverButtonsRoom.subtractedFrom (windowNow);

    for (int i = getNumChildComponents(); --i >= 0;)
        if (auto* child = getChildComponent (i))
            child->setTopLeftPosition (child->getPosition() + moved);

    // Burst centres are editor coordinates but not components, so they need the same move by hand
    // to stay in place on the screen.
    for (auto& burst : shatterBursts)
        if (burst.active)
            burst.centre += moved.toFloat();

    hoverButtonsRoom = wanted;
    hoverButtonsRoomMode = mode;
    setWindowBounds (wanted.addedTo (baseOnScreen));
    // Remembered so that the next tick can tell this size from one set by another layout.
    hoverButtonsRoomWindowSize = wanted.addedTo (baseOnScreen).withZeroOrigin();
    repaint();
}

void StandaloneLumoEditor::tickHoverButtons()
{
    // The shift comes before the fit, because the fit measures the squares with the shift in them.
    // When the buttons are hidden the shift stays as it was, and the fit gives the room back.
    if (hoverButtonsState != 0)
        updateHoverButtonsShift();

    fitWindowToHoverButtons();

    switch (hoverButtonsState)
    {
        case 1: // appearing: button k starts growing at k/6, all reach full size together
            hoverButtonsProgress = juce::jmin (hoverButtonsProgress + 1.0f / (float) kHoverAppearTicks, 1.0f);
            hoverButtonScale[0] = hoverButtonsProgress;

            for (int k = 1; k < kNumHoverButtons; ++k)
            {
                // Halfway, at progress 0.5, button 1 is at 0.4 and button 3 is just starting.
                // Dividing by 1 - start is what brings them all to 1 at the same moment.
                const float start = (float) k / 6.0f;
                hoverButtonScale[(size_t) k] = juce::jlimit (0.0f, 1.0f, (hoverButtonsProgress - start) / (1.0f - start));
            }

            if (hoverButtonsProgress >= 1.0f)
            {
                hoverButtonsState = 2;
                hoverButtonScale.fill (1.0f);
            }

            repaint();
            break;

        case 2: // shown: while the pointer is in the zone or a button is held
        {
            juce::Point<float> pointer;
            // Reads the pointer afresh on each call and leaves it in the captured variable, so the
            // hovered button below is found from the same position that decided whether the
            // buttons stay.
            const auto stays = [this, &pointer]
            {
                pointer = getLocalPoint (nullptr, pointerSource.getScreenPosition().roundToInt()).toFloat();
                return getHoverZone().contains (pointer) || pointerSource.isAnyButtonDown();
            };

            // The answer kept for this frame can be older than a jump of the pointer onto the face
            // that no input event reported (a warp): the buttons go only once the window system
            // itself says the pointer has left.
            bool shown = stays();

            if (! shown && pointerSource.askAgain != nullptr)
            {
                pointerSource.askAgain();
                shown = stays();
            }

            if (shown)
            {
                hoveredButton = getHoverButtonAt (pointer);
            }
            else
            {
                hoverButtonsState = 3;
                // Hiding counts down from full size for all buttons at once, about ten ticks, with
                // no stagger.
                hoverButtonsProgress = 1.0f;
                hoveredButton = -1;
            }
            break;
        }

        case 3: // hiding
            hoverButtonsProgress = juce::jmax (hoverButtonsProgress - kHoverHideStep, 0.0f);
            hoverButtonScale.fill (hoverButtonsProgress);

            if (hoverButtonsProgress <= 0.0f)
            {
                hoverButtonsState = 0;
                hoverButtonScale.fill (0.0f);
            }

            repaint();
            break;

        default:
            break;
    }
}

void StandaloneLumoEditor::loadHoverButtonIcons()
{
    if (skillIconsLoaded)
        return;

    for (int skill = 0; skill < kNumSkills; ++skill)
        skillIcons[(size_t) skill] = getSkillIcon (static_cast<SkillID> (skill));

    skillIconsLoaded = true;
}

//==============================================================================
// The stow effect

void StandaloneLumoEditor::triggerShatterVFX (int moduleIndex)
{
    if (moduleIndex < 0 || moduleIndex >= kNumModules || cards[(size_t) moduleIndex] == nullptr)
        return;

    auto& card = *cards[(size_t) moduleIndex];
    auto& burst = shatterBursts[(size_t) moduleIndex];
    auto& random = juce::Random::getSystemRandom();
    const auto accent = getModuleAccent (moduleIndex);

    burst.active = true;
    burst.progress = 0.0f;
    burst.centre = { (float) (card.getX() + card.getWidth() / 2), (float) (card.getY() + card.getHeight() / 2) };

    for (size_t k = 0; k < burst.shards.size(); ++k)
    {
        auto& shard = burst.shards[k];
        // One shard every 30 degrees, moved at random by up to 0.25 radians, about 14 degrees,
        // either way. That is less than half the step, so neighbouring shards keep their order.
        const float direction = juce::degreesToRadians (30.0f * (float) k) + (random.nextFloat() - 0.5f) * 0.5f;
        const float speed = 3.0f + 5.0f * random.nextFloat();
        shard.x = shard.y = 0.0f;
        shard.vx = speed * std::cos (direction);
        shard.vy = speed * std::sin (direction);
        shard.rotation = juce::MathConstants<float>::twoPi * random.nextFloat();
        shard.spin = (random.nextFloat() - 0.5f) * 0.3f;
        shard.size = 5.0f + 8.0f * random.nextFloat();
        // Brightness varies from 0.7 to 1.3 times the accent, so the shards differ while keeping
        // the module's colour.
        shard.colour = accent.withMultipliedBrightness (0.7f + 0.6f * random.nextFloat());
    }

    for (auto& spark : burst.sparks)
    {
        const float direction = juce::MathConstants<float>::twoPi * random.nextFloat();
        const float speed = 5.0f + 7.0f * random.nextFloat();
        spark.x = spark.y = 0.0f;
        spark.vx = speed * std::cos (direction);
        spark.vy = speed * std::sin (direction);
        spark.size = 2.0f + 4.0f * random.nextFloat();
        spark.alpha = 1.0f;
    }

    card.setVisible (false);
    shatterActive = true;
}

// Positions change by the velocity once per tick, so speeds are in pixels per tick. Each burst has
// its own progress, and bursts started at different times can overlap.
void StandaloneLumoEditor::tickShatterParticles()
{
    bool anyActive = false;

    for (auto& burst : shatterBursts)
    {
        if (! burst.active)
            continue;

        burst.progress += kShatterProgressStep;

        if (burst.progress >= 1.0f)
        {
            burst.active = false;
            continue;
        }

        anyActive = true;

        for (auto& shard : burst.shards)
        {
            shard.x += shard.vx;
            shard.y += shard.vy;
            // Shards lose little sideways speed and gain 0.15 downwards each tick, so they fall in
            // an arc.
            shard.vx *= 0.985f;
            shard.vy += 0.15f;
            shard.rotation += shard.spin;
        }

        for (auto& spark : burst.sparks)
        {
            spark.x += spark.vx;
            spark.y += spark.vy;
            // Sparks slow by 5 percent per tick in both directions and do not fall. Their alpha
            // runs out after about 40 ticks, well before the burst ends.
            spark.vx *= 0.95f;
            spark.vy *= 0.95f;
            spark.alpha = juce::jmax (spark.alpha - 0.025f, 0.0f);
        }
    }

    // The window's margin serves all bursts, so it is given back only when the last one has ended.
    if (! anyActive)
    {
        shatterActive = false;
        shrinkWindowAfterShatter();
    }

    repaint();
}
} // namespace orbantis
