// The Audio Lab's processing runs: the full run (room tone, then the denoiser over the whole
// recording) and the re-run of one soloed channel, each on the processing worker with the
// denoiser on an inner thread, and their completions on the message thread.
#include "audio_lab/AudioLabContent.h"

#include "audio_lab/AudioLabOverview.h"
#include "audio_lab/DeepFilterProcessor.h"
#include "audio_lab/PreviewAudioSource.h"
#include "audio_lab/RoomToneExtractor.h"
#include "platform/DiagnosticLine.h"
#include "ui/OrbantisLookAndFeel.h"

#include <algorithm>
#include <chrono>
#include <mutex>
#include <new>
#include <system_error>

namespace orbantis
{
namespace
{
constexpr int kPollIntervalMs = 50;

// Seconds of room tone for the ids of the length box; any other id gives 30.
double roomToneSecondsForId (int id)
{
    switch (id)
    {
        case 1: return 10.0;
        case 3: return 60.0;
        case 4: return 120.0;
        default: return RoomToneExtractor::kDefaultSeconds;
    }
}
} // namespace

// What a job works on: its own references to the buffers it reads.
struct AudioLabContent::RunRequest
{
    SharedBuffer recording;
    SharedBuffer processed;  // the result a channel re-run writes into
    double sampleRate = 0.0;
    int channelCount = 0;
    double roomToneSeconds = RoomToneExtractor::kDefaultSeconds;
    int channel = -1;        // the channel of a re-run; -1 for a full run
    std::shared_ptr<const DeepFilterProcessor> denoiser;  // null: no denoising
    std::shared_ptr<std::timed_mutex> denoiserInUse;
};

// What a job hands to its completion.
struct AudioLabContent::RunResult
{
    std::uint64_t generation = 0;
    int channel = -1;
    SharedBuffer processed;  // null when the run did not denoise
    SharedBuffer roomTone;   // null for a re-run
    RunReport report;
    std::vector<float> processedEnvelope, processedSpectrogram;  // the overviews of processed
};

// Stores the progress and keeps every value stored, for the run's report. Values are only ever
// raised: a poll that finds no progress stores nothing.
class AudioLabContent::ProgressRecorder
{
public:
    explicit ProgressRecorder (std::atomic<float>& progressToUse) : progress (&progressToUse) {}

    void store (float value)
    {
        if (! points.empty() && value <= points.back())
            return;

        progress->store (value);
        points.push_back (value);
    }

    void restart (float value)
    {
        points.clear();
        progress->store (value);
        points.push_back (value);
    }

    // Sets the phase, and keeps its text when it differs from the last one kept.
    void setPhase (PhaseState& phase, Phase newPhase, int channel = 0, int channels = 0)
    {
        phase.set (newPhase, channel, channels);

        if (const auto text = phase.text(); phases.isEmpty() || phases[phases.size() - 1] != text)
            phases.add (text);
    }

    std::vector<float> points;
    juce::StringArray phases;

private:
    std::atomic<float>* progress;
};

namespace
{
// Runs the denoiser on an inner thread while this one reports its progress every 50 ms through
// mapProgress; the denoiser runs here when no inner thread can be started. A stop request ends
// the denoiser at its next chunk with an empty result. The denoiser serves one call at a time
// (a stopped run before this one may still be ending its last chunk); a stop request also ends
// the wait for it.
template <typename MapProgress>
juce::AudioBuffer<float> denoiseWithProgress (const DeepFilterProcessor& denoiser, std::timed_mutex& denoiserInUse,
                                              const juce::AudioBuffer<float>& input, double sampleRate,
                                              DeepFilterProcessor::ProcessReport& report, const std::atomic<bool>& stop,
                                              MapProgress mapProgress)
{
    std::unique_lock inUse (denoiserInUse, std::defer_lock);

    while (! inUse.try_lock_for (std::chrono::milliseconds (kPollIntervalMs)))
        if (stop.load())
            return {};

    std::atomic<float> innerProgress { 0.0f };
    juce::AudioBuffer<float> result;
    juce::WaitableEvent done;
    const auto work = [&]
    {
        result = denoiser.process (input, sampleRate, innerProgress, &report, &stop);
        done.signal();
    };

    std::thread inner;

    try
    {
        inner = std::thread (work);
    }
    catch (const std::system_error&)
    {
    }
    catch (const std::bad_alloc&)
    {
    }

    if (! inner.joinable())
    {
        writeDiagnosticLine ("AudioLab: no thread for the denoiser's progress; denoising without it");
        work();
        return result;
    }

    while (! done.wait (kPollIntervalMs))
        mapProgress (innerProgress.load());

    inner.join();
    return result;
}

std::vector<int> reportNotDenoised (const DeepFilterProcessor::ProcessReport& report, int firstChannel)
{
    std::vector<int> channels;

    for (const auto& failure : report.notDenoised)
    {
        const int channel = firstChannel + failure.channel;
        writeDiagnosticLine ("AudioLab: channel " + juce::String (channel + 1) + " not denoised: "
                             + failure.reason.replaceCharacters ("\r\n", "  ").trim());
        channels.push_back (channel);
    }

    return channels;
}
} // namespace

void AudioLabContent::processAudio()
{
    if (! hasRecording() || processRunning || importRunning)
        return;

    // A re-run needs a full run before it and the denoiser; otherwise the run is a full one.
    const bool channelRun = soloChannel >= 0 && roomToneReady && denoiserReady;

    RunRequest request;
    request.recording = originalBuffer;
    request.processed = processedBuffer;
    request.sampleRate = fileSampleRate;
    request.channelCount = fileChannelCount;
    request.roomToneSeconds = roomToneSecondsForId (roomToneLengthBox.getSelectedId());
    request.channel = channelRun ? soloChannel : -1;

    if (denoiserReady)
    {
        request.denoiser = denoiser;
        request.denoiserInUse = denoiserInUse;
    }

    // Each run writes into a status of its own: a stopped run ending its last chunk moves
    // nothing of the next one's.
    auto status = std::make_shared<JobStatus>();

    if (channelRun)
        status->phase.set (Phase::denoising, soloChannel + 1, fileChannelCount);
    else
        status->phase.set (Phase::roomTone);

    ProgressRecorder recorder (status->progress);
    recorder.restart (0.0f);
    notice.clear();
    exportedNotice.clear();

    const auto generation = recordingGeneration;
    const bool started = startWorker (processWorker, [this, request, recorder, status, generation, alive = aliveFlag] (const std::atomic<bool>& stop) mutable
    {
        auto result = request.channel >= 0 ? runChannel (request, recorder, status->phase, stop)
                                           : runFull (request, recorder, status->phase, stop);

        if (result.processed != nullptr && ! stop.load())
            result.processedEnvelope = makePeakEnvelope (*result.processed);

        if (result.processed != nullptr && ! stop.load())
            result.processedSpectrogram = SpectrogramData::make (*result.processed).magnitudes;

        status->phase.set (Phase::none);

        if (stop.load())
            return;  // reset or closed: nobody waits for it

        result.generation = generation;

        juce::MessageManager::callAsync ([this, alive, result = std::move (result)]
        {
            if (alive->load())
                applyRunResult (result);
        });
    });

    if (! started)
    {
        repaint();
        return;
    }

    runStatus = status;
    progress = 0.0f;
    processRunning = true;
    updateButtonStates();

    if (! channelRun)
    {
        isProcessed = false;
        OrbantisLookAndFeel::spectroProcessed = false;
        renderSpectrogramImage (false);
        repaintWindow();
    }

    startTimer (kTimerIntervalMs);
    repaint();
}

AudioLabContent::RunResult AudioLabContent::runFull (const RunRequest& request, ProgressRecorder& recorder, PhaseState& phase,
                                                     const std::atomic<bool>& stop)
{
    RunResult result;
    const auto& recording = *request.recording;
    recorder.setPhase (phase, Phase::roomTone);

    {
        // Each step of the room tone moves the progress through its own share of 0 … 0.2 and
        // ends on its share's end. The mono mix goes before the denoiser starts. A stop request
        // ends each step at its next frame; what is left of the run is then skipped.
        const auto share = [&recorder] (float from, float to)
        { return [&recorder, from, to] (float done) { recorder.store (done >= 1.0f ? to : from + (to - from) * done); }; };
        RoomToneExtractor extractor;
        extractor.setStopRequest (&stop);
        const auto mono = RoomToneExtractor::mixToMono (recording);

        if (stop.load())
            return result;

        const auto segments = extractor.detectSilentSegments (mono, share (0.0f, 0.1f));  // none under one 4096-sample frame

        if (stop.load())
            return result;

        recorder.store (0.1f);
        const auto spectrum = extractor.averageNoiseSpectrum (mono, segments, share (0.1f, 0.15f));

        if (stop.load())
            return result;

        recorder.store (0.15f);
        auto roomTone = extractor.synthesise (spectrum, RoomToneExtractor::measureSegmentLevel (mono, segments), request.sampleRate,
                                              request.roomToneSeconds, request.channelCount, share (0.15f, 0.2f));

        if (stop.load())
            return result;

        result.roomTone = std::make_shared<const juce::AudioBuffer<float>> (std::move (roomTone));
        recorder.store (0.2f);
    }

    if (request.denoiser != nullptr)
    {
        DeepFilterProcessor::ProcessReport report;
        const int channels = recording.getNumChannels();
        recorder.setPhase (phase, Phase::denoising, 1, channels);
        auto denoised = denoiseWithProgress (*request.denoiser, *request.denoiserInUse, recording, request.sampleRate, report, stop,
                                             [&recorder, &phase, channels] (float inner)
                                             {
                                                 // The denoiser's progress gives each channel an equal share.
                                                 const int channel = std::clamp (static_cast<int> (inner * static_cast<float> (channels)), 0,
                                                                                 channels - 1);
                                                 recorder.setPhase (phase, Phase::denoising, channel + 1, channels);
                                                 recorder.store (0.2f + 0.75f * inner);
                                             });
        if (stop.load())
            return result;

        result.processed = std::make_shared<const juce::AudioBuffer<float>> (std::move (denoised));
        result.report.notDenoised = reportNotDenoised (report, 0);
        result.report.nonFiniteSamples = report.nonFiniteSamples;
        recorder.store (0.95f);
    }

    recorder.store (1.0f);
    result.report.progressPoints = recorder.points;
    result.report.phases = recorder.phases;
    return result;
}

AudioLabContent::RunResult AudioLabContent::runChannel (const RunRequest& request, ProgressRecorder& recorder, PhaseState& phase,
                                                        const std::atomic<bool>& stop)
{
    recorder.setPhase (phase, Phase::denoising, request.channel + 1, request.recording->getNumChannels());
    RunResult result;
    result.channel = request.channel;
    result.processed = request.processed;

    const auto& recording = *request.recording;
    const int length = recording.getNumSamples();
    // The channel as a buffer that refers to the recording's samples (the denoiser only reads
    // them), so the recording is not copied.
    float* const channelSamples[] = { const_cast<float*> (recording.getReadPointer (request.channel)) };
    const juce::AudioBuffer<float> channel (channelSamples, 1, length);

    DeepFilterProcessor::ProcessReport report;
    const auto denoised = denoiseWithProgress (*request.denoiser, *request.denoiserInUse, channel, request.sampleRate, report, stop,
                                               [&recorder] (float inner) { recorder.store (inner); });

    if (stop.load())
        return result;

    result.report.notDenoised = reportNotDenoised (report, request.channel);
    result.report.nonFiniteSamples = report.nonFiniteSamples;

    // The other channels stay as they are: the result is a copy with this one channel replaced.
    if (denoised.getNumChannels() > 0 && request.processed != nullptr && request.channel < request.processed->getNumChannels())
    {
        auto replaced = std::make_shared<juce::AudioBuffer<float>> (*request.processed);
        replaced->copyFrom (request.channel, 0, denoised, 0, 0, std::min (replaced->getNumSamples(), denoised.getNumSamples()));
        result.processed = std::move (replaced);
    }

    recorder.store (1.0f);
    result.report.progressPoints = recorder.points;
    result.report.phases = recorder.phases;
    return result;
}

void AudioLabContent::applyRunResult (const RunResult& result)
{
    if (result.generation != recordingGeneration)
        return;  // a reset came between: the window no longer shows what the run worked on

    processRunning = false;
    progress = runStatus->progress.load();
    letGo (processWorker, false);  // its work has returned
    joinEndedWorkers();
    lastRunReport = result.report;

    if (result.channel < 0)
    {
        roomToneBuffer = result.roomTone;

        if (result.processed != nullptr)
            processedBuffer = result.processed;

        channelsNotDenoised = result.report.notDenoised;
        nonFiniteSamples = result.report.nonFiniteSamples;
        roomToneReady = true;
    }
    else
    {
        processedBuffer = result.processed;
        std::erase (channelsNotDenoised, result.channel);
        channelsNotDenoised.insert (channelsNotDenoised.end(), result.report.notDenoised.begin(), result.report.notDenoised.end());
        std::sort (channelsNotDenoised.begin(), channelsNotDenoised.end());
    }

    if (result.processed != nullptr)
        setProcessedOverviews (result.processed, result.processedEnvelope, result.processedSpectrogram);

    isProcessed = true;
    OrbantisLookAndFeel::spectroProcessed = true;

    if (result.channel < 0 || showsProcessedOverviews())
        renderSpectrogramImage (true);

    refreshPreviewBuffers();
    updateButtonStates();

    if (! isPlaying)
        stopTimer();

    repaintWindow();
    repaint();
}
} // namespace orbantis
