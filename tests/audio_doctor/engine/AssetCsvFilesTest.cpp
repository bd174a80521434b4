/*
 * Runs the CSV writers for analysed assets against a temporary folder, then reads the files back
 * and compares names, headers, cell forms and values. kAssetFiles is the reference table: its
 * order is the order in which a full asset's files must be reported, and its form strings drive
 * expectRowForms over the data rows. Some tests generate a complete asset, others fill in just the
 * fields that one file depends on, so that the data present decides what gets written. The writers
 * answer through a return value, a list of written paths and an error text, and the tests look at
 * these as well as at the folder.
 */
#include "audio_doctor/engine/AssetCsvFiles.h"

#include "audio_doctor/engine/CsvTestFiles.h"
#include "audio_doctor/engine/CsvWriter.h"
#include "audio_doctor/engine/SignalGenerators.h"
#include "audio_doctor/engine/TestSignals.h"
#include "support/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <cstring>
#include <iterator>
#include <regex>

namespace orbantis::audio_doctor
{
namespace
{
constexpr double kRate = 48000.0;

bool isSixDecimalReal (const juce::String& cell)
{
    // regex_match has to consume the whole cell, so the pattern needs no anchors: "440.000000"
    // passes, while "440.0", "1e-05" and "nan" fail.
    static const std::regex pattern ("-?[0-9]+\\.[0-9]{6}");
    return std::regex_match (cell.toStdString(), pattern);
}

bool isPlainInteger (const juce::String& cell)
{
    // No decimal point is accepted, so an integer column that went through the real formatter,
    // such as "1.000000", fails here.
    static const std::regex pattern ("-?[0-9]+");
    return std::regex_match (cell.toStdString(), pattern);
}

// Checks every data row of a file: the column count of its header, and each column's form
// ('r' six-decimal real, 'i' integer, 'b' boolean, 't' text as given).
void expectRowForms (const juce::StringArray& lines, const char* forms)
{
    const auto columns = static_cast<int> (std::strlen (forms));
    // A failed ASSERT returns from this function but not from the calling test, so a file with the
    // wrong column count skips its own rows and the caller carries on with the next file.
    ASSERT_EQ (test::cellsOf (lines[0]).size(), columns) << lines[0];

    for (int row = 1; row < lines.size(); ++row)
    {
        const auto cells = test::cellsOf (lines[row]);
        // Keeps cells[c] within range for the loop below, which runs over the letters of forms and
        // not over the cells.
        ASSERT_EQ (cells.size(), columns) << lines[row];

        for (int c = 0; c < columns; ++c)
        {
            const auto& cell = cells[c];

            switch (forms[c])
            {
                case 'r': EXPECT_TRUE (isSixDecimalReal (cell)) << "column " << c << ": " << cell; break;
                case 'i': EXPECT_TRUE (isPlainInteger (cell)) << "column " << c << ": " << cell; break;
                case 'b': EXPECT_TRUE (cell == "0" || cell == "1") << "column " << c << ": " << cell; break;
                // Text cells pass whatever they hold; the tests compare those through row prefixes
                // instead.
                default: break;
            }
        }
    }
}

// The default generated charge-shot-tail event (stereo, 2 s, with its three stage markers),
// given a group delay as a render would, so that every per-source file has something to write.
Asset makeAnalysedAsset()
{
    GeneratedSignalSpec spec;
    spec.type = "cst_event";
    auto asset = makeGeneratedSignalAsset (spec);
    // Any non-empty curve would do, because the full-asset test wants at least one data row below
    // each header.
    asset.groupDelay = { { 100.0f, 1.5f }, { 1000.0f, 0.25f } };
    return asset;
}

// One file that writeAssetCurves can produce. The name is the part between the role prefix and the
// extension, as in "dryA_" + name + ".csv", and forms has one letter per header column, so "rr"
// goes with "hz,dB".
struct ExpectedFile
{
    const char* name;
    const char* header;
    const char* forms;
};

// The rows stand in the expected writing order, because the names built from them are compared
// with the written list position by position. A new column needs both its header text and its
// letter in forms, or expectRowForms stops at the header. The blocked-file test also takes the
// table's size as the number of files a full asset yields.
const ExpectedFile kAssetFiles[] = {
    { "spectrum_hz_db", "hz,dB", "rr" },
    { "spectrum_peaks", "frequencyHz,dB,harmonicNumber,expectedHz,deltaCents,nearHarmonic", "rrirrb" },
    { "envelope_seconds_dbfs", "seconds,dBFS", "rr" },
    { "group_delay_hz_ms", "hz,ms", "rr" },
    { "energy_decay_seconds_db", "seconds,dB", "rr" },
    { "dynamics_rms_seconds_dbfs", "seconds,dBFS", "rr" },
    { "spectrogram_summary", "role,sampleRate,durationSeconds,blueWidth,blueHeight,yellowWidth,yellowHeight,pinkWidth,pinkHeight",
      "trriiiiii" },
    { "spatial_heatmap_summary",
      "role,durationSeconds,tailStartSeconds,tailEndSeconds,timeBins,frequencyBins,fftSize,hopSize,minFrequencyHz,"
      "maxFrequencyHz,floorDb,ceilingDb,stereoCorrelationMean,stereoCorrelationMin,sideToMidDbMean,sideToMidDbTail,"
      "leftRmsDb,rightRmsDb,lrRmsDiffDb",
      "trrriiiirrrrrrrrrrr" },
    { "spatial_heatmap_cells",
      "timeStartSeconds,timeEndSeconds,displayTimeStartSeconds,displayTimeEndSeconds,analysisWindowStartSeconds,"
      "analysisWindowEndSeconds,frequencyLowHz,frequencyHighHz,energyDb,widthIndex,sideToMidDb,lrBalanceDb,correlation",
      "rrrrrrrrrrrrr" },
    { "stage_markers", "role,label,startSec,endSec,peakDb,rmsDb,crestDb,lowEnergyDb,midEnergyDb,highEnergyDb", "ttrrrrrrrr" },
};

TEST (AssetCurveFiles, FullAssetWritesEveryFileInOrderWithExactHeaders)
{
    test::TemporaryFolder folder;
    const auto asset = makeAnalysedAsset();
    juce::Array<juce::var> written;
    juce::String error;

    ASSERT_TRUE (writeAssetCurves (folder.getFolder(), "dryA", &asset, written, error)) << error;

    juce::StringArray expectedNames;

    for (const auto& file : kAssetFiles)
        expectedNames.add (juce::String ("dryA_") + file.name + ".csv");

    // Comparing whole arrays catches a missing, an extra and a reordered file in one check.
    EXPECT_EQ (test::fileNamesOf (written), expectedNames);

    for (const auto& expected : kAssetFiles)
    {
        // Adds the file's name to failures raised inside expectRowForms, which is given the lines
        // but not where they came from.
        SCOPED_TRACE (expected.name);
        const auto lines = test::readCrlfLines (csvFileFor (folder.getFolder(), "dryA", expected.name));
        // With a header alone, expectRowForms would loop over nothing and pass, so an empty table
        // has to be caught here.
        ASSERT_GE (lines.size(), 2);
        EXPECT_EQ (lines[0], juce::String (expected.header));
        expectRowForms (lines, expected.forms);

        // A leading text column holds the role passed to the writer. This applies to the two
        // summaries and the stage markers; the curves, peaks and heat map cells carry the role in
        // their file name alone.
        if (expected.forms[0] == 't')
        {
            EXPECT_TRUE (lines[1].startsWith ("dryA,"));
        }
    }

    const auto spectrum = test::readCrlfLines (csvFileFor (folder.getFolder(), "dryA", "spectrum_hz_db"));
    // One row per spectrum point plus the header, so no point may be thinned out on the way to the
    // file.
    EXPECT_EQ (spectrum.size(), static_cast<int> (asset.spectrum.size()) + 1);
    EXPECT_EQ (spectrum[1], formatCsvReal (asset.spectrum[0].x) + "," + formatCsvReal (asset.spectrum[0].y));

    const auto markers = test::readCrlfLines (csvFileFor (folder.getFolder(), "dryA", "stage_markers"));
    // The header and three markers. Each stage starts where the one before it ends, and the last
    // ends at the signal's 2 s.
    ASSERT_EQ (markers.size(), 4);
    EXPECT_TRUE (markers[1].startsWith ("dryA,\"Charge\",0.000000,0.820000,")) << markers[1];
    EXPECT_TRUE (markers[2].startsWith ("dryA,\"Shot\",0.820000,0.920000,")) << markers[2];
    EXPECT_TRUE (markers[3].startsWith ("dryA,\"Tail\",0.920000,2.000000,")) << markers[3];

    const auto cells = test::readCrlfLines (csvFileFor (folder.getFolder(), "dryA", "spatial_heatmap_cells"));
    ASSERT_EQ (cells.size(), static_cast<int> (asset.spatialHeatmap.cells.size()) + 1);
    const auto& last = asset.spatialHeatmap.cells.back();
    // The row count alone would not show a wrong order, so the final row is also matched to the
    // final cell.
    EXPECT_TRUE (cells[cells.size() - 1].startsWith (formatCsvReal (last.timeStartSeconds) + "," + formatCsvReal (last.timeEndSeconds) + ","));
}

TEST (AssetCurveFiles, WritesOnlyWhatHasData)
{
    test::TemporaryFolder folder;
    juce::Array<juce::var> written;
    juce::String error;

    // A null asset is a success with nothing to write, not an error.
    EXPECT_TRUE (writeAssetCurves (folder.getFolder(), "dryA", nullptr, written, error));
    EXPECT_TRUE (written.isEmpty());

    Asset peaksOnly;
    // The values run in the order of the file's columns: a first harmonic found exactly at its
    // expected 440 Hz, hence 0 cents. The boolean comes out as 1.
    peaksOnly.spectrumPeaks = { { 440.0f, -3.0f, 1, 440.0f, 0.0f, true } };
    EXPECT_TRUE (writeAssetCurves (folder.getFolder(), "wetB", &peaksOnly, written, error));
    EXPECT_EQ (test::fileNamesOf (written), juce::StringArray ("wetB_spectrum_peaks.csv"));
    EXPECT_EQ (test::readCrlfLines (folder.getChildFile ("wetB_spectrum_peaks.csv"))[1],
               "440.000000,-3.000000,1,440.000000,0.000000,1");
    // Counting the folder's entries catches a file that was written but not reported, which the
    // list cannot show.
    EXPECT_EQ (folder.getFolder().getNumberOfChildFiles (juce::File::findFilesAndDirectories, "*"), 1);
}

TEST (AssetCurveFiles, SpectrogramSummaryNeedsTheBlueImage)
{
    test::TemporaryFolder folder;
    Asset asset;
    asset.sampleRate = 44100.0;
    asset.analysisSummary.durationSeconds = 1.25;
    asset.spectrogramBlue = juce::Image (juce::Image::ARGB, 17, 512, true);
    // Yellow is left unset, and its two size columns come out as 0,0 instead of suppressing the
    // row.
    asset.spectrogramPink = juce::Image (juce::Image::ARGB, 17, 512, true);

    juce::Array<juce::var> written;
    juce::String error;
    ASSERT_TRUE (writeAssetCurves (folder.getFolder(), "wetC", &asset, written, error));
    EXPECT_EQ (test::readCrlfLines (folder.getChildFile ("wetC_spectrogram_summary.csv"))[1],
               "wetC,44100.000000,1.250000,17,512,0,0,17,512");

    asset.spectrogramBlue = {};
    // The list still holds the wetC file, so it is emptied for the check below to speak for the
    // second call alone. Pink is still set, yet without blue there is no summary.
    written.clear();
    ASSERT_TRUE (writeAssetCurves (folder.getFolder(), "wetD", &asset, written, error));
    EXPECT_TRUE (written.isEmpty());
}

TEST (AssetCurveFiles, StageMarkerRowsQuoteTheLabelAndMeasureTheSpan)
{
    test::TemporaryFolder folder;
    Asset asset;
    asset.sampleRate = kRate;
    // A period is 480 samples, so the first marker's half second covers exactly 50 of them and its
    // RMS is the true RMS of the sine.
    asset.buffer = test::makeSine (2, 48000, 100.0, kRate, 0.5f);
    asset.stageMarkers = { { "Shot \"big\", loud", 0.0, 0.5 },
                           { "plain", 0.6, 0.4 },      // ends before it starts
                           { "after", 2.0, 3.0 } };    // wholly past the end

    juce::Array<juce::var> written;
    juce::String error;
    ASSERT_TRUE (writeAssetCurves (folder.getFolder(), "dryB", &asset, written, error));

    const auto lines = test::readCrlfLines (folder.getChildFile ("dryB_stage_markers.csv"));
    ASSERT_EQ (lines.size(), 4);
    // Quotes inside the label are doubled and the label as a whole is quoted, so its comma does
    // not split the row.
    EXPECT_TRUE (lines[1].startsWith ("dryB,\"Shot \"\"big\"\", loud\",0.000000,0.500000,"));
    // The times of a reversed marker are written as given, without swapping them.
    EXPECT_TRUE (lines[2].startsWith ("dryB,\"plain\",0.600000,0.400000,"));

    // A 0.5 amplitude sine: peak -6.02 dB, RMS -9.03 dB, all its energy in the low band.
    const auto tone = test::cellsOf (lines[1]);
    // Cells 4 to 6 are peak, RMS and crest, where crest is peak minus RMS: -6.0206 - (-9.0309) =
    // 3.0103. Errors of 0.01 in both can add up to the 0.02 allowed for crest.
    EXPECT_NEAR (tone[4].getDoubleValue(), -6.0206, 0.01);
    EXPECT_NEAR (tone[5].getDoubleValue(), -9.0309, 0.01);
    EXPECT_NEAR (tone[6].getDoubleValue(), 3.0103, 0.02);
    // The bands are compared with each other, so the check does not depend on the absolute scale
    // of the band levels.
    EXPECT_GT (tone[7].getDoubleValue(), tone[8].getDoubleValue() + 20.0);
    EXPECT_GT (tone[7].getDoubleValue(), tone[9].getDoubleValue() + 20.0);

    // Neither marker covers any samples, yet both keep their row. The levels sit at the -120 dB
    // floor, and crest is 0 as the difference of two equal floors.
    for (const int row : { 2, 3 })
        EXPECT_TRUE (lines[row].endsWith (",-120.000000,-120.000000,0.000000,-120.000000,-120.000000,-120.000000")) << lines[row];
}

TEST (SpatialHeatmapFiles, ValidityAndCellsDecideTheFiles)
{
    test::TemporaryFolder folder;
    Asset asset;
    asset.spatialHeatmap.cells.resize (3);
    juce::Array<juce::var> written;
    juce::String error;

    ASSERT_TRUE (writeSpatialHeatmapCsv (folder.getFolder(), "dryA", asset, written, error));
    EXPECT_TRUE (written.isEmpty()) << "a heat map that is not valid writes nothing, even with cells";

    // The opposite state: valid metrics without cells give the summary but no cells file.
    asset.spatialHeatmap.cells.clear();
    asset.spatialHeatmap.metrics.valid = true;
    asset.spatialHeatmap.metrics.timeBins = 187;
    asset.spatialHeatmap.metrics.frequencyBins = 511;
    asset.spatialHeatmap.metrics.fftSize = 1024;
    asset.spatialHeatmap.metrics.hopSize = 256;
    asset.spatialHeatmap.metrics.durationSeconds = 1.0;

    ASSERT_TRUE (writeSpatialHeatmapCsv (folder.getFolder(), "dryA", asset, written, error));
    EXPECT_EQ (test::fileNamesOf (written), juce::StringArray ("dryA_spatial_heatmap_summary.csv"));
    // The tail times, the frequency limits and the -90 dB floor are not set above, so the row also
    // pins what untouched metrics write out.
    EXPECT_TRUE (test::readCrlfLines (folder.getChildFile ("dryA_spatial_heatmap_summary.csv"))[1]
                     .startsWith ("dryA,1.000000,0.000000,0.000000,187,511,1024,256,20.000000,20000.000000,-90.000000,"));
}

TEST (ApparentAttenuationFile, TargetMinusReferenceOverTime)
{
    test::TemporaryFolder folder;
    Asset reference, target, empty;
    // The reference is flat at -20 dB, so its level at the target's times does not depend on how
    // values between its points are found. The rows follow the target's times: -26 - (-20) = -6
    // and -17.5 - (-20) = 2.5.
    reference.dynamicsRms = { { 0.0f, -20.0f }, { 1.0f, -20.0f } };
    target.dynamicsRms = { { 0.25f, -26.0f }, { 0.75f, -17.5f } };

    juce::Array<juce::var> written;
    juce::String error;
    // A missing target and one without an RMS curve both succeed and write nothing.
    EXPECT_TRUE (writeApparentAttenuationCsv (folder.getFolder(), "wetB_vs_render_reference", &reference, nullptr, written, error));
    EXPECT_TRUE (writeApparentAttenuationCsv (folder.getFolder(), "wetB_vs_render_reference", &reference, &empty, written, error));
    EXPECT_TRUE (written.isEmpty());

    ASSERT_TRUE (writeApparentAttenuationCsv (folder.getFolder(), "wetB_vs_render_reference", &reference, &target, written, error));
    EXPECT_EQ (test::fileNamesOf (written), juce::StringArray ("wetB_vs_render_reference_apparent_attenuation_seconds_delta_db.csv"));
    // The entry is opened directly as a file, so the list has to carry full paths and not bare
    // names.
    EXPECT_EQ (test::readCrlfLines (juce::File (written[0].toString())),
               juce::StringArray ("seconds,delta_dB", "0.250000,-6.000000", "0.750000,2.500000"));
}

TEST (AssetCurveFiles, UnwritableFolderIsReportedAndListsNothing)
{
    test::TemporaryFolder folder;
    const auto asset = makeAnalysedAsset();
    const auto missing = folder.getChildFile ("not created");
    juce::Array<juce::var> written;
    juce::String error;

    EXPECT_FALSE (writeAssetCurves (missing, "dryA", &asset, written, error));
    EXPECT_TRUE (written.isEmpty());
    // The error names the first file in the table's order, not the last of those that could not be
    // written.
    EXPECT_EQ (error, kCsvWriteError + missing.getChildFile ("dryA_spectrum_hz_db.csv").getFullPathName());
    // The writer leaves creating the folder to its caller.
    EXPECT_FALSE (missing.exists());

    // One blocked file does not stop the others.
    ASSERT_TRUE (folder.getChildFile ("dryA_envelope_seconds_dbfs.csv").getChildFile ("occupied").create().wasOk());
    error.clear();
    // The envelope's path is now a folder with a file inside, since create() also makes the
    // parent, so no CSV can take its place.
    EXPECT_FALSE (writeAssetCurves (folder.getFolder(), "dryA", &asset, written, error));
    EXPECT_TRUE (error.endsWith ("dryA_envelope_seconds_dbfs.csv"));
    // The list was still empty after the first failure, so it now holds the table's ten files less
    // the blocked one.
    EXPECT_EQ (written.size(), static_cast<int> (std::size (kAssetFiles)) - 1);
    EXPECT_FALSE (test::fileNamesOf (written).contains ("dryA_envelope_seconds_dbfs.csv"));
}
} // namespace
} // namespace orbantis::audio_doctor
