// The run of a job: its set-up, the phases in order, the response and its file.
#include "audio_doctor/batch/AudioDoctorJobRunner.h"

#include "audio_doctor/batch/JobTokens.h"
#include "audio_doctor/batch/JobValueConversions.h"
#include "audio_doctor/engine/AnalysisPipeline.h"
#include "audio_doctor/engine/BoundedJson.h"
#include "audio_doctor/engine/CsvWriter.h"
#include "audio_doctor/engine/OutputText.h"
#include "audio_doctor/engine/TransferAnalysis.h"
#include "platform/RegularFileRead.h"
#include "platform/SafeFileCreation.h"
#include "platform/StaleProcessFolders.h"

#include <cmath>
#include <cstdio>

namespace orbantis::audio_doctor
{
namespace
{
constexpr const char* kDefaultOutputFolderName = "AudioDoctor_Job_Exports";
constexpr const char* kResponseFileName = "response.json";
constexpr const char* kInvalidJobFile = "Invalid JSON job file.";

// A job file is a few kilobytes; the bound keeps a wrong path (a device, a huge file) from
// being read without end.
constexpr std::int64_t kMaxJobFileBytes = std::int64_t { 16 } << 20;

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
    juce::String text;

    switch (platform::readRegularFileAsText (jobFile, kMaxJobFileBytes, text))
    {
        case platform::RegularFileStatus::regular:
            break;
        case platform::RegularFileStatus::missing:
            fail ("Job file not found: " + jobFile.getFullPathName(), outcome.responseText);
            return false;
        case platform::RegularFileStatus::notRegular:
            fail ("Job file is not a regular file: " + jobFile.getFullPathName(), outcome.responseText);
            return false;
        case platform::RegularFileStatus::tooLarge:
            fail ("Job file is larger than 16 MB: " + jobFile.getFullPathName(), outcome.responseText);
            return false;
        case platform::RegularFileStatus::unreadable:
            fail (kInvalidJobFile, outcome.responseText);
            return false;
    }

    const auto document = parseBoundedJson (text);

    // A JSON array passes the framework's object test but is no job.
    if (document.getDynamicObject() == nullptr)
    {
        fail (kInvalidJobFile, outcome.responseText);
        return false;
    }

    schemaVersion = truncateToInt (getDouble (document, "schemaVersion", 1.0));

    response = new juce::DynamicObject();
    response->setProperty ("schemaVersion", schemaVersion);
    response->setProperty ("status", "error");
    response->setProperty ("jobPath", jobFile.getFullPathName());

    job = document;

    // The session names the run folder and begins every file's name: a short text (a number is
    // taken as its text), or none.
    const auto* sessionKey = isPresentValue (getObject (job, "sessionId")) ? "sessionId" : "sessionName";

    if (const auto session = getObject (job, sessionKey);
        isPresentValue (session)
        && (! (session.isString() || session.isInt() || session.isInt64() || session.isDouble())
            || session.toString().length() > kMaxSessionIdCharacters))
    {
        fail (juce::String (sessionKey) + " must be a text of at most " + juce::String (kMaxSessionIdCharacters)
                  + " characters.",
              outcome.responseText);
        return false;
    }

    // A value of the wrong type would name a run folder after an object, or be taken as a
    // default without a word: refused before anything is written.
    if (const auto mistyped = findMistypedValue (job); mistyped.isNotEmpty())
    {
        fail (mistyped, outcome.responseText);
        return false;
    }

    const auto now = juce::Time::getCurrentTime().formatted ("%Y%m%d_%H%M%S");
    sessionId = getString (job, sessionKey, "audio_doctor_" + now);

    const auto defaultRoot = jobFile.getParentDirectory().getChildFile (kDefaultOutputFolderName).getFullPathName();
    const auto root = resolveJobPath (getString (getObject (job, "export"), "outDir", defaultRoot));

    // The token is a name inside the root, never a path: "~" and "~root" are plain characters.
    // It is cut to the file system's name limit, with room for the longest suffix of the
    // names the outputs add to it.
    const auto token = cutFileNameTokenToBytes (sanitizeFileToken (sessionId), platform::maximumFileNameBytes (root));
    outDir = fileNamedInFolder (root, token);

    juce::String folderError;

    if (! root.isDirectory() && ! root.createDirectory().wasOk())
        folderError = "Could not create output directory: " + outDir.getFullPathName();
    else if (outDir != root && ! platform::createFolderInside (outDir, folderError))
        folderError = "Could not create output directory: " + outDir.getFullPathName() + ". " + folderError;

    if (folderError.isNotEmpty())
    {
        fail (folderError, outcome.responseText);
        return false;
    }

    // One job at a time writes into a run folder.
    runFolderLock = std::make_unique<platform::RunFolderLock> (outDir);

    switch (juce::String lockError; runFolderLock->tryEnter (lockError))
    {
        case platform::RunFolderLock::Result::taken:
            break;
        case platform::RunFolderLock::Result::inUse:
            fail ("Run folder is in use: " + outDir.getFullPathName(), outcome.responseText);
            return false;
        case platform::RunFolderLock::Result::failed:
            fail (lockError, outcome.responseText);
            return false;
    }

    // With the folder to itself, the job removes what a killed job left half-written in it
    // and in its sub-folders (links are not followed).
    platform::removeTemporarySiblingsOfDeadProcesses (outDir);

    for (const auto& entry : juce::RangedDirectoryIterator (outDir, false, "*", juce::File::findDirectories))
        if (! entry.getFile().isSymbolicLink())
            platform::removeTemporarySiblingsOfDeadProcesses (entry.getFile());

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

    // Through a temporary file that replaces the old response only when complete; one that
    // cannot be written makes the printed response an error that says so.
    if (! writeTextWithCrlf (responseFile, outcome.responseText.toStdString()))
    {
        printDiagnostic ("could not write " + responseFile.getFullPathName());
        response->setProperty ("status", "error");
        response->setProperty ("error", "Could not write response.json: " + responseFile.getFullPathName());
        outcome.responseText = responseAsText();
    }

    if (runFolderLock != nullptr)
        runFolderLock->exit();
}

bool JobRunner::runPhases (const juce::File& jobFile)
{
    if (! loadLimits() || ! checkRequests())
        return false;

    noteBandColourAlphas();

    noteStage ("sources");

    if (! loadDry() || ! loadRenderInstanceTraceDiagnostics (jobFile))
        return false;

    // A slot choice that names none of the three renders nothing, and says so.
    if (const auto render = getObject (job, "render"); render.isObject())
        if (const auto slot = getString (render, "slot", {}); slot.isNotEmpty()
            && ! shouldRenderPluginKey ("pluginA", "wetA", render) && ! shouldRenderPluginKey ("pluginB", "wetB", render)
            && ! shouldRenderPluginKey ("pluginC", "wetC", render))
            noteMessage ("render.slot " + juce::JSON::toString (slot) + " selects no slot; nothing rendered");

    // Every slot is attempted even when an earlier one failed; the last failure's text stays.
    const auto slotA = loadPluginChainOrSingleAndMaybeRender ("pluginA", pluginA, wetA, renderInfoA);
    const auto slotB = loadPluginChainOrSingleAndMaybeRender ("pluginB", pluginB, wetB, renderInfoB);
    const auto slotC = loadPluginChainOrSingleAndMaybeRender ("pluginC", pluginC, wetC, renderInfoC);

    if (! (slotA && slotB && slotC))
        return false;

    // A slot choice that names an empty slot renders nothing either, and says so.
    if (const auto render = getObject (job, "render"); render.isObject())
        for (const auto& [slotKey, wetId, wet] : { std::tuple { "pluginA", "wetA", &wetA }, { "pluginB", "wetB", &wetB },
                                                    { "pluginC", "wetC", &wetC } })
            if (getString (render, "slot", {}).isNotEmpty() && shouldRenderPluginKey (slotKey, wetId, render)
                && *wet == nullptr && ! getObject (job, slotKey).isObject() && getPluginChainSpecs (slotKey).isEmpty())
                noteMessage ("render.slot " + juce::JSON::toString (getString (render, "slot", {})) + " selects " + slotKey
                             + ", which holds no plug-in; nothing rendered");

    if (! checkFigureTimesWithinSources())
        return false;

    computeTransferGroupDelays();
    noteStage ("outputs");
    return writeOutputs();
}

void JobRunner::noteStage (const juce::String& stage, const juce::String& key, const juce::String& plugin,
                           double audioSeconds, int settleMilliseconds) const
{
    if (! onStage)
        return;

    // "pluginB" gives "B", "pluginB.insert3" gives "B insert 3".
    auto slot = key.fromFirstOccurrenceOf ("plugin", false, true).upToFirstOccurrenceOf (".", false, false);

    if (const auto insert = key.fromFirstOccurrenceOf (".insert", false, false); insert.isNotEmpty())
        slot << " insert " << insert;

    auto limitSeconds = 0.0;

    if (stage == "loading")
        limitSeconds = limits.loadingSeconds;
    else if (stage == "rendering")
        limitSeconds = std::ceil (limits.renderingSeconds + limits.renderingSecondsPerAudioSecond * audioSeconds
                                  + settleMilliseconds / 1000.0);
    else if (stage == "outputs")
        limitSeconds = limits.outputsSeconds;

    onStage ({ stage, slot, plugin, limitSeconds, limits.memoryMegabytes });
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

        analyseWetTransfer (*reference, *wet);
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
        // Only for a job file that cannot be read as a JSON object; a path in the message is
        // escaped as JSON needs.
        responseText = "{\"status\":\"error\",\"error\":" + juce::JSON::toString (message) + "}";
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
