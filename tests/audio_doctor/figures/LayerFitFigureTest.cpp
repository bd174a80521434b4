// The layer-fit / fusion figure (kind 14): its stems, auto bounce and mode dispatch, the
// metric and band texts, the crystal snapshot, the dodecahedron, and renders of every mode
// and camera with one to three stems, silent stems and tiny sizes. The Chinese captions are
// checked to be drawn with real glyphs, without a display.
#include "FigureTestSupport.h"
#include "FilledFigureRecord.h"

#include "audio_doctor/engine/AnalysisPipeline.h"
#include "audio_doctor/figures/AudioDoctorFigureRenderer.h"
#include "audio_doctor/figures/FigurePalette.h"
#include "audio_doctor/figures/FigureText.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <tuple>

namespace orbantis::audio_doctor
{
namespace
{
using R = AudioDoctorFigureRenderer;

// One token for each of the five modes, so a loop over this array renders them all. "terrain" is
// the token for the time-frequency terrain.
const std::array<const char*, 5> kModeTokens { "critical_band_terrain", "terrain", "critical_band_crystal",
                                               "dodecahedron_crystal", "spatial_image" };

// The frequency range is 1000 to 2000 Hz whatever the band index, so tests can tell choices made
// by band from choices made by frequency. Fields not set here keep their initial values.
MaskingFusionCell makeCell (int band, float start, float end, float risk)
{
    MaskingFusionCell cell;
    cell.bandIndex = band;
    cell.timeStartSeconds = start;
    cell.timeEndSeconds = end;
    cell.frequencyLowHz = 1000.0f;
    cell.frequencyHighHz = 2000.0f;
    cell.maskingRiskIndex = risk;
    return cell;
}

// Each channel holds one constant value, so sums and peaks can be worked out by hand. The list
// needs at least one value per channel, since the loop reads it by channel index without a check.
// No analysis is run on the result.
Asset makeStem (int channels, int samples, std::initializer_list<float> values, double sampleRate = 48000.0)
{
    Asset asset;
    asset.sampleRate = sampleRate;
    asset.buffer.setSize (channels, samples);

    for (int channel = 0; channel < channels; ++channel)
        juce::FloatVectorOperations::fill (asset.buffer.getWritePointer (channel), *(values.begin() + channel), samples);

    return asset;
}

FigureData makeLayerFitFigure (const juce::String& mode, int stemCount)
{
    return test::makeFilledLayerFitFigureData (mode, stemCount);
}

//==============================================================================
TEST (LayerFitTracksTest, StemsFallBackToTheSourceSlots)
{
    const auto& sources = test::FilledFigureSources::get();
    FigureData data;
    data.dry = &sources.dry;
    data.wetA = &sources.wetA;

    // With no layer-fit stem set, the three slots are filled from dry, wet A and wet B. The
    // missing wet B leaves a null asset, but its label is still there.
    auto stems = R::selectLayerFitStems (data);
    EXPECT_EQ (stems.assets, (std::array<const Asset*, 3> { &sources.dry, &sources.wetA, nullptr }));
    EXPECT_EQ (stems.labels, (std::array<juce::String, 3> { "Dry", "Wet A", "Wet B" }));

    // A single chosen stem turns the fallback off for all three slots: dry and wet A vanish
    // although they are still set, and the label now names the slot.
    data.layerFitStems[1] = &sources.wetB;
    stems = R::selectLayerFitStems (data);
    EXPECT_EQ (stems.assets, (std::array<const Asset*, 3> { nullptr, &sources.wetB, nullptr }));
    EXPECT_EQ (stems.labels[1], "Stem 2");
}

TEST (LayerFitTracksTest, EmptyStemsLeaveNoTrackAndKeepTheOtherColours)
{
    // The middle stem has two channels but no samples, which must count as no stem, just like a
    // null pointer.
    const auto a = makeStem (2, 100, { 0.1f, 0.1f }), empty = makeStem (2, 0, { 0.0f, 0.0f }), c = makeStem (1, 50, { 0.2f });

    for (const bool dark : { true, false })
    {
        const auto palette = FigurePalette::forFigure (dark);
        const auto tracks = R::makeLayerFitTracks ({ &a, &empty, &c }, { "A", "B", "C" }, dark);
        // The vector now has fewer entries than there are slots, so the source index is what links
        // a track to its slot: the second track carries index 2.
        ASSERT_EQ (tracks.size(), 2u);
        EXPECT_EQ (tracks[0].label, "A");
        EXPECT_EQ (tracks[0].sourceIndex, 0);
        EXPECT_EQ (tracks[0].colour, palette.sources[0]);
        EXPECT_EQ (tracks[1].label, "C");
        EXPECT_EQ (tracks[1].sourceIndex, 2);
        EXPECT_EQ (tracks[1].colour, palette.sources[2]) << "stem 3 keeps its colour without stem 2";
    }

    EXPECT_TRUE (R::makeLayerFitTracks ({ nullptr, &empty, nullptr }, { "A", "B", "C" }, true).empty());
}

TEST (LayerFitTracksTest, AutoBounceSumsTheStems)
{
    // The stems differ in both channel count and length: one second of mono against half a second
    // of stereo at the same rate. The bounce has to take the larger of each.
    const auto mono = makeStem (1, 48000, { 0.1f }), stereo = makeStem (2, 24000, { 0.2f, -0.3f });
    const auto tracks = R::makeLayerFitTracks ({ &mono, &stereo, nullptr }, { "Mono", "Stereo", "" }, true);
    const auto bounce = R::makeLayerFitAutoBounceAsset (tracks);
    ASSERT_NE (bounce, nullptr);

    EXPECT_EQ (bounce->name, "Auto Bounce Selected Stems");
    EXPECT_EQ (bounce->sourcePath, "auto_bounce_selected_stems");
    ASSERT_EQ (bounce->buffer.getNumChannels(), 2);
    ASSERT_EQ (bounce->buffer.getNumSamples(), 48000);
    // Left is 0.1 + 0.2 = 0.3 and right is 0.1 - 0.3 = -0.2. Sample 23999 is the last one that the
    // stereo stem contributes.
    EXPECT_FLOAT_EQ (bounce->buffer.getSample (0, 0), 0.3f);
    EXPECT_FLOAT_EQ (bounce->buffer.getSample (1, 23999), -0.2f);
    EXPECT_FLOAT_EQ (bounce->buffer.getSample (0, 24000), 0.1f) << "the shorter stem stops at its end";
    EXPECT_FLOAT_EQ (bounce->buffer.getSample (1, 47999), 0.1f) << "the mono stem feeds every channel";

    const auto& m = bounce->analysisSummary;
    EXPECT_EQ (m.sampleRate, 48000.0);
    EXPECT_EQ (m.channels, 2);
    EXPECT_EQ (m.numSamples, 48000);
    EXPECT_DOUBLE_EQ (m.durationSeconds, 1.0);
    // The largest magnitude in the sum is 0.3, on the left channel, which is about -10.5 dB. The
    // summary must describe the summed buffer, not one of the stems.
    EXPECT_NEAR (m.peakDb, 20.0f * std::log10 (0.3f), 1.0e-4f);
    EXPECT_NEAR (m.crestDb, m.peakDb - m.rmsDb, 1.0e-5f);
    EXPECT_TRUE (bounce->spatialHeatmap.metrics.valid);
    EXPECT_TRUE (bounce->spatialHeatmap.image.isValid());

    // This stem has samples but a sample rate of zero. No bounce can be made from it, and the
    // result is null as it is for an empty track list, so callers have to check.
    const auto silentRate = makeStem (1, 100, { 0.1f }, 0.0);
    EXPECT_EQ (R::makeLayerFitAutoBounceAsset (R::makeLayerFitTracks ({ &silentRate, nullptr, nullptr }, {}, true)), nullptr);
    EXPECT_EQ (R::makeLayerFitAutoBounceAsset ({}), nullptr);
}

TEST (LayerFitModeTest, TokensChooseTheirMode)
{
    // The second entry shows that case and surrounding spaces are ignored. The last shows that an
    // empty token chooses the time-frequency terrain, the same mode as the fusion aliases.
    const std::pair<const char*, LayerFitMode> cases[] = {
        { "dodecahedron_crystal", LayerFitMode::dodecahedronCrystal },
        { " Dodecahedron_Crystal ", LayerFitMode::dodecahedronCrystal },
        { "critical_band_crystal", LayerFitMode::criticalBandCrystal },
        { "spatial_image", LayerFitMode::spatialImage },
        { "layer_fit_spatial_image", LayerFitMode::spatialImage },
        { "critical_band_terrain", LayerFitMode::criticalBandTerrain },
        { "terrain", LayerFitMode::timeFrequencyTerrain },
        { "time_frequency_terrain", LayerFitMode::timeFrequencyTerrain },
        { "masking_fusion", LayerFitMode::timeFrequencyTerrain },
        { "overlap_fusion", LayerFitMode::timeFrequencyTerrain },
        { "layer_fit_fusion", LayerFitMode::timeFrequencyTerrain },
        { "", LayerFitMode::timeFrequencyTerrain },
    };

    for (const auto& [token, mode] : cases)
        EXPECT_EQ (R::getLayerFitMode (token), mode) << token;

    // The mode token replaces the settings' figure type; an empty one leaves it.
    FigureData data;
    data.maskingFusion.figureType = "spatial_image";
    // A fresh FigureData already carries a mode token, so the settings' spatial_image loses until
    // that token is emptied.
    EXPECT_EQ (R::makeLayerFitSettings (data).figureType, "critical_band_terrain");
    data.layerFitMode = "";
    EXPECT_EQ (R::makeLayerFitSettings (data).figureType, "spatial_image");
    EXPECT_EQ (R::getLayerFitMode (R::makeLayerFitSettings (data).figureType), LayerFitMode::spatialImage);
    // Reset settings bring back their own figure type. The result is the critical-band terrain,
    // although an empty type would have given the time-frequency terrain.
    data.maskingFusion = {};
    EXPECT_EQ (R::getLayerFitMode (R::makeLayerFitSettings (data).figureType), LayerFitMode::criticalBandTerrain);
}

//==============================================================================
TEST (LayerFitTextTest, BandLabelsAndTicks)
{
    // Band indices start at zero and labels at one, padded to two digits. A negative index means
    // no band and gets a placeholder instead of B00.
    EXPECT_EQ (R::layerFitBandLabel (0), "B01");
    EXPECT_EQ (R::layerFitBandLabel (8), "B09");
    EXPECT_EQ (R::layerFitBandLabel (9), "B10");
    EXPECT_EQ (R::layerFitBandLabel (23), "B24");
    EXPECT_EQ (R::layerFitBandLabel (-1), "band --");

    // Each tick is flattened to label@position/width, so one string comparison checks the number
    // of ticks, their order and all their values.
    const auto ticks = [] (int bandCount)
    {
        juce::StringArray texts;

        for (const auto& tick : R::makeLayerFitBandTicks (bandCount))
            texts.add (tick.label + "@" + formatFixed (tick.position, 3) + "/" + formatFixed (tick.lineWidth, 2));

        return texts.joinIntoString (" ");
    };

    // A band's tick stands at its lower edge, index / count, so B2 of three is at 1/3. The closing
    // tick at 1 repeats the last band's label, and the two end lines are drawn wider than the
    // inner ones.
    EXPECT_EQ (ticks (3), "B1@0.000/1.00 B2@0.333/0.68 B3@0.667/0.68 B3@1.000/1.00");
    // With 24 bands only every fourth is labelled: B5 has index 4 and stands at 4/24 = 0.167.
    EXPECT_EQ (ticks (24), "B1@0.000/1.00 B5@0.167/0.68 B9@0.333/0.68 B13@0.500/0.68 B17@0.667/0.68 B21@0.833/0.68 "
                           "B24@1.000/1.00");
    // A single band supplies both the first and the closing tick.
    EXPECT_EQ (ticks (1), "B1@0.000/1.00 B1@1.000/1.00");
}

TEST (LayerFitTextTest, MetricBandsStrongestFirst)
{
    MaskingFusionAnalysis analysis;
    // Bands 7 and 3 tie at 0.9, and the lower index comes first. Band 12 has two cells but is
    // listed once, by its stronger one. A risk of exactly 0.015 is not enough, and index -1 is
    // left out in spite of the highest risk.
    analysis.cells = { makeCell (7, 0.0f, 0.05f, 0.9f), makeCell (3, 0.0f, 0.05f, 0.9f), makeCell (12, 0.0f, 0.05f, 0.5f),
                       makeCell (12, 0.05f, 0.1f, 0.2f), makeCell (5, 0.0f, 0.05f, 0.015f), makeCell (-1, 0.0f, 0.05f, 1.0f) };
    FigureData data;
    EXPECT_EQ (R::layerFitMetricBandText (analysis, data, 0), "B04 / B08 / B13");

    analysis.cells.push_back (makeCell (1, 0.0f, 0.05f, 0.3f));
    analysis.cells.push_back (makeCell (20, 0.0f, 0.05f, 0.2f));
    // Five bands now qualify: 3, 7, 12, 1 and 20. The three strongest are named and the remaining
    // two are only counted.
    EXPECT_EQ (R::layerFitMetricBandText (analysis, data, 0), "B04 / B08 / B13 +2");

    // Mix gain needs more than 0.05 dB; fusion more than 0.015.
    analysis.cells[0].mixGainDb = 0.05f;
    // The cells keep their insertion order, so indices 0, 1 and 2 are bands 7, 3 and 12. Band 7
    // sits exactly on the gain limit and drops out, which leaves B04.
    analysis.cells[1].mixGainDb = 0.06f;
    analysis.cells[2].fusionTendency = 0.016f;
    EXPECT_EQ (R::layerFitMetricBandText (analysis, data, 1), "B04");
    EXPECT_EQ (R::layerFitMetricBandText (analysis, data, 2), "B13");

    // Only the cells near the time cursor count.
    data.spatialTimePositionSeconds = 2.0f;
    // The other cells all end by 0.1 s, far from the cursor at 2 s, so this one is named alone
    // although earlier cells carry more risk.
    analysis.cells.push_back (makeCell (22, 1.95f, 2.0f, 0.4f));
    EXPECT_EQ (R::layerFitMetricBandText (analysis, data, 0), "B23");

    // Nor those outside the active highlight bands.
    data.spatialTimePositionSeconds = -1.0f;
    // The negative time above switches the cursor off, so each cell counts again and only the
    // highlight can reject them.
    data.bandHighlight = R::makeDefaultBandHighlightConfig();
    data.bandHighlight.enabled = true;
    // All the cells share the range 1000 to 2000 Hz, so turning off this one highlight band
    // removes them together, and the text falls back to its placeholder.
    data.bandHighlight.bands[1].active = false;
    EXPECT_EQ (R::layerFitMetricBandText (analysis, data, 0), "B--");
}

TEST (LayerFitTextTest, RiskAndSettingsLines)
{
    MaskingFusionAnalysis analysis;
    // This share differs on purpose from the one the two cells give, so the test can tell which of
    // them the line prints.
    analysis.riskAreaPercent = 12.5f;
    analysis.sourceCount = 3;
    analysis.meanOverlapDb = -31.44f;
    analysis.meanMixGainDb = 1.66f;
    analysis.meanMixLossDb = -0.55f;
    analysis.cells = { makeCell (5, 0.9f, 1.0f, 0.6f), makeCell (2, 0.0f, 0.05f, 0.1f) };
    FigureData data;

    // One of the two cells is risky, hence 50% instead of the stored 12.5%. The strongest cell is
    // described by its centres: 1500 Hz, and 0.95 s between 0.9 and 1.0. Index 5 reads as B06.
    EXPECT_EQ (R::makeLayerFitRiskLine (analysis, data), "Risk area 50.0% | strongest 1.5k Hz - 0.95s | B06");

    // A cursor whose window holds no cell: the analysis' own share and no strongest cell.
    data.spatialTimePositionSeconds = 0.5f;
    EXPECT_EQ (R::makeLayerFitRiskLine (analysis, data), "Risk area 12.5% | strongest -- | band --");
    // Having no cells at all must read the same as a cursor with none near it: the stored share
    // and placeholders for the rest.
    analysis.cells.clear();
    data.spatialTimePositionSeconds = -1.0f;
    EXPECT_EQ (R::makeLayerFitRiskLine (analysis, data), "Risk area 12.5% | strongest -- | band --");

    // The means are rounded to one decimal: -31.44 becomes -31.4, 1.66 becomes 1.7 and -0.55
    // becomes -0.6. The figure type and both scale names are what untouched analysis settings
    // give.
    EXPECT_EQ (R::makeLayerFitSettingsLine (analysis), "Sources 3 | figure critical_band_terrain | mean overlap -31.4 dB | "
                                                       "mix gain 1.7 dB | mix loss -0.6 dB | bark_24 / bark_24");
    // The warning is inserted right after the source count, ahead of the figure type, so only the
    // start of the line is compared.
    analysis.sourceCount = 1;
    EXPECT_TRUE (R::makeLayerFitSettingsLine (analysis)
                     .startsWith ("Sources 1 | masking/fusion needs at least two selected stems | figure "));
}

TEST (LayerFitTextTest, ASingleStemDrawsTheBoldWarning)
{
    // The light warning colour (ffb45309) appears only in the settings line of a one-stem figure.
    const juce::Colour warning (0xffb45309);
    const juce::Rectangle<int> settingsLine (72, 686, 1656, 34);

    for (const int stems : { 1, 2 })
    {
        const auto image = R::renderImage (makeLayerFitFigure ("critical_band_terrain", stems), false, 1800, 900, false, false);
        // The comparison works both ways: one stem must show more than 20 pixels of the warning
        // colour, and two stems must not. The count is limited to the settings line so that
        // nothing elsewhere in the figure can decide it.
        EXPECT_EQ (test::countPixels (image, warning, settingsLine) > 20, stems == 1) << stems;
    }
}

//==============================================================================
TEST (CrystalSnapshotTest, WindowFollowsTheIntegrationTime)
{
    MaskingFusionAnalysis analysis;
    // One long cell sets the time span of the analysis, 0 to 2.5 s, which the later checks use as
    // the limits for the cursor and the window.
    analysis.cells = { makeCell (0, 0.0f, 2.5f, 0.1f) };
    FigureData data;
    data.spatialTimePositionSeconds = 1.0f;

    analysis.settings.integrationTimeMs = 40.0f;
    auto snapshot = R::makeCrystalSnapshot (analysis, data);
    // The window runs 40 ms to either side of the cursor.
    EXPECT_NEAR (snapshot.windowEndSeconds - snapshot.windowStartSeconds, 0.08f, 1.0e-6f);

    analysis.settings.integrationTimeMs = 200.0f;
    snapshot = R::makeCrystalSnapshot (analysis, data);
    // At 200 ms the window reaches 0.16 s each way, which is 0.8 of the integration time. The same
    // factor would give only 0.032 s at 40 ms, so the short setting above does not shrink in
    // proportion.
    EXPECT_NEAR (snapshot.windowStartSeconds, 0.84f, 1.0e-6f);
    EXPECT_NEAR (snapshot.windowEndSeconds, 1.16f, 1.0e-6f);

    // A cursor beyond the last cell is pulled back to the end of the span, and the window's end
    // stops there too instead of running on to 2.66 s.
    data.spatialTimePositionSeconds = 3.2f;
    snapshot = R::makeCrystalSnapshot (analysis, data);
    EXPECT_FLOAT_EQ (snapshot.timeSeconds, 2.5f);
    EXPECT_FLOAT_EQ (snapshot.windowEndSeconds, 2.5f);

    // Without a cursor: the strongest-risk moment, limited to the cells' span.
    data.spatialTimePositionSeconds = -1.0f;
    analysis.strongestRiskTimeSeconds = 1.7f;
    EXPECT_FLOAT_EQ (R::makeCrystalSnapshot (analysis, data).timeSeconds, 1.7f);
    // With neither a cursor nor a strongest moment, the negative time is limited to the start of
    // the span.
    analysis.strongestRiskTimeSeconds = -1.0f;
    EXPECT_FLOAT_EQ (R::makeCrystalSnapshot (analysis, data).timeSeconds, 0.0f);

    // No cells: one band at its initial values, the time limited to 1 ms.
    analysis.cells.clear();
    analysis.strongestRiskTimeSeconds = 0.5f;
    // An empty analysis still yields one band, so drawing code has something to index. The
    // strongest moment at 0.5 s does not survive, because without cells there is almost no span to
    // place it in.
    snapshot = R::makeCrystalSnapshot (analysis, data);
    ASSERT_EQ (snapshot.bands.size(), 1u);
    EXPECT_FLOAT_EQ (snapshot.timeSeconds, 0.001f);
    EXPECT_EQ (snapshot.bands[0].lowHz, 20.0f);
    EXPECT_EQ (snapshot.bands[0].mixDensityDb, -120.0f);
    EXPECT_EQ (snapshot.bands[0].dominantSource, "None");
}

TEST (CrystalSnapshotTest, BandsTakeTheirStrongestValues)
{
    MaskingFusionAnalysis analysis;
    analysis.settings.integrationTimeMs = 40.0f;
    // The density is derived from the gain (-30 minus gain), so each cell has its own value and a
    // result can be traced to the cell it came from.
    const auto cell = [] (int band, float start, float gain, float risk, const char* dominant)
    {
        auto c = makeCell (band, start, start + 0.02f, risk);
        c.mixGainDb = gain;
        c.mixDensityDb = -30.0f - gain;
        c.dominantSource = dominant;
        return c;
    };

    // At 40 ms the window is 0.96 to 1.04 s. The first three cells lie around the cursor, while
    // the one at 0.5 s lies outside and must not win in spite of the largest gain and risk.
    analysis.cells = { cell (0, 0.98f, 3.0f, 0.2f, "Stem 1"), cell (0, 1.0f, -5.0f, 0.5f, "Stem 2"),
                       cell (0, 1.02f, 5.0f, 0.1f, "Stem 3"), cell (0, 0.5f, 9.0f, 0.9f, "far"),
                       cell (1, 2.0f, 1.0f, 0.3f, "Stem 2"), cell (1, 2.4f, 2.0f, 0.3f, "Stem 3") };
    FigureData data;
    data.spatialTimePositionSeconds = 1.0f;
    const auto snapshot = R::makeCrystalSnapshot (analysis, data);
    ASSERT_EQ (snapshot.bands.size(), 2u);

    const auto& band = snapshot.bands[0];
    // In cell order the gain goes from 3 to -5, and then 5 has the same magnitude and changes
    // nothing. The sign of the winner is kept.
    EXPECT_EQ (band.mixGainDb, -5.0f) << "a larger magnitude replaces, an equal one does not";
    EXPECT_EQ (band.maskingRisk, 0.5f);
    // The densities in the window are -33, -25 and -35 dB, and the highest wins. Each field is
    // chosen on its own, not copied from one winning cell.
    EXPECT_EQ (band.mixDensityDb, -25.0f);
    EXPECT_EQ (band.dominantSource, "Stem 2") << "the riskiest cell's source";
    EXPECT_EQ (band.lowHz, 1000.0f);

    // No cell of band 1 lies in the window: its nearest cell stands in alone.
    EXPECT_EQ (snapshot.bands[1].mixGainDb, 1.0f);
    // The cell at 2.0 s is closer to the cursor than the one at 2.4 s. Their risks are equal, so
    // only the distance can decide.
    EXPECT_EQ (snapshot.bands[1].dominantSource, "Stem 2");
}

TEST (CrystalSnapshotTest, InteractionColours)
{
    CrystalBandSnapshot band;
    band.maskingRisk = 0.2f;
    band.fusionTendency = 0.2f;
    band.mixGainDb = 1.2f;
    // None of the three values is large enough to show a relation, so the band gets a neutral
    // grey, which depends on the theme.
    EXPECT_EQ (R::crystalInteractionColour (band, true), juce::Colour (0xff6b7280));
    EXPECT_EQ (R::crystalInteractionColour (band, false), juce::Colour (0xff94a3b8));

    // The values set so far stay in place as each new one is raised, so the checks that follow
    // also fix the precedence: fusion wins over mix gain, and masking risk wins over both.
    band.mixGainDb = 3.0f;
    EXPECT_EQ (R::crystalInteractionColour (band, true), interpolateColour (juce::Colour (0xffffd166), juce::Colours::white, 0.11f));
    band.fusionTendency = 0.5f;
    EXPECT_EQ (R::crystalInteractionColour (band, true), interpolateColour (juce::Colour (0xff7c5cff), juce::Colour (0xff22d3ee), 0.17f));
    // A risk above 1 still has to give a usable blend. Here the mix towards the second colour is
    // 0.45.
    band.maskingRisk = 1.4f;
    EXPECT_EQ (R::crystalInteractionColour (band, true), interpolateColour (juce::Colour (0xffff2d78), juce::Colour (0xffff6b6b), 0.45f));

    // Loss is tested on a fresh snapshot, because the raised risk and fusion of the other band
    // would take precedence.
    CrystalBandSnapshot loss;
    loss.mixLossDb = -9.0f;
    EXPECT_EQ (R::crystalInteractionColour (loss, true), interpolateColour (juce::Colour (0xff8a2648), juce::Colour (0xffff2d78), 0.125f));

    // A camera value outside the enumeration must still give a defined view, here a yaw of -0.68,
    // instead of failing.
    EXPECT_FLOAT_EQ (R::getCrystalCamera (static_cast<TerrainCamera> (9)).yawRadians, -0.68f);
    EXPECT_FLOAT_EQ (R::getCrystalCamera (sideHighCamera).yawRadians, juce::MathConstants<float>::halfPi);
}

//==============================================================================
TEST (DodecahedronTest, TwelvePlanarPentagonsOfUnitVertices)
{
    const auto faces = R::makeDodecahedronFaces();
    // The face count has to hold before the faces are looked at, or a short list would pass the
    // loop below with fewer checks.
    ASSERT_EQ (faces.size(), 12u);

    const auto length = [] (Vector3 v) { return std::sqrt (v.x * v.x + v.y * v.y + v.z * v.z); };
    const auto dot = [] (Vector3 a, Vector3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; };

    for (size_t i = 0; i < faces.size(); ++i)
    {
        const auto& face = faces[i];
        EXPECT_EQ (face.index, static_cast<int> (i));
        EXPECT_NEAR (length (face.normal), 1.0f, 1.0e-5f);

        for (const auto& vertex : face.vertices)
        {
            // The solid is inscribed in the unit sphere, so each vertex is also a unit vector.
            EXPECT_NEAR (length (vertex), 1.0f, 1.0e-5f);
            // Points of one plane have the same projection onto its normal. Comparing each vertex
            // with the first one therefore proves that the pentagon is flat.
            EXPECT_NEAR (dot (vertex, face.normal), dot (face.vertices[0], face.normal), 1.0e-5f) << "face " << i;
        }

        // Neighbouring vertices are one edge apart: the five go round the face in order.
        for (size_t k = 0; k < 5; ++k)
        {
            const auto& a = face.vertices[k];
            const auto& b = face.vertices[(k + 1) % 5];
            // A regular dodecahedron with circumradius 1 has edges of 4 / (sqrt(3) * (1 +
            // sqrt(5))) = 0.7136. A pentagon's diagonal is about 1.155, so vertices listed out of
            // order would fail here.
            EXPECT_NEAR (length ({ a.x - b.x, a.y - b.y, a.z - b.z }), 0.7136f, 1.0e-3f) << "face " << i;
        }
    }
}

TEST (DodecahedronTest, BandsAndSectorsOfTheFaces)
{
    const auto levelsOf = [] (size_t count) { return std::vector<float> (count, 0.5f); };

    // Equal levels: band A takes the major group, here sectors 0, 1 and 2 of face 0.
    auto faces = R::splitDodecahedronFaces (levelsOf (24));
    ASSERT_EQ (faces.size(), 12u);
    // Face i shows bands 2i and 2i + 1. Its five sectors are split three to two, the three being
    // the major group, and a tie goes to the lower band.
    EXPECT_EQ (faces[0].sectorBands, (std::array<int, 5> { 0, 0, 0, 1, 1 }));
    EXPECT_EQ (faces[0].label, "B01+B02");
    EXPECT_EQ (faces[0].labelledSector, 0);
    // The major group starts at a sector that depends on the face and wraps round: from sector 3
    // it covers 3, 4 and 0.
    EXPECT_EQ (faces[3].sectorBands, (std::array<int, 5> { 6, 7, 7, 6, 6 })) << "face 3: major group 3, 4, 0";
    EXPECT_EQ (faces[3].labelledSector, 0);
    EXPECT_EQ (faces[2].labelledSector, 2);

    // The louder band B takes the major group.
    auto levels = levelsOf (24);
    levels[1] = 0.9f;
    // Only the sharing of the sectors changes with the levels. The three major sectors stay where
    // they were and now carry band 1.
    EXPECT_EQ (R::splitDodecahedronFaces (levels)[0].sectorBands, (std::array<int, 5> { 1, 1, 1, 0, 0 }));

    // 23 bands: the last face shows band 22 alone and keeps its label.
    faces = R::splitDodecahedronFaces (levelsOf (23));
    ASSERT_EQ (faces.size(), 12u);
    // An odd count leaves the last face without a partner, so both of its bands are set to 22. The
    // sectors then never refer to a level beyond the end of the vector.
    EXPECT_EQ (faces[11].bandA, 22);
    EXPECT_EQ (faces[11].bandB, 22);
    EXPECT_EQ (faces[11].sectorBands, (std::array<int, 5> { 22, 22, 22, 22, 22 }));
    EXPECT_EQ (faces[11].label, "B23+B24");

    // 30 bands: only bands 0..23 appear.
    faces = R::splitDodecahedronFaces (levelsOf (30));
    ASSERT_EQ (faces.size(), 12u);
    // All sectors of all faces are searched, so a band above 23 would show up wherever it was
    // placed.
    int highest = 0;

    for (const auto& face : faces)
        for (const auto band : face.sectorBands)
            highest = juce::jmax (highest, band);

    EXPECT_EQ (highest, 23);
    // Three bands need a second face for the odd one, and no levels give no faces at all.
    EXPECT_EQ (R::splitDodecahedronFaces (levelsOf (3)).size(), 2u);
    EXPECT_TRUE (R::splitDodecahedronFaces ({}).empty());
}

//==============================================================================
TEST (LayerFitFigureRenderTest, EveryModeWithOneTwoAndThreeStems)
{
    const auto palette = FigurePalette::forVariant (FigurePaletteVariant::dark);
    // The content area between the header and the metrics panel (72..1728 × 164..634).
    const juce::Rectangle<int> content (72, 170, 1656, 450);

    for (const auto* mode : kModeTokens)
    {
        for (int stems = 1; stems <= 3; ++stems)
        {
            // A failure inside the two loops would not say which figure it came from, so the mode
            // and stem count are added to its message.
            SCOPED_TRACE (juce::String (mode) + ", " + juce::String (stems) + " stems");
            const auto data = makeLayerFitFigure (mode, stems);
            const auto image = R::renderImage (data, true, 1800, 900, false, false);
            // The area holds 1656 × 450 = 745200 pixels, so the limit asks for roughly 7% of them
            // to differ from the card. An empty or nearly empty panel fails.
            EXPECT_GT (test::countPixelsOtherThan (image, palette.cardFill, content), 50000);

            if (stems == 3)
            {
                test::keepFigureArtefact (data, true, "layer_fit_" + juce::String (mode) + "_dark");
                test::keepFigureArtefact (data, false, "layer_fit_" + juce::String (mode) + "_light");
            }
        }
    }
}

TEST (LayerFitFigureRenderTest, EveryCameraAndAnExternalBounce)
{
    for (const auto* mode : kModeTokens)
    {
        auto data = makeLayerFitFigure (mode, 3);

        // The one figure is reused and changed step by step. After the loop it still has the last
        // camera and its yaw, and the external-bounce picture is drawn with those.
        for (int camera = 0; camera <= 4; ++camera)
        {
            data.terrainCamera = static_cast<TerrainCamera> (camera);
            // Reversed time, a varied yaw and the light theme (camera 3) are spread over the
            // cameras, which covers them without drawing each combination.
            data.terrainTimeReversed = camera == 1;
            data.crystalYawRadians = -0.68f + 0.5f * static_cast<float> (camera);
            test::keepFigureArtefact (data, camera != 3, "layer_fit_" + juce::String (mode) + "_camera_" + juce::String (camera));
        }

        // An external bounce in place of the sum, and a time cursor.
        data.layerFitAutoBounce = false;
        // The figure data keeps only a pointer. It refers to the shared sources, which outlive
        // this test's local data.
        data.layerFitBounce = &test::FilledFigureSources::get().wetB;
        data.layerFitBounceLabel = "Printed mix";
        data.spatialTimePositionSeconds = 0.4f;
        test::keepFigureArtefact (data, true, "layer_fit_" + juce::String (mode) + "_external_bounce");
    }
}

TEST (LayerFitFigureRenderTest, SilentAndMissingStems)
{
    Asset silent;
    silent.buffer.setSize (2, 48000);
    // Resizing a JUCE buffer does not clear it by default, so without this call the stem might
    // hold arbitrary samples instead of silence.
    silent.buffer.clear();
    refreshAnalysis (silent);

    for (const auto* mode : kModeTokens)
    {
        auto data = makeLayerFitFigure (mode, 1);
        // Silent stems have a length, so unlike null or empty ones they go through the analysis,
        // where levels and ratios meet pure zeros.
        data.layerFitStems = { &silent, &silent, nullptr };
        const auto image = R::renderImage (data, true, 1800, 900, false, false);
        EXPECT_EQ (image.getWidth(), 1800);
        test::keepFigureArtefact (data, true, "layer_fit_" + juce::String (mode) + "_silent");
    }

    // No stem and no source: only the message, no panels and no metrics.
    FigureData empty;
    empty.kind = layerFitFusionFigure;
    const auto image = R::renderImage (empty, true, 1800, 900, false, false);
    const auto cardFill = FigurePalette::forVariant (FigurePaletteVariant::dark).cardFill;
    EXPECT_GT (test::countPixelsOtherThan (image, cardFill, { 600, 360, 600, 60 }), 500) << "the message";
    // Exactly zero is required: a single border pixel of a metrics panel would show that the
    // figure went on after its message.
    EXPECT_EQ (test::countPixelsOtherThan (image, cardFill, { 72, 650, 1656, 180 }), 0) << "no metrics panel";
}

TEST (LayerFitFigureRenderTest, ALoudLowBandStandsOnTheFloor)
{
    // One loud cell in the lowest of 24 bands, the others quiet: lifted alone, its tile would
    // float above the floor (over another band's place with the front cameras). The space between
    // the tile and its own place on the floor is drawn, for every camera.
    MaskingFusionAnalysis analysis;
    // The analysis is filled by hand instead of being computed from audio, so the one loud cell is
    // known exactly.
    analysis.valid = true;
    analysis.sourceCount = 1;

    for (int band = 0; band < 24; ++band)
    {
        MaskingFusionCell cell;
        cell.bandIndex = band;
        cell.timeStartSeconds = 0.4f;
        cell.timeEndSeconds = 0.6f;
        // The surface below is drawn over a range of -72 to 3 dB. The loud cell therefore stands
        // near the top, at 72/75 = 0.96 of the height, and the others fall below the bottom.
        cell.energyDensityStem1Db = band == 0 ? 0.0f : -100.0f;
        analysis.cells.push_back (cell);
    }

    analysis.cells.back().timeEndSeconds = 1.0f; // the time axis runs to 1 s
    const LayerFitTrack track { nullptr, "Kick", juce::Colour (0xffe6335f), 0 };
    const juce::Rectangle<float> plot (0.0f, 0.0f, 800.0f, 400.0f);

    for (const auto camera : { frontHighCamera, frontLowCamera, sideLowCamera, sideHighCamera, diagonalCamera })
    {
        // The image starts fully transparent, so any alpha found afterwards must come from the
        // surface itself.
        juce::Image image (juce::Image::ARGB, 800, 400, true);
        {
            juce::Graphics g (image);
            R::drawLayerFitSurface (g, plot, analysis, track, false, true, camera, false, { -72.0f, 3.0f }, {});
        }

        // Halfway between the tile's near corner and the floor under it.
        const auto top = R::projectTerrainPoint (plot, camera, 0.45f, 0.0f, 0.9f);
        const auto floor = R::projectTerrainPoint (plot, camera, 0.45f, 0.0f, 0.0f);
        const auto between = (top + floor) / 2.0f;
        // The midpoint lies on the tile's side wall. If only the top were drawn, it would stay
        // transparent with at least some cameras.
        EXPECT_GT (image.getPixelAt (juce::roundToInt (between.x), juce::roundToInt (between.y)).getAlpha(), 0)
            << "camera " << (int) camera;
    }
}

TEST (LayerFitFigureRenderTest, TinySizesDrawOnlyWhatFits)
{
    for (const auto* mode : kModeTokens)
    {
        const auto data = makeLayerFitFigure (mode, 3);

        // The sizes go from smaller than the margins to wide but very flat. The rendering itself
        // is the main test, as layout sizes can turn negative here, and the assertion only
        // confirms the image's bounds.
        for (const auto& size : { juce::Point<int> (60, 60), juce::Point<int> (140, 120), juce::Point<int> (200, 160),
                                  juce::Point<int> (320, 240), juce::Point<int> (1000, 110) })
        {
            const auto image = R::renderImage (data, true, size.x, size.y, false, false);
            ASSERT_EQ (image.getBounds(), juce::Rectangle<int> (0, 0, size.x, size.y));
        }
    }

    // The panels themselves draw nothing into a zero or negative size.
    const auto data = makeLayerFitFigure ("critical_band_terrain", 3);
    const auto stems = R::selectLayerFitStems (data);
    // The whole figure never reaches the panels at the smallest sizes, so their inputs are
    // prepared by the same steps here and the panels are called directly.
    const auto analysis = computeLayerFitFusionAnalysis (stems.assets, nullptr, R::makeLayerFitSettings (data));
    const auto tracks = R::makeLayerFitTracks (stems.assets, stems.labels, true);
    const auto snapshot = R::makeCrystalSnapshot (analysis, data);
    const std::vector<SpatialHeatmapTrack> heatmaps { { tracks[0].asset, "Kick", tracks[0].colour } };
    juce::Image image (juce::Image::ARGB, 200, 200, true);

    {
        juce::Graphics g (image);

        // Negative width, negative height and zero size are kept apart, because a check on only
        // one side would let one of the others through.
        for (const auto& area : { juce::Rectangle<float> (10.0f, 10.0f, -13.0f, 150.0f),
                                  juce::Rectangle<float> (10.0f, 10.0f, 150.0f, -3.0f),
                                  juce::Rectangle<float> (10.0f, 10.0f, 0.0f, 0.0f) })
        {
            R::drawLayerFitTerrainPanel (g, area, analysis, tracks, false, "Stems", true, diagonalCamera, false, {});
            R::drawLayerFitSurface (g, area, analysis, tracks[0], false, true, diagonalCamera, false, {}, {});
            R::drawLayerFitTimeFrequencyStack (g, area, heatmaps, data, "Stems", true, {}, 2.0f);
            R::drawCriticalBandCrystalPanel (g, area, snapshot, tracks, true, diagonalCamera, {}, 1, "Derived");
            R::drawDodecahedronCrystalPanel (g, area, snapshot, tracks, true, -0.68f, 0.54f, {}, 1, {}, "Derived");
            R::drawLayerFitFusionMetrics (g, area, analysis, data, tracks, true);
            R::drawLayerFitRelationLegend (g, area, analysis, data, true);
        }
    }

    // All the panels draw into one transparent image, so a single count covers every call and
    // every area.
    EXPECT_EQ (test::countPixelsOtherThan (image, juce::Colours::transparentBlack, image.getBounds()), 0);
}

//==============================================================================
// The text of a figure region drawn again on its own background, with the Chinese drawn as
// the characters and as missing-glyph boxes: the figure must match the first and not the second.
void expectChineseGlyphsIn (const juce::Image& figure, const juce::String& text, juce::Rectangle<float> area,
                            float fontHeight, juce::Colour colour, juce::Colour background)
{
    const auto region = area.getSmallestIntegerContainer();
    const auto redraw = [&] (const juce::String& shown)
    {
        // The copy has the figure's full size and is cropped afterwards. The text then lands on
        // the same pixel positions, and its antialiasing can match exactly.
        juce::Image image (juce::Image::ARGB, figure.getWidth(), figure.getHeight(), true);
        juce::Graphics g (image);
        g.setColour (background);
        // Glyph edges are blended with what lies beneath them, so the background must be painted
        // before the text for the colours to agree.
        g.fillRect (region);
        drawFigureText (g, shown, area, fontHeight, true, colour);
        return image.getClippedImage (region);
    };

    juce::String boxed;

    for (const auto character : text)
        boxed += juce::String::charToString (character > 0x2e80 ? static_cast<juce::juce_wchar> (0x10FFFD) : character);

    const auto drawn = figure.getClippedImage (region);
    // This is an exact comparison, so the caller's area, font height and colours must be those the
    // figure itself uses. The second check proves that real glyphs and boxes can be told apart.
    EXPECT_TRUE (test::imagesEqual (drawn, redraw (text))) << text;
    EXPECT_FALSE (test::imagesEqual (drawn, redraw (boxed))) << text;

    // The first character's strokes are inked.
    const auto firstGlyph = juce::Rectangle<int> (0, 0, juce::roundToInt (fontHeight), region.getHeight());
    EXPECT_GT (test::countPixelsOtherThan (drawn, background, firstGlyph), 40) << text;
}

TEST (LayerFitFigureRenderTest, ChineseCaptionsAreDrawnWithGlyphsWithoutADisplay)
{
    // A display could bring in other fonts and hide a missing one, so the test stops if the
    // variable is set.
    ASSERT_EQ (std::getenv ("DISPLAY"), nullptr) << "the figure tests run without a display";

    for (const bool dark : { true, false })
    {
        const auto palette = FigurePalette::forVariant (dark ? FigurePaletteVariant::dark : FigurePaletteVariant::light);
        const auto image = R::renderImage (makeLayerFitFigure ("critical_band_crystal", 3), dark, 1800, 900, false, false);

        // The figure's own title in its inner box (content area 28, 74, 1744 × 794).
        expectChineseGlyphsIn (image, juce::String::fromUTF8 ("声层贴合 / 融合 / Layer Fit & Fusion"),
                               { 72.0f, 108.0f, 1656.0f, 36.0f }, 34.0f, palette.title, palette.cardFill);

        // The heading of the colour key at the right of the metrics panel (72, 646, 1656 × 188).
        const float w = 1656.0f, key = juce::jmin (w, juce::jlimit (520.0f, 720.0f, 0.4f * w));
        const juce::Rectangle<float> panel (72.0f + w - key, 650.0f, key, 180.0f);
        // The background is read from the figure, 4 pixels below the panel's top. The heading's
        // box starts at 7 pixels, so no glyph is picked up.
        const auto keyBackground = image.getPixelAt (juce::roundToInt (panel.getCentreX()), juce::roundToInt (panel.getY()) + 4);
        expectChineseGlyphsIn (image, juce::String::fromUTF8 ("析出关系颜色 / Derived colour key"),
                               { panel.getX() + 12.0f, panel.getY() + 7.0f, panel.getWidth() - 24.0f, 28.0f }, 25.0f,
                               palette.title, keyBackground);
    }
}

//==============================================================================
// Draws as the software renderer does and keeps, for each text, the box of its glyphs' ink in
// image pixels and its smallest pixel height and narrowing. A text is what is drawn after one
// colour is set (the figures set the colour of every text they draw).
class TextBoxRecorder : public juce::LowLevelGraphicsSoftwareRenderer
{
public:
    struct Text
    {
        juce::Rectangle<float> box;
        float pixelHeight = 0.0f;
        float horizontalScale = 1.0f;
    };

    explicit TextBoxRecorder (const juce::Image& image) : juce::LowLevelGraphicsSoftwareRenderer (image) {}

    std::vector<Text> texts;

    void setFill (const juce::FillType& fill) override
    {
        // Setting a fill only marks a possible start. Fills for lines and shapes set the flag as
        // well, but no entry is made until a glyph with ink follows.
        startNewText = true;
        juce::LowLevelGraphicsSoftwareRenderer::setFill (fill);
    }

    void saveState() override
    {
        // The base class does not hand out its transform, so the recorder keeps its own stack next
        // to it. Saving copies the top entry, and later changes then touch only the copy.
        transforms.push_back (transforms.back());
        juce::LowLevelGraphicsSoftwareRenderer::saveState();
    }

    void restoreState() override
    {
        // The first entry must stay, because the other methods read the back of the stack without
        // checking.
        if (transforms.size() > 1)
            transforms.pop_back();

        juce::LowLevelGraphicsSoftwareRenderer::restoreState();
    }

    void setOrigin (juce::Point<int> origin) override
    {
        // The new step applies to coordinates before the transforms already in force. Under a
        // scale of 2, an origin of 10 therefore moves the drawing by 20 pixels.
        transforms.back() = juce::AffineTransform::translation (origin.toFloat()).followedBy (transforms.back());
        juce::LowLevelGraphicsSoftwareRenderer::setOrigin (origin);
    }

    void addTransform (const juce::AffineTransform& transform) override
    {
        transforms.back() = transform.followedBy (transforms.back());
        juce::LowLevelGraphicsSoftwareRenderer::addTransform (transform);
    }

    void drawGlyph (int glyphNumber, const juce::AffineTransform& transform) override
    {
        const auto& font = getFont();
        juce::Path outline;
        font.getTypefacePtr()->getOutlineForGlyph (glyphNumber, outline);
        const auto& context = transforms.back();
        // Typeface outlines are given for a font height of 1. They are scaled to the font, placed
        // by the glyph's own transform and then carried into image pixels.
        const auto box = outline.getBoundsTransformed (
            juce::AffineTransform::scale (font.getHeight() * font.getHorizontalScale(), font.getHeight())
                .followedBy (transform)
                .followedBy (context));

        // A space has no outline. Skipping it keeps an empty box out of the union and keeps the
        // pending start for the first visible glyph.
        if (! box.isEmpty())
        {
            const auto pixelHeight = font.getHeight() * context.mat11;
            // Dividing by the vertical scale leaves only the sideways squeeze. A uniform
            // enlargement by 2 gives 1, while a scale of 0.7 across and 1 down gives 0.7.
            const auto narrowing = font.getHorizontalScale() * context.mat00 / context.mat11;

            if (startNewText || texts.empty())
                texts.push_back ({ box, pixelHeight, narrowing });
            else
                texts.back() = { texts.back().box.getUnion (box), juce::jmin (texts.back().pixelHeight, pixelHeight),
                                 juce::jmin (texts.back().horizontalScale, narrowing) };

            startNewText = false;
        }

        juce::LowLevelGraphicsSoftwareRenderer::drawGlyph (glyphNumber, transform);
    }

private:
    // The stack starts with an identity entry, so there is always a current transform.
    std::vector<juce::AffineTransform> transforms { juce::AffineTransform() };
    bool startNewText = true;
};

// How many rows and columns of a figure differ from its twin outside the texts of both: what
// the figure plots where the twin (the same figure over silent stems) plots nothing.
juce::Point<int> measurePlotExtent (const juce::Image& figure, const juce::Image& twin,
                                    const std::vector<TextBoxRecorder::Text>& texts)
{
    juce::RectangleList<int> textAreas;

    // The boxes are rounded outwards and grown by a pixel, because antialiased edges reach
    // slightly beyond the outline. Without this the fringe of a changed number would count as
    // plot.
    for (const auto& text : texts)
        textAreas.add (text.box.getSmallestIntegerContainer().expanded (1));

    std::vector<bool> rows (static_cast<size_t> (figure.getHeight())), columns (static_cast<size_t> (figure.getWidth()));

    for (int y = 0; y < figure.getHeight(); ++y)
        for (int x = 0; x < figure.getWidth(); ++x)
            if (figure.getPixelAt (x, y) != twin.getPixelAt (x, y) && ! textAreas.containsPoint ({ x, y }))
                rows[static_cast<size_t> (y)] = columns[static_cast<size_t> (x)] = true;

    // These are counts of touched columns and rows, not the distance between the outermost ones,
    // so two specks at opposite corners do not pass for a full plot.
    return { static_cast<int> (std::count (columns.begin(), columns.end(), true)),
             static_cast<int> (std::count (rows.begin(), rows.end(), true)) };
}

// A view, the mode the job draws it in, and the least share of the figure's height and width
// its plot spans at the small sizes (the crystals are three round solids side by side, each
// as wide as it is high).
struct LayerFitView
{
    const char* token;
    const char* mode;
    // These are divisors of the figure's size: at 640 × 420, 5 and 2 ask for 84 rows and 320
    // columns, and the crystals' 10 and 6 for 42 rows and 106 columns.
    int heightDivisor, widthDivisor;
};

constexpr LayerFitView kLayerFitViews[] = {
    { "layer_fit_fusion", "critical_band_terrain", 5, 2 },
    { "masking_fusion", "critical_band_terrain", 5, 2 },
    { "overlap_fusion", "critical_band_terrain", 5, 2 },
    { "critical_band_terrain", "critical_band_terrain", 5, 2 },
    { "time_frequency_terrain", "terrain", 5, 2 },
    { "layer_fit_spatial_image", "spatial_image", 5, 2 },
    { "critical_band_crystal", "critical_band_crystal", 10, 6 },
    { "dodecahedron_crystal", "dodecahedron_crystal", 10, 6 },
};

// The texts of a render and the image.
std::pair<juce::Image, std::vector<TextBoxRecorder::Text>> renderRecordingTexts (const FigureData& data, int width,
                                                                               int height)
{
    // The software image type keeps the pixels in memory, where the software renderer draws and
    // the tests read them.
    juce::Image image (juce::Image::ARGB, width, height, true, juce::SoftwareImageType());
    TextBoxRecorder recorder (image);

    {
        juce::Graphics g (recorder);
        R::paintFigure (g, data, true, width, height, false, false);
    }

    // A JUCE image is a handle to shared pixels, so returning it does not copy the picture.
    return { image, recorder.texts };
}

// Every text at least 9 pixels high and not narrowed below 0.7, and none over another.
void expectTextsReadableAndApart (const std::vector<TextBoxRecorder::Text>& texts, const juce::String& mode)
{
    for (size_t i = 0; i < texts.size(); ++i)
    {
        EXPECT_GE (texts[i].pixelHeight, 9.0f) << "text at " << texts[i].box.toString();
        EXPECT_GE (texts[i].horizontalScale, 0.7f) << "text at " << texts[i].box.toString();

        // Starting after i compares each pair once and never a text with itself.
        for (auto j = i + 1; j < texts.size(); ++j)
        {
            // The dodecahedron's face labels, drawn 9 pixels high here, stand on its faces
            // wherever they turn: on a small solid they meet one another.
            if (mode == "dodecahedron_crystal" && texts[i].pixelHeight < 9.1f && texts[j].pixelHeight < 9.1f)
                continue;

            const auto overlap = texts[i].box.getIntersection (texts[j].box);
            // Boxes may touch or share up to a pixel. It counts as an overlap only when they cross
            // by more than that in both directions.
            EXPECT_FALSE (overlap.getWidth() > 1.0f && overlap.getHeight() > 1.0f)
                << "texts at " << texts[i].box.toString() << " and " << texts[j].box.toString();
        }
    }
}

// Every layer-fit view at the small sizes a job may ask for draws its plot over at least a
// fifth of the figure's height and half its width (at 420 pixels high none was drawn: the header
// and text panel took the whole height), every text at least 9 pixels high and not narrowed
// below 0.7, and no text over another.
TEST (LayerFitFigureRenderTest, EveryViewStandsAtTheSmallSizesAJobMayAskFor)
{
    Asset silentStem;
    silentStem.sampleRate = 48000.0;
    silentStem.buffer.setSize (2, 96000);
    silentStem.buffer.clear();
    refreshAnalysis (silentStem);

    for (const auto& view : kLayerFitViews)
    {
        auto data = makeLayerFitFigure (view.mode, 3);
        data.viewToken = view.token;
        auto silent = data;
        // The copy differs in its stems alone, so its layout, titles and axes stay comparable with
        // the original.
        silent.layerFitStems = { &silentStem, &silentStem, &silentStem };

        for (const auto& size : { juce::Point<int> (640, 420), juce::Point<int> (1800, 420), juce::Point<int> (1800, 600),
                                  juce::Point<int> (640, 900) })
        {
            SCOPED_TRACE (juce::String (view.token) + " at " + size.toString());
            const auto [image, texts] = renderRecordingTexts (data, size.x, size.y);
            // This pair is not const, because the twin's texts are extended on the next line.
            auto [twin, twinTexts] = renderRecordingTexts (silent, size.x, size.y);
            // Numbers such as the metrics differ between the two figures and may have different
            // widths, so the texts of both have to be masked.
            twinTexts.insert (twinTexts.end(), texts.begin(), texts.end());

            const auto extent = measurePlotExtent (image, twin, twinTexts);
            EXPECT_GE (extent.y, size.y / view.heightDivisor) << "plot rows";
            EXPECT_GE (extent.x, size.x / view.widthDivisor) << "plot columns";

            // Only the real figure's texts are checked here. By now the other list holds both
            // sets, which would lie over each other.
            expectTextsReadableAndApart (texts, view.mode);

            // Those two draw as layer_fit_fusion does, under their own titles.
            if (juce::String (view.token) != "masking_fusion" && juce::String (view.token) != "overlap_fusion")
            {
                const juce::File folder (ORBANTIS_FIGURE_TEST_ARTEFACTS);
                folder.createDirectory(); // fails when a test running beside this one has just made it
                juce::FileOutputStream out (folder.getChildFile (juce::String (view.token) + "_" + juce::String (size.x) + "x"
                                                                 + juce::String (size.y) + ".png"));
                // The checks run in order and stop at the first failure. Truncating comes before
                // writing, as an older picture may be longer than the new one.
                EXPECT_TRUE (out.openedOk() && out.setPosition (0) && out.truncate().wasOk()
                             && juce::PNGImageFormat().writeImageToStream (image, out));
            }
        }
    }
}

// Where a narrow plot's floor labels came down onto the legend along its bottom (the time-
// frequency terrain at 900 × 700, the spatial image seen from the side at 640 × 420), the floor
// or plane is lifted above it.
TEST (LayerFitFigureRenderTest, FloorLabelsKeepOffTheLegendInNarrowPlots)
{
    // The cases are chosen by the layout that once collided, so they use sizes and cameras that
    // the test above does not combine.
    const std::tuple<const char*, TerrainCamera, juce::Point<int>> cases[] = {
        { "terrain", diagonalCamera, { 900, 700 } },
        { "terrain", frontHighCamera, { 900, 700 } },
        { "spatial_image", sideLowCamera, { 640, 420 } },
        { "spatial_image", sideHighCamera, { 640, 420 } },
    };

    for (const auto& [mode, camera, size] : cases)
    {
        SCOPED_TRACE (juce::String (mode) + ", camera " + juce::String (static_cast<int> (camera)) + " at " + size.toString());
        auto data = makeLayerFitFigure (mode, 3);
        data.terrainCamera = camera;
        // The mode is passed on because the check makes an exception for one of them. Neither mode
        // here is that one, so every pair of texts is compared.
        expectTextsReadableAndApart (renderRecordingTexts (data, size.x, size.y).second, mode);
    }
}

// A larger figure grows its texts with it: at twice the default size in both directions the
// texts are twice as high, its own title among them (they kept their pixel heights before).
TEST (LayerFitFigureRenderTest, TextsGrowWithALargerFigure)
{
    const auto data = makeLayerFitFigure ("critical_band_crystal", 3);
    // The median stands for the texts as a whole, so one very large title or very small label does
    // not decide the result.
    const auto medianTextHeight = [&data] (int width, int height)
    {
        std::vector<float> heights;
        const auto texts = renderRecordingTexts (data, width, height).second;

        for (const auto& text : texts)
            heights.push_back (text.pixelHeight);

        std::sort (heights.begin(), heights.end());
        // For an even count this is the upper of the two middle values. A figure without texts
        // gives 0, which the lower bound of 18 pixels then rejects.
        return heights.empty() ? 0.0f : heights[heights.size() / 2];
    };

    const auto full = medianTextHeight (1800, 900);
    const auto twice = medianTextHeight (3600, 1800);
    EXPECT_GE (full, 18.0f);
    // The ratio is allowed a deviation of 1%, since font heights may be rounded. The title below
    // is compared more strictly.
    EXPECT_NEAR (twice / full, 2.0f, 0.02f) << full << " and " << twice << " pixels";

    // The figure's own title line.
    const auto titleHeight = [&data] (int width, int height)
    {
        const auto texts = renderRecordingTexts (data, width, height).second;
        // Texts are kept in drawing order, so the front entry is the first one painted, which is
        // taken as the title.
        return texts.empty() ? 0.0f : texts.front().pixelHeight;
    };

    EXPECT_FLOAT_EQ (titleHeight (3600, 1800), 2.0f * titleHeight (1800, 900));
}
} // namespace
} // namespace orbantis::audio_doctor
