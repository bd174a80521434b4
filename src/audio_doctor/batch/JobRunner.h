#pragma once

#include <juce_core/juce_core.h>

namespace orbantis::audio_doctor
{
// Carries out one Audio Doctor batch job described by a JSON file, without any window,
// synchronously on the calling thread. One runner is made for one job and destroyed
// before the job's response is printed. The application object runs it for a job named
// on the command line, at start-up or from a forwarded launch.
class JobRunner
{
public:
    // What a run leaves for the caller to report.
    struct Outcome
    {
        juce::String responseText;   // one-line JSON
        bool hasOutputFolder = false; // false: the job file was not a JSON object, or the folder could not be made
        juce::File outputFolder;
    };

    JobRunner();
    ~JobRunner();

    // Reads and checks the job, makes its run folder, runs its phases and writes
    // "response.json" into the run folder when there is one.
    Outcome run (const juce::File& jobFile);

    // Turns any text into a token usable as a file or folder name.
    static juce::String sanitizeFileToken (const juce::String& text);

    // Lenient readers of job values: a parent that is not a JSON object, or a missing or
    // null value, gives the default; any present value is converted, never rejected.
    static double getDouble (const juce::var& parent, const juce::String& key, double defaultValue);
    static juce::String getString (const juce::var& parent, const juce::String& key, const juce::String& defaultValue);
    static juce::var getObject (const juce::var& parent, const juce::String& key);

private:
    void fail (const juce::String& message, juce::String& responseText);
    juce::String responseAsText() const;
    bool runPhases();

    juce::var job;
    int schemaVersion = 1;
    juce::String sessionId;
    juce::File outDir;
    juce::DynamicObject::Ptr response;
    // The phases' members (sources, plug-in hosts, render references, trace state, chain
    // inserts, render infos) join here with the phases.

    JUCE_DECLARE_NON_COPYABLE (JobRunner)
};
} // namespace orbantis::audio_doctor
