// The preview output without a sound card: the output menu over injected device managers,
// and previews played on a test device whose blocks the test pulls itself, so that the
// player's output buffers are read sample by sample. Also the display mix that the speaker
// and the timeline play, and the solo buttons' colours.
#include "PreviewTestDevices.h"
#include "WorkbenchTestSupport.h"

#include "audio_doctor/engine/SignalGenerators.h"
#include "platform/PlaybackDevices.h"

namespace orbantis::test
{
namespace
{
using Options = TestOutputDeviceType::Options;

// Plain copies of a menu item's fields, so the tests can still read them once the menu they came
// from is gone; makeOutputMenu returns a temporary that dies within the call to itemsOf.
struct MenuItem
{
    juce::String text;
    int id;
    bool enabled, ticked, separator, header;
};

// Flattens the top level of the menu in display order. Headers and separators are included, so
// they count in every index the tests use; submenus are not entered.
std::vector<MenuItem> itemsOf (const juce::PopupMenu& menu)
{
    std::vector<MenuItem> items;

    // The iterator starts before the first item, so next() must succeed before getItem() may be
    // called. An empty menu gives an empty list.
    for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
    {
        const auto& item = it.getItem();
        items.push_back ({ item.text, item.itemID, item.isEnabled, item.isTicked, item.isSeparator, item.isSectionHeader });
    }

    return items;
}

// Builds a fresh menu and returns what it ticks, so it reflects the content's state at the time of
// the call. Device items are prefixed with their type, as two types may list the same name;
// "Disabled" carries no prefix.
juce::StringArray tickedItems (Content& content)
{
    std::vector<Content::OutputDeviceChoice> choices;
    juce::StringArray ticked;

    // A device item's id is kOutputMenuFirstDeviceId plus its index in choices, so id 103 belongs
    // to choices[3]. Smaller ids have no entry there and must not be used as an index.
    for (const auto& item : itemsOf (content.makeOutputMenu (choices)))
        if (item.ticked)
            ticked.add (item.id >= Content::kOutputMenuFirstDeviceId
                            ? choices[(size_t) (item.id - Content::kOutputMenuFirstDeviceId)].typeName + "/" + item.text
                            : item.text);

    return ticked;
}

// Replaces the content's preview device manager by one offering the given test types.
TestDeviceManager& injectDevices (Content& content, std::vector<std::pair<juce::String, Options>> types)
{
    auto manager = std::make_unique<TestDeviceManager> (std::move (types));
    // No inputs, up to two outputs, no saved state, and no fallback to a default device on
    // failure.
    manager->initialise (0, 2, nullptr, false);
    // Taken before the move: the manager lives on the heap, so the reference stays valid for as
    // long as the content keeps this manager.
    auto& injected = *manager;
    content.previewDeviceManager = std::move (manager);
    return injected;
}

// A content playing its previews on a 48 kHz stereo test device (or the given shape).
struct HeadlessPreview : WorkbenchFixture
{
    // The base fixture is constructed first, so content already exists when this initialiser swaps
    // in its manager. The device runs in blocks of 512 samples, and the two empty strings mean
    // that no device is set to fail.
    explicit HeadlessPreview (int channels = 2)
        : manager (injectDevices (*content, { { "Test", Options { { "Speakers" }, channels, 48000.0, 512, {}, {} } } }))
    {
        content->selectPreviewOutput ("Test", "Speakers");
        // EXPECT rather than ASSERT, because ASSERT returns from the function and cannot be used
        // in a constructor. A failure here is recorded and the test body still runs.
        EXPECT_TRUE (content->previewOutputSelected) << status();
    }

    // Runs before the base fixture's members are destroyed, so the preview is stopped while the
    // content and its device still exist.
    ~HeadlessPreview() { content->stopAudioPreview (true); }

    // Each call continues where the last one stopped, so sample indices in a returned buffer count
    // from the start of that pull and not from the start of the preview.
    juce::AudioBuffer<float> pull (int samples) { return manager.device()->pullBlock (samples); }

    // Owned by the content; injecting another manager would leave this reference dangling.
    TestDeviceManager& manager;
};

// The left channel rises from 0 towards 1 and the right is its negative, so a sample's value tells
// which position was read. The top is never reached: with 192000 samples the last left value is
// 191999/192000.
std::unique_ptr<Asset> makeRampAsset (const juce::String& name, int samples, double rate = 48000.0)
{
    auto asset = std::make_unique<Asset>();
    asset->name = name;
    asset->sampleRate = rate;
    asset->buffer = makeBuffer (2, samples, [samples] (int channel, int i) { return (channel == 0 ? 1.0f : -1.0f) * (float) i / (float) samples; });
    return asset;
}
} // namespace

// A type that lists no devices adds nothing to the menu, which leaves the header, the disabled
// item, the separator and the sound server's entry.
TEST (AudioDoctorOutputMenu, WithoutOtherOutputsItOffersTheSoundServersOwn)
{
    WorkbenchFixture fixture;
    injectDevices (*fixture.content, { { "Empty", Options {} } });

    std::vector<Content::OutputDeviceChoice> choices;
    const auto items = itemsOf (fixture.content->makeOutputMenu (choices));
    // ASSERT, because the lines below index into the list and would read past its end if it were
    // shorter.
    ASSERT_EQ (items.size(), 4u);
    EXPECT_TRUE (items[0].header && items[0].text == "Audio Doctor Output");
    EXPECT_TRUE (items[1].text == "Disabled" && items[1].id == 1 && items[1].enabled && items[1].ticked);
    EXPECT_TRUE (items[2].separator);
    EXPECT_TRUE (items[3].text == "Default output" && items[3].id == 100 && items[3].enabled && ! items[3].ticked);
    ASSERT_EQ (choices.size(), 1u);
    EXPECT_EQ (choices[0].typeName, "Sound server");

    // Choosing the disabled item, a stale id or dismissing changes nothing.
    for (const auto id : { 0, 2, 117 })
        fixture.content->handleOutputMenuResult (id, choices);

    // Still the status from before the loop. Id 0 is what JUCE reports for a dismissed menu, 2
    // lies between the disabled item and the first device id, and 117 would be index 17 in a list
    // of one choice.
    EXPECT_EQ (fixture.status(), "Load Dry audio, generate a signal, or choose an LV2/VST3 plugin.");
}

// Follows one menu through a series of choices: a name that exists in both types, a device that
// fails, a device of the other type, and finally no output.
TEST (AudioDoctorOutputMenu, DevicesAreChosenAndTickedByTypeAndName)
{
    WorkbenchFixture fixture;
    auto& content = *fixture.content;
    // The last two options name the device that refuses to open and the error it reports.
    injectDevices (content, { { "First", Options { { "default", "Card" }, 2, 48000.0, 512, {}, {} } },
                              { "Second", Options { { "default", "Broken" }, 2, 48000.0, 512, "Broken", "device is busy" } } });

    std::vector<Content::OutputDeviceChoice> choices;
    const auto items = itemsOf (content.makeOutputMenu (choices));
    // Four fixed entries plus two devices for each of the two types. Device ids start at 100 on
    // item 3, so an item's id is its index plus 97: item 4 has 101 and item 7 has 104.
    ASSERT_EQ (items.size(), 8u);  // the sound server's own output first
    EXPECT_EQ (items[4].text + " " + juce::String (items[4].id), "default (First) 101"); // two types list a "default"
    // "Broken" is listed by one type only, so its text carries no type suffix.
    EXPECT_EQ (items[7].text + " " + juce::String (items[7].id), "Broken 104");
    EXPECT_EQ (choices[3].typeName, "Second");
    EXPECT_EQ (tickedItems (content).joinIntoString (","), "Disabled");

    // The second type's "default": the manager switches type, and only that item is ticked.
    content.handleOutputMenuResult (103, choices);
    // The status and the selector button show the bare device name; the "(Second)" suffix belongs
    // to the menu text alone.
    EXPECT_EQ (fixture.status(), "Audio Doctor output -> default");
    EXPECT_EQ (content.previewDeviceManager->getCurrentAudioDeviceType(), "Second");
    EXPECT_EQ (tickedItems (content).joinIntoString (","), "Second/default (Second)");
    EXPECT_TRUE (content.outputSelectorButton.outputEnabled);
    EXPECT_EQ (content.outputSelectorButton.deviceName, "default");

    // A device that fails to open: the reason, and no device stays ticked.
    content.handleOutputMenuResult (104, choices);
    EXPECT_EQ (fixture.status(), "Audio Doctor output failed: device is busy");
    EXPECT_FALSE (content.previewOutputSelected);
    // The failed choice does not fall back to "Second/default", which was playing before it: the
    // menu returns to the disabled state.
    EXPECT_EQ (tickedItems (content).joinIntoString (","), "Disabled");

    // A failure does not block later choices. The choices filled at the start still match the ids,
    // since the injected device lists have not changed.
    content.handleOutputMenuResult (102, choices);
    EXPECT_EQ (tickedItems (content).joinIntoString (","), "First/Card");
    content.handleOutputMenuResult (1, choices);
    EXPECT_EQ (fixture.status(), "Audio Doctor output disabled.");
    EXPECT_EQ (tickedItems (content).joinIntoString (","), "Disabled");
    EXPECT_FALSE (content.outputSelectorButton.outputEnabled);
}

TEST (AudioDoctorOutputMenu, TheSoundServersOwnOutputLeadsAndALSAsWaysToItAreNotOffered)
{
    // Debian's PulseAudio plug-in for ALSA describes both its PCMs by the sound server: both lead
    // where the sound server's own output leads, which the menu offers first as the default
    // output. A second type lists a device by a name ALSA's plug-in uses too.
    using Pcm = platform::PlaybackDevices::AlsaPcm;
    // Each entry pairs the PCM's ALSA name with its description. The injected ALSA type below
    // lists its devices by that description, so the two texts must agree for the filter to find
    // them.
    const std::vector<Pcm> pcms { { "pulse", "PulseAudio Sound Server", true, true },
                                  { "default", "Playback/recording through the PulseAudio sound server", true, true } };
    WorkbenchFixture fixture;
    auto& content = *fixture.content;
    injectDevices (content, { { "ALSA", Options { { "Playback/recording through the PulseAudio sound server",
                                                    "PulseAudio Sound Server" }, 2, 48000.0, 512, {}, {} } },
                              { "JACK", Options { { "PulseAudio Sound Server" }, 2, 48000.0, 512, {}, {} } } });
    // Stands in for the query of the machine's own ALSA, so the result does not depend on where
    // the test runs. The list is captured by value and so lives as long as the function does.
    content.findAlsaPlaybackDevices = [pcms] { return platform::PlaybackDevices::findUserPlaybackDevices (pcms); };

    std::vector<Content::OutputDeviceChoice> choices;
    juce::StringArray offered;

    // Skips the header, the disabled item and the separator, whose ids lie below the first device
    // id.
    for (const auto& item : itemsOf (content.makeOutputMenu (choices)))
        if (item.id >= Content::kOutputMenuFirstDeviceId)
            offered.add (choices[(size_t) (item.id - Content::kOutputMenuFirstDeviceId)].typeName + "/" + item.text);

    // Both ALSA entries are dropped, while JACK's device of the same name stays, so the filter
    // looks at the type as well as the name. With its ALSA namesake gone, the JACK entry needs no
    // type suffix.
    EXPECT_EQ (offered.joinIntoString ("|"), "Sound server/Default output|JACK/PulseAudio Sound Server");

    // The device chosen is still the one of that name and type.
    content.handleOutputMenuResult (Content::kOutputMenuFirstDeviceId + 1, choices);
    EXPECT_EQ (fixture.status(), "Audio Doctor output -> PulseAudio Sound Server");
    // The name alone would also fit an ALSA device, so the type has to be remembered with it.
    EXPECT_EQ (content.previewOutputTypeName, "JACK");
}

TEST (AudioDoctorOutputMenu, ALSAsInternalPluginsAreNotOffered)
{
    // The framework's ALSA type names a PCM by its description, plug-ins included; the menu
    // offers the sound server's own output, the card's outputs, and every device of the other
    // types.
    using Pcm = platform::PlaybackDevices::AlsaPcm;
    // The card's descriptions hold a line break where the device names below have "; ", so
    // matching a PCM to its device has to allow for that difference.
    const std::vector<Pcm> pcms { { "default", "Default ALSA Output (currently PulseAudio Sound Server)", true, true },
                                  { "lavrate", "Rate Converter Plugin Using Libav/FFmpeg Library", true, true },
                                  { "pulse", "PulseAudio Sound Server", true, true },
                                  { "upmix", "Plugin for channel upmix (4,6,8)", true, true },
                                  { "oss", "Open Sound System", true, true },
                                  { "front:CARD=PCH,DEV=0", "HDA Intel PCH, ALC3246 Analog\nFront output / input", true, true },
                                  { "dmix:CARD=PCH,DEV=0", "HDA Intel PCH, ALC3246 Analog\nDirect sample mixing device", true, true } };
    WorkbenchFixture fixture;
    auto& content = *fixture.content;
    injectDevices (content, { { "ALSA", Options { { "Default ALSA Output (currently PulseAudio Sound Server)",
                                                    "PulseAudio Sound Server",
                                                    "Rate Converter Plugin Using Libav/FFmpeg Library",
                                                    "Plugin for channel upmix (4,6,8)", "Open Sound System",
                                                    "HDA Intel PCH, ALC3246 Analog; Front output / input",
                                                    "HDA Intel PCH, ALC3246 Analog; Direct sample mixing device" },
                                                  2, 48000.0, 512, {}, {} } },
                              { "JACK", Options { { "system" }, 2, 48000.0, 512, {}, {} } } });
    content.findAlsaPlaybackDevices = [pcms] { return platform::PlaybackDevices::findUserPlaybackDevices (pcms); };

    std::vector<Content::OutputDeviceChoice> choices;
    juce::StringArray offered;

    for (const auto& item : itemsOf (content.makeOutputMenu (choices)))
        if (item.id >= Content::kOutputMenuFirstDeviceId)
            offered.add (choices[(size_t) (item.id - Content::kOutputMenuFirstDeviceId)].typeName + "/" + item.text);

    // Of seven ALSA devices only the card's front output is left. The direct mixing device of the
    // same card is dropped too, so belonging to a card is not enough to be offered.
    EXPECT_EQ (offered.joinIntoString ("|"), "Sound server/Default output|ALSA/HDA Intel PCH, ALC3246 Analog; Front output / input|"
                                             "JACK/system");

    // The chosen device's short name is what the narrow output selector shows.
    content.handleOutputMenuResult (Content::kOutputMenuFirstDeviceId + 1, choices);
    EXPECT_EQ (fixture.status(), "Audio Doctor output -> HDA Intel PCH, ALC3246 Analog; Front output / input");
    // Here the short name is the part of the device name before "; ".
    EXPECT_EQ (content.outputSelectorButton.deviceShortName, "HDA Intel PCH, ALC3246 Analog");

    // On this machine's own ALSA: none of its plug-ins.
    WorkbenchFixture real;
    std::vector<Content::OutputDeviceChoice> realChoices;
    // This fixture keeps its own device manager and ALSA query. On a machine without PCMs the loop
    // below has nothing to check and passes.
    const auto realItems = itemsOf (real.content->makeOutputMenu (realChoices));

    for (const auto& pcm : platform::PlaybackDevices::listAlsaPcms())
    {
        // PCMs that may be offered are not checked. An empty description is skipped because it
        // would equal the empty text of the menu's separator.
        if (platform::PlaybackDevices::isUserPlaybackDevice (pcm.name) || pcm.description.isEmpty())
            continue;

        for (const auto& item : realItems)
        {
            // The line break is replaced as in the device names above; without that, a description
            // of two lines could never match and the check would prove nothing.
            EXPECT_NE (item.text, pcm.description.replace ("\n", "; ")) << pcm.name;
        }
    }
}

TEST (AudioDoctorHeadlessPreview, LoopPreviewPlaysTheSourceAfterItsFadeIn)
{
    HeadlessPreview preview;
    auto& content = *preview.content;
    audio_doctor::GeneratedSignalSpec spec;
    spec.type = "sine";
    spec.seconds = 0.5;
    content.sourceAssets[Content::dryA] = std::make_unique<Asset> (audio_doctor::makeGeneratedSignalAsset (spec));
    content.updateTerrainCameraControls();

    ASSERT_TRUE (content.speakerClicked()) << preview.status();
    EXPECT_EQ (preview.status(), "Loop preview: " + content.sourceAssets[Content::dryA]->name);
    EXPECT_EQ (content.previewMode, Content::PreviewMode::speaker);
    EXPECT_TRUE (content.outputSelectorButton.previewSounding);

    // One pull from the very start of the preview, so output index i is also source index i.
    const auto out = preview.pull (4096);
    const auto& sine = content.sourceAssets[Content::dryA]->buffer;

    // The fade-in lasts 18 ms, which is 864 samples at 48 kHz. From there on the gain is 1 and the
    // output equals the source. The 4096 samples end well before the half second does, so no loop
    // seam falls in the range.
    for (int i = 864; i < 4096; i += 7)
        ASSERT_FLOAT_EQ (out.getSample (1, i), sine.getSample (1, i)) << i;

    // Sample 100 lies inside the fade-in, at a gain of about 101/864, so it may not be louder than
    // the source. The small margin covers a source value close to zero.
    EXPECT_LT (std::abs (out.getSample (0, 100)), std::abs (sine.getSample (0, 100)) + 1.0e-6f);
}

TEST (AudioDoctorHeadlessPreview, LivePreviewCarriesTheSlotsOutputGain)
{
    HeadlessPreview preview;
    auto& content = *preview.content;
    content.sourceAssets[Content::dryA] = makeConstantAsset ("dry", 48000, 0.25f);
    ASSERT_TRUE (loadInto (content, Content::pluginA, 0, fixtureVst3Bundle()));
    setFixtureParameter (content.primaryHosts[0], audio_doctor::kTracedEffectGainIndex, 0.5f);

    ASSERT_TRUE (content.toggleLivePreview (Content::pluginA, 0)) << preview.status();
    // Plays past the 864 samples of the fade-in, so that the next block is at full level.
    preview.pull (1024);
    // The source's 0.25 times the plug-in's gain of 0.5, with the slot's output gain still
    // neutral.
    EXPECT_FLOAT_EQ (preview.pull (64).getSample (1, 63), 0.125f);

    content.setOutputGainDb (Content::pluginA, 3.0);
    EXPECT_TRUE (preview.status().endsWith (". Live preview updated.")) << preview.status();
    // 3 dB is a factor of 10^(3/20) = 1.4125375, giving about 0.1766. The full level within 64
    // samples also shows that the preview was not restarted: a new fade-in would have reached only
    // 64/864 of it.
    EXPECT_NEAR (preview.pull (64).getSample (0, 63), 0.125f * 1.4125375f, 1.0e-6f);

    // DIM ramps to -8 dB over the fade length and stays there.
    content.setPreviewDimmed (true);
    EXPECT_EQ (preview.status(), "Audio Doctor DIM enabled (-8 dB).");
    preview.pull (1024);
    // -8 dB is a factor of about 0.398, which takes 0.1766 down to about 0.0703. DIM multiplies
    // the slot's gain and does not replace it.
    EXPECT_NEAR (preview.pull (64).getSample (0, 63), 0.125f * 1.4125375f * (float) std::pow (10.0, -8.0 / 20.0), 1.0e-6f);
}

TEST (AudioDoctorHeadlessPreview, APreviewStartedUnderDimStartsAtTheDimLevel)
{
    HeadlessPreview preview;
    auto& content = *preview.content;
    content.sourceAssets[Content::dryA] = makeConstantAsset ("dry", 48000, 0.5f);
    content.updateTerrainCameraControls();
    // Must come before the start: set during playback, DIM would ramp to its level instead of
    // starting there.
    content.setPreviewDimmed (true);

    ASSERT_TRUE (content.speakerClicked());
    const auto out = preview.pull (1024);
    // The first fade-in step is 1/864, here of the dimmed level. A DIM ramp beginning at 1 would
    // make this sample about two and a half times as large.
    EXPECT_FLOAT_EQ (out.getSample (0, 0), 0.5f * Content::kDimLevel / 864.0f);
    EXPECT_FLOAT_EQ (out.getSample (0, 1000), 0.5f * Content::kDimLevel);
}

TEST (AudioDoctorHeadlessPreview, WithoutAnOutputNothingStartsAndAPlayingPreviewIsLeftAlone)
{
    HeadlessPreview preview;
    auto& content = *preview.content;
    content.sourceAssets[Content::dryA] = makeConstantAsset ("dry", 48000, 0.5f);
    content.updateTerrainCameraControls();
    ASSERT_TRUE (content.speakerClicked());
    preview.pull (1024);

    // What a failed device choice leaves: no output chosen while the preview still plays.
    content.previewOutputSelected = false;
    const auto other = makeConstantAsset ("other", 100, 0.1f);
    EXPECT_FALSE (content.startAssetPreview (*other, true, false, 0.0, "x", Content::PreviewMode::speaker, {}, {}, nullptr, 0.0));
    EXPECT_EQ (preview.status(), "Choose Audio Doctor Output before preview.");
    EXPECT_TRUE (content.previewPlaying);
    // Still the 48000 samples of "dry" and not the 100 of "other": the refusal comes before the
    // playing audio is replaced.
    EXPECT_EQ (content.previewSource.audio.getNumSamples(), 48000);

    // Disabling the output fades the preview out; later starts are refused.
    content.previewOutputSelected = true;
    content.disablePreviewOutput();
    EXPECT_EQ (preview.status(), "Audio Doctor output disabled.");
    const auto out = preview.pull (2048);
    // The fade-out falls by 1/864 a sample from 0.5: about 0.494 at sample 10 and 0.036 at sample
    // 800. By sample 900 it has ended and the output is exactly zero.
    EXPECT_GT (out.getSample (0, 10), 0.45f);
    EXPECT_LT (out.getSample (0, 800), 0.05f);
    EXPECT_EQ (out.getSample (0, 900), 0.0f);
    // previewPlaying does not drop with the last faded sample; messages have to be dispatched on
    // this thread before the content notices the end.
    EXPECT_TRUE (dispatchMessagesUntil ([&content] { return ! content.previewPlaying; }));
    EXPECT_FALSE (content.speakerClicked());
    EXPECT_EQ (preview.status(), "Choose Audio Doctor Output before preview.");
}

TEST (AudioDoctorHeadlessPreview, AReverseTimelineFromZeroStartsAtTheLastSample)
{
    HeadlessPreview preview;
    auto& content = *preview.content;
    auto source = makeRampAsset ("ramp", 4 * 48000);
    // The metrics are filled in by hand, without an analysis, and their duration matches the
    // ramp's 192000 samples at 48 kHz.
    source->spatialHeatmap.metrics.valid = true;
    source->spatialHeatmap.metrics.durationSeconds = 4.0;
    content.sourceAssets[Content::dryA] = std::move (source);
    // The synchronous notification runs the combo's handler before the next line, so the view has
    // changed when playback starts.
    content.viewCombo.setSelectedId (7, juce::sendNotificationSync);

    content.startSpatialTimelinePlayback (true);
    EXPECT_EQ (preview.status(), "Reverse timeline preview.");
    EXPECT_EQ (content.previewMode, Content::PreviewMode::timeline);
    // Read before the first pull, since pulling moves the position. The last sample is index
    // 191999.
    EXPECT_DOUBLE_EQ (content.previewSource.readPosition, 4.0 * 48000.0 - 1.0);
    const auto out = preview.pull (2);
    // The first output sample carries the fade-in gain of 1/864, so multiplying by 864 restores
    // the source value of almost 1. A forward start would read the ramp's first value, 0.
    EXPECT_NEAR (out.getSample (0, 0) * 864.0f, (4.0f * 48000.0f - 1.0f) / (4.0f * 48000.0f), 1.0e-5f);
    content.stopSpatialTimelinePlayback();
}

TEST (AudioDoctorDisplayPreviewAsset, TheMixFollowsSoloAndDisplaySlots)
{
    WorkbenchFixture fixture;
    auto& content = *fixture.content;
    // With no slot loaded there is nothing to mix, and callers get a null pointer instead of an
    // empty asset.
    EXPECT_EQ (content.makeDisplayPreviewAsset(), nullptr);

    // Only DRY A among the display slots: DRY A itself at gain 1, under its name.
    content.sourceAssets[Content::dryA] = makeConstantAsset ("kick", 480, 0.5f);
    auto mix = content.makeDisplayPreviewAsset();
    ASSERT_NE (mix, nullptr);
    EXPECT_EQ (mix->name, "kick");
    EXPECT_FLOAT_EQ (mix->buffer.getSample (0, 100), 0.5f);

    // A solo of DRY B while WET A is empty: DRY B alone.
    content.sourceAssets[Content::dryB] = makeConstantAsset ("snare", 480, 0.25f);
    content.previewSolo[Content::dryB] = true;
    content.previewSolo[Content::wetA] = true;
    mix = content.makeDisplayPreviewAsset();
    // The soloed but empty WET A is passed over, and "kick" is left out although it is loaded,
    // because solo replaces the display slots as the choice of sources.
    EXPECT_EQ (mix->name, "snare");
    EXPECT_FLOAT_EQ (mix->buffer.getSample (1, 100), 0.25f);

    // 48 and 96 kHz display slots: mixed at 48 kHz, the longer duration kept.
    content.previewSolo = {};
    // Two seconds of audio at 96 kHz, against one second of "kick" at 48 kHz.
    content.sourceAssets[Content::wetA] = makeConstantAsset ("wet", 96000 * 2, 1.0f, 96000.0);
    content.sourceAssets[Content::dryA] = makeConstantAsset ("kick", 48000, 0.5f);
    mix = content.makeDisplayPreviewAsset();
    EXPECT_DOUBLE_EQ (mix->sampleRate, 48000.0);
    EXPECT_EQ (mix->buffer.getNumSamples(), 2 * 48000);
    // Two sources take a gain of 1/2 each: (1.0 + 0.5) / 2 = 0.75. DRY B is still loaded but adds
    // nothing, as it is not among the display slots here.
    EXPECT_FLOAT_EQ (mix->buffer.getSample (0, 100), 0.75f);
    // "kick" ended at sample 48000. The remaining source keeps its gain of 1/2 and is not raised
    // to fill the gap.
    EXPECT_FLOAT_EQ (mix->buffer.getSample (0, 60000), 0.5f);

    // A display slot outside 0 … 5 reads as DRY A.
    content.displaySlots = { (Content::SourceSlot) 9, Content::dryB, Content::dryC };
    mix = content.makeDisplayPreviewAsset();
    // Slot 9 gives DRY A's 0.5 and DRY B gives 0.25, while DRY C is empty and does not count in
    // the divisor: (0.5 + 0.25) / 2 = 0.375.
    EXPECT_FLOAT_EQ (mix->buffer.getSample (0, 100), 0.375f);
}

TEST (AudioDoctorDisplayPreviewAsset, SoloButtonsTakeTheirSlotsColourInEachTheme)
{
    WorkbenchFixture fixture;
    auto& content = *fixture.content;
    // ARGB values indexed by source slot, so both tables must keep the order of the slots.
    const std::array<juce::uint32, 6> light { 0xff006d9c, 0xffb7791f, 0xffc2185b, 0xff2e7d32, 0xff4c51bf, 0xff4f7d36 };
    const std::array<juce::uint32, 6> dark { orbantis::OrbantisLookAndFeel::accentBlue.getARGB(), 0xffffd166, 0xffff6ea9,
                                             0xff8ce99a, 0xff9db4ff, 0xffbeea8a };
    content.sourceAssets[Content::wetB] = makeConstantAsset ("wet", 10, 0.1f);
    // Assigning the asset directly runs none of the content's own code, so the buttons are brought
    // up to date explicitly.
    content.refreshPreviewSoloButtons();

    for (const auto isLight : { false, true })
    {
        // Sent synchronously, so the buttons already have the new theme's colours when they are
        // read below.
        content.themeCombo.setSelectedId (isLight ? 2 : 1, juce::sendNotificationSync);

        for (size_t index = 0; index < 6; ++index)
        {
            const auto& button = content.previewSoloButtons[index];
            EXPECT_EQ (button.accent.getARGB(), (isLight ? light : dark)[index]) << index << (isLight ? " light" : " dark");
            EXPECT_EQ (button.light, isLight);
            // Only WET B holds an asset, so only its button can be used, and switching the theme
            // must not change that.
            EXPECT_EQ (button.isEnabled(), index == Content::wetB);
        }
    }
}
} // namespace orbantis::test
