// The harmonic overlay of the spectrum plots: the harmonic series of a reference source as
// labelled lines, and the near-harmonic peaks of every source as ringed markers. Only a clear
// harmonic series is marked (none on noise or speech), and a label that would cover another is
// left out.
#include "audio_doctor/figures/AudioDoctorFigureRenderer.h"

#include "audio_doctor/engine/AnalysisPipeline.h"

#include "audio_doctor/figures/FigurePalette.h"
#include "audio_doctor/figures/FigureText.h"

#include <cmath>

namespace orbantis::audio_doctor
{
namespace
{
// Draws two layers over a spectrum plot: a grid of expected harmonic frequencies taken from one
// reference source, then ringed markers at the measured peaks of each source. Both layers get
// their rows from clearHarmonicPeaks, so a source with no rows adds nothing. They share one list
// of label boxes, and since the grid goes first, its labels take precedence over the peak labels.
// Lines and markers are drawn whether or not their label finds room.
constexpr float kMinHz = 20.0f;
constexpr float kMaxHz = 20000.0f;
constexpr int kMaxHarmonicGridMarkers = 14;
constexpr int kLabelledPeaksPerSource = 6;

bool inAudibleRange (float hz) { return hz >= kMinHz && hz <= kMaxHz; }

// Marker colours by source: dry and wet C share one.
juce::Colour peakMarkerColour (size_t source, FigurePaletteVariant variant)
{
    static constexpr std::array<std::array<juce::uint32, 3>, 3> kColours { {
        { 0xffffd166, 0xffb45309, 0xffb91c1c },   // dry, wet C
        { 0xff6ee7ff, 0xff047c9d, 0xff4f46e5 },   // wet A
        { 0xff9dff6a, 0xff2f7d32, 0xff008a5b },   // wet B
    } };
    // Any source other than 1 and 2 falls back to the first row, and any variant other than the
    // two light ones to the first column, so the table is not read out of bounds.
    const size_t row = source == 1 ? 1 : (source == 2 ? 2 : 0);
    const size_t column = variant == FigurePaletteVariant::light ? 1 : (variant == FigurePaletteVariant::academicLight ? 2 : 0);
    return juce::Colour (kColours[row][column]);
}

void fillCircle (juce::Graphics& g, float centreX, float centreY, float diameter)
{
    g.fillEllipse (centreX - diameter / 2.0f, centreY - diameter / 2.0f, diameter, diameter);
}
} // namespace

void AudioDoctorFigureRenderer::drawHarmonicPeakOverlay (juce::Graphics& g, juce::Rectangle<float> plotArea,
                                                         const FigureData& data, bool dark, float minDb, float maxDb)
{
    const auto palette = FigurePalette::forFigure (dark);
    const auto x = plotArea.getX(), y = plotArea.getY(), w = plotArea.getWidth(), h = plotArea.getHeight();
    // Frequencies beyond the axis are held at the plot's edge.
    const auto xOf = [&] (float hz) { return x + w * juce::jlimit (0.0f, 1.0f, frequencyAxisFraction (hz)); };

    // The harmonic grid of the first of wet A, dry and wet B with a harmonic table.
    const Asset* reference = nullptr;

    std::vector<SpectrumPeak> referenceRows;

    // The order is the priority: dry supplies the grid only if wet A is missing or has no rows.
    // The search stops at the first table found, so referenceRows is still empty whenever a
    // missing candidate is passed over.
    for (const auto* candidate : { data.wetA, data.dry, data.wetB })
    {
        if (candidate != nullptr)
            referenceRows = clearHarmonicPeaks (*candidate);

        if (! referenceRows.empty())
        {
            reference = candidate;
            break;
        }
    }

    // Label boxes drawn so far; a label that would cover one of them is left out.
    std::vector<juce::Rectangle<float>> labelBoxes;
    // Accepts a box only if it lies wholly inside the plot and touches no accepted one, and
    // records it in the same step. Callers draw the text only on true. A rejected box is not
    // recorded and so blocks nothing later.
    const auto placeLabel = [&labelBoxes, &plotArea] (juce::Rectangle<float> box)
    {
        if (! plotArea.contains (box))
            return false;

        for (const auto& placed : labelBoxes)
            if (placed.intersects (box))
                return false;

        labelBoxes.push_back (box);
        return true;
    };

    if (reference != nullptr)
    {
        int markers = 0;
        const auto gridFont = makeFigureFont (15.0f, true);

        for (const auto& row : referenceRows)
        {
            // The limit counts grid lines, not labels, and rows skipped below do not use it up.
            if (markers >= kMaxHarmonicGridMarkers)
                break;

            if (! row.nearHarmonic || ! inAudibleRange (row.expectedHz))
                continue;

            // The grid stands at the expected frequency while the markers further down use the
            // measured one, so the distance between line and marker shows how far a partial is
            // off.
            const auto xf = xOf (row.expectedHz);

            if (h > 0.0f)
            {
                g.setColour (juce::Colour (dark ? 0x29eaf0f8 : 0x33293241));
                g.fillRect (juce::Rectangle<float> (std::floor (xf), y, 1.0f, h));
            }

            const auto text = "H" + juce::String (row.harmonicNumber);
            const auto textWidth = std::ceil (gridFont.getStringWidthFloat (text)) + 4.0f;
            // Centred on the line, 4 units below the plot's top. Near the side edges the box can
            // stick out: with the plot starting at x = 100, a 24 wide label for a line at 105
            // would start at 93 and is left out.
            const juce::Rectangle<float> box (std::floor (xf - textWidth / 2.0f), std::floor (y + 4.0f), textWidth, 20.0f);

            if (placeLabel (box))
                drawFigureText (g, text, box, 15.0f, true, juce::Colour (dark ? 0x9eeaf0f8 : 0x9e293241),
                                juce::Justification::centred);
            ++markers;
        }
    }

    const auto range = maxDb - minDb;

    forEachSource (data, [&] (size_t slot, const Asset& asset, const juce::String&)
    {
        const auto colour = peakMarkerColour (slot, palette.variant);
        int drawn = 0;

        for (const auto& row : clearHarmonicPeaks (asset))
        {
            // Peaks outside 20 Hz to 20 kHz get no marker; the clamp in xOf would otherwise pile
            // them up on the plot's edge.
            if (! inAudibleRange (row.frequencyHz))
                continue;

            const auto xf = xOf (row.frequencyHz);
            // The level is clamped to the axis and measured up from the bottom: on a -100 to 0 dB
            // axis 400 units high, -25 dB sits 300 units up. An empty axis range puts the marker
            // on the bottom edge instead of dividing by zero.
            const auto yv = range > 0.0f ? (y + h) - h * (juce::jlimit (minDb, maxDb, row.dB) - minDb) / range : y + h;

            // Largest and faintest circle first, so that each smaller one stays visible on top.
            // The cast selects the 0 to 255 overload of withAlpha rather than the one taking a
            // fraction.
            g.setColour (colour.withAlpha (static_cast<juce::uint8> (dark ? 0x26 : 0x1c)));
            fillCircle (g, xf, yv, 25.0f);
            g.setColour (colour.withAlpha (static_cast<juce::uint8> (dark ? 0x57 : 0x40)));
            fillCircle (g, xf, yv, 15.0f);
            g.setColour (colour);
            fillCircle (g, xf, yv, 8.0f);
            g.setColour (juce::Colour (dark ? 0xdbffffff : 0xdbfffbf0));
            fillCircle (g, xf, yv, 3.0f);

            if (drawn < kLabelledPeaksPerSource)
            {
                const auto text = "H" + juce::String (row.harmonicNumber) + " " + formatFrequencyTick (row.frequencyHz);
                const auto boxWidth = juce::jmax (72.0f, std::ceil (makeFigureFont (15.0f, true).getStringWidthFloat (text)) + 10.0f);
                // Each source has its own label height, 28, 49 or 70 units above the peak for
                // slots 0 to 2, so the 20 high boxes of peaks at one level miss each other by one
                // unit. The upper limit of y + 26 keeps them below the grid labels, which end at y
                // + 24.
                const auto boxY = juce::jmax (y + 26.0f, yv - 28.0f - 21.0f * static_cast<float> (slot));
                auto box = juce::Rectangle<float> (xf + 8.0f, boxY, boxWidth, 20.0f);

                // No room on the right, so the label moves to the left of the marker.
                if (box.getRight() > plotArea.getRight())
                    box.setX (xf - 8.0f - boxWidth);

                if (placeLabel (box))
                {
                    const auto boxColour = palette.variant == FigurePaletteVariant::dark        ? 0xbd0a0d13
                                           : palette.variant == FigurePaletteVariant::darkBoost ? 0xbd101720
                                                                                                : 0xd1ffffff;
                    g.setColour (juce::Colour (static_cast<juce::uint32> (boxColour)));
                    g.fillRoundedRectangle (box, 5.0f);
                    drawFigureText (g, text, box.reduced (4.0f, 0.0f).withX (std::floor (box.getX() + 4.0f)), 15.0f,
                                    true, colour);
                    // Counts placed labels only, so a peak whose label was refused leaves its turn
                    // to a later one.
                    ++drawn;
                }
            }
        }
    });
}
} // namespace orbantis::audio_doctor
