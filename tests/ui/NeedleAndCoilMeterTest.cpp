// The VU and PHASE views: the ballistics the editor's tick applies (by elapsed time, however
// often it ticks), and where their needle and indicator land on screen.
#include "LevelMeterTestSupport.h"
#include "UiTestSupport.h"

#include "ui/MeterModule.h"
#include "ui/PhaseCorrelationComponent.h"
#include "ui/VUMeterComponent.h"

#include <functional>
#include <random>

namespace orbantis::test
{
namespace
{
using LookAndFeel = OrbantisLookAndFeel;

class NeedleAndCoilMeterTest : public PaintingTest
{
protected:
    // Puts a view on the fixture's clock, which moves only with tick().
    template <typename View>
    View& onClock (View& view)
    {
        view.clock = [this] { return clockMilliseconds; };
        return view;
    }

    // Ticks a view `count` times, 16 ms apart on its clock (the first call on a new view only
    // notes the time).
    template <typename View>
    void tick (View& view, int count = 1)
    {
        for (int i = 0; i < count; ++i)
        {
            clockMilliseconds += 16.0;
            view.updateFromProcessor (*processor);
        }
    }

    std::unique_ptr<ORBANTISAudioProcessor> processor = makePreparedProcessor();
    double clockMilliseconds = 0.0;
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
        onClock (view);
        view.setReferenceDbfs (c.referenceDb);
        processor->rmsLeftDb.store (c.leftDb);
        processor->rmsRightDb.store (c.rightDb);

        tick (view, 400);

        EXPECT_NEAR (view.getNeedle(), c.needle, 1e-4f) << c.leftDb << " / " << c.rightDb << " at " << c.referenceDb;
    }
}

TEST_F (NeedleAndCoilMeterTest, VuNeedleFallsBy5Point4PercentPerTickInSilence)
{
    VUMeterComponent view;
    onClock (view);
    processor->rmsLeftDb.store (-15.0f);

    tick (view, 400);

    processor->rmsLeftDb.store (-90.0f);
    const auto before = view.getNeedle();
    tick (view);
    EXPECT_NEAR (view.getNeedle(), before * (1.0f - 0.054f), 1e-6f);
}

TEST_F (NeedleAndCoilMeterTest, VuNeedleLiesOnZeroVuAtTheReference)
{
    VUMeterComponent view;
    onClock (view);
    const auto height = getMeterCardStyle (MeterModule::vuMeter).defaultContentHeight;
    view.setSize (kDefaultCardContentWidth, height);
    processor->rmsLeftDb.store (-18.0f);
    processor->rmsRightDb.store (-18.0f);

    tick (view, 400);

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
    onClock (view);
    tick (view);  // notes the time
    processor->correlation.store (1.0f);

    tick (view, 10);

    EXPECT_NEAR (view.getCorrelationShown(), 0.6513f, 1e-4f);

    view.setResponse (0.5f);
    processor->correlation.store (-1.0f);
    const auto before = view.getCorrelationShown();
    tick (view);
    EXPECT_NEAR (view.getCorrelationShown(), before + 0.5f * (-1.0f - before), 1e-6f);
}

TEST_F (NeedleAndCoilMeterTest, PhaseIndicatorSitsAtItsValue)
{
    const auto height = getMeterCardStyle (MeterModule::phase).defaultContentHeight;

    for (const auto correlation : { -0.6f, 0.5f })
    {
        PhaseCorrelationComponent view;
        onClock (view);
        view.setSize (kDefaultCardContentWidth, height);
        processor->correlation.store (correlation);

        tick (view, 300);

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

//==============================================================================
// Two views of a kind on one clock, ticked from one processor, and what each shows.
struct ViewPair
{
    std::unique_ptr<juce::Component> steady, slow;
    std::function<void (juce::Component&)> tick;
    std::function<float (const juce::Component&)> shown;
};

template <typename View>
ViewPair makeViewPair (ORBANTISAudioProcessor& processor, std::function<double()> clock, std::function<void (View&)> setUp,
                       float (View::*read)() const noexcept)
{
    ViewPair pair;
    pair.steady = std::make_unique<View>();
    pair.slow = std::make_unique<View>();

    for (auto* view : { pair.steady.get(), pair.slow.get() })
    {
        static_cast<View&> (*view).clock = clock;
        setUp (static_cast<View&> (*view));
    }

    pair.tick = [&processor] (juce::Component& view) { static_cast<View&> (view).updateFromProcessor (processor); };
    pair.shown = [read] (const juce::Component& view) { return (static_cast<const View&> (view).*read)(); };
    return pair;
}

// A view ticked every 16 ms and one ticked at random 32 to 400 ms apart (a busy machine), both on
// one clock, show the same value whenever the slow one ticks: the processor's value changes
// only at the slow view's ticks, so both follow the same steps of level for the same times.
TEST_F (NeedleAndCoilMeterTest, ShowTheSameValuesAtTheSameTimesHoweverOftenTheyTick)
{
    const auto clock = [this] { return clockMilliseconds; };
    const auto makeVuPair = [&] (float referenceDbfs)
    {
        return makeViewPair<VUMeterComponent> (*processor, clock, [referenceDbfs] (auto& view) { view.setReferenceDbfs (referenceDbfs); },
                                               &VUMeterComponent::getNeedle);
    };
    const auto makePhasePair = [&] (float response)
    {
        return makeViewPair<PhaseCorrelationComponent> (*processor, clock, [response] (auto& view) { view.setResponse (response); },
                                                        &PhaseCorrelationComponent::getCorrelationShown);
    };

    const auto publishRms = [this] (float share)
    {
        processor->rmsLeftDb.store (-60.0f + 60.0f * share);
        processor->rmsRightDb.store (-70.0f + 60.0f * share);
    };

    const auto publishCorrelation = [this] (float share) { processor->correlation.store (2.0f * share - 1.0f); };

    const struct
    {
        const char* name;
        std::function<ViewPair()> makePair;
        std::function<void (float)> publish;
        float span;  // the range of the shown value
    } cases[] = {
        { "vu at -18 dBFS", [&] { return makeVuPair (-18.0f); }, publishRms, 1.0f },
        { "vu at -24 dBFS", [&] { return makeVuPair (-24.0f); }, publishRms, 1.0f },
        { "phase at its default response", [&] { return makePhasePair (0.1f); }, publishCorrelation, 2.0f },
        { "phase at its slowest response", [&] { return makePhasePair (0.02f); }, publishCorrelation, 2.0f },
        { "phase at its fastest response", [&] { return makePhasePair (0.5f); }, publishCorrelation, 2.0f },
    };

    for (const auto& c : cases)
    {
        auto pair = c.makePair();
        std::mt19937 random (71);
        std::uniform_real_distribution<float> share (0.0f, 1.0f);
        double nextSlowTick = clockMilliseconds + 16.0;
        int slowTicks = 0;
        float lowest = 1.0e9f, highest = -1.0e9f;
        c.publish (share (random));

        for (int frame = 0; frame < 1250; ++frame)  // 20 s
        {
            clockMilliseconds += 16.0;
            pair.tick (*pair.steady);

            if (clockMilliseconds < nextSlowTick)
                continue;

            pair.tick (*pair.slow);
            ++slowTicks;
            const auto steadyShown = pair.shown (*pair.steady), slowShown = pair.shown (*pair.slow);
            ASSERT_NEAR (slowShown, steadyShown, 1.0e-3f * c.span) << c.name << " at " << clockMilliseconds << " ms";
            lowest = std::min (lowest, slowShown);
            highest = std::max (highest, slowShown);

            // A new level on every other slow tick, on average: some are held long enough to reach.
            if (random() % 2 == 0)
                c.publish (share (random));

            nextSlowTick = clockMilliseconds + std::uniform_int_distribution<int> (2, 25) (random) * 16.0;
        }

        EXPECT_GT (slowTicks, 60) << c.name;
        EXPECT_LT (slowTicks, 200) << c.name;
        EXPECT_GT (highest - lowest, 0.5f * c.span) << c.name;  // the values moved over most of the scale
    }
}
} // namespace
} // namespace orbantis::test
