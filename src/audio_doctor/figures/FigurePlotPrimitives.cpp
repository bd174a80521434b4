// The pieces the line plots are built from: the plot card with its axes and grid, one curve,
// the tick labels, the stage-marker overlay and the metric-panel height rule.
#include "audio_doctor/figures/AudioDoctorFigureRenderer.h"

#include "audio_doctor/figures/AxisTicks.h"
#include "audio_doctor/figures/FigurePainting.h"
#include "audio_doctor/figures/FigurePalette.h"
#include "audio_doctor/figures/FigureScale.h"
#include "audio_doctor/figures/FigureText.h"

#include <array>
#include <cmath>

namespace orbantis::audio_doctor
{
namespace
{
// Margins between the card and its plot, which hold the title, tick labels and axis labels. The
// label offsets in drawPlotBackground are measured from the plot's edges and have to fit inside
// them.
constexpr float kPlotLeft = 104.0f;
constexpr float kPlotTop = 56.0f;
constexpr float kPlotRight = 28.0f;
constexpr float kPlotBottom = 62.0f;
// The log axis starts at log10 (20) and spans three decades, which ends it at 20 kHz; both
// constants must change together with the axis limits below.
constexpr float kLog10Of20Hz = 1.30103f;
constexpr float kFrequencyAxisDecades = 3.0f;
constexpr float kMinAxisHz = 20.0f;
constexpr float kMaxAxisHz = 20000.0f;
// Lower bound for a time span, so that dividing by it is possible for empty or zero-length data.
constexpr float kMinTimeSpan = 0.001f;
constexpr float kMinimumValueTickSpacing = 22.0f; // between two value labels of 19 px
constexpr float kMinimumTimeTickSpacing = 110.0f; // between two time labels, each up to 62 wide
constexpr int kMostTickIntervals = 10;
constexpr float kCurveWidth = 4.0f;
constexpr float kPluginRowHeight = 108.0f;
constexpr float kPanelPadding = 14.0f;
constexpr std::array<float, 10> kFrequencyTicksHz { 20.0f, 50.0f, 100.0f, 200.0f, 500.0f,
                                                    1000.0f, 2000.0f, 5000.0f, 10000.0f, 20000.0f };

// Puts 1-wide rules and text boxes on whole coordinates. It cuts towards zero, so negative
// positions move right or down.
float truncated (float value) { return std::trunc (value); }

// How many tick intervals a scale of this length holds with its labels apart.
int countTickIntervals (float length, float minimumSpacing)
{
    // A length of 100 at spacing 22 gives 4 intervals, one of 282 gives 12 and is cut to 10, and a
    // zero length still gives 1.
    return juce::jlimit (1, kMostTickIntervals, (int) (length / minimumSpacing));
}
} // namespace

juce::Rectangle<float> AudioDoctorFigureRenderer::getPlotArea (juce::Rectangle<float> card)
{
    // Each subtraction stops at 0, so a card smaller than its margins yields an empty plot, never
    // a negative size. A 600 x 400 card at the origin yields a 468 x 282 plot at (104, 56).
    const auto width = juce::jmax (juce::jmax (card.getWidth() - kPlotLeft, 0.0f) - kPlotRight, 0.0f);
    const auto height = juce::jmax (juce::jmax (card.getHeight() - kPlotTop, 0.0f) - kPlotBottom, 0.0f);
    return { card.getX() + kPlotLeft, card.getY() + kPlotTop, width, height };
}

float AudioDoctorFigureRenderer::computeMetricPanelHeight (int presentSources, int loadedPlugins, float rowHeight,
                                                           float lo, float hi, float available)
{
    // Whichever list needs more height decides: 3 sources at 50 and 2 plugins give max (150, 216)
    // + 14 = 230.
    const auto wanted = juce::jmax (rowHeight * static_cast<float> (presentSources),
                                    kPluginRowHeight * static_cast<float> (loadedPlugins))
                        + kPanelPadding;
    // The available height is applied last and so wins even over the lower limit.
    return juce::jmin (available, juce::jlimit (lo, hi, wanted));
}

float AudioDoctorFigureRenderer::frequencyAxisFraction (float hz)
{
    // 200 Hz lies one decade above the start and gives 1/3; 20 kHz gives 1. The result is not
    // limited, and the logarithm needs a positive frequency, so callers limit the input or the
    // fraction themselves.
    return (std::log10 (hz) - kLog10Of20Hz) / kFrequencyAxisDecades;
}

juce::String AudioDoctorFigureRenderer::formatFrequencyTick (float hz)
{
    if (hz < 1000.0f)
        return juce::String (static_cast<int> (hz));

    const auto k = hz / 1000.0f;
    const auto nearest = std::round (k);

    // The tolerance absorbs floating-point error, so 2000 Hz reads "2k" without going through the
    // decimal form.
    if (std::abs (k - nearest) < 0.001f)
        return juce::String (static_cast<int> (nearest)) + "k";

    // Zeros go first and the point second: "10.0" becomes "10." and then "10", because the point
    // protects the zero in front of it. 1500 Hz gives "1.5k".
    return formatFixed (k, 1).trimCharactersAtEnd ("0").trimCharactersAtEnd (".") + "k";
}

// Paints from back to front: card, plot fill, base rules, title, value ticks, horizontal ticks and
// axis labels. Curves belong on top and so must be drawn afterwards, with the same limits and the
// rectangle from getPlotArea, or they will not match the ticks. xMax matters only for a time axis.
void AudioDoctorFigureRenderer::drawPlotBackground (juce::Graphics& g, juce::Rectangle<float> area,
                                                    const juce::String& title, const juce::String& xLabel,
                                                    const juce::String& yLabel, bool dark, bool frequencyAxis,
                                                    float xMax, float yMin, float yMax)
{
    const auto palette = FigurePalette::forFigure (dark);
    drawFigureCard (g, area, dark);

    const auto plot = getPlotArea (area);
    const auto px = plot.getX(), py = plot.getY(), pw = plot.getWidth(), ph = plot.getHeight();
    g.setColour (palette.plotFill);
    g.fillRect (plot);

    const auto valueTicks = AxisTicks::within (yMin, yMax, countTickIntervals (ph, kMinimumValueTickSpacing));
    // Maps yMax to the plot's top and yMin to its bottom, so the two must differ. With limits -60
    // and 0 and a height of 300, the value -20 lands 100 below the top.
    const auto valueY = [&] (double value) { return py + ph * (float) (((double) yMax - value) / ((double) yMax - (double) yMin)); };

    // Base rules along the plot's top and bottom and under each tick's grid rule.
    if (pw > 0.0f)
    {
        g.setColour (palette.baseRule);

        for (const auto y : { py, py + ph })
            g.fillRect (juce::Rectangle<float> (px, truncated (y), pw, 1.0f));

        // Uses the same truncated y as the grid rule drawn later, so both cover the same row; a
        // translucent grid colour then adds to the base colour beneath it.
        for (const auto value : valueTicks.values)
            g.fillRect (juce::Rectangle<float> (px, truncated (valueY (value)), pw, 1.0f));
    }

    drawFigureText (g, title,
                    { area.getX() + 12.0f, area.getY(), juce::jmax (area.getWidth() - 24.0f, 0.0f),
                      juce::jmax (juce::jmin (area.getHeight(), 42.0f), 0.0f) },
                    34.0f, true, palette.title);

    for (const auto value : valueTicks.values)
    {
        const auto tickY = valueY (value);

        if (pw > 0.0f)
        {
            g.setColour (palette.gridRule);
            g.fillRect (juce::Rectangle<float> (px, truncated (tickY), pw, 1.0f));
        }

        // The box is centred on the tick and ends 10 left of the plot, which keeps right-aligned
        // numbers clear of its edge.
        drawFigureText (g, valueTicks.format (value), { truncated (px - 64.0f), truncated (tickY - 12.0f), 54.0f, 24.0f },
                        19.0f, false, palette.tickLabel, juce::Justification::centredRight);
    }

    // Shared by both kinds of horizontal axis, which differ only in where their ticks and texts
    // come from. The label box is 62 wide and centred on the tick, so the first and last labels
    // reach 31 past the plot's sides.
    const auto drawHorizontalTick = [&] (float tickX, const juce::String& label)
    {
        if (ph > 0.0f)
        {
            g.setColour (palette.gridRule);
            g.fillRect (juce::Rectangle<float> (truncated (tickX), py, 1.0f, ph));
        }

        drawFigureText (g, label, { truncated (tickX - 31.0f), truncated (py + ph + 8.0f), 62.0f, 24.0f }, 19.0f, false,
                        palette.tickLabel, juce::Justification::centred);
    };

    if (frequencyAxis)
    {
        // The axis start is a rounded logarithm, so the end ticks may come out a hair outside
        // 0..1; the limit holds them on the plot's edges.
        for (const auto hz : kFrequencyTicksHz)
            drawHorizontalTick (px + pw * juce::jlimit (0.0f, 1.0f, frequencyAxisFraction (hz)), formatFrequencyTick (hz));
    }
    else
    {
        // The width sets how many intervals are requested: 468 / 110 allows 4.
        for (const auto& tick : makeTimeScaleTicks (xMax, countTickIntervals (pw, kMinimumTimeTickSpacing)))
            drawHorizontalTick (px + pw * tick.fraction, tick.label);
    }

    drawFigureText (g, xLabel, { px, py + ph + 24.0f, pw, 28.0f }, 23.0f, true, palette.title,
                    juce::Justification::centred);

    // The box ends 80 left of the plot. A label too long for the room left of it (inside the
    // card, clear of its border, and inside the image) reads upward beside the tick labels
    // instead of running over the border; one too long for the plot's height as well (a low
    // strip) reads at the left end of the x label's row.
    constexpr float kYLabelHeight = 20.0f, kYLabelMinimumScale = 0.85f;
    const juce::Rectangle<int> box (static_cast<int> (truncated (px - 176.0f)), static_cast<int> (truncated (py + ph / 2.0f - 12.0f)),
                                    96, 24);
    // For a card at a whole x the box ends 24 inside the card and this bound starts at least 12
    // inside, so at most 12 remain for a horizontal label. All but the shortest labels take one of
    // the other two branches.
    const auto roomLeft = juce::jmax (box.getX(), g.getClipBounds().getX(), static_cast<int> (std::ceil (area.getX() + 12.0f)));
    // Moving the left edge keeps the right one in place; capping it at the right edge makes the
    // width 0 at worst, not negative.
    const auto inside = box.withLeft (juce::jmin (box.getRight(), roomLeft));
    // Measured at the smallest permitted size, 17 or the text floor if that is larger, although
    // drawing asks for 20. A label is moved elsewhere only when even that size does not fit.
    const auto yLabelWidth = makeFigureFont (juce::jmax (kYLabelHeight * kYLabelMinimumScale, getFigureTextFloor()), true)
                                 .getStringWidthFloat (yLabel);

    if (yLabelWidth <= (float) inside.getWidth())
    {
        drawFigureText (g, yLabel, inside.toFloat(), kYLabelHeight, true, palette.title, juce::Justification::centredRight);
    }
    else if (yLabelWidth > ph)
    {
        const auto left = juce::jmax ((float) inside.getX(), area.getX() + 12.0f);
        // The x label is centred under the plot, so its left end is the plot's centre less half
        // its measured width. The y label stops 24 before it: with px = 104, pw = 468 and a 100
        // wide x label, that is 338 - 50 - 24 = 264.
        const auto xLabelStart = px + pw / 2.0f - makeFigureFont (23.0f, true).getStringWidthFloat (xLabel) / 2.0f;
        drawFigureText (g, yLabel, { left, py + ph + 24.0f, juce::jmax (xLabelStart - 24.0f - left, 0.0f), 28.0f },
                        kYLabelHeight, true, palette.title, juce::Justification::centredLeft);
    }
    else
    {
        const auto centre = juce::Point<float> (truncated (area.getX() + 16.0f), truncated (py + ph / 2.0f));
        // Turns the drawing a quarter anticlockwise about the centre until the end of this block.
        // The rectangle below is therefore given unrotated, ph wide and 24 high, and ends up as a
        // column 24 wide and ph high.
        const ScopedFigureTransform rotated (g, juce::AffineTransform::rotation (-juce::MathConstants<float>::halfPi,
                                                                                 centre.x, centre.y));
        drawFigureText (g, yLabel, juce::Rectangle<float> (ph, 24.0f).withCentre (centre), kYLabelHeight, true,
                        palette.title, juce::Justification::centred);
    }
}

// Every point gets a position: whatever lies outside the axes is moved to the nearest edge instead
// of being dropped, so a curve runs along the border where it leaves the range.
juce::Point<float> AudioDoctorFigureRenderer::mapCurvePoint (juce::Rectangle<float> plotArea, PlotPoint point,
                                                             bool frequencyAxis, float xMax, float yMin, float yMax)
{
    const auto px = plotArea.getX(), py = plotArea.getY(), pw = plotArea.getWidth(), ph = plotArea.getHeight();
    float x = px;

    if (frequencyAxis)
    {
        // Lower frequencies keep the left edge set above, which also keeps zero and negative ones
        // away from the logarithm.
        if (point.x >= 20.0f)
            x = px + pw * frequencyAxisFraction (juce::jmin (point.x, kMaxAxisHz));
    }
    else
    {
        x = px + pw * juce::jlimit (0.0f, 1.0f, point.x / juce::jmax (xMax, kMinTimeSpan));
    }

    const auto range = yMax - yMin;
    // With limits -60 and 0 and a height of 300, a value of -15 lands 75 below the top. An empty
    // or reversed range puts the point on the bottom edge without dividing or calling jlimit with
    // limits out of order.
    const auto y = range > 0.0f ? py + ph - ph * (juce::jlimit (yMin, yMax, point.y) - yMin) / range : py + ph;
    return { x, y };
}

void AudioDoctorFigureRenderer::drawPointCurve (juce::Graphics& g, juce::Rectangle<float> plotArea,
                                                const std::vector<PlotPoint>& points, juce::Colour colour,
                                                bool frequencyAxis, float xMax, float yMin, float yMax)
{
    juce::Path path;
    bool started = false;

    for (const auto& point : points)
    {
        // A point without a finite position has no place on the plot.
        if (! std::isfinite (point.x) || ! std::isfinite (point.y))
            continue;

        const auto mapped = mapCurvePoint (plotArea, point, frequencyAxis, xMax, yMin, yMax);

        // A flag is needed because JUCE counts a path holding only a start point as empty. Testing
        // isEmpty() here would start again at each point and never add a line; the check after the
        // loop relies on that same behaviour.
        if (started)
            path.lineTo (mapped);
        else
            path.startNewSubPath (mapped);

        started = true;
    }

    // A single point draws nothing.
    if (path.isEmpty())
        return;

    g.setColour (colour);
    strokeMitred (g, path, kCurveWidth);
}

// Works in two passes over the markers, first the strips with their start lines and then the name
// tags, so that a later stage's strip cannot tint an earlier stage's tag.
void AudioDoctorFigureRenderer::drawStageMarkers (juce::Graphics& g, juce::Rectangle<float> plotArea,
                                                  const Asset* asset, bool dark, float xMax, juce::Colour colour,
                                                  bool showLabels)
{
    if (asset == nullptr || asset->stageMarkers.empty())
        return;

    const auto palette = FigurePalette::forFigure (dark);
    const auto span = juce::jmax (xMax, kMinTimeSpan);
    const auto px = plotArea.getX(), py = plotArea.getY(), pw = plotArea.getWidth(), ph = plotArea.getHeight();

    // Shared by both passes so that a tag stays attached to its line. Starts outside the span move
    // to the nearest side of the plot.
    const auto startOf = [&] (const StageMarker& marker)
    { return px + pw * juce::jlimit (0.0f, 1.0f, static_cast<float> (marker.startSec) / span); };

    for (const auto& marker : asset->stageMarkers)
    {
        const auto x0 = startOf (marker);
        const auto x1 = px + pw * juce::jlimit (0.0f, 1.0f, static_cast<float> (marker.endSec) / span);

        g.setColour (colour.withAlpha (static_cast<juce::uint8> (dark ? 0x21 : 0x1a)));
        // A stage whose end is at or before its start still shows, as a strip 1 wide.
        g.fillRect (juce::Rectangle<float> (x0, py, juce::jmax (x1 - x0, 1.0f), ph));

        if (ph > 0.0f)
        {
            g.setColour (colour.withAlpha (static_cast<juce::uint8> (dark ? 0xc7 : 0x9e)));
            g.fillRect (juce::Rectangle<float> (truncated (x0), py, 1.0f, ph));
        }
    }

    if (! showLabels)
        return;

    // The names stand on opaque tags drawn after every line and curve, so none runs through them.
    // A tag that would run into the one before it (stages close together in a narrow plot) goes
    // a row lower where the plot has room for it, and is left out where it has not.
    constexpr float kTagTop = 8.0f, kTagHeight = 24.0f, kTagRowStep = 28.0f;
    // The x up to which each of the two tag rows is taken. Starting at the plot's left edge leaves
    // both rows free for the first tag.
    std::array<float, 2> rowEnds { px, px };

    for (const auto& marker : asset->stageMarkers)
    {
        const auto x0 = startOf (marker);
        const auto name = marker.label.isEmpty() ? juce::String ("stage") : marker.label;
        // Measures the name in the font fitted to 88, the width of the text box below, so that the
        // tag closes around the text as drawn.
        const auto textWidth = makeFittingFigureFont (name, 88.0f, 18.0f, true).getStringWidthFloat (name);
        // Takes the first row that is free at the tag's left edge; a value of 2 means neither is.
        // With 60 wide names and stages at 110, 150 and 170, the first tag takes row 0 up to 188,
        // the second starts at 156 and takes row 1 up to 228, and the third, at 176, is left out.
        const auto row = x0 + 6.0f >= rowEnds[0] ? size_t (0) : x0 + 6.0f >= rowEnds[1] ? size_t (1) : rowEnds.size();

        // The second row needs a plot at least 8 + 28 + 24 = 60 high; the first is used at any
        // height. Leaving before rowEnds changes means a dropped tag reserves no room.
        if (row == rowEnds.size() || (row > 0 && kTagTop + kTagRowStep * (float) row + kTagHeight > ph))
            continue;

        const auto top = py + kTagTop + kTagRowStep * (float) row;
        // The 8 is the tag's padding, 4 on either side of the text, and the last 4 is the gap to
        // the next tag.
        rowEnds[row] = x0 + 6.0f + textWidth + 8.0f + 4.0f;
        g.setColour (palette.cardFill);
        g.fillRoundedRectangle ({ x0 + 6.0f, top, textWidth + 8.0f, kTagHeight }, 5.0f);
        drawFigureText (g, name, { truncated (x0 + 10.0f), truncated (top), 88.0f, kTagHeight }, 18.0f, true, colour);
    }
}

void AudioDoctorFigureRenderer::drawSourceCurves (juce::Graphics& g, juce::Rectangle<float> plotArea,
                                                  const FigureData& data, AssetCurve curve, bool dark,
                                                  bool frequencyAxis, float xMax, float yMin, float yMax,
                                                  int slotCount)
{
    const auto palette = FigurePalette::forFigure (dark);

    forEachSource (data, [&] (size_t slot, const Asset& asset, const juce::String&)
    {
        // Limits the drawing to the first slotCount slots, none for a negative count. The colour
        // follows the slot and not the drawing order, so a source keeps its colour when others are
        // absent.
        if (slot < static_cast<size_t> (juce::jmax (0, slotCount)))
            drawPointCurve (g, plotArea, asset.*curve, palette.sources[slot], frequencyAxis, xMax, yMin, yMax);
    });
}

juce::Range<float> AudioDoctorFigureRenderer::getGroupDelayScale (const FigureData& data, juce::Range<float> widest)
{
    // Passes pointers to the curves, with null standing for a slot without an asset, so the list
    // has four entries whatever is loaded. The frequency limits are those of the plot's axis, 20
    // Hz to 20 kHz.
    const auto curveOf = [] (const Asset* asset) { return asset != nullptr ? &asset->groupDelay : nullptr; };
    return fitGroupDelayScale ({ curveOf (data.dry), curveOf (data.wetA), curveOf (data.wetB), curveOf (data.wetC) },
                               kMinAxisHz, kMaxAxisHz, widest);
}

float AudioDoctorFigureRenderer::findLongestCurveX (const FigureData& data, AssetCurve curve)
{
    // Starting at the minimum span gives a usable positive axis length when there are no sources
    // or their curves are empty. Each point is examined, so the curves need not be sorted by x.
    float longest = kMinTimeSpan;

    forEachSource (data, [&] (size_t, const Asset& asset, const juce::String&)
    {
        for (const auto& point : asset.*curve)
            longest = juce::jmax (longest, point.x);
    });

    return longest;
}
} // namespace orbantis::audio_doctor
