// Previews on the workbench's own output device: the preview source's block processing,
// starting and stopping previews, the display mix, the timeline playback and the output,
// DIM and solo controls.
#include "audio_doctor/workbench/AudioDoctorContent.h"

#include "audio_doctor/engine/AudioFileIO.h"

#include <cmath>

namespace
{
constexpr double kFadeSeconds = 0.018;
constexpr int kMinFadeSamples = 64;
constexpr int kMaxFadeSamples = 4096;
constexpr float kLoopSeamFadeCap = 0.12f;
constexpr float kSilentFadeGain = 0.0001f;
constexpr int kLiveScratchBlockSize = 512;

float gainFromDb (double gainDb)
{
    return gainDb <= -100.0 ? 0.0f : (float) std::pow (10.0, gainDb / 20.0);
}
} // namespace

//==============================================================================
// The preview source (audio thread)

struct AudioDoctorContent::AudioDoctorPreviewSource::BlockConstants
{
    int fadeLength;
    float dimStep;
    double rateRatio;
    int last;
};

void AudioDoctorContent::AudioDoctorPreviewSource::prepareToPlay (int, double sampleRate)
{
    const juce::SpinLock::ScopedLockType guard (lock);
    deviceSampleRate = sampleRate > 0.0 ? sampleRate : sourceSampleRate;
    currentDimGain = targetDimGain;
    finished.store (false, std::memory_order_release);
}

void AudioDoctorContent::AudioDoctorPreviewSource::reserveLiveScratch (int channels, int blockSize)
{
    liveBuffer.setSize (juce::jmax (1, channels), juce::jmax (1, blockSize), false, true, false);
    gainRamp.assign ((size_t) juce::jmax (1, blockSize), 0.0f);
    liveMidi.ensureSize (256);
}

void AudioDoctorContent::AudioDoctorPreviewSource::releaseLivePlugin()
{
    if (livePlugin != nullptr && livePlugin->editableInstance != nullptr)
        livePlugin->editableInstance->releaseResources();

    livePlugin = nullptr;
    liveBuffer.setSize (0, 0);
    liveMidi.clear();
    gainRamp.clear();
}

// One step of the read position: the range check, the fade envelope, the edge fade of a
// one-shot and the DIM ramp. False when the preview ends before this sample.
bool AudioDoctorContent::AudioDoctorPreviewSource::advanceOneSample (const BlockConstants& constants, float& edgeGain)
{
    if (readPosition < 0.0 || readPosition > constants.last)
    {
        if (! loop)
        {
            playing = false;
            finished.store (true, std::memory_order_release);
            return false;
        }

        readPosition = reverse ? constants.last : 0.0;
        fadeGain = juce::jmin (fadeGain, kLoopSeamFadeCap);
        finished.store (false, std::memory_order_release);
    }

    const auto fadeStep = 1.0f / (float) constants.fadeLength;
    fadeGain = fadeOutRequested ? juce::jmax (fadeGain - fadeStep, 0.0f) : juce::jmin (fadeGain + fadeStep, 1.0f);

    if (loop)
    {
        edgeGain = 1.0f;
    }
    else
    {
        const auto remaining = reverse ? readPosition : constants.last - readPosition;
        edgeGain = juce::jlimit (0.0f, 1.0f, (float) (remaining / constants.fadeLength));
    }

    if (std::abs (targetDimGain - currentDimGain) <= 0.0001f)
        currentDimGain = targetDimGain;
    else if (targetDimGain > currentDimGain)
        currentDimGain = juce::jmin (targetDimGain, currentDimGain + constants.dimStep);
    else
        currentDimGain = juce::jmax (targetDimGain, currentDimGain - constants.dimStep);

    return true;
}

void AudioDoctorContent::AudioDoctorPreviewSource::getNextAudioBlock (const juce::AudioSourceChannelInfo& info)
{
    info.clearActiveBufferRegion();

    const juce::SpinLock::ScopedLockType guard (lock);
    const auto length = audio.getNumSamples();

    if (! playing || length < 1 || audio.getNumChannels() < 1)
        return;

    const auto rate = deviceSampleRate > 0.0 ? deviceSampleRate : sourceSampleRate;
    const auto fadeSamples = (int) (rate * kFadeSeconds);
    const BlockConstants constants { juce::jlimit (kMinFadeSamples, kMaxFadeSamples, fadeSamples),
                                     1.0f / (float) juce::jmax (fadeSamples, 1),
                                     sourceSampleRate / juce::jmax (deviceSampleRate, 1.0), length - 1 };

    auto& out = *info.buffer;
    const auto outputChannels = out.getNumChannels();
    const auto sourceChannels = audio.getNumChannels();
    auto* instance = livePlugin != nullptr ? livePlugin->editableInstance.get() : nullptr;

    const auto readSample = [this, &constants, sourceChannels] (int channel)
    {
        const auto k = juce::jlimit (0, constants.last, (int) std::floor (readPosition));
        const auto k1 = juce::jmin (k + 1, constants.last);
        const auto frac = (float) (readPosition - k);
        const auto* x = audio.getReadPointer (juce::jmin (channel, sourceChannels - 1));
        return x[k] + (x[k1] - x[k]) * frac;
    };

    const auto advance = [this, &constants]
    {
        readPosition += reverse ? -constants.rateRatio : constants.rateRatio;

        if (loop && (readPosition < 0.0 || readPosition > constants.last))
        {
            readPosition = reverse ? constants.last : 0.0;
            fadeGain = juce::jmin (fadeGain, kLoopSeamFadeCap);
            finished.store (false, std::memory_order_release);
        }
    };

    const auto fadeEnded = [this]
    {
        if (fadeOutRequested && fadeGain <= kSilentFadeGain)
        {
            playing = false;
            finished.store (true, std::memory_order_release);
            return true;
        }

        return false;
    };

    if (instance == nullptr)
    {
        for (int i = 0; i < info.numSamples; ++i)
        {
            float edge = 1.0f;

            if (! advanceOneSample (constants, edge))
                break;

            const auto gain = edge * fadeGain * currentDimGain;

            for (int channel = 0; channel < outputChannels; ++channel)
                out.setSample (channel, info.startSample + i, gain * readSample (juce::jmin (channel, 1)));

            if (fadeEnded())
                break;

            advance();
        }

        return;
    }

    // The live path, in chunks no longer than the scratch space prepared on the message thread
    // (and the block size the plug-in was prepared with).
    const auto inputChannels = outputChannels >= 2 ? 2 : 1;
    const auto channels = juce::jmin (liveBuffer.getNumChannels(),
                                      juce::jmax (inputChannels, instance->getTotalNumInputChannels(),
                                                  instance->getTotalNumOutputChannels()));
    const auto chunkCapacity = juce::jmin (liveBuffer.getNumSamples(), (int) gainRamp.size());

    if (channels < 1 || chunkCapacity < 1)
        return;

    bool ended = false;

    for (int chunkStart = 0; chunkStart < info.numSamples && ! ended; chunkStart += chunkCapacity)
    {
        const auto chunk = juce::jmin (chunkCapacity, info.numSamples - chunkStart);
        juce::AudioBuffer<float> process (liveBuffer.getArrayOfWritePointers(), channels, chunk);
        process.clear();

        for (int i = 0; i < chunk; ++i)
        {
            float edge = 1.0f;

            if (ended || ! advanceOneSample (constants, edge))
            {
                ended = true;
                gainRamp[(size_t) i] = 0.0f;
                continue;
            }

            gainRamp[(size_t) i] = edge * fadeGain * outputGain * currentDimGain;

            for (int channel = 0; channel < juce::jmin (inputChannels, channels); ++channel)
                process.setSample (channel, i, readSample (channel));

            if (fadeEnded())
                ended = true;
            else
                advance();
        }

        liveMidi.clear();

        {
            // The framework's players run a plug-in under its callback lock; the message thread
            // takes it when it commits parameter writes of this instance.
            const juce::ScopedLock callbackGuard (instance->getCallbackLock());
            instance->processBlock (process, liveMidi);
        }

        for (int channel = 0; channel < outputChannels; ++channel)
        {
            auto* destination = out.getWritePointer (channel, info.startSample + chunkStart);
            juce::FloatVectorOperations::multiply (destination, process.getReadPointer (juce::jmin (channel, channels - 1)),
                                                   gainRamp.data(), chunk);
        }
    }
}

//==============================================================================
// Starting and stopping previews (message thread)

void AudioDoctorContent::releaseLivePluginLocked()
{
    const juce::SpinLock::ScopedLockType guard (previewSource.lock);
    previewSource.releaseLivePlugin();
}

void AudioDoctorContent::stopLivePreviewUsing (const PluginHost* host)
{
    if (host != nullptr && previewSource.livePlugin == host)
        stopAudioPreview (true);
}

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

    stopAudioPreview (true);

    if (liveHost != nullptr)
    {
        auto* device = previewDeviceManager->getCurrentAudioDevice();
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

        auto& instance = *liveHost->editableInstance;
        PluginHost::configurePluginBuses (instance);
        instance.setNonRealtime (false);
        instance.prepareToPlay (rate, blockSize);

        const auto channels = juce::jmax (2, instance.getTotalNumInputChannels(), instance.getTotalNumOutputChannels());
        const juce::SpinLock::ScopedLockType guard (previewSource.lock);
        previewSource.reserveLiveScratch (channels, blockSize);
        previewSource.livePlugin = liveHost;
        previewSource.outputGain = gainFromDb (gainDb);
    }
    else
    {
        releaseLivePluginLocked();
    }

    auto stereo = orbantis::audio_doctor::toStereoBuffer (asset.buffer);

    {
        const juce::SpinLock::ScopedLockType guard (previewSource.lock);
        const auto length = stereo.getNumSamples();
        auto& source = previewSource;
        source.audio = std::move (stereo);
        source.sourceSampleRate = asset.sampleRate > 0.0 ? asset.sampleRate : 48000.0;
        source.loop = loop;
        source.reverse = reverse;

        const auto last = (double) juce::jmax (1, length) - 1.0;
        source.readPosition = juce::jlimit (0.0, last, startSeconds * source.sourceSampleRate);

        if (reverse && source.readPosition <= 0.5)
            source.readPosition = last;

        source.fadeGain = 0.0f;
        source.currentDimGain = source.targetDimGain;
        source.fadeOutRequested = false;
        source.playing = length > 0;
        source.finished.store (length < 1, std::memory_order_release);
    }

    previewDeviceManager->addAudioCallback (&previewPlayer);
    previewPlaying = true;
    previewMode = mode;
    previewPluginSlot = slot;
    previewInsertIndex = insert;

    refreshOutputSelector();
    speakerPreviewButton.setPlaying (mode == PreviewMode::speaker);
    setStatus (statusText);
    startTimer (kTimerIntervalMilliseconds);
    return true;
}

void AudioDoctorContent::stopAudioPreview (bool immediate)
{
    speakerPreviewButton.setPlaying (false);

    if (previewPlaying && ! immediate)
    {
        {
            const juce::SpinLock::ScopedLockType guard (previewSource.lock);
            previewSource.fadeOutRequested = true;
        }

        startTimer (kTimerIntervalMilliseconds);
        return;
    }

    if (previewPlaying && previewDeviceManager != nullptr)
        previewDeviceManager->removeAudioCallback (&previewPlayer);

    previewPlaying = false;

    {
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
    refreshThemeColours();
}

// A preview whose source has finished (faded out, or a one-shot that reached its end).
void AudioDoctorContent::finishPreview()
{
    if (previewDeviceManager != nullptr)
        previewDeviceManager->removeAudioCallback (&previewPlayer);

    previewPlaying = false;
    releaseLivePluginLocked();
    previewMode = PreviewMode::none;
    previewPluginSlot.reset();
    previewInsertIndex.reset();
    speakerPreviewButton.setPlaying (false);
    refreshThemeColours();
}

//==============================================================================
std::unique_ptr<AudioDoctorContent::Asset> AudioDoctorContent::makeDisplayPreviewAsset() const
{
    const auto loaded = [this] (int slot) -> const Asset*
    {
        if (! juce::isPositiveAndBelow (slot, kSourceSlotCount))
            slot = dryA;

        const auto* asset = sourceAssets[(size_t) slot].get();
        return asset != nullptr && asset->buffer.getNumSamples() > 0 ? asset : nullptr;
    };

    std::vector<const Asset*> sources;
    juce::String mixName = "Display Slots Mix";

    for (int slot = 0; slot < kSourceSlotCount; ++slot)
        if (previewSolo[(size_t) slot] && loaded (slot) != nullptr)
            sources.push_back (loaded (slot));

    if (! sources.empty())
    {
        mixName = "Preview Solo Mix";
    }
    else if (viewCombo.getSelectedId() == 8)
    {
        for (int stem = 0; stem < 3; ++stem)
            if (const auto* asset = layerFitAssetForCombo (stemCombos[(size_t) stem], stem);
                asset != nullptr && asset->buffer.getNumSamples() > 0)
                sources.push_back (asset);

        if (const auto bounceId = bounceCombo.getSelectedId(); bounceId > 100)
            if (const auto* asset = loaded (bounceId - 101))
                sources.push_back (asset);
    }
    else
    {
        for (const auto slot : displaySlots)
            if (const auto* asset = loaded (slot))
                sources.push_back (asset);
    }

    if (sources.empty())
        return nullptr;

    const auto rate = sources.front()->sampleRate > 0.0 ? sources.front()->sampleRate : 48000.0;
    double longest = 0.0;

    for (const auto* source : sources)
        longest = juce::jmax (longest, source->buffer.getNumSamples() / juce::jmax (source->sampleRate, 1.0));

    const auto length = juce::jmax (1, (int) std::ceil (rate * longest));
    auto mix = std::make_unique<Asset>();
    mix->name = sources.size() == 1 ? sources.front()->name : mixName;
    mix->sourcePath = sources.front()->sourcePath;
    mix->sampleRate = rate;
    mix->buffer.setSize (2, length);
    mix->buffer.clear();

    const auto gain = 1.0f / (float) sources.size();

    for (const auto* source : sources)
    {
        const auto stereo = orbantis::audio_doctor::toStereoBuffer (source->buffer);
        const auto last = stereo.getNumSamples() - 1;
        const auto step = source->sampleRate / rate;

        for (int channel = 0; channel < 2; ++channel)
        {
            const auto* input = stereo.getReadPointer (channel);
            auto* output = mix->buffer.getWritePointer (channel);

            for (int i = 0; i < length; ++i)
            {
                const auto position = step * i;

                if (position > last)
                    break;

                const auto k = (int) position;
                const auto k1 = juce::jmin (k + 1, last);
                const auto frac = (float) (position - k);
                output[i] += gain * (input[k] + (input[k1] - input[k]) * frac);
            }
        }
    }

    return mix;
}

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
    if (viewCombo.getSelectedId() != 7 && ! isLayerFitTimeIndexedMode())
        return;

    const auto duration = getSpatialImpressionDurationSeconds();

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
    timelineSlider.setValue (spatialTimePositionSeconds, juce::dontSendNotification);
    updateTerrainCameraControls();

    if (previewOutputSelected)
        if (const auto mix = makeDisplayPreviewAsset())
            startAssetPreview (*mix, false, reverse, juce::jlimit (0.0f, duration, spatialTimePositionSeconds),
                               reverse ? "Reverse timeline preview." : "Timeline preview.", PreviewMode::timeline, {}, {},
                               nullptr, 0.0);

    startTimer (kTimerIntervalMilliseconds);
    repaint();
}

void AudioDoctorContent::stopSpatialTimelinePlayback()
{
    const auto wasPlaying = timelinePlaying;
    timelinePlaying = false;
    timePyramidPlayButton.playing = false;
    timePyramidPlayButton.reversed = timelineReversed;
    timePyramidPlayButton.stopSpinning();
    timePyramidPlayButton.repaint();
    timelineSliderLookAndFeel.playing = false;
    timelineSliderLookAndFeel.reversed = timelineReversed;

    if (wasPlaying && previewMode == PreviewMode::timeline)
        stopAudioPreview (false);

    if (! previewPlaying)
        stopTimer();
}

//==============================================================================
void AudioDoctorContent::refreshPreviewSoloButtons()
{
    static constexpr std::array<juce::uint32, kSourceSlotCount> lightAccents { 0xff006d9c, 0xffb7791f, 0xffc2185b,
                                                                              0xff2e7d32, 0xff4c51bf, 0xff4f7d36 };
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

    previewSolo[(size_t) index] = previewSoloButtons[(size_t) index].getToggleState();
    refreshPreviewSoloButtons();
}

void AudioDoctorContent::setPreviewDimmed (bool shouldDim)
{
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
    stopAudioPreview (false);
    previewOutputSelected = false;
    previewOutputName = {};
    setStatus ("Audio Doctor output disabled.");
    refreshThemeColours();
}

//==============================================================================
// The output device menu

void AudioDoctorContent::showOutputMenu()
{
    juce::PopupMenu menu;
    menu.addSectionHeader ("Audio Doctor Output");
    menu.addItem (1, "Disabled", true, ! previewOutputSelected);
    menu.addSeparator();

    juce::StringArray names;

    if (previewDeviceManager != nullptr)
    {
        const auto setup = previewDeviceManager->getAudioDeviceSetup();

        for (auto* type : previewDeviceManager->getAvailableDeviceTypes())
        {
            type->scanForDevices();

            for (const auto& name : type->getDeviceNames (false))
            {
                const auto ticked = previewOutputSelected
                                    && (setup.outputDeviceName.isNotEmpty() ? name == setup.outputDeviceName
                                                                            : name == previewOutputName);
                menu.addItem (100 + names.size(), name, true, ticked);
                names.add (name);
            }
        }
    }

    if (names.isEmpty())
        menu.addItem (2, "(No output device found)", false, false);

    menu.setLookAndFeel (&popupLookAndFeel);
    juce::Component::SafePointer<AudioDoctorContent> safeThis (this);
    menu.showMenuAsync (juce::PopupMenu::Options().withTargetComponent (&outputSelectorButton),
                        [safeThis, names] (int result)
                        {
                            if (safeThis == nullptr || result == 0)
                                return;

                            if (result == 1)
                                safeThis->disablePreviewOutput();
                            else if (juce::isPositiveAndBelow (result - 100, names.size()))
                                safeThis->selectPreviewOutput (names[result - 100]);
                        });
}

void AudioDoctorContent::selectPreviewOutput (const juce::String& deviceName)
{
    if (previewDeviceManager == nullptr)
        return;

    auto setup = previewDeviceManager->getAudioDeviceSetup();
    setup.outputDeviceName = deviceName;
    setup.useDefaultOutputChannels = true;
    const auto error = previewDeviceManager->setAudioDeviceSetup (setup, true);

    if (error.isNotEmpty())
    {
        previewOutputSelected = false;
        setStatus ("Audio Doctor output failed: " + error);
    }
    else
    {
        previewOutputSelected = true;
        previewOutputName = previewDeviceManager->getAudioDeviceSetup().outputDeviceName;
        setStatus ("Audio Doctor output -> " + previewOutputName);
    }

    refreshThemeColours();
    updateTerrainCameraControls();
}
