/*
 * Runs the layer-fit analysis and writes its result as a set of CSV files that share one base
 * name. Builders turn the same analysis into different tables: one summary row, one row per cell,
 * a per-cell table with other columns for crystal figures, and one row per pair of neighbouring
 * bands for dodecahedron crystals. writeLayerFitFusionCsv picks the tables from the figure type
 * and gathers the outcome of the writes. Each builder adds values by position, so its calls must
 * stay in the order of its header text.
 */
#include "audio_doctor/engine/LayerFitFusionCsv.h"

#include "audio_doctor/engine/CriticalBands.h"
#include "audio_doctor/engine/CsvWriter.h"
#include "audio_doctor/engine/LayerFitFusionAnalysis.h"

#include <algorithm>
#include <cmath>

namespace orbantis::audio_doctor
{
namespace
{
// Allows for float rounding when the time bounds of two cells are compared; it is far below the
// shortest hop at ordinary audio rates.
constexpr float kSameFrameToleranceSeconds = 0.0001f;
// Lies just above the -120 of an absent stem and well below the -66 floor of a present one, so
// only absent stems are left out of a sum.
constexpr float kPowerSumSilenceDb = -119.0f;

inline const char* const kBaseSuffix = "_layer_fit_fusion";
inline const char* const kBaseName = "layer_fit_fusion";

// Adds the suffix only when the prefix does not already carry it, ignoring case: kick becomes
// kick_layer_fit_fusion, and kick_layer_fit_fusion stays as it is.
juce::String baseNameFor (const juce::String& prefix)
{
    if (prefix.endsWithIgnoreCase (kBaseSuffix) || prefix.equalsIgnoreCase (kBaseName))
        return prefix;

    return prefix + kBaseSuffix;
}

// Two dB levels added as powers; a level at or below -119 dB counts as silence.
float powerSumDb (float a, float b)
{
    // If both levels are silent this returns b, so two absent stems still read as absent and not 3
    // dB higher.
    if (a <= kPowerSumSilenceDb)
        return b;

    if (b <= kPowerSumSilenceDb)
        return a;

    // Taking the larger level out first keeps both exponents at or below 0, so the powers stay
    // within 0 to 1. Levels of 30 and 30 give 33.01, and 30 and 20 give 30.41.
    const float m = std::max (a, b);
    return m + 10.0f * std::log10 (std::pow (10.0f, (a - m) / 10.0f) + std::pow (10.0f, (b - m) / 10.0f));
}

// Compares sizes but returns the signed value, so -5 and 3 give -5. On a tie the first value is
// returned.
float largerMagnitude (float a, float b)
{
    return std::abs (b) > std::abs (a) ? b : a;
}

// Builds a single data row. A new column needs its name in the header and its add call at the same
// position, or the values after it shift under the wrong names.
CsvWriter summaryFile (const MaskingFusionAnalysis& analysis, const std::array<const Asset*, 3>& stems)
{
    CsvWriter csv ("algorithmName,algorithmVersion,psychoacousticMode,sourceCount,source1FileName,source2FileName,"
                   "source3FileName,bounceSourceMode,bounceLengthPolicy,bounceDurationSeconds,sampleRatePolicy,"
                   "analysisSampleRate,source1SampleRate,source2SampleRate,source3SampleRate,bounceSampleRate,"
                   "resampledSources,resampledBounce,warning,figureType,bandScale,criticalBandMode,criticalBandScale,"
                   "maskingModel,preferredBandCount,integrationTimeMs,dominanceThresholdDb,gateDbBelowPeak,upwardSpread,"
                   "upwardSpreadWeight,upwardSlopeDbPerBark,downwardSlopeDbPerBark,estimatedMaskedThreshold,"
                   "riskAreaPercent,strongestRiskFrequencyHz,strongestRiskTimeSeconds,strongestRiskBandIndex,"
                   "meanOverlapDb,meanMixGainDb,meanMixLossDb");
    const auto& settings = analysis.settings;
    // The stored settings already hold the effective scale; it is derived again here for its own
    // column and for the band count below.
    const auto scale = effectiveCriticalBandScale (settings.bandScale, settings.figureType);

    csv.addText ("critical_band_layer_fit_fusion");
    csv.addInteger (3);
    csv.addText ("bark_24_proxy");
    csv.addInteger (analysis.sourceCount);

    // A null stem still writes an empty cell, which keeps the later columns in place. The name
    // depends only on the pointer, while the source count covers stems that hold samples.
    for (const auto* stem : stems)
        csv.addCell (stem != nullptr ? stem->name : juce::String());

    csv.addText (analysis.bounceSourceMode);
    csv.addText (analysis.bounceLengthPolicy);
    csv.addReal (analysis.bounceDurationSeconds);
    csv.addText (analysis.sampleRatePolicy);

    // Rates of slots without a usable stem stay at their default of 0, as does the bounce rate
    // when the mix is the stems' sum.
    for (const double rate : { analysis.analysisSampleRate, analysis.source1SampleRate, analysis.source2SampleRate,
                               analysis.source3SampleRate, analysis.bounceSampleRate })
        csv.addReal (rate);

    csv.addBoolean (analysis.resampledSources);
    csv.addBoolean (analysis.resampledBounce);
    csv.addCell (analysis.warning);
    csv.addText (settings.figureType);
    csv.addText (settings.bandScale);
    csv.addText (settings.criticalBandMode);
    csv.addText (scale);
    csv.addText (settings.maskingModel);
    // Writes the band count that results from the scale and the preference, not the raw
    // preference.
    csv.addInteger (effectiveCriticalBandCount (scale, settings.preferredBandCount));
    // The integration time is written as set; hopFor applies its limits only while it derives the
    // hop.
    csv.addReal (settings.integrationTimeMs);
    csv.addReal (settings.dominanceThresholdDb);
    csv.addReal (settings.gateDbBelowPeak);
    csv.addBoolean (settings.upwardSpread);
    csv.addReal (settings.upwardSpreadWeight);
    csv.addReal (settings.upwardSpreadSlopeDbPerBark);
    csv.addReal (settings.downwardSpreadSlopeDbPerBark);
    csv.addBoolean (settings.estimatedMaskedThreshold);
    csv.addReal (analysis.riskAreaPercent);
    csv.addReal (analysis.strongestRiskFrequencyHz);
    csv.addReal (analysis.strongestRiskTimeSeconds);
    csv.addInteger (analysis.strongestRiskBandIndex);
    csv.addReal (analysis.meanOverlapDb);
    csv.addReal (analysis.meanMixGainDb);
    csv.addReal (analysis.meanMixLossDb);
    csv.endRow();
    return csv;
}

// Writes one row per cell in the analysis order, so all bands of a frame follow each other. Band
// indices count from 0 here.
CsvWriter cellsFile (const MaskingFusionAnalysis& analysis)
{
    CsvWriter csv ("timeStartSeconds,timeEndSeconds,frequencyLowHz,frequencyHighHz,barkLow,barkHigh,bandIndex,bandScale,"
                   "sourceCount,energyDensityStem1Db,energyDensityStem2Db,energyDensityStem3Db,totalEnergyStem1Db,"
                   "totalEnergyStem2Db,totalEnergyStem3Db,mixDensityDb,mixTotalDb,overlapDb,dominanceDb,maskingRiskIndex,"
                   "crossBandRiskIndex,dominantSource,maskedCandidate,targetSource,targetEnergyDb,maskingThresholdProxyDb,"
                   "maskingMarginDb,dominantMasker,dominantMaskerBandIndex,mixGainDb,mixLossDb,fusionTendency,"
                   "estimatedMaskedThresholdDb");

    for (const auto& cell : analysis.cells)
    {
        for (const float value : { cell.timeStartSeconds, cell.timeEndSeconds, cell.frequencyLowHz, cell.frequencyHighHz,
                                   cell.barkLow, cell.barkHigh })
            csv.addReal (value);

        csv.addInteger (cell.bandIndex);
        csv.addText (cell.bandScale);
        // The same number in each row, so a reader of this table alone can tell how many stems
        // were used.
        csv.addInteger (analysis.sourceCount);

        for (const float value : { cell.energyDensityStem1Db, cell.energyDensityStem2Db, cell.energyDensityStem3Db,
                                   cell.totalEnergyStem1Db, cell.totalEnergyStem2Db, cell.totalEnergyStem3Db,
                                   cell.mixDensityDb, cell.mixTotalDb, cell.overlapDb, cell.dominanceDb,
                                   cell.maskingRiskIndex, cell.crossBandRiskIndex })
            csv.addReal (value);

        csv.addCell (cell.dominantSource);
        csv.addCell (cell.maskedCandidate);
        csv.addCell (cell.targetSource);
        csv.addReal (cell.targetEnergyDb);
        csv.addReal (cell.maskingThresholdProxyDb);
        csv.addReal (cell.maskingMarginDb);
        csv.addCell (cell.dominantMasker);
        csv.addInteger (cell.dominantMaskerBandIndex);

        for (const float value : { cell.mixGainDb, cell.mixLossDb, cell.fusionTendency, cell.estimatedMaskedThresholdDb })
            csv.addReal (value);

        csv.endRow();
    }

    return csv;
}

// Covers the same cells as cellsFile, with the window centre in front and without the overlap,
// dominance, threshold and margin columns. The bounce columns hold the levels of the analysed mix,
// even when that mix is the stems' sum.
CsvWriter crystalFile (const MaskingFusionAnalysis& analysis)
{
    CsvWriter csv ("timeSeconds,windowStartSeconds,windowEndSeconds,bandIndex,bandLowHz,bandHighHz,barkLow,barkHigh,"
                   "stem1DensityDb,stem2DensityDb,stem3DensityDb,bounceDensityDb,stem1TotalDb,stem2TotalDb,stem3TotalDb,"
                   "bounceTotalDb,dominantStem,maskedCandidate,targetSource,dominantMasker,dominantMaskerBandIndex,"
                   "fusionTendency,maskingRisk,crossBandRisk,mixGainDb,mixLossDb");

    for (const auto& cell : analysis.cells)
    {
        csv.addReal ((cell.timeStartSeconds + cell.timeEndSeconds) * 0.5f);
        csv.addReal (cell.timeStartSeconds);
        csv.addReal (cell.timeEndSeconds);
        csv.addInteger (cell.bandIndex);

        for (const float value : { cell.frequencyLowHz, cell.frequencyHighHz, cell.barkLow, cell.barkHigh,
                                   cell.energyDensityStem1Db, cell.energyDensityStem2Db, cell.energyDensityStem3Db,
                                   cell.mixDensityDb, cell.totalEnergyStem1Db, cell.totalEnergyStem2Db,
                                   cell.totalEnergyStem3Db, cell.mixTotalDb })
            csv.addReal (value);

        csv.addCell (cell.dominantSource);
        csv.addCell (cell.maskedCandidate);
        csv.addCell (cell.targetSource);
        csv.addCell (cell.dominantMasker);
        csv.addInteger (cell.dominantMaskerBandIndex);

        for (const float value : { cell.fusionTendency, cell.maskingRiskIndex, cell.crossBandRiskIndex, cell.mixGainDb, cell.mixLossDb })
            csv.addReal (value);

        csv.endRow();
    }

    return csv;
}

// A cell's face partner: the next band of the same frame, which the frame-major cell list
// holds right after it; the cell itself when there is none.
const MaskingFusionCell& facePartner (const std::vector<MaskingFusionCell>& cells, size_t index)
{
    // The index must be within the list. The result refers into the list, so it is valid only as
    // long as the list is not changed.
    const auto& a = cells[index];

    if (index + 1 < cells.size())
    {
        const auto& next = cells[index + 1];

        // The band test rejects the step from the last band of one frame to band 0 of the next,
        // and the time tests make sure that both cells cover the same window.
        if (next.bandIndex == a.bandIndex + 1
            && std::abs (next.timeStartSeconds - a.timeStartSeconds) < kSameFrameToleranceSeconds
            && std::abs (next.timeEndSeconds - a.timeEndSeconds) < kSameFrameToleranceSeconds)
            return next;
    }

    return a;
}

// Joins bands two by two: bands 0 and 1 form face 1, bands 2 and 3 form face 2, and 24 bands give
// 12 faces per frame.
CsvWriter facesFile (const MaskingFusionAnalysis& analysis)
{
    CsvWriter csv ("timeSeconds,windowStartSeconds,windowEndSeconds,faceIndex,bandAIndex,bandALowHz,bandAHighHz,bandADb,"
                   "bandBIndex,bandBLowHz,bandBHighHz,bandBDb,stem1FaceDb,stem2FaceDb,stem3FaceDb,bounceFaceDb,"
                   "dominantStem,maskedCandidate,fusionTendency,maskingRisk,mixGainDb,mixLossDb");

    for (size_t i = 0; i < analysis.cells.size(); ++i)
    {
        const auto& a = analysis.cells[i];

        // Odd bands are skipped because the even band before them has already taken them as its
        // partner.
        if (a.bandIndex % 2 != 0)
            continue;

        const auto& b = facePartner (analysis.cells, i);
        // The dominant and masked names come from the band with the higher risk; on a tie the
        // lower band supplies them.
        const auto& riskier = b.maskingRiskIndex > a.maskingRiskIndex ? b : a;

        csv.addReal ((a.timeStartSeconds + a.timeEndSeconds) * 0.5f);
        csv.addReal (a.timeStartSeconds);
        csv.addReal (a.timeEndSeconds);
        // Face and band numbers count from 1 in this table, unlike the band indices in the other
        // tables: band index 4 is written as face 3 and band 5.
        csv.addInteger (a.bandIndex / 2 + 1);
        csv.addInteger (a.bandIndex + 1);
        csv.addReal (a.frequencyLowHz);
        csv.addReal (a.frequencyHighHz);
        csv.addReal (a.energyDensityStem1Db);
        csv.addInteger (b.bandIndex + 1);
        csv.addReal (b.frequencyLowHz);
        csv.addReal (b.frequencyHighHz);
        csv.addReal (b.energyDensityStem1Db);
        // Adds the two bands as powers, so a face with one much louder band reads close to that
        // band's level.
        csv.addReal (powerSumDb (a.energyDensityStem1Db, b.energyDensityStem1Db));
        csv.addReal (powerSumDb (a.energyDensityStem2Db, b.energyDensityStem2Db));
        csv.addReal (powerSumDb (a.energyDensityStem3Db, b.energyDensityStem3Db));
        csv.addReal (powerSumDb (a.mixDensityDb, b.mixDensityDb));
        csv.addCell (riskier.dominantSource);
        csv.addCell (riskier.maskedCandidate);
        // Each maximum is taken on its own, so fusion and risk in one row can come from different
        // bands.
        csv.addReal (std::max (a.fusionTendency, b.fusionTendency));
        csv.addReal (std::max (a.maskingRiskIndex, b.maskingRiskIndex));
        // Keeps the stronger deviation with its sign, so a marked cancellation in one band is not
        // hidden by a small gain in the other.
        csv.addReal (largerMagnitude (a.mixGainDb, b.mixGainDb));
        csv.addReal (largerMagnitude (a.mixLossDb, b.mixLossDb));
        csv.endRow();
    }

    return csv;
}
} // namespace

// Analyses first and creates files only for a valid result. The analysis is held in memory for the
// whole call, and all tables are built from it, so they agree with each other.
bool writeLayerFitFusionCsv (const juce::File& folder,
                             const juce::String& prefix,
                             const std::array<const Asset*, 3>& stems,
                             const Asset* bounce,
                             const MaskingFusionSettings& settings,
                             juce::Array<juce::var>& writtenFiles,
                             juce::String& error)
{
    const auto analysis = computeLayerFitFusionAnalysis (stems, bounce, settings);

    // Having nothing to analyse counts as success: no file is written, and the file list and the
    // error text are left untouched.
    if (! analysis.valid)
        return true;

    const auto base = baseNameFor (prefix);
    // Trimmed and lower-cased in the same way as in the analysis, so a crystal figure is
    // recognised under the same names in both places.
    const auto figureType = analysis.settings.figureType.trim().toLowerCase();
    const bool crystal = figureType.contains ("crystal");

    CsvWriteStatus status;
    juce::String fileError;

    // Returns nothing and does not stop on failure, so the remaining tables are still attempted;
    // the outcomes collect in status and reach the caller at the end.
    const auto write = [&] (const CsvWriter& csv, const char* suffix)
    { status.note (csv.writeTo (csvFileFor (folder, base, suffix), writtenFiles, fileError), fileError); };

    write (summaryFile (analysis, stems), "summary");
    write (cellsFile (analysis), "cells");

    if (crystal)
        write (crystalFile (analysis), "critical_band_crystal");

    // Both words must appear in the figure type, so the faces table comes only in addition to the
    // crystal table.
    if (crystal && figureType.contains ("dodecahedron"))
        write (facesFile (analysis), "dodecahedron_crystal_faces");

    return status.reportTo (error);
}
} // namespace orbantis::audio_doctor
