// The VU and PHASE views: the ballistics the editor's tick applies, and where their needle and
// indicator land on screen.
#include "LevelMeterTestSupport.h"
#include "UiTestSupport.h"

#include "ui/MeterModule.h"
#include "ui/PhaseCorrelationComponent.h"
#include "ui/VUMeterComponent.h"

namespace orbantis::test
{
namespace
{
using LookAndFeel = OrbantisLookAndFeel;

class NeedleAndCoilMeterTest : public PaintingTest
{
protected:
    std::unique_ptr<ORBANTISAudioProcessor> processor = makePreparedProcessor();
};

TEST_F (NeedleAndCoilMeterTest, VuNeedleFollowsTheLouderRmsAgainstTheReference)
{
    const struct { float leftDb, rightDb, referenceDb, needle; } cases[] = {
        { -18.0f, -40.0f, -18.0f, 30.0f / 33.0f },  // the reference reads 0 VU
        { -50.0f, -12.0f, -12.0f, 30.0f / 33.0f },  // the louder channel counts
        { -15.0f, -15.0f, -18.0f, 1.0f },            // +3 VU
        { 0.0f, 0.0f, -18.0f, 1.0f },                // pinned
        { -48.0f, -48.0f, -18.0f, 0.0f },            // -30 VU
        { -90.0f, -90.0f, -24.0f, 0.0f },
    };

    for (const auto& c : cases)
    {
        VUMeterComponent view;
        view.setReferenceDbfs (c.referenceDb);
        processor->rmsLeftDb.store (c.leftDb);
        processor->rmsRightDb.store (c.rightDb);

        for (int i = 0; i < 400; ++i)
            view.updateFromProcessor (*processor);

        EXPECT_NEAR (view.getNeedle(), c.needle, 1e-4f) << c.leftDb << " / " << c.rightDb << " at " << c.referenceDb;
    }
}

TEST_F (NeedleAndCoilMeterTest, VuNeedleFallsBy5Point4PercentPerTickInSilence)
{
    VUMeterComponent view;
    processor->rmsLeftDb.store (-15.0f);

    for (int i = 0; i < 400; ++i)
        view.updateFromProcessor (*processor);

    processor->rmsLeftDb.store (-90.0f);
    const auto before = view.getNeedle();
    view.updateFromProcessor (*processor);
    EXPECT_NEAR (view.getNeedle(), before * (1.0f - 0.054f), 1e-6f);
}

TEST_F (NeedleAndCoilMeterTest, VuNeedleLiesOnZeroVuAtTheReference)
{
    VUMeterComponent view;
    const auto height = getMeterCardStyle (MeterModule::vuMeter).defaultContentHeight;
    view.setSize (kDefaultCardContentWidth, height);
    processor->rmsLeftDb.store (-18.0f);
    processor->rmsRightDb.store (-18.0f);

    for (int i = 0; i < 400; ++i)
        view.updateFromProcessor (*processor);

    juce::Image image;

    for (int i = 0; i < 13; ++i)  // a steady needle leaves no trail once the ring has filled
        image = paintComponent (view);

    saveArtefact (image, "vu_meter_reference");
    const auto geometry = VUMeterComponent::getGeometry (view.getWidth(), height);
    const auto redAt = [&] (float angle, float share)
    {
        const auto p = geometry.pointAt (angle, share * geometry.radius);
        return (bool) coloursMatch (image.getPixelAt ((int) p.x, (int) p.y), juce::Colour (0xFFFF0000), 40);
    };

    for (const auto share : { 0.3f, 0.5f, 0.7f })
    {
        EXPECT_TRUE (redAt (geometry.angleOf (0.0f), share)) << share;
        EXPECT_FALSE (redAt (geometry.angleOf (-3.0f), share)) << share;
        EXPECT_FALSE (redAt (geometry.angleOf (3.0f), share)) << share;
    }
}

//==============================================================================
TEST_F (NeedleAndCoilMeterTest, PhaseFollowsTheCorrelationAtItsResponse)
{
    PhaseCorrelationComponent view;
    processor->correlation.store (1.0f);

    for (int i = 0; i < 10; ++i)
        view.updateFromProcessor (*processor);

    EXPECT_NEAR (view.getCorrelationShown(), 0.6513f, 1e-4f);

    view.setResponse (0.5f);
    processor->correlation.store (-1.0f);
    const auto before = view.getCorrelationShown();
    view.updateFromProcessor (*processor);
    EXPECT_NEAR (view.getCorrelationShown(), before + 0.5f * (-1.0f - before), 1e-6f);
}

TEST_F (NeedleAndCoilMeterTest, PhaseIndicatorSitsAtItsValue)
{
    const auto height = getMeterCardStyle (MeterModule::phase).defaultContentHeight;

    for (const auto correlation : { -0.6f, 0.5f })
    {
        PhaseCorrelationComponent view;
        view.setSize (kDefaultCardContentWidth, height);
        processor->correlation.store (correlation);

        for (int i = 0; i < 300; ++i)
            view.updateFromProcessor (*processor);

        const auto image = paintComponent (view);
        saveArtefact (image, "phase_" + juce::String (correlation));

        // Pixels of the indicator's colour, fully saturated, lie only around the indicator.
        const auto target = correlation > 0.0f ? juce::Colour (LookAndFeel::accentCyan) : juce::Colour (LookAndFeel::accentPink);
        const auto geometry = PhaseCorrelationComponent::getGeometry (view.getWidth(), height);
        double sumX = 0.0;
        int count = 0, minX = image.getWidth(), maxX = 0;

        for (int y = 0; y < (int) geometry.areaHeight; ++y)
        {
            for (int x = 0; x < image.getWidth(); ++x)
            {
                const auto pixel = image.getPixelAt (x, y);

                if (pixel.getAlpha() > 0xE0 && coloursMatch (pixel.withAlpha ((juce::uint8) 0xFF), target, 30))
                {
                    sumX += x;
                    ++count;
                    minX = std::min (minX, x);
                    maxX = std::max (maxX, x);
                }
            }
        }

        const auto expectedX = geometry.indicatorX (correlation);
        ASSERT_GT (count, 20) << correlation;
        EXPECT_NEAR (sumX / count, expectedX, 4.0) << correlation;
        EXPECT_GT (minX, expectedX - 31.0f) << correlation;
        EXPECT_LT (maxX, expectedX + 31.0f) << correlation;
    }
}
} // namespace
} // namespace orbantis::test
