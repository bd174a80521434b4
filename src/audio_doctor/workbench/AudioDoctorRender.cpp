// Offline renders of the WET sources: the routed input, one insert or the slot's chain
// rendered on a worker thread (each insert in a supervised child of its own, so that a plug-in
// that crashes, hangs or takes memory without end ends only that render), the completion that
// installs the result, and the cancel.
#include "audio_doctor/workbench/AudioDoctorContent.h"

#include "audio_doctor/engine/AnalysisPipeline.h"
#include "audio_doctor/engine/AudioFileIO.h"
#include "audio_doctor/engine/TransferAnalysis.h"
#include "audio_doctor/plugins/SupervisedRender.h"
#include "platform/FreedMemory.h"

#include <cmath>

namespace
{
using orbantis::audio_doctor::OfflineRenderResult;
using orbantis::audio_doctor::SupervisedRender;

// Rates that differ by up to 1 Hz count as equal: 44100 and 44100.5 can be mixed, 44100 and 48000
// cannot.
constexpr double kRoutedRateToleranceHz = 1.0;
// Shared by applyOutputGain and the status text, so that a gain too small to be applied is not
// reported either.
constexpr double kGainThresholdDb = 0.001;
constexpr double kLongTailSeconds = 8.0;
constexpr double kShortTailSeconds = 2.0;

// Must be lower case, since the text they are sought in is lowered first and the search minds
// case. They match inside longer words too: "space" is found in "spacer".
const juce::StringArray kLongTailKeywords { "beam", "reverb", "space", "delay", "echo", "haze", "taps", "grains",
                                            "timeless", "shimmer", "diffusion", "granular" };

// Multiplies every channel by the output gain (when it is not 0 dB) and analyses again.
void applyOutputGain (orbantis::audio_doctor::Asset& asset, double gainDb)
{
    // Leaves the samples and the analysis as they are, which saves a second analysis for the usual
    // gain of 0 dB.
    if (std::abs (gainDb) < kGainThresholdDb)
        return;

    // Decibels to an amplitude factor: -20 dB gives 0.1 and +6 dB about 1.995.
    const auto gain = (float) std::pow (10.0, gainDb / 20.0);

    for (int channel = 0; channel < asset.buffer.getNumChannels(); ++channel)
        juce::FloatVectorOperations::multiply (asset.buffer.getWritePointer (channel), gain, asset.buffer.getNumSamples());

    // The analysis the asset came with describes the samples before the gain, so its levels would
    // no longer fit the buffer.
    orbantis::audio_doctor::refreshAnalysis (asset);
}

// One insert's render. A fault's status names the insert: "A" for a slot's first insert,
// "A insert C" for another.
SupervisedRender::Request makeRenderRequest (const juce::PluginDescription& description, const juce::String& bundlePath,
                                             const orbantis::audio_doctor::Asset& dry, const juce::MemoryBlock& state,
                                             double tailSeconds, const juce::String& slotLetter, int insertIndex,
                                             const std::atomic<bool>* cancelRequested,
                                             const SupervisedRender::Limits& limits)
{
    SupervisedRender::Request request;
    request.description = description;
    request.bundlePath = bundlePath;
    // The request borrows the dry asset, the state and the cancel flag by address. The caller has
    // to keep all three alive and in place until the render has returned.
    request.dry = &dry;
    // An empty block is passed as null, so that the render gets no state instead of one of zero
    // bytes.
    request.state = state.isEmpty() ? nullptr : &state;
    request.tailSeconds = tailSeconds;
    request.slot = insertIndex == 0 ? slotLetter : slotLetter + " insert " + AudioDoctorContent::insertLetter (insertIndex);
    request.cancelRequested = cancelRequested;
    request.limits = limits;
    return request;
}

// The ending shared by both success messages, for example " | output gain +3.0 dB | latency
// compensated 512 samples". The gain part is dropped below the threshold; the latency is named
// even when it is 0.
juce::String outputGainAndLatencyText (double gainDb, int latencySamples)
{
    juce::String text;

    if (std::abs (gainDb) >= kGainThresholdDb)
        text << " | output gain " << AudioDoctorContent::formatOutputGainDb (gainDb);

    return text + " | latency compensated " + juce::String (latencySamples) + " samples";
}
} // namespace

//==============================================================================
std::vector<AudioDoctorContent::SourceSlot> AudioDoctorContent::getRenderInputSlots (PluginSlot slot) const
{
    std::vector<SourceSlot> slots;
    // An out-of-range slot is moved to the nearest row and not refused.
    const auto& routes = renderRoutes[(size_t) juce::jlimit (0, kPluginSlotCount - 1, (int) slot)];

    // Goes from dryA to dryC, and that order fixes the order of the labels, of the mix and of the
    // first input that getRenderReferenceAsset falls back to. A route counts here whether or not a
    // source is loaded in it.
    for (int dry = dryA; dry <= dryC; ++dry)
        if (routes[(size_t) dry])
            slots.push_back ((SourceSlot) dry);

    return slots;
}

// Names the routed slots whether or not they hold a source, joined with "+"; with no route
// switched on the text is "none".
juce::String AudioDoctorContent::renderInputLabel (PluginSlot slot) const
{
    juce::StringArray labels;

    for (const auto input : getRenderInputSlots (slot))
        labels.add (sourceSlotLabel (input));

    return labels.isEmpty() ? juce::String ("none") : labels.joinIntoString ("+");
}

// Gives the caller an asset of its own, so a source that is replaced while the render runs does
// not change the render's input. On failure it returns null and fills error with a text ready for
// the status line.
std::unique_ptr<AudioDoctorContent::Asset> AudioDoctorContent::makeRenderInputAsset (PluginSlot slot, juce::String& error) const
{
    std::vector<const Asset*> taken;
    juce::StringArray labels;

    for (const auto input : getRenderInputSlots (slot))
    {
        // A slot that is routed but empty is passed over, so one loaded source among several
        // routes is enough to render.
        if (const auto* asset = sourceAssets[(size_t) input].get())
        {
            taken.push_back (asset);
            labels.add (sourceSlotLabel (input));
        }
    }

    if (taken.empty())
    {
        error = "Load at least one routed DRY source before Render " + pluginSlotLetter (slot) + ".";
        return nullptr;
    }

    // A single source is copied whole, with its name and analysis, so it needs neither the rate
    // check nor a new analysis.
    if (taken.size() == 1)
        return std::make_unique<Asset> (*taken.front());

    const auto rate = taken.front()->sampleRate;

    // Each source is compared with the first one taken, whose rate the mix then carries. Nothing
    // is resampled here, so sources of different rates are turned down.
    for (const auto* asset : taken)
    {
        if (std::abs (asset->sampleRate - rate) > kRoutedRateToleranceHz)
        {
            error = "Multi-input render currently requires matching sample rates.";
            return nullptr;
        }
    }

    const auto joined = labels.joinIntoString ("+");
    auto mix = std::make_unique<Asset>();
    mix->name = "Plugin " + pluginSlotLetter (slot) + " input " + joined;
    mix->sourcePath = "mixed:" + joined;
    mix->sampleRate = rate;
    // The rate above and the buffer here must both be set before refreshAnalysis. A fresh asset
    // has no analysis to copy, unlike the single source above.
    mix->buffer = orbantis::audio_doctor::mixEqualGainStereo (taken);
    orbantis::audio_doctor::refreshAnalysis (*mix);
    return mix;
}

// Guesses a tail from the plug-in's texts: one keyword in its name, descriptive name, maker or
// file path is enough for 8 seconds, otherwise it gets 2. A plug-in called "Echo One" gets 8. The
// fields are joined with spaces and no keyword holds a space, so a match cannot run from one field
// into the next.
double AudioDoctorContent::uiFallbackTailSecondsFor (const juce::PluginDescription& description)
{
    const auto text = juce::StringArray { description.name, description.descriptiveName, description.manufacturerName,
                                          description.fileOrIdentifier }
                          .joinIntoString (" ")
                          .toLowerCase();

    for (const auto& keyword : kLongTailKeywords)
        if (text.contains (keyword))
            return kLongTailSeconds;

    return kShortTailSeconds;
}

double AudioDoctorContent::clampOutputGainDb (double gainDb)
{
    // NaN and infinity become 0 dB. They are tested first because a comparison with NaN is false,
    // so the limiting alone would let it through.
    return std::isfinite (gainDb) ? juce::jlimit (-kMaxOutputGainDb, kMaxOutputGainDb, gainDb) : 0.0;
}

juce::String AudioDoctorContent::formatOutputGainDb (double gainDb)
{
    // Clamped before it is written, so the text shows the gain a render would apply. 3 reads "+3.0
    // dB" and -4.5 reads "-4.5 dB"; 0 gets no sign.
    const auto gain = clampOutputGainDb (gainDb);
    return (gain > 0.0 ? "+" : "") + juce::String (gain, 1) + " dB";
}

const AudioDoctorContent::Asset* AudioDoctorContent::getRenderReferenceAsset (PluginSlot slot) const
{
    // The copy of the input kept by the last render comes first, so a WET is still compared with
    // what it was made from after its DRY source has been replaced.
    if (const auto* reference = renderReferenceAssets[(size_t) slot].get())
        return reference;

    // Without such a copy the first routed DRY stands in, or DRY A when nothing is routed. That
    // slot may be empty, so the result can be null and callers must check it.
    const auto inputs = getRenderInputSlots (slot);
    return sourceAssets[(size_t) (inputs.empty() ? dryA : inputs.front())].get();
}

// Goes through all the slots and passes over those that lack a WET or a reference, so it can be
// called after a change to one of them.
void AudioDoctorContent::refreshTransferAnalysis()
{
    for (int slot = 0; slot < kPluginSlotCount; ++slot)
    {
        auto* wet = sourceAssets[(size_t) wetSlotOf (slot)].get();
        const auto* reference = getRenderReferenceAsset ((PluginSlot) slot);

        if (wet != nullptr && reference != nullptr)
            refreshTransferAnalysis (*wet, *reference);
    }
}

void AudioDoctorContent::refreshTransferAnalysis (Asset& wet, const Asset& reference)
{
    // A wet read back from a project no longer knows its dry: it shares the reference's
    // time grid again, so that the two compare like with like.
    const auto referenceLength = reference.renderReferenceLength > 0 ? reference.renderReferenceLength
                                                                     : (std::int64_t) reference.buffer.getNumSamples();

    // Analysing again is needed only when the lengths differ. The new length has to be set before
    // that analysis, and the analysis done before the transfer is measured. A reference without a
    // length of its own counts its samples: 480000 samples give 480000.
    if (wet.renderReferenceLength != referenceLength)
    {
        wet.renderReferenceLength = referenceLength;
        orbantis::audio_doctor::refreshAnalysis (wet);
    }

    orbantis::audio_doctor::analyseWetTransfer (reference, wet);
}

//==============================================================================
void AudioDoctorContent::startRenderWorker (std::function<void()> work)
{
    // The last worker has posted its completion (renderInProgress is clear) but may not have
    // returned yet; a std::thread still joinable must never be assigned over.
    if (renderThread.joinable())
        renderThread.join();

    // The work runs off the message thread. Both closures passed in touch the content object only
    // inside a callAsync, and new work has to keep to that.
    renderThread = std::thread (std::move (work));
}

void AudioDoctorContent::beginRender()
{
    // Each render has a flag of its own: a cancel reaches the render it was meant for only.
    renderCancelRequested = std::make_shared<std::atomic<bool>> (false);
    // Set before the buttons are updated, and after the new flag exists, because cancelRender
    // relies on the flag whenever it finds a render in progress. Either completion clears it
    // again.
    renderInProgress = true;
    updateButtonStates();
}

void AudioDoctorContent::cancelRender()
{
    // With no render running there is nothing to cancel; past this check beginRender has made the
    // flag, so the pointer can be used.
    if (! renderInProgress.load())
        return;

    renderCancelRequested->store (true, std::memory_order_release);
    // The render still counts as running until its completion arrives, so the button is greyed
    // here to show that the request was taken.
    cancelRenderButton.setEnabled (false);
    setStatus ("Cancelling the render...");
}

// Gathers on the message thread what the render needs (input, description, state, tail and gain),
// hands it to a worker as copies, and leaves the result to completeSingleRender. Failures up to
// the state capture end in a status text and start nothing.
void AudioDoctorContent::renderWetWithPlugin (PluginSlot slot, int insertIndex)
{
    juce::String error;
    auto input = makeRenderInputAsset (slot, error);

    if (input == nullptr)
    {
        setStatus (error);
        return;
    }

    const auto names = pluginSlotLetter (slot) + " insert " + insertLetter (insertIndex);
    // Only inserts 0 … 9 exist; no host is looked up or made for any other index.
    auto* host = juce::isPositiveAndBelow (insertIndex, kInsertCount) ? getOrCreateHostForInsert (slot, insertIndex) : nullptr;

    // A second request during a render is dropped without a word if the insert could be rendered;
    // with no plug-in loaded the message below is shown instead.
    if (renderInProgress.load() && host != nullptr && host->pluginLoaded)
        return;

    if (host == nullptr || ! host->pluginLoaded)
    {
        setStatus ("Choose Plugin " + names + " before Render.");
        return;
    }

    // Copied by value, so that loading another plug-in into this insert during the render does not
    // reach the worker.
    const auto description = host->loadedDescription;
    const auto bundlePath = host->loadedBundlePath;
    juce::MemoryBlock state;

    if (! host->captureCurrentState (state, error))
    {
        setStatus (error);
        return;
    }

    suspendOtherPluginSlots (slot);
    // The early returns all lie above this call. A return between here and the start of the worker
    // would leave renderInProgress set with no completion to clear it.
    beginRender();

    const auto inputLabel = renderInputLabel (slot);
    setStatus ("Rendering Plugin " + names + " from " + inputLabel + "...");
    const auto slotLetter = pluginSlotLetter (slot);

    const auto tail = uiFallbackTailSecondsFor (description);
    const auto gain = outputGainDb[(size_t) slot];
    // This copy has to be made before the next line moves the input away. It travels with the
    // render and becomes the slot's reference on success.
    const auto reference = std::make_shared<const Asset> (*input);
    std::shared_ptr<const Asset> dry (std::move (input));

    // std::function needs a closure that can be copied, so the assets travel in shared pointers
    // and not in the unique_ptr they came in. The alive flag, the cancel flag and the limits are
    // captured as they stand now, so a later render cannot swap them.
    startRenderWorker ([content = this, slot, insertIndex, inputLabel, dry, reference, description, bundlePath, tail, gain,
                        slotLetter, state = std::move (state), alive = renderAliveFlag, cancel = renderCancelRequested,
                        limits = renderLimits]
                       {
                           // The addresses in this request point at the closure's own captures,
                           // which live until the render below has returned.
                           const auto request = makeRenderRequest (description, bundlePath, *dry, state, tail, slotLetter,
                                                                   insertIndex, cancel.get(), limits);
                           auto result = std::make_shared<OfflineRenderResult> (SupervisedRender::render (request).render);

                           // Carries the result to the message thread, where the sources and
                           // controls may be changed. The shared pointer lets the message be
                           // copied without copying the audio.
                           juce::MessageManager::callAsync ([content, slot, inputLabel, reference, alive, result, gain]
                                                            {
                                                                // The content pointer is a bare one and the window
                                                                // may be gone when the message arrives, so the
                                                                // shared flag is asked before the pointer is used.
                                                                if (alive->load (std::memory_order_acquire))
                                                                    content->completeSingleRender (slot, inputLabel, *reference,
                                                                                                   *result, gain);
                                                            });
                       });
}

void AudioDoctorContent::completeSingleRender (PluginSlot slot, const juce::String& inputLabel, const Asset& renderReference,
                                               OfflineRenderResult& result, double gainDb)
{
    // Cleared first, on success and failure alike, so that updateButtonStates no longer sees a
    // render in progress.
    renderInProgress = false;

    // A failed or cancelled render leaves the slot's earlier WET, its reference and its figures as
    // they were.
    if (result.error.isNotEmpty())
    {
        setStatus (result.error);
        updateButtonStates();
        updateTerrainCameraControls();
        repaint();
        return;
    }

    const auto gain = clampOutputGainDb (gainDb);
    const auto row = (size_t) slot;
    // Applied before the asset is moved into its slot and before the transfer is measured, so the
    // output gain counts as part of what the slot does to the sound.
    applyOutputGain (result.asset, gain);
    sourceAssets[(size_t) wetSlotOf (slot)] = std::make_unique<Asset> (std::move (result.asset));
    renderReferenceAssets[row] = std::make_unique<Asset> (renderReference);
    // Needs both the new WET and its new reference in place; run earlier, it would compare one of
    // them with the old partner.
    refreshTransferAnalysis();

    wetLatencySamples[row] = result.latencySamples;
    wetTailSeconds[row] = result.tailSeconds;
    renderedDescriptions[row] = result.description;
    wetRendered[row] = true;
    // Clears what an earlier chain render of this slot may have left, now that the WET comes from
    // one insert.
    wetFromChain[row] = false;
    wetChainInsertCount[row] = 0;

    setStatus ("Rendered Wet " + pluginSlotLetter (slot) + " from " + inputLabel + ": " + result.description.name
               + outputGainAndLatencyText (gain, result.latencySamples));
    updateButtonStates();
    updateTerrainCameraControls();
    repaint();
    // The wet it replaced, and what the render's worker made, were freed into arenas.
    orbantis::platform::FreedMemory::returnToSystem();
}

//==============================================================================
void AudioDoctorContent::renderWetWithPluginChain (PluginSlot slot)
{
    juce::String error;
    auto input = makeRenderInputAsset (slot, error);

    if (input == nullptr)
    {
        setStatus (error);
        return;
    }

    // A request during a render is dropped without a message; the status line keeps the text of
    // the one that is running.
    if (renderInProgress.load())
        return;

    const auto letter = pluginSlotLetter (slot);
    std::vector<PluginRenderStep> steps;

    // The steps are collected in insert order, which is the order the sound passes through them.
    // Empty and bypassed inserts leave no gap in the list.
    for (int insert = 0; insert < kInsertCount; ++insert)
    {
        auto* host = hostForInsert (slot, insert);

        if (host == nullptr || ! host->pluginLoaded || insertBypassed[(size_t) slot][(size_t) insert])
            continue;

        PluginRenderStep step;
        step.description = host->loadedDescription;
        step.bundlePath = host->loadedBundlePath;
        step.tailSeconds = uiFallbackTailSecondsFor (step.description);
        // The insert's own index is kept, as it can differ from the step's place in the list: with
        // inserts 0 and 2 in use the second step carries 2, and error texts name the right insert.
        step.insertIndex = insert;

        // The states are all captured before anything starts, so one failure gives up the whole
        // chain while there is still nothing to undo.
        if (! host->captureCurrentState (step.state, error))
        {
            setStatus ("Plugin " + letter + " insert " + insertLetter (insert) + " state failed: " + error);
            return;
        }

        steps.push_back (std::move (step));
    }

    if (steps.empty())
    {
        // Two causes lead here and the advice differs: plug-ins are loaded but bypassed, or none
        // is loaded at all.
        setStatus ((isSlotLoaded (slot) ? "Un-bypass at least one insert before chain render "
                                        : "Load at least one insert before chain render ")
                   + letter + ".");
        return;
    }

    suspendOtherPluginSlots (slot);
    beginRender();

    const auto stepCount = (int) steps.size();
    // Two active inserts read "MIX2", and a single one goes by its plug-in's name.
    // completeChainRender builds its text by the same rule.
    const auto chainText = stepCount >= 2 ? "MIX" + juce::String (stepCount) : steps.front().description.name;
    const auto inputLabel = renderInputLabel (slot);
    setStatus ("Rendering Plugin " + letter + " chain " + chainText + " from " + inputLabel + "...");

    const auto gain = outputGainDb[(size_t) slot];
    // A separate copy is needed because the worker moves the audio out of dry, while the reference
    // has to reach the completion whole.
    const auto reference = std::make_shared<const Asset> (*input);
    std::shared_ptr<Asset> dry (std::move (input));
    // Shared, so that copies of the closure refer to one list and do not duplicate the plug-in
    // states in it.
    auto sharedSteps = std::make_shared<std::vector<PluginRenderStep>> (std::move (steps));

    startRenderWorker ([content = this, slot, inputLabel, dry, reference, sharedSteps, chainText, gain,
                        alive = renderAliveFlag, cancel = renderCancelRequested, limits = renderLimits]
                       {
                           // Holds the sound on its way through the chain: each insert's output
                           // replaces it and is the next insert's dry input.
                           auto current = std::move (*dry);
                           auto chainResult = std::make_shared<Asset>();
                           auto chainError = std::make_shared<juce::String>();
                           int latencySum = 0;
                           double chainTail = 0.0;
                           bool cutToChainTail = false;

                           for (const auto& step : *sharedSteps)
                           {
                               auto supervised = SupervisedRender::render (makeRenderRequest (
                                   step.description, step.bundlePath, current, step.state, step.tailSeconds,
                                   pluginSlotLetter (slot), step.insertIndex, cancel.get(), limits));
                               auto& result = supervised.render;

                               // A fault's status names the insert and says the rest already.
                               if (result.error.isNotEmpty())
                               {
                                   *chainError = supervised.childEnded ? result.error
                                                                       : "Insert " + insertLetter (step.insertIndex) + " "
                                                                             + step.description.name + ": " + result.error;
                                   // The remaining inserts are not rendered, and chainResult stays
                                   // empty; the completion sees the error text and does not look
                                   // at it.
                                   break;
                               }

                               // One tail for the chain: the longest of its inserts'.
                               current = std::move (result.asset);
                               // The inserts run one after another, so their latencies add up: 64
                               // and 512 samples make 576. The tails do not add; the longest so
                               // far is kept, so 2 s followed by 8 s gives 8 s.
                               latencySum += result.latencySamples;
                               chainTail = juce::jmax (chainTail, result.tailSeconds);
                               // Assigned anew for each insert and not collected. A cut after an
                               // earlier insert is already part of the next render's input, so
                               // only a cut of the last output leaves an analysis that no longer
                               // fits.
                               cutToChainTail = PluginHost::limitToChainTail (current, chainTail);
                           }

                           if (chainError->isEmpty())
                           {
                               if (cutToChainTail)
                                   orbantis::audio_doctor::refreshAnalysis (current);

                               // Named after the input and the chain, for example "Take -> MIX2"
                               // for an input called "Take".
                               current.name = reference->name + " -> " + chainText;
                               *chainResult = std::move (current);
                           }

                           const auto stepTotal = (int) sharedSteps->size();
                           // Safe to read because an empty list was turned down before the worker
                           // started. The completion uses it when the chain had a single step.
                           const auto firstDescription = sharedSteps->front().description;
                           juce::MessageManager::callAsync (
                               [content, slot, inputLabel, reference, alive, chainResult, chainError, latencySum, chainTail,
                                gain, stepTotal, firstDescription]
                               {
                                   if (alive->load (std::memory_order_acquire))
                                       content->completeChainRender (slot, inputLabel, *reference, *chainResult, *chainError,
                                                                     latencySum, chainTail, gain, stepTotal, firstDescription);
                               });
                       });
}

// The chain's counterpart of completeSingleRender, run on the message thread. It installs the
// result only when there is no error text; the refresh of label, buttons and figure at its end
// runs in both cases.
void AudioDoctorContent::completeChainRender (PluginSlot slot, const juce::String& inputLabel, const Asset& renderReference,
                                              Asset& chainResult, const juce::String& chainError, int latencySum,
                                              double chainTailSeconds, double gainDb, int stepCount,
                                              const juce::PluginDescription& firstDescription)
{
    renderInProgress = false;

    if (chainError.isNotEmpty())
    {
        setStatus (chainError);
    }
    else
    {
        const auto row = (size_t) slot;
        const auto gain = clampOutputGainDb (gainDb);
        // A chain with one active insert is recorded like a plain render: under the plug-in's own
        // description, not marked as a chain, and with an insert count of 0.
        const auto isChain = stepCount >= 2;
        const auto chainText = isChain ? "MIX" + juce::String (stepCount) : firstDescription.name;

        // The gain acts once on the chain's final output, not after each insert, and before the
        // asset is moved into its slot.
        applyOutputGain (chainResult, gain);
        sourceAssets[(size_t) wetSlotOf (slot)] = std::make_unique<Asset> (std::move (chainResult));

        if (isChain)
        {
            // Stands for the chain as a whole, with a name such as "MIX3" and "FX Chain" as its
            // format. The fields not set here keep their defaults, so there is no plug-in file to
            // find through it.
            juce::PluginDescription chainDescription;
            chainDescription.name = chainText;
            chainDescription.pluginFormatName = "FX Chain";
            chainDescription.manufacturerName = "ORBANTIS";
            renderedDescriptions[row] = chainDescription;
        }
        else
        {
            renderedDescriptions[row] = firstDescription;
        }

        // Must be stored before the transfer is refreshed on the next line, which looks up this
        // very reference.
        renderReferenceAssets[row] = std::make_unique<Asset> (renderReference);
        refreshTransferAnalysis();

        wetLatencySamples[row] = latencySum;
        wetTailSeconds[row] = chainTailSeconds;
        wetRendered[row] = true;
        wetFromChain[row] = isChain;
        wetChainInsertCount[row] = isChain ? stepCount : 0;

        setStatus ("Rendered Wet " + pluginSlotLetter (slot) + " chain from " + inputLabel + ": " + chainText
                   + outputGainAndLatencyText (gain, latencySum));
    }

    refreshPluginSlotLabel();
    updateButtonStates();
    updateTerrainCameraControls();
    repaint();
    // Run after a failure too, because the worker has made and dropped buffers in that case as
    // well.
    orbantis::platform::FreedMemory::returnToSystem();
}
