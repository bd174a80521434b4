// A job's export settings: views, preset, figure size, the layered view parameters and the
// manifest's exportSettings object.
#include "JobTestSupport.h"

#include <limits>

namespace orbantis::test
{
namespace
{
using audio_doctor::TerrainCamera;

TEST (JobExportSettings, PresetSizeAndPaletteAsTheManifestEchoesThem)
{
    // Both sizes end at their lower limits: 500 is raised to 640, and the text "abc", which holds
    // no number, becomes 420 rather than the default 900.
    const auto runner = makeRunnerFor (R"({"export": {"width": 500, "height": "abc", "preset": "Dark-Academic"}})");
    const auto settings = runner->writeExportSettings();

    // Without a time position the five time keys are absent;
    // TimePositionAddsTheDisplayAndAnalysisWindow pins the longer list. The joined string fixes
    // the key order too.
    EXPECT_EQ (keysOf (settings).joinIntoString (","),
               "preset,theme,palette,colormap,fixedDbScale,floorDb,ceilingDb,terrainCamera,terrainTimeReversed,"
               "spatialWindow,sharedScale,width,height");
    // The preset is lower-cased and its hyphen becomes an underscore. With no theme in the job,
    // the theme repeats this token.
    EXPECT_EQ (settings["preset"].toString(), "dark_academic");
    EXPECT_EQ (settings["theme"].toString(), "dark_academic");
    EXPECT_EQ (settings["palette"].toString(), "academic_light");
    EXPECT_EQ (settings["colormap"].toString(), "");
    EXPECT_EQ ((double) settings["floorDb"], -80.0);
    EXPECT_EQ ((double) settings["ceilingDb"], 0.0);
    EXPECT_EQ (settings["terrainCamera"].toString(), "diagonal");
    EXPECT_EQ (settings["spatialWindow"].toString(), "full");
    EXPECT_TRUE ((bool) settings["sharedScale"]);
    EXPECT_EQ ((int) settings["width"], 640);
    EXPECT_EQ ((int) settings["height"], 420);

    // The theme is echoed as written; the palette follows the preset token.
    const std::pair<const char*, const char*> palettes[] = {
        { R"({"export": {"theme": "Light Academic"}})", "academic_light" },
        { R"({"export": {"preset": "Light", "theme": "Mine"}})", "ui_light" },
        { R"({"export": {"preset": ""}})", "ui_dark" },
        { R"({"export": "dark"})", "ui_dark" },
    };

    // The cases cover a theme standing in for a missing preset, a preset beating a theme, an empty
    // preset, and an export value that is no object. The last two fall back to ui_dark.
    for (const auto& [text, palette] : palettes)
    {
        SCOPED_TRACE (text);
        EXPECT_EQ (makeRunnerFor (text)->writeExportSettings()["palette"].toString(), palette);
    }

    // The same job gets the ui_light palette above, so the theme text "Mine" is kept with its
    // capital and has no say in the colours once a preset is given.
    EXPECT_EQ (makeRunnerFor (R"({"export": {"preset": "Light", "theme": "Mine"}})")->writeExportSettings()["theme"].toString(),
               "Mine");
    // With no preset key the theme is used as the preset and is normalised on the way, so "Light
    // Academic" gives light_academic.
    EXPECT_EQ (makeRunnerFor (R"({"export": {"theme": "Light Academic"}})")->getExportPreset(), "light_academic");
    EXPECT_EQ (makeRunnerFor (R"({"export": {"preset": ""}})")->getExportPreset(), "ui_dark");
}

TEST (JobExportSettings, FigureSizeIsRoundedAndHeldToItsRangeBeforeBecomingAWholeNumber)
{
    // Widths run from 640 to 6000 and heights from 420 to 6000. 1e400 is beyond a double and
    // becomes infinity, so it must be limited before the conversion to int, which is undefined for
    // values out of range. 1800.5 rounds up to 1801 and 6000.5 is held to 6000. A null takes the
    // default, while true and text without a number end at the lower limit.
    const std::tuple<const char*, int, int> cases[] = {
        { "{}", 1800, 900 },
        { R"({"export": {"width": 1800.5, "height": 900.4}})", 1801, 900 },
        { R"({"export": {"width": 1e400, "height": -1e400}})", 6000, 420 },
        { R"({"export": {"width": 9000, "height": 6000.5}})", 6000, 6000 },
        { R"({"export": {"width": "1000", "height": null}})", 1000, 900 },
        { R"({"export": {"width": "wide", "height": true}})", 640, 420 },
        { R"({"width": 1000, "height": 1000})", 1800, 900 }, // read in export only
    };

    for (const auto& [text, width, height] : cases)
    {
        SCOPED_TRACE (text);
        const auto runner = makeRunnerFor (text);
        EXPECT_EQ (runner->getExportWidth(), width);
        EXPECT_EQ (runner->getExportHeight(), height);
    }

    // A value that is not a number takes the default.
    JobRunner runner;
    // JSON has no way to write NaN, so the job is built by hand. DynamicObject is reference
    // counted and the var that wraps it takes ownership, so nothing is deleted here.
    auto* exportObject = new juce::DynamicObject();
    exportObject->setProperty ("width", std::numeric_limits<double>::quiet_NaN());
    auto* root = new juce::DynamicObject();
    root->setProperty ("export", juce::var (exportObject));
    runner.job = juce::var (root);
    // NaN compares false with both limits, so limiting the value can't be relied on to catch it;
    // it needs its own path to the default of 1800.
    EXPECT_EQ (runner.getExportWidth(), 1800);
}

TEST (JobExportSettings, ViewsAreLowerCasedWithUnderscoresAndTheDefaultOnlyWithoutTheKey)
{
    // An empty array is a real answer and yields no views, whereas null or a plain string counts
    // as no list and yields reverb_space. Entries are not trimmed or dropped: " Spectrum " keeps
    // its spaces, the empty entry stays and the number 3 becomes text. Views inside export are
    // ignored.
    const std::pair<const char*, const char*> cases[] = {
        { "{}", "reverb_space" },
        { R"({"views": null})", "reverb_space" },
        { R"({"views": []})", "" }, // asks for no view
        { R"({"views": "spectrum"})", "reverb_space" },
        { R"({"views": ["Group-Delay", " Spectrum ", "", 3]})", "group_delay| spectrum ||3" },
        { R"({"export": {"views": ["spectrum"]}})", "reverb_space" },
    };

    for (const auto& [text, views] : cases)
    {
        SCOPED_TRACE (text);
        // The bar between the joined entries makes kept spaces and empty entries visible in the
        // comparison.
        EXPECT_EQ (makeRunnerFor (text)->getViews().joinIntoString ("|"), views);
    }
}

TEST (JobExportSettings, ViewParametersReadTheRootThenExportWhoseKeysWin)
{
    const auto defaults = makeRunnerFor ("{}");
    EXPECT_EQ (defaults->getJobTerrainCamera(), audio_doctor::diagonalCamera);
    EXPECT_FLOAT_EQ (defaults->getJobCrystalYawRadians(), -0.68f);
    EXPECT_FLOAT_EQ (defaults->getJobCrystalPitchRadians(), 0.54f);
    EXPECT_EQ (defaults->getJobSpatialWindow(), audio_doctor::fullSpatialWindow);
    EXPECT_FALSE (defaults->getJobTerrainTimeReversed());
    EXPECT_TRUE (defaults->getJobSharedScale());
    // A negative position means that none is set, and writeExportSettings then leaves out the time
    // keys.
    EXPECT_FLOAT_EQ (defaults->getJobSpatialTimePositionSeconds(), -1.0f);

    // Every export key beats every root key, whatever the key's name.
    const auto layered = makeRunnerFor (R"({"terrainCamera": "side_low", "crystalYawRadians": 1, "pitch": 9,
                                            "timeWindow": "tail", "reverseTime": true, "sharedScale": false,
                                            "spatialTimePositionSeconds": 3,
                                            "export": {"terrainView": "front_high", "yaw": 12.5, "cameraPitch": -7,
                                                       "window": "Attack Window", "timePosition": 0.5}})");
    // terrainView wins here because it sits in export. When both keys are in one object
    // terrainCamera wins, as the last check of this test shows, so the object is decided before
    // the key name.
    EXPECT_EQ (layered->getJobTerrainCamera(), audio_doctor::frontHighCamera);
    EXPECT_FLOAT_EQ (layered->getJobCrystalYawRadians(), 12.5f);
    // The root says pitch and export says cameraPitch. They are aliases of one setting, so -7
    // replaces 9 even though the names differ.
    EXPECT_FLOAT_EQ (layered->getJobCrystalPitchRadians(), -7.0f);
    EXPECT_EQ (layered->getJobSpatialWindow(), audio_doctor::attackSpatialWindow);
    // The export object has no key for time reversal or shared scale, so the root values still
    // apply; export overrides setting by setting and not as a whole.
    EXPECT_TRUE (layered->getJobTerrainTimeReversed());
    EXPECT_FALSE (layered->getJobSharedScale());
    EXPECT_FLOAT_EQ (layered->getJobSpatialTimePositionSeconds(), 0.5f);

    // Within one object the later key of the list wins.
    EXPECT_EQ (makeRunnerFor (R"({"terrainCamera": "side_high", "terrainView": "front_low"})")->getJobTerrainCamera(),
               audio_doctor::sideHighCamera);
}

TEST (JobExportSettings, CameraAndWindowTokens)
{
    // Case, outer spaces, and the choice of hyphen, space, underscore or no separator make no
    // difference. An empty or unknown token such as "top" gives the diagonal camera.
    const std::pair<const char*, TerrainCamera> cameras[] = {
        { "Front-High", audio_doctor::frontHighCamera }, { "front high", audio_doctor::frontHighCamera },
        { "FRONTHIGH", audio_doctor::frontHighCamera },  { " front_low ", audio_doctor::frontLowCamera },
        { "sidelow", audio_doctor::sideLowCamera },      { "Side High", audio_doctor::sideHighCamera },
        { "diagonal", audio_doctor::diagonalCamera },    { "", audio_doctor::diagonalCamera },
        { "top", audio_doctor::diagonalCamera },
    };

    for (const auto& [token, camera] : cameras)
        EXPECT_EQ (JobRunner::terrainCameraForToken (token), camera) << token;

    // Each window has synonyms, such as onset for attack and decay for tail. An unknown token such
    // as "release" gives the full window.
    const std::pair<const char*, audio_doctor::SpatialWindow> windows[] = {
        { "onset", audio_doctor::attackSpatialWindow }, { "Attack Window", audio_doctor::attackSpatialWindow },
        { "middle", audio_doctor::bodySpatialWindow },  { "BODY-window", audio_doctor::bodySpatialWindow },
        { "decay", audio_doctor::tailSpatialWindow },   { "tail", audio_doctor::tailSpatialWindow },
        { "full", audio_doctor::fullSpatialWindow },    { "release", audio_doctor::fullSpatialWindow },
    };

    for (const auto& [token, window] : windows)
        EXPECT_EQ (JobRunner::spatialWindowForToken (token), window) << token;

    EXPECT_EQ (JobRunner::terrainCameraToken (audio_doctor::sideLowCamera), "side_low");
    // A value outside the enum gets the same fallback as an unknown token does in the other
    // direction, so the manifest still receives a token that can be read back.
    EXPECT_EQ (JobRunner::terrainCameraToken ((TerrainCamera) 9), "diagonal");
    EXPECT_EQ (JobRunner::spatialWindowToken (audio_doctor::tailSpatialWindow), "tail");
    EXPECT_EQ (JobRunner::spatialWindowToken ((audio_doctor::SpatialWindow) -1), "full");
}

// The window is centred on the position, and its width is 0.085 of the longest duration, held
// between 0.08 and 0.42 s. For 60 s that would be 5.1 s, so 0.42 s applies, and position 30 ends
// at 30 + 0.21 = 30.21.
TEST (JobExportSettings, TimePositionAddsTheDisplayAndAnalysisWindow)
{
    // A 2 s source at 48 kHz: the window is 0.085 × 2 = 0.17 s wide.
    const auto windowFor = [] (const char* position, double seconds = 2.0)
    {
        // The position is pasted into the JSON unquoted, so it must be written as a JSON number.
        auto runner = makeRunnerFor (juce::String (R"({"export": {"timePosition": )") + position + "}}");
        // The asset has to be in place before the settings are written, as its duration sets the
        // window width and its sample rate turns 1024 samples into seconds.
        runner->dryB = std::make_unique<Asset>();
        runner->dryB->sampleRate = 48000.0;
        runner->dryB->analysisSummary.durationSeconds = seconds;
        return runner->writeExportSettings();
    };

    const auto atZero = windowFor ("0");
    EXPECT_EQ (keysOf (atZero).joinIntoString (","),
               "preset,theme,palette,colormap,fixedDbScale,floorDb,ceilingDb,terrainCamera,terrainTimeReversed,"
               "spatialWindow,spatialTimePositionSeconds,displayTimeStartSeconds,displayTimeEndSeconds,"
               "analysisWindowStartSeconds,analysisWindowEndSeconds,sharedScale,width,height");
    EXPECT_EQ ((double) atZero["displayTimeStartSeconds"], 0.0);
    // Half of the 0.17 s window lies before zero and is cut off, leaving 0 to 0.085 s. The
    // expected value repeats the calculation in float because the comparison is exact.
    EXPECT_EQ ((double) atZero["displayTimeEndSeconds"], (double) (0.085f * 2.0f / 2.0f));
    // The analysis window runs 1024 samples past the displayed one: 1024 / 48000 is about 0.0213
    // s, so it ends near 0.1063 s.
    EXPECT_EQ ((double) atZero["analysisWindowEndSeconds"], (double) (0.085f * 2.0f / 2.0f + (float) (1024.0 / 48000.0)));

    const auto middle = windowFor ("1");
    EXPECT_EQ ((double) middle["displayTimeStartSeconds"], (double) (1.0f - 0.085f));
    // The extra 1024 samples are added at the end alone, so both windows start together at 1 -
    // 0.085 = 0.915 s.
    EXPECT_EQ ((double) middle["analysisWindowStartSeconds"], (double) middle["displayTimeStartSeconds"]);

    // Past the end by more than half the width, everything is the longest duration.
    const auto past = windowFor ("5");
    // The window would start at 5 - 0.085 = 4.915 s, beyond the 2 s source, so start and end are
    // both held to 2 s and the window has no width.
    EXPECT_EQ ((double) past["displayTimeStartSeconds"], 2.0);
    EXPECT_EQ ((double) past["displayTimeEndSeconds"], 2.0);
    EXPECT_EQ ((double) past["analysisWindowEndSeconds"], 2.0);

    // The width stays within 0.08 and 0.42 s.
    EXPECT_NEAR ((double) windowFor ("30", 60.0)["displayTimeEndSeconds"], 30.21, 1.0e-5);

    EXPECT_FALSE (keysOf (windowFor ("-0.5")).contains ("spatialTimePositionSeconds"));
}
} // namespace
} // namespace orbantis::test
