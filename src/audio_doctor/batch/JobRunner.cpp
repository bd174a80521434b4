/*
 * Runs one JSON job: parses it, makes a run folder named after the session, runs the phases there
 * and reports the result as one line of JSON. The response object is filled in step by step by
 * run, and its status starts as error and turns to ok only when runPhases succeeds. An early
 * failure goes through fail, which produces the text without writing a response file. Once the
 * folder exists, the same text is both returned and saved, whether or not the phases succeeded.
 */
#include "audio_doctor/batch/JobRunner.h"

#include <cmath>
#include <cstdio>

namespace orbantis::audio_doctor
{
namespace
{
constexpr int kMaximumTokenCharacters = 160;
constexpr const char* kDefaultOutputFolderName = "AudioDoctor_Job_Exports";
constexpr const char* kResponseFileName = "response.json";
constexpr const char* kPhasesNotAvailable =
    "Audio Doctor job phases (sources, plug-in slots, outputs) are not available in this build.";

void printDiagnostic (const juce::String& line)
{
    std::fprintf (stderr, "JobRunner: %s\n", line.toRawUTF8());
    std::fflush (stderr);
}

// The job's schemaVersion truncated toward zero; values no int can hold are clamped.
int truncateToInt (double value)
{
    // NaN would slip through the clamp, and casting it to int is undefined. Otherwise 2.9 gives 2
    // and 1e12 gives 2147483647.
    if (std::isnan (value))
        return 0;

    return (int) juce::jlimit ((double) std::numeric_limits<int>::min(), (double) std::numeric_limits<int>::max(), value);
}

// Treats null like a missing key. The returned pointer leads into the parent's own properties, so
// it must be used while the parent is alive and unchanged.
const juce::var* findValue (const juce::var& parent, const juce::String& key)
{
    auto* object = parent.getDynamicObject();

    if (object == nullptr)
        return nullptr;

    auto* value = object->getProperties().getVarPointer (key);

    if (value == nullptr || value->isVoid() || value->isUndefined())
        return nullptr;

    return value;
}
} // namespace

JobRunner::JobRunner() = default;
JobRunner::~JobRunner() = default;

JobRunner::Outcome JobRunner::run (const juce::File& jobFile)
{
    Outcome outcome;
    const auto document = juce::JSON::parse (jobFile.loadFileAsString());

    if (! document.isObject())
    {
        fail ("Invalid JSON job file.", outcome.responseText);
        return outcome;
    }

    schemaVersion = truncateToInt (getDouble (document, "schemaVersion", 1.0));

    // Created before the folder is made, so that a failure there can still report the version and
    // the job path.
    response = new juce::DynamicObject();
    response->setProperty ("schemaVersion", schemaVersion);
    response->setProperty ("status", "error");
    response->setProperty ("jobPath", jobFile.getFullPathName());

    job = document;

    const auto now = juce::Time::getCurrentTime().formatted ("%Y%m%d_%H%M%S");
    // A present but empty sessionId is kept rather than replaced by sessionName, and its folder is
    // then called Untitled.
    sessionId = getString (job, "sessionId", getString (job, "sessionName", "audio_doctor_" + now));

    const auto defaultRoot = jobFile.getParentDirectory().getChildFile (kDefaultOutputFolderName).getFullPathName();
    // getChildFile returns an absolute path unchanged, so a relative outDir is resolved against
    // the working directory while the default stays beside the job file.
    const auto root = juce::File::getCurrentWorkingDirectory()
                          .getChildFile (getString (getObject (job, "export"), "outDir", defaultRoot));

    outDir = root.getChildFile (sanitizeFileToken (sessionId));

    if (! outDir.isDirectory() && ! outDir.createDirectory().wasOk())
    {
        fail ("Could not create output directory: " + outDir.getFullPathName(), outcome.responseText);
        return outcome;
    }

    response->setProperty ("sessionId", sessionId);
    response->setProperty ("outDir", outDir.getFullPathName());

    if (runPhases())
        response->setProperty ("status", "ok");

    // The text is fixed before the file is written, so a failed write shows up on stderr but does
    // not change the outcome.
    outcome.responseText = responseAsText();
    outcome.hasOutputFolder = true;
    outcome.outputFolder = outDir;

    const auto responseFile = outDir.getChildFile (kResponseFileName);

    if (! responseFile.replaceWithText (outcome.responseText, false, false, "\n"))
        printDiagnostic ("could not write " + responseFile.getFullPathName());

    job = juce::var();
    return outcome;
}

bool JobRunner::runPhases()
{
    // The phases run here in this order, stopping at the first that fails: the dry
    // sources, the render-instance trace request, plug-in slots A, B and C (all three
    // always attempted), the transfer group delays, and the outputs.
    response->setProperty ("error", kPhasesNotAvailable);
    printDiagnostic (kPhasesNotAvailable);
    return false;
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
    // The text must be taken before the response is released on the next line.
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
    auto token = text.trim();

    if (token.isEmpty())
        token = "Untitled";

    token = token.replaceCharacters ("\\/:*?\"<>|", "_________").replaceCharacters (" \t\n\r", "____");

    // One pass only halves a run: four underscores become two, then one. The text "a: b" therefore
    // ends as a_b.
    while (token.contains ("__"))
        token = token.replace ("__", "_");

    token = token.substring (0, kMaximumTokenCharacters);

    // Trimmed after the cut, which can itself leave an underscore at the end.
    while (token.endsWithChar ('_'))
        token = token.dropLastCharacters (1);

    return token;
}

// The conversion is that of juce::var, so a version given as the text "2" reads as 2.
double JobRunner::getDouble (const juce::var& parent, const juce::String& key, double defaultValue)
{
    const auto* value = findValue (parent, key);
    return value != nullptr ? static_cast<double> (*value) : defaultValue;
}

juce::String JobRunner::getString (const juce::var& parent, const juce::String& key, const juce::String& defaultValue)
{
    const auto* value = findValue (parent, key);
    return value != nullptr ? value->toString() : defaultValue;
}

// Returns a present value of any type, so callers test for an object or array themselves. A
// missing one gives void, which the readers accept as a parent, so lookups can be nested without
// checks.
juce::var JobRunner::getObject (const juce::var& parent, const juce::String& key)
{
    const auto* value = findValue (parent, key);
    return value != nullptr ? *value : juce::var();
}
} // namespace orbantis::audio_doctor
