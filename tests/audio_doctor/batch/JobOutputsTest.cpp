// The outputs phase in real job runs with generated sources: view figures, data files, the
// layer-fit sets, output names and the response keys that list them.
#include "JobTestSupport.h"
#include "audio_doctor/engine/AssetCsvFiles.h"

#include <juce_graphics/juce_graphics.h>

namespace orbantis::test
{
namespace
{
// Small figures keep these runs quick where the size does not matter.
constexpr const char* kSmallFigures = R"("width": 640, "height": 420)";

// Gives bare file names, leaving out subfolders, in case-sensitive order. The sort matters because
// a directory search promises no order, while the tests compare the joined names with fixed text.
juce::StringArray namesIn (const juce::File& folder, const juce::String& pattern = "*")
{
    juce::StringArray names;

    for (const auto& file : folder.findChildFiles (juce::File::findFiles, false, pattern))
        names.add (file.getFileName());

    names.sort (false);
    return names;
}

// Unlike namesIn, this keeps the response's own order and its duplicates, which the checks on
// listing order rely on. A value that is not an array, such as a missing key, gives an empty list.
juce::StringArray listed (const juce::var& paths)
{
    juce::StringArray names;

    if (const auto* array = paths.getArray())
        for (const auto& path : *array)
            names.add (juce::File (path.toString()).getFileName());

    return names;
}

juce::Image loadPng (const juce::File& file)
{
    return juce::ImageFileFormat::loadFrom (file);
}

// The folders are worked out from outcome at each call, so ask for them after runJob, and ask
// again after another run.
class JobOutputsTest : public JobTest
{
protected:
    juce::File runFolder() const { return outcome.outputFolder; }
    juce::File figures() const { return runFolder().getChildFile ("figures"); }
    juce::File data() const { return runFolder().getChildFile ("data"); }
};

TEST_F (JobOutputsTest, JobWithoutViewsDrawsTheReverbFigureAndWritesItsDataSets)
{
    runJob (R"({"sessionId": "take", "generateSignal": {"type": "sweep", "seconds": 1}})");
    ASSERT_EQ (status(), "ok") << error();

    EXPECT_EQ (namesIn (figures()).joinIntoString (","), "take_reverb_space_ui_dark.png");
    const auto figure = loadPng (figures().getChildFile ("take_reverb_space_ui_dark.png"));
    EXPECT_EQ (figure.getWidth(), 1800);
    EXPECT_EQ (figure.getHeight(), 900);
    EXPECT_EQ (figure.getPixelAt (2, 2).getARGB(), 0xff05070bu); // the dark background

    // DRY A's set under both prefixes: the same files apart from the role column, which
    // names the prefix.
    const auto drySet = namesIn (data(), "dry_*");
    // Stops on an empty set, since the loop below would then pass without comparing a file.
    ASSERT_FALSE (drySet.isEmpty());

    for (const auto& name : drySet)
    {
        SCOPED_TRACE (name);
        const auto dryText = data().getChildFile (name).loadFileAsString();
        const auto dryAText = data().getChildFile ("dryA_" + name.fromFirstOccurrenceOf ("dry_", false, false)).loadFileAsString();
        // The role is the first column, so the pattern takes in the line break before it and the
        // comma after it. That leaves the header and longer words holding "dry" alone, and it ties
        // the test to CRLF line ends.
        EXPECT_EQ (dryText.replace ("\r\ndry,", "\r\ndryA,"), dryAText);
    }

    EXPECT_EQ (namesIn (data(), "dryA_*").size(), drySet.size());
    EXPECT_EQ (namesIn (data(), "display1_*").size(), drySet.size());
    EXPECT_TRUE (namesIn (data(), "display2_*").isEmpty());
    EXPECT_TRUE (namesIn (data(), "wet*").isEmpty());
    EXPECT_TRUE (data().getChildFile ("layer_fit_fusion_summary.csv").existsAsFile());
    EXPECT_TRUE (data().getChildFile ("layer_fit_fusion_cells.csv").existsAsFile());
    EXPECT_TRUE (namesIn (data(), "layer_fit_fusion_critical*").isEmpty());

    // The response lists exactly what was written, each path once, figures before data.
    EXPECT_EQ (keysOf (response).joinIntoString (","),
               "schemaVersion,status,jobPath,sessionId,outDir,figures,thesisFigures,data,derivedAudio,"
               "capturedOutputBuses,manifest,appendixTable,summary");
    EXPECT_EQ (listed (response["figures"]).joinIntoString (","), "take_reverb_space_ui_dark.png");
    // This copy is sorted for the comparison with the folder, so the order check below reads the
    // response again. Names in a folder are unique, so a path listed twice would break the count.
    auto dataListed = listed (response["data"]);
    EXPECT_EQ (dataListed.size(), namesIn (data()).size());
    dataListed.sort (false);
    EXPECT_EQ (dataListed, namesIn (data()));
    EXPECT_TRUE (listed (response["data"])[0].startsWith ("dry_"));

    for (const auto& key : { "figures", "data" })
        for (const auto& path : *response[key].getArray())
            EXPECT_TRUE (juce::File (path.toString()).existsAsFile()) << path.toString();
}

TEST_F (JobOutputsTest, EachViewHasItsFigureAndLayerFitViewsAddTheirSets)
{
    // View names are brought to one form: Group-Delay becomes group_delay in the file name. Four
    // views with one repeated give three files, as the second spectrum lands on the first one's
    // name, but four response entries in the order requested.
    runJob (R"({"sessionId": "v", "generateSignal": {"seconds": 1}, "export": {)" + juce::String (kSmallFigures)
            + R"(}, "views": ["Group-Delay", "Spectrum", "dodecahedron_crystal", "Spectrum"]})");
    ASSERT_EQ (status(), "ok") << error();

    EXPECT_EQ (namesIn (figures()).joinIntoString (","),
               "v_dodecahedron_crystal_ui_dark.png,v_group_delay_ui_dark.png,v_spectrum_ui_dark.png");
    // The same view twice is drawn and listed twice.
    EXPECT_EQ (listed (response["figures"]).joinIntoString (","),
               "v_group_delay_ui_dark.png,v_spectrum_ui_dark.png,v_dodecahedron_crystal_ui_dark.png,v_spectrum_ui_dark.png");
    EXPECT_EQ (loadPng (figures().getChildFile ("v_spectrum_ui_dark.png")).getWidth(), 640);

    // The job's own set takes the crystal of its views too; the view's set is named after it.
    EXPECT_TRUE (data().getChildFile ("layer_fit_fusion_dodecahedron_crystal_faces.csv").existsAsFile());
    // A view's set puts layer_fit_fusion_ and the view's name before the ordinary file name, such
    // as layer_fit_fusion_cells.csv. The second layer_fit_fusion_ in the pattern keeps out the
    // job's own faces file, which starts the same way.
    EXPECT_EQ (namesIn (data(), "layer_fit_fusion_dodecahedron_crystal_layer_fit_fusion_*").joinIntoString (","),
               "layer_fit_fusion_dodecahedron_crystal_layer_fit_fusion_cells.csv,"
               "layer_fit_fusion_dodecahedron_crystal_layer_fit_fusion_critical_band_crystal.csv,"
               "layer_fit_fusion_dodecahedron_crystal_layer_fit_fusion_dodecahedron_crystal_faces.csv,"
               "layer_fit_fusion_dodecahedron_crystal_layer_fit_fusion_summary.csv");
}

TEST_F (JobOutputsTest, LayerFitViewsSharingAFigureTypeWriteOneSet)
{
    runJob (R"({"generateSignal": {"seconds": 1}, "export": {)" + juce::String (kSmallFigures)
            + R"(}, "views": ["masking_fusion", "layer-fit fusion", "overlap_fusion", "spatial_image", "terrain"]})");
    ASSERT_EQ (status(), "ok") << error();

    juce::StringArray summaries;
    // Each set has one summary, so the summaries stand for the sets. Duplicates are kept, so a
    // second set for masking_fusion and layer-fit fusion, which share the critical_band_terrain
    // type, would show up as a repeated name.
    for (const auto& name : listed (response["data"]))
        if (name.endsWith ("_summary.csv") && name.startsWith ("layer_fit_fusion"))
            summaries.add (name);

    // "overlap_fusion" holds "fusion" but not "fit"; "terrain" is not a layer-fit view.
    EXPECT_EQ (summaries.joinIntoString (","),
               "layer_fit_fusion_summary.csv,"
               "layer_fit_fusion_critical_band_terrain_layer_fit_fusion_summary.csv,"
               "layer_fit_fusion_spatial_image_layer_fit_fusion_summary.csv");
}

TEST_F (JobOutputsTest, PresetChoosesThePaletteOfTheFigures)
{
    // Each row holds the preset as the job gives it, the token that ends the file name, and the
    // background. The name does not tell the palette: dark_academic has the same light background
    // as the paper preset, and midnight has the one of ui_dark.
    const std::tuple<const char*, const char*, juce::uint32> cases[] = {
        { "Light", "light", 0xfff4f7fbu },
        { "dark_academic", "dark_academic", 0xfff7f8fau },
        { "Paper Academic Light", "paper_academic_light", 0xfff7f8fau },
        { "midnight", "midnight", 0xff05070bu },
    };

    for (const auto& [preset, token, background] : cases)
    {
        SCOPED_TRACE (preset);
        runJob (R"({"sessionId": "p", "generateSignal": {"seconds": 0.5}, "views": ["spectrum"],
                    "export": {"preset": ")" + juce::String (preset) + "\", " + kSmallFigures + "}}");
        ASSERT_EQ (status(), "ok") << error();

        const auto file = figures().getChildFile (juce::String ("p_spectrum_") + token + ".png");
        const auto image = loadPng (file);
        ASSERT_TRUE (image.isValid()) << file.getFullPathName();
        EXPECT_EQ (image.getPixelAt (2, 2).getARGB(), background);
        file.deleteFile();
    }
}

TEST_F (JobOutputsTest, SessionIdWithADotKeepsItInEveryName)
{
    runJob (R"({"sessionId": "mix.final", "generateSignal": {"seconds": 0.5}, "export": {)" + juce::String (kSmallFigures) + "}}");
    ASSERT_EQ (status(), "ok") << error();

    // Text after a dot looks like a file extension. Setting .png by replacing the extension of
    // mix.final_reverb_space_ui_dark would give mix.png, losing the rest of the id and the view.
    EXPECT_EQ (runFolder().getFileName(), "mix.final");
    EXPECT_TRUE (figures().getChildFile ("mix.final_reverb_space_ui_dark.png").existsAsFile());
}

TEST_F (JobOutputsTest, WetSourcesAreComparedWithTheirOwnRenderReference)
{
    // DRY A is loud noise; WET A is DRY B (a quieter sine) at double gain; WET B is DRY A at
    // double gain. Each compares with what it was rendered from: +6 dB throughout.
    auto& job = runJob (R"({"sources": {"dryA": {"generateSignal": {"type": "white_noise", "seconds": 1, "levelDb": -6}},
                                        "dryB": {"generateSignal": {"type": "sine", "seconds": 1, "levelDb": -30}}},
                            "renderRouting": {"wetA": {"input": "dryB"}},
                            "render": {"tailSeconds": 0}, "views": ["spectrum"], "export": {)" + juce::String (kSmallFigures) + R"(},
                            "pluginA": {"path": "$FIXTURE", "params": [{"index": 0, "value": 0.5}]},
                            "pluginB": {"path": "$FIXTURE", "params": [{"index": 0, "value": 0.5}]}})");
    ASSERT_EQ (status(), "ok") << error();
    ASSERT_NE (job.renderReferenceA, nullptr);
    // Slot A is routed to DRY B, so that is its reference. Both sources last one second, so the
    // length does not tell them apart; the level comparison below does.
    EXPECT_EQ (job.renderReferenceA->buffer.getNumSamples(), job.dryB->buffer.getNumSamples());

    for (const auto* slot : { "wetA", "wetB" })
    {
        SCOPED_TRACE (slot);
        const auto file = data().getChildFile (juce::String (slot) + "_vs_render_reference_apparent_attenuation_seconds_delta_db.csv");
        juce::StringArray lines;
        lines.addLines (file.loadFileAsString());
        lines.removeEmptyStrings();
        ASSERT_GT (lines.size(), 10);

        // Row 0 is the header, and the value follows the first comma. Double gain is 20 * log10(2)
        // = 6.02 dB. The two sources are 24 dB apart in nominal level, so a delta taken against
        // the wrong one would miss that by far.
        for (int i = 1; i < lines.size(); ++i)
            ASSERT_NEAR (lines[i].fromFirstOccurrenceOf (",", false, false).getDoubleValue(), 6.02, 0.05) << lines[i];
    }

    // The display pairs compare the display slots: WET A (a sine) against DRY A (noise).
    EXPECT_TRUE (data().getChildFile ("display2_vs_display1_apparent_attenuation_seconds_delta_db.csv").existsAsFile());
    EXPECT_TRUE (data().getChildFile ("display3_vs_display1_apparent_attenuation_seconds_delta_db.csv").existsAsFile());
    EXPECT_FALSE (data().getChildFile ("wetC_vs_render_reference_apparent_attenuation_seconds_delta_db.csv").exists());
}

TEST_F (JobOutputsTest, LongSessionIdsKeepWhatTellsTheirOutputsApart)
{
    const auto sessionId = juce::String::repeatedString ("session ", 25);
    runJob (R"({"sessionId": ")" + sessionId + R"(", "generateSignal": {"seconds": 0.5}, "views": ["spectrum", "group_delay"],
                "export": {)" + kSmallFigures + "}}");
    ASSERT_EQ (status(), "ok") << error();

    const auto names = namesIn (figures());
    ASSERT_EQ (names.size(), 2) << names.joinIntoString (",");
    EXPECT_EQ (listed (response["figures"]).size(), 2);

    for (const auto& name : names)
    {
        // The id has 200 characters, so it is cut to fit: _spectrum_ui_dark takes 17 and leaves it
        // 143, _group_delay_ui_dark takes 20 and leaves it 140. Neither cut ends on an underscore,
        // so nothing is collapsed and the length is exactly 160.
        EXPECT_EQ (name.upToLastOccurrenceOf (".png", false, false).length(), 160);
        EXPECT_TRUE (name.startsWith ("session_session_"));
    }

    // The order depends on the cuts. After 140 shared characters the group-delay name goes on with
    // an underscore and the spectrum name with the "i" of "session", and the underscore sorts
    // first.
    EXPECT_TRUE (names[0].endsWith ("_group_delay_ui_dark.png"));
    EXPECT_TRUE (names[1].endsWith ("_spectrum_ui_dark.png"));
}

TEST (JobOutputNames, NamesThatFitAreTheSanitizersOwnAndLongOnesKeepTheirSuffix)
{
    const std::pair<juce::String, juce::String> fitting[] = {
        { "take 1", "_spectrum_ui_dark" },
        { "mix.final", "_reverb_space_ui_dark" },
        { "  a/b  ", "_x_" },
        { "", "_group_delay_ui_dark" },
        { "??", "_x" },
        { juce::String::repeatedString ("a", 140), "_group_delay_ui_dark" }, // exactly 160
    };

    for (const auto& [session, suffix] : fitting)
    {
        SCOPED_TRACE (session + suffix);
        // The sanitizer supplies the expected name, so this ties the two functions together
        // without fixing what becomes of spaces, slashes or an empty id. At 140 + 20 = 160 a name
        // still counts as fitting.
        EXPECT_EQ (JobRunner::makeOutputFileToken (session, suffix), JobRunner::sanitizeFileToken (session + suffix));
    }

    // With its space this id has 151 characters, too many for either suffix. The cuts at 143 and
    // 140 fall inside the run of "b", so the space does not reach the result.
    const auto session = juce::String::repeatedString ("b", 150) + " ";
    const auto spectrum = JobRunner::makeOutputFileToken (session, "_spectrum_ui_dark");
    const auto groupDelay = JobRunner::makeOutputFileToken (session, "_group_delay_ui_dark");
    EXPECT_EQ (spectrum, juce::String::repeatedString ("b", 160 - 17) + "_spectrum_ui_dark");
    EXPECT_EQ (groupDelay, juce::String::repeatedString ("b", 160 - 20) + "_group_delay_ui_dark");

    // A cut that ends on a "_" is collapsed into the suffix's own.
    const auto underscored = JobRunner::makeOutputFileToken (juce::String::repeatedString ("c_", 100), "_view_ui_dark");
    EXPECT_TRUE (underscored.endsWith ("c_view_ui_dark")) << underscored;
    EXPECT_LE (underscored.length(), 160);

    // A suffix that cannot fit is cut as the sanitizer cuts it.
    const auto longSuffix = "_" + juce::String::repeatedString ("v", 200);
    // The suffix alone has 201 characters, so no cut of the id can bring the name down to 160.
    EXPECT_EQ (JobRunner::makeOutputFileToken ("s", longSuffix), JobRunner::sanitizeFileToken ("s" + longSuffix));
}

TEST_F (JobOutputsTest, FiguresFolderThatCannotBeMadeFailsTheJobAfterTheOtherOutputs)
{
    // This is where the job will write, as the session id names the folder. The folder has to
    // exist before the run so that a plain file can take the place of figures in it.
    const auto folder = temp.getChildFile ("AudioDoctor_Job_Exports/blocked");
    folder.createDirectory();
    folder.getChildFile ("figures").replaceWithText ("a file, not a folder");

    runJob (R"({"sessionId": "blocked", "generateSignal": {"seconds": 0.5}, "export": {)" + juce::String (kSmallFigures) + "}}");
    EXPECT_EQ (status(), "error");
    EXPECT_EQ (error(), "Not a folder: " + folder.getChildFile ("figures").getFullPathName());

    // The key stays in the response as an empty array. The data and the manifest are still
    // written, so the figures failure does not stop the other outputs.
    EXPECT_EQ (response["figures"].getArray()->size(), 0);
    EXPECT_GT (response["data"].getArray()->size(), 0);
    EXPECT_TRUE (folder.getChildFile ("manifest.json").existsAsFile());
    EXPECT_EQ (folder.getChildFile ("figures").loadFileAsString(), "a file, not a folder");
}
} // namespace
} // namespace orbantis::test
