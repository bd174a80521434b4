// The JSON type of every key a job takes, and the source names where a key takes one, checked
// before anything is loaded or written: the readers convert whatever they find and pass over
// names they do not know, so a value of the wrong type (a plug-in path where an entry object
// belongs, one view name where a list belongs) or a source that does not exist would otherwise
// be taken as a default or as a nonsense value without a word. A key set to null counts as
// missing, as everywhere in a job; keys the job format does not know are not looked at.
#include "audio_doctor/batch/AudioDoctorJobRunner.h"

#include "audio_doctor/batch/JobTokens.h"
#include "audio_doctor/batch/JobValueConversions.h"
#include "audio_doctor/engine/CriticalBands.h"
#include "audio_doctor/figures/AudioDoctorFigureRenderer.h"
#include "audio_doctor/figures/FigureText.h"

#include <cmath>
#include <functional>
#include <initializer_list>

namespace orbantis::audio_doctor
{
namespace
{
enum Kinds : unsigned
{
    kText = 1u << 0,
    kNumber = 1u << 1,
    kBoolean = 1u << 2,
    kObject = 1u << 3,
    kArray = 1u << 4,
};

using Keys = std::initializer_list<const char*>;

constexpr Keys kSignalNumberKeys { "seconds", "sampleRate", "channels", "levelDb", "level", "frequencyHz", "frequency",
                                   "startHz", "startFrequencyHz", "endHz", "endFrequencyHz", "phaseDegrees", "phase",
                                   "harmonicCount", "harmonics", "harmonicRolloffDb", "rolloffDb", "seed",
                                   "noiseAmount", "modRateHz", "modDepth", "curve", "bodyHz", "bodyDecayMs", "crackHz",
                                   "crackAmount", "noiseBandLowHz", "noiseBandHighHz", "transientMs", "fundamentalHz",
                                   "decayMs", "tailBandLowHz", "tailBandHighHz", "damping", "earlyReflectionAmount",
                                   "stereoWidth", "chargeStartSec", "shotTimeSec", "tailStartSec", "stageBalance",
                                   "fundamentalAHz", "fundamentalBHz", "detuneCents", "overlapAmount" };
constexpr Keys kViewNumberKeys { "timePosition", "timePositionSeconds", "spatialTimePosition",
                                 "spatialTimePositionSeconds", "yaw", "cameraYaw", "crystalYaw", "crystalYawRadians",
                                 "pitch", "cameraPitch", "crystalPitch", "crystalPitchRadians" };
constexpr Keys kViewTextKeys { "window", "timeWindow", "spatialWindow", "terrainView", "terrainCamera" };
constexpr Keys kLayerFitNumberKeys { "criticalBandCount", "bandCount", "preferredBandCount", "integrationTimeMs",
                                     "dominanceThresholdDb", "gateDbBelowPeak", "maskingRiskRangeDb",
                                     "upwardSpreadWeight", "upwardSlopeDbPerBark", "downwardSlopeDbPerBark",
                                     "interauralCoherenceWeight" };
constexpr Keys kLayerFitBooleanKeys { "upwardSpread", "estimatedMaskedThreshold", "showPairwiseRisk",
                                      "showDominantSource", "showFusionTendency" };
constexpr Keys kLayerFitTextKeys { "figureType", "criticalBandScale", "bandScale", "frequencyScale", "maskingModel",
                                   "criticalBandMode" };
// A window object of a thesis figure's "windows" list.
constexpr Keys kWindowEntryNumberKeys { "start", "end", "startSeconds", "endSeconds", "spatialWindowStartSeconds",
                                        "spatialWindowEndSeconds", "timePosition", "timePositionSeconds",
                                        "spatialTimePosition", "spatialTimePositionSeconds" };
// The keys of a layer fit that name one stem each, and those that name the bounce (or "auto").
constexpr Keys kLayerFitStemKeys { "source1", "source2", "source3", "stem1", "stem2", "stem3", "sourceA", "a", "sourceB", "b" };
constexpr Keys kLayerFitBounceKeys { "mixSource", "mix", "bounce", "bounceSource" };

// The display slots the figures compare.
constexpr int kDisplaySlotCount = 3;

// The words a camera, window or time-direction key takes, as its error lists them; an empty
// text leaves the key's default.
constexpr const char* kCameraWords = "a camera name (diagonal, front_high, front_low, side_high or side_low)";
constexpr const char* kColourText = "a colour written as a text, #RRGGBB or #AARRGGBB (the # may be left out)";
constexpr const char* kWindowWords = "a window name (full, attack or onset, body or middle, tail or decay)";
constexpr const char* kDirectionWords = "true, false, \"normal\" (\"forward\"), \"flip\" (\"reverse\", \"reversed\", "
                                        "\"flipped\", \"flip_time\") or \"auto\"";
constexpr const char* kRoutingWords = "a routing mode (mix, controlled or one_to_one)";
constexpr const char* kBandScaleWords = "a band scale (bark_24 or bark, critical_band, critical_bands or critical; erb_like "
                                        "or erb; log_like or log)";
constexpr const char* kFigureTypeWords = "a layer-fit figure type (critical_band_terrain, time_frequency_terrain, "
                                         "spatial_image or layer_fit_spatial_image, critical_band_crystal or "
                                         "dodecahedron_crystal)";

enum class Words
{
    camera,
    window,
    direction,
    routing,
    bandScale,
    figureType
};

// The keys a thesis figure's own window is read from, the last present one winning, and those
// of a window object of its "windows" list.
constexpr Keys kWindowStartKeys { "startSeconds", "windowStartSeconds", "spatialWindowStartSeconds" };
constexpr Keys kWindowEndKeys { "endSeconds", "windowEndSeconds", "spatialWindowEndSeconds" };
constexpr Keys kWindowEntryStartKeys { "spatialWindowStartSeconds", "startSeconds", "start" };
constexpr Keys kWindowEntryEndKeys { "spatialWindowEndSeconds", "endSeconds", "end" };

// Which source names a key takes.
enum class Names
{
    anySource,
    drySource,
    sourceOrAuto,
};

juce::String describeKinds (unsigned kinds)
{
    juce::StringArray names;

    if ((kinds & kText) != 0)
        names.add ("a text");
    if ((kinds & kNumber) != 0)
        names.add ("a number");
    if ((kinds & kBoolean) != 0)
        names.add ("true or false");
    if ((kinds & kObject) != 0)
        names.add ("an object");
    if ((kinds & kArray) != 0)
        names.add ("an array");

    return names.joinIntoString (" or ");
}

// What the job holds instead, in the same words.
juce::String describeValue (const juce::var& value)
{
    if (value.isString())
        return "a text";
    if (value.isBool())
        return (bool) value ? "true" : "false";
    if (value.isDouble() && ! std::isfinite ((double) value))
        return "a number beyond the range of numbers (-1.8e308 to 1.8e308)";
    if (value.isInt() || value.isInt64() || value.isDouble())
        return "a number";
    if (value.isArray())
        return "an array";
    if (value.getDynamicObject() != nullptr)
        return "an object";

    return "another value";
}

unsigned kindOf (const juce::var& value)
{
    if (value.isString())
        return kText;
    if (value.isBool())
        return kBoolean;
    if (value.isInt() || value.isInt64() || value.isDouble())
        return kNumber;
    if (value.isArray())
        return kArray;
    if (value.getDynamicObject() != nullptr)
        return kObject;

    return 0;
}

bool isJsonWhitespace (juce::juce_wchar c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

// A text that is a finite number in JSON's own grammar ("2.5", "-3", "1e3"; blanks around it
// allowed), which the readers take as that number. Other texts the framework would read as a
// number ("inf", "nan", "1e999", "0x10" as 0, ".5", "+2") are none.
bool isNumberText (const juce::var& value)
{
    if (! value.isString())
        return false;

    const auto text = value.toString();
    auto p = text.getCharPointer();

    while (isJsonWhitespace (*p))
        ++p;

    const auto start = p;
    const auto digits = [&p]
    {
        int count = 0;

        for (; juce::CharacterFunctions::isDigit (*p); ++p)
            ++count;

        return count;
    };

    if (*p == '-')
        ++p;

    if (*p == '0')
        ++p;
    else if (digits() == 0)
        return false;

    if (*p == '.')
    {
        ++p;

        if (digits() == 0)
            return false;
    }

    if (*p == 'e' || *p == 'E')
    {
        ++p;

        if (*p == '+' || *p == '-')
            ++p;

        if (digits() == 0)
            return false;
    }

    const auto end = p;

    while (isJsonWhitespace (*p))
        ++p;

    return p.isEmpty() && std::isfinite (juce::String (start, end).getDoubleValue());
}

// A number where a flag belongs is read as one: only 0 and 1 mean false and true.
bool isFlagNumber (const juce::var& value)
{
    return readJobFlag (value).has_value() && kindOf (value) == kNumber;
}

// Whether the value is of one of the kinds, or one the readers turn into that kind as meant: a
// number written as text for a number, a number for a plain text ("3") and 0 or 1 for a flag.
// Any other value of another type would be read as a default or as nonsense, and so would a
// number beyond the range of numbers ("1e999", which JSON's reader gives as infinity).
bool fits (const juce::var& value, unsigned kinds)
{
    const auto kind = kindOf (value);

    if (kind == kNumber && ! std::isfinite ((double) value))
        return false;

    return (kind & kinds) != 0
           || ((kinds & kNumber) != 0 && isNumberText (value))
           || (kinds == kText && kind == kNumber)
           || ((kinds & kBoolean) != 0 && isFlagNumber (value));
}

// Whether a text is a word the key takes (an empty text leaves its default).
bool isAllowedWord (const juce::String& text, Words words)
{
    if (text.trim().isEmpty())
        return true;

    const auto token = normaliseSettingToken (text);

    switch (words)
    {
        case Words::camera:     return JobRunner::findTerrainCamera (text).has_value();
        case Words::window:     return JobRunner::findSpatialWindow (text).has_value();
        case Words::routing:    return token == "mix" || token == "controlled" || token == "one_to_one";
        case Words::bandScale:  return isKnownCriticalBandScale (text);
        case Words::figureType:
            return token == "critical_band_terrain" || token == "time_frequency_terrain" || token == "spatial_image"
                   || token == "layer_fit_spatial_image" || token == "critical_band_crystal"
                   || token == "dodecahedron_crystal";
        case Words::direction:  break;
    }

    const auto word = text.trim().toLowerCase();
    return word == "auto" || word == "true" || word == "false" || timeReversedForWord (word).has_value();
}

const char* describeWords (Words words)
{
    switch (words)
    {
        case Words::camera:     return kCameraWords;
        case Words::window:     return kWindowWords;
        case Words::routing:    return kRoutingWords;
        case Words::bandScale:  return kBandScaleWords;
        case Words::figureType: return kFigureTypeWords;
        case Words::direction:  break;
    }

    return kDirectionWords;
}

// What the job holds instead, in the same words; a number where a flag belongs is quoted.
juce::String describeMistypedValue (const juce::var& value, unsigned kinds)
{
    return kinds == kBoolean && kindOf (value) == kNumber ? "the number " + value.toString() : describeValue (value);
}

juce::String describeNames (Names names)
{
    switch (names)
    {
        case Names::drySource:    return "a dry source name (dryA, dryB or dryC)";
        case Names::sourceOrAuto: return "a source name (dryA, dryB, dryC, wetA, wetB or wetC) or \"auto\"";
        case Names::anySource:    break;
    }

    return "a source name (dryA, dryB, dryC, wetA, wetB or wetC)";
}

// Whether the text names a source the key takes. An empty text names none and leaves the
// key's default, as the readers take it.
bool isAllowedName (const juce::String& text, Names names)
{
    if (text.trim().isEmpty())
        return true;

    const auto id = JobRunner::normaliseSourceId (text);

    if (names == Names::drySource)
        return id == "dryA" || id == "dryB" || id == "dryC";

    if (names == Names::sourceOrAuto && isAutoBounceWord (text))
        return true;

    return JobRunner::isKnownSourceId (id);
}

// Walks the job in the order of docs/JOBS.md and keeps the first value of the wrong type, or
// name of a source the key does not take.
class TypeCheck
{
public:
    explicit TypeCheck (const juce::var& jobToCheck) : job (jobToCheck) {}

    juce::String run()
    {
        keys (job, {}, { "schemaVersion" }, kNumber);
        keys (job, {}, { "processingNote", "routingMode" }, kText);
        words (job, {}, { "routingMode" }, Words::routing);

        if (const auto exportSettings = member (job, {}, "export", kObject); isPresentValue (exportSettings))
            checkExport (exportSettings);

        if (const auto sources = member (job, {}, "sources", kObject); isPresentValue (sources))
            for (const auto* id : { "dryA", "dryB", "dryC" })
                if (const auto source = member (sources, "sources.", id, kObject); isPresentValue (source))
                    checkSource (source, "sources." + juce::String (id) + ".");

        if (const auto dry = member (job, {}, "dry", kObject); isPresentValue (dry))
            checkSource (dry, "dry.");

        checkSignals (job, {});

        for (const auto* slot : { "pluginA", "pluginB", "pluginC" })
            if (const auto entry = member (job, {}, slot, kObject, "an object (one plug-in entry)"); isPresentValue (entry))
                checkPluginEntry (entry, slot);

        for (const auto* chain : { "pluginChainA", "pluginChainB", "pluginChainC" })
            checkChain (job, {}, chain);

        if (const auto chains = member (job, {}, "pluginChains", kObject); isPresentValue (chains))
            for (const auto* chain : { "pluginChainA", "pluginChainB", "pluginChainC", "A", "B", "C", "a", "b", "c" })
                checkChain (chains, "pluginChains.", chain);

        if (const auto render = member (job, {}, "render", kObject); isPresentValue (render))
        {
            keys (render, "render.", { "slot" }, kText);

            if (const auto tail = member (render, "render.", "tailSeconds", kNumber | kText, "a number or \"auto\"");
                tail.isString() && ! tail.toString().equalsIgnoreCase ("auto") && ! isNumberText (tail))
                refuse ("render.tailSeconds", "a number or \"auto\"", "another text");
        }

        if (const auto routing = member (job, {}, "renderRouting", kObject); isPresentValue (routing))
        {
            keys (routing, "renderRouting.", { "mode", "routingMode" }, kText);
            words (routing, "renderRouting.", { "mode", "routingMode" }, Words::routing);

            for (const auto* wet : { "wetA", "wetB", "wetC" })
            {
                const auto path = "renderRouting." + juce::String (wet) + ".";

                if (const auto entry = member (routing, "renderRouting.", wet, kObject); isPresentValue (entry))
                {
                    nameElements (member (entry, path, "inputs", kArray, "an array of source names"), path + "inputs",
                                  Names::drySource);
                    names (entry, path, { "input" }, Names::drySource);
                }
            }
        }

        const auto displaySlots = member (job, {}, "displaySlots", kArray, "an array of source names or {slot, source} objects");

        if (displaySlots.size() > kDisplaySlotCount)
            refuse ("displaySlots", "an array of at most " + juce::String (kDisplaySlotCount) + " sources (the three display slots)",
                    "an array of " + juce::String (displaySlots.size()) + " sources");

        elements (displaySlots, "displaySlots", kText | kObject,
                  [this] (const juce::var& slot, const juce::String& at)
                  {
                      keys (slot, at + ".", { "slot" }, kNumber);
                      names (slot, at + ".", { "source" }, Names::anySource);
                  });
        nameElements (JobRunner::getObject (job, "displaySlots"), "displaySlots", Names::anySource, true);
        elements (member (job, {}, "views", kArray, "an array of view names"), "views", kText);

        checkFigureSettings (job, {});

        if (const auto solo = member (job, {}, "previewSolo", kObject); isPresentValue (solo))
        {
            nameElements (member (solo, "previewSolo.", "enabledSlots", kArray, "an array of source names"),
                          "previewSolo.enabledSlots", Names::anySource);
            keys (solo, "previewSolo.", { "fallbackToDisplaySlotsWhenEmpty", "exportPreviewMix", "writePreviewMix" }, kBoolean);
        }

        // The trace's own keys are its request's to check, with the conditions they must meet.
        if (const auto diagnostics = member (job, {}, "diagnostics", kObject); isPresentValue (diagnostics))
            member (diagnostics, "diagnostics.", "renderInstanceParameterStateTrace", kObject | kBoolean, "an object or false");

        return error;
    }

private:
    void refuse (const juce::String& path, const juce::String& expected, const juce::String& found)
    {
        if (error.isEmpty())
            error = path + " must be " + expected + "; it is " + found + ".";
    }

    // The member when it is present and of one of the kinds; void otherwise (and the first
    // mistyped one is kept as the error).
    juce::var member (const juce::var& parent, const juce::String& path, const juce::String& key, unsigned kinds,
                      const juce::String& expected = {})
    {
        const auto value = JobRunner::getObject (parent, key);

        if (! isPresentValue (value))
            return {};

        if (! fits (value, kinds))
        {
            refuse (path + key, expected.isNotEmpty() ? expected : describeKinds (kinds), describeMistypedValue (value, kinds));
            return {};
        }

        return value;
    }

    // A text (or a number, taken as its text) that must name a source the key takes.
    void name (const juce::var& value, const juce::String& path, Names names)
    {
        if (! isPresentValue (value))
            return;

        if (! fits (value, kText))
            refuse (path, describeNames (names), describeValue (value));
        else if (! isAllowedName (value.toString(), names))
            refuse (path, describeNames (names), quotedJobText (value.toString()));
    }

    // A text that must be a word the key takes. A number is read as its text ("2"), which
    // names no word; where a direction belongs, numbers and flags are the type check's.
    void word (const juce::var& value, const juce::String& path, Words words)
    {
        const auto number = kindOf (value) == kNumber && words != Words::direction;

        if ((value.isString() || number) && ! isAllowedWord (value.toString(), words))
            refuse (path, describeWords (words), number ? "the number " + value.toString() : quotedJobText (value.toString()));
    }

    // Seconds from the start of the sources, which a window or time position cannot lie before.
    void notNegative (const juce::var& parent, const juce::String& path, Keys keys)
    {
        for (const auto* key : keys)
            if (const auto value = JobRunner::getObject (parent, key); isPresentValue (value) && fits (value, kNumber)
                && JobRunner::getDouble (parent, key, 0.0) < 0.0)
                refuse (path + key, "0 s or later (seconds from the start of the sources)",
                        formatPlain (JobRunner::getDouble (parent, key, 0.0)) + " s");
    }

    void words (const juce::var& parent, const juce::String& path, Keys keys, Words allowed)
    {
        for (const auto* key : keys)
            word (JobRunner::getObject (parent, key), path + key, allowed);
    }

    // A window of its own (the last of its start and end keys present deciding) that starts
    // before 0, has one end only (passed over for the full span) or ends at or before its start.
    void windowRange (const juce::var& parent, const juce::String& path, Keys startKeys, Keys endKeys)
    {
        notNegative (parent, path, startKeys);

        const auto start = readDoubleChain (parent, startKeys, std::nan (""));
        const auto end = readDoubleChain (parent, endKeys, std::nan (""));
        const auto lastPresent = [&parent] (Keys keys)
        {
            juce::String last;

            for (const auto* key : keys)
                if (isPresentValue (JobRunner::getObject (parent, key)))
                    last = key;

            return last;
        };

        // The missing end is named after the start given ("start" and "end", "startSeconds" and "endSeconds").
        if (! std::isnan (start) && std::isnan (end))
            refuse (path + lastPresent (startKeys).replace ("Start", "End").replace ("start", "end"),
                    "given with the window's start (" + formatPlain (start) + " s): a number of seconds after it", "missing");
        else if (std::isnan (start) && ! std::isnan (end))
            refuse (path + lastPresent (endKeys).replace ("End", "Start").replace ("end", "start"),
                    "given with the window's end (" + formatPlain (end) + " s): a number of seconds before it", "missing");
        else if (! std::isnan (start) && ! std::isnan (end) && ! (end > start))
            refuse (path + lastPresent (endKeys), "after the window's start (" + formatPlain (start) + " s)", formatPlain (end) + " s");
    }

    // A window object that gives no window word, range or time position is named only by its
    // name (else its token), which must then be a window word: another name gave the full window.
    void windowName (const juce::var& window, const juce::String& path)
    {
        if (JobRunner::getString (window, "window", {}).trim().isNotEmpty())
            return;

        for (const auto& keyList : { kWindowEntryStartKeys, kWindowEntryEndKeys, kTimePositionKeys })
            for (const auto* key : keyList)
                if (isPresentValue (JobRunner::getObject (window, key)))
                    return;

        const auto* key = isPresentValue (JobRunner::getObject (window, "name")) ? "name" : "token";
        const auto name = JobRunner::getString (window, key, {});

        if (! isAllowedWord (name, Words::window))
            refuse (path + key, juce::String (kWindowWords) + " when the window object gives no window, start, end or time "
                                "position", quotedJobText (name));
    }

    void names (const juce::var& parent, const juce::String& path, Keys keys, Names allowed)
    {
        for (const auto* key : keys)
            name (JobRunner::getObject (parent, key), path + key, allowed);
    }

    // An array of source names; objects, where they may stand among them, are for elements() to check.
    void nameElements (const juce::var& array, const juce::String& path, Names allowed, bool objectsAllowed = false)
    {
        if (const auto* list = array.getArray())
            for (int i = 0; i < list->size() && error.isEmpty(); ++i)
                if (const auto& element = list->getReference (i); ! (objectsAllowed && element.getDynamicObject() != nullptr))
                    name (element, path + "[" + juce::String (i) + "]", allowed);
    }

    void keys (const juce::var& parent, const juce::String& path, Keys names, unsigned kinds)
    {
        for (const auto* key : names)
            member (parent, path, key, kinds);
    }

    // The texts of an array that must be words the key takes.
    void wordElements (const juce::var& array, const juce::String& path, Words allowed)
    {
        if (const auto* list = array.getArray())
            for (int i = 0; i < list->size() && error.isEmpty(); ++i)
                word (list->getReference (i), path + "[" + juce::String (i) + "]", allowed);
    }

    // Every element of an array of the kinds; objects among them are handed to check.
    void elements (const juce::var& array, const juce::String& path, unsigned kinds,
                   const std::function<void (const juce::var&, const juce::String&)>& check = {})
    {
        const auto* list = array.getArray();

        if (list == nullptr)
            return;

        for (int i = 0; i < list->size() && error.isEmpty(); ++i)
        {
            const auto& element = list->getReference (i);
            const auto elementPath = path + "[" + juce::String (i) + "]";

            if (! fits (element, kinds))
                refuse (elementPath, describeKinds (kinds), describeMistypedValue (element, kinds));
            else if (check && element.getDynamicObject() != nullptr)
                check (element, elementPath);
        }
    }

    void checkExport (const juce::var& exportSettings)
    {
        keys (exportSettings, "export.", { "outDir", "processingNote", "preset", "theme", "colormap" }, kText);
        keys (exportSettings, "export.", { "width", "height", "floorDb", "ceilingDb" }, kNumber);
        keys (exportSettings, "export.", { "fixedDbScale" }, kBoolean);
        checkFigureSettings (exportSettings, "export.");
    }

    // View parameters, band highlight, layer fit and thesis figures: at the root, in export
    // and (all but the thesis figures) in a thesis figure request.
    void checkFigureSettings (const juce::var& parent, const juce::String& path)
    {
        checkViewParameters (parent, path, kBoolean);

        if (const auto highlight = member (parent, path, "bandHighlight", kObject); isPresentValue (highlight))
            checkBandHighlight (highlight, path + "bandHighlight.");

        for (const auto* key : { "layerFitFusion", "maskingFusion" })
            if (const auto layerFit = member (parent, path, key, kObject); isPresentValue (layerFit))
                checkLayerFit (layerFit, path + key + ".");

        for (const auto* key : { "thesisFigures", "thesisFigure" })
        {
            const auto figures = member (parent, path, key, kText | kObject | kArray, "a template name, a request object or an array of them");

            if (figures.getDynamicObject() != nullptr)
                checkThesisRequest (figures, path + key + ".");
            else
                elements (figures, path + key, kText | kObject,
                          [this] (const juce::var& request, const juce::String& at) { checkThesisRequest (request, at + "."); });
        }
    }

    // A thesis figure request takes the words of timeReversedVariants (normal, flip, auto) for
    // its direction too.
    void checkViewParameters (const juce::var& parent, const juce::String& path, unsigned directionKinds)
    {
        keys (parent, path, kViewNumberKeys, kNumber);
        notNegative (parent, path, kTimePositionKeys);
        keys (parent, path, kViewTextKeys, kText);
        words (parent, path, kSpatialWindowKeys, Words::window);
        words (parent, path, kTerrainCameraKeys, Words::camera);
        keys (parent, path, kTimeReversedKeys, directionKinds);
        words (parent, path, kTimeReversedKeys, Words::direction);
        keys (parent, path, { "sharedScale" }, kBoolean);
    }

    void checkBandHighlight (const juce::var& highlight, const juce::String& path)
    {
        keys (highlight, path, { "enabled", "dimInactiveBands" }, kBoolean);
        keys (highlight, path, { "inactiveAlpha", "overlayAlpha" }, kNumber);
        elements (member (highlight, path, "bands", kArray, "an array of {id, label, minHz, maxHz, color} objects"),
                  path + "bands", kObject,
                  [this] (const juce::var& band, const juce::String& at)
                  {
                      keys (band, at + ".", { "id", "label", "color", "colour" }, kText);
                      keys (band, at + ".", { "minHz", "maxHz" }, kNumber);

                      // An unreadable colour was drawn in the default yellow, and a number was read as
                      // the hex digits of its decimal text (16711680, red, drew purple).
                      for (const auto* key : { "color", "colour" })
                      {
                          const auto colour = JobRunner::getObject (band, key);

                          if (kindOf (colour) == kNumber)
                              refuse (at + "." + key, kColourText, "the number " + colour.toString());
                          else if (isPresentValue (colour) && fits (colour, kText) && colour.toString().trim().isNotEmpty()
                                   && bandColourHexDigits (colour.toString()).isEmpty())
                              refuse (at + "." + key, kColourText, quotedJobText (colour.toString()));
                      }
                  });

        for (const auto* key : { "activeBands", "activeBand", "band" })
        {
            const auto active = member (highlight, path, key, kText | kArray);
            elements (active, path + key, kText);
            bandIds (highlight, active, path + key);
        }
    }

    // The band ids an active-band key names must be those of the bands (or "all"): an id of no
    // band, a list written as one text ("low, mid") or an empty id left no band active, and
    // every band was dimmed. An empty text, or no text at all, leaves every band active.
    void bandIds (const juce::var& highlight, const juce::var& active, const juce::String& path)
    {
        juce::StringArray ids;

        if (const auto* bands = JobRunner::getObject (highlight, "bands").getArray())
            for (const auto& band : *bands)
                ids.addIfNotAlreadyThere (JobRunner::getString (band, "id", "band").trim().toLowerCase());
        else
            for (const auto& band : AudioDoctorFigureRenderer::makeDefaultBandHighlightConfig().bands)
                ids.add (band.id);

        const auto expected = "a band id of " + juce::String (ids.isEmpty() ? "the bands (there are none)"
                                                                            : "the bands (" + ids.joinIntoString (", ") + ")")
                              + " or \"all\"";
        const auto check = [&] (const juce::var& value, const juce::String& at)
        {
            if (const auto id = value.toString().trim().toLowerCase(); fits (value, kText) && id != "all" && ! ids.contains (id))
                refuse (at, expected, quotedJobText (value.toString()));
        };

        if (const auto* list = active.getArray())
            for (int i = 0; i < list->size() && error.isEmpty(); ++i)
                check (list->getReference (i), path + "[" + juce::String (i) + "]");
        else if (active.isString() && active.toString().trim().isNotEmpty())
            check (active, path);
    }

    void checkLayerFit (const juce::var& layerFit, const juce::String& path)
    {
        keys (layerFit, path, kLayerFitNumberKeys, kNumber);
        keys (layerFit, path, kLayerFitBooleanKeys, kBoolean);
        keys (layerFit, path, kLayerFitTextKeys, kText);
        words (layerFit, path, { "figureType" }, Words::figureType);
        words (layerFit, path, { "criticalBandScale", "bandScale", "frequencyScale" }, Words::bandScale);
        names (layerFit, path, kLayerFitStemKeys, Names::anySource);
        names (layerFit, path, kLayerFitBounceKeys, Names::sourceOrAuto);

        const auto sources = member (layerFit, path, "sources", kArray, "an array of source names or {source | id | slot} objects");
        elements (sources, path + "sources", kText | kObject,
                  [this] (const juce::var& stem, const juce::String& at)
                  { names (stem, at + ".", { "source", "id", "slot" }, Names::anySource); });
        nameElements (sources, path + "sources", Names::anySource, true);
    }

    // A thesis figure's sources: an array of names by position, or an object of source1 …
    // source3 (a, b, c).
    void checkThesisSources (const juce::var& request, const juce::String& path, const char* key)
    {
        const auto sources = member (request, path, key, kArray | kObject);

        if (sources.isArray())
            nameElements (sources, path + key, Names::anySource);
        else
            names (sources, path + key + ".", { "source1", "source2", "source3", "a", "b", "c" }, Names::anySource);
    }

    void checkThesisRequest (const juce::var& request, const juce::String& path)
    {
        keys (request, path, { "template", "title", "processingNote" }, kText);
        keys (request, path, kThesisWindowRangeKeys, kNumber);
        windowRange (request, path, kWindowStartKeys, kWindowEndKeys);
        checkThesisSources (request, path, "sources");
        checkThesisSources (request, path, "slots");
        names (request, path, { "source1", "source2", "source3" }, Names::anySource);

        for (const auto* key : { "cameras", "terrainCameras" })
        {
            const auto cameras = member (request, path, key, kArray, "an array of camera names");
            elements (cameras, path + key, kText);
            wordElements (cameras, path + key, Words::camera);
        }

        for (const auto* key : { "timeReversedVariants", "reverseTimeVariants" })
        {
            const auto directions = member (request, path, key, kArray, "an array of true, false, \"normal\", \"flip\" or \"auto\"");
            elements (directions, path + key, kBoolean | kText);
            wordElements (directions, path + key, Words::direction);
        }

        for (const auto* key : { "windows", "spatialWindows" })
        {
            const auto windows = member (request, path, key, kArray, "an array of window names or window objects");
            elements (windows, path + key, kText | kObject,
                      [this] (const juce::var& window, const juce::String& at)
                      {
                          keys (window, at + ".", { "name", "token", "window" }, kText);
                          words (window, at + ".", { "window" }, Words::window);
                          keys (window, at + ".", kWindowEntryNumberKeys, kNumber);
                          notNegative (window, at + ".", kTimePositionKeys);
                          windowRange (window, at + ".", kWindowEntryStartKeys, kWindowEntryEndKeys);
                          windowName (window, at + ".");
                      });
            wordElements (windows, path + key, Words::window);
        }

        checkViewParameters (request, path, kBoolean | kText);

        if (const auto highlight = member (request, path, "bandHighlight", kObject); isPresentValue (highlight))
            checkBandHighlight (highlight, path + "bandHighlight.");

        for (const auto* key : { "layerFitFusion", "maskingFusion" })
            if (const auto layerFit = member (request, path, key, kObject); isPresentValue (layerFit))
                checkLayerFit (layerFit, path + key + ".");
    }

    void checkSource (const juce::var& source, const juce::String& path)
    {
        keys (source, path, { "path" }, kText);
        checkSignals (source, path);

        if (const auto selection = member (source, path, "selection", kObject, "an object {start, end}"); isPresentValue (selection))
            keys (selection, path + "selection.", { "start", "end" }, kNumber);

        for (const auto* key : { "edits", "edit" })
        {
            if (const auto edits = member (source, path, key, kObject); isPresentValue (edits))
            {
                const auto at = path + key + ".";
                keys (edits, at, { "trimStartS", "start", "trimEndS", "end", "fadeInMs", "fadeOutMs" }, kNumber);
                keys (edits, at, { "snapToZeroCrossing" }, kBoolean);
            }
        }
    }

    void checkSignals (const juce::var& parent, const juce::String& path)
    {
        for (const auto* key : { "generateSignal", "signal" })
        {
            if (const auto signal = member (parent, path, key, kObject); isPresentValue (signal))
            {
                const auto at = path + key + ".";
                checkSignalKeys (signal, at);

                if (const auto params = member (signal, at, "params", kObject); isPresentValue (params))
                    checkSignalKeys (params, at + "params.");
            }
        }
    }

    void checkSignalKeys (const juce::var& signal, const juce::String& path)
    {
        keys (signal, path, { "type", "preset" }, kText);
        keys (signal, path, kSignalNumberKeys, kNumber);
        keys (signal, path, { "invert" }, kBoolean);
    }

    // A chain: an array of entries, an object with an inserts (or plugins) array, or one entry.
    void checkChain (const juce::var& parent, const juce::String& path, const juce::String& key)
    {
        const auto chain = member (parent, path, key, kArray | kObject, "an array of plug-in entries or an object");
        const auto at = path + key;
        const auto checkEntry = [this] (const juce::var& entry, const juce::String& entryPath) { checkPluginEntry (entry, entryPath); };

        if (chain.isArray())
        {
            elements (chain, at, kObject, checkEntry);
            return;
        }

        if (chain.getDynamicObject() == nullptr)
            return;

        const auto inserts = member (chain, at + ".", "inserts", kArray, "an array of plug-in entries");
        const auto plugins = member (chain, at + ".", "plugins", kArray, "an array of plug-in entries");

        if (inserts.isArray())
            elements (inserts, at + ".inserts", kObject, checkEntry);
        else if (plugins.isArray())
            elements (plugins, at + ".plugins", kObject, checkEntry);
        else
            checkPluginEntry (chain, at);
    }

    void checkPluginEntry (const juce::var& entry, const juce::String& path)
    {
        const auto at = path + ".";
        keys (entry, at, { "path", "plugin_id_or_path", "pluginIdentifier", "statePath", "presetPath", "preset",
                           "pluginStateBase64", "stateName" },
              kText);
        keys (entry, at, { "bypass", "bypassed", "disabled" }, kBoolean);
        // Its elements are the parameter overrides' own to refuse, each with its array index.
        member (entry, at, "params", kArray, "an array of {id | name | index, value} objects");
    }

    const juce::var& job;
    juce::String error;
};
} // namespace

juce::String JobRunner::findMistypedValue (const juce::var& document)
{
    return TypeCheck (document).run();
}
} // namespace orbantis::audio_doctor
