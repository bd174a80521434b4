// The figure record of a job view: its kind from the view token, its sources and labels,
// and the job's view, band-highlight and layer-fit settings.
#include "JobTestSupport.h"

namespace orbantis::test
{
namespace
{
using audio_doctor::FigureData;
using audio_doctor::FigureKind;

// A runner with all six sources present (empty assets) and display slots DRY B, WET A, DRY C.
std::unique_ptr<JobRunner> makeRunnerWithSources (const juce::String& jobText)
{
    auto runner = makeRunnerFor (jobText);

    // Each slot gets an asset of its own, so a pointer comparison in the tests tells exactly which
    // source was chosen.
    for (auto* slot : { &runner->dryA, &runner->dryB, &runner->dryC, &runner->wetA, &runner->wetB, &runner->wetC })
        *slot = std::make_unique<Asset>();

    // Display slots are taken in order: the first fills the record's dry source, the next ones its
    // wet A and wet B.
    runner->displaySlots = { "dryB", "wetA", "dryC" };
    return runner;
}

TEST (JobFigureData, ViewTokensChooseTheFigureKind)
{
    // Kinds are written as numbers, so reordering the FigureKind enum also fails this table.
    // Longer names must win over the shorter ones they contain: reverb_space_combo is 10 and
    // reverb_space is 4, and layering_spectrum is 6 although it contains spectrum. Names are also
    // recognised inside a longer token, as in my_lcr_view, and a token that matches nothing gives
    // 0, the spectrum overlay.
    const std::pair<const char*, int> cases[] = {
        { "Spectrum", 0 },
        { "Group Delay", 2 },
        { "Group-Delay", 2 },
        { "transient_envelope", 1 },
        { "waterfall", 3 },
        { "reverb_space", 4 },
        { "reverb_space_combo", 10 },
        { "sidechain_pump", 5 },
        { "layering_spectrum", 6 },
        { "cst_spectrogram", 7 },
        { "harmonic_fusion", 8 },
        { "group_delay_combo", 9 },
        { "dynamics_apparent_ducking", 11 },
        { "Spatial Width", 12 },
        { "stereo_width", 12 },
        { "material_fire", 12 },
        { "spatial_impression", 13 },
        { "my_lcr_view", 13 },
        { "spatial_image", 13 },
        { "layer_fit_fusion", 14 },
        { " masking_fusion", 14 },
        { "overlap_fusion", 14 },
        { "fusion_fitness", 14 },
        { "dodecahedron", 14 },
        { "terrain", 12 },
        { "my_terrain", 12 },
        { "nothing known", 0 },
    };

    for (const auto& [view, kind] : cases)
        EXPECT_EQ ((int) JobRunner::figureKindForView (view), kind) << view;

    // The thesis table is exact: no case folding, no substrings.
    EXPECT_EQ (JobRunner::thesisFigureViewForToken ("dodecahedron_crystal"), audio_doctor::layerFitFusionFigure);
    EXPECT_EQ (JobRunner::thesisFigureViewForToken ("material_signature"), audio_doctor::spatialEnergyTerrainFigure);
    // A token missing from the table returns the spectrum overlay, the same value a spectrum view
    // has, so a caller can't tell a miss from that figure by the result.
    EXPECT_EQ (JobRunner::thesisFigureViewForToken ("Cst_Spectrogram"), audio_doctor::spectrumOverlayFigure);
    EXPECT_EQ (JobRunner::thesisFigureViewForToken ("my_group_delay_combo"), audio_doctor::spectrumOverlayFigure);
}

TEST (JobFigureData, DisplaySlotsFillTheRecordButGroupDelayShowsEveryWetAgainstDryA)
{
    const auto runner = makeRunnerWithSources (R"({"processingNote": "root note", "export": {"processingNote": "x"}})");
    // The third name is no known slot, which shows that an unknown source leaves a null pointer
    // but keeps its name as the label.
    runner->displaySlots = { "dryB", "wetA", "mystery" };

    const auto spectrum = runner->makeFigureData ("Spectrum");
    EXPECT_EQ (spectrum.kind, audio_doctor::spectrumOverlayFigure);
    EXPECT_EQ (spectrum.viewToken, "Spectrum");
    EXPECT_EQ (spectrum.dry, runner->dryB.get());
    // The second display slot goes to wet A because of its position, not because its name happens
    // to match.
    EXPECT_EQ (spectrum.wetA, runner->wetA.get());
    EXPECT_EQ (spectrum.wetB, nullptr);
    EXPECT_EQ (spectrum.wetC, nullptr);
    EXPECT_EQ (spectrum.dryLabel, "DRY B");
    EXPECT_EQ (spectrum.wetALabel, "WET A");
    EXPECT_EQ (spectrum.wetBLabel, "mystery");
    // There are three display slots for four places, so wet C has no source and keeps its standard
    // label.
    EXPECT_EQ (spectrum.wetCLabel, "WET C");
    // For the note the root wins over export, the reverse of the view parameters. Export is read
    // when the root has no note, as the last check shows.
    EXPECT_EQ (spectrum.processingNote, "root note");

    // These two views ignore displaySlots, so the dry source is dryA although the slots above name
    // dryB first.
    for (const auto* view : { "Group Delay", "group_delay_combo" })
    {
        SCOPED_TRACE (view);
        const auto groupDelay = runner->makeFigureData (view);
        EXPECT_EQ (groupDelay.dry, runner->dryA.get());
        EXPECT_EQ (groupDelay.wetA, runner->wetA.get());
        EXPECT_EQ (groupDelay.wetB, runner->wetB.get());
        EXPECT_EQ (groupDelay.wetC, runner->wetC.get());
        // The four labels are joined without a separator: "DRY A", "WET A", "WET B" and "WET C".
        EXPECT_EQ (groupDelay.dryLabel + groupDelay.wetALabel + groupDelay.wetBLabel + groupDelay.wetCLabel,
                   "DRY AWET AWET BWET C");
    }

    EXPECT_EQ (makeRunnerFor (R"({"export": {"processingNote": "export note"}})")->makeFigureData ("x").processingNote,
               "export note");
}

TEST (JobFigureData, ViewSettingsBandHighlightAndLayerFitReachTheRecord)
{
    const auto runner = makeRunnerWithSources (R"({"terrainCamera": "side_high", "export": {"yaw": 1.5, "window": "tail",
        "timePosition": 0.25, "reverseTime": true, "sharedScale": false},
        "bandHighlight": {"activeBand": "mid"},
        "layerFitFusion": {"sources": ["dryC", "", "wetB"], "bounce": "dryA", "bandScale": "log"}})");
    const auto data = runner->makeFigureData ("layer_fit_fusion");

    EXPECT_EQ (data.terrainCamera, audio_doctor::sideHighCamera);
    EXPECT_FLOAT_EQ (data.crystalYawRadians, 1.5f);
    // The job sets the yaw but not the pitch, so the pitch keeps its default of 0.54.
    EXPECT_FLOAT_EQ (data.crystalPitchRadians, 0.54f);
    EXPECT_EQ (data.spatialWindow, audio_doctor::tailSpatialWindow);
    EXPECT_FLOAT_EQ (data.spatialTimePositionSeconds, 0.25f);
    // The time position does not set windowStartSeconds, which stays at -1.
    EXPECT_FLOAT_EQ (data.windowStartSeconds, -1.0f);
    EXPECT_TRUE (data.terrainTimeReversed);
    EXPECT_FALSE (data.sharedScale);

    // Giving a bandHighlight object switches the highlight on. It names no bands, so the three
    // standard ones are used and activeBand "mid" marks the one at index 1.
    EXPECT_TRUE (data.bandHighlight.enabled);
    ASSERT_EQ (data.bandHighlight.bands.size(), 3u);
    EXPECT_FALSE (data.bandHighlight.bands[0].active);
    EXPECT_TRUE (data.bandHighlight.bands[1].active);

    EXPECT_EQ (data.layerFitStems[0], runner->dryC.get());
    // An empty source name leaves a gap instead of closing up the list, so wetB stays at index 2,
    // in line with its label.
    EXPECT_EQ (data.layerFitStems[1], nullptr);
    EXPECT_EQ (data.layerFitStems[2], runner->wetB.get());
    EXPECT_EQ (data.layerFitStemLabels[0], "DRY C");
    EXPECT_EQ (data.layerFitStemLabels[2], "WET B");
    EXPECT_EQ (data.layerFitBounce, runner->dryA.get());
    EXPECT_EQ (data.layerFitBounceLabel, "DRY A");
    // Naming a bounce source turns off the automatic sum of the stems.
    EXPECT_FALSE (data.layerFitAutoBounce);
    EXPECT_EQ (data.maskingFusion.bandScale, "log");
    EXPECT_EQ (data.layerFitMode, "critical_band_terrain");

    // Without a bounce the stems are summed.
    const auto automatic = makeRunnerWithSources ("{}")->makeFigureData ("reverb_space");
    EXPECT_EQ (automatic.layerFitBounce, nullptr);
    EXPECT_EQ (automatic.layerFitBounceLabel, "Auto Bounce Selected Stems");
    EXPECT_TRUE (automatic.layerFitAutoBounce);
    EXPECT_FALSE (automatic.bandHighlight.enabled);
    // The standard bands are filled in even when the highlight is off, so enabled, not an empty
    // list, tells whether to draw them.
    EXPECT_EQ (automatic.bandHighlight.bands.size(), 3u);
}

TEST (JobFigureData, ViewTokenAdjustsTheLayerFitFigureType)
{
    struct Case
    {
        const char* view;
        int kind;
        const char* figureType;
        // Zero means that the view states no preferred band count.
        int bandCount;
    };

    // The job asks for an ERB scale; the figure record keeps it even for the crystals.
    const auto runner = makeRunnerWithSources (R"({"layerFitFusion": {"figureType": "spatial_image", "bandScale": "erb"}})");
    // A view that names a layer-fit figure replaces the job's figureType: "terrain" gives terrain
    // in place of spatial_image. A view that names none, such as my_terrain or masking_fusion,
    // leaves spatial_image. The two crystals also ask for 24 bands.
    const Case cases[] = {
        { "dodecahedron", 14, "dodecahedron_crystal", 24 },
        { "Critical-Band-Crystal", 14, "critical_band_crystal", 24 },
        { "critical_band_terrain", 14, "critical_band_terrain", 0 },
        { "time_frequency_terrain", 14, "terrain", 0 },
        { "terrain", 12, "terrain", 0 },
        { " terrain ", 12, "terrain", 0 },   // the kind token is not trimmed, the layer-fit token is
        { "my_terrain", 12, "spatial_image", 0 },
        { "layer_fit_spatial_image", 14, "spatial_image", 0 },
        { " masking_fusion", 14, "spatial_image", 0 },
    };

    // All cases share one runner, so a view that wrote its figure type back into the job would
    // show up in a later case: my_terrain follows terrain and must still read spatial_image.
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.view);
        const auto data = runner->makeFigureData (c.view);
        EXPECT_EQ ((int) data.kind, c.kind);
        EXPECT_EQ (data.maskingFusion.figureType, c.figureType);
        // The figure type is held in two fields of the record, which must agree.
        EXPECT_EQ (data.layerFitMode, c.figureType);
        EXPECT_EQ (data.maskingFusion.preferredBandCount, c.bandCount);
        EXPECT_EQ (data.maskingFusion.bandScale, "erb");
    }
}
} // namespace
} // namespace orbantis::test
