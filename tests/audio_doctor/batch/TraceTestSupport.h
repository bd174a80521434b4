#pragma once

#include "JobTestSupport.h"
#include "audio_doctor/engine/AudioFileIO.h"
#include "audio_doctor/engine/TestSignals.h"
#include "audio_doctor/plugins/TracedEffectParameters.h"
#include "platform/IsolatedChildProcess.h"

namespace orbantis::test
{
// What a traced job needs: a DRY A file, the test effect's VST3 bundle in slot A with all
// sixteen parameters, preview solo on WET A alone, and a build receipt that binds this test
// program, the effect's module and the two declaration files by their real digests.
class TraceJobTest : public JobTest
{
protected:
    static constexpr const char* kSessionId = "trace job";
    static constexpr double kDrySampleRate = 48000.0;
    static constexpr int kDryFrames = 12000;

    static juce::String md5Of (const juce::File& file)
    {
        juce::String md5, failure;
        EXPECT_TRUE (audio_doctor::PluginHost::computeFileMd5 (file, md5, failure)) << failure;
        return md5;
    }

    static juce::File sourceHeader (const char* relativePath)
    {
        return juce::File (ORBANTIS_SOURCE_FOLDER).getChildFile (relativePath);
    }

    static juce::File jobRunnerHeader() { return sourceHeader ("audio_doctor/batch/AudioDoctorJobRunner.h"); }
    static juce::File pluginHostHeader() { return sourceHeader ("audio_doctor/plugins/AudioDoctorPluginHost.h"); }

    // The normalised value that the sixteen request rows give parameter i: exact in single
    // precision, and the gain (index 0) stays at unity.
    static double requestedValue (int index)
    {
        if (index == audio_doctor::kTracedEffectGainIndex)
            return 0.25; // gain 1 of 0…4
        if (index == audio_doctor::kTracedEffectLatencyIndex || index == audio_doctor::kTracedEffectTailIndex)
            return 0.0;
        return index / 16.0;
    }

    static juce::var makeRow (int index)
    {
        auto* row = new juce::DynamicObject();
        row->setProperty ("index", index);
        row->setProperty ("id", JobRunner::traceCapabilityIds()[index]);
        row->setProperty ("name", JobRunner::traceCapabilityNames()[index]);
        row->setProperty ("value", requestedValue (index));
        return juce::var (row);
    }

    // The sixteen rows, in reverse index order (rows may come in any order).
    static juce::Array<juce::var> makeRows()
    {
        juce::Array<juce::var> rows;

        for (int index = JobRunner::kTraceFunctionalParameterCount - 1; index >= 0; --index)
            rows.add (makeRow (index));

        return rows;
    }

    static juce::var makeSpec (const juce::Array<juce::var>& rows)
    {
        auto* spec = new juce::DynamicObject();
        spec->setProperty ("path", fixtureVst3Bundle().getFullPathName());
        spec->setProperty ("params", rows);
        return juce::var (spec);
    }

    juce::File dryFile() const { return temp.getChildFile ("dry.wav"); }
    juce::File receiptFile() const { return temp.getChildFile ("receipt.json"); }
    juce::File jobOutputFolder() const { return temp.getChildFile ("out").getChildFile ("trace_job"); }

    static juce::var makeBinding (const juce::File& file)
    {
        auto* binding = new juce::DynamicObject();
        binding->setProperty ("path", file.getFullPathName());
        binding->setProperty ("md5", md5Of (file));
        return juce::var (binding);
    }

    // The receipt of a job run by the given program (this test program by default).
    static juce::var makeReceipt (const juce::File& executable = platform::IsolatedChildProcess::getCurrentExecutable())
    {
        auto* receipt = new juce::DynamicObject();
        receipt->setProperty ("bindingStatus", "BOUND");
        receipt->setProperty ("buildId", "test build");
        receipt->setProperty ("doctorBinaryPath", executable.getFullPathName());
        receipt->setProperty ("doctorBinaryMd5", md5Of (executable));
        receipt->setProperty ("pluginBinaryPath", fixtureVst3Module().getFullPathName());
        receipt->setProperty ("pluginBinaryMd5", md5Of (fixtureVst3Module()));
        receipt->setProperty ("sourceFiles", juce::Array<juce::var> { makeBinding (jobRunnerHeader()),
                                                                      makeBinding (pluginHostHeader()) });
        return juce::var (receipt);
    }

    void writeReceipt (const juce::var& receipt) const
    {
        ASSERT_TRUE (receiptFile().replaceWithText (juce::JSON::toString (receipt)));
    }

    // Writes the DRY A file and the receipt, and gives the job (a fresh object each call).
    juce::var makeTracedJob()
    {
        if (! dryFile().existsAsFile())
        {
            juce::String failure;
            EXPECT_TRUE (audio_doctor::writeAudioFile (dryFile(), makeNoise (2, kDryFrames, 0.25f, 7),
                                                       kDrySampleRate, failure))
                << failure;
            writeReceipt (makeReceipt());
        }

        auto job = juce::JSON::parse (expand (R"({
            "sessionId": "trace job",
            "export": {"outDir": "$TEMP/out"},
            "sources": {"dryA": {"path": "$TEMP/dry.wav"}},
            "render": {"tailSeconds": 0},
            "previewSolo": {"enabledSlots": ["wetA"], "exportPreviewMix": true,
                            "fallbackToDisplaySlotsWhenEmpty": false},
            "diagnostics": {"renderInstanceParameterStateTrace": {
                "enabled": true,
                "contractId": "zephane.render_instance_parameter_state_trace.v2",
                "buildReceiptPath": "$TEMP/receipt.json"}}})"));
        job.getDynamicObject()->setProperty ("pluginA", makeSpec (makeRows()));
        return job;
    }

    // The trace request of a job made by makeTracedJob.
    static juce::DynamicObject& requestOf (const juce::var& job)
    {
        return *job["diagnostics"]["renderInstanceParameterStateTrace"].getDynamicObject();
    }

    // Runs the job up to and including the trace preflight.
    bool runPreflight (const juce::var& job)
    {
        auto& opened = openJob (juce::JSON::toString (job));
        return opened.loadDry() && opened.loadRenderInstanceTraceDiagnostics (temp.getChildFile ("job.json"));
    }
};
} // namespace orbantis::test
