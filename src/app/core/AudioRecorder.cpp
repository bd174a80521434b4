/*
 * Records the analysis pair to a WAV file without making the audio thread wait for the disk.
 * pushAnalysisPair interleaves frames into a lock-free queue, and the recorder thread takes them
 * out in pieces, separates the channels and passes them to the writer. start creates the writer
 * before it raises the recording flag and starts the thread; stop lowers the flag, waits for the
 * thread and only then commits or abandons the file. The writer therefore belongs to one thread at
 * a time.
 */
#include "app/core/AudioRecorder.h"

#include "app/core/ReservedOutputFile.h"
#include "audio_doctor/engine/WavFileWriter.h"
#include "platform/DiagnosticLine.h"

#include <algorithm>
#include <cmath>

#include <fcntl.h>
#include <unistd.h>

namespace orbantis
{
namespace
{
// Makes a finished file's directory entry durable.
void synchroniseFolder (const juce::File& folder)
{
    // A folder that cannot be opened is passed over; the recording still counts as saved.
    const int descriptor = ::open (folder.getFullPathName().toRawUTF8(), O_RDONLY | O_DIRECTORY);

    if (descriptor >= 0)
    {
        ::fsync (descriptor);
        ::close (descriptor);
    }
}
} // namespace

AudioRecorder::AudioRecorder()
    : juce::Thread (threadName)
{
}

AudioRecorder::~AudioRecorder()
{
    stop();
}

void AudioRecorder::prepare (double preparedSampleRate) noexcept
{
    // An unusable rate leaves the last good one in place. A new rate counts from the next start; a
    // running recording keeps its own.
    if (std::isfinite (preparedSampleRate) && preparedSampleRate > 0.0)
        preparedRate.store (preparedSampleRate, std::memory_order_relaxed);
}

bool AudioRecorder::start (const juce::File& file, double requestedSampleRate, int)
{
    if (recording.load (std::memory_order_acquire) || isThreadRunning())
        return false;

    const double prepared = preparedRate.load (std::memory_order_relaxed);
    // The prepared rate wins over the requested one, which serves only while no valid rate has
    // been prepared.
    const double rate = prepared > 0.0 ? prepared : requestedSampleRate;

    // The channel argument is ignored: recordings are stereo.
    if (numChannels != 2)
        numChannels = 2;

    sampleRate = rate;

    auto name = std::make_unique<ReservedOutputFile> (file);
    auto fresh = std::make_unique<audio_doctor::WavFileWriter>();
    juce::String error;

    if (! fresh->open (name->getFile(), rate, numChannels, error))
    {
        writeDiagnosticLine ("AudioRecorder ERROR: " + error);
        return false;
    }

    writer = std::move (fresh);
    reservation = std::move (name);
    // Allocated at full piece size here, so that later calls for smaller pieces can reuse the
    // memory.
    writeBuffer.setSize (numChannels, writePieceValues / numChannels, false, false, true);
    framesWritten = 0;
    framesLost.store (0, std::memory_order_relaxed);
    writeFailed = false;

    // Frames a previous recording left behind are dropped here, on the consumer's side,
    // while no recorder thread runs.
    fifo.finishedRead (fifo.getNumReady());

    // Taken from the reservation, since the reserved name may differ from the one asked for.
    currentFile = reservation->getFile();
    // Must be set before the thread starts, because run leaves its loop as soon as it finds the
    // flag down.
    recording.store (true, std::memory_order_release);
    startThread (juce::Thread::Priority::normal);
    return true;
}

bool AudioRecorder::stop()
{
    // Nothing is being recorded, so just a leftover writer or reservation is cleared away.
    if (! recording.load (std::memory_order_acquire) && ! isThreadRunning())
    {
        if (writer != nullptr)
        {
            writer->abandon();
            writer.reset();
        }

        reservation.reset();
        return false;
    }

    // The order matters: the flag falls first, then the thread empties the queue and ends, and
    // only after that may this thread use the writer and read writeFailed.
    recording.store (false, std::memory_order_release);
    waitForThread();

    if (writer == nullptr)
        return false;

    juce::String error;
    // After a failed write commit is not called, so error stays empty here; the thread has already
    // reported the cause.
    const bool complete = ! writeFailed && writer->commit (error);

    if (complete)
    {
        synchroniseFolder (currentFile.getParentDirectory());
        lastRecordedFile = currentFile;
        writeDiagnosticLine (juce::String::fromUTF8 ("AudioRecorder: recording complete — ") + juce::String ((double) framesWritten / sampleRate, 1)
                             + "s written to " + currentFile.getFullPathName());

        // Lost frames do not make the recording fail, but they are missing from the file: 4800
        // frames at 48000 Hz are reported as 0.100 s.
        if (const auto lost = framesLost.load (std::memory_order_relaxed); lost > 0)
            writeDiagnosticLine ("AudioRecorder ERROR: " + juce::String (lost) + " frames ("
                                 + juce::String ((double) lost / sampleRate, 3) + " s) were lost: the queue to the file was full");
    }
    else
    {
        writer->abandon();

        if (error.isNotEmpty())
            writeDiagnosticLine ("AudioRecorder ERROR: " + error);

        writeDiagnosticLine ("AudioRecorder ERROR: recording not saved: " + currentFile.getFullPathName());
    }

    writer.reset();
    reservation.reset();
    return complete;
}

// The thread is never killed: it may be inside the writer.
void AudioRecorder::waitForThread()
{
    signalThreadShouldExit();
    notify();

    if (! waitForThreadToExit (stopTimeoutMs))
    {
        writeDiagnosticLine ("AudioRecorder: still writing " + currentFile.getFullPathName() + ", waiting for it");
        waitForThreadToExit (-1);
    }
}

void AudioRecorder::run()
{
    while (! threadShouldExit() && recording.load (std::memory_order_acquire))
    {
        drainFifo();
        // The notify in waitForThread ends this wait early, so stopping does not have to sit out
        // the interval.
        wait (drainIntervalMs);
    }

    drainFifo();

    // Samples the audio thread queued just before it saw `recording` fall.
    for (int attempt = 0; attempt < 3; ++attempt)
    {
        if (fifo.getNumReady() == 0)
            return;

        sleep (1);

        if (attempt < 2)
            drainFifo();
    }
}

void AudioRecorder::drainFifo()
{
    if (writer == nullptr)
        return;

    // In pieces of whole frames, each released as soon as it is written.
    const int piece = writePieceValues - writePieceValues % numChannels;

    for (int ready = fifo.getNumReady(); ready > 0; ready = fifo.getNumReady())
    {
        int startIndex1 = 0, blockSize1 = 0, startIndex2 = 0, blockSize2 = 0;
        fifo.prepareToRead (std::min (ready, piece), startIndex1, blockSize1, startIndex2, blockSize2);

        if (blockSize1 > 0)
            writeInterleavedToWav (fifoData.get() + startIndex1, blockSize1);

        if (blockSize2 > 0)
            writeInterleavedToWav (fifoData.get() + startIndex2, blockSize2);

        // Released only after writing, because from here on the audio thread may overwrite these
        // values.
        fifo.finishedRead (blockSize1 + blockSize2);
    }
}

void AudioRecorder::writeInterleavedToWav (const float* samples, int count)
{
    // The count is in values, not frames: 8 values are 4 stereo frames.
    const int frames = count / numChannels;

    // After a failed write the queue is still emptied, but its content is discarded.
    if (frames < 1 || writeFailed)
        return;

    writeBuffer.setSize (numChannels, frames, false, false, true);

    if (numChannels == 2)
    {
        float* left = writeBuffer.getWritePointer (0);
        float* right = writeBuffer.getWritePointer (1);

        for (int i = 0; i < frames; ++i)
        {
            left[i] = samples[2 * i];
            right[i] = samples[2 * i + 1];
        }
    }
    else
    {
        writeBuffer.copyFrom (0, 0, samples, frames);
    }

    juce::String error;

    if (! writer->write (writeBuffer.getArrayOfReadPointers(), frames, error))
    {
        writeFailed = true;
        writeDiagnosticLine ("AudioRecorder ERROR: " + error);
        return;
    }

    framesWritten += frames;
}

void AudioRecorder::pushAnalysisPair (const float* left, const float* right, int numFrames) noexcept
{
    // Runs on the audio thread, so it neither locks, allocates nor waits. The recording flag is
    // not checked here; frames left in the queue are dropped by the next start.
    const int channels = numChannels >= 2 ? 2 : 1;
    const int framesPerHandOver = interleaveScratchSize / channels;

    for (int start = 0; start < numFrames;)
    {
        const int wanted = std::min (framesPerHandOver, numFrames - start);
        // Dividing the free space by the channel count lets only whole frames in, which keeps left
        // and right from changing places.
        const int frames = std::min (wanted, fifo.getFreeSpace() / channels);

        if (frames <= 0)
        {
            framesLost.fetch_add (numFrames - start, std::memory_order_relaxed);
            return;
        }

        auto* scratch = interleaveScratch.data();

        if (channels == 2)
        {
            for (int i = 0; i < frames; ++i)
            {
                scratch[2 * i] = left[start + i];
                scratch[2 * i + 1] = right[start + i];
            }
        }
        else
        {
            std::copy (left + start, left + start + frames, scratch);
        }

        const int values = frames * channels;
        const auto scope = fifo.write (values);

        if (scope.blockSize1 > 0)
            std::copy (scratch, scratch + scope.blockSize1, fifoData.get() + scope.startIndex1);

        if (scope.blockSize2 > 0)
            std::copy (scratch + scope.blockSize1, scratch + values, fifoData.get() + scope.startIndex2);

        // The queue was too full for this piece, so the rest of the block is given up. With 512
        // frames wanted and room for 300 values, 150 frames are queued and 362 are counted as
        // lost.
        if (frames < wanted)
        {
            framesLost.fetch_add (numFrames - start - frames, std::memory_order_relaxed);
            return;
        }

        start += frames;
    }
}
} // namespace orbantis
