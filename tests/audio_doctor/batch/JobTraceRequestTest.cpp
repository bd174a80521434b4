// The trace request and its preflight: the job shapes it refuses, the request rows, the
// first event, and a traced job through its plug-in slot.
#include "TraceTestSupport.h"

#include <functional>
#include <regex>

namespace orbantis::test
{
namespace
{
// Checks the trace request from the job text to the published file. The tests start from a job
// that is known to be accepted and change one thing at a time, so a refusal can be put down to
// that change. Some run the whole job, some stop after the preflight, and the row test calls the
// static row builder with no job at all. The preflight fills runner->trace and appends event 0; a
// full run then adds the remaining events in a fixed order, which the last test follows from the
// requested values to the rendered instance.
void setMember (const juce::var& object, const juce::String& key, const juce::var& value)
{
    // A juce::var that holds an object refers to it, so the change reaches the caller's job
    // although the parameter is const. The var must hold an object, as the pointer is used without
    // a check.
    object.getDynamicObject()->setProperty (key, value);
}

// Runs the whole job rather than the preflight alone, because the point is also what must not have
// happened: after an error no plug-in is loaded and no wet buffer exists.
TEST_F (TraceJobTest, PreflightRefusesEveryJobShapeTheTraceDoesNotCoverBeforeLoadingAPlugin)
{
    struct Case
    {
        const char* what;
        std::function<void (const juce::var& job)> change;
        // Null marks the case whose message ends in a path that is not fixed, so just its
        // beginning is compared.
        const char* error;
    };

    const char* const kWrongFields = "Enabled render-instance trace config has missing, extra, or invalid fields.";
    // Shared by two cases: a second plug-in and a chain are refused with the same message.
    const char* const kOneInstance = "Render-instance trace v2 supports only one non-chain pluginA instance.";

    // Each row breaks one condition and names the message it must produce. An extra, missing or
    // mistyped field gives the general message, while a well-formed contract with another value
    // has its own.
    const Case cases[] = {
        { "request true",
          [] (const juce::var& job) { setMember (job["diagnostics"], "renderInstanceParameterStateTrace", true); },
          "diagnostics.renderInstanceParameterStateTrace must be an object or false." },
        { "extra key", [] (const juce::var& job) { requestOf (job).setProperty ("note", "x"); }, kWrongFields },
        { "observation as a string",
          [] (const juce::var& job) { requestOf (job).setProperty ("preExportFloatObservation", "true"); }, kWrongFields },
        { "missing contract", [] (const juce::var& job) { requestOf (job).removeProperty ("contractId"); }, kWrongFields },
        { "contract off by one character",
          [] (const juce::var& job) {
              requestOf (job).setProperty ("contractId", "zephane.render_instance_parameter_state_trace.v3");
          },
          "Render-instance trace contractId mismatch." },
        { "empty path beside plugin_id_or_path",
          [] (const juce::var& job) {
              // The other key holds a usable bundle, which shows that the trace does not fall back
              // to it when path is empty.
              setMember (job["pluginA"], "path", "");
              setMember (job["pluginA"], "plugin_id_or_path", fixtureVst3Bundle().getFullPathName());
          },
          "Render-instance trace requires one pluginA path." },
        { "pluginB path",
          [] (const juce::var& job) { setMember (job, "pluginB", makeSpec ({})); }, kOneInstance },
        { "chain in pluginA",
          [] (const juce::var& job) { setMember (job, "pluginChainA", juce::Array<juce::var> { makeSpec ({}) }); },
          kOneInstance },
        { "fallback left on",
          [] (const juce::var& job) { setMember (job["previewSolo"], "fallbackToDisplaySlotsWhenEmpty", true); },
          "Render-instance trace requires previewSolo wetA only, exportPreviewMix=true, and fallback=false." },
        { "dryA soloed too",
          [] (const juce::var& job) {
              // wetA is still in the list. The refusal comes from the extra slot, since the solo
              // has to resolve to wetA and nothing else.
              setMember (job["previewSolo"], "enabledSlots", juce::Array<juce::var> { "wetA", "dryA" });
          },
          "Render-instance trace previewSolo must resolve only wetA." },
        { "two routed inputs for wetA",
          [] (const juce::var& job) {
              setMember (job, "renderRouting",
                         juce::JSON::parse (R"({"wetA": {"inputs": ["dryA", "dryB"]}})"));
          },
          "Render-instance trace requires one rendered wetA input route." },
        { "leftover trace file",
          [this] (const juce::var&) {
              // The folder was deleted at the start of the case, so it must be made again before a
              // file can be left in it.
              jobOutputFolder().createDirectory();
              jobOutputFolder().getChildFile ("render_instance_parameter_state_trace.json").replaceWithText ("{}");
          },
          "Render-instance trace output already exists." },
        { "leftover float file",
          [this] (const juce::var& job) {
              // The observation is asked for first, so that its files matter to the preflight. The
              // metadata file alone is left behind, without the binary, and that is enough for a
              // refusal.
              requestOf (job).setProperty ("preExportFloatObservation", true);
              jobOutputFolder().createDirectory();
              jobOutputFolder().getChildFile ("render_instance_preexport_float32le.json").replaceWithText ("{}");
          },
          "Render-instance pre-export float observation output already exists." },
        { "blank buildReceiptPath",
          [] (const juce::var& job) { requestOf (job).setProperty ("buildReceiptPath", "  "); },
          "Render-instance trace buildReceiptPath is required." },
        { "generated DRY A",
          [] (const juce::var& job) {
              // A generated signal has no source file that could be identified, so this case stops
              // where the preflight looks for one.
              setMember (job["sources"], "dryA", juce::JSON::parse (R"({"generateSignal": {"type": "sine"}})"));
          },
          nullptr },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        // Without this, the files that the leftover cases plant would make later cases fail with
        // the message about existing output instead of their own.
        jobOutputFolder().deleteRecursively();
        const auto jobText = makeTracedJob();
        c.change (jobText);
        // The changed job is turned back into text so that it goes through the runner's own
        // parsing, as a real job would.
        auto& job = runJob (juce::JSON::toString (jobText));

        EXPECT_EQ (status(), "error");

        if (c.error != nullptr)
            EXPECT_EQ (error(), c.error);
        else
            EXPECT_TRUE (error().startsWith ("Render-instance trace preflight failed: File does not exist: ")) << error();

        EXPECT_FALSE (job.pluginA.pluginLoaded);
        EXPECT_EQ (job.wetA, nullptr);
    }
}

// Being off wins over being malformed: an unknown key that is refused in an enabled request is
// ignored here, and the job goes on without a trace or an event.
TEST_F (TraceJobTest, ARequestThatIsOffIsNotExamined)
{
    const std::pair<const char*, juce::var> cases[] = {
        { "false", false },
        { "null", juce::var() },
        { "enabled false with an unknown key", juce::JSON::parse (R"({"enabled": false, "unknown": 1})") },
    };

    for (const auto& [what, request] : cases)
    {
        SCOPED_TRACE (what);
        const auto job = makeTracedJob();
        setMember (job["diagnostics"], "renderInstanceParameterStateTrace", request);

        EXPECT_TRUE (runPreflight (job)) << phaseError();
        EXPECT_FALSE (runner->trace.enabled);
        EXPECT_TRUE (runner->trace.events.isEmpty());
    }
}

// Follows an accepted request through the preflight and checks what it leaves in runner->trace, on
// which the later events build.
TEST_F (TraceJobTest, AnAcceptedRequestRecordsTheRunAndTheJobRequestedEvent)
{
    const auto job = makeTracedJob();
    ASSERT_TRUE (runPreflight (job)) << phaseError();

    const auto& trace = runner->trace;
    EXPECT_TRUE (trace.enabled);
    EXPECT_FALSE (trace.preExportFloatObservation);
    EXPECT_EQ (trace.jobId, kSessionId);
    // The hash covers the job file as it lies on disk, so a change in spacing alone would give
    // another value.
    EXPECT_EQ (trace.jobRequestMd5, md5Of (temp.getChildFile ("job.json")));
    EXPECT_TRUE (std::regex_match (trace.traceRunId.toStdString(), std::regex ("trace_job:[0-9a-f]{12}")))
        << trace.traceRunId;
    // The run id ends in the first 12 hex digits of the job's MD5, which ties it to the exact
    // request.
    EXPECT_TRUE (trace.traceRunId.endsWith (trace.jobRequestMd5.substring (0, 12)));
    EXPECT_EQ (trace.tracePath, jobOutputFolder().getChildFile ("render_instance_parameter_state_trace.json").getFullPathName());
    EXPECT_EQ (trace.buildReceiptPath, receiptFile());
    // The two objects were parsed separately, and juce::var compares objects by identity, so they
    // are compared as JSON text.
    EXPECT_EQ (juce::JSON::toString (trace.buildProvenance), juce::JSON::toString (juce::JSON::parse (receiptFile())));

    const auto& source = trace.sourceAudio;
    EXPECT_EQ (source["path"].toString(), dryFile().getFullPathName());
    // The container MD5 covers the file's bytes. The decoded PCM has an MD5 of its own, of which
    // just the length of 32 digits is checked.
    EXPECT_EQ (source["containerMd5"].toString(), md5Of (dryFile()));
    EXPECT_EQ (source["decodedPcmMd5"].toString().length(), 32);
    EXPECT_EQ ((double) source["sampleRate"], kDrySampleRate);
    EXPECT_EQ ((int) source["channels"], 2);
    EXPECT_EQ ((int) source["frames"], kDryFrames);

    // Stops the test if the count is wrong, because the reference taken next needs an element at
    // index 0.
    ASSERT_EQ (trace.events.size(), 1);
    const auto& event = trace.events.getReference (0);
    EXPECT_EQ ((int) event["sequence"], 0);
    EXPECT_EQ (event["eventType"].toString(), "job_requested");
    EXPECT_EQ (event["traceRunId"].toString(), trace.traceRunId);
    EXPECT_EQ (event["instanceRole"].toString(), "request");
    EXPECT_EQ (event["instanceTraceId"].toString(), "request:job:0");
    EXPECT_EQ (event["hostPath"].toString(), "jobrunner.request");
    // The rate of this event is that of the dry source file, as no plug-in has been prepared yet.
    EXPECT_EQ ((double) event["sampleRate"], kDrySampleRate);
    EXPECT_TRUE ((bool) event["nonRealtime"]);
    EXPECT_EQ (event["parameterScope"].toString(), "FUNCTIONAL_0_15");
    // Nothing has been captured, rendered or replayed when the request is recorded, so state,
    // audio and replay are marked as not applicable rather than left out.
    EXPECT_EQ (event["state"]["captureStatus"].toString(), "NOT_APPLICABLE");
    EXPECT_EQ (event["audioIdentity"]["status"].toString(), "NOT_APPLICABLE");
    EXPECT_EQ (event["parameterReplay"]["status"].toString(), "NOT_APPLICABLE");

    // Without params the request has no rows.
    const auto withoutParams = makeTracedJob();
    withoutParams["pluginA"].getDynamicObject()->removeProperty ("params");
    // Clears the folder so that the second preflight starts without output from the first.
    jobOutputFolder().deleteRecursively();
    ASSERT_TRUE (runPreflight (withoutParams)) << phaseError();
    // With no rows, the scope changes as well. An empty list under the functional scope would
    // claim parameters that were not requested.
    EXPECT_EQ (runner->trace.events[0]["parameterScope"].toString(), "NOT_APPLICABLE");
    EXPECT_EQ (runner->trace.events[0]["parameters"].size(), 0);
}

// A row may name its parameter by index, by id, by name or by several of these. The builder must
// settle on one index from 0 to 15, and the sixteen rows together must cover that range without a
// repeat.
TEST_F (TraceJobTest, RequestRowsResolveToTheSixteenFunctionalParametersOrAreRefused)
{
    struct Case
    {
        const char* what;
        std::function<void (juce::Array<juce::var>& rows)> change;
        const char* error; // null: accepted
    };

    // Rows are made in reverse index order: row 12 is index 3, row 10 is index 5.
    const auto set = [] (juce::Array<juce::var>& rows, int row, const char* key, const juce::var& value)
    { rows.getReference (row).getDynamicObject()->setProperty (key, value); };
    const auto remove = [] (juce::Array<juce::var>& rows, int row, const char* key)
    { rows.getReference (row).getDynamicObject()->removeProperty (key); };

    // An index may have leading zeros, so "03" is 3, but "3.0" and -1 are not unsigned integers.
    // With an index present, a foreign id or name is a mapping conflict; without one, an id and a
    // name that point to 3 and 5 are ambiguous. In the duplicate case row 0, index 15, becomes a
    // second index 3, so the count is still 16 and the duplicate has to be found by itself. The
    // missing value message gives the place in the array, 10, not the parameter index, 5.
    const Case cases[] = {
        { "15 rows", [] (auto& rows) { rows.remove (0); },
          "Trace mode requires either no explicit pluginA parameters or exactly 16 functional parameters." },
        { "17 rows", [] (auto& rows) { rows.add (makeRow (3)); },
          "Trace mode requires either no explicit pluginA parameters or exactly 16 functional parameters." },
        { "index 03", [&] (auto& rows) { set (rows, 12, "index", "03"); }, nullptr },
        { "values 0 and 1", [&] (auto& rows) { set (rows, 12, "value", 0); set (rows, 10, "value", 1); }, nullptr },
        { "index 3.0", [&] (auto& rows) { set (rows, 12, "index", "3.0"); },
          "Trace request parameter index is not an unsigned integer: 3.0" },
        { "index -1", [&] (auto& rows) { set (rows, 12, "index", -1); },
          "Trace request parameter index is not an unsigned integer: -1" },
        { "id only", [&] (auto& rows) { remove (rows, 12, "index"); remove (rows, 12, "name"); }, nullptr },
        { "name only", [&] (auto& rows) { remove (rows, 12, "index"); remove (rows, 12, "id"); }, nullptr },
        { "id of 3, name of 5",
          [&] (auto& rows) { remove (rows, 12, "index"); set (rows, 12, "name", JobRunner::traceCapabilityNames()[5]); },
          "Trace request parameter identity is ambiguous." },
        { "foreign name at 3", [&] (auto& rows) { set (rows, 12, "name", "Drive"); },
          "Trace request parameter capability mapping conflict at index 3." },
        { "foreign id at 3", [&] (auto& rows) { set (rows, 12, "id", "param_3"); },
          "Trace request parameter capability mapping conflict at index 3." },
        { "unknown identity", [&] (auto& rows) { remove (rows, 12, "index"); set (rows, 12, "id", "x"); remove (rows, 12, "name"); },
          "Trace request parameter is outside functional indices 0-15." },
        { "index 16", [&] (auto& rows) { set (rows, 12, "index", 16); remove (rows, 12, "id"); remove (rows, 12, "name"); },
          "Trace request parameter is outside functional indices 0-15." },
        // 2^32 + 3: in 32 bits it would wrap to 3.
        { "index 4294967299", [&] (auto& rows) { set (rows, 12, "index", "4294967299"); },
          "Trace request parameter is outside functional indices 0-15." },
        { "duplicate index (an incomplete set)",
          [] (auto& rows) { rows.set (0, makeRow (3)); },
          "Trace request contains duplicate functional index 3." },
        { "missing value", [&] (auto& rows) { remove (rows, 10, "value"); },
          "Trace request parameter is missing value at array order 10." },
        { "null value", [&] (auto& rows) { set (rows, 10, "value", juce::var()); },
          "Trace request parameter is missing value at array order 10." },
        { "value 1.0000001", [&] (auto& rows) { set (rows, 10, "value", 1.0000001); },
          "Trace request parameter value is non-finite or outside 0-1." },
        { "row not an object", [] (auto& rows) { rows.set (4, 3); }, "Trace request parameter row is not an object." },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        // The cases edit the row objects in place, so a new set is made for each.
        auto requested = makeRows();
        c.change (requested);

        // Old content in both outputs shows that an accepted call replaces the rows and clears the
        // text.
        juce::Array<juce::var> rows { juce::var ("stale") };
        juce::String failure ("stale");
        const auto accepted = JobRunner::makeTraceRequestParameters (makeSpec (requested), rows, failure);

        if (c.error == nullptr)
        {
            ASSERT_TRUE (accepted) << failure;
            EXPECT_TRUE (failure.isEmpty());
            ASSERT_EQ (rows.size(), 16);
            // The accepted cases that edit row 12 change how it names its parameter or what its
            // value is. It must come out with the same index, id and name each time, including the
            // parts that the request left out.
            const auto& row = rows.getReference (12);
            EXPECT_EQ ((int) row["arrayOrder"], 12);
            EXPECT_EQ ((int) row["index"], 3);
            EXPECT_EQ (row["id"].toString(), "param_03");
            EXPECT_EQ (row["name"].toString(), JobRunner::traceCapabilityNames()[3]);
            EXPECT_TRUE ((bool) row["readSucceeded"]);
        }
        else
        {
            EXPECT_FALSE (accepted);
            EXPECT_EQ (failure, c.error);
        }
    }

    // A row's value in full and in "%a" notation.
    juce::Array<juce::var> rows;
    juce::String failure;
    ASSERT_TRUE (JobRunner::makeTraceRequestParameters (makeSpec (makeRows()), rows, failure));
    // Row 7 is index 8 in the reversed order. Its value 0.5 is 1 x 2^-1, which "%a" writes as
    // 0x1p-1, a form that loses no bits of the double.
    EXPECT_EQ ((double) rows[7]["normalizedValue"], 0.5);
    EXPECT_EQ (rows[7]["normalizedValueHex"].toString(), "0x1p-1");

    // An empty list, a spec without params and a value that is no spec at all are accepted as
    // having no explicit parameters. The rows still hold the 16 from the call above, so the first
    // pass also proves that they are cleared.
    for (const auto& empty : { makeSpec ({}), juce::JSON::parse (R"({"path": "x"})"), juce::var ("not a spec") })
    {
        EXPECT_TRUE (JobRunner::makeTraceRequestParameters (empty, rows, failure));
        EXPECT_TRUE (rows.isEmpty());
    }
}

// Runs one accepted job to its end and reads the events as a chain: requested, captured, applied,
// replayed, prepared, rendered.
TEST_F (TraceJobTest, ATracedJobFollowsTheInstanceFromRequestToTheRenderedBlocks)
{
    auto& job = runJob (juce::JSON::toString (makeTracedJob()));
    ASSERT_TRUE (reachedOutputs()) << error();

    // The outputs phase adds the last two events, of the exported mix.
    const auto& events = job.trace.events;
    // Must hold before the events are indexed by number below.
    ASSERT_EQ (events.size(), JobRunner::kTraceEventCount);

    for (int sequence = 0; sequence < events.size(); ++sequence)
    {
        EXPECT_EQ ((int) events[sequence]["sequence"], sequence);
        EXPECT_EQ (events[sequence]["eventType"].toString(), JobRunner::traceEventOrder()[(size_t) sequence]);
        // Events 0 to 6 concern the plug-in instances and carry the functional parameters. Events
        // 7 and 8 describe the exported audio, which has none.
        EXPECT_EQ (events[sequence]["parameterScope"].toString(), sequence < 7 ? "FUNCTIONAL_0_15" : "NOT_APPLICABLE");
    }

    // This counter belongs to the whole job and is read after the render. The count inside events
    // 3 to 6 is 0 because they are recorded before the first block.
    EXPECT_GT (job.trace.renderProcessBlockCount, 0);

    // The editable instance: not applicable before its state capture, captured but not applied after.
    EXPECT_EQ (events[1]["instanceTraceId"].toString(), "editable:pluginA:0");
    EXPECT_EQ (events[1]["state"]["captureStatus"].toString(), "NOT_APPLICABLE");
    EXPECT_EQ (events[2]["state"]["captureStatus"].toString(), "CAPTURED");
    EXPECT_FALSE ((bool) events[2]["state"]["applyAttempted"]);
    // Void rather than false: where no apply was attempted there is no result, and false would
    // read as a failed attempt.
    EXPECT_TRUE (events[2]["state"]["applySucceeded"].isVoid());

    // The render instance: the captured state applied, the same state at every stage.
    for (int sequence = 3; sequence <= 6; ++sequence)
    {
        const auto& event = events[sequence];
        EXPECT_EQ (event["instanceRole"].toString(), "render");
        EXPECT_EQ (event["instanceTraceId"].toString(), "render:pluginA:0");
        EXPECT_EQ (event["hostPath"].toString(), "pluginhost.renderOffline");
        EXPECT_EQ ((int) event["processBlockCount"], 0);
        // Of the four render events, the third one, 5, is the one that carries the parameter
        // replay.
        EXPECT_EQ (event["parameterReplay"]["status"].toString(), sequence == 5 ? "SUCCEEDED" : "NOT_APPLICABLE");
    }

    EXPECT_FALSE ((bool) events[3]["state"]["applyAttempted"]);
    EXPECT_TRUE ((bool) events[4]["state"]["applySucceeded"]);
    // The equal MD5 shows that the state applied to the render instance is the complete state
    // captured from the editable one.
    EXPECT_EQ (events[4]["state"]["completeStateMd5"], events[2]["state"]["completeStateMd5"]);

    // What was asked for is what was replayed, and what the prepared instance holds.
    const auto& requested = *events[0]["parameters"].getArray();
    const auto& replayed = *events[5]["parameterReplay"]["records"].getArray();
    // The loop reads 16 records by position, so a shorter list has to stop the test here.
    ASSERT_EQ (replayed.size(), 16);

    // Request row i is compared with replay record i, so the replay must also keep the order of
    // the request, not just its values.
    for (int i = 0; i < 16; ++i)
    {
        SCOPED_TRACE (i);
        EXPECT_EQ ((int) replayed[i]["resolvedIndex"], (int) requested[i]["index"]);
        EXPECT_EQ (replayed[i]["resolvedId"].toString(), requested[i]["id"].toString());
        EXPECT_EQ (replayed[i]["resolvedName"].toString(), requested[i]["name"].toString());
        EXPECT_EQ ((double) replayed[i]["normalizedValue"], (double) requested[i]["normalizedValue"]);
        EXPECT_EQ (replayed[i]["normalizedValueHex"].toString(), requested[i]["normalizedValueHex"].toString());
        EXPECT_TRUE ((bool) replayed[i]["replaySucceeded"]);
    }

    // These rows are matched by their own index, so their order does not matter here. The value
    // must equal the requested one exactly, with no tolerance.
    for (const auto& row : *events[6]["parameters"].getArray())
        EXPECT_EQ ((double) row["normalizedValue"], requestedValue ((int) row["index"])) << row["name"].toString();

    // The output writer's last two events completed the trace, which it published.
    const auto published = juce::JSON::parse (jobOutputFolder().getChildFile ("render_instance_parameter_state_trace.json"));
    EXPECT_EQ (published["events"].size(), 9);
    // Read from the published file, so it shows that the identity of the request reaches the disk
    // and not just the runner's memory.
    EXPECT_EQ (published["jobRequestMd5"].toString(), job.trace.jobRequestMd5);
}
} // namespace
} // namespace orbantis::test
