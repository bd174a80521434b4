#pragma once

#include "FixturePlugins.h"
#include "audio_doctor/batch/AudioDoctorJobRunner.h"
#include "audio_doctor/plugins/CatalogTestSupport.h"
#include "support/JsonKeys.h"
#include "support/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <memory>

namespace orbantis::test
{
using audio_doctor::Asset;
using audio_doctor::JobRunner;

// Runs job files written from JSON text in a temporary folder, with a private plug-in
// catalogue cache. In the text, $FIXTURE stands for the in-tree test effect's VST3 bundle,
// $FIXTURE_LV2 for its LV2 bundle, $EGAMP and $NODELAY for Debian's LV2 bundles of those
// names (nodelay.lv2 holds three plug-ins: pick one with "pluginIdentifier": "$NODELAY_URI"),
// and $TEMP for the temporary folder. The runner stays after its run for inspection.
class JobTest : public ::testing::Test
{
protected:

    juce::File writeJob (const juce::String& text, const juce::String& name = "job.json")
    {
        auto file = temp.getChildFile (name);
        file.replaceWithText (expand (text));
        return file;
    }

    JobRunner& runJob (const juce::String& text)
    {
        runner = std::make_unique<JobRunner>();
        outcome = runner->run (writeJob (text));
        response = juce::JSON::parse (outcome.responseText);
        return *runner;
    }

    // Only the run's set-up: the job is read and its folder made; the phases are the test's.
    JobRunner& openJob (const juce::String& text)
    {
        runner = std::make_unique<JobRunner>();
        EXPECT_TRUE (runner->beginJob (writeJob (text), outcome)) << outcome.responseText;
        return *runner;
    }

    juce::String status() const { return response["status"].toString(); }
    juce::String error() const { return response["error"].toString(); }
    juce::String phaseError() const { return runner->response->getProperty ("error").toString(); }

    // True once the job passed its sources, slots and group delays and wrote its outputs.
    bool reachedOutputs() const { return status() == "ok"; }

    juce::String expand (const juce::String& text) const
    {
        return text.replace ("$FIXTURE_LV2", fixtureLv2Bundle().getFullPathName())
            .replace ("$FIXTURE", fixtureVst3Bundle().getFullPathName())
            .replace ("$EGAMP", "/usr/lib/lv2/eg-amp.lv2")
            .replace ("$NODELAY_URI", "http://gareus.org/oss/lv2/nodelay")
            .replace ("$NODELAY", "/usr/lib/lv2/nodelay.lv2")
            .replace ("$TEMP", temp.getFolder().getFullPathName());
    }

    TemporaryFolder temp;
    kestrin::plugins::test::ScopedCacheFolder cache { temp.getChildFile ("plugin-cache") };
    std::unique_ptr<JobRunner> runner;
    JobRunner::Outcome outcome;
    juce::var response;
};

// A runner that holds a job document without running it, for the readers of job settings.
inline std::unique_ptr<JobRunner> makeRunnerFor (const juce::String& jobText)
{
    auto runner = std::make_unique<JobRunner>();
    runner->job = juce::JSON::parse (jobText);
    return runner;
}

// The RMS of a buffer over all its channels and samples.
inline double rmsOf (const juce::AudioBuffer<float>& buffer)
{
    double sum = 0.0;

    for (int channel = 0; channel < buffer.getNumChannels(); ++channel)
        for (int i = 0; i < buffer.getNumSamples(); ++i)
            sum += (double) buffer.getSample (channel, i) * buffer.getSample (channel, i);

    const auto count = buffer.getNumChannels() * buffer.getNumSamples();
    return count > 0 ? std::sqrt (sum / count) : 0.0;
}
} // namespace orbantis::test
