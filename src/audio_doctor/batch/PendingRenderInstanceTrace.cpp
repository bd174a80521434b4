// NOT BUILT YET: the render-instance trace: the request and its preflight
// (loadRenderInstanceTraceDiagnostics), the events with their records (appendTraceEvent,
// the render callback appendRenderInstanceTraceEvent, makeTraceHostParameters,
// makeTraceCapturedState, makeTraceStateNotApplicable, makeTraceAudioNotApplicable) and the
// publication. Until they are, a job that asks for the trace fails in the preflight with the
// text below, so the trace is never on and the other operations here are never reached; a
// job without the request passes.
#include "audio_doctor/batch/AudioDoctorJobRunner.h"

namespace orbantis::audio_doctor
{
namespace
{
const char* const kTraceNotAvailable = "Render-instance trace is not available in this build.";
}

bool JobRunner::loadRenderInstanceTraceDiagnostics (const juce::File&)
{
    trace = RenderInstanceTraceRuntime {};
    const auto request = getObject (getObject (job, "diagnostics"), "renderInstanceParameterStateTrace");

    if (! getBool (request, "enabled", false))
        return true;

    setError (kTraceNotAvailable);
    return false;
}

bool JobRunner::appendTraceEvent (const juce::String&, const juce::String&, const juce::String&, const juce::String&,
                                  double, int, bool, int, const juce::Array<juce::var>&, const juce::var&,
                                  const juce::var&, juce::String& error, const juce::var&)
{
    if (! trace.enabled)
        return true;

    error = kTraceNotAvailable;
    return false;
}

bool JobRunner::appendRenderInstanceTraceEvent (const RenderInstanceTraceSnapshot&, juce::String& error)
{
    error = kTraceNotAvailable;
    return false;
}

bool JobRunner::makeTraceHostParameters (const std::vector<PluginParameterInfo>&, juce::Array<juce::var>& rows,
                                         juce::String& error)
{
    rows.clear();
    error = kTraceNotAvailable;
    return false;
}

bool JobRunner::makeTraceCapturedState (const juce::MemoryBlock&, bool, bool, juce::var& record, juce::String& error)
{
    record = juce::var();
    error = kTraceNotAvailable;
    return false;
}

juce::var JobRunner::makeTraceStateNotApplicable()
{
    return {};
}

juce::var JobRunner::makeTraceAudioNotApplicable (double)
{
    return {};
}
} // namespace orbantis::audio_doctor
