/*
 * Turns three band levels in decibels into smoothed fills and draws them as liquid in glass
 * vessels. Each timer tick moves the fills toward the processor's atomics and asks for repaints of
 * the vessels whose picture would change; paint() then draws from the same fills. Both paths share
 * one set of vessel shapes, which updateVessels() rebuilds when the size or glassware set differs,
 * so it has to run before the shapes are read. Stroke outlines are kept per vessel and pixel
 * scale, and the captions in an image of their own.
 */
#include "ui/Band3Component.h"

#include "app/core/PluginProcessor.h"
#include "ui/DataColourMaps.h"
#include "ui/OrbantisLookAndFeel.h"
#include "ui/TextContrast.h"
#include "ui/ShownOnScreen.h"

#include <cmath>

namespace orbantis
{
namespace
{
using LookAndFeel = OrbantisLookAndFeel;

// With a target of 0 each step only takes away a share of the fill, which would shrink on and on;
// below this value it is set to exactly 0, which drawVessel() treats as no liquid.
constexpr float emptyBelow = 0.005f;

// The inner area of the view, its gap between columns, caption height, column width and vessel
// height; empty when the view draws nothing.
struct Band3Layout
{
    float marginX = 0.0f, marginY = 0.0f, innerWidth = 0.0f, innerHeight = 0.0f;
    float gap = 0.0f, captionHeight = 0.0f, columnWidth = 0.0f, vesselHeight = 0.0f;
    bool drawn = false;

    // At 100 by 280 the margins are 6 and 16.8, leaving 88 by 246.4 inside. The gap is raised from
    // 3.52 to 8 and the caption cut from 29.6 to 28, so each column is (88 - 16) / 3 = 24 wide and
    // each vessel 218.4 high.
    Band3Layout (int width, int height)
    {
        const auto w = (float) width, h = (float) height;
        marginX = juce::jmin (w * 0.06f, 20.0f);
        marginY = juce::jmin (h * 0.06f, 25.0f);
        innerWidth = juce::jmax (w - 2.0f * marginX, 0.0f);
        innerHeight = juce::jmax (h - 2.0f * marginY, 0.0f);
        drawn = width >= 1 && height >= 1 && innerHeight >= 30.0f && innerWidth >= 60.0f;
        gap = juce::jlimit (8.0f, 20.0f, innerWidth * 0.04f);
        captionHeight = juce::jlimit (16.0f, 28.0f, innerHeight * 0.12f);
        columnWidth = (innerWidth - 2.0f * gap) / 3.0f;
        vesselHeight = innerHeight - captionHeight;
    }
};

// Maps -60 dB to 0 and 0 dB to 1, with a square root that lifts quiet levels: -45 dB is a share of
// 0.25 and fills half the vessel. Lower levels return before the root, which has no real value for
// them.
float bandTarget (float db)
{
    const auto share = (db + 60.0f) / 60.0f;
    return share < 0.0f ? 0.0f : std::sqrt (juce::jmin (share, 1.0f));
}

juce::PathStrokeType glassStroke (float thickness)
{
    return { thickness, juce::PathStrokeType::mitered, juce::PathStrokeType::butt };
}
} // namespace

Band3Component::Band3Component (ORBANTISAudioProcessor& processorToUse) : FrameTimer (this), processor (processorToUse)
{
    setSize (100, 280);
    startTimer (16);
}

Band3Component::~Band3Component()
{
    stopTimer();
}

void Band3Component::timerCallback()
{
    static int dragThrottleCounter = 0;

    if (juce::ModifierKeys::currentModifiers.isAnyMouseButtonDown() && dragThrottleCounter++ % 2 == 0)
        return;

    // Returning here leaves the fills as they were, so a view shown again eases from its old
    // levels to the current ones.
    if (! isShownOnScreen (*this, *this, 16))
        return;

    const auto step = [this] (float& fill, const std::atomic<float>& levelDb)
    {
        // Moves by a fixed share of the remaining distance: at a response of 0.25 and a target of
        // 1, an empty vessel goes to 0.25, 0.4375, then about 0.58. Relaxed order is enough, as
        // each level is used alone.
        fill += response * (bandTarget (levelDb.load (std::memory_order_relaxed)) - fill);

        if (fill < emptyBelow)
            fill = 0.0f;
    };

    step (lowFill, processor.lowBandDb);
    step (midFill, processor.midBandDb);
    step (highFill, processor.highBandDb);

    // Where it draws, the view covers its card: the window paints nothing under its repaints.
    // Not from resized(), where a view on the desktop would get a new window mid-resize.
    setOpaque (LookAndFeel::bgPanel.isOpaque() && Band3Layout (getWidth(), getHeight()).drawn);
    updateMovingParts();
}

// Each vessel repaints (within its outline and the glow's reach) when its liquid's surface moved
// by a pixel or its glow by a step of alpha.
void Band3Component::updateMovingParts()
{
    const auto width = getWidth();
    const auto height = getHeight();

    if (! Band3Layout (width, height).drawn)
        return;

    updateVessels (width, height);

    for (int band = 0; band < 3; ++band)
    {
        const auto level = getFill (band);
        const auto t = juce::jmin (level, 1.0f) * vessels.shapes[(size_t) band].liquid.getHeight();
        // The three values stand for the surface height, the highlight line and the glow's alpha,
        // with -1 for not drawn, distinct from a liquid that rounds to 0 pixels. At level 0.5 in a
        // liquid 200 pixels high they are 100, 1 and 15. The thresholds must match those in
        // drawVessel(), or a change there goes without a repaint.
        movingParts.set ((size_t) band, vessels.outline[(size_t) band],
                         { level > 0.0f ? juce::roundToInt (t) : -1, t > 3.0f ? 1 : 0,
                           level > 0.05f ? juce::roundToInt (255.0f * juce::jmin (level * 0.12f, 0.12f)) : -1 });
    }

    movingParts.repaintChanged (*this);
}

void Band3Component::updateVessels (int width, int height)
{
    if (vessels.width == width && vessels.height == height && vessels.set == vesselSet)
        return;

    vessels.width = width;
    vessels.height = height;
    vessels.set = vesselSet;
    // An accuracy of 0 marks the strokes as outdated; getGlassStrokes() makes them again when the
    // vessel is next painted.
    vessels.strokesAccuracy = {};

    for (int band = 0; band < 3; ++band)
    {
        auto& shape = vessels.shapes[(size_t) band];
        shape = makeGlassware (getVessel (vesselSet, band), getColumn (band, width, height));
        // The glow stroke is 5 pixels wide and reaches 2.5 beyond a straight edge. A wider stroke
        // needs a wider margin here, or old glow stays on screen outside the repainted area.
        vessels.outline[(size_t) band] = shape.outline.getBounds().expanded (4.0f).getSmallestIntegerContainer();
    }
}

// Graphics::strokePath fills the outline the stroke makes at the context's physical pixel scale:
// the kept outline made at that scale fills the same pixels.
const Band3Component::GlassStrokes& Band3Component::getGlassStrokes (int band, float accuracy)
{
    auto& strokes = vessels.strokes[(size_t) band];

    if (vessels.strokesAccuracy[(size_t) band] == accuracy)
        return strokes;

    const auto& shape = vessels.shapes[(size_t) band];
    const auto stroke = [accuracy] (juce::Path& outline, const juce::Path& path, float thickness)
    {
        outline.clear();
        // The empty transform keeps the outline in view coordinates; the scale only sets how
        // finely curves are divided.
        glassStroke (thickness).createStrokedPath (outline, path, {}, accuracy);
    };

    stroke (strokes[glow], shape.outline, 5.0f);
    stroke (strokes[edge], shape.outline, 1.5f);
    stroke (strokes[edgeHighlight], shape.outline, 0.8f);
    stroke (strokes[accessory], shape.accessory, shape.accessoryThickness);
    stroke (strokes[accessoryHighlight], shape.accessory, 0.55f);
    vessels.strokesAccuracy[(size_t) band] = accuracy;
    return strokes;
}

void Band3Component::setResponse (float newResponse)
{
    // A share below 1 keeps a step from passing its target, and one above 0 keeps the fill moving.
    response = juce::jlimit (0.05f, 0.8f, newResponse);
}

void Band3Component::setVesselSet (int set)
{
    set = juce::jlimit (0, 3, set);

    if (set == vesselSet)
        return;

    vesselSet = set;
    movingParts.forget();
    repaint();
}

void Band3Component::setDataColourMap (int index)
{
    // The flag lets the first call through even when it names the index the view starts with.
    if (index == dataColourMap && colourMapApplied)
        return;

    dataColourMap = index;
    colourMapApplied = true;
    dropCachedImages();
}

void Band3Component::dropCachedImages()
{
    // Only the caption image holds theme colours; the vessel shapes and strokes are plain geometry
    // and stay.
    labelImage.release();
    movingParts.forget();
    repaint();
}

float Band3Component::getFill (int band) const noexcept
{
    return band == 0 ? lowFill : (band == 1 ? midFill : highFill);
}

juce::Colour Band3Component::getBandColour (int band) const
{
    if (band == 0)
        return getDataColourAt (dataColourMap, 1.52f, LookAndFeel::accentPink);

    return band == 1 ? getDataColourAt (dataColourMap, 2.32f, LookAndFeel::accentYellow)
                     : getDataColourAt (dataColourMap, 3.12f, LookAndFeel::accentGreen);
}

Glassware Band3Component::getVessel (int set, int band)
{
    using G = Glassware;
    static constexpr Glassware sets[4][3] = {
        { G::boilingFlask, G::graduatedCylinder, G::conicalFlask },
        { G::reagentBottle, G::testTube, G::volumetricFlask },
        { G::roundBottomFlask, G::conicalFlask, G::reagentBottle },
        { G::conicalFlask, G::volumetricFlask, G::roundBottomFlask },
    };

    return sets[juce::jlimit (0, 3, set)][juce::jlimit (0, 2, band)];
}

juce::Rectangle<float> Band3Component::getColumn (int band, int width, int height)
{
    const Band3Layout layout (width, height);

    if (! layout.drawn)
        return {};

    // At 100 by 280, band 1 starts at x = 6 + (24 + 8) = 38.
    return { layout.marginX + (float) band * (layout.columnWidth + layout.gap), layout.marginY, layout.columnWidth,
             layout.vesselHeight };
}

//==============================================================================
void Band3Component::paint (juce::Graphics& g)
{
    const auto width = getWidth();
    const auto height = getHeight();
    const Band3Layout layout (width, height);

    // Opaque, the view fills its bounds with the card's panel (see timerCallback).
    if (isOpaque())
        g.fillAll (LookAndFeel::bgPanel);

    // Comes after the panel fill: an opaque view must still cover its bounds when a resize since
    // the last tick made it too small to draw.
    if (! layout.drawn)
        return;

    // A paint can come before the first tick after a resize, so the shapes are brought up to date
    // here too.
    updateVessels (width, height);

    for (int band = 0; band < 3; ++band)
        drawVessel (g, band, getFill (band), getBandColour (band));

    const auto captionWidth = (int) layout.innerWidth;
    // Taller than the caption row: a row of 28 gives 48 pixels, which can pass the view's lower
    // edge, but the text box lies near the image's top.
    const auto captionHeight = (int) (1.6f * layout.captionHeight + 4.0f);

    if (labelImage.prepare (captionWidth, captionHeight, MeterImageCache::getScaleFor (*this)))
    {
        labelImage.redraw ([&layout] (juce::Graphics& label)
        {
            const auto fontHeight = juce::jlimit (10.0f, 15.0f, layout.vesselHeight * 0.07f);
            const juce::Font font (fontHeight, juce::Font::bold);
            label.setFont (font);
            const char* captions[] = { "LOW", "MID", "HIGH" };

            // Positions are relative to the image, without marginX, which is added when it is
            // drawn: at a width of 100 the boxes start at 0, 32 and 64.
            for (int band = 0; band < 3; ++band)
            {
                label.setColour (withDrawnContrastAgainst (LookAndFeel::textMain, LookAndFeel::bgPanel, font, captions[band]));
                label.drawText (captions[band], juce::Rectangle<int> ((int) ((float) band * (layout.columnWidth + layout.gap)), 2,
                                                                      (int) layout.columnWidth, (int) (1.6f * fontHeight)),
                                juce::Justification::centred);
            }
        });

        labelImage.trimToContent();
    }

    labelImage.drawInto (g, juce::Rectangle<int> ((int) layout.marginX, (int) (layout.marginY + layout.vesselHeight),
                                                  captionWidth, captionHeight).toFloat());
}

void Band3Component::drawVessel (juce::Graphics& g, int band, float level, juce::Colour colour)
{
    const auto& shape = vessels.shapes[(size_t) band];
    const auto& strokes = getGlassStrokes (band, g.getInternalContext().getPhysicalPixelScaleFactor());
    const auto& liquid = shape.liquid;

    // The liquid lies within the outline: a frame that repaints only other vessels skips its clip.
    if (level > 0.0f && g.clipRegionIntersects (shape.outline.getBounds().getSmallestIntegerContainer()))
    {
        // The clip must end with this block, since the glow and glass strokes below reach outside
        // the outline.
        const juce::Graphics::ScopedSaveState state (g);
        g.reduceClipRegion (shape.outline);
        const auto t = juce::jmin (level, 1.0f) * liquid.getHeight();
        const auto surface = liquid.getBottom() - t;
        g.setColour (colour.withAlpha ((juce::uint8) 0xB8));
        // The rectangle overshoots the liquid at the sides and bottom so that the clip alone
        // shapes its edge there.
        g.fillRect (juce::Rectangle<float> (liquid.getX() - 2.0f, surface, liquid.getWidth() + 4.0f, t + 1.0f));

        if (t > 3.0f)
        {
            // Keeps about 69% of each channel's distance to 255: 0 becomes 79, 100 becomes 148 and
            // 255 stays.
            const auto lift = [] (juce::uint8 c) { return (juce::uint8) (255.0f - (255.0f - (float) c) * 0.6896551f); };
            g.setColour (juce::Colour (lift (colour.getRed()), lift (colour.getGreen()), lift (colour.getBlue()), (juce::uint8) 0x8F));
            g.fillRect (juce::Rectangle<float> (liquid.getX() - 2.0f, surface, liquid.getWidth() + 4.0f, 2.0f));
        }
    }

    if (level > 0.05f)
    {
        g.setColour (colour.withAlpha (juce::jmin (level * 0.12f, 0.12f)));
        g.fillPath (strokes[glow]);
    }

    g.setColour (LookAndFeel::ink.withAlpha ((juce::uint8) 0x33));
    g.fillPath (strokes[edge]);
    // The light stroke is narrower than the dark one beneath it, 0.8 against 1.5, so a dark rim
    // shows on both sides.
    g.setColour (juce::Colours::white.withAlpha ((juce::uint8) 0x33));
    g.fillPath (strokes[edgeHighlight]);

    if (! shape.accessory.isEmpty())
    {
        g.setColour (LookAndFeel::ink.withAlpha ((juce::uint8) 0x2E));
        g.fillPath (strokes[accessory]);
        g.setColour (juce::Colours::white.withAlpha ((juce::uint8) 0x29));
        g.fillPath (strokes[accessoryHighlight]);
    }

    g.setColour (LookAndFeel::ink.withAlpha ((juce::uint8) 0x29));

    for (const auto& mark : shape.marks)
        g.drawLine (mark.line, mark.thickness);
}
} // namespace orbantis
