// The drawing primitives of the native figure views (frame, grids, curves, legend, hint,
// harmonic peaks, spectrogram panel), the time extents of the time views, the compact
// frequency text, and the rectangles the window's layout and wheel zoom share with them.
#include "audio_doctor/workbench/AudioDoctorContent.h"

#include "audio_doctor/engine/AnalysisPipeline.h"
#include "audio_doctor/figures/AxisTicks.h"
#include "audio_doctor/figures/FigureText.h"
#include "audio_doctor/workbench/AudioDoctorPlotGeometry.h"
#include "ui/FittedText.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace
{
using orbantis::audio_doctor::PlotPoint;
using orbantis::audio_doctor::formatFixed;
using orbantis::audio_doctor::formatPlain;
using namespace orbantis::workbench_plot;

constexpr float kPlotCornerRadius = 12.0f;
// Lies 10 dB under the lowest labelled line of drawDbLines, so the spectrum plot has a strip below
// -80. On the time plots, -80 is the bottom edge itself.
constexpr float kSpectrumFloorDb = -90.0f;
constexpr float kTimeFloorDb = -80.0f;
// Slightly above the time plots' floor, so envelope points that would lie on or just over the
// bottom edge do not lengthen the time axis.
constexpr float kEnvelopeAudibleDb = -78.5f;
constexpr float kTimeExtentMargin = 1.08f;
constexpr float kMinimumTimeSeconds = 0.001f;
constexpr float kLegendWidth = 160.0f;
constexpr float kEdgeTickFraction = 0.001f; // a tick this close to a time window's edge is the edge

// Window layout shared with the shell: the figure plate's place under the toolbar rows.
constexpr float kWindowInset = 28.0f;
// The heights taken from the window's top, in this order, by getWheelZoomReferenceArea: 76 + 8 +
// 28 + 10 = 122 when there is room.
constexpr float kToolbarHeight = 76.0f, kToolbarGap = 8.0f, kControlRowHeight = 28.0f, kControlRowGap = 10.0f;
constexpr float kFigurePlateSpare = 88.0f, kWheelAreaLeft = 62.0f, kWheelAreaTopInset = 58.0f, kWheelAreaSpare = 96.0f;
constexpr float kBottomControlsHeight = 48.0f, kLayerFitBottomControlsHeight = 90.0f;

constexpr float kFrequencyTicks[] = { 20.0f, 50.0f, 100.0f, 200.0f, 500.0f, 1000.0f, 2000.0f, 5000.0f, 10000.0f, 20000.0f };
// Must stay in ascending order: drawSpectrogramPanel places the labels upward and compares each
// with the last one drawn.
constexpr float kSpectrogramTicks[] = { 100.0f, 500.0f, 1000.0f, 2000.0f, 5000.0f, 10000.0f, 20000.0f };

// The start of the scale is the bottom of the plot and its end the top; a delay outside the scale
// is drawn on the nearer edge.
float groupDelayY (juce::Rectangle<float> r, float ms, juce::Range<float> scale)
{
    return levelY (r, ms, scale.getStart(), scale.getEnd());
}

float spectrumY (juce::Rectangle<float> r, float db, float topDb) { return levelY (r, db, kSpectrumFloorDb, topDb); }
float timeLevelY (juce::Rectangle<float> r, float db) { return levelY (r, db, kTimeFloorDb, 0.0f); }

// The path through the points that `keep` accepts, each placed by `place`.
template <typename Keep, typename Place>
juce::Path makeCurvePath (const std::vector<PlotPoint>& points, Keep keep, Place place)
{
    // A rejected point is skipped without breaking the line, so its accepted neighbours are joined
    // directly. With no accepted point the path stays empty; with one it holds only a start, which
    // JUCE also reports as empty, and the callers then draw nothing.
    juce::Path path;
    bool started = false;

    for (const auto& point : points)
    {
        if (! keep (point))
            continue;

        if (started)
            path.lineTo (place (point));
        else
            path.startNewSubPath (place (point));

        started = true;
    }

    return path;
}

void strokeCurve (juce::Graphics& g, const juce::Path& path, float thickness, juce::Colour colour)
{
    g.setColour (colour);
    // Butt caps end the curve at its last point instead of running past it.
    g.strokePath (path, juce::PathStrokeType (thickness, juce::PathStrokeType::mitered, juce::PathStrokeType::butt));
}

// The level labels and lines shared by the spectrum and time grids.
void drawDbLines (juce::Graphics& g, juce::Rectangle<float> r, bool light, float floorDb, float topDb = 0.0f)
{
    // Steps of 20 dB from -80 up to the last one not above topDb: five lines for a top of 12, six
    // for a top of 25. The start is fixed, so floorDb moves the lines but does not add any; with a
    // floor of -90 and a top of 0, the -80 line stands a ninth of the height above the bottom.
    for (int db = -80; (float) db <= topDb; db += 20)
    {
        const auto y = levelY (r, (float) db, floorDb, topDb);
        g.setColour (themed (light, 0x261e2530, 0x1ff3efe7));
        fillHorizontalLine (g, r, y);
        g.setColour (tickTextColour (light));
        // The labels lie outside the plot, ending 6 px left of it. They use the font the caller
        // has set.
        g.drawText (juce::String (db), integerBox (r.getX() - 42.0f, y - 9.0f, 36.0f, 18.0f),
                    juce::Justification::centredRight, true);
    }
}

// The energy-decay tail of a source for the decay view's time extent.
float decayEndSeconds (const orbantis::audio_doctor::Asset& asset)
{
    // The measured tail comes first, then the end of the decay curve, and last the full duration
    // of the asset.
    if (asset.reverbSpace.valid && asset.reverbSpace.tailEndSeconds > 0.0f)
        return asset.reverbSpace.tailEndSeconds;

    // Takes the last point as the latest, which relies on the curve being in time order.
    if (! asset.energyDecay.empty())
        return asset.energyDecay.back().x;

    return (float) asset.analysisSummary.durationSeconds;
}

// The time of the latest point above the audible limit. With points at 0.5 s / -60 dB and 0.9 s /
// -79 dB the result is 0.5.
float envelopeEndSeconds (const orbantis::audio_doctor::Asset& asset)
{
    // Zero adds nothing to the maximum in getTimeExtent, so a source without an envelope does not
    // stretch the axis.
    if (asset.envelope.empty())
        return 0.0f;

    float last = 0.0f;

    for (const auto& point : asset.envelope)
        if (point.y > kEnvelopeAudibleDb)
            last = juce::jmax (last, point.x);

    // If no point after time zero is above the limit, the full duration stands in, so a silent
    // source still gets an axis.
    return last > 0.0f ? last : (float) asset.analysisSummary.durationSeconds;
}
// The extent of a time view: the latest end of the shown sources with a margin, no longer
// than the longest of them, and never below 1 ms.
float getTimeExtent (const AudioDoctorContent& content, float (*endSeconds) (const orbantis::audio_doctor::Asset&))
{
    // `latest` is the end found by the function passed in, `longest` the plain duration; the
    // second caps the first.
    float latest = 0.0f, longest = 0.0f;

    for (int index = 0; index < 3; ++index)
    {
        if (const auto* asset = content.getDisplaySlotAsset (index))
        {
            latest = juce::jmax (latest, endSeconds (*asset));
            longest = juce::jmax (longest, (float) asset->analysisSummary.durationSeconds);
        }
    }

    // Ends at 2.0 s with a longest source of 5 s give 2.16 s; with a longest of 2.1 s the cap
    // holds it at 2.1. With no source shown the extent is 0 and becomes 1 ms, so the result can be
    // used as a divisor.
    const auto extent = kTimeExtentMargin * latest;
    return extent < kMinimumTimeSeconds ? kMinimumTimeSeconds
                                        : juce::jmin (juce::jmax (longest, kMinimumTimeSeconds), extent);
}
} // namespace

//==============================================================================
juce::String AudioDoctorContent::formatCompactFrequency (float hz, bool truncateBelowKilohertz)
{
    // The branch is chosen before any rounding: 1500 reads "1.5k", but 999.7 rounded reads "1000",
    // not a kilohertz text.
    if (hz >= 1000.0f)
    {
        const auto kilohertz = hz / 1000.0f;
        return (hz < 10000.0f ? formatFixed (kilohertz, 1) : formatPlain (kilohertz)) + "k";
    }

    // 440.7 reads "440" when truncated and "441" when rounded. The grid's ticks ask for
    // truncation, the range text and the peak labels for rounding.
    return juce::String ((juce::int64) (truncateBelowKilohertz ? std::trunc (hz) : std::round (hz)));
}

// Only the upper part carries its own unit, so 80 to 1500 reads "80-1.5k".
juce::String AudioDoctorContent::formatFrequencyRange (float lo, float hi)
{
    return formatCompactFrequency (lo, false) + "-" + formatCompactFrequency (hi, false);
}

//==============================================================================
void AudioDoctorContent::drawPlotFrame (juce::Graphics& g, juce::Rectangle<float> r, const juce::String& xTitle,
                                        const juce::String& yTitle)
{
    const auto light = figureLightThemeFlag();

    // The fill is opaque, so the frame has to be drawn before the grid and the curves.
    g.setColour (themed (light, 0xfff8f9fb, 0xff0a0d13));
    g.fillRoundedRectangle (r, kPlotCornerRadius);
    g.setColour (themed (light, 0x1f1e2530, 0x14ffffff));
    // Moved in by half a pixel so that the one-pixel stroke covers whole pixels and stays inside
    // the plot.
    g.drawRoundedRectangle ({ r.getX() + 0.5f, r.getY() + 0.5f, juce::jmax (r.getWidth() - 1.0f, 0.0f),
                              juce::jmax (r.getHeight() - 1.0f, 0.0f) },
                            kPlotCornerRadius, 1.0f);

    g.setFont (getFigureFont (11.0f, false));
    g.setColour (themed (light, 0xff20242c, 0xd6f3eee4));
    // Both titles are drawn outside the rectangle passed in; the caller has to leave 32 px below
    // it for this one.
    g.drawText (xTitle, juce::Rectangle<float> (r.getX(), r.getBottom() + 8.0f, r.getWidth(), 24.0f),
                juce::Justification::centred, true);

    // The y title reads upward, turned about a point left of the plot.
    const auto cy = r.getY() + r.getHeight() / 2.0f;
    // Restores the transform on return; without it, all later drawing would be turned as well.
    const juce::Graphics::ScopedSaveState saved (g);
    g.addTransform (juce::AffineTransform::rotation (-juce::MathConstants<float>::halfPi, r.getX() - 36.0f, cy));
    // Laid out horizontally around the pivot: the box's centre is 35 px left of the plot and the
    // pivot 36 px. After the quarter turn its width of 250 is the height available to the title.
    g.drawText (yTitle, integerBox (r.getX() - 160.0f, cy - 12.0f, 250.0f, 24.0f), juce::Justification::centred, true);
}

// Grid, curves and harmonic peaks all take their top from here. It depends on all the displayed
// assets, so they share one scale and a level lands at the same height in each.
float AudioDoctorContent::getSpectrumTopDb() const
{
    return orbantis::audio_doctor::spectrumPlotTopDb ({ getDisplaySlotAsset (0), getDisplaySlotAsset (1),
                                                       getDisplaySlotAsset (2) }, 0.0f);
}

// Draws the frequency lines and labels and, if asked, the level scale. Without the level scale the
// vertical axis is left for the caller to label.
void AudioDoctorContent::drawSpectrumGrid (juce::Graphics& g, juce::Rectangle<float> r, bool withLevelScale)
{
    using LookAndFeel = orbantis::OrbantisLookAndFeel;
    const auto light = figureLightThemeFlag();
    const auto lo = frequencyRangeHz.min, hi = frequencyRangeHz.max;

    for (const auto hz : kFrequencyTicks)
    {
        // frequencyX clamps into the range, so a tick outside it would otherwise be drawn on the
        // plot's edge with a wrong meaning.
        if (hz < lo || hz > hi)
            continue;

        const auto x = frequencyX (r, hz, lo, hi);
        // Marks the ticks at 100, 1000 and 10000 Hz. The comparison allows 1 Hz instead of asking
        // for equal floats.
        const auto* accent = std::abs (hz - 100.0f) <= 1.0f     ? &LookAndFeel::accentGreen
                             : std::abs (hz - 1000.0f) <= 1.0f  ? &LookAndFeel::accentYellow
                             : std::abs (hz - 10000.0f) <= 1.0f ? &LookAndFeel::accentPink
                                                                : nullptr;

        g.setColour (accent != nullptr ? accent->withAlpha ((juce::uint8) (light ? 0x80 : 0x6b))
                                       : themed (light, 0x2b1e2530, 0x21f3efe7));
        fillVerticalLine (g, r, x);
        g.setFont (getFigureFont (kTickTextHeight, accent != nullptr));
        g.setColour (accent != nullptr ? readableAccent (*accent, light, 0xe6) : tickTextColour (light));
        // A box 48 px wide centred on the line, starting 2 px below the plot.
        g.drawText (formatCompactFrequency (hz, true), integerBox (x - 24.0f, r.getBottom() + 2.0f, 48.0f, 18.0f),
                    juce::Justification::centred, true);
    }

    if (withLevelScale)
    {
        // The last tick may have left the bold font set, and drawDbLines does not choose one.
        g.setFont (getFigureFont (kTickTextHeight, false));
        drawDbLines (g, r, light, kSpectrumFloorDb, getSpectrumTopDb());
    }
}

// Points outside the visible frequencies are left out rather than clamped, which would pile them
// up on the side edges. Levels are clamped, so anything under the floor runs along the bottom.
void AudioDoctorContent::drawSpectrumPath (juce::Graphics& g, juce::Rectangle<float> r,
                                           const std::vector<PlotPoint>& points, juce::Colour colour)
{
    const auto lo = frequencyRangeHz.min, hi = frequencyRangeHz.max;
    // Read once here, since it looks at all displayed assets and the lambda runs for each point.
    const auto topDb = getSpectrumTopDb();
    const auto path = makeCurvePath (
        points, [lo, hi] (const PlotPoint& p) { return p.x >= lo && p.x <= hi; },
        [&] (const PlotPoint& p) { return juce::Point<float> (frequencyX (r, p.x, lo, hi), spectrumY (r, p.y, topDb)); });

    if (! path.isEmpty())
        strokeCurve (g, path, 2.0f, colour);
}

// One scale fitted to the three wet curves together, so they can be compared. The dry source takes
// no part, and a missing wet is passed as null.
juce::Range<float> AudioDoctorContent::getGroupDelayScale() const
{
    const auto curveOf = [this] (SourceSlot slot)
    { return sourceAssets[slot] != nullptr ? &sourceAssets[slot]->groupDelay : nullptr; };
    return orbantis::audio_doctor::fitGroupDelayScale ({ curveOf (wetA), curveOf (wetB), curveOf (wetC) },
                                                       frequencyRangeHz.min, frequencyRangeHz.max);
}

// The scale comes from the caller so that each curve and the axis can use the same one;
// getGroupDelayScale supplies a common range.
void AudioDoctorContent::drawGroupDelayPath (juce::Graphics& g, juce::Rectangle<float> r,
                                             const std::vector<PlotPoint>& points, juce::Range<float> scale,
                                             juce::Colour colour)
{
    const auto lo = frequencyRangeHz.min, hi = frequencyRangeHz.max;
    const auto path = makeCurvePath (
        points, [lo, hi] (const PlotPoint& p) { return p.x >= lo && p.x <= hi; },
        [&] (const PlotPoint& p)
        { return juce::Point<float> (frequencyX (r, p.x, lo, hi), groupDelayY (r, p.y, scale)); });

    if (path.isEmpty())
        return;

    // A wide, faint stroke as a halo, then the thin one in full colour. In the other order the
    // halo would tint the curve.
    strokeCurve (g, path, 5.0f, colour.withAlpha ((juce::uint8) 0x2e));
    strokeCurve (g, path, 2.2f, colour);
}

void AudioDoctorContent::drawTimeDbPath (juce::Graphics& g, juce::Rectangle<float> r,
                                         const std::vector<PlotPoint>& points, TimeRange range, juce::Colour colour)
{
    // An empty or reversed window is refused here, which keeps the division by the span below
    // valid.
    if (points.empty() || range.end <= range.start)
        return;

    const auto span = range.end - range.start;
    const auto path = makeCurvePath (
        points, [range] (const PlotPoint& p) { return p.x >= range.start && p.x <= range.end; },
        [&] (const PlotPoint& p)
        {
            // In a window from 0.5 to 2.5 s, a point at 1.0 s has the fraction 0.25 and stands a
            // quarter of the way across.
            return juce::Point<float> (r.getX() + r.getWidth() * juce::jlimit (0.0f, 1.0f, (p.x - range.start) / span),
                                       timeLevelY (r, p.y));
        });

    if (! path.isEmpty())
        strokeCurve (g, path, 2.0f, colour);
}

void AudioDoctorContent::drawTimeDbGrid (juce::Graphics& g, juce::Rectangle<float> r, float t0, float t1)
{
    const auto light = figureLightThemeFlag();
    g.setFont (getFigureFont (kTickTextHeight, false));
    drawDbLines (g, r, light, kTimeFloorDb);

    // The level lines are already drawn, so an empty window still shows its vertical scale.
    if (t1 <= t0)
        return;

    // Lines and labels at round times inside the window; its edges are the plot's.
    const auto span = t1 - t0;
    // Asks for more ticks when the window is longer than 4 s.
    const auto ticks = orbantis::audio_doctor::AxisTicks::within (t0, t1, span > 4.0f ? 6 : 4);

    for (const auto seconds : ticks.values)
    {
        const auto fraction = (float) ((seconds - t0) / span);

        // The fraction is relative to the window: in one of 10 s, a tick within 0.01 s of either
        // end is left out, with its label.
        if (fraction < kEdgeTickFraction || fraction > 1.0f - kEdgeTickFraction)
            continue;

        const auto x = r.getX() + r.getWidth() * fraction;
        g.setColour (themed (light, 0x1f1e2530, 0x1af3efe7));
        fillVerticalLine (g, r, x);
        g.setColour (tickTextColour (light));
        g.drawText (ticks.format (seconds) + "s", integerBox (x - 25.0f, r.getBottom() + 2.0f, 50.0f, 18.0f),
                    juce::Justification::centred, false);
    }
}

// rightInset is the distance from the plot's right edge back to the left of the legend block, not
// a margin to the right of it. labelWidth limits the text alone; swatch and padding come on top.
void AudioDoctorContent::drawLegendRows (juce::Graphics& g, juce::Rectangle<float> r, float rightInset,
                                         float labelWidth,
                                         const std::vector<std::pair<juce::String, juce::Colour>>& rows)
{
    // Labels in the theme's text colour: near-white on the light plot would not read.
    const auto light = figureLightThemeFlag();
    // The height still to be handed out, reduced by each row. Three rows start with 70 and leave 4
    // at the end; a single row starts with the minimum of 34 and still takes only 22.
    auto blockLeft = juce::jmax (22.0f * (float) rows.size() + 4.0f, 34.0f);
    const auto x0 = r.getX() + r.getWidth() - rightInset;
    auto top = r.getY() + 12.0f;

    g.setFont (getFigureFont (10.0f, false));

    // The rows stand on a patch of the plot's own colour, so no marker line, grid line or curve
    // runs through a label.
    if (! rows.empty())
    {
        // Reaches 4 px past the labels: they start at x0 + 46 and the patch ends at x0 + 50 +
        // labelWidth.
        const juce::Rectangle<float> patch (x0 + 4.0f, top, 46.0f + labelWidth, 22.0f * (float) rows.size() + 4.0f);
        g.setColour (themed (light, 0xfff8f9fb, 0xff0a0d13));
        g.fillRoundedRectangle (patch, 4.0f);
        g.setColour (themed (light, 0x1f1e2530, 0x14ffffff));
        g.drawRoundedRectangle (patch.reduced (0.5f), 4.0f, 1.0f);
    }

    for (const auto& [label, colour] : rows)
    {
        const auto rowHeight = juce::jmin (blockLeft, 22.0f);
        // Also the height of the label. With rows of 22 it is 14, and the colour bar of 4 is
        // centred in it, so bar and text share a middle line.
        const auto swatch = juce::jmax (rowHeight - 8.0f, 0.0f);

        g.setColour (colour);
        g.fillRect (juce::Rectangle<float> (x0 + 10.0f, top + 4.0f + swatch / 2.0f - 2.0f, 36.0f, 4.0f));
        g.setColour (themed (light, 0xff20242c, 0xfff3eee4));
        orbantis::drawFittingText (g, label, { x0 + 46.0f, top + 4.0f, labelWidth, swatch },
                                   juce::Justification::centredLeft);

        top += rowHeight;
        blockLeft -= rowHeight;
    }
}

// Lists the display slots that hold an asset and closes up over the empty ones.
void AudioDoctorContent::drawLegend (juce::Graphics& g, juce::Rectangle<float> r)
{
    std::vector<std::pair<juce::String, juce::Colour>> rows;

    for (int index = 0; index < 3; ++index)
        if (getDisplaySlotAsset (index) != nullptr)
            rows.emplace_back (getDisplaySlotLabel (index), getDisplaySlotColour (index));

    // With these widths the patch runs from 156 px to 21 px left of the plot's right edge.
    drawLegendRows (g, r, kLegendWidth, 89.0f, rows);
}

// labelBoxes carries the placed labels from one call to the next. Passing the same list for each
// asset keeps their labels apart, and the assets drawn first get their places first.
void AudioDoctorContent::drawHarmonicPeakOverlay (juce::Graphics& g, juce::Rectangle<float> r, const Asset* asset,
                                                  int colourIndex, std::vector<juce::Rectangle<float>>& labelBoxes)
{
    if (asset == nullptr)
        return;

    static constexpr juce::uint32 lightBases[] = { 0xffb45309, 0xff047c9d, 0xff2f7d32 };
    static constexpr juce::uint32 darkBases[] = { 0xffffd166, 0xff6ee7ff, 0xff9dff6a };
    // Limits the labels of one asset; the discs are drawn for all its peaks in the visible range.
    constexpr int kLabelledPeaks = 4;

    const auto light = figureLightThemeFlag();
    // Selects the base colour and also the height step of the labels; an index outside 0 to 2 is
    // moved to the nearest.
    const auto index = juce::jlimit (0, 2, colourIndex);
    const juce::Colour base (light ? lightBases[index] : darkBases[index]);
    const auto lo = frequencyRangeHz.min, hi = frequencyRangeHz.max;
    const auto labelFont = getFigureFont (9.0f, true);
    const auto topDb = getSpectrumTopDb();
    int drawn = 0;

    const auto disc = [&g] (juce::Point<float> centre, float diameter, juce::Colour colour)
    {
        g.setColour (colour);
        g.fillEllipse (juce::Rectangle<float> (diameter, diameter).withCentre (centre));
    };

    for (const auto& peak : orbantis::audio_doctor::clearHarmonicPeaks (*asset))
    {
        // As with the ticks, a peak outside the range would be clamped onto the edge.
        if (peak.frequencyHz < lo || peak.frequencyHz > hi)
            continue;

        const juce::Point<float> centre (frequencyX (r, peak.frequencyHz, lo, hi), spectrumY (r, peak.dB, topDb));
        // From the largest disc to the smallest, so that each lies on top of the one before and
        // the bright centre stays visible.
        disc (centre, 15.0f, base.withAlpha ((juce::uint8) (light ? 0x1c : 0x26)));
        disc (centre, 9.0f, base.withAlpha ((juce::uint8) (light ? 0x40 : 0x57)));
        disc (centre, 5.0f, base);
        disc (centre, 2.0f, themed (light, 0xdbfffbf0, 0xdbffffff));

        if (drawn >= kLabelledPeaks)
            continue;

        // The labels of the three assets stack above the peak, inside the plot, none over another.
        const auto text = "H" + juce::String (peak.harmonicNumber) + " " + formatCompactFrequency (peak.frequencyHz, false);
        // The text's width rounded up plus 7 px of padding, but at least 48 px, so short labels
        // have equal boxes.
        const auto width = juce::jmax (48.0f, std::ceil (labelFont.getStringWidthFloat (text)) + 7.0f);
        // The box starts 18, 31 or 44 px above the peak for index 0, 1 or 2, one box height apart.
        // Near the top it is held 24 px below the plot's edge.
        auto box = juce::Rectangle<float> (centre.x + 7.0f, juce::jmax (r.getY() + 24.0f, centre.y - 18.0f - 13.0f * (float) index),
                                           width, 13.0f);

        // A label that would pass the right edge moves to the left of the peak, at the same
        // distance of 7 px.
        if (box.getRight() > r.getRight())
            box.setX (centre.x - 7.0f - width);

        // A label that finds no place is dropped and not counted, so a later peak can still use
        // one of the four.
        if (! r.contains (box)
            || std::any_of (labelBoxes.begin(), labelBoxes.end(), [&box] (const auto& placed) { return placed.intersects (box); }))
            continue;

        labelBoxes.push_back (box);
        ++drawn;
        g.setColour (themed (light, 0xd6ffffff, 0xb80a0d13));
        g.fillRoundedRectangle (box, 3.0f);
        g.setColour (base);
        g.setFont (labelFont);
        g.drawText (text, integerBox (box.getX() + 3.0f, box.getY(), width - 4.0f, 13.0f), juce::Justification::centredLeft,
                    false);
    }
}

// Fills the rectangle with an opaque colour and so covers what was drawn there before. The colours
// are the same in both themes.
void AudioDoctorContent::drawPlotHint (juce::Graphics& g, juce::Rectangle<float> r, const juce::String& text)
{
    g.setColour (juce::Colour (0xff0a0d13));
    g.fillRect (r);
    g.setColour (juce::Colour (0xbdf3efe7));
    g.setFont (getFigureFont (13.0f, true));
    g.drawText (text, juce::Rectangle<float> (r.getX() + 18.0f, r.getY() + 18.0f, juce::jmax (r.getWidth() - 36.0f, 0.0f),
                                              juce::jmax (r.getHeight() - 36.0f, 0.0f)),
                juce::Justification::centred, true);
}

void AudioDoctorContent::drawSpectrogramPanel (juce::Graphics& g, juce::Rectangle<float> r, const juce::Image& image,
                                               double sampleRate, float duration, float maxDuration,
                                               const juce::String& label)
{
    const auto light = figureLightThemeFlag();
    // The colour follows the words in the label, so its text must contain "WET A" or "WET B" to
    // get their colours; all others are blue.
    const auto accent = label.contains ("WET B")   ? getSourceColour (SourceColour::pink, light)
                        : label.contains ("WET A") ? getSourceColour (SourceColour::yellow, light)
                                                   : getSourceColour (SourceColour::blue, light);
    const auto lo = frequencyRangeHz.min, hi = frequencyRangeHz.max;
    // Without a known sample rate the image is taken to reach 24 kHz.
    const auto nyquist = sampleRate > 0.0 ? sampleRate / 2.0 : 24000.0;

    g.setColour (themed (light, 0xfffbfcfe, 0xff0a0d13));
    g.fillRect (r);

    // Leaves 7 px free above and below the image, except in a panel lower than 38 px, where the
    // image takes the full height.
    const auto imageHeight = juce::jmax (r.getHeight() - 14.0f, 0.0f);
    const auto imageArea = imageHeight < 24.0f ? r
                                               : juce::Rectangle<float> (r.getX(), r.getY() + 7.0f,
                                                                         juce::jmax (r.getWidth(), 0.0f), imageHeight);

    if (image.isValid())
    {
        // The width follows the share of the longest duration, so panels drawn with the same
        // maxDuration have a common time scale: 2 s of 5 s fill 240 of 600 px. At least one pixel
        // is kept.
        const auto drawWidth = juce::jmax (juce::jlimit (0.0f, 1.0f, duration / juce::jmax (maxDuration, 0.001f))
                                               * imageArea.getWidth(),
                                           1.0f);
        const auto nd = juce::jmax (nyquist, 1.0);
        const auto rows = image.getHeight();
        // Row 0 is the Nyquist frequency and the rows are linear in Hz. With 512 rows, a Nyquist
        // of 24000 and a range of 20 to 12000 Hz, the cut begins at row 256 and ends at row 512.
        const auto topRow = juce::roundToInt (rows * (1.0 - juce::jlimit (0.0, 1.0, hi / nd)));
        const auto bottomRow = juce::roundToInt (rows * (1.0 - juce::jlimit (0.0, 1.0, lo / nd)));
        const auto sourceY = juce::jlimit (0, rows - 1, topRow);
        // At least one row, so a very narrow range, or one wholly above Nyquist, still gives a
        // valid source rectangle.
        const auto sourceHeight = juce::jmax (juce::jmin (juce::jmax (bottomRow, 1), rows) - topRow, 1);
        const juce::Rectangle<int> source (0, sourceY, image.getWidth(), sourceHeight);
        const auto target = imageArea.withWidth (drawWidth).toNearestInt();

        if (light)
        {
            // Only the rows that are shown are recoloured; the copy keeps the source's geometry.
            const auto copy = makeLightSpectrogram (image, source.getIntersection (image.getBounds()), accent);
            // The same source coordinates serve the copy and the original, because the copy has
            // the full size of the image.
            g.drawImage (copy, target.getX(), target.getY(), target.getWidth(), target.getHeight(), source.getX(),
                         source.getY(), source.getWidth(), source.getHeight());
        }
        else
        {
            g.drawImage (image, target.getX(), target.getY(), target.getWidth(), target.getHeight(), source.getX(),
                         source.getY(), source.getWidth(), source.getHeight());
        }
    }

    // The grid lines first, then the texts over them, each on a tag of the panel's colour: a
    // line runs under a number or the track's name, never through it.
    const auto panelColour = themed (light, 0xfffbfcfe, 0xff0a0d13);
    // Linear in Hz to match the rows of the image, unlike the logarithmic frequencyX of the
    // spectrum. The divisor is at least 1 Hz.
    const auto tickY = [&] (float hz)
    { return imageArea.getBottom() - juce::jlimit (0.0f, 1.0f, (hz - lo) / juce::jmax (hi - lo, 1.0f)) * imageArea.getHeight(); };
    // A tick above Nyquist is left out as well, since the image holds nothing there.
    const auto shown = [&] (float hz) { return hz <= nyquist && hz >= lo && hz <= hi; };

    g.setColour (themed (light, 0x33334155, 0x24ffffff));

    for (const auto hz : kSpectrogramTicks)
        if (shown (hz))
            fillHorizontalLine (g, imageArea, tickY (hz));

    g.setFont (getFigureFont (kTickTextHeight, false));
    auto lastLabelTop = std::numeric_limits<float>::max(); // the ticks run upward; a label too close to the last is left out
    constexpr float kLabelHeight = 14.0f;

    for (const auto hz : kSpectrogramTicks)
    {
        if (! shown (hz))
            continue;

        // Centred on the line's height, with its right end 6 px inside the image area.
        const auto labelBox = integerBox (imageArea.getRight() - 38.0f, tickY (hz) - 7.0f, 32.0f, kLabelHeight);

        // With the last label's top at 200, the next box must end at 199 or higher up. A skipped
        // label does not change lastLabelTop, so the following one is measured against the last
        // label drawn; its grid line remains.
        if (labelBox.getBottom() > lastLabelTop - 1.0f || ! r.contains (labelBox))
            continue;

        lastLabelTop = labelBox.getY();

        const auto text = hz >= 1000.0f ? juce::String ((int) (hz / 1000.0f)) + "k" : juce::String ((int) hz);
        const auto textWidth = g.getCurrentFont().getStringWidthFloat (text);
        g.setColour (panelColour);
        // Fits the tag to the text rather than to the whole box: it starts 6 px left of the text,
        // ends 3 px right of it, and is 2 px lower than the box at top and bottom.
        g.fillRoundedRectangle (labelBox.withLeft (labelBox.getRight() - textWidth - 6.0f).withTrimmedRight (-3.0f).reduced (0.0f, 2.0f), 2.0f);
        g.setColour (themed (light, 0xff1e293b, 0x9effffff));
        g.drawText (text, labelBox, juce::Justification::centredRight, true);
    }

    const auto nameFont = getFigureFont (11.0f, true);
    const juce::Rectangle<float> nameArea (r.getX() + 8.0f, r.getY() + 5.0f, juce::jmax (r.getWidth() - 16.0f, 0.0f),
                                           juce::jmax (r.getHeight() - 10.0f, 0.0f));
    g.setColour (panelColour);
    // Widened by 4 px on each side of the name, limited to the text area for a long name, and
    // clipped so that it does not leave the panel.
    g.fillRoundedRectangle (juce::Rectangle<float> (nameArea.getX() - 4.0f, nameArea.getY() - 2.0f,
                                                    juce::jmin (nameFont.getStringWidthFloat (label), nameArea.getWidth()) + 8.0f,
                                                    nameFont.getHeight() + 4.0f)
                                .getIntersection (r),
                            2.0f);
    g.setFont (nameFont);
    g.setColour (light ? accent.darker (0.45f) : juce::Colour (0xe0ffffff));
    orbantis::drawFittingText (g, label, nameArea, juce::Justification::topLeft);
}

// Recolours only sourceArea, which must lie within the image because the loops read and write
// pixels without checking. The rest of the returned copy stays transparent.
juce::Image AudioDoctorContent::makeLightSpectrogram (const juce::Image& image, juce::Rectangle<int> sourceArea,
                                                      juce::Colour accent)
{
    // Every pixel depends only on the brightest of its channels, so one table holds all 256 results.
    const juce::Colour paper (0xfffbfcfe);
    const auto ink = accent.darker (0.18f);
    std::array<juce::PixelARGB, 256> table;

    for (int level = 0; level < 256; ++level)
    {
        // Stretches the brightness between 0.095 and 0.935 to the range 0 to 1. Levels up to 28
        // fall under the 0.018 limit and become plain paper, level 128 goes about 49% of the way
        // to the ink, and from 239 on it stays at 86%.
        const auto v = juce::jlimit (0.0f, 1.0f, ((float) level / 255.0f - 0.095f) / 0.84f);
        const auto colour = v < 0.018f ? paper : paper.interpolatedWith (ink, std::pow (v, 0.78f) * 0.86f);
        table[(size_t) level] = colour.getPixelARGB();
    }

    // Has to be ARGB: the loop below writes its pixels as PixelARGB, whatever format the source
    // image has.
    juce::Image copy (juce::Image::ARGB, image.getWidth(), image.getHeight(), true);
    const juce::Image::BitmapData in (image, juce::Image::BitmapData::readOnly);
    const juce::Image::BitmapData out (copy, juce::Image::BitmapData::writeOnly);

    for (int y = sourceArea.getY(); y < sourceArea.getBottom(); ++y)
    {
        for (int x = sourceArea.getX(); x < sourceArea.getRight(); ++x)
        {
            const auto pixel = in.getPixelColour (x, y);
            const auto brightest = juce::jmax (pixel.getRed(), pixel.getGreen(), pixel.getBlue());
            *reinterpret_cast<juce::PixelARGB*> (out.getPixelPointer (x, y)) = table[brightest];
        }
    }

    return copy;
}

//==============================================================================
float AudioDoctorContent::getMaxEnvelopeTime() const
{
    return getTimeExtent (*this, envelopeEndSeconds);
}

float AudioDoctorContent::getMaxDecayTime() const
{
    return getTimeExtent (*this, decayEndSeconds);
}

// Puts the ends in order, widens a window that is too short, then moves it back inside 0 to
// maxTime. For maxTime 10 the least span is 0.15, so 9.95 to 9.97 becomes 9.885 to 10.035 and,
// after the move, 9.85 to 10.
AudioDoctorContent::TimeRange AudioDoctorContent::fitTimeWindow (float start, float end, float maxTime)
{
    if (end < start)
        std::swap (start, end);

    // The least span is 1.5% of the total time, or 0.04 s where that is longer, which is the case
    // below about 2.67 s. It grows equally on both sides of the centre.
    if (const auto minimumSpan = juce::jmax (0.015f * maxTime, 0.04f); end - start < minimumSpan)
    {
        const auto centre = (start + end) / 2.0f;
        start = centre - minimumSpan / 2.0f;
        end = centre + minimumSpan / 2.0f;
    }

    if (start < 0.0f)
    {
        // start is negative here, so this moves the end to the right and keeps the span. It must
        // run before start is set to zero.
        end -= start;
        start = 0.0f;
    }

    if (end > maxTime)
    {
        // The same move to the left, done while `end` still holds the excess.
        start -= end - maxTime;
        end = maxTime;
    }

    // Needed when the least span is longer than the whole time: with maxTime 0.02 the moves give
    // -0.02 to 0.02, and the limits turn that into the full 0 to 0.02.
    return { juce::jlimit (0.0f, maxTime, start), juce::jlimit (0.0f, maxTime, end) };
}

AudioDoctorContent::TimeRange AudioDoctorContent::getVisibleTimeRange (float maxTime) const
{
    constexpr float kEmptySpan = 0.001f;
    const TimeRange full { 0.0f, maxTime };
    auto start = timeRangeSeconds.start, end = timeRangeSeconds.end;

    // A stored range that is empty, reversed or shorter than 1 ms stands for no zoom and shows
    // everything.
    if (end <= start + kEmptySpan)
        return full;

    start = juce::jlimit (0.0f, maxTime, start);
    end = juce::jlimit (0.0f, maxTime, end);

    // Checked again because the limits can collapse a range: a stored 6 to 8 s with a maxTime of 5
    // becomes 5 to 5 and shows the full time.
    if (end <= start + kEmptySpan)
        return full;

    return fitTimeWindow (start, end, maxTime);
}

bool AudioDoctorContent::hasFigureBottomControls() const
{
    const auto view = viewCombo.getSelectedId();

    // These views have bottom controls even with no source loaded; the others need a source and
    // lose them in the time-indexed layer-fit mode.
    if (view == 4 || view == 5 || view == 7 || view == 8)
        return true;

    return hasAnySourceAsset() && ! isLayerFitTimeIndexedMode();
}

// Computes the area from the window's size and the layout constants instead of asking a component.
// A change to the toolbar rows or the bottom controls therefore has to be made in those constants
// too.
juce::Rectangle<float> AudioDoctorContent::getWheelZoomReferenceArea() const
{
    auto left = juce::jmax ((float) getHeight() - kWindowInset, 0.0f);
    float top = 0.0f;

    // Each row takes at most what is left, so in a very low window the later rows shrink to
    // nothing and the height stays at zero or above.
    for (const auto row : { kToolbarHeight, kToolbarGap, kControlRowHeight, kControlRowGap })
    {
        const auto taken = juce::jmin (left, row);
        top += taken;
        left -= taken;
    }

    auto figureHeight = juce::jmax (left - kFigurePlateSpare, 0.0f);

    if (hasFigureBottomControls())
        figureHeight -= juce::jmin (figureHeight, viewCombo.getSelectedId() == 8 ? kLayerFitBottomControlsHeight
                                                                                : kBottomControlsHeight);

    // In a window of 1400 x 900 with the ordinary bottom controls this gives x 62, y 122 + 58 =
    // 180, a width of 1400 - 28 - 96 = 1276 and a height of 872 - 122 - 88 - 48 = 614.
    return { kWheelAreaLeft, top + kWheelAreaTopInset,
             juce::jmax (juce::jmax ((float) getWidth() - kWindowInset, 0.0f) - kWheelAreaSpare, 0.0f), figureHeight };
}
