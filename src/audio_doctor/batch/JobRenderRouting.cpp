// Render routing: which dry sources feed each wet slot, and the input asset built from them.
#include "audio_doctor/batch/AudioDoctorJobRunner.h"

#include "audio_doctor/batch/JobTokens.h"

#include "audio_doctor/engine/AnalysisPipeline.h"
#include "audio_doctor/engine/AudioFileIO.h"

namespace orbantis::audio_doctor
{
// Decides whether one wet slot may be fed by several dry sources at once. With no routing word the
// mode stays mix, and an unrecognised word allows mixing too, since just the two exclusive modes
// are refused.
bool JobRunner::allowsMixedRenderInputs() const
{
    const auto routing = getObject (job, "renderRouting");
    juce::String mode ("mix");

    // The last place that names a mode wins; an empty text names none. Words are compared as
    // tokens, so "One To One" and "one-to-one" are one_to_one.
    for (const auto& [parent, key] : { std::pair { job, "routingMode" }, { routing, "routingMode" }, { routing, "mode" } })
        if (const auto word = normaliseSettingToken (getString (parent, key, {})); word.isNotEmpty())
            mode = word;

    return mode != "controlled" && mode != "one_to_one";
}

// Collects the dry ids for one wet slot in the order the job lists them, which decides the source
// that survives an exclusive mode. The result is never empty.
juce::StringArray JobRunner::getRenderInputIds (const juce::String& wetId) const
{
    juce::StringArray ids;
    const auto entry = getObject (getObject (job, "renderRouting"), wetId);

    const auto addDrySource = [&ids] (const juce::String& text)
    {
        const auto id = normaliseSourceId (text);

        if (id.startsWith ("dry") && isKnownSourceId (id))
            ids.addIfNotAlreadyThere (id);
    };

    if (entry.isObject())
    {
        if (const auto inputs = getObject (entry, "inputs"); inputs.isArray())
            for (const auto& element : *inputs.getArray())
                addDrySource (element.toString());

        // The single input comes after the list and a repeat is dropped: inputs dryB, dryA with
        // input dryB gives dryB, dryA.
        addDrySource (getString (entry, "input", {}));
    }

    if (ids.isEmpty())
        ids.add ("dryA");

    // Exclusive modes keep the first id, so dryB, dryA becomes dryB.
    if (ids.size() > 1 && ! allowsMixedRenderInputs())
        ids.removeRange (1, ids.size() - 1);

    return ids;
}

bool JobRunner::makeRenderInputAsset (const juce::String& wetId, std::unique_ptr<Asset>& input, juce::String& error) const
{
    juce::StringArray usedIds;
    std::vector<const Asset*> used;

    for (const auto& id : getRenderInputIds (wetId))
    {
        // An id without an asset is skipped, with no second fallback: a slot routed to an absent
        // dryB alone fails even when dryA is loaded.
        if (const auto* asset = getAssetById (id))
        {
            usedIds.add (id);
            used.push_back (asset);
        }
    }

    if (used.empty())
    {
        error = "No available dry input for " + labelForSourceId (wetId);
        return false;
    }

    if (used.size() == 1)
    {
        input = std::make_unique<Asset> (*used.front());
        return true;
    }

    const auto sampleRate = used.front()->sampleRate;

    for (const auto* asset : used)
    {
        // The negated test also refuses a NaN rate. Each rate is compared with the first one, not
        // with its neighbour.
        if (! (std::abs (asset->sampleRate - sampleRate) <= kMixSampleRateToleranceHz))
        {
            error = "Multi-input render currently requires matching sample rates.";
            return false;
        }
    }

    auto mix = std::make_unique<Asset>();
    const auto joinedIds = usedIds.joinIntoString ("+");
    mix->name = labelForSourceId (wetId) + " mixed input " + joinedIds;
    mix->sourcePath = "mixed:" + joinedIds;
    mix->sampleRate = sampleRate;
    mix->buffer = mixEqualGainStereo (used);
    refreshAnalysis (*mix);
    // Handed over last, so a refused mix leaves the caller's input as it was.
    input = std::move (mix);
    return true;
}
} // namespace orbantis::audio_doctor
