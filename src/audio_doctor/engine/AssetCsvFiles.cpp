/*
 * Turns the analysis results held in an Asset into CSV files. writeAssetCurves drives the set: it
 * hands the asset's curves, peaks, image sizes, heat map and stage markers to one writer after
 * another and gathers their results, so one failure does not stop the later files. A writer with
 * nothing to write reports success; otherwise it fills a CsvWriter row by row and ends with
 * writeTo, which reports through the shared writtenFiles and error arguments. The stage marker
 * levels are the exception to plain copying, as they are measured here from the audio buffer. The
 * attenuation curve compares two assets and is therefore written by a separate call.
 */
#include "audio_doctor/engine/AssetCsvFiles.h"

#include "audio_doctor/engine/CsvWriter.h"
#include "audio_doctor/engine/LevelMath.h"
#include "audio_doctor/engine/FrequencyAnalysis.h"
#include "audio_doctor/engine/TransferAnalysis.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace orbantis::audio_doctor
{
namespace
{
// An FFT order is a power of two, so 10 means 1024 samples, about 21 ms at 48 kHz.
constexpr int kMarkerSpectrumFftOrder = 10;
// Spectrum points at or below this level add no energy to a band, though they still count in its
// mean.
constexpr float kBandSilenceDb = -100.0f;

// A band includes its low edge and excludes its high edge, so adjoining bands never share a
// spectrum point.
struct BandEdges
{
    float lowHz;
    float highHz;
};

// The three bands adjoin: a point at exactly 250 Hz counts as mid and one at 2000 Hz as high,
// while one at 20000 Hz belongs to none.
constexpr BandEdges kLowBand { 20.0f, 250.0f };
constexpr BandEdges kMidBand { 250.0f, 2000.0f };
constexpr BandEdges kHighBand { 2000.0f, 20000.0f };

// Measurements of one stage-marker span, in the column order of the marker file.
struct MarkerMeasurements
{
    // The floor values for peak and RMS survive only for a buffer without channels, which then
    // gets a crest of 0 dB.
    float peakDb = kSilenceFloorDb;
    float rmsDb = kSilenceFloorDb;
    float crestDb = 0.0f;
    float lowEnergyDb = kSilenceFloorDb;
    float midEnergyDb = kSilenceFloorDb;
    float highEnergyDb = kSilenceFloorDb;
};

// The sample nearest to a time (halves away from zero), safe for any double.
std::int64_t nearestSample (double seconds, double sampleRate)
{
    // Just below the largest 64-bit integer (about 9.22e18), so even an infinite position still
    // converts to a valid integer.
    constexpr double kLimit = 9.0e18;
    const double position = seconds * sampleRate;

    // Tested before the clamp, because a NaN would pass through std::clamp unchanged and has no
    // defined integer value.
    if (std::isnan (position))
        return 0;

    return std::llround (std::clamp (position, -kLimit, kLimit));
}

// Averages power, not decibels: points become amplitudes, their squares are averaged, and the root
// goes back to dB. For example, one point at 0 dB and one at -100 dB give amplitudes 1 and 0, a
// mean square of 0.5 and so about -3 dB, where a mean of the decibels would give -50.
float bandLevelDb (const std::vector<PlotPoint>& spectrum, BandEdges band)
{
    double sumOfSquares = 0.0;
    int count = 0;

    for (const auto& point : spectrum)
    {
        if (point.x < band.lowHz || point.x >= band.highHz)
            continue;

        const double amplitude = point.y > kBandSilenceDb ? std::pow (10.0, 0.05 * point.y) : 0.0;
        sumOfSquares += amplitude * amplitude;
        ++count;
    }

    // A spectrum with no point in the band, such as one ending below 2000 Hz for the high band,
    // gives the floor instead of a division by zero.
    return count == 0 ? kSilenceFloorDb : amplitudeToDb (std::sqrt (sumOfSquares / count));
}

// Copies the marker's samples into a buffer of their own, so that the levels and the spectrum
// cover exactly the same audio.
MarkerMeasurements measureMarker (const Asset& asset, const StageMarker& marker)
{
    const std::int64_t numSamples = asset.buffer.getNumSamples();
    const int numChannels = asset.buffer.getNumChannels();
    // Only the part of the marker inside the buffer is measured. With 48000 samples at 48 kHz, a
    // marker from 0.9 to 1.2 s gives start 43200, end 57600 and length 4800. A reversed marker, or
    // one wholly outside the buffer, gives length 0.
    const std::int64_t start = std::clamp<std::int64_t> (nearestSample (marker.startSec, asset.sampleRate), 0, numSamples);
    const std::int64_t end = nearestSample (marker.endSec, asset.sampleRate);
    const std::int64_t length = start > end ? 0 : std::min (end, numSamples) - start;

    // An empty span still gets one sample, which keeps the divisor of the mean square above zero.
    // The clear is needed because a new AudioBuffer has undefined contents, and that one sample
    // must be silence.
    juce::AudioBuffer<float> span (numChannels, static_cast<int> (std::max<std::int64_t> (length, 1)));
    span.clear();

    for (int channel = 0; channel < numChannels && length > 0; ++channel)
        span.copyFrom (channel, 0, asset.buffer, channel, static_cast<int> (start), static_cast<int> (length));

    MarkerMeasurements result;

    // Without channels the mean square would divide by zero, so the floor values stay.
    if (numChannels > 0)
    {
        float peak = 0.0f;
        double sumOfSquares = 0.0;

        for (int channel = 0; channel < numChannels; ++channel)
        {
            const float* samples = span.getReadPointer (channel);

            for (int i = 0; i < span.getNumSamples(); ++i)
            {
                peak = std::max (peak, std::abs (samples[i]));
                sumOfSquares += static_cast<double> (samples[i]) * samples[i];
            }
        }

        // The peak is the highest of all channels, but the RMS is pooled over them: a full-scale
        // square wave on one of two channels gives a mean square of 0.5, so a peak of 0 dB, an RMS
        // of about -3 dB and a crest of about 3 dB.
        const double meanSquare = sumOfSquares / (static_cast<double> (numChannels) * span.getNumSamples());
        result.peakDb = amplitudeToDb (peak);
        result.rmsDb = amplitudeToDb (std::sqrt (meanSquare));
    }

    result.crestDb = result.peakDb - result.rmsDb;

    const auto spectrum = computeAverageSpectrum (span, asset.sampleRate, kMarkerSpectrumFftOrder);
    result.lowEnergyDb = bandLevelDb (spectrum, kLowBand);
    result.midEnergyDb = bandLevelDb (spectrum, kMidBand);
    result.highEnergyDb = bandLevelDb (spectrum, kHighBand);
    return result;
}

bool writeSpectrumPeaksCsv (const juce::File& folder, const juce::String& prefix, const std::vector<SpectrumPeak>& peaks,
                            juce::Array<juce::var>& writtenFiles, juce::String& error)
{
    if (peaks.empty())
        return true;

    // Nothing ties a value to its column name, so the add calls must keep the order of this
    // header; a new column needs a change in both places.
    CsvWriter csv ("frequencyHz,dB,harmonicNumber,expectedHz,deltaCents,nearHarmonic");

    for (const auto& peak : peaks)
    {
        csv.addReal (peak.frequencyHz);
        csv.addReal (peak.dB);
        csv.addInteger (peak.harmonicNumber);
        csv.addReal (peak.expectedHz);
        csv.addReal (peak.deltaCents);
        csv.addBoolean (peak.nearHarmonic);
        csv.endRow();
    }

    return csv.writeTo (csvFileFor (folder, prefix, "spectrum_peaks"), writtenFiles, error);
}

bool writeSpectrogramSummaryCsv (const juce::File& folder, const juce::String& prefix, const Asset& asset,
                                 juce::Array<juce::var>& writtenFiles, juce::String& error)
{
    // The blue image alone decides whether the file is written.
    if (! asset.spectrogramBlue.isValid())
        return true;

    CsvWriter csv ("role,sampleRate,durationSeconds,blueWidth,blueHeight,yellowWidth,yellowHeight,pinkWidth,pinkHeight");
    csv.addText (prefix);
    csv.addReal (asset.sampleRate);
    csv.addReal (asset.analysisSummary.durationSeconds);

    for (const auto* image : { &asset.spectrogramBlue, &asset.spectrogramYellow, &asset.spectrogramPink })
    {
        // An invalid yellow or pink image is written as 0 by 0, so the row keeps its nine columns.
        csv.addInteger (image->isValid() ? image->getWidth() : 0);
        csv.addInteger (image->isValid() ? image->getHeight() : 0);
    }

    csv.endRow();
    return csv.writeTo (csvFileFor (folder, prefix, "spectrogram_summary"), writtenFiles, error);
}

// Writes the marker's own times but levels from the available audio: a marker ending at 1.2 s in a
// 1 s buffer shows 1.2 in endSec, while its levels stop at 1.0 s.
bool writeStageMarkersCsv (const juce::File& folder, const juce::String& prefix, const Asset& asset,
                           juce::Array<juce::var>& writtenFiles, juce::String& error)
{
    if (asset.stageMarkers.empty())
        return true;

    CsvWriter csv ("role,label,startSec,endSec,peakDb,rmsDb,crestDb,lowEnergyDb,midEnergyDb,highEnergyDb");

    for (const auto& marker : asset.stageMarkers)
    {
        const auto measured = measureMarker (asset, marker);
        csv.addText (prefix);
        // The label is free text, so it is quoted to keep a comma in it from splitting the column.
        csv.addQuoted (marker.label);
        csv.addReal (marker.startSec);
        csv.addReal (marker.endSec);

        for (const float value : { measured.peakDb, measured.rmsDb, measured.crestDb,
                                   measured.lowEnergyDb, measured.midEnergyDb, measured.highEnergyDb })
            csv.addReal (value);

        csv.endRow();
    }

    return csv.writeTo (csvFileFor (folder, prefix, "stage_markers"), writtenFiles, error);
}
} // namespace

// The header line has to name exactly two columns, x first, since the rows carry nothing else.
bool writeCurveCsv (const juce::File& folder,
                    const juce::String& prefix,
                    const juce::String& namePart,
                    const juce::String& headerLine,
                    const std::vector<PlotPoint>& curve,
                    juce::Array<juce::var>& writtenFiles,
                    juce::String& error)
{
    if (curve.empty())
        return true;

    CsvWriter csv (headerLine);

    for (const auto& point : curve)
    {
        csv.addReal (point.x);
        csv.addReal (point.y);
        csv.endRow();
    }

    return csv.writeTo (csvFileFor (folder, prefix, namePart), writtenFiles, error);
}

bool writeAssetCurves (const juce::File& folder,
                       const juce::String& prefix,
                       const Asset* asset,
                       juce::Array<juce::var>& writtenFiles,
                       juce::String& error)
{
    if (asset == nullptr)
        return true;

    // The status collects the outcome of the whole set. fileError is reused by the calls, so each
    // result has to be noted before the next writer runs.
    CsvWriteStatus status;
    juce::String fileError;

    const auto curve = [&] (const char* namePart, const char* header, const std::vector<PlotPoint>& points)
    {
        status.note (writeCurveCsv (folder, prefix, namePart, header, points, writtenFiles, fileError), fileError);
    };

    curve ("spectrum_hz_db", "hz,dB", asset->spectrum);
    status.note (writeSpectrumPeaksCsv (folder, prefix, asset->spectrumPeaks, writtenFiles, fileError), fileError);
    curve ("envelope_seconds_dbfs", "seconds,dBFS", asset->envelope);
    curve ("group_delay_hz_ms", "hz,ms", asset->groupDelay);
    curve ("energy_decay_seconds_db", "seconds,dB", asset->energyDecay);
    curve ("dynamics_rms_seconds_dbfs", "seconds,dBFS", asset->dynamicsRms);
    status.note (writeSpectrogramSummaryCsv (folder, prefix, *asset, writtenFiles, fileError), fileError);
    status.note (writeSpatialHeatmapCsv (folder, prefix, *asset, writtenFiles, fileError), fileError);
    status.note (writeStageMarkersCsv (folder, prefix, *asset, writtenFiles, fileError), fileError);

    return status.reportTo (error);
}

// Both files share one status, so the cells are still attempted after a failed summary, and the
// caller sees a single result for the pair.
bool writeSpatialHeatmapCsv (const juce::File& folder,
                             const juce::String& prefix,
                             const Asset& asset,
                             juce::Array<juce::var>& writtenFiles,
                             juce::String& error)
{
    const auto& metrics = asset.spatialHeatmap.metrics;

    if (! metrics.valid)
        return true;

    CsvWriter summary ("role,durationSeconds,tailStartSeconds,tailEndSeconds,timeBins,frequencyBins,fftSize,hopSize,"
                       "minFrequencyHz,maxFrequencyHz,floorDb,ceilingDb,stereoCorrelationMean,stereoCorrelationMin,"
                       "sideToMidDbMean,sideToMidDbTail,leftRmsDb,rightRmsDb,lrRmsDiffDb");
    summary.addText (prefix);
    summary.addReal (metrics.durationSeconds);
    summary.addReal (metrics.tailStartSeconds);
    summary.addReal (metrics.tailEndSeconds);
    summary.addInteger (metrics.timeBins);
    summary.addInteger (metrics.frequencyBins);
    summary.addInteger (metrics.fftSize);
    summary.addInteger (metrics.hopSize);

    // These eleven values complete the row after the eight added above; their order must match the
    // rest of the header.
    for (const float value : { metrics.minFrequencyHz, metrics.maxFrequencyHz, metrics.floorDb, metrics.ceilingDb,
                               metrics.stereoCorrelationMean, metrics.stereoCorrelationMin, metrics.sideToMidDbMean,
                               metrics.sideToMidDbTail, metrics.leftRmsDb, metrics.rightRmsDb, metrics.lrRmsDiffDb })
        summary.addReal (value);

    summary.endRow();

    CsvWriteStatus status;
    juce::String fileError;
    status.note (summary.writeTo (csvFileFor (folder, prefix, "spatial_heatmap_summary"), writtenFiles, fileError), fileError);

    const auto& cells = asset.spatialHeatmap.cells;

    // A valid heat map without cells leaves only the summary file, which still counts as success.
    if (! cells.empty())
    {
        CsvWriter csv ("timeStartSeconds,timeEndSeconds,displayTimeStartSeconds,displayTimeEndSeconds,"
                       "analysisWindowStartSeconds,analysisWindowEndSeconds,frequencyLowHz,frequencyHighHz,"
                       "energyDb,widthIndex,sideToMidDb,lrBalanceDb,correlation");

        for (const auto& cell : cells)
        {
            for (const float value : { cell.timeStartSeconds, cell.timeEndSeconds, cell.displayTimeStartSeconds,
                                       cell.displayTimeEndSeconds, cell.analysisWindowStartSeconds,
                                       cell.analysisWindowEndSeconds, cell.frequencyLowHz, cell.frequencyHighHz,
                                       cell.energyDb, cell.widthIndex, cell.sideToMidDb, cell.lrBalanceDb,
                                       cell.correlation })
                csv.addReal (value);

            csv.endRow();
        }

        status.note (csv.writeTo (csvFileFor (folder, prefix, "spatial_heatmap_cells"), writtenFiles, fileError), fileError);
    }

    return status.reportTo (error);
}

// The argument order sets the sign: where the reference is at -20 dB and the target at -26 dB, the
// curve reads -6 dB, so negative values mean a quieter target.
bool writeApparentAttenuationCsv (const juce::File& folder,
                                  const juce::String& prefix,
                                  const Asset* reference,
                                  const Asset* target,
                                  juce::Array<juce::var>& writtenFiles,
                                  juce::String& error)
{
    if (reference == nullptr || target == nullptr)
        return true;

    return writeCurveCsv (folder, prefix, "apparent_attenuation_seconds_delta_db", "seconds,delta_dB",
                          computeApparentAttenuationCurve (*reference, *target),
                          writtenFiles, error);
}
} // namespace orbantis::audio_doctor
