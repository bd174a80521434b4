// The sources phase: the dry sources from files or generated signals, with selections and
// edits, then the display slots and the preview-solo settings.
#include "audio_doctor/batch/AudioDoctorJobRunner.h"

#include "audio_doctor/batch/JobValueConversions.h"
#include "audio_doctor/engine/AnalysisPipeline.h"
#include "audio_doctor/engine/AssetEdit.h"
#include "audio_doctor/engine/AudioFileIO.h"
#include "audio_doctor/engine/NonFiniteSamples.h"
#include "audio_doctor/figures/FigureText.h"
#include "platform/SafeFileCreation.h"

namespace orbantis::audio_doctor
{
namespace
{
constexpr std::int64_t kBytesPerMegabyte = std::int64_t { 1 } << 20;

// The job's peak memory for each byte of a source's decoded samples: its own copy, the
// analyses' working buffers and what a render makes of it (a 10-minute stereo source rendered
// through one plug-in peaks at 4.4 times its 230 MB), with room to spare.
constexpr std::int64_t kJobMemoryPerSourceByte = 6;

constexpr const char* kDerivedAudioFolderName = "derived_audio";
constexpr std::array<const char*, 6> kPreviewSoloSourceIds { "dryA", "dryB", "dryC", "wetA", "wetB", "wetC" };

// The signal object of a source or of the job: generateSignal, else signal; void when neither is an object.
juce::var findSignalObject (const juce::var& parent)
{
    for (const auto* key : { "generateSignal", "signal" })
        if (const auto value = JobRunner::getObject (parent, key); value.isObject())
            return value;

    return {};
}

// A source whose path is given as an empty text.
bool hasEmptyPath (const juce::var& source)
{
    const auto path = JobRunner::getObject (source, "path");
    return path.isString() && path.toString().isEmpty();
}

juce::var findEditObject (const juce::var& source)
{
    const auto edits = JobRunner::getObject (source, "edits");
    return edits.isObject() ? edits : JobRunner::getObject (source, "edit");
}
} // namespace

bool JobRunner::loadDry()
{
    if (const auto sources = getObject (job, "sources"); sources.isObject())
    {
        const std::pair<const char*, std::unique_ptr<Asset>*> slots[] = { { "dryA", &dryA }, { "dryB", &dryB }, { "dryC", &dryC } };

        for (const auto& [id, slot] : slots)
        {
            juce::String error;

            if (! loadSource (id, getObject (sources, id), *slot, error))
            {
                setError (error);
                return false;
            }
        }

        // The sources object is read whatever the schema version says.
        if (dryA == nullptr)
        {
            setError (schemaVersion == 2 ? juce::String ("sources.dryA is required for schemaVersion 2 jobs.")
                                         : "sources.dryA is required for schemaVersion 2 jobs, and for any job with a "
                                           "sources object: this job (schemaVersion "
                                               + juce::String (schemaVersion) + ") has sources but no sources.dryA.");
            return false;
        }

        loadDisplaySlots();
        return true;
    }

    const auto dry = getObject (job, "dry");

    if (const auto path = getString (dry, "path", {}); dry.isObject() && path.isNotEmpty())
    {
        juce::String error;
        auto asset = std::make_unique<Asset>();

        if (! readSourceFile ("dryA", resolveJobPath (path), *asset, error))
        {
            setError ("Dry import failed: " + error);
            return false;
        }

        applySelection ("dryA", *asset, getObject (dry, "selection"));
        const auto edited = applySourceEdits ("dryA", *asset, dry, error);
        dryA = std::move (asset);

        if (! edited)
        {
            setError ("Dry edit failed: " + error);
            return false;
        }

        loadDisplaySlots();
        return true;
    }

    // A signal at the job's top level is taken as it is: no selection, no edit.
    if (const auto signal = findSignalObject (job); signal.isObject())
    {
        dryA = std::make_unique<Asset> (generateSourceSignal ("dryA", signal));
        loadDisplaySlots();
        return true;
    }

    // A path given as "" is no file: said as such, not as a path missing.
    setError (hasEmptyPath (dry) ? "dry.path is empty." : "Job needs dry.path or generateSignal.");
    return false;
}

bool JobRunner::loadSource (const juce::String& id, const juce::var& source, std::unique_ptr<Asset>& slot,
                            juce::String& error)
{
    if (! source.isObject())
        return true;

    if (const auto path = getString (source, "path", {}); path.isNotEmpty())
    {
        slot = std::make_unique<Asset>();

        if (! readSourceFile (id, resolveJobPath (path), *slot, error))
        {
            error = id + " import failed: " + error;
            return false;
        }
    }
    else if (const auto signal = findSignalObject (source); signal.isObject())
    {
        slot = std::make_unique<Asset> (generateSourceSignal (id, signal));
    }
    else if (hasEmptyPath (source))
    {
        error = "sources." + id + ".path is empty.";
        return false;
    }

    if (slot == nullptr)
        return true;

    slot->name = id.toUpperCase() + " " + slot->name;
    applySelection (id, *slot, getObject (source, "selection"));

    if (! applySourceEdits (id, *slot, source, error))
    {
        error = "Dry edit failed: " + error;
        return false;
    }

    return true;
}

std::int64_t JobRunner::maxSourceBytes() const
{
    return std::min (kMaxDecodedAudioBytes, (std::int64_t) limits.memoryMegabytes * kBytesPerMegabyte / kJobMemoryPerSourceByte);
}

juce::String JobRunner::describeSourceReadError (const juce::File& file, const juce::String& error) const
{
    if (error != kAudioFileTooLongError || maxSourceBytes() >= kMaxDecodedAudioBytes)
        return describeAudioFileReadError (file, error);

    return error + " " + file.getFullPathName() + ": a source may hold at most "
         + juce::String (maxSourceBytes() / kBytesPerMegabyte) + " MB of decoded samples, a sixth of the job's memory limit of "
         + juce::String (limits.memoryMegabytes) + " MB (limits.memoryMegabytes).";
}

void JobRunner::noteInvalidSamples (const juce::String& id, std::int64_t count)
{
    if (count <= 0 || response == nullptr)
        return;

    // One sentence per source, in the order they were read: "DRY A: 3 invalid samples taken as silence".
    noteMessage (labelForSourceId (id) + ": " + describeInvalidSamplesTakenAsSilence (count));
}

bool JobRunner::readSourceFile (const juce::String& id, const juce::File& file, Asset& asset, juce::String& error)
{
    std::int64_t invalidSamples = 0;
    juce::String earlyEnd;
    juce::String streamChoice;

    if (! readAudioFile (file, asset, error, &invalidSamples, maxSourceBytes(), &earlyEnd, &streamChoice))
    {
        error = describeSourceReadError (file, error);
        return false;
    }

    noteInvalidSamples (id, invalidSamples);

    // "DRY A: /x/film.mkv has 2 audio streams: stream 2, the one it marks as default, was read"
    // and "DRY A: /x/cut.flac ends early: its header declares 5.000 s of audio, only 2.112 s
    // could be decoded". The source is what was decoded; nothing is added to it.
    for (const auto& remark : { streamChoice, earlyEnd })
        if (remark.isNotEmpty())
            noteMessage (labelForSourceId (id) + ": " + file.getFullPathName() + " " + remark);

    return true;
}

void JobRunner::noteMessage (const juce::String& sentence)
{
    if (response == nullptr)
        return;

    auto message = response->getProperty ("message").toString();
    message << (message.isEmpty() ? "" : "; ") << sentence;
    response->setProperty ("message", message);
}

void JobRunner::applySelection (const juce::String& id, Asset& asset, const juce::var& selection)
{
    if (! selection.isObject())
        return;

    const auto samples = asset.buffer.getNumSamples();
    const auto rate = asset.sampleRate;
    const auto duration = rate > 0.0 ? (double) samples / rate : 0.0;

    const auto requestedStart = getDouble (selection, "start", 0.0);
    const auto end = getDouble (selection, "end", duration);
    auto start = requestedStart;

    if (! (start >= 0.0)) // negative, or not a number
        start = 0.0;

    // The whole source stays; the message says why.
    const auto keepWhole = [&] (const juce::String& why)
    {
        noteMessage (labelForSourceId (id) + ": selection " + formatPlain (requestedStart)
                     + juce::String::fromUTF8 ("\xe2\x80\x93") + formatPlain (end) + " s " + why
                     + "; the whole source was analysed");
    };

    if (! (end > start))
    {
        keepWhole ("ends before it starts");
        return;
    }

    // Sample positions are held within the buffer before they become whole numbers.
    const auto first = (int) juce::jlimit (0.0, (double) samples, std::trunc (start * rate));
    const auto last = (int) juce::jlimit ((double) first, (double) samples, std::trunc (end * rate));

    if (last - first < 1)
    {
        keepWhole ("lies beyond the " + formatPlain (duration) + " s source");
        return;
    }

    if (last - first == samples)
        return;

    juce::AudioBuffer<float> kept (asset.buffer.getNumChannels(), last - first);

    for (int channel = 0; channel < kept.getNumChannels(); ++channel)
        kept.copyFrom (channel, 0, asset.buffer, channel, first, last - first);

    asset.buffer = std::move (kept);
    asset.name += " selection";

    const auto secondsDivisor = juce::jmax (rate, 1.0);
    auto& edit = asset.editMetadata;
    edit.valid = true;
    edit.originalSourcePath = asset.sourcePath;
    edit.derivedSourcePath = asset.sourcePath;
    edit.trimStartSeconds = first / secondsDivisor;
    edit.trimEndSeconds = last / secondsDivisor;
    edit.createdAt = juce::Time::getCurrentTime().toISO8601 (true);

    refreshAnalysis (asset);
}

bool JobRunner::applySourceEdits (const juce::String& id, Asset& asset, const juce::var& source, juce::String& error)
{
    const auto edit = findEditObject (source);

    if (! edit.isObject())
        return true;

    // The folder is made without following a link in its place.
    const auto folder = outDir.getChildFile (kDerivedAudioFolderName);

    if (! platform::createFolderInside (folder, error))
        return false;

    // An array passes the object test but holds no keys: an edit with every key at its default.
    const auto record = edit.isArray() ? juce::var (new juce::DynamicObject()) : edit;
    const auto label = id.toUpperCase().replace ("DRY", "DRY ");
    const auto seconds = asset.sampleRate > 0.0 ? asset.buffer.getNumSamples() / asset.sampleRate : 0.0;

    if (applyEditToAsset (asset, record, folder, label, error))
        return true;

    // The edit's own key: the one it was read from, in the source object or in "dry".
    if (error.startsWith (kEmptyEditErrorPrefix))
        error << ": " << (getObject (job, "sources").isObject() ? "sources." + id : juce::String ("dry"))
              << (getObject (source, "edits").isObject() ? ".edits" : ".edit") << " keeps nothing of the "
              << formatPlain (seconds) << " s source";

    return false;
}

void JobRunner::loadDisplaySlots()
{
    displaySlots = { "dryA", "wetA", "wetB" };

    if (const auto slots = getObject (job, "displaySlots"); slots.isArray())
    {
        for (int i = 0; i < juce::jmin (3, slots.size()); ++i)
        {
            const auto& element = slots[i];
            auto target = i;
            juce::String text;

            if (element.isObject())
            {
                target = juce::jlimit (1, 3, truncateToInt (getDouble (element, "slot", i + 1))) - 1;
                text = getString (element, "source", {});
            }
            else
            {
                text = element.toString();
            }

            text = text.trim().toLowerCase();

            if (text.isNotEmpty() && isKnownSourceId (text))
                displaySlots[(size_t) target] = normaliseSourceId (text);
        }
    }

    previewSolo.fill (false);
    previewSoloFallback = true;
    exportPreviewMix = false;
    previewMixPath.clear();

    const auto solo = getObject (job, "previewSolo");

    if (! solo.isObject())
        return;

    previewSoloFallback = getBool (solo, "fallbackToDisplaySlotsWhenEmpty", true);
    exportPreviewMix = getBool (solo, "exportPreviewMix", getBool (solo, "writePreviewMix", false));

    if (const auto enabled = getObject (solo, "enabledSlots"); enabled.isArray())
        for (const auto& element : *enabled.getArray())
            for (size_t flag = 0; flag < kPreviewSoloSourceIds.size(); ++flag)
                if (normaliseSourceId (element.toString()) == kPreviewSoloSourceIds[flag])
                    previewSolo[flag] = true;
}

juce::String JobRunner::previewSoloSourceId (int index)
{
    return juce::isPositiveAndBelow (index, (int) kPreviewSoloSourceIds.size()) ? kPreviewSoloSourceIds[(size_t) index]
                                                                               : "";
}
} // namespace orbantis::audio_doctor
