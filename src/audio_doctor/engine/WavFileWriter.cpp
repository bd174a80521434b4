/*
 * Turns float audio into a WAV file that replaces its target only once it is complete. open()
 * builds a Session of temporary file, file stream and framework writer; write() converts samples
 * in small blocks and feeds them through a checking stream; commit() finishes the header, verifies
 * the result and moves the file into place. The checking stream records failures and the furthest
 * byte in the Session, so a refusal noted at one stage still blocks every later write and the
 * commit. The order is open, any number of writes, then commit or abandon, and the writer must go
 * before the stream it writes to.
 */
#include "audio_doctor/engine/WavFileWriter.h"

#include "platform/StaleProcessFolders.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

namespace orbantis::audio_doctor
{
namespace
{
// Sixteen quantise blocks, so a full block handed to writeSamples splits evenly.
constexpr int kWriteBlockFrames = 65536;
constexpr int kQuantiseBlockFrames = 4096;
constexpr double kFullScale = 8388608.0; // 2^23: one 24-bit step is 1 / kFullScale
constexpr int kSampleShift = 256;        // a 24-bit value in the top bits of the framework's 32-bit integers

juce::String createFailure (const juce::File& file) { return "Could not create derived audio file: " + file.getFullPathName(); }
juce::String writerFailure (const juce::File& file) { return "Could not create WAV writer: " + file.getFullPathName(); }
juce::String writeFailure (const juce::File& file) { return "Could not write derived WAV: " + file.getFullPathName(); }

// One sample as its 24-bit value, held in the top 24 bits of the framework's 32-bit integers.
int quantiseSample (float sample) noexcept
{
    if (! std::isfinite (sample))
        return 0;

    // Clamping comes before the cast because an out-of-range double has no defined int value. The
    // upper bound is one step below full scale: 1.0 scales to 8388608, is held at 8388607 and
    // becomes 2147483392 after the shift, whereas 8388608 * 256 would overflow an int. -1.0 gives
    // exactly the lowest int, and 0.5 gives 4194304 * 256 = 1073741824.
    const auto scaled = std::round ((double) sample * kFullScale);
    return (int) std::clamp (scaled, -kFullScale, kFullScale - 1.0) * kSampleShift;
}

// One sample's float bits in the framework's 32-bit integers, as its float WAV writer takes them.
int floatSampleBits (float sample) noexcept
{
    // The bits are copied, not converted: a numeric cast to int would turn 0.5 into 0.
    const float kept = std::isfinite (sample) ? sample : 0.0f;
    int bits = 0;
    std::memcpy (&bits, &kept, sizeof (bits));
    return bits;
}

// Hands the framework's WAV writer (which owns and deletes its stream) a view of a file
// stream that stays ours, and notes every failed write or seek. The framework ignores the
// result of the last header rewrite, so the caller also checks the final size on disk.
class CheckedOutputStream final : public juce::OutputStream
{
public:
    CheckedOutputStream (juce::FileOutputStream& destination, bool& failedFlag, juce::int64& highestPosition)
        : stream (destination), failed (failedFlag), highest (highestPosition) {}

    void flush() override { stream.flush(); }

    bool setPosition (juce::int64 newPosition) override
    {
        const bool ok = stream.setPosition (newPosition);
        failed = failed || ! ok;
        return ok;
    }

    juce::int64 getPosition() override { return stream.getPosition(); }

    bool write (const void* data, size_t numBytes) override
    {
        const bool ok = stream.write (data, numBytes);
        failed = failed || ! ok;
        // The maximum is kept because the writer seeks back to rewrite its header, which leaves
        // the position near the start; commit() needs the furthest byte reached.
        highest = std::max (highest, stream.getPosition());
        return ok;
    }

private:
    // All three refer to members of the Session, which must therefore outlive the framework's
    // writer that owns this object.
    juce::FileOutputStream& stream;
    bool& failed;
    juce::int64& highest;
};
} // namespace

struct WavFileWriter::Session
{
    explicit Session (const juce::File& targetFile)
        : temporary (targetFile, platform::makeTemporarySibling (targetFile)) {}

    // Declaration order matters: members are destroyed in reverse, so the writer can still rewrite
    // its header through the stream, and the stream closes before the temporary file is deleted.
    juce::TemporaryFile temporary;
    std::unique_ptr<juce::FileOutputStream> stream;
    std::unique_ptr<juce::AudioFormatWriter> writer;
    int numChannels = 0;
    bool failed = false;
    juce::int64 highestPosition = 0;
};

// Defined here because the header only declares Session, and the unique_ptr needs the full type.
WavFileWriter::WavFileWriter() = default;

WavFileWriter::~WavFileWriter()
{
    abandon();
}

bool WavFileWriter::isOpen() const noexcept
{
    return session != nullptr;
}

bool WavFileWriter::open (const juce::File& targetFile, double sampleRate, int numChannels, juce::String& error,
                          SampleFormat format)
{
    // Reopening drops an uncommitted file. The new target is then stored before anything can fail,
    // so later errors name it.
    abandon();
    target = targetFile;

    const auto folder = target.getParentDirectory();

    if (! folder.isDirectory() && ! folder.createDirectory().wasOk())
    {
        error = createFailure (target);
        return false;
    }

    auto fresh = std::make_unique<Session> (target);
    fresh->stream = std::make_unique<juce::FileOutputStream> (fresh->temporary.getFile(), kStreamBufferBytes);

    if (! fresh->stream->openedOk())
    {
        error = createFailure (target);
        return false;
    }

    std::unique_ptr<juce::OutputStream> checked =
        std::make_unique<CheckedOutputStream> (*fresh->stream, fresh->failed, fresh->highestPosition);
    fresh->writer = createFormatWriter (checked, sampleRate, numChannels, format);

    if (fresh->writer == nullptr)
    {
        error = writerFailure (target);
        return false;
    }

    fresh->numChannels = numChannels;
    // The session is installed only after every step has succeeded, so a failed open() leaves
    // isOpen() false and the local Session cleans up after itself.
    session = std::move (fresh);
    return true;
}

WavFileWriter::SampleFormat WavFileWriter::chooseSampleFormat (const juce::AudioBuffer<float>& buffer)
{
    // The test is strictly above 1, so a peak of exactly 1.0 stays integer24. One louder finite
    // sample in any channel is enough for float32.
    for (int channel = 0; channel < buffer.getNumChannels(); ++channel)
    {
        const auto* samples = buffer.getReadPointer (channel);

        // A NaN compares false and an infinity is written as silence: neither asks for float.
        if (std::any_of (samples, samples + buffer.getNumSamples(),
                         [] (float x) { return std::isfinite (x) && std::abs (x) > 1.0f; }))
            return SampleFormat::float32;
    }

    return SampleFormat::integer24;
}

std::unique_ptr<juce::AudioFormatWriter> WavFileWriter::createFormatWriter (std::unique_ptr<juce::OutputStream>& stream,
                                                                             double sampleRate, int numChannels,
                                                                             SampleFormat format)
{
    // Written as a negated comparison so that a NaN rate is refused too.
    if (stream == nullptr || ! (sampleRate > 0.0) || ! std::isfinite (sampleRate) || numChannels < 1
        || numChannels > kMaxChannels)
        return nullptr;

    // The framework writes 32 bits as IEEE float (format tag 3) and every other width as PCM.
    const auto bits = format == SampleFormat::float32 ? kFloatBitsPerSample : kBitsPerSample;
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatWriter> writer (
        wav.createWriterFor (stream.get(), sampleRate, static_cast<unsigned int> (numChannels), bits, {}, 0));

    // The framework takes ownership only when it returns a writer. Releasing on failure would leak
    // the stream, and not releasing on success would delete it twice.
    if (writer != nullptr)
        stream.release(); // now the writer's

    return writer;
}

bool WavFileWriter::writeSamples (juce::AudioFormatWriter& writer, const float* const* channels, int numChannels,
                                  int numSamples)
{
    // The writer's own format picks the conversion, so the integers passed on match what it
    // expects: raw float bits or left-aligned 24-bit values.
    const auto convert = writer.isFloatingPoint() ? floatSampleBits : quantiseSample;
    std::vector<int> scratch ((size_t) numChannels * kQuantiseBlockFrames);
    std::vector<const int*> blocks ((size_t) numChannels + 1, nullptr); // null-terminated, as the framework reads it

    // The pointers are set once because each block reuses the same scratch space, one run of 4096
    // values per channel. 10000 frames go out as 4096, 4096 and 1808.
    for (int channel = 0; channel < numChannels; ++channel)
        blocks[(size_t) channel] = scratch.data() + (size_t) channel * kQuantiseBlockFrames;

    for (int start = 0; start < numSamples; start += kQuantiseBlockFrames)
    {
        const auto count = std::min (kQuantiseBlockFrames, numSamples - start);

        for (int channel = 0; channel < numChannels; ++channel)
        {
            auto* out = scratch.data() + (size_t) channel * kQuantiseBlockFrames;

            for (int i = 0; i < count; ++i)
                out[i] = convert (channels[channel][start + i]);
        }

        if (! writer.write (blocks.data(), count))
            return false;
    }

    return true;
}

bool WavFileWriter::write (const float* const* channels, int numSamples, juce::String& error)
{
    if (session == nullptr || session->writer == nullptr || session->failed)
    {
        error = writeFailure (target);
        return false;
    }

    if (numSamples <= 0)
        return true;

    // The flag is checked besides the return value, since the checked stream may have noted a
    // failure that the writer did not report. Setting it makes the failure permanent for this
    // session.
    if (! writeSamples (*session->writer, channels, session->numChannels, numSamples) || session->failed)
    {
        session->failed = true;
        error = writeFailure (target);
        return false;
    }

    return true;
}

bool WavFileWriter::write (const juce::AudioBuffer<float>& buffer, juce::String& error)
{
    // A channel mismatch is refused without marking the session failed, so a matching buffer can
    // still follow.
    if (session == nullptr || buffer.getNumChannels() != session->numChannels)
    {
        error = writeFailure (target);
        return false;
    }

    std::vector<const float*> channels (static_cast<size_t> (session->numChannels));

    // An empty buffer succeeds without reaching the other overload; an earlier failure is still
    // caught by commit(). 150000 frames go out as 65536, 65536 and 18928.
    for (int start = 0; start < buffer.getNumSamples(); start += kWriteBlockFrames)
    {
        for (int channel = 0; channel < session->numChannels; ++channel)
            channels[static_cast<size_t> (channel)] = buffer.getReadPointer (channel, start);

        if (! write (channels.data(), std::min (kWriteBlockFrames, buffer.getNumSamples() - start), error))
            return false;
    }

    return true;
}

bool WavFileWriter::commit (juce::String& error)
{
    if (session == nullptr)
    {
        error = writeFailure (target);
        return false;
    }

    // Destroying the writer comes first because that writes the final header. The flush then
    // pushes buffered bytes to disk, so that the status and size read below are final.
    session->writer.reset();   // writes the final header through the checked stream
    session->stream->flush();

    // Evaluated while the stream still exists, as its status is lost on reset. The size may exceed
    // the highest position but must not fall short of it.
    const bool complete = ! session->failed
                          && session->stream->getStatus().wasOk()
                          && session->temporary.getFile().getSize() >= session->highestPosition;

    // The file is closed before the move, since some platforms refuse to replace or move an open
    // file.
    session->stream.reset();

    if (! complete || ! session->temporary.getFile().replaceFileIn (target))
    {
        abandon();
        error = writeFailure (target);
        return false;
    }

    session.reset();
    return true;
}

void WavFileWriter::abandon()
{
    if (session == nullptr)
        return;

    // The same order as in commit(): writer, stream, then file. The writer's destructor still uses
    // the stream, and an open file may not be deletable. Either may already be null when commit()
    // calls this after a failure, and the resets then do nothing.
    session->writer.reset();
    session->stream.reset();
    session->temporary.getFile().deleteFile();
    session.reset();
}
} // namespace orbantis::audio_doctor
