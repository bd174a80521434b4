// Offline render: the block loop, bus snapshots, latency alignment and the two entry points.
#include "audio_doctor/plugins/AudioDoctorPluginHost.h"

#include "audio_doctor/engine/AnalysisPipeline.h"
#include "audio_doctor/engine/AudioFileIO.h"
#include "audio_doctor/plugins/CancellableMessageThreadCall.h"
#include "audio_doctor/plugins/PluginHostFormats.h"

#include <cmath>
#include <cstring>

namespace orbantis::audio_doctor
{
namespace
{
// Written to timeOrigin for the main result and for captured buses alike, and only once their
// latency has been dealt with. Until then the field keeps its default, "unknown".
const char* const kInputAligned = "inputAligned";

// The transport shown to plug-ins is fixed. 120 beats per minute give 2 quarter notes per second,
// so a 4/4 bar of 4 quarter notes lasts 2 seconds.
constexpr double kPlayHeadBeatsPerMinute = 120.0;
constexpr double kQuarterNotesPerSecond = kPlayHeadBeatsPerMinute / 60.0;
constexpr double kQuarterNotesPerBar = 4.0;

// A null flag means that the render cannot be cancelled, so callers without a flag need no special
// case.
bool isCancelled (const std::atomic<bool>* cancelRequested)
{
    return cancelRequested != nullptr && cancelRequested->load();
}

// Moves samples latency .. N-1 to the front and silences the last latency samples.
void shiftByLatency (juce::AudioBuffer<float>& buffer, int latency)
{
    // Callers must pass a latency between 1 and the buffer length, or this length turns negative.
    // With 1000 samples and a latency of 100, samples 100 to 999 move to 0 to 899, and 900 to 999
    // are cleared.
    const auto length = buffer.getNumSamples() - latency;

    for (int channel = 0; channel < buffer.getNumChannels(); ++channel)
    {
        auto* samples = buffer.getWritePointer (channel);
        // The source and target ranges overlap whenever the latency is smaller than the length
        // moved, which memcpy does not allow.
        std::memmove (samples, samples + latency, (size_t) length * sizeof (float));
        juce::FloatVectorOperations::clear (samples + length, latency);
    }
}

// Cuts a buffer back to the render length once the latency alignment has moved the flush
// (the samples rendered past it) into place.
void dropLatencyFlush (juce::AudioBuffer<float>& buffer, int renderLength)
{
    // A shorter buffer is left as it is, so this only ever cuts and never pads.
    if (buffer.getNumSamples() > renderLength)
        buffer.setSize (buffer.getNumChannels(), renderLength, true, false, true);
}

// The old samples are kept while the buffer grows, and the new region is not cleared first. Both
// buffers therefore need the same channel count, which they have when they come from the same
// instance and bus.
void appendAudio (juce::AudioBuffer<float>& buffer, const juce::AudioBuffer<float>& more)
{
    const auto start = buffer.getNumSamples();
    buffer.setSize (buffer.getNumChannels(), start + more.getNumSamples(), true, false, false);

    for (int channel = 0; channel < juce::jmin (buffer.getNumChannels(), more.getNumChannels()); ++channel)
        buffer.copyFrom (channel, start, more, channel, 0, more.getNumSamples());
}

// The block loop's length: the render length plus the latency the instance reports before it
// runs, in whole blocks, so that nothing the plug-in has processed is dropped and a flush
// after the loop continues exactly where the loop stopped.
int loopLengthFor (int renderLength, int latencyBefore)
{
    // With a block of 512, a render length of 1000 and a latency of 100, the sum of 1100 rounds up
    // to 3 blocks, or 1536. A length that is not a whole number of blocks would make
    // renderMappedBlocks process samples and then trim them, leaving a gap before the flush. A
    // negative latency counts as 0.
    constexpr auto block = PluginHost::kRenderBlockSize;
    return (renderLength + juce::jmax (0, latencyBefore) + block - 1) / block * block;
}

// Makes sure the instance ran for its reported latency past the render length (the flush),
// with silence in, appending what comes out, so that the latency alignment moves the
// plug-in's last output into place instead of leaving silence there (also with no tail). The
// latency is read after the loop, as some plug-ins only report it once they have run.
bool renderLatencyFlush (juce::AudioPluginInstance& instance, const Asset& dry, int renderLength, int latency,
                         bool capture, juce::AudioBuffer<float>& rendered, std::vector<CapturedOutputBus>& captured,
                         int& processBlockCount, juce::String& error, const std::atomic<bool>* cancelRequested)
{
    // The loop already ran for the latency known beforehand and was rounded up, so often nothing
    // is missing. If 1536 samples were rendered for a render length of 1000 and the plug-in now
    // reports 600 samples of latency, 64 are still needed.
    const auto missing = renderLength + juce::jmax (0, latency) - rendered.getNumSamples();

    if (missing <= 0)
        return true;

    // One cleared sample is enough as input: renderMappedBlocks sees that the buffer has been
    // cleared and feeds silence for the whole length. The channel count follows the dry audio but
    // is at least 1, because an input without channels is refused.
    Asset silence;
    silence.sampleRate = dry.sampleRate;
    silence.buffer.setSize (juce::jmax (1, dry.buffer.getNumChannels()), 1);
    silence.buffer.clear();

    juce::AudioBuffer<float> flushed;
    std::vector<CapturedOutputBus> flushedBuses;
    // renderMappedBlocks restarts its block count at zero and replaces its output and captured
    // buses. The flush therefore collects into locals, which are added to the caller's values only
    // after it has succeeded.
    int blocks = 0;

    if (! PluginHost::renderMappedBlocks (instance, silence, PluginHost::kRenderBlockSize, missing, false, capture,
                                          flushed, flushedBuses, blocks, error, cancelRequested))
        return false;

    processBlockCount += blocks;
    appendAudio (rendered, flushed);

    // Both lists come from the same instance with the same capture setting, so equal positions
    // mean the same bus. The analysis of a captured asset is out of date after this until
    // alignCapturedBuses refreshes it.
    for (size_t i = 0; i < juce::jmin (captured.size(), flushedBuses.size()); ++i)
        appendAudio (captured[i].asset.buffer, flushedBuses[i].asset.buffer);

    return true;
}

// The job path's alignment of captured buses, by the same latency as the main output; the
// flush is then cut off again.
void alignCapturedBuses (std::vector<CapturedOutputBus>& buses, int latency, int renderLength)
{
    for (auto& bus : buses)
    {
        const auto length = bus.asset.buffer.getNumSamples();

        // A bus no longer than the latency would have nothing left after the shift. It is skipped
        // whole and stays marked as not compensated, with its time origin unknown.
        if ((latency > 0 && length <= latency) || (latency == 0 && length < 1))
            continue;

        // A latency of 0 needs no shift, but the bus is still marked below as aligned, with 0
        // samples compensated.
        if (latency > 0)
            shiftByLatency (bus.asset.buffer, latency);

        dropLatencyFlush (bus.asset.buffer, renderLength);

        bus.latencyCompensated = true;
        bus.latencyCompensationSamples = latency;
        bus.timeOrigin = kInputAligned;
        refreshAnalysis (bus.asset);
    }
}

// Dry length plus the tail, checked against the largest audio the engine holds.
bool computeRenderLength (const Asset& dry, double tailSeconds, int& renderLength, juce::String& error)
{
    // A fraction of a sample is dropped. One second of dry audio at 48000 Hz with a tail of 0.5
    // seconds gives 48000 + 24000 = 72000 samples.
    const auto tailSamples = std::trunc (tailSeconds * dry.sampleRate);
    const auto total = (double) dry.buffer.getNumSamples() + tailSamples;

    // The sum is kept in double so that a very long tail cannot overflow an int before the check.
    // The negated comparison also rejects a NaN, which a plain "greater than" test would let
    // through to the cast below.
    if (! (total <= (double) kMaxDecodedFrames))
    {
        error = PluginHost::kRenderTooLongError;
        return false;
    }

    renderLength = (int) total;
    return true;
}

// A NaN sample rate fails this test too. The channel count is not looked at here;
// renderMappedBlocks reports an input without channels.
bool hasDryAudio (const Asset& dry)
{
    return dry.buffer.getNumSamples() >= 1 && dry.sampleRate > 0.0;
}
} // namespace

// The instances of a dual-mono render beyond the first, released and disposed of together.
struct PluginHost::ChannelInstances
{
    std::vector<std::unique_ptr<juce::AudioPluginInstance>> instances;

    ~ChannelInstances() { release(); }

    // The first instance followed by these, one per channel.
    std::vector<juce::AudioPluginInstance*> alongside (juce::AudioPluginInstance& first) const
    {
        // The pointers do not own the instances, so the list must not be used after release() or
        // once the first instance is gone. Its order is the channel order that renderEachChannel
        // expects.
        std::vector<juce::AudioPluginInstance*> all { &first };

        for (const auto& instance : instances)
            all.push_back (instance.get());

        return all;
    }

    // Resources are released before each instance is handed to disposeInstance. The list is
    // emptied at the end, so the destructor's call after an explicit release finds nothing to do.
    void release()
    {
        for (auto& instance : instances)
        {
            instance->releaseResources();
            disposeInstance (std::move (instance));
        }

        instances.clear();
    }
};

// Every value is derived from the sample position that renderMappedBlocks sets before each block.
// At 48000 Hz, position 240000 is 5 seconds or 10 quarter notes, and the last bar started at floor
// (10 / 4) * 4 = 8. Without a valid sample rate the musical time stays at 0.
juce::Optional<juce::AudioPlayHead::PositionInfo> PluginHost::OfflinePlayHead::getPosition() const
{
    PositionInfo info;
    const auto seconds = sampleRate > 0.0 ? (double) position / sampleRate : 0.0;
    const auto quarterNotes = seconds * kQuarterNotesPerSecond;

    info.setTimeInSamples (position);
    info.setTimeInSeconds (seconds);
    info.setBpm (kPlayHeadBeatsPerMinute);
    info.setTimeSignature (TimeSignature { 4, 4 });
    info.setPpqPosition (quarterNotes);
    info.setPpqPositionOfLastBarStart (std::floor (quarterNotes / kQuarterNotesPerBar) * kQuarterNotesPerBar);
    info.setIsPlaying (true);
    info.setIsRecording (false);
    info.setIsLooping (false);
    return info;
}

// Replaces whatever the list held and keeps the order of the bus indices, so an enabled main bus
// comes before the auxiliary ones. A missing bus is skipped, so use busIndex rather than the
// position in the list to address a bus.
void PluginHost::snapshotPluginBuses (const juce::AudioPluginInstance& instance, bool isInput,
                                      std::vector<PluginBusSnapshot>& buses)
{
    buses.clear();

    for (int index = 0; index < instance.getBusCount (isInput); ++index)
    {
        const auto* bus = instance.getBus (isInput, index);

        if (bus == nullptr)
            continue;

        PluginBusSnapshot snapshot;
        snapshot.isInput = isInput;
        snapshot.busIndex = index;
        snapshot.name = bus->getName();
        snapshot.channels = bus->getNumberOfChannels();
        snapshot.enabled = snapshot.channels > 0;
        snapshot.isMain = index == 0;
        snapshot.layout = bus->getCurrentLayout().getDescription();
        buses.push_back (std::move (snapshot));
    }
}

// Runs the instance over the dry audio, followed by silence, until renderLength is covered. Each
// call to processBlock gets exactly blockSize samples, so the instance must have been prepared for
// that size. The output and captured buses are replaced only on success. The block count starts
// again at 0, and the instance keeps its internal state, which lets renderLatencyFlush continue
// where an earlier call stopped.
bool PluginHost::renderMappedBlocks (juce::AudioPluginInstance& instance, const Asset& dry, int blockSize,
                                     int renderLength, bool installPlayHead, bool captureAuxiliaryOutputs,
                                     juce::AudioBuffer<float>& output, std::vector<CapturedOutputBus>& captured,
                                     int& processBlockCount, juce::String& error,
                                     const std::atomic<bool>* cancelRequested)
{
    // Collected buses hold whole blocks: the last block is processed at full size in place.
    const auto blocks = (renderLength + blockSize - 1) / blockSize;
    std::vector<PluginBusSnapshot> outputBuses;
    snapshotPluginBuses (instance, false, outputBuses);

    // One accumulator for each bus to be kept, sized for the whole render up front. The process
    // buffer points straight into this memory, so neither the vector nor its buffers may be
    // resized until the block loop has ended.
    std::vector<OutputBusAccumulator> accumulators;

    for (const auto& bus : outputBuses)
        if (bus.enabled && (bus.isMain || captureAuxiliaryOutputs))
            accumulators.push_back ({ bus, juce::AudioBuffer<float> (bus.channels, blocks * blockSize) });

    // The snapshots are in index order, so the main bus can only be the first accumulator. If it
    // has no channels, an auxiliary bus may stand there instead, and its audio must not pass for
    // the main output.
    if (accumulators.empty() || ! accumulators.front().bus.isMain)
    {
        error = "Plugin main output bus is unavailable after configuration.";
        return false;
    }

    const auto dryChannels = dry.buffer.getNumChannels();
    const auto mainInputChannels = instance.getBusCount (true) > 0 ? instance.getChannelCountOfBus (true, 0) : 0;

    if (mainInputChannels < 1 || dryChannels < 1)
    {
        error = "Plugin main input bus or dry input is unavailable.";
        return false;
    }

    // Inputs and outputs share one process buffer, so it has to be as wide as the larger side,
    // auxiliary buses included. A mono input with a stereo output needs 2 channels.
    const auto processChannels = juce::jmax (mainInputChannels, instance.getChannelCountOfBus (false, 0),
                                             instance.getTotalNumInputChannels(), instance.getTotalNumOutputChannels());

    // Where each channel of the process buffer lives: a collected bus channel is processed in
    // place in its accumulator, every other channel in a scratch block. The dry audio goes to
    // the channels of the main input bus.
    std::vector<int> dryChannelOf ((size_t) processChannels, -1);

    for (int channel = 0; channel < mainInputChannels; ++channel)
    {
        const auto index = instance.getChannelIndexInProcessBlockBuffer (true, 0, channel);

        if (index >= processChannels)
        {
            error = "Main input bus channel mapping is outside the process buffer.";
            return false;
        }

        // Input channels beyond the dry audio repeat its last channel, so a mono source feeds both
        // sides of a stereo input. Process channels outside the main input bus keep -1 and receive
        // silence.
        dryChannelOf[(size_t) index] = juce::jmin (channel, dryChannels - 1);
    }

    std::vector<float*> collected ((size_t) processChannels, nullptr);

    for (auto& accumulator : accumulators)
    {
        for (int channel = 0; channel < accumulator.bus.channels; ++channel)
        {
            const auto index = instance.getChannelIndexInProcessBlockBuffer (false, accumulator.bus.busIndex, channel);

            if (index >= processChannels)
            {
                error = "Output bus channel mapping is outside the process buffer.";
                return false;
            }

            collected[(size_t) index] = accumulator.audio.getWritePointer (channel);
        }
    }

    juce::AudioBuffer<float> scratch (processChannels, blockSize);
    std::vector<float*> channels ((size_t) processChannels, nullptr);
    juce::AudioBuffer<float> process;
    juce::MidiBuffer events;

    // This play head lives on the stack while the instance outlives the call. Once installed, it
    // has to be taken off again on each way out of the loop, the cancelled one included, or the
    // instance would keep a dangling pointer.
    OfflinePlayHead playHead;

    if (installPlayHead)
    {
        playHead.sampleRate = dry.sampleRate;
        instance.setPlayHead (&playHead);
    }

    const auto dryLength = dry.buffer.getNumSamples();
    // A buffer marked as cleared holds only silence, so copying from it can be skipped. The
    // latency flush depends on this, with its input of a single sample.
    const auto drySilent = dry.buffer.hasBeenCleared();
    processBlockCount = 0;

    for (int start = 0; start < renderLength; start += blockSize)
    {
        if (isCancelled (cancelRequested))
        {
            if (installPlayHead)
                instance.setPlayHead (nullptr);

            error = kRenderCancelledError;
            return false;
        }

        // The whole block starts silent; while the dry asset lasts, its samples come first.
        const auto dryPart = drySilent ? 0 : juce::jlimit (0, blockSize, dryLength - start);

        // With 1000 dry samples and blocks of 512, the dry part is 512, then 488, then 0 for the
        // blocks of the tail.
        for (int channel = 0; channel < processChannels; ++channel)
        {
            // The plug-in overwrites its input with its output here, so a collected channel needs
            // no copy after the block. Its pointer moves on by one block each time, while scratch
            // channels use the same memory again.
            auto* samples = collected[(size_t) channel] != nullptr ? collected[(size_t) channel] + start
                                                                   : scratch.getWritePointer (channel);
            const auto source = dryChannelOf[(size_t) channel];
            const auto copied = source >= 0 ? dryPart : 0;

            if (copied > 0)
                juce::FloatVectorOperations::copy (samples, dry.buffer.getReadPointer (source, start), copied);

            // This is needed even where no dry audio goes: the accumulators start uninitialised
            // and the scratch block still holds what the plug-in wrote in the block before.
            juce::FloatVectorOperations::clear (samples + copied, blockSize - copied);
            channels[(size_t) channel] = samples;
        }

        process.setDataToReferTo (channels.data(), processChannels, blockSize);
        // A plug-in may leave its own MIDI output in this buffer, which would come back to it as
        // input in the next block.
        events.clear();
        playHead.position = start;
        instance.processBlock (process, events);
        ++processBlockCount;
    }

    if (installPlayHead)
        instance.setPlayHead (nullptr);

    // Cuts off what the last full block produced past the requested length: 1000 samples in blocks
    // of 512 were processed as 1024. Those 24 samples are lost, which is why the main loop is
    // asked for whole blocks through loopLengthFor.
    for (auto& accumulator : accumulators)
        accumulator.audio.setSize (accumulator.bus.channels, renderLength, true, false, true);

    output = std::move (accumulators.front().audio);
    captured.clear();

    for (size_t i = 1; i < accumulators.size(); ++i)
    {
        auto& accumulator = accumulators[i];
        CapturedOutputBus bus;
        // Copies just the bus description into the base part. The audio is moved separately below.
        static_cast<PluginBusSnapshot&> (bus) = accumulator.bus;
        bus.asset.name = "Output bus " + juce::String (bus.busIndex) + " " + bus.name;
        bus.asset.sourcePath = "plugin_output_bus:" + juce::String (bus.busIndex);
        bus.asset.sampleRate = dry.sampleRate;
        bus.asset.buffer = std::move (accumulator.audio);
        refreshAnalysis (bus.asset);
        captured.push_back (std::move (bus));
    }

    error.clear();
    return true;
}

// Expects the audio with its latency flush still attached and leaves the length unchanged, so
// dropLatencyFlush has to follow. If the latency is not shorter than the buffer, nothing moves and
// the result stays marked as uncompensated. A latency of 0 counts as aligned.
void PluginHost::alignLatencyToInputTimeline (juce::AudioBuffer<float>& buffer, OfflineRenderResult& result)
{
    const auto latency = result.latencySamples;

    if (latency < 0 || latency >= buffer.getNumSamples())
        return;

    if (latency > 0)
        shiftByLatency (buffer, latency);

    result.latencyCompensated = true;
    result.latencyCompensationSamples = latency;
    result.timeOrigin = kInputAligned;
}

// A finite, positive tail from the plug-in wins over the caller's value, even when it is shorter,
// and is capped. A plug-in that reports zero or an infinite tail gets the caller's value instead.
double PluginHost::chooseTailSeconds (const juce::AudioPluginInstance& instance, double callerTailSeconds)
{
    const auto pluginTail = instance.getTailLengthSeconds();

    if (pluginTail > 0.0 && std::isfinite (pluginTail))
        return juce::jmin (pluginTail, kPluginTailCapSeconds);

    // The caller's value has no cap, but a negative or non-finite one renders no tail.
    return std::isfinite (callerTailSeconds) && callerTailSeconds > 0.0 ? callerTailSeconds : 0.0;
}

bool PluginHost::limitToChainTail (Asset& wet, double chainTailSeconds)
{
    const auto dryLength = wet.renderReferenceLength > 0 ? wet.renderReferenceLength : (std::int64_t) wet.buffer.getNumSamples();
    const auto tailSamples = std::isfinite (chainTailSeconds) && chainTailSeconds > 0.0
                                 ? (std::int64_t) std::trunc (chainTailSeconds * wet.sampleRate)
                                 : std::int64_t { 0 };
    const auto keep = dryLength + tailSamples;

    if (keep >= wet.buffer.getNumSamples())
        return false;

    wet.buffer.setSize (wet.buffer.getNumChannels(), (int) keep, true, false, true);
    return true;
}

void PluginHost::makeWetAsset (const Asset& dry, const juce::String& pluginName, juce::AudioBuffer<float>&& audio,
                               Asset& wet)
{
    wet.name = dry.name + " -> " + pluginName;
    wet.sourcePath = dry.sourcePath;
    wet.buffer = std::move (audio);
    wet.sampleRate = dry.sampleRate;
    // The length of the first dry audio is handed down from render to render. If 48000 samples
    // became 72000 with a tail, rendering that result again still records 48000, so tails can be
    // measured from the original end.
    wet.renderReferenceLength = dry.renderReferenceLength > 0 ? dry.renderReferenceLength : dry.buffer.getNumSamples();
}

// Feeds each dry channel as a mono source to its own instance and puts the results side by side.
// The instances must be in channel order, one per channel. The callers later shift all channels by
// the first instance's latency, so the output is returned unaligned, with its flush.
bool PluginHost::renderEachChannel (const std::vector<juce::AudioPluginInstance*>& instances, const Asset& dry,
                                    int renderLength, bool installPlayHead, bool captureAuxiliaryOutputs,
                                    juce::AudioBuffer<float>& output, std::vector<CapturedOutputBus>& captured,
                                    int& processBlockCount, juce::String& error, const std::atomic<bool>* cancelRequested)
{
    const auto channels = dry.buffer.getNumChannels();
    jassert ((int) instances.size() == channels);

    Asset channelInput;
    channelInput.sampleRate = dry.sampleRate;

    for (int channel = 0; channel < channels; ++channel)
    {
        channelInput.buffer.setSize (1, dry.buffer.getNumSamples(), false, false, true);
        channelInput.buffer.copyFrom (0, 0, dry.buffer, channel, 0, dry.buffer.getNumSamples());

        // The first instance's auxiliary outputs and block count stand for all of them.
        auto& instance = *instances[(size_t) channel];
        const auto first = channel == 0;
        juce::AudioBuffer<float> rendered;
        std::vector<CapturedOutputBus> unusedCapture;
        int unusedBlockCount = 0;

        // Each instance runs its latency past the render length, as a single one does.
        if (! renderMappedBlocks (instance, channelInput, kRenderBlockSize, loopLengthFor (renderLength, instance.getLatencySamples()),
                                  installPlayHead, captureAuxiliaryOutputs && first, rendered, first ? captured : unusedCapture,
                                  first ? processBlockCount : unusedBlockCount, error, cancelRequested)
            || ! renderLatencyFlush (instance, channelInput, renderLength, juce::jmax (0, instance.getLatencySamples()),
                                     captureAuxiliaryOutputs && first, rendered, first ? captured : unusedCapture,
                                     first ? processBlockCount : unusedBlockCount, error, cancelRequested))
            return false;

        // The first instance decides the output length. Instances that report other latencies can
        // give other lengths: a longer result is cut by the copy below, and a shorter one leaves
        // the cleared samples as silence at its end.
        if (first)
        {
            output.setSize (channels, rendered.getNumSamples());
            output.clear();
        }

        // A mono-in, stereo-out plug-in gives each channel its own side.
        output.copyFrom (channel, 0, rendered, juce::jmin (channel, rendered.getNumChannels() - 1), 0,
                         juce::jmin (output.getNumSamples(), rendered.getNumSamples()));
    }

    error.clear();
    return true;
}

bool PluginHost::rendersInDualMono (const juce::AudioPluginInstance& instance, int sourceChannels)
{
    return sourceChannels > 1 && instance.getBusCount (true) > 0 && instance.getChannelCountOfBus (true, 0) == 1;
}

// Prepares an instance, settles the tail and length, runs the blocks and the flush, and only then
// aligns, trims and analyses the audio. This path installs no play head and passes no cancel flag.
// Any failure returns early with the error text set.
OfflineRenderResult PluginHost::renderOffline (const Asset& dry, const juce::MemoryBlock* state, double tailSeconds,
                                               const RenderInstanceTraceObserver* observer,
                                               const std::vector<PluginParameterOverride>* overrides,
                                               const HostBusConfiguration* busRequest,
                                               const HostEditorActivationConfiguration* activation) const
{
    OfflineRenderResult result;

    if (! pluginLoaded)
    {
        result.error = kNoPluginLoadedError;
        return result;
    }

    if (! hasDryAudio (dry))
    {
        result.error = kNoDryAudioError;
        return result;
    }

    std::unique_ptr<juce::AudioProcessorEditor> editor;
    HostEditorActivationResult activationResult;
    auto instance = createPreparedInstance (loadedDescription, dry.sampleRate, kRenderBlockSize, result.error, state,
                                            true, observer, overrides, busRequest, activation, &editor,
                                            &activationResult, &result.renderInstanceEditorLifecycleObservation);

    if (instance == nullptr)
    {
        // An empty error text means success to the caller, so a failed build must not return
        // without one.
        if (result.error.isEmpty())
            result.error = kInstanceCreationFailedError;

        return result;
    }

    const ScopedInstanceDisposal disposal { instance };
    // The editor has to go before its processor does, so each return after this point calls this
    // first. The instance itself stays alive until the function is left, so it can still be used
    // up to there.
    const auto releaseInstance = [&]
    {
        releaseActivatedEditor (editor);
        instance->releaseResources();
    };

    const auto tail = chooseTailSeconds (*instance, tailSeconds);
    int renderLength = 0;

    if (! computeRenderLength (dry, tail, renderLength, result.error))
    {
        releaseInstance();
        return result;
    }

    result.hostBuses = busRequest != nullptr ? *busRequest : HostBusConfiguration {};
    result.hostEditorActivation = activation != nullptr ? *activation : HostEditorActivationConfiguration {};
    result.editorActivationResult = activationResult;
    snapshotPluginBuses (*instance, true, result.inputBuses);
    snapshotPluginBuses (*instance, false, result.outputBuses);

    const auto capture = busRequest != nullptr && busRequest->requested && busRequest->captureOutputBuses;
    juce::AudioBuffer<float> rendered;

    // A plug-in with a mono main input would hear only the first channel of a wider source:
    // then every further channel goes through an instance of its own, built the same way
    // (state, overrides, buses), and gives the wet channel of the same number (dual mono).
    result.dualMono = rendersInDualMono (*instance, dry.buffer.getNumChannels());
    // Its destructor releases the further instances on whichever return is taken, so the early
    // exits below only have to deal with the first one.
    ChannelInstances further;

    for (int channel = 1; result.dualMono && channel < dry.buffer.getNumChannels(); ++channel)
    {
        // The further instances get no observer and no editor activation, so traces and editor
        // results describe the first instance alone.
        auto built = createPreparedInstance (loadedDescription, dry.sampleRate, kRenderBlockSize, result.error, state,
                                             true, nullptr, overrides, busRequest);

        if (built == nullptr)
        {
            if (result.error.isEmpty())
                result.error = kInstanceCreationFailedError;

            releaseInstance();
            return result;
        }

        further.instances.push_back (std::move (built));
    }

    // The loop runs the latency reported before it past the render length; a latency reported
    // only once the plug-in ran is flushed below (each of dual mono's instances flushes its own).
    const auto loopLength = loopLengthFor (renderLength, instance->getLatencySamples());
    const auto rendersOk = result.dualMono
        ? renderEachChannel (further.alongside (*instance), dry, renderLength, false, capture, rendered,
                             result.capturedOutputBuses, result.processBlockCount, result.error)
        : renderMappedBlocks (*instance, dry, kRenderBlockSize, loopLength, false, capture, rendered,
                              result.capturedOutputBuses, result.processBlockCount, result.error);

    // The further instances go with the first, at the end: the framework's LV2 worker thread
    // may still be running work that an instance scheduled in its last block.
    if (! rendersOk)
    {
        releaseInstance();
        return result;
    }

    // Read again now that the blocks have run, since the figure may differ from the one used for
    // the loop length. Flush and alignment must both use this same value.
    result.latencySamples = juce::jmax (0, instance->getLatencySamples());
    result.tailSeconds = tail;
    result.description = loadedDescription;

    // Dual mono's instances were flushed one by one.
    if (! result.dualMono
        && ! renderLatencyFlush (*instance, dry, renderLength, result.latencySamples, capture, rendered,
                                 result.capturedOutputBuses, result.processBlockCount, result.error, nullptr))
    {
        releaseInstance();
        return result;
    }

    releaseInstance();

    // The shift has to come before the cut. With a render length of 1000, a latency of 100 and
    // 1536 rendered samples, samples 100 to 1099 move to 0 to 999 and the rest is dropped. Cutting
    // first would lose samples 1000 to 1099 and leave silence at the end.
    alignLatencyToInputTimeline (rendered, result);
    dropLatencyFlush (rendered, renderLength);
    alignCapturedBuses (result.capturedOutputBuses, result.latencySamples, renderLength);

    makeWetAsset (dry, loadedDescription.name, std::move (rendered), result.asset);
    refreshAnalysis (result.asset);
    return result;
}

// Builds and destroys the instances through calls to the message thread, while the block loop runs
// on the calling thread and can be cancelled between blocks. Unlike renderOffline it installs a
// play head, and it takes no overrides, bus request, observer or editor activation.
OfflineRenderResult PluginHost::renderOfflineWithMessageThreadPreparedDescription (
    const juce::PluginDescription& description, const Asset& dry, const juce::MemoryBlock* state, double tailSeconds,
    const std::atomic<bool>* cancelRequested)
{
    OfflineRenderResult result;

    if (description.fileOrIdentifier.isEmpty())
    {
        result.error = kNoPluginLoadedError;
        return result;
    }

    if (! hasDryAudio (dry))
    {
        result.error = kNoDryAudioError;
        return result;
    }

    // Everything the message thread touches is shared with it, so an abandoned hop that runs
    // late still finds it (and destroys what it built).
    struct Build
    {
        // The call works on a host and a state copy of its own, so one that runs after this
        // function has returned does not reach into the caller's data.
        PluginHost host;
        juce::MemoryBlock state;
        bool hasState = false;
        double sampleRate = 0.0;
        int channels = 0;
        std::unique_ptr<juce::AudioPluginInstance> instance;
        ChannelInstances further; // dual mono
        juce::String error;

        void buildInstances()
        {
            // The flag keeps "no state given" apart from a state that is given but empty.
            const auto* startingState = hasState ? &state : nullptr;
            instance = host.createPreparedInstance (host.loadedDescription, sampleRate, kRenderBlockSize, error,
                                                    startingState, true);

            for (int channel = 1; instance != nullptr && rendersInDualMono (*instance, channels) && channel < channels; ++channel)
            {
                auto built = host.createPreparedInstance (host.loadedDescription, sampleRate, kRenderBlockSize, error,
                                                          startingState, true);

                if (built == nullptr)
                {
                    // A partial set of instances is of no use, so everything built so far is
                    // destroyed. The caller then finds no instance and reports the error left by
                    // the failed build.
                    destroyInstance();
                    return;
                }

                further.instances.push_back (std::move (built));
            }
        }

        void destroyInstance()
        {
            further.release();

            if (instance != nullptr)
                instance->releaseResources();

            disposeInstance (std::move (instance));
        }
    };

    auto build = std::make_shared<Build>();
    build->host.loadedDescription = description;
    build->host.pluginLoaded = true;
    build->hasState = state != nullptr;
    build->sampleRate = dry.sampleRate;
    build->channels = dry.buffer.getNumChannels();

    if (state != nullptr)
        build->state = *state;

    // Each callback holds the shared pointer by value, which keeps the build alive for as long as
    // a call may still be pending.
    const auto outcome = CancellableMessageThreadCall::run (
        [build] { build->buildInstances(); },
        [build] { build->destroyInstance(); },
        cancelRequested);

    if (outcome == CancellableMessageThreadCall::Outcome::cancelled)
    {
        result.error = kRenderCancelledError;
        return result;
    }

    // This also catches a call that ended without building anything; the general creation error
    // then stands in for the missing text.
    if (build->instance == nullptr)
    {
        result.error = build->error.isNotEmpty() ? build->error : juce::String (kInstanceCreationFailedError);
        return result;
    }

    auto& instance = *build->instance;
    const auto tail = chooseTailSeconds (instance, tailSeconds);
    int renderLength = 0;
    juce::AudioBuffer<float> rendered;
    std::vector<CapturedOutputBus> unusedCapture;
    int unusedBlockCount = 0;

    result.dualMono = ! build->further.instances.empty();
    // The order of the conditions matters: the length is computed first because the later calls
    // read it, and the first failure skips the rest. The latency is asked for once before the loop
    // and once more after it, for the flush.
    const auto renderedOk = computeRenderLength (dry, tail, renderLength, result.error)
                          && (result.dualMono
                                  ? renderEachChannel (build->further.alongside (instance), dry, renderLength, true, false,
                                                       rendered, unusedCapture, unusedBlockCount, result.error,
                                                       cancelRequested)
                                  : renderMappedBlocks (instance, dry, kRenderBlockSize,
                                                        loopLengthFor (renderLength, instance.getLatencySamples()), true,
                                                        false, rendered, unusedCapture, unusedBlockCount, result.error,
                                                        cancelRequested)
                                        && renderLatencyFlush (instance, dry, renderLength, instance.getLatencySamples(),
                                                               false, rendered, unusedCapture, unusedBlockCount,
                                                               result.error, cancelRequested));

    if (renderedOk)
    {
        // Taken now because the instances are destroyed before the alignment, which then works
        // from the result alone.
        result.latencySamples = juce::jmax (0, instance.getLatencySamples());
        result.tailSeconds = tail;
        result.description = description;
        makeWetAsset (dry, description.name, std::move (rendered), result.asset);
    }

    // Destruction is passed both as the call and as the clean-up for an abandoned one, so the
    // instances are disposed of either way. Being cancelled here does not discard a render that
    // has already finished.
    const auto destroyed = CancellableMessageThreadCall::run ([build] { build->destroyInstance(); },
                                                              [build] { build->destroyInstance(); }, cancelRequested);

    // If the call was refused, the instances are destroyed on this thread instead.
    if (destroyed == CancellableMessageThreadCall::Outcome::refused)
        build->destroyInstance();

    // Checked only after the destruction above, so a failed or cancelled render gives up its
    // instances too.
    if (! renderedOk)
        return result;

    alignLatencyToInputTimeline (result.asset.buffer, result);
    dropLatencyFlush (result.asset.buffer, renderLength);
    // The analysis comes last so that it describes the shifted and trimmed audio.
    refreshAnalysis (result.asset);
    return result;
}
} // namespace orbantis::audio_doctor
