// The glass vial beside the mascot (its pink liquid shows the visor power), the burst that
// shatters it when a dropped file clips, and the lightning of the face-style switch.
#include "editor/HoloLumoComponent.h"

#include "editor/HoloLumoPaintHelpers.h"

#include <algorithm>
#include <cmath>

namespace orbantis
{
using namespace holo_lumo_paint;

namespace
{
constexpr juce::uint32 kBurstRed = 0xff0055;
} // namespace

// Draws one of two states: the intact vial, which returns early, or the burst. Every size is a
// multiple of u, so the vial scales with the character; at u = 50 it is 55 px high and 14 px wide,
// with its middle 85 px to the right of cx.
void HoloLumoComponent::drawVial (juce::Graphics& g, const Frame& f)
{
    const float u = f.u;
    const float vx = f.cx + 1.7f * u;
    const float ym = f.cy - 0.1f * u;
    const float yt = ym - 0.55f * u, yb = ym + 0.55f * u;
    const float xl = vx - 0.14f * u, xr = vx + 0.14f * u;
    const float neck = yt + 0.07f * u;
    // Here the straight walls end and the rounded bottom begins.
    const float yc = yb - 0.182f * u;
    const juce::Rectangle<float> cap (vx - 0.182f * u, yt, 0.364f * u, 0.07f * u);

    if (! overloadBurstActive)
    {
        const auto angle = danceTilt + foldAngle;
        // The vial turns about the middle of its base, so the top sways and the foot stays put.
        // Glass, liquid and cap all take this one transform; a part without it would come away
        // from the others.
        const auto tilt = juce::AffineTransform::rotation (angle, vx, yb);

        juce::Path glass;
        glass.startNewSubPath (xl, neck);
        glass.lineTo (xl, yc);
        glass.cubicTo (xl, yb, xr, yb, xr, yc);
        glass.lineTo (xr, neck);
        glass.closeSubPath();
        glass.applyTransform (tilt);
        g.setColour (juce::Colour (0x38ffffff));
        g.fillPath (glass);

        // Filling the outline that stroking the glass would make gives the stroke's pixels.
        const auto accuracy = g.getInternalContext().getPhysicalPixelScaleFactor();
        // These values decide the shape of the outline and how finely its curves are cut up.
        // Anything new that changes the glass path has to join the key, or the old edge stays on
        // screen.
        const std::array<float, 5> key { f.cx, f.cy, u, angle, accuracy };

        if (key != vialEdgeKey)
        {
            vialEdge.clear();
            // The glass is already tilted here, so the stored outline can be filled as it is.
            juce::PathStrokeType (1.3f, juce::PathStrokeType::mitered, juce::PathStrokeType::butt).createStrokedPath (vialEdge, glass, {}, accuracy);
            vialEdgeKey = key;
        }

        g.setColour (withAlphaByte (bodyEdge, 0xa6));
        g.fillPath (vialEdge);

        if (visorPower > 0.01f)
        {
            // At full power the liquid stands 0.66 u above the base; at half power and u = 50 that
            // is 16.5 px.
            const float liquidLevel = 0.66f * u * visorPower;
            // The wave shrinks with the power, so a nearly empty vial hardly moves.
            const float slosh = visorPower * danceBounce;
            const float ys = yb - liquidLevel;
            juce::Path liquid;
            liquid.startNewSubPath (xl + 1.5f, ys + 0.4f * slosh);
            // The two ends of the surface move in opposite directions: a slosh of 5 puts the left
            // end 2 px lower and the right end 2 px higher, and the control points bend the line
            // between them into an S.
            liquid.cubicTo (xl + 0.084f * u, ys - slosh, xr - 0.084f * u, ys + slosh, xr - 1.5f, ys - 0.4f * slosh);
            liquid.lineTo (xr - 1.5f, yc);
            liquid.cubicTo (xr - 1.5f, yb - 1.5f, xl + 1.5f, yb - 1.5f, xl + 1.5f, yc);
            liquid.closeSubPath();
            liquid.applyTransform (tilt);
            g.setGradientFill (juce::ColourGradient (withAlphaByte (magicPink, 0xe6), vx, ys, juce::Colour (0xf2b61e5a), vx, yb, false));
            g.fillPath (liquid);
        }

        // The cap comes last, so that it covers the open top of the glass.
        juce::Path capPath;
        capPath.addRoundedRectangle (cap, 2.0f);
        capPath.applyTransform (tilt);
        g.setColour (bodyEdge);
        g.fillPath (capPath);
        return;
    }

    // Shattered: the broken bottom stays, shards and sparks fly, a pink flash spreads.
    const float t = overloadBurstProgress;
    const float glassAlpha = juce::jlimit (0.0f, 1.0f, 1.0f - 0.3f * t);
    // The break lies 55 % of the way from the neck to the base. The points after the curve zigzag
    // around this height from the right wall back to the left.
    const float yj = neck + 0.55f * (yb - neck);
    juce::Path broken;
    broken.startNewSubPath (xl, yc);
    broken.cubicTo (xl, yb, xr, yb, xr, yc);
    broken.lineTo (xr, yj + 0.055f * u);
    broken.lineTo (vx + 0.042f * u, yj + 0.165f * u);
    broken.lineTo (vx + 0.014f * u, yj - 0.022f * u);
    broken.lineTo (vx - 0.028f * u, yj + 0.132f * u);
    broken.lineTo (xl, yj + 0.088f * u);
    broken.closeSubPath();
    g.setColour (juce::Colours::white.withAlpha (0.3f * glassAlpha));
    g.fillPath (broken);
    strokePath (g, broken, bodyEdge.withAlpha (0.7f * glassAlpha), 1.5f);
    strokePath (g, broken, rgbAt (kBurstRed, 0.4f * glassAlpha), 3.0f);

    g.setColour (bodyEdge.withAlpha (0.5f * glassAlpha));
    g.fillRoundedRectangle (cap, 2.0f);

    // Shards fade to 0.2 at the end of the burst, glass only to 0.7 and sparks to 0.3.
    const float shardAlpha = juce::jlimit (0.0f, 1.0f, 1.0f - 0.8f * t);

    if (shardAlpha >= 0.01f)
    {
        for (const auto& shard : overloadShards)
        {
            const float h = shard.size / 2.0f;
            juce::Path piece;
            piece.addTriangle (-h, -0.6f * h, h, -0.3f * h, 0.0f, h);
            // The triangle is built around the origin and turned before it is moved, so it spins
            // about itself; the other order would swing it around the component's corner.
            piece.applyTransform (juce::AffineTransform::rotation (shard.angle).translated (vx + shard.x, ym + shard.y));
            g.setColour (juce::Colours::white.withAlpha (0.7f * shardAlpha));
            g.fillPath (piece);
            strokePath (g, piece, f.skinColour.withAlpha (0.5f * shardAlpha), 1.5f);
            strokePath (g, piece, f.skinColour.withAlpha (0.15f * shardAlpha), 4.0f);
        }
    }

    const float sparkAlpha = juce::jlimit (0.0f, 1.0f, 1.0f - 0.7f * t);

    if (sparkAlpha >= 0.01f)
    {
        for (const auto& spark : overloadSparks)
        {
            // A spark shrinks to 70 % of its size. Its halo is three times as wide as its core,
            // and the white glint sits in the core's upper half.
            const float s = (1.0f - 0.3f * t) * spark.size;
            const float sx = vx + spark.x, sy = ym + spark.y;
            g.setColour (rgbAt (kBurstRed, 0.2f * sparkAlpha));
            g.fillEllipse (sx - 1.5f * s, sy - 1.5f * s, 3.0f * s, 3.0f * s);
            g.setColour (rgbAt (kBurstRed, 0.85f * sparkAlpha));
            g.fillEllipse (sx - 0.5f * s, sy - 0.5f * s, s, s);
            g.setColour (juce::Colours::white.withAlpha (0.4f * sparkAlpha));
            g.fillEllipse (sx - 0.15f * s, sy - 0.25f * s, 0.3f * s, 0.25f * s);
        }
    }

    // The flash grows while it fades: radius 0.6 u at alpha 0.6 to begin with, 0.78 u at 0.3 when
    // t is 0.15, and gone at 0.3.
    if (t < 0.3f)
        fillGlow (g, { vx, ym }, 0.6f * u * (1.0f + 2.0f * t), rgbAt (kBurstRed, 0.6f * (0.3f - t) / 0.3f));
}

void HoloLumoComponent::drawLightning (juce::Graphics& g, const Frame& f) const
{
    const float p = lightningFlashProgress;
    // The squared fade drops quickly at first: halfway through, a quarter of the strength is left.
    const float q = (1.0f - p) * (1.0f - p);
    fillGlow (g, lightningZone.getCentre(), 15.0f + 40.0f * p, f.skinColour.withAlpha (0.7f * q));

    // Bolts reach full length in the first third; at p = 0.2 they are 60 % out.
    const float reach = std::min (3.0f * p, 1.0f);

    for (const auto& bolt : lightningBolts)
    {
        const float e = q * bolt.alpha;

        if (e < 0.01f)
            continue;

        const juce::Point<float> end (bolt.x0 + (bolt.x1 - bolt.x0) * reach, bolt.y0 + (bolt.y1 - bolt.y0) * reach);
        // The bends are worked out from the current tip, so the zigzag is complete while the bolt
        // still grows.
        const juce::Point<float> middle ((bolt.x0 + end.x) / 2.0f + bolt.offset, (bolt.y0 + end.y) / 2.0f);
        juce::Path path;
        path.startNewSubPath (bolt.x0, bolt.y0);
        path.lineTo (middle);
        // The second bend swings back: on an upright bolt at x = 0 with an offset of 10, the bends
        // are at 10 and -1.
        path.lineTo ((end.x + middle.x) / 2.0f - 0.6f * bolt.offset, (end.y + middle.y) / 2.0f);
        path.lineTo (end);
        // The wide, faint strokes go first, so that the thin white core stays on top of its glow.
        strokePath (g, path, f.skinColour.withAlpha (0.08f * e), 6.0f);
        strokePath (g, path, f.skinColour.withAlpha (0.3f * e), 3.0f);
        strokePath (g, path, juce::Colours::white.withAlpha (0.9f * e), 1.2f);
    }
}
} // namespace orbantis
