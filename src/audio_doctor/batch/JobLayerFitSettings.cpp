// A job's layer-fit / masking-fusion settings: the stems, the bounce and the analysis
// settings, and the layer-fit block that manifests write.
#include "audio_doctor/batch/AudioDoctorJobRunner.h"

#include "audio_doctor/batch/JobTokens.h"
#include "audio_doctor/batch/JobValueConversions.h"
#include "audio_doctor/engine/CriticalBands.h"
#include "audio_doctor/engine/FiniteValues.h"
#include "audio_doctor/engine/MetricJson.h"

#include <cmath>

namespace orbantis::audio_doctor
{
namespace
{
// Written over any requested band count by applyCrystalRule, so a crystal figure cannot keep a
// different preferred count from the job.
constexpr int kCrystalBandCount = 24;
constexpr const char* kBark24 = "bark_24";

// A crystal token sets its figure type and the 24 Bark bands both crystals are drawn on.
void applyCrystalRule (MaskingFusionSettings& settings, const juce::String& token)
{
    // The tests below look for parts of the normalised token, so longer names match too and are
    // replaced by the fixed figure type. A token holding both words becomes the dodecahedron,
    // because that is tested first.
    const auto t = normaliseSettingToken (token);

    if (t.contains ("dodecahedron"))
        settings.figureType = "dodecahedron_crystal";
    else if (t.contains ("critical_band_crystal"))
        settings.figureType = "critical_band_crystal";
    else
        return;

    // Reached only for crystal tokens; any other token has returned above with the settings
    // untouched.
    settings.preferredBandCount = kCrystalBandCount;
    settings.bandScale = kBark24;
    settings.criticalBandMode = kBark24;
}

// A word chain whose empty texts leave the value as it was (the key's default).
juce::String readWordChain (const juce::var& object, std::initializer_list<const char*> keys, juce::String value)
{
    // The loop does not stop at the first match, so the last key in the list with non-blank text
    // wins. Given bandScale and frequencyScale together, frequencyScale is kept. Trimming is only
    // for the blank test; the text itself is returned with its spaces.
    for (const auto* key : keys)
        if (const auto word = JobRunner::getString (object, key, {}); word.trim().isNotEmpty())
            value = word;

    return value;
}

// Truncated toward zero once held to the int range; a value that is not a number is skipped.
int readCountKeys (const juce::var& object, std::initializer_list<const char*> keys, int value)
{
    // The current value is the fallback, so an absent key changes nothing and later keys override
    // earlier ones: criticalBandCount 20.9 gives 20, and a bandCount of 32 after it gives 32.
    for (const auto* key : keys)
        if (const auto number = JobRunner::getDouble (object, key, value); ! std::isnan (number))
            value = truncateToInt (number);

    return value;
}
} // namespace

// The first present block is returned whole and blocks are never merged. A view block holding a
// single key therefore hides the job's block entirely, and the other settings fall back to
// defaults rather than to the job's values.
juce::var JobRunner::getLayerFitFusionConfig (const juce::var& viewSpec) const
{
    // The parent is the outer loop, so maskingFusion on the view beats layerFitFusion on the job.
    // The value need only be present, not an object, which is why the source readers check
    // isObject themselves.
    for (const auto& parent : { viewSpec, job })
        for (const auto* key : { "layerFitFusion", "maskingFusion" })
            if (const auto value = getObject (parent, key); isPresentValue (value))
                return value;

    return {};
}

// Builds the three stems in layers, each able to replace the one before: the display slots, the
// sources list, the numbered keys, then the named keys at the end.
std::array<juce::String, 3> JobRunner::getMaskingFusionSources (const juce::var& viewSpec) const
{
    auto stems = displaySlots;
    const auto config = getLayerFitFusionConfig (viewSpec);

    if (! config.isObject())
        return stems;

    const auto sources = getObject (config, "sources");
    // Naming stems through sources or a numbered key drops all the display slots, so a slot the
    // job leaves out ends up empty instead of showing an unrelated source. With only source2
    // given, the first and third stems start empty. The named keys read last do not count here:
    // with only sourceA given, the other two keep their display slots.
    auto clear = isPresentValue (sources);

    for (const auto* key : { "source1", "source2", "source3", "stem1", "stem2", "stem3" })
        clear = clear || getString (config, key, {}).isNotEmpty();

    if (clear)
        stems = {};

    // A sources value that is present but not an array has already cleared the stems, yet supplies
    // none itself.
    if (const auto* list = sources.getArray())
    {
        // The position in the list is the stem slot, and entries past the third are ignored.
        for (int i = 0; i < juce::jmin (3, list->size()); ++i)
        {
            const auto& element = list->getReference (i);
            // An object entry is searched for source, then id, then slot; anything else is taken
            // as its text.
            takeKnownSourceId (stems[(size_t) i],
                               element.isObject() ? getString (element, "source",
                                                               getString (element, "id", getString (element, "slot", {})))
                                                  : element.toString());
        }
    }

    for (size_t k = 0; k < stems.size(); ++k)
    {
        const auto number = juce::String ((int) k + 1);
        // Slots count from 0 and keys from 1, so slot 0 reads source1, with stem1 as its fallback.
        takeKnownSourceId (stems[k], getString (config, "source" + number, getString (config, "stem" + number, {})));
    }

    takeKnownSourceId (stems[0], getString (config, "sourceA", getString (config, "a", {})));
    takeKnownSourceId (stems[1], getString (config, "sourceB", getString (config, "b", {})));
    // The mixSource key fills the third stem here and is also among the keys
    // getLayerFitFusionBounceSource reads for the bounce.
    takeKnownSourceId (stems[2], getString (config, "mixSource", getString (config, "mix", {})));
    return stems;
}

// An empty result stands for the automatic bounce, which is how writeMaskingFusionProperties reads
// it. A missing block, an automatic word and an unknown id all give that same result, so a caller
// cannot tell them apart.
juce::String JobRunner::getLayerFitFusionBounceSource (const juce::var& viewSpec) const
{
    const auto config = getLayerFitFusionConfig (viewSpec);

    if (! config.isObject())
        return {};

    const auto text = readStringChain (config, { "mixSource", "bounce", "bounceSource" }, {}).trim();

    if (isAutoBounceWord (text))
        return {};

    const auto id = normaliseSourceId (text);
    return isKnownSourceId (id) ? id : juce::String();
}

// Starts from default settings and passes each current value as the fallback of its own read, so
// keys the job leaves out keep their defaults.
MaskingFusionSettings JobRunner::getMaskingFusionSettings (const juce::var& viewSpec) const
{
    MaskingFusionSettings settings;
    const auto config = getLayerFitFusionConfig (viewSpec);

    // Any present value takes the path below, so once there is a block the job's view list no
    // longer affects the figure type.
    if (! isPresentValue (config))
    {
        // Without a layer-fit object the job's crystal views decide; the last one wins.
        for (const auto& view : getViews())
            applyCrystalRule (settings, view);

        return settings;
    }

    settings.figureType = normaliseSettingToken (readWordChain (config, { "figureType" }, settings.figureType));
    settings.preferredBandCount =
        readCountKeys (config, { "criticalBandCount", "bandCount", "preferredBandCount" }, settings.preferredBandCount);
    settings.bandScale = readWordChain (config, { "criticalBandScale", "bandScale", "frequencyScale" }, settings.bandScale);
    settings.criticalBandMode = readStringChain (config, { "criticalBandMode" }, settings.criticalBandMode);
    settings.maskingModel = readStringChain (config, { "maskingModel" }, settings.maskingModel);

    // Read as doubles and held finite before they become floats.
    const auto readFloat = [&config] (std::initializer_list<const char*> keys, float value)
    {
        return toFiniteFloat (readDoubleChain (config, keys, value), value);
    };

    // Held to the range the analysis takes, so that what is recorded is what was used.
    settings.integrationTimeMs =
        juce::jlimit (kMinIntegrationTimeMs, kMaxIntegrationTimeMs, readFloat ({ "integrationTimeMs" }, settings.integrationTimeMs));
    settings.dominanceThresholdDb = readFloat ({ "dominanceThresholdDb" }, settings.dominanceThresholdDb);
    settings.gateDbBelowPeak = readFloat ({ "gateDbBelowPeak" }, settings.gateDbBelowPeak);
    settings.upwardSpread = getBool (config, "upwardSpread", settings.upwardSpread);
    settings.upwardSpreadWeight = readFloat ({ "upwardSpreadWeight" }, settings.upwardSpreadWeight);
    settings.upwardSpreadSlopeDbPerBark =
        readFloat ({ "upwardSlopeDbPerBark", "upwardSpreadSlopeDbPerBark" }, settings.upwardSpreadSlopeDbPerBark);
    settings.downwardSpreadSlopeDbPerBark =
        readFloat ({ "downwardSlopeDbPerBark", "downwardSpreadSlopeDbPerBark" }, settings.downwardSpreadSlopeDbPerBark);
    settings.maskingRiskRangeDb = readFloat ({ "maskingRiskRangeDb" }, settings.maskingRiskRangeDb);
    settings.interauralCoherenceWeight = readFloat ({ "interauralCoherenceWeight" }, settings.interauralCoherenceWeight);
    settings.estimatedMaskedThreshold = getBool (config, "estimatedMaskedThreshold", settings.estimatedMaskedThreshold);
    settings.showPairwiseRisk = getBool (config, "showPairwiseRisk", settings.showPairwiseRisk);
    settings.showDominantSource = getBool (config, "showDominantSource", settings.showDominantSource);
    settings.showFusionTendency = getBool (config, "showFusionTendency", settings.showFusionTendency);

    // Must stay after the band keys are read, because a crystal overrides them:
    // critical_band_crystal with a bandCount of 32 ends with 24 bands on the Bark scale. Run
    // earlier, the 32 would win.
    applyCrystalRule (settings, settings.figureType);
    return settings;
}

// Records the settings, the stems and the bounce as one block and attaches it to target. Crystal
// figures also get a nested manifest with their time window and camera.
void JobRunner::writeMaskingFusionProperties (juce::DynamicObject& target, const MaskingFusionSettings& settings,
                                              const std::array<juce::String, 3>& stems, const juce::String& bounce,
                                              const juce::String& note, double sampleRate, float timePositionSeconds,
                                              TerrainCamera camera, float yawRadians, float pitchRadians)
{
    juce::Array<juce::var> sources, stemSources;

    for (size_t k = 0; k < stems.size(); ++k)
    {
        // Unknown or empty stems are left out of both lists, so sourceCount can be below three.
        // The slot label keeps the original position: if only the second stem is known, the count
        // is 1 and its slot is Stem 2.
        if (! isKnownSourceId (stems[k]))
            continue;

        const auto id = normaliseSourceId (stems[k]);
        auto* stem = new juce::DynamicObject();
        stem->setProperty ("slot", "Stem " + juce::String ((int) k + 1));
        stem->setProperty ("source", id);
        stem->setProperty ("label", labelForSourceId (id));
        sources.add (id);
        // Wrapping the new object in a var hands it to JUCE's reference counting, so nothing here
        // deletes it.
        stemSources.add (juce::var (stem));
    }

    // This one flag picks the bounce id, its mode and its length policy, which keeps the three in
    // agreement.
    const auto autoBounce = bounce.isEmpty();
    // The scale actually in effect can depend on the figure type, so it is worked out once and
    // used for both scale keys and for the band count, rather than recording the raw setting.
    const auto scale = effectiveCriticalBandScale (settings.bandScale, settings.figureType);
    auto* block = new juce::DynamicObject();
    // Holds a reference from the start, so the block has an owner while it is being filled through
    // the raw pointer.
    const juce::var blockValue (block);

    block->setProperty ("mode", "layer_fit_fusion");
    block->setProperty ("algorithmName", "critical_band_layer_fit_fusion");
    block->setProperty ("algorithmVersion", 3);
    block->setProperty ("psychoacousticMode", "bark_24_proxy");
    block->setProperty ("sourceCount", sources.size());
    block->setProperty ("sources", sources);
    block->setProperty ("stemSources", stemSources);
    // Unlike the lists above, these three keys record the stems as passed in, including empty or
    // unknown ones.
    block->setProperty ("source1", stems[0]);
    block->setProperty ("source2", stems[1]);
    block->setProperty ("source3", stems[2]);
    block->setProperty ("bounceSource", autoBounce ? juce::String (kAutoBounceSourceId) : bounce);
    block->setProperty ("bounceSourceMode", autoBounce ? kAutoBounceSourceMode : kExternalBounceSourceMode);
    block->setProperty ("bounceLengthPolicy", autoBounce ? kAutoBounceLengthPolicy : kExternalBounceLengthPolicy);
    block->setProperty ("sampleRatePolicy", kLayerFitSampleRatePolicy);
    block->setProperty ("analysisSampleRate", sampleRate);

    // The key is written only when there is a note, so readers must allow for its absence.
    if (note.isNotEmpty())
        block->setProperty ("warning", note);

    block->setProperty ("figureType", settings.figureType);
    block->setProperty ("bandScale", scale);
    block->setProperty ("criticalBandScale", scale);
    block->setProperty ("criticalBandMode", settings.criticalBandMode);
    block->setProperty ("maskingModel", settings.maskingModel);
    block->setProperty ("preferredBandCount", effectiveCriticalBandCount (scale, settings.preferredBandCount));
    block->setProperty ("integrationTimeMs", (double) settings.integrationTimeMs);
    block->setProperty ("dominanceThresholdDb", (double) settings.dominanceThresholdDb);
    block->setProperty ("gateDbBelowPeak", (double) settings.gateDbBelowPeak);
    block->setProperty ("upwardSpread", settings.upwardSpread);
    block->setProperty ("upwardSpreadWeight", (double) settings.upwardSpreadWeight);
    block->setProperty ("upwardSpreadSlopeDbPerBark", (double) settings.upwardSpreadSlopeDbPerBark);
    block->setProperty ("downwardSpreadSlopeDbPerBark", (double) settings.downwardSpreadSlopeDbPerBark);
    block->setProperty ("maskingRiskRangeDb", (double) settings.maskingRiskRangeDb);
    block->setProperty ("interauralCoherenceWeight", (double) settings.interauralCoherenceWeight);
    block->setProperty ("estimatedMaskedThreshold", settings.estimatedMaskedThreshold);
    block->setProperty ("showPairwiseRisk", settings.showPairwiseRisk);
    block->setProperty ("showDominantSource", settings.showDominantSource);
    block->setProperty ("showFusionTendency", settings.showFusionTendency);

    block->setProperty ("overlay", writeLayerFitOverlayJson());

    if (const auto figureType = settings.figureType.trim().toLowerCase(); figureType.contains ("crystal"))
    {
        const auto dodecahedron = figureType.contains ("dodecahedron");
        auto crystal = makeCriticalBandManifest (sampleRate, settings);

        // The pointer refers to the object that crystal shares, so properties set through it
        // appear in the manifest attached below. If the manifest is not an object, it is attached
        // without time or camera.
        if (auto* object = crystal.getDynamicObject())
        {
            object->setProperty ("timeSeconds", (double) timePositionSeconds);

            // A negative time is still recorded as timeSeconds, but no window is written for it.
            if (timePositionSeconds >= 0.0f)
            {
                const auto width = getCrystalWindowSeconds (settings);
                // The window is centred on the time and only its start is held at zero. With a
                // width of 0.2 s at 0.05 s, it runs from 0 to 0.15 s, shorter than the full width.
                object->setProperty ("windowStartSeconds", (double) juce::jmax (timePositionSeconds - width / 2.0f, 0.0f));
                object->setProperty ("windowEndSeconds", (double) (timePositionSeconds + width / 2.0f));
            }

            // The camera key has two shapes: an object with preset and angles for the
            // dodecahedron, a plain token for the other crystal. Readers must check the figure
            // before using it.
            if (dodecahedron)
            {
                auto* cameraObject = new juce::DynamicObject();
                cameraObject->setProperty ("preset", terrainCameraToken (camera));
                cameraObject->setProperty ("yaw", (double) yawRadians);
                cameraObject->setProperty ("pitch", (double) pitchRadians);
                cameraObject->setProperty ("roll", 0);
                object->setProperty ("camera", juce::var (cameraObject));
                object->setProperty ("selectedStems", stemSources);
                object->setProperty ("bounce", autoBounce ? juce::String (kAutoBounceSourceId) : bounce);
            }
            else
            {
                object->setProperty ("camera", terrainCameraToken (camera));
            }
        }

        block->setProperty (dodecahedron ? "dodecahedronCrystal" : "criticalBandCrystal", crystal);
    }

    block->setProperty ("boundaryNote",
                        "Approximate critical-band layer fit/fusion risk proxy; not a measured psychoacoustic threshold.");

    // Both keys hold the same reference-counted object, not two copies, so a later change made
    // through one also shows under the other.
    target.setProperty ("layerFitFusion", blockValue);
    target.setProperty ("maskingFusion", blockValue);
}
} // namespace orbantis::audio_doctor
