// The crystal modes' snapshot (the layer-fit analysis frozen at one moment) and the
// critical-band crystal: the bands around a circle like the facets of a cut stone, each
// facet growing and lifting with its band's level.
#include "audio_doctor/figures/AudioDoctorFigureRenderer.h"

#include "audio_doctor/figures/FigurePainting.h"
#include "audio_doctor/figures/FigureText.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace orbantis::audio_doctor
{
namespace
{
using R = AudioDoctorFigureRenderer;

// With no cells, the latest cell end stays at this floor, so the clamps on the snapshot time still
// get an upper bound above zero.
constexpr float kMinTimeSpan = 0.001f;
constexpr float kMinWindowSeconds = 0.08f;
// The window is 1.6 integration times wide but not below 0.08 s: 200 ms gives 0.32 s, while 50 ms
// or less gives 0.08 s.
constexpr float kWindowPerIntegrationTime = 1.6f;
constexpr int kGuideRings = 3;

// One facet of the crystal, painted in order of depth.
struct Face
{
    // The outline is already in screen coordinates, so a face can be sorted and painted without
    // the projection.
    juce::Path outline;
    juce::Colour fill, edge;
    float fillAlpha = 0.0f, edgeAlpha = 0.0f, depth = 0.0f;
};

// Where a point at radius factor r, angle a and height z of the crystal lands.
class CrystalProjection
{
public:
    // At camera scale 1, radius factor 1 reaches 0.44 of the box's shorter side, so the flat
    // circle spans 88 percent of that side.
    CrystalProjection (juce::Rectangle<float> box, CrystalCamera camera)
        : centre (box.getCentre()), size (juce::jmin (box.getWidth(), box.getHeight()) * 0.44f * camera.scale),
          tilt (camera.tilt), yaw (camera.yawRadians)
    {
    }

    // Screen y grows downwards, so height is subtracted to lift a point. The tilt squashes the
    // circle into an ellipse, and a larger tilt also makes the lift longer: tilt 0.5 multiplies z
    // by 0.8.
    juce::Point<float> operator() (float r, float angle, float z) const noexcept
    {
        return { centre.x + size * r * std::cos (angle + yaw),
                 centre.y + size * r * std::sin (angle + yaw) * tilt - size * z * (0.62f + 0.36f * tilt) };
    }

    float yawRadians() const noexcept { return yaw; }

private:
    juce::Point<float> centre;
    float size, tilt, yaw;
};

// The facet of band i of n at level b (0..1).
Face makeCrystalFacet (const CrystalProjection& project, int band, int bandCount, float level, juce::Colour colour,
                       float alpha, float offset, bool dark)
{
    // The clamp keeps the square root below defined and the facet within its largest radius and
    // height.
    const auto b = juce::jlimit (0.0f, 1.0f, level);
    // Needs at least one band; the panel returns before this point when the snapshot is empty.
    const auto step = juce::MathConstants<float>::twoPi / static_cast<float> (bandCount);
    // Taking off a quarter turn starts band 0 at twelve o'clock before yaw, and the bands then run
    // clockwise on the screen. With 24 bands, band 0 spans -90 to -75 degrees.
    const auto a0 = static_cast<float> (band) * step - juce::MathConstants<float>::halfPi;
    const auto a1 = static_cast<float> (band + 1) * step - juce::MathConstants<float>::halfPi;
    const auto middle = (a0 + a1) / 2.0f;
    // The inner edge keeps its radius and rises just from 0.04 to 0.12, so the facets hold
    // together at the core while their outer edges move.
    const auto rIn = offset + 0.18f, zIn = 0.04f + 0.08f * b;
    // The square root makes quiet bands visible: level 0.25 already gains half of the radius
    // growth, reaching 0.71 at zero offset, with height 0.31. Level 0 still leaves a short facet
    // out to 0.44.
    const auto rOut = offset + 0.44f + 0.54f * std::sqrt (b), zOut = 0.14f + 0.68f * b;

    // The light uses the angle before yaw, so the shading belongs to the facet and turns with the
    // crystal.
    const auto light = juce::jlimit (0.0f, 1.0f, (std::sin (middle - 0.72f) + 1.0f) / 2.0f);
    const auto lit = 0.22f + 0.48f * light;
    auto fill = blendTowards (colour, juce::Colours::white, lit * (dark ? 0.2f : 0.1f));
    fill = blendTowards (fill, juce::Colours::black, (1.0f - lit) * (dark ? 0.18f : 0.06f));

    // The values follow the declaration order of Face. The corners run along the inner edge and
    // back along the outer one, so the outline does not cross itself. The depth grows towards the
    // bottom of the screen, yaw included, which puts the nearer facets later in the painting
    // order.
    return { makePolygon ({ project (rIn, a0, zIn), project (rIn, a1, zIn), project (rOut, a1, zOut), project (rOut, a0, zOut) }),
             fill,
             blendTowards (colour, juce::Colours::white, dark ? 0.28f : 0.12f),
             alpha * (0.42f + 0.52f * b),
             juce::jlimit (0.2f, 0.92f, alpha + 0.38f * b),
             (offset + rOut) * std::sin (middle + project.yawRadians()) };
}

// Adds a cell to its band's snapshot: the largest levels, the gain and loss of the largest
// magnitude, and the sources of the riskiest cell.
void addContribution (CrystalBandSnapshot& band, const MaskingFusionCell& cell)
{
    // Each added cell overwrites the limits, so those of the last one stand.
    band.lowHz = cell.frequencyLowHz;
    band.highHz = cell.frequencyHighHz;
    // The maxima start from the values a new snapshot holds, so a cell below those leaves them in
    // place.
    band.stem1DensityDb = juce::jmax (band.stem1DensityDb, cell.energyDensityStem1Db);
    band.stem2DensityDb = juce::jmax (band.stem2DensityDb, cell.energyDensityStem2Db);
    band.stem3DensityDb = juce::jmax (band.stem3DensityDb, cell.energyDensityStem3Db);
    band.mixDensityDb = juce::jmax (band.mixDensityDb, cell.mixDensityDb);
    band.maskingRisk = juce::jmax (band.maskingRisk, cell.maskingRiskIndex);
    band.fusionTendency = juce::jmax (band.fusionTendency, cell.fusionTendency);
    band.dominanceDb = juce::jmax (band.dominanceDb, cell.dominanceDb);

    // Comparing magnitudes but storing the signed value lets -6 dB replace -3 dB, which a plain
    // maximum would not. On a tie the earlier cell stays.
    if (std::abs (cell.mixGainDb) > std::abs (band.mixGainDb))
        band.mixGainDb = cell.mixGainDb;

    if (std::abs (cell.mixLossDb) > std::abs (band.mixLossDb))
        band.mixLossDb = cell.mixLossDb;

    // The risk maximum was updated above, so equality means that this cell is the riskiest so far;
    // moving this test before that update would break it. For risks 0.3, 0.5 and 0.4 the second
    // cell's source stays, provided it is not "None". Among equal risks the later cell wins.
    if (band.dominantSource == "None" || cell.maskingRiskIndex == band.maskingRisk)
        band.dominantSource = cell.dominantSource;

    if (band.maskedCandidate == "None" || cell.maskingRiskIndex == band.maskingRisk)
        band.maskedCandidate = cell.maskedCandidate;
}
} // namespace

CrystalSnapshot AudioDoctorFigureRenderer::makeCrystalSnapshot (const MaskingFusionAnalysis& analysis,
                                                                const FigureData& data)
{
    // Starting at 0 gives the snapshot at least one band even when there are no cells. Band
    // numbers without cells below the highest one keep their default values.
    int highestBand = 0;
    float maxTime = kMinTimeSpan;

    for (const auto& cell : analysis.cells)
    {
        highestBand = juce::jmax (highestBand, cell.bandIndex);
        maxTime = juce::jmax (maxTime, cell.timeEndSeconds);
    }

    CrystalSnapshot snapshot;
    snapshot.bands.resize (static_cast<size_t> (highestBand + 1));
    // A negative position means that none is set, and the moment of strongest risk is used
    // instead. Either way the time stays within 0 and the last cell's end.
    snapshot.timeSeconds = data.spatialTimePositionSeconds >= 0.0f
                               ? juce::jmin (data.spatialTimePositionSeconds, maxTime)
                               : juce::jlimit (0.0f, maxTime, analysis.strongestRiskTimeSeconds);

    const auto width = juce::jmax (analysis.settings.integrationTimeMs * 0.001f * kWindowPerIntegrationTime, kMinWindowSeconds);
    // At the ends the window is cut, not shifted: time 0 with a width of 0.32 s gives 0 to 0.16 s.
    // The end is limited from below by the start, so the window cannot turn inside out.
    snapshot.windowStartSeconds = juce::jlimit (0.0f, maxTime, snapshot.timeSeconds - width / 2.0f);
    snapshot.windowEndSeconds = juce::jlimit (snapshot.windowStartSeconds, maxTime, snapshot.timeSeconds + width / 2.0f);

    // The pointers refer into analysis.cells, which must stay unchanged while they are in use;
    // they do not outlive this call.
    std::vector<std::vector<const MaskingFusionCell*>> cellsOfBand (snapshot.bands.size());

    // Negative band numbers are dropped here because they would index outside the vector. The
    // upper end needs no test, as the vector was sized from the highest number.
    for (const auto& cell : analysis.cells)
        if (cell.bandIndex >= 0)
            cellsOfBand[static_cast<size_t> (cell.bandIndex)].push_back (&cell);

    for (size_t band = 0; band < cellsOfBand.size(); ++band)
    {
        const MaskingFusionCell* nearest = nullptr;
        auto nearestDistance = std::numeric_limits<float>::max();
        bool contributed = false;

        for (const auto* cell : cellsOfBand[band])
        {
            // A cell counts by its middle, so one that merely overlaps the window adds nothing.
            const auto middle = (cell->timeStartSeconds + cell->timeEndSeconds) / 2.0f;
            const auto distance = std::abs (middle - snapshot.timeSeconds);

            if (distance < nearestDistance)
            {
                nearestDistance = distance;
                nearest = cell;
            }

            if (middle >= snapshot.windowStartSeconds && middle <= snapshot.windowEndSeconds)
            {
                addContribution (snapshot.bands[band], *cell);
                contributed = true;
            }
        }

        // Cells longer than the window can leave it empty. At 1.03 s the window 0.99 to 1.07 holds
        // neither middle of the cells 0.8 to 1.0 and 1.0 to 1.2, so the second, 0.07 s away,
        // stands in for the band.
        if (! contributed && nearest != nullptr)
            addContribution (snapshot.bands[band], *nearest);
    }

    return snapshot;
}

juce::Colour AudioDoctorFigureRenderer::crystalInteractionColour (const CrystalBandSnapshot& band, bool dark)
{
    const auto risk = juce::jlimit (0.0f, 1.0f, band.maskingRisk);
    const auto fusion = juce::jlimit (0.0f, 1.0f, band.fusionTendency);
    const auto gain = juce::jlimit (0.0f, 1.0f, band.mixGainDb / 12.0f);
    // Loss is expected as a negative number: -9 dB becomes 0.5, and a positive value is clamped to
    // 0. The threshold of 0.18 below is therefore reached at -3.24 dB, and the one for gain at
    // 2.16 dB.
    const auto loss = juce::jlimit (0.0f, 1.0f, band.mixLossDb / -18.0f);

    // The tests run in order of precedence and the first hit decides. Risk 0.5 with fusion 0.9
    // takes the risk colour, mixed by 0.225.
    if (risk > 0.38f)
        return interpolateColour (juce::Colour (0xffff2d78), juce::Colour (0xffff6b6b), 0.45f * risk);

    if (fusion > 0.3f)
        return interpolateColour (juce::Colour (0xff7c5cff), juce::Colour (0xff22d3ee), 0.34f * fusion);

    if (gain > 0.18f)
        return interpolateColour (juce::Colour (0xffffd166), juce::Colours::white, 0.44f * gain);

    if (loss > 0.18f)
        return interpolateColour (juce::Colour (0xff8a2648), juce::Colour (0xffff2d78), 0.25f * loss);

    return juce::Colour (dark ? 0xff6b7280 : 0xff94a3b8);
}

CrystalCamera AudioDoctorFigureRenderer::getCrystalCamera (TerrainCamera camera)
{
    switch (camera)
    {
        case frontHighCamera: return { 0.58f, 1.04f, 0.0f };
        case frontLowCamera:  return { 0.32f, 1.08f, 0.0f };
        case sideLowCamera:   return { 0.34f, 1.08f, juce::MathConstants<float>::halfPi };
        case sideHighCamera:  return { 0.62f, 1.04f, juce::MathConstants<float>::halfPi };
        // Leaves the switch for the view after it, which also serves a value that matches no case.
        case diagonalCamera:  break;
    }

    return { 0.54f, 1.0f, -0.68f };
}

void AudioDoctorFigureRenderer::drawCriticalBandCrystalPanel (juce::Graphics& g, juce::Rectangle<float> area,
                                                              const CrystalSnapshot& snapshot,
                                                              const std::vector<LayerFitTrack>& tracks, bool dark,
                                                              TerrainCamera camera, LayerFitDbRange range, int role,
                                                              const juce::String& title)
{
    if (! hasArea (area))
        return;

    const auto titleHeight = drawLayerFitPanelFrame (g, area, title, 48.0f, 23.0f, dark);
    const auto x = area.getX(), y = area.getY(), w = area.getWidth(), h = area.getHeight();

    // The insets can exceed a small panel, so the sizes stop at zero and the test below ends the
    // drawing.
    const juce::Rectangle<float> box (x + 16.0f, y + titleHeight + 10.0f, juce::jmax (w - 32.0f, 0.0f),
                                      juce::jmax (h - titleHeight - 20.0f, 0.0f));
    const auto bandCount = static_cast<int> (snapshot.bands.size());

    // An empty snapshot must stop here, since the angle step divides by the band count.
    if (! hasArea (box) || bandCount == 0)
        return;

    const CrystalProjection project (box, getCrystalCamera (camera));
    const auto solidAlpha = dark ? 0.62f : 0.52f;
    std::vector<Face> faces;

    if (role == 0)
    {
        // Walking by source number, not by track order, fixes the order in which facets of equal
        // depth are painted, because the sort below is stable.
        for (int sourceIndex = 0; sourceIndex < 3; ++sourceIndex)
        {
            const auto track = std::find_if (tracks.begin(), tracks.end(),
                                             [sourceIndex] (const auto& t) { return t.sourceIndex == sourceIndex; });

            if (track == tracks.end())
                continue;

            // The three sources lie over each other with offsets of -0.018, 0 and 0.018, and with
            // a lower alpha than a single crystal so that the ones beneath show through.
            for (int band = 0; band < bandCount; ++band)
                faces.push_back (makeCrystalFacet (project, band, bandCount,
                                                   layerFitLevelFraction (snapshot.bands[static_cast<size_t> (band)].stemDensityDb (sourceIndex), range),
                                                   track->colour, dark ? 0.42f : 0.34f,
                                                   0.018f * static_cast<float> (sourceIndex - 1), dark));
        }
    }
    else
    {
        for (int band = 0; band < bandCount; ++band)
        {
            const auto& snap = snapshot.bands[static_cast<size_t> (band)];

            // Role 1 takes both level and colour from the interaction of the sources; any other
            // role besides 0 shows the mix density in one colour.
            if (role == 1)
                faces.push_back (makeCrystalFacet (project, band, bandCount, crystalInteractionLevel (snap),
                                                   crystalInteractionColour (snap, dark), solidAlpha, 0.0f, dark));
            else
                faces.push_back (makeCrystalFacet (project, band, bandCount, layerFitLevelFraction (snap.mixDensityDb, range),
                                                   getLayerFitBounceColour (dark), solidAlpha, 0.0f, dark));
        }
    }

    // Back to front over all sources together, so that nearer facets cover farther ones whichever
    // source they belong to.
    std::stable_sort (faces.begin(), faces.end(), [] (const Face& a, const Face& b) { return a.depth < b.depth; });

    for (const auto& face : faces)
    {
        g.setColour (withAlphaFraction (face.fill, face.fillAlpha));
        fillSmallPath (g, face.outline);
        g.setColour (withAlphaFraction (face.edge, face.edgeAlpha));
        g.strokePath (face.outline, juce::PathStrokeType (0.85f));
    }

    // The rings come after the facets and lie over them, at height 0.
    g.setColour (dark ? whiteAt (0x38) : juce::Colour (0x42334155));
    const auto step = juce::MathConstants<float>::twoPi / static_cast<float> (bandCount);

    for (int ring = 0; ring < kGuideRings; ++ring)
    {
        std::vector<juce::Point<float>> points;

        // The last point repeats the first a full turn later and closes the ring: 24 bands need 25
        // points. The radii are 0.44, 0.62 and 0.80, the first being the outer radius of a facet
        // at level 0 without offset.
        for (int j = 0; j <= bandCount; ++j)
            points.push_back (project (0.44f + 0.18f * static_cast<float> (ring), static_cast<float> (j) * step - juce::MathConstants<float>::halfPi, 0.0f));

        g.strokePath (makePolyline (points), juce::PathStrokeType (ring == 0 ? 1.1f : 0.55f));
    }
}
} // namespace orbantis::audio_doctor
