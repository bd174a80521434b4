// The pure parts of the figures: records and their defaults, the plot geometry, the band
// tint, the spectrogram grid and the shared dB scale of the spatial panels.
#include "audio_doctor/figures/AudioDoctorFigureRenderer.h"
#include "audio_doctor/figures/FigurePainting.h"
#include "audio_doctor/figures/FigurePalette.h"
#include "audio_doctor/figures/FigureScale.h"

#include <gtest/gtest.h>

#include <optional>

namespace orbantis::audio_doctor
{
namespace
{
using R = AudioDoctorFigureRenderer;

// A default record must be usable as it stands: labels, camera, angles and layer-fit texts are all
// filled in while no source is set, so both counts at the end are 0.
TEST (FigureGeometryTest, RecordDefaults)
{
    const FigureData data;
    EXPECT_EQ (data.kind, spectrumOverlayFigure);
    EXPECT_EQ (data.viewToken, "spectrum");
    // The labels come in the slot order dry, A, B, C, and are there even though no source is set.
    EXPECT_EQ (R::getSourceLabels (data), (std::array<juce::String, 4> { "Dry", "Wet A", "Wet B", "Wet C" }));
    EXPECT_EQ (data.terrainCamera, diagonalCamera);
    EXPECT_FLOAT_EQ (data.crystalYawRadians, -0.68f);
    EXPECT_FLOAT_EQ (data.crystalPitchRadians, 0.54f);
    EXPECT_EQ (data.spatialWindow, fullSpatialWindow);
    EXPECT_EQ (data.spatialTimePositionSeconds, -1.0f);
    EXPECT_TRUE (data.sharedScale);
    EXPECT_EQ (data.layerFitStemLabels[2], "Stem 3");
    EXPECT_EQ (data.layerFitBounceLabel, "Auto Bounce Selected Stems");
    EXPECT_EQ (data.layerFitMode, "critical_band_terrain");
    EXPECT_EQ (R::countPresentSources (data), 0);
    EXPECT_EQ (R::countLoadedPlugins (data), 0);

    // The figure's own highlight has the default flags and alphas but no bands.
    const auto defaults = R::makeDefaultBandHighlightConfig();
    EXPECT_FALSE (data.bandHighlight.enabled);
    EXPECT_TRUE (data.bandHighlight.bands.empty());
    EXPECT_EQ (data.bandHighlight.dimInactiveBands, defaults.dimInactiveBands);
    EXPECT_EQ (data.bandHighlight.inactiveAlpha, defaults.inactiveAlpha);
    EXPECT_EQ (data.bandHighlight.overlayAlpha, defaults.overlayAlpha);

    EXPECT_FALSE (defaults.enabled);
    EXPECT_TRUE (defaults.dimInactiveBands);
    EXPECT_FLOAT_EQ (defaults.inactiveAlpha, 0.22f);
    EXPECT_FLOAT_EQ (defaults.overlayAlpha, 0.55f);
    // This is an ASSERT because the next lines index into the list; with fewer bands they would
    // read past its end.
    ASSERT_EQ (defaults.bands.size(), 3u);
    EXPECT_EQ (defaults.bands[1].id, "mid");
    EXPECT_EQ (defaults.bands[1].minHz, 200.0f);
    EXPECT_EQ (defaults.bands[1].maxHz, 2000.0f);
    EXPECT_EQ (defaults.bands[2].color, juce::Colour (0xfff05a7e));

    for (const auto& band : defaults.bands)
        EXPECT_TRUE (band.active);
}

TEST (FigureGeometryTest, AreasAndCurveMapping)
{
    // The insets are 104 left, 56 top, 28 right and 62 bottom: 1744 - 104 - 28 = 1612 wide and 600
    // - 56 - 62 = 482 high.
    EXPECT_EQ (R::getPlotArea ({ 28.0f, 74.0f, 1744.0f, 600.0f }), juce::Rectangle<float> (132.0f, 130.0f, 1612.0f, 482.0f));
    // A card smaller than its insets gives a size of 0, never a negative one, and the origin is
    // still moved in: 100 - 132 and 50 - 118 both end at 0.
    EXPECT_EQ (R::getPlotArea ({ 28.0f, 74.0f, 100.0f, 50.0f }), juce::Rectangle<float> (132.0f, 130.0f, 0.0f, 0.0f));

    // A 1000-wide figure has a 944-wide content area and an inner area 856 wide; 60 high
    // leaves nothing inside.
    EXPECT_EQ (R::getFrameInnerArea ({ 28.0f, 74.0f, 944.0f, 60.0f }), juce::Rectangle<float> (72.0f, 108.0f, 856.0f, 0.0f));

    // The plot spans x 100 to 400 and y 50 to 250, so the expected edges and midpoints below can
    // be read off directly.
    const juce::Rectangle<float> plot (100.0f, 50.0f, 300.0f, 200.0f);
    const auto onFrequencyAxis = [&] (float hz, float db) { return R::mapCurvePoint (plot, { hz, db }, true, 20000.0f, -90.0f, 0.0f); };

    EXPECT_FLOAT_EQ (onFrequencyAxis (10.0f, -45.0f).x, 100.0f);   // below 20 Hz: left edge
    EXPECT_FLOAT_EQ (onFrequencyAxis (30000.0f, -45.0f).x, 400.0f); // above 20 kHz: right edge
    EXPECT_NEAR (onFrequencyAxis (20.0f, 0.0f).x, 100.0f, 1.0e-3f);
    // The frequency axis is logarithmic. 632.456 Hz is the geometric mean of 20 and 20000, sqrt
    // (400000), so it lands halfway: 100 + 300 / 2 = 250.
    EXPECT_NEAR (onFrequencyAxis (632.456f, 0.0f).x, 250.0f, 0.05f);
    EXPECT_FLOAT_EQ (onFrequencyAxis (1000.0f, 12.0f).y, 50.0f);   // above yMax: top edge
    EXPECT_FLOAT_EQ (onFrequencyAxis (1000.0f, -200.0f).y, 250.0f); // below yMin: bottom edge
    // The level axis is linear and y grows downwards: -45 dB is half of the -90 to 0 range, so 250
    // - 200 / 2 = 150.
    EXPECT_FLOAT_EQ (onFrequencyAxis (1000.0f, -45.0f).y, 150.0f);

    const auto onTimeAxis = [&] (float seconds, float xMax) { return R::mapCurvePoint (plot, { seconds, -40.0f }, false, xMax, -80.0f, 0.0f); };
    // The time axis is linear from 0: 1 s of 4 s is a quarter of the width, 100 + 300 / 4 = 175.
    // Times outside the span stick to the nearer edge.
    EXPECT_FLOAT_EQ (onTimeAxis (1.0f, 4.0f).x, 175.0f);
    EXPECT_FLOAT_EQ (onTimeAxis (5.0f, 4.0f).x, 400.0f);
    EXPECT_FLOAT_EQ (onTimeAxis (-1.0f, 4.0f).x, 100.0f);
    // Lifting the span avoids a division by zero. Half of 0.001 s then falls in the middle of the
    // plot.
    EXPECT_FLOAT_EQ (onTimeAxis (0.0005f, 0.0f).x, 250.0f) << "a zero span is lifted to 0.001 s";
}

TEST (FigureGeometryTest, SpectrogramGridFollowsNyquist)
{
    // Joins the labels in the order the grid returns them, so one comparison checks which lines
    // exist, their text and their order.
    const auto labels = [] (double rate)
    {
        juce::StringArray texts;

        for (const auto& line : R::getSpectrogramGridLines (rate))
            texts.add (line.label);

        return texts.joinIntoString (" ");
    };

    // Half the rate limits the lines: 22050 Hz still has room for 20k, 16000 Hz ends at 10k, and
    // 4000 Hz ends at 2k.
    EXPECT_EQ (labels (44100.0), "100 500 1k 2k 5k 10k 20k");
    EXPECT_EQ (labels (32000.0), "100 500 1k 2k 5k 10k");
    EXPECT_EQ (labels (0.0), "100 500 1k 2k 5k 10k 20k") << "no rate: 24 kHz";
    EXPECT_EQ (labels (8000.0), "100 500 1k 2k");
}

TEST (FigureGeometryTest, BandHighlightTint)
{
    const juce::Colour base (0xff808080);
    // This one config is changed step by step through the whole test, so each check depends on the
    // edits before it and the steps cannot be reordered freely.
    auto config = R::makeDefaultBandHighlightConfig();

    EXPECT_EQ (R::applyBandHighlightTint (base, config, 100.0f, true, 1.0f), base) << "disabled";

    config.enabled = true;
    // The mix grows with the strength argument from 45 % to 100 % of the overlay alpha. At
    // strength 0.5 it is 0.725 * 0.55 = 0.39875, well below the 0.86 cap.
    const auto lowMix = juce::jlimit (0.0f, 0.86f, (0.45f + 0.55f * 0.5f) * 0.55f);
    EXPECT_EQ (R::applyBandHighlightTint (base, config, 100.0f, true, 0.5f),
               interpolateColour (base, juce::Colour (0xff4ea3ff), lowMix));
    // 200 Hz is the upper edge of the low band and the lower edge of the mid band. Taking the
    // lower edge in and leaving the upper one out gives each shared edge a single owner.
    EXPECT_EQ (R::applyBandHighlightTint (base, config, 200.0f, true, 0.5f),
               interpolateColour (base, juce::Colour (0xfff3c64e), lowMix)) << "an upper edge belongs to the next band";

    config.overlayAlpha = 5.0f;
    EXPECT_EQ (R::applyBandHighlightTint (base, config, 100.0f, true, 1.0f),
               interpolateColour (base, juce::Colour (0xff4ea3ff), 0.86f)) << "the overlay is capped at 0.86";
    config.overlayAlpha = 0.55f;

    // Outside every band, and in an inactive band: dimmed towards the background.
    const auto dimmed = [&] (float strength, bool dark)
    {
        const auto blended = interpolateColour (base, juce::Colour (dark ? 0xff101820 : 0xffe7ecf2), 1.0f - strength);
        const auto alpha = std::nearbyint (juce::jlimit (0.18f, 1.0f, 1.35f * strength) * 255.0f);
        return blended.withAlpha (static_cast<juce::uint8> (alpha));
    };

    EXPECT_EQ (R::applyBandHighlightTint (base, config, 25000.0f, true, 1.0f), dimmed (0.22f, true));
    // 500 Hz lies in the mid band, which is now switched off; the other bands stay active, so
    // dimming still applies.
    config.bands[1].active = false;
    EXPECT_EQ (R::applyBandHighlightTint (base, config, 500.0f, false, 1.0f), dimmed (0.22f, false));

    // The floor keeps dimmed parts faintly visible: 1.35 * 0.08 = 0.108 is raised to the least
    // alpha 0.18, and 0.18 * 255 = 45.9 rounds to 46.
    config.inactiveAlpha = 0.0f;
    const auto floorAlpha = R::applyBandHighlightTint (base, config, 500.0f, true, 1.0f);
    EXPECT_EQ (floorAlpha, dimmed (0.08f, true)) << "an inactive alpha of 0 counts as 0.08";
    EXPECT_EQ (floorAlpha.getAlpha(), 46) << "18 % of 255, rounded";

    // Without dimming, a frequency in an inactive band keeps its base colour, though the highlight
    // is enabled and other bands are active.
    config.dimInactiveBands = false;
    EXPECT_EQ (R::applyBandHighlightTint (base, config, 500.0f, true, 1.0f), base);
    config.dimInactiveBands = true;

    // The first listed band that contains the frequency decides, even when it is inactive.
    config.bands.insert (config.bands.begin(), { "wide", "Wide", 100.0f, 1000.0f, juce::Colour (0xff00ff00), false });
    config.inactiveAlpha = 0.22f;
    // 150 Hz also lies in the active low band, which would tint it; the inactive wide band stands
    // before it in the list, so the colour is dimmed instead.
    EXPECT_EQ (R::applyBandHighlightTint (base, config, 150.0f, true, 1.0f), dimmed (0.22f, true));

    // Enabled with no active band: unchanged, even with dimming.
    for (auto& band : config.bands)
        band.active = false;

    EXPECT_EQ (R::applyBandHighlightTint (base, config, 150.0f, true, 1.0f), base);
}

TEST (FigureGeometryTest, SpatialScaleIsSharedOnlyForTwoDistinctTracks)
{
    // Only the metrics matter to the scale, so these assets carry no image.
    const auto makeAsset = [] (float floorDb, float ceilingDb)
    {
        Asset asset;
        asset.spatialHeatmap.metrics.valid = true;
        asset.spatialHeatmap.metrics.floorDb = floorDb;
        asset.spatialHeatmap.metrics.ceilingDb = ceilingDb;
        return asset;
    };

    const auto a = makeAsset (-90.0f, -10.0f), b = makeAsset (-84.0f, -30.0f);
    // Together these two cover only 0.8 dB, from -50 to -49.2.
    const auto c = makeAsset (-50.0f, -49.5f), d = makeAsset (-50.0f, -49.2f);
    // Returns the scale as a tuple so that one comparison checks the shared flag along with both
    // limits. The tracks point at the assets above, which must outlive the call.
    const auto scaleOf = [] (std::vector<SpatialHeatmapTrack> tracks, bool shared)
    {
        const auto scale = R::chooseSpatialDbScale (tracks, shared);
        return std::make_tuple (scale.shared, scale.floorDb, scale.ceilingDb);
    };

    // The shared scale takes the lowest floor and the highest ceiling, here both from A, so
    // neither track is clipped.
    EXPECT_EQ (scaleOf ({ { &a, "A", {} }, { &b, "B", {} } }, true), std::make_tuple (true, -90.0f, -10.0f));
    EXPECT_EQ (scaleOf ({ { &a, "A", {} } }, true), std::make_tuple (false, -120.0f, 0.0f));
    EXPECT_EQ (scaleOf ({ { &a, "A", {} }, { &b, "B", {} } }, false), std::make_tuple (false, -120.0f, 0.0f));
    // A range this narrow is not used as a shared scale: the fixed -120 to 0 dB scale comes back,
    // just as for a single track or with sharing switched off.
    EXPECT_EQ (scaleOf ({ { &c, "C", {} }, { &d, "D", {} } }, true), std::make_tuple (false, -120.0f, 0.0f));
}

TEST (FigureGeometryTest, SpatialTracksComeFromValidHeatMapsOfTheFirstThreeSlots)
{
    const auto withHeatMap = [] (bool image)
    {
        Asset asset;
        asset.spatialHeatmap.metrics.valid = true;

        if (image)
            asset.spatialHeatmap.image = juce::Image (juce::Image::ARGB, 4, 4, true);

        return asset;
    };

    const auto valid = withHeatMap (true), noImage = withHeatMap (false);
    FigureData data;
    data.wetA = &valid;
    data.wetB = &valid;
    data.wetC = &valid;
    // The dry slot is empty, so A and B fill the list; C is valid too but gives no track.
    auto tracks = R::makeSpatialHeatmapTracks (data, true);
    ASSERT_EQ (tracks.size(), 2u);
    EXPECT_EQ (tracks[0].label, "Wet A");
    EXPECT_EQ (tracks[1].label, "Wet B");
    EXPECT_EQ (tracks[1].colour, juce::Colour (0xffe6335f));

    data.dry = &valid;
    // Dry, A and B are now all valid, yet the list stops at two tracks and B drops out.
    tracks = R::makeSpatialHeatmapTracks (data, false);
    ASSERT_EQ (tracks.size(), 2u);
    EXPECT_EQ (tracks[0].label, "Dry");
    EXPECT_EQ (tracks[0].colour, juce::Colour (0xff006d9c));
    EXPECT_EQ (tracks[1].label, "Wet A");

    data.dry = &noImage;
    data.wetA = &noImage;
    // C still has a complete heat map here, so the empty result also shows that the fourth slot is
    // not used as a substitute.
    data.wetB = nullptr;
    EXPECT_TRUE (R::makeSpatialHeatmapTracks (data, true).empty()) << "a valid heat map without an image gives no track";
}
// A spectrogram stretched over fractional areas, up and down, partly outside the canvas and
// under a scaling transform, against the framework's own drawImage of the same image.
TEST (FigureGeometryTest, StretchedImageMatchesTheFrameworksDrawing)
{
    juce::Image source (juce::Image::ARGB, 37, 64, false);
    // A fixed seed gives the same noise on each run. Noise makes neighbouring pixels differ
    // strongly, so a small error in the sampling position shows up as a large colour difference.
    juce::Random random (7);

    for (int y = 0; y < source.getHeight(); ++y)
        for (int x = 0; x < source.getWidth(); ++x)
            source.setPixelAt (x, y, juce::Colour (0xff000000 | (juce::uint32) random.nextInt (0x1000000)));

    struct Case
    {
        // The area is in units before the scale, so the transform stretches it further on the
        // canvas.
        juce::Rectangle<float> area;
        float scale;
        bool figureScale = false; // the scale of a figure drawn smaller or larger than its layout
    };

    // The cases mix enlarging with shrinking: the first widens 37 columns to 300.2 and squeezes 64
    // rows into 41.7. The second is one to one, and the fourth runs over the left, right and
    // bottom edges of the 320 x 160 canvas.
    for (const auto& c : { Case { { 10.3f, 5.6f, 300.2f, 41.7f }, 1.0f }, Case { { 0.0f, 0.0f, 37.0f, 64.0f }, 1.0f },
                           Case { { 20.5f, 2.25f, 15.5f, 150.0f }, 1.0f }, Case { { -30.7f, 90.4f, 400.0f, 80.0f }, 1.0f },
                           Case { { 3.5f, 4.5f, 90.0f, 30.0f }, 2.0f }, Case { { 10.3f, 5.6f, 300.2f, 141.7f }, 0.7f, true },
                           Case { { 3.5f, 4.5f, 90.0f, 30.0f }, 2.5f, true } })
    {
        juce::Image expected (juce::Image::ARGB, 320, 160, false), actual (juce::Image::ARGB, 320, 160, false);

        for (auto* image : { &expected, &actual })
        {
            juce::Graphics g (*image);
            // Both canvases are created uncleared, so this fill sets every pixel. It also makes
            // anything drawn outside the intended area show up in the comparison.
            g.fillAll (juce::Colour (0xff102030));
            // Declared outside the if so that the transform stays in force while the image is
            // drawn; it is then destroyed before the graphics context it was given.
            std::optional<ScopedFigureTransform> figureScale;

            if (c.figureScale)
                figureScale.emplace (g, juce::AffineTransform::scale (c.scale));
            else
                g.addTransform (juce::AffineTransform::scale (c.scale));

            if (image == &expected)
                g.drawImage (source, c.area);
            else
                drawStretchedImage (g, source, c.area);
        }

        int largest = 0;

        for (int y = 0; y < expected.getHeight(); ++y)
        {
            for (int x = 0; x < expected.getWidth(); ++x)
            {
                const auto a = expected.getPixelAt (x, y), b = actual.getPixelAt (x, y);
                largest = juce::jmax (largest, std::abs (a.getRed() - b.getRed()), std::abs (a.getGreen() - b.getGreen()),
                                      std::abs (a.getBlue() - b.getBlue()));
            }
        }

        // One step of 255 per channel is allowed for rounding. Alpha is not compared.
        EXPECT_LE (largest, 1) << c.area.toString() << " at scale " << c.scale;
    }
}

} // namespace
} // namespace orbantis::audio_doctor
