// The thesis figure series in real job runs with generated sources: requests and their
// variants, names, numbers and sizes, the entries in the response, the manifest, the
// appendix and the summary, and figures that cannot be named or written.
#include "JobTestSupport.h"
#include "audio_doctor/engine/AudioFileIO.h"
#include "audio_doctor/engine/TestSignals.h"
#include "support/ScopedFileSizeLimit.h"

#include <juce_graphics/juce_graphics.h>

namespace orbantis::test
{
namespace
{
// Members without the outer braces, so that each test can add its own after them. The session id
// "t" is what most of the expected file names begin with.
constexpr const char* kSources = R"("sessionId": "t", "generateSignal": {"type": "sine", "seconds": 0.5})";

class JobThesisFiguresTest : public JobTest
{
protected:
    // Runs a job with the sources above and the given members; the job must succeed.
    void runThesisJob (const juce::String& members)
    {
        // A member that repeats one of the sources, such as sessionId, comes later in the text and
        // replaces it when the JSON is parsed.
        runJob ("{" + juce::String (kSources) + ", " + members + "}");
        // A failed ASSERT leaves this helper but not the test that called it, so the test goes on
        // with the response of the failed job.
        ASSERT_EQ (status(), "ok") << error();
    }

    juce::var entries() const { return response["thesisFigures"]; }

    // The file names of the thesis figures, in the order the response lists them.
    juce::StringArray thesisNames() const
    {
        juce::StringArray names;

        // getArray is null when the response has no such list, so this may be called only after a
        // job that wrote one.
        for (const auto& entry : *entries().getArray())
            names.add (juce::File (entry["path"].toString()).getFileName());

        return names;
    }

    juce::File figures() const { return outcome.outputFolder.getChildFile ("figures"); }
};

TEST_F (JobThesisFiguresTest, FireIsOneFigureNamedByItsTemplateAndVariant)
{
    runThesisJob (R"("sessionId": "mix.final", "thesisFigures": "fire")");

    // The parts are the session id, "thesis", the two-digit number, the template, the camera, the
    // time direction and the preset. The dot in the session id is kept and not taken for the start
    // of a file extension.
    const auto name = "mix.final_thesis_01_material_fire_diagonal_normal_ui_dark.png";
    EXPECT_EQ (thesisNames().joinIntoString (","), name);
    // The size is read from the written picture, so the entry's width and height further down are
    // checked against what is really on disk.
    const auto image = juce::ImageFileFormat::loadFrom (figures().getChildFile (name));
    EXPECT_EQ (image.getWidth(), 1800);
    EXPECT_EQ (image.getHeight(), 1050);

    // The view figure, then the thesis figure; its entry is the response's and the manifest's.
    const auto figureList = *response["figures"].getArray();
    // Stops the test before figureList[1] is read if the thesis figure is not listed.
    ASSERT_EQ (figureList.size(), 2);
    EXPECT_EQ (figureList[1].toString(), figures().getChildFile (name).getFullPathName());
    const auto entry = entries()[0];
    EXPECT_EQ ((int) entry["index"], 1);
    EXPECT_EQ (entry["template"].toString(), "material_fire");
    EXPECT_EQ (entry["viewToken"].toString(), "Material Signature - Fire");
    EXPECT_EQ ((int) entry["width"], 1800);
    EXPECT_EQ ((int) entry["height"], 1050);
    EXPECT_EQ (entry["terrainCamera"].toString(), "diagonal");
    EXPECT_FALSE ((bool) entry["terrainTimeReversed"]);

    const auto manifest = juce::JSON::parse (outcome.outputFolder.getChildFile ("manifest.json"));
    // Compared as text, since the manifest is parsed into new objects; this also makes the order
    // of the keys count.
    EXPECT_EQ (juce::JSON::toString (manifest["thesisFigures"], true), juce::JSON::toString (entries(), true));
    EXPECT_EQ (manifest["figures"].size(), 2);
}

TEST_F (JobThesisFiguresTest, ThesisFiguresAreNeverSmallerThanTheirMinimum)
{
    // Each side is raised by itself and the proportions are not kept: 1000 x 2000 becomes 1800 x
    // 2000, and 2400 x 420 becomes 2400 x 1050.
    const std::tuple<const char*, int, int> cases[] = {
        { R"("width": 1000, "height": 2000)", 1800, 2000 },
        { R"("width": 2400, "height": 420, "preset": "Paper Light")", 2400, 1050 },
    };

    for (const auto& [exportMembers, width, height] : cases)
    {
        SCOPED_TRACE (exportMembers);
        runThesisJob (R"("views": ["spectrum"], "thesisFigures": ["harmonic"], "export": {)" + juce::String (exportMembers)
                      + "}");
        ASSERT_EQ (entries().size(), 1);
        const auto image = juce::ImageFileFormat::loadFrom (juce::File (entries()[0]["path"].toString()));
        EXPECT_EQ (image.getWidth(), width);
        EXPECT_EQ (image.getHeight(), height);
        EXPECT_EQ ((int) entries()[0]["width"], width);
    }

    // The response is still that of the last case, the one with a preset. The file name carries
    // the preset as "paper_light", while the entry's palette is "ui_light".
    EXPECT_EQ (thesisNames()[0], "t_thesis_01_harmonic_fusion_paper_light.png");
    EXPECT_EQ (entries()[0]["palette"].toString(), "ui_light");
}

TEST_F (JobThesisFiguresTest, CamerasAreTheOuterLoopAndTimeDirectionsTheMiddle)
{
    // Four cameras come down to two, because " front_high" is the first one again once trimmed and
    // the empty text is dropped. "auto" stands for normal followed by flip, so the request gives 2
    // x 2 = 4 figures.
    runThesisJob (R"("thesisFigures": [{"template": "spatial_heatmap", "cameras": ["front_high", "side_low", " front_high", ""],
                                        "timeReversedVariants": ["auto"]}])");

    EXPECT_EQ (thesisNames().joinIntoString (","),
               "t_thesis_01_spatial_heatmap_front_high_normal_ui_dark.png,"
               "t_thesis_02_spatial_heatmap_front_high_flip_time_ui_dark.png,"
               "t_thesis_03_spatial_heatmap_side_low_normal_ui_dark.png,"
               "t_thesis_04_spatial_heatmap_side_low_flip_time_ui_dark.png");
}

TEST_F (JobThesisFiguresTest, NumbersRunAcrossVariantsAndRequests)
{
    // The first request gives 2 cameras x 3 windows = 6 figures and the second gives one, hence
    // seven. Window words are reduced to their standard form, "body window" to body and "decay" to
    // tail. The null windows of the second request count as not given instead of being refused.
    runThesisJob (R"("thesisFigures": [
        {"template": "spatial image", "cameras": ["front_high", "side_high"], "reverseTimeVariants": ["normal", "flip"],
         "spatialWindows": ["Attack", "body window", "decay"]},
        {"template": "material water", "windows": null, "terrainCameras": ["front_low"]}])");

    const auto names = thesisNames();
    ASSERT_EQ (names.size(), 7);

    // The numbering does not start again with the second request, so the number is always the
    // position in the list plus one.
    for (int i = 0; i < names.size(); ++i)
        EXPECT_EQ ((int) entries()[i]["index"], i + 1);

    // Camera, then window; the time direction does not change a spatial image, so it draws
    // nothing more.
    EXPECT_EQ (names[0], "t_thesis_01_spatial_impression_front_high_attack_ui_dark.png");
    EXPECT_EQ (names[1], "t_thesis_02_spatial_impression_front_high_body_ui_dark.png");
    EXPECT_EQ (names[2], "t_thesis_03_spatial_impression_front_high_tail_ui_dark.png");
    // The fourth figure is where the second camera starts, after the three windows of the first.
    EXPECT_EQ (names[3], "t_thesis_04_spatial_impression_side_high_attack_ui_dark.png");
    EXPECT_EQ (names[6], "t_thesis_07_material_water_front_low_normal_ui_dark.png");
    // Ties the entry to the file name at the same position.
    EXPECT_EQ (entries()[1]["spatialWindow"].toString(), "body");
}

TEST_F (JobThesisFiguresTest, RequestLookupAndListsThatAreNotArrays)
{
    // An empty array at the root stops the lookup.
    runThesisJob (R"("thesisFigures": [], "export": {"thesisFigures": "fire"})");
    EXPECT_EQ (entries().size(), 0);
    // The one file is the ordinary view figure, so the "fire" inside "export" was not drawn
    // either.
    EXPECT_EQ (figures().getNumberOfChildFiles (juce::File::findFiles), 1);

    // Null at the root looks further.
    runThesisJob (R"("thesisFigures": null, "export": {"thesisFigure": {"template": "spatial_heatmap"}})");
    // Here the member has its singular name and holds one object instead of an array, and still
    // gives a numbered figure.
    EXPECT_EQ (thesisNames().joinIntoString (","), "t_thesis_01_spatial_heatmap_diagonal_normal_ui_dark.png");

    // A list given as a single text or object, and a number for the requests, are refused.
    const std::pair<const char*, const char*> refused[] = {
        { R"("export": {"thesisFigure": {"template": "spatial_heatmap", "cameras": "side_low"}})",
          "export.thesisFigure.cameras must be an array of camera names; it is a text." },
        { R"("thesisFigures": [{"template": "spatial_heatmap", "timeReversedVariants": "auto"}])",
          "thesisFigures[0].timeReversedVariants must be an array of true, false, \"normal\", \"flip\" or \"auto\"; it is a text." },
        { R"("thesisFigures": [{"template": "spatial_heatmap", "windows": {"name": "hit"}}])",
          "thesisFigures[0].windows must be an array of window names or window objects; it is an object." },
        { R"("thesisFigure": 3, "export": {"thesisFigures": "fire"})",
          "thesisFigure must be a template name, a request object or an array of them; it is a number." },
    };

    for (const auto& [members, expected] : refused)
    {
        SCOPED_TRACE (members);
        // Calls runJob directly, because runThesisJob would report the expected refusal as a
        // failure.
        runJob ("{" + juce::String (kSources) + ", " + members + "}");
        EXPECT_EQ (error(), expected);
    }
}

TEST_F (JobThesisFiguresTest, TimeDirectionOfTheRequestAlone)
{
    // A figure record by itself resolves "auto" to the job's value, but in a series the same word
    // gives both directions, normal first. With true under reverseTime and "Auto" under
    // timeReversed the latter wins. In the variants list "forward" and false mean the same, so
    // three items give two figures, in the order of their first mention.
    const std::pair<const char*, const char*> cases[] = {
        { R"({"template": "fire", "terrainTimeReversed": "AUTO"})",
          "t_thesis_01_material_fire_diagonal_normal_ui_dark.png,t_thesis_02_material_fire_diagonal_flip_time_ui_dark.png" },
        { R"({"template": "fire", "timeReversed": true})", "t_thesis_01_material_fire_diagonal_flip_time_ui_dark.png" },
        // "auto" under each of the direction's names.
        { R"({"template": "fire", "reverseTime": "auto"})",
          "t_thesis_01_material_fire_diagonal_normal_ui_dark.png,t_thesis_02_material_fire_diagonal_flip_time_ui_dark.png" },
        { R"({"template": "fire", "reverseTime": true, "timeReversed": "Auto"})",
          "t_thesis_01_material_fire_diagonal_normal_ui_dark.png,t_thesis_02_material_fire_diagonal_flip_time_ui_dark.png" },
        // A direction asked for twice is drawn once.
        { R"({"template": "fire", "timeReversedVariants": [true, "forward", false]})",
          "t_thesis_01_material_fire_diagonal_flip_time_ui_dark.png,t_thesis_02_material_fire_diagonal_normal_ui_dark.png" },
    };

    for (const auto& [request, names] : cases)
    {
        // The trace names the request, since the loop runs a complete job for each case and a
        // failure would otherwise not tell which one it was.
        SCOPED_TRACE (request);
        runThesisJob (R"("thesisFigures": [)" + juce::String (request) + "]");
        EXPECT_EQ (thesisNames().joinIntoString (","), names);
    }
}

TEST_F (JobThesisFiguresTest, SpatialImageWindowsNameTheirFiguresAndEntries)
{
    // A window can be given as an object in a list, as a word, as start and end on the request
    // itself, or as a single time position. The first request mixes the names "start" and
    // "endSeconds" and has spaces around its window name. Its title holds a slash, which cannot go
    // into a file name.
    runThesisJob (R"("thesisFigures": [
        {"template": "spatial image", "windows": [{"name": " Hit ", "start": 0.25, "endSeconds": 1.25}, "Body"],
         "title": "Kick / Snare"},
        {"template": "spatial image", "startSeconds": 0.25, "endSeconds": 1.25},
        {"template": "spatial image", "timePosition": 0.25},
        {"template": "fire", "windows": [{"name": "hit", "start": 0.25, "end": 1.25}]}])");

    // A range is written with two decimals and "p" for the point, 0.25 to 1.25 as "0p25-1p25", and
    // the window's own name "hit" stays out of the file name. The title comes last, with " / "
    // turned into one underscore. The fire figure ignores its window and keeps the plain form of
    // its name.
    EXPECT_EQ (thesisNames().joinIntoString (","),
               "t_thesis_01_spatial_impression_diagonal_window_0p25-1p25_ui_dark_Kick_Snare.png,"
               "t_thesis_02_spatial_impression_diagonal_body_ui_dark_Kick_Snare.png,"
               "t_thesis_03_spatial_impression_diagonal_window_0p25-1p25_ui_dark.png,"
               "t_thesis_04_spatial_impression_diagonal_time_0p25_ui_dark.png,"
               "t_thesis_05_material_fire_diagonal_normal_ui_dark.png");

    const auto hit = entries()[0];
    // The entry keeps the title as it was written; only the file name changes it.
    EXPECT_EQ (hit["viewToken"].toString(), "Kick / Snare");
    // The window name is stored trimmed and in lower case.
    EXPECT_EQ (hit["spatialWindow"].toString(), "hit");
    EXPECT_EQ ((double) hit["spatialWindowStartSeconds"], 0.25);
    EXPECT_EQ ((double) hit["spatialWindowEndSeconds"], 1.25);
    EXPECT_FALSE (hit.hasProperty ("spatialTimePositionSeconds"));
    EXPECT_EQ (entries()[1]["spatialWindow"].toString(), "body");
    // The same range without a name, given on the request itself, is called "custom".
    EXPECT_EQ (entries()[2]["spatialWindow"].toString(), "custom");
    EXPECT_EQ ((double) entries()[3]["spatialTimePositionSeconds"], 0.25);
    EXPECT_FALSE (entries()[3].hasProperty ("spatialWindow"));

    // The first four entries are the spatial images, which do not depend on a time direction and
    // so must not claim one.
    for (int i = 0; i < 4; ++i)
        EXPECT_FALSE (entries()[i].hasProperty ("terrainTimeReversed"));

    // The fire request did have a window, but its entry must not mention what the drawing left
    // out.
    for (const auto* key : { "spatialWindow", "spatialWindowStartSeconds", "spatialTimePositionSeconds" })
        EXPECT_FALSE (entries()[4].hasProperty (key)) << key;
}

TEST_F (JobThesisFiguresTest, VariantsThatDoNotChangeTheFigureDrawItOnce)
{
    // Two variants are the same when they would give the same picture, however they are written.
    // The spectrogram request spells out 4 windows x 2 cameras x 2 directions, yet one figure is
    // drawn and its name has none of these parts. The window object "late" brings no range of its
    // own, just the word "tail", so its name does not make it a different window.
    const std::pair<const char*, const char*> cases[] = {
        // Windows, cameras and directions change no spectrogram.
        { R"({"template": "cst spectrogram", "windows": ["attack", "body", "tail", "full"], "cameras": ["front_high", "side_low"],
              "timeReversedVariants": ["auto"]})",
          "t_thesis_01_cst_spectrogram_ui_dark.png" },
        // One window under three names; a camera written twice.
        { R"({"template": "spatial image", "windows": ["tail", " Tail ", {"name": "late", "window": "tail"}],
              "cameras": ["side_low", "side_low"]})",
          "t_thesis_01_spatial_impression_side_low_tail_ui_dark.png" },
        // One camera however it is written.
        { R"({"template": "spatial image", "cameras": ["Diagonal", "diagonal", " DIAGONAL "]})",
          "t_thesis_01_spatial_impression_diagonal_full_ui_dark.png" },
        // Windows change no spatial terrain.
        { R"({"template": "spatial_heatmap", "windows": ["attack", "body"]})",
          "t_thesis_01_spatial_heatmap_diagonal_normal_ui_dark.png" },
    };

    for (const auto& [request, names] : cases)
    {
        SCOPED_TRACE (request);
        runThesisJob (R"("thesisFigures": [)" + juce::String (request) + "]");
        EXPECT_EQ (thesisNames().joinIntoString (","), names);
        // Counts the figures of the whole job as well, so that a repeated figure would be noticed
        // even if the thesis list left it out.
        EXPECT_EQ (response["figures"].size(), 2) << "the view figure and one thesis figure";
    }
}

TEST_F (JobThesisFiguresTest, EntriesIdentifyGeneratedAndFileSources)
{
    // A real file is needed beside the generated signal, because the two kinds of source are
    // identified differently in the entry.
    const auto take = temp.getChildFile ("take.wav");
    juce::String failure;
    ASSERT_TRUE (audio_doctor::writeAudioFile (take, makeNoise (2, 24000, 0.5f, 3), 48000.0, failure)) << failure;

    // The request names two sources. The third place falls back to a display slot that this job
    // does not load, which gives the item without an asset at the end.
    runThesisJob (R"("sources": {"dryA": {"generateSignal": {"type": "sine", "seconds": 0.5}},
                                 "dryB": {"path": ")" + take.getFullPathName() + R"("}},
                     "thesisFigures": [{"template": "layering", "sources": ["dryA", "dryB"]}])");

    const auto entry = entries()[0];
    EXPECT_EQ (keysOf (entry).joinIntoString (","),
               "index,template,viewToken,path,preset,palette,width,height,sources,sharedScale,scaleMinDb,scaleMaxDb,notes");
    const auto sources = entry["sources"];
    ASSERT_EQ (sources.size(), 3);
    // The prefix of the hash tells the kinds apart: "generated-fnv1a64:" for a signal made by the
    // job, plain "fnv1a64:" for a file.
    EXPECT_TRUE (sources[0]["sourceHash"].toString().startsWith ("generated-fnv1a64:"));
    EXPECT_EQ (sources[1]["sourceType"].toString(), "file");
    EXPECT_EQ (sources[1]["sourcePath"].toString(), take.getFullPathName());
    EXPECT_TRUE (sources[1]["sourceHash"].toString().startsWith ("fnv1a64:"));
    EXPECT_FALSE ((bool) sources[2]["hasAsset"]);
}

TEST_F (JobThesisFiguresTest, AppendixRowsAndSummaryLinesFollowTheEntries)
{
    runThesisJob (R"("thesisFigures": ["fire", "spatial_heatmap"])");

    juce::StringArray rows;
    rows.addLines (outcome.outputFolder.getChildFile ("appendix_table.csv").loadFileAsString());
    // Drops the empty line that the final line break may leave, so that the count is the header
    // and one row for each figure.
    rows.removeEmptyStrings();
    ASSERT_EQ (rows.size(), 3);

    const auto firePath = entries()[0]["path"].toString();
    // The third cell lists the labels of the figure's places whether or not a source is loaded
    // there; this job loads none for WET A and WET B.
    EXPECT_TRUE (rows[1].startsWith ("\"" + firePath + "\",\"material_fire\",\"DRY A | WET A | WET B\",\"")) << rows[1];
    EXPECT_TRUE (rows[1].endsWith (",\"Chapter 2\",\"" + JobRunner::thesisTemplateNote ("material_fire") + "\""))
        << rows[1];
    // A template without a chapter still writes its cell, as an empty pair of quotes, so the note
    // stays in the same column.
    EXPECT_TRUE (rows[2].endsWith (",\"\",\"" + JobRunner::thesisTemplateNote ("spatial_heatmap") + "\"")) << rows[2];

    const auto summary = outcome.outputFolder.getChildFile ("job_summary.md").loadFileAsString();
    // The line breaks are part of the expected text: the summary ends its lines with CR and LF.
    EXPECT_TRUE (summary.contains ("- thesisFigures: `2`\r\n"));
    EXPECT_TRUE (summary.contains ("- appendixTable: `" + outcome.outputFolder.getChildFile ("appendix_table.csv").getFullPathName()
                                   + "`\r\n"));
    EXPECT_TRUE (summary.contains ("## Thesis Figures\r\n- `material_fire`: " + firePath + "\r\n- `spatial_heatmap`: "
                                   + entries()[1]["path"].toString() + "\r\n"));
}

TEST_F (JobThesisFiguresTest, ChapterHintsOfEveryCanonicalTemplate)
{
    // An empty text means that the template belongs to no chapter. "waveform" stands for a word
    // that is passed through as it is.
    const std::pair<const char*, const char*> cases[] = {
        { "material_fire", "Chapter 2" },      { "material_electric", "Chapter 2" },
        { "material_water", "Chapter 2" },     { "material_signature", "Chapter 2" },
        { "masking_fusion", "Chapter 2" },     { "layering_spectrum", "Chapter 3" },
        { "cst_spectrogram", "Chapter 3" },    { "harmonic_fusion", "Chapter 3" },
        { "group_delay_combo", "Chapter 4" },  { "reverb_space_combo", "Chapter 4" },
        { "dynamics_apparent_ducking", "Chapter 4" },
        { "spatial_heatmap", "" },             { "spatial_impression", "" },
        { "dodecahedron_crystal", "" },        { "layer_fit_fusion", "" },
        { "waveform", "" },
    };

    // No job is run here. The table is written straight from entries made by hand, which hold just
    // the template and the note, so the path and source cells have nothing to show.
    auto jobRunner = makeRunnerFor ("{}");
    juce::Array<juce::var> thesis;

    for (const auto& [token, chapter] : cases)
    {
        auto* entry = new juce::DynamicObject();
        entry->setProperty ("template", token);
        entry->setProperty ("notes", JobRunner::thesisTemplateNote (token));
        // The var takes a counted reference to the new object, so the array owns it from here on
        // and nothing has to delete it.
        thesis.add (juce::var (entry));
    }

    const auto file = temp.getChildFile ("appendix_table.csv");
    ASSERT_TRUE (jobRunner->writeAppendixTable (file, thesis, {}));
    juce::StringArray rows;
    rows.addLines (file.loadFileAsString());
    rows.removeEmptyStrings();
    // The extra row is the header; the loop below adds one to its index for the same reason. A
    // wrong count stops the test before the rows are indexed.
    ASSERT_EQ (rows.size(), (int) std::size (cases) + 1);

    for (size_t i = 0; i < std::size (cases); ++i)
    {
        const auto [token, chapter] = cases[i];
        // Notes with commas stay one cell: the row ends in the chapter cell and the note cell.
        EXPECT_TRUE (rows[(int) i + 1].endsWith ("\"" + juce::String (chapter) + "\",\""
                                                 + JobRunner::thesisTemplateNote (token) + "\""))
            << rows[(int) i + 1];
    }
}

TEST_F (JobThesisFiguresTest, LongSessionIdsKeepTheNumberAndVariantOfEveryName)
{
    // The name without its extension is limited to 160 characters, and the session id gives way
    // first. For the fire figure "_thesis_01_material_fire_diagonal_normal_ui_dark" takes 48,
    // which leaves 112 for the 200 letters of the id. The two equal "fire" requests are both
    // drawn, since repeats are dropped within one request and not between requests.
    const auto sessionId = juce::String::repeatedString ("s", 200);
    runThesisJob (R"("sessionId": ")" + sessionId + R"(", "thesisFigures": ["fire", "fire", {"template": "spatial image",
                     "windows": [{"start": 0.25, "end": 1}]}])");

    const auto names = thesisNames();
    ASSERT_EQ (names.size(), 3);
    EXPECT_TRUE (names[0].endsWith ("s_thesis_01_material_fire_diagonal_normal_ui_dark.png")) << names[0];
    EXPECT_TRUE (names[1].endsWith ("s_thesis_02_material_fire_diagonal_normal_ui_dark.png")) << names[1];
    // Whole seconds get two decimals as well, so the end at 1 is written "1p00".
    EXPECT_TRUE (names[2].endsWith ("s_thesis_03_spatial_impression_diagonal_window_0p25-1p00_ui_dark.png")) << names[2];

    for (const auto& name : names)
    {
        // 160 characters for the name and 4 for ".png".
        EXPECT_EQ (name.length(), 160 + 4);
        EXPECT_TRUE (figures().getChildFile (name).existsAsFile());
    }
}

TEST_F (JobThesisFiguresTest, FigureWhoseNumberIsCutOffIsSkipped)
{
    // A template word this long leaves no room for the session id in front of the number: the
    // name is cut before the number, every number gives the same name, and the second figure
    // of that name is skipped. (A job refuses a word that names no template before it draws;
    // the drawing copes with any word it is given.)
    const auto word = juce::String::repeatedString ("w", 140);
    // The job is opened and not run, so that the drawing step can be called directly with a word
    // that the full run would refuse.
    auto& job = openJob (R"({"sessionId": ")" + juce::String::repeatedString ("s", 200) + R"(",
        "generateSignal": {"type": "sine", "seconds": 0.5}, "thesisFigures": [
        {"template": ")" + word + R"(", "title": "x"}, {"template": ")" + word + R"(", "title": "x"}, "fire"]})");
    // The steps that a run would take are done by hand here: the sources are loaded first, then
    // the folder is created, then the figures are written into it.
    ASSERT_TRUE (job.loadDry()) << phaseError();

    const auto folder = job.outDir.getChildFile ("figures");
    ASSERT_TRUE (folder.createDirectory().wasOk());
    juce::Array<juce::var> figureList, thesis;
    job.writeThesisFigures (folder, "ui_dark", figureList, thesis);

    ASSERT_EQ (thesis.size(), 2);
    ASSERT_EQ (figureList.size(), 2);
    // The first figure with the long word is kept; the second one is the one missing from both
    // lists.
    EXPECT_EQ ((int) thesis[0]["index"], 1);
    // The skipped figure's number is not used again.
    EXPECT_EQ ((int) thesis[1]["index"], 3);
    const auto fireName = juce::File (figureList[1].toString()).getFileName();
    EXPECT_TRUE (fireName.endsWith ("_thesis_03_material_fire_diagonal_normal_ui_dark.png")) << fireName;
    // One file for the long word and one for the fire figure, matching the two entries.
    EXPECT_EQ (folder.getNumberOfChildFiles (juce::File::findFiles), 2);
}

TEST_F (JobThesisFiguresTest, PngCutShortByAFullDiskIsNeitherKeptNorListed)
{
    // A plain figure without sources is small; the spatial terrain of three sources is large.
    // Under a file-size limit between the two, only the large one cannot be written.
    const auto jobText = juce::String ("{") + kSources + R"(, "thesisFigures": ["waveform", {"template": "spatial_heatmap",
        "sources": ["dryA", "dryA", "dryA"]}, {"template": "waveform", "sources": [""]}]})";
    // The same open job is drawn twice, into two folders: once without a limit to measure the
    // files, then with a limit derived from those sizes. Nothing about the size of a PNG has to be
    // written into the test.
    auto& job = openJob (jobText);
    ASSERT_TRUE (job.loadDry()) << phaseError();

    const auto writeAll = [&job] (const juce::File& folder, juce::Array<juce::var>& figureList,
                                  juce::Array<juce::var>& thesis)
    {
        EXPECT_TRUE (folder.createDirectory().wasOk());
        job.writeThesisFigures (folder, "ui_dark", figureList, thesis);
    };

    juce::Array<juce::var> measuredFigures, measuredThesis;
    writeAll (temp.getChildFile ("measured"), measuredFigures, measuredThesis);
    ASSERT_EQ (measuredFigures.size(), 3);
    // The larger of the two plain figures counts, since both must fit under the limit.
    const auto small = juce::jmax (juce::File (measuredFigures[0].toString()).getSize(),
                                   juce::File (measuredFigures[2].toString()).getSize());
    const auto large = juce::File (measuredFigures[1].toString()).getSize();
    // The limit lies halfway between the sizes, so a gap above 1000 bytes leaves about 500 on
    // either side. Without a clear gap the test could not tell a cut file from a whole one, and it
    // stops here.
    ASSERT_GT (large, small + 1000);

    juce::Array<juce::var> figureList, thesis;
    const auto folder = temp.getChildFile ("limited");
    {
        // The inner block ends the limit as soon as the figures are written, so the checks below
        // run without it.
        const ScopedFileSizeLimit limit (static_cast<rlim_t> ((small + large) / 2));
        writeAll (folder, figureList, thesis);
    }

    // One failed figure does not end the series: the third is still drawn and listed after the
    // second is given up.
    ASSERT_EQ (figureList.size(), 2);
    ASSERT_EQ (thesis.size(), 2);
    EXPECT_EQ (juce::File (figureList[0].toString()).getFileName(), "t_thesis_01_waveform_ui_dark.png");
    EXPECT_EQ (juce::File (figureList[1].toString()).getFileName(), "t_thesis_03_waveform_ui_dark.png");
    // The number of the failed figure stays unused, so a gap in the numbers shows that something
    // is missing.
    EXPECT_EQ ((int) thesis[1]["index"], 3);

    juce::StringArray onDisk;
    for (const auto& file : folder.findChildFiles (juce::File::findFiles, false, "*"))
        onDisk.add (file.getFileName());
    // The order of files found in a folder is not fixed, so the names are sorted before they are
    // compared.
    onDisk.sort (false);
    // The lists alone would not show a partly written second file left in the folder, so its
    // contents are compared by name.
    EXPECT_EQ (onDisk.joinIntoString (","), "t_thesis_01_waveform_ui_dark.png,t_thesis_03_waveform_ui_dark.png");
}
} // namespace
} // namespace orbantis::test
