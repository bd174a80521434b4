// The workbench figure's rules that need no pixels: number and frequency texts, the time
// window and wheel-zoom rectangle, the choice between native drawing and the renderer,
// the header and footer texts, the figure record and its plug-in captions.
#include "WorkbenchTestSupport.h"

#include "audio_doctor/figures/AudioDoctorFigureRenderer.h"

namespace orbantis::test
{
namespace
{
using audio_doctor::PlotPoint;

// A source with chosen level metrics and nothing analysed.
std::unique_ptr<Asset> makeMetricAsset (const juce::String& name)
{
    // The metrics sit between display steps, so the footer texts show the rounding: -0.26 reads
    // -0.3 dB, -18.04 reads -18.0 dB and 17.79 reads 17.8 dB. The 1.5 s duration is also what the
    // time extents fall back to when a curve gives no end point.
    auto asset = std::make_unique<Asset>();
    asset->name = name;
    asset->analysisSummary.sampleRate = 44100.0;
    asset->analysisSummary.channels = 2;
    asset->analysisSummary.durationSeconds = 1.5;
    asset->analysisSummary.peakDb = -0.26f;
    asset->analysisSummary.rmsDb = -18.04f;
    asset->analysisSummary.crestDb = 17.79f;
    return asset;
}

// Pairs each time with the same level, in the order given, so callers must pass the times already
// ascending if they want a curve that runs forward.
std::vector<PlotPoint> constantCurve (std::initializer_list<float> times, float level)
{
    std::vector<PlotPoint> points;

    for (const auto t : times)
        points.push_back ({ t, level });

    return points;
}

// Puts a host into the loaded state by setting only the fields the caption and header texts are
// checked against. A second call on the same host replaces the name and the rows, because the old
// rows are cleared first.
void loadPluginNamed (PluginHost& host, const juce::String& name, int changedRows)
{
    host.pluginLoaded = true;
    host.loadedDescription.name = name;
    host.loadedDescription.pluginFormatName = "VST3";
    host.changedParameterRows.clear();

    // Rows count from 1 and use the number for both name and value, so the first row reads "P1 1"
    // and a missing or reordered row shows in the expected text.
    for (int row = 0; row < changedRows; ++row)
    {
        audio_doctor::PluginParameterSnapshot snapshot;
        snapshot.name = "P" + juce::String (row + 1);
        snapshot.valueText = juce::String (row + 1);
        snapshot.normalizedValue = 0.5f;
        host.changedParameterRows.push_back (snapshot);
    }
}
} // namespace

TEST (AudioDoctorFigureTexts, NumberAndFrequencyTexts)
{
    // The unit is chosen before rounding: 999.6 stays in the hertz branch and becomes "1000",
    // while 1000.0 becomes "1.0k". From 10 kHz a whole number of kilohertz loses its decimal (12k)
    // but a fraction keeps it (12.5k); below that the decimal stays, as in 5.0k.
    const std::pair<std::pair<float, float>, const char*> ranges[] = {
        { { 20.0f, 20000.0f }, "20-20k" },
        { { 20.0f, 5000.0f }, "20-5.0k" },
        { { 1500.0f, 12000.0f }, "1.5k-12k" },
        { { 999.6f, 1000.0f }, "1000-1.0k" },
        { { 440.5f, 12500.0f }, "441-12.5k" },
    };

    for (const auto& [range, text] : ranges)
        EXPECT_EQ (Content::formatFrequencyRange (range.first, range.second), text);

    // Two decimals below 10 ms in magnitude and one from 10 ms on, with 10.0 itself on the
    // one-decimal side. A tiny negative delay keeps its sign after rounding, so -0.001 reads
    // "-0.00 ms".
    const std::pair<float, const char*> delays[] = { { 4.5f, "4.50 ms" }, { -12.34f, "-12.3 ms" }, { -0.001f, "-0.00 ms" },
                                                     { 10.0f, "10.0 ms" }, { 0.0f, "0.00 ms" } };

    for (const auto& [ms, text] : delays)
        EXPECT_EQ (Content::formatDelayMs (ms), text) << ms;

    // Each text carries three significant digits: 1500 Hz gives 1.50 kHz, 12000 Hz gives 12.0 kHz,
    // and 62.5 Hz keeps the decimal that 440 Hz drops.
    const std::pair<float, const char*> frequencies[] = { { 1500.0f, "1.50 kHz" }, { 12000.0f, "12.0 kHz" },
                                                          { 62.5f, "62.5 Hz" }, { 440.0f, "440 Hz" } };

    for (const auto& [hz, text] : frequencies)
        EXPECT_EQ (Content::formatFeatureFrequency (hz), text) << hz;

    // Grid labels below 1 kHz are truncated, the range text rounds them.
    EXPECT_EQ (Content::formatCompactFrequency (999.6f, true), "999");
    EXPECT_EQ (Content::formatCompactFrequency (999.6f, false), "1000");
}

TEST (AudioDoctorFigureTexts, VisibleTimeRangeWidensAndStaysInside)
{
    // The first two values are the stored request, maxTime is the extent it is fitted into, and
    // the last two are the range that must come back.
    struct Case
    {
        float start, end, maxTime, expectedStart, expectedEnd;
    };

    // The minimum span differs with the extent: 0.15 s at 10 s, 40 ms at 1 s. In the second case
    // 12 is clamped to 10, the centre 9.995 widens to 9.92..10.07, and a shift of 0.07 gives
    // 9.85..10. In the fourth, 0..0.01 widens about 0.005 to -0.015..0.025 and moves to 0..0.04.
    const Case cases[] = {
        { 2.0f, 2.01f, 10.0f, 1.93f, 2.08f },   // widened to 0.15 s about 2.005
        { 9.99f, 12.0f, 10.0f, 9.85f, 10.0f },  // clamped, widened, shifted to end at 10
        { 0.0f, 0.0f, 10.0f, 0.0f, 10.0f },     // the reset state is the whole extent
        { -1.0f, 0.01f, 1.0f, 0.0f, 0.04f },    // the minimum span of 40 ms, moved to start at 0
        { 3.0f, 5.0f, 10.0f, 3.0f, 5.0f },
        { 12.0f, 14.0f, 10.0f, 0.0f, 10.0f },   // nothing left inside
    };

    WorkbenchFixture fixture;

    for (const auto& c : cases)
    {
        // The raw request is stored unclamped and fitted only when the range is asked for with an
        // extent. Overwriting it here lets one fixture serve all cases.
        fixture.content->timeRangeSeconds = { c.start, c.end };
        const auto range = fixture.content->getVisibleTimeRange (c.maxTime);
        EXPECT_NEAR (range.start, c.expectedStart, 1.0e-4f) << c.start << ".." << c.end;
        EXPECT_NEAR (range.end, c.expectedEnd, 1.0e-4f) << c.start << ".." << c.end;
    }
}

TEST (AudioDoctorFigureTexts, TimeExtentsFollowTheShownSources)
{
    WorkbenchFixture fixture;
    auto& content = *fixture.content;
    // With nothing loaded the extent is 1 ms rather than zero, so a time scale that divides by it
    // stays finite.
    EXPECT_FLOAT_EQ (content.getMaxEnvelopeTime(), 0.001f);

    // An envelope that never rises above -78.5 dB spans the source's whole duration.
    content.sourceAssets[Content::dryA] = makeMetricAsset ("quiet");
    content.sourceAssets[Content::dryA]->envelope = constantCurve ({ 0.0f, 0.5f, 1.0f }, -90.0f);
    EXPECT_FLOAT_EQ (content.getMaxEnvelopeTime(), 1.5f);

    // The last audible point with its margin, never beyond the longest source.
    content.sourceAssets[Content::dryA]->envelope = { { 0.0f, -10.0f }, { 0.5f, -20.0f }, { 1.0f, -90.0f } };
    // The point at 1.0 s lies at -90 dB and is passed over, so the last audible one is at 0.5 s,
    // and 0.04 s of margin gives 0.54 s.
    EXPECT_FLOAT_EQ (content.getMaxEnvelopeTime(), 0.54f);

    // Decay: the EDC tail when measured, else the last decay point, else the duration.
    EXPECT_FLOAT_EQ (content.getMaxDecayTime(), 1.5f);
    content.sourceAssets[Content::dryA]->energyDecay = constantCurve ({ 0.0f, 0.25f }, -20.0f);
    // The margin grows with the end point, 8 % of it: 0.25 s gives 0.27 s here, and the 0.5 s tail
    // below gives 0.54 s.
    EXPECT_FLOAT_EQ (content.getMaxDecayTime(), 0.27f);
    // The decay curve from the previous step is still set, so the next result also proves that a
    // valid measured tail takes precedence over the curve's last point.
    content.sourceAssets[Content::dryA]->reverbSpace.valid = true;
    content.sourceAssets[Content::dryA]->reverbSpace.tailEndSeconds = 0.5f;
    EXPECT_FLOAT_EQ (content.getMaxDecayTime(), 0.54f);
}

TEST (AudioDoctorFigureTexts, WheelZoomAreaAndBottomControls)
{
    WorkbenchFixture fixture;
    auto& content = *fixture.content;
    // The rectangles below hold only for this size, so the test stops here if the default changes.
    // Their width is 1080 less 62 px on either side, which is 956.
    ASSERT_EQ (content.getBounds(), juce::Rectangle<int> (1080, 820));

    EXPECT_FALSE (content.hasFigureBottomControls());
    // Without bottom controls the area is 582 px high. The controls take 48 px of that (534), and
    // view 8 takes another 42 px (492).
    EXPECT_EQ (content.getWheelZoomReferenceArea(), juce::Rectangle<float> (62, 180, 956, 582));

    // With dontSendNotification the combo's listeners are not told, so these checks rely on the
    // queries reading the selected id directly.
    content.viewCombo.setSelectedId (5, juce::dontSendNotification);
    EXPECT_TRUE (content.hasFigureBottomControls()); // views 4, 5, 7 and 8 keep their controls when empty

    content.viewCombo.setSelectedId (1, juce::dontSendNotification);
    content.sourceAssets[Content::dryA] = makeMetricAsset ("dry");
    EXPECT_TRUE (content.hasFigureBottomControls());
    EXPECT_EQ (content.getWheelZoomReferenceArea(), juce::Rectangle<float> (62, 180, 956, 534));

    content.viewCombo.setSelectedId (8, juce::dontSendNotification);
    EXPECT_EQ (content.getWheelZoomReferenceArea(), juce::Rectangle<float> (62, 180, 956, 492));

    content.setSize (200, 100);
    // In a window too small for the figure the width still follows the margins (200 - 124 = 76),
    // the top moves up from 180 to 130, and the height stops at zero instead of going negative.
    EXPECT_EQ (content.getWheelZoomReferenceArea(), juce::Rectangle<float> (62, 130, 76, 0));
}

TEST (AudioDoctorFigurePath, RendererDrawsProjectedSpatialAndLayerFitViewsOfLoadedSources)
{
    WorkbenchFixture fixture;
    auto& content = *fixture.content;

    // Only WET B is filled in the loaded pass, so a single source outside the first display slot
    // is enough to switch drawing over to the renderer.
    for (const auto loaded : { false, true })
    {
        content.sourceAssets[Content::wetB] = loaded ? makeMetricAsset ("wet") : nullptr;

        for (int view = 1; view <= 8; ++view)
        {
            for (const auto projected : { false, true })
            {
                content.viewCombo.setSelectedId (view, juce::dontSendNotification);
                content.terrainProjectionEnabled = projected;
                // Views 7 and 8 ignore the projection switch, views 4 and 5 depend on it, and the
                // others stay native even while it is on. The loop covers every combination
                // because the switch keeps its value when the view changes.
                const auto expected = loaded && (view == 7 || view == 8 || ((view == 4 || view == 5) && projected));
                EXPECT_EQ (content.isFigureRenderedByRenderer(), expected)
                    << "view " << view << " loaded " << loaded << " 2.5D " << projected;
            }
        }
    }
}

TEST (AudioDoctorFigurePath, NothingLoadedShowsTitleHeaderAndPlaceholder)
{
    WorkbenchFixture fixture;
    auto& content = *fixture.content;
    // The plug-in is loaded but no source is, so the header has to name the host from its
    // description alone and still say that the dry source is missing.
    loadPluginNamed (content.primaryHosts[Content::pluginB], "Echo", 0);

    EXPECT_EQ (Content::getFigureTitle (8), juce::String::fromUTF8 ("频谱对比 / Spectrum Overlay"));
    EXPECT_EQ (Content::getFigureTitle (7), juce::String::fromUTF8 ("空间印象 / Spatial Image"));
    // A view id outside the known ones gets the title of view 1 rather than an empty text.
    EXPECT_EQ (Content::getFigureTitle (42), Content::getFigureTitle (1));
    EXPECT_EQ (content.makeHeaderText(), "Dry: none    Plugin B: Echo (VST3)");

    // The placeholder is drawn natively even in view 8, and no panel strip under it.
    content.viewCombo.setSelectedId (8, juce::dontSendNotification);
    const juce::Rectangle<float> area (0, 0, 900, 600);
    // The image starts fully transparent and gets no background fill, so any pixel with alpha
    // above zero was painted by drawFigure. The ink counts below depend on this.
    juce::Image image (juce::Image::ARGB, 900, 600, true);
    {
        // The inner scope ends the Graphics before the pixels are read, so no drawing context is
        // still open on the image.
        juce::Graphics g (image);
        content.drawFigure (g, area);
    }

    const auto layout = content.getFigureLayout (area);
    // Counts every painted pixel whatever its colour. Right and bottom edges are excluded, so
    // neighbouring regions do not count the same pixels twice.
    const auto inked = [&image] (juce::Rectangle<float> region)
    {
        int count = 0;

        for (int y = (int) region.getY(); y < (int) region.getBottom(); ++y)
            for (int x = (int) region.getX(); x < (int) region.getRight(); ++x)
                count += image.getPixelAt (x, y).getAlpha() > 0 ? 1 : 0;

        return count;
    };

    EXPECT_GT (inked (layout.figure.withSizeKeepingCentre (160, 30)), 50);
    EXPECT_EQ (inked (layout.panels), 0);
    EXPECT_GT (inked ({ 0, 0, 80, 28 }), 100); // the Chinese half of the title has glyphs
}

TEST (AudioDoctorFigurePath, DisplaySlotOutsideTheSlotsReadsAsDryA)
{
    WorkbenchFixture fixture;
    auto& content = *fixture.content;
    content.sourceAssets[Content::dryA] = makeMetricAsset ("dry");
    content.sourceAssets[Content::wetB] = makeMetricAsset ("wet b");
    // One index lies above the slots and one below, so both ends of the range check are exercised;
    // the third is valid and must stay as it is.
    content.displaySlots = { (Content::SourceSlot) 9, (Content::SourceSlot) -1, Content::wetB };

    EXPECT_EQ (content.getDisplaySlotLabel (0), "DRY A");
    EXPECT_EQ (content.getDisplaySlotAsset (1), content.sourceAssets[Content::dryA].get());
    // Two positions that resolve to the same source are both listed; the header does not merge
    // duplicates.
    EXPECT_EQ (content.makeHeaderText(), "DRY A: dry    DRY A: dry    WET B: wet b");

    // The exported record must resolve the invalid index as the screen does, or the picture and
    // the file would name different sources.
    const auto data = content.makeFigureDataForExport();
    EXPECT_EQ (data.dry, content.sourceAssets[Content::dryA].get());
    EXPECT_EQ (data.dryLabel, "DRY A");
    EXPECT_EQ (data.wetBLabel, "WET B");

    // Only WET sources: the header lists the loaded ones without empty separators.
    content.sourceAssets[Content::dryA].reset();
    content.sourceAssets[Content::wetA] = makeMetricAsset ("wet a");
    content.displaySlots = { Content::dryA, Content::wetA, Content::wetB };
    EXPECT_EQ (content.makeHeaderText(), "WET A: wet a    WET B: wet b");

    content.viewCombo.setSelectedId (3, juce::dontSendNotification);
    EXPECT_EQ (content.makeHeaderText(), "WET A: wet a    WET B: wet b");
}

TEST (AudioDoctorFigureFooter, SourceRowLinesByView)
{
    WorkbenchFixture fixture;
    auto& content = *fixture.content;
    auto dry = makeMetricAsset ("dry");
    auto wet = makeMetricAsset ("wet");

    // Duration has two decimals and levels have one. The label is the caller's text, independent
    // of the asset's own name.
    EXPECT_EQ (Content::makeMetricsFirstLine (*dry, "DRY A"),
               "DRY A | 44100 Hz | 2 ch | 1.50 s | peak -0.3 dB | rms -18.0 dB | crest 17.8 dB");

    // Group delay: the reference row, the statistics over the shown range, and a range
    // without points.
    content.viewCombo.setSelectedId (3, juce::dontSendNotification);
    // A spectrum without delay points leaves the second line empty, whereas a row labelled as the
    // dry reference gets its fixed text without needing any curve.
    wet->spectrum = { { 10.0f, 0.0f }, { 20000.0f, 0.0f } };
    EXPECT_EQ (content.makeMetricsSecondLine (*wet, "WET A"), "");
    EXPECT_EQ (content.makeMetricsSecondLine (*dry, "DRY reference"), "GD reference 0.00 ms");

    // One point falls into each band. Average (2 - 4 + 12) / 3 = 3.33, absolute average 18 / 3 =
    // 6.00, span 12 - (-4) = 16.0. The three band values are therefore simply the points
    // themselves.
    wet->groupDelay = { { 100.0f, 2.0f }, { 500.0f, -4.0f }, { 5000.0f, 12.0f } };
    EXPECT_EQ (content.makeMetricsSecondLine (*wet, "WET A"),
               "GD avg 3.33 ms | abs avg 6.00 ms | peak 12.0 ms at 5.00 kHz | reliable 100 Hz-5.00 kHz | L/M/H 2.00 ms "
               "/ -4.00 ms / 12.0 ms | span 16.0 ms");

    // The highest point is at 5 kHz, so this range holds none of the three. The line then gives a
    // message instead of averages over zero points.
    content.frequencyRangeHz = { 6000.0f, 20000.0f };
    EXPECT_EQ (content.makeMetricsSecondLine (*wet, "WET A"),
               "GD metrics unavailable: selected band is below the spectrum reliability gate");

    // A source that cannot carry a group delay (a single tone) leaves no points and says so.
    wet->groupDelay.clear();
    // The narrowed frequency range is still in force here, so the message must follow from the
    // flag and not from the empty range.
    wet->groupDelayUnmeasurable = true;
    EXPECT_EQ (content.makeMetricsSecondLine (*wet, "WET A"), "GD not measurable with this source");

    // Reverb: a time that was not measured reads n/a.
    content.viewCombo.setSelectedId (5, juce::dontSendNotification);
    EXPECT_EQ (content.makeMetricsSecondLine (*wet, "WET A"), "");
    auto& reverb = wet->reverbSpace;
    // The values are assigned by position, so adding or reordering a field of this struct shifts
    // them without a compile error as long as the types fit. The ninth value is the RT20 time; its
    // zero is what reads n/a. The -3, -9 and -20 do not appear in the line.
    reverb = { true, 0.0f, 1.234f, -3.0f, -9.0f, -20.0f, 3.21f, -2.04f, 0.0f, 0.456f, 1.5f, 0.876f, -12.34f };
    EXPECT_EQ (content.makeMetricsSecondLine (*wet, "WET A"),
               "EDC tail 1.23 s | RT20 (20 dB decay) n/a | RT30 (30 dB decay) 0.46 s | RT60 est. 1.50 s | DRR 3.2 dB | early/late -2.0 dB | corr "
               "0.88 | S/M -12.3 dB");
}

TEST (AudioDoctorFigureFooter, DynamicsLineComparesWithTheFirstDisplaySlot)
{
    WorkbenchFixture fixture;
    auto& content = *fixture.content;
    content.viewCombo.setSelectedId (6, juce::dontSendNotification);

    content.sourceAssets[Content::dryA] = makeMetricAsset ("dry");
    content.sourceAssets[Content::dryA]->dynamicsRms = constantCurve ({ 0.0f, 0.5f, 1.0f }, -20.0f);
    // The reference points into the asset owned by the WET A slot, so that slot must not be reset
    // or refilled while the test still uses wet.
    auto& wet = *(content.sourceAssets[Content::wetA] = makeMetricAsset ("wet"));
    wet.dynamics.valid = true;
    wet.dynamics.rmsP10Db = -30.04f;
    wet.dynamics.rmsP50Db = -20.0f;
    wet.dynamics.rmsP90Db = -10.06f;
    wet.dynamics.rmsRangeDb = 20.02f;
    wet.dynamics.transientToSustainDb = 6.56f;
    const juce::String base = "RMS P10/P50/P90 -30.0 / -20.0 / -10.1 dB | range 20.0 dB | transient/sustain 6.6 dB";

    struct Case
    {
        std::vector<PlotPoint> wetCurve;
        const char* attenuation;
    };

    // Differences are wet minus reference. The first curve gives 0, -3 and -0.78 dB: deepest 3.0
    // at 0.50 s, mean -3.78 / 3 = -1.26, shown as -1.3. The second lies 1.26 dB higher throughout,
    // so attenuation stays at zero and only the lift counts. The mean carries a plus sign when
    // positive and none at zero.
    const Case cases[] = {
        { { { 0.0f, -20.0f }, { 0.5f, -23.0f }, { 1.0f, -20.78f } },
          "apparent attenuation max 3.0 dB at 0.50 s | mean delta -1.3 dB | max lift 0.0 dB" },
        { constantCurve ({ 0.0f, 0.5f, 1.0f }, -18.74f),
          "apparent attenuation max 0.0 dB at 0.00 s | mean delta +1.3 dB | max lift 1.3 dB" },
        { constantCurve ({ 0.0f, 0.5f, 1.0f }, -20.0f),
          "apparent attenuation max 0.0 dB at 0.00 s | mean delta 0.0 dB | max lift 0.0 dB" },
    };

    for (const auto& c : cases)
    {
        // Only the wet curve changes between cases. The percentile part comes from the dynamics
        // fields set above, so base must stay identical.
        wet.dynamicsRms = c.wetCurve;
        EXPECT_EQ (content.makeMetricsSecondLine (wet, "WET A"), base + " | " + c.attenuation);
        EXPECT_EQ (Content::formatApparentAttenuationLine (content.sourceAssets[Content::dryA].get(), &wet), c.attenuation);
    }

    // A DRY row has no attenuation part, nor has a WET row while display slot 1 is empty.
    EXPECT_EQ (content.makeMetricsSecondLine (wet, "DRY B"), base);
    // Emptying the slot removes the reference while the wet curve and its statistics remain, so
    // only the comparison part may disappear.
    content.sourceAssets[Content::dryA].reset();
    EXPECT_EQ (content.makeMetricsSecondLine (wet, "WET A"), base);
    EXPECT_EQ (Content::formatApparentAttenuationLine (nullptr, &wet), "");

    // A WET row against itself.
    content.displaySlots[0] = Content::wetA;
    // Comparing a source with itself is not suppressed: it yields a full line of zeros, unlike the
    // missing reference, which yields no part at all.
    EXPECT_EQ (content.makeMetricsSecondLine (wet, "WET A"),
               base + " | apparent attenuation max 0.0 dB at 0.00 s | mean delta 0.0 dB | max lift 0.0 dB");
}

TEST (AudioDoctorFigureFooter, PluginLatencyAndParameterTexts)
{
    WorkbenchFixture fixture;
    auto& content = *fixture.content;

    EXPECT_EQ (content.makePluginLatencyLine (Content::pluginA), "");
    // The rendered flag decides whether there is a line at all; the sample count and tail are
    // shown only once it is set.
    content.wetRendered[Content::pluginA] = true;
    content.wetLatencySamples[Content::pluginA] = 128;
    content.wetTailSeconds[Content::pluginA] = 1.5;
    EXPECT_EQ (content.makePluginLatencyLine (Content::pluginA), "Plugin A latency: 128 samples | rendered tail: 1.50 s");

    auto& host = content.primaryHosts[Content::pluginB];
    loadPluginNamed (host, "Comp", 0);
    EXPECT_EQ (content.makePluginParameterText (Content::pluginB), "default/no changed parameter");
    // Loading again replaces the empty row list. The first eight of the eleven rows are written
    // out and the remaining 11 - 8 = 3 are folded into "+3".
    loadPluginNamed (host, "Comp", 11);
    EXPECT_EQ (content.makePluginParameterText (Content::pluginB), "P1 1 | P2 2 | P3 3 | P4 4 | P5 5 | P6 6 | P7 7 | P8 8 | +3");
}

TEST (AudioDoctorFigureData, ViewsMapOntoKindsAndTokens)
{
    struct Case
    {
        int view;
        bool projected;
        int kind;
        const char* token;
    };

    // Both projected views share kind 12, so only the token tells their files apart. The last case
    // leaves the projection on in view 1, where it must change nothing.
    const Case cases[] = {
        { 1, false, 0, "SpectrumOverlay" },     { 2, false, 1, "TransientEnvelope" }, { 3, false, 2, "GroupDelay" },
        { 4, false, 3, "SpectrogramABC" },      { 4, true, 12, "SpectrogramABC2_5D" }, { 5, false, 4, "ReverbSpace" },
        { 5, true, 12, "ReverbSpace2_5D" },     { 6, false, 5, "DynamicsResponse" },  { 7, false, 13, "SpatialImage" },
        { 8, false, 14, "LayerFitFusion" },     { 1, true, 0, "SpectrumOverlay" },
    };

    WorkbenchFixture fixture;
    auto& content = *fixture.content;
    // A position that differs from the -1 meaning none, so a view that wrongly passes it on is
    // caught.
    content.spatialTimePositionSeconds = 1.25f;

    for (const auto& c : cases)
    {
        content.viewCombo.setSelectedId (c.view, juce::dontSendNotification);
        content.terrainProjectionEnabled = c.projected;
        const auto data = content.makeFigureDataForExport();
        EXPECT_EQ (data.kind, c.kind) << c.view;
        EXPECT_EQ (data.viewToken, c.token) << c.view;
        EXPECT_FLOAT_EQ (data.spatialTimePositionSeconds, c.view == 7 ? 1.25f : -1.0f) << c.view;
    }

    // The layer-fit figures: their file tokens, and a time position for the time-indexed ones.
    const std::tuple<int, const char*, float> figures[] = {
        { 1, "LayerFitFusion", -1.0f },       { 2, "LayerFitFusion", -1.0f },     { 3, "LayerFitSpatialImage", 1.25f },
        { 4, "CriticalBandCrystal", 1.25f }, { 5, "DodecahedronCrystal", 1.25f },
    };

    content.viewCombo.setSelectedId (8, juce::dontSendNotification);

    for (const auto& [figure, token, position] : figures)
    {
        content.layerFitFigureCombo.setSelectedId (figure, juce::dontSendNotification);
        const auto data = content.makeFigureDataForExport();
        EXPECT_EQ (data.viewToken, token);
        // Figures 1 and 2 share a file token, so the mode is checked separately against the
        // figure's own token, and the fusion settings must carry the same one.
        EXPECT_EQ (data.layerFitMode, Content::layerFitFigureTokenForId (figure));
        EXPECT_EQ (data.maskingFusion.figureType, data.layerFitMode);
        // Only the two crystal figures ask for 24 bands; the others leave the preference at 0.
        EXPECT_EQ (data.maskingFusion.preferredBandCount, figure >= 4 ? 24 : 0);
        EXPECT_FLOAT_EQ (data.spatialTimePositionSeconds, position);
    }
}

TEST (AudioDoctorFigureData, SourcesBandsStemsAndBounce)
{
    WorkbenchFixture fixture;
    auto& content = *fixture.content;
    content.sourceAssets[Content::dryB] = makeMetricAsset ("dry b");
    content.sourceAssets[Content::wetA] = makeMetricAsset ("wet a");

    // The group-delay view's dry position falls back to display slot 1.
    content.viewCombo.setSelectedId (3, juce::dontSendNotification);
    // DRY A is empty in this test, so the record can only find a dry source through the display
    // slot.
    content.displaySlots[0] = Content::dryB;
    auto data = content.makeFigureDataForExport();
    EXPECT_EQ (data.dry, content.sourceAssets[Content::dryB].get());
    EXPECT_EQ (data.dryLabel, "Dry reference");
    EXPECT_EQ (data.wetA, content.sourceAssets[Content::wetA].get());
    // The label is present although nothing is loaded in WET C; labels do not depend on an asset.
    EXPECT_EQ (data.wetCLabel, "WET C");

    // Bands: off keeps the defaults, one band or all of them.
    const std::pair<int, std::array<bool, 3>> bands[] = {
        { 1, { true, true, true } }, { 2, { true, false, false } }, { 4, { false, false, true } }, { 5, { true, true, true } },
    };

    for (const auto& [id, active] : bands)
    {
        content.bandCombo.setSelectedId (id, juce::dontSendNotification);
        data = content.makeFigureDataForExport();
        // Ids 1 and 5 give the same active flags, so only enabled separates off from all bands.
        // Ids 2 to 4 pick a single band by position.
        EXPECT_EQ (data.bandHighlight.enabled, id > 1);
        // Asserted rather than expected, because the loop below indexes three elements.
        ASSERT_EQ (data.bandHighlight.bands.size(), 3u);

        for (size_t band = 0; band < 3; ++band)
            EXPECT_EQ (data.bandHighlight.bands[band].active, active[band]) << id << " " << band;
    }

    // Stems: Auto takes the loaded slots in order; a stem without one gets its fallback.
    content.stemCombos[2].setSelectedId (1, juce::dontSendNotification);
    data = content.makeFigureDataForExport();
    // DRY B and WET A are the only loaded slots, so the first two stems take them and the third
    // gets a null source with a numbered name.
    EXPECT_EQ (data.layerFitStems[0], content.sourceAssets[Content::dryB].get());
    EXPECT_EQ (data.layerFitStemLabels, (std::array<juce::String, 3> { "DRY B", "WET A", "Stem 3" }));
    EXPECT_EQ (data.layerFitStems[2], nullptr);

    content.sourceAssets[Content::wetC] = makeMetricAsset ("wet c");
    content.stemCombos[1].setSelectedId (2, juce::dontSendNotification);
    // Each automatic stem takes the loaded slot at its own position. Switching the second stem off
    // does not move the others up: the third still gets the third loaded slot, WET C, and WET A
    // goes unused.
    EXPECT_EQ (content.makeLayerFitLabels(), (std::array<juce::String, 3> { "DRY B", "Stem 2", "WET C" }));

    // Bounce: Auto and Off sum the stems; a slot bounces from that slot.
    for (const auto id : { 1, 2 })
    {
        content.bounceCombo.setSelectedId (id, juce::dontSendNotification);
        data = content.makeFigureDataForExport();
        EXPECT_TRUE (data.layerFitAutoBounce);
        EXPECT_EQ (data.layerFitBounce, nullptr);
        EXPECT_EQ (data.layerFitBounceLabel, "Auto Bounce Selected Stems");
    }

    // Slot choices use their own id range in this combo, apart from 1 and 2; 104 selects WET A and
    // turns the automatic sum off.
    content.bounceCombo.setSelectedId (104, juce::dontSendNotification);
    data = content.makeFigureDataForExport();
    EXPECT_FALSE (data.layerFitAutoBounce);
    EXPECT_EQ (data.layerFitBounce, content.sourceAssets[Content::wetA].get());
    EXPECT_EQ (data.layerFitBounceLabel, "WET A");
}

TEST (AudioDoctorFigureData, PluginCaptionsOfASlotAndOfAChain)
{
    WorkbenchFixture fixture;
    auto& content = *fixture.content;
    loadPluginNamed (content.primaryHosts[Content::pluginA], "Kilohearts Transient Shaper", 3);
    loadPluginNamed (*content.getOrCreateHostForInsert (Content::pluginA, 1), "Pro Compressor", 1);
    loadPluginNamed (*content.getOrCreateHostForInsert (Content::pluginA, 2), "Space Reverb", 0);
    loadPluginNamed (*content.getOrCreateHostForInsert (Content::pluginA, 3), "Bypassed Delay", 2);
    // The fourth insert is loaded and has two changed rows, yet being bypassed it must appear in
    // neither the chain order nor the parameter count below.
    content.insertBypassed[Content::pluginA][3] = true;

    // A single-insert render: the plug-in's own name, format and parameters.
    auto info = content.makeFigurePluginInfo (Content::pluginA);
    EXPECT_TRUE (info.loaded);
    EXPECT_EQ (info.name, "Kilohearts Transient Shaper");
    EXPECT_EQ (info.format, "VST3");
    EXPECT_FALSE (info.isChain);
    EXPECT_EQ (info.parameters.size(), 3u);
    // Nothing has been rendered yet, so the latency is zero.
    EXPECT_EQ (info.latencySamples, 0);

    // These fields stand for a finished chain render. They, not the hosts loaded above, turn the
    // caption from a single plug-in into a chain; the count of 3 gives the name "MIX3".
    content.wetRendered[Content::pluginA] = true;
    content.wetFromChain[Content::pluginA] = true;
    content.wetChainInsertCount[Content::pluginA] = 3;
    content.wetLatencySamples[Content::pluginA] = 64;
    info = content.makeFigurePluginInfo (Content::pluginA);
    EXPECT_TRUE (info.isChain);
    EXPECT_EQ (info.name, "MIX3");
    EXPECT_EQ (info.format, "FX Chain");
    EXPECT_EQ (info.chainInsertCount, 3);
    // The long plug-in names are shortened to a word for their type, joined in insert order.
    EXPECT_EQ (info.chainOrder, "Transient -> Comp -> Rev");
    // At most two rows are written per insert. The first has three, so one is left over as "+1";
    // the reverb has none and is skipped, and counting the bypassed insert would have made it
    // "+3".
    EXPECT_EQ (info.chainParameters, "TS P1 1, P2 2 | Comp P1 1 | +1");
    EXPECT_EQ (info.latencySamples, 64);
    EXPECT_EQ (info.parameters.size(), 3u); // the first insert's, as before

    // The output gain is one more parameter, on a 0..1 scale of -24 … +24 dB.
    const std::tuple<double, bool, float> gains[] = { { 30.0, true, 1.0f }, { -30.0, true, 0.0f }, { 12.0, true, 0.75f },
                                                      { 0.0005, false, 0.0f } };

    // The scale is (gain + 24) / 48, so 12 dB gives 36 / 48 = 0.75, and values beyond either end
    // are held at 0 or 1. A gain of 0.0005 dB counts as no change and is not listed.
    for (const auto& [gain, listed, normalised] : gains)
    {
        content.outputGainDb[Content::pluginA] = gain;
        info = content.makeFigurePluginInfo (Content::pluginA);
        // The count is asserted before back() is read. It stays at four over successive gains
        // because each record is built anew and the entry never goes into the host's rows.
        ASSERT_EQ (info.parameters.size(), listed ? 4u : 3u) << gain;

        if (listed)
        {
            EXPECT_EQ (info.parameters.back().name, "OUTPUT GAIN");
            // The text shows the gain as set, even at 30 dB, where the normalised value is already
            // held at its limit.
            EXPECT_EQ (info.parameters.back().valueText, Content::formatOutputGainDb (gain));
            EXPECT_FLOAT_EQ (info.parameters.back().normalisedValue, normalised) << gain;
        }
    }

    // An empty slot captions nothing.
    EXPECT_FALSE (content.makeFigurePluginInfo (Content::pluginC).loaded);
}
} // namespace orbantis::test
