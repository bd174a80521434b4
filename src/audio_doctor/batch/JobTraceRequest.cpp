// The render-instance trace request of a job: reading it, refusing every job shape the trace
// does not cover, checking the build receipt, and the first event, "job_requested".
#include "audio_doctor/batch/AudioDoctorJobRunner.h"

#include "audio_doctor/batch/JobTraceFormats.h"
#include "audio_doctor/batch/JobValueConversions.h"

#include <cmath>
#include <set>

namespace orbantis::audio_doctor
{
namespace
{
// Decides whether a job is traced and, if so, fills the `trace` state that publication later
// reads. loadRenderInstanceTraceDiagnostics drives the rest: it validates the request, calls
// checkTraceJobShape, derives the run identity and output paths, then has the receipt, source
// audio and parameter rows checked before appending the first event. Helpers return false with a
// text in `error`, and the driver adds context and passes it to setError. The session id, output
// folder, preview settings and dryA must be set before it runs.
constexpr const char* kTraceFileName = "render_instance_parameter_state_trace.json";
constexpr const char* kFloatBinaryFileName = "render_instance_preexport_float32le.bin";
constexpr const char* kFloatMetadataFileName = "render_instance_preexport_float32le.json";
// The run id carries only this many leading digits of the job file's MD5; the full digest is kept
// in trace.jobRequestMd5.
constexpr int kTraceRunIdDigestCharacters = 12;
// The position of wetA in previewSolo. It must follow the order of that array, or
// checkTraceJobShape would demand the wrong flag.
constexpr size_t kWetAPreviewSoloIndex = 3;

// The key set of an enabled request: these three, and optionally the float observation as a
// flag (true or false, 0 or 1); nothing else.
bool hasExactTraceRequestKeys (const juce::var& request)
{
    auto* object = request.getDynamicObject();

    if (object == nullptr)
        return false;

    const auto& properties = object->getProperties();

    for (const auto* key : { "enabled", "contractId", "buildReceiptPath" })
        if (! properties.contains (key))
            return false;

    // With the three required keys already found, a count of 4 leaves room for this key alone. A
    // value that does not read as a flag is refused, not taken as false.
    if (const auto* observation = properties.getVarPointer ("preExportFloatObservation"))
        return readJobFlag (*observation).has_value() && properties.size() == 4;

    return properties.size() == 3;
}

// An entry's plug-in path: "path", with "plugin_id_or_path" only when "path" is missing.
juce::String pluginPathOf (const juce::var& spec)
{
    return JobRunner::getString (spec, "path", JobRunner::getString (spec, "plugin_id_or_path", {}));
}

// The value of a text of decimal digits, saturating above the functional range: a long text
// never wraps around into a valid index.
int parseFunctionalIndexDigits (const juce::String& digits)
{
    // The caller passes digits only. The value before each step is at most 15, so the next is at
    // most 159 and cannot overflow: "015" gives 15, while "99999999999" stops at its second digit
    // and returns 16, which the caller's range check refuses.
    int value = 0;

    for (auto character : digits)
    {
        value = value * 10 + (int) (character - '0');

        if (value >= JobRunner::kTraceFunctionalParameterCount)
            return JobRunner::kTraceFunctionalParameterCount;
    }

    return value;
}
} // namespace

// Returns true both when no trace is wanted and when the request was accepted; trace.enabled tells
// the two apart. False means that setError has been called and the job must not go on as a traced
// one.
bool JobRunner::loadRenderInstanceTraceDiagnostics (const juce::File& jobFile)
{
    // Clears whatever an earlier load left behind, since the early returns below do not touch the
    // trace again.
    trace = RenderInstanceTraceRuntime {};

    const auto failWith = [this] (const juce::String& message)
    {
        setError (message);
        return false;
    };

    const auto diagnostics = getObject (job, "diagnostics");

    if (! diagnostics.isObject())
        return true;

    const auto request = getObject (diagnostics, "renderInstanceParameterStateTrace");

    // An absent entry and a plain false or 0 both mean no trace. A plain true passes this test but
    // is refused next, because it cannot carry the contract id and the receipt path.
    if (request.isVoid() || readJobFlag (request) == false)
        return true;

    if (! request.isObject())
        return failWith ("diagnostics.renderInstanceParameterStateTrace must be an object or false.");

    // The strict key check applies to enabled requests only, so a disabled one may hold other
    // fields.
    if (! getBool (request, "enabled", false))
        return true;

    if (! hasExactTraceRequestKeys (request))
        return failWith ("Enabled render-instance trace config has missing, extra, or invalid fields.");

    if (getString (request, "contractId", {}) != kTraceContractId)
        return failWith ("Render-instance trace contractId mismatch.");

    juce::String error;

    if (! checkTraceJobShape (error))
        return failWith (error);

    // Set before the remaining checks, so after a later failure the flag is already true; the
    // return value decides whether the trace may be used.
    trace.enabled = true;
    trace.preExportFloatObservation = getBool (request, "preExportFloatObservation", false);
    trace.jobId = sessionId;

    if (! PluginHost::computeFileMd5 (jobFile, trace.jobRequestMd5, error))
        return failWith ("Render-instance trace job MD5 failed: " + error);

    // For a digest that begins 0123456789abcdef the run id ends in ":0123456789ab", so the same
    // session with a changed job file normally gets another run id.
    trace.traceRunId = sanitizeFileToken (sessionId) + ":" + trace.jobRequestMd5.substring (0, kTraceRunIdDigestCharacters);

    const auto traceFile = outDir.getChildFile (kTraceFileName);
    trace.tracePath = traceFile.getFullPathName();

    // Refused here, before the checks that follow, and tested again at publication because the
    // file can appear in between.
    if (traceFile.exists())
        return failWith ("Render-instance trace output already exists.");

    if (trace.preExportFloatObservation)
    {
        const auto binary = outDir.getChildFile (kFloatBinaryFileName);
        const auto metadata = outDir.getChildFile (kFloatMetadataFileName);
        trace.preExportFloatPath = binary.getFullPathName();
        trace.preExportMetadataPath = metadata.getFullPathName();

        // One of the two files is enough to refuse, as the pair is published together.
        if (binary.exists() || metadata.exists())
            return failWith ("Render-instance pre-export float observation output already exists.");
    }

    const auto receiptPath = getString (request, "buildReceiptPath", {}).trim();

    if (receiptPath.isEmpty())
        return failWith ("Render-instance trace buildReceiptPath is required.");

    trace.buildReceiptPath = resolveJobPath (receiptPath);
    const auto pluginSpec = getObject (job, "pluginA");

    // The receipt is checked before the source audio, and the first failure leaves its reason in
    // error.
    if (! loadAndValidateBuildReceipt (trace.buildReceiptPath, pluginSpec, trace.buildProvenance, error)
        || ! makeTraceSourceAudio (trace.sourceAudio, error))
        return failWith ("Render-instance trace preflight failed: " + error);

    juce::Array<juce::var> rows;
    // dryA can be used without a test here because makeTraceSourceAudio has already refused a null
    // one.
    const auto sampleRate = dryA->sampleRate;

    // The rows must be complete before the event that carries them is appended. A job without
    // explicit parameters yields an event with no rows.
    if (! makeTraceRequestParameters (pluginSpec, rows, error)
        || ! appendTraceEvent (traceEventOrder()[0], "request", "request:job:0", "jobrunner.request", sampleRate,
                               kTraceBlockSize, true, 0, rows, makeTraceStateNotApplicable(),
                               makeTraceAudioNotApplicable (sampleRate), error))
        return failWith ("Render-instance trace request capture failed: " + error);

    return true;
}

// Accepts only a job with a single pluginA instance, rendered as wetA from one input. It reads the
// resolved preview settings as well as the job, changes no state, and writes error only when it
// refuses.
bool JobRunner::checkTraceJobShape (juce::String& error) const
{
    const auto pluginSpec = getObject (job, "pluginA");

    if (! pluginSpec.isObject() || pluginPathOf (pluginSpec).isEmpty())
    {
        error = "Render-instance trace requires one pluginA path.";
        return false;
    }

    // The other plug-ins are judged by their paths, so a pluginB or pluginC entry without a path
    // does not count as an instance.
    if (! getPluginChainSpecs ("pluginA").isEmpty() || pluginPathOf (getObject (job, "pluginB")).isNotEmpty()
        || pluginPathOf (getObject (job, "pluginC")).isNotEmpty())
    {
        error = "Render-instance trace v2 supports only one non-chain pluginA instance.";
        return false;
    }

    if (! exportPreviewMix || previewSoloFallback || ! previewSolo[kWetAPreviewSoloIndex])
    {
        error = "Render-instance trace requires previewSolo wetA only, exportPreviewMix=true, and fallback=false.";
        return false;
    }

    // The test above established that wetA is set; this loop refuses any other flag that is set
    // beside it.
    for (size_t flag = 0; flag < previewSolo.size(); ++flag)
    {
        if (flag != kWetAPreviewSoloIndex && previewSolo[flag])
        {
            error = "Render-instance trace previewSolo must resolve only wetA.";
            return false;
        }
    }

    if (! shouldRenderPluginKey ("pluginA", "wetA", getObject (job, "render")) || getRenderInputIds ("wetA").size() != 1)
    {
        error = "Render-instance trace requires one rendered wetA input route.";
        return false;
    }

    return true;
}

// Turns pluginA's params into trace rows, in the job's order. A row may name its parameter by
// index, id or name, and together the rows must cover each functional index exactly once. On
// failure rows may hold the entries accepted so far, so use them only when the result is true.
bool JobRunner::makeTraceRequestParameters (const juce::var& pluginSpec, juce::Array<juce::var>& rows,
                                            juce::String& error)
{
    rows.clear();
    const auto params = pluginSpec.isObject() ? getObject (pluginSpec, "params") : juce::var();

    // Missing params, an empty list and a value that is not an array are treated alike: success
    // with no rows.
    if (! params.isArray() || params.size() == 0)
    {
        error.clear();
        return true;
    }

    if (params.size() != kTraceFunctionalParameterCount)
    {
        error = "Trace mode requires either no explicit pluginA parameters or exactly 16 functional parameters.";
        return false;
    }

    const auto& ids = traceCapabilityIds();
    const auto& names = traceCapabilityNames();
    std::set<int> used;

    for (int order = 0; order < params.size(); ++order)
    {
        const auto& row = params[order];

        if (! row.isObject())
        {
            error = "Trace request parameter row is not an object.";
            return false;
        }

        const auto indexText = getString (row, "index", {}).trim();
        const auto id = getString (row, "id", {}).trim();
        const auto name = getString (row, "name", {}).trim();
        // -1 stands for no match and fails the range check below.
        auto index = -1;

        if (indexText.isNotEmpty())
        {
            // A sign or a decimal point is refused, so "-1" and "3.0" do not count as indices;
            // surrounding spaces were trimmed already.
            if (! indexText.containsOnly ("0123456789"))
            {
                error = "Trace request parameter index is not an unsigned integer: " + indexText;
                return false;
            }

            index = parseFunctionalIndexDigits (indexText);
        }
        else
        {
            // The scan does not stop at the first match: an id that belongs to entry 2 with a name
            // that belongs to entry 5 matches twice and is ambiguous. An id and a name of the same
            // entry match once.
            for (int candidate = 0; candidate < kTraceFunctionalParameterCount; ++candidate)
            {
                if ((id.isNotEmpty() && id == ids[candidate]) || (name.isNotEmpty() && name == names[candidate]))
                {
                    if (index >= 0)
                    {
                        error = "Trace request parameter identity is ambiguous.";
                        return false;
                    }

                    index = candidate;
                }
            }
        }

        // Catches both the -1 of an unknown identity and the saturated value of an index that is
        // too large.
        if (! juce::isPositiveAndBelow (index, kTraceFunctionalParameterCount))
        {
            error = "Trace request parameter is outside functional indices 0-15.";
            return false;
        }

        // Each identity that was given must agree with the chosen index. This also refuses a known
        // id whose name matches no entry, which the scan above lets through.
        if ((id.isNotEmpty() && id != ids[index]) || (name.isNotEmpty() && name != names[index]))
        {
            error = "Trace request parameter capability mapping conflict at index " + juce::String (index) + ".";
            return false;
        }

        if (used.count (index) != 0)
        {
            error = "Trace request contains duplicate functional index " + juce::String (index) + ".";
            return false;
        }

        // Checked separately because getDouble would turn a missing value into its default 0.0,
        // which is a valid setting. An explicit null is refused as well.
        if (const auto* value = findMember (row, "value"); value == nullptr || value->isVoid())
        {
            error = "Trace request parameter is missing value at array order " + juce::String (order) + ".";
            return false;
        }

        const auto value = getDouble (row, "value", 0.0);

        // Both ends are allowed. The finite test is needed because a NaN passes both comparisons.
        if (! std::isfinite (value) || value < 0.0 || value > 1.0)
        {
            error = "Trace request parameter value is non-finite or outside 0-1.";
            return false;
        }

        // The id and name come from the capability tables, so the row is complete even when the
        // request gave only an index.
        rows.add (makeTraceParameterRow (order, index, ids[index], names[index], value));
        used.insert (index);
    }

    if ((int) used.size() != kTraceFunctionalParameterCount)
    {
        error = "Trace request functional parameter set is incomplete.";
        return false;
    }

    error.clear();
    return true;
}

// Records which audio the job starts from, by two digests: one of the source file as stored and
// one of the decoded samples in canonical form. sourceAudio is assigned only on success.
bool JobRunner::makeTraceSourceAudio (juce::var& sourceAudio, juce::String& error) const
{
    if (dryA == nullptr || dryA->sourcePath.isEmpty())
    {
        error = "Trace mode requires one imported dryA source file.";
        return false;
    }

    const auto file = resolveJobPath (dryA->sourcePath);
    juce::String containerMd5;
    TraceAudioIdentity identity;

    // The container digest changes with any byte of the file, metadata included, while the second
    // is computed from the imported buffer.
    if (! PluginHost::computeFileMd5 (file, containerMd5, error)
        || ! canonicalisePcm24 (dryA->buffer, dryA->sampleRate, identity, error))
        return false;

    auto* record = new juce::DynamicObject();
    record->setProperty ("path", file.getFullPathName());
    record->setProperty ("containerMd5", containerMd5);
    record->setProperty ("decodedPcmMd5", identity.canonicalPcmMd5);
    // The rate, channel and frame counts come from the same result as the PCM digest, so they
    // describe the samples that were hashed.
    record->setProperty ("sampleRate", identity.sampleRate);
    record->setProperty ("channels", identity.channels);
    record->setProperty ("frames", identity.frames);
    sourceAudio = juce::var (record);
    error.clear();
    return true;
}
} // namespace orbantis::audio_doctor
