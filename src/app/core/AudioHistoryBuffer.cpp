/*
 * Keeps recent stereo audio in a ring and saves its latest part to a WAV file. push runs on the
 * audio thread and publishes its progress through two atomics, the write position and the total
 * written. An export reads these, copies the samples out on the calling thread and leaves the slow
 * file work to the export thread, which never touches the ring. A second helper thread maps the
 * ring's pages after each prepare, and it must have ended before the storage is unmapped.
 */
#include "app/core/AudioHistoryBuffer.h"

#include "app/core/ReservedOutputFile.h"
#include "audio_doctor/engine/WavFileWriter.h"
#include "platform/DiagnosticLine.h"

#include <juce_events/juce_events.h>

#include <algorithm>
#include <limits>
#include <memory>

#include <sys/mman.h>
#include <unistd.h>

namespace orbantis
{
namespace
{
const juce::String kInfo = "AudioHistoryBuffer: ";
const juce::String kError = "AudioHistoryBuffer ERROR: ";

// 720000 samples at 48000 Hz give "15.0s". The rate must be above zero.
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
        writeDiagnosticLine (error.startsWith ("Could not create WAV writer") ? kError + "WAV writer creation failed"
                                                                               : kError + "cannot create " + target.getFullPathName());
        return false;
    }

    // The export counts as done only when commit succeeds too; a successful write alone is not
    // enough.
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
    // The export thread still sets the exporting flag of this object at its end, so it has to
    // finish before the members go.
    waitForExport();
    releaseStorage();
}

void AudioHistoryBuffer::releaseStorage()
{
    // The paging thread works on the mapping, so it is stopped and joined before munmap. The
    // buffer drops its pointers into the storage before that as well.
    stopPaging.store (true);

    if (pagingThread.joinable())
        pagingThread.join();

    buffer.setSize (0, 0);

    if (storage != nullptr)
        ::munmap (storage, storageBytes);

    storage = nullptr;
    storageBytes = 0;
}

void AudioHistoryBuffer::prepare (double newSampleRate)
{
    // A rate that is zero, negative or not a number gives a capacity of 0, which makes push and
    // the export return at once.
    const auto samples = newSampleRate > 0.0 ? newSampleRate * historySeconds : 0.0;
    const auto newCapacity = (std::int32_t) std::min (samples, (double) std::numeric_limits<std::int32_t>::max());

    // New storage every time: the system hands out zeroed pages, and zeroing 117 MB here would
    // hold up the first frame by a second or more.
    releaseStorage();
    const auto pageBytes = (std::size_t) ::sysconf (_SC_PAGESIZE);
    // Rounded up to whole pages, so that the second channel starts on a page boundary as madvise
    // requires. At 48000 Hz a channel has 14640000 samples or 58560000 bytes; with 4096-byte pages
    // that becomes 14297 pages, 58560512 bytes.
    const auto channelBytes = ((std::size_t) newCapacity * sizeof (float) + pageBytes - 1) / pageBytes * pageBytes;
    void* mapped = newCapacity > 0 ? ::mmap (nullptr, 2 * channelBytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0)
                                   : MAP_FAILED;

    if (mapped != MAP_FAILED)
    {
        storage = static_cast<float*> (mapped);
        storageBytes = 2 * channelBytes;
        float* const channels[2] = { storage, storage + channelBytes / sizeof (float) };
        buffer.setDataToReferTo (channels, 2, newCapacity);

        // The audio thread must never be the first to touch a page of the history: the pages
        // are mapped in 1 MB steps from the start of both channels on (far faster than audio
        // fills them), without changing what they hold.
        stopPaging.store (false);
        pagingThread = std::thread ([this, channels, channelBytes]
        {
            constexpr std::size_t step = 1 << 20;

            for (std::size_t offset = 0; offset < channelBytes && ! stopPaging.load (std::memory_order_relaxed); offset += step)
                for (auto* channel : channels)
                    if (::madvise (reinterpret_cast<char*> (channel) + offset, std::min (step, channelBytes - offset), MADV_POPULATE_WRITE) != 0)
                        return;  // a system without it maps each page when it is first written
        });
    }
    else
    {
        // Without a mapping the buffer owns ordinary memory, cleared here; storage stays null, so
        // releaseStorage has nothing to unmap.
        buffer.setSize (2, std::max (0, newCapacity));
        buffer.clear();
    }

    capacity = newCapacity;
    writePosition.store (0, std::memory_order_relaxed);
    totalWritten.store (0, std::memory_order_relaxed);
    sampleRate = newSampleRate;
}

void AudioHistoryBuffer::push (const float* left, const float* right, int numSamples) noexcept
{
    if (capacity < 1 || numSamples < 1)
        return;

    // With a capacity of 10, a block of 25 samples skips its first 15 and fills the whole ring
    // with the last 10.
    const int skipped = std::max (0, numSamples - capacity);
    const int n = numSamples - skipped;
    const int position = writePosition.load (std::memory_order_relaxed);
    // The part that fits before the end of the ring; the rest goes to its start. With capacity 10,
    // position 8 and 5 samples, 2 go to the end, 3 to the start, and the next position is 3.
    const int first = std::min (n, capacity - position);

    const float* sources[2] = { left + skipped, right + skipped };

    for (int channel = 0; channel < 2; ++channel)
    {
        auto* destination = buffer.getWritePointer (channel);
        std::copy (sources[channel], sources[channel] + first, destination + position);
        std::copy (sources[channel] + first, sources[channel] + n, destination);
    }

    // Stored after the samples with release order, so a reader that loads the new position also
    // sees the samples before it. The total counts skipped samples too.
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
    // In a full ring the samples just ahead of the write position are the oldest and are
    // overwritten next. Leaving out 5 seconds of them gives the copy that much time before the
    // audio thread reaches its first sample.
    const auto exportable = (std::int64_t) capacity - (std::int64_t) (sampleRate * exportMarginSeconds);
    const auto n = (int) std::min ({ available, requested, exportable });

    if (n < 1)
        return;

    // Raw reads: the audio thread keeps writing other parts of the storage meanwhile.
    auto copy = std::make_shared<juce::AudioBuffer<float>> (2, n);
    // Counts back n samples from the write position. With capacity 10, position 3 and n 5 the copy
    // starts at 8, takes 2 samples up to the end and then 3 from the start.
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

    exporting.store (true);
    // The thread gets its own copies of the rate and the callback, so a later prepare or a new
    // callback does not affect a running export. Assigning is allowed only because waitForExport
    // has joined the previous thread; otherwise the program would terminate.
    exportThread = std::thread ([this, copy, name, target, rate, callback = onExportFinished]() mutable
    {
        const bool succeeded = writeExport (*copy, target, rate);
        copy.reset();
        name.reset();
        exporting.store (false);

        if (! callback)
            return;

        if (juce::MessageManager::getInstanceWithoutCreating() != nullptr)
            juce::MessageManager::callAsync ([callback, succeeded, target] { callback (succeeded, target); });
        else
            callback (succeeded, target);
    });
}

void AudioHistoryBuffer::waitForExport()
{
    // Joining covers the file work only: a callback already posted to the message thread may still
    // run after this returns.
    if (exportThread.joinable())
        exportThread.join();
}
} // namespace orbantis
