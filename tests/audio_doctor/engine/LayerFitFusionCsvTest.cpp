/*
 * Checks the CSV tables written from a layer fit analysis: their names, headers, column order,
 * quoting and number of rows, and what happens when nothing can be written. A fixture holds two
 * generated stems and a temporary folder, runs the writer and reads the files back as lines.
 * Expected values come from running the same analysis again with the same stems and settings, so
 * each row can be compared with the cell it was made from. The summary is written first, then the
 * cells, then the crystal tables that the figure type asks for.
 */
#include "audio_doctor/engine/LayerFitFusionCsv.h"

#include "audio_doctor/engine/CsvTestFiles.h"
#include "audio_doctor/engine/CsvWriter.h"
#include "audio_doctor/engine/LayerFitFusionAnalysis.h"
#include "audio_doctor/engine/SignalGenerators.h"
#include "audio_doctor/engine/TestSignals.h"
#include "support/TemporaryFolder.h"

#include <gtest/gtest.h>

namespace orbantis::audio_doctor
{
namespace
{
constexpr double kRate = 48000.0;

// The headers are spelled out in full because readers find values by column, so a renamed or moved
// column must fail a test. Adjacent literals join into one string, which is why each piece but the
// last ends with a comma.
const char* const kSummaryHeader =
    "algorithmName,algorithmVersion,psychoacousticMode,sourceCount,source1FileName,source2FileName,source3FileName,"
    "bounceSourceMode,bounceLengthPolicy,bounceDurationSeconds,sampleRatePolicy,analysisSampleRate,source1SampleRate,"
    "source2SampleRate,source3SampleRate,bounceSampleRate,resampledSources,resampledBounce,warning,figureType,bandScale,"
    "criticalBandMode,criticalBandScale,maskingModel,preferredBandCount,integrationTimeMs,dominanceThresholdDb,"
    "gateDbBelowPeak,upwardSpread,upwardSpreadWeight,upwardSlopeDbPerBark,downwardSlopeDbPerBark,estimatedMaskedThreshold,"
    "riskAreaPercent,strongestRiskFrequencyHz,strongestRiskTimeSeconds,strongestRiskBandIndex,meanOverlapDb,meanMixGainDb,"
    "meanMixLossDb";
const char* const kCellsHeader =
    "timeStartSeconds,timeEndSeconds,frequencyLowHz,frequencyHighHz,barkLow,barkHigh,bandIndex,bandScale,sourceCount,"
    "energyDensityStem1Db,energyDensityStem2Db,energyDensityStem3Db,totalEnergyStem1Db,totalEnergyStem2Db,totalEnergyStem3Db,"
    "mixDensityDb,mixTotalDb,overlapDb,dominanceDb,maskingRiskIndex,crossBandRiskIndex,dominantSource,maskedCandidate,"
    "targetSource,targetEnergyDb,maskingThresholdProxyDb,maskingMarginDb,dominantMasker,dominantMaskerBandIndex,mixGainDb,"
    "mixLossDb,fusionTendency,estimatedMaskedThresholdDb";
const char* const kCrystalHeader =
    "timeSeconds,windowStartSeconds,windowEndSeconds,bandIndex,bandLowHz,bandHighHz,barkLow,barkHigh,stem1DensityDb,"
    "stem2DensityDb,stem3DensityDb,bounceDensityDb,stem1TotalDb,stem2TotalDb,stem3TotalDb,bounceTotalDb,dominantStem,"
    "maskedCandidate,targetSource,dominantMasker,dominantMaskerBandIndex,fusionTendency,maskingRisk,crossBandRisk,mixGainDb,"
    "mixLossDb";
const char* const kFacesHeader =
    "timeSeconds,windowStartSeconds,windowEndSeconds,faceIndex,bandAIndex,bandALowHz,bandAHighHz,bandADb,bandBIndex,"
    "bandBLowHz,bandBHighHz,bandBDb,stem1FaceDb,stem2FaceDb,stem3FaceDb,bounceFaceDb,dominantStem,maskedCandidate,"
    "fusionTendency,maskingRisk,mixGainDb,mixLossDb";

// A generated test signal of the default 2 s at 48 kHz under a name of the test's choosing.
Asset makeStem (const char* type, const char* name)
{
    GeneratedSignalSpec spec;
    spec.type = type;
    auto asset = makeGeneratedSignalAsset (spec);
    asset.name = name;
    return asset;
}

// Each instance owns its folder and stems, so files from one case cannot turn up in another. The
// stems must live as long as the fixture, because write passes their addresses.
struct Fixture
{
    test::TemporaryFolder folder;
    Asset kick = makeStem ("shot_impact", "kick.wav");
    // The comma and the double quotes in this name force the writer to quote the field and double
    // the inner quotes.
    Asset snare = makeStem ("pink_noise", "snare, \"tight\".wav");
    juce::Array<juce::var> written;
    juce::String error;

    bool write (const juce::String& prefix, const MaskingFusionSettings& settings = {})
    {
        // Emptied first, so that the list holds just the paths from this call.
        written.clear();
        return writeLayerFitFusionCsv (folder.getFolder(), prefix, { &kick, &snare, nullptr }, nullptr, settings, written, error);
    }

    juce::StringArray lines (const char* fileName) const { return test::readCrlfLines (folder.getChildFile (fileName)); }
};

MaskingFusionSettings withFigureType (const char* figureType)
{
    MaskingFusionSettings settings;
    settings.figureType = figureType;
    return settings;
}

TEST (LayerFitFiles, TwoStemsWriteSummaryAndCellsWithExactHeaders)
{
    Fixture f;
    ASSERT_TRUE (f.write ("wetA")) << f.error;
    // The order of the list matters as well as its content: other tests take element 0 to be the
    // summary.
    EXPECT_EQ (test::fileNamesOf (f.written), juce::StringArray ("wetA_layer_fit_fusion_summary.csv", "wetA_layer_fit_fusion_cells.csv"));

    const auto summary = f.lines ("wetA_layer_fit_fusion_summary.csv");
    ASSERT_EQ (summary.size(), 2);
    EXPECT_EQ (summary[0], kSummaryHeader);
    EXPECT_EQ (test::cellsOf (summary[0]).size(), 40);
    // The compared text stops after estimatedMaskedThreshold. The seven columns that follow hold
    // measured results. The empty third name shows as two commas in a row, and the bounce rate is
    // 0 because the mix was summed from the stems.
    EXPECT_TRUE (summary[1].startsWith ("critical_band_layer_fit_fusion,3,bark_24_proxy,2,kick.wav,\"snare, \"\"tight\"\".wav\",,"
                                        "auto_bounce_linear_sum,max_selected_stem_length_zero_padded,2.000000,"
                                        "analysis_sample_rate_first_valid_stem_resample_linear_if_needed,48000.000000,"
                                        "48000.000000,48000.000000,0.000000,0.000000,0,0,,critical_band_terrain,bark_24,"
                                        "bark_24,bark_24,cross_band_bark_proxy,24,50.000000,9.000000,48.000000,1,0.350000,"
                                        "12.000000,30.000000,0,"))
        << summary[1];

    const auto summaryCells = test::cellsOf (summary[1]);
    ASSERT_EQ (summaryCells.size(), 40);
    // Column 36 must have no decimals, unlike the real numbers around it, which are written with
    // six.
    EXPECT_TRUE (summaryCells[36].containsOnly ("0123456789")) << "strongestRiskBandIndex is an integer";

    const auto cells = f.lines ("wetA_layer_fit_fusion_cells.csv");
    EXPECT_EQ (cells[0], kCellsHeader);
    EXPECT_EQ (test::cellsOf (cells[0]).size(), 33);

    // Gives the expected cells from the same inputs and default settings as the written files.
    const auto analysis = computeLayerFitFusionAnalysis ({ &f.kick, &f.snare, nullptr }, nullptr, {});
    ASSERT_EQ (cells.size(), static_cast<int> (analysis.cells.size()) + 1);

    // One row per cell in list order, columns in the header's order.
    const auto& cell = analysis.cells[30];
    const auto row = test::cellsOf (cells[31]);
    ASSERT_EQ (row.size(), 33);
    EXPECT_EQ (row[0], formatCsvReal (cell.timeStartSeconds));
    EXPECT_EQ (row[6], juce::String (cell.bandIndex));
    EXPECT_EQ (row[7], "bark_24");
    EXPECT_EQ (row[8], "2");
    EXPECT_EQ (row[9], formatCsvReal (cell.energyDensityStem1Db));
    // The third slot holds no stem, so its level is the -120 dB marker.
    EXPECT_EQ (row[11], "-120.000000");
    EXPECT_EQ (row[21], cell.dominantSource);
    EXPECT_EQ (row[26], formatCsvReal (cell.maskingMarginDb));
    EXPECT_EQ (row[27], cell.dominantMasker);
    EXPECT_EQ (row[28], juce::String (cell.dominantMaskerBandIndex));
    EXPECT_EQ (row[32], formatCsvReal (cell.estimatedMaskedThresholdDb));
}

TEST (LayerFitFiles, FigureTypeDecidesTheCrystalTables)
{
    const struct
    {
        // The name is matched after trimming, ignoring case and reading a space as an underscore,
        // as the last row shows. The plain dodecahedron adds no table, and the dodecahedron
        // crystal adds both.
        const char* figureType;
        juce::StringArray suffixes;
    } cases[] = {
        { "critical_band_terrain", { "summary", "cells" } },
        { "dodecahedron", { "summary", "cells" } },
        { "critical_band_crystal", { "summary", "cells", "critical_band_crystal" } },
        { "dodecahedron_crystal", { "summary", "cells", "critical_band_crystal", "dodecahedron_crystal_faces" } },
        { " Dodecahedron Crystal ", { "summary", "cells", "critical_band_crystal", "dodecahedron_crystal_faces" } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.figureType);
        // A new fixture for each case keeps the folder and the list of written files apart.
        Fixture f;
        ASSERT_TRUE (f.write ("mix", withFigureType (c.figureType))) << f.error;

        juce::StringArray expected;

        for (const auto& suffix : c.suffixes)
            expected.add ("mix_layer_fit_fusion_" + suffix + ".csv");

        EXPECT_EQ (test::fileNamesOf (f.written), expected);
    }
}

TEST (LayerFitFiles, CrystalTablesHaveTheirColumnsAndFacesPairNeighbouringBands)
{
    Fixture f;
    ASSERT_TRUE (f.write ("wetB", withFigureType ("dodecahedron_crystal"))) << f.error;

    const auto summary = test::cellsOf (f.lines ("wetB_layer_fit_fusion_summary.csv")[1]);
    EXPECT_EQ (summary[19], "dodecahedron_crystal");
    EXPECT_EQ (summary[24], "24");

    const auto crystal = f.lines ("wetB_layer_fit_fusion_critical_band_crystal.csv");
    EXPECT_EQ (crystal[0], kCrystalHeader);
    EXPECT_EQ (test::cellsOf (crystal[0]).size(), 26);

    const auto faces = f.lines ("wetB_layer_fit_fusion_dodecahedron_crystal_faces.csv");
    EXPECT_EQ (faces[0], kFacesHeader);
    EXPECT_EQ (test::cellsOf (faces[0]).size(), 22);

    // The figure type is passed here too, because it can change the band scale and with it the
    // number of cells.
    const auto analysis = computeLayerFitFusionAnalysis ({ &f.kick, &f.snare, nullptr }, nullptr, withFigureType ("dodecahedron_crystal"));
    ASSERT_EQ (crystal.size(), static_cast<int> (analysis.cells.size()) + 1);
    // Each face joins two bands, so a frame of 24 bands gives 12 faces and the table has half as
    // many rows as there are cells, plus the header.
    ASSERT_EQ (faces.size(), static_cast<int> (analysis.cells.size()) / 2 + 1);

    for (int r = 1; r < faces.size(); ++r)
    {
        const auto row = test::cellsOf (faces[r]);
        ASSERT_EQ (row.size(), 22);
        // Row r pairs cells 2(r - 1) and the one after it. Row 13 takes cells 24 and 25, the first
        // two bands of the second frame, and its face number starts again at 12 % 12 + 1 = 1.
        const auto& a = analysis.cells[static_cast<size_t> (2 * (r - 1))];
        const auto& b = analysis.cells[static_cast<size_t> (2 * (r - 1) + 1)];
        EXPECT_EQ (row[1], formatCsvReal (a.timeStartSeconds));
        EXPECT_EQ (row[3], juce::String ((r - 1) % 12 + 1));
        // Bands are numbered one higher here than in the cells table, which writes bandIndex as it
        // is.
        EXPECT_EQ (row[4], juce::String (a.bandIndex + 1));
        EXPECT_EQ (row[8], juce::String (a.bandIndex + 2));
        EXPECT_EQ (row[9], row[6]) << "band B starts where band A ends";
        // The band level columns hold the level of stem 1, not of the loudest stem or the mix.
        EXPECT_EQ (row[11], formatCsvReal (b.energyDensityStem1Db));
        EXPECT_EQ (row[14], "-120.000000") << "an absent stem's face stays silent";

        // Two levels added as powers lie between the louder one and 3.01 dB above it.
        const double louder = std::max (a.energyDensityStem1Db, b.energyDensityStem1Db);
        // The small slack covers rounding of the text to six decimals. Equal levels reach the
        // upper end, 10 log10(2) = 3.0103 dB.
        EXPECT_GE (row[12].getDoubleValue(), louder - 1.0e-6);
        EXPECT_LE (row[12].getDoubleValue(), louder + 3.0104);
        // A face takes the higher risk of its two bands, so averaging cannot hide a risky band.
        EXPECT_EQ (row[19], formatCsvReal (std::max (a.maskingRiskIndex, b.maskingRiskIndex)));
    }
}

TEST (LayerFitFiles, PrefixesAlreadyNamingTheAnalysisAreKept)
{
    const struct
    {
        const char* prefix;
        // The analysis name is added unless the prefix already ends with it, in upper or lower
        // case. A single dot inside a name survives, while ../ becomes three underscores.
        const char* summaryName;
    } cases[] = {
        { "wetA", "wetA_layer_fit_fusion_summary.csv" },
        { "layer_fit_fusion", "layer_fit_fusion_summary.csv" },
        { "Layer_Fit_Fusion", "Layer_Fit_Fusion_summary.csv" },
        { "mix_LAYER_FIT_FUSION", "mix_LAYER_FIT_FUSION_summary.csv" },
        { "my.mix", "my.mix_layer_fit_fusion_summary.csv" },
        { "../outside", "___outside_layer_fit_fusion_summary.csv" },
    };

    for (const auto& c : cases)
    {
        Fixture f;
        ASSERT_TRUE (f.write (c.prefix)) << f.error;
        ASSERT_FALSE (f.written.isEmpty());
        EXPECT_EQ (juce::File (f.written[0].toString()).getFileName(), juce::String (c.summaryName)) << c.prefix;
        // The parent folder shows that a prefix with path parts still writes into the folder
        // given.
        EXPECT_EQ (juce::File (f.written[0].toString()).getParentDirectory(), f.folder.getFolder()) << c.prefix;
    }
}

TEST (LayerFitFiles, OnlyTheNamedTextsAreQuoted)
{
    Fixture f;
    // File names are quoted, while the figure type and masking model are written as they stand, so
    // their commas appear bare in the row.
    auto settings = withFigureType ("my,figure");
    settings.maskingModel = "cross,model";
    ASSERT_TRUE (f.write ("wetA", settings)) << f.error;

    const auto row = f.lines ("wetA_layer_fit_fusion_summary.csv")[1];
    EXPECT_TRUE (row.contains (",\"snare, \"\"tight\"\".wav\","));
    EXPECT_TRUE (row.contains (",my,figure,bark_24,"));   // the figure type unquoted
    EXPECT_TRUE (row.contains (",cross,model,"));
}

TEST (LayerFitFiles, NothingToAnalyseWritesNothing)
{
    test::TemporaryFolder folder;
    Asset tooShort;
    // One sample below the 256 that make the shortest frame, so a stem is present but gives no
    // cells.
    tooShort.buffer = test::makeNoise (1, 255, 0.5f, 1);
    juce::Array<juce::var> written;
    juce::String error;

    // Having nothing to analyse counts as success. The caller learns of it from the empty list,
    // not from the return value.
    EXPECT_TRUE (writeLayerFitFusionCsv (folder.getFolder(), "wetA", { nullptr, nullptr, nullptr }, nullptr, {}, written, error));
    EXPECT_TRUE (writeLayerFitFusionCsv (folder.getFolder(), "wetA", { &tooShort, nullptr, nullptr }, nullptr, {}, written, error));
    EXPECT_TRUE (written.isEmpty());
    // Directories are counted too, so even an empty folder left behind would fail.
    EXPECT_EQ (folder.getFolder().getNumberOfChildFiles (juce::File::findFilesAndDirectories, "*"), 0);
}

TEST (LayerFitFiles, UnwritableFolderIsReported)
{
    Fixture f;
    // This folder is named but not created, so opening the first file inside it fails.
    const auto missing = f.folder.getChildFile ("absent");
    EXPECT_FALSE (writeLayerFitFusionCsv (missing, "wetA", { &f.kick, nullptr, nullptr }, nullptr, {}, f.written, f.error));
    EXPECT_TRUE (f.written.isEmpty());
    // The message names the summary because it is the first file tried; the writer gives up there
    // and lists nothing as written.
    EXPECT_EQ (f.error, kCsvWriteError + missing.getChildFile ("wetA_layer_fit_fusion_summary.csv").getFullPathName());
}
} // namespace
} // namespace orbantis::audio_doctor
