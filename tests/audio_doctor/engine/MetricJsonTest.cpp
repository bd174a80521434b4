/*
 * Checks the JSON values that describe metrics, spectrum peaks, stage markers, heatmaps,
 * attenuation statistics and the critical band grid. Most tests build a value, write it as one
 * line of text, parse it back and then compare key order, types and numbers. Key order is compared
 * as a joined string, so an added, missing or moved key fails. The attenuation statistics are also
 * computed here from small curves, and the band manifest is compared with the grid that
 * makeCriticalBandRanges gives for the same rate and settings.
 */
#include "audio_doctor/engine/MetricJson.h"

#include "audio_doctor/engine/CriticalBands.h"
#include "support/JsonKeys.h"

#include <gtest/gtest.h>

#include <limits>

namespace orbantis::audio_doctor
{
namespace
{
using test::keysOf;

// Serialises the value the way the manifests do and parses it back, so the checks see what
// a reader of the manifest sees.
juce::var roundTrip (const juce::var& value)
{
    // The true argument asks for the one-line form. A line break is reported without stopping, so
    // the text is still parsed and the caller's own checks run.
    const auto text = juce::JSON::toString (value, true);
    EXPECT_FALSE (text.containsAnyOf ("\r\n")) << "not on one line";
    return juce::JSON::parse (text);
}

TEST (MetricJson, AnalysisSummaryKeepsOrderAndKinds)
{
    Metrics metrics;
    metrics.sampleRate = 44100.0;
    metrics.channels = 2;
    metrics.durationSeconds = 1.5;
    // The levels are fractions that binary floats hold exactly, so they can be compared as doubles
    // after the trip through text.
    metrics.peakDb = -3.25f;
    metrics.rmsDb = -18.5f;
    metrics.crestDb = 15.25f;

    const auto value = writeAnalysisSummaryJson (metrics);
    EXPECT_EQ (keysOf (value).joinIntoString (","), "sampleRate,channels,durationSeconds,peakDb,rmsDb,crestDb");
    // Types are checked on the value as built, before any text form. A rate must be a double even
    // when it is a whole number, and the channel count an integer.
    EXPECT_TRUE (value["sampleRate"].isDouble());
    EXPECT_TRUE (value["channels"].isInt());

    const auto parsed = roundTrip (value);
    EXPECT_DOUBLE_EQ (static_cast<double> (parsed["sampleRate"]), 44100.0);
    EXPECT_EQ (static_cast<int> (parsed["channels"]), 2);
    EXPECT_DOUBLE_EQ (static_cast<double> (parsed["durationSeconds"]), 1.5);
    EXPECT_DOUBLE_EQ (static_cast<double> (parsed["peakDb"]), -3.25);
    EXPECT_DOUBLE_EQ (static_cast<double> (parsed["crestDb"]), 15.25);

    // The one-line form: ", " between members and ": " after keys.
    EXPECT_TRUE (juce::JSON::toString (value, true).startsWith ("{\"sampleRate\": 44100"));
    EXPECT_TRUE (juce::JSON::toString (value, true).contains (", \"channels\": 2, "));
}

TEST (MetricJson, PeaksAndMarkersBecomeArraysOfObjects)
{
    // An empty list must still be an array, written as [], so that a reader can loop over it
    // without a special case.
    EXPECT_TRUE (writeSpectrumPeaksJson ({}).isArray());
    EXPECT_EQ (writeSpectrumPeaksJson ({}).size(), 0);
    EXPECT_TRUE (writeStageMarkersJson ({}).isArray());
    EXPECT_EQ (juce::JSON::toString (writeStageMarkersJson ({}), true), "[]");

    // The second peak is only 2.6 cents off yet marked as not near a harmonic, so the writer has
    // to copy the flag rather than work it out again. In the first, 1200 * log2(220.5 / 220) gives
    // the 3.93 cents.
    const auto peaks = roundTrip (writeSpectrumPeaksJson ({ { 220.5f, -6.0f, 1, 220.0f, 3.93f, true }, { 661.0f, -20.0f, 3, 660.0f, 2.6f, false } }));
    ASSERT_EQ (peaks.size(), 2);
    EXPECT_EQ (keysOf (peaks[0]).joinIntoString (","), "frequencyHz,dB,harmonicNumber,expectedHz,deltaCents,nearHarmonic");
    EXPECT_DOUBLE_EQ (static_cast<double> (peaks[1]["frequencyHz"]), 661.0);
    EXPECT_EQ (static_cast<int> (peaks[1]["harmonicNumber"]), 3);
    // 3.93 has no exact float form, so widening it to double leaves a small error that an exact
    // comparison would reject.
    EXPECT_NEAR (static_cast<double> (peaks[0]["deltaCents"]), 3.93, 1.0e-6);
    EXPECT_TRUE (peaks[0]["nearHarmonic"].isBool());
    EXPECT_FALSE (static_cast<bool> (peaks[1]["nearHarmonic"]));

    // The quotes in the label must be escaped in the text and come back unchanged after parsing.
    const auto markers = roundTrip (writeStageMarkersJson ({ { "Charge \"up\"", 0.0, 0.82 }, { "Tail", 0.92, 2.0 } }));
    ASSERT_EQ (markers.size(), 2);
    EXPECT_EQ (keysOf (markers[0]).joinIntoString (","), "label,startSec,endSec");
    EXPECT_EQ (markers[0]["label"].toString(), "Charge \"up\"");
    EXPECT_DOUBLE_EQ (static_cast<double> (markers[0]["endSec"]), 0.82);
    EXPECT_DOUBLE_EQ (static_cast<double> (markers[1]["startSec"]), 0.92);
}

TEST (MetricJson, HeatmapMetricsCarryTheirDefinitionsEvenWhenNotValid)
{
    // One key list serves both the default and the filled metrics, so members may not be left out
    // when the metrics are not valid.
    const auto keys = "valid,durationSeconds,tailStartSeconds,tailEndSeconds,timeBins,frequencyBins,fftSize,hopSize,window,"
                      "frequencyScale,displayTimeWindowDefinition,analysisWindowDefinition,minFrequencyHz,maxFrequencyHz,"
                      "floorDb,ceilingDb,widthMapping,stereoCorrelationMean,stereoCorrelationMin,"
                      "stereoCorrelationMinDefinition,sideToMidDbMean,sideToMidDbTail,leftRmsDb,rightRmsDb,lrRmsDiffDb";

    SpatialHeatmapMetrics valid;
    valid.valid = true;
    valid.timeBins = 187;
    valid.fftSize = 1024;
    valid.stereoCorrelationMin = -0.25f;

    // The default object stands for metrics that were not measured. Its numbers are written like
    // those of the valid one, and the reader has to look at the valid member.
    for (const auto& metrics : { SpatialHeatmapMetrics(), valid })
    {
        const auto value = roundTrip (writeSpatialHeatmapMetricsJson (metrics));
        EXPECT_EQ (keysOf (value).joinIntoString (","), keys);
        EXPECT_EQ (static_cast<bool> (value["valid"]), metrics.valid);
        EXPECT_EQ (static_cast<int> (value["timeBins"]), metrics.timeBins);
        EXPECT_DOUBLE_EQ (static_cast<double> (value["stereoCorrelationMin"]), metrics.stereoCorrelationMin);
        // These texts describe the method and come from the writer, not the metrics, so they must
        // be there for both objects.
        EXPECT_EQ (value["window"].toString(), "hann");
        EXPECT_EQ (value["frequencyScale"].toString(), "linear FFT bin");
        EXPECT_EQ (value["stereoCorrelationMinDefinition"].toString(), "5th percentile of reliable STFT cells, not raw single-cell minimum");
        EXPECT_TRUE (value["widthMapping"].toString().endsWith ("0=narrow/correlated, 1=wide/decorrelated or strongly split"));
    }
}

TEST (ApparentAttenuationStats, SummarisesFinitePointsWithEarliestTies)
{
    // Points with a NaN or infinite value must be skipped entirely; one NaN in a sum would turn
    // both means into NaN.
    constexpr float nan = std::numeric_limits<float>::quiet_NaN();
    constexpr float inf = std::numeric_limits<float>::infinity();

    const struct
    {
        const char* name;
        std::vector<PlotPoint> curve;
        // Expected values follow the order valid, count, mean, mean absolute, largest reduction,
        // largest expansion, then the two times. For -4, 2, -4 the mean is -6 / 3 = -2 and the
        // absolute mean 10 / 3. The reduction of 4 is dated 0.1 s, the earlier of the equal
        // points.
        ApparentAttenuationStats expected;
    } cases[] = {
        { "empty", {}, {} },
        { "only non-finite", { { 0.1f, nan }, { 0.2f, inf }, { 0.3f, -inf } }, {} },
        { "all positive", { { 0.1f, 1.0f }, { 0.2f, 3.0f }, { 0.3f, 2.0f } }, { true, 3, 2.0f, 2.0f, 0.0f, 3.0f, 0.0f, 0.2f } },
        { "tie keeps the earlier time", { { 0.1f, -4.0f }, { 0.2f, 2.0f }, { 0.3f, -4.0f }, { 0.4f, nan } },
          { true, 3, -2.0f, 10.0f / 3.0f, 4.0f, 2.0f, 0.1f, 0.2f } },
        { "all zero", { { 0.5f, 0.0f } }, { true, 1, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // Peaks count only beyond zero. The all-zero curve has its point at 0.5 s but still
        // reports 0 for both times, and a curve with positive values alone has no reduction.
        const auto stats = computeApparentAttenuationStats (c.curve);
        EXPECT_EQ (stats.valid, c.expected.valid);
        EXPECT_EQ (stats.pointCount, c.expected.pointCount);
        EXPECT_FLOAT_EQ (stats.meanDeltaDb, c.expected.meanDeltaDb);
        EXPECT_FLOAT_EQ (stats.meanAbsDeltaDb, c.expected.meanAbsDeltaDb);
        EXPECT_FLOAT_EQ (stats.maxReductionDb, c.expected.maxReductionDb);
        EXPECT_FLOAT_EQ (stats.maxExpansionDb, c.expected.maxExpansionDb);
        EXPECT_FLOAT_EQ (stats.peakReductionSeconds, c.expected.peakReductionSeconds);
        EXPECT_FLOAT_EQ (stats.peakExpansionSeconds, c.expected.peakExpansionSeconds);
    }

    // One point of -6 dB at 1.5 s gives a reduction of +6: reductions are reported as positive
    // amounts although the delta is negative.
    const auto json = roundTrip (writeApparentAttenuationStatsJson (computeApparentAttenuationStats ({ { 1.5f, -6.0f } })));
    EXPECT_EQ (keysOf (json).joinIntoString (","), "valid,method,pointCount,meanDeltaDb,meanAbsDeltaDb,maxReductionDb,"
                                                   "maxExpansionDb,peakReductionSeconds,peakExpansionSeconds");
    EXPECT_TRUE (json["method"].toString().startsWith ("target RMS envelope minus render-reference RMS envelope; negative delta"));
    EXPECT_EQ (static_cast<int> (json["pointCount"]), 1);
    EXPECT_DOUBLE_EQ (static_cast<double> (json["maxReductionDb"]), 6.0);
    EXPECT_DOUBLE_EQ (static_cast<double> (json["peakReductionSeconds"]), 1.5);
}

TEST (CriticalBandManifest, DescribesTheGridOfTheSettings)
{
    const auto settingsFor = [] (const char* scale, const char* figureType)
    {
        MaskingFusionSettings settings;
        settings.bandScale = scale;
        settings.figureType = figureType;
        // A mode that matches no scale name shows that this text is passed through, not derived
        // from the scale.
        settings.criticalBandMode = "custom mode";
        return settings;
    };

    const struct
    {
        const char* name;
        const char* scale;
        const char* figureType;
        // The set of keys depends on the settings. The log scale has no formula member, and the
        // dodecahedron crystal adds the grouping and its faces. Both crystal figures turn the log
        // scale into 24 bands with a formula.
        const char* keys;
        int bandCount;
    } cases[] = {
        { "bark", "bark_24", "critical_band_terrain", "bandCount,bandScale,criticalBandScale,criticalBandMode,formula,bands", 24 },
        { "erb", "erb", "terrain", "bandCount,bandScale,criticalBandScale,criticalBandMode,formula,bands", 40 },
        { "log", "log", "terrain", "bandCount,bandScale,criticalBandScale,criticalBandMode,bands", 40 },
        { "crystal", "log", "critical_band_crystal", "bandCount,bandScale,criticalBandScale,criticalBandMode,formula,bands", 24 },
        { "dodecahedron", "log", "  Dodecahedron Crystal ",
          "bandCount,bandScale,criticalBandScale,criticalBandMode,formula,bands,figureType,criticalBandGrouping,faces", 24 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto settings = settingsFor (c.scale, c.figureType);
        const auto manifest = roundTrip (makeCriticalBandManifest (44100.0, settings));
        // The manifest must name the scale in effect, not the one asked for, since a crystal
        // figure overrides the setting.
        const auto scale = effectiveCriticalBandScale (c.scale, c.figureType);
        EXPECT_EQ (keysOf (manifest).joinIntoString (","), juce::String (c.keys));
        EXPECT_EQ (static_cast<int> (manifest["bandCount"]), c.bandCount);
        EXPECT_EQ (manifest["bandScale"].toString(), scale);
        EXPECT_EQ (manifest["criticalBandScale"].toString(), scale);
        EXPECT_EQ (manifest["criticalBandMode"].toString(), "custom mode");

        const auto grid = makeCriticalBandRanges (44100.0, settings);
        const auto* bands = manifest["bands"].getArray();
        // getArray gives null when the member is not an array, so the test has to stop here before
        // using the pointer.
        ASSERT_NE (bands, nullptr);
        ASSERT_EQ (bands->size(), static_cast<int> (grid.size()));

        for (int i = 0; i < bands->size(); ++i)
        {
            const auto& band = bands->getReference (i);
            const auto& expected = grid[static_cast<size_t> (i)];
            EXPECT_EQ (keysOf (band).joinIntoString (","), "index,lowHz,highHz,centerHz,barkLow,barkHigh,scale");
            // Bands are numbered from 1 in the manifest, while the grid is indexed from 0.
            EXPECT_EQ (static_cast<int> (band["index"]), i + 1);
            // The JSON number is a double and the grid holds floats, so it is narrowed first and
            // compared at float precision.
            EXPECT_FLOAT_EQ (static_cast<float> (static_cast<double> (band["lowHz"])), expected.lowHz);
            EXPECT_FLOAT_EQ (static_cast<float> (static_cast<double> (band["highHz"])), expected.highHz);
            // The centre is the geometric mean, the middle on a logarithmic axis: edges of 100 and
            // 400 Hz would give 200, not 250.
            EXPECT_FLOAT_EQ (static_cast<float> (static_cast<double> (band["centerHz"])), std::sqrt (expected.lowHz * expected.highHz));
            EXPECT_FLOAT_EQ (static_cast<float> (static_cast<double> (band["barkHigh"])), expected.barkHigh);
            EXPECT_EQ (band["scale"].toString(), scale);
        }
    }

    const auto bark = makeCriticalBandManifest (48000.0, settingsFor ("bark_24", "terrain"));
    EXPECT_EQ (bark["formula"].toString(), "z = 13 atan(0.00076 f_Hz) + 3.5 atan((f_Hz / 7500)^2); 24 equal z-interval bands "
                                           "over the analysed Nyquist-limited range");
    // The erb_like name leads to the same kind of grid description as ERB, with a formula text
    // that says it is not Bark.
    EXPECT_EQ (makeCriticalBandManifest (48000.0, settingsFor ("erb_like", "terrain"))["formula"].toString(),
               "ERB-rate-like proxy, not Bark; 21.4 log10(1 + 0.00437 f_Hz)");

    const auto faces = roundTrip (makeCriticalBandManifest (48000.0, settingsFor ("bark_24", "dodecahedron_crystal")));
    EXPECT_EQ (faces["figureType"].toString(), "dodecahedron_crystal");
    EXPECT_EQ (faces["criticalBandGrouping"].toString(), "pairwise_24_to_12");
    ASSERT_EQ (faces["faces"].size(), 12);
    // Face n holds bands 2n - 1 and 2n, so the first covers 1 and 2 and the twelfth 23 and 24.
    // Comparing the whole text also fixes the key order and the compact form.
    EXPECT_EQ (juce::JSON::toString (faces["faces"][0], true), "{\"face\": 1, \"bands\": [1, 2]}");
    EXPECT_EQ (juce::JSON::toString (faces["faces"][11], true), "{\"face\": 12, \"bands\": [23, 24]}");
}

TEST (CriticalBandManifest, RateOfZeroOrLessDescribesThe48kHzGrid)
{
    MaskingFusionSettings settings;
    // The whole text is kept as the reference, so any difference in the fallback grid shows, not
    // just a different band count.
    const auto expected = juce::JSON::toString (makeCriticalBandManifest (48000.0, settings), true);

    for (const double rate : { 0.0, -1.0 })
        EXPECT_EQ (juce::JSON::toString (makeCriticalBandManifest (rate, settings), true), expected) << rate;

    // A real lower rate must change the text, because its bands end at a lower Nyquist limit.
    // Without this check, a manifest that ignored the rate would pass the loop above.
    EXPECT_NE (juce::JSON::toString (makeCriticalBandManifest (22050.0, settings), true), expected);
}
} // namespace
} // namespace orbantis::audio_doctor
