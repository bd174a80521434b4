// Derived audio of a job: the output buses its renders captured, and the preview-solo mix,
// which in trace mode is the published WET A and closes the render-instance trace.
#include "audio_doctor/batch/AudioDoctorJobRunner.h"

#include "audio_doctor/engine/AnalysisPipeline.h"
#include "audio_doctor/engine/AudioFileIO.h"
#include "audio_doctor/engine/OutputText.h"
#include "platform/SafeFileCreation.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <limits>

namespace orbantis::audio_doctor
{
namespace
{
// Writes a job's derived WAV files and lists their paths for the caller. One path stores the
// output buses held in a render's info; the other resolves the soloed sources, mixes those that
// share a sample rate and writes the mix. With the trace enabled, the mix path also takes an
// identity of the samples before export, decodes the written file, takes its identity again, and
// publishes the trace only if the two agree. A mix problem is then an error, whereas without the
// trace it becomes a warning in the response and the job goes on.
constexpr double kDefaultMixSampleRate = 48000.0;
// The mix path requires exactly this many recorded trace events before it appends its own two; any
// other count fails the trace.
constexpr int kTraceEventsBeforeExport = 7;

// The file's audio as the framework's basic readers decode it; the error text is one of the
// two fixed sentences of a failed publication check.
bool decodePublishedWav (const juce::File& file, juce::AudioBuffer<float>& audio, double& sampleRate,
                         juce::String& error)
{
    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    std::unique_ptr<juce::AudioFormatReader> reader (file.existsAsFile() ? formats.createReaderFor (file) : nullptr);

    // The buffer counts samples in an int, so a longer file would overflow the casts below. A file
    // without samples or channels is refused here as well, so an identity is never taken from
    // empty audio.
    if (reader == nullptr || reader->lengthInSamples < 1
        || reader->lengthInSamples > std::numeric_limits<int>::max() || reader->numChannels < 1)
    {
        error = "Published trace WAV could not be decoded.";
        return false;
    }

    audio.setSize ((int) reader->numChannels, (int) reader->lengthInSamples);

    if (! reader->read (&audio, 0, audio.getNumSamples(), 0, true, true))
    {
        error = "Published trace WAV decoding failed.";
        return false;
    }

    sampleRate = reader->sampleRate;
    return true;
}

// The rate is compared without a tolerance, unlike the rates of the mix sources: a file that
// decodes at 48000.5 Hz does not match a mix of 48000 Hz.
bool sameIdentity (const JobRunner::TraceAudioIdentity& a, const JobRunner::TraceAudioIdentity& b)
{
    return a.sampleRate == b.sampleRate && a.channels == b.channels && a.frames == b.frames
        && a.canonicalPcmMd5 == b.canonicalPcmMd5;
}
} // namespace

// Stops at the first bus that cannot be written and sets the job's error. Buses written before it
// keep their files, their paths in info and their entries, so a false result does not mean that
// nothing was recorded.
bool JobRunner::writeCapturedOutputBusFilesForRenderInfo (const juce::String& slotKey, int insertIndex,
                                                          RenderInfo& info, const juce::File& derivedFolder,
                                                          juce::Array<juce::var>& derivedAudio)
{
    for (auto& bus : info.capturedOutputBuses)
    {
        // Inserts count from 1 in the name, from 0 in the entry.
        const auto insertPart = insertIndex >= 0 ? "_insert_" + juce::String (insertIndex + 1) : juce::String();
        // With slot key "pluginA", insert 0 and bus 1 named "Main", the suffix is
        // "_pluginA_insert_1_output_bus_1_Main". A negative insert index drops the insert part:
        // "_pluginA_output_bus_1_Main". The bus index is not shifted.
        const auto token = makeOutputFileToken (sessionId, "_" + slotKey + insertPart + "_output_bus_"
                                                               + juce::String (bus.busIndex) + "_" + bus.name);
        const auto file = fileNamedInFolder (derivedFolder, token + ".wav");
        juce::String error;

        if (! writeAudioFile (file, bus.asset.buffer, bus.asset.sampleRate, error))
        {
            setError ("Write " + slotKey + " output bus " + juce::String (bus.busIndex) + " failed: " + error);
            return false;
        }

        // The path is stored only after a successful write, because the list and the entry below
        // both take it from the bus.
        bus.path = file.getFullPathName();
        derivedAudio.add (bus.path);

        auto* entry = new juce::DynamicObject();
        entry->setProperty ("plugin", slotKey);
        entry->setProperty ("insertIndex", insertIndex);
        entry->setProperty ("busIndex", bus.busIndex);
        entry->setProperty ("busName", bus.name);
        entry->setProperty ("channels", bus.channels);
        entry->setProperty ("layout", bus.layout);
        entry->setProperty ("path", bus.path);
        entry->setProperty ("sampleRate", bus.asset.sampleRate);
        entry->setProperty ("frames", bus.asset.buffer.getNumSamples());
        entry->setProperty ("latencyCompensated", bus.latencyCompensated);
        entry->setProperty ("latencyCompensationSamples", bus.latencyCompensationSamples);
        entry->setProperty ("timeOrigin", bus.timeOrigin);
        capturedOutputBusEntries.add (juce::var (entry));
    }

    return true;
}

// Returns only ids whose source is loaded, in the order of the solo flags. A flagged source that
// is not loaded drops out silently, so the fallback can also apply when flags are set but none of
// them resolves.
juce::StringArray JobRunner::getResolvedPreviewSoloSourceIds (bool* fallbackUsed) const
{
    juce::StringArray ids;

    for (size_t flag = 0; flag < previewSolo.size(); ++flag)
        if (const auto id = previewSoloSourceId ((int) flag); previewSolo[flag] && getAssetById (id) != nullptr)
            ids.add (id);

    bool fromDisplaySlots = false;

    if (ids.isEmpty() && previewSoloFallback)
    {
        // Two display slots may name the same source, which must enter the mix once: slots that
        // normalise to wetA, wetA and dryA give two ids.
        for (const auto& slot : displaySlots)
            if (const auto id = normaliseSourceId (slot); getAssetById (id) != nullptr)
                ids.addIfNotAlreadyThere (id);

        fromDisplaySlots = ! ids.isEmpty();
    }

    // True only if the fallback supplied at least one id; a fallback that finds no loaded slot
    // reports false along with an empty list.
    if (fallbackUsed != nullptr)
        *fallbackUsed = fromDisplaySlots;

    return ids;
}

bool JobRunner::writePreviewSoloMixIfRequested (const juce::File& derivedFolder, juce::Array<juce::var>& derivedAudio)
{
    if (! exportPreviewMix)
    {
        // Without an export there is nothing to do, but the trace is closed further down in this
        // method, so an enabled trace cannot do without the mix.
        if (! trace.enabled)
            return true;

        setError ("Render-instance trace requires previewSolo export.");
        return false;
    }

    const auto ids = getResolvedPreviewSoloSourceIds();

    if (trace.enabled && ! (ids.size() == 1 && normaliseSourceId (ids[0]) == "wetA"))
    {
        setError ("Render-instance trace publication did not resolve exactly one wetA source.");
        return false;
    }

    // A positive reference rate is never replaced: sources within the tolerance of it are
    // mixed at that rate.
    double referenceRate = 0.0;
    std::vector<const Asset*> accepted;
    juce::String warning;

    for (const auto& id : ids)
    {
        const auto* asset = getAssetById (normaliseSourceId (id));

        if (asset == nullptr)
            continue;

        // One mismatch abandons the whole mix: the sources accepted so far are not written as a
        // partial mix. A source without a positive rate that follows one with a rate is compared
        // here too.
        if (referenceRate > 0.0 && std::abs (asset->sampleRate - referenceRate) > kMixSampleRateToleranceHz)
        {
            warning = "Preview Solo mix currently requires matching sample rates.";
            break;
        }

        // Written as a negated comparison so that a NaN rate also counts as no reference yet and
        // the next source can supply one.
        if (! (referenceRate > 0.0))
            referenceRate = asset->sampleRate;

        accepted.push_back (asset);
    }

    // A rate mismatch keeps its own warning; this one is for a list that yielded no source at all.
    if (warning.isEmpty() && accepted.empty())
        warning = "Preview Solo has no resolved assets to mix.";

    if (warning.isNotEmpty())
    {
        response->setProperty ("previewSoloMixWarning", warning);

        if (! trace.enabled)
            return true;

        setError ("Render-instance trace previewSolo mix failed: " + warning);
        return false;
    }

    Asset mix;
    const auto joinedIds = ids.joinIntoString ("+");
    mix.name = "Preview Solo Mix " + joinedIds;
    mix.sourcePath = "preview_solo:" + joinedIds;
    // The default rate applies only if no accepted source has a positive rate.
    mix.sampleRate = referenceRate > 0.0 ? referenceRate : kDefaultMixSampleRate;
    mix.buffer = mixEqualGainStereo (accepted);
    refreshAnalysis (mix);

    TraceAudioIdentity preExport;

    if (trace.enabled)
    {
        juce::String error;

        // The order of the conditions matters: canonicalisePcm24 must fill preExport before the
        // event that carries it is built, and the short circuit keeps a failed step from appending
        // an event.
        if (trace.events.size() != kTraceEventsBeforeExport
            || ! canonicalisePcm24 (mix.buffer, mix.sampleRate, preExport, error)
            || ! appendTraceEvent ("render_post_process_pre_export", "render", trace.renderInstanceTraceId,
                                   "pluginhost.renderOffline", mix.sampleRate, kTraceBlockSize, true,
                                   trace.renderProcessBlockCount, {}, makeTraceStateNotApplicable(),
                                   makeTraceCapturedAudio (preExport), error))
        {
            setError ("Render-instance trace pre-export capture failed: " + error);
            return false;
        }

        if (! publishPreExportFloatObservation (mix.buffer, mix.sampleRate, error))
        {
            setError ("Render-instance pre-export float observation failed: " + error);
            return false;
        }
    }

    const auto file = fileNamedInFolder (derivedFolder, makeOutputFileToken (sessionId, "_preview_solo_mix") + ".wav");
    juce::String writeError;

    // The folder is created first, since the file goes inside it. If either step fails without a
    // trace, the failure is noted as a warning and as an output failure, yet the method still
    // returns true.
    if (! platform::createFolderInside (derivedFolder, writeError) || ! writeAudioFile (file, mix.buffer, mix.sampleRate, writeError))
    {
        response->setProperty ("previewSoloMixWarning", writeError);
        noteOutputFailure (writeError);

        if (! trace.enabled)
            return true;

        setError ("Render-instance trace wet publication failed: " + writeError);
        return false;
    }

    previewMixPath = file.getFullPathName();
    derivedAudio.add (previewMixPath);

    if (! trace.enabled)
        return true;

    // The file as any reader sees it must hold exactly the samples the trace recorded.
    juce::AudioBuffer<float> decoded;
    double decodedRate = 0.0;
    TraceAudioIdentity published;
    juce::String error;

    // The identity comes from the decoded file, including its rate, and not from the mix in
    // memory; otherwise the comparison below would prove nothing about what was written.
    if (! decodePublishedWav (file, decoded, decodedRate, error)
        || ! canonicalisePcm24 (decoded, decodedRate, published, error)
        || ! appendTraceEvent ("published_wet_post_export", "published", trace.publishedInstanceTraceId,
                               "jobrunner.writePreviewSoloMixIfRequested", published.sampleRate, kTraceBlockSize,
                               true, trace.renderProcessBlockCount, {}, makeTraceStateNotApplicable(),
                               makeTraceCapturedAudio (published), error))
    {
        setError ("Render-instance trace published PCM capture failed: " + error);
        return false;
    }

    // The published event is already appended at this point, but a mismatch returns before the
    // trace is published.
    if (! sameIdentity (preExport, published))
    {
        setError ("Render-instance trace pre-export/published canonical PCM mismatch.");
        return false;
    }

    if (! publishRenderInstanceTrace (error))
    {
        setError ("Render-instance trace publication failed: " + error);
        return false;
    }

    return true;
}
} // namespace orbantis::audio_doctor
