/*
 * Checks that audio survives being written to WAV and read back, that damaged, cut or foreign
 * files give a defined error or a shortened result, and that a failed write leaves the earlier
 * file as it was. The file tests build their input in a temporary folder with the engine's own
 * writer, hand-made WAV bytes or ffmpeg, then read, write or decode it and compare samples, bytes
 * and messages. Several messages are spelled out in full, so rewording them in the engine means
 * changing them here too. FileSizeLimit alters the whole process, so the test that uses it keeps
 * it in a narrow scope.
 */
#include "audio_doctor/engine/AudioFileIO.h"
#include "audio_doctor/engine/WavFileWriter.h"
#include "audio_doctor/engine/TestSignals.h"
#include "support/CutAudioFiles.h"
#include "support/FfmpegTool.h"
#include "support/FifoRelease.h"
#include "support/TemporaryFolder.h"
#include "support/WavBytes.h"
#include "support/WavFileContents.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <limits>
#include <sys/resource.h>

namespace orbantis::audio_doctor
{
namespace
{
constexpr double kRate = 48000.0;
// 2^-23, the distance between neighbouring 24-bit samples when full scale is 1.0. The highest
// positive sample is therefore one step below 1.0, while -1.0 itself can be stored.
constexpr float kOne24BitStep = 1.0f / 8388608.0f;

// Lists the files directly inside the folder, without subfolders. The write tests expect exactly
// one entry, so a leftover temporary file shows up as a second one.
std::vector<juce::File> filesIn (const juce::File& folder)
{
    auto found = folder.findChildFiles (juce::File::findFiles, false, "*", juce::File::FollowSymlinks::no);
    return { found.begin(), found.end() };
}

// Makes every write past `bytes` fail in this process with EFBIG, as a full disk would.
class FileSizeLimit
{
public:
    explicit FileSizeLimit (rlim_t bytes)
    {
        // Must come before the limit is lowered: the default action of SIGXFSZ ends the process,
        // and only with the signal ignored does the write return an error that the engine can
        // handle.
        previousHandler = std::signal (SIGXFSZ, SIG_IGN);
        getrlimit (RLIMIT_FSIZE, &previous);
        // Starts from the current values so that the hard limit stays as it was. Only the soft
        // limit is lowered, which an unprivileged process may raise again afterwards.
        rlimit limited = previous;
        limited.rlim_cur = bytes;
        setrlimit (RLIMIT_FSIZE, &limited);
    }

    ~FileSizeLimit()
    {
        // Undone in reverse order: the limit is lifted while the signal is still ignored, so no
        // write in between can end the process.
        setrlimit (RLIMIT_FSIZE, &previous);
        std::signal (SIGXFSZ, previousHandler);
    }

private:
    rlimit previous {};
    void (*previousHandler) (int) = nullptr;
};

TEST (WriteAudioFile, StereoRoundTripIsExactWithinOne24BitStep)
{
    test::TemporaryFolder folder;
    const auto file = folder.getChildFile ("round_trip.wav");
    // A peak of 0.9 stays inside full scale, so the writer keeps to 24-bit integers, which the end
    // of the test confirms.
    const auto written = test::makeNoise (2, 30000, 0.9f, 31, true);

    juce::String error;
    ASSERT_TRUE (writeAudioFile (file, written, 44100.0, error)) << error;
    EXPECT_TRUE (error.isEmpty());

    Asset asset;
    ASSERT_TRUE (readAudioFile (file, asset, error)) << error;
    EXPECT_EQ (asset.sampleRate, 44100.0);
    EXPECT_EQ (asset.name, "round_trip.wav");
    EXPECT_EQ (asset.sourcePath, file.getFullPathName());
    ASSERT_EQ (asset.buffer.getNumChannels(), 2);
    ASSERT_EQ (asset.buffer.getNumSamples(), written.getNumSamples());
    EXPECT_EQ (asset.analysisSummary.numSamples, written.getNumSamples());
    EXPECT_FALSE (asset.spectrum.empty());

    // One maximum over all 60000 samples gives a single failure message instead of one for each
    // sample that is off.
    float worst = 0.0f;

    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < written.getNumSamples(); ++i)
            worst = std::max (worst, std::abs (asset.buffer.getSample (c, i) - written.getSample (c, i)));

    // Half a step is about 6.0e-8. Truncating instead of rounding could be off by nearly a whole
    // step and would fail here.
    EXPECT_LE (worst, kOne24BitStep / 2); // rounded to the nearest step

    // The asset holds decoded floats only, so the file is opened again with the framework's reader
    // to see which sample format was stored.
    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (file));
    ASSERT_NE (reader, nullptr);
    EXPECT_EQ (reader->bitsPerSample, 24u);
    EXPECT_FALSE (reader->usesFloatingPointData);
}

TEST (WriteAudioFile, ADecodedFileWrittenAgainHoldsTheSameBytes)
{
    constexpr auto nan = std::numeric_limits<float>::quiet_NaN();
    constexpr auto infinity = std::numeric_limits<float>::infinity();
    // The highest 24-bit sample, 8388607 / 8388608. A float holds this value exactly, so it can be
    // compared with EXPECT_EQ.
    constexpr auto belowOne = 1.0f - kOne24BitStep;

    struct Case
    {
        const char* name;
        std::vector<float> edges;    // the first samples of channel 0, noise up to 0.99 after them
        bool streamed;               // through WavFileWriter's default format instead of writeAudioFile
        unsigned int bitsPerSample;
        std::vector<float> expected; // the edges as decoded
    };

    // Full scale is kept in 24 bits (+1 one step below it); audio beyond it is kept whole as
    // float, while a stream (a recording) is 24-bit and clips. NaN and infinities are silence.
    const Case cases[] = {
        { "within full scale", { 1.0f, 0.5f, 0.5f + kOne24BitStep, 0.5f - kOne24BitStep, -1.0f, 0.0f, nan, infinity, -infinity },
          false, 24u, { belowOne, 0.5f, 0.5f + kOne24BitStep, 0.5f - kOne24BitStep, -1.0f, 0.0f, 0.0f, 0.0f, 0.0f } },
        { "beyond full scale", { 1.5f, 1.0f, 0.5f + kOne24BitStep, -1.0f, -1.5f, 4.0e-9f, nan, -infinity },
          false, 32u, { 1.5f, 1.0f, 0.5f + kOne24BitStep, -1.0f, -1.5f, 4.0e-9f, 0.0f, 0.0f } },
        { "beyond full scale, streamed", { 1.5f, 1.0f, 0.5f, -1.0f, -1.5f, 0.0f },
          true, 24u, { belowOne, belowOne, 0.5f, -1.0f, -1.0f, 0.0f } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // Channel 0 gets the edge values over its first samples. The noise around them stays below
        // full scale, so the edges alone decide between 24-bit and float.
        auto buffer = test::makeNoise (2, 4800, 0.99f, 12, true);

        for (int i = 0; i < (int) c.edges.size(); ++i)
            buffer.setSample (0, i, c.edges[(size_t) i]);

        test::TemporaryFolder folder;
        const auto first = folder.getChildFile ("first.wav");
        const auto second = folder.getChildFile ("second.wav");
        juce::String error;

        if (c.streamed)
        {
            WavFileWriter writer;
            // The calls must run in this order, and && stops at the first one that fails, so the
            // printed error belongs to that step. The file is read only after commit has
            // succeeded.
            ASSERT_TRUE (writer.open (first, kRate, 2, error) && writer.write (buffer, error) && writer.commit (error)) << error;
        }
        else
        {
            ASSERT_TRUE (writeAudioFile (first, buffer, kRate, error)) << error;
        }

        juce::AudioFormatManager formats;
        formats.registerBasicFormats();
        std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (first));
        ASSERT_NE (reader, nullptr);
        EXPECT_EQ (reader->bitsPerSample, c.bitsPerSample);
        EXPECT_EQ (reader->usesFloatingPointData, c.bitsPerSample == 32u);
        juce::AudioBuffer<float> decoded (2, 4800);
        // Reads through the framework rather than readAudioFile, so the values seen are those
        // stored in the file, before the engine's own reading can change them.
        ASSERT_TRUE (reader->read (&decoded, 0, 4800, 0, true, true));
        // The second file goes through writeAudioFile in the streamed case too. There 1.5 was
        // clipped to one step below 1.0, so nothing exceeds full scale any more and the writer
        // settles on 24 bits again.
        ASSERT_TRUE (writeAudioFile (second, decoded, kRate, error)) << error;

        juce::MemoryBlock firstBytes, secondBytes;
        ASSERT_TRUE (first.loadFileAsData (firstBytes));
        ASSERT_TRUE (second.loadFileAsData (secondBytes));
        // Compares whole files, so the header and the choice of sample format must repeat as well
        // as the samples.
        EXPECT_TRUE (firstBytes == secondBytes);

        // Exact equality works because the expected lists hold no NaN, which never equals itself.
        // The 4.0e-9 in the float case is far below half a 24-bit step (about 6.0e-8) and would
        // come back as 0 if that file were stored in 24 bits.
        for (int i = 0; i < (int) c.expected.size(); ++i)
            EXPECT_EQ (decoded.getSample (0, i), c.expected[(size_t) i]) << i;
    }
}

TEST (ReadAudioFile, NonFiniteSamplesBecomeSilenceAndAreCounted)
{
    constexpr auto nan = std::numeric_limits<float>::quiet_NaN();
    constexpr auto infinity = std::numeric_limits<float>::infinity();

    struct Case
    {
        const char* name;
        std::vector<std::pair<int, float>> planted; // channel 1 sample, value
        // How many samples the reader should report as replaced, counted one by one: one NaN and
        // two infinities make 3.
        std::int64_t invalid;
    };

    const Case cases[] = {
        { "clean", {}, 0 },
        { "a NaN and both infinities", { { 10, nan }, { 20, infinity }, { 4799, -infinity } }, 3 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto buffer = test::makeNoise (2, 4800, 0.5f, 7, true);

        for (const auto& [index, value] : c.planted)
            buffer.setSample (1, index, value);

        test::TemporaryFolder folder;
        const auto file = folder.getChildFile ("float.wav");
        // writeAudioFile would turn the planted values into silence before they reached the disk,
        // so the file is written by a helper that keeps them.
        ASSERT_TRUE (test::writeFloatWavAsIs (file, buffer, kRate));

        Asset asset;
        juce::String error;
        // Starts at a value no count can have, so the 0 expected of the clean file proves that the
        // reader set it.
        std::int64_t invalid = -1;
        ASSERT_TRUE (readAudioFile (file, asset, error, &invalid)) << error;
        EXPECT_EQ (invalid, c.invalid);

        for (const auto& [index, value] : c.planted)
            EXPECT_EQ (asset.buffer.getSample (1, index), 0.0f) << index;

        // Sample 10 of channel 1 holds a NaN in the second case. The same frame in channel 0 must
        // keep its value, so silence replaces single samples and not whole frames.
        EXPECT_EQ (asset.buffer.getSample (0, 10), buffer.getSample (0, 10));
        // A single NaN or infinity in the sums would spread to these levels, so finite results
        // show that the samples were replaced before the analysis ran.
        EXPECT_TRUE (std::isfinite (asset.analysisSummary.peakDb) && std::isfinite (asset.analysisSummary.rmsDb)
                     && std::isfinite (asset.analysisSummary.crestDb));
        // The noise peaks near 0.5, which is about -6.02 dB.
        EXPECT_NEAR (asset.analysisSummary.peakDb, juce::Decibels::gainToDecibels (0.5f), 0.1f);
    }
}

TEST (ReadAudioFile, AMonoFileStaysMonoAndMoreChannelsBecomeStereo)
{
    test::TemporaryFolder folder;

    for (const int channels : { 1, 2, 6 })
    {
        SCOPED_TRACE (juce::String (channels) + " channels");
        const auto file = folder.getChildFile ("channels_" + juce::String (channels) + ".wav");
        // Each channel has its own amplitude, 0.1 for the first up to 0.6 for the sixth, so
        // swapped or mixed channels differ by far more than the tolerance. At sample 97, for
        // example, channel 0 is about 0.082 and channel 1 about 0.165.
        const auto written = test::makeBuffer (channels, 4800, [] (int c, int i) { return 0.1f * (c + 1) * std::sin (i * 0.01f); });

        juce::String error;
        ASSERT_TRUE (writeAudioFile (file, written, kRate, error)) << error;

        // The channel count is reported as the file has it: a mono file is not "2 ch".
        Asset asset;
        // 1 stays 1, 2 stays 2 and 6 becomes 2. The sample comparison below then shows that the
        // first two channels are taken as they are, not a downmix of all six.
        const int expected = juce::jmin (channels, 2);
        ASSERT_TRUE (readAudioFile (file, asset, error)) << error;
        ASSERT_EQ (asset.buffer.getNumChannels(), expected);
        EXPECT_EQ (asset.analysisSummary.channels, expected);

        for (int i = 0; i < 4800; i += 97)
            for (int c = 0; c < expected; ++c)
                EXPECT_NEAR (asset.buffer.getSample (c, i), written.getSample (c, i), kOne24BitStep);
    }
}

// A one-second silent WAV at any rate, however unusual.
juce::File writeRate (const test::TemporaryFolder& folder, std::uint32_t rate)
{
    const auto file = folder.getChildFile ("rate_" + juce::String ((int) rate) + ".wav");
    // The number of frames follows the rate up to 48000: 1 Hz gets one frame and 7999 Hz gets
    // 7999. At 768001 Hz the cap keeps the file at 48000 frames, about 0.06 s.
    test::WavBytes (rate).silence ((int) juce::jmin<std::uint32_t> (rate, 48000)).writeTo (file);
    return file;
}

TEST (ReadAudioFile, RefusesWhatItCannotDecodeAndLeavesTheAssetAlone)
{
    test::TemporaryFolder folder;
    const auto text = folder.getChildFile ("notes.wav");
    ASSERT_TRUE (text.replaceWithText ("These are not samples.\nJust text.\n"));

    // A FLAC file whose header claims far more frames than any memory bound allows.
    const auto flac = folder.getChildFile ("claims_too_much.flac");
    {
        // The writer lives in its own scope because the FLAC stream is completed when it is
        // destroyed; the bytes may be loaded and altered only after that.
        juce::FlacAudioFormat format;
        std::unique_ptr<juce::AudioFormatWriter> writer (format.createWriterFor (flac.createOutputStream().release(), kRate, 2, 16, {}, 0));
        ASSERT_NE (writer, nullptr);
        const auto audio = test::makeNoise (2, 4800, 0.5f, 1);
        writer->writeFromAudioSampleBuffer (audio, 0, audio.getNumSamples());
    }
    juce::MemoryBlock bytes;
    ASSERT_TRUE (flac.loadFileAsData (bytes));
    auto* data = static_cast<juce::uint8*> (bytes.getData());
    // The fixed offsets below hold only if the stream marker opens the file, with the stream info
    // block right after it.
    ASSERT_EQ (juce::String (reinterpret_cast<const char*> (data), 4), "fLaC");
    // The frame count is 36 bits wide: the low half of byte 21 and all of bytes 22 to 25. The OR
    // leaves the upper half of byte 21 alone, since it belongs to the bits-per-sample field. With
    // every bit set the header claims 68719476735 frames, roughly 550 GB as stereo floats.
    data[21] |= 0x0f;                                  // total-samples field of the stream info
    std::fill (data + 22, data + 26, juce::uint8 { 0xff });
    ASSERT_TRUE (flac.replaceWithData (bytes.getData(), bytes.getSize()));

    // Headers that lie or hold nothing; a header only, without any data chunk, too.
    const auto file = [&folder] (const char* name) { return folder.getChildFile (name); };
    ASSERT_TRUE (file ("empty.wav").replaceWithText (""));
    ASSERT_TRUE (test::WavBytes().writeTo (file ("header_only.wav")));
    ASSERT_TRUE (test::WavBytes().silence (0).writeTo (file ("no_frames.wav")));
    // A bext chunk that claims 4 GB in a file of a few hundred bytes: refused before the
    // framework's reader allocates what it claims.
    ASSERT_TRUE (test::WavBytes().chunk ("bext", juce::MemoryBlock (602, true), 0xfffffff0).silence (4800).writeTo (file ("bext.wav")));
    // The length of 16 is passed explicitly because the text contains zero bytes. It covers the
    // list type, the ltxt name, a size of 4 and the four bytes that size promises.
    ASSERT_TRUE (test::WavBytes().chunk ("LIST", juce::MemoryBlock ("adtlltxt\x04\x00\x00\x00" "wxyz", 16)).silence (4800)
                     .writeTo (file ("list.wav")));
    // A real executable under a .wav name: the extension alone must not make a file count as
    // audio.
    ASSERT_TRUE (juce::File ("/bin/true").copyFileTo (file ("program.wav")));
    juce::MemoryBlock noise (4096);
    // The fixed seed yields the same bytes on every run, so a failure can be repeated.
    juce::Random (7).fillBitsRandomly (noise.getData(), noise.getSize());
    ASSERT_TRUE (file ("noise.mp3").replaceWithData (noise.getData(), noise.getSize()));
    // Opening a FIFO for reading normally blocks until something opens it for writing, and nothing
    // does so here. The reader has to refuse it without waiting.
    ASSERT_TRUE (test::makeFifo (file ("fifo.wav")));

    struct Case { const char* name; juce::File file; juce::String error; };
    // Each case names the exact error, so a file refused for a different reason also fails. The
    // rates 7999 and 768001 lie one step outside the accepted range and pin down both of its ends.
    const Case cases[] = {
        { "text file", text, kUnreadableAudioFileError },
        { "missing file", file ("missing.wav"), kUnreadableAudioFileError },
        { "folder", folder.getFolder(), kUnreadableAudioFileError },
        { "FIFO", file ("fifo.wav"), kUnreadableAudioFileError },
        { "/dev/zero", juce::File ("/dev/zero"), kUnreadableAudioFileError },
        { "over-long file", flac, kAudioFileTooLongError },
        { "0-byte WAV", file ("empty.wav"), kNoAudioFramesError },
        { "header without data chunk", file ("header_only.wav"), kNoAudioFramesError },
        { "data chunk of size 0", file ("no_frames.wav"), kNoAudioFramesError },
        { "bext chunk larger than the file", file ("bext.wav"), kNotAnAudioFileError },
        { "LIST text chunk shorter than its fields", file ("list.wav"), kNotAnAudioFileError },
        { "ELF program", file ("program.wav"), kUnreadableAudioFileError },
        { "random bytes named .mp3", file ("noise.mp3"), kUnreadableAudioFileError },
        { "1 Hz", writeRate (folder, 1), "Sample rate of 1 Hz is outside 8000 to 768000 Hz." },
        { "2 Hz", writeRate (folder, 2), "Sample rate of 2 Hz is outside 8000 to 768000 Hz." },
        { "7999 Hz", writeRate (folder, 7999), "Sample rate of 7999 Hz is outside 8000 to 768000 Hz." },
        { "768001 Hz", writeRate (folder, 768001), "Sample rate of 768001 Hz is outside 8000 to 768000 Hz." },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // Filled with recognisable values before the read, so that a refusal which had already
        // changed the name or path would be noticed.
        Asset asset;
        asset.name = "previous";
        asset.sourcePath = "/previous/path.wav";
        juce::String error;

        // The guard expects the read to end by itself, so a reader stuck on the FIFO is reported
        // as a failure. It wraps every case, though only the FIFO is likely to need it.
        EXPECT_TRUE (test::finishesWithoutFifoRelease (file ("fifo.wav"), [&] { EXPECT_FALSE (readAudioFile (c.file, asset, error)); }));
        EXPECT_EQ (error, c.error);
        EXPECT_EQ (asset.name, "previous");
        EXPECT_EQ (asset.sourcePath, "/previous/path.wav");
        EXPECT_EQ (asset.buffer.getNumChannels(), 0);
    }
}

TEST (ReadAudioFile, TruncatedWavReadsTheFramesPresent)
{
    test::TemporaryFolder folder;
    const auto file = folder.getChildFile ("cut.wav");
    juce::String error;
    ASSERT_TRUE (writeAudioFile (file, test::makeNoise (2, 48000, 0.5f, 2), kRate, error)) << error;

    // Cut the file in half, keeping the header that announces 48000 frames.
    juce::MemoryBlock bytes;
    ASSERT_TRUE (file.loadFileAsData (bytes));
    // A frame takes 6 bytes (2 channels of 3 bytes), so the audio is 288000 bytes. Half the file
    // is 144000 bytes plus half the header, and the whole header still comes off that, which
    // leaves slightly under 24000 frames.
    ASSERT_TRUE (file.replaceWithData (bytes.getData(), bytes.getSize() / 2));

    Asset asset;
    ASSERT_TRUE (readAudioFile (file, asset, error)) << error;
    // What the remaining bytes hold, give or take the header's size in frames; not the
    // 48000 frames the header announces.
    EXPECT_GT (asset.buffer.getNumSamples(), 23900);
    EXPECT_LT (asset.buffer.getNumSamples(), 24100);
}

// The RMS level in dBFS of the samples of all channels.
double rmsDbOf (const juce::AudioBuffer<float>& buffer, int start, int length)
{
    // Summed in double so that the rounding of many small squares does not build up.
    double sum = 0.0;

    for (int channel = 0; channel < buffer.getNumChannels(); ++channel)
        for (int i = start; i < start + length; ++i)
            sum += (double) buffer.getSample (channel, i) * buffer.getSample (channel, i);

    // The mean of the squares is a power, hence 10 and not 20 times the logarithm: a sine of
    // amplitude 0.5 has a mean of 0.125, which is -9.03 dB. The floor of 1.0e-12 turns silence
    // into -120 dB instead of minus infinity. Callers must pass a buffer with channels and a
    // positive length, since both are divisors.
    return 10.0 * std::log10 (std::max (sum / (buffer.getNumChannels() * (double) length), 1.0e-12));
}

TEST (ReadAudioFile, ACutFileIsReadUpToWhereItEndsAndSaysSo)
{
    test::TemporaryFolder folder;
    using test::CutAudioFiles;

    // declaresLength selects the message expected after the cut: with a length in the header the
    // reader can name both durations, without one it can only say where the audio stops.
    struct Case { const char* name; juce::StringArray options; bool declaresLength; };
    // For the m4a file, +faststart moves the index ahead of the audio. Otherwise the cut would
    // remove the index, and the remaining half could not be decoded at all.
    const Case cases[] = {
        { "sine.flac", { "-c:a", "flac" }, true },
        { "sine.mp3", { "-c:a", "libmp3lame", "-b:a", "128k" }, true },      // its Xing header counts the frames
        { "sine.m4a", { "-c:a", "aac", "-b:a", "128k", "-movflags", "+faststart" }, true },
        { "sine.ogg", { "-c:a", "libvorbis" }, false },
        { "sine.opus", { "-c:a", "libopus" }, false },
        { "sine.wav", { "-c:a", "pcm_s24le" }, true },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto whole = CutAudioFiles::encodeSine (folder.getFolder(), c.name, c.options);
        ASSERT_TRUE (whole.existsAsFile());

        // The whole file reads whole and says nothing.
        {
            Asset asset;
            // Preset to a text so that the empty result below proves that a complete read clears
            // it.
            juce::String error, earlyEnd = "not set";
            ASSERT_TRUE (readAudioFile (whole, asset, error, nullptr, kMaxDecodedAudioBytes, &earlyEnd)) << error;
            EXPECT_EQ (earlyEnd, "");
            // The exact count also shows that the samples a lossy encoder adds at either end are
            // not passed on as audio.
            EXPECT_EQ (asset.buffer.getNumSamples(), (int) (CutAudioFiles::kSineSeconds * CutAudioFiles::kSineRate));
        }

        // Cut in half: what ffmpeg decodes of it, no more, at the sine's own level to the end.
        const auto cut = CutAudioFiles::cutCopy (whole, juce::String ("cut_") + c.name, 0.5);
        // How many frames survive a cut at a given byte cannot be worked out for compressed
        // formats, so ffmpeg's decode of the same cut file supplies the expected count and level.
        const auto reference = CutAudioFiles::decodedByFfmpeg (cut);
        ASSERT_TRUE (reference.readable);
        // Makes sure that a good stretch of audio is left, more than the 4800 frames measured at
        // the end.
        ASSERT_GT (reference.samples.getNumSamples(), 48000);

        Asset asset;
        juce::String error, earlyEnd;
        ASSERT_TRUE (readAudioFile (cut, asset, error, nullptr, kMaxDecodedAudioBytes, &earlyEnd)) << error;
        const int frames = asset.buffer.getNumSamples();
        EXPECT_EQ (frames, reference.samples.getNumSamples());
        EXPECT_EQ (asset.sampleRate, CutAudioFiles::kSineRate);

        // An MP3's header counts the encoder's padding too (5.040 s).
        const auto seconds = juce::String (frames / CutAudioFiles::kSineRate, 3) + " s";

        // The prefix stops at "5.0" so that it fits both 5.000 s and the MP3's 5.040 s. The ending
        // is checked in full, with the duration that was really decoded.
        if (c.declaresLength)
            EXPECT_TRUE (earlyEnd.startsWith ("ends early: its header declares 5.0")
                         && earlyEnd.endsWith (" s of audio, only " + seconds + " could be decoded")) << earlyEnd;
        else
            EXPECT_EQ (earlyEnd, "ends early: it is cut short after " + seconds + " of audio");

        // A sine of amplitude 0.5 is at -9.03 dBFS RMS (-9.5 through the MP3 encoder), in its
        // last 100 ms too: no silence added.
        EXPECT_NEAR (asset.analysisSummary.rmsDb, rmsDbOf (reference.samples, 0, reference.samples.getNumSamples()), 0.05);
        // The tolerance of 0.6 dB leaves room for the MP3, which lies about 0.5 dB below the ideal
        // level.
        EXPECT_NEAR (asset.analysisSummary.rmsDb, -9.03, 0.6);
        // Compares the last 4800 frames with the level of the whole. If half of them were padding,
        // they would measure about 3 dB lower and fail.
        EXPECT_NEAR (rmsDbOf (asset.buffer, frames - 4800, 4800), asset.analysisSummary.rmsDb, 1.0);
    }
}

TEST (ReadAudioFile, AWavOrFlacCutBeforeItsAudioHasNoFramesAndACutWavKeepsItsOwnFrames)
{
    test::TemporaryFolder folder;
    const auto file = [&folder] (const char* name) { return folder.getChildFile (name); };

    // The data chunk claims 8000 frames; the file ends after its header, or 4000 frames in.
    ASSERT_TRUE (test::WavBytes().silence (0, 8000).writeTo (file ("header_only.wav")));
    ASSERT_TRUE (test::WavBytes().silence (4000, 8000).writeTo (file ("half.wav")));
    // A FLAC file cut inside its metadata: its stream header says 0.5 s; no frame follows.
    const auto flac = test::CutAudioFiles::encodeSine (folder.getFolder(), "short.flac", { "-t", "0.5", "-c:a", "flac" });
    const auto metadataOnly = test::CutAudioFiles::cutCopy (flac, "metadata_only.flac", 0.0, 2000);

    for (const auto& refused : { file ("header_only.wav"), metadataOnly })
    {
        SCOPED_TRACE (refused.getFileName());
        Asset asset;
        juce::String error;
        EXPECT_FALSE (readAudioFile (refused, asset, error));
        EXPECT_EQ (error, kNoAudioFramesError);
        // For a file without frames the description is the error and the path alone. No cause is
        // added, unlike for unreadable files.
        EXPECT_EQ (describeAudioFileReadError (refused, error), "Audio file has no audio frames. " + refused.getFullPathName() + ".");
    }

    Asset asset;
    juce::String error, earlyEnd;
    ASSERT_TRUE (readAudioFile (file ("half.wav"), asset, error, nullptr, kMaxDecodedAudioBytes, &earlyEnd)) << error;
    EXPECT_EQ (asset.buffer.getNumSamples(), 4000);
    // 8000 frames at 48000 Hz are 0.167 s and the 4000 present are 0.083 s. Both are rounded to
    // milliseconds.
    EXPECT_EQ (earlyEnd, "ends early: its header declares 0.167 s of audio, only 0.083 s could be decoded");
}

// A media file cut before any of its audio can be read says it is cut or damaged, not that no
// decoder reads it (which sounds like a format nothing supports); bytes of no known kind still do.
TEST (ReadAudioFile, AFileCutBeforeItsAudioCanBeReadIsSaidToBeCutOrDamaged)
{
    test::TemporaryFolder folder;
    using test::CutAudioFiles;
    const auto m4a = CutAudioFiles::encodeSine (folder.getFolder(), "sine.m4a", { "-c:a", "aac" });  // its index at the end
    const auto ogg = CutAudioFiles::encodeSine (folder.getFolder(), "sine.ogg", { "-c:a", "libvorbis" });
    // Plain text under an .ogg name, so the wording cannot be chosen by extension: the cut Vorbis
    // file has the same one but gets a different cause.
    const auto text = folder.getChildFile ("notes.ogg");
    ASSERT_TRUE (text.replaceWithText ("These are not samples.\n"));

    struct Case { juce::File file; const char* cause; };
    const Case cases[] = {
        { CutAudioFiles::cutCopy (m4a, "before_its_index.m4a", 0.5), "the file is cut or damaged" },
        { CutAudioFiles::cutCopy (ogg, "inside_its_headers.ogg", 0.0, 1000), "the file is cut or damaged" },
        { text, "no decoder reads it" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.file.getFileName());
        Asset asset;
        juce::String error;
        EXPECT_FALSE (readAudioFile (c.file, asset, error));
        // All three files yield the same error, so the cause that tells them apart must come from
        // the file handed to describeAudioFileReadError.
        EXPECT_EQ (error, kUnreadableAudioFileError);
        EXPECT_EQ (describeAudioFileReadError (c.file, error),
                   juce::String (kUnreadableAudioFileError) + " " + c.file.getFullPathName() + ": " + c.cause + ".");
    }
}

TEST (ReadAudioFile, AWavWhoseRiffSizeLiesIsReadByItsIntactData)
{
    test::TemporaryFolder folder;
    const auto file = folder.getChildFile ("riff_size_12.wav");
    const auto written = test::makeNoise (2, 48000, 0.5f, 4);
    juce::String error;
    ASSERT_TRUE (writeAudioFile (file, written, kRate, error)) << error;

    // The RIFF size says the file ends after its "WAVE" tag; every chunk is intact.
    juce::MemoryBlock bytes;
    ASSERT_TRUE (file.loadFileAsData (bytes));
    auto* data = static_cast<juce::uint8*> (bytes.getData());
    ASSERT_EQ (juce::String (reinterpret_cast<const char*> (data), 4), "RIFF");
    // The size field is little-endian in bytes 4 to 7, so 12 followed by three zeros reads as 12.
    data[4] = 12;
    data[5] = data[6] = data[7] = 0;
    ASSERT_TRUE (file.replaceWithData (bytes.getData(), bytes.getSize()));

    Asset asset;
    ASSERT_TRUE (readAudioFile (file, asset, error)) << error;
    EXPECT_EQ (asset.sampleRate, kRate);
    ASSERT_EQ (asset.buffer.getNumChannels(), 2);
    ASSERT_EQ (asset.buffer.getNumSamples(), written.getNumSamples());

    float worst = 0.0f;

    for (int channel = 0; channel < 2; ++channel)
        for (int index = 0; index < written.getNumSamples(); ++index)
            worst = std::max (worst, std::abs (asset.buffer.getSample (channel, index) - written.getSample (channel, index)));

    // Every frame must be there and match within one 24-bit step, so the samples come from the
    // data chunk, whatever the size at the start of the file says.
    EXPECT_LE (worst, 1.0f / 8388608.0f);
}

TEST (ReadAudioFile, CompressedFormatsDecodeAtTheirOwnRateAndLength)
{
    test::TemporaryFolder folder;
    const auto source = folder.getChildFile ("source.wav");
    juce::String error;
    // One second at 44100 Hz, a count that is no multiple of the MP3 or AAC frame length.
    constexpr int frames = 44100;
    ASSERT_TRUE (writeAudioFile (source, test::makeSine (2, frames, 1000.0, 44100.0, 0.5f), 44100.0, error)) << error;

    struct Case { const char* name; juce::StringArray options; int channels; };
    const Case cases[] = {
        { "stereo.mp3", { "-c:a", "libmp3lame", "-b:a", "192k" }, 2 },
        { "stereo.m4a", { "-c:a", "aac", "-b:a", "192k" }, 2 },
        { "mono.m4a", { "-c:a", "aac", "-b:a", "192k", "-af", "pan=mono|c0=c0" }, 1 },
        { "stereo.caf", { "-c:a", "pcm_s16le" }, 2 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto encoded = folder.getChildFile (c.name);
        // ffmpeg applies options to the next file named, so the codec options have to stand after
        // the input and before the output.
        juce::StringArray arguments { juce::String ("-i"), source.getFullPathName() };
        arguments.addArray (c.options);
        arguments.add (encoded.getFullPathName());
        juce::String output;
        ASSERT_TRUE (test::runFfmpeg (arguments, output)) << output;

        Asset asset;
        ASSERT_TRUE (readAudioFile (encoded, asset, error)) << error;
        EXPECT_EQ (asset.sampleRate, 44100.0);
        EXPECT_EQ (asset.buffer.getNumChannels(), c.channels);
        EXPECT_EQ (asset.analysisSummary.channels, c.channels);
        // Codecs work in whole frames: 44100 samples need at least 39 MP3 frames of 1152, which is
        // 44928 samples. An exact match means that delay and padding were removed.
        EXPECT_EQ (asset.buffer.getNumSamples(), frames);
        // Amplitude 0.5 is -6.02 dB. Lossy coding shifts the peak a little, hence the half
        // decibel.
        EXPECT_NEAR (asset.analysisSummary.peakDb, -6.02f, 0.5f);
    }
}

TEST (WriteAudioFile, CreatesMissingFoldersAndReplacesOlderFilesWhole)
{
    test::TemporaryFolder folder;
    const auto file = folder.getChildFile ("a/b/c/out.wav");
    juce::String error;

    ASSERT_TRUE (writeAudioFile (file, test::makeNoise (2, 48000, 0.5f, 3), kRate, error)) << error;
    // The second file is far shorter and has another channel count and rate, so anything left of
    // the first would show in the values read back.
    ASSERT_TRUE (writeAudioFile (file, test::makeNoise (1, 100, 0.5f, 4), 22050.0, error)) << error;

    double rate = 0.0;
    const auto back = test::readBack (file, rate);
    EXPECT_EQ (back.getNumChannels(), 1);
    EXPECT_EQ (back.getNumSamples(), 100);
    EXPECT_EQ (rate, 22050.0);
    EXPECT_EQ (filesIn (file.getParentDirectory()).size(), 1u) << "no temporary file is left behind";
}

TEST (WriteAudioFile, FailuresLeaveThePreviousFileIntact)
{
    test::TemporaryFolder folder;
    const auto file = folder.getChildFile ("keep.wav");
    const auto original = test::makeNoise (2, 1000, 0.5f, 5);
    juce::String error;
    ASSERT_TRUE (writeAudioFile (file, original, kRate, error)) << error;

    juce::MemoryBlock before;
    ASSERT_TRUE (file.loadFileAsData (before));

    // Used after each failure. An ASSERT inside it leaves only the lambda, so the remaining cases
    // still run.
    const auto expectUnchanged = [&]
    {
        juce::MemoryBlock after;
        ASSERT_TRUE (file.loadFileAsData (after));
        EXPECT_EQ (after, before);
        EXPECT_EQ (filesIn (folder.getFolder()).size(), 1u) << "no temporary file is left behind";
    };

    {
        SCOPED_TRACE ("writer refused");
        // A buffer without channels and, below, a rate of 0 are both refused when the WAV writer
        // is created, before any audio is written.
        EXPECT_FALSE (writeAudioFile (file, juce::AudioBuffer<float> (0, 100), kRate, error));
        EXPECT_EQ (error, "Could not create WAV writer: " + file.getFullPathName());
        expectUnchanged();
        EXPECT_FALSE (writeAudioFile (file, original, 0.0, error));
        expectUnchanged();
    }

    {
        SCOPED_TRACE ("disk full while writing");
        bool written = true;
        {
            // 64 KiB is far less than the 2880000 bytes of audio in the new file, so the write
            // fails part of the way through. The inner scope lifts the limit before the checks,
            // because it applies to every file this process writes, including a redirected test
            // log.
            const FileSizeLimit limit (64 * 1024);
            written = writeAudioFile (file, test::makeNoise (2, 480000, 0.5f, 6), kRate, error);
        }
        EXPECT_FALSE (written);
        EXPECT_EQ (error, "Could not write derived WAV: " + file.getFullPathName());
        expectUnchanged();
    }

    {
        SCOPED_TRACE ("folder cannot be created");
        // keep.wav is a file, so no folder can be created beneath it.
        const auto blocked = folder.getChildFile ("keep.wav/inside/out.wav");
        EXPECT_FALSE (writeAudioFile (blocked, original, kRate, error));
        EXPECT_EQ (error, "Could not create derived audio file: " + blocked.getFullPathName());
        expectUnchanged();
    }
}

// A decode tells a progress function block by block, through the framework's readers and the
// media decoder alike, and stops when it answers false.
TEST (DecodeAudioFile, AProgressFunctionFollowsTheDecodeAndCanStopIt)
{
    test::TemporaryFolder folder;
    const auto wav = folder.getChildFile ("ten seconds.wav");
    const auto mp3 = folder.getChildFile ("ten seconds.mp3");
    juce::String error, output;
    constexpr int frames = 441000;  // a little under two blocks
    ASSERT_TRUE (writeAudioFile (wav, test::makeSine (1, frames, 1000.0, 44100.0, 0.5f), 44100.0, error)) << error;
    ASSERT_TRUE (test::runFfmpeg ({ "-i", wav.getFullPathName(), "-c:a", "libmp3lame", mp3.getFullPathName() }, output)) << output;

    for (const auto& file : { wav, mp3 })
    {
        SCOPED_TRACE (file.getFileName());
        std::vector<double> told;
        juce::AudioBuffer<float> audio;
        double rate = 0.0;
        const auto follow = [&told] (double fraction)
        {
            told.push_back (fraction);
            return true;
        };
        ASSERT_EQ (decodeAudioFile (file, DecodedChannels::asRecorded, audio, rate, kMaxDecodedAudioBytes, follow), DecodeOutcome::decoded);
        // A lower bound only: this test follows the progress calls and leaves exact lengths to the
        // tests above.
        EXPECT_GE (audio.getNumSamples(), frames);
        EXPECT_GE (told.size(), 1u);
        // Equal neighbours are allowed, but progress must never go backwards. With the order
        // established, checking the last value against 1.0 bounds all the others.
        EXPECT_TRUE (std::is_sorted (told.begin(), told.end()));
        EXPECT_LE (told.back(), 1.0);

        // Emptied so that the count after the second decode covers that decode alone.
        told.clear();
        // One channel of 7 samples is a size that decoding these files would not give, so finding
        // it afterwards shows that a stopped decode leaves the caller's buffer alone.
        juce::AudioBuffer<float> untouched (1, 7);
        const auto stopAtOnce = [&told] (double fraction)
        {
            told.push_back (fraction);
            return false;
        };
        EXPECT_EQ (decodeAudioFile (file, DecodedChannels::asRecorded, untouched, rate, kMaxDecodedAudioBytes, stopAtOnce),
                   DecodeOutcome::stopped);
        // The first false must end the decode. A second entry would mean that another block was
        // still processed.
        EXPECT_EQ (told.size(), 1u);
        EXPECT_EQ (untouched.getNumSamples(), 7);
    }
}

TEST (ToStereoBuffer, DuplicatesMonoDropsExtraChannelsAndKeepsTheLength)
{
    // Each sample equals its index, so reading 7.0 at position 7 of the new right channel proves a
    // copy in the right place.
    const auto mono = test::makeBuffer (1, 10, [] (int, int i) { return static_cast<float> (i); });
    const auto fromMono = toStereoBuffer (mono);
    ASSERT_EQ (fromMono.getNumChannels(), 2);
    EXPECT_EQ (fromMono.getSample (1, 7), 7.0f);

    // Each sample equals its channel number. The results 0 and 1 show that the first two channels
    // are kept; averaging all four would give 1.5.
    const auto many = test::makeBuffer (4, 10, [] (int c, int) { return static_cast<float> (c); });
    const auto fromMany = toStereoBuffer (many);
    ASSERT_EQ (fromMany.getNumChannels(), 2);
    EXPECT_EQ (fromMany.getSample (0, 3), 0.0f);
    EXPECT_EQ (fromMany.getSample (1, 3), 1.0f);

    // With no channel to copy from, the length of 10 is still kept and both channels must be
    // cleared, not left with whatever the memory held.
    const auto fromNothing = toStereoBuffer (juce::AudioBuffer<float> (0, 10));
    ASSERT_EQ (fromNothing.getNumChannels(), 2);
    ASSERT_EQ (fromNothing.getNumSamples(), 10);
    EXPECT_EQ (fromNothing.getMagnitude (0, 10), 0.0f);
}
} // namespace
} // namespace orbantis::audio_doctor
