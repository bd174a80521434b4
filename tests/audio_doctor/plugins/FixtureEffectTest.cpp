// The in-tree test effect, loaded straight through the framework's formats: what later
// tests rely on (names, parameter order, buses and content of each variant).
#include "FixturePlugins.h"
#include "audio_doctor/plugins/AudioDoctorPluginHost.h"
#include "audio_doctor/plugins/TracedEffectParameters.h"

#include <csignal>
#include <gtest/gtest.h>
#include <juce_audio_processors/juce_audio_processors.h>

namespace orbantis::test
{
namespace
{
using audio_doctor::tracedEffectParameters;

// Scans the bundle and instantiates the description it finds. The result is null when the scan
// does not give exactly one description or when creation fails; the error text is dropped, so
// callers must check the pointer before using it.
std::unique_ptr<juce::AudioPluginInstance> createVst3 (juce::VST3PluginFormat& format, FixtureEffectVariant variant)
{
    juce::OwnedArray<juce::PluginDescription> found;
    format.findAllTypesForFile (found, fixtureVst3Bundle (variant).getFullPathName());

    if (found.size() != 1)
        return {};

    juce::String error;
    return format.createInstanceFromDescription (*found[0], 48000.0, 512, error);
}

TEST (FixtureEffect, Vst3DescribesItselfWithTheTracedParametersAndTheHostsBypassLast)
{
    juce::VST3PluginFormat format;
    juce::OwnedArray<juce::PluginDescription> found;
    format.findAllTypesForFile (found, fixtureVst3Bundle().getFullPathName());

    ASSERT_EQ (found.size(), 1);
    EXPECT_EQ (found[0]->name, kFixtureEffectName);
    EXPECT_EQ (found[0]->pluginFormatName, "VST3");
    EXPECT_EQ (found[0]->manufacturerName, "ORBANTIS");
    EXPECT_FALSE (found[0]->isInstrument);

    const auto instance = createVst3 (format, FixtureEffectVariant::standard);
    ASSERT_NE (instance, nullptr);
    const auto& parameters = instance->getParameters();
    // The host's bypass sits behind the traced parameters at index 16. The loop below compares by
    // position, because code that addresses parameters by index depends on this order.
    ASSERT_EQ (parameters.size(), 17);

    for (size_t i = 0; i < tracedEffectParameters.size(); ++i)
        EXPECT_EQ (parameters[(int) i]->getName (80), juce::String (tracedEffectParameters[i].name.data())) << i;

    EXPECT_EQ (parameters[16]->getName (80), "Bypass");
}

TEST (FixtureEffect, GainAndLatencyShapeTheOutput)
{
    juce::VST3PluginFormat format;
    auto instance = createVst3 (format, FixtureEffectVariant::standard);
    ASSERT_NE (instance, nullptr);

    auto& parameters = instance->getParameters();
    parameters[audio_doctor::kTracedEffectGainIndex]->setValue (0.125f);      // gain 0.5
    // Values are normalised to 0..1 here. 100 / 16384 asks for 100 samples of latency, and the
    // division is exact in a float because 16384 is a power of two.
    parameters[audio_doctor::kTracedEffectLatencyIndex]->setValue (100.0f / 16384.0f);
    parameters[audio_doctor::kTracedEffectTailIndex]->setValue (0.625f);      // 20 s
    instance->prepareToPlay (48000.0, 512);

    EXPECT_EQ (instance->getLatencySamples(), 100);
    EXPECT_DOUBLE_EQ (instance->getTailLengthSeconds(), 20.0);

    juce::AudioBuffer<float> buffer (2, 512);
    // A ramp gives every sample of a channel its own value, so an output sample shows which input
    // sample it came from. The right channel is negated to expose swapped channels.
    for (int i = 0; i < 512; ++i)
        buffer.setSample (0, i, (float) (i + 1)), buffer.setSample (1, i, -(float) (i + 1));

    juce::MidiBuffer midi;
    instance->processBlock (buffer, midi);

    // With 100 samples of delay, output 99 is still silence and output 100 is the first input, 1 *
    // 0.5 = 0.5. Output 511 on the right is input 411, which holds -412, so -412 * 0.5 = -206.
    EXPECT_EQ (buffer.getSample (0, 99), 0.0f);
    EXPECT_EQ (buffer.getSample (0, 100), 0.5f);
    EXPECT_EQ (buffer.getSample (1, 511), -206.0f);
    instance->releaseResources();
    audio_doctor::PluginHost::disposeInstance (std::move (instance)); // its latency report may still be on its way
}

// What one variant must show after loading. outputBusChannels has one element per output bus, so {
// 2, 2, 2 } means three stereo buses while { 4 } means a single bus of four channels.
struct VariantCase
{
    FixtureEffectVariant variant;
    std::vector<int> outputBusChannels;
    int inputChannels;
    bool hasEditor;
};

TEST (FixtureEffect, VariantsHaveTheirBusesAndEditors)
{
    const std::vector<VariantCase> cases {
        { FixtureEffectVariant::threeBus, { 2, 2, 2 }, 2, false },
        { FixtureEffectVariant::fourOut, { 4 }, 2, true },
        { FixtureEffectVariant::mono, { 1 }, 1, true },
        { FixtureEffectVariant::slow, { 2 }, 2, true },
        { FixtureEffectVariant::emptyState, { 2 }, 2, true },
        { FixtureEffectVariant::noEditor, { 2 }, 2, false },
        { FixtureEffectVariant::zeroSizeEditor, { 2 }, 2, true },
    };

    juce::VST3PluginFormat format;

    for (const auto& c : cases)
    {
        SCOPED_TRACE (fixtureBundleStem (c.variant));
        const auto instance = createVst3 (format, c.variant);
        ASSERT_NE (instance, nullptr);

        // This has to stop the test on a mismatch: getBus returns null for an index past the last
        // bus, and the loop below dereferences it.
        ASSERT_EQ (instance->getBusCount (false), (int) c.outputBusChannels.size());
        // The last enabled layout is used rather than the current one, so a bus that is switched
        // off still reports its channel count instead of zero.
        for (size_t bus = 0; bus < c.outputBusChannels.size(); ++bus)
            EXPECT_EQ (instance->getBus (false, (int) bus)->getLastEnabledLayout().size(), c.outputBusChannels[bus]);

        EXPECT_EQ (instance->getMainBusNumInputChannels(), c.inputChannels);
        EXPECT_EQ (instance->hasEditor(), c.hasEditor);
    }
}

// What a scan child meets: the misbehaving variants act as soon as the bundle is scanned.
void scanFixture (FixtureEffectVariant variant)
{
    // The descriptions are discarded: for the variants passed here, the outcome is how the process
    // ends during the scan call.
    juce::VST3PluginFormat format;
    juce::OwnedArray<juce::PluginDescription> found;
    format.findAllTypesForFile (found, fixtureVst3Bundle (variant).getFullPathName());
}

TEST (FixtureEffectDeathTest, CrashAndExitVariantsEndTheScanningProcess)
{
    // EXPECT_EXIT runs the scan in a child process, so the abort or exit does not end the test
    // program. The threadsafe style starts the test binary afresh for that child instead of
    // continuing from a bare fork, which matters once other threads may exist. The empty patterns
    // accept whatever the child prints.
    GTEST_FLAG_SET (death_test_style, "threadsafe");
    EXPECT_EXIT (scanFixture (FixtureEffectVariant::crash), testing::KilledBySignal (SIGABRT), "");
    EXPECT_EXIT (scanFixture (FixtureEffectVariant::exitNonZero), testing::ExitedWithCode (kFixtureExitCode), "");
}

TEST (FixtureEffect, ThreeBusOutputsCarryTheirKnownContent)
{
    juce::VST3PluginFormat format;
    const auto instance = createVst3 (format, FixtureEffectVariant::threeBus);
    ASSERT_NE (instance, nullptr);

    instance->prepareToPlay (48000.0, 64);
    // Processing is in place, so the buffer must be wide enough for the outputs of all buses, not
    // just for the stereo input. A new AudioBuffer is not zeroed, hence the clear; the input then
    // fills the first two channels.
    juce::AudioBuffer<float> buffer (instance->getTotalNumOutputChannels(), 64);
    buffer.clear();
    for (int i = 0; i < 64; ++i)
        buffer.setSample (0, i, 0.5f), buffer.setSample (1, i, -0.5f);

    juce::MidiBuffer midi;
    instance->processBlock (buffer, midi);

    for (int bus = 0; bus < 3; ++bus)
    {
        // Translates a bus and its channel into the buffer's channel number. With three stereo
        // buses in a row, bus 1 occupies channels 2 and 3.
        const auto left = instance->getChannelIndexInProcessBlockBuffer (false, bus, 0);
        const auto right = instance->getChannelIndexInProcessBlockBuffer (false, bus, 1);
        // Each bus carries the input times its own scale, so a bus mix-up shows as a wrong factor
        // and swapped channels as a wrong sign.
        EXPECT_EQ (buffer.getSample (left, 10), 0.5f * kFixtureOutputBusScales[(size_t) bus]) << bus;
        EXPECT_EQ (buffer.getSample (right, 10), -0.5f * kFixtureOutputBusScales[(size_t) bus]) << bus;
    }

    instance->releaseResources();
}
} // namespace
} // namespace orbantis::test
