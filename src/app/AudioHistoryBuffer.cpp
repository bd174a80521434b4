/*
 * Keeps the newest stereo audio in a ring in memory and saves its latest seconds to a WAV file on
 * request. Blocks go in at a wrapping write position; that position and a running total, both
 * atomic, tell an export what it can read. The export copies its range on the calling thread, then
 * a background thread writes the file and reports the result. Until prepare has given the ring a
 * capacity, push and export return at once.
 */
#include "app/AudioHistoryBuffer.h"

#include "app/DiagnosticLine.h"
#include "app/ReservedOutputFile.h"
#include "audio_doctor/engine/WavFileWriter.h"

#include <juce_events/juce_events.h>

#include <algorithm>
#include <limits>
#include <memory>

namespace orbantis
{
namespace
{
const juce::String kInfo = "AudioHistoryBuffer: ";
const juce::String kError = "AudioHistoryBuffer ERROR: ";

juce::String secondsText (std::int64_t samples, double sampleRate)
{
    return juce::String ((double) samples / sampleRate, 1) + "s";
}

// The export thread's work: the whole copy into one 24-bit stereo WAV file.
bool writeExport (const juce::AudioBuffer<float>& samples, const juce::File& target, double sampleRate)
{
    audio_doctor::WavFileWriter writer;
    juce::String error;

    if (! writer.open (target, sampleRate, 2, error))
    {
        // The branch depends on the wording of the writer's message; an error that begins
        // differently is logged as a file that cannot be created.
        writeDiagnosticLine (error.startsWith ("Could not create WAV writer") ? kError + "WAV writer creation failed"
                                                                               : kError + "cannot create " + target.getFullPathName());
        return false;
    }

    if (! writer.write (samples, error) || ! writer.commit (error))
    {
        writeDiagnosticLine (kError + "writing failed for " + target.getFullPathName());
        return false;
    }

    writeDiagnosticLine (kInfo + juce::String::fromUTF8 ("export complete — ") + secondsText (samples.getNumSamples(), sampleRate)
                         + " written to " + target.getFullPathName());
    return true;
}
} // namespace

AudioHistoryBuffer::~AudioHistoryBuffer()
{
    // The export thread uses this object's flag, and destroying a std::thread that is still
    // joinable ends the program.
    waitForExport();
}

void AudioHistoryBuffer::prepare (double newSampleRate)
{
    const auto samples = newSampleRate > 0.0 ? newSampleRate * historySeconds : 0.0;
    // At 48000 Hz this gives 14640000 samples per channel. A rate that is zero, negative or not a
    // number gives 0, which turns push and export off.
    const auto newCapacity = (std::int32_t) std::min (samples, (double) std::numeric_limits<std::int32_t>::max());

    if (buffer.getNumChannels() != 2 || buffer.getNumSamples() != newCapacity)
        buffer.setSize (2, newCapacity, false, false, false);

    // Written out in full here, not just marked clear: the audio thread must never be the first to
    // touch a page of the history.
    for (int channel = 0; channel < buffer.getNumChannels(); ++channel)
        juce::FloatVectorOperations::clear (buffer.getWritePointer (channel), buffer.getNumSamples());

    capacity = newCapacity;
    writePosition.store (0, std::memory_order_relaxed);
    totalWritten.store (0, std::memory_order_relaxed);
    sampleRate = newSampleRate;
}

void AudioHistoryBuffer::push (const float* left, const float* right, int numSamples) noexcept
{
    if (capacity < 1 || numSamples < 1)
        return;

    const int skipped = std::max (0, numSamples - capacity);
    const int n = numSamples - skipped;
    const int position = writePosition.load (std::memory_order_relaxed);
    // With capacity 10, position 8 and 5 samples, 2 go to slots 8 and 9, 3 to slots 0 to 2, and
    // the position becomes 3.
    const int first = std::min (n, capacity - position);

    const float* sources[2] = { left + skipped, right + skipped };

    for (int channel = 0; channel < 2; ++channel)
    {
        auto* destination = buffer.getWritePointer (channel);
        std::copy (sources[channel], sources[channel] + first, destination + position);
        std::copy (sources[channel] + first, sources[channel] + n, destination);
    }

    // Released after the samples are in place, so a reader that acquires this position sees them.
    // The sum is 64-bit because capacity can be near the int limit.
    writePosition.store ((int) (((std::int64_t) position + n) % capacity), std::memory_order_release);
    totalWritten.fetch_add (numSamples, std::memory_order_release);
}

void AudioHistoryBuffer::exportLastSeconds (int seconds, const juce::File& destination)
{
    if (capacity < 1 || ! (sampleRate > 0.0))
        return;

    const int w = writePosition.load (std::memory_order_acquire);
    const auto requested = (std::int64_t) (sampleRate * seconds);
    const auto available = std::min<std::int64_t> (capacity, totalWritten.load (std::memory_order_acquire));
    // The slots from the write position on are overwritten next, so a margin of them is left out
    // of the copy.
    const auto exportable = (std::int64_t) capacity - (std::int64_t) (sampleRate * exportMarginSeconds);
    const auto n = (int) std::min ({ available, requested, exportable });

    if (n < 1)
        return;

    // Raw reads: the audio thread keeps writing other parts of the storage meanwhile.
    auto copy = std::make_shared<juce::AudioBuffer<float>> (2, n);
    // Adding the capacity keeps the value from going negative: with capacity 10, w 3 and n 5 the
    // copy starts at slot 8.
    const int start = (int) (((std::int64_t) capacity + w - n) % capacity);
    const int first = std::min (capacity - start, n);

    for (int channel = 0; channel < 2; ++channel)
    {
        const float* source = buffer.getReadPointer (channel);
        float* destinationSamples = copy->getWritePointer (channel);
        std::copy (source + start, source + start + first, destinationSamples);
        std::copy (source, source + (n - first), destinationSamples + first);
    }

    // The name is chosen once the previous export has put its file in place.
    waitForExport();
    auto name = std::make_shared<ReservedOutputFile> (destination);
    const auto target = name->getFile();
    const double rate = sampleRate;

    writeDiagnosticLine (kInfo + "copying " + juce::String (n) + " samples (" + secondsText (n, rate) + ") to "
                         + target.getFullPathName());

    // Raised before the thread starts; otherwise a quick export could lower the flag first and
    // leave it raised.
    exporting.store (true);
    // The wait above matters here too, as assigning over a joinable std::thread ends the program.
    exportThread = std::thread ([this, copy, name, target, rate, callback = onExportFinished]() mutable
    {
        const bool succeeded = writeExport (*copy, target, rate);
        copy.reset();
        name.reset();
        exporting.store (false);

        if (! callback)
            return;

        // The posted call captures nothing of this object, so it may run after the buffer is gone.
        // With no message manager the callback runs on the export thread.
        if (juce::MessageManager::getInstanceWithoutCreating() != nullptr)
            juce::MessageManager::callAsync ([callback, succeeded, target] { callback (succeeded, target); });
        else
            callback (succeeded, target);
    });
}

void AudioHistoryBuffer::waitForExport()
{
    if (exportThread.joinable())
        exportThread.join();
}
} // namespace orbantis
