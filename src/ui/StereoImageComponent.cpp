/*
 * Draws a stereo level meter: four capsule bars for left, right, mid and side beside a dB scale
 * and, where the view has room, a diamond goniometer with a fading trail. On a timer tick the
 * levels are smoothed, the sample rings emptied, the newest frame plotted into persistenceImage,
 * and just the areas whose look has changed are marked for repainting. paint() then puts the frame
 * together from cached pictures and the live bar fills, after updateOverlays() has made sure the
 * overlays exist. resized() sets barsArea, plotArea and scaleArea, from which the geometry helpers
 * work out their positions. The cached pictures have geometry and theme colours drawn into them,
 * so a change of either has to go through releaseCaptionImages().
 */
#include "ui/StereoImageComponent.h"

#include "ui/CachedPictureGraphics.h"
#include "ui/DataColourMaps.h"
#include "ui/FittedText.h"
#include "ui/MeterImageCache.h"
#include "ui/OrbantisLookAndFeel.h"
#include "ui/TextContrast.h"
#include "ui/ShownOnScreen.h"

#include <algorithm>
#include <cmath>

namespace orbantis
{
namespace
{
constexpr float kScaleTolerance = 0.01f;
// The size of plotFrame's point array on the stack. At one point per four samples, 257 points
// reach from sample 0 to sample 1024.
constexpr int kMaxPlotPoints = 257;
// Bounds the pixels of one trail segment, and so the work a tick can spend on it; a longer line is
// cut off there.
constexpr int kMaxLineSteps = 2000;
constexpr float kLevelFloorDb = -60.0f;
constexpr float kScaleTextHeight = 11.0f; // the dB scale's numbers

// Maps a level to the filled share of a bar, from 0 at -60 dB to 1 at 0 dB, along a square root
// that gives low levels more height. At -45 dB x is 15 / 60 = 0.25 and the bar is half full; at
// -15 dB x is 0.75 and the bar is filled to 0.87. paintScale and the ticks in updateOverlays
// repeat this curve and must change with it.
float levelToFraction (float db)
{
    const auto x = (db - kLevelFloorDb) / -kLevelFloorDb;

    // Returns before the square root, which has no real result for a negative number.
    if (x < 0.0f)
        return 0.0f;

    const auto f = std::sqrt (std::min (x, 1.0f));
    // Smoothing nears the floor without quite reaching it. A fraction under 0.005, which is less
    // than 0.0015 dB above -60, therefore counts as empty, and paintBars draws no fill.
    return f < 0.005f ? 0.0f : f;
}

juce::Path makeDiamond (float cx, float cy, float r)
{
    juce::Path diamond;
    diamond.startNewSubPath (cx, cy - r);
    diamond.lineTo (cx + r, cy);
    diamond.lineTo (cx, cy + r);
    diamond.lineTo (cx - r, cy);
    diamond.closeSubPath();
    return diamond;
}

bool scaleChanged (float a, float b)
{
    return std::abs (a - b) > kScaleTolerance;
}

// A clear picture with transparency, sized in physical pixels: 197 logical at scale 1.25 gives
// 246. At least one pixel is kept either way, since an image can't have an empty side.
juce::Image makeScaledImage (float width, float height, float scale)
{
    return juce::Image (juce::Image::ARGB, std::max (1, juce::roundToInt (width * scale)), std::max (1, juce::roundToInt (height * scale)), true);
}

// A picture of the physical pixels under `area` (logical), drawn by `draw` in the view's own
// coordinates, so that its edges fall on the same pixels as when drawn in the frame.
template <typename Draw>
juce::Image makePictureOver (juce::Rectangle<float> area, float scale, juce::Image::PixelFormat format, juce::Point<int>& origin, Draw&& draw)
{
    // Rounds outwards to whole physical pixels. With scale 1.5 and a left edge at 247, the edge
    // lies at 370.5 and the picture starts at pixel 370.
    const auto x0 = (int) std::floor (area.getX() * scale), y0 = (int) std::floor (area.getY() * scale);
    const auto x1 = (int) std::ceil (area.getRight() * scale), y1 = (int) std::ceil (area.getBottom() * scale);
    // In physical pixels, not logical ones; drawOverlay needs it to put the picture back on the
    // same pixels.
    origin = { x0, y0 };
    juce::Image picture (format, std::max (1, x1 - x0), std::max (1, y1 - y0), true, juce::SoftwareImageType());
    juce::Graphics g (picture);
    // Graphics applies the transform added last to the drawing first: coordinates are scaled to
    // physical pixels, then shifted by the origin. Swapping the two lines would scale the shift as
    // well.
    g.addTransform (juce::AffineTransform::translation ((float) -x0, (float) -y0));
    g.addTransform (juce::AffineTransform::scale (scale));
    draw (g);
    return picture;
}

// A picture drawn at `opacity`, only the part the clip lets through.
void drawPictureWithinClip (juce::Graphics& g, const juce::Image& image, const juce::AffineTransform& placement, float opacity)
{
    g.setOpacity (opacity);
    drawImageWithinClip (g, image, placement);
}

// The scale's ticks are drawn faint: beside the bars as their ticks' ink, beside a goniometer as
// its axes. The captions, which are read, are drawn opaque.
constexpr float kBarCaptionOpacity = (float) 0x5C / 255.0f;
// Smaller bold captions come out too faint on the mid-tone panels of some themes.
constexpr float kSmallestCaptionHeight = 10.0f;
constexpr float kPlotCaptionOpacity = (float) 0x66 / 255.0f;

// The width of the stroke that draws the capsules' glow.
constexpr float kGlowWidth = 5.0f;

// Ticks after which the trail's fade no longer changes a pixel.
constexpr int kFadeTicks = 96;
} // namespace

StereoImageComponent::StereoImageComponent (ORBANTISAudioProcessor& p)
    : FrameTimer (this), processor (p)
{
    // An opaque component promises to cover its bounds, so nothing behind it gets painted. That
    // holds just as long as the panel colour itself is opaque.
    setOpaque (OrbantisLookAndFeel::bgPanel.isOpaque());  // paint fills the whole view with the panel
    // Setting a size calls resized(), so the areas are laid out before the first tick.
    setSize (100, 350);
    startTimer (timerIntervalMs);
}

StereoImageComponent::~StereoImageComponent()
{
    stopTimer();
}

//==============================================================================
void StereoImageComponent::setResponse (float newResponse)
{
    // Bounds the share of the remaining distance that a level covers per tick. At 0 the bars would
    // stand still, and above 1 they would overshoot.
    response = juce::jlimit (0.05f, 0.8f, newResponse);
}

void StereoImageComponent::setDataColourMap (int index)
{
    // The first call goes through even when the index is already the current one, because applying
    // a map also switches getBaseColour() from black to the theme's ink.
    if (index == dataColourMap && colourMapApplied)
        return;

    dataColourMap = index;
    colourMapApplied = true;
    // The trail was blended onto the old base colour in the old plot colour, so it is started anew
    // rather than recoloured.
    persistenceImage = {};
    releaseCaptionImages();
    repaint();
}

void StereoImageComponent::refreshAppearance()
{
    // The new theme's panel may differ in opacity from the last one, and the opaque flag has to
    // follow what paint() fills with.
    setOpaque (OrbantisLookAndFeel::bgPanel.isOpaque());
    releaseCaptionImages();
    repaint();
}

// Drops the pictures that hold captions, ticks, outlines and glow, and the next paint rebuilds the
// ones it needs. The overlays have to go together: updateOverlays() looks at barsOverlay alone to
// decide whether to redraw them.
void StereoImageComponent::releaseCaptionImages()
{
    barLabelImage = {};
    plotLabelImage = {};
    scaleImage = {};
    barsOverlay = {};
    plotOverlay = {};
    glowPicture = {};
}

float StereoImageComponent::getDisplayScale() const
{
    return (float) juce::Component::getApproximateScaleFactorForComponent (this);
}

juce::Colour StereoImageComponent::getBaseColour() const noexcept
{
    return colourMapApplied ? OrbantisLookAndFeel::ink : juce::Colours::black;
}

// The trail's colour: the theme's pink for the original map, otherwise a mix 56% of the way from
// the map's third stop to its fourth. It is made opaque because plotFrame blends colour channels
// without an alpha.
juce::Colour StereoImageComponent::getPlotColour() const
{
    if (dataColourMap == kOriginalColourMapIndex)
        return OrbantisLookAndFeel::accentPink;

    const auto stops = getDataColourMapStops (dataColourMap);
    return stops[2].interpolatedWith (stops[3], 0.56f).withAlpha (1.0f);
}

// In the order left, right, mid, side, the same as smoothedLevelsDb and the captions. The right
// bar takes the same colour as the goniometer's trail.
std::array<juce::Colour, 4> StereoImageComponent::getBarColours() const
{
    if (dataColourMap == kOriginalColourMapIndex)
        return { OrbantisLookAndFeel::accentPink, OrbantisLookAndFeel::accentPink, OrbantisLookAndFeel::accentYellow,
                 OrbantisLookAndFeel::accentGreen };

    const auto stops = getDataColourMapStops (dataColourMap);
    return { stops[1].interpolatedWith (stops[2], 0.84f), stops[2].interpolatedWith (stops[3], 0.56f),
             stops[2].interpolatedWith (stops[3], 0.32f), stops[3].interpolatedWith (stops[4], 0.12f) };
}

//==============================================================================
void StereoImageComponent::resized()
{
    const int width = getWidth();
    const int height = getHeight();

    if (width < 1 || height < 1)
        return;

    // The scale takes its 35 pixels first; in a narrower view nothing is left for the bars and the
    // plot.
    const int sw = std::min (width, 35);
    scaleArea = { 0, 0, sw, height };
    const int rest = width - sw;

    // From here to `need` the sums repeat getBarGeometry's padding and caption height, so `need`
    // is the height the bars will have. At a height of 350, t is 15, hh is 320 and need is 320 -
    // 22 = 298.
    const auto t = std::min ((float) height * 0.05f, 15.0f);
    const auto hh = (float) height - 2.0f * t;
    const auto need = hh - juce::jlimit (12.0f, 22.0f, hh * 0.09f);
    const int gapE = juce::jlimit (5, 15, (int) ((float) rest * 0.03f));
    // The largest square side the goniometer could have if the bars took 40% of the remaining
    // width.
    const int avail = std::min (height, rest - (int) ((float) rest * 0.4f) - gapE);
    const bool wasCompact = compactLayout;

    // The goniometer is dropped when it would come out smaller than the bars are tall, or when the
    // width is too small to share. At 600 by 350, rest is 565 and avail is 565 - 226 - 15 = 324,
    // which passes 298, so both are shown. At 400 wide avail is 209, and the bars stand alone.
    compactLayout = avail < (int) need || rest < 215;

    if (compactLayout)
    {
        barsArea = { sw, 0, rest, height };
        plotArea = {};
        persistenceImage = {};
    }
    else
    {
        // The bars get 35% of the width, but at least 120 pixels or half the width, whichever is
        // less. For rest = 565 that is 197, and after a gap of 15 the plot starts at 35 + 197 + 15
        // = 247 and is 353 wide.
        const int bpw = std::min (rest, std::max (std::min (rest / 2, 120), (int) ((float) rest * 0.35f)));
        barsArea = { sw, 0, bpw, height };
        const int gap = std::min (rest - bpw, gapE);
        plotArea = { sw + bpw + gap, 0, rest - bpw - gap, height };

        if (wasCompact)
            persistenceImage = {};
    }

    // Needed on every new size: updateOverlays() compares the scale alone and would otherwise keep
    // outlines drawn for the old layout.
    releaseCaptionImages();
}

//==============================================================================
void StereoImageComponent::drainRings() noexcept
{
    // Zero tells the rest of the tick that no new frame came; the sample buffers themselves keep
    // the last one.
    sampleCount = 0;

    // Frames are taken in (left, right) pairs; a left frame waits for its right one.
    while (processor.stereoLeftRing.getNumReady() > 0 && processor.stereoRightRing.getNumReady() > 0)
    {
        // Each pass overwrites the one before, so a backlog is dropped down to its newest frame.
        // With three pairs waiting, the third is plotted.
        processor.stereoLeftRing.pop (leftSamples.data(), framesPerRing);
        processor.stereoRightRing.pop (rightSamples.data(), framesPerRing);
        sampleCount = framesPerRing;
    }
}

// Advances the trail by one tick: it remakes the image if its size or scale no longer fits, fades
// what is there towards the base colour, then plots the new frame on top. Fading first leaves the
// newest frame at full strength.
void StereoImageComponent::updatePersistenceImage()
{
    const auto scale = getDisplayScale();
    const auto pw = (float) std::max (1, juce::roundToInt ((float) plotArea.getWidth() * scale));
    const auto ph = (float) std::max (1, juce::roundToInt ((float) plotArea.getHeight() * scale));
    const auto base = getBaseColour();

    if (! persistenceImage.isValid() || pw != persistenceWidthPx || ph != persistenceHeightPx || scaleChanged (scale, persistenceScale))
    {
        // The image is created without being cleared, so the next line has to fill it before
        // anything blends with its pixels. plotFrame also relies on the RGB format.
        persistenceImage = juce::Image (juce::Image::RGB, (int) pw, (int) ph, false, juce::SoftwareImageType());  // the base colour is opaque
        persistenceImage.clear (persistenceImage.getBounds(), base);
        persistenceWidthPx = pw;
        persistenceHeightPx = ph;
        persistenceScale = scale;
        // A fresh image holds no trail yet, so the settling count starts over and timerCallback
        // keeps redrawing.
        ticksSinceTrailChanged = 0;
    }

    // The fade covers only the diamond's box: the rest of the image is never lit nor shown.
    {
        juce::Graphics g (persistenceImage);
        // An alpha of 15 out of 255 moves a pixel about 6% of the way to the base colour. After
        // kFadeTicks ticks about 0.3% of the difference would be left, less than one step of a
        // colour channel.
        g.setColour (base.withAlpha ((juce::uint8) 0x0F));
        g.fillRect (getTrailBox());
    }

    // With no new frame the count is 0 and the old trail merely fades.
    if (sampleCount >= 3)
        plotFrame();
}

// Turns the frame into points in the diamond, joins them with lines and softens each point with
// its four neighbours. It writes straight to the image's pixels, so it works in physical pixels
// and needs updatePersistenceImage to have prepared the image and its scale.
void StereoImageComponent::plotFrame()
{
    const auto s = persistenceScale;
    const auto pw = persistenceWidthPx;
    const auto ph = persistenceHeightPx;
    // The margin and radius are getDiamond's, with the fixed limits multiplied by the scale. The
    // two have to agree, or the trail would no longer fit the outline drawn over it.
    const auto m = std::min (ph * 0.03f, 8.0f * s);
    const auto r = std::max (std::min (pw - 2.0f * m, ph - 2.0f * m) * 0.5f - std::min ((ph - 2.0f * m) * 0.1f, 20.0f * s), 5.0f * s);
    const auto cx = pw / 2.0f;
    const auto cy = ph / 2.0f;
    const auto gain = 0.8f * r;

    std::array<juce::Point<int>, kMaxPlotPoints> points;
    // Takes every fourth sample: 1024 samples give 1023 / 4 + 1 = 256 points. The last index read,
    // 4 * (numPoints - 1), stays below sampleCount.
    const int numPoints = std::min ((sampleCount - 1) / 4, kMaxPlotPoints - 1) + 1;

    for (int k = 0; k < numPoints; ++k)
    {
        const auto l = leftSamples[(size_t) (4 * k)];
        const auto rr = rightSamples[(size_t) (4 * k)];
        // The difference of the channels goes across and their sum goes up. Equal samples of 0.5
        // give dx = 0 and dy = -0.8 r, on the vertical axis; opposite samples lie on the
        // horizontal one.
        auto dx = (rr - l) * gain;
        auto dy = -(l + rr) * gain;
        const auto reach = std::abs (dx) + std::abs (dy);

        // The diamond is the set of points where |dx| + |dy| is at most r. A point beyond it is
        // pulled back along its own direction: with left at 1 and right at 0, both parts are -0.8
        // r, the reach is 1.6 r, and the point lands at -0.5 r, -0.5 r.
        if (reach > r)
        {
            dx *= r / reach;
            dy *= r / reach;
        }

        points[(size_t) k] = { juce::roundToInt (cx + dx), juce::roundToInt (cy + dy) };
    }

    // A pixel moved towards the plot colour by a line's or a point's amount, channel by channel
    // as Colour::interpolatedWith moves opaque colours, looked up in a table per channel.
    const auto plotColour = getPlotColour();

    // The 2 x 256 table entries are worked out again only when the plot colour changes, not on
    // each frame.
    if (plotColour != towardsPlotColour)
    {
        towardsPlotColour = plotColour;

        for (size_t amount = 0; amount < towardsPlot.size(); ++amount)
            for (int v = 0; v < 256; ++v)
            {
                const auto grey = (juce::uint8) v;
                // Entry 0 is the stronger step for lines (55% towards the plot colour), entry 1
                // the weaker one for points (18%). A grey of value v yields the result for v in
                // all three channels at once.
                towardsPlot[amount][(size_t) v].set (juce::Colour (grey, grey, grey).interpolatedWith (plotColour, amount == 0 ? 0.55f : 0.18f).getPixelARGB());
            }
    }

    juce::Image::BitmapData pixels (persistenceImage, juce::Image::BitmapData::readWrite);
    const auto blend = [&pixels, this] (int x, int y, size_t amount)
    {
        // The neighbours of a point near the border can fall outside the image, and a write there
        // would leave its memory.
        if (x >= 0 && y >= 0 && x < pixels.width && y < pixels.height)
        {
            // The cast holds only for an image in the RGB format, as updatePersistenceImage
            // creates it.
            auto& pixel = *reinterpret_cast<juce::PixelRGB*> (pixels.getPixelPointer (x, y));
            const auto& table = towardsPlot[amount];
            pixel.setARGB (255, table[pixel.getRed()].getRed(), table[pixel.getGreen()].getGreen(), table[pixel.getBlue()].getBlue());
        }
    };

    for (int k = 1; k < numPoints; ++k)
    {
        // Bresenham from the previous point to this one.
        auto [x, y] = points[(size_t) k - 1];
        const auto [x1, y1] = points[(size_t) k];
        const int dx = std::abs (x1 - x), sx = x < x1 ? 1 : -1;
        const int dy = -std::abs (y1 - y), sy = y < y1 ? 1 : -1;
        // dy is kept negative, so a single error value serves both axes. From (0, 0) to (3, 1) the
        // error starts at 2 and the pixels are (0, 0), (1, 0), (2, 1) and (3, 1).
        int error = dx + dy;

        for (int step = 0; step < kMaxLineSteps; ++step)
        {
            blend (x, y, 0);

            // Tested after blending, so that the end point is drawn and a line of no length still
            // marks one pixel.
            if (x == x1 && y == y1)
                break;

            // Both tests below use this value from before the step. Testing the updated error in
            // the second one would bend the line.
            const int e2 = 2 * error;

            if (e2 >= dy)
            {
                error += dy;
                x += sx;
            }

            if (e2 <= dx)
            {
                error += dx;
                y += sy;
            }
        }
    }

    for (int k = 0; k < numPoints; ++k)
    {
        const auto [x, y] = points[(size_t) k];
        blend (x - 1, y, 1);
        blend (x + 1, y, 1);
        blend (x, y - 1, 1);
        blend (x, y + 1, 1);
    }
}

// The view's tick. It updates the state first (levels, samples, trail) and then marks areas for
// repainting, because paint() reads that state rather than the processor.
void StereoImageComponent::timerCallback()
{
    // Shared by all views of this class, and it moves on only while a mouse button is down.
    static int dragThrottleCounter = 0;

    // While a mouse button is held every other tick is given up, leaving the message thread more
    // time for the drag.
    if (juce::ModifierKeys::currentModifiers.isAnyMouseButtonDown() && (dragThrottleCounter++ % 2) == 0)
        return;

    // A view that isn't shown neither smooths its levels nor empties the rings.
    if (! isShownOnScreen (*this, *this, timerIntervalMs))
        return;

    const std::array<float, 4> levels { processor.rmsLeftDb.load (std::memory_order_relaxed), processor.rmsRightDb.load (std::memory_order_relaxed),
                                        processor.midDb.load (std::memory_order_relaxed), processor.sideDb.load (std::memory_order_relaxed) };

    // Moves each level by a fixed share of the distance left. With a response of 0.2, a jump from
    // -60 to -10 dB shows -50 after one tick and -42 after two.
    for (size_t i = 0; i < levels.size(); ++i)
        smoothedLevelsDb[i] += response * (levels[i] - smoothedLevelsDb[i]);

    drainRings();
    // The trail settles once the same points (to a thousandth of full scale, far finer than a
    // pixel) have been plotted, in silence the centre, for as long as the fade takes.
    // A tick without a new frame keeps the last frame's points.
    auto trail = shownTrail;

    if (sampleCount >= 3)
    {
        trail = 0;

        // Folds the samples into one number, stepping by four as plotFrame does. The
        // multiplication makes the order of the samples count, and adding 1 keeps a run of zeros
        // from leaving the value at 0.
        for (int k = 0; k < sampleCount; k += 4)
            trail = (trail ^ (std::uint32_t) juce::roundToInt (leftSamples[(size_t) k] * 1024.0f)
                     ^ ((std::uint64_t) (std::uint32_t) juce::roundToInt (rightSamples[(size_t) k] * 1024.0f) << 32))
                        * 0x100000001b3ull
                    + 1;
    }

    // The count stops at one past kFadeTicks, which is enough to fail the test below and can't
    // overflow during a long silence.
    ticksSinceTrailChanged = trail != shownTrail ? 0 : std::min (ticksSinceTrailChanged + 1, kFadeTicks + 1);
    shownTrail = trail;

    // Each part repaints only when its picture changes: the trail until it has settled,
    // the capsules when a fill's top or glow moved by a quarter of a pixel.
    if (! compactLayout && plotArea.getWidth() > 1 && plotArea.getHeight() > 1
        && (ticksSinceTrailChanged <= kFadeTicks || ! persistenceImage.isValid()))
    {
        // Comes before the repaint request, so that the paint which follows shows this tick's
        // trail.
        updatePersistenceImage();
        repaint (getDiamondBox());
    }

    // A capsule repaints the band its fill's top moved through, and its glow's ring when the
    // glow's strength changed.
    const auto keys = getBarFillKeys();
    const auto b = getBarGeometry();

    for (size_t i = 0; i < keys.size(); ++i)
    {
        // The same mapping paintBars applies, so the band covers the height that will really be
        // drawn.
        const auto f = levelToFraction (smoothedLevelsDb[i]);

        // The comparison is with the keys last sent to the screen, not with the last tick. A slow
        // drift of less than a quarter pixel per tick thus adds up until it triggers a repaint.
        if (keys[i].fill != shownBarKeys[i].fill)
            repaint (getFillBand (b, (int) i, shownFractions[i], f));

        if (keys[i].glow != shownBarKeys[i].glow)
            for (const auto& part : getGlowRing (b, (int) i))
                repaint (part);

        if (keys[i].fill != shownBarKeys[i].fill || keys[i].glow != shownBarKeys[i].glow)
        {
            // The key and the fraction are stored together and only on a repaint, so the next band
            // starts from the height that is on the screen.
            shownBarKeys[i] = keys[i];
            shownFractions[i] = f;
        }
    }
}

// Reduces each bar to what the eye can tell apart: the fill's height in quarter physical pixels
// and the glow's opacity in steps of 1/255. A bar 298 high at scale 1 and half full has the fill
// key 596 and the glow key 15.
std::array<StereoImageComponent::BarKey, 4> StereoImageComponent::getBarFillKeys() const
{
    const auto b = getBarGeometry();
    const auto scale = getDisplayScale();
    std::array<BarKey, 4> keys {};

    for (size_t i = 0; i < keys.size(); ++i)
    {
        const auto f = levelToFraction (smoothedLevelsDb[i]);
        keys[i] = { juce::roundToInt (f * b.barHeight * scale * 4.0f), juce::roundToInt (getGlowOpacity (f) * 255.0f) };
    }

    return keys;
}

//==============================================================================
StereoImageComponent::BarGeometry StereoImageComponent::getBarGeometry() const noexcept
{
    // For bars 197 by 350 the paddings are 9.85 and 15, leaving 177.3 by 320 inside. The caption
    // takes 22, so a bar is 298 high, from 15 to 313, and its width is capped at 24 within a slot
    // of about 40.
    BarGeometry b;
    const auto bw = (float) barsArea.getWidth();
    const auto bh = (float) barsArea.getHeight();
    b.padX = std::min (bw * 0.05f, 10.0f);
    b.padY = std::min (bh * 0.05f, 15.0f);
    b.innerWidth = std::max (bw - 2.0f * b.padX, 0.0f);
    b.innerHeight = std::max (bh - 2.0f * b.padY, 0.0f);
    // Drawing code has to test this first: below these sizes the slots and bar heights can become
    // tiny or even negative.
    b.drawable = b.innerHeight >= 30.0f && b.innerWidth >= 40.0f;
    b.captionHeight = juce::jlimit (12.0f, 22.0f, b.innerHeight * 0.09f);
    b.gap = juce::jlimit (4.0f, 12.0f, b.innerWidth * 0.03f);
    b.slot = (b.innerWidth - 3.0f * b.gap) / 4.0f;
    b.pitch = b.slot + b.gap;
    b.barWidth = std::min (b.slot * 0.65f, 24.0f);
    b.top = (float) barsArea.getY() + b.padY;
    b.barHeight = b.innerHeight - b.captionHeight;
    b.bottom = b.top + b.barHeight;
    return b;
}

// Draws from back to front: per bar the fill and then its glow, over them the shared overlay of
// outlines and ticks, and last the captions.
void StereoImageComponent::paintBars (juce::Graphics& g, float scale)
{
    const auto b = getBarGeometry();

    if (! b.drawable)
        return;

    const auto x0 = (float) barsArea.getX();
    const auto colours = getBarColours();

    // The caption picture is redrawn when it was released or when its size or scale changed.
    if (! barLabelImage.isValid() || (int) b.innerWidth != barLabelWidth || (int) b.innerHeight != barLabelHeight
        || scaleChanged (scale, barLabelScale))
    {
        barLabelWidth = (int) b.innerWidth;
        barLabelHeight = (int) b.innerHeight;
        barLabelScale = scale;
        // Of the whole pixels it is blitted into: a picture a fraction wider would be shrunk
        // into them, and its small captions blurred.
        barLabelImage = makeScaledImage ((float) (int) b.innerWidth, (float) (int) (b.captionHeight + 2.0f), scale);
        CachedPictureGraphics lgPicture (barLabelImage);
        auto& lg = lgPicture.get();
        lg.addTransform (juce::AffineTransform::scale (scale));
        const juce::Font captionFont (juce::jlimit (kSmallestCaptionHeight, 12.0f, b.captionHeight * 0.55f), juce::Font::bold);
        lg.setFont (captionFont);
        const char* const captions[] { "L", "R", "M", "S" };

        for (int i = 0; i < 4; ++i)
        {
            lg.setColour (withDrawnContrastAgainst (OrbantisLookAndFeel::textMain, OrbantisLookAndFeel::bgPanel, captionFont, captions[i]));
            lg.drawText (captions[i], juce::Rectangle<int> ((int) (b.pitch * (float) i), 0, (int) b.slot, (int) b.captionHeight),
                         juce::Justification::centred, false);
        }
    }

    for (int i = 0; i < 4; ++i)
    {
        // A capsule with its glow keeps within its column: most ticks repaint one or two of them.
        if (! g.clipRegionIntersects (getBarColumn (b, i)))
            continue;

        const auto colour = colours[(size_t) i];
        const auto f = levelToFraction (smoothedLevelsDb[(size_t) i]);
        // Centres the bar in its slot. getBarColumn, getGlowRing, getFillBand and updateOverlays
        // use the same sum; if one differed, fills, outlines and repainted areas would drift
        // apart.
        const auto x = x0 + b.padX + (float) i * b.pitch + (b.slot - b.barWidth) / 2.0f;

        if (f > 0.0f)
        {
            const auto fillTop = b.bottom - b.barHeight * f;
            // A pixel wider than the capsule on both sides and a pixel lower, so that the
            // capsule's clip, not the rectangle, forms the visible edge.
            const auto fill = juce::Rectangle<float> (x - 1.0f, fillTop, b.barWidth + 2.0f, b.barHeight * f + 1.0f);
            juce::Graphics::ScopedSaveState state (g);

            // The fill first, so that the capsule's outline is scanned only over the fill's
            // repainted part rather than over the whole capsule.
            if (g.reduceClipRegion (fill.getSmallestIntegerContainer()))
            {
                juce::Path capsule;
                capsule.addRoundedRectangle (x, b.top, b.barWidth, b.barHeight, b.barWidth / 2.0f);
                g.reduceClipRegion (capsule);
                g.setColour (colour.withAlpha ((juce::uint8) 0xB8));
                g.fillRect (fill);

                // The bright line along the top is 1.5 high and is left out where the fill is
                // hardly taller than that.
                if (b.barHeight * f > 2.0f)
                {
                    g.setColour (colour.brighter (0.45f).withAlpha ((juce::uint8) 0x8F));
                    g.fillRect (juce::Rectangle<float> (x - 1.0f, fillTop, b.barWidth + 2.0f, 1.5f));
                }
            }
        }

        if (f > 0.05f)
        {
            // Only the glow's ring is drawn: inside and beyond it the picture is clear.
            juce::Graphics::ScopedSaveState state (g);
            g.reduceClipRegion (getGlowRing (b, i));
            // The glow picture covers the same area at the same scale as the bars' overlay, so it
            // shares that one's origin. The level acts through the opacity alone, and the picture
            // needn't be redrawn for it.
            drawOverlay (g, glowPicture, barsOverlayOrigin, scale, getGlowOpacity (f));
        }
    }

    drawOverlay (g, barsOverlay, barsOverlayOrigin, scale, 1.0f);
    const auto captions = juce::Rectangle<float> ((float) (int) (x0 + b.padX), (float) (int) (b.bottom + 1.0f), (float) (int) b.innerWidth,
                                                  (float) (int) (b.captionHeight + 2.0f));

    if (g.clipRegionIntersects (captions.getSmallestIntegerContainer()))
    {
        g.setOpacity (1.0f);
        g.drawImage (barLabelImage, captions);
    }
}

// paint() leaves the diamond's box out of its panel fill, so this method has to cover that box
// completely, with or without a trail image.
void StereoImageComponent::paintGoniometer (juce::Graphics& g, float scale)
{
    if (compactLayout || plotArea.isEmpty())
        return;

    const auto [cx, cy, r] = getDiamond();

    // The trail fills the diamond's box; the overlay covers it outside the diamond with the panel.
    if (persistenceImage.isValid())
    {
        juce::Graphics::ScopedSaveState state (g);
        g.reduceClipRegion (getDiamondBox());
        drawPictureWithinClip (g, persistenceImage,
                             juce::RectanglePlacement (juce::RectanglePlacement::stretchToFit)
                                 .getTransformToFit (persistenceImage.getBounds().toFloat(), plotArea.toFloat()),
                             1.0f);
    }
    else
    {
        // Until a tick has made the trail image, an empty diamond in the base colour takes its
        // place.
        g.setColour (OrbantisLookAndFeel::bgPanel);
        g.fillRect (getDiamondBox());
        g.setColour (getBaseColour());
        g.fillPath (makeDiamond (cx, cy, r));
    }

    // Lies over the trail: it hides the box's corners with the panel colour and adds the outline
    // and the axes.
    drawOverlay (g, plotOverlay, plotOverlayOrigin, scale, 1.0f);

    // The square picture of the captions, 20 logical pixels larger than the diamond on each side.
    // For r = 147 the side is 334.
    const int side = (int) (2.0f * r + 40.0f);

    if (side < 4)
        return;

    if (! plotLabelImage.isValid() || side != plotLabelWidth || scaleChanged (scale, plotLabelScale))
    {
        plotLabelWidth = plotLabelHeight = side;
        plotLabelScale = scale;
        plotLabelImage = makeScaledImage ((float) side, (float) side, scale);
        CachedPictureGraphics lgPicture (plotLabelImage);
        auto& lg = lgPicture.get();
        lg.addTransform (juce::AffineTransform::scale (scale));
        // In the theme's text colour (white would vanish on a light theme), dark or light enough
        // to be read as the small glyphs come out.
        const juce::Font captionFont (juce::jlimit (kSmallestCaptionHeight, 11.0f, r * 0.1f), juce::Font::bold);
        lg.setFont (captionFont);
        const char* const captions[] { "M", "-M", "L", "R" };
        const auto boxes = getPlotCaptionBoxes (side, r);

        for (size_t i = 0; i < boxes.size(); ++i)
        {
            lg.setColour (withDrawnContrastAgainst (OrbantisLookAndFeel::textMain, OrbantisLookAndFeel::bgPanel, captionFont, captions[i]));
            lg.drawFittedText (captions[i], boxes[i], juce::Justification::centred, 1);
        }
    }

    // The picture is mostly clear: it is drawn only around its captions, where they need it.
    const auto half = (float) (side / 2);
    // Puts the middle of the caption picture on the diamond's centre, cut to a whole logical
    // pixel.
    const auto origin = juce::Point<int> ((int) (cx - half), (int) (cy - half));
    const auto placement = juce::RectanglePlacement (juce::RectanglePlacement::stretchToFit)
                               .getTransformToFit (plotLabelImage.getBounds().toFloat(),
                                                   juce::Rectangle<float> ((float) origin.x, (float) origin.y, (float) side, (float) side));

    for (const auto& box : getPlotCaptionBoxes (side, r))
    {
        const auto area = (box + origin).expanded (2);

        if (g.clipRegionIntersects (area))
        {
            juce::Graphics::ScopedSaveState state (g);
            g.reduceClipRegion (area);
            drawPictureWithinClip (g, plotLabelImage, placement, 1.0f);
        }
    }
}

std::array<juce::Rectangle<int>, 4> StereoImageComponent::getPlotCaptionBoxes (int side, float r)
{
    // Each caption stands beyond its corner of the diamond, clear of the outline and the axis
    // that meet there: "M" and "L" as far out as "-M" and "R".
    const auto half = (float) (side / 2);
    // With side 334 and r = 147, half is 167 and 0.2 t is 3.6. The "M" box then ends at 17, above
    // the corner at 20, and the "-M" box starts at 317, below the corner at 314.
    const auto t = std::min (0.15f * r, 18.0f);
    const auto box = [] (float x, float y) { return juce::Rectangle<int> ((int) x, (int) y, 30, 20); };
    return { box (half - 15.0f, half - r - 0.2f * t - 20.0f), box (half - 15.0f, half + r + 0.2f * t),
             box (half - r - 0.2f * t - 25.0f, half - 10.0f), box (half + r + 0.2f * t - 5.0f, half - 10.0f) };
}

// The numbers and ticks are drawn once into a picture as large as scaleArea, which later paints
// only copy.
void StereoImageComponent::paintScale (juce::Graphics& g, float scale)
{
    const int sw = scaleArea.getWidth();
    const int sh = scaleArea.getHeight();

    if (sw < 4 || sh < 20)
        return;

    if (! scaleImage.isValid() || sw != scaleImageWidth || sh != scaleImageHeight || scaleChanged (scale, scaleImageScale))
    {
        scaleImageWidth = sw;
        scaleImageHeight = sh;
        scaleImageScale = scale;
        scaleImage = makeScaledImage ((float) sw, (float) sh, scale);
        const auto b = getBarGeometry();

        // Tests the height alone, as the scale doesn't depend on the bars' width: in a view too
        // narrow for the bars it can still be drawn.
        if (b.innerHeight >= 30.0f)
        {
            CachedPictureGraphics sgPicture (scaleImage);
            auto& sg = sgPicture.get();
            sg.addTransform (juce::AffineTransform::scale (scale));
            // In the theme's text colour: fixed black would vanish on a dark theme. The ticks are
            // faint, as the bars' ticks (or, beside a goniometer, its axes); the numbers are read.
            const auto colour = OrbantisLookAndFeel::textMain;
            // getBarGeometry works in the view's coordinates, whereas the picture starts at the
            // top of scaleArea.
            const auto bottom = b.bottom - (float) scaleArea.getY();
            // The same curve as levelToFraction, which puts a mark level with the fill it names.
            // With a bar of 298 ending at 313, -60 stands at 313, -30 at about 102 and -6 at about
            // 30. A mark below -60 would take the root of a negative number.
            const auto markY = [&] (int mark) { return bottom - std::sqrt (((float) mark + 60.0f) / 60.0f) * b.barHeight; };
            // Three cases: beside drawn bars the ticks match the bars' ticks, in a compact view
            // without bars they are at full strength, and beside a goniometer they match its axes.
            sg.setColour (colour.withMultipliedAlpha (compactLayout ? (b.drawable ? kBarCaptionOpacity : 1.0f) : kPlotCaptionOpacity));

            for (const auto mark : { -6, -12, -18, -24, -30, -40, -50, -60 })
                sg.drawLine ((float) sw - 6.0f, markY (mark), (float) sw, markY (mark), 1.5f);

            // Every mark has its tick; the numbers crowd toward the top of the scale, so the
            // ends and -30 go first and a number that would run into one placed before is left out.
            const juce::Font scaleFont (kScaleTextHeight, juce::Font::bold);
            sg.setFont (scaleFont);
            NonOverlappingLabels labels;

            for (const auto mark : { -6, -60, -30, -18, -12, -40, -50, -24 })
            {
                sg.setColour (withDrawnContrastAgainst (colour, OrbantisLookAndFeel::bgPanel, scaleFont, juce::String (mark)));
                labels.draw (sg, juce::String (mark), juce::Rectangle<float> (0.0f, markY (mark) - 6.0f, (float) sw - 6.0f, 12.0f),
                             juce::Justification::centredRight);
            }
        }
    }

    g.setOpacity (1.0f);
    g.drawImage (scaleImage, scaleArea.toFloat());
}

void StereoImageComponent::paint (juce::Graphics& g)
{
    if (getWidth() < 1 || getHeight() < 1)
        return;

    // The panel under everything: the view covers its whole bounds (the goniometer its own area).
    {
        juce::Graphics::ScopedSaveState state (g);

        if (! compactLayout)
            g.excludeClipRegion (getDiamondBox());

        g.fillAll (OrbantisLookAndFeel::bgPanel);
    }

    const auto scale = getDisplayScale();
    // Has to come before the parts below, which draw the overlays without checking whether they
    // still fit the scale.
    updateOverlays (scale);

    if (g.clipRegionIntersects (barsArea))
        paintBars (g, scale);

    if (g.clipRegionIntersects (plotArea))
        paintGoniometer (g, scale);

    if (g.clipRegionIntersects (scaleArea))
        paintScale (g, scale);
}

// The diamond's box in the trail image's own pixels: shifted to the plot's corner, scaled, and
// widened by a pixel against rounding. Call it only once the image and persistenceScale are set.
juce::Rectangle<int> StereoImageComponent::getTrailBox() const
{
    const auto box = (getDiamondBox() - plotArea.getPosition()).toFloat() * persistenceScale;
    return box.getSmallestIntegerContainer().expanded (1).getIntersection (persistenceImage.getBounds());
}

juce::Rectangle<int> StereoImageComponent::getDiamondBox() const
{
    const auto [cx, cy, r] = getDiamond();
    // The 2 pixels of margin hold the outline, whose stroke of 1.5 reaches past the diamond's
    // edge.
    return juce::Rectangle<float> (cx - r, cy - r, 2.0f * r, 2.0f * r).expanded (2.0f).getSmallestIntegerContainer().getIntersection (plotArea);
}

// The diamond in the view's logical coordinates, centred in the plot. In a plot of 353 by 350 the
// margin is 8 and the radius is 334 / 2 - 20 = 147; it doesn't go below 5.
StereoImageComponent::Diamond StereoImageComponent::getDiamond() const
{
    const auto area = plotArea.toFloat();
    const auto w = area.getWidth();
    const auto h = area.getHeight();
    const auto m = std::min (h * 0.03f, 8.0f);
    const auto cx = area.getX() + m + (w - 2.0f * m) / 2.0f;
    const auto cy = area.getY() + m + (h - 2.0f * m) / 2.0f;
    const auto r = std::max (std::min (w - 2.0f * m, h - 2.0f * m) * 0.5f - std::min ((h - 2.0f * m) * 0.1f, 20.0f), 5.0f);
    return { cx, cy, r };
}

void StereoImageComponent::drawOverlay (juce::Graphics& g, const juce::Image& overlay, juce::Point<int> origin, float scale, float opacity)
{
    if (! overlay.isValid())
        return;

    // The shift is in physical pixels and comes before the scaling, so the picture's pixels fall
    // one to one on the screen's. An origin of 370 at scale 1.5 lies at 246.67 logical.
    drawPictureWithinClip (g, overlay, juce::AffineTransform::translation ((float) origin.x, (float) origin.y).scaled (1.0f / scale), opacity);
}

float StereoImageComponent::getGlowOpacity (float fraction)
{
    // Rises with the level up to 0.12; a bar half full glows at 0.06. The threshold is the one at
    // which paintBars starts to draw the glow.
    return fraction > 0.05f ? std::min (fraction * 0.12f, 0.12f) : 0.0f;
}

juce::Rectangle<int> StereoImageComponent::getBarColumn (const BarGeometry& b, int index) const
{
    const auto x = (float) barsArea.getX() + b.padX + (float) index * b.pitch + (b.slot - b.barWidth) / 2.0f;
    // Half the space between two bars, so that a column is one pitch wide and ends midway to its
    // neighbour. The 4 pixels above and below leave room for the glow's reach of 3.5.
    const auto apart = (b.pitch - b.barWidth) / 2.0f;
    return juce::Rectangle<float> (x - apart, b.top - 4.0f, b.barWidth + 2.0f * apart, b.barHeight + 8.0f).toNearestInt();
}

juce::RectangleList<int> StereoImageComponent::getGlowRing (const BarGeometry& b, int index) const
{
    // The stroke reaches half its width either side of the outline, and a pixel more with its
    // anti-aliased edge: along both sides, and across each rounded end.
    const auto x = (float) barsArea.getX() + b.padX + (float) index * b.pitch + (b.slot - b.barWidth) / 2.0f;
    const auto reach = kGlowWidth / 2.0f + 1.0f;
    const auto capsule = juce::Rectangle<float> (x, b.top, b.barWidth, b.barHeight).expanded (reach);
    // The height of a rounded end plus the glow's reach on both sides of the outline: 12 + 7 = 19
    // for a bar 24 wide.
    const auto end = b.barWidth / 2.0f + 2.0f * reach;
    juce::RectangleList<int> ring;

    for (const auto& part : { capsule.withWidth (2.0f * reach), capsule.withLeft (capsule.getRight() - 2.0f * reach), capsule.withHeight (end),
                              capsule.withTop (capsule.getBottom() - end) })
        ring.addWithoutMerging (part.getSmallestIntegerContainer());

    ring.clipTo (getBarColumn (b, index));
    return ring;
}

juce::Rectangle<int> StereoImageComponent::getFillBand (const BarGeometry& b, int index, float fromFraction, float toFraction) const
{
    // The fill's top (with its highlight below it) moved between the two heights.
    const auto x = (float) barsArea.getX() + b.padX + (float) index * b.pitch + (b.slot - b.barWidth) / 2.0f;
    // Takes the higher of the two tops whichever way the level moved. From 0.5 to 0.6 on a bar of
    // 298 ending at 313, the tops are 164 and 134.2, and the band runs from 133.2 to 167 before
    // rounding outwards.
    const auto y0 = b.bottom - b.barHeight * std::max (fromFraction, toFraction);
    const auto y1 = b.bottom - b.barHeight * std::min (fromFraction, toFraction);
    return juce::Rectangle<float> (x - 2.0f, y0 - 1.0f, b.barWidth + 4.0f, y1 - y0 + 4.0f).getSmallestIntegerContainer();
}

// Redraws the parts that don't change with the level: outlines and ticks, the glow at full
// strength, and the goniometer's frame. It runs on every paint and mostly returns at once.
void StereoImageComponent::updateOverlays (float scale)
{
    // barsOverlay stands for all three pictures. It becomes valid even when the bars are too small
    // to draw, so such a view doesn't rebuild them on each paint.
    if (barsOverlay.isValid() && ! scaleChanged (scale, overlayScale))
        return;

    overlayScale = scale;
    const auto b = getBarGeometry();
    const auto x0 = (float) barsArea.getX();
    const auto capsuleAt = [&b, x0] (int i)
    {
        juce::Path capsule;
        const auto x = x0 + b.padX + (float) i * b.pitch + (b.slot - b.barWidth) / 2.0f;
        capsule.addRoundedRectangle (x, b.top, b.barWidth, b.barHeight, b.barWidth / 2.0f);
        return std::pair { capsule, x };
    };

    barsOverlay = makePictureOver (barsArea.toFloat(), scale, juce::Image::ARGB, barsOverlayOrigin, [&] (juce::Graphics& g)
    {
        if (! b.drawable)
            return;

        const auto& ink = OrbantisLookAndFeel::ink;

        for (int i = 0; i < 4; ++i)
        {
            const auto [capsule, x] = capsuleAt (i);
            g.setColour (ink.withAlpha ((juce::uint8) 0x8C));
            g.strokePath (capsule, juce::PathStrokeType (1.5f));
            g.setColour (juce::Colours::white.withAlpha ((juce::uint8) 0x59));
            g.strokePath (capsule, juce::PathStrokeType (0.8f));

            // Ticks at -45, -30 and -15 dBFS.
            const auto xr = x + b.barWidth;
            // Each row holds the height as a fraction of the bar, the length as a share of its
            // width, the thickness and the alpha. The heights are levelToFraction's results: -45
            // dB gives the root of 0.25, which is 0.5, and -30 dB the root of 0.5.
            const std::array<std::tuple<float, float, float, juce::uint8>, 3> ticks { { { 0.5f, 0.3f, 1.0f, 0x5C },
                                                                                         { std::sqrt (0.5f), 0.5f, 1.5f, 0x8A },
                                                                                         { std::sqrt (0.75f), 0.3f, 1.0f, 0x5C } } };

            for (const auto& [fraction, length, thickness, alpha] : ticks)
            {
                const auto y = b.bottom - fraction * b.barHeight;
                g.setColour (ink.withAlpha (alpha));
                g.drawLine (xr - length * b.barWidth, y, xr, y, thickness);
            }
        }
    });

    // Each capsule's glow in its own colour, cut out halfway to its neighbours.
    juce::Point<int> glowOrigin;
    const auto colours = getBarColours();
    glowPicture = makePictureOver (barsArea.toFloat(), scale, juce::Image::ARGB, glowOrigin, [&] (juce::Graphics& g)
    {
        if (! b.drawable)
            return;

        for (int i = 0; i < 4; ++i)
        {
            juce::Graphics::ScopedSaveState state (g);
            g.reduceClipRegion (getBarColumn (b, i));
            g.setColour (colours[(size_t) i]);
            g.strokePath (capsuleAt (i).first, juce::PathStrokeType (kGlowWidth));
        }
    });

    // Cleared first, so that a compact view is left without one, and drawOverlay skips a picture
    // that isn't valid.
    plotOverlay = {};

    if (compactLayout || plotArea.isEmpty())
        return;

    plotOverlay = makePictureOver (getDiamondBox().toFloat(), scale, juce::Image::ARGB, plotOverlayOrigin, [this] (juce::Graphics& g)
    {
        const auto [cx, cy, r] = getDiamond();

        juce::Path outside;
        outside.addRectangle (getDiamondBox());
        outside.addPath (makeDiamond (cx, cy, r));
        // With the even-odd rule the diamond becomes a hole in the rectangle, so the panel colour
        // fills just the corners and the trail stays visible.
        outside.setUsingNonZeroWinding (false);
        g.setColour (OrbantisLookAndFeel::bgPanel);
        g.fillPath (outside);
        g.setColour (juce::Colours::white.withAlpha ((juce::uint8) 0x8C));
        g.strokePath (makeDiamond (cx, cy, r), juce::PathStrokeType (1.5f));
        g.setColour (juce::Colours::white.withAlpha ((juce::uint8) 0x4C));
        g.strokePath (makeDiamond (cx, cy, r * 0.5f), juce::PathStrokeType (1.0f));
        g.setColour (juce::Colours::white.withAlpha ((juce::uint8) 0x66));
        g.drawLine (cx, cy - r, cx, cy + r, 1.0f);
        g.drawLine (cx - r, cy, cx + r, cy, 1.0f);
    });
}
} // namespace orbantis
