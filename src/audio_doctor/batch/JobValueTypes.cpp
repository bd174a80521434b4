// The JSON type of every key a job takes, checked before anything is loaded or written: the
// readers convert whatever they find, so a value of the wrong type (a plug-in path where an
// entry object belongs, one view name where a list belongs) would otherwise be taken as a
// default or as a nonsense value without a word. A key set to null counts as missing, as
// everywhere in a job; keys the job format does not know are not looked at.
#include "audio_doctor/batch/AudioDoctorJobRunner.h"

#include "audio_doctor/batch/JobTokens.h"

#include <cstdlib>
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
constexpr Keys kWindowNumberKeys { "startSeconds", "endSeconds", "windowStartSeconds", "windowEndSeconds",
                                   "spatialWindowStartSeconds", "spatialWindowEndSeconds" };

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

// A text that is a number as it stands ("2.5", "-3", "1e3"), which the readers take as that number.
bool isNumberText (const juce::var& value)
{
    if (! value.isString())
        return false;

    const auto text = value.toString().trim();
    const auto* start = text.toRawUTF8();
    char* end = nullptr;
    std::strtod (start, &end);
    return text.isNotEmpty() && end != start && *end == 0;
}

// Whether the value is of one of the kinds, or one the readers turn into that kind as meant: a
// number written as text for a number, a number for a plain text ("3") and 0 or 1 for a flag.
// Any other value of another type would be read as a default or as nonsense.
bool fits (const juce::var& value, unsigned kinds)
{
    const auto kind = kindOf (value);

    return (kind & kinds) != 0
           || ((kinds & kNumber) != 0 && isNumberText (value))
           || ((kinds == kText || kinds == kBoolean) && kind == kNumber);
}

// Walks the job in the order of docs/JOBS.md and keeps the first value of the wrong type.
class TypeCheck
{
public:
    explicit TypeCheck (const juce::var& jobToCheck) : job (jobToCheck) {}

    juce::String run()
    {
        keys (job, {}, { "schemaVersion" }, kNumber);
        keys (job, {}, { "processingNote", "routingMode" }, kText);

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

            for (const auto* wet : { "wetA", "wetB", "wetC" })
            {
                const auto path = "renderRouting." + juce::String (wet) + ".";

                if (const auto entry = member (routing, "renderRouting.", wet, kObject); isPresentValue (entry))
                {
                    elements (member (entry, path, "inputs", kArray, "an array of source names"), path + "inputs", kText);
                    keys (entry, path, { "input" }, kText);
                }
            }
        }

        elements (member (job, {}, "displaySlots", kArray, "an array of source names or {slot, source} objects"),
                  "displaySlots", kText | kObject);
        elements (member (job, {}, "views", kArray, "an array of view names"), "views", kText);

        checkFigureSettings (job, {});

        if (const auto solo = member (job, {}, "previewSolo", kObject); isPresentValue (solo))
        {
            elements (member (solo, "previewSolo.", "enabledSlots", kArray, "an array of source names"),
                      "previewSolo.enabledSlots", kText);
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
            refuse (path + key, expected.isNotEmpty() ? expected : describeKinds (kinds), describeValue (value));
            return {};
        }

        return value;
    }

    void keys (const juce::var& parent, const juce::String& path, Keys names, unsigned kinds)
    {
        for (const auto* key : names)
            member (parent, path, key, kinds);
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
                refuse (elementPath, describeKinds (kinds), describeValue (element));
            else if (check && element.getDynamicObject() != nullptr)
                check (element, elementPath);
        }
    }

    void checkExport (const juce::var& exportSettings)
    {
        keys (exportSettings, "export.", { "outDir", "processingNote", "preset", "theme" }, kText);
        keys (exportSettings, "export.", { "width", "height" }, kNumber);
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
        keys (parent, path, kViewTextKeys, kText);
        keys (parent, path, kTimeReversedKeys, directionKinds);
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
                  });

        for (const auto* key : { "activeBands", "activeBand", "band" })
            elements (member (highlight, path, key, kText | kArray), path + key, kText);
    }

    void checkLayerFit (const juce::var& layerFit, const juce::String& path)
    {
        keys (layerFit, path, kLayerFitNumberKeys, kNumber);
        keys (layerFit, path, kLayerFitBooleanKeys, kBoolean);
        keys (layerFit, path, kLayerFitTextKeys, kText);
        elements (member (layerFit, path, "sources", kArray, "an array of source names or {source | id | slot} objects"),
                  path + "sources", kText | kObject);
    }

    void checkThesisRequest (const juce::var& request, const juce::String& path)
    {
        keys (request, path, { "template", "title", "processingNote" }, kText);
        keys (request, path, kWindowNumberKeys, kNumber);
        member (request, path, "sources", kArray | kObject);
        member (request, path, "slots", kArray | kObject);

        for (const auto* key : { "cameras", "terrainCameras" })
            elements (member (request, path, key, kArray, "an array of camera names"), path + key, kText);
        for (const auto* key : { "timeReversedVariants", "reverseTimeVariants" })
            elements (member (request, path, key, kArray, "an array of true, false, \"normal\", \"flip\" or \"auto\""),
                      path + key, kBoolean | kText);
        for (const auto* key : { "windows", "spatialWindows" })
            elements (member (request, path, key, kArray, "an array of window names or window objects"), path + key,
                      kText | kObject);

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
