/*
 * Turns analysis results, asset identity and edit data into the JSON values that go into
 * manifests, and computes a few small derived figures such as display windows and attenuation
 * statistics. Two of the writers add properties to an object the caller already owns; the others
 * build and return a fresh value. Properties are set in a deliberate sequence, since a JUCE object
 * writes them out in the order they were added. Attenuation statistics are computed first and then
 * handed to their own writer. Nothing is kept between calls, so the output depends on the
 * arguments and, for source files, on what is on disk.
 */
#include "audio_doctor/engine/MetricJson.h"

#include "audio_doctor/engine/CriticalBands.h"
#include "audio_doctor/engine/SingleLineJson.h"
#include "audio_doctor/engine/SourceIdentity.h"

#include <cmath>

namespace orbantis::audio_doctor
{
namespace
{
// Stands in wherever a sample rate of 0 or less arrives: for the hop length in the spatial window
// and for the band grid in the manifest.
constexpr double kDefaultManifestSampleRate = 48000.0;
constexpr double kStemRateToleranceHz = 0.5;
// The window is 8.5 % of the duration within the two limits below, so the lower limit holds up to
// about 0.94 s of audio and the upper one from about 4.94 s.
constexpr float kWindowDurationFraction = 0.085f;
constexpr float kMinimumWindowSeconds = 0.08f, kMaximumWindowSeconds = 0.42f;
constexpr float kMinimumWindowSpanSeconds = 0.001f;
constexpr double kAnalysisHopSamples = 1024.0;
constexpr float kCrystalWindowIntegrationFactor = 1.6f;
constexpr float kMinimumCrystalWindowSeconds = 0.08f;

inline const char* const kAutoBounceNoteText = "Auto Bounce note: selected stems have different sample rates; analysis "
                                               "resamples to the first valid stem sample rate before summing.";
constexpr int kDodecahedronFaceCount = 12;

// Descriptive text only: the bands come from makeCriticalBandRanges, so a change to its band
// mathematics has to be repeated in these strings by hand.
inline const char* const kBark24Formula =
    "z = 13 atan(0.00076 f_Hz) + 3.5 atan((f_Hz / 7500)^2); 24 equal z-interval bands over the analysed Nyquist-limited range";
inline const char* const kErbLikeFormula = "ERB-rate-like proxy, not Bark; 21.4 log10(1 + 0.00437 f_Hz)";
} // namespace

// Adds to the caller's entry and replaces properties of the same name. Generated assets and file
// assets get the same keys, except that generatedSignalSpec is present for generated ones alone.
void writeSourceIdentityProperties (juce::DynamicObject& entry, const Asset& asset)
{
    // A path without a slash is kept whole as the file name; one ending in a slash gives an empty
    // name, for which the asset's name is used further down.
    const auto fileName = asset.sourcePath.fromLastOccurrenceOf ("/", false, false);
    const auto file = juce::File::getCurrentWorkingDirectory().getChildFile (asset.sourcePath);
    // A relative path is resolved against the current working directory. The size is 0 for a
    // generated asset, an empty path or a file that does not exist, so 0 does not by itself mean
    // an empty file.
    const auto sourceBytes = ! asset.isGenerated && asset.sourcePath.isNotEmpty() && file.existsAsFile()
                                 ? file.getSize()
                                 : juce::int64 { 0 };

    entry.setProperty ("name", asset.name);
    entry.setProperty ("sourcePath", asset.sourcePath);
    entry.setProperty ("sourceFileName", asset.isGenerated || fileName.isEmpty() ? asset.name : fileName);
    entry.setProperty ("sourceType", asset.isGenerated ? "generated" : "file");
    entry.setProperty ("sourceHash", getAssetSourceHash (asset));
    // Names what was hashed, so it has to follow the same isGenerated choice as
    // getAssetSourceHash; changing the hash input there calls for a new label here.
    entry.setProperty ("hashInputVersion", asset.isGenerated ? "generatedSignalSpec.v1.normalizedJson.fnv1a64"
                                                             : "sourceFileBytes.fnv1a64");
    entry.setProperty ("sourceBytes", sourceBytes);

    if (asset.isGenerated)
        entry.setProperty ("generatedSignalSpec", writeGeneratedSignalSpecJson (asset.generatedSignalSpec));
}

juce::String getAssetSourceHash (const Asset& asset)
{
    return asset.isGenerated ? hashGeneratedSignalSpec (asset.generatedSignalSpec) : hashSourceFnv1a64 (asset.sourcePath);
}

// Levels, channels and duration come from the asset's analysis summary, while sampleRate is the
// asset's own rate.
void writeLevelAndSelectionProperties (juce::DynamicObject& entry, const Asset& asset)
{
    const auto& metrics = asset.analysisSummary;
    const auto& edit = asset.editMetadata;

    // Without an edit the selection is the whole analysed duration.
    const auto start = edit.valid ? edit.trimStartSeconds : 0.0;
    // The trim end counts only when it lies after the trim start. In a 10 s asset a valid edit of
    // 2 to 5 gives 2 to 5, while one of 2 to 0 gives 2 to 10: the start is kept and the end falls
    // back to the duration.
    const auto end = edit.valid && edit.trimEndSeconds > edit.trimStartSeconds ? edit.trimEndSeconds : metrics.durationSeconds;

    entry.setProperty ("sampleRate", asset.sampleRate);
    entry.setProperty ("channels", metrics.channels);
    entry.setProperty ("durationSeconds", metrics.durationSeconds);
    entry.setProperty ("selection", JsonObjectBuilder()
                                        .real ("startSeconds", start)
                                        .real ("endSeconds", end)
                                        .real ("analysisDurationSeconds", metrics.durationSeconds)
                                        .boolean ("sourceDurationKnown", edit.valid || metrics.durationSeconds > 0.0)
                                        .toVar());
    // The same numbers as in the nested selection object, repeated flat; both copies must be
    // changed together.
    entry.setProperty ("selectionStartSeconds", start);
    entry.setProperty ("selectionEndSeconds", end);
    entry.setProperty ("analysisDurationSeconds", metrics.durationSeconds);
    entry.setProperty ("peakDb", (double) metrics.peakDb);
    entry.setProperty ("rmsDb", (double) metrics.rmsDb);
    entry.setProperty ("crestDb", (double) metrics.crestDb);
}

// The values are the same for either layout; onsetPlace moves only the position of onsetSeconds
// among the keys, which is why it is tested twice.
juce::var writeDynamicsJson (const DynamicsMetrics& dynamics, DynamicsOnsetPlace onsetPlace)
{
    JsonObjectBuilder block;
    block.boolean ("valid", dynamics.valid);

    if (onsetPlace == DynamicsOnsetPlace::afterValid)
        block.real ("onsetSeconds", dynamics.onsetSeconds);

    block.real ("rmsRangeDb", dynamics.rmsRangeDb)
        .real ("rmsP10Db", dynamics.rmsP10Db)
        .real ("rmsP50Db", dynamics.rmsP50Db)
        .real ("rmsP90Db", dynamics.rmsP90Db)
        .real ("transientToSustainDb", dynamics.transientToSustainDb);

    if (onsetPlace == DynamicsOnsetPlace::afterTransientToSustain)
        block.real ("onsetSeconds", dynamics.onsetSeconds);

    block.real ("transientWindowStartSeconds", dynamics.transientWindowStartSeconds)
        .real ("transientWindowEndSeconds", dynamics.transientWindowEndSeconds)
        .real ("sustainWindowStartSeconds", dynamics.sustainWindowStartSeconds)
        .real ("sustainWindowEndSeconds", dynamics.sustainWindowEndSeconds)
        .real ("actualTransientWindowStartSeconds", dynamics.actualTransientWindowStartSeconds)
        .real ("actualTransientWindowEndSeconds", dynamics.actualTransientWindowEndSeconds)
        .real ("actualSustainWindowStartSeconds", dynamics.actualSustainWindowStartSeconds)
        .real ("actualSustainWindowEndSeconds", dynamics.actualSustainWindowEndSeconds);

    // An optional key: readers must accept its absence as meaning no warning.
    if (dynamics.warning.isNotEmpty())
        block.text ("warning", dynamics.warning);

    return block.toVar();
}

// An edit that is not valid is written as the valid flag alone, so its leftover trim and fade
// values never reach the output.
juce::var writeEditMetadataJson (const EditMetadata& edit)
{
    JsonObjectBuilder block;
    block.boolean ("valid", edit.valid);

    if (edit.valid)
        block.text ("channelName", edit.channelName)
            .text ("originalSourcePath", edit.originalSourcePath)
            .text ("derivedSourcePath", edit.derivedSourcePath)
            .real ("trimStartSeconds", edit.trimStartSeconds)
            .real ("trimEndSeconds", edit.trimEndSeconds)
            .real ("fadeInMs", edit.fadeInMs)
            .real ("fadeOutMs", edit.fadeOutMs)
            .boolean ("snapToZeroCrossing", edit.snapToZeroCrossing)
            .text ("createdAt", edit.createdAt);

    return block.toVar();
}

// Centres a window on the position and cuts it at the ends of the audio without shifting it, so it
// is narrower there. For 2 s at 48 kHz the width is 0.17 s: position 1.0 gives 0.915 to 1.085,
// position 0 gives 0 to 0.085.
SpatialTimeWindow computeSpatialTimeWindow (float positionSeconds, float durationSeconds, double analysisSampleRate)
{
    const auto width = juce::jlimit (kMinimumWindowSeconds, kMaximumWindowSeconds, kWindowDurationFraction * durationSeconds);
    auto start = positionSeconds - width / 2.0f;
    start = start < 0.0f ? 0.0f : juce::jmin (start, durationSeconds);
    auto end = positionSeconds + width / 2.0f;
    // The minimum span applies when the position lies so far before zero that the window would end
    // before it starts; otherwise the end is held to the duration.
    end = end < start + kMinimumWindowSpanSeconds ? start + kMinimumWindowSpanSeconds : juce::jmin (end, durationSeconds);
    // The third value returned extends the end by one 1024-sample hop, about 0.021 s at 48 kHz,
    // again no further than the duration. In the 2 s example 1.085 becomes about 1.106.
    const auto hop = (float) (kAnalysisHopSamples / (analysisSampleRate > 0.0 ? analysisSampleRate : kDefaultManifestSampleRate));
    return { start, end, juce::jmin (end + hop, durationSeconds) };
}

// Scales the integration time as given in the settings: 100 ms gives 0.16 s, and 50 ms or less
// gives the 0.08 s floor.
float getCrystalWindowSeconds (const MaskingFusionSettings& settings)
{
    return juce::jmax (settings.integrationTimeMs * 0.001f * kCrystalWindowIntegrationFactor, kMinimumCrystalWindowSeconds);
}

// Returns an empty string when the usable stems agree on the rate. Rates of 48000 and 44100 give
// the note; 44100 and 44100.3 are within the tolerance and do not.
juce::String makeAutoBounceNote (const std::array<const Asset*, 3>& stems)
{
    double referenceRate = 0.0;

    for (const auto* asset : stems)
    {
        if (asset == nullptr || asset->buffer.getNumSamples() < 1)
            continue;

        // The first non-empty stem with a positive rate becomes the reference, and later stems are
        // compared with it alone.
        if (! (referenceRate > 0.0))
            referenceRate = asset->sampleRate;
        else if (std::abs (asset->sampleRate - referenceRate) > kStemRateToleranceHz)
            return kAutoBounceNoteText;
    }

    return {};
}

// Fixed labels with no input: they describe how the overlay is drawn and do not follow any
// setting.
juce::var writeLayerFitOverlayJson()
{
    return JsonObjectBuilder()
        .text ("selectedStemDisplay", "same_coordinate_overlay")
        .text ("timeFrequencyTerrain", "shared_2_5d_time_frequency_energy_renderer")
        .text ("spatialImage", "same_lcr_frequency_space_overlay")
        .text ("criticalBandRiskOverlay", "contour_ribbons_no_point_markers")
        .text ("bandSoloGhostMode", "LayerFitBandSoloGhostMode")
        .toVar();
}

juce::var writeAnalysisSummaryJson (const Metrics& metrics)
{
    return JsonObjectBuilder()
        .real ("sampleRate", metrics.sampleRate)
        .integer ("channels", metrics.channels)
        .real ("durationSeconds", metrics.durationSeconds)
        .real ("peakDb", metrics.peakDb)
        .real ("rmsDb", metrics.rmsDb)
        .real ("crestDb", metrics.crestDb)
        .toVar();
}

// Keeps the order of the peaks; no peaks give an empty array, not a null value.
juce::var writeSpectrumPeaksJson (const std::vector<SpectrumPeak>& peaks)
{
    juce::Array<juce::var> array;

    for (const auto& peak : peaks)
        array.add (JsonObjectBuilder()
                       .real ("frequencyHz", peak.frequencyHz)
                       .real ("dB", peak.dB)
                       .integer ("harmonicNumber", peak.harmonicNumber)
                       .real ("expectedHz", peak.expectedHz)
                       .real ("deltaCents", peak.deltaCents)
                       .boolean ("nearHarmonic", peak.nearHarmonic)
                       .toVar());

    return array;
}

juce::var writeStageMarkersJson (const std::vector<StageMarker>& markers)
{
    juce::Array<juce::var> array;

    for (const auto& marker : markers)
        array.add (JsonObjectBuilder().text ("label", marker.label).real ("startSec", marker.startSec).real ("endSec", marker.endSec).toVar());

    return array;
}

// The window, scale, mapping and definition texts are literals, not read from the metrics, so they
// must be kept in step with the analysis that fills the numbers.
juce::var writeSpatialHeatmapMetricsJson (const SpatialHeatmapMetrics& metrics)
{
    return JsonObjectBuilder()
        .boolean ("valid", metrics.valid)
        .real ("durationSeconds", metrics.durationSeconds)
        .real ("tailStartSeconds", metrics.tailStartSeconds)
        .real ("tailEndSeconds", metrics.tailEndSeconds)
        .integer ("timeBins", metrics.timeBins)
        .integer ("frequencyBins", metrics.frequencyBins)
        .integer ("fftSize", metrics.fftSize)
        .integer ("hopSize", metrics.hopSize)
        .text ("window", "hann")
        .text ("frequencyScale", "linear FFT bin")
        .text ("displayTimeWindowDefinition", "cell timeStartSeconds/timeEndSeconds use hop-sized display bins")
        .text ("analysisWindowDefinition",
               "cell analysisWindowStartSeconds/analysisWindowEndSeconds use the full FFT window that produced the display bin")
        .real ("minFrequencyHz", metrics.minFrequencyHz)
        .real ("maxFrequencyHz", metrics.maxFrequencyHz)
        .real ("floorDb", metrics.floorDb)
        .real ("ceilingDb", metrics.ceilingDb)
        .text ("widthMapping",
               "widthIndex combines Side/Mid ratio, local L/R correlation, and L/R balance; "
               "0=narrow/correlated, 1=wide/decorrelated or strongly split")
        .real ("stereoCorrelationMean", metrics.stereoCorrelationMean)
        .real ("stereoCorrelationMin", metrics.stereoCorrelationMin)
        .text ("stereoCorrelationMinDefinition", "5th percentile of reliable STFT cells, not raw single-cell minimum")
        .real ("sideToMidDbMean", metrics.sideToMidDbMean)
        .real ("sideToMidDbTail", metrics.sideToMidDbTail)
        .real ("leftRmsDb", metrics.leftRmsDb)
        .real ("rightRmsDb", metrics.rightRmsDb)
        .real ("lrRmsDiffDb", metrics.lrRmsDiffDb)
        .toVar();
}

// Each point's y is a level change in dB at time x, negative for a reduction. Changes of -6, +2
// and -1 dB give a mean of about -1.67 and a mean absolute change of 3.
ApparentAttenuationStats computeApparentAttenuationStats (const std::vector<PlotPoint>& curve)
{
    ApparentAttenuationStats stats;
    double sum = 0.0, absoluteSum = 0.0;
    int count = 0;

    for (const auto& point : curve)
    {
        const float delta = point.y;

        // One infinite or NaN value would spoil both sums, so such points are left out of the
        // count as well.
        if (! std::isfinite (delta))
            continue;

        // Reductions are stored as positive dB. The strict comparison keeps the earliest point in
        // the curve when several share the same extreme.
        if (-delta > stats.maxReductionDb)
        {
            stats.maxReductionDb = -delta;
            stats.peakReductionSeconds = point.x;
        }

        if (delta > stats.maxExpansionDb)
        {
            stats.maxExpansionDb = delta;
            stats.peakExpansionSeconds = point.x;
        }

        sum += delta;
        absoluteSum += std::abs (delta);
        ++count;
    }

    stats.pointCount = count;

    // Guards the division: an empty curve, or one without a finite value, keeps the default means
    // and is not marked valid here.
    if (count > 0)
    {
        stats.valid = true;
        stats.meanDeltaDb = static_cast<float> (sum / count);
        stats.meanAbsDeltaDb = static_cast<float> (absoluteSum / count);
    }

    return stats;
}

juce::var writeApparentAttenuationStatsJson (const ApparentAttenuationStats& stats)
{
    return JsonObjectBuilder()
        .boolean ("valid", stats.valid)
        .text ("method", kApparentAttenuationMethod)
        .integer ("pointCount", stats.pointCount)
        .real ("meanDeltaDb", stats.meanDeltaDb)
        .real ("meanAbsDeltaDb", stats.meanAbsDeltaDb)
        .real ("maxReductionDb", stats.maxReductionDb)
        .real ("maxExpansionDb", stats.maxExpansionDb)
        .real ("peakReductionSeconds", stats.peakReductionSeconds)
        .real ("peakExpansionSeconds", stats.peakExpansionSeconds)
        .toVar();
}

juce::var makeCriticalBandManifest (double sampleRate, const MaskingFusionSettings& settings)
{
    const auto grid = makeCriticalBandRanges (sampleRate > 0.0 ? sampleRate : kDefaultManifestSampleRate, settings);
    // The scale in effect depends on the figure type as well as on the requested band scale, so
    // this value is reported and not the raw setting.
    const auto scale = effectiveCriticalBandScale (settings.bandScale, settings.figureType);

    JsonObjectBuilder manifest;
    manifest.integer ("bandCount", static_cast<int> (grid.size()))
        .text ("bandScale", scale)
        .text ("criticalBandScale", scale)
        .text ("criticalBandMode", settings.criticalBandMode);

    // Other scales get no formula key.
    if (scale == kBark24Scale)
        manifest.text ("formula", kBark24Formula);
    else if (scale == kErbLikeScale)
        manifest.text ("formula", kErbLikeFormula);

    juce::Array<juce::var> bands;

    for (size_t i = 0; i < grid.size(); ++i)
    {
        // Indices count from 1, matching the band numbers used in the faces below. The centre is
        // the geometric mean, so 400 to 900 Hz gives 600 Hz; a band starting at 0 Hz would give 0,
        // which the floor on the product raises to 1 Hz.
        const auto& band = grid[i];
        bands.add (JsonObjectBuilder()
                       .integer ("index", static_cast<int> (i) + 1)
                       .real ("lowHz", band.lowHz)
                       .real ("highHz", band.highHz)
                       .real ("centerHz", std::sqrt (std::max (band.lowHz * band.highHz, 1.0f)))
                       .real ("barkLow", band.barkLow)
                       .real ("barkHigh", band.barkHigh)
                       .text ("scale", band.scale)
                       .toVar());
    }

    manifest.array ("bands", bands);

    if (settings.figureType.trim().toLowerCase().contains ("dodecahedron"))
    {
        juce::Array<juce::var> faces;

        // Face 1 takes bands 1 and 2, face 12 takes 23 and 24. The pairs follow from the face
        // number alone and assume a 24-band grid.
        for (int face = 1; face <= kDodecahedronFaceCount; ++face)
            faces.add (JsonObjectBuilder().integer ("face", face).array ("bands", { 2 * face - 1, 2 * face }).toVar());

        manifest.text ("figureType", "dodecahedron_crystal")
            .text ("criticalBandGrouping", "pairwise_24_to_12")
            .array ("faces", faces);
    }

    return manifest.toVar();
}
} // namespace orbantis::audio_doctor
