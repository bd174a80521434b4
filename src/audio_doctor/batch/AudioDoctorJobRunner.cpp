// The run of a job: its set-up, the phases in order, the response and its file.
#include "audio_doctor/batch/AudioDoctorJobRunner.h"

#include "audio_doctor/batch/JobValueConversions.h"
#include "audio_doctor/engine/AnalysisPipeline.h"
#include "audio_doctor/engine/BoundedJson.h"
#include "audio_doctor/engine/OutputText.h"
#include "audio_doctor/engine/TransferAnalysis.h"

#include <cstdio>

namespace orbantis::audio_doctor
{
namespace
{
constexpr const char* kDefaultOutputFolderName = "AudioDoctor_Job_Exports";
constexpr const char* kResponseFileName = "response.json";

void printDiagnostic (const juce::String& line)
{
    std::fprintf (stderr, "JobRunner: %s\n", line.toRawUTF8());
    std::fflush (stderr);
}
} // namespace

JobRunner::JobRunner() = default;
JobRunner::~JobRunner() = default;

JobRunner::Outcome JobRunner::run (const juce::File& jobFile)
{
    Outcome outcome;

    if (beginJob (jobFile, outcome))
        finishJob (runPhases (jobFile), outcome);

    job = juce::var();
    return outcome;
}

bool JobRunner::beginJob (const juce::File& jobFile, Outcome& outcome)
{
    const auto document = parseBoundedJson (jobFile.loadFileAsString());

    if (! document.isObject())
    {
        fail ("Invalid JSON job file.", outcome.responseText);
        return false;
    }

    schemaVersion = truncateToInt (getDouble (document, "schemaVersion", 1.0));

    response = new juce::DynamicObject();
    response->setProperty ("schemaVersion", schemaVersion);
    response->setProperty ("status", "error");
    response->setProperty ("jobPath", jobFile.getFullPathName());

    job = document;

    const auto now = juce::Time::getCurrentTime().formatted ("%Y%m%d_%H%M%S");
    sessionId = getString (job, "sessionId", getString (job, "sessionName", "audio_doctor_" + now));

    const auto defaultRoot = jobFile.getParentDirectory().getChildFile (kDefaultOutputFolderName).getFullPathName();
    const auto root = resolveJobPath (getString (getObject (job, "export"), "outDir", defaultRoot));

    outDir = root.getChildFile (sanitizeFileToken (sessionId));

    if (! outDir.isDirectory() && ! outDir.createDirectory().wasOk())
    {
        fail ("Could not create output directory: " + outDir.getFullPathName(), outcome.responseText);
        return false;
    }

    response->setProperty ("sessionId", sessionId);
    response->setProperty ("outDir", outDir.getFullPathName());
    noteStage ("started");
    return true;
}

void JobRunner::finishJob (bool phasesSucceeded, Outcome& outcome)
{
    if (phasesSucceeded)
        response->setProperty ("status", "ok");

    outcome.responseText = responseAsText();
    outcome.hasOutputFolder = true;
    outcome.outputFolder = outDir;

    const auto responseFile = outDir.getChildFile (kResponseFileName);

    if (! responseFile.replaceWithText (outcome.responseText, false, false, "\n"))
        printDiagnostic ("could not write " + responseFile.getFullPathName());
}

bool JobRunner::runPhases (const juce::File& jobFile)
{
    if (! loadDry() || ! loadRenderInstanceTraceDiagnostics (jobFile))
        return false;

    // Every slot is attempted even when an earlier one failed; the last failure's text stays.
    const auto slotA = loadPluginChainOrSingleAndMaybeRender ("pluginA", pluginA, wetA, renderInfoA);
    const auto slotB = loadPluginChainOrSingleAndMaybeRender ("pluginB", pluginB, wetB, renderInfoB);
    const auto slotC = loadPluginChainOrSingleAndMaybeRender ("pluginC", pluginC, wetC, renderInfoC);

    if (! (slotA && slotB && slotC))
        return false;

    computeTransferGroupDelays();
    noteStage ("outputs");
    return writeOutputs();
}

void JobRunner::noteStage (const juce::String& stage, const juce::String& key, const juce::String& plugin) const
{
    if (! onStage)
        return;

    // "pluginB" gives "B", "pluginB.insert3" gives "B insert 3".
    auto slot = key.fromFirstOccurrenceOf ("plugin", false, true).upToFirstOccurrenceOf (".", false, false);

    if (const auto insert = key.fromFirstOccurrenceOf (".insert", false, false); insert.isNotEmpty())
        slot << " insert " << insert;

    onStage ({ stage, slot, plugin });
}

void JobRunner::computeTransferGroupDelays()
{
    // The slots store a wet source only together with the input it was rendered from, so
    // this is each wet source's transfer from its own input; it is computed here once.
    const std::array<std::pair<Asset*, const Asset*>, 3> slots { {
        { wetA.get(), renderReferenceA != nullptr ? renderReferenceA.get() : dryA.get() },
        { wetB.get(), renderReferenceB != nullptr ? renderReferenceB.get() : dryA.get() },
        { wetC.get(), renderReferenceC != nullptr ? renderReferenceC.get() : dryA.get() },
    } };

    for (const auto& [wet, reference] : slots)
    {
        if (wet == nullptr || reference == nullptr)
            continue;

        // A wet that was not rendered here (a wet file of the job) shares its reference's time
        // grid too, so that the two compare like with like.
        const auto referenceLength = reference->renderReferenceLength > 0 ? reference->renderReferenceLength
                                                                          : (std::int64_t) reference->buffer.getNumSamples();

        if (wet->renderReferenceLength != referenceLength)
        {
            wet->renderReferenceLength = referenceLength;
            refreshAnalysis (*wet);
        }

        wet->groupDelay = computeTransferGroupDelay (reference->buffer, wet->buffer, reference->sampleRate);
    }
}

void JobRunner::setError (const juce::String& message)
{
    response->setProperty ("error", message);
}

void JobRunner::fail (const juce::String& message, juce::String& responseText)
{
    if (response == nullptr)
    {
        // Only for a job file that is not a JSON object; the message is a fixed sentence.
        responseText = "{\"status\":\"error\",\"error\":\"" + message + "\"}";
        return;
    }

    response->setProperty ("status", "error");
    response->setProperty ("error", message);
    responseText = responseAsText();
    response = nullptr;
}

juce::String JobRunner::responseAsText() const
{
    // The framework's one-line form is the system's: ", " between members, ": " after keys.
    return juce::JSON::toString (juce::var (response.get()), true);
}

juce::String JobRunner::sanitizeFileToken (const juce::String& text)
{
    return makeFileNameToken (text, kMaximumFileTokenCharacters);
}
} // namespace orbantis::audio_doctor
