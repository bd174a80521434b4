// The trace's fixed event order, its host parameter rows, state and replay records, and the
// canonical PCM identity of a buffer.
#include "JobTestSupport.h"
#include "audio_doctor/engine/AudioFileIO.h"
#include "audio_doctor/engine/TestSignals.h"

#include <juce_cryptography/juce_cryptography.h>

namespace orbantis::test
{
namespace
{
using audio_doctor::PluginParameterInfo;
using audio_doctor::PluginParameterReplayRecord;
using audio_doctor::RenderInstanceTraceSnapshot;
using Identity = JobRunner::TraceAudioIdentity;

// Appends an event with fixed role, id and path and with state and audio marked as not applicable,
// so a test names just what it varies: type, rate, block size and rows.
bool appendEvent (JobRunner& runner, const juce::String& type, juce::String& failure, double sampleRate = 48000.0,
                  int blockSize = 512, const juce::Array<juce::var>& rows = {})
{
    // The literals true and 0 become nonRealtime and processBlockCount in the event. The audio
    // record gets the same rate as the event, so the two cannot disagree.
    return runner.appendTraceEvent (type, "role", "id", "path", sampleRate, blockSize, true, 0, rows,
                                    JobRunner::makeTraceStateNotApplicable(),
                                    JobRunner::makeTraceAudioNotApplicable (sampleRate), failure);
}

// The host listing of the traced plug-in: its sixteen functional parameters, each at value index / 32.
std::vector<PluginParameterInfo> functionalListing()
{
    std::vector<PluginParameterInfo> listing;

    for (int index = 0; index < JobRunner::kTraceFunctionalParameterCount; ++index)
    {
        PluginParameterInfo parameter;
        parameter.index = index;
        // Id and name come from the runner's own tables, the ones the host mapping is checked
        // against, so an unchanged listing passes.
        parameter.id = JobRunner::traceCapabilityIds()[index];
        parameter.name = JobRunner::traceCapabilityNames()[index];
        // Multiples of 1/32 are exact in a float, so their decimal and hexadecimal texts are exact
        // too.
        parameter.normalizedValue = (float) index / 32.0f;
        listing.push_back (parameter);
    }

    return listing;
}

// The sequence number of an event is the number of events already stored, and the type has to be
// the one at that place in traceEventOrder. A refused event is not stored, so the same place stays
// open for the right one.
TEST (JobTraceEvents, EventsFollowTheFixedOrderOnlyWhileTheTraceIsOn)
{
    JobRunner runner;
    juce::String failure;

    // While the trace is off, a call succeeds and stores nothing. Neither check applies: the rate
    // of 0 is refused further down when the trace is on, and since no event is stored, the second
    // type would already be out of order.
    for (const auto* type : JobRunner::traceEventOrder())
        EXPECT_TRUE (appendEvent (runner, type, failure, 0.0));

    EXPECT_TRUE (runner.trace.events.isEmpty());

    runner.trace.enabled = true;
    ASSERT_TRUE (appendEvent (runner, "job_requested", failure)) << failure;
    // job_requested took place 0, so place 1 is next, and this type belongs to a later one.
    EXPECT_FALSE (appendEvent (runner, "editable_post_state_capture", failure));
    EXPECT_EQ (failure, "Render-instance trace event order mismatch at sequence 1.");

    // Starts at 1 because job_requested is already stored.
    for (size_t sequence = 1; sequence < JobRunner::traceEventOrder().size(); ++sequence)
        ASSERT_TRUE (appendEvent (runner, JobRunner::traceEventOrder()[sequence], failure)) << failure;

    // All nine places are taken, so even the name of a real stage is refused, with the number one
    // past the end.
    EXPECT_FALSE (appendEvent (runner, "published_wet_post_export", failure));
    EXPECT_EQ (failure, "Render-instance trace event order mismatch at sequence 9.");
    EXPECT_EQ (runner.trace.events.size(), 9);

    // Emptying the list makes job_requested the expected type again, so the refusals below come
    // from the context and not from the order.
    runner.trace.events.clear();

    // A rate of zero, a block size of zero and a rate that is not a number. NaN needs its own case
    // because any ordering comparison with it is false, so a plain test for "zero or less" would
    // let it through.
    for (const auto& [rate, block] : { std::pair { 0.0, 512 }, std::pair { 48000.0, 0 }, std::pair { std::nan (""), 512 } })
    {
        EXPECT_FALSE (appendEvent (runner, "job_requested", failure, rate, block));
        EXPECT_EQ (failure, "Render-instance trace context is invalid at job_requested.");
    }

    EXPECT_TRUE (runner.trace.events.isEmpty());
}

// The scope follows from the number of rows: exactly sixteen gives FUNCTIONAL_0_15, while one
// fewer or one more gives NOT_APPLICABLE. The rows are stored in each case.
TEST (JobTraceEvents, AnEventCarriesItsContextRecordsAndScope)
{
    juce::Array<juce::var> sixteen;
    juce::String failure;
    ASSERT_TRUE (JobRunner::makeTraceHostParameters (functionalListing(), sixteen, failure)) << failure;

    // Array copies are independent, so removing or adding a row here leaves sixteen as it was.
    auto fifteen = sixteen;
    fifteen.removeLast();
    auto seventeen = sixteen;
    seventeen.add (sixteen[0]);

    const std::pair<const juce::Array<juce::var>*, const char*> cases[] = {
        { &fifteen, "NOT_APPLICABLE" }, { &sixteen, "FUNCTIONAL_0_15" }, { &seventeen, "NOT_APPLICABLE" },
    };

    for (const auto& [rows, scope] : cases)
    {
        // A new runner for each case, since job_requested is accepted only as the first event.
        JobRunner runner;
        runner.trace.enabled = true;
        runner.trace.traceRunId = "run";
        runner.trace.jobId = "job";
        ASSERT_TRUE (appendEvent (runner, "job_requested", failure, 44100.0, 256, *rows)) << failure;

        const auto& event = runner.trace.events.getReference (0);
        EXPECT_EQ (event["parameterScope"].toString(), scope);
        EXPECT_EQ (event["parameters"].size(), rows->size());
        // The whole event is compared as one line of JSON, which fixes the order of the members
        // and the difference between null, false and an empty string. The parameters are inserted
        // from the event itself: their content has its own test, and here their number was checked
        // just above.
        EXPECT_EQ (juce::JSON::toString (event, true),
                   R"({"sequence": 0, "eventType": "job_requested", "traceRunId": "run", "jobId": "job", )"
                   R"("instanceRole": "role", "instanceTraceId": "id", "hostPath": "path", "sampleRate": 44100.0, )"
                   R"("blockSize": 256, "nonRealtime": true, "processBlockCount": 0, "parameterScope": ")"
                       + juce::String (scope) + R"(", "parameters": )" + juce::JSON::toString (event["parameters"], true)
                       + R"(, "state": {"captureStatus": "NOT_APPLICABLE", "completeStateBytes": null, )"
                         R"("completeStateMd5": null, "applyAttempted": false, "applySucceeded": null, "error": ""}, )"
                         R"("audioIdentity": {"status": "NOT_APPLICABLE", "sampleRate": 44100.0, "channels": 0, )"
                         R"("frames": 0, "canonicalFormat": "NONE", "canonicalPcmMd5": null}, )"
                         R"("parameterReplay": {"status": "NOT_APPLICABLE", "requested": false, "replayCount": 0, )"
                         R"("succeeded": null, "records": []}})");
    }
}

// The rows are built from the host's listing only if indices 0 to 15 are all there, each once,
// each with a finite value and with the id and name the runner expects at that index.
TEST (JobTraceEvents, HostRowsAreTheSixteenFunctionalParametersOfTheTracedPlugin)
{
    juce::Array<juce::var> expected, rows;
    juce::String failure;
    ASSERT_TRUE (JobRunner::makeTraceHostParameters (functionalListing(), expected, failure)) << failure;
    ASSERT_EQ (expected.size(), 16);
    // Row 1 has the value 1/32, which is 0.03125 in decimal and 2 to the power of -5, hence
    // 0x1p-5.
    EXPECT_EQ (juce::JSON::toString (expected[1], true),
               R"({"arrayOrder": 1, "index": 1, "id": "param_01", "name": ")" + JobRunner::traceCapabilityNames()[1]
                   + R"(", "normalizedValue": 0.03125, "normalizedValueHex": "0x1p-5", "readSucceeded": true})");

    // The framework's bypass parameter after the sixteen is not one of them.
    auto withBypass = functionalListing();
    // Index 16 lies just past the functional range, so it is left out without an error and the
    // rows equal those of the plain listing.
    withBypass.push_back ({ 16, "param_16", "Bypass" });
    ASSERT_TRUE (JobRunner::makeTraceHostParameters (withBypass, rows, failure)) << failure;
    EXPECT_EQ (juce::JSON::toString (rows), juce::JSON::toString (expected));

    struct Case
    {
        const char* what;
        std::function<void (std::vector<PluginParameterInfo>&)> change;
        const char* error;
    };

    // Each change breaks one rule. Id and name are checked separately, so either one alone causes
    // the mapping conflict. Removing the last entry takes away index 15, and appending a copy of
    // entry 4 makes that index occur twice.
    const Case cases[] = {
        { "a foreign name at 3", [] (auto& listing) { listing[3].name = "Drive"; },
          "Trace host capability mapping conflict at index 3." },
        { "another id at 3", [] (auto& listing) { listing[3].id = "drive"; },
          "Trace host capability mapping conflict at index 3." },
        { "no parameter 15", [] (auto& listing) { listing.pop_back(); }, "Trace host functional indices 0-15 are incomplete." },
        { "parameter 4 twice", [] (auto& listing) { listing.push_back (listing[4]); },
          "Trace host parameter is duplicate or non-finite at index 4." },
        { "a value that is not a number", [] (auto& listing) { listing[5].normalizedValue = std::nanf (""); },
          "Trace host parameter is duplicate or non-finite at index 5." },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        // Each change starts from a complete listing; otherwise the faults would add up and an
        // earlier one would be reported.
        auto listing = functionalListing();
        c.change (listing);
        EXPECT_FALSE (JobRunner::makeTraceHostParameters (listing, rows, failure));
        EXPECT_EQ (failure, c.error);
    }
}

TEST (JobTraceEvents, StateAndReplayRecords)
{
    juce::var record;
    juce::String failure;

    // The two flags are whether applying the state was attempted and whether it succeeded. Success
    // is passed as true here, but the record shows null because nothing was attempted.
    ASSERT_TRUE (JobRunner::makeTraceCapturedState (juce::MemoryBlock ("abc", 3), false, true, record, failure));
    EXPECT_EQ (juce::JSON::toString (record, true),
               R"({"captureStatus": "CAPTURED", "completeStateBytes": 3, "completeStateMd5": )"
               R"("900150983cd24fb0d6963f7d28e17f72", "applyAttempted": false, "applySucceeded": null, "error": ""})");
    // With an attempt made, the success flag is carried into the record.
    ASSERT_TRUE (JobRunner::makeTraceCapturedState (juce::MemoryBlock ("abc", 3), true, true, record, failure));
    EXPECT_TRUE ((bool) record["applySucceeded"]);
    // A captured state needs at least one byte: an empty block gets no digest, and the record
    // fails with the message of the hashing step.
    EXPECT_FALSE (JobRunner::makeTraceCapturedState ({}, true, true, record, failure));
    EXPECT_EQ (failure, "Cannot hash an empty data block.");

    // A default snapshot has no request and no records. That is a valid outcome with a status of
    // its own, not a failure.
    RenderInstanceTraceSnapshot snapshot;
    ASSERT_TRUE (JobRunner::makeTraceParameterReplay (snapshot, record, failure)) << failure;
    EXPECT_EQ (juce::JSON::toString (record, true), R"({"status": "NOT_REQUESTED_COUNT_0", "requested": false, )"
                                                    R"("replayCount": 0, "succeeded": null, "records": []})");

    PluginParameterReplayRecord replayed;
    replayed.arrayOrder = 0;
    // Only the name is marked as given, so the record shows null for the id and index selectors,
    // while the resolved fields hold what the name led to.
    replayed.hasName = true;
    replayed.name = "Gain";
    replayed.normalizedValue = 0.25;
    replayed.resolvedIndex = 0;
    replayed.resolvedId = "param_00";
    replayed.resolvedName = "Gain";
    replayed.replaySucceeded = true;
    // Request, success and at least one record have to go together; the cases below take them
    // apart one at a time.
    snapshot.parameterReplayRequested = snapshot.parameterReplaySucceeded = true;
    snapshot.parameterReplayRecords = { replayed };

    ASSERT_TRUE (JobRunner::makeTraceParameterReplay (snapshot, record, failure)) << failure;
    // The value 0.25 is 2 to the power of -2, hence 0x1p-2.
    EXPECT_EQ (juce::JSON::toString (record, true),
               R"({"status": "SUCCEEDED", "requested": true, "replayCount": 1, "succeeded": true, "records": [)"
               R"({"arrayOrder": 0, "requestedSelectors": {"id": null, "name": "Gain", "index": null}, )"
               R"("normalizedValue": 0.25, "normalizedValueHex": "0x1p-2", "resolvedIndex": 0, "resolvedId": "param_00", )"
               R"("resolvedName": "Gain", "replaySucceeded": true}]})");

    struct Case
    {
        const char* what;
        std::function<void (RenderInstanceTraceSnapshot&)> change;
        const char* error;
    };

    // Each change starts from the valid snapshot with one record. A record's arrayOrder has to
    // equal its position in the list, so the value 1 on the record at position 0 is refused.
    const Case cases[] = {
        { "records without a request", [] (auto& s) { s.parameterReplayRequested = false; },
          "Render-instance trace no-parameter replay state is inconsistent." },
        { "requested, not succeeded", [] (auto& s) { s.parameterReplaySucceeded = false; },
          "Render-instance trace parameter replay did not succeed." },
        { "requested, no records", [] (auto& s) { s.parameterReplayRecords.clear(); },
          "Render-instance trace parameter replay did not succeed." },
        { "a record out of place", [] (auto& s) { s.parameterReplayRecords[0].arrayOrder = 1; },
          "Render-instance trace parameter replay record is incomplete." },
        { "a record without a resolved name", [] (auto& s) { s.parameterReplayRecords[0].resolvedName.clear(); },
          "Render-instance trace parameter replay record is incomplete." },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        // The change is made to a copy, so the valid snapshot stays intact for the next case.
        auto changed = snapshot;
        c.change (changed);
        EXPECT_FALSE (JobRunner::makeTraceParameterReplay (changed, record, failure));
        EXPECT_EQ (failure, c.error);
    }
}

// The stage of the snapshot is used as the event type, so snapshots obey the same fixed order as
// events appended directly. One snapshot object is passed along the stages and altered between
// calls, as each event keeps what it was given.
TEST (JobTraceEvents, ASnapshotOfTheRenderInstanceBecomesItsEvent)
{
    JobRunner runner;
    runner.trace.enabled = true;
    juce::String failure;

    // The three events before the first render stage do not come from a snapshot, so they are
    // appended directly to reach sequence 3.
    for (size_t sequence = 0; sequence < 3; ++sequence)
        ASSERT_TRUE (appendEvent (runner, JobRunner::traceEventOrder()[sequence], failure)) << failure;

    RenderInstanceTraceSnapshot snapshot;
    snapshot.stage = "render_post_create_pre_state";
    snapshot.instanceTraceId = "render:pluginA:0";
    snapshot.hostPath = "pluginhost.renderOffline";
    snapshot.sampleRate = 48000.0;
    snapshot.blockSize = 512;
    snapshot.nonRealtime = true;
    snapshot.parameters = functionalListing();
    // Five bytes, which the event shows as completeStateBytes 5.
    snapshot.completeState = juce::MemoryBlock ("state", 5);

    ASSERT_TRUE (runner.appendRenderInstanceTraceEvent (snapshot, failure)) << failure;
    snapshot.stage = "render_post_state_pre_prepare";
    // Set after the first stage was recorded, so event 3 must still say that nothing was applied
    // while event 4 reports success.
    snapshot.applyAttempted = snapshot.applySucceeded = true;
    ASSERT_TRUE (runner.appendRenderInstanceTraceEvent (snapshot, failure)) << failure;
    snapshot.stage = "render_post_parameter_replay_pre_prepare";
    ASSERT_TRUE (runner.appendRenderInstanceTraceEvent (snapshot, failure)) << failure;

    // A reference to the runner's list, so the size checked at the end also covers the refused
    // calls.
    const auto& events = runner.trace.events;
    ASSERT_EQ (events.size(), 6);
    // No role is set on the snapshot here; the conversion supplies it.
    EXPECT_EQ (events[3]["instanceRole"].toString(), "render");
    EXPECT_EQ (events[3]["instanceTraceId"].toString(), "render:pluginA:0");
    EXPECT_EQ (events[3]["parameterScope"].toString(), "FUNCTIONAL_0_15");
    EXPECT_EQ (events[3]["state"]["completeStateBytes"].toString(), "5");
    EXPECT_FALSE ((bool) events[3]["state"]["applyAttempted"]);
    EXPECT_TRUE ((bool) events[4]["state"]["applySucceeded"]);
    // The replay record belongs to the replay stage: event 3 has it as not applicable, while event
    // 5 reports that no replay was requested.
    EXPECT_EQ (events[3]["parameterReplay"]["status"].toString(), "NOT_APPLICABLE");
    EXPECT_EQ (events[5]["parameterReplay"]["status"].toString(), "NOT_REQUESTED_COUNT_0");
    EXPECT_EQ (events[5]["audioIdentity"]["status"].toString(), "NOT_APPLICABLE");

    // A snapshot at any other stage than the next is refused, and so is a listing of another plug-in.
    EXPECT_FALSE (runner.appendRenderInstanceTraceEvent (snapshot, failure));
    EXPECT_EQ (failure, "Render-instance trace event order mismatch at sequence 6.");
    // Now the stage is the right one for sequence 6, so the refusal must come from the changed
    // parameter name.
    snapshot.stage = "render_post_prepare_pre_first_process";
    snapshot.parameters[2].name = "Drive";
    EXPECT_FALSE (runner.appendRenderInstanceTraceEvent (snapshot, failure));
    EXPECT_EQ (failure, "Trace host capability mapping conflict at index 2.");
    EXPECT_EQ (events.size(), 6);
}

// The identity of a buffer is its rate, channels and frames together with the MD5 of its samples
// as interleaved 24-bit PCM. Digesting these bytes and not the floats makes it comparable with a
// written file.
TEST (JobTraceEvents, CanonicalPcmIsTheDataChunkOfTheProgramsWavImage)
{
    Identity identity;
    juce::String failure;

    juce::AudioBuffer<float> one (1, 1);
    one.clear();
    ASSERT_TRUE (JobRunner::canonicalisePcm24 (one, 48000.0, identity, failure)) << failure;
    // One channel with one frame at 24 bits takes three bytes, and silence makes all of them zero.
    const std::uint8_t silence[3] {};
    EXPECT_TRUE (identity.valid);
    EXPECT_EQ (identity.sampleRate, 48000.0);
    EXPECT_EQ (identity.channels, 1);
    EXPECT_EQ (identity.frames, 1);
    EXPECT_EQ (identity.canonicalPcmMd5, juce::MD5 (silence, sizeof (silence)).toHexString());

    const auto captured = JobRunner::makeTraceCapturedAudio (identity);
    EXPECT_EQ (juce::JSON::toString (captured, true),
               R"({"status": "CAPTURED", "sampleRate": 48000.0, "channels": 1, "frames": 1, )"
               R"("canonicalFormat": "INTERLEAVED_SIGNED_PCM_LE_AT_EXPORT_BIT_DEPTH", "canonicalPcmMd5": ")"
                   + identity.canonicalPcmMd5 + "\"}");

    // Four refusals: no frames, no channels, a rate of zero and a rate that is not a number. All
    // give the same message.
    for (const auto& [buffer, rate] : { std::pair { juce::AudioBuffer<float> (1, 0), 48000.0 },
                                        std::pair { juce::AudioBuffer<float> (0, 4), 48000.0 },
                                        std::pair { one, 0.0 }, std::pair { one, std::nan ("") } })
    {
        // A new identity for each case, so that valid can be seen to stay false after a refusal.
        Identity untouched;
        EXPECT_FALSE (JobRunner::canonicalisePcm24 (buffer, rate, untouched, failure));
        EXPECT_EQ (failure, "Canonical PCM input is empty or has an invalid sample rate.");
        EXPECT_FALSE (untouched.valid);
    }
}

// Compares the identity taken before writing with the one taken after decoding, which have to
// agree whichever sample format the writer picked.
TEST (JobTraceEvents, AWrittenAndDecodedBufferHasTheSameCanonicalIdentity)
{
    struct Case
    {
        float amplitude;
        unsigned int bitsPerSample; // of the written file
    };

    // Noise in three channels with samples at full scale and below one 24-bit step: within full
    // scale the file is 24-bit, beyond it the file keeps the floats; either way the decoded
    // audio has the identity the buffer had.
    for (const auto& c : { Case { 0.9f, 24u }, Case { 1.5f, 32u } })
    {
        SCOPED_TRACE (c.amplitude);
        auto buffer = makeNoise (3, 4800, c.amplitude, 11, true);
        // Overwrites the first frame with the edge values: both ends of full scale, and 1.0e-9,
        // far below the 24-bit step of about 1.2e-7.
        buffer.setSample (0, 0, 1.0f);
        buffer.setSample (1, 0, -1.0f);
        buffer.setSample (2, 0, 1.0e-9f);

        TemporaryFolder temp;
        const auto file = temp.getChildFile ("mix.wav");
        juce::String failure;
        ASSERT_TRUE (audio_doctor::writeAudioFile (file, buffer, 44100.0, failure)) << failure;

        juce::AudioFormatManager formats;
        // Without registered formats the manager recognises no file and createReaderFor returns
        // null.
        formats.registerBasicFormats();
        std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (file));
        ASSERT_NE (reader, nullptr);
        // Confirms which format the writer chose, so that both branches are really exercised.
        EXPECT_EQ (reader->bitsPerSample, c.bitsPerSample);
        juce::AudioBuffer<float> decoded ((int) reader->numChannels, (int) reader->lengthInSamples);
        ASSERT_TRUE (reader->read (&decoded, 0, decoded.getNumSamples(), 0, true, true));

        Identity written, read;
        ASSERT_TRUE (JobRunner::canonicalisePcm24 (buffer, 44100.0, written, failure)) << failure;
        // Uses the rate read from the file, so a rate changed by the round trip would show up in
        // the comparison below.
        ASSERT_TRUE (JobRunner::canonicalisePcm24 (decoded, reader->sampleRate, read, failure)) << failure;
        EXPECT_EQ (read.sampleRate, written.sampleRate);
        EXPECT_EQ (read.channels, 3);
        EXPECT_EQ (read.frames, 4800);
        EXPECT_EQ (read.canonicalPcmMd5, written.canonicalPcmMd5);

        // A 24-bit file's data bytes, its last 3 × channels × frames bytes, are the digested image.
        if (c.bitsPerSample == 24u)
        {
            juce::MemoryBlock bytes;
            ASSERT_TRUE (file.loadFileAsData (bytes));
            // Three bytes per sample, three channels and 4800 frames make 43200 bytes. The float
            // file has four bytes per sample, so its data cannot be compared this way.
            const auto dataBytes = (size_t) 3 * 3 * 4800;
            // Counting back from the end of the file avoids any assumption about the length of the
            // header. It relies on the data chunk being the last one; 43200 is even, so no padding
            // byte follows the samples.
            const auto* data = static_cast<const char*> (bytes.getData()) + bytes.getSize() - dataBytes;
            EXPECT_EQ (written.canonicalPcmMd5, juce::MD5 (data, dataBytes).toHexString());
        }
    }
}
} // namespace
} // namespace orbantis::test
