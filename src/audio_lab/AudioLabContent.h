#pragma once

#include "audio_lab/AudioLabWorker.h"
#include "platform/FileChooserDialog.h"
#include "platform/PreviewOutputDrain.h"

#include <juce_audio_devices/juce_audio_devices.h>
#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_audio_utils/juce_audio_utils.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace orbantis
{
class DeepFilterProcessor;

// The content of the Audio Lab dialog ("AUDIO LAB", 680 x 520), which the main editor opens on
// demand with the recording folder and the application's audio device manager. It imports one
// recording (every channel), shows it as waveform lanes, Holo-PSR bars or a spectrogram,
// processes it (room tone, then DeepFilterNet3 denoising) on a worker thread with a live progress
// display, re-runs one soloed channel, previews the recording or its denoised blend on the
// output device, and exports the clean and room-tone files as 24-bit WAV files.
//
// Threads: everything here runs on the message thread except the import worker, the processing
// worker (one job at a time, with one inner thread per denoiser call), the export worker and the
// preview source on the audio device thread. The recording and the results are immutable shared
// buffers: a worker reads its own references to them, writes its progress into a status of its
// own, and its completion, posted back to the message thread, swaps the new results in (under
// the preview source's lock for what the preview plays). Completions test a shared alive flag,
// which the destructor clears first. Reset, a new import and the destructor never wait for a
// running worker: they ask it to stop (it does at its next block or chunk) and let it go.
class AudioLabContent : public juce::Component, public juce::Timer
{
public:
    static constexpr int exportBoth = 1;          // the clean signal and the room tone
    static constexpr int exportCleanOnly = 2;
    static constexpr int exportRoomToneOnly = 3;

    // One of the three choices above, shared by every Audio Lab window; set and ticked by the
    // application's Audio Lab menu, read when an export starts. Message thread only, not stored
    // between runs.
    static int exportMode;

    // The texts of the status line's right-hand place.
    static constexpr const char* kReadyText = "Ready to export";
    static constexpr const char* kRoomToneOnlyText = "Denoiser unavailable: room tone only";
    static constexpr const char* kTooLongText = "Audio file is too long for the Audio Lab.";
    static constexpr const char* kImportingPrefix = "Importing ";
    static constexpr const char* kThreadFailedText = "Could not start the processing thread.";
    static constexpr const char* kExportFailedPrefix = "Export failed: ";
    static constexpr const char* kNothingToExportText = "Nothing to export: no denoised signal";
    static constexpr const char* kExportedPrefix = "Exported ";
    static constexpr const char* kNoOutputPrefix = "Could not open the audio output: ";

    static constexpr int kTimerIntervalMs = 50;
    static constexpr int kDestructionDrainWaitMs = 500; // what the window's end waits for it

    class PreviewAudioSource;
    using SharedBuffer = std::shared_ptr<const juce::AudioBuffer<float>>;

    // What the last processing run did, for the status line and for tests.
    struct RunReport
    {
        std::vector<float> progressPoints;  // every value the run stored into the progress, in order
        std::vector<int> notDenoised;       // channels (from 0) the denoiser returned unprocessed
        juce::int64 nonFiniteSamples = 0;   // NaN or infinite samples the denoiser took as silence
        juce::StringArray phases;           // the phases' texts, in the order they began
    };

    // deviceManager: the device the preview plays on; null makes the content open its own with
    // the default output device.
    AudioLabContent (const juce::File& recordingDirectory, juce::AudioDeviceManager* deviceManager);
    ~AudioLabContent() override;

    void paint (juce::Graphics&) override;
    void resized() override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    bool keyPressed (const juce::KeyPress&) override;
    void timerCallback() override;

    // Applies the view's toolbar colours to the controls and sets the look-and-feel's title-bar
    // flags (then repaints the dialog so that its title bar follows).
    void updateToolbarColours();

    // The Import button: opens the "Import Audio" chooser; the chosen file goes to importFile.
    void importAudioFile();

    // Loads a recording and its views on the import worker and returns at once; the status line
    // shows the import's progress, and the window keeps what it shows until the recording is
    // ready. A file no decoder takes changes nothing; one that is too long for memory changes
    // nothing and says so in the status line, with the longest file the Audio Lab takes. A new
    // import stops one still under way.
    void importFile (const juce::File& file);

    // kTooLongText with the longest recording the Audio Lab takes at that rate and channel count
    // ("At 48000 Hz and 1 channel it takes up to 3:06:24."), or in bytes when they are unknown.
    static juce::String describeTooLong (double sampleRate, int channels);

    // The Reset button: stops playback, stops a running import, run or export (without waiting
    // for it) and empties the window.
    void reset();

    // The Process button: a full run (room tone, then denoising) or, with a channel soloed after
    // a full run, a re-run of that channel. Returns once the worker is started.
    void processAudio();

    // Plays on the device manager's output, or, when that has none open, on the default output
    // of a device manager of the window's own; when neither opens, the status says why.
    void startPlayback();
    void stopPlayback();

    // The Export button: writes the clean and the room-tone file (as exportMode says) on the
    // export worker, into the recording folder or beside the source file, under free names
    // (never over an existing file); the status then names the files written.
    void exportThreeTracks();

    // Shows a folder after a successful export; the platform's file manager by default.
    std::function<void (const juce::File& folder)> revealFolder;

    // State, read by the editor's and our tests.
    int getViewMode() const noexcept { return viewMode; }
    int getSoloChannel() const noexcept { return soloChannel; }
    bool isRecordingProcessed() const noexcept { return isProcessed; }
    bool isDenoiserReady() const noexcept { return denoiserReady; }
    // Why the denoiser cannot run (the folders looked in, or the runtime's or a model's fault).
    const juce::String& getDenoiserProblem() const noexcept { return denoiserProblem; }
    bool isPlaybackRunning() const noexcept { return isPlaying; }
    bool isJobRunning() const noexcept { return processRunning; }
    bool isExportRunning() const noexcept { return exportRunning; }
    bool isImportRunning() const noexcept { return importRunning; }
    // Joins the workers that were let go (asked to stop, or done) and have ended, and returns how
    // many of them are still going.
    int getStoppingWorkerCount();
    // The progress of the last processing run or export as its worker stored it (it stays where
    // a stopped one left it).
    float getJobProgress() const noexcept { return runStatus->progress.load(); }
    // The denoiser's lock: a run holds it while it denoises, and waits for it (until asked to
    // stop) while another run's denoising still ends. A test holds it to keep a run waiting in
    // its denoising phase (and keeps it, which outlives the window while shared).
    std::shared_ptr<std::timed_mutex> getDenoiserLock() const noexcept { return denoiserInUse; }
    double getFileSampleRate() const noexcept { return fileSampleRate; }
    const juce::AudioBuffer<float>& getOriginalBuffer() const noexcept { return bufferOrEmpty (originalBuffer); }
    const juce::AudioBuffer<float>& getProcessedBuffer() const noexcept { return bufferOrEmpty (processedBuffer); }
    const juce::AudioBuffer<float>& getRoomToneBuffer() const noexcept { return bufferOrEmpty (roomToneBuffer); }
    const std::vector<float>& getPeakEnvelope() const noexcept { return peakEnvelope; }
    int getSpectrogramColumns() const noexcept { return spectrogramColumns; }
    const juce::Image& getSpectrogramImage() const noexcept { return spectrogramImage; }
    const RunReport& getLastRunReport() const noexcept { return lastRunReport; }
    PreviewAudioSource& getPreviewSource() noexcept { return *previewSource; }
    juce::AudioDeviceManager* getDeviceManager() const noexcept { return deviceManager; }

    // The text the status line shows on its right (empty when it shows none, or the progress bar).
    juce::String getStatusNotice() const;

    // The progress of the processing run or export, 0 … 1, drawn by the paint: taken from the
    // job's status by the timer and when the job ends.
    std::atomic<float> progress { 0.0f };

    // What the running job is doing, for the progress bar's text: its phase, and for the
    // denoising the channel (from 1) and the channel count.
    enum class Phase
    {
        none,
        roomTone,
        denoising,
        writing,
        importing
    };
    struct PhaseState
    {
        std::atomic<Phase> phase { Phase::none };
        std::atomic<int> channel { 0 }, channels { 0 };

        void set (Phase newPhase, int newChannel = 0, int newChannels = 0) noexcept
        {
            channel.store (newChannel);
            channels.store (newChannels);
            phase.store (newPhase);
        }

        // "Room tone", "Denoising channel n of m", "Writing" or "Importing"; empty for none.
        juce::String text() const;
    };

    // What a job shares with the window: its progress and phase, written by the job only.
    struct JobStatus
    {
        std::atomic<float> progress { 0.0f };
        PhaseState phase;
    };

    // The phase of the running import, or else of the processing run or export.
    juce::String getPhaseText() const;

    // The controls, in the order they are built.
    juce::TextButton importButton { "Import" }, processButton { "Process" }, exportButton { "Export" },
        resetButton { "Reset" };
    juce::ToggleButton waveformToggle { "Waveform" }, holoPsrToggle { "Holo-PSR" }, spectroToggle { "Spectro" };
    juce::ComboBox roomToneLengthBox;
    juce::Slider denoiseSlider;
    juce::Label denoiseLabel { {}, "Denoise" };
    juce::TextButton playButton { "Play" };
    juce::ToggleButton processedToggle { "Processed" };

private:
    struct RunRequest;
    struct RunResult;
    struct ExportRequest;
    struct ExportTrack;
    struct ExportOutcome;
    class ProgressRecorder;

    // Geometry of the view area below the toolbar and the status band.
    juce::Rectangle<float> getViewArea() const;

    static const juce::AudioBuffer<float>& bufferOrEmpty (const SharedBuffer& buffer) noexcept;
    bool hasRecording() const noexcept;
    void updateButtonStates();
    void setViewMode (int newViewMode);
    void repaintWindow();
    void seekTo (float x);
    void refreshPreviewBuffers();
    void stopJobs();
    void letGo (std::unique_ptr<AudioLabWorker>& worker, bool stop);
    void joinEndedWorkers();
    bool startWorker (std::unique_ptr<AudioLabWorker>& worker, AudioLabWorker::Work work);

    // Import (AudioLabContent.cpp)
    struct ImportResult;
    static ImportResult readImport (const juce::File& file, JobStatus& status, const std::atomic<bool>& stopRequested);
    void applyImportResult (ImportResult& result);

    // Views (AudioLabViews.cpp)
    void renderSpectrogramImage (bool processedColours);
    void drawPlaceholderText (juce::Graphics&, juce::Rectangle<float> area) const;
    void drawWaveformView (juce::Graphics&, juce::Rectangle<float> view);
    void drawWaveformLanes (juce::Graphics&, juce::Rectangle<float> view, bool progressOverlay);
    void drawHoloPsrView (juce::Graphics&, juce::Rectangle<float> view) const;
    void drawSpectroView (juce::Graphics&, juce::Rectangle<float> view) const;
    void drawProgressOverlay (juce::Graphics&, juce::Rectangle<float> view);
    void drawPlayhead (juce::Graphics&, juce::Rectangle<float> view) const;
    void drawStatusLine (juce::Graphics&) const;

    // Processing runs (AudioLabProcessing.cpp)
    static RunResult runFull (const RunRequest&, ProgressRecorder&, PhaseState&, const std::atomic<bool>& stopRequested);
    static RunResult runChannel (const RunRequest&, ProgressRecorder&, PhaseState&, const std::atomic<bool>& stopRequested);
    void applyRunResult (const RunResult&);

    // Export (AudioLabExport.cpp)
    static ExportOutcome writeExportTracks (const ExportRequest&, JobStatus& status, const std::atomic<bool>& stopRequested);
    static bool writeWavFile (const ExportTrack&, double sampleRate, juce::String& error,
                              const std::function<bool (float fraction)>& progress);
    void applyExportResult (const juce::File& folder, const ExportOutcome&, std::uint64_t generation);

    const juce::File recordingDirectory;

    std::unique_ptr<platform::FileChooserDialog> importChooser;
    juce::AudioFormatManager formatManager;
    juce::AudioThumbnailCache thumbnailCache { 5 };
    juce::AudioThumbnail thumbnail { 512, formatManager, thumbnailCache };

    std::vector<float> peakEnvelope;
    std::vector<float> spectrogramData;  // columns x 512 magnitudes, column after column
    int spectrogramColumns = 0;
    float spectrogramMaxLog = 0.0f;
    juce::Image spectrogramImage;

    // The same overviews of the processed result, which the views show while "Processed" is on
    // (its spectrogram on the recording's scale, so that what was removed shows).
    juce::AudioThumbnail processedThumbnail { 512, formatManager, thumbnailCache };
    std::vector<float> processedPeakEnvelope;
    std::vector<float> processedSpectrogramData;

    bool showsProcessedOverviews() const noexcept;
    juce::AudioThumbnail& shownThumbnail() noexcept { return showsProcessedOverviews() ? processedThumbnail : thumbnail; }
    const std::vector<float>& shownPeakEnvelope() const noexcept
    {
        return showsProcessedOverviews() ? processedPeakEnvelope : peakEnvelope;
    }
    void setProcessedOverviews (const SharedBuffer& processed, std::vector<float> envelope, std::vector<float> spectrogram);

    juce::File sourceFile;
    double fileSampleRate = 0.0;
    int fileChannelCount = 0;
    std::int64_t fileLengthSamples = 0;
    SharedBuffer originalBuffer, processedBuffer, roomToneBuffer;

    int viewMode = 1;
    bool isProcessed = false;
    bool roomToneReady = false;
    bool showProcessed = false;
    bool playheadVisible = false;
    bool isPlaying = false;
    int soloChannel = -1;
    std::vector<int> channelsNotDenoised;  // of the current result, from 0
    RunReport lastRunReport;
    juce::String notice;                   // a refusal or failure for the status line, until the next action
    juce::String exportedNotice;           // the files the last export wrote, until the next action

    // Shared with the runs that use it; one call at a time, also when a stopped run still ends
    // its last chunk while the next one starts.
    std::shared_ptr<DeepFilterProcessor> denoiser;
    std::shared_ptr<std::timed_mutex> denoiserInUse = std::make_shared<std::timed_mutex>();
    bool denoiserReady = false;
    juce::String denoiserProblem;
    juce::int64 nonFiniteSamples = 0;      // of the current result

    bool processRunning = false;
    bool exportRunning = false;
    bool importRunning = false;
    std::uint64_t recordingGeneration = 0;  // changes with every import and reset; stale completions are dropped
    std::uint64_t importSerial = 0;         // changes with every import started and every reset
    juce::File importingFile;               // the file of the running import
    std::shared_ptr<JobStatus> importStatus = std::make_shared<JobStatus>();
    std::shared_ptr<JobStatus> runStatus = std::make_shared<JobStatus>();  // of the processing run or export

    std::unique_ptr<PreviewAudioSource> previewSource;
    juce::AudioDeviceManager* deviceManager = nullptr;
    std::unique_ptr<juce::AudioDeviceManager> ownDeviceManager;
    juce::AudioSourcePlayer sourcePlayer;
    platform::PreviewOutputDrain playerOutput { sourcePlayer };  // on the device
    juce::AudioDeviceManager* playbackDevices = nullptr;  // the one the preview plays on, while it plays
    bool playingOut = false;  // our own device, open after playback until it has played the sound out
    double playOutDeadlineMs = 0.0;

    juce::AudioDeviceManager* openPreviewOutput (juce::String& error);
    // Closes our own output device once it has played out what it queued (see
    // PreviewOutputDrain), or after PreviewOutputDrain::kLongestPlayOutMs whatever it holds; now with force.
    void closeOwnOutputOncePlayedOut (bool force);

    std::unique_ptr<AudioLabWorker> importWorker, processWorker, exportWorker;
    std::vector<std::unique_ptr<AudioLabWorker>> stoppingWorkers;  // let go, not yet joined
    std::shared_ptr<std::atomic<bool>> aliveFlag;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (AudioLabContent)
};
} // namespace orbantis
