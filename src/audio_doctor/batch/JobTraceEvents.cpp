// The render-instance trace's events in their fixed order, and the records they carry:
// parameter rows, state, audio with its canonical PCM digest, and parameter replay.
#include "audio_doctor/batch/AudioDoctorJobRunner.h"

#include "audio_doctor/batch/JobTraceFormats.h"
#include "audio_doctor/engine/WavFileWriter.h"
#include "audio_doctor/plugins/TracedEffectParameters.h"

#include <cmath>
#include <cstring>
#include <set>

namespace orbantis::audio_doctor
{
namespace
{
// Named once because the event order and appendRenderInstanceTraceEvent must agree on it: only the
// event with this stage carries replay records.
constexpr const char* kReplayStage = "render_post_parameter_replay_pre_prepare";
// "RIFF", a 32-bit size and "WAVE", four bytes each.
constexpr size_t kRiffHeaderBytes = 12;
// A four-character chunk id followed by the 32-bit payload length.
constexpr size_t kChunkHeaderBytes = 8;

// Keeps what the job asked for apart from what the plug-in resolved it to, so a reader can compare
// the two.
juce::var makeReplayRow (const PluginParameterReplayRecord& record)
{
    auto* selectors = new juce::DynamicObject();
    // A selector that was not given is written as null, which keeps it distinct from an empty text
    // or index 0.
    selectors->setProperty ("id", record.hasId ? juce::var (record.id) : juce::var());
    selectors->setProperty ("name", record.hasName ? juce::var (record.name) : juce::var());
    selectors->setProperty ("index", record.hasIndex ? juce::var (record.index) : juce::var());

    auto* row = new juce::DynamicObject();
    row->setProperty ("arrayOrder", record.arrayOrder);
    row->setProperty ("requestedSelectors", juce::var (selectors));
    row->setProperty ("normalizedValue", record.normalizedValue);
    row->setProperty ("normalizedValueHex", formatHexFloat (record.normalizedValue));
    row->setProperty ("resolvedIndex", record.resolvedIndex);
    row->setProperty ("resolvedId", record.resolvedId);
    row->setProperty ("resolvedName", record.resolvedName);
    row->setProperty ("replaySucceeded", record.replaySucceeded);
    return juce::var (row);
}

// A requested replay is always written as succeeded, because makeTraceParameterReplay returns an
// error before this point for a failed one. Without a request the result is null rather than
// false.
juce::var makeReplayRecord (const char* status, bool requested, const juce::Array<juce::var>& rows)
{
    auto* record = new juce::DynamicObject();
    record->setProperty ("status", status);
    record->setProperty ("requested", requested);
    record->setProperty ("replayCount", rows.size());
    record->setProperty ("succeeded", requested ? juce::var (true) : juce::var());
    record->setProperty ("records", rows);
    return juce::var (record);
}

// Assembling the value byte by byte makes it independent of the host's byte order and of
// alignment: the bytes 10 01 00 00 (hex) give 0x110, which is 272. Each byte is widened before its
// shift so that the top byte cannot run into the sign bit of an int.
std::uint32_t readLittleEndian32 (const std::uint8_t* bytes)
{
    return (std::uint32_t) bytes[0] | ((std::uint32_t) bytes[1] << 8) | ((std::uint32_t) bytes[2] << 16)
         | ((std::uint32_t) bytes[3] << 24);
}
} // namespace

// An entry's position is the sequence number its event must have, so the replay stage is number 5.
// Inserting or moving an entry renumbers the events after it, and the calls that append them must
// change order to match.
const std::array<const char*, JobRunner::kTraceEventCount>& JobRunner::traceEventOrder()
{
    static constexpr std::array<const char*, kTraceEventCount> order {
        "job_requested",
        "editable_post_parameter_writes_pre_state_capture",
        "editable_post_state_capture",
        "render_post_create_pre_state",
        "render_post_state_pre_prepare",
        kReplayStage,
        "render_post_prepare_pre_first_process",
        "render_post_process_pre_export",
        "published_wet_post_export",
    };
    return order;
}

// Built on the first call and kept, so the returned reference stays valid. Entry i belongs to host
// parameter index i, as in traceCapabilityNames.
const juce::StringArray& JobRunner::traceCapabilityIds()
{
    static const auto ids = []
    {
        juce::StringArray list;

        for (int index = 0; index < kTraceFunctionalParameterCount; ++index)
            list.add (PluginHost::makeParameterFallbackId (index));

        return list;
    }();
    return ids;
}

const juce::StringArray& JobRunner::traceCapabilityNames()
{
    // Both lists are indexed by the same host index after one range test, so the name table must
    // have an entry for each functional parameter.
    static_assert (tracedEffectParameters.size() == kTraceFunctionalParameterCount);
    static const auto names = []
    {
        juce::StringArray list;

        for (const auto& parameter : tracedEffectParameters)
            list.add (juce::String (parameter.name.data(), parameter.name.size()));

        return list;
    }();
    return names;
}

// The single place in this file where events enter the trace. An event is stored only when its
// type is the next one in traceEventOrder and its context is valid; a refused event leaves the
// stored list as it was.
bool JobRunner::appendTraceEvent (const juce::String& eventType, const juce::String& instanceRole,
                                  const juce::String& instanceTraceId, const juce::String& hostPath, double sampleRate,
                                  int blockSize, bool nonRealtime, int processBlockCount,
                                  const juce::Array<juce::var>& parameters, const juce::var& state,
                                  const juce::var& audioIdentity, juce::String& error, const juce::var& parameterReplay)
{
    // With tracing off this counts as success and leaves error untouched, so callers can call it
    // without testing the flag.
    if (! trace.enabled)
        return true;

    const auto sequence = trace.events.size();

    // The number of stored events selects the only type accepted next, so an event can be neither
    // skipped, repeated nor swapped. The count is tested first, which keeps the index inside the
    // array once the trace is full.
    if (sequence >= kTraceEventCount || eventType != traceEventOrder()[(size_t) sequence])
    {
        error = "Render-instance trace event order mismatch at sequence " + juce::String (sequence) + ".";
        return false;
    }

    // The form of the rate test also refuses NaN and infinity. A processBlockCount of 0 is valid,
    // since several stages come before the first processed block.
    if (! (std::isfinite (sampleRate) && sampleRate > 0.0) || blockSize < 1 || processBlockCount < 0)
    {
        error = "Render-instance trace context is invalid at " + eventType + ".";
        return false;
    }

    auto* event = new juce::DynamicObject();
    event->setProperty ("sequence", sequence);
    event->setProperty ("eventType", eventType);
    event->setProperty ("traceRunId", trace.traceRunId);
    event->setProperty ("jobId", trace.jobId);
    event->setProperty ("instanceRole", instanceRole);
    event->setProperty ("instanceTraceId", instanceTraceId);
    event->setProperty ("hostPath", hostPath);
    event->setProperty ("sampleRate", sampleRate);
    event->setProperty ("blockSize", blockSize);
    event->setProperty ("nonRealtime", nonRealtime);
    event->setProperty ("processBlockCount", processBlockCount);
    // The scope follows from the number of rows alone: a full set is labelled functional, and any
    // other count, such as an empty list, is labelled not applicable.
    event->setProperty ("parameterScope",
                        parameters.size() == kTraceFunctionalParameterCount ? "FUNCTIONAL_0_15" : "NOT_APPLICABLE");
    event->setProperty ("parameters", parameters);
    event->setProperty ("state", state);
    event->setProperty ("audioIdentity", audioIdentity);
    // A caller with no replay to report leaves the value void, and the event still gets a replay
    // object with the usual members.
    event->setProperty ("parameterReplay", parameterReplay.isVoid() || parameterReplay.isUndefined()
                                               ? makeTraceParameterReplayNotApplicable()
                                               : parameterReplay);
    trace.events.add (juce::var (event));
    error.clear();
    return true;
}

// Turns a snapshot of the render instance into one event. The records are built before
// appendTraceEvent tests whether tracing is on, so a snapshot that cannot be converted returns
// false in either case.
bool JobRunner::appendRenderInstanceTraceEvent (const RenderInstanceTraceSnapshot& snapshot, juce::String& error)
{
    auto replay = makeTraceParameterReplayNotApplicable();
    juce::Array<juce::var> rows;
    juce::var state;

    if (! makeTraceHostParameters (snapshot.parameters, rows, error)
        || ! makeTraceCapturedState (snapshot.completeState, snapshot.applyAttempted, snapshot.applySucceeded, state,
                                     error))
        return false;

    // At other stages the snapshot's replay fields are not looked at, and the event keeps the
    // not-applicable record made above.
    if (snapshot.stage == kReplayStage && ! makeTraceParameterReplay (snapshot, replay, error))
        return false;

    return appendTraceEvent (snapshot.stage, "render", snapshot.instanceTraceId, snapshot.hostPath, snapshot.sampleRate,
                             snapshot.blockSize, snapshot.nonRealtime, snapshot.processBlockCount, rows, state,
                             makeTraceAudioNotApplicable (snapshot.sampleRate), error, replay);
}

// Picks the functional parameters out of the host's list and requires each of them exactly once.
// Rows keep the host's order, and parameters with other indices are passed over without an error.
// On failure rows may hold the part built so far.
bool JobRunner::makeTraceHostParameters (const std::vector<PluginParameterInfo>& parameters,
                                         juce::Array<juce::var>& rows, juce::String& error)
{
    rows.clear();
    const auto& ids = traceCapabilityIds();
    const auto& names = traceCapabilityNames();
    std::set<int> taken;

    for (const auto& parameter : parameters)
    {
        const auto index = parameter.index;

        // Zero passes this test despite the function's name. It has to come before the lookups
        // below, which use index as a position in both lists.
        if (! juce::isPositiveAndBelow (index, kTraceFunctionalParameterCount))
            continue;

        // Id and name must both match exactly, so a plug-in that moves or renames a parameter
        // stops the trace instead of being recorded under the wrong meaning.
        if (parameter.id != ids[index] || parameter.name != names[index])
        {
            error = "Trace host capability mapping conflict at index " + juce::String (index) + ".";
            return false;
        }

        if (taken.count (index) != 0 || ! std::isfinite (parameter.normalizedValue))
        {
            error = "Trace host parameter is duplicate or non-finite at index " + juce::String (index) + ".";
            return false;
        }

        // The first argument is the position among the kept rows, not in the host's list: if the
        // host lists index 20 and then index 0, index 0 gets position 0.
        rows.add (makeTraceParameterRow (rows.size(), index, parameter.id, parameter.name, (double) parameter.normalizedValue));
        taken.insert (index);
    }

    // The set holds only distinct indices within range, so reaching the full count proves that
    // none is absent.
    if ((int) taken.size() != kTraceFunctionalParameterCount)
    {
        error = "Trace host functional indices 0-15 are incomplete.";
        return false;
    }

    error.clear();
    return true;
}

// Records the size and digest of the state, not its bytes. A state that was applied without
// success is still recorded and returns true; only a failed digest makes this function fail.
bool JobRunner::makeTraceCapturedState (const juce::MemoryBlock& state, bool applyAttempted, bool applySucceeded,
                                        juce::var& record, juce::String& error)
{
    juce::String md5;

    if (! PluginHost::computeMemoryBlockMd5 (state, md5, error))
        return false;

    auto* object = new juce::DynamicObject();
    object->setProperty ("captureStatus", "CAPTURED");
    object->setProperty ("completeStateBytes", (juce::int64) state.getSize());
    object->setProperty ("completeStateMd5", md5);
    object->setProperty ("applyAttempted", applyAttempted);
    // Null means that no apply was tried, while false means that it was tried and failed.
    object->setProperty ("applySucceeded", applyAttempted ? juce::var (applySucceeded) : juce::var());
    object->setProperty ("error", juce::String());
    record = juce::var (object);
    error.clear();
    return true;
}

// Has the same members as a captured state, so readers need no second layout. Size and digest are
// null rather than 0 and empty, which keeps "no state" distinct from a state of zero bytes.
juce::var JobRunner::makeTraceStateNotApplicable()
{
    auto* object = new juce::DynamicObject();
    object->setProperty ("captureStatus", "NOT_APPLICABLE");
    object->setProperty ("completeStateBytes", juce::var());
    object->setProperty ("completeStateMd5", juce::var());
    object->setProperty ("applyAttempted", false);
    object->setProperty ("applySucceeded", juce::var());
    object->setProperty ("error", juce::String());
    return juce::var (object);
}

// An identity marked invalid still carries the sample rate, so the event's audio record shows the
// rate with 0 channels and 0 frames.
juce::var JobRunner::makeTraceAudioNotApplicable (double sampleRate)
{
    return makeTraceCapturedAudio (TraceAudioIdentity { false, sampleRate, 0, 0, {} });
}

// The valid flag alone decides status, format and digest; the digest of an invalid identity is
// written as null even if its text is set.
juce::var JobRunner::makeTraceCapturedAudio (const TraceAudioIdentity& identity)
{
    auto* object = new juce::DynamicObject();
    object->setProperty ("status", identity.valid ? "CAPTURED" : "NOT_APPLICABLE");
    object->setProperty ("sampleRate", identity.sampleRate);
    object->setProperty ("channels", identity.channels);
    object->setProperty ("frames", identity.frames);
    object->setProperty ("canonicalFormat", identity.valid ? "INTERLEAVED_SIGNED_PCM_LE_AT_EXPORT_BIT_DEPTH" : "NONE");
    object->setProperty ("canonicalPcmMd5", identity.valid ? juce::var (identity.canonicalPcmMd5) : juce::var());
    return juce::var (object);
}

// Tells three cases apart: no replay requested, a replay that succeeded in full, and everything
// else, which is an error. No partial replay is ever recorded.
bool JobRunner::makeTraceParameterReplay (const RenderInstanceTraceSnapshot& snapshot, juce::var& record,
                                          juce::String& error)
{
    const auto& records = snapshot.parameterReplayRecords;

    if (! snapshot.parameterReplayRequested)
    {
        // Records or a success flag without a request contradict each other, so the snapshot is
        // refused rather than written as "not requested".
        if (! records.empty() || snapshot.parameterReplaySucceeded)
        {
            error = "Render-instance trace no-parameter replay state is inconsistent.";
            return false;
        }

        record = makeReplayRecord ("NOT_REQUESTED_COUNT_0", false, {});
        error.clear();
        return true;
    }

    // A requested replay with no records is refused too, so a record with status SUCCEEDED has at
    // least one row.
    if (! snapshot.parameterReplaySucceeded || records.empty())
    {
        error = "Render-instance trace parameter replay did not succeed.";
        return false;
    }

    juce::Array<juce::var> rows;

    for (size_t position = 0; position < records.size(); ++position)
    {
        const auto& replayed = records[position];

        // Each record must stand at the position it names, which shows lost or reordered entries:
        // orders 0, 2 fail at position 1. The resolved index, id and name must all be there as
        // well.
        if (replayed.arrayOrder != (int) position || ! replayed.replaySucceeded || replayed.resolvedIndex < 0
            || replayed.resolvedId.isEmpty() || replayed.resolvedName.isEmpty())
        {
            error = "Render-instance trace parameter replay record is incomplete.";
            return false;
        }

        rows.add (makeReplayRow (replayed));
    }

    record = makeReplayRecord ("SUCCEEDED", true, rows);
    error.clear();
    return true;
}

// For events to which replay does not apply. It differs from the record of an instance where no
// replay was requested only by its status.
juce::var JobRunner::makeTraceParameterReplayNotApplicable()
{
    auto* record = new juce::DynamicObject();
    record->setProperty ("status", "NOT_APPLICABLE");
    record->setProperty ("requested", false);
    record->setProperty ("replayCount", 0);
    record->setProperty ("succeeded", juce::var());
    record->setProperty ("records", juce::Array<juce::var>());
    return juce::var (record);
}

// Encodes the buffer as a WAV image in memory, finds the "data" chunk and digests only its
// payload, so header fields and other chunks do not affect the result. The identity is assigned
// only on success.
bool JobRunner::canonicalisePcm24 (const juce::AudioBuffer<float>& buffer, double sampleRate,
                                   TraceAudioIdentity& identity, juce::String& error)
{
    if (buffer.getNumChannels() < 1 || buffer.getNumSamples() < 1 || ! (std::isfinite (sampleRate) && sampleRate > 0.0))
    {
        error = "Canonical PCM input is empty or has an invalid sample rate.";
        return false;
    }

    // The image is encoded by the same writer path as every 24-bit WAV file the program
    // writes, so the exported mix file holds these very data bytes.
    juce::MemoryBlock image;
    {
        // The memory stream may reserve more than it has written and trims the block when it is
        // destroyed. The image's size and header can therefore be relied on only after this scope
        // ends.
        std::unique_ptr<juce::OutputStream> stream = std::make_unique<juce::MemoryOutputStream> (image, false);
        auto writer = WavFileWriter::createFormatWriter (stream, sampleRate, buffer.getNumChannels());

        if (writer == nullptr)
        {
            error = "Could not create the canonical PCM24 memory writer.";
            return false;
        }

        if (! WavFileWriter::writeSamples (*writer, buffer.getArrayOfReadPointers(), buffer.getNumChannels(),
                                           buffer.getNumSamples()))
        {
            error = "Could not write the canonical PCM24 memory image.";
            return false;
        }
    } // closing the writer completes the header

    const auto* bytes = static_cast<const std::uint8_t*> (image.getData());
    const auto size = image.getSize();

    // The size is tested first so that neither comparison reads past the image. The size field at
    // bytes 4 to 7 is not used; the limits below come from the image itself.
    if (size < kRiffHeaderBytes || std::memcmp (bytes, "RIFF", 4) != 0 || std::memcmp (bytes + 8, "WAVE", 4) != 0)
    {
        error = "Canonical PCM encoder did not produce a RIFF/WAVE container.";
        return false;
    }

    // Walks the chunks until "data" is found. Every pass either returns or moves on by at least
    // the 8 header bytes, so the loop ends. With a 16-byte "fmt " chunk first, the offset goes
    // from 12 to 36, and a "data" chunk there has its payload at 44.
    for (size_t offset = kRiffHeaderBytes;;)
    {
        // The offset is never greater than size here, so the unsigned subtraction cannot wrap.
        if (size - offset < kChunkHeaderBytes)
        {
            error = "Canonical PCM WAV data chunk is missing.";
            return false;
        }

        const auto payloadSize = (size_t) readLittleEndian32 (bytes + offset + 4);
        const auto payload = offset + kChunkHeaderBytes;

        // Comparing with the bytes left, instead of adding payloadSize to the offset, avoids an
        // overflow where size_t has 32 bits.
        if (payloadSize > size - payload)
        {
            error = "Canonical PCM WAV chunk exceeds the container.";
            return false;
        }

        if (std::memcmp (bytes + offset, "data", 4) == 0)
        {
            if (payloadSize == 0)
            {
                error = "Canonical PCM WAV data chunk is empty.";
                return false;
            }

            juce::String md5;

            // The payload is copied into a block of its own, because the digest routine takes a
            // whole block.
            if (! PluginHost::computeMemoryBlockMd5 (juce::MemoryBlock (bytes + payload, payloadSize), md5, error))
                return false;

            identity = TraceAudioIdentity { true, sampleRate, buffer.getNumChannels(), buffer.getNumSamples(), md5 };
            error.clear();
            return true;
        }

        // A chunk of odd size is followed by one pad byte.
        offset = payload + payloadSize + (payloadSize & 1);

        // The pad byte can carry the offset one past the end: in a 45-byte image, a chunk at 36
        // with 1 payload byte gives 44 + 1 + 1 = 46. Without this test, size - offset would wrap
        // to a huge number on the next pass and the header read would leave the image.
        if (offset > size)
        {
            error = "Canonical PCM WAV data chunk is missing.";
            return false;
        }
    }
}
} // namespace orbantis::audio_doctor
