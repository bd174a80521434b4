/*
 * Draws a phase correlation meter: a fixed coil in a frame, a coloured window that slides along it
 * with the value, a dashed centre line and a numeric readout. updateFromProcessor eases
 * correlationShown towards the processor's value, refreshes the text and asks for repaints of the
 * parts that changed; paint then puts the picture together from cached images, masks and an
 * outline. paint sets layoutScale and waveCycles before anything that builds the coil, because
 * those helpers read them as members. Colours are baked into the cached images, so a new palette
 * or colour map has to go through dropCachedImages.
 */
#include "ui/PhaseCorrelationComponent.h"

#include "app/core/PluginProcessor.h"
#include "ui/DataColourMaps.h"
#include "ui/FittedText.h"
#include "ui/OrbantisLookAndFeel.h"
#include "ui/TextContrast.h"

#include <charconv>
#include <cmath>
#include <limits>

namespace orbantis
{
namespace
{
using LookAndFeel = OrbantisLookAndFeel;

// Eight percent of the width, held between 10 and 40: a view 100 wide gets 10, one 250 wide gets
// 20.
int labelInset (int width)
{
    return (int) juce::jlimit (10.0f, 40.0f, (float) width * 0.08f);
}

// Each of red, green and blue moved towards white: 255 - (255 - c) x factor, truncated.
juce::Colour lightened (juce::Colour colour, float factor)
{
    // With paint's factor of about 0.77 a channel at 0 rises to 58, while 255 stays 255; a factor
    // of 1 would change nothing and 0 would give white.
    const auto lift = [factor] (juce::uint8 c) { return (juce::uint8) (255.0f - (255.0f - (float) c) * factor); };
    return juce::Colour (lift (colour.getRed()), lift (colour.getGreen()), lift (colour.getBlue()), colour.getAlpha());
}

juce::ColourGradient makeIndicatorGradient (juce::Colour colour, float left, float right, float y)
{
    // The ends keep the colour's red, green and blue and lose only the alpha, so the light fades
    // out without changing hue. Full strength is reached halfway, at the indicator's own position.
    juce::ColourGradient gradient (colour.withAlpha (0.0f), left, y, colour.withAlpha (0.0f), right, y, false);
    gradient.addColour (0.5, colour);
    return gradient;
}
} // namespace

PhaseCorrelationComponent::PhaseCorrelationComponent()
    : FrameTimer (this)
{
    setSize (100, 180);
}

PhaseCorrelationComponent::~PhaseCorrelationComponent()
{
    stopTimer();
}

void PhaseCorrelationComponent::updateFromProcessor (const ORBANTISAudioProcessor& processor)
{
    // Where it draws, the view covers its card: the window paints nothing under its repaints.
    // Not from resized(), where a view on the desktop would get a new window mid-resize.
    setOpaque (LookAndFeel::bgPanel.isOpaque() && getWidth() > 0 && getHeight() >= minimumHeight);
    // Covers a share of the distance still left to the target: with a share of 0.25 and a target
    // of 0.8, a shown value of 0 goes to 0.2 and then to 0.35. The relaxed load is enough because
    // the number is used by itself and orders no other memory.
    correlationShown += ElapsedBallistics::shareAfter (response, ballistics.advanceTo (clock()))
                        * (processor.correlation.load (std::memory_order_relaxed) - correlationShown);
    // The text comes first: updateMovingParts reads the width, area and version that
    // updateValueText leaves behind.
    updateValueText();
    updateMovingParts();
}

// The indicator repaints within its window when it moved by a pixel or changed sides; the value
// readout when its text changed.
void PhaseCorrelationComponent::updateMovingParts()
{
    const auto width = getWidth();
    const auto height = getHeight();

    if (width < 1 || height < minimumHeight)
        return;

    const auto geometry = getGeometry (width, height);
    const auto ix = geometry.indicatorX (correlationShown);
    // The same window formula stands in paint. The two have to agree, or the repainted area no
    // longer covers what was drawn and remains of the old indicator stay on screen.
    const auto windowWidth = juce::jlimit (20.0f, 60.0f, 40.0f * geometry.size / 80.0f);
    const auto left = (int) (ix - windowWidth / 2.0f);
    const auto band = getIndicatorBand (geometry);
    const auto top = juce::jmax (0, (int) std::floor (band.getStart()) - 1);
    const auto bottom = juce::jmin ((int) std::ceil (geometry.areaHeight), (int) std::ceil (band.getEnd()) + 1);
    // The cast to int drops a fraction of the left edge, so the area gets a spare pixel on either
    // side. The second key value flips at zero because the colour changes there even when the
    // rounded position does not.
    movingParts.set (0, { left - 1, top, (int) windowWidth + 2, bottom - top },
                     { juce::roundToInt (ix), correlationShown > 0.0f ? 1 : 0 });

    // The value is centred in the label strip, between the scale's end labels; the text itself
    // is at most as wide as its font makes it.
    const auto inset = labelInset (width);
    const auto strip = juce::Rectangle<int> (inset, (int) geometry.areaHeight, width - 2 * inset, (int) geometry.labelHeight);
    // The width was measured for valueDigitsArea, so it is scaled to the strip in use; jmax avoids
    // a division by zero while that area is still empty. The 8 pixels added below leave about 4 on
    // each side of the text.
    const auto textWidth = (int) std::ceil (valueTextWidth * (float) strip.getWidth() / (float) juce::jmax (valueDigitsArea.getWidth(), 1));
    movingParts.set (1, strip.withSizeKeepingCentre (juce::jmin (strip.getWidth(), textWidth + 8), strip.getHeight()), { valueImageVersion });
    movingParts.repaintChanged (*this);
}

void PhaseCorrelationComponent::setResponse (float newResponse)
{
    response = juce::jlimit (0.02f, 0.5f, newResponse);
}

void PhaseCorrelationComponent::setDataColourMap (int index)
{
    // colourMapApplied lets the first call through even when the index equals the initial one.
    // That matters because the flag also switches the coil's fill in drawTube from white to the
    // paper colour.
    if (index == dataColourMap && colourMapApplied)
        return;

    dataColourMap = index;
    colourMapApplied = true;
    dropCachedImages();
}

void PhaseCorrelationComponent::dropCachedImages()
{
    // The centre line's outline may stay: it holds only a shape, and paint picks its colour at
    // each fill.
    scaleImage.release();
    valueImage.release();
    tubeImage.release();
    indicatorMasks = {};
    movingParts.forget();
    repaint();
}

juce::Colour PhaseCorrelationComponent::getPositiveColour() const
{
    return getDataColourAt (dataColourMap, 2.56f, LookAndFeel::accentCyan);
}

juce::Colour PhaseCorrelationComponent::getNegativeColour() const
{
    return getDataColourAt (dataColourMap, 1.84f, LookAndFeel::accentPink);
}

juce::Rectangle<int> PhaseCorrelationComponent::getValueTextArea (int width, int height)
{
    if (width < 1 || height < 1)
        return {};

    // Only the size is of use here, the position stays at zero. A view 100 by 180 gives 80 by 27;
    // one 30 wide would leave 10 for the text, which counts as no room and gives an empty area.
    const auto textWidth = width - 2 * labelInset (width);
    return textWidth < 11 ? juce::Rectangle<int>() : juce::Rectangle<int> (textWidth, juce::jlimit (18, 35, (int) (height * 0.15)));
}

juce::Font PhaseCorrelationComponent::getValueFont (int textHeight)
{
    return juce::Font (juce::jlimit (11.0f, 19.0f, (float) textHeight * 0.7f), juce::Font::bold);
}

// The text is written as juce::String (value, 2) would, into a fixed buffer, and made a String
// and measured only when it changed (or the text's size did).
void PhaseCorrelationComponent::updateValueText()
{
    const auto area = getValueTextArea (getWidth(), getHeight());

    if (area.isEmpty())
        return;

    // std::to_chars writes no terminator, so the zero fill and the last element held back supply
    // it for juce::String. The zeros behind the text also make comparing whole arrays the same as
    // comparing texts.
    std::array<char, 16> digits {};
    std::to_chars (digits.data(), digits.data() + digits.size() - 1, (double) correlationShown, std::chars_format::fixed, 2);

    if (digits == valueDigits && area == valueDigitsArea)
        return;

    valueDigits = digits;
    valueDigitsArea = area;
    valueTextWidth = getValueFont (area.getHeight()).getStringWidthFloat (juce::String (digits.data()));
    // The version is the readout's key in updateMovingParts, so raising it is what gets the new
    // text repainted.
    ++valueImageVersion;
}

void PhaseCorrelationComponent::updateValueImage()
{
    const auto area = getValueTextArea (getWidth(), getHeight());

    if (area.isEmpty())
        return;

    // Redrawn only when the text changed: drawing it again would give the same pixels. Before
    // the first tick the picture shows the value as it is.
    if (valueDigitsArea != area)
        updateValueText();

    // prepare stands first so that it runs on every call and the image follows the view's size and
    // scale even when the digits are unchanged. The return needs both: an image still fit for use
    // and the same digits in it.
    if (! valueImage.prepare (area.getWidth(), area.getHeight(), MeterImageCache::getScaleFor (*this)) && valueDigits == valueImageDigits)
        return;

    valueImageDigits = valueDigits;
    const auto text = juce::String (valueDigits.data());
    const auto font = getValueFont (area.getHeight());
    const auto textWidth = area.getWidth(), textHeight = area.getHeight();
    valueImage.redraw ([text, font, textWidth, textHeight] (juce::Graphics& g)
    {
        g.setColour (withDrawnContrastAgainst (LookAndFeel::textMain, LookAndFeel::bgPanel, font, text));
        g.setFont (font);
        drawFittingText (g, text, juce::Rectangle<int> (0, 0, textWidth, textHeight).toFloat(), juce::Justification::centred);
    });
}

void PhaseCorrelationComponent::updateScaleImage (int innerWidth, int labelHeight)
{
    // Both end labels are fixed texts, so the strip is redrawn only when prepare asks for it, not
    // when the value moves.
    if (! scaleImage.prepare (innerWidth, labelHeight, MeterImageCache::getScaleFor (*this)))
        return;

    scaleImage.redraw ([this, innerWidth, labelHeight] (juce::Graphics& g)
    {
        const auto boxWidth = juce::jlimit (30, 80, (int) (innerWidth * 0.2));
        const juce::Font font (juce::jlimit (9.0f, 14.0f, (float) labelHeight * 0.5f), juce::Font::bold);
        g.setFont (font);
        // The ends' colours, in a lightness that reads on the card's face.
        g.setColour (withDrawnContrastAgainst (getNegativeColour(), LookAndFeel::bgPanel, font, "-1.0"));
        drawFittingText (g, "-1.0", juce::Rectangle<int> (0, 0, boxWidth, labelHeight).toFloat(), juce::Justification::centredLeft);
        g.setColour (withDrawnContrastAgainst (getPositiveColour(), LookAndFeel::bgPanel, font, "+1.0"));
        drawFittingText (g, "+1.0", juce::Rectangle<int> (innerWidth - boxWidth, 0, boxWidth, labelHeight).toFloat(),
                         juce::Justification::centredRight);
    });
}

//==============================================================================
PhaseCorrelationComponent::Geometry PhaseCorrelationComponent::getGeometry (int width, int height)
{
    Geometry geometry;
    // The label strip takes 15 percent of the height, between 18 and 35, but never more than the
    // view has, so areaHeight cannot go negative. For 100 by 180 the strip is 27 high, the area
    // above it 153, the centre at 76.5, the tube 80 wide from x = 10, and size 107.1.
    const auto labelHeight = juce::jmin (juce::jmax ((int) (height * 0.15), 18), height, 35);
    geometry.labelHeight = (float) labelHeight;
    geometry.areaHeight = (float) (height - labelHeight);
    geometry.centreY = geometry.areaHeight * 0.5f;
    geometry.tubeWidth = (float) width * 0.8f;
    geometry.tubeLeft = (float) width * 0.5f - geometry.tubeWidth / 2.0f;
    geometry.size = juce::jlimit (30.0f, 120.0f, geometry.areaHeight * 0.7f);
    return geometry;
}

juce::Range<float> PhaseCorrelationComponent::getIndicatorBand (const Geometry& geometry)
{
    // The vertical extent of the coil at its thickest. At a size of 80, d is 1, the amplitude 22
    // and the coil 7 wide, so the reach is 22 + 3.5 + 4 = 29.5. The widest indicator stroke adds 2
    // on each side of the coil, which leaves 2 more to spare.
    const auto d = geometry.size / 80.0f;
    const auto halfHeight = geometry.size * 0.5f - 18.0f * d;
    const auto coilWidth = juce::jlimit (3.0f, 8.0f, 7.0f * d);
    const auto reach = halfHeight + coilWidth / 2.0f + 4.0f;
    return { geometry.centreY - reach, geometry.centreY + reach };
}

juce::Path PhaseCorrelationComponent::createInnerTubePath (float leftX, float rightX, float centreY, float width,
                                                           float amplitude) const
{
    return createInnerTubeSection (leftX, rightX, centreY, width, amplitude,
                                   { -std::numeric_limits<float>::max(), std::numeric_limits<float>::max() });
}

juce::Path PhaseCorrelationComponent::createInnerTubeSection (float leftX, float rightX, float centreY, float width,
                                                              float amplitude, juce::Range<float> xRange) const
{
    const auto lead = juce::jlimit (12.0f, 40.0f, 30.0f * layoutScale);
    // Forty points per cycle: 6 cycles make 240 steps, so the indices run from 0 to 243. Index 0
    // is the lead-in, 1 the left end, 2 to 242 the sine and 243 the lead-out. Indices 1 and 2 fall
    // on the same spot, where the straight part meets the wave.
    const auto points = 40 * waveCycles;

    // The polyline: the lead-in, the sine points, the lead-out.
    const auto pointAt = [&] (int index) -> juce::Point<float>
    {
        if (index == 0)
            return { leftX - lead, centreY };

        if (index == 1)
            return { leftX, centreY };

        if (index == points + 3)
            return { rightX + lead, centreY };

        const auto t = (float) (index - 2) / (float) points;
        return { leftX + width * t, centreY + std::sin (juce::MathConstants<float>::twoPi * (float) waveCycles * t) * amplitude };
    };

    juce::Path path;
    bool started = false;

    for (int index = 0; index <= points + 3; ++index)
    {
        // A point outside the range is kept when a neighbour lies inside, so that the segment
        // crossing the edge is drawn whole. With points at 48, 51 and 54 and a range from 50 to
        // 53, all three are kept.
        const auto previousIn = index > 0 && xRange.contains (pointAt (index - 1).x);
        const auto nextIn = index < points + 3 && xRange.contains (pointAt (index + 1).x);
        const auto p = pointAt (index);

        if (! (xRange.contains (p.x) || previousIn || nextIn))
            continue;

        if (started)
        {
            path.lineTo (p);
        }
        else
        {
            // x does not decrease along the coil, so the kept points form one unbroken run and a
            // single sub-path is enough.
            path.startNewSubPath (p);
            started = true;
        }
    }

    return path;
}

namespace
{
juce::PathStrokeType coilStroke (float thickness)
{
    return { thickness, juce::PathStrokeType::curved, juce::PathStrokeType::butt };
}
} // namespace

// Frame, clamps and the coil, drawn into the tube image.
void PhaseCorrelationComponent::drawTube (juce::Graphics& g, const Geometry& geometry) const
{
    const auto cy = geometry.centreY;
    const auto tw = geometry.tubeWidth;
    const auto d = layoutScale;
    const auto x0 = geometry.tubeLeft, x1 = x0 + tw;
    // The amplitude formula is repeated in getIndicatorBand and paint. It comes to 22 times d, and
    // all three must match for the coloured strokes to lie exactly on this coil.
    const auto halfHeight = geometry.size * 0.5f - 18.0f * d;
    const auto frame = juce::Rectangle<float> (x0, cy - halfHeight, tw, 2.0f * halfHeight)
                           .expanded (juce::jlimit (4.0f, 10.0f, 6.0f * d), juce::jlimit (6.0f, 14.0f, 10.0f * d));
    const auto corner = juce::jlimit (6.0f, 16.0f, 10.0f * d);
    const auto clampHalfWidth = juce::jlimit (8.0f, 20.0f, 14.0f * d) / 2.0f;
    const auto clampLength = juce::jlimit (10.0f, 28.0f, 20.0f * d);
    // The upper pair of lines stands 22 percent in from the left end, the lower pair as far in
    // from the right.
    const auto xa = x0 + 0.22f * tw, xb = x1 - 0.22f * tw;
    const auto positive = getPositiveColour();
    const auto grown = [] (juce::Rectangle<float> r, float by)
    {
        return r.withSizeKeepingCentre (juce::jmax (r.getWidth() + 2.0f * by, 0.0f), juce::jmax (r.getHeight() + 2.0f * by, 0.0f));
    };

    g.setColour (positive.withAlpha ((juce::uint8) 0x14));
    g.drawRoundedRectangle (grown (frame, 3.0f), corner + 2.0f, 4.0f);
    g.setColour (LookAndFeel::ink.withAlpha ((juce::uint8) 0x33));
    g.drawRoundedRectangle (frame, corner, 1.5f);
    g.setColour (juce::Colours::white.withAlpha ((juce::uint8) 0x26));
    g.drawRoundedRectangle (grown (frame, -1.0f), corner - 0.5f, 0.8f);

    g.setColour (LookAndFeel::ink.withAlpha ((juce::uint8) 0x33));

    for (const auto x : { xa - clampHalfWidth, xa + clampHalfWidth })
        g.drawLine (x, frame.getY(), x, frame.getY() - clampLength, 1.5f);

    for (const auto x : { xb - clampHalfWidth, xb + clampHalfWidth })
        g.drawLine (x, frame.getBottom(), x, frame.getBottom() + clampLength, 1.5f);

    g.setColour (positive.withAlpha ((juce::uint8) 0x0F));
    g.drawLine (xa - clampHalfWidth + 1.0f, frame.getY(), xa - clampHalfWidth + 1.0f, frame.getY() - clampLength, 3.0f);
    g.drawLine (xb + clampHalfWidth - 1.0f, frame.getBottom(), xb + clampHalfWidth - 1.0f, frame.getBottom() + clampLength, 3.0f);

    const auto coil = createInnerTubePath (x0, x1, cy, tw, halfHeight);
    const auto coilWidth = juce::jlimit (3.0f, 8.0f, 7.0f * d);
    g.setColour (LookAndFeel::ink.withAlpha ((juce::uint8) 0x38));
    // The widest stroke goes first, since each later one covers the middle of the one before. At d
    // = 1 the widths are 12, 7 and 2.8, which leaves a dark rim, the body and a light core.
    g.strokePath (coil, coilStroke (juce::jlimit (6.0f, 14.0f, 12.0f * d)));
    g.setColour (colourMapApplied ? LookAndFeel::bgPaper : juce::Colours::white);
    g.strokePath (coil, coilStroke (coilWidth));
    g.setColour (juce::Colours::white.withAlpha ((juce::uint8) 0x4C));
    g.strokePath (coil, coilStroke (0.4f * coilWidth));
}

void PhaseCorrelationComponent::updateIndicatorMasks (const Geometry& geometry, float coilWidth, float halfHeight, float scale)
{
    const auto size = getLocalBounds().getBottomRight();

    // Size and scale are a sufficient key because the coil's width, amplitude and cycle count all
    // follow from the view's size. The masks carry no colour, so a value crossing zero does not
    // rebuild them.
    if (indicatorMasks[0].isValid() && size == indicatorMaskSize && std::abs (scale - indicatorMaskScale) <= 0.01f)
        return;

    indicatorMaskSize = size;
    indicatorMaskScale = scale;

    // The physical pixels the wider stroke can reach, so that the masks' edges fall on the same
    // pixels as strokes drawn in the frame.
    const auto band = getIndicatorBand (geometry);
    // Rounded outwards to whole physical pixels: a band from 47 to 106 at scale 1.5 becomes 70.5
    // to 159 and is stored as 70 to 159.
    const auto area = juce::Rectangle<float> (0.0f, band.getStart(), (float) getWidth(), band.getLength()) * scale;
    const auto pixels = area.getSmallestIntegerContainer();
    indicatorMaskOrigin = pixels.getPosition();
    const auto coil = createInnerTubePath (geometry.tubeLeft, geometry.tubeLeft + geometry.tubeWidth, geometry.centreY, geometry.tubeWidth,
                                           halfHeight);

    for (size_t i = 0; i < indicatorMasks.size(); ++i)
    {
        indicatorMasks[i] = juce::Image (juce::Image::SingleChannel, std::max (1, pixels.getWidth()), std::max (1, pixels.getHeight()), true,
                                         juce::SoftwareImageType());
        juce::Graphics mask (indicatorMasks[i]);
        // The transform added last acts first, so the coil is scaled to physical pixels and then
        // shifted by the mask's origin. Swapping the two calls would scale the shift as well.
        mask.addTransform (juce::AffineTransform::translation ((float) -pixels.getX(), (float) -pixels.getY()));
        mask.addTransform (juce::AffineTransform::scale (scale));
        mask.setColour (juce::Colours::white);
        // Mask 0 is 2 units wider on each side and takes the plain colour; mask 1 has the coil's
        // own width and takes the lightened one. paint lists its gradients in the same order.
        mask.strokePath (coil, coilStroke (i == 0 ? coilWidth + 4.0f : coilWidth));
    }
}

void PhaseCorrelationComponent::paint (juce::Graphics& g)
{
    const auto width = getWidth();
    const auto height = getHeight();

    // Opaque, the view fills its bounds with the card's panel (see updateFromProcessor).
    if (isOpaque())
        g.fillAll (LookAndFeel::bgPanel);

    // This check comes after the fill because the opaque flag changes only in updateFromProcessor:
    // a view just made too small may still be opaque and then has to cover its bounds.
    if (width < 1 || height < minimumHeight)
        return;

    const auto geometry = getGeometry (width, height);
    const auto cx = (float) width * 0.5f;
    const auto cy = geometry.centreY;
    const auto tw = geometry.tubeWidth;
    const auto s = geometry.size;
    const auto d = s / 80.0f;
    // Both members have to be set before drawTube and updateIndicatorMasks build the coil. A view
    // 240 wide has a tube of 192 and gets 6 cycles, one 260 wide has 208 and gets 8.
    layoutScale = d;
    waveCycles = tw < 200.0f ? 6 : 8;

    if (tubeImage.prepare (width, (int) std::ceil (geometry.areaHeight), MeterImageCache::getScaleFor (*this)))
    {
        tubeImage.redraw ([this, &geometry] (juce::Graphics& tube) { drawTube (tube, geometry); });
        tubeImage.trimToContent();
    }

    tubeImage.drawInto (g, juce::Rectangle<int> (0, 0, tubeImage.getWidth(), tubeImage.getHeight()).toFloat());

    // The indicator and the centre line are drawn only where the frame repaints (a frame that
    // repaints only the readout leaves them out).
    {
        // The saved state confines the narrowed clip to this block; otherwise the centre line and
        // the labels below would be cut to the indicator's window.
        const juce::Graphics::ScopedSaveState state (g);
        const auto halfHeight = s * 0.5f - 18.0f * d;
        const auto coilWidth = juce::jlimit (3.0f, 8.0f, 7.0f * d);
        const auto ix = geometry.indicatorX (correlationShown);
        const auto windowWidth = juce::jlimit (20.0f, 60.0f, 40.0f * d);
        const auto left = ix - windowWidth / 2.0f, right = ix + windowWidth / 2.0f;

        if (g.reduceClipRegion ((int) left, 0, (int) windowWidth, (int) geometry.areaHeight))
        {
            // The coil's two strokes are kept as masks of the whole coil, filled with the
            // indicator's gradients where the window lets them through.
            updateIndicatorMasks (geometry, coilWidth, halfHeight, MeterImageCache::getScaleFor (*this));
            // Takes mask pixels back to view units: first the origin is added, then the sum is
            // divided by the scale, so row 0 of a mask with origin 94 at scale 2 lands at 47. It
            // uses the scale the masks were built with, which may differ slightly from the current
            // one.
            const auto placement = juce::AffineTransform::translation ((float) indicatorMaskOrigin.x, (float) indicatorMaskOrigin.y)
                                       .scaled (1.0f / indicatorMaskScale);
            // Exactly zero takes the negative colour, matching the key in updateMovingParts.
            const auto base = correlationShown > 0.0f ? getPositiveColour() : getNegativeColour();

            // Only the part of the masks in the window, so that no more of them is coloured.
            const std::array<juce::ColourGradient, 2> gradients { makeIndicatorGradient (base, left, right, cy),
                                                                  makeIndicatorGradient (lightened (base, 0.7692308f), left, right, cy) };
            fillImageAlphasWithinClip (g, indicatorMasks, gradients, placement, indicatorPixels);
        }
    }

    {
        const auto extra = juce::jlimit (8.0f, 20.0f, 18.0f * d);
        const auto dash = juce::jlimit (4.0f, 8.0f, 6.0f * d);
        const juce::PathStrokeType pen (juce::jlimit (1.5f, 3.0f, 2.5f * d), juce::PathStrokeType::mitered, juce::PathStrokeType::butt);
        juce::Path line;
        line.startNewSubPath (cx, cy - s / 2.0f - extra);
        line.lineTo (cx, cy + s / 2.0f + extra);

        // An upright line's bounds have no width, so they are widened before the test; the pen
        // reaches at most 1.5 to each side.
        if (g.clipRegionIntersects (line.getBounds().expanded (4.0f).getSmallestIntegerContainer()))
        {
            // Its outline is kept for the view's size and scale: the frames that repaint the
            // indicator over the centre fill the same outline that stroking would make.
            const auto accuracy = g.getInternalContext().getPhysicalPixelScaleFactor();
            // The line's position, length, dashes and pen all follow from width and height, so
            // these and the pixel scale settle the outline completely.
            const auto key = std::array<float, 3> { (float) width, (float) height, accuracy };

            if (key != centreLineKey)
            {
                const float pattern[] = { dash, dash };
                juce::Path dashed;
                pen.createDashedStroke (dashed, line, pattern, 2);
                centreLineOutline.clear();
                pen.createStrokedPath (centreLineOutline, dashed, {}, accuracy);
                centreLineKey = key;
            }

            g.setColour (LookAndFeel::ink.withAlpha ((juce::uint8) 0x38));
            g.fillPath (centreLineOutline);
        }
    }

    const auto inset = labelInset (width);
    const auto innerWidth = width - 2 * inset;

    if (innerWidth >= 10)
    {
        const auto labelHeight = (int) geometry.labelHeight;
        updateScaleImage (innerWidth, labelHeight);
        const auto strip = juce::Rectangle<int> (inset, (int) geometry.areaHeight, innerWidth, labelHeight).toFloat();
        scaleImage.drawInto (g, strip);

        // Frames that repaint only the indicator do not touch the strip and skip the readout's
        // work. The image is brought up to date before it is drawn, since the text may have
        // changed since the last paint.
        if (g.clipRegionIntersects (strip.getSmallestIntegerContainer()))
        {
            updateValueImage();
            valueImage.drawInto (g, strip);
        }
    }
}
} // namespace orbantis
