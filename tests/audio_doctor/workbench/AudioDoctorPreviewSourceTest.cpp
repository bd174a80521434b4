// The preview source's block processing, driven through getNextAudioBlock on the test's
// thread: fade lengths, rate stepping, channel mapping, direction, one-shot ends, DIM, loop
// seams, the live plug-in path, and no heap allocation on the direct and the prepared live path.
#include "WorkbenchTestSupport.h"

#include "audio_doctor/plugins/PluginHostTestSupport.h"
#include "support/HeapAllocationCounter.h"

namespace orbantis::test
{
namespace
{
using Source = Content::AudioDoctorPreviewSource;

constexpr double kRate = 48000.0;

juce::AudioBuffer<float> constantStereo (int samples, float left, float right)
{
    return makeBuffer (2, samples, [left, right] (int channel, int) { return channel == 0 ? left : right; });
}

// Prepares the source for a device at deviceRate and starts the audio on it.
void startOn (Source& source, double deviceRate, juce::AudioBuffer<float> audio, double audioRate, bool loop,
              bool reverse = false, double startSeconds = 0.0)
{
    source.prepareToPlay (512, deviceRate);
    source.start (std::move (audio), audioRate, loop, reverse, startSeconds);
}

// One device block of the given shape; the output starts as garbage, which the source clears.
juce::AudioBuffer<float> pull (Source& source, int channels, int samples)
{
    juce::AudioBuffer<float> out (channels, samples);

    for (int channel = 0; channel < channels; ++channel)
        juce::FloatVectorOperations::fill (out.getWritePointer (channel), 7.0f, samples);

    source.getNextAudioBlock (juce::AudioSourceChannelInfo (&out, 0, samples));
    return out;
}

void setTargetDim (Source& source, float gain)
{
    const juce::SpinLock::ScopedLockType guard (source.lock);
    source.targetDimGain = gain;
}

void requestFadeOut (Source& source)
{
    const juce::SpinLock::ScopedLockType guard (source.lock);
    source.fadeOutRequested = true;
}

// The host's editable instance prepared as a live preview prepares it, and installed.
void installLive (Source& source, PluginHost& host, float gain, int blockSize = 512)
{
    Content::prepareForLivePreview (*host.editableInstance, kRate, blockSize);
    source.installLivePlugin (host, gain, blockSize);
}

std::unique_ptr<PluginHost> loadedHost (const juce::File& bundle)
{
    auto host = std::make_unique<PluginHost>();
    juce::String error;
    EXPECT_TRUE (host->loadPluginFromFile (bundle, error, nullptr, {})) << error;
    return host;
}
} // namespace

TEST (AudioDoctorPreviewSource, FadeLengthIsEighteenMillisecondsAtTheDeviceRateWithinItsLimits)
{
    struct Case
    {
        double deviceRate;
        int fadeSamples;
    };

    // The first sample of a fade-in is 1 / fade length of a full-scale constant.
    for (const auto& c : std::vector<Case> { { 8000.0, 144 }, { 48000.0, 864 }, { 192000.0, 3456 }, { 96000.0, 1728 },
                                             { 3000.0, 64 }, { 227500.0, 4095 }, { 227600.0, 4096 }, { 384000.0, 4096 } })
    {
        Source source;
        startOn (source, c.deviceRate, constantStereo (10000, 1.0f, 1.0f), c.deviceRate, true);
        const auto out = pull (source, 2, 4);
        EXPECT_EQ (juce::roundToInt (1.0 / out.getSample (0, 0)), c.fadeSamples) << c.deviceRate;
        EXPECT_FLOAT_EQ (out.getSample (0, 3), 4.0f * out.getSample (0, 0)) << c.deviceRate;
    }
}

TEST (AudioDoctorPreviewSource, RateChannelsAndDirection)
{
    {
        // A 44.1 kHz asset on a 48 kHz device steps 0.91875 source samples per output sample.
        Source source;
        startOn (source, kRate, constantStereo (48000, 1.0f, 1.0f), 44100.0, true);
        pull (source, 2, 1);
        EXPECT_DOUBLE_EQ (source.readPosition, 0.91875);
        pull (source, 2, 4799);
        EXPECT_NEAR (source.readPosition, 4410.0, 1.0e-6);
    }
    {
        // Stereo on six outputs: L, R, R, R, R, R; on one output: L.
        Source source;
        startOn (source, kRate, constantStereo (48000, 0.25f, -0.5f), kRate, true);
        pull (source, 6, 1000); // past the fade-in
        const auto six = pull (source, 6, 8);
        const std::array<float, 6> expected { 0.25f, -0.5f, -0.5f, -0.5f, -0.5f, -0.5f };

        for (int channel = 0; channel < 6; ++channel)
            EXPECT_FLOAT_EQ (six.getSample (channel, 7), expected[(size_t) channel]) << channel;

        EXPECT_FLOAT_EQ (pull (source, 1, 8).getSample (0, 7), 0.25f);
    }
    {
        // A reverse start at 0 s begins on the last sample and reads backwards.
        Source source;
        startOn (source, kRate, makeBuffer (2, 1000, [] (int, int i) { return (float) i; }), kRate, false, true, 0.0);
        EXPECT_DOUBLE_EQ (source.readPosition, 999.0);
        const auto out = pull (source, 2, 3);
        EXPECT_NEAR (out.getSample (0, 0) * 864.0f, 999.0f, 1.0e-3f);
        EXPECT_NEAR (out.getSample (0, 2) * 864.0f / 3.0f, 997.0f, 1.0e-3f);
    }
}

TEST (AudioDoctorPreviewSource, AOneShotFadesOverItsLastFadeLengthThenFinishes)
{
    Source source;
    startOn (source, kRate, constantStereo (4000, 1.0f, 1.0f), kRate, false);
    const auto out = pull (source, 2, 4100);

    EXPECT_FLOAT_EQ (out.getSample (0, 2000), 1.0f);
    EXPECT_FLOAT_EQ (out.getSample (0, 3999 - 864), 1.0f);
    EXPECT_NEAR (out.getSample (0, 3999 - 432), 0.5f, 1.0e-5f);
    EXPECT_FLOAT_EQ (out.getSample (1, 3999), 0.0f);

    for (int i = 4000; i < 4100; ++i)
        ASSERT_EQ (out.getSample (0, i), 0.0f) << i;

    EXPECT_TRUE (source.finished.load());
    EXPECT_FALSE (source.playing);
    EXPECT_EQ (pull (source, 2, 16).getMagnitude (0, 16), 0.0f);
}

TEST (AudioDoctorPreviewSource, DimMovesSmoothlyToItsTargetWithinEighteenMilliseconds)
{
    Source source;
    startOn (source, kRate, constantStereo (48000, 1.0f, 1.0f), kRate, true);
    pull (source, 2, 1000);
    setTargetDim (source, Content::kDimLevel);
    const auto out = pull (source, 2, 1000);

    float previous = 1.0f;
    int reached = -1;

    for (int i = 0; i < out.getNumSamples(); ++i)
    {
        const auto value = out.getSample (0, i);
        ASSERT_LE (previous - value, 1.0f / 864.0f + 1.0e-6f) << i;
        ASSERT_GE (value, Content::kDimLevel - 1.0e-6f) << i;

        if (reached < 0 && value == Content::kDimLevel)
            reached = i;

        previous = value;
    }

    EXPECT_GE (reached, 500);
    EXPECT_LT (reached, 864);

    // A preview started under DIM starts at the DIM level, without a ramp.
    startOn (source, kRate, constantStereo (48000, 1.0f, 1.0f), kRate, true);
    EXPECT_FLOAT_EQ (pull (source, 2, 1).getSample (0, 0), Content::kDimLevel / 864.0f);
}

TEST (AudioDoctorPreviewSource, EveryLoopSeamDipsToTwelvePercent)
{
    Source source;
    startOn (source, kRate, constantStereo (1000, 1.0f, 1.0f), kRate, true);
    const auto out = pull (source, 2, 5000);

    for (const int seam : { 1000, 2000, 3000, 4000 })
    {
        EXPECT_FLOAT_EQ (out.getSample (0, seam - 1), 1.0f) << seam;
        EXPECT_NEAR (out.getSample (0, seam), 0.12f + 1.0f / 864.0f, 1.0e-5f) << seam;
    }

    EXPECT_FALSE (source.finished.load());
}

TEST (AudioDoctorPreviewSource, LivePathMapsThePluginsOutputsOntoTheDevice)
{
    struct Case
    {
        const char* name;
        juce::File bundle;
        int deviceChannels;
        std::vector<float> expected; // per output channel, with L = 0.25 and R = -0.5 at gain 2
    };

    const std::vector<Case> cases {
        { "stereo LV2 on 2", fixtureLv2Bundle(), 2, { 0.5f, -1.0f } },
        { "stereo VST3 on 6", fixtureVst3Bundle(), 6, { 0.5f, -1.0f, -1.0f, -1.0f, -1.0f, -1.0f } },
        { "four outputs on 2", fixtureVst3Bundle (FixtureEffectVariant::fourOut), 2, { 0.5f, -1.0f } },
        { "four outputs on 6", fixtureVst3Bundle (FixtureEffectVariant::fourOut), 6,
          { 0.5f, -1.0f, 0.25f, -0.25f, -0.25f, -0.25f } },
        { "mono on 2", fixtureVst3Bundle (FixtureEffectVariant::mono), 2, { 0.5f, 0.5f } },
    };

    for (const auto& c : cases)
    {
        auto host = loadedHost (c.bundle);
        ASSERT_NE (host->editableInstance, nullptr) << c.name;
        // Set before the preview prepares the instance, as an editor does before the speaker.
        setFixtureParameter (*host, audio_doctor::kTracedEffectGainIndex, 2.0f);

        Source source;
        startOn (source, kRate, constantStereo (48000, 0.25f, -0.5f), kRate, true);
        installLive (source, *host, 1.0f);
        pull (source, c.deviceChannels, 1024);
        const auto out = pull (source, c.deviceChannels, 256);

        for (int channel = 0; channel < c.deviceChannels; ++channel)
            EXPECT_FLOAT_EQ (out.getSample (channel, 255), c.expected[(size_t) channel]) << c.name << ", output " << channel;

        const juce::SpinLock::ScopedLockType guard (source.lock);
        source.releaseLivePlugin();
    }
}

TEST (AudioDoctorPreviewSource, AFadeOutEndingMidBlockSilencesTheRestAndNoFurtherBlockReachesThePlugin)
{
    PluginHost host;
    auto effect = std::make_unique<TestPluginInstance> (std::vector<TestPluginInstance::ParameterSpec> {});
    auto& counting = *effect;
    host.editableInstance = std::move (effect);

    Source source;
    startOn (source, kRate, constantStereo (48000, 1.0f, 1.0f), kRate, true);
    source.installLivePlugin (host, 1.0f, 512);
    pull (source, 2, 1024);
    EXPECT_EQ (counting.processedBlocks, 2);

    // The fade falls by 1/864 a sample: it ends at sample 863 of the next 1024.
    requestFadeOut (source);
    const auto out = pull (source, 2, 1024);
    EXPECT_EQ (counting.processedBlocks, 4);
    EXPECT_GT (out.getSample (0, 800), 0.0f);

    for (int i = 864; i < 1024; ++i)
        ASSERT_EQ (out.getSample (1, i), 0.0f) << i;

    EXPECT_TRUE (source.finished.load());
    EXPECT_EQ (pull (source, 2, 512).getMagnitude (0, 512), 0.0f);
    EXPECT_EQ (counting.processedBlocks, 4);

    const juce::SpinLock::ScopedLockType guard (source.lock);
    source.releaseLivePlugin();
}

TEST (AudioDoctorPreviewSource, TheDirectAndThePreparedLivePathAllocateNothing)
{
    if (! HeapAllocationCounter::isAvailable())
        GTEST_SKIP() << "allocations are counted in the build without sanitizers";

    // A block as long as the device announced, and one longer: the live path takes it in pieces.
    const auto countAllocations = [] (Source& source, int channels)
    {
        juce::AudioBuffer<float> out (channels, 2048);
        long allocations = 0;

        for (int block = 0; block < 40; ++block)
        {
            const auto samples = block % 4 == 3 ? 2048 : 512;
            const juce::AudioSourceChannelInfo info (&out, 0, samples);
            const HeapAllocationCounter counter;
            source.getNextAudioBlock (info);
            allocations += counter.getCount();
        }

        return allocations;
    };

    Source direct;
    startOn (direct, kRate, constantStereo (48000, 0.25f, -0.5f), 44100.0, true);
    setTargetDim (direct, Content::kDimLevel);
    EXPECT_EQ (countAllocations (direct, 2), 0);

    // The framework's VST3 wrapper allocates inside every block; its LV2 wrapper does not.
    auto host = loadedHost (fixtureLv2Bundle());
    ASSERT_NE (host->editableInstance, nullptr);
    Source live;
    startOn (live, kRate, constantStereo (48000, 0.25f, -0.5f), kRate, true);
    installLive (live, *host, 0.5f);
    EXPECT_EQ (countAllocations (live, 2), 0);
    EXPECT_GT (live.readPosition, 0.0);

    const juce::SpinLock::ScopedLockType guard (live.lock);
    live.releaseLivePlugin();
}
} // namespace orbantis::test
