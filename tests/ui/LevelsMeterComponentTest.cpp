// The LEVELS view: its loudness range, its ballistics and target, and what its bars and
// readouts show of a processor fed through processBlock.
#include "LevelMeterTestSupport.h"
#include "UiTestSupport.h"
#include "app/core/ProcessorHarness.h"

#include "ui/DataColourMaps.h"
#include "ui/LevelsMeterComponent.h"
#include "ui/MeterModule.h"

namespace orbantis::test
{
namespace
{
using LookAndFeel = OrbantisLookAndFeel;

constexpr int ticksPerRangeUpdate = 6;
constexpr int samplesPerTick = 768;  // 16 ms at 48 kHz
const juce::String minusInfinity = juce::CharPointer_UTF8 ("\xe2\x80\x93\xe2\x88\x9e");  // "–∞"

float loudnessRangeOf (ORBANTISAudioProcessor& processor) { return processor.loudnessRangeLu.load(); }

//==============================================================================
// EBU Tech 3342 cases 1-4: stereo 1 kHz tones, 20 s per level, fed as the editor feeds the
// meter (48 kHz through processBlock, the range updated every sixth 16 ms tick).
TEST (LoudnessRange, MeasuresTheTech3342Sequences)
{
    const struct { const char* name; std::vector<double> levelsDbfs; float expectedLu; } cases[] = {
        { "case 1", { -20.0, -30.0 }, 10.0f },
        { "case 2", { -20.0, -15.0 }, 5.0f },
        { "case 3", { -40.0, -20.0 }, 20.0f },
        { "case 4", { -50.0, -35.0, -20.0, -35.0, -50.0 }, 15.0f },
    };

    for (const auto& c : cases)
    {
        ProcessorHarness harness (48000.0, 512);
        const auto segmentSamples = (std::int64_t) 20 * 48000;
        const auto levels = c.levelsDbfs;
        const auto tone = [&levels, segmentSamples] (int, std::int64_t index)
        {
            const auto segment = (size_t) juce::jmin ((std::int64_t) levels.size() - 1, index / segmentSamples);
            const auto amplitude = std::pow (10.0, levels[segment] / 20.0);
            return (float) (amplitude * std::sin (juce::MathConstants<double>::twoPi * 1000.0 * (double) index / 48000.0));
        };

        const auto total = segmentSamples * (std::int64_t) levels.size();
        const auto stepSamples = (std::int64_t) ticksPerRangeUpdate * samplesPerTick;

        for (std::int64_t fed = 0; fed + stepSamples <= total; fed += stepSamples)
        {
            harness.feed (stepSamples, tone);
            LevelsMeterComponent::updateLoudnessRange (*harness.processor);
        }

        EXPECT_NEAR (loudnessRangeOf (*harness.processor), c.expectedLu, 1.0f) << c.name;
    }
}

TEST (LoudnessRange, GatesAndBoundsItsHistory)
{
    const struct { const char* name; std::vector<float> shortTermValues; float expectedLu; } cases[] = {
        { "nothing yet", {}, 0.0f },
        { "one value", { -20.0f }, 0.0f },
        { "one gated value", { -80.0f, -70.0f, -20.0f }, 0.0f },
        { "two values give their difference", { -20.0f, -25.0f }, 5.0f },
        { "all at -70", std::vector<float> (10, -70.0f), 0.0f },
        { "20 LU below the mean is gated", { -10.0f, -10.0f, -10.0f, -10.0f, -60.0f }, 0.0f },
    };

    for (const auto& c : cases)
    {
        auto processor = makePreparedProcessor();

        for (const auto value : c.shortTermValues)
        {
            processor->shortTermLufs.store (value);
            LevelsMeterComponent::updateLoudnessRange (*processor);
        }

        EXPECT_FLOAT_EQ (loudnessRangeOf (*processor), c.expectedLu) << c.name;
    }

    auto processor = makePreparedProcessor();

    for (int i = 0; i < 3100; ++i)
    {
        processor->shortTermLufs.store (i < 100 ? -60.0f : -20.0f);
        LevelsMeterComponent::updateLoudnessRange (*processor);
    }

    const std::lock_guard<std::mutex> lock (processor->shortTermHistoryMutex);
    EXPECT_EQ (processor->shortTermHistory.size(), 3000u);
    EXPECT_EQ (processor->shortTermHistory.front(), -20.0f) << "the oldest values went first";
}

//==============================================================================
class LevelsMeterTest : public PaintingTest
{
protected:
    void SetUp() override
    {
        PaintingTest::SetUp();
        view.setSize (kDefaultCardContentWidth, getMeterCardStyle (MeterModule::levels).defaultContentHeight);
        view.clock = [this] { return clockMilliseconds; };
    }

    void tick (int count)
    {
        for (int i = 0; i < count; ++i)
            view.updateFromProcessor (*processor);
    }

    std::unique_ptr<ORBANTISAudioProcessor> processor = makePreparedProcessor();
    LevelsMeterComponent view;
    double clockMilliseconds = 0.0;  // the view's clock: stands still unless a test moves it
};

TEST_F (LevelsMeterTest, ReadoutRisesAtOnceAndFallsOnlyPastTheLatch)
{
    const struct { float held; float shown; } steps[] = {
        { -20.0f, -20.0f },  // rises at once
        { -30.0f, -30.0f },  // falls by more than 0.4 dB
        { -30.3f, -30.0f },  // a smaller fall is latched
        { -29.9f, -29.9f },  // any rise shows at once
        { -12.0f, -12.0f },
        { -12.5f, -12.5f },
        { -90.0f, -90.0f },
    };

    for (const auto& step : steps)
    {
        processor->truePeakHeldLeftDb.store (step.held);
        tick (1);
        EXPECT_EQ (view.getReadoutCells (true, false)[4].valueText, step.shown > -60.0f ? juce::String (step.shown, 1) : minusInfinity)
            << step.held;
    }
}

TEST_F (LevelsMeterTest, LoudnessReadoutsTakeTheAlertColourStrictlyAboveTheTarget)
{
    const struct { float momentary; float highlight; } cases[] = { { -23.0f, 0.0f }, { -22.99f, 1.0f }, { -40.0f, 0.0f } };

    for (const auto& c : cases)
    {
        processor->momentaryLufs.store (c.momentary);
        tick (1);
        EXPECT_EQ (view.getReadoutCells (true, false)[0].highlight, c.highlight) << c.momentary;
    }
}

TEST_F (LevelsMeterTest, TargetChangesNameAndLevelOnceAndOnlyWhenDifferent)
{
    int calls = 0;
    view.onTargetChanged = [&calls] { ++calls; };

    view.setTargetId (2);
    EXPECT_EQ (calls, 0);
    EXPECT_EQ (view.getTargetName(), "EBU R128");

    const struct { int id; const char* name; float lufs; } targets[] = {
        { 1, "Streaming", -14.0f }, { 3, "ATSC A/85", -24.0f }, { 4, "Netflix", -27.0f }, { 5, "YouTube", -14.0f },
        { 6, "Douyin", -14.0f },    { 7, "Bilibili", -16.0f },  { 2, "EBU R128", -23.0f },
    };

    for (const auto& t : targets)
    {
        view.setTargetId (t.id);
        EXPECT_EQ (view.getTargetId(), t.id);
        EXPECT_EQ (view.getTargetName(), t.name);
        EXPECT_EQ (view.getTargetLufs(), t.lufs);
    }

    EXPECT_EQ (calls, 7);
    view.setTargetId (2);
    EXPECT_EQ (calls, 7);
}

TEST_F (LevelsMeterTest, SilenceReadsMinusInfinityAndPeaksHoldThenFall)
{
    tick (200);

    for (const auto& cell : view.getReadoutCells (false, true))
        EXPECT_EQ (cell.valueText, cell.label == "LU Range" ? juce::String ("0.0 LU")
                                                            : juce::String (juce::CharPointer_UTF8 ("\xe2\x80\x93\xe2\x88\x9e")))
            << cell.label;

    processor->peakLeftDb.store (-10.0f);
    tick (1);
    EXPECT_EQ (view.getHoldLevel (0), -10.0f);

    processor->peakLeftDb.store (-90.0f);
    tick (1);
    EXPECT_EQ (view.getHoldLevel (0), -10.0f) << "held within the first second";

    clockMilliseconds += 1100.0;
    tick (2);
    EXPECT_FLOAT_EQ (view.getHoldLevel (0), -11.0f) << "then 0.5 dB per tick";
}

//==============================================================================
// A sine whose crest falls between samples: sample peak -9.0 dBFS, true peak -6.0 dBTP.
TEST_F (LevelsMeterTest, ReadoutShowsTheTruePeakWhileTheBarShowsTheSamplePeak)
{
    ProcessorHarness harness (48000.0, 512);
    const auto sine = [] (int, std::int64_t index)
    {
        return (float) (0.5011872 * std::sin (juce::MathConstants<double>::halfPi * (double) index + juce::MathConstants<double>::pi / 4.0));
    };

    for (const int height : { 200, 120 })
    {
        view.setSize (kDefaultCardContentWidth, height);

        for (int i = 0; i < 400; ++i)
        {
            harness.feed (samplesPerTick, sine);
            view.updateFromProcessor (*harness.processor);
        }

        const auto cells = view.getReadoutCells (true, false);
        EXPECT_NEAR (cells[4].valueText.getFloatValue(), -6.0f, 0.15f) << cells[4].valueText;  // the highest block's true peak
        EXPECT_NEAR (cells[5].valueText.getFloatValue(), -6.0f, 0.15f) << cells[5].valueText;
        EXPECT_NEAR (view.getBarLevel (0), -9.03f, 0.05f);

        const auto image = paintComponent (view);
        saveArtefact (image, "levels_true_peak_" + juce::String (height));
        const auto fill = juce::Colour (LookAndFeel::accentYellow);  // -18 .. -6 dBFS

        if (height >= LevelsMeterComponent::compactLayoutBelowHeight)
        {
            const auto bar = LevelsMeterComponent::getBarArea (0, view.getWidth(), view.getHeight());
            const auto end = bar.getX() + LevelsMeterComponent::barPosition (-9.03f) * bar.getWidth();
            const auto y = (int) bar.getCentreY();
            EXPECT_TRUE (coloursMatch (image.getPixelAt ((int) end - 3, y), fill, 8)) << "bar layout, inside";
            EXPECT_TRUE (coloursMatch (image.getPixelAt ((int) end + 2, y), LookAndFeel::border, 8)) << "hold marker";
            EXPECT_TRUE (coloursMatch (image.getPixelAt ((int) end + 8, y), juce::Colour (0xFFEAEAEA), 8)) << "bar layout, beyond";
        }
        else
        {
            const auto bar = LevelsMeterComponent::getVerticalBarArea (0, view.getWidth(), view.getHeight());
            ASSERT_FALSE (bar.isEmpty());
            const auto top = bar.getBottom() - LevelsMeterComponent::verticalBarPosition (-9.03f) * bar.getHeight();
            const auto x = (int) bar.getCentreX();
            EXPECT_TRUE (coloursMatch (image.getPixelAt (x, (int) top + 4), fill, 8)) << "compact layout, inside";
            EXPECT_TRUE (coloursMatch (image.getPixelAt (x, (int) top - 6), juce::Colour (0xFFEAEAEA), 8)) << "compact layout, above";
        }
    }
}

TEST_F (LevelsMeterTest, LayoutTurnsCompactBelow140Pixels)
{
    processor->peakLeftDb.store (-3.0f);
    processor->peakRightDb.store (-3.0f);

    for (const auto& [height, compact] : { std::pair { 139, true }, std::pair { 140, false } })
    {
        view.setSize (kDefaultCardContentWidth, height);
        tick (60);
        const auto image = paintComponent (view);
        const auto vertical = LevelsMeterComponent::getVerticalBarArea (0, view.getWidth(), height);
        const auto horizontal = LevelsMeterComponent::getBarArea (0, view.getWidth(), height);
        const auto high = juce::Colour (LookAndFeel::accentPink);  // above -6 dBFS
        const auto verticalTop = image.getPixelAt ((int) vertical.getCentreX(), (int) vertical.getY() + 8);
        const auto horizontalEnd = image.getPixelAt ((int) horizontal.getRight() - 16, (int) horizontal.getCentreY());
        EXPECT_EQ ((bool) coloursMatch (verticalTop, high, 8), compact) << height;
        EXPECT_EQ ((bool) coloursMatch (horizontalEnd, high, 8), ! compact) << height;
    }
}
TEST_F (LevelsMeterTest, ColourMapRecoloursBarsAndBackgrounds)
{
    processor->peakLeftDb.store (-30.0f);
    tick (60);
    const auto bar = LevelsMeterComponent::getBarArea (0, view.getWidth(), view.getHeight());
    const auto low = juce::Point<int> ((int) (bar.getX() + 0.3f * bar.getWidth()), (int) bar.getCentreY());
    const auto beyond = juce::Point<int> ((int) (bar.getRight() - 30.0f), (int) bar.getCentreY());

    auto image = paintComponent (view);
    EXPECT_TRUE (coloursMatch (image.getPixelAt (low.x, low.y), LookAndFeel::accentGreen, 4)) << "built-in colours";
    EXPECT_TRUE (coloursMatch (image.getPixelAt (beyond.x, beyond.y), juce::Colour (0xFFEAEAEA), 4));

    view.setDataColourMap (0);
    tick (1);
    image = paintComponent (view);
    EXPECT_TRUE (coloursMatch (image.getPixelAt (low.x, low.y), getDataColourAt (0, 1.52f), 4)) << "map 0";
    EXPECT_TRUE (coloursMatch (image.getPixelAt (beyond.x, beyond.y), LookAndFeel::bgPaper, 4)) << "paper once a map is applied";
}
//==============================================================================
// The true-peak readout through processBlock and the view's tick: 1 kHz at 48 kHz has its crest
// on a sample, and every level change below falls on a zero crossing, so the true peak of each
// part is its amplitude.
struct ReadoutCase
{
    const char* name;
    std::vector<std::pair<double, double>> parts;  // (seconds, dBTP; below -200 silence), in turn
    bool burstsOnly;                                // a 20 ms burst starts every 0.5 s, silence between
    std::vector<std::tuple<double, double, float, float>> expected;  // from, to (s), readout at least, at most
};

TEST_F (LevelsMeterTest, TruePeakReadoutHoldsThreeSecondsThenFollowsTheSignalDown)
{
    const ReadoutCase cases[] = {
        { "bursts at -1 dBTP", { { 6.0, -1.0 } }, true, { { 0.03, 6.0, -1.3f, -0.7f } } },
        { "programme peak, then quieter, then silence",
          { { 2.0, -12.0 }, { 0.2, -3.0 }, { 4.0, -12.0 }, { 4.0, -300.0 } },
          false,
          { { 2.21, 5.2, -3.5f, -2.5f }, { 5.3, 6.2, -12.5f, -11.5f }, { 9.3, 10.2, -90.0f, -90.0f } } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        ProcessorHarness harness (48000.0, 512);
        LevelsMeterComponent meter;
        meter.setSize (kDefaultCardContentWidth, 200);

        std::vector<std::pair<std::int64_t, double>> partEnds;  // end sample, amplitude
        std::int64_t end = 0;

        for (const auto& [seconds, db] : c.parts)
            partEnds.emplace_back (end += (std::int64_t) std::llround (seconds * 48000.0), db < -200.0 ? 0.0 : std::pow (10.0, db / 20.0));

        const auto signal = [&] (int, std::int64_t index)
        {
            const auto part = std::find_if (partEnds.begin(), partEnds.end(), [index] (const auto& p) { return index < p.first; });
            const auto amplitude = part != partEnds.end() ? part->second : 0.0;
            const bool on = ! c.burstsOnly || index % 24000 < 960;
            return on ? (float) (amplitude * std::sin (juce::MathConstants<double>::twoPi * 1000.0 * (double) index / 48000.0)) : 0.0f;
        };

        for (std::int64_t fed = 0; fed < end; fed += samplesPerTick)
        {
            harness.feed (samplesPerTick, signal);
            meter.updateFromProcessor (*harness.processor);
            const auto seconds = (double) (fed + samplesPerTick) / 48000.0;
            const auto text = meter.getReadoutCells (true, false)[4].valueText;
            const auto shown = text == minusInfinity ? -90.0f : text.getFloatValue();

            for (const auto& [from, to, low, high] : c.expected)
            {
                if (seconds >= from && seconds < to)
                {
                    ASSERT_TRUE (shown >= low && shown <= high) << "at " << seconds << " s the readout shows " << text;
                }
            }
        }
    }
}

} // namespace
} // namespace orbantis::test
