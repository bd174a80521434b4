#include "audio_doctor/engine/WavFileWriter.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <algorithm>
#include <cmath>

namespace orbantis::audio_doctor
{
namespace
{
constexpr int kWriteBlockFrames = 65536;

juce::String createFailure (const juce::File& file) { return "Could not create derived audio file: " + file.getFullPathName(); }
juce::String writerFailure (const juce::File& file) { return "Could not create WAV writer: " + file.getFullPathName(); }
juce::String writeFailure (const juce::File& file) { return "Could not write derived WAV: " + file.getFullPathName(); }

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
        highest = std::max (highest, stream.getPosition());
        return ok;
    }

private:
    juce::FileOutputStream& stream;
    bool& failed;
    juce::int64& highest;
};
} // namespace

struct WavFileWriter::Session
{
    explicit Session (const juce::File& targetFile)
        : temporary (targetFile, juce::TemporaryFile::useHiddenFile) {}

    juce::TemporaryFile temporary;
    std::unique_ptr<juce::FileOutputStream> stream;
    std::unique_ptr<juce::AudioFormatWriter> writer;
    int numChannels = 0;
    bool failed = false;
    juce::int64 highestPosition = 0;
};

WavFileWriter::WavFileWriter() = default;

WavFileWriter::~WavFileWriter()
{
    abandon();
}

bool WavFileWriter::isOpen() const noexcept
{
    return session != nullptr;
}

bool WavFileWriter::open (const juce::File& targetFile, double sampleRate, int numChannels, juce::String& error)
{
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

    if (! (sampleRate > 0.0) || ! std::isfinite (sampleRate) || numChannels < 1 || numChannels > kMaxChannels)
    {
        error = writerFailure (target);
        return false;
    }

    juce::WavAudioFormat wav;
    fresh->writer.reset (wav.createWriterFor (new CheckedOutputStream (*fresh->stream, fresh->failed, fresh->highestPosition),
                                              sampleRate, static_cast<unsigned int> (numChannels), kBitsPerSample, {}, 0));

    if (fresh->writer == nullptr)
    {
        error = writerFailure (target);
        return false;
    }

    fresh->numChannels = numChannels;
    session = std::move (fresh);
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

    if (! session->writer->writeFromFloatArrays (channels, session->numChannels, numSamples) || session->failed)
    {
        session->failed = true;
        error = writeFailure (target);
        return false;
    }

    return true;
}

bool WavFileWriter::write (const juce::AudioBuffer<float>& buffer, juce::String& error)
{
    if (session == nullptr || buffer.getNumChannels() != session->numChannels)
    {
        error = writeFailure (target);
        return false;
    }

    std::vector<const float*> channels (static_cast<size_t> (session->numChannels));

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

    session->writer.reset();   // writes the final header through the checked stream
    session->stream->flush();

    const bool complete = ! session->failed
                          && session->stream->getStatus().wasOk()
                          && session->temporary.getFile().getSize() >= session->highestPosition;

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

    session->writer.reset();
    session->stream.reset();
    session->temporary.getFile().deleteFile();
    session.reset();
}
} // namespace orbantis::audio_doctor
