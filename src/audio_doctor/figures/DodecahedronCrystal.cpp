// The dodecahedron crystal: the 24 critical bands on the 12 faces of a regular dodecahedron,
// two bands a face. Each face is cut into five sectors from its centre (the louder band takes
// three, the quieter two), and each sector is lifted off the face by its band's level.
#include "audio_doctor/figures/AudioDoctorFigureRenderer.h"

#include "audio_doctor/figures/FigurePainting.h"
#include "audio_doctor/figures/FigureText.h"

#include <algorithm>
#include <cmath>
#include <functional>

namespace orbantis::audio_doctor
{
namespace
{
constexpr int kFaceCount = 12;
constexpr float kDefaultPanelHeight = 432.0f; // a column of the default figure
// Reached at a panel height of about 259; anything lower keeps this scale.
constexpr float kLeastPanelScale = 0.6f;
constexpr int kSectorsPerFace = 5;
// The remaining two sectors go to the quieter band. This must stay below kSectorsPerFace, or that
// band would get no sector.
constexpr int kMajorSectors = 3;

// The icosahedron whose face centres are the dodecahedron's vertices, and whose vertices
// are the dodecahedron's face normals.
constexpr float kGoldenRatio = 1.6180339887f;
// A vertex's position here is also its face number and so decides which bands the face carries.
// The triangles below refer to these positions, so reordering one table requires changing the
// other. The lengths are not 1; makeDodecahedronFaces normalises them.
constexpr std::array<Vector3, 12> kIcosahedronVertices { {
    { -1.0f, kGoldenRatio, 0.0f }, { 1.0f, kGoldenRatio, 0.0f }, { -1.0f, -kGoldenRatio, 0.0f }, { 1.0f, -kGoldenRatio, 0.0f },
    { 0.0f, -1.0f, kGoldenRatio }, { 0.0f, 1.0f, kGoldenRatio }, { 0.0f, -1.0f, -kGoldenRatio }, { 0.0f, 1.0f, -kGoldenRatio },
    { kGoldenRatio, 0.0f, -1.0f }, { kGoldenRatio, 0.0f, 1.0f }, { -kGoldenRatio, 0.0f, -1.0f }, { -kGoldenRatio, 0.0f, 1.0f } } };

// Each vertex number occurs in exactly five triangles, which gives each face its five corners.
constexpr std::array<std::array<int, 3>, 20> kIcosahedronTriangles { { { 0, 11, 5 }, { 0, 5, 1 }, { 0, 1, 7 }, { 0, 7, 10 },
                                                                      { 0, 10, 11 }, { 1, 5, 9 }, { 5, 11, 4 }, { 11, 10, 2 },
                                                                      { 10, 7, 6 }, { 7, 1, 8 }, { 3, 9, 4 }, { 3, 4, 2 },
                                                                      { 3, 2, 6 }, { 3, 6, 8 }, { 3, 8, 9 }, { 4, 9, 5 },
                                                                      { 2, 4, 11 }, { 6, 2, 10 }, { 8, 6, 7 }, { 9, 8, 1 } } };

Vector3 operator+ (Vector3 a, Vector3 b) noexcept { return { a.x + b.x, a.y + b.y, a.z + b.z }; }
Vector3 operator* (float s, Vector3 v) noexcept { return { s * v.x, s * v.y, s * v.z }; }
float dot (Vector3 a, Vector3 b) noexcept { return a.x * b.x + a.y * b.y + a.z * b.z; }
Vector3 cross (Vector3 a, Vector3 b) noexcept { return { a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x }; }

// The floor on the squared length avoids a division by zero: a zero vector comes back as zero, not
// as NaN. Vectors shorter than 0.001 come back shorter than 1.
Vector3 unit (Vector3 v) noexcept
{
    return (1.0f / std::sqrt (juce::jmax (dot (v, v), 1.0e-6f))) * v;
}

// The solid seen from the figure's yaw and pitch, in the solid box.
class SolidProjection
{
public:
    // The radius leaves room in the box for sectors lifted off the solid, whose corners reach
    // beyond length 1.
    SolidProjection (juce::Rectangle<float> box, float yaw, float pitch)
        : centre (box.getCentre()), radius (0.34f * juce::jmin (box.getWidth(), box.getHeight())),
          cosYaw (std::cos (yaw)), sinYaw (std::sin (yaw)), cosPitch (std::cos (pitch)), sinPitch (std::sin (pitch))
    {
    }

    // The rotated point: x', y'' and z''.
    Vector3 rotate (Vector3 p) const noexcept
    {
        // Yaw turns about z first, and the pitch then tilts the result about the screen's
        // horizontal axis. Swapping the two would make yaw turn the solid about a tilted axis.
        const auto x = p.x * cosYaw - p.y * sinYaw;
        const auto y = p.x * sinYaw + p.y * cosYaw;
        return { x, y * cosPitch - p.z * sinPitch, y * sinPitch + p.z * cosPitch };
    }

    juce::Point<float> toScreen (Vector3 rotated) const noexcept
    {
        // A parallel projection without perspective: height z'' moves a point up the screen and
        // y'' moves it down. The unequal factors give the raised viewpoint.
        return { centre.x + radius * rotated.x, centre.y + 0.72f * radius * rotated.y - 0.82f * radius * rotated.z };
    }

private:
    juce::Point<float> centre;
    float radius, cosYaw, sinYaw, cosPitch, sinPitch;
};

// One drawable sector of a face.
struct DrawFace
{
    juce::Path top;
    // One wall for each side of the triangle, joining the base on the face to the lifted top.
    std::array<juce::Path, 3> walls;
    juce::Point<float> centroid;
    // Corner 0 is the face centre and corners 1 and 2 lie on the rim; the rays run from the
    // centroid to these three.
    std::array<juce::Point<float>, 3> topCorners;
    juce::Colour fill, wall, edge, evenRay, oddRay;
    juce::String label;
    float fillAlpha = 0.0f, edgeAlpha = 0.0f, evenRayAlpha = 0.0f, oddRayAlpha = 0.0f, labelAlpha = 0.0f;
    float evenRayWidth = 0.0f, oddRayWidth = 0.0f;
    // Sort key for painting from back to front; smaller values are painted first.
    float depth = 0.0f;
};

// How one role draws a face: the level and colour of each band, and the solid's size.
struct SectorStyle
{
    // The panel fills this struct by position, so the order of the fields matters.
    float alpha = 0.0f;
    float scale = 1.0f;
    // Distance along the face normal by which the whole solid is moved out, or in when negative.
    float offset = 0.0f;
    bool labelled = false;
};

class SectorBuilder
{
public:
    SectorBuilder (const SolidProjection& solidProjection, const CrystalSnapshot& crystalSnapshot,
                   const BandHighlightConfig& highlight, bool darkFigure)
        : projection (solidProjection), snapshot (crystalSnapshot), bandHighlight (highlight), dark (darkFigure)
    {
    }

    // Needs a sector from 0 to 4 and a band that exists in the snapshot, because the highlight
    // test indexes it without a check. It paints nothing: the caller collects the sectors, sorts
    // them and then paints.
    DrawFace build (const DodecahedronFace& face, int sector, int band, float level, juce::Colour colour,
                    const SectorStyle& style, const juce::String& label) const
    {
        const auto G = juce::jlimit (0.0f, 1.0f, level);
        // With highlighting on, a band that meets no active range is dimmed by k but keeps its
        // shape and lift.
        const bool faded = isHighlighting (bandHighlight) && ! overlapsActiveBand (band);
        // The floor of 0.1 keeps dimmed bands from vanishing when the configured alpha is 0.
        const auto k = faded ? juce::jlimit (0.1f, 1.0f, bandHighlight.inactiveAlpha) : 1.0f;

        DrawFace drawn;
        // The fill has no lower limit of its own, unlike the edges and rays below, so a dimmed
        // sector survives mainly as an outline. With style alpha 0.64 and level 1 it is about 0.6,
        // and with k at 0.1 about 0.06.
        drawn.fillAlpha = style.alpha * (0.35f + 0.58f * G) * k;
        drawn.edgeAlpha = juce::jlimit (0.16f, 0.88f, (style.alpha + 0.34f * G) * k);
        drawn.evenRayAlpha = drawn.oddRayAlpha = juce::jlimit (0.12f, 0.94f, (0.28f + 0.58f * G) * k);
        // Dimmed sectors lose their label altogether. For the others k is 1, so the label's alpha
        // runs from 0.32 to 0.76.
        drawn.labelAlpha = ! style.labelled || faded ? 0.0f : juce::jlimit (0.18f, 0.9f, (0.32f + 0.44f * G) * k);
        drawn.label = label;
        drawn.evenRayWidth = 0.9f + 2.0f * G;
        drawn.oddRayWidth = 0.8f + 1.8f * G;

        drawn.fill = blendTowards (colour, juce::Colours::white, dark ? 0.1f : 0.05f);
        drawn.wall = blendTowards (colour, juce::Colours::black, dark ? 0.2f : 0.08f);
        drawn.edge = blendTowards (colour, juce::Colours::white, dark ? 0.55f : 0.2f);
        drawn.evenRay = blendTowards (colour, juce::Colours::white, dark ? 0.8f : 0.35f);
        drawn.oddRay = blendTowards (colour, juce::Colours::black, dark ? 0.08f : 0.16f);

        // The unit normal serves as the face centre. The rim vertices also have length 1 but reach
        // less far along the normal, so the sectors slope and each face becomes a shallow pyramid.
        // The modulo joins sector 4 back to vertex 0.
        const std::array<Vector3, 3> corners { face.normal, face.vertices[static_cast<size_t> (sector)],
                                               face.vertices[static_cast<size_t> ((sector + 1) % kSectorsPerFace)] };
        // Even level 0 stands 0.035 above its base, so the walls do not collapse. The square root
        // favours quiet bands: level 0.25 adds 0.26, half of the full 0.52.
        const auto lift = style.offset + 0.035f + 0.52f * std::sqrt (G);
        const auto size = 0.8f * style.scale;
        std::array<Vector3, 3> topRotated, baseRotated;
        std::array<juce::Point<float>, 3> basePoints;

        for (size_t i = 0; i < corners.size(); ++i)
        {
            topRotated[i] = projection.rotate (lift * face.normal + size * corners[i]);
            // The base uses the offset without the lift, so the difference between the two points
            // is the wall's height.
            baseRotated[i] = projection.rotate (style.offset * face.normal + size * corners[i]);
            drawn.topCorners[i] = projection.toScreen (topRotated[i]);
            basePoints[i] = projection.toScreen (baseRotated[i]);
        }

        // Taken from the rotated height of the lifted centre, so the light stays fixed to the view
        // while the solid turns. A height of 1 or more is fully lit, and one below about -0.67 is
        // not lit at all.
        const auto light = juce::jlimit (0.0f, 1.0f, 0.4f + 0.6f * topRotated[0].z);

        // A dark figure brightens what is lit, while a light one darkens what is not, so the
        // shading moves away from the background in both.
        if (dark)
        {
            drawn.fill = blendTowards (drawn.fill, juce::Colours::white, 0.18f * light);
            drawn.wall = blendTowards (drawn.wall, juce::Colours::white, 0.1f * light);
        }
        else
        {
            drawn.fill = blendTowards (drawn.fill, juce::Colour (0xff111827), 0.06f * (1.0f - light));
            drawn.wall = blendTowards (drawn.wall, juce::Colour (0xff111827), 0.04f * (1.0f - light));
        }

        drawn.top = makePolygon ({ drawn.topCorners[0], drawn.topCorners[1], drawn.topCorners[2] });
        float depth = 0.0f;

        for (size_t i = 0; i < 3; ++i)
        {
            const auto next = (i + 1) % 3;
            drawn.walls[i] = makePolygon ({ basePoints[i], basePoints[next], drawn.topCorners[next], drawn.topCorners[i] });
            // Adds the mean of base and top at each corner, so after the division by 3 the key is
            // the average over all six points. Height counts for about a quarter as much as y''.
            depth += 0.5f * ((baseRotated[i].y + 0.26f * baseRotated[i].z) + (topRotated[i].y + 0.26f * topRotated[i].z));
        }

        // The projection is linear apart from a shift, so the average of the screen points is also
        // the place of the solid's own centroid.
        drawn.centroid = (drawn.topCorners[0] + drawn.topCorners[1] + drawn.topCorners[2]) / 3.0f;
        drawn.depth = depth / 3.0f;
        return drawn;
    }

private:
    bool overlapsActiveBand (int band) const noexcept
    {
        // Both comparisons are strict, so a band that merely touches a range does not match: 400
        // to 510 Hz stays dimmed when the active range starts at 510 Hz.
        const auto& snap = snapshot.bands[static_cast<size_t> (band)];
        return std::any_of (bandHighlight.bands.begin(), bandHighlight.bands.end(), [&snap] (const auto& b)
                            { return b.active && snap.highHz > b.minHz && snap.lowHz < b.maxHz; });
    }

    // These are references, so the projection, snapshot and highlight settings must outlive the
    // builder. The panel keeps it as a local for one drawing.
    const SolidProjection& projection;
    const CrystalSnapshot& snapshot;
    const BandHighlightConfig& bandHighlight;
    const bool dark;
};

void paintDrawFace (juce::Graphics& g, const DrawFace& face)
{
    // Walls come first so that the top covers them, and edges and rays follow so that no fill of
    // the same sector hides them.
    for (size_t i = 0; i < face.walls.size(); ++i)
    {
        // The three walls get brightness factors of 0.72, 0.78 and 0.84, which keeps neighbouring
        // ones distinguishable.
        g.setColour (withAlphaFraction (face.wall, 0.72f * face.fillAlpha).withMultipliedBrightness (0.72f + 0.06f * static_cast<float> (i)));
        fillSmallPath (g, face.walls[i]);
    }

    g.setColour (withAlphaFraction (face.fill, face.fillAlpha));
    fillSmallPath (g, face.top);

    g.setColour (withAlphaFraction (face.edge, face.edgeAlpha));

    for (const auto& wall : face.walls)
        g.strokePath (wall, juce::PathStrokeType (0.72f));

    g.strokePath (face.top, juce::PathStrokeType (1.05f));

    for (size_t i = 0; i < face.topCorners.size(); ++i)
    {
        // Corners 0 and 2 use the even style, corner 1 the odd one.
        const bool even = i != 1;
        g.setColour (withAlphaFraction (even ? face.evenRay : face.oddRay, even ? face.evenRayAlpha : face.oddRayAlpha));
        strokeLine (g, face.centroid, face.topCorners[i], even ? face.evenRayWidth : face.oddRayWidth);
    }
}

void paintLabel (juce::Graphics& g, const DrawFace& face, bool dark, float scale)
{
    const auto plate = juce::Rectangle<float> (72.0f * scale, 20.0f * scale).withCentre (face.centroid);
    // Whole steps from 0 to 255, because the cast below selects the overload of withAlpha that
    // takes a byte; the one for floats expects 0 to 1. A dark plate at label alpha 0.5 gets 74.
    const auto plateAlpha = juce::jmin (std::round ((dark ? 148.0f : 199.0f) * face.labelAlpha), 255.0f);
    g.setColour (juce::Colour (dark ? 0xff02060a : 0xffffffff).withAlpha (static_cast<juce::uint8> (plateAlpha)));
    g.fillRoundedRectangle (plate, 4.0f);
    drawFigureText (g, face.label, plate, 14.5f * scale, true,
                    withAlphaFraction (juce::Colour (dark ? 0xffffffff : 0xff111827), face.labelAlpha),
                    juce::Justification::centred);
}
} // namespace

// Builds the same faces in the same order on each call, with normals and vertices of length 1
// around the origin.
std::vector<DodecahedronFace> AudioDoctorFigureRenderer::makeDodecahedronFaces()
{
    std::array<Vector3, 20> vertices;

    // Vertex j comes from triangle j, and the corner search below relies on that shared numbering.
    for (size_t j = 0; j < kIcosahedronTriangles.size(); ++j)
    {
        const auto& triangle = kIcosahedronTriangles[j];
        vertices[j] = unit ((1.0f / 3.0f) * (kIcosahedronVertices[static_cast<size_t> (triangle[0])]
                                             + kIcosahedronVertices[static_cast<size_t> (triangle[1])]
                                             + kIcosahedronVertices[static_cast<size_t> (triangle[2])]));
    }

    std::vector<DodecahedronFace> faces;

    for (int i = 0; i < kFaceCount; ++i)
    {
        const auto normal = unit (kIcosahedronVertices[static_cast<size_t> (i)]);
        // The cross product with a nearly parallel helper would be close to zero, so steep normals
        // switch to the y axis. That happens for vertices 4 to 7, whose z is about 0.8507 in
        // magnitude, just above the limit.
        const Vector3 helper = std::abs (normal.z) < 0.85f ? Vector3 { 0.0f, 0.0f, 1.0f } : Vector3 { 0.0f, 1.0f, 0.0f };
        const auto tangent = unit (cross (helper, normal));
        // Needs no normalising: the two factors are perpendicular and both have length 1.
        const auto bitangent = cross (normal, tangent);
        std::vector<Vector3> around;

        // A triangle that contains icosahedron vertex i has its centre on the rim of face i.
        for (size_t j = 0; j < kIcosahedronTriangles.size(); ++j)
            if (std::find (kIcosahedronTriangles[j].begin(), kIcosahedronTriangles[j].end(), i) != kIcosahedronTriangles[j].end())
                around.push_back (vertices[j]);

        // The copy below expects exactly five corners. With the tables above no face is skipped,
        // so a face's position in the result equals its number, which the panel relies on when it
        // looks faces up.
        if (around.size() != kSectorsPerFace)
            continue;

        // Sorting by angle about the normal puts neighbouring corners next to each other. In table
        // order, a sector could span two corners that do not share an edge.
        std::sort (around.begin(), around.end(), [&] (Vector3 a, Vector3 b)
                   { return std::atan2 (dot (a, bitangent), dot (a, tangent)) < std::atan2 (dot (b, bitangent), dot (b, tangent)); });

        DodecahedronFace face;
        face.index = i;
        face.normal = normal;
        std::copy (around.begin(), around.end(), face.vertices.begin());
        faces.push_back (face);
    }

    return faces;
}

std::vector<DodecahedronFaceBands> AudioDoctorFigureRenderer::splitDodecahedronFaces (const std::vector<float>& bandLevels)
{
    const auto bandCount = static_cast<int> (bandLevels.size());
    // Rounds up so that an odd last band gets a face of its own: 5 bands need 3 faces. Bands
    // beyond the 24th are not drawn. With no bands the loop condition, not this minimum, yields an
    // empty result.
    const auto drawnFaces = juce::jmax (juce::jmin ((bandCount + 1) / 2, kFaceCount), 1);
    std::vector<DodecahedronFaceBands> faces;

    for (int f = 0; f < drawnFaces && 2 * f < bandCount; ++f)
    {
        DodecahedronFaceBands face;
        face.face = f;
        face.bandA = 2 * f;
        // An odd last band is paired with itself and fills all five sectors: with 5 bands, face 2
        // holds band 4 twice.
        face.bandB = 2 * f + 1 < bandCount ? 2 * f + 1 : 2 * f;
        // Equal levels count the first band as the louder one. The levels must not be NaN for this
        // comparison to mean anything; the panel replaces such values beforehand.
        const auto louder = bandLevels[static_cast<size_t> (face.bandA)] >= bandLevels[static_cast<size_t> (face.bandB)]
                                ? face.bandA : face.bandB;
        const auto quieter = louder == face.bandA ? face.bandB : face.bandA;
        // Starts the louder band's three sectors one place further on each successive face,
        // repeating after five faces.
        const auto m = f % kSectorsPerFace;
        face.labelledSector = -1;

        for (int s = 0; s < kSectorsPerFace; ++s)
        {
            // The remainder of a negative number is negative in C++, so 5 is added before the
            // second modulo. For face 3, sector 0 gives -3, then 2, and is major; sector 1 gives
            // -2, then 3, and is not. The louder band thus holds sectors 3, 4 and 0.
            const bool major = ((s - m) % kSectorsPerFace + kSectorsPerFace) % kSectorsPerFace < kMajorSectors;
            face.sectorBands[static_cast<size_t> (s)] = major ? louder : quieter;

            // Takes the lowest numbered major sector, not the start of the run: on face 3 that is
            // sector 0, although the run begins at 3.
            if (major && face.labelledSector < 0)
                face.labelledSector = s;
        }

        face.label = juce::String::formatted ("B%02d+B%02d", 2 * f + 1, 2 * f + 2);
        faces.push_back (face);
    }

    return faces;
}

// Role 0 nests one solid per track, role 1 shows the interaction of the sources, and any other
// role shows the mix. The sectors of all solids go into one list that is sorted once and painted,
// with the labels last.
void AudioDoctorFigureRenderer::drawDodecahedronCrystalPanel (juce::Graphics& g, juce::Rectangle<float> area,
                                                              const CrystalSnapshot& snapshot,
                                                              const std::vector<LayerFitTrack>& tracks, bool dark,
                                                              float yaw, float pitch, LayerFitDbRange range, int role,
                                                              const BandHighlightConfig& bandHighlight,
                                                              const juce::String& title)
{
    if (! hasArea (area))
        return;

    // A panel lower than the default figure's keeps its title, insets and face labels in
    // proportion, down to a floor that keeps them legible, and leaves the solid the rest.
    const auto x = area.getX(), y = area.getY(), w = area.getWidth(), h = area.getHeight();
    // A panel 324 high gets 0.75 and so a title size argument of 17.25; from 432 upwards the scale
    // stays at 1.
    const auto k = juce::jlimit (kLeastPanelScale, 1.0f, h / kDefaultPanelHeight);
    const auto titleHeight = drawLayerFitPanelFrame (g, area, title, 52.0f * k, 23.0f * k, dark);

    const juce::Rectangle<float> box (x + 16.0f * k, y + titleHeight + 8.0f * k, juce::jmax (w - 32.0f * k, 0.0f),
                                      juce::jmax (h - titleHeight - 16.0f * k, 0.0f));

    if (! hasArea (box))
        return;

    const auto diameter = 0.78f * juce::jmin (box.getWidth(), box.getHeight());
    g.setColour (dark ? whiteAt (0x1a) : juce::Colour (0x21334155));
    // The guide circle is drawn before the sectors, so they cover it. It appears even when the
    // snapshot has no bands.
    g.drawEllipse (juce::Rectangle<float> (diameter, diameter).withCentre (box.getCentre()), 1.0f);

    // A camera angle or level that is not finite (a damaged project, an extreme job value)
    // draws as the neutral one rather than as geometry without a place.
    yaw = std::isfinite (yaw) ? yaw : 0.0f;
    pitch = std::isfinite (pitch) ? pitch : 0.0f;

    const auto faces = makeDodecahedronFaces();
    const SolidProjection projection (box, yaw, pitch);
    const SectorBuilder builder (projection, snapshot, bandHighlight, dark);
    const auto solidAlpha = dark ? 0.64f : 0.52f;
    std::vector<DrawFace> drawFaces;

    // One solid: every drawn face split between its two bands by their levels.
    const auto addSolid = [&] (std::vector<float> levels, const std::function<juce::Colour (int)>& colourOf,
                               const SectorStyle& style)
    {
        // The levels arrive by value, so this clean-up leaves the caller's vector alone. It has to
        // come before the split, which compares levels to find the louder band.
        for (auto& level : levels)
            level = std::isfinite (level) ? level : 0.0f;

        for (const auto& split : splitDodecahedronFaces (levels))
        {
            if (static_cast<size_t> (split.face) >= faces.size())
                continue;

            const auto& face = faces[static_cast<size_t> (split.face)];

            for (int s = 0; s < kSectorsPerFace; ++s)
            {
                const auto band = split.sectorBands[static_cast<size_t> (s)];

                if (band < 0 || static_cast<size_t> (band) >= levels.size())
                    continue;

                // A face's label goes to a single sector; the others get an empty string, which
                // the label pass skips.
                drawFaces.push_back (builder.build (face, s, band, levels[static_cast<size_t> (band)], colourOf (band), style,
                                                    s == split.labelledSector ? split.label : juce::String()));
            }
        }
    };

    // Reused for each track; this is possible because addSolid works on its own copy.
    std::vector<float> levels (snapshot.bands.size());

    if (role == 0)
    {
        for (const auto& track : tracks)
        {
            for (size_t band = 0; band < levels.size(); ++band)
                levels[band] = layerFitLevelFraction (snapshot.bands[band].stemDensityDb (track.sourceIndex), range);

            // Sources 0, 1 and 2 give -1, 0 and 1, hence scales of 0.925, 0.96 and 0.995 and
            // offsets of -0.035, 0 and 0.035. The solids sit inside one another instead of
            // coinciding.
            const auto shift = static_cast<float> (track.sourceIndex - 1);
            addSolid (levels, [&track] (int) { return track.colour; },
                      { dark ? 0.46f : 0.36f, 0.96f + 0.035f * shift, 0.035f * shift, false });
        }
    }
    else if (role == 1)
    {
        for (size_t band = 0; band < levels.size(); ++band)
            levels[band] = crystalInteractionLevel (snapshot.bands[band]);

        // The colour is looked up per band here, so the two bands of one face can differ in colour
        // as well as in lift.
        addSolid (levels, [&] (int band) { return crystalInteractionColour (snapshot.bands[static_cast<size_t> (band)], dark); },
                  { solidAlpha, 1.0f, 0.0f, true });
    }
    else
    {
        for (size_t band = 0; band < levels.size(); ++band)
            levels[band] = layerFitLevelFraction (snapshot.bands[band].mixDensityDb, range);

        const auto bounce = getLayerFitBounceColour (dark);
        addSolid (levels, [bounce] (int) { return bounce; }, { solidAlpha, 1.0f, 0.0f, true });
    }

    // One order across all solids, back to front. Being stable, the sort paints sectors of equal
    // depth in the order they were added.
    std::stable_sort (drawFaces.begin(), drawFaces.end(), [] (const DrawFace& a, const DrawFace& b)
    {
        // NaN would break the ordering the sort relies on.
        const auto depthOf = [] (const DrawFace& f) { return std::isfinite (f.depth) ? f.depth : 0.0f; };
        return depthOf (a) < depthOf (b);
    });

    for (const auto& face : drawFaces)
        paintDrawFace (g, face);

    // The nested solids are built without labels, so the pass below would have nothing to paint.
    if (role == 0)
        return;

    // A separate pass after all sectors, so that no nearer sector paints over a label. Dimmed
    // sectors have label alpha 0 and drop out here.
    for (const auto& face : drawFaces)
        if (face.label.isNotEmpty() && face.labelAlpha > 0.05f)
            paintLabel (g, face, dark, k);
}
} // namespace orbantis::audio_doctor
