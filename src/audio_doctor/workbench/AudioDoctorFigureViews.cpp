// The six views the workbench draws itself: spectrum overlay, transient envelope, group
// delay, spectrogram A/B/C, reverb / space and dynamics response, each composed from the
// plot primitives inside the plot area the figure frame hands it.
#include "audio_doctor/workbench/AudioDoctorContent.h"

#include "audio_doctor/engine/AnalysisPipeline.h"
#include "audio_doctor/figures/AudioDoctorFigureRenderer.h"
#include "audio_doctor/figures/AxisTicks.h"
#include "audio_doctor/workbench/AudioDoctorPlotGeometry.h"

#include <algorithm>
#include <cmath>

namespace
{
using namespace orbantis::workbench_plot;
using orbantis::audio_doctor::AudioDoctorFigureRenderer;

constexpr int kMaxHarmonicMarkers = 14;
constexpr float kFundamentalNoteHz = 100.0f;
constexpr float kGroupDelayLegendWidth = 176.0f, kGroupDelayLegendLabelWidth = 104.0f;
constexpr float kMinimumTailHeight = 40.0f;
constexpr float kTailGap = 8.0f;
constexpr int kGroupDelayIntervals = 6;
constexpr juce::uint32 kLightZeroCyan = 0xff04a078;


// One spectrogram panel of views 4 and 5: display slot 1 shows its first image, slot 2 its
// second and slot 3 its third; a slot without an asset or that image adds none.
struct SpectrogramTrack
{
    const juce::Image& image;
    double sampleRate;
    float duration;
    juce::String label;
    size_t slot; // 0 blue, 1 yellow, 2 pink: which of the asset's images
};

// The strip of the time axis and colour key under a stack, drawn smaller than on a figure, and
// the least height a track keeps above it.
constexpr float kTimeAxisTextScale = 0.72f;
constexpr float kMinimumTrackHeightWithAxis = 40.0f;

std::vector<SpectrogramTrack> collectSpectrogramTracks (const AudioDoctorContent& content, const juce::String& labelSuffix)
{
    std::vector<SpectrogramTrack> tracks;

    for (int index = 0; index < 3; ++index)
    {
        const auto* asset = content.getDisplaySlotAsset (index);

        if (asset == nullptr)
            continue;

        const auto& image = index == 0 ? asset->spectrogramBlue : index == 1 ? asset->spectrogramYellow : asset->spectrogramPink;

        if (image.isValid())
            tracks.push_back ({ image, asset->sampleRate, (float) asset->analysisSummary.durationSeconds,
                                content.getDisplaySlotLabel (index) + labelSuffix, (size_t) index });
    }

    return tracks;
}

// The panels stacked from the top of the area, gap apart, on one time scale, above the scale's
// axis in seconds and the key of the first panel's colours (as the exported figure has them),
// where the panels keep room enough.
void drawSpectrogramTracks (AudioDoctorContent& content, juce::Graphics& g, juce::Rectangle<float> area, float gap,
                            const std::vector<SpectrogramTrack>& tracks)
{
    if (tracks.empty())
        return;

    auto maxDuration = 0.001f;

    for (const auto& track : tracks)
        maxDuration = juce::jmax (maxDuration, track.duration);

    const auto count = (float) tracks.size();
    const auto trackGap = tracks.size() > 1 ? gap : 0.0f;
    const auto axisHeight = AudioDoctorFigureRenderer::getSpectrogramTimeAxisHeight (kTimeAxisTextScale);

    if ((area.getHeight() - axisHeight - trackGap * (count - 1.0f)) / count >= kMinimumTrackHeightWithAxis - 0.01f)
    {
        const auto light = AudioDoctorContent::figureLightThemeFlag();
        const auto& first = tracks.front();
        const auto keyColour = AudioDoctorContent::getSourceColour (first.label.contains ("WET B")   ? AudioDoctorContent::SourceColour::pink
                                                                    : first.label.contains ("WET A") ? AudioDoctorContent::SourceColour::yellow
                                                                                                     : AudioDoctorContent::SourceColour::blue,
                                                                    light);
        AudioDoctorFigureRenderer::drawSpectrogramTimeAxisAndKey (g, area.removeFromBottom (axisHeight).withTrimmedTop (3.0f), maxDuration,
                                                                  first.slot, keyColour, ! light, kTimeAxisTextScale);
    }

    const auto panelHeight = (area.getHeight() - trackGap * (count - 1.0f)) / count;

    for (const auto& track : tracks)
    {
        const auto panel = area.removeFromTop (juce::jmin (area.getHeight(), panelHeight));
        area.removeFromTop (juce::jmin (area.getHeight(), trackGap));
        content.drawSpectrogramPanel (g, panel, track.image, track.sampleRate, track.duration, maxDuration, track.label);
    }
}

// A framed time plot of one curve of each shown source: time grid over the visible window of
// the extent, the curves in the sources' colours and the legend.
void drawTimeCurves (AudioDoctorContent& content, juce::Graphics& g, juce::Rectangle<float> area,
                     const juce::String& yTitle, orbantis::audio_doctor::AssetCurve curve, float maxTime)
{
    content.drawPlotFrame (g, area, juce::String::fromUTF8 ("时间 (s)"), yTitle);
    const auto range = content.getVisibleTimeRange (juce::jmax (maxTime, 0.001f));
    content.drawTimeDbGrid (g, area, range.start, range.end);

    for (int index = 0; index < 3; ++index)
        if (const auto* asset = content.getDisplaySlotAsset (index))
            content.drawTimeDbPath (g, area, asset->*curve, range, content.getDisplaySlotColour (index));

    content.drawLegend (g, area);
}
} // namespace

void AudioDoctorContent::drawSpectrumView (juce::Graphics& g, juce::Rectangle<float> plot)
{
    const auto light = figureLightThemeFlag();
    const auto lo = frequencyRangeHz.min, hi = frequencyRangeHz.max;

    drawPlotFrame (g, plot, juce::String::fromUTF8 ("频率 (Hz)"), juce::String::fromUTF8 ("幅度 (dB, 0 dBFS sine at 100 Hz \xe2\x89\x88 +48)"));
    drawSpectrumGrid (g, plot);

    for (int index = 0; index < 3; ++index)
        if (const auto* asset = getDisplaySlotAsset (index))
            drawSpectrumPath (g, plot, asset->spectrum, getDisplaySlotColour (index));

    // Harmonic markers from the first of display slots 2, 3 and 1 with a clear harmonic series;
    // a label that would cover another is left out.
    std::vector<orbantis::audio_doctor::SpectrumPeak> markers;
    std::vector<juce::Rectangle<float>> labelBoxes;

    for (const auto index : { 1, 2, 0 })
    {
        if (const auto* asset = getDisplaySlotAsset (index))
            markers = orbantis::audio_doctor::clearHarmonicPeaks (*asset);

        if (! markers.empty())
            break;
    }

    const auto markerFont = getFigureFont (9.0f, true);
    g.setFont (markerFont);
    int drawn = 0;

    for (const auto& peak : markers)
    {
        if (peak.expectedHz < lo || peak.expectedHz > hi)
            continue;

        const auto x = frequencyX (plot, peak.expectedHz, lo, hi);
        g.setColour (themed (light, 0x3320242c, 0x29f3eee4));
        fillVerticalLine (g, plot, x);

        const auto text = "H" + juce::String (peak.harmonicNumber);
        const auto width = std::ceil (markerFont.getStringWidthFloat (text)) + 4.0f;
        const auto box = integerBox (x - width / 2.0f, plot.getY() + 5.0f, width, 18.0f);

        if (plot.contains (box)
            && std::none_of (labelBoxes.begin(), labelBoxes.end(), [&box] (const auto& placed) { return placed.intersects (box); }))
        {
            labelBoxes.push_back (box);
            g.setColour (themed (light, 0xff20242c, 0xadf3eee4));
            g.drawText (text, box, juce::Justification::centred, false);
        }

        if (++drawn >= kMaxHarmonicMarkers)
            break;
    }

    for (int index = 0; index < 3; ++index)
        drawHarmonicPeakOverlay (g, plot, getDisplaySlotAsset (index), index, labelBoxes);

    // A 100 Hz test tone without a harmonic table gets its theoretical harmonics marked.
    if (const auto* first = getDisplaySlotAsset (0);
        first != nullptr && first->harmonicPeaks.empty() && first->name.contains ("100 Hz"))
    {
        g.setFont (getFigureFont (kTickTextHeight, false));
        const auto labelTop = (float) (int) (plot.getY() + 6.0f);

        for (int n = 1; n <= 12; ++n)
        {
            const auto hz = kFundamentalNoteHz * (float) n;

            if (hz < lo || hz > hi)
                continue;

            const auto x = frequencyX (plot, hz, lo, hi);
            g.setColour (n == 1 ? themed (light, 0x7320242c, 0x73f3eee4) : themed (light, 0x4020242c, 0x40f3eee4));
            fillVerticalLine (g, plot, x);
            g.setColour (themed (light, 0xff20242c, 0xebf3eee4));
            g.drawText (n == 1 ? juce::String ("f0") : juce::String (n) + "f",
                        juce::Rectangle<float> ((float) (int) (x - 18.0f), labelTop, 36.0f, 18.0f),
                        juce::Justification::centred, true);
        }
    }

    drawLegend (g, plot);
}

void AudioDoctorContent::drawEnvelopeView (juce::Graphics& g, juce::Rectangle<float> plot)
{
    drawTimeCurves (*this, g, plot, juce::String::fromUTF8 ("峰值包络 (dB)"), &Asset::envelope, getMaxEnvelopeTime());
}

void AudioDoctorContent::drawGroupDelayView (juce::Graphics& g, juce::Rectangle<float> plot)
{
    using LookAndFeel = orbantis::OrbantisLookAndFeel;
    const auto light = figureLightThemeFlag();

    drawPlotFrame (g, plot, juce::String::fromUTF8 ("频率 (Hz)"), "Group delay (ms)");
    drawSpectrumGrid (g, plot, false);

    // The millisecond scale is the curves' own: an EQ's fraction of a millisecond fills the plot
    // as a plug-in's tens of milliseconds do.
    const auto scale = getGroupDelayScale();
    const auto msY = [&plot, scale] (double ms)
    { return plot.getBottom() - plot.getHeight() * (float) ((ms - scale.getStart()) / scale.getLength()); };
    const auto ticks = orbantis::audio_doctor::AxisTicks::within (scale.getStart(), scale.getEnd(), kGroupDelayIntervals);

    for (const auto ms : ticks.values)
    {
        const auto y = msY (ms);
        const auto zero = std::abs (ms) < 0.5 * ticks.step;

        g.setColour (zero ? LookAndFeel::accentCyan.withAlpha ((juce::uint8) 0x73) : themed (light, 0x261e2530, 0x1ff3efe7));
        fillHorizontalLine (g, plot, y);

        // The zero in cyan: on the light theme a deeper one, still cyan, that reads on white.
        const auto zeroColour = light ? juce::Colour (kLightZeroCyan) : LookAndFeel::accentCyan.withAlpha ((juce::uint8) 0xe6);
        g.setFont (getFigureFont (kTickTextHeight, zero));
        g.setColour (zero ? readableOnSurface (zeroColour, light) : tickTextColour (light));
        g.drawText (ticks.format (ms), integerBox (plot.getX() - 46.0f, y - 9.0f, 38.0f, 18.0f),
                    juce::Justification::centredRight, false);
    }

    struct WetCurve
    {
        SourceSlot slot;
        SourceColour colour;
    };

    const WetCurve wets[] = { { wetA, SourceColour::yellow }, { wetB, SourceColour::pink }, { wetC, SourceColour::green } };
    bool anyCurve = false, anyUnmeasurable = false;

    for (const auto& wet : wets)
    {
        if (const auto& asset = sourceAssets[wet.slot]; asset != nullptr)
        {
            anyCurve = anyCurve || ! asset->groupDelay.empty();
            anyUnmeasurable = anyUnmeasurable || asset->groupDelayUnmeasurable;
        }
    }

    // A rendered wet whose source cannot carry a group delay (a single tone) has no points.
    if (! anyCurve)
    {
        drawPlotHint (g, plot, anyUnmeasurable ? "Group delay not measurable with this source."
                                               : "Load matching Dry/Wet or render a plugin to show group delay.");
        return;
    }

    const auto reference = getSourceColour (SourceColour::blue, light);
    const auto zeroY = msY (juce::jlimit (scale.getStart(), scale.getEnd(), 0.0f));

    g.setColour (reference.withAlpha ((juce::uint8) 0x94));
    fillHorizontalLine (g, plot, zeroY);

    g.setColour (reference.withAlpha ((juce::uint8) 0xd1));
    g.drawLine (plot.getX(), zeroY, plot.getRight(), zeroY, 1.8f);
    g.setFont (getFigureFont (9.0f, true));
    g.setColour (readableAccent (reference, light, 0xd1));
    g.drawText ("Dry reference 0 ms", integerBox (plot.getX() + 8.0f, zeroY - 20.0f, 150.0f, 18.0f),
                juce::Justification::centredLeft, true);

    std::vector<std::pair<juce::String, juce::Colour>> legend;

    if (sourceAssets[dryA] != nullptr)
        legend.emplace_back ("DRY reference", reference);

    for (const auto& wet : wets)
    {
        if (const auto& asset = sourceAssets[wet.slot]; asset != nullptr && ! asset->groupDelay.empty())
        {
            const auto colour = getSourceColour (wet.colour, light);
            drawGroupDelayPath (g, plot, asset->groupDelay, scale, colour);
            legend.emplace_back (sourceSlotLabel (wet.slot), colour);
        }
    }

    drawLegendRows (g, plot, kGroupDelayLegendWidth, kGroupDelayLegendLabelWidth, legend);
}

void AudioDoctorContent::drawWaterfallAB (juce::Graphics& g, juce::Rectangle<float> plot)
{
    if (const auto* first = getDisplaySlotAsset (0); first == nullptr || ! first->spectrogramBlue.isValid())
    {
        drawPlotHint (g, plot, "No spectrogram data.");
        return;
    }

    drawSpectrogramTracks (*this, g, plot, 12.0f, collectSpectrogramTracks (*this, {}));
}

AudioDoctorContent::ReverbSpaceLayout AudioDoctorContent::getReverbSpaceLayout (juce::Rectangle<float> plot, size_t trackCount)
{
    const auto share = trackCount == 1 ? 0.48f : trackCount == 3 ? 0.40f : 0.44f;
    auto decayHeight = share * plot.getHeight();

    // The tails start below the decay plot's time labels and axis title.
    constexpr float kDecayAxisTextHeight = 34.0f;

    // Where the tails would not keep their least height above the time axis and colour key, the
    // decay plot gives them what they lack, down to four fifths of its share; the tails below
    // the decay plot then carry the same axis and key as on the exported figure.
    if (trackCount > 0)
    {
        const auto count = (float) trackCount;
        const auto tailsWithAxis = count * kMinimumTrackHeightWithAxis + (count - 1.0f) * kTailGap
                                   + AudioDoctorFigureRenderer::getSpectrogramTimeAxisHeight (kTimeAxisTextScale);
        const auto roomy = std::floor (plot.getHeight() - kDecayAxisTextHeight - tailsWithAxis);
        decayHeight = juce::jmin (decayHeight, juce::jmax (roomy, 0.8f * share * plot.getHeight()));
    }

    ReverbSpaceLayout layout;
    layout.decay = plot.withHeight (decayHeight);
    const auto rest = plot.getHeight() - decayHeight;
    const auto gap = juce::jmin (rest, kDecayAxisTextHeight);
    layout.tails = { plot.getX(), layout.decay.getBottom() + gap, plot.getWidth(), rest - gap };
    return layout;
}

void AudioDoctorContent::drawReverbSpacePlot (juce::Graphics& g, juce::Rectangle<float> plot)
{
    const auto* first = getDisplaySlotAsset (0);

    if (first == nullptr || first->energyDecay.empty())
    {
        drawPlotHint (g, plot, "No reverb or decay data.");
        return;
    }

    const auto tracks = collectSpectrogramTracks (*this, " tail");
    const auto layout = getReverbSpaceLayout (plot, tracks.size());

    drawTimeCurves (*this, g, layout.decay, "EDC / decay (dB)", &Asset::energyDecay, getMaxDecayTime());

    if (layout.tails.getHeight() >= kMinimumTailHeight)
        drawSpectrogramTracks (*this, g, layout.tails, kTailGap, tracks);
}

void AudioDoctorContent::drawDynamicsView (juce::Graphics& g, juce::Rectangle<float> plot)
{
    if (const auto* first = getDisplaySlotAsset (0); first == nullptr || first->dynamicsRms.empty())
    {
        drawPlotHint (g, plot, "No dynamics data.");
        return;
    }

    drawTimeCurves (*this, g, plot, "RMS response (dB)", &Asset::dynamicsRms, getMaxEnvelopeTime());
}
