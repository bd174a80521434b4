// Previews on the workbench's own output device: starting and stopping previews, the display
// mix, the timeline playback and the output, DIM and solo controls. The preview source's block
// processing is in AudioDoctorPreviewSource.cpp.
#include "audio_doctor/workbench/AudioDoctorContent.h"

#include "audio_doctor/engine/AudioFileIO.h"
#include "platform/PreviewOutputDevice.h"

#include <algorithm>
#include <cmath>

namespace
{
// Block size a live plug-in is prepared with when the manager reports no current device.
constexpr int kLiveScratchBlockSize = 512;
constexpr const char* kAlsaDeviceTypeName = "ALSA"; // the framework's type of ALSA's PCM devices

// Turns decibels into a linear factor: 0 dB gives 1.0, -6 dB about 0.501. From -100 dB down the
// result is exactly zero, so the lowest setting is true silence.
float gainFromDb (double gainDb)
{
    return gainDb <= -100.0 ? 0.0f : (float) std::pow (10.0, gainDb / 20.0);
}
} // namespace

//==============================================================================
// Starting and stopping previews (message thread)

void AudioDoctorContent::prepareForLivePreview (juce::AudioPluginInstance& instance, double sampleRate, int blockSize)
{
    // The bus layout and the real-time mode are set before prepareToPlay, because a plug-in sizes
    // its processing for the layout it has at that call.
    PluginHost::configurePluginBuses (instance);
    instance.setNonRealtime (false);
    instance.prepareToPlay (sampleRate, blockSize);
}

// Takes the source's lock itself, so it must not be called with that lock held: a juce::SpinLock
// is not re-entrant and the thread would wait for itself.
void AudioDoctorContent::releaseLivePluginLocked()
{
    const juce::SpinLock::ScopedLockType guard (previewSource.lock);
    previewSource.releaseLivePlugin();
}

// Frees a host from the preview before its plug-in is changed or removed. The stop is immediate,
// so the source has let go of the plug-in when this returns; previews that use another host play
// on.
void AudioDoctorContent::stopLivePreviewUsing (const PluginHost* host)
{
    if (host != nullptr && previewSource.livePlugin == host)
        stopAudioPreview (true);
}

// Replaces whatever is playing with this asset. The old preview is stopped before the device is
// opened and the plug-in prepared, so a failure in either leaves nothing playing. The gain applies
// to a live plug-in; without a host it is ignored.
bool AudioDoctorContent::startAssetPreview (const Asset& asset, bool loop, bool reverse, double startSeconds,
                                            const juce::String& statusText, PreviewMode mode,
                                            std::optional<PluginSlot> slot, std::optional<int> insert,
                                            PluginHost* liveHost, double gainDb)
{
    if (! previewOutputSelected)
    {
        setStatus ("Choose Audio Doctor Output before preview.");
        return false;
    }

    if (previewDeviceManager == nullptr)
    {
        setStatus ("Audio Doctor output device is unavailable.");
        return false;
    }

    // Keeps the device open for the new preview, so openPreviewDevice can return at its first test
    // instead of opening the device again.
    stopAudioPreview (true, true);

    if (! openPreviewDevice())
        return false;

    if (liveHost != nullptr)
    {
        auto* device = previewDeviceManager->getCurrentAudioDevice();
        // The plug-in must run at the device's rate. Without a device the asset's rate is used,
        // and 48000 Hz if the asset has none.
        const auto rate = device != nullptr ? device->getCurrentSampleRate() : (asset.sampleRate > 0.0 ? asset.sampleRate : 48000.0);
        const auto blockSize = device != nullptr ? device->getCurrentBufferSizeSamples() : kLiveScratchBlockSize;
        juce::String error;

        if (! liveHost->ensureEditableInstance (error) || liveHost->editableInstance == nullptr)
        {
            setStatus (error.isNotEmpty() ? error
                       : liveHost->editableInstance == nullptr ? juce::String ("No plugin instance available.")
                                                               : juce::String ("Plugin live preview could not start."));
            return false;
        }

        // The plug-in is prepared on this thread before the source receives it, so no audio block
        // meets it half set up.
        prepareForLivePreview (*liveHost->editableInstance, rate, blockSize);
        previewSource.installLivePlugin (*liveHost, gainFromDb (gainDb), blockSize);
    }
    else
    {
        releaseLivePluginLocked();
    }

    // The source is filled and set going before the callback is added, so the device's first call
    // already finds the new audio.
    previewSource.start (orbantis::audio_doctor::toStereoBuffer (asset.buffer), asset.sampleRate, loop, reverse,
                         startSeconds);

    previewDeviceManager->addAudioCallback (&previewOutput);
    // Set once nothing can fail any more: the stop, toggle and device-closing methods all take
    // their decisions from this flag and the mode, slot and insert below.
    previewPlaying = true;
    previewPlayingOut = false;
    previewMode = mode;
    previewPluginSlot = slot;
    previewInsertIndex = insert;

    refreshOutputSelector();
    speakerPreviewButton.setPlaying (mode == PreviewMode::speaker);
    setStatus (statusText);
    startTimer (kTimerIntervalMilliseconds);
    return true;
}

// Makes sure a device is open, reusing one that is. It uses the device manager without a null
// test, so the caller checks that first, as startAssetPreview does.
bool AudioDoctorContent::openPreviewDevice()
{
    if (previewDeviceManager->getCurrentAudioDevice() != nullptr)
        return true;

    // The device chosen in the output menu. (A device that failed, as one does when the sound
    // server goes away, leaves the manager's setup without a name: the choice still stands.)
    auto name = previewDeviceManager->getAudioDeviceSetup().outputDeviceName;

    if (name.isEmpty() && previewOutputSelected && previewOutputName.isNotEmpty())
    {
        name = previewOutputName;

        // Device names belong to a device type, so the remembered type is made current before the
        // name is opened.
        if (previewOutputTypeName.isNotEmpty() && previewOutputTypeName != previewDeviceManager->getCurrentAudioDeviceType())
            previewDeviceManager->setCurrentAudioDeviceType (previewOutputTypeName, true);
    }

    // Without a name no device is tried; the message takes the place of the device's own error.
    const auto error = name.isEmpty() ? juce::String ("no output device was chosen")
                                      : orbantis::platform::PreviewOutputDevice::open (*previewDeviceManager, name);

    // An empty error is not enough: the manager must also report a current device.
    if (error.isEmpty() && previewDeviceManager->getCurrentAudioDevice() != nullptr)
        return true;

    // Leaves no device behind after a failure, so the next preview tries to open one again rather
    // than accepting this one as ready.
    previewDeviceManager->closeAudioDevice();

    setStatus ("Audio Doctor output failed: " + (error.isNotEmpty() ? error : juce::String ("the device did not open")));
    return false;
}

// Meant to be called repeatedly after a preview ends. While the device still has sound queued, the
// call keeps the timer running and returns; once the queue is empty or the deadline has passed, it
// closes the device.
void AudioDoctorContent::closePreviewDeviceOncePlayedOut()
{
    if (previewDeviceManager == nullptr || previewPlaying || previewDeviceManager->getCurrentAudioDevice() == nullptr)
        return;

    // The deadline is set on the first call alone. If later calls renewed it, a device that never
    // reports its end would stay open for good.
    if (! previewPlayingOut)
        previewPlayOutDeadlineMs = juce::Time::getMillisecondCounterHiRes() + orbantis::platform::PreviewOutputDrain::kLongestPlayOutMs;

    previewPlayingOut = true;

    // The deadline covers a device that no longer calls back and so never plays out its queue.
    if (previewOutput.hasPlayedOut() || juce::Time::getMillisecondCounterHiRes() >= previewPlayOutDeadlineMs)
        closeIdlePreviewDevice();
    else
        startTimer (kTimerIntervalMilliseconds);
}

// Does nothing while a preview plays, so it can be called after trying a device without cutting
// off the sound.
void AudioDoctorContent::closeIdlePreviewDevice()
{
    if (previewDeviceManager == nullptr || previewPlaying)
        return;

    previewDeviceManager->closeAudioDevice();
    previewDeviceManager->removeAudioCallback (&previewOutput);
    previewPlayingOut = false;
}

// Has three forms. Without immediate, a playing preview is asked to fade and the method returns
// with its state still in place. With immediate, it waits briefly for the fade, clears the state
// and lets the device play out. With keepDevice as well, it skips the wait and leaves the device
// open. When nothing plays, the clearing runs in each form.
void AudioDoctorContent::stopAudioPreview (bool immediate, bool keepDevice)
{
    speakerPreviewButton.setPlaying (false);

    if (previewPlaying)
    {
        // The audio thread works with the same source, so the request is made under its lock.
        const juce::SpinLock::ScopedLockType guard (previewSource.lock);
        previewSource.fadeOutRequested = true;
    }

    if (previewPlaying && ! immediate)
    {
        // The preview still counts as playing during the fade, and its mode, slot and insert stay
        // set; finishPreview clears them later.
        startTimer (kTimerIntervalMilliseconds);
        return;
    }

    // The fade is the audio thread's next block: a running device makes it within a block or
    // two, one that is held up is cut where it is.
    if (previewPlaying && ! keepDevice)
    {
        // This blocks the message thread, so the wait has a limit: a stalled device costs at most
        // about kImmediateFadeWaitMs.
        const auto deadline = juce::Time::getMillisecondCounterHiRes() + kImmediateFadeWaitMs;

        while (! previewSource.finished.load (std::memory_order_acquire)
               && juce::Time::getMillisecondCounterHiRes() < deadline)
            juce::Thread::sleep (1);
    }

    // A preview that follows at once takes the device over; otherwise the (now silent) source
    // stays on it until it has played out.
    if (previewPlaying && previewDeviceManager != nullptr && keepDevice)
        previewDeviceManager->removeAudioCallback (&previewOutput);

    // Must be cleared before closePreviewDeviceOncePlayedOut below, which returns at once while a
    // preview counts as playing.
    previewPlaying = false;

    {
        // The source is emptied under one lock, so an audio block sees either the whole preview or
        // none of it. Freeing the buffer or the plug-in outside the lock could pull them away from
        // a block in progress.
        const juce::SpinLock::ScopedLockType guard (previewSource.lock);
        previewSource.playing = false;
        previewSource.fadeOutRequested = false;
        previewSource.finished.store (true, std::memory_order_release);
        previewSource.audio.setSize (0, 0);
        previewSource.releaseLivePlugin();
    }

    previewMode = PreviewMode::none;
    previewPluginSlot.reset();
    previewInsertIndex.reset();

    // When another preview follows at once, the device must stay open for it.
    if (! keepDevice)
        closePreviewDeviceOncePlayedOut();

    refreshThemeColours();
}

// A preview whose source has finished (faded out, or a one-shot that reached its end): its
// device plays out what it queued.
void AudioDoctorContent::finishPreview()
{
    // Cleared first, or closePreviewDeviceOncePlayedOut would take the preview as still playing
    // and leave the device open. Unlike stopAudioPreview, this path needs no fade and leaves the
    // finished source's buffer as it is.
    previewPlaying = false;
    releaseLivePluginLocked();
    previewMode = PreviewMode::none;
    previewPluginSlot.reset();
    previewInsertIndex.reset();
    speakerPreviewButton.setPlaying (false);
    closePreviewDeviceOncePlayedOut();
    refreshThemeColours();
}

//==============================================================================
std::unique_ptr<AudioDoctorContent::Asset> AudioDoctorContent::makeDisplayPreviewAsset() const
{
    // Gives the asset of a source slot, or null if there is none or it has no samples. A slot
    // number out of range falls back to dryA.
    const auto loaded = [this] (int slot) -> const Asset*
    {
        if (! juce::isPositiveAndBelow (slot, kSourceSlotCount))
            slot = dryA;

        const auto* asset = sourceAssets[(size_t) slot].get();
        return asset != nullptr && asset->buffer.getNumSamples() > 0 ? asset : nullptr;
    };

    std::vector<const Asset*> sources;
    juce::String mixName = "Display Slots Mix";

    // Solos come first: one soloed slot with audio is enough to replace the sources of the current
    // view. A solo on an empty slot is passed over.
    for (int slot = 0; slot < kSourceSlotCount; ++slot)
        if (previewSolo[(size_t) slot] && loaded (slot) != nullptr)
            sources.push_back (loaded (slot));

    if (! sources.empty())
    {
        mixName = "Preview Solo Mix";
    }
    else if (viewCombo.getSelectedId() == 8)
    {
        // In this view the mix follows the three stem selectors and the bounce selector instead of
        // the display slots.
        for (int stem = 0; stem < 3; ++stem)
            if (const auto* asset = layerFitAssetForCombo (stemCombos[(size_t) stem], stem);
                asset != nullptr && asset->buffer.getNumSamples() > 0)
                sources.push_back (asset);

        // Bounce ids start at 101 for source slot 0, so id 103 means slot 2. An id of 100 or less
        // adds no bounce.
        if (const auto bounceId = bounceCombo.getSelectedId(); bounceId > 100)
            if (const auto* asset = loaded (bounceId - 101))
                sources.push_back (asset);
    }
    else
    {
        // Two display slots that show the same source add it twice, so it weighs double in the
        // mix.
        for (const auto slot : displaySlots)
            if (const auto* asset = loaded (slot))
                sources.push_back (asset);
    }

    if (sources.empty())
        return nullptr;

    // The first source sets the rate of the mix; the others are converted to it below.
    const auto rate = sources.front()->sampleRate > 0.0 ? sources.front()->sampleRate : 48000.0;
    double longest = 0.0;

    // Lengths are compared in seconds because the sources may differ in rate. The lower limit of
    // 1.0 keeps a missing rate from causing a division by zero.
    for (const auto* source : sources)
        longest = juce::jmax (longest, source->buffer.getNumSamples() / juce::jmax (source->sampleRate, 1.0));

    // Rounded up so the end of the longest source is kept: 44100 samples at 44100 Hz last one
    // second and give 48000 samples in a 48000 Hz mix.
    const auto length = juce::jmax (1, (int) std::ceil (rate * longest));
    auto mix = std::make_unique<Asset>();
    mix->name = sources.size() == 1 ? sources.front()->name : mixName;
    mix->sourcePath = sources.front()->sourcePath;
    mix->sampleRate = rate;
    mix->buffer.setSize (2, length);
    mix->buffer.clear();

    // Equal shares keep the sum within the range of its sources: four at full scale contribute
    // 0.25 each and reach 1.0 at most.
    const auto gain = 1.0f / (float) sources.size();

    for (const auto* source : sources)
    {
        const auto stereo = orbantis::audio_doctor::toStereoBuffer (source->buffer);
        const auto last = stereo.getNumSamples() - 1;
        // Source samples per mix sample. From 44100 Hz into 48000 Hz the step is 0.91875, so mix
        // sample 100 reads position 91.875: sample 91 plus 0.875 of the way to sample 92.
        const auto step = source->sampleRate / rate;

        for (int channel = 0; channel < 2; ++channel)
        {
            const auto* input = stereo.getReadPointer (channel);
            auto* output = mix->buffer.getWritePointer (channel);

            for (int i = 0; i < length; ++i)
            {
                const auto position = step * i;

                // A source shorter than the mix ends here; the rest of its share stays silent.
                if (position > last)
                    break;

                const auto k = (int) position;
                // The last sample has no successor, so it is blended with itself instead of
                // reading past the buffer.
                const auto k1 = juce::jmin (k + 1, last);
                const auto frac = (float) (position - k);
                output[i] += gain * (input[k] + (input[k1] - input[k]) * frac);
            }
        }
    }

    return mix;
}

// Switches the looped display mix on or off and returns whether it plays afterwards. A stop by
// this button fades; a preview of another kind is replaced by startAssetPreview.
bool AudioDoctorContent::speakerClicked()
{
    if (previewMode == PreviewMode::speaker && previewPlaying)
    {
        stopAudioPreview (false);
        return false;
    }

    const auto mix = makeDisplayPreviewAsset();

    if (mix == nullptr)
    {
        setStatus ("Load or render an asset before preview.");
        return false;
    }

    return startAssetPreview (*mix, true, false, 0.0, "Loop preview: " + mix->name, PreviewMode::speaker, {}, {}, nullptr,
                              0.0);
}

//==============================================================================
void AudioDoctorContent::startSpatialTimelinePlayback (bool reverse)
{
    // Playback exists in just these views; elsewhere the call leaves a running preview and the
    // timeline untouched.
    if (viewCombo.getSelectedId() != 7 && ! isLayerFitTimeIndexedMode())
        return;

    const auto duration = getSpatialImpressionDurationSeconds();

    // Starting at the end it would run towards, the playhead first jumps to the other one. With a
    // duration of 10 s, forward play from 10 s restarts at 0, and reverse play from 0 starts at 10
    // s. The margin of 0.001 s absorbs rounding.
    if (reverse && spatialTimePositionSeconds <= 0.001f)
        spatialTimePositionSeconds = duration;
    else if (! reverse && spatialTimePositionSeconds >= duration - 0.001f)
        spatialTimePositionSeconds = 0.0f;

    timelineReversed = reverse;
    timelinePlaying = true;
    timelineSliderLookAndFeel.playing = true;
    timelineSliderLookAndFeel.reversed = reverse;
    timelineSliderLookAndFeel.hasScrubDirection = false;
    timelineLastTickMs = juce::Time::getMillisecondCounterHiRes();

    grabKeyboardFocus();
    timePyramidPlayButton.playing = true;
    timePyramidPlayButton.reversed = reverse;
    timePyramidPlayButton.startSpinning();
    // Sent without notification, so the slider's listeners do not take this for a move by the
    // user.
    timelineSlider.setValue (spatialTimePositionSeconds, juce::dontSendNotification);
    updateTerrainCameraControls();

    // Sound is optional: with no output chosen or nothing loaded, the timeline still runs, just
    // silently.
    if (previewOutputSelected)
        if (const auto mix = makeDisplayPreviewAsset())
            startAssetPreview (*mix, false, reverse, juce::jlimit (0.0f, duration, spatialTimePositionSeconds),
                               reverse ? "Reverse timeline preview." : "Timeline preview.", PreviewMode::timeline, {}, {},
                               nullptr, 0.0);

    // Needed for a silent run too, where no startAssetPreview has started the timer.
    startTimer (kTimerIntervalMilliseconds);
    repaint();
}

void AudioDoctorContent::stopSpatialTimelinePlayback()
{
    // Read before the flag is cleared, since the audio below is stopped only if the timeline was
    // running.
    const auto wasPlaying = timelinePlaying;
    timelinePlaying = false;
    timePyramidPlayButton.playing = false;
    timePyramidPlayButton.reversed = timelineReversed;
    timePyramidPlayButton.stopSpinning();
    timePyramidPlayButton.repaint();
    timelineSliderLookAndFeel.playing = false;
    timelineSliderLookAndFeel.reversed = timelineReversed;

    // Speaker and live plug-in previews are independent of the timeline and go on playing.
    if (wasPlaying && previewMode == PreviewMode::timeline)
        stopAudioPreview (false);

    // The timer must outlive the timeline while a preview is fading or a device is playing out,
    // because both are finished later. After the fade request above, previewPlaying is still set,
    // so the timer stays on.
    if (! previewPlaying && ! previewPlayingOut)
        stopTimer();
}

//==============================================================================
void AudioDoctorContent::refreshPreviewSoloButtons()
{
    static constexpr std::array<juce::uint32, kSourceSlotCount> lightAccents { 0xff006d9c, 0xffb7791f, 0xffc2185b,
                                                                              0xff2e7d32, 0xff4c51bf, 0xff4f7d36 };
    // The first dark entry is a placeholder: button 0 takes the look-and-feel's blue below.
    static constexpr std::array<juce::uint32, kSourceSlotCount> darkAccents { 0, 0xffffd166, 0xffff6ea9,
                                                                             0xff8ce99a, 0xff9db4ff, 0xffbeea8a };
    const auto light = isLightTheme();

    for (int index = 0; index < kSourceSlotCount; ++index)
    {
        auto& button = previewSoloButtons[(size_t) index];
        const auto slot = previewSoloSourceSlot (index);
        const auto* asset = sourceAssets[(size_t) slot].get();
        const auto loaded = asset != nullptr && asset->buffer.getNumSamples() > 0;

        button.setVisible (true);
        button.setEnabled (loaded);
        // A slot without audio shows its button as off, but the stored solo is not changed, so it
        // lights up again once the slot is loaded.
        button.setToggleState (loaded && previewSolo[(size_t) index], juce::dontSendNotification);
        button.accent = light ? juce::Colour (lightAccents[(size_t) index])
                        : index == 0 ? orbantis::OrbantisLookAndFeel::accentBlue
                                     : juce::Colour (darkAccents[(size_t) index]);
        button.loaded = loaded;
        button.light = light;
        button.repaint();
    }
}

void AudioDoctorContent::previewSoloToggled (int index)
{
    if (! juce::isPositiveAndBelow (index, kSourceSlotCount))
        return;

    // The button has already switched itself, so its state is copied. A running preview keeps the
    // mix it was started with; the change counts when the next mix is made.
    previewSolo[(size_t) index] = previewSoloButtons[(size_t) index].getToggleState();
    refreshPreviewSoloButtons();
}

void AudioDoctorContent::setPreviewDimmed (bool shouldDim)
{
    // Remembered separately from the source, whose target gain is set just below.
    previewDimmed = shouldDim;

    {
        // The audio thread reads the target at any time: it is written under the lock too.
        const juce::SpinLock::ScopedLockType guard (previewSource.lock);
        previewSource.targetDimGain = shouldDim ? kDimLevel : 1.0f;
    }

    dimToggleButton.lit = shouldDim;
    dimToggleButton.repaint();
    setStatus (shouldDim ? "Audio Doctor DIM enabled (-8 dB)." : "Audio Doctor DIM disabled.");
    refreshThemeColours();
}

void AudioDoctorContent::disablePreviewOutput()
{
    // Asks for a fade, so the current preview may still sound for a moment. The choice is cleared
    // at once, and startAssetPreview refuses new previews from then on.
    stopAudioPreview (false);
    previewOutputSelected = false;
    previewOutputName = {};
    previewOutputTypeName = {};
    previewOutputShortName = {};
    setStatus ("Audio Doctor output disabled.");
    refreshThemeColours();
}

//==============================================================================
// The output device menu

juce::String AudioDoctorContent::describeOutputChoice (const OutputDeviceChoice& choice)
{
    // A description that leaves out what the device is to the user ("Playback/recording
    // through the PulseAudio sound server" is the system's default output) leads with its short name.
    const auto firstWord = choice.shortName.upToFirstOccurrenceOf (" ", false, false);

    // Comparing the first word is enough to avoid saying the same thing twice: "HDA Intel" adds
    // nothing to a name that contains "hda". A short name "default" that does not occur in the
    // device name is put in front of it.
    if (firstWord.isEmpty() || choice.deviceName.containsIgnoreCase (firstWord))
        return choice.deviceName;

    return choice.shortName + juce::String::fromUTF8 (" \xe2\x80\x94 ") + choice.deviceName;
}

// Builds the menu and fills choices to match: a device's id is kOutputMenuFirstDeviceId plus its
// position in choices. handleOutputMenuResult relies on this, so the two must be kept in step.
juce::PopupMenu AudioDoctorContent::makeOutputMenu (std::vector<OutputDeviceChoice>& choices)
{
    juce::PopupMenu menu;
    menu.setLookAndFeel (&popupLookAndFeel);
    menu.addSectionHeader ("Audio Doctor Output");
    menu.addItem (kOutputMenuDisabledId, "Disabled", true, ! previewOutputSelected);
    menu.addSeparator();
    choices.clear();

    struct Item
    {
        int id;
        juce::String text;
        bool ticked;
    };

    // Collected before they go into the menu, because a label can be made unique only when the
    // whole list is known.
    std::vector<Item> items;

    if (previewDeviceManager != nullptr)
    {
        const auto setup = previewDeviceManager->getAudioDeviceSetup();
        const auto currentType = previewDeviceManager->getCurrentAudioDeviceType();

        // A device is ticked by its type and name: ALSA and JACK may both list a "default".
        const auto isCurrent = [&] (const OutputDeviceChoice& choice)
        {
            if (! previewOutputSelected)
                return false;

            // The manager's setup tells which device is in use; when it has no name, the
            // remembered choice decides the tick.
            if (setup.outputDeviceName.isNotEmpty())
                return choice.typeName == currentType && choice.deviceName == setup.outputDeviceName;

            return choice.typeName == previewOutputTypeName && choice.deviceName == previewOutputName;
        };

        // ALSA lists its internal plug-ins (rate converters, mixers, bridges) among its
        // devices: only the ones a user plays to are offered.
        std::vector<orbantis::platform::PlaybackDevices::Offer> alsaOffers;
        // Kept apart from the list itself: an empty result from the finder hides the ALSA devices,
        // while having no finder leaves them all to be listed.
        bool alsaOffersFound = false;

        // The sound server's own stream first: the one the system-audio capture takes out of
        // what it records.
        orbantis::platform::PreviewOutputDevice::addSoundServerType (*previewDeviceManager);
        std::vector<juce::AudioIODeviceType*> types;

        // The sound server's type goes to the front; the others keep the manager's order.
        for (auto* type : previewDeviceManager->getAvailableDeviceTypes())
            types.insert (type->getTypeName() == orbantis::platform::PreviewOutputDevice::kSoundServerTypeName ? types.begin() : types.end(), type);

        for (auto* type : types)
        {
            // JUCE requires a scan before a type is asked for its device names.
            type->scanForDevices();
            const auto isAlsa = type->getTypeName() == kAlsaDeviceTypeName;

            if (isAlsa && ! alsaOffersFound && findAlsaPlaybackDevices)
            {
                alsaOffers = findAlsaPlaybackDevices();
                alsaOffersFound = true;
            }

            for (const auto& name : type->getDeviceNames (false))
            {
                juce::String shortName;

                if (isAlsa && alsaOffersFound)
                {
                    const auto offer = std::find_if (alsaOffers.begin(), alsaOffers.end(),
                                                     [&name] (const auto& o) { return o.name == name; });

                    // A device the finder did not report is one of the internal plug-ins, so it is
                    // left out.
                    if (offer == alsaOffers.end())
                        continue;

                    // ALSA's ways to the sound server lead where the sound server's own output
                    // (first in the menu) leads, but their streams stay in the system-audio
                    // capture's recordings: not offered.
                    if (offer->throughSoundServer)
                        continue;

                    shortName = offer->shortName;
                }

                if (type->getTypeName() == orbantis::platform::PreviewOutputDevice::kSoundServerTypeName)
                    shortName = name;

                const OutputDeviceChoice choice { type->getTypeName(), name, shortName };
                // The id is taken before the choice is added, so the first device gets offset 0
                // and the third offset 2.
                items.push_back ({ kOutputMenuFirstDeviceId + (int) choices.size(), describeOutputChoice (choice), isCurrent (choice) });
                choices.push_back (choice);
            }
        }
    }

    // Two devices that would read alike are told apart by their types, then by numbers.
    juce::StringArray texts;

    for (const auto& item : items)
        texts.add (item.text);

    // Compares the original texts, not those already changed, so each of two equal labels gets its
    // type: two "default" entries become "default (ALSA)" and "default (JACK)".
    for (size_t i = 0; i < items.size(); ++i)
        if (std::count_if (items.begin(), items.end(), [&items, i] (const Item& other) { return other.text == items[i].text; }) > 1)
            texts.set ((int) i, items[i].text + " (" + choices[i].typeName + ")");

    // Equal names within one type are still alike here, so they are numbered, the first one
    // included.
    texts.appendNumbersToDuplicates (false, true);

    for (size_t i = 0; i < items.size(); ++i)
        menu.addItem (items[i].id, texts[(int) i], true, items[i].ticked);

    if (choices.empty())
        menu.addItem (kOutputMenuNoDeviceId, "(No output device found)", false, false);

    return menu;
}

void AudioDoctorContent::showOutputMenu()
{
    // Shared with the callback, because the menu answers after this method has returned and its
    // ids mean positions in this very list.
    auto choices = std::make_shared<std::vector<OutputDeviceChoice>>();
    auto menu = makeOutputMenu (*choices);
    juce::Component::SafePointer<AudioDoctorContent> safeThis (this);
    menu.showMenuAsync (juce::PopupMenu::Options().withTargetComponent (&outputSelectorButton),
                        [safeThis, choices] (int result)
                        {
                            if (safeThis != nullptr)
                                safeThis->handleOutputMenuResult (result, *choices);
                        });
}

void AudioDoctorContent::handleOutputMenuResult (int itemId, const std::vector<OutputDeviceChoice>& choices)
{
    if (itemId == kOutputMenuDisabledId)
    {
        disablePreviewOutput();
        return;
    }

    const auto index = itemId - kOutputMenuFirstDeviceId;

    // An id outside the list, such as that of a menu closed without a choice, leaves the output as
    // it was.
    if (juce::isPositiveAndBelow (index, (int) choices.size()))
        selectPreviewOutput (choices[(size_t) index].typeName, choices[(size_t) index].deviceName,
                             choices[(size_t) index].shortName);
}

// Opens the device to prove that it works, records the choice, then closes it again unless a
// preview is playing. On failure no output counts as selected, and previews are refused until a
// device is chosen.
void AudioDoctorContent::selectPreviewOutput (const juce::String& typeName, const juce::String& deviceName,
                                              const juce::String& shortName)
{
    if (previewDeviceManager == nullptr)
        return;

    // A device of another type: the manager moves to that type first (it then opens that
    // type's default device, which the setup below replaces).
    if (typeName.isNotEmpty() && typeName != previewDeviceManager->getCurrentAudioDeviceType())
        previewDeviceManager->setCurrentAudioDeviceType (typeName, true);

    const auto error = orbantis::platform::PreviewOutputDevice::open (*previewDeviceManager, deviceName);

    if (error.isNotEmpty())
    {
        previewOutputSelected = false;
        setStatus ("Audio Doctor output failed: " + error);
    }
    else
    {
        previewOutputSelected = true;
        // Name and type are read back from the manager, so what is stored is the device in use.
        // The short name described the requested device and is dropped if the manager reports
        // another.
        previewOutputName = previewDeviceManager->getAudioDeviceSetup().outputDeviceName;
        previewOutputShortName = previewOutputName == deviceName ? shortName : juce::String();
        previewOutputTypeName = previewDeviceManager->getCurrentAudioDeviceType();
        setStatus ("Audio Doctor output -> " + previewOutputName);
    }

    // The device opened to try the choice plays only once a preview does.
    closeIdlePreviewDevice();

    refreshThemeColours();
    updateTerrainCameraControls();
}
