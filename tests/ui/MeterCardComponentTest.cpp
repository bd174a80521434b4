/*
 * Drives a MeterCardComponent by hand and checks its sizes, gestures, animation and pixels. Cards
 * get a one-colour view as content; mouse events and timer steps go straight into the card's
 * handlers, so no window or real waiting is involved. Results come back through the card's
 * callbacks, its getters and the images it paints. Painting is also a step of the setup: the
 * accessory bounds, the detach area and the resize grip are computed while the card paints, so
 * tests paint before they aim at these places.
 */
#include "UiTestSupport.h"

#include "ui/DesktopThemes.h"
#include "ui/MeterCardComponent.h"
#include "ui/MeterModule.h"

namespace orbantis::test
{
namespace
{
using LookAndFeel = OrbantisLookAndFeel;

// A stand-in meter view that fills itself with one colour.
class SolidView : public juce::Component
{
public:
    // The teal must differ from the card's own colours: the pixel check at (100, 150) uses it to
    // tell that the hosted view, not the panel, was drawn there.
    void paint (juce::Graphics& g) override { g.fillAll (juce::Colours::teal); }
};

class MeterCardTest : public PaintingTest
{
protected:
    // Sets the default height before handing over the content, because setContentComponent lays
    // the card out at once. The card owns the view from then on. With the default 200, the card is
    // 56 px high collapsed and 288 px expanded.
    std::unique_ptr<MeterCardComponent> makeCard (int defaultContentHeight = 200)
    {
        const auto style = getMeterCardStyle (MeterModule::levels);
        auto card = std::make_unique<MeterCardComponent> (style.title, style.accent);
        card->defaultContentHeight = defaultContentHeight;
        card->setContentComponent (std::make_unique<SolidView>());
        return card;
    }

    // Runs the card's 16 ms steps until it stops its timer (or gives up).
    static int settle (MeterCardComponent& card)
    {
        int steps = 0;

        // Calling timerCallback directly replaces the message loop. The cap of 500 steps, 8
        // seconds of card time, keeps a timer that goes on running from hanging the test; callers
        // notice that case through their own checks on the timer or the final value.
        while (card.isTimerRunning() && steps < 500)
        {
            card.timerCallback();
            ++steps;
        }

        return steps;
    }

    // The event carries the current position first and the press position second, so the card can
    // measure the distance from the press. Each call is one absolute move, not an increment on the
    // previous drag.
    static void drag (MeterCardComponent& card, juce::Point<float> from, juce::Point<float> to)
    {
        card.mouseDrag (makeMouseEvent (card, to, from, true));
    }
};

//==============================================================================
TEST_F (MeterCardTest, HeightsFollowHeaderContentAndCompactMode)
{
    // A height of -1 means not set. With the normal header the card adds 88 px to the content: 200
    // gives 288, a user height of 90 gives 178 in spite of the default 200, and with neither set
    // 238 leaves 150 for the content. The compact header adds 36 px: 120 gives 156.
    struct Case
    {
        const char* description;
        bool compact;
        int defaultHeight, userHeight;
        int collapsed, expanded;
    };

    const Case cases[] = {
        { "default height", false, 200, -1, 56, 288 },
        { "user height wins", false, 200, 90, 56, 178 },
        { "no height at all", false, -1, -1, 56, 238 },
        { "compact", true, 120, -1, 32, 156 },
    };

    for (const auto& c : cases)
    {
        auto card = makeCard (c.defaultHeight);
        card->compactHeader = c.compact;
        card->userContentHeight = c.userHeight;
        EXPECT_EQ (card->getCollapsedHeight(), c.collapsed) << c.description;
        EXPECT_EQ (card->getExpandedHeight(), c.expanded) << c.description;

        // Without animation the new height applies before the call returns, so it can be checked
        // without running any timer steps.
        card->setExpanded (true, false);
        EXPECT_EQ (card->getHeight(), c.expanded) << c.description;
        EXPECT_EQ (card->getWidth(), MeterCardComponent::kInitialWidth) << c.description;
    }

    MeterCardComponent empty ("EMPTY", LookAndFeel::accentBlue);
    // The height before anything has laid the card out. The first setExpanded brings it to 56, and
    // having no content it gains nothing beyond the collapsed height.
    EXPECT_EQ (empty.getHeight(), 48);
    empty.setExpanded (true, false);
    EXPECT_EQ (empty.getHeight(), 56) << "a card without content is as high expanded as collapsed";
}

TEST_F (MeterCardTest, ContentIsLaidOutInsideTheFaceAndShownOnlyWhenExpanded)
{
    int layoutCalls = 0;
    const auto style = getMeterCardStyle (MeterModule::spectrum);
    MeterCardComponent card (style.title, style.accent);
    card.defaultContentHeight = style.defaultContentHeight;
    // Assigned before the content is set, so that the layout caused by setContentComponent is
    // counted as the first call.
    card.onLayoutChanged = [&layoutCalls] { ++layoutCalls; };
    card.setContentComponent (std::make_unique<SolidView>());
    // A borrowed pointer, valid as long as the card keeps this content; the test must not delete
    // it.
    auto* view = card.getContentComponent();

    EXPECT_EQ (layoutCalls, 1);
    EXPECT_EQ (card.getHeight(), 56);
    EXPECT_FALSE (view->isVisible());

    card.setExpanded (true, false);
    EXPECT_EQ (layoutCalls, 2);
    EXPECT_TRUE (view->isVisible());
    EXPECT_EQ (view->getBounds(), juce::Rectangle<int> (20, 52, 460, 220));

    card.compactHeader = true;
    // The change of size makes the card lay out again with the compact header set just before. The
    // insets are 6 px at both sides, 28 above and 8 below: 300 - 12 = 288 wide and 120 - 28 - 8 =
    // 84 high.
    card.setSize (300, 120);
    EXPECT_EQ (view->getBounds(), juce::Rectangle<int> (6, 28, 288, 84));
}

TEST_F (MeterCardTest, CollapsingForgetsTheResizedHeightWhenADefaultExists)
{
    auto card = makeCard (200);
    card->userContentHeight = 90;
    card->setExpanded (true, false);
    EXPECT_EQ (card->getHeight(), 178);

    // Collapsing resets the user height to -1, so the next expansion uses the default: 200 + 88 =
    // 288 instead of 178. The second card has no default to return to and keeps its 90.
    card->setExpanded (false, false);
    EXPECT_EQ (card->userContentHeight, -1);
    card->setExpanded (true, false);
    EXPECT_EQ (card->getHeight(), 288);

    auto withoutDefault = makeCard (-1);
    withoutDefault->userContentHeight = 90;
    withoutDefault->setExpanded (true, false);
    withoutDefault->setExpanded (false, false);
    EXPECT_EQ (withoutDefault->userContentHeight, 90);
}

TEST_F (MeterCardTest, AnimatedExpansionEasesToItsHeightAndStops)
{
    auto card = makeCard (200);
    std::vector<int> heights;
    // Records the height at every layout change, which gives the course of the animation and not
    // just its end.
    card->onLayoutChanged = [&] { heights.push_back (card->getHeight()); };

    card->setExpanded (true, true);
    EXPECT_TRUE (card->isAnimating());
    EXPECT_EQ (card->getHeight(), 56);
    EXPECT_TRUE (card->getContentComponent()->isVisible()) << "an expanding card shows its content at once";

    settle (*card);
    EXPECT_FALSE (card->isTimerRunning());
    EXPECT_FALSE (card->isAnimating());
    EXPECT_EQ (card->getHeight(), 288);
    // Stops the test if there are too few entries, as back() on an empty vector is undefined. Five
    // or more heights show that the card grew in steps, and the sorted order shows that it never
    // shrank or overshot on the way.
    ASSERT_GE (heights.size(), 5u);
    EXPECT_TRUE (std::is_sorted (heights.begin(), heights.end()));
    EXPECT_EQ (heights.back(), 288);

    card->setExpanded (false, true);
    // Hiding the content at the start would leave an empty face during the closing animation, so
    // the view disappears only once the card has reached its collapsed height.
    EXPECT_TRUE (card->getContentComponent()->isVisible()) << "stays visible while the card closes";
    settle (*card);
    EXPECT_EQ (card->getHeight(), 56);
    EXPECT_FALSE (card->getContentComponent()->isVisible());
}

TEST_F (MeterCardTest, HoverLiftsTheFaceAndSettlesBack)
{
    auto card = makeCard();
    card->mouseEnter (makeMouseEvent (*card, { 50.0f, 20.0f }));
    settle (*card);
    EXPECT_FLOAT_EQ (card->getLift(), MeterCardComponent::kHoverLift);

    // The lift moves in timer steps like the height, so each mouse event needs its own settle
    // before the value is compared.
    card->mouseExit (makeMouseEvent (*card, { -5.0f, 20.0f }));
    settle (*card);
    EXPECT_FLOAT_EQ (card->getLift(), MeterCardComponent::kRestingLift);
    EXPECT_FALSE (card->isTimerRunning());
}

//==============================================================================
TEST_F (MeterCardTest, HeaderDragStartsAtFivePixels)
{
    struct Case
    {
        float dx, dy;
        bool starts;
    };

    // The straight distance from the press decides, in any direction, and exactly 5 counts: (3, 4)
    // is 5 px and starts, (3, 3) is about 4.2 px and does not.
    const Case cases[] = { { 3.0f, 4.0f, true }, { 3.0f, 3.0f, false }, { 0.0f, -5.0f, true }, { 4.0f, 0.0f, false } };

    for (const auto& c : cases)
    {
        // A new card for each case, since a press that does not become a drag leaves its card
        // expanding.
        auto card = makeCard();
        int starts = 0, drags = 0, ends = 0;
        card->onDragStart = [&] (auto*, const auto&) { ++starts; };
        card->onDrag = [&] (auto*, const auto&) { ++drags; };
        card->onDragEnd = [&] (auto*, const auto&) { ++ends; };

        const juce::Point<float> press (120.0f, 20.0f);
        const auto to = press + juce::Point<float> (c.dx, c.dy);
        card->mouseDown (makeMouseEvent (*card, press, press));
        drag (*card, press, to);
        EXPECT_EQ (starts, c.starts ? 1 : 0) << c.dx << ", " << c.dy;
        EXPECT_EQ (drags, c.starts ? 1 : 0) << "onDrag comes with the crossing event";
        EXPECT_EQ (card->isDragging(), c.starts);

        card->mouseUp (makeMouseEvent (*card, to, press, c.starts));
        EXPECT_EQ (ends, c.starts ? 1 : 0);
        // Releasing without a drag starts the animated expansion, while a release after a drag
        // must not toggle, or moving a card would also open it.
        EXPECT_EQ (card->isAnimating(), ! c.starts) << "a click without a drag toggles the card";
    }
}

TEST_F (MeterCardTest, ClicksThatDoNotToggle)
{
    auto stowedCard = makeCard();
    stowedCard->stowed = true;
    click (*stowedCard, { 120.0f, 20.0f });
    EXPECT_FALSE (stowedCard->isExpanded());
    EXPECT_FALSE (stowedCard->isAnimating());

    auto card = makeCard();
    // y 54 is still inside the card's 56 px, so this point tests the header band and not merely
    // the card's bounds.
    click (*card, { 120.0f, 56.0f - 2.0f }); // below the header band of a collapsed card: the shadow
    EXPECT_FALSE (card->isAnimating());

    juce::Label accessory;
    accessory.setInterceptsMouseClicks (false, false);
    // The card gets the address of a local label, so it must not take ownership. Since the label
    // lets clicks through, they reach the card, which has to leave out the accessory's area
    // itself.
    card->setHeaderAccessory (&accessory);
    paintComponent (*card); // places the accessory
    EXPECT_EQ (accessory.getBounds(), juce::Rectangle<int> (288, 15, 168, 26));
    click (*card, accessory.getBounds().getCentre().toFloat());
    EXPECT_FALSE (card->isAnimating());
}

TEST_F (MeterCardTest, StowedCardStillReportsDrags)
{
    auto card = makeCard();
    // Stowing blocks the toggle but not the drag; 8 px is well past the 5 px threshold.
    card->stowed = true;
    int starts = 0;
    card->onDragStart = [&] (auto*, const auto&) { ++starts; };
    const juce::Point<float> press (120.0f, 20.0f);
    card->mouseDown (makeMouseEvent (*card, press, press));
    drag (*card, press, press + juce::Point<float> (0.0f, 8.0f));
    EXPECT_EQ (starts, 1);
}

TEST_F (MeterCardTest, DetachCrossReportsTheCardWhileGrouped)
{
    auto card = makeCard();
    card->grouped = true;
    MeterCardComponent* detached = nullptr;
    card->onDetachFromGroup = [&] (MeterCardComponent* c) { detached = c; };

    paintComponent (*card); // computes the detach area
    const auto cross = card->getDetachArea().getCentre();
    card->mouseMove (makeMouseEvent (*card, cross));
    const auto image = paintComponent (*card);
    saveArtefact (image, "card_grouped_detach_hover");

    // The press alone detaches the card; no mouseUp is needed.
    card->mouseDown (makeMouseEvent (*card, cross, cross));
    EXPECT_EQ (detached, card.get());
}

TEST_F (MeterCardTest, ResizeDragKeepsTheMinimumSizeBeforeTheConstraint)
{
    auto card = makeCard();
    card->setExpanded (true, false);
    juce::Point<int> proposed, resizing, ended;
    // Returns 2 px more than proposed, so that the checks can tell the proposed width (180) from
    // the constrained one (182) the card must use.
    card->onResizeConstrain = [&] (auto*, int w, int h) { proposed = { w, h }; return juce::Point<int> (w + 2, h); };
    card->onResizing = [&] (auto*, int w, int h) { resizing = { w, h }; };
    card->onResizeEnd = [&] (auto*, int w, int h) { ended = { w, h }; };

    paintComponent (*card); // computes the grip area
    ASSERT_FALSE (card->getResizeGripArea().isEmpty());
    const auto grip = card->getResizeGripArea().getCentre();
    card->mouseDown (makeMouseEvent (*card, grip, grip));
    EXPECT_TRUE (card->isResizing());

    // Dragging by -600 would make both sides negative. The card first raises them to its minimum
    // of 180 x 128, then asks the constraint; the user sizes come from the result: 182 - 8 = 174
    // wide and 128 - 48 - 8 = 72 high.
    drag (*card, grip, grip + juce::Point<float> (-600.0f, -600.0f));
    EXPECT_EQ (proposed, juce::Point<int> (180, 128));
    EXPECT_EQ (resizing, juce::Point<int> (182, 128));
    EXPECT_EQ (card->getBounds().getWidth(), 182);
    EXPECT_EQ (card->userContentWidth, 174);
    EXPECT_EQ (card->userContentHeight, 128 - 48 - 8);

    // The release is at the original grip position, yet the reported size is still 182 x 128: the
    // last drag decides the final size, not the point of release.
    card->mouseUp (makeMouseEvent (*card, grip, grip, true));
    EXPECT_EQ (ended, juce::Point<int> (182, 128));
    EXPECT_FALSE (card->isResizing());
    EXPECT_TRUE (card->isExpanded()) << "a resize is not a click";

    card->compactHeader = true;
    card->mouseDown (makeMouseEvent (*card, { 170.0f, 116.0f }, { 170.0f, 116.0f }));
    // The grip area dates from the last paint, so the card is painted again in compact mode before
    // the test aims at it.
    paintComponent (*card);
    const auto compactGrip = card->getResizeGripArea().getCentre();
    card->mouseDown (makeMouseEvent (*card, compactGrip, compactGrip));
    drag (*card, compactGrip, compactGrip + juce::Point<float> (0.0f, -600.0f));
    // The compact minimum is 24 px lower, just as its header is 24 px instead of 48: 80 px remain
    // below the header in both modes.
    EXPECT_EQ (proposed.y, 104);
}

//==============================================================================
TEST_F (MeterCardTest, StripModeReportsStripGesturesAndDoesNotAnimate)
{
    auto card = makeCard();
    card->compactHeader = true;
    card->stowed = true;
    card->setMinimalStripMode (true);
    EXPECT_TRUE (card->isTimerRunning());
    card->setBounds (0, 0, 240, 180);

    int downs = 0, drags = 0, ups = 0, normalStarts = 0;
    card->onStripMouseDown = [&] (auto*, const auto&) { ++downs; };
    card->onStripDrag = [&] (auto*, const auto&) { ++drags; };
    card->onStripMouseUp = [&] (auto*, const auto&) { ++ups; };
    card->onDragStart = [&] (auto*, const auto&) { ++normalStarts; };

    const juce::Point<float> press (100.0f, 10.0f);
    card->mouseDown (makeMouseEvent (*card, press, press));
    // About 2.8 px, below the threshold, so it is not reported. The next two moves, 5 and 6 px
    // from the press, make the two drags counted. Strip callbacks take the place of the normal
    // ones, and stowing does not silence them.
    drag (*card, press, press + juce::Point<float> (2.0f, 2.0f));
    drag (*card, press, press + juce::Point<float> (5.0f, 0.0f));
    drag (*card, press, press + juce::Point<float> (6.0f, 0.0f));
    card->mouseUp (makeMouseEvent (*card, press, press, true));
    EXPECT_EQ (downs, 1);
    EXPECT_EQ (drags, 2);
    EXPECT_EQ (ups, 1);
    EXPECT_EQ (normalStarts, 0);

    card->mouseDown (makeMouseEvent (*card, { 100.0f, 60.0f }, { 100.0f, 60.0f })); // below the 24 px header
    EXPECT_EQ (downs, 1);

    card->setExpanded (true, true);
    const auto height = card->getHeight();
    // A fixed number of steps instead of settle, since the point is that steps pass without
    // effect: the height stays as it was and the expansion remains pending.
    for (int i = 0; i < 20; ++i)
        card->timerCallback();
    EXPECT_EQ (card->getHeight(), height);
    EXPECT_TRUE (card->isAnimating());

    card->setMinimalStripMode (false);
    EXPECT_FALSE (card->isTimerRunning());
}

//==============================================================================
TEST_F (MeterCardTest, HeaderImageIsCachedAndFollowsTheTheme)
{
    auto card = makeCard();
    paintComponent (*card);
    // Only the identity of the pixel data is compared: the same pointer means the cached image was
    // reused, a different one that it was drawn anew.
    const auto* first = card->getHeaderImage().getPixelData();
    paintComponent (*card);
    EXPECT_EQ (card->getHeaderImage().getPixelData(), first) << "a repaint reuses the header image";

    card->setExpanded (true, false);
    paintComponent (*card);
    EXPECT_NE (card->getHeaderImage().getPixelData(), first) << "the triangle turns";

    const auto* expandedImage = card->getHeaderImage().getPixelData();
    applyDesktopThemeToPalette (3);
    paintComponent (*card);
    EXPECT_NE (card->getHeaderImage().getPixelData(), expandedImage) << "the title takes the theme's ink";
}

// The face is drawn once into a picture and copied until something it shows changes: after each
// change, a card painted before and during it looks exactly like a card that never was painted.
TEST_F (MeterCardTest, AFacePaintedBeforeAChangeFollowsIt)
{
    PaletteGuard palette;
    using Change = std::function<void (MeterCardComponent&, const std::function<void()>& paintAlong)>;
    // Each change gets a second function to call after every animation step. It paints the card
    // that was painted before and does nothing for the fresh one, so a picture kept from halfway
    // through an animation would show up as a difference at the end.
    const std::pair<const char*, Change> changes[] = {
        { "expanded", [] (MeterCardComponent& c, auto&) { c.setExpanded (true, false); } },
        { "expanding", [] (MeterCardComponent& c, auto& paintAlong)
          {
              c.setExpanded (true, true);

              while (c.isTimerRunning())
              {
                  c.timerCallback();
                  paintAlong();
              }
          } },
        { "hovered", [] (MeterCardComponent& c, auto& paintAlong)
          {
              c.mouseEnter (makeMouseEvent (c, { 50.0f, 20.0f }));

              while (c.isTimerRunning())
              {
                  c.timerCallback();
                  paintAlong();
              }
          } },
        { "stowed", [] (MeterCardComponent& c, auto&) { c.stowed = true; } },
        { "compact", [] (MeterCardComponent& c, auto&) { c.compactHeader = true; } },
        { "resizable", [] (MeterCardComponent& c, auto&)
          {
              // The constraint leaves sizes as they are; the case needs it only to be set,
              // together with the expanded state, before the next paint.
              c.onResizeConstrain = [] (MeterCardComponent*, int w, int h) { return juce::Point<int> (w, h); };
              c.setExpanded (true, false);
          } },
        { "in the strip", [] (MeterCardComponent& c, auto&) { c.setMinimalStripMode (true); } },
        { "themed", [] (MeterCardComponent&, auto&) { applyDesktopThemeToPalette (3); } },
    };

    for (const auto& [name, change] : changes)
    {
        PaletteGuard themeOfThisCase;
        auto painted = makeCard();
        // Fills the card's stored picture with the old state; without this paint there would be
        // nothing outdated for the change to replace.
        paintComponent (*painted);
        change (*painted, [&painted] { paintComponent (*painted); });
        const auto after = paintComponent (*painted);

        // Made after the first card has taken the change, so in the themed case this card is built
        // and painted with the new palette only.
        auto fresh = makeCard();
        change (*fresh, [] {});
        const auto expected = paintComponent (*fresh);

        // The loop reads both images at the same coordinates, so different sizes end the test
        // here. Differing pixels are counted to give one failure with a number instead of one per
        // pixel.
        ASSERT_EQ (after.getBounds(), expected.getBounds()) << name;
        int differing = 0;

        for (int y = 0; y < after.getHeight(); ++y)
            for (int x = 0; x < after.getWidth(); ++x)
                differing += after.getPixelAt (x, y) != expected.getPixelAt (x, y) ? 1 : 0;

        EXPECT_EQ (differing, 0) << name;
    }
}

TEST_F (MeterCardTest, PaintsShadowFaceRuleAndAccentDot)
{
    auto card = makeCard();
    card->setExpanded (true, false);
    const auto image = paintComponent (*card);
    saveArtefact (image, "card_levels_expanded");

    // The points lie inside flat areas. For example, x 12 is between the face's edge at 4 and the
    // content's at 20, so it shows the bare panel, and y 49 falls between the 48 px header and the
    // content at 52.
    const juce::Colour frameInk (0xFF1A1A24);
    EXPECT_TRUE (coloursMatch (image.getPixelAt (498, 150), frameInk, 0));                 // shadow at (8, 8)
    EXPECT_TRUE (coloursMatch (image.getPixelAt (12, 150), LookAndFeel::bgPanel, 0));      // face at (4, 4)
    EXPECT_EQ (image.getPixelAt (1, 150).getAlpha(), 0);                                   // margin
    EXPECT_TRUE (coloursMatch (image.getPixelAt (300, 49), frameInk, 0));                  // header rule
    EXPECT_TRUE (coloursMatch (image.getPixelAt (27, 28), LookAndFeel::accentPink, 0));    // accent dot
    EXPECT_TRUE (coloursMatch (image.getPixelAt (100, 150), juce::Colours::teal, 0));      // the hosted view

    card->stowed = true;
    card->setExpanded (false, false);
    // The stowed and compact pictures are only saved for viewing; no expectation checks them.
    saveArtefact (paintComponent (*card), "card_levels_stowed");

    auto compact = makeCard();
    compact->compactHeader = true;
    compact->setExpanded (true, false);
    saveArtefact (paintComponent (*compact), "card_levels_compact");
}

TEST_F (MeterCardTest, StripModePaintsAFlatPanel)
{
    auto card = makeCard();
    card->compactHeader = true;
    card->setMinimalStripMode (true);
    card->setExpanded (true, false);
    // Set last, so the picture is 240 x 160 whatever height the expansion chose.
    card->setBounds (0, 0, 240, 160);
    const auto image = paintComponent (*card);
    saveArtefact (image, "card_levels_strip");

    // The outermost column and row already show the panel, where a normal card has a transparent
    // margin: the strip has neither margin nor shadow. (8, 12) is the middle of the dot, 4 px in
    // from its corner at (4, 8).
    EXPECT_TRUE (coloursMatch (image.getPixelAt (0, 100), LookAndFeel::bgPanel, 0));
    EXPECT_TRUE (coloursMatch (image.getPixelAt (239, 0), LookAndFeel::bgPanel, 0));
    EXPECT_TRUE (coloursMatch (image.getPixelAt (8, 12), LookAndFeel::accentPink, 0)); // 8 px dot at (4, 8)
}
} // namespace
} // namespace orbantis::test
