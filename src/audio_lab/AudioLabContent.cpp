/*
 * Runs a window that imports a recording, shows it and plays it. The import is read on a worker,
 * which builds a complete result and posts it to the message thread, where it replaces the
 * window's state in one go. A stop flag, a serial number and a shared alive flag drop results that
 * are no longer wanted, and retired workers wait in a list until they have ended. Playback runs
 * through one preview source, and a single timer follows playback, play-out, progress and ended
 * workers until none is left.
 */
#include "audio_lab/AudioLabContent.h"

#include "audio_doctor/engine/AudioFileIO.h"
#include "audio_doctor/engine/NonFiniteSamples.h"
#include "audio_lab/AudioLabOverview.h"
#include "audio_lab/DeepFilterModelFolders.h"
#include "audio_lab/DeepFilterProcessor.h"
#include "audio_lab/PreviewAudioSource.h"
#include "platform/DiagnosticLine.h"
#include "platform/FileManager.h"
#include "platform/MediaAudioDecoder.h"
#include "platform/PreviewOutputDevice.h"
#include "ui/OrbantisLookAndFeel.h"

#include <algorithm>
#include <chrono>
#include <new>

namespace orbantis
{
// Static, so the choice is shared by all instances and outlasts each of them.
int AudioLabContent::exportMode = AudioLabContent::exportBoth;

namespace
{
constexpr int kViewToggleRadioGroup = 1001;
constexpr int kRoomToneLengthDefaultId = 2;
constexpr double kDenoiseDefault = 0.85;

const juce::Colour kDarkText { 0xFFD5D3DE };
const juce::Colour kDarkBackground { 0xFF1A1A24 };
// The waveform view lies on its own light paper whatever the desktop theme: its controls keep
// the light palette's ink (a dark theme's ink is light, and would vanish on the paper).
const juce::Colour kPaperText { OrbantisLookAndFeel::kStartInk };
const juce::Colour kPaperPanel { OrbantisLookAndFeel::kStartBgPanel };

const juce::String kDiagnosticPrefix = "AudioLab: ";

// The import's progress: decoding takes this share, the overviews the rest.
constexpr float kDecodeShare = 0.9f;

// How long closing the window waits in all for its stopped workers to end (they do at their next
// block) before it lets them run out on their own.
constexpr int kCloseWaitMs = 2000;

void writeAudioLabDiagnostic (const juce::String& text)
{
    writeDiagnosticLine (kDiagnosticPrefix + text);
}

// The rate and channel count a file declares, from the framework's readers or the media decoder;
// false when neither opens it.
bool readFileFormat (const juce::File& file, double& sampleRate, int& channels)
{
    // The framework's readers come first; the media decoder gets the files that none of them
    // opens. When this returns false, both outputs are left as the caller set them.
    juce::AudioFormatManager formats;
    formats.registerBasicFormats();

    if (std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (file)); reader != nullptr)
    {
        sampleRate = reader->sampleRate;
        channels = static_cast<int> (reader->numChannels);
        return true;
    }

    platform::MediaAudioDecoder decoder;
    juce::String error;

    if (! decoder.open (file, error))
        return false;

    sampleRate = decoder.getSampleRate();
    channels = decoder.getNumChannels();
    return true;
}
} // namespace

// What the import worker hands to the message thread.
struct AudioLabContent::ImportResult
{
    // The value of importSerial when this import began; applyImportResult drops a result whose
    // number is no longer the current one.
    std::uint64_t serial = 0;
    juce::File file;
    juce::String refusal;  // why the file gives no recording; empty when it does
    // Null when there is no recording. This, and not the refusal text, is what applyImportResult
    // tests.
    SharedBuffer recording;
    double sampleRate = 0.0;
    std::vector<float> envelope;
    SpectrogramData spectrogram;
    audio_doctor::DecodedFileEnd end;  // how the file ends: whole, or cut short
};

AudioLabContent::AudioLabContent (const juce::File& recordingDirectoryToUse, juce::AudioDeviceManager* deviceManagerToUse)
    : recordingDirectory (recordingDirectoryToUse),
      previewSource (std::make_unique<PreviewAudioSource>()),
      aliveFlag (std::make_shared<std::atomic<bool>> (true))
{
    formatManager.registerBasicFormats();

    // The denoiser: its models are looked for once, here.
    denoiser = std::make_shared<DeepFilterProcessor>();
    denoiserReady = initializeFromModelFolders (*denoiser, denoiserProblem);
    // The reason is shown within a one-line status text, so its line breaks become spaces.
    denoiserProblem = denoiserProblem.replaceCharacters ("\r\n", "  ").trim();

    if (! denoiserReady)
        writeAudioLabDiagnostic ("denoiser unavailable: " + denoiserProblem);

    importButton.onClick = [this] { importAudioFile(); };
    processButton.onClick = [this] { processAudio(); };
    exportButton.onClick = [this] { exportThreeTracks(); };
    resetButton.onClick = [this] { reset(); };
    playButton.onClick = [this] { isPlaying ? stopPlayback() : startPlayback(); };

    const std::pair<juce::ToggleButton*, int> viewToggles[] = { { &waveformToggle, 0 }, { &holoPsrToggle, 1 }, { &spectroToggle, 2 } };

    for (auto [toggle, mode] : viewToggles)
    {
        toggle->setRadioGroupId (kViewToggleRadioGroup);
        toggle->onClick = [this, toggle = toggle, mode = mode]
        {
            // A toggle that its radio group switches off can report a click as well; only the one
            // that is now on may set the mode.
            if (toggle->getToggleState())
                setViewMode (mode);
        };
    }

    processedToggle.onClick = [this]
    {
        showProcessed = processedToggle.getToggleState();
        previewSource->useProcessed = showProcessed;
        renderSpectrogramImage (isProcessed);
        repaint();
    };

    for (auto* control : std::initializer_list<juce::Component*> { &importButton, &processButton, &exportButton, &resetButton,
                                                                   &waveformToggle, &holoPsrToggle, &spectroToggle,
                                                                   &roomToneLengthBox, &denoiseSlider, &denoiseLabel,
                                                                   &playButton, &processedToggle })
        addAndMakeVisible (control);

    // Set without a notification, so setViewMode does not run here and viewMode has to start at 1
    // to match this toggle.
    holoPsrToggle.setToggleState (true, juce::dontSendNotification);

    roomToneLengthBox.addItem ("10 sec", 1);
    roomToneLengthBox.addItem ("30 sec", 2);
    roomToneLengthBox.addItem ("60 sec", 3);
    roomToneLengthBox.addItem ("120 sec", 4);
    roomToneLengthBox.setSelectedId (kRoomToneLengthDefaultId, juce::sendNotificationAsync);

    denoiseSlider.setSliderStyle (juce::Slider::LinearHorizontal);
    denoiseSlider.setRange (0.0, 1.0, 0.01);
    // The notification is asynchronous: it arrives after onValueChange has been set below, and so
    // carries the default over to the preview source.
    denoiseSlider.setValue (kDenoiseDefault, juce::sendNotificationAsync);
    denoiseSlider.setTextBoxStyle (juce::Slider::TextBoxRight, false, 36, 20);
    denoiseSlider.setNumDecimalPlacesToDisplay (2);
    denoiseSlider.onValueChange = [this] { previewSource->mix = static_cast<float> (denoiseSlider.getValue()); };
    denoiseLabel.attachToComponent (&denoiseSlider, true);

    updateButtonStates();

    // Audio: the given device, or one of our own on the default output.
    if (deviceManagerToUse == nullptr)
    {
        ownDeviceManager = std::make_unique<juce::AudioDeviceManager>();
        const auto error = platform::PreviewOutputDevice::openDefault (*ownDeviceManager);

        if (error.isNotEmpty())
            writeAudioLabDiagnostic ("no output device for the preview: " + error);

        deviceManager = ownDeviceManager.get();
    }
    else
    {
        deviceManager = deviceManagerToUse;
    }

    revealFolder = [] (const juce::File& folder) { platform::FileManager().revealOrReport (folder, kDiagnosticPrefix); };

    setWantsKeyboardFocus (true);
    grabKeyboardFocus();
    updateToolbarColours();
}

AudioLabContent::~AudioLabContent()
{
    aliveFlag->store (false);
    // These flags are static in the look-and-feel and would otherwise outlast this component.
    OrbantisLookAndFeel::holoTitleBar = false;
    OrbantisLookAndFeel::spectroTitleBar = false;
    OrbantisLookAndFeel::spectroProcessed = false;

    stopTimer();
    stopPlayback();

    // The sound the device still holds is let out before it closes (a drain takes a few blocks).
    if (playingOut)
        playerOutput.waitUntilPlayedOut (kDestructionDrainWaitMs);

    // Forced, so the device closes even when the wait above ran out: playerOutput has to be off it
    // before it is destroyed.
    closeOwnOutputOncePlayedOut (true);

    // Every worker is asked to stop, which it does at its next block or chunk, and is joined
    // once it has; one that has not ended within kCloseWaitMs is left to run out on its own (it
    // holds what it uses). Their completions find the alive flag cleared and do nothing.
    stopJobs();
    // One deadline for all workers together. If the first takes 1500 ms to end, the next gets at
    // most 500, and after the deadline the rest are released with a wait of 0.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds (kCloseWaitMs);

    for (auto& worker : stoppingWorkers)
    {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds> (deadline - std::chrono::steady_clock::now()).count();
        worker->release (static_cast<int> (std::max<long long> (left, 0)));
    }
}

const juce::AudioBuffer<float>& AudioLabContent::bufferOrEmpty (const SharedBuffer& buffer) noexcept
{
    // Lets callers hold a reference when there is no buffer; being static, it stays valid after
    // the call.
    static const juce::AudioBuffer<float> empty;
    return buffer != nullptr ? *buffer : empty;
}

bool AudioLabContent::hasRecording() const noexcept
{
    return getOriginalBuffer().getNumSamples() > 0;
}

// Moves a worker from its slot into the list of stopping ones, which leaves the slot null for the
// next job. With stop false the worker is not interrupted, as it has already delivered its result
// or is about to end.
void AudioLabContent::letGo (std::unique_ptr<AudioLabWorker>& worker, bool stop)
{
    if (worker == nullptr)
        return;

    if (stop)
        worker->requestStop();

    stoppingWorkers.push_back (std::move (worker));
}

void AudioLabContent::joinEndedWorkers()
{
    // release is called only for a worker that has ended, so a wait of 0 is enough. One for which
    // it returns false stays in the list and is tried again on the next call.
    std::erase_if (stoppingWorkers, [] (const std::unique_ptr<AudioLabWorker>& worker) { return worker->hasEnded() && worker->release (0); });
}

int AudioLabContent::getStoppingWorkerCount()
{
    joinEndedWorkers();
    return static_cast<int> (stoppingWorkers.size());
}

void AudioLabContent::stopJobs()
{
    letGo (importWorker, true);
    letGo (processWorker, true);
    letGo (exportWorker, true);
    joinEndedWorkers();

    // Cleared at once, although the threads may run on for a moment: once in the stopping list
    // they no longer count as jobs. A result that was already posted is not recalled here, which
    // is why reset also raises importSerial.
    importRunning = false;
    processRunning = false;
    exportRunning = false;
}

// Retires the slot's last worker and starts the work on a new one. On failure the slot is null and
// the notice gives the reason, so a caller should set its running flag only after this has
// returned true.
bool AudioLabContent::startWorker (std::unique_ptr<AudioLabWorker>& worker, AudioLabWorker::Work work)
{
    letGo (worker, false);  // the last one, ended or ending
    joinEndedWorkers();

    // Running out of memory while the worker is made is handled like a thread that does not start:
    // both end at the notice below.
    try
    {
        worker = std::make_unique<AudioLabWorker>();

        if (worker->start (std::move (work)))
            return true;
    }
    catch (const std::bad_alloc&)
    {
    }

    worker.reset();
    writeDiagnosticLine ("AudioLab: " + juce::String (kThreadFailedText));
    notice = kThreadFailedText;
    return false;
}

void AudioLabContent::updateButtonStates()
{
    const bool loaded = hasRecording();
    // Import stays enabled during an import, because a new choice replaces the one under way.
    // Reset is enabled then too, even without a recording, so that a first import can be given up.
    importButton.setEnabled (! processRunning);
    processButton.setEnabled (loaded && ! processRunning && ! importRunning);
    exportButton.setEnabled (isProcessed && ! processRunning && ! exportRunning && ! importRunning);
    resetButton.setEnabled (loaded || importRunning);
    playButton.setEnabled (loaded);
    processedToggle.setEnabled (roomToneReady);
}

// The modes are those given to the toggles in the constructor: 0 waveform, 1 holoPsr, 2 spectro.
void AudioLabContent::setViewMode (int newViewMode)
{
    viewMode = newViewMode;
    updateToolbarColours();
    repaint();
}

// A title bar lies outside this component, so a repaint of the component alone would not redraw
// it.
void AudioLabContent::repaintWindow()
{
    if (auto* window = getTopLevelComponent())
        window->repaint();
}

void AudioLabContent::updateToolbarColours()
{
    const bool light = viewMode == 0;
    const auto text = light ? kPaperText : kDarkText;
    const auto background = light ? kPaperPanel : kDarkBackground;

    // At most one of these two is set; in mode 0 both are off. The window is repainted afterwards
    // because these flags do not trigger a repaint by themselves.
    OrbantisLookAndFeel::holoTitleBar = viewMode == 1;
    OrbantisLookAndFeel::spectroTitleBar = viewMode == 2;
    OrbantisLookAndFeel::spectroProcessed = isProcessed;
    repaintWindow();

    for (auto* button : { &importButton, &processButton, &exportButton, &resetButton, &playButton })
    {
        button->setColour (juce::TextButton::textColourOffId, text);
        button->setColour (juce::TextButton::textColourOnId, background);
    }

    for (auto* toggle : { &waveformToggle, &holoPsrToggle, &spectroToggle, &processedToggle })
    {
        toggle->setColour (juce::ToggleButton::textColourId, text);
        toggle->setColour (juce::ToggleButton::tickColourId, text);
    }

    roomToneLengthBox.setColour (juce::ComboBox::textColourId, text);
    roomToneLengthBox.setColour (juce::ComboBox::arrowColourId, text);
    roomToneLengthBox.setColour (juce::ComboBox::backgroundColourId, background);
    denoiseLabel.setColour (juce::Label::textColourId, text);
    denoiseSlider.setColour (juce::Slider::thumbColourId, text);
    denoiseSlider.setColour (juce::Slider::trackColourId, text.withAlpha (static_cast<juce::uint8> (0x33)));
    denoiseSlider.setColour (juce::Slider::textBoxTextColourId, text);
    denoiseSlider.setColour (juce::Slider::textBoxOutlineColourId, text.withAlpha (static_cast<juce::uint8> (0x4C)));
    denoiseSlider.setColour (juce::Slider::textBoxBackgroundColourId, juce::Colours::transparentBlack);
}

void AudioLabContent::resized()
{
    const int width = getWidth();
    const int height = getHeight();
    // The rows shrink in turn when the window is low: at a height of 50 the first gets 40 and the
    // second 10, and neither becomes negative.
    const int row1Height = std::min (height, 40);
    const int row2Height = std::min (height - row1Height, 32);

    // Slots from the left of a strip, each with the gap after it; both are cut short where the
    // strip ends.
    const auto takeSlot = [] (juce::Rectangle<int>& strip, int slotWidth, int gap)
    {
        const auto slot = strip.removeFromLeft (slotWidth);
        strip.removeFromLeft (gap);
        return slot;
    };

    auto row1 = juce::Rectangle<int> (8, 0, std::max (width - 16, 0), row1Height);
    importButton.setBounds (takeSlot (row1, 72, 4).reduced (2, 4));
    processButton.setBounds (takeSlot (row1, 72, 4).reduced (2, 4));
    exportButton.setBounds (takeSlot (row1, 72, 4).reduced (2, 4));
    resetButton.setBounds (takeSlot (row1, 72, 4).reduced (2, 4));

    // Placed by fixed distances from the right edge, apart from the strip the buttons are cut
    // from. Each is 80 wide: the toggles leave 8 px at the edge and 4 px between each other, and
    // the length box stands 10 px before them.
    spectroToggle.setBounds (width - 88, 8, 80, 24);
    holoPsrToggle.setBounds (width - 172, 8, 80, 24);
    waveformToggle.setBounds (width - 256, 8, 80, 24);
    roomToneLengthBox.setBounds (width - 346, 8, 80, 24);

    auto row2 = juce::Rectangle<int> (8, row1Height, std::max (width - 16, 0), row2Height);
    playButton.setBounds (takeSlot (row2, 60, 4).reduced (2));
    processedToggle.setBounds (takeSlot (row2, 100, 12).reduced (2));
    row2.removeFromLeft (60);  // the label's place, filled by its attachment to the slider
    denoiseSlider.setBounds (row2.reduced (0, 2));
}

// What is left between 72 px of toolbar (the 40 and 32 px rows of resized) and 30 px of status
// line, less 4 px on each side. A window of 800 by 600 gives x 4, y 76, width 792 and height 490.
// The mouse handlers map their positions with the same rectangle, so a change here moves both.
juce::Rectangle<float> AudioLabContent::getViewArea() const
{
    const int height = getHeight();
    const int toolbar = std::min (height, 72);
    const int status = std::min (height - toolbar, 30);
    return { 4.0f, static_cast<float> (toolbar + 4), static_cast<float> (std::max (getWidth() - 8, 0)),
             static_cast<float> (std::max (height - toolbar - status - 8, 0)) };
}

void AudioLabContent::importAudioFile()
{
    importChooser = platform::FileChooserDialog::open (
        { platform::FileChooserDialog::Mode::openFile, "Import Audio", juce::File(),
          "*.wav,*.aiff,*.flac,*.mp3,*.m4a,*.ogg,*.WAV,*.AIFF,*.FLAC,*.MP3", false, this },
        [this] (const juce::Array<juce::File>& chosen)
        {
            if (! chosen.isEmpty())
                importFile (chosen[0]);
        });
}

void AudioLabContent::importFile (const juce::File& file)
{
    if (processRunning)
        return;  // the run reads the recording; Import is disabled meanwhile

    letGo (importWorker, true);  // a newer choice replaces an import under way
    // Raised before the new worker starts, so that a result the old one had already posted before
    // its stop request is refused when it arrives.
    const auto serial = ++importSerial;
    // Each import has a status of its own, held by the worker and the window together. A replaced
    // worker that is still running writes into its own status and cannot disturb the progress of
    // the new one.
    auto status = std::make_shared<JobStatus>();
    status->phase.set (Phase::importing);

    // The alive flag is captured by value as a shared pointer, so it can still be read after the
    // window is gone. The posted call tests it before it touches the window.
    const bool started = startWorker (importWorker, [this, file, serial, status, alive = aliveFlag] (const std::atomic<bool>& stop)
    {
        auto result = readImport (file, *status, stop);

        if (stop.load())
            return;  // reset, replaced or closed: nobody waits for it

        result.serial = serial;
        juce::MessageManager::callAsync ([this, alive, result = std::move (result)]() mutable
        {
            if (alive->load())
                applyImportResult (result);
        });
    });

    if (! started)
    {
        repaint();
        return;
    }

    // Setting these after the start is early enough: the result is applied on this same thread,
    // and so not before this method has returned.
    importStatus = status;
    importingFile = file;
    importRunning = true;
    notice.clear();
    updateButtonStates();

    if (! isTimerRunning())
        startTimer (kTimerIntervalMs);

    repaint();
}

juce::String AudioLabContent::describeTooLong (double sampleRate, int channels)
{
    // Without a usable rate and channel count only the size limit can be named. The negated
    // comparison also catches a rate that is not a number. The shift by 30 turns bytes into GiB.
    if (! (sampleRate > 0.0) || channels < 1)
        return juce::String (kTooLongText) + " It takes up to " + juce::String (audio_doctor::kMaxDecodedAudioBytes >> 30)
               + " GiB of samples.";

    // One frame takes 4 bytes per channel. If the limit were 4 GiB, stereo at 48000 Hz would give
    // 536870912 frames, which is 11184 whole seconds and reads 3:06:24.
    const auto frames = audio_doctor::kMaxDecodedAudioBytes / (static_cast<std::int64_t> (channels) * static_cast<std::int64_t> (sizeof (float)));
    const auto seconds = static_cast<std::int64_t> (static_cast<double> (frames) / sampleRate);
    return juce::String (kTooLongText) + " At " + juce::String (sampleRate, 0) + " Hz and " + juce::String (channels)
           + (channels == 1 ? " channel" : " channels") + " it takes up to " + juce::String (seconds / 3600) + ":"
           + juce::String ((seconds / 60) % 60).paddedLeft ('0', 2) + ":" + juce::String (seconds % 60).paddedLeft ('0', 2) + ".";
}

// Runs on the worker and reports through its return value. The result holds a recording, or a
// refusal without one, or neither when the read was stopped; the caller drops the last kind by
// testing the stop flag itself.
AudioLabContent::ImportResult AudioLabContent::readImport (const juce::File& file, JobStatus& status, const std::atomic<bool>& stop)
{
    ImportResult result;
    result.file = file;
    juce::AudioBuffer<float> decoded;
    double sampleRate = 0.0;
    const auto outcome = audio_doctor::decodeAudioFile (file, audio_doctor::DecodedChannels::asRecorded, decoded, sampleRate,
                                                        audio_doctor::kMaxDecodedAudioBytes, [&status, &stop] (double fraction)
    {
        // A negative fraction leaves the progress where it was. Otherwise it is scaled to the
        // decoder's share, so a file that is half decoded shows 0.45.
        if (fraction >= 0.0)
            status.progress.store (kDecodeShare * static_cast<float> (fraction));

        return ! stop.load();
    }, &result.end);

    // Two outcomes go on below the switch: a decoded file to its overviews, and one that is too
    // long to the refusal it shares with running out of memory.
    switch (outcome)
    {
        case audio_doctor::DecodeOutcome::decoded:         break;
        case audio_doctor::DecodeOutcome::stopped:         return result;
        case audio_doctor::DecodeOutcome::noFrames:        result.refusal = audio_doctor::kNoAudioFramesError; return result;
        case audio_doctor::DecodeOutcome::unsupportedRate: result.refusal = audio_doctor::describeUnsupportedSampleRate (sampleRate); return result;
        case audio_doctor::DecodeOutcome::noDecoder:
        case audio_doctor::DecodeOutcome::notAudio:        result.refusal = audio_doctor::kNotAnAudioFileError; return result;
        case audio_doctor::DecodeOutcome::tooLong:         break;
    }

    // Everything the import makes is made before anything of the window changes, so that a
    // refusal leaves the window as it was.
    bool tooLong = outcome == audio_doctor::DecodeOutcome::tooLong;

    if (! tooLong)
    {
        try
        {
            result.envelope = makePeakEnvelope (decoded);

            if (stop.load())
                return result;

            // The envelope counts as half of the overviews' share: 0.9 + 0.5 * 0.1 = 0.95.
            status.progress.store (kDecodeShare + 0.5f * (1.0f - kDecodeShare));
            result.spectrogram = SpectrogramData::make (decoded);
            // Moved only now, because both overviews are made from the decoded samples. From here
            // on the samples are const and held by shared pointer.
            result.recording = std::make_shared<const juce::AudioBuffer<float>> (std::move (decoded));
            result.sampleRate = sampleRate;
        }
        catch (const std::bad_alloc&)
        {
            // Too little memory for the recording or its overviews is reported to the user in the
            // same way as a file over the limit.
            tooLong = true;
        }
    }

    if (tooLong)
    {
        // The longest file the Audio Lab takes at this one's rate and channel count.
        double rate = 0.0;
        int channels = 0;
        const bool known = readFileFormat (file, rate, channels);
        // A null recording is what tells applyImportResult that the file was refused.
        result.recording.reset();
        // An unknown format is passed on as rate 0, for which describeTooLong names the size limit
        // alone.
        result.refusal = describeTooLong (known ? rate : 0.0, channels);
    }

    status.progress.store (1.0f);
    return result;
}

void AudioLabContent::applyImportResult (ImportResult& result)
{
    if (result.serial != importSerial)
        return;  // a newer import or a reset came between

    importRunning = false;
    // This worker has already posted its result, so it is retired without a stop request.
    letGo (importWorker, false);
    joinEndedWorkers();

    // A file that gives no recording says why, and the window stays as it was.
    if (result.recording == nullptr)
    {
        notice = result.refusal;
        updateButtonStates();
        repaint();
        return;
    }

    const auto& recording = result.recording;
    // The old recording stops playing before its buffers, rate and channel count are replaced.
    stopPlayback();
    ++recordingGeneration;

    sourceFile = result.file;
    fileSampleRate = result.sampleRate;
    fileChannelCount = recording->getNumChannels();
    fileLengthSamples = recording->getNumSamples();
    originalBuffer = recording;
    processedBuffer.reset();
    roomToneBuffer.reset();

    thumbnail.clear();
    // Filled in one block from the samples in memory, so the file is not read a second time.
    thumbnail.reset (fileChannelCount, fileSampleRate, fileLengthSamples);
    thumbnail.addBlock (0, *recording, 0, recording->getNumSamples());

    peakEnvelope = std::move (result.envelope);
    spectrogramData = std::move (result.spectrogram.magnitudes);
    spectrogramColumns = result.spectrogram.columns;
    spectrogramMaxLog = result.spectrogram.maxLog;

    // Without spectrogram data nothing can be rendered, and the image of the previous recording
    // has to go.
    if (spectrogramData.empty())
        spectrogramImage = {};
    else
        renderSpectrogramImage (false);

    isProcessed = false;
    roomToneReady = false;
    soloChannel = -1;
    channelsNotDenoised.clear();
    nonFiniteSamples = 0;
    notice.clear();
    exportedNotice.clear();

    // A cut file is what it holds; the status line says it ends early.
    if (result.end.endedEarly)
        notice = result.file.getFileName() + " " + audio_doctor::describeEarlyEnd (fileLengthSamples, fileSampleRate, result.end) + ".";

    progress = 0.0f;
    // Without a notification onClick does not run, so what it would set, showProcessed and the
    // source's useProcessed, is set by hand below.
    processedToggle.setToggleState (false, juce::dontSendNotification);
    showProcessed = false;
    setProcessedOverviews (nullptr, {}, {});
    playheadVisible = false;

    previewSource->useProcessed = false;
    previewSource->position = 0;
    // Comes after isProcessed was cleared and originalBuffer replaced, so that the source gets the
    // new recording and no processed buffer.
    refreshPreviewBuffers();

    updateButtonStates();
    repaint();
}

void AudioLabContent::reset()
{
    stopTimer();
    // This can start the timer again when our own device still has sound to play out. The timer
    // then runs until that device is closed and stops itself.
    stopPlayback();
    stopJobs();
    ++recordingGeneration;
    // Makes an import result stale that was posted before its worker saw the stop request.
    ++importSerial;

    originalBuffer.reset();
    processedBuffer.reset();
    roomToneBuffer.reset();
    // isProcessed may still be set here, but both buffers are already null, so the source is given
    // null either way.
    refreshPreviewBuffers();
    peakEnvelope.clear();
    spectrogramImage = {};
    spectrogramData.clear();
    spectrogramColumns = 0;
    thumbnail.clear();

    sourceFile = juce::File();
    fileSampleRate = 0.0;
    fileChannelCount = 0;
    fileLengthSamples = 0;
    progress = 0.0f;

    isProcessed = false;
    roomToneReady = false;
    soloChannel = -1;
    channelsNotDenoised.clear();
    nonFiniteSamples = 0;
    notice.clear();
    exportedNotice.clear();
    OrbantisLookAndFeel::spectroProcessed = false;

    processedToggle.setToggleState (false, juce::dontSendNotification);
    showProcessed = false;
    setProcessedOverviews (nullptr, {}, {});
    playheadVisible = false;
    updateButtonStates();
    repaint();
}

void AudioLabContent::refreshPreviewBuffers()
{
    previewSource->setBuffers (originalBuffer, isProcessed ? processedBuffer : nullptr);
}

// Looks for an open output on the current device manager first and then on one of our own. That
// one is made when it is first needed, and reopened when its device was closed after an earlier
// playback. When neither has an output, the result is null and error holds a text.
juce::AudioDeviceManager* AudioLabContent::openPreviewOutput (juce::String& error)
{
    const auto hasOutput = [] (juce::AudioDeviceManager* manager)
    {
        // An open device is not enough: one that is open for input alone has no active output
        // channels.
        auto* device = manager != nullptr ? manager->getCurrentAudioDevice() : nullptr;
        return device != nullptr && device->getActiveOutputChannels().countNumberOfSetBits() > 0;
    };

    if (hasOutput (deviceManager))
        return deviceManager;

    // The given device has no output open (the application may be listening to the system's
    // audio instead): the default output, on a device manager of our own.
    if (ownDeviceManager == nullptr)
    {
        ownDeviceManager = std::make_unique<juce::AudioDeviceManager>();
        error = platform::PreviewOutputDevice::openDefault (*ownDeviceManager);
    }
    else if (! hasOutput (ownDeviceManager.get()))
    {
        error = platform::PreviewOutputDevice::openDefault (*ownDeviceManager);
    }

    if (hasOutput (ownDeviceManager.get()))
        return ownDeviceManager.get();

    if (error.isEmpty())
        error = "no output device";

    return nullptr;
}

void AudioLabContent::startPlayback()
{
    if (! hasRecording() || isPlaying)
        return;

    juce::String error;
    auto* output = openPreviewOutput (error);

    if (output == nullptr)
    {
        notice = kNoOutputPrefix + error;
        writeAudioLabDiagnostic (notice);
        repaint();
        return;
    }

    // All that the source needs is set before it is attached, because the device's thread may ask
    // for samples as soon as the callback is added.
    previewSource->setFormat (fileSampleRate, soloChannel);
    refreshPreviewBuffers();
    previewSource->mix = static_cast<float> (denoiseSlider.getValue());
    previewSource->useProcessed = showProcessed;

    sourcePlayer.setSource (previewSource.get());
    output->addAudioCallback (&playerOutput);
    playbackDevices = output;
    // If our own device was still playing out the last sound, this keeps the timer from closing it
    // under the new playback.
    playingOut = false;
    isPlaying = true;
    playheadVisible = true;
    playButton.setButtonText ("Stop");

    if (! isTimerRunning())
        startTimer (kTimerIntervalMs);
}

void AudioLabContent::stopPlayback()
{
    // Silence from the next block on; our own device then plays out what it queued and closes,
    // so that no stream of ours stays on the sound server while nothing plays.
    sourcePlayer.setSource (nullptr);

    // Our own device keeps its callback and goes on running until the queued sound is out. A given
    // device may have other users, so it stays open and just loses our callback.
    if (playbackDevices != nullptr && playbackDevices == ownDeviceManager.get())
    {
        // The upper limit for the play-out: if the output does not report its end by then, the
        // device is closed all the same.
        if (! playingOut)
            playOutDeadlineMs = juce::Time::getMillisecondCounterHiRes() + platform::PreviewOutputDrain::kLongestPlayOutMs;

        playingOut = true;
        closeOwnOutputOncePlayedOut (false);
    }
    else if (playbackDevices != nullptr)
    {
        playbackDevices->removeAudioCallback (&playerOutput);
    }

    playbackDevices = nullptr;
    isPlaying = false;
    playButton.setButtonText ("Play");
}

void AudioLabContent::closeOwnOutputOncePlayedOut (bool force)
{
    if (! playingOut || ownDeviceManager == nullptr)
        return;

    // Still playing out: the timer calls this again until the end is reported or the deadline has
    // passed. It is started here if needed, since a caller such as reset has stopped it before.
    if (! force && ! playerOutput.hasPlayedOut() && juce::Time::getMillisecondCounterHiRes() < playOutDeadlineMs)
    {
        if (! isTimerRunning())
            startTimer (kTimerIntervalMs);

        return;
    }

    ownDeviceManager->closeAudioDevice();
    ownDeviceManager->removeAudioCallback (&playerOutput);
    playingOut = false;
}

void AudioLabContent::seekTo (float x)
{
    const auto view = getViewArea();

    if (view.getWidth() <= 0.0f)
        return;

    // Maps x linearly onto the recording: in a view from 4 to 796, x = 400 gives 0.5, the middle.
    // The clamp turns a position beyond either edge into the start or the end.
    const auto fraction = std::clamp ((x - view.getX()) / view.getWidth(), 0.0f, 1.0f);
    previewSource->position = static_cast<int> (fraction * static_cast<float> (fileLengthSamples));
}

void AudioLabContent::mouseDown (const juce::MouseEvent& event)
{
    const auto view = getViewArea();
    const auto position = event.position;

    if (! hasRecording() || position.x < view.getX() || position.x > view.getRight() || position.y < view.getY()
        || position.y > view.getBottom())
        return;

    // A lane pick: the right button, or the left one with Ctrl (the command key on this platform).
    const bool lanePick = event.mods.isRightButtonDown() || (event.mods.isCommandDown() && event.mods.isLeftButtonDown());

    if (lanePick && fileChannelCount >= 2 && view.getHeight() > 0.0f)
    {
        // The view is divided into equal lanes, one per channel. With two channels and a height of
        // 490, a press 300 px down gives 1.22 and so lane 1. At the very bottom the quotient
        // equals the channel count, which the clamp brings back to the last lane.
        const int lane = std::clamp (static_cast<int> ((position.y - view.getY()) / view.getHeight() * static_cast<float> (fileChannelCount)),
                                     0, fileChannelCount - 1);
        // Picking the lane that is already solo goes back to -1, all channels. startPlayback
        // passes the choice to the source.
        soloChannel = soloChannel == lane ? -1 : lane;
    }
    else
    {
        seekTo (position.x);
        playheadVisible = true;
    }

    repaint();
}

void AudioLabContent::mouseDrag (const juce::MouseEvent& event)
{
    if (! hasRecording())
        return;

    // The position is not tested against the view here, because seekTo clamps it; a drag can
    // therefore go on past the edges.
    seekTo (event.position.x);
    repaint();
}

bool AudioLabContent::keyPressed (const juce::KeyPress& key)
{
    const auto mods = key.getModifiers();

    // Only a plain space with a recording loaded is taken. Returning false for the rest leaves
    // those keys to other handlers, such as the parent's.
    if (key.getKeyCode() != juce::KeyPress::spaceKey || mods.isShiftDown() || mods.isCtrlDown() || mods.isAltDown()
        || mods.isCommandDown() || ! hasRecording())
        return false;

    if (isPlaying)
        stopPlayback();
    else
        startPlayback();

    return true;
}

void AudioLabContent::timerCallback()
{
    // The end of the recording is noticed here, up to one timer interval late, so that the button
    // and the device are changed on the message thread.
    if (isPlaying && previewSource->finished.load())
        stopPlayback();
    else if (! isPlaying)
        closeOwnOutputOncePlayedOut (false);

    // An import keeps its progress in importStatus, so this value follows a run or an export
    // alone.
    if (processRunning || exportRunning)
        progress = runStatus->progress.load();

    joinEndedWorkers();

    // Nothing left to follow: the timer starts again with the next import, run, export or
    // playback.
    if (! isPlaying && ! playingOut && ! processRunning && ! exportRunning && ! importRunning)
        stopTimer();

    repaint();
}

juce::String AudioLabContent::PhaseState::text() const
{
    switch (phase.load())
    {
        case Phase::roomTone: return "Room tone";
        case Phase::denoising: return "Denoising channel " + juce::String (channel.load()) + " of " + juce::String (channels.load());
        case Phase::writing: return "Writing";
        case Phase::importing: return "Importing";
        case Phase::none: break;
    }

    return {};
}

juce::String AudioLabContent::getPhaseText() const
{
    // An import can be started while an export is writing, and its phase is then the one shown.
    // importFile sets importStatus before importRunning, so it is not null here; without an
    // import, runStatus is read and must not be null.
    return importRunning ? importStatus->phase.text() : runStatus->phase.text();
}

bool AudioLabContent::showsProcessedOverviews() const noexcept
{
    // The envelope stands for all processed overviews, because setProcessedOverviews replaces them
    // together.
    return showProcessed && ! processedPeakEnvelope.empty();
}

// Replaces all processed overviews at once; a null buffer with two empty vectors clears them. The
// thumbnail is built here from the samples at fileSampleRate, which has to be that of the current
// recording by then, while the other two arrive ready made.
void AudioLabContent::setProcessedOverviews (const SharedBuffer& processed, std::vector<float> envelope, std::vector<float> spectrogram)
{
    processedThumbnail.clear();

    if (processed != nullptr && processed->getNumSamples() > 0)
    {
        processedThumbnail.reset (processed->getNumChannels(), fileSampleRate, processed->getNumSamples());
        processedThumbnail.addBlock (0, *processed, 0, processed->getNumSamples());
    }

    processedPeakEnvelope = std::move (envelope);
    processedSpectrogramData = std::move (spectrogram);
}

juce::String AudioLabContent::getStatusNotice() const
{
    // The first text that applies wins, so a notice hides the export's message and all remarks
    // until it is cleared.
    if (notice.isNotEmpty())
        return notice;

    if (exportedNotice.isNotEmpty())
        return exportedNotice;

    if (! isProcessed)
        return {};

    // Without the denoiser a run makes the room tone only, and the window says why.
    if (! denoiserReady)
        return juce::String (kRoomToneOnlyText) + ". " + denoiserProblem;

    juce::StringArray remarks;

    if (! channelsNotDenoised.empty())
    {
        juce::StringArray channels;

        // Channels count from 0 in the code and from 1 in the text: 0 and 2 read "channels 1, 3
        // not denoised".
        for (const int channel : channelsNotDenoised)
            channels.add (juce::String (channel + 1));

        remarks.add ((channels.size() == 1 ? "channel " : "channels ") + channels.joinIntoString (", ") + " not denoised");
    }

    if (nonFiniteSamples > 0)
        remarks.add (audio_doctor::describeInvalidSamplesTakenAsSilence (nonFiniteSamples));

    // Remarks follow the ready text in one pair of brackets, parted by semicolons; without any,
    // the ready text stands alone.
    return remarks.isEmpty() ? juce::String (kReadyText) : juce::String (kReadyText) + " (" + remarks.joinIntoString ("; ") + ")";
}
} // namespace orbantis
