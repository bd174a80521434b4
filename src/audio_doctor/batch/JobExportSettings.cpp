// A job's export settings: its views, preset and figure size, the view parameters of its
// figures (read at the job root, then in "export"), and the manifest's "exportSettings".
#include "audio_doctor/batch/AudioDoctorJobRunner.h"

#include "audio_doctor/batch/JobTokens.h"
#include "audio_doctor/engine/FiniteValues.h"
#include "audio_doctor/engine/MetricJson.h"

#include <cmath>

namespace orbantis::audio_doctor
{
namespace
{
// Turns the export part of a job into values the figures can use, and reports the values in effect
// for the manifest. Most view parameters pass through a layered lookup in which a value in
// "export" replaces one at the job root, and words for cameras and windows are then mapped to enum
// values with a fallback. Preset and size are read from "export" alone. The getters read the job
// anew on each call and store nothing, so writeExportSettings calls the same getters to report
// what the figures are given.
constexpr const char* kDefaultView = "reverb_space";
constexpr const char* kDefaultPreset = "ui_dark";
constexpr double kDefaultWidth = 1800.0, kMinimumWidth = 640.0, kMaximumWidth = 6000.0;
constexpr double kDefaultHeight = 900.0, kMinimumHeight = 420.0, kMaximumHeight = 6000.0;
// In degrees the default view is about -39 of yaw and 31 of pitch.
constexpr double kDefaultYawRadians = -0.68;
constexpr double kDefaultPitchRadians = 0.54;

// The spatial display window's duration never falls below this; the rate without a source.
constexpr float kMinimumDurationSeconds = 0.001f;
constexpr double kFallbackSampleRate = 48000.0;

// Indexed by the SpatialWindow value, so the order here must follow that enum; a new window needs
// its word at the matching place.
constexpr const char* kWindowTokens[] = { "full", "attack", "body", "tail" };

// A size read from the job: NaN gives the default, anything else is held to the range in
// double precision before it becomes an int, then rounded half away from zero.
int readFigureSize (double value, double defaultValue, double minimum, double maximum)
{
    // NaN must go before the clamp: it compares false with both limits, would pass through
    // unchanged, and its conversion to int is undefined. For the width, 1e12 gives 6000, -5 gives
    // 640 and 1799.5 gives 1800.
    if (std::isnan (value))
        value = defaultValue;

    return (int) std::round (juce::jlimit (minimum, maximum, value));
}

// The layered lookup of the view getters: the key chain at the job root, then in "export",
// every present value replacing the result so far.
double readLayeredDouble (const juce::var& job, std::initializer_list<const char*> keys, double defaultValue)
{
    // The root's result is passed as the default of the "export" lookup, which is what gives
    // "export" the last word. If neither place has a key, the caller's default comes through.
    return readDoubleChain (JobRunner::getObject (job, "export"), keys, readDoubleChain (job, keys, defaultValue));
}

juce::String readLayeredString (const juce::var& job, std::initializer_list<const char*> keys,
                                const juce::String& defaultValue)
{
    return readStringChain (JobRunner::getObject (job, "export"), keys, readStringChain (job, keys, defaultValue));
}

bool readLayeredBool (const juce::var& job, std::initializer_list<const char*> keys, bool defaultValue)
{
    return readBoolChain (JobRunner::getObject (job, "export"), keys, readBoolChain (job, keys, defaultValue));
}
} // namespace

// Words are lowercased and hyphens become underscores, but blanks and duplicates stay, so a view
// listed twice is returned twice. A "views" value that is not an array is treated like a missing
// one.
juce::StringArray JobRunner::getViews() const
{
    juce::StringArray views;

    // An empty list asks for no view; only a job without the key draws the default one.
    if (const auto* list = getObject (job, "views").getArray())
    {
        for (const auto& element : *list)
            views.add (element.toString().toLowerCase().replaceCharacters ("-", "_"));

        return views;
    }

    views.add (kDefaultView);
    return views;
}

// A preset wins over a theme, and a theme over the default. The replacement works character by
// character, turning each hyphen and each blank into an underscore: "UI Dark" becomes "ui_dark".
juce::String JobRunner::getExportPreset() const
{
    const auto exportObject = getObject (job, "export");
    const auto preset = getString (exportObject, "preset", getString (exportObject, "theme", kDefaultPreset))
                            .toLowerCase()
                            .replaceCharacters ("- ", "__");
    // Catches a preset that is given but empty, so callers never receive an empty name.
    return preset.isEmpty() ? juce::String (kDefaultPreset) : preset;
}

// "academic" is tested first, so a name with both "academic" and "light" is academic; a name with
// neither word is dark. The minimums are applied after the job's own limits: a job width of 1800
// with a minimum of 2400 gives 2400.
JobRunner::FigureStyle JobRunner::getFigureStyle (const juce::String& preset, int minimumWidth, int minimumHeight) const
{
    FigureStyle style;
    style.preset = preset;
    style.academic = preset.contains ("academic");
    style.dark = ! style.academic && ! preset.contains ("light");
    style.palette = style.academic ? "academic_light" : style.dark ? "ui_dark" : "ui_light";
    style.width = juce::jmax (getExportWidth(), minimumWidth);
    style.height = juce::jmax (getExportHeight(), minimumHeight);
    return style;
}

int JobRunner::getExportWidth() const
{
    return readFigureSize (getDouble (getObject (job, "export"), "width", kDefaultWidth), kDefaultWidth, kMinimumWidth,
                           kMaximumWidth);
}

int JobRunner::getExportHeight() const
{
    return readFigureSize (getDouble (getObject (job, "export"), "height", kDefaultHeight), kDefaultHeight,
                           kMinimumHeight, kMaximumHeight);
}

// A negative result means that the job gives no position; writeExportSettings then leaves out the
// time window properties.
float JobRunner::getJobSpatialTimePositionSeconds() const
{
    return toFiniteFloat (readLayeredDouble (job, kTimePositionKeys, -1.0), -1.0f);
}

TerrainCamera JobRunner::getJobTerrainCamera() const
{
    return terrainCameraForToken (readLayeredString (job, kTerrainCameraKeys, "diagonal"));
}

float JobRunner::getJobCrystalYawRadians() const
{
    return toFiniteFloat (readLayeredDouble (job, kCrystalYawKeys, kDefaultYawRadians), (float) kDefaultYawRadians);
}

float JobRunner::getJobCrystalPitchRadians() const
{
    return toFiniteFloat (readLayeredDouble (job, kCrystalPitchKeys, kDefaultPitchRadians), (float) kDefaultPitchRadians);
}

bool JobRunner::getJobTerrainTimeReversed() const
{
    return readLayeredBool (job, kTimeReversedKeys, false);
}

SpatialWindow JobRunner::getJobSpatialWindow() const
{
    return spatialWindowForToken (readLayeredString (job, kSpatialWindowKeys, "full"));
}

// Sharing is on unless the job turns it off. Only this one key is looked up, at the root and then
// in "export".
bool JobRunner::getJobSharedScale() const
{
    return readLayeredBool (job, { "sharedScale" }, true);
}

// An unknown word gives an empty result instead of a default, so a caller can tell a wrong word
// from a chosen diagonal. terrainCameraForToken is the variant that falls back.
std::optional<TerrainCamera> JobRunner::findTerrainCamera (const juce::String& word)
{
    const auto t = normaliseSettingToken (word);

    if (t == "front_high" || t == "fronthigh")
        return frontHighCamera;
    if (t == "front_low" || t == "frontlow")
        return frontLowCamera;
    if (t == "side_low" || t == "sidelow")
        return sideLowCamera;
    if (t == "side_high" || t == "sidehigh")
        return sideHighCamera;
    if (t == "diagonal")
        return diagonalCamera;

    return std::nullopt;
}

// Several words lead to one window, such as "onset" for the attack and "decay" for the tail. As
// with the cameras, an unknown word gives an empty result, and spatialWindowForToken turns that
// into the full window.
std::optional<SpatialWindow> JobRunner::findSpatialWindow (const juce::String& word)
{
    const auto t = normaliseSettingToken (word);

    if (t == "attack" || t == "attack_window" || t == "onset")
        return attackSpatialWindow;
    if (t == "body" || t == "body_window" || t == "middle")
        return bodySpatialWindow;
    if (t == "tail" || t == "tail_window" || t == "decay")
        return tailSpatialWindow;
    if (t == "full" || t == "full_window")
        return fullSpatialWindow;

    return std::nullopt;
}

TerrainCamera JobRunner::terrainCameraForToken (const juce::String& token)
{
    return findTerrainCamera (token).value_or (diagonalCamera);
}

SpatialWindow JobRunner::spatialWindowForToken (const juce::String& token)
{
    return findSpatialWindow (token).value_or (fullSpatialWindow);
}

juce::String JobRunner::terrainCameraToken (TerrainCamera camera)
{
    return getTerrainCameraToken (camera);
}

juce::String JobRunner::spatialWindowToken (SpatialWindow window)
{
    // An enum value outside the table is reported as the full window, so a bad cast cannot read
    // past the array.
    return juce::isPositiveAndBelow ((int) window, (int) std::size (kWindowTokens)) ? kWindowTokens[window]
                                                                                    : kWindowTokens[fullSpatialWindow];
}

juce::var JobRunner::writeExportSettings() const
{
    const auto exportObject = getObject (job, "export");
    const auto preset = getExportPreset();
    auto* settings = new juce::DynamicObject();
    // The var takes shared ownership of the object at once, so it is released properly whichever
    // way the method ends.
    const juce::var result (settings);

    settings->setProperty ("preset", preset);
    // The theme is reported as the job wrote it, the preset in its normalised form: a job with
    // only the theme "UI Light" reports the preset "ui_light" and the theme "UI Light".
    settings->setProperty ("theme", getString (exportObject, "theme", preset));
    // Only the palette is taken from the style. The width and height reported below come from the
    // job's own getters, so a figure that raises them to its minimum is not reflected there.
    settings->setProperty ("palette", getFigureStyle (preset).palette);
    settings->setProperty ("colormap", getString (exportObject, "colormap", {}));
    settings->setProperty ("fixedDbScale", getBool (exportObject, "fixedDbScale", false));
    settings->setProperty ("floorDb", getDouble (exportObject, "floorDb", -80.0));
    settings->setProperty ("ceilingDb", getDouble (exportObject, "ceilingDb", 0.0));
    settings->setProperty ("terrainCamera", terrainCameraToken (getJobTerrainCamera()));
    settings->setProperty ("terrainTimeReversed", getJobTerrainTimeReversed());
    settings->setProperty ("spatialWindow", spatialWindowToken (getJobSpatialWindow()));

    if (const auto t = getJobSpatialTimePositionSeconds(); t >= 0.0f)
    {
        // The window the spatial figures show around the position, in single precision.
        float duration = kMinimumDurationSeconds;
        double rate = 0.0;

        // The longest source sets the duration, while the first one with a positive rate, in this
        // order, sets the rate. With dryA missing, dryB at 44100 Hz and wetA at 96000 Hz, the rate
        // is 44100.
        for (const auto* asset : { dryA.get(), dryB.get(), dryC.get(), wetA.get(), wetB.get(), wetC.get() })
        {
            if (asset == nullptr)
                continue;

            duration = juce::jmax (duration, (float) asset->analysisSummary.durationSeconds);

            if (rate <= 0.0 && asset->sampleRate > 0.0)
                rate = asset->sampleRate;
        }

        if (rate <= 0.0)
            rate = kFallbackSampleRate;

        const auto window = computeSpatialTimeWindow (t, duration, rate);
        settings->setProperty ("spatialTimePositionSeconds", (double) t);
        settings->setProperty ("displayTimeStartSeconds", (double) window.startSeconds);
        settings->setProperty ("displayTimeEndSeconds", (double) window.endSeconds);
        // The display and analysis windows share their start; only their ends can differ.
        settings->setProperty ("analysisWindowStartSeconds", (double) window.startSeconds);
        settings->setProperty ("analysisWindowEndSeconds", (double) window.analysisEndSeconds);
    }

    settings->setProperty ("sharedScale", getJobSharedScale());
    settings->setProperty ("width", getExportWidth());
    settings->setProperty ("height", getExportHeight());
    return result;
}
} // namespace orbantis::audio_doctor
