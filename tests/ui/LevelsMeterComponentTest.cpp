// The LEVELS view: its ballistics and target, and what its bars and readouts show of a
// processor fed through processBlock, however often it is ticked.
#include "LevelMeterTestSupport.h"
#include "UiTestSupport.h"
#include "app/core/ProcessorHarness.h"

#include "ui/DataColourMaps.h"
#include "ui/LevelsMeterComponent.h"
#include "ui/MeterModule.h"

#include <array>
#include <random>

namespace orbantis::test
{
namespace
{
using LookAndFeel = OrbantisLookAndFeel;

constexpr int samplesPerTick = 768;  // 16 ms at 48 kHz
const juce::String minusInfinity = juce::CharPointer_UTF8 ("\xe2\x80\x93\xe2\x88\x9e");  // "–∞"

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

    // Ticks 16 ms apart on the view's clock.
    void tick (int count)
    {
        for (int i = 0; i < count; ++i)
        {
            clockMilliseconds += 16.0;
            view.updateFromProcessor (*processor);
        }
    }

    std::unique_ptr<ORBANTISAudioProcessor> processor = makePreparedProcessor();
    LevelsMeterComponent view;
    double clockMilliseconds = 0.0;  // the view's clock: moves only with tick() or a test
};

// The processor holds each true peak over 3 s of audio; the readout shows that value as it is,
// without a latch of its own that would keep a value the window has lost.
TEST_F (LevelsMeterTest, ReadoutShowsTheHeldTruePeak)
{
    const struct { float held; float shown; } steps[] = {
        { -20.0f, -20.0f },
        { -30.0f, -30.0f },
        { -30.2f, -30.2f },  // a small fall shows too
        { -29.9f, -29.9f },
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

    // Held from 3216 ms on; the clock now reads 4364 ms, 148 ms past the hold.
    clockMilliseconds += 1100.0;
    tick (2);
    EXPECT_FLOAT_EQ (view.getHoldLevel (0), -10.0f - 148.0f * 0.5f / 16.0f) << "then 0.5 dB per 16 ms";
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
            clockMilliseconds += 16.0;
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

//==============================================================================
// The readouts' numbers, -90 for "–∞".
std::array<float, 6> readoutNumbers (const LevelsMeterComponent& meter)
{
    std::array<float, 6> numbers {};
    const auto cells = meter.getReadoutCells (true, false);

    for (size_t i = 0; i < cells.size(); ++i)
        numbers[i] = cells[i].valueText == minusInfinity ? -90.0f : cells[i].valueText.getFloatValue();

    return numbers;
}

// A sine that starts at -18 dBFS and steps down to -28 dBFS at 8 s, as the editor shows it with a
// tick every 16 ms and with a slow, irregular one (30 to 400 ms apart, as on a busy machine), each
// view on a clock that reads the audio time. Wherever the slow view ticks it shows what the
// steady one shows then; once the windows have taken in a level, both show it.
TEST (LevelsMeterReadouts, ShowTheSameValuesAtTheSameAudioTimesHoweverOftenTheyTick)
{
    ProcessorHarness harness (48000.0, 256);
    const auto tone = [] (int, std::int64_t index)
    {
        const double amplitude = std::pow (10.0, (index < 8 * 48000 ? -18.0 : -28.0) / 20.0);
        return (float) (amplitude * std::sin (juce::MathConstants<double>::twoPi * 997.0 * (double) index / 48000.0));
    };

    double audioMilliseconds = 0.0;
    LevelsMeterComponent steady, slow;

    for (auto* meter : { &steady, &slow })
    {
        meter->setSize (kDefaultCardContentWidth, 200);
        meter->clock = [&audioMilliseconds] { return audioMilliseconds; };
    }

    std::mt19937 random (71);
    double nextSlowTick = 0.0;
    int slowTicks = 0;

    for (int tick = 1; tick <= 1000; ++tick)  // 16 s
    {
        harness.feed (samplesPerTick, tone);
        audioMilliseconds = tick * 16.0;
        steady.updateFromProcessor (*harness.processor);

        if (audioMilliseconds < nextSlowTick)
            continue;

        slow.updateFromProcessor (*harness.processor);
        nextSlowTick = audioMilliseconds + std::uniform_int_distribution<int> (2, 25) (random) * 16.0;
        ++slowTicks;

        // While a level change passes through a window, the slow view has seen fewer of the
        // values on the way; once it has passed, the two agree to the last digit (the integrated
        // loudness and the range still drift, and the slow view saw their drift less often).
        const auto seconds = audioMilliseconds / 1000.0;

        if ((seconds > 4.0 && seconds < 8.0) || seconds > 12.5)
        {
            const auto shown = readoutNumbers (steady);
            const auto slowShown = readoutNumbers (slow);

            for (size_t i = 0; i < shown.size(); ++i)
                EXPECT_NEAR (slowShown[i], shown[i], 0.15f) << "readout " << i << " at " << seconds << " s";

            const float level = seconds < 8.0 ? -18.0f : -28.0f;  // a stereo sine reads its peak level in LUFS
            EXPECT_NEAR (slowShown[0], level, 0.05f) << "momentary at " << seconds << " s";
            EXPECT_NEAR (slowShown[1], level, 0.05f) << "short-term at " << seconds << " s";
        }
    }

    EXPECT_GT (slowTicks, 60);
    EXPECT_LT (slowTicks, 200);
}

// A steady sine at -18 dBFS: from the moment the true peak of its abrupt start has left the 3 s
// window, the readout shows the sine's own true peak, as a file measurement reads it (-18.0).
TEST (LevelsMeterReadouts, SteadySineReadsItsTruePeak)
{
    for (const double frequencyHz : { 1000.0, 997.0 })
    {
        ProcessorHarness harness (48000.0, 512);
        LevelsMeterComponent meter;
        meter.setSize (kDefaultCardContentWidth, 200);
        double audioMilliseconds = 0.0;
        meter.clock = [&audioMilliseconds] { return audioMilliseconds; };
        const auto sine = harness.sine (frequencyHz, -18.0);

        for (int tick = 1; tick <= 1250; ++tick)  // 20 s
        {
            harness.feed (samplesPerTick, sine);
            audioMilliseconds = tick * 16.0;
            meter.updateFromProcessor (*harness.processor);
            const auto shown = readoutNumbers (meter);

            if (audioMilliseconds > 3200.0)
            {
                ASSERT_NEAR (shown[4], -18.0f, 0.05f) << frequencyHz << " Hz at " << audioMilliseconds << " ms";
                ASSERT_NEAR (shown[5], -18.0f, 0.05f) << frequencyHz << " Hz at " << audioMilliseconds << " ms";
            }
        }
    }
}
} // namespace
} // namespace orbantis::test
