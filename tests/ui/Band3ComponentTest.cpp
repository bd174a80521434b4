// The 3-BAND view: its own ballistics, the glassware it pours into and how full it looks.
#include "LevelMeterTestSupport.h"
#include "UiTestSupport.h"

#include "ui/Band3Component.h"
#include "ui/MeterModule.h"

namespace orbantis::test
{
namespace
{
using LookAndFeel = OrbantisLookAndFeel;

// Drives a view by hand: levels go straight into the processor's band values, and each tick is a
// direct call, so the number of ballistics steps is exact and no message loop is needed.
class Band3Test : public PaintingTest
{
protected:
    void SetUp() override
    {
        PaintingTest::SetUp();
        view.setSize (kDefaultCardContentWidth, getMeterCardStyle (MeterModule::threeBand).defaultContentHeight);
    }

    void setBands (float db)
    {
        processor->lowBandDb.store (db);
        processor->midBandDb.store (db);
        processor->highBandDb.store (db);
    }

    void tick (int count)
    {
        for (int i = 0; i < count; ++i)
            view.timerCallback();
    }

    // Declared before the view, which is built on a reference to it and so must also be destroyed
    // first.
    std::unique_ptr<ORBANTISAudioProcessor> processor = makePreparedProcessor();
    Band3Component view { *processor };
};

// The expected fill is sqrt ((dB + 60) / 60), held within 0 to 1: -45 dB gives sqrt (15 / 60) =
// 0.5, while 6 dB stays at 1 and -90 dB at 0.
TEST_F (Band3Test, LevelsBecomeLiquidOnASquareRootScale)
{
    // Needed for the ticks to count: a view that is not showing leaves its fill alone.
    const ScopedShowing showing (view);
    const struct { float db; float fill; } cases[] = {
        { 0.0f, 1.0f }, { 6.0f, 1.0f }, { -45.0f, 0.5f }, { -15.0f, std::sqrt (0.75f) }, { -60.0f, 0.0f }, { -90.0f, 0.0f },
    };

    for (const auto& c : cases)
    {
        // The cases share one view, so each starts from the fill the last one left, and both
        // rising and falling are covered. 200 ticks are ample to settle: at a quarter of the gap
        // per tick, a rise has 0.75^200 of it left, far below the tolerance.
        setBands (c.db);
        tick (200);

        for (int band = 0; band < 3; ++band)
            EXPECT_NEAR (view.getFill (band), c.fill, 1e-4f) << c.db;
    }

    // Emptying snaps to exactly 0 once below 0.005.
    setBands (-60.0f);
    tick (200);
    EXPECT_EQ (view.getFill (0), 0.0f);
}

TEST_F (Band3Test, ResponseSetsHowFastTheLiquidRises)
{
    const ScopedShowing showing (view);
    setBands (0.0f);
    tick (8);
    // Each tick closes a quarter of the gap to the target at the default response, so eight ticks
    // from empty give 1 - 0.75^8 = 0.8999.
    EXPECT_NEAR (view.getFill (1), 0.8999f, 1e-4f);

    // Empties the vessels first, so that the single tick below starts from 0 and its result is the
    // response itself: 0 + 0.8 * (1 - 0) = 0.8.
    setBands (-90.0f);
    tick (200);
    view.setResponse (0.8f);
    setBands (0.0f);
    tick (1);
    EXPECT_NEAR (view.getFill (1), 0.8f, 1e-6f);
}

TEST_F (Band3Test, HiddenOrDraggingViewsDoLessWork)
{
    setBands (0.0f);
    tick (5);
    EXPECT_EQ (view.getFill (0), 0.0f) << "not showing";

    const ScopedShowing showing (view);
    {
        // Eight ticks with the button held count as four steps: 1 - 0.75^4 = 0.6836. The five
        // ticks before the view was showing add nothing to that.
        const ScopedMouseButtonHeld held;
        tick (8);
    }

    EXPECT_NEAR (view.getFill (0), 1.0f - std::pow (0.75f, 4.0f), 1e-5f) << "every other tick while a button is held";
}

TEST_F (Band3Test, FullVesselsAreFilledToTheTopOfTheirLiquid)
{
    const ScopedShowing showing (view);
    setBands (0.0f);
    tick (200);

    for (int set = 0; set < 4; ++set)
    {
        // No tick runs between the change of set and the painting, so the fill reached above must
        // carry over to the new vessels.
        view.setVesselSet (set);
        const auto image = paintComponent (view);
        saveArtefact (image, "three_band_set_" + juce::String (set));
        const juce::Colour bandColours[] = { LookAndFeel::accentPink, LookAndFeel::accentYellow, LookAndFeel::accentGreen };

        for (int band = 0; band < 3; ++band)
        {
            // The shape is worked out again from the view's own column and vessel, so the sampled
            // pixel follows the layout instead of fixed coordinates. The outline check makes sure
            // that the pixel lies in the glass before its colour is judged.
            const auto column = Band3Component::getColumn (band, view.getWidth(), view.getHeight());
            const auto shape = makeGlassware (Band3Component::getVessel (set, band), column);
            const auto x = (int) shape.liquid.getCentreX();
            const auto y = (int) std::ceil (shape.liquid.getY() + 2.0f);  // below the 2 px surface line
            ASSERT_TRUE (shape.outline.contains ((float) x + 0.5f, (float) y + 0.5f)) << set << "/" << band;
            // The liquid is see-through over the card's panel, which the opaque view paints itself.
            EXPECT_TRUE (coloursMatch (image.getPixelAt (x, y), LookAndFeel::bgPanel.overlaidWith (bandColours[band].withAlpha ((juce::uint8) 0xB8)), 6))
                << "set " << set << ", band " << band;
        }
    }
}

// Response is held within 0.05 to 0.8 and the vessel set within 0 to 3; values outside end at the
// nearer limit.
TEST_F (Band3Test, SettersClampAndKeepTheirValues)
{
    view.setResponse (0.01f);
    EXPECT_EQ (view.getResponse(), 0.05f);
    view.setResponse (2.0f);
    EXPECT_EQ (view.getResponse(), 0.8f);
    view.setVesselSet (7);
    EXPECT_EQ (view.getVesselSet(), 3);
    view.setVesselSet (-1);
    EXPECT_EQ (view.getVesselSet(), 0);
}

//==============================================================================
TEST (Glassware, EveryOutlineStaysInsideItsColumn)
{
    const juce::Rectangle<float> columns[] = {
        { 20.0f, 9.6f, 128.8f, 123.9f },  // a 3-BAND card at its default size
        { 0.0f, 0.0f, 40.0f, 200.0f },
        { 5.0f, 5.0f, 300.0f, 150.0f },
        { 0.0f, 0.0f, 16.0f, 20.0f },
    };

    const Glassware vessels[] = { Glassware::conicalFlask,    Glassware::reagentBottle, Glassware::volumetricFlask,
                                  Glassware::roundBottomFlask, Glassware::boilingFlask,  Glassware::graduatedCylinder,
                                  Glassware::testTube };

    for (const auto& column : columns)
    {
        for (const auto vessel : vessels)
        {
            const auto shape = makeGlassware (vessel, column);
            // The slack only absorbs float rounding. An empty accessory is let through below
            // because its bounds say nothing about the column.
            const auto allowed = column.expanded (1e-3f);
            EXPECT_TRUE (allowed.contains (shape.outline.getBounds())) << (int) vessel << " in " << column.toString();
            EXPECT_TRUE (shape.accessory.isEmpty() || allowed.contains (shape.accessory.getBounds()))
                << (int) vessel << " in " << column.toString();
        }
    }
}

// Pins proportions in a column 200 high, with y growing downwards. The flask's liquid starts level
// with its mouth, at 200 - 0.9 * 200 = 20.
TEST (Glassware, LiquidReachesTheMouthOfTheBoilingFlaskAndStopsAboveTheTestTubesEnd)
{
    const juce::Rectangle<float> column (0.0f, 0.0f, 100.0f, 200.0f);
    const auto flask = makeGlassware (Glassware::boilingFlask, column);
    EXPECT_FLOAT_EQ (flask.liquid.getY(), flask.outline.getBounds().getY());
    EXPECT_NEAR (flask.liquid.getY(), column.getBottom() - 0.9f * 200.0f, 1e-3f);

    const auto tube = makeGlassware (Glassware::testTube, column);
    // The liquid ends 0.02 * 0.84 * 200 = 3.36 above the column's bottom, at 196.64.
    EXPECT_NEAR (tube.liquid.getBottom(), column.getBottom() - 0.02f * 0.84f * 200.0f, 1e-3f);

    const auto cylinder = makeGlassware (Glassware::graduatedCylinder, column);
    // Asserted, not just expected, because marks[4] is read next; with nine marks, index 4 is the
    // middle one, with four on either side.
    ASSERT_EQ (cylinder.marks.size(), 9u);
    EXPECT_EQ (cylinder.marks[4].thickness, 1.0f) << "the half mark is the long one";
}
} // namespace
} // namespace orbantis::test
