// The scales of the figures: round 1-2-5 steps with one number of decimals per scale, and
// group-delay scales taken from the data within the widest range. The figure table reads the
// labels each kind of figure draws, as a reader of the PNG sees them.
#include "audio_doctor/engine/FrequencyAnalysis.h"
#include "audio_doctor/figures/AudioDoctorFigureRenderer.h"
#include "audio_doctor/figures/AxisTicks.h"

#include "FilledFigureRecord.h"
#include "support/TextRecorder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <regex>

namespace orbantis::audio_doctor
{
namespace
{
using R = AudioDoctorFigureRenderer;

// Joins the labels of a scale in the order of its values, so one string comparison covers the
// step, the ends and the decimals. A scale without ticks gives an empty string.
juce::String describeTicks (double lo, double hi, int maxIntervals)
{
    const auto ticks = AxisTicks::within (lo, hi, maxIntervals);
    juce::StringArray labels;

    for (const auto value : ticks.values)
        labels.add (ticks.format (value));

    return labels.joinIntoString (" ");
}

TEST (AxisTicksTest, StepsOfOneTwoOrFiveWithTheDecimalsTheStepNeeds)
{
    struct Case
    {
        double lo, hi;
        // Limits the gaps between ticks and not the ticks themselves: six intervals allow seven
        // labels, as in the row from -30 to 30.
        int maxIntervals;
        const char* labels;
    };

    // From -90 to 0 with six intervals, steps of 10 would need nine, so the step is 20. Ticks are
    // multiples of the step inside the range, hence the first label is -80 and the end at -90 has
    // none. From 0 to 0.034 with four, a step of 0.01 fits three times and gives every label two
    // decimals, zero included.
    const Case cases[] = {
        { -90.0, 0.0, 6, "-80 -60 -40 -20 0" },              // not -90 -72 -54 …
        { -90.0, 20.0, 6, "-80 -60 -40 -20 0 20" },          // a raised spectrum: not 22 dB apart
        { -30.0, 30.0, 6, "-30 -20 -10 0 10 20 30" },        // no "6.0" among whole numbers
        { -2.0, 3.0, 6, "-2 -1 0 1 2 3" },                   // no "-2.0" among integers
        { 0.0, 10.5, 6, "0 2 4 6 8 10" },                    // not 2.1 s apart
        { 0.0, 2.5, 6, "0.0 0.5 1.0 1.5 2.0 2.5" },
        { -0.1, 0.5, 6, "-0.1 0.0 0.1 0.2 0.3 0.4 0.5" },
        { 0.0, 0.034, 4, "0.00 0.01 0.02 0.03" },
        { 0.0, 12.0, 6, "0 2 4 6 8 10 12" },
        { 3.2, 3.9, 4, "3.2 3.4 3.6 3.8" },                  // a zoomed time window
        { 0.0, 1.0, 1, "0 1" },
        { 5.0, 5.0, 6, "" },                                 // no span, no ticks
    };

    for (const auto& c : cases)
        EXPECT_EQ (describeTicks (c.lo, c.hi, c.maxIntervals), c.labels) << c.lo << " … " << c.hi;
}

TEST (AxisTicksTest, TimeScalesRunForwardOrReversed)
{
    // Writes each tick as label@fraction, where the fraction is its place along the axis from 0 to
    // 1, rounded to two decimals.
    const auto describe = [] (const std::vector<TimeScaleTick>& ticks)
    {
        juce::StringArray items;

        for (const auto& tick : ticks)
            items.add (tick.label + "@" + juce::String (tick.fraction, 2));

        return items.joinIntoString (" ");
    };

    // 1 / 2.99 is 0.334 and 2 / 2.99 is 0.669. The tick for 3 s would lie past the end and is left
    // out, however close it is.
    EXPECT_EQ (describe (makeTimeScaleTicks (2.99f, 4)), "0s@0.00 1s@0.33 2s@0.67");
    // Reversed, the labels keep their order and each fraction becomes one minus itself: 1 s moves
    // from 0.33 to 0.67.
    EXPECT_EQ (describe (makeTimeScaleTicks (2.99f, 4, true)), "0s@1.00 1s@0.67 2s@0.33");
    // A length of zero still gives a usable scale, one of 0.001 s, so no fraction comes from a
    // division by zero.
    EXPECT_EQ (describe (makeTimeScaleTicks (0.0f, 4)), "0.0000s@0.00 0.0005s@0.50 0.0010s@1.00");
}

TEST (AxisTicksTest, GroupDelayScalesFollowTheDataWithinTheWidestRange)
{
    struct Case
    {
        const char* what;
        std::vector<PlotPoint> curve;
        // The expected ends of the scale in milliseconds. In every row zero lies between them.
        float lo, hi;
    };

    // The rows check three limits. The span is never below 0.5 ms, even for a flat curve; it never
    // leaves -20 to 80 ms, even for data from -50 to 150; and only finite points within the
    // frequency range count. The 40 ms at 10 Hz, for example, would otherwise stretch a scale that
    // ends at 0.5.
    const Case cases[] = {
        { "an EQ's 0.34 ms", { { 100.0f, 0.0f }, { 1000.0f, 0.34f }, { 5000.0f, 0.02f } }, -0.1f, 0.5f },
        { "a flat curve: at least 0.5 ms", { { 100.0f, 0.0f }, { 10000.0f, 0.0f } }, -0.1f, 0.5f },
        { "noise around zero", { { 100.0f, -0.001f }, { 10000.0f, 0.002f } }, -0.1f, 0.4f },
        { "both sides of zero", { { 30.0f, -1.24f }, { 136.0f, 1.97f } }, -2.0f, 3.0f },
        { "a pre-ring below zero", { { 100.0f, -3.0f }, { 10000.0f, 0.0f } }, -4.0f, 1.0f },
        { "a small dip with noise above zero", { { 30.0f, -0.06f }, { 100.0f, 0.00001f } }, -0.4f, 0.1f },
        { "tens of ms", { { 100.0f, 0.0f }, { 10000.0f, 60.0f } }, -20.0f, 80.0f },
        { "beyond the widest range", { { 100.0f, -50.0f }, { 10000.0f, 150.0f } }, -20.0f, 80.0f },
        { "points outside 20 Hz … 20 kHz do not count", { { 10.0f, 40.0f }, { 100.0f, 0.2f }, { 30000.0f, -9.0f } }, -0.1f, 0.5f },
        { "unmeasurable points do not count", { { 100.0f, std::nanf ("") }, { 200.0f, 0.3f } }, -0.1f, 0.5f },
        { "no data: the widest range", {}, -20.0f, 80.0f },
    };

    for (const auto& c : cases)
    {
        // Every row also passes a null curve beside the real one, which must be passed over like a
        // source that is not there.
        const auto scale = fitGroupDelayScale ({ &c.curve, nullptr }, 20.0f, 20000.0f);
        EXPECT_NEAR (scale.getStart(), c.lo, 1.0e-4f) << c.what;
        EXPECT_NEAR (scale.getEnd(), c.hi, 1.0e-4f) << c.what;
    }
}

//==============================================================================
// The labels of a rendered figure: the value scales' labels top to bottom (numbers that stand
// right-aligned in a column left of a plot) and the time labels ("1.5s") left to right, each
// plot after the one above it.
struct ScaleLabels
{
    juce::String values, times;
};

// Works on pointers into the given texts, which stay unchanged throughout, and copies only the
// strings it returns.
ScaleLabels readScaleLabels (const std::vector<test::DrawnText>& texts)
{
    // The two patterns exclude each other, since a time must end in s. Text such as "20 Hz" or
    // "dB" matches neither and is ignored.
    static const std::regex number ("^-?[0-9]+(\\.[0-9]+)?$"), seconds ("^[0-9]+(\\.[0-9]+)?s$");
    // A number moves on to values only when at least two numbers, itself included, end within 1.5
    // pixels of the same right edge.
    std::vector<const test::DrawnText*> numbers, values, times;

    for (const auto& text : texts)
    {
        const auto raw = text.text.toStdString();

        if (std::regex_match (raw, number))
            numbers.push_back (&text);
        else if (std::regex_match (raw, seconds))
            times.push_back (&text);
    }

    // A value scale's labels end at one right edge; a lone number (a frequency label) does not.
    for (const auto* text : numbers)
        if (std::count_if (numbers.begin(), numbers.end(), [text] (const auto* other)
                           { return std::abs (other->box.getRight() - text->box.getRight()) < 1.5f; }) >= 2)
            values.push_back (text);

    // Centres are rounded to rows 30 pixels high, so labels at 600 and 606 share row 20 and are
    // ordered by x. Comparing rounded rows also gives std::sort the consistent ordering it
    // requires, which a plain "nearly the same height" test would not.
    const auto byRows = [] (const test::DrawnText* a, const test::DrawnText* b)
    {
        const auto rowA = std::round (a->box.getCentreY() / 30.0f), rowB = std::round (b->box.getCentreY() / 30.0f);
        return rowA != rowB ? rowA < rowB : a->box.getX() < b->box.getX();
    };
    // Height alone is enough here, because the labels of one value scale stand below each other
    // and a lower plot's scale follows the upper one's.
    std::sort (values.begin(), values.end(), [] (auto* a, auto* b) { return a->box.getY() < b->box.getY(); });
    std::sort (times.begin(), times.end(), byRows);

    ScaleLabels labels;
    juce::StringArray v, t;

    for (const auto* text : values)
        v.add (text->text);

    for (const auto* text : times)
        t.add (text->text);

    return { v.joinIntoString (" "), t.joinIntoString (" ") };
}

// Builds straight falling curves with known ends, so the labels expected of a figure follow from
// the length, the spectrum's peak and the group delay passed in.
Asset makeCurveAsset (float seconds, float spectrumPeakDb, std::vector<PlotPoint> groupDelay)
{
    Asset asset;
    asset.name = "curves";
    asset.sampleRate = 48000.0;
    asset.analysisSummary.sampleRate = 48000.0;
    asset.analysisSummary.channels = 2;
    asset.analysisSummary.durationSeconds = seconds;

    // Runs to 100 inclusive, so the curves have points at both 0 and the full length, and the time
    // scale reaches its end.
    for (int i = 0; i <= 100; ++i)
    {
        const auto t = seconds * (float) i / 100.0f;
        // Falls from -12 to -42 dB, while the RMS curve goes from -18 to -38 and the decay from 0
        // to -60.
        asset.envelope.push_back ({ t, -12.0f - 0.3f * (float) i });
        asset.dynamicsRms.push_back ({ t, -18.0f - 0.2f * (float) i });
        asset.energyDecay.push_back ({ t, -0.6f * (float) i });
        // Frequencies are spaced evenly on a logarithmic axis: 20 Hz at i = 0, about 632 Hz at 50
        // and 20 kHz at 100. The level is highest at 20 Hz and ends 50 dB lower.
        asset.spectrum.push_back ({ 20.0f * std::pow (1000.0f, (float) i / 100.0f), spectrumPeakDb - 0.5f * (float) i });
    }

    asset.groupDelay = std::move (groupDelay);
    return asset;
}

TEST (AxisTicksTest, EachFigureKindLabelsItsScalesInRoundSteps)
{
    struct Case
    {
        const char* what;
        FigureKind kind;
        float seconds, spectrumPeakDb;
        std::vector<PlotPoint> groupDelay;
        const char* values;
        const char* times;
    };

    // The same peak of 0.34 ms as in the scale test above, so the labels here run from -0.1 to 0.5
    // as well.
    const std::vector<PlotPoint> eq { { 100.0f, 0.0f }, { 1000.0f, 0.34f }, { 8000.0f, 0.05f } };
    const std::vector<PlotPoint> latency { { 100.0f, 0.0f }, { 1000.0f, 60.0f } };

    // For a figure with two plots, values and times list the upper plot's labels first and then
    // the lower one's. Values run downwards from the top of the scale, so the highest number comes
    // first.
    const std::vector<Case> cases {
        { "spectrum", spectrumOverlayFigure, 2.0f, -6.0f, {}, "0 -20 -40 -60 -80", "" },
        { "spectrum raised over a +15 dB peak", spectrumOverlayFigure, 2.0f, 15.0f, {}, "20 0 -20 -40 -60 -80", "" },
        { "harmonic fusion", harmonicFusionFigure, 2.0f, -6.0f, {}, "0 -20 -40 -60 -80", "" },
        { "envelope over 10.5 s", transientEnvelopeFigure, 10.5f, -6.0f, {}, "0 -20 -40 -60 -80", "0s 2s 4s 6s 8s 10s" },
        { "dynamics over 2.5 s", dynamicsResponseFigure, 2.5f, -6.0f, {}, "0 -20 -40 -60 -80",
          "0.0s 0.5s 1.0s 1.5s 2.0s 2.5s" },
        { "an EQ's group delay", groupDelayFigure, 2.0f, -6.0f, eq, "0.5 0.4 0.3 0.2 0.1 0.0 -0.1", "" },
        { "a plug-in's 60 ms", groupDelayFigure, 2.0f, -6.0f, latency, "80 60 40 20 0 -20", "" },
        { "group delay combo", groupDelayComboFigure, 2.5f, -6.0f, eq, "0 -20 -40 -60 -80 0.5 0.4 0.3 0.2 0.1 0.0 -0.1",
          "0.0s 0.5s 1.0s 1.5s 2.0s 2.5s" },
        { "reverb / space", reverbSpaceFigure, 1.2f, -6.0f, {}, "0 -20 -40 -60 -80", "0.0s 0.2s 0.4s 0.6s 0.8s 1.0s 1.2s" },
        { "dynamics and its delta", dynamicsApparentDuckingFigure, 10.5f, -6.0f, {}, "0 -20 -40 -60 -80 20 0 -20",
          "0s 2s 4s 6s 8s 10s 0s 2s 4s 6s 8s 10s" },
    };

    for (const auto& c : cases)
    {
        // The dry asset has no group delay, which leaves the wet one alone to set that scale; all
        // their other curves are equal.
        const auto dry = makeCurveAsset (c.seconds, c.spectrumPeakDb, {});
        const auto wet = makeCurveAsset (c.seconds, c.spectrumPeakDb, c.groupDelay);
        // Holds plain pointers to the two assets, which therefore have to live until the painting
        // below is done.
        FigureData data;
        data.kind = c.kind;
        data.dry = &dry;
        data.wetA = &wet;

        // Paints through a graphics context that records the texts with their boxes, so labels are
        // compared as strings and not as pixels. The figure's size counts, since the number of
        // intervals may follow from the room there is.
        const auto painted = test::drawRecordingTexts (1800, 900, [&data] (juce::Graphics& g)
                                                       { R::paintFigure (g, data, true, 1800, 900, false, false); });
        const auto labels = readScaleLabels (painted.texts);
        EXPECT_EQ (labels.values, c.values) << c.what;
        EXPECT_EQ (labels.times, c.times) << c.what;
    }
}

TEST (AxisTicksTest, SpectrumAndSpectrogramScalesSayWhatTheyMeasure)
{
    // A spectrum's values are on its own scale (a full-scale sine near +48 where the smoothing
    // leaves a tone's peak whole); a spectrogram's colours span 80 dB below its loudest bin, over
    // a time axis in seconds.
    const auto spectrumAxis = juce::String::fromUTF8 ("dB (0 dBFS sine at 100 Hz \xe2\x89\x88 +48)");
    EXPECT_EQ (R::getSpectrumLevelAxisLabel(), spectrumAxis);

    // What the label says holds: three seconds of a full-scale 100 Hz sine at 48 kHz and at
    // 44.1 kHz peak at +48 (a 1 kHz one at +43.5 would not).
    for (const auto rate : { 48000.0, 44100.0 })
    {
        // The same three seconds at either rate: 144000 samples at 48 kHz and 132300 at 44.1 kHz.
        juce::AudioBuffer<float> sine (1, (int) (3.0 * rate));

        for (int i = 0; i < sine.getNumSamples(); ++i)
            sine.setSample (0, i, (float) std::sin (juce::MathConstants<double>::twoPi * 100.0 * (double) i / rate));

        const auto spectrum = computeAverageSpectrum (sine, rate, 14);
        // On an empty spectrum max_element returns the end, which must not be dereferenced, so the
        // test stops here.
        ASSERT_FALSE (spectrum.empty());
        const auto peak = std::max_element (spectrum.begin(), spectrum.end(), [] (const PlotPoint& a, const PlotPoint& b) { return a.y < b.y; });
        // Half a dB is narrow enough to tell the promised +48 from the +43.5 of a 1 kHz tone.
        EXPECT_NEAR (peak->y, 48.0, 0.5) << rate;
        // The highest point also has to lie at the tone itself, so a large value elsewhere in the
        // spectrum cannot pass for it.
        EXPECT_NEAR (peak->x, 100.0, 2.0) << rate;
    }
    // The literal is split because a hex escape takes in every hex digit that follows: joined, the
    // 80 would be read as part of the last escape.
    const auto quietEnd = juce::String::fromUTF8 ("\xe2\x88\x92" "80 dB");
    static const std::regex seconds ("^[0-9]+(\\.[0-9]+)?s$");

    const struct
    {
        FigureKind kind;
        // One of the two is true in each row, so every kind is checked both for the labels it
        // needs and for the absence of the other group's.
        bool spectrum, spectrogram;
    } cases[] = { { spectrumOverlayFigure, true, false }, { harmonicFusionFigure, true, false },
                  { layeringSpectrumFigure, true, false }, { spectrogramAbcFigure, false, true },
                  // Short tracks under a plot of their own: the tracks' time axis and key too.
                  { cstSpectrogramFigure, false, true }, { reverbSpaceComboFigure, false, true } };

    for (const auto& c : cases)
    {
        for (const bool dark : { true, false })
        {
            SCOPED_TRACE (juce::String ((int) c.kind) + (dark ? " dark" : " light"));
            const auto data = test::makeFilledFigureData (c.kind);
            const auto painted = test::drawRecordingTexts (1800, 900, [&data, dark] (juce::Graphics& g)
                                                           { R::paintFigure (g, data, dark, 1800, 900, false, false); });
            // Looks for a text that equals the given one as a whole and is not marked hidden, so a
            // longer label containing "dB" does not count as a bare "dB".
            const auto drew = [&painted] (const juce::String& text)
            {
                return std::any_of (painted.texts.begin(), painted.texts.end(),
                                    [&text] (const test::DrawnText& t) { return ! t.hidden && t.text == text; });
            };

            EXPECT_EQ (drew (spectrumAxis), c.spectrum);
            EXPECT_FALSE (drew ("dB")) << "a level axis without its reference";
            // Together the three texts make up a spectrogram's key and time axis: a spectrogram
            // kind must draw all of them, and for the other kinds the result is false as soon as
            // one is absent.
            EXPECT_EQ (drew ("seconds") && drew (quietEnd) && drew ("0 dB (loudest bin)"), c.spectrogram);

            if (c.spectrogram)
            {
                const auto times = std::count_if (painted.texts.begin(), painted.texts.end(), [] (const test::DrawnText& t)
                                                  { return ! t.hidden && std::regex_match (t.text.toStdString(), seconds); });
                EXPECT_GE (times, 3) << "time ticks under the spectrogram";
            }
        }
    }
}

TEST (AxisTicksTest, APlotAboveSpectrogramTracksSharesTheirTimeScale)
{
    // The upper plot's time labels and the tracks' time labels below it: a time stands at the
    // same x in both (the ends aside, whose labels the tracks' strip keeps inside its edges).
    static const std::regex seconds ("^[0-9]+(\\.[0-9]+)?s$");

    for (const auto kind : { cstSpectrogramFigure, reverbSpaceComboFigure })
    {
        SCOPED_TRACE ((int) kind);
        const auto data = test::makeFilledFigureData (kind);
        const auto painted = test::drawRecordingTexts (1800, 900, [&data] (juce::Graphics& g)
                                                       { R::paintFigure (g, data, true, 1800, 900, false, false); });
        // The key is the number in the label, so "1s" and "1.0s" meet under the same time. The map
        // keeps the times sorted, which lets the loop below leave out the first and the last.
        std::map<float, std::vector<float>> centresByTime;

        for (const auto& t : painted.texts)
            if (! t.hidden && std::regex_match (t.text.toStdString(), seconds))
                centresByTime[t.text.dropLastCharacters (1).getFloatValue()].push_back (t.box.getCentreX());

        // Needed before the loop: with three times at least one is left between the ends, and
        // stepping into an empty map would be undefined.
        ASSERT_GE (centresByTime.size(), 3u);
        int shared = 0;

        for (auto time = std::next (centresByTime.begin()); time != std::prev (centresByTime.end()); ++time)
        {
            // A time labelled only once has nothing to be compared with, as when one axis uses
            // finer steps than the other.
            if (time->second.size() < 2)
                continue;

            // One label from the plot and one from the tracks. It is asserted because the next
            // line reads exactly these two.
            ASSERT_EQ (time->second.size(), 2u) << time->first;
            EXPECT_NEAR (time->second[0], time->second[1], 2.0f) << time->first << " s";
            ++shared;
        }

        // Without this count the test would pass even if the two axes had no time in common, since
        // the loop would skip every entry.
        EXPECT_GE (shared, 2) << "the plot and the tracks label the same times";
    }
}
} // namespace
} // namespace orbantis::audio_doctor
