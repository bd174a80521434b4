// The Audio Lab's export: the clean file (the recording blended with its denoised version by the
// Denoise slider) and the room-tone file, written as 24-bit WAV files on the export worker.
#include "audio_lab/AudioLabContent.h"

#include "app/core/ReservedOutputFile.h"
#include "audio_doctor/engine/WavFileWriter.h"
#include "platform/DiagnosticLine.h"

#include <algorithm>
#include <cmath>

namespace orbantis
{
namespace
{
constexpr int kExportBlockFrames = 65536;
} // namespace

// One file: channel `channel` of `source` (every channel when it is -1), blended with the same
// channel of `processed` (when there is one) as processed x mix + source x (1 - mix).
struct AudioLabContent::ExportTrack
{
    SharedBuffer source;
    SharedBuffer processed;
    float mix = 0.0f;
    int channel = -1;
    juce::File file;  // the name wanted; a taken name gets "_2", "_3" … (see ReservedOutputFile)
};

struct AudioLabContent::ExportRequest
{
    std::vector<ExportTrack> tracks;  // in the order they are written
    double sampleRate = 0.0;
};

struct AudioLabContent::ExportOutcome
{
    juce::StringArray written;  // the names of the files written, in order
    juce::String failedFile;    // the name of the file that could not be written; empty on success
};

void AudioLabContent::exportThreeTracks()
{
    if (! isProcessed || processRunning || exportRunning || importRunning)
        return;

    notice.clear();
    exportedNotice.clear();

    const auto folder = recordingDirectory.getFullPathName().isNotEmpty() && recordingDirectory.isDirectory()
                            ? recordingDirectory
                            : sourceFile.getParentDirectory();
    auto base = sourceFile.getFileNameWithoutExtension();

    if (soloChannel >= 0)
        base << "_ch" << (soloChannel + 1);

    const bool writesClean = exportMode == exportBoth || exportMode == exportCleanOnly;
    const bool writesRoomTone = exportMode == exportBoth || exportMode == exportRoomToneOnly;
    const auto& processed = getProcessedBuffer();
    const auto& roomTone = getRoomToneBuffer();

    ExportRequest request;
    request.sampleRate = fileSampleRate;

    // A clean file only from a denoised result: without one there is nothing clean to write.
    if (writesClean && processed.getNumSamples() > 0 && soloChannel < processed.getNumChannels())
        request.tracks.push_back ({ originalBuffer, processedBuffer,
                                    std::clamp (static_cast<float> (denoiseSlider.getValue()), 0.0f, 1.0f), soloChannel,
                                    folder.getChildFile (base + "_clean.wav") });

    if (writesRoomTone && roomTone.getNumSamples() > 0)
        request.tracks.push_back ({ roomToneBuffer, nullptr, 0.0f,
                                    soloChannel < 0 ? -1 : std::min (soloChannel, roomTone.getNumChannels() - 1),
                                    folder.getChildFile (base + "_roomtone.wav") });

    if (request.tracks.empty())
    {
        notice = kNothingToExportText;
        repaint();
        return;
    }

    const auto generation = recordingGeneration;
    auto status = std::make_shared<JobStatus>();
    const bool started = startWorker (exportWorker, [this, request, folder, generation, status, alive = aliveFlag] (const std::atomic<bool>& stop)
    {
        auto outcome = writeExportTracks (request, *status, stop);

        if (stop.load())
            return;  // reset or closed: the file being written was dropped

        juce::MessageManager::callAsync ([this, alive, folder, outcome = std::move (outcome), generation]
        {
            if (alive->load())
                applyExportResult (folder, outcome, generation);
        });
    });

    if (started)
    {
        runStatus = status;
        exportRunning = true;
        updateButtonStates();

        if (! isTimerRunning())
            startTimer (kTimerIntervalMs);
    }

    repaint();
}

AudioLabContent::ExportOutcome AudioLabContent::writeExportTracks (const ExportRequest& request, JobStatus& status,
                                                                   const std::atomic<bool>& stop)
{
    ExportOutcome outcome;
    const auto tracks = static_cast<float> (request.tracks.size());
    auto& progress = status.progress;
    status.phase.set (Phase::writing);
    progress.store (0.0f);

    for (const auto& wanted : request.tracks)
    {
        const auto done = static_cast<float> (outcome.written.size());
        // A free name, held while the file is written: an existing file is never replaced.
        const ReservedOutputFile name (wanted.file);
        auto track = wanted;
        track.file = name.getFile();
        juce::String error;

        if (! writeWavFile (track, request.sampleRate, error, [&progress, &stop, done, tracks] (float fraction)
        {
            progress.store ((done + fraction) / tracks);
            return ! stop.load();
        }))
        {
            if (stop.load())
                break;  // the file is not kept: a writer that was not committed leaves nothing

            writeDiagnosticLine ("AudioLab: export failed: " + error);
            outcome.failedFile = track.file.getFileName();
            break;
        }

        outcome.written.add (track.file.getFileName());
    }

    // Back to the finished run's value, which the views' overlay shows.
    progress.store (1.0f);
    status.phase.set (Phase::none);
    return outcome;
}

bool AudioLabContent::writeWavFile (const ExportTrack& track, double sampleRate, juce::String& error,
                                    const std::function<bool (float fraction)>& progress)
{
    const auto& source = *track.source;
    const auto* processed = track.processed.get();
    const int channels = track.channel < 0 ? source.getNumChannels() : 1;
    const int length = source.getNumSamples();
    audio_doctor::WavFileWriter writer;

    if (! writer.open (track.file, sampleRate, channels, error))
        return false;

    juce::AudioBuffer<float> block (channels, std::min (kExportBlockFrames, std::max (length, 1)));

    for (int start = 0; start < length; start += block.getNumSamples())
    {
        const int n = std::min (block.getNumSamples(), length - start);

        for (int c = 0; c < channels; ++c)
        {
            const int sourceChannel = track.channel < 0 ? c : track.channel;
            float* out = block.getWritePointer (c);
            const float* recorded = source.getReadPointer (sourceChannel, start);

            if (processed == nullptr || sourceChannel >= processed->getNumChannels())
            {
                juce::FloatVectorOperations::copy (out, recorded, n);
                continue;
            }

            // Past the end of the processed recording its samples count as silence.
            const int processedFrames = std::clamp (processed->getNumSamples() - start, 0, n);
            juce::FloatVectorOperations::copyWithMultiply (out, recorded, 1.0f - track.mix, n);

            if (processedFrames > 0)
                juce::FloatVectorOperations::addWithMultiply (out, processed->getReadPointer (sourceChannel, start), track.mix,
                                                              processedFrames);

            // A NaN or infinite sample of the recording is silence in the blend, as it was to the
            // denoiser.
            for (int i = 0; i < n; ++i)
                if (! std::isfinite (recorded[i]))
                    out[i] = i < processedFrames ? processed->getSample (sourceChannel, start + i) * track.mix : 0.0f;
        }

        for (int c = 0; c < channels; ++c)
        {
            float* out = block.getWritePointer (c);
            std::replace_if (out, out + n, [] (float x) { return ! std::isfinite (x); }, 0.0f);
        }

        if (! writer.write (block.getArrayOfReadPointers(), n, error))
            return false;

        if (! progress (static_cast<float> (start + n) / static_cast<float> (length)))
        {
            error = "stopped";
            return false;
        }
    }

    return writer.commit (error);
}

void AudioLabContent::applyExportResult (const juce::File& folder, const ExportOutcome& outcome, std::uint64_t generation)
{
    if (! exportRunning)
        return;  // a reset stopped it

    exportRunning = false;
    progress = runStatus->progress.load();
    letGo (exportWorker, false);  // its work has returned
    joinEndedWorkers();
    updateButtonStates();

    if (generation != recordingGeneration)
        return;  // the window has moved on to another recording, or was reset

    if (outcome.failedFile.isNotEmpty())
    {
        notice = kExportFailedPrefix + outcome.failedFile;
    }
    else
    {
        exportedNotice = kExportedPrefix + outcome.written.joinIntoString (", ");

        if (revealFolder != nullptr)
            revealFolder (folder);
    }

    repaint();
}
} // namespace orbantis
