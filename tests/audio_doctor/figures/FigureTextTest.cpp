// The texts of the figures: numbers, tick labels, metric lines, band rows, plug-in captions
// and the panel heights, from the examples and edge cases of the figure descriptions.
#include "audio_doctor/figures/AudioDoctorFigureRenderer.h"
#include "audio_doctor/figures/FigureScale.h"
#include "audio_doctor/figures/FigureText.h"

#include <gtest/gtest.h>

namespace orbantis::audio_doctor
{
namespace
{
using R = AudioDoctorFigureRenderer;

// formatFixed keeps the requested decimals, while formatPlain drops trailing zeros and keeps six
// significant digits, so 1234567 turns to exponent form and 0.1234567 ends at 0.123457.
TEST (FigureTextTest, NumbersAreFixedOrPlain)
{
    EXPECT_EQ (formatFixed (1.5, 2), "1.50");
    EXPECT_EQ (formatFixed (-0.256, 2), "-0.26");
    EXPECT_EQ (formatFixed (-120.0, 1), "-120.0");
    // A negative zero must print without its sign, or a level of nothing would read "-0.0".
    EXPECT_EQ (formatFixed (-0.0, 1), "0.0");
    // 2.5 is an exact tie in binary and goes to the even neighbour, so the text is "2" and not
    // "3".
    EXPECT_EQ (formatFixed (2.5, 0), "2");
    EXPECT_EQ (formatPlain (48000.0), "48000");
    EXPECT_EQ (formatPlain (187.5), "187.5");
    EXPECT_EQ (formatPlain (44100.0), "44100");
    EXPECT_EQ (formatPlain (1234567.0), "1.23457e+06");
    EXPECT_EQ (formatPlain (0.1234567), "0.123457");
    EXPECT_EQ (formatPlain (-18.0), "-18");
}

// Value and time scales: AxisTicksTest.
TEST (FigureTextTest, FrequencyTickLabels)
{
    // Below 1 kHz the fraction is cut, not rounded: 999.9 gives "999", never "1000" beside a "1k"
    // tick. From 1 kHz on one decimal is kept and a zero decimal dropped, so 1040 Hz is 1.04, then
    // 1.0, then "1k".
    const std::pair<float, const char*> frequencies[] = { { 20.0f, "20" },    { 500.0f, "500" },   { 999.9f, "999" },
                                                          { 1000.0f, "1k" },  { 1500.0f, "1.5k" }, { 2000.0f, "2k" },
                                                          { 10000.0f, "10k" }, { 20000.0f, "20k" }, { 1040.0f, "1k" } };

    for (const auto& [hz, text] : frequencies)
        EXPECT_EQ (R::formatFrequencyTick (hz), text) << hz;
}

TEST (FigureTextTest, FeatureFrequencies)
{
    // The unit and the number of decimals are chosen from the frequency before rounding. 9999 Hz
    // is still under 10 kHz and gets two decimals, which round 9.999 up to "10.00 kHz"; 10000 Hz
    // itself gets one decimal, "10.0 kHz".
    const std::pair<float, const char*> cases[] = { { 440.0f, "440 Hz" },       { 187.5f, "187.5 Hz" },
                                                    { 999.9f, "999.9 Hz" },     { 1000.0f, "1.00 kHz" },
                                                    { 2500.0f, "2.50 kHz" },    { 9999.0f, "10.00 kHz" },
                                                    { 10000.0f, "10.0 kHz" },   { 12000.0f, "12.0 kHz" } };

    for (const auto& [hz, text] : cases)
        EXPECT_EQ (R::formatFeatureFrequency (hz), text) << hz;
}

// A text too wide for its area keeps the floor and its face: it is broken at its " | " parts
// (a part at its spaces) onto the lines the area holds, and leaves out its last parts only where
// even those are too few; a figure drawn smaller than its layout keeps the floor in pixels.
TEST (FigureTextTest, TextsTooWideBreakOntoLinesAtTheFloor)
{
    const juce::String metrics = "GD avg 6.00 ms | abs avg 6.00 ms | peak 15.0 ms at 5.00 kHz | span 14.0 ms";
    const auto widthAt = [] (const juce::String& text, float height) { return makeFigureFont (height, false).getStringWidthFloat (text); };
    // The areas below are multiples of this width, the whole text on one line at the smallest
    // allowed height, so the cases do not depend on the exact metrics of the installed font.
    const auto oneLine = widthAt (metrics, kMinimumFigureTextHeight);

    // Every case asks for a height of 19. With a floor of 8, three times the floor width leaves
    // room for the full 19 (19 / 8 is about 2.4). At 1.5 times, one line can be about 12 high:
    // better than two lines in a 20-high area (10 each), worse than two in a 30-high one (up to 15
    // each). A height of 20 holds two lines of 8 but not three, so the narrowest case loses parts.
    const struct
    {
        const char* name;
        juce::String text;
        juce::Rectangle<float> area;
        int lines;
        bool complete;
    } cases[] = {
        { "fits at its height", metrics, { 0.0f, 0.0f, oneLine * 3.0f, 30.0f }, 1, true },
        { "fits made smaller, larger than on two lines", metrics, { 0.0f, 0.0f, oneLine * 1.5f, 20.0f }, 1, true },
        { "larger on two lines than made smaller", metrics, { 0.0f, 0.0f, oneLine * 1.5f, 30.0f }, 2, true },
        { "on lines, as large as the area lets them", metrics, { 0.0f, 0.0f, oneLine * 0.6f, 36.0f }, 3, true },
        { "the lines the area holds, the last parts left out", metrics, { 0.0f, 0.0f, oneLine * 0.3f, 20.0f }, 2, false },
        { "one part broken at its spaces", "Values are overlap proxies, not measured thresholds.",
          { 0.0f, 0.0f, widthAt ("Values are overlap proxies,", 8.0f) + 1.0f, 30.0f }, 3, true },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto laidOut = layOutFigureText (c.text, c.area, 19.0f, false);
        EXPECT_EQ (laidOut.lines.size(), c.lines) << laidOut.lines.joinIntoString ("\n");
        EXPECT_EQ (laidOut.complete, c.complete);
        EXPECT_GE (laidOut.fontHeight, kMinimumFigureTextHeight);
        // The stacked lines must stay inside the area's height. The 19 would matter only for an
        // area lower than the requested height; here every area is at least 20 high.
        EXPECT_LE (laidOut.fontHeight * (float) laidOut.lines.size(), juce::jmax (c.area.getHeight(), 19.0f));

        for (const auto& line : laidOut.lines)
        {
            // Measured again with the height that the layout chose, so a line that was broken for
            // another height would show up here.
            EXPECT_LE (widthAt (line, laidOut.fontHeight), c.area.getWidth()) << line;
            // The separator at a break is dropped, so no line may begin or end with a bar.
            EXPECT_FALSE (line.startsWith ("|") || line.endsWith ("|")) << line;
        }

        // figureTextFits takes the same arguments and has to agree with the complete flag of the
        // layout; a caller asking only whether a text fits must not get a different answer from
        // the one that draws it.
        EXPECT_EQ (figureTextFits (c.text, c.area, 19.0f, false), c.complete);
    }

    // Drawn at half size, a 12-unit text is made 16 units high: 8 pixels.
    juce::Image image (juce::Image::ARGB, 100, 100, true);
    juce::Graphics g (image);
    // This has to be a named object: the floor is read while the scale is in force, and a
    // temporary would end with its own statement. At scale 0.5 the floor doubles in layout units,
    // so that it stays the same in pixels.
    const ScopedFigureTransform half (g, juce::AffineTransform::scale (0.5f));
    EXPECT_FLOAT_EQ (getFigureTextFloor(), 2.0f * kMinimumFigureTextHeight);
    // The width of 100 is ample for this short text, so only the floor changes the height: the
    // requested 12 is raised to 16.
    EXPECT_FLOAT_EQ (makeFittingFigureFont ("0.5s", 100.0f, 12.0f, false).getHeight(), 2.0f * kMinimumFigureTextHeight);
}

//==============================================================================
Asset makeMeasuredAsset()
{
    Asset asset;
    asset.analysisSummary.sampleRate = 48000.0;
    asset.analysisSummary.channels = 2;
    asset.analysisSummary.durationSeconds = 3.0;
    asset.analysisSummary.peakDb = -0.3f;
    asset.analysisSummary.rmsDb = -18.2f;
    asset.analysisSummary.crestDb = 17.9f;
    return asset;
}

TEST (FigureTextTest, MetricTitleLines)
{
    // The last argument switches the channel count on or off; the other parts and their order stay
    // the same.
    const auto asset = makeMeasuredAsset();
    EXPECT_EQ (R::makeMetricTitleLine (asset, "Wet A", true),
               "Wet A | 48000 Hz | 2 ch | 3.00 s | peak -0.3 dB | rms -18.2 dB | crest 17.9 dB");
    EXPECT_EQ (R::makeMetricTitleLine (asset, "Wet A", false),
               "Wet A | 48000 Hz | 3.00 s | peak -0.3 dB | rms -18.2 dB | crest 17.9 dB");
}

TEST (FigureTextTest, GroupDelayLines)
{
    auto wet = makeMeasuredAsset();
    wet.spectrum = { { 20.0f, 0.0f }, { 20000.0f, 0.0f } };
    // One point falls in each band, so the L/M/H values are the points themselves. The mean is (1
    // + 2 + 15) / 3 = 6 ms and the span 15 - 1 = 14 ms. The flat 0 dB spectrum lets all three
    // through the gate.
    wet.groupDelay = { { 100.0f, 1.0f }, { 1000.0f, 2.0f }, { 5000.0f, 15.0f } };

    // The label decides here, in upper or lower case: a dry label gives the reference text even
    // though this asset carries a group-delay curve.
    EXPECT_EQ (R::makeAssetDetailLine (&wet, "DRY A", MetricsKind::GroupDelay, nullptr), "GD reference 0.00 ms");
    EXPECT_EQ (R::makeAssetDetailLine (&wet, "dry", MetricsKind::GroupDelay, nullptr), "GD reference 0.00 ms");
    EXPECT_EQ (R::makeAssetDetailLine (&wet, "Wet A", MetricsKind::GroupDelay, nullptr),
               "GD avg 6.00 ms | abs avg 6.00 ms | peak 15.0 ms at 5.00 kHz | reliable 100 Hz-5.00 kHz"
               " | L/M/H 1.00 ms / 2.00 ms / 15.0 ms | span 14.0 ms");
    EXPECT_EQ (R::makeAssetDetailLine (&wet, "Wet A", MetricsKind::None, nullptr), "");

    // No point reaches 45 dB below the spectrum's peak.
    wet.spectrum = { { 20.0f, 0.0f }, { 50.0f, 0.0f }, { 60.0f, -80.0f }, { 20000.0f, -80.0f } };
    EXPECT_EQ (R::makeAssetDetailLine (&wet, "Wet A", MetricsKind::GroupDelay, nullptr),
               "GD metrics unavailable: selected band is below the spectrum reliability gate");

    // A source that cannot carry a group delay (a single tone) says so instead of reading zeros.
    wet.groupDelay.clear();
    wet.groupDelayUnmeasurable = true;
    EXPECT_EQ (R::makeAssetDetailLine (&wet, "Wet A", MetricsKind::GroupDelay, nullptr), "GD not measurable with this source");
    // The dry label is still answered first, ahead of the unmeasurable flag.
    EXPECT_EQ (R::makeAssetDetailLine (&wet, "DRY A", MetricsKind::GroupDelay, nullptr), "GD reference 0.00 ms");
}

TEST (FigureTextTest, DynamicsLines)
{
    auto dry = makeMeasuredAsset();
    dry.dynamics.valid = true;
    dry.dynamics.rmsP10Db = -30.1f;
    dry.dynamics.rmsP50Db = -21.4f;
    dry.dynamics.rmsP90Db = -15.0f;
    dry.dynamics.rmsRangeDb = 15.1f;
    dry.dynamics.transientToSustainDb = 6.2f;
    dry.dynamicsRms = { { 0.0f, -20.0f }, { 1.0f, -20.0f }, { 2.0f, -20.0f } };
    const juce::String base = "RMS P10/P50/P90 -30.1 / -21.4 / -15.0 dB | range 15.1 dB | transient/sustain 6.2 dB";

    // The dry compared with itself prints only its own statistics, without the attenuation part.
    EXPECT_EQ (R::makeAssetDetailLine (&dry, "Dry", MetricsKind::Dynamics, &dry), base);

    // The copy keeps the dry's percentiles, so the first half of the line stays equal to base and
    // only the comparison after it changes from case to case.
    auto wet = dry;
    EXPECT_EQ (R::makeAssetDetailLine (&wet, "Wet A", MetricsKind::Dynamics, nullptr), base) << "no reference";

    // Attenuation and lift are each clamped at zero, and the mean keeps its sign. A wet 1.04 dB
    // louder has no attenuation, so its maximum stays 0.0 at 0.00 s while the lift is 1.0; 1.04 dB
    // quieter is the mirror image. Only a positive mean gets a plus sign: a zero delta reads
    // "0.0".
    const std::pair<float, const char*> cases[] = {
        { 1.04f, " | apparent attenuation max 0.0 dB at 0.00 s | mean delta +1.0 dB | max lift 1.0 dB" },
        { -1.04f, " | apparent attenuation max 1.0 dB at 0.00 s | mean delta -1.0 dB | max lift 0.0 dB" },
        { 0.0f, " | apparent attenuation max 0.0 dB at 0.00 s | mean delta 0.0 dB | max lift 0.0 dB" },
    };

    for (const auto& [delta, suffix] : cases)
    {
        for (auto& point : wet.dynamicsRms)
            point.y = -20.0f + delta;

        EXPECT_EQ (R::makeAssetDetailLine (&wet, "Wet A", MetricsKind::Dynamics, &dry), base + suffix) << delta;
    }

    // The largest attenuation keeps the time of the first point that reached it.
    wet.dynamicsRms = { { 0.0f, -21.0f }, { 1.25f, -26.4f }, { 2.0f, -26.4f } };
    EXPECT_TRUE (R::makeAssetDetailLine (&wet, "Wet A", MetricsKind::Dynamics, &dry)
                     .contains ("apparent attenuation max 6.4 dB at 1.25 s"));

    // A wet with a bulk delay is compared through its curve lined up with the dry's, and says so;
    // against another wet, what counts is the difference of their delays.
    wet.bulkDelaySamples = 480;
    // The plain curve still holds the 6.4 dB dips from above. A maximum of 0.0 dB therefore shows
    // that the aligned curve was the one compared. 480 samples at 48000 Hz are the 10.0 ms in the
    // text.
    wet.alignedDynamicsRms = dry.dynamicsRms;
    EXPECT_EQ (R::makeAssetDetailLine (&wet, "Wet A", MetricsKind::Dynamics, &dry),
               base + " | apparent attenuation (aligned for a 10.0 ms delay) max 0.0 dB at 0.00 s | mean delta 0.0 dB"
                      " | max lift 0.0 dB");

    auto earlierWet = wet;
    // 480 - 528 = -48 samples, or -1.00 ms at 48000 Hz. Both wets hold the same aligned curve,
    // hence an attenuation of 0.0 dB.
    earlierWet.bulkDelaySamples = 528;
    EXPECT_TRUE (R::makeAssetDetailLine (&wet, "Wet A", MetricsKind::Dynamics, &earlierWet)
                     .contains ("apparent attenuation (aligned for a -1.00 ms delay) max 0.0 dB"));

    // Without valid dynamics the line is empty, even though the curves and a reference are still
    // there.
    wet.dynamics.valid = false;
    EXPECT_EQ (R::makeAssetDetailLine (&wet, "Wet A", MetricsKind::Dynamics, &dry), "");
}

TEST (FigureTextTest, ReverbLines)
{
    auto asset = makeMeasuredAsset();
    EXPECT_EQ (R::makeReverbDetailLine (asset), "") << "not valid";

    // A reference into the asset, so each change below is seen by the next call without assigning
    // it back.
    auto& r = asset.reverbSpace;
    r.valid = true;
    r.tailEndSeconds = 1.84f;
    r.rt20Seconds = 0.62f;
    // Zero stands for a decay that could not be measured and prints as "n/a". With no RT30 the
    // estimate is credited to RT20, and 1.86 s is three times 0.62 s.
    r.rt30Seconds = 0.0f;
    r.rt60Seconds = 1.86f;
    r.drrDb = 4.1f;
    r.earlyLateDb = 2.3f;
    r.stereoCorrelation = 0.87f;
    r.sideToMidDb = -9.5f;
    EXPECT_EQ (R::makeReverbDetailLine (asset), "EDC tail 1.84 s | RT20 (20 dB decay) 0.62 s | RT30 (30 dB decay) n/a | est. RT60 1.86 s from RT20 | "
                                                "DRR 4.1 dB | Early/Late 2.3 dB | Corr 0.87 | S/M -9.5 dB");

    r.rt20Seconds = 0.0f;
    // A negative time counts as missing just like zero, and with neither decay present the source
    // is named "none".
    r.rt60Seconds = -1.0f;
    EXPECT_TRUE (R::makeReverbDetailLine (asset).contains ("| RT20 (20 dB decay) n/a | RT30 (30 dB decay) n/a | est. RT60 n/a from none |"));

    // The named source follows from which decay time is present, not from the estimate: RT60 is
    // still -1 here, so the text is "n/a from RT30".
    r.rt30Seconds = 0.9f;
    EXPECT_TRUE (R::makeReverbDetailLine (asset).contains ("| RT30 (30 dB decay) 0.90 s | est. RT60 n/a from RT30 |"));
}

TEST (FigureTextTest, BandEnergyRows)
{
    Asset asset;
    // 250 Hz opens the mid band; 20 kHz is in no band; a point at -99 dB counts as silence.
    asset.spectrum = { { 100.0f, -99.0f }, { 250.0f, -6.0f }, { 20000.0f, 0.0f } };
    EXPECT_EQ (R::makeBandEnergyRowText (asset, "Dry"),
               "Dry | low 20-250 -120.0 dB | mid 250-2k -6.0 dB | high 2k-20k -120.0 dB");

    // The RMS of the amplitudes: two points at 0 dB and -inf average to -3 dB.
    EXPECT_NEAR (R::computeBandEnergyDb ({ { 300.0f, 0.0f }, { 400.0f, -120.0f } }, 250.0f, 2000.0f), -3.0103f, 1.0e-3f);
    // An empty spectrum has nothing to divide by and returns the floor.
    EXPECT_EQ (R::computeBandEnergyDb ({}, 20.0f, 250.0f), -120.0f);
}

TEST (FigureTextTest, PluginCaptions)
{
    FigurePluginInfo plugin;
    plugin.loaded = true;
    EXPECT_EQ (R::makePluginPanelCaption (plugin, "B"), "Plugin B params");
    EXPECT_EQ (R::makePluginPanelDetail (plugin), "default/no changed parameter");

    // Eight is the most the detail line spells out, so this list is still printed in full, without
    // a counter.
    for (int i = 1; i <= 8; ++i)
        plugin.parameters.push_back ({ "P" + juce::String (i), juce::String (i) + " dB", 0.5f });

    EXPECT_EQ (R::makePluginPanelDetail (plugin), "P1 1 dB | P2 2 dB | P3 3 dB | P4 4 dB | P5 5 dB | P6 6 dB | P7 7 dB | P8 8 dB");

    plugin.parameters.push_back ({ "P9", "9 dB", 0.5f });
    EXPECT_TRUE (R::makePluginPanelDetail (plugin).endsWith ("P8 8 dB | +1"));

    // Twelve parameters in all: the first eight are listed and the remaining four become "+4".
    for (int i = 10; i <= 12; ++i)
        plugin.parameters.push_back ({ "P" + juce::String (i), "x", 0.5f });

    EXPECT_TRUE (R::makePluginPanelDetail (plugin).endsWith ("P8 8 dB | +4"));

    FigurePluginInfo chain;
    chain.loaded = true;
    chain.isChain = true;
    chain.chainOrder = "EQ -> Compressor";
    EXPECT_EQ (R::makePluginPanelCaption (chain, "B"), "Chain B params");
    // A chain with an order but no parameter text says so explicitly, after the order.
    EXPECT_EQ (R::makePluginPanelDetail (chain), "Order: EQ -> Compressor | Chain params default/no changed parameter");

    chain.chainParameters = "EQ: Gain +3.0 dB";
    EXPECT_EQ (R::makePluginPanelDetail (chain), "Order: EQ -> Compressor | Params: EQ: Gain +3.0 dB");

    // Without an order a chain is described by its parameters, under its chain caption.
    chain.chainOrder = {};
    chain.parameters = { { "Mix", "50 %", 0.5f } };
    EXPECT_EQ (R::makePluginPanelDetail (chain), "Mix 50 %");
    EXPECT_EQ (R::makePluginPanelCaption (chain, "C"), "Chain C params");
}

TEST (FigureTextTest, BandLegendTexts)
{
    const auto bands = R::makeDefaultBandHighlightConfig().bands;
    // An assertion that ends the test, because the lines below index three bands.
    ASSERT_EQ (bands.size(), 3u);
    EXPECT_EQ (R::makeBandLegendText (bands[0]), "Low 20-200");
    EXPECT_EQ (R::makeBandLegendText (bands[1]), "Mid 200-2k");
    // The two edges are written differently: the lower one always in plain hertz without decimals
    // (2000, and 8000 for 8000.5), the upper one with "k" from 1000 Hz on.
    EXPECT_EQ (R::makeBandLegendText (bands[2]), "High 2000-20k");
    EXPECT_EQ (R::makeBandLegendText ({ "x", "Air", 8000.5f, 12500.0f, {}, true }), "Air 8000-12.5k");
}

TEST (FigureTextTest, MetricPanelHeights)
{
    struct Case
    {
        const char* name;
        int sources, plugins;
        float row, lo, hi, available, expected;
    };

    // Each row gives the two counts, the row height, the smallest and largest panel height, the
    // space available and the result. Only the spectrogram case lands between its limits: three
    // rows of 38 are 114, and the panel is 14 higher, 128. In the last case the available 60 wins
    // even over the smallest height of 98.
    const Case cases[] = {
        { "three plug-ins, one source, no second line", 1, 3, 38.0f, 98.0f, 190.0f, 1000.0f, 190.0f },
        { "nothing, no second line", 0, 0, 38.0f, 98.0f, 190.0f, 1000.0f, 98.0f },
        { "nothing, with a second line", 0, 0, 66.0f, 138.0f, 238.0f, 1000.0f, 138.0f },
        { "four sources with a second line", 4, 0, 66.0f, 138.0f, 238.0f, 1000.0f, 238.0f },
        { "two plug-ins in the group delay combo", 1, 2, 66.0f, 150.0f, 196.0f, 1000.0f, 196.0f },
        { "three sources in the spectrogram A/B/C", 3, 0, 38.0f, 112.0f, 150.0f, 1000.0f, 128.0f },
        { "a short area", 1, 3, 38.0f, 98.0f, 190.0f, 60.0f, 60.0f },
    };

    for (const auto& c : cases)
        EXPECT_EQ (R::computeMetricPanelHeight (c.sources, c.plugins, c.row, c.lo, c.hi, c.available), c.expected) << c.name;
}
} // namespace
} // namespace orbantis::audio_doctor
