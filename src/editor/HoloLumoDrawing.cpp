// The mascot's frame and its body layers: shadow, Lumo's ear fins, the body, the face and back
// sides, the drag-hover ring and the analysis ripples. The eyes, history screens, vial, lightning
// and results bubble live in the files beside this one.
#include "editor/HoloLumoComponent.h"

#include "editor/HoloLumoPaintHelpers.h"

#include <algorithm>
#include <cmath>

namespace orbantis
{
using namespace holo_lumo_paint;

namespace
{
// Floor for the horizontal squash of a flip. Halfway through, the computed squash is 0; holding it
// at 0.02 leaves a sliver of width, so ellipses, gradients and the visor path never collapse to
// zero width.
constexpr float kMinimumSquash = 0.02f;
constexpr float kVisorHalfWidth = 0.8094f;  // of u, before the squash
// Pemmo's visor outline: a wide faint glow, a middle and a sharp line (widths in pixels).
constexpr std::array<float, 3> kVisorStrokeWidths { 8.0f, 3.5f, 1.5f };
constexpr std::array<float, 3> kVisorStrokeAlphas { 0.08f, 0.3f, 0.85f };

// The area the visor fills paint. It reaches a full u beyond the visor on both sides whatever the
// squash, so it must be painted under a clip to visorPath, as both callers arrange. With u = 100,
// wf = 1 and cx = 200 the visor's left edge is 119.06 and the rectangle starts at 19.06.
juce::Rectangle<float> visorRectangle (float cx, float vcy, float u, float wf)
{
    const float left = cx - kVisorHalfWidth * u * wf;
    const float right = cx + kVisorHalfWidth * u * wf;
    return { left - u, vcy - 1.2f * u, 2.0f * u + (right - left), 2.4f * u };
}

// The grey hairline of Pemmo's head over the white face, with a notch of half-width n.
juce::Path furLine (float cx, float vcy, float u, float wf, float n)
{
    const float left = cx - kVisorHalfWidth * u * wf;
    const float right = cx + kVisorHalfWidth * u * wf;
    juce::Path path;
    path.startNewSubPath (left, vcy - 1.2f * u);
    path.lineTo (right, vcy - 1.2f * u);
    path.lineTo (right, vcy + 0.15f * u);
    // The lower edge, right to left: a shallow arc to the notch, the notch, and the mirrored arc.
    // The notch's control point is at vcy - 0.22u, but a quadratic passes halfway to it, so its
    // top is at vcy - 0.085u. Callers pass n already multiplied by u and wf, so the notch narrows
    // with the head.
    path.quadraticTo ((right + cx + n) / 2.0f, vcy - 0.1f * u, cx + n, vcy + 0.05f * u);
    path.quadraticTo (cx, vcy - 0.22f * u, cx - n, vcy + 0.05f * u);
    path.quadraticTo ((left + cx - n) / 2.0f, vcy - 0.1f * u, left, vcy + 0.15f * u);
    path.closeSubPath();
    return path;
}

// The modes that show the character's back. computeFrame tests the same two for a settled mode;
// the lists must agree, or the picture would change sides at the moment a flip ends.
bool isBackMode (int pendingMode)
{
    return pendingMode == HoloLumoComponent::modeDropZone || pendingMode == HoloLumoComponent::modeAnalysing;
}
} // namespace

//==============================================================================
juce::Rectangle<float> HoloLumoComponent::getResultsBubbleBounds() const
{
    const auto w = static_cast<float> (getWidth());
    const auto h = static_cast<float> (getHeight());

    if (getWidth() < largeLayoutMinWidth || getHeight() < largeLayoutMinHeight)
    {
        // Small layout: a full-width strip along the bottom. At 400 x 250 it is 95 high and starts
        // at y = 155; getCharacterArea gives the character the 155 above it.
        const float b = std::min (0.38f * h, h);
        return { 0.0f, h - b, w, b };
    }

    // Width of the character's column, capped at 280. getCharacterArea repeats this expression,
    // and the two must stay equal or bubble and character overlap. At a width of 600 the column is
    // 264: with the results on the right the bubble runs from 284 to 590, on the left from 10 to
    // 316, with the character starting at 336.
    const float t = std::min ({ 0.44f * w, 280.0f, w });
    const float gap = std::min (w - t, 10.0f);
    return { resultsOnRight ? t + gap + 10.0f : 10.0f, 14.0f, std::max (w - t - gap - 20.0f, 0.0f),
             std::max (h - 28.0f, 0.0f) };
}

// Closing counts as well, so the character keeps its smaller place until the fading bubble is gone
// instead of jumping to the full size at once.
bool HoloLumoComponent::isShowingResultsLayout() const
{
    return (mode == modeResults || mode == modeClosingResults) && hasResults;
}

juce::Rectangle<float> HoloLumoComponent::getCharacterArea() const
{
    const auto w = static_cast<float> (getWidth());
    const auto h = static_cast<float> (getHeight());

    if (! isShowingResultsLayout())
        return { 0.0f, 0.0f, w, h };

    if (getWidth() < largeLayoutMinWidth || getHeight() < largeLayoutMinHeight)
        return { 0.0f, 0.0f, w, h - getResultsBubbleBounds().getHeight() };

    const float t = std::min ({ 0.44f * w, 280.0f, w });
    return { resultsOnRight ? 0.0f : w - t, 0.0f, t, h };
}

// Works from the component's fields and size alone and changes nothing, which is why getVialBounds
// can call it between paints. Hit zones and cached paths are left to paint.
HoloLumoComponent::Frame HoloLumoComponent::computeFrame() const
{
    Frame f;
    f.width = getWidth();
    f.height = getHeight();
    f.large = f.width >= largeLayoutMinWidth && f.height >= largeLayoutMinHeight;
    f.resultsLayout = isShowingResultsLayout();
    f.area = getCharacterArea();

    if (f.resultsLayout)
        f.bubble = getResultsBubbleBounds();

    const float aw = f.area.getWidth();
    const float ah = f.area.getHeight();
    // All drawing scales from the shorter side of the character's area. An area of 300 x 400 gives
    // u = 54, and Pemmo's picture, 4u wide, is then 216 wide.
    f.u = 0.18f * std::min (aw, ah);

    // The summon orbit: once round to the right, down, left and back.
    juce::Point<float> orbit;

    if (summonChargeActive && summonChargeProgress > 0.0f)
    {
        // The radii are what is left between the character and the edge of its area, less a
        // margin, and at least 10 pixels. In a 300 x 300 area u is 54, so ax is about 37 and ay
        // about 72.
        const float s = summonChargeProgress;
        const float ax = std::max (0.88f * (0.5f * aw - 2.0f * f.u), 10.0f);
        const float ay = std::max (0.85f * (0.5f * ah - 1.2f * f.u), 10.0f);
        const float pi = juce::MathConstants<float>::pi;
        const float lift = std::sin (pi * s);
        // The lift is 0 at both ends, so the orbit leaves from and returns to the resting place
        // without a jump. At s = 0.25 the offset is 0.71 ax to the right, at 0.5 it is ay
        // downwards, at 0.75 it is 0.71 ax to the left.
        orbit = { lift * std::sin (2.0f * pi * s) * ax, -lift * std::cos (2.0f * pi * s) * ay };
    }

    // The resting centre lies 0.6u left of and 0.3u above the middle of the area. Bob and orbit
    // are added here, once, so the body, face, vial and hit zones derived from cx and cy move
    // together.
    f.cx = f.area.getX() + 0.5f * aw - 0.6f * f.u + bobOffset.x + orbit.x;
    f.cy = f.area.getY() + 0.5f * ah - 0.3f * f.u + bobOffset.y + orbit.y;

    float squash = 1.0f;

    if (mode == modeFlipping)
    {
        const float v = flipProgress;
        // The width shrinks to nothing at 0.5 and grows back, and the side changes at that
        // narrowest point. With pendingMode the drop zone, progress 0.25 gives the face at half
        // width and 0.75 the back at half width. The first half shows the side opposite to
        // pendingMode's, so this relies on a flip leading from one side to the other.
        squash = v < 0.5f ? 1.0f - 2.0f * v : 2.0f * (v - 0.5f);
        f.showsFace = v < 0.5f ? isBackMode (pendingMode) : ! isBackMode (pendingMode);
    }
    else
    {
        f.showsFace = ! (mode == modeDropZone || mode == modeAnalysing);
    }

    f.wf = std::max (squash, kMinimumSquash);
    f.vcy = f.cy - 0.06f * f.u;
    f.ecy = f.cy - 0.1f * f.u;
    f.skinColour = skin == Pemmo ? pemmoGold : lumoBlue;
    return f;
}

//==============================================================================
void HoloLumoComponent::paint (juce::Graphics& g)
{
    ++paintCount;
    // Count and area are recorded before the size check below, so a paint that draws nothing is
    // still reported. The area grows until takePaintedArea empties it.
    paintedArea = paintedArea.getUnion (g.getClipBounds());

    // On this early return the hit zones keep the values of the last full paint.
    if (getWidth() < 1 || getHeight() < 40)
        return;

    // Has to come before drawBody, which leaves Pemmo's picture out while bodyImage is not valid.
    takeArtwork();

    const auto f = computeFrame();
    const float u = f.u, cx = f.cx, cy = f.cy, wf = f.wf;

    // Hit zones for the mouse handlers.
    if (skin == Lumo)
    {
        faceZone = { cx - u, cy - u, 2.0f * u, 2.0f * u };
        // These two zones are centred on the ear fins: 0.72u to the side, 1.18u up, moved by
        // floatOffset, the same numbers as in drawLumoEarFins. Change both places together. The
        // face zone above ignores the squash.
        dismissZoneA = { cx - 0.895f * u * wf, cy - 1.555f * u + floatOffset, 0.35f * u * wf, 0.75f * u };
        dismissZoneB = { cx + 0.545f * u * wf, cy - 1.555f * u + floatOffset, 0.35f * u * wf, 0.75f * u };
    }
    else
    {
        // Shares its left and top edge with the body picture at full width but is 3.2u high where
        // the picture is 4u. The dismiss zones lie over the upper left and right of the picture,
        // mirrored about cx.
        faceZone = { cx - 2.0f * u, cy - 1.62f * u, 4.0f * u, 3.2f * u };
        dismissZoneA = { cx - 1.49f * u * wf, cy - 1.69f * u, 0.9f * u * wf, 0.9f * u };
        dismissZoneB = { cx + 0.59f * u * wf, cy - 1.69f * u, 0.9f * u * wf, 0.9f * u };
    }

    vialZone = { cx + 1.4f * u, cy - 0.7f * u, 0.6f * u, 1.2f * u };
    // The height shrinks with the squash too, so 0.245u, half of the 0.49u height, is taken off to
    // keep the zone centred at cy + 1.5u.
    lightningZone = { cx - 0.35f * u * wf, cy + 1.5f * u - 0.245f * u * wf, 0.7f * u * wf, 0.49f * u * wf };
    // The visor's outline follows only its place, size and turn.
    if (const std::array<float, 4> key { cx, f.vcy, u, wf }; visorPath.isEmpty() || key != visorPathKey)
    {
        // Must be up to date before getVisorStrokes runs further down: that outlines visorPath but
        // compares only its own key, and would otherwise keep outlines of an old pose.
        visorPath = buildVisorPath (cx, f.vcy, u, wf);
        visorPathKey = key;
    }

    // From here on the order is the stacking order: the fins go behind the body, the face on top
    // of it, and the vial, the bubble and the lightning over everything drawn before them.
    drawGroundShadow (g, f);

    if (skin == Lumo && wf >= 0.3f)
        drawLumoEarFins (g, f);

    drawBody (g, f);

    if (f.showsFace)
    {
        // A frame that repaints only the vial as it dances leaves Pemmo's plush face alone.
        const bool faceInClip = skin == Lumo || isRecording()
                                || g.clipRegionIntersects (getVisorStrokes (f, g.getInternalContext().getPhysicalPixelScaleFactor())[0]
                                                               .getBounds()
                                                               .getUnion (visorPath.getBounds())
                                                               .getUnion (getEyesArea (f).toFloat())
                                                               .expanded (1.0f)
                                                               .getSmallestIntegerContainer());

        // The test measures the first stroke because it is the widest and so encloses the other
        // two. Lumo and the recording screen skip the test and are drawn on any paint.
        if (faceInClip)
            drawFaceSide (g, f);
    }
    else if (wf >= 0.2f)
        drawBackSide (g, f);

    if (fileDragHover)
    {
        g.setColour (withAlphaByte (f.skinColour, 0x40));
        g.drawEllipse (cx - u * wf - 4.0f, cy - u - 4.0f, 2.0f * u * wf + 8.0f, 2.0f * u + 8.0f, 3.0f);
    }

    if (mode == modeAnalysing)
        drawAnalysisRipples (g, f);

    drawVial (g, f);

    if (f.resultsLayout)
        drawResultsBubble (g, f);

    if (lightningFlashActive)
        drawLightning (g, f);
}

void HoloLumoComponent::drawGroundShadow (juce::Graphics& g, const Frame& f) const
{
    const float u = f.u, cx = f.cx, cy = f.cy;
    g.setGradientFill (juce::ColourGradient (withAlphaByte (f.skinColour, 0x2e), cx, cy + 1.08f * u,
                                             f.skinColour.withAlpha (0.0f), cx, cy + 1.78f * u, false));
    // Neither ellipse uses wf, so the shadow keeps its full width while the body turns.
    g.fillEllipse (cx - 0.8f * u, cy + 1.08f * u, 1.6f * u, 0.65f * u);
    g.setColour (juce::Colour (0x18000000));
    g.fillEllipse (cx - 0.8f * u, cy + 1.15f * u, 1.6f * u, 0.24f * u);
}

void HoloLumoComponent::drawLumoEarFins (juce::Graphics& g, const Frame& f) const
{
    const float u = f.u, wf = f.wf;
    const float s = 0.95f;

    for (const float side : { -1.0f, 1.0f })
    {
        const juce::Point<float> centre (f.cx + side * 0.72f * u * wf, f.cy - 1.18f * u + floatOffset);
        juce::Graphics::ScopedSaveState state (g);
        // Tilts the fin 15 degrees outwards about its own centre. The saved state is restored at
        // the end of each pass; without that the second fin would inherit the first one's
        // rotation.
        g.addTransform (juce::AffineTransform::rotation (side * juce::MathConstants<float>::pi / 12.0f, centre.x, centre.y));

        const float bodyWidth = 0.22f * u * wf * s;
        const float bodyHeight = 0.32f * u * s;
        const auto body = juce::Rectangle<float> (bodyWidth, bodyHeight).withCentre (centre);
        g.setColour (juce::Colour (0xffe0e5ec));
        g.fillRoundedRectangle (body, 0.45f * bodyWidth);
        g.setColour (bodyEdge);
        g.drawRoundedRectangle (body, 0.45f * bodyWidth, 1.5f);

        // The flame's foot sits inside the fin rather than on its top edge. With u = 100 the fin
        // is 30.4 high, its top 15.2 above the centre, the foot 9.1 above it and the tip 66.1.
        const float y0 = centre.y - 0.3f * 0.32f * u * s;
        const float dh = 0.6f * u * s;
        const float dw = 0.13f * u * wf * s;
        const float ex = centre.x;
        juce::Path flame;
        flame.startNewSubPath (ex - dw / 2.0f, y0);
        flame.cubicTo (ex - 0.55f * dw, y0 - 0.4f * dh, ex - 0.2f * dw, y0 - 0.75f * dh, ex, y0 - dh);
        flame.cubicTo (ex + 0.2f * dw, y0 - 0.75f * dh, ex + 0.55f * dw, y0 - 0.4f * dh, ex + dw / 2.0f, y0);
        flame.closeSubPath();
        strokePath (g, flame, juce::Colour (0x1a00e5ff), 8.0f * s);
        strokePath (g, flame, juce::Colour (0x4000e5ff), 4.0f * s);
        g.setGradientFill (juce::ColourGradient (juce::Colour (0xd900e5ff), ex, y0, juce::Colour (0x4c00e5ff), ex, y0 - dh, false));
        g.fillPath (flame);
        strokePath (g, flame, juce::Colour (0xb200e5ff), 1.2f);
    }
}

void HoloLumoComponent::drawBody (juce::Graphics& g, const Frame& f) const
{
    const float u = f.u, cx = f.cx, cy = f.cy, wf = f.wf;

    if (skin == Pemmo)
    {
        if (wf >= 0.1f && bodyImage.isValid())
        {
            // JUCE draws images with the opacity of the current colour, and drawGroundShadow
            // leaves a nearly transparent one set.
            g.setOpacity (1.0f);
            scaledBody.draw (g, bodyImage, { static_cast<int> (cx - 2.0f * u * wf), static_cast<int> (cy - 1.62f * u),
                                             static_cast<int> (4.0f * u * wf), static_cast<int> (4.0f * u) });
        }

        return;
    }

    juce::ColourGradient sphere (juce::Colours::white, cx - 0.35f * u * wf, cy - 0.4f * u, juce::Colour (0xffc0c4ce),
                                 cx + 0.55f * u * wf, cy + 0.6f * u, true);
    sphere.addColour (0.45, juce::Colour (0xfff0f0f5));
    sphere.addColour (0.8, juce::Colour (0xffd5d8e0));
    const juce::Rectangle<float> ball (cx - u * wf, cy - u, 2.0f * u * wf, 2.0f * u);
    g.setGradientFill (sphere);
    g.fillEllipse (ball);
    g.setColour (juce::Colour (0xffb8bcc8));
    g.drawEllipse (ball, 1.5f);

    // The shine and the lower shading are left out while the ball is half as wide or less, the
    // middle half of a flip.
    if (wf > 0.5f)
    {
        g.setGradientFill (juce::ColourGradient (juce::Colour (0xa6ffffff), cx - 0.3f * u * wf, cy - 0.4f * u,
                                                 juce::Colour (0x00ffffff), cx + 0.05f * u * wf, cy - 0.05f * u, true));
        g.fillEllipse (cx - 0.6f * u * wf, cy - 0.7f * u, 0.7f * u * wf, 0.5f * u);
        g.setGradientFill (juce::ColourGradient (juce::Colour (0x00ffffff), cx, cy, juce::Colour (0x59dde0ea),
                                                 cx + 0.7f * u * wf, cy + 0.6f * u, true));
        g.fillEllipse (cx + 0.15f * u * wf, cy + 0.2f * u, 0.7f * u * wf, 0.55f * u);
    }
}

void HoloLumoComponent::drawPemmoVisorPicture (juce::Graphics& g, const Frame& f) const
{
    const float u = f.u, cx = f.cx, vcy = f.vcy, wf = f.wf;
    const float m = lightningMix;
    // Wider than the visor, so the caller has to have clipped to visorPath.
    const auto visor = visorRectangle (cx, vcy, u, wf);

    const auto fillGrey = [&] (float alpha)
    {
        juce::ColourGradient grey (rgbAt (0xf6f6f8, alpha), cx, vcy - 1.2f * u, rgbAt (0xd8d8de, alpha), cx, vcy + 1.2f * u, false);
        grey.addColour (0.35, rgbAt (0xececf0, alpha));
        g.setGradientFill (grey);
        g.fillRect (visor);
    };

    if (m < 0.01f)
    {
        g.setColour (juce::Colour (0xfffffefa));
        g.fillRect (visor);
        g.setColour (rgbAt (0xcccccc, 0.65f));
        g.fillPath (furLine (cx, vcy, u, wf, 0.32f * u * wf));
    }
    else if (m <= 0.99f)
    {
        // Blend between the two faces: white and fur fade out as the grey fades in over them. At m
        // = 0.25 white is at 0.75 and grey at 0.25, which together cover about 0.81, so a little
        // of the body picture shows through midway.
        g.setColour (rgbAt (0xfffefa, 1.0f - m));
        g.fillRect (visor);
        g.setColour (rgbAt (0xcccccc, 0.65f * (1.0f - m)));
        g.fillPath (furLine (cx, vcy, u, wf, 0.15f * u * wf));
        fillGrey (m);
    }
    else
    {
        fillGrey (1.0f);
    }
}

const std::array<juce::Path, 3>& HoloLumoComponent::getVisorStrokes (const Frame& f, float accuracy)
{
    // The first four values are those visorPath was built from, so they stand for the path itself.
    // The accuracy is added because outlines made for one pixel scale would be too coarse or
    // needlessly fine at another.
    const std::array<float, 5> key { f.cx, f.vcy, f.u, f.wf, accuracy };

    if (key != visorStrokesKey)
    {
        for (size_t i = 0; i < visorStrokes.size(); ++i)
        {
            visorStrokes[i].clear();
            juce::PathStrokeType (kVisorStrokeWidths[i], juce::PathStrokeType::mitered, juce::PathStrokeType::butt)
                .createStrokedPath (visorStrokes[i], visorPath, {}, accuracy);
        }

        visorStrokesKey = key;
    }

    return visorStrokes;
}

void HoloLumoComponent::drawFaceSide (juce::Graphics& g, const Frame& f)
{
    const float u = f.u, cx = f.cx, wf = f.wf;

    if (skin == Lumo)
    {
        const juce::Rectangle<float> screen (cx - 0.85f * u * wf, f.ecy - 0.7f * u, 1.7f * u * wf, 1.4f * u);
        g.setColour (screenDark);
        g.fillEllipse (screen);
        g.setColour (withAlphaByte (f.skinColour, 0x14));
        // Same glow as Pemmo's visor: the alpha bytes 0x14, 0x4c and 0xd9 are about 0.08, 0.3 and
        // 0.85, and the widths match kVisorStrokeWidths.
        g.drawEllipse (screen, 8.0f);
        g.setColour (withAlphaByte (f.skinColour, 0x4c));
        g.drawEllipse (screen, 3.5f);
        g.setColour (withAlphaByte (f.skinColour, 0xd9));
        g.drawEllipse (screen, 1.5f);
    }
    else
    {
        {
            // The clip has to end with this block. The strokes below are centred on the visor's
            // edge, and half of their width, 4 pixels of the widest, lies outside it.
            juce::Graphics::ScopedSaveState state (g);
            g.reduceClipRegion (visorPath);
            drawPemmoVisorPicture (g, f);
        }

        const auto& strokes = getVisorStrokes (f, g.getInternalContext().getPhysicalPixelScaleFactor());

        for (size_t i = 0; i < strokes.size(); ++i)
        {
            g.setColour (f.skinColour.withAlpha (kVisorStrokeAlphas[i]));
            g.fillPath (strokes[i]);
        }
    }

    if (isRecording())
    {
        // While recording, the eyes are not drawn even when the head is too narrow for the bars;
        // the visor or screen then stays blank.
        if (wf >= 0.3f)
            drawHistoryScreen (g, HistoryScreen::recording, cx, f.vcy, u, wf);
    }
    else
    {
        drawEyes (g, cx, f.cy, u, wf);
    }
}

void HoloLumoComponent::drawBackSide (juce::Graphics& g, const Frame& f) const
{
    const float u = f.u, cx = f.cx, cy = f.cy, wf = f.wf;

    if (skin == Lumo)
    {
        g.setColour (juce::Colour (0xff1a1a28));
        g.fillEllipse (cx - 0.85f * u * wf, cy - 0.85f * u, 1.7f * u * wf, 1.7f * u);
    }
    else
    {
        juce::Graphics::ScopedSaveState state (g);
        g.reduceClipRegion (visorPath);
        g.setColour (juce::Colour (0xfffffefa));
        g.fillRect (visorRectangle (cx, f.vcy, u, wf));
        g.setColour (juce::Colour (0xa6cccccc));
        g.fillPath (furLine (cx, f.vcy, u, wf, 0.32f * u * wf));
    }

    // During a flip mode is modeFlipping, so the turning back stays plain and the drop target
    // appears once the flip has ended. It also means wf is 1 below this line.
    if (mode != modeDropZone && mode != modeAnalysing)
        return;

    // The drop target: a pulsing ring and a plus sign.
    const float p = 0.65f + 0.35f * std::sin (idlePhase);
    juce::Path ring;

    if (skin == Lumo)
        ring.addEllipse (cx - 0.55f * u * wf, cy - 0.55f * u * wf, 1.1f * u * wf, 1.1f * u * wf);
    else
        ring = visorPath;

    // p swings between 0.3 and 1, so the sharp line's alpha pulses between 0.27 and 0.9.
    strokePath (g, ring, f.skinColour.withAlpha (0.12f * p), 8.0f * wf);
    strokePath (g, ring, f.skinColour.withAlpha (0.35f * p), 4.0f * wf);
    strokePath (g, ring, f.skinColour.withAlpha (0.9f * p), 1.5f * wf);

    const float halfLength = (skin == Lumo ? 0.3025f : 0.35f) * u * wf;
    const float thickness = 0.04f * u * wf;
    const juce::Point<float> centre (cx, skin == Lumo ? cy : f.vcy);
    juce::Path plus;
    plus.addRoundedRectangle (juce::Rectangle<float> (2.0f * halfLength, thickness).withCentre (centre), 0.3f * thickness);
    plus.addRoundedRectangle (juce::Rectangle<float> (thickness, 2.0f * halfLength).withCentre (centre), 0.3f * thickness);
    strokePath (g, plus, f.skinColour.withAlpha (0.15f * p), 6.0f * wf);
    strokePath (g, plus, f.skinColour.withAlpha (0.4f * p), 3.0f * wf);
    g.setColour (f.skinColour.withAlpha (0.95f * p));
    // Both bars are in one path, so their crossing is filled once; two separate fills would make
    // the centre more opaque than the arms.
    g.fillPath (plus);
}

void HoloLumoComponent::drawAnalysisRipples (juce::Graphics& g, const Frame& f) const
{
    for (int k = 0; k < 4; ++k)
    {
        const float phase = analysisPhase + static_cast<float> (k) / 4.0f;
        // Only the fractional part counts, so analysisPhase may run past 1. With a phase of 0.5
        // the ring k = 3 is at 1.25, fraction 0.25: radius 1.025u, alpha 0.26. A ring has faded to
        // 0 by the time it reaches 2.9u, which hides its jump back to 0.4u.
        const float fraction = phase - std::floor (phase);
        const float radius = 0.4f * f.u + 2.5f * f.u * fraction;
        g.setColour (f.skinColour.withAlpha (0.35f * (1.0f - fraction)));
        g.drawEllipse (f.cx - radius, f.cy - radius, 2.0f * radius, 2.0f * radius, 2.0f);
    }
}
} // namespace orbantis
