#include "ui/VUMeterComponent.h"

#include "app/core/PluginProcessor.h"
#include "ui/DataColourMaps.h"
#include "ui/FittedText.h"
#include "ui/OrbantisLookAndFeel.h"
#include "ui/TextContrast.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace orbantis
{
namespace
{
using LookAndFeel = OrbantisLookAndFeel;

constexpr float lowestVu = -30.0f;
constexpr float vuSpan = 33.0f;  // -30 .. +3
constexpr float needleRate = 0.054f;  // of the way to the level per 16 ms
constexpr float needleLength = 0.9f;  // of the radius
constexpr float trailStrokeWidth = 6.0f;

// A tick of the scale as it is drawn.
struct Tick
{
    float vu;
    juce::Line<float> line;
    float thickness;
};

juce::PathStrokeType mitredStroke (float thickness)
{
    return { thickness, juce::PathStrokeType::mitered, juce::PathStrokeType::butt };
}
} // namespace

//==============================================================================
float VUMeterComponent::Geometry::angleOf (float vu) const noexcept
{
    return 2.0f * halfAngle * (vu - lowestVu) / vuSpan - halfAngle;
}

juce::Point<float> VUMeterComponent::Geometry::pointAt (float angle, float r) const noexcept
{
    return { pivot.x + std::sin (angle) * r, pivot.y - std::cos (angle) * r };
}

VUMeterComponent::Geometry VUMeterComponent::getGeometry (int width, int height)
{
    const auto w = (float) width, h = (float) height;
    Geometry geometry;
    geometry.captionHeight = juce::jlimit (14.0f, 35.0f, h * 0.1f);
    const auto bottomMargin = juce::jlimit (3.0f, 12.0f, h * 0.03f);
    geometry.pivot = { w * 0.5f, h - bottomMargin - geometry.captionHeight };

    const auto room = juce::jmax (geometry.pivot.y - juce::jlimit (5.0f, 15.0f, h * 0.05f), 10.0f) * 0.9f;
    const auto halfWidth = juce::jmax (w * 0.5f - 15.0f, 10.0f);
    geometry.halfAngle = juce::jlimit (0.8975979f, 1.3823009f, std::asin (juce::jmin (halfWidth / juce::jmax (room, 1.0f), 0.99f)));
    geometry.radius = juce::jmax (juce::jmin (halfWidth / std::sin (geometry.halfAngle), room), 15.0f);
    return geometry;
}

//==============================================================================
VUMeterComponent::VUMeterComponent()
    : FrameTimer (this)
{
    setSize (100, 220);
}

VUMeterComponent::~VUMeterComponent()
{
    stopTimer();
}

void VUMeterComponent::updateFromProcessor (const ORBANTISAudioProcessor& processor)
{
    // Where it draws, the view covers its card: the window paints nothing under its repaints.
    // Not from resized(), where a view on the desktop would get a new window mid-resize.
    setOpaque (LookAndFeel::bgPanel.isOpaque() && getWidth() > 0 && getHeight() >= minimumHeight);

    const auto rms = juce::jmax (processor.rmsLeftDb.load (std::memory_order_relaxed),
                                 processor.rmsRightDb.load (std::memory_order_relaxed));
    const auto target = juce::jlimit (0.0f, 1.0f, (rms - referenceDbfs - lowestVu) / vuSpan);
    needle += ElapsedBallistics::shareAfter (needleRate, ballistics.advanceTo (clock())) * (target - needle);

    needleHistory[(size_t) historyWriteIndex] = std::isfinite (needle) ? juce::jlimit (0.0f, 1.0f, needle) : 0.0f;
    historyWriteIndex = (historyWriteIndex + 1) % historyLength;

    if (historyWriteIndex == 0)
        historyFilled = true;

    updateMovingParts();
}

float VUMeterComponent::getNeedleAngle (float halfAngle) const noexcept
{
    const auto position = std::isfinite (needle) ? juce::jlimit (0.0f, 1.0f, needle) : 0.0f;
    return 2.0f * halfAngle * position - halfAngle;
}

// The area the needle and its trail cover (the trail reaches a little beyond the needle's
// length), and their ends in whole pixels.
void VUMeterComponent::updateMovingParts()
{
    const auto width = getWidth();
    const auto height = getHeight();

    if (width < 1 || height < minimumHeight)
        return;

    const auto geometry = getGeometry (width, height);
    const auto needleAngle = getNeedleAngle (geometry.halfAngle);
    const auto trail = getTrail (geometry.halfAngle, needleAngle);
    const auto outer = 1.02f * needleLength * geometry.radius;
    const auto tip = geometry.pointAt (needleAngle, needleLength * geometry.radius);
    auto lowest = needleAngle, highest = needleAngle;

    if (trail)
    {
        lowest = juce::jmin (lowest, trail->start, trail->farEnd);
        highest = juce::jmax (highest, trail->start, trail->farEnd);
    }

    auto area = juce::Rectangle<float> (geometry.pivot, geometry.pointAt (lowest, outer)).getUnion (
        juce::Rectangle<float> (geometry.pivot, geometry.pointAt (highest, outer)));

    if (lowest < 0.0f && highest > 0.0f)
        area = area.getUnion ({ geometry.pivot.x, geometry.pivot.y - outer, 0.0f, 0.0f });

    const auto pixel = [] (juce::Point<float> p) { return juce::roundToInt (p.x) * 65536 + juce::roundToInt (p.y); };

    movingParts.set (0, area.expanded (6.0f).getSmallestIntegerContainer(),
                     { pixel (tip), trail ? 1 : 0, trail ? pixel (geometry.pointAt (trail->start, outer)) : 0,
                       trail ? pixel (geometry.pointAt (trail->farEnd, outer)) : 0 });
    movingParts.repaintChanged (*this);
}

void VUMeterComponent::setReferenceDbfs (float dbfs)
{
    referenceDbfs = juce::jlimit (-24.0f, -12.0f, dbfs);
    movingParts.forget();
    repaint();
}

void VUMeterComponent::setDataColourMap (int index)
{
    if (index == dataColourMap && colourMapApplied)
        return;

    dataColourMap = index;
    colourMapApplied = true;
    dropCachedImages();
}

void VUMeterComponent::dropCachedImages()
{
    scaleImage.release();
    movingParts.forget();
    repaint();
}

void VUMeterComponent::updateArcOutlines (const Geometry& geometry, int width, int height, float accuracy)
{
    const std::array<float, 3> key { (float) width, (float) height, accuracy };

    if (key == arcOutlinesKey)
        return;

    const auto thickness = juce::jlimit (3.0f, 6.0f, geometry.radius * 0.04f);
    const auto zero = geometry.angleOf (0.0f);
    const std::array<std::array<float, 2>, 2> spans { { { -geometry.halfAngle, zero }, { zero, geometry.halfAngle } } };

    for (size_t i = 0; i < spans.size(); ++i)
    {
        juce::Path arc;
        arc.addCentredArc (geometry.pivot.x, geometry.pivot.y, geometry.radius, geometry.radius, 0.0f, spans[i][0], spans[i][1], true);
        mitredStroke (thickness).createStrokedPath (arcOutlines[i], arc, {}, accuracy);
    }

    arcOutlinesKey = key;
}

//==============================================================================
void VUMeterComponent::updateScaleImage (const Geometry& geometry, int width, int height)
{
    if (! scaleImage.prepare (width, height, MeterImageCache::getScaleFor (*this)))
        return;

    const auto neutral = LookAndFeel::border;
    const auto alert = getDataColourAt (dataColourMap, 3.12f, LookAndFeel::accentPink);

    numberInks.clear();

    scaleImage.redraw ([&] (juce::Graphics& g)
    {
        const auto r = geometry.radius;
        std::vector<Tick> ticks;
        const auto tick = [&] (float vu, float length, float thickness, juce::Colour colour)
        {
            const auto angle = geometry.angleOf (vu);
            const juce::Line<float> line (geometry.pointAt (angle, r), geometry.pointAt (angle, r - length));
            g.setColour (colour);
            g.drawLine (line, thickness);
            ticks.push_back ({ vu, line, thickness });
        };

        const auto minorLength = juce::jlimit (3.0f, 7.0f, r * 0.04f);
        const auto minorThickness = juce::jlimit (0.8f, 1.5f, r * 0.01f);

        for (int vu = -30; vu <= 3; ++vu)
            tick ((float) vu, minorLength, minorThickness, (vu <= 0 ? neutral : alert).withAlpha ((juce::uint8) 0x40));

        for (const auto vu : { -25.0f, -15.0f, -7.0f })
            tick (vu, juce::jlimit (5.0f, 10.0f, r * 0.065f), juce::jlimit (1.2f, 2.5f, r * 0.015f),
                  neutral.withAlpha ((juce::uint8) 0x73));

        const auto numberedLength = juce::jlimit (8.0f, 15.0f, r * 0.1f);

        for (const auto vu : { -5.0f, -3.0f, -1.0f, 1.0f, 2.0f, 3.0f })
            tick (vu, numberedLength, juce::jlimit (2.0f, 4.0f, r * 0.025f), vu < 0.0f ? neutral : alert);

        const auto mainLength = juce::jlimit (15.0f, 30.0f, r * 0.2f);

        for (const auto vu : { -30.0f, -20.0f, -10.0f, 0.0f })
            tick (vu, vu == 0.0f ? 1.1f * mainLength : mainLength, juce::jlimit (2.5f, 4.0f, r * 0.03f), neutral);

        // The numbers, those of the main ticks first. Each sits inward of its tick; the two end
        // numbers beside their ticks, on the side the needle never sweeps, so that a needle
        // resting on an end (and its trail) leaves them clear. A number that would overprint one
        // placed before, or that a tick of another value would cross, is left out.
        // At least 10 px: smaller figures come out too faint to read on the mid-tone faces.
        const juce::Font numberFont (juce::jlimit (10.0f, 14.0f, r * 0.1f), juce::Font::bold);
        const auto numberGap = juce::jlimit (5.0f, 10.0f, r * 0.07f);
        NonOverlappingLabels numbers;
        g.setFont (numberFont);

        struct Number
        {
            float vu, tickLength;
            const char* text;
        };

        const Number numbered[] = { { -30.0f, mainLength, "-30" }, { 3.0f, numberedLength, "+3" }, { 0.0f, 1.1f * mainLength, "0" },
                                    { -20.0f, mainLength, "-20" }, { -10.0f, mainLength, "-10" }, { -5.0f, numberedLength, "-5" },
                                    { -3.0f, numberedLength, "-3" }, { -1.0f, numberedLength, "-1" }, { 1.0f, numberedLength, "+1" },
                                    { 2.0f, numberedLength, "+2" } };

        for (const auto& number : numbered)
        {
            const auto angle = geometry.angleOf (number.vu);
            const auto p = geometry.pointAt (angle, r - number.tickLength - numberGap);
            auto box = juce::Rectangle<int> ((int) (p.x - 15.0f), (int) (p.y - 8.0f), 30, 16).toFloat();
            auto ink = getTextInkBounds (numberFont, number.text, box, juce::Justification::centred);

            if (number.vu == lowestVu || number.vu == lowestVu + vuSpan)
            {
                // Across the tick, towards higher values for +3 and lower ones for -30: by half
                // the number's extent across the tick, half the trail's stroke and a pixel.
                const auto side = number.vu < 0.0f ? -1.0f : 1.0f;
                const juce::Point<float> across (side * std::cos (angle), side * std::sin (angle));
                const auto extent = 0.5f * (ink.getWidth() * std::abs (across.x) + ink.getHeight() * std::abs (across.y));
                const auto shift = across * (extent + 0.5f * trailStrokeWidth + 1.0f);
                box += shift;
                ink += shift;
            }

            const auto crossed = std::any_of (ticks.begin(), ticks.end(), [&] (const Tick& t)
                                              { return t.vu != number.vu && ink.expanded (0.5f * t.thickness + 0.5f).intersects (t.line); });

            if (crossed)
                continue;

            // The face under the scale is a shade off the panel: a margin above the ratio.
            g.setColour (withDrawnContrastAgainst (number.vu > 0.0f ? alert : neutral, LookAndFeel::bgPanel, numberFont, number.text,
                                                   kReadableContrastRatio + 0.3f));

            if (numbers.draw (g, number.text, box, juce::Justification::centred))
                numberInks.push_back (ink);
        }

        const juce::Font captionFont (juce::jlimit (12.0f, 32.0f, geometry.captionHeight * 0.8f), juce::Font::bold);
        g.setColour (withDrawnContrastAgainst (neutral, LookAndFeel::bgPanel, captionFont, "VU", kReadableContrastRatio + 0.5f));
        g.setFont (captionFont);
        g.drawText ("VU", juce::Rectangle<int> (0, (int) (geometry.pivot.y + 2.0f), width, (int) geometry.captionHeight),
                    juce::Justification::centred);
    });

    scaleImage.trimToContent();
}

//==============================================================================
void VUMeterComponent::paint (juce::Graphics& g)
{
    const auto width = getWidth();
    const auto height = getHeight();

    // Opaque, the view fills its bounds with the card's panel (see updateFromProcessor).
    if (isOpaque())
        g.fillAll (LookAndFeel::bgPanel);

    if (width < 1 || height < minimumHeight)
        return;

    const auto geometry = getGeometry (width, height);
    const auto neutral = LookAndFeel::border;
    const auto alert = getDataColourAt (dataColourMap, 3.12f, LookAndFeel::accentPink);

    // The arc's strokes as outlines kept from frame to frame: the same pixels as stroking them.
    updateArcOutlines (geometry, width, height, g.getInternalContext().getPhysicalPixelScaleFactor());
    g.setColour (neutral);
    g.fillPath (arcOutlines[0]);
    g.setColour (alert);
    g.fillPath (arcOutlines[1]);

    updateScaleImage (geometry, width, height);
    scaleImage.drawInto (g, getLocalBounds().toFloat());

    const auto needleAngle = getNeedleAngle (geometry.halfAngle);

    drawTrail (g, geometry, needleAngle);

    juce::Path needlePath;
    needlePath.startNewSubPath (geometry.pivot);
    needlePath.lineTo (geometry.pivot.x, geometry.pivot.y - needleLength * geometry.radius);
    needlePath.applyTransform (juce::AffineTransform::rotation (needleAngle, geometry.pivot.x, geometry.pivot.y));
    g.setColour (getDataColourAt (dataColourMap, 2.56f, juce::Colour (0xFFFF0000)));
    g.strokePath (needlePath, mitredStroke (3.0f));
}

std::optional<VUMeterComponent::Trail> VUMeterComponent::getTrail (float halfAngle, float needleAngle) const
{
    const auto count = historyFilled ? historyLength : historyWriteIndex;

    if (! historyFilled && historyWriteIndex < 3)
        return {};

    const auto [lowestPosition, highestPosition] = std::minmax_element (needleHistory.begin(), needleHistory.begin() + count);
    const auto lowest = 2.0f * halfAngle * *lowestPosition - halfAngle;
    const auto highest = 2.0f * halfAngle * *highestPosition - halfAngle;

    if (highest - lowest <= 0.003f)
        return {};

    const bool nearIsHighest = std::abs (highest - needleAngle) <= std::abs (lowest - needleAngle);
    const auto nearEnd = nearIsHighest ? highest : lowest;
    const auto farEnd = nearIsHighest ? lowest : highest;
    const auto start = nearEnd + 0.15f * (farEnd - nearEnd);

    if (std::abs (farEnd - start) <= 0.002f)
        return {};

    return Trail { start, farEnd };
}

// A fading band behind the needle over the angles of the last twelve ticks, coloured by the VU
// value it passes. The trail passes the scale's numbers by: a number stays on the plain face as
// the band sweeps across it, so it reads as well while the needle moves as at rest.
void VUMeterComponent::drawTrail (juce::Graphics& g, const Geometry& geometry, float needleAngle) const
{
    const auto trail = getTrail (geometry.halfAngle, needleAngle);

    if (! trail)
        return;

    const auto start = trail->start, farEnd = trail->farEnd;
    const auto trailLow = getDataColourAt (dataColourMap, 1.52f, juce::Colour (0xFF00D084));
    const auto trailMid = getDataColourAt (dataColourMap, 2.32f, juce::Colour (0xFFF5A623));
    const auto trailHigh = getDataColourAt (dataColourMap, 3.12f, juce::Colour (0xFFB44DFF));
    const auto outer = 1.02f * needleLength * geometry.radius;
    const auto inner = 0.68f * needleLength * geometry.radius;
    const auto cx = geometry.pivot.x, cy = geometry.pivot.y;
    constexpr int segments = 14;

    for (int k = 0; k < segments; ++k)
    {
        const auto a0 = start + (farEnd - start) * (float) k / (float) segments;
        const auto a1 = start + (farEnd - start) * (float) (k + 1) / (float) segments;
        const auto vu = (0.5f * (a0 + a1) + geometry.halfAngle) * vuSpan / (2.0f * geometry.halfAngle) + lowestVu;
        const auto colour = vu < -16.0f ? trailLow : (vu < -8.0f ? trailMid : trailHigh);

        // The far segments fade to nothing: a colour whose alpha rounds to zero changes no
        // pixel, and its stroke is the costliest part of the paint.
        const auto fade = std::pow (1.0f - ((float) k + 0.5f) / (float) segments, 2.0f);
        const auto glow = colour.withAlpha (fade * 0.12f);
        const auto band = colour.withAlpha (fade * 0.55f);

        if (glow.isTransparent() && band.isTransparent())
            continue;

        juce::Path segment;
        segment.addCentredArc (cx, cy, outer, outer, 0.0f, a0, a1, true);
        segment.lineTo (geometry.pointAt (a1, inner));
        segment.addCentredArc (cx, cy, inner, inner, 0.0f, a1, a0, false);
        segment.closeSubPath();

        // The glow's stroke as the outline stroking makes; the numbers are cut out of the clip
        // only where they meet this segment, since each fill is clipped against every piece the
        // clip is made of.
        juce::Path glowOutline;
        auto covered = segment.getBounds();

        if (! glow.isTransparent())
        {
            mitredStroke (trailStrokeWidth).createStrokedPath (glowOutline, segment, {}, g.getInternalContext().getPhysicalPixelScaleFactor());
            covered = covered.getUnion (glowOutline.getBounds());
        }

        const juce::Graphics::ScopedSaveState state (g);

        for (const auto& ink : numberInks)
            if (const auto clear = ink.expanded (numberClearance).getSmallestIntegerContainer(); clear.toFloat().intersects (covered))
                g.excludeClipRegion (clear);

        if (! glow.isTransparent())
        {
            g.setColour (glow);
            g.fillPath (glowOutline);
        }

        if (! band.isTransparent())
        {
            g.setColour (band);
            g.fillPath (segment);
        }
    }
}
} // namespace orbantis
