// Previews on the workbench's own output device, which ctest's private PulseAudio server
// provides (through ALSA's PulseAudio plug-in): the live preview through a plug-in insert
// while the editor window, loads, suspensions and Reset change that insert's instance, DIM,
// the speaker and the timeline. ./test.sh runs these once more under ThreadSanitizer.
#include "WorkbenchTestSupport.h"

#include "platform/PreviewOutputDevice.h"
#include "support/PulseTestServer.h"

#include <algorithm>
#include <numeric>
#include <pulse/simple.h>

#include <unistd.h>

namespace orbantis::test
{
namespace
{
// Records the test server's null sink through its monitor, as a listener at the output would.
class SinkRecorder
{
public:
    SinkRecorder()
    {
        const pa_sample_spec spec { PA_SAMPLE_FLOAT32NE, 48000, 2 };
        int error = 0;
        stream = pa_simple_new (nullptr, "ORBANTIS test", PA_STREAM_RECORD, "orbantis_test_sink.monitor", "preview monitor",
                                &spec, nullptr, nullptr, &error);
    }

    ~SinkRecorder()
    {
        if (stream != nullptr)
            pa_simple_free (stream);
    }

    bool isRecording() const { return stream != nullptr; }

    // The next frames of the left channel.
    std::vector<float> record (int frames)
    {
        std::vector<float> interleaved ((size_t) frames * 2), left ((size_t) frames);
        int error = 0;

        if (stream == nullptr || pa_simple_read (stream, interleaved.data(), interleaved.size() * sizeof (float), &error) < 0)
            return {};

        for (size_t i = 0; i < left.size(); ++i)
            left[i] = interleaved[2 * i];

        return left;
    }

private:
    pa_simple* stream = nullptr;
};

// What the server played of the preview's stream: the recording without the stretches of
// digital silence the server plays in its place while the stream has run dry. A busy machine
// can hold the preview's audio thread up for longer than its buffer lasts; once the framework's
// ALSA device has recovered from that underrun it may wait up to two seconds before it writes
// again. A sine never holds eight samples of exact zero in a row.
std::vector<float> withoutUnderrunGaps (const std::vector<float>& samples)
{
    constexpr size_t gapSamples = 8;
    std::vector<float> played;
    played.reserve (samples.size());

    for (size_t i = 0; i < samples.size();)
    {
        auto end = i;

        while (end < samples.size() && samples[end] == 0.0f)
            ++end;

        if (end - i < gapSamples)
            played.insert (played.end(), samples.begin() + (std::ptrdiff_t) i, samples.begin() + (std::ptrdiff_t) end);

        if (end < samples.size())
            played.push_back (samples[end]);

        i = end + 1;
    }

    return played;
}

// The peak level of a steady sine from its RMS, in dBFS.
double sinePeakDb (const std::vector<float>& samples)
{
    double sum = 0.0;

    for (const auto sample : samples)
        sum += (double) sample * sample;

    return 20.0 * std::log10 (std::sqrt (2.0 * sum / (double) juce::jmax<size_t> (1, samples.size())) + 1.0e-12);
}

// The pitch of a sine from the median distance between its rising zero crossings, so that the
// seams where underrun gaps were taken out do not read as another pitch.
double zeroCrossingFrequency (const std::vector<float>& samples, double sampleRate)
{
    std::vector<double> periods;
    double lastCrossing = -1.0;

    for (size_t i = 1; i < samples.size(); ++i)
    {
        if (samples[i - 1] < 0.0f && samples[i] >= 0.0f)
        {
            const auto crossing = (double) (i - 1) + samples[i - 1] / (double) (samples[i - 1] - samples[i]);

            if (lastCrossing >= 0.0)
                periods.push_back (crossing - lastCrossing);

            lastCrossing = crossing;
        }
    }

    if (periods.empty())
        return 0.0;

    std::nth_element (periods.begin(), periods.begin() + (std::ptrdiff_t) (periods.size() / 2), periods.end());
    return sampleRate / periods[periods.size() / 2];
}

class AudioDoctorPreviewTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (! hasDisplay())
            GTEST_SKIP() << "needs the test display";

        content.sourceAssets[Content::dryA] = makeAsset ("dry", 1.0);
        // The default output, as the output menu offers it.
        ASSERT_EQ (content.previewDeviceManager->getCurrentAudioDevice(), nullptr) << "the workbench opens no device of its own";
        ASSERT_EQ (platform::PreviewOutputDevice::openDefault (*content.previewDeviceManager), "")
            << "no preview device: is the PulseAudio test server running?";
        content.selectPreviewOutput (content.previewDeviceManager->getCurrentAudioDeviceType(),
                                     content.previewDeviceManager->getAudioDeviceSetup().outputDeviceName);
        ASSERT_TRUE (content.previewOutputSelected) << fixture.status();
        ASSERT_TRUE (loadInto (content, Content::pluginA, 0, fixtureVst3Bundle()));
    }

    void TearDown() override
    {
        // Everything the audio thread might still touch goes before the content.
        if (fixture.content != nullptr)
            fixture.content->stopAudioPreview (true);
    }

    double readPosition()
    {
        const juce::SpinLock::ScopedLockType guard (content.previewSource.lock);
        return content.previewSource.readPosition;
    }

    // The audio thread moves the read position on (the device is running the preview).
    bool previewAdvances()
    {
        const auto start = readPosition();
        return dispatchMessagesUntil ([this, start] { return readPosition() != start; });
    }

    bool startLivePreview (Content::PluginSlot slot, int insert)
    {
        content.showPluginEditor (slot, insert);
        return content.toggleLivePreview (slot, insert);
    }

    WorkbenchFixture fixture;
    Content& content = *fixture.content;
};
} // namespace

// The output device plays only while a preview does (and plays out): no stream of ours stays on
// the sound server once a preview has stopped, the output is disabled or the workbench has gone;
// a preview that starts opens it again, with long blocks (a preview can afford them; they hold on a busy
// machine, this one in ctest).
TEST_F (AudioDoctorPreviewTest, NoStreamOfOursStaysOnTheServerWhileNoPreviewPlays)
{
    const auto startSpeaker = [this]
    {
        EXPECT_TRUE (content.speakerClicked()) << fixture.status();
        EXPECT_TRUE (content.previewPlaying);
        ASSERT_NE (content.previewDeviceManager->getCurrentAudioDevice(), nullptr);
        EXPECT_GE (content.previewDeviceManager->getCurrentAudioDevice()->getCurrentBufferSizeSamples(),
                   platform::PreviewOutputDevice::kBlockSamples);
        EXPECT_TRUE (dispatchMessagesUntil ([] { return test::ownPlaybackStreams() == 1; })) << "the preview's stream";
    };
    const auto noStreamOfOurs = [] { return dispatchMessagesUntil ([] { return test::ownPlaybackStreams() == 0; }); };

    EXPECT_TRUE (noStreamOfOurs()) << "after the output was chosen";

    const std::vector<std::pair<const char*, std::function<void()>>> stops {
        { "the speaker stops it (a fade)", [this] { EXPECT_FALSE (content.speakerClicked()); } },
        { "stopped at once", [this] { content.stopAudioPreview (true); } },
        { "Output > Disabled", [this] { content.handleOutputMenuResult (Content::kOutputMenuDisabledId, {}); } },
    };

    for (const auto& [name, stop] : stops)
    {
        SCOPED_TRACE (name);

        if (! content.previewOutputSelected)
            content.selectPreviewOutput (content.previewOutputTypeName.isNotEmpty() ? content.previewOutputTypeName
                                                                                    : content.previewDeviceManager->getCurrentAudioDeviceType(),
                                         content.previewDeviceManager->getAudioDeviceSetup().outputDeviceName);

        startSpeaker();
        stop();
        EXPECT_TRUE (dispatchMessagesUntil ([this] { return ! content.previewPlaying; }));
        // The device plays out what it queued, then closes.
        EXPECT_TRUE (dispatchMessagesUntil ([this] { return content.previewDeviceManager->getCurrentAudioDevice() == nullptr; }));
        EXPECT_TRUE (noStreamOfOurs());
    }

    // The workbench goes while a preview plays.
    content.selectPreviewOutput (content.previewDeviceManager->getCurrentAudioDeviceType(),
                                 content.previewDeviceManager->getAudioDeviceSetup().outputDeviceName);
    ASSERT_TRUE (content.previewOutputSelected) << fixture.status();
    startSpeaker();
    fixture.content.reset();
    EXPECT_TRUE (noStreamOfOurs()) << "after the workbench went";
}

TEST_F (AudioDoctorPreviewTest, LivePreviewKeepsPlayingWhenItsEditorCloses)
{
    ASSERT_TRUE (startLivePreview (Content::pluginA, 0)) << fixture.status();
    EXPECT_EQ (fixture.status(), "Live preview Plugin A insert A: " + juce::String (kFixtureEffectName));
    EXPECT_EQ (content.previewSource.livePlugin, &content.primaryHosts[0]);
    EXPECT_TRUE (previewAdvances());

    content.closePluginEditorWindow (Content::pluginA);
    EXPECT_EQ (content.pluginEditorWindows[0], nullptr);
    EXPECT_TRUE (content.previewPlaying);
    EXPECT_EQ (content.previewMode, Content::PreviewMode::livePlugin);
    EXPECT_TRUE (previewAdvances());

    // The output gain reaches the running preview and drops the slot's WET.
    content.sourceAssets[Content::wetA] = makeAsset ("wet", 0.1);
    content.setOutputGainDb (Content::pluginA, 3.0);
    EXPECT_EQ (fixture.status(), "Plugin A output gain set to +3.0 dB. Live preview updated.");
    EXPECT_EQ (content.sourceAssets[Content::wetA], nullptr);
    {
        const juce::SpinLock::ScopedLockType guard (content.previewSource.lock);
        EXPECT_FLOAT_EQ (content.previewSource.outputGain, (float) std::pow (10.0, 0.15));
    }
    content.setOutputGainDb (Content::pluginA, 3.0005);
    EXPECT_EQ (fixture.status(), "Plugin A output gain set to +3.0 dB. Live preview updated.");
    EXPECT_DOUBLE_EQ (content.outputGainDb[0], 3.0);

    // DIM while it plays; the target is written under the source's lock.
    content.setPreviewDimmed (true);
    EXPECT_EQ (fixture.status(), "Audio Doctor DIM enabled (-8 dB).");
    dispatchMessagesUntil ([] { return false; }, 100); // blocks run while nothing else takes the lock
    EXPECT_TRUE (dispatchMessagesUntil ([this]
                                        {
                                            const juce::SpinLock::ScopedLockType guard (content.previewSource.lock);
                                            return content.previewSource.currentDimGain == Content::kDimLevel;
                                        }));

    // The speaker of the editor stops it with a fade.
    content.showPluginEditor (Content::pluginA, 0);
    EXPECT_FALSE (content.toggleLivePreview (Content::pluginA, 0));
    EXPECT_TRUE (dispatchMessagesUntil ([this] { return ! content.previewPlaying; }));
    EXPECT_EQ (content.previewMode, Content::PreviewMode::none);
    EXPECT_EQ (content.previewSource.livePlugin, nullptr);
}

TEST_F (AudioDoctorPreviewTest, EveryPathThatReplacesTheInstanceStopsTheLivePreviewFirst)
{
    const std::vector<std::pair<const char*, std::function<void (Content&)>>> paths {
        { "load into the previewed insert",
          [] (Content& c) { c.handlePluginLoadDecision (Content::pluginA, 0, fixtureVst3Bundle(), {}, true); } },
        { "editor of another slot suspends the previewed one",
          [] (Content& c)
          {
              loadInto (c, Content::pluginB, 0, fixtureVst3Bundle());
              c.showPluginEditor (Content::pluginB, 0);
          } },
        { "render of another slot suspends it too",
          [] (Content& c)
          {
              c.renderRoutes[1] = { true, false, false };
              loadInto (c, Content::pluginB, 0, fixtureVst3Bundle());
              c.renderWetWithPlugin (Content::pluginB, 0);
          } },
        { "reset", [] (Content& c) { c.resetAll(); } },
    };

    for (const auto& [name, path] : paths)
    {
        if (! content.primaryHosts[0].pluginLoaded)
        {
            ASSERT_TRUE (loadInto (content, Content::pluginA, 0, fixtureVst3Bundle()));
        }

        if (content.sourceAssets[Content::dryA] == nullptr)
            content.sourceAssets[Content::dryA] = makeAsset ("dry", 1.0);

        ASSERT_TRUE (startLivePreview (Content::pluginA, 0)) << name << ": " << fixture.status();
        ASSERT_TRUE (previewAdvances()) << name;

        path (content);
        EXPECT_NE (content.previewMode, Content::PreviewMode::livePlugin) << name;
        EXPECT_EQ (content.previewSource.livePlugin, nullptr) << name;
        EXPECT_FALSE (content.previewPlaying) << name;
        waitForRender (content);
        content.closePluginEditorWindow (Content::pluginA);
        content.closePluginEditorWindow (Content::pluginB);
    }
}

// The preview reaches the server's output: a -12 dBFS sine of 1 kHz is heard at that level,
// and 8 dB lower with DIM.
TEST_F (AudioDoctorPreviewTest, ALoopPreviewIsHeardAtItsLevelAndEightDecibelsLowerWithDim)
{
    SinkRecorder recorder;
    ASSERT_TRUE (recorder.isRecording());

    auto sine = std::make_unique<Asset>();
    sine->name = "sine";
    sine->sampleRate = 48000.0;
    sine->buffer = makeSine (2, 10 * 48000, 1000.0, 48000.0, (float) std::pow (10.0, -12.0 / 20.0));
    content.sourceAssets[Content::dryA] = std::move (sine);
    content.updateTerrainCameraControls();
    ASSERT_TRUE (content.speakerClicked()) << fixture.status();

    // The preview as the server played it, a quarter of a second of recording at a time: its
    // level is judged on what was played, never on the silence of an underrun (a gap that
    // happened to bring a louder stretch down to the awaited level once ended a wait early).
    const auto playedQuarterSecond = [&recorder] { return withoutUnderrunGaps (recorder.record (12000)); };

    // Half a second of what was played (a minute of recording at most).
    const auto playedHalfSecond = [&playedQuarterSecond]
    {
        std::vector<float> played;

        for (int attempt = 0; attempt < 240 && played.size() < 24000; ++attempt)
        {
            const auto more = playedQuarterSecond();
            played.insert (played.end(), more.begin(), more.end());
        }

        return played;
    };

    // Until the sine is there (the stream starts with the sink's silence; a minute at most).
    std::vector<float> block;

    for (int attempt = 0; attempt < 240 && std::abs (sinePeakDb (block) + 12.0) > 0.5; ++attempt)
        block = playedQuarterSecond();

    block = playedHalfSecond();
    EXPECT_NEAR (sinePeakDb (block), -12.0, 0.5);
    EXPECT_NEAR (zeroCrossingFrequency (block, 48000.0), 1000.0, 5.0);

    // Until the fade to the dimmed level has passed (what the device held before DIM comes
    // first), then a steady stretch at that level.
    content.setPreviewDimmed (true);
    block = playedQuarterSecond();

    for (int attempt = 0; attempt < 240 && std::abs (sinePeakDb (block) + 20.0) > 0.5; ++attempt)
        block = playedQuarterSecond();

    block = playedHalfSecond();
    EXPECT_NEAR (sinePeakDb (block), -20.0, 0.5);
    EXPECT_NEAR (zeroCrossingFrequency (block, 48000.0), 1000.0, 5.0);
}

// However a preview ends, the sound server plays its end whole: a stop's fade to silence, a
// one-shot's last frames. The output device closes only once it has played them out, and its
// stream then leaves the server (the time from the end to that is reported, not judged).
TEST_F (AudioDoctorPreviewTest, HoweverAPreviewEndsItsEndIsHeardWholeBeforeItsStreamLeaves)
{
    constexpr double kRate = 48000.0;
    const auto sineAsset = [] (int frames)
    {
        auto sine = std::make_unique<Asset>();
        sine->name = "sine";
        sine->sampleRate = kRate;
        sine->buffer = makeSine (2, frames, 1000.0, kRate, 0.5f);
        return sine;
    };

    struct Way
    {
        const char* name;
        bool oneShot;
        std::function<void()> end;
    };

    const std::vector<Way> ways {
        { "the speaker stops it", false, [this] { EXPECT_FALSE (content.speakerClicked()); } },
        { "a one-shot reaches its end", true, [] {} },
        { "Reset (as a project opens)", false, [this] { content.resetAll(); } },
        { "the workbench goes (as the application quits)", false, [this] { fixture.content.reset(); } },
    };

    for (const auto& way : ways)
    {
        SCOPED_TRACE (way.name);
        ASSERT_NE (fixture.content, nullptr);
        SinkRecorder recorder;
        ASSERT_TRUE (recorder.isRecording());
        auto* workbench = fixture.content.get();
        workbench->sourceAssets[Content::dryA] = sineAsset (10 * (int) kRate);

        if (way.oneShot)
            ASSERT_TRUE (workbench->startAssetPreview (*sineAsset ((int) kRate / 2), false, false, 0.0, "One-shot", Content::PreviewMode::timeline,
                                                       {}, {}, nullptr, 0.0)) << fixture.status();
        else
            ASSERT_TRUE (workbench->speakerClicked()) << fixture.status();

        // Until the sound is heard (a minute of recording at most).
        std::vector<float> heard;
        const auto sounds = [] (const std::vector<float>& samples)
        {
            return std::any_of (samples.begin(), samples.end(), [] (float x) { return std::abs (x) > 0.01f; });
        };

        for (int attempt = 0; attempt < 600 && ! sounds (heard); ++attempt)
            heard = recorder.record (4800);

        ASSERT_TRUE (sounds (heard));

        if (way.oneShot)
        {
            ASSERT_TRUE (dispatchMessagesUntil ([workbench] { return workbench->previewSource.finished.load(); }));
        }

        const auto ended = juce::Time::getMillisecondCounterHiRes();
        way.end();

        if (fixture.content != nullptr)
        {
            EXPECT_TRUE (dispatchMessagesUntil ([this] { return fixture.content->previewDeviceManager->getCurrentAudioDevice() == nullptr; }));
        }

        EXPECT_TRUE (dispatchMessagesUntil ([] { return ownPlaybackStreams() == 0; }, 60000));
        const auto left = juce::Time::getMillisecondCounterHiRes() - ended;
        RecordProperty (juce::String (way.name).replaceCharacter (' ', '_').toStdString() + "_stream_left_after_ms", (int) left);
        std::printf ("%s: our stream left the server %.0f ms after the end\n", way.name, left);

        // The rest of the sound, and 2.5 s of silence after it (longer than an underrun gap).
        std::vector<float> rest;
        size_t silentSince = 0;

        for (int attempt = 0; attempt < 600 && rest.size() - silentSince < (size_t) (2.5 * kRate); ++attempt)
        {
            const auto more = recorder.record (4800);
            ASSERT_FALSE (more.empty());

            for (const auto sample : more)
            {
                rest.push_back (sample);

                if (std::abs (sample) > 1.0e-6f)
                    silentSince = rest.size();
            }
        }

        heard.insert (heard.end(), rest.begin(), rest.end());
        const auto last = std::find_if (heard.rbegin(), heard.rend(), [] (float x) { return std::abs (x) > 1.0e-6f; }).base();
        ASSERT_GE (last - heard.begin(), 48);

        // The end is the fade (its last millisecond under a ninth of the full level), never a cut.
        const auto endPeak = std::accumulate (last - 48, last, 0.0f, [] (float peak, float x) { return std::max (peak, std::abs (x)); });
        EXPECT_LT (endPeak, 0.5f / 9.0f);
    }
}

TEST_F (AudioDoctorPreviewTest, SpeakerAndTimelinePreviews)
{
    content.updateTerrainCameraControls();
    ASSERT_TRUE (content.speakerClicked());
    EXPECT_TRUE (content.speakerPreviewButton.playing);
    EXPECT_TRUE (previewAdvances());
    EXPECT_FALSE (content.speakerClicked()); // the second press fades it out
    EXPECT_TRUE (dispatchMessagesUntil ([this] { return ! content.previewPlaying; }));

    // A reverse timeline from 0 s starts at the end, and so does its preview.
    auto source = makeAsset ("long", 4.0);
    source->spatialHeatmap.metrics.valid = true;
    source->spatialHeatmap.metrics.durationSeconds = 4.0;
    content.sourceAssets[Content::dryA] = std::move (source);
    content.viewCombo.setSelectedId (7, juce::sendNotificationSync);
    content.startSpatialTimelinePlayback (true);
    EXPECT_TRUE (content.timelinePlaying);
    EXPECT_EQ (fixture.status(), "Reverse timeline preview.");
    EXPECT_FLOAT_EQ (content.spatialTimePositionSeconds, 4.0f);
    EXPECT_LT (readPosition(), 4.0 * 48000.0);
    EXPECT_GT (readPosition(), 3.5 * 48000.0);

    // The timer moves the position back; stopping fades the preview out.
    EXPECT_TRUE (dispatchMessagesUntil ([this] { return content.spatialTimePositionSeconds < 3.9f; }));
    content.stopSpatialTimelinePlayback();
    EXPECT_FALSE (content.timelinePlaying);
    EXPECT_TRUE (dispatchMessagesUntil ([this] { return ! content.previewPlaying; }));
}

TEST_F (AudioDoctorPreviewTest, TheOutputMenuOffersTheSoundServersOwnOutputOnceAndTicksIt)
{
    // With the sound server running, ALSA's PulseAudio plug-in offers two devices that both go
    // through it; the menu offers the sound server's own output instead, once, first, and ticks it
    // (the preview opened it).
    std::vector<Content::OutputDeviceChoice> choices;
    const auto menu = content.makeOutputMenu (choices);
    juce::StringArray devices, ticked;

    for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
    {
        const auto& item = it.getItem();

        if (item.itemID >= Content::kOutputMenuFirstDeviceId)
        {
            devices.add (item.text);

            if (item.isTicked)
                ticked.add (item.text);
        }
    }

    SCOPED_TRACE (devices.joinIntoString (" | ").toStdString());
    auto distinct = devices;
    distinct.removeDuplicates (false);
    EXPECT_EQ (distinct.size(), devices.size());
    EXPECT_EQ (devices[0], "Default output");
    EXPECT_EQ (choices[0].typeName, "Sound server");

    const auto defaults = std::count_if (devices.begin(), devices.end(),
                                         [] (const juce::String& text) { return text.startsWith ("Default output"); });
    EXPECT_EQ (defaults, 1);
    EXPECT_EQ (ticked.joinIntoString ("|"), "Default output");
    EXPECT_FALSE (std::any_of (devices.begin(), devices.end(),
                               [] (const juce::String& text) { return text.containsIgnoreCase ("PulseAudio"); }));
}
} // namespace orbantis::test
