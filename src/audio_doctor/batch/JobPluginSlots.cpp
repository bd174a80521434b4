// Plug-in slots A, B and C: a single plug-in entry or a chain of up to ten inserts, prepared
// and rendered offline into the slot's wet source.
#include "audio_doctor/batch/AudioDoctorJobRunner.h"

#include "audio_doctor/engine/AnalysisPipeline.h"
#include "audio_doctor/engine/AudioFileIO.h"
#include "audio_doctor/figures/FigureText.h"

#include <algorithm>
#include <cmath>
#include <optional>

namespace orbantis::audio_doctor
{
namespace
{
// Prepares the plug-ins of one slot and renders the job's input through them into the slot's wet
// asset. A chain, if the job has one, takes the place of the single entry; each insert gets its
// own host and renders the output of the one before. Both routes prepare first, then ask
// shouldRenderPluginKey whether to render, and on success hand the dry input to
// setRenderReference. A true result can leave wet unset, when the slot is empty or not selected,
// and a failure is reported through setError.
constexpr double kDefaultTailSeconds = 1.0;
constexpr const char* kChainFormatName = "FX Chain";
constexpr const char* kChainManufacturerName = "ORBANTIS";

// A slot key's wet id, chain key and chain letter; any key other than B or C is slot A.
struct SlotNames
{
    const char* wetId;
    const char* chainKey;
    const char* letter;
};

// Expects the plain slot key. An insert key such as "pluginB.insert1" matches neither test and
// would come out as slot A.
SlotNames namesForSlot (const juce::String& slotKey)
{
    if (slotKey.equalsIgnoreCase ("pluginB"))
        return { "wetB", "pluginChainB", "B" };

    if (slotKey.equalsIgnoreCase ("pluginC"))
        return { "wetC", "pluginChainC", "C" };

    return { "wetA", "pluginChainA", "A" };
}

// How much audio a render of the input makes at most: the input and the longer of the tail the
// job asks for and the longest the host takes from a plug-in.
double secondsToRender (const Asset& input, double tailSeconds)
{
    // A sample rate of zero or less counts as no input, which avoids a division by zero.
    const auto inputSeconds = input.sampleRate > 0.0 ? input.buffer.getNumSamples() / input.sampleRate : 0.0;
    const auto requestedTail = std::isfinite (tailSeconds) ? tailSeconds : 0.0;
    return inputSeconds + juce::jmax (requestedTail, PluginHost::kPluginTailCapSeconds);
}

// A render's failure; one too long for the engine names the tail the job asked for.
juce::String describeRenderFailure (const juce::String& error, const Asset& input, double tailSeconds)
{
    // Written as a negated comparison so that a NaN rate is caught as well as zero, since the text
    // below divides by the rate.
    if (error != PluginHost::kRenderTooLongError || ! (input.sampleRate > 0.0))
        return error;

    return error + " The " + formatPlain (input.buffer.getNumSamples() / input.sampleRate) + " s input and render.tailSeconds "
           + formatPlain (tailSeconds) + " s are longer than the longest render, "
           + formatPlain ((double) kMaxDecodedFrames / input.sampleRate) + " s at " + formatPlain (input.sampleRate) + " Hz.";
}

// The struct can carry a settle time even when no editor was asked for, so requested decides and 0
// is reported otherwise.
int settleMillisecondsOf (const HostEditorActivationConfiguration& activation)
{
    return activation.requested ? activation.settleMilliseconds : 0;
}

// Adds the insert entries that one chain value holds.
void appendChainSpecs (const juce::var& value, juce::Array<juce::var>& specs)
{
    // An array is taken whole, with elements that are not objects included; the chain loop skips
    // those later, so the others keep their positions.
    if (value.isArray())
    {
        specs.addArray (*value.getArray());
        return;
    }

    if (! value.isObject())
        return;

    // The first of the two members that holds an array wins, even an empty one, and the other is
    // then ignored.
    for (const auto* key : { "inserts", "plugins" })
    {
        if (const auto list = JobRunner::getObject (value, key); list.isArray())
        {
            specs.addArray (*list.getArray());
            return;
        }
    }

    // An object without a list but with a path is itself a single insert, so a chain of one can be
    // written without an array.
    if (JobRunner::getString (value, "path", JobRunner::getString (value, "plugin_id_or_path", {})).isNotEmpty())
        specs.add (value);
}

// The render's request, when it asks for something.
template <typename Request>
const Request* whenRequested (const Request& request)
{
    // Points into the caller's own request, which must stay alive until the render has returned.
    return request.requested ? &request : nullptr;
}

// What a successful render leaves in the record of the slot or insert that rendered.
void takeRenderResults (OfflineRenderResult& result, JobRunner::RenderInfo& info)
{
    // Moves the bus lists out of result but leaves its asset alone, so a caller may take the asset
    // before or after this call. The requests and the state identity already in info are kept.
    info.description = result.description;
    info.latencySamples = result.latencySamples;
    info.tailSeconds = result.tailSeconds;
    info.dualMono = result.dualMono;
    info.inputBuses = std::move (result.inputBuses);
    info.outputBuses = std::move (result.outputBuses);
    info.capturedOutputBuses = std::move (result.capturedOutputBuses);
    info.editorActivationResult = result.editorActivationResult;
    info.active = true;
}
} // namespace

// As soon as the job holds one chain entry for the slot, the single entry is not read and the host
// passed in stays unused, because the chain makes hosts of its own.
bool JobRunner::loadPluginChainOrSingleAndMaybeRender (const juce::String& slotKey, PluginHost& host,
                                                       std::unique_ptr<Asset>& wet, RenderInfo& info)
{
    if (const auto specs = getPluginChainSpecs (slotKey); ! specs.isEmpty())
        return loadPluginChainAndMaybeRender (slotKey, specs, wet, info);

    return loadPluginAndMaybeRender (slotKey, host, wet, info);
}

juce::Array<juce::var> JobRunner::getPluginChainSpecs (const juce::String& slotKey) const
{
    const auto names = namesForSlot (slotKey);
    juce::Array<juce::var> specs;

    appendChainSpecs (getObject (job, names.chainKey), specs);

    if (const auto chains = getObject (job, "pluginChains"); chains.isObject())
        for (const auto& key : { juce::String (names.chainKey), juce::String (names.letter),
                                 juce::String (names.letter).toLowerCase() })
            appendChainSpecs (getObject (chains, key), specs);

    return specs;
}

// Prepares the slot's single entry in the given host and renders it if the job selects the slot.
// Without an entry it succeeds and changes nothing.
bool JobRunner::loadPluginAndMaybeRender (const juce::String& slotKey, PluginHost& host, std::unique_ptr<Asset>& wet,
                                          RenderInfo& info)
{
    const auto spec = getObject (job, slotKey);

    if (! spec.isObject())
        return true;

    juce::MemoryBlock state;
    std::vector<PluginParameterOverride> overrides;
    juce::String error;

    if (! preparePluginFromSpec (slotKey, spec, host, info, state, overrides, error))
    {
        setError (error);
        return false;
    }

    const auto render = getObject (job, "render");
    const juce::String wetId = namesForSlot (slotKey).wetId;

    // An entry without a path leaves the slot empty; the response says so.
    if (! host.pluginLoaded)
    {
        noteMessage (slotKey + " names no plug-in (no path); nothing rendered for it");
        return true;
    }

    // The plug-in stays loaded in the host and info stays filled; the slot just gets no wet audio.
    if (! shouldRenderPluginKey (slotKey, wetId, render))
        return true;

    std::unique_ptr<Asset> input;

    if (! makeRenderInputAsset (wetId, input, error))
    {
        setError ("Render " + slotKey + " input failed: " + error);
        return false;
    }

    const auto tail = getTailSeconds (render);
    // Lives outside the block below because the render call receives its address.
    std::optional<RenderInstanceTraceObserver> observer;

    if (trace.enabled)
    {
        if (slotKey != "pluginA")
        {
            setError ("Render-instance trace reached a non-pluginA render path.");
            return false;
        }

        observer = RenderInstanceTraceObserver { trace.renderInstanceTraceId, "pluginhost.renderOffline",
                                                 [this] (const RenderInstanceTraceSnapshot& snapshot, juce::String& failure)
                                                 { return appendRenderInstanceTraceEvent (snapshot, failure); } };
    }

    noteStage ("rendering", slotKey, host.loadedDescription.name, secondsToRender (*input, tail),
               settleMillisecondsOf (info.hostEditorActivation));
    // The render is given the captured state rather than the job's own, so it starts from what the
    // editable instance held after preparation. The overrides are passed along with it.
    auto result = host.renderOffline (*input, &state, tail, observer.has_value() ? &*observer : nullptr, &overrides,
                                      whenRequested (info.hostBuses), whenRequested (info.hostEditorActivation));

    if (result.error.isNotEmpty())
    {
        setError ("Render " + slotKey + " failed: " + describeRenderFailure (result.error, *input, tail));
        return false;
    }

    if (trace.enabled)
        trace.renderProcessBlockCount = result.processBlockCount;

    // The transfer group delay of the wet source is computed once the slots are done.
    wet = std::make_unique<Asset> (std::move (result.asset));
    // The name is built after the move, from the label the render gave its asset.
    wet->name = labelForSourceId (wetId) + " " + wet->name;
    // Gives up ownership of the input, so it must come after the last use of *input, including its
    // use in the failure text.
    setRenderReference (wetId, std::move (input));

    takeRenderResults (result, info);
    info.renderInstanceEditorLifecycleObservation = std::move (result.renderInstanceEditorLifecycleObservation);
    return true;
}

// Prepares every insert before the first one renders, so a plug-in that cannot be loaded fails the
// slot before any rendering time is spent. Bypassed inserts are prepared too, and can fail the
// slot in the same way.
bool JobRunner::loadPluginChainAndMaybeRender (const juce::String& slotKey, const juce::Array<juce::var>& specs,
                                               std::unique_ptr<Asset>& wet, RenderInfo& info)
{
    auto& inserts = chainInsertsFor (slotKey);
    // Cleared before the limit is checked, so a refused chain does not leave inserts from an
    // earlier call in the slot.
    inserts.clear();

    // Counts the raw entries, so bypassed ones and ones that name no plug-in use up the limit too.
    if (specs.size() > kMaxChainInserts)
    {
        setError (slotKey + " chain has " + juce::String (specs.size()) + " inserts; at most "
                  + juce::String (kMaxChainInserts) + " are allowed.");
        return false;
    }

    for (int i = 0; i < specs.size(); ++i)
    {
        const auto& element = specs.getReference (i);

        if (! element.isObject())
            continue;

        ChainInsertRuntime insert;
        insert.host = std::make_unique<PluginHost>();
        // The position in the job's list, not in inserts: if the second of three entries is
        // skipped, the third is still reported as insert3.
        insert.index = i;
        // The inner calls are the fallbacks, so bypass goes before bypassed, and bypassed before
        // disabled.
        insert.bypassed = getBool (element, "bypass", getBool (element, "bypassed", getBool (element, "disabled", false)));

        juce::String error;

        if (! preparePluginFromSpec (slotKey + ".insert" + juce::String (i + 1), element, *insert.host, insert.info,
                                     insert.state, insert.overrides, error))
        {
            setError (error);
            return false;
        }

        if (! insert.host->pluginLoaded)
        {
            noteMessage (slotKey + ".insert" + juce::String (i + 1) + " names no plug-in (no path); skipped");
            continue;
        }

        // Set after the preparation, which starts by resetting the whole record.
        insert.info.insertIndex = i;
        insert.info.bypassed = insert.bypassed;
        inserts.push_back (std::move (insert));
    }

    // Nothing left to run counts as an empty slot and succeeds, unlike a chain whose inserts are
    // all bypassed, which fails further down.
    if (inserts.empty())
        return true;

    const auto render = getObject (job, "render");
    const juce::String wetId = namesForSlot (slotKey).wetId;

    if (! shouldRenderPluginKey (slotKey, wetId, render))
        return true;

    std::unique_ptr<Asset> input;
    juce::String error;

    if (! makeRenderInputAsset (wetId, input, error))
    {
        setError ("Render " + slotKey + " input failed: " + error);
        return false;
    }

    const auto tail = getTailSeconds (render);
    // A copy, because the untouched input is handed over as the slot's reference at the end.
    Asset current = *input;
    juce::PluginDescription chainDescription;
    int latencySum = 0;
    double chainTail = 0.0;
    bool cutToChainTail = false;
    int rendered = 0;

    // Each insert renders the previous one's output with its own tail; the chain keeps one
    // tail, the longest.
    for (auto& insert : inserts)
    {
        if (insert.bypassed)
            continue;

        // Uses the current length, since each render may have added a tail to the audio that the
        // next insert receives.
        noteStage ("rendering", slotKey + ".insert" + juce::String (insert.index + 1), insert.host->loadedDescription.name,
                   secondsToRender (current, tail), settleMillisecondsOf (insert.info.hostEditorActivation));
        auto result = insert.host->renderOffline (current, &insert.state, tail, nullptr, &insert.overrides,
                                                  whenRequested (insert.info.hostBuses),
                                                  whenRequested (insert.info.hostEditorActivation));

        if (result.error.isNotEmpty())
        {
            setError ("Render " + slotKey + " insert " + juce::String (insert.index + 1)
                      + " failed: " + describeRenderFailure (result.error, current, tail));
            return false;
        }

        // Keeps the first plug-in that really rendered; its name labels the slot if no other
        // insert follows.
        if (rendered == 0)
            chainDescription = result.description;

        takeRenderResults (result, insert.info);
        latencySum += result.latencySamples;
        // Latencies add up while tails do not: inserts with tails of 2.0 s and 0.5 s leave a chain
        // tail of 2.0 s, not 2.5 s.
        chainTail = std::max (chainTail, result.tailSeconds);
        ++rendered;
        current = std::move (result.asset);
        // The flag is overwritten on each pass because it concerns the asset now in current; an
        // earlier cut belongs to audio that has since been replaced.
        cutToChainTail = PluginHost::limitToChainTail (current, chainTail);
    }

    if (rendered == 0)
    {
        setError ("Render " + slotKey + " failed: every chain insert is bypassed.");
        return false;
    }

    // Done once after the loop, and only if the final audio was cut after its render, because its
    // analysis would otherwise describe the longer audio.
    if (cutToChainTail)
        refreshAnalysis (current);

    // Counts the inserts that rendered, so three inserts with one bypassed give "MIX2", and a
    // single active one keeps its plug-in's name.
    const auto chainLabel = rendered >= 2 ? "MIX" + juce::String (rendered) : chainDescription.name;

    current.name = labelForSourceId (wetId) + " " + chainLabel;
    wet = std::make_unique<Asset> (std::move (current));
    setRenderReference (wetId, std::move (input));

    // The slot's record describes the chain as a whole; the details of each plug-in stay in the
    // inserts' own records.
    info = RenderInfo {};

    if (rendered >= 2)
    {
        chainDescription.name = chainLabel;
        chainDescription.manufacturerName = kChainManufacturerName;
        chainDescription.pluginFormatName = kChainFormatName;
    }

    info.description = chainDescription;
    info.latencySamples = latencySum;
    info.tailSeconds = chainTail;
    info.chainRender = rendered > 1;
    // Includes bypassed inserts, while activeChainCount does not: three inserts with one bypassed
    // give 3 and 2.
    info.chainCount = (int) inserts.size();
    info.activeChainCount = rendered;
    info.chainLabel = chainLabel;
    info.active = true;
    return true;
}

// Without a render object or a slot in it, all slots render. Otherwise the slot may be given as a
// letter or as any source id that normalises to this slot's wet id.
bool JobRunner::shouldRenderPluginKey (const juce::String& slotKey, const juce::String& wetId, const juce::var& render)
{
    const auto slot = getString (render, "slot", {});

    if (! render.isObject() || slot.isEmpty())
        return true;

    // Compares with what follows "plugin" in the key, so for "pluginB" both "B" and "b" match.
    if (slot.equalsIgnoreCase (slotKey.fromLastOccurrenceOf ("plugin", false, false)))
        return true;

    return normaliseSourceId (slot) == wetId;
}

double JobRunner::getTailSeconds (const juce::var& render)
{
    const auto value = getObject (render, "tailSeconds");

    // A missing or null value, like the text "auto", asks for the default; any other value
    // is taken as a number, and the host decides what a useless one means.
    if (value.isVoid() || value.isUndefined() || (value.isString() && value.toString().equalsIgnoreCase ("auto")))
        return kDefaultTailSeconds;

    // A number written as text is converted by the framework, so "2.5" gives 2.5, and text without
    // a number gives 0.
    return (double) value;
}

// Takes ownership of the dry input that belongs to a wet source, replacing the one held before.
// With an id other than these three the input is simply released.
void JobRunner::setRenderReference (const juce::String& wetId, std::unique_ptr<Asset> input)
{
    if (wetId == "wetA")
        renderReferenceA = std::move (input);
    else if (wetId == "wetB")
        renderReferenceB = std::move (input);
    else if (wetId == "wetC")
        renderReferenceC = std::move (input);
}

// Returns the slot's own list by reference, so changes made through it persist in the runner. Keys
// other than B's and C's give slot A's list.
std::vector<JobRunner::ChainInsertRuntime>& JobRunner::chainInsertsFor (const juce::String& slotKey)
{
    const juce::String letter = namesForSlot (slotKey).letter;
    return letter == "B" ? chainInsertsB : letter == "C" ? chainInsertsC : chainInsertsA;
}
} // namespace orbantis::audio_doctor
