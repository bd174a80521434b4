// Publication of the render-instance trace file and of the pre-export float observation:
// each file is written under a hidden staging name, read back, hard-linked to its final name
// (which is never replaced) and read back again; a read-back of the trace that differs leaves
// the staging file and a diagnostic that describes the difference.
#include "audio_doctor/batch/AudioDoctorJobRunner.h"

#include "audio_doctor/batch/JobTraceFormats.h"
#include "platform/HardLink.h"

#include <juce_cryptography/juce_cryptography.h>

#include <cmath>
#include <cstring>

namespace orbantis::audio_doctor
{
namespace
{
// Turns the finished trace state and the pre-export buffer into files whose bytes are compared on
// disk before the job's response names them as published. Both publishing methods build their
// content in memory first and compare each read-back with that block. They share the staging
// names, writeWholeFile and readBackPublishedFile, and succeed without output when the trace is
// not enabled. The observation passes through publishAtomicRawBytes twice, while the trace runs
// the same steps itself so that a differing read-back can go to publishTraceFailureDiagnostic. The
// paths in `trace`, and its events, must be filled in beforehand.
constexpr int kTraceSchemaVersion = 2;
constexpr int kObservationSchemaVersion = 1;
constexpr int kDiagnosticSchemaVersion = 1;
// 2^32 bytes: a length at or above this does not fit a 32-bit count, so diagnosticDigest returns a
// marker text instead of a digest.
constexpr std::uint64_t kDiagnosticDigestLimitBytes = std::uint64_t { 1 } << 32;
constexpr std::uint64_t kUtf8ScanLimitBytes = std::uint64_t { 1 } << 31;
// 2^61 samples of four bytes each are 2^63 bytes, one more than a signed 64-bit byte count can
// hold, so the count must stay below this.
constexpr std::uint64_t kObservationSampleLimit = std::uint64_t { 1 } << 61;
constexpr int kMd5Bytes = 16;

// "." + the target's name + "." + a fresh identity + the ending, beside the target.
juce::File hiddenSibling (const juce::File& target, const juce::String& identity, const juce::String& ending)
{
    return target.getSiblingFile ("." + target.getFileName() + "." + identity + ending);
}

// 32 lower-case hex digits of a random (version 4) UUID.
juce::String makeStagingIdentity()
{
    return juce::Uuid().toString().toLowerCase();
}

// publishAtomicRawBytes words its two failures differently; the trace and its diagnostic treat
// both simply as not written.
enum class WriteResult
{
    written,
    writeFailed,   // not opened, or the write itself failed
    lengthMismatch // the flush failed or the file does not end where the bytes do
};

// Writes the bytes as the whole of a new file and closes it.
WriteResult writeWholeFile (const juce::File& file, const juce::MemoryBlock& bytes)
{
    // JUCE opens an existing file for appending and starts at its end, so a position other than 0
    // below means the file already had content.
    juce::FileOutputStream stream (file);

    if (! stream.openedOk() || stream.getPosition() != 0 || ! stream.write (bytes.getData(), bytes.getSize()))
        return WriteResult::writeFailed;

    // The stream buffers, so a successful write may not have reached the disk yet. Status and
    // position are meaningful only after this flush.
    stream.flush();

    if (! stream.getStatus().wasOk() || stream.getPosition() != (juce::int64) bytes.getSize())
        return WriteResult::lengthMismatch;

    return WriteResult::written;
}

// The digest of a block for the failure diagnostic: the platform's MD5 taken directly, so
// an empty block has the digest of no bytes.
juce::String diagnosticDigest (const juce::MemoryBlock& block)
{
    if ((std::uint64_t) block.getSize() >= kDiagnosticDigestLimitBytes)
        return "UNAVAILABLE_SIZE_EXCEEDS_CC_LONG";

    const juce::MD5 digest (block.getData(), block.getSize());

    // A digest of any other length is reported as a marker text, so the diagnostic can still be
    // written.
    if (digest.getRawChecksumData().getSize() != (size_t) kMd5Bytes)
        return "UNAVAILABLE_MD5_FAILURE";

    return digest.toHexString().toLowerCase();
}

// Well-formed UTF-8 up to the first zero byte: no overlong forms, no surrogates, nothing
// above U+10FFFF.
bool isWellFormedUtf8 (const std::uint8_t* bytes, size_t size)
{
    // The result is false here because of the size alone; the content has not been looked at.
    if ((std::uint64_t) size >= kUtf8ScanLimitBytes)
        return false;

    // A zero byte ends the scan with success, so whatever follows it is not judged. An empty block
    // is well formed.
    for (size_t i = 0; i < size && bytes[i] != 0;)
    {
        const auto lead = bytes[i];
        int continuation = 0;
        std::uint32_t codePoint = 0;
        // The lowest code point that needs this sequence length; a smaller decoded value means an
        // overlong form.
        std::uint32_t smallest = 0;

        if (lead < 0x80)
        {
            ++i;
            continue;
        }

        if ((lead & 0xe0) == 0xc0)
        {
            continuation = 1;
            codePoint = lead & 0x1fu;
            smallest = 0x80;
        }
        else if ((lead & 0xf0) == 0xe0)
        {
            continuation = 2;
            codePoint = lead & 0x0fu;
            smallest = 0x800;
        }
        else if ((lead & 0xf8) == 0xf0)
        {
            continuation = 3;
            codePoint = lead & 0x07u;
            smallest = 0x10000;
        }
        else
        {
            return false;
        }

        // The lead and its continuation bytes must all lie inside the block. With a three-byte
        // lead and two bytes left, 2 <= 2 refuses the sequence before the loop could read past the
        // end.
        if (size - i <= (size_t) continuation)
            return false;

        for (int k = 1; k <= continuation; ++k)
        {
            const auto next = bytes[i + (size_t) k];

            if ((next & 0xc0) != 0x80)
                return false;

            // Each continuation byte adds six bits: c3 a9 starts as 3 and becomes (3 << 6) | 0x29
            // = 0xe9.
            codePoint = (codePoint << 6) | (next & 0x3fu);
        }

        // c0 80 decodes to 0, below 0x80, and is refused as overlong; ed a0 80 decodes to 0xd800
        // and is refused as a surrogate.
        if (codePoint < smallest || codePoint > 0x10ffff || (codePoint >= 0xd800 && codePoint <= 0xdfff))
            return false;

        i += (size_t) continuation + 1;
    }

    return true;
}

// Summarises the line endings and encoding of a block, so that a difference caused by text
// conversion shows in the diagnostic without the full bytes. Each line ending is counted in
// exactly one class: "a\r\nb\n\r" gives one CRLF, one standalone LF and one standalone CR. An
// empty block gives zero counts and no trailing ending.
juce::var makeTextProfile (const juce::MemoryBlock& block)
{
    const auto* bytes = static_cast<const std::uint8_t*> (block.getData());
    const auto size = block.getSize();
    juce::int64 crlf = 0, lf = 0, cr = 0;

    for (size_t i = 0; i < size; ++i)
    {
        if (bytes[i] == '\r')
        {
            // A CRLF pair is counted at its CR; the LF branch below looks back one byte so that it
            // does not count the pair again.
            if (i + 1 < size && bytes[i + 1] == '\n')
                ++crlf;
            else
                ++cr;
        }
        else if (bytes[i] == '\n' && (i == 0 || bytes[i - 1] != '\r'))
        {
            ++lf;
        }
    }

    auto* profile = new juce::DynamicObject();
    profile->setProperty ("hasUtf8Bom", size >= 3 && bytes[0] == 0xef && bytes[1] == 0xbb && bytes[2] == 0xbf);
    profile->setProperty ("utf8Valid", isWellFormedUtf8 (bytes, size));
    profile->setProperty ("crlfCount", crlf);
    profile->setProperty ("standaloneLfCount", lf);
    profile->setProperty ("standaloneCrCount", cr);
    // Also true for a block that ends in CRLF; trailingCrlf tells the two cases apart.
    profile->setProperty ("trailingLf", size >= 1 && bytes[size - 1] == '\n');
    profile->setProperty ("trailingCrlf", size >= 2 && bytes[size - 2] == '\r' && bytes[size - 1] == '\n');
    return juce::var (profile);
}

// Where two blocks first differ: the shorter length when one is the start of the other;
// void when they are equal.
juce::var firstDifferenceOffset (const juce::MemoryBlock& expected, const juce::MemoryBlock& actual)
{
    const auto* a = static_cast<const std::uint8_t*> (expected.getData());
    const auto* b = static_cast<const std::uint8_t*> (actual.getData());
    const auto common = std::min (expected.getSize(), actual.getSize());

    // Only the shared length is compared, so neither block is read past its end. Blocks of 10 and
    // 7 bytes that agree on the first 7 give offset 7.
    for (size_t i = 0; i < common; ++i)
        if (a[i] != b[i])
            return (juce::int64) i;

    if (expected.getSize() == actual.getSize())
        return {};

    return (juce::int64) common;
}

// The byte at a difference offset as a number from 0 to 255. It is void when there is no
// difference or the block ends before the offset, so for a truncated file the actual byte is
// written as null in the JSON.
juce::var byteAt (const juce::MemoryBlock& block, const juce::var& offset)
{
    if (offset.isVoid() || (juce::int64) offset >= (juce::int64) block.getSize())
        return {};

    return (int) static_cast<const std::uint8_t*> (block.getData())[(size_t) (juce::int64) offset];
}
} // namespace

// Loads a file for comparison with the bytes that were meant to be in it; the comparison itself is
// left to the caller. False means that the file is missing or could not be loaded.
bool JobRunner::readBackPublishedFile (const juce::File& file, juce::MemoryBlock& bytes) const
{
    // loadFileAsData appends to the block. Callers reuse one block for the staging and the final
    // read, and without this reset the second read would follow the first one's bytes.
    bytes.reset();

    if (! file.existsAsFile() || ! file.loadFileAsData (bytes))
        return false;

    // Runs after a successful load and before the caller compares the block. It is called for
    // staging files, final files and the diagnostic alike.
    if (onPublicationReadBack)
        onPublicationReadBack (file, bytes);

    return true;
}

// Publishes the collected events as one JSON file and records its path in the response. On failure
// it returns false with a message in error, and the response does not get the trace's path. A
// disabled trace counts as success and leaves error as it was.
bool JobRunner::publishRenderInstanceTrace (juce::String& error)
{
    if (! trace.enabled)
        return true;

    // The events are written as a complete set or not at all, so the count is checked before
    // anything touches the disk.
    if (trace.events.size() != kTraceEventCount)
    {
        error = "Render-instance trace is incomplete at publication.";
        return false;
    }

    const juce::File traceFile (trace.tracePath);

    // exists() is also true for a folder, so anything at all under the final name stops the
    // publication here.
    if (traceFile.exists())
    {
        error = "Render-instance trace output appeared before publication.";
        return false;
    }

    if (const auto folder = traceFile.getParentDirectory(); ! folder.isDirectory() && ! folder.createDirectory().wasOk())
    {
        error = "Render-instance trace output directory could not be created.";
        return false;
    }

    auto* document = new juce::DynamicObject();
    document->setProperty ("schemaVersion", kTraceSchemaVersion);
    document->setProperty ("contractId", kTraceContractId);
    document->setProperty ("traceRunId", trace.traceRunId);
    document->setProperty ("jobId", trace.jobId);
    document->setProperty ("jobRequestMd5", trace.jobRequestMd5);
    document->setProperty ("buildProvenance", trace.buildProvenance);
    document->setProperty ("sourceAudio", trace.sourceAudio);
    document->setProperty ("events", trace.events);
    // The var takes shared ownership of the object created above. The properties appear in the
    // file in the order in which they were set, so reordering those calls changes the file's
    // bytes.
    const auto bytes = makeTraceJsonBytes (juce::var (document));

    const auto identity = makeStagingIdentity();
    const auto staging = hiddenSibling (traceFile, identity, ".tmp");

    // The name carries a fresh UUID, so an existing file there is treated as a failure and is not
    // written over.
    if (staging.exists() || writeWholeFile (staging, bytes) != WriteResult::written)
    {
        error = "Render-instance trace staging write failed.";
        return false;
    }

    juce::MemoryBlock readBack;

    // Nothing has appeared under the final name yet, so a difference found here keeps the trace
    // unpublished. The staging file is left in place as evidence.
    if (! readBackPublishedFile (staging, readBack) || readBack != bytes)
    {
        // The diagnostic call returns an empty text when its file was written, otherwise a
        // sentence with a leading space that continues this message.
        error = "Render-instance trace staging readback mismatch."
              + publishTraceFailureDiagnostic ("staging_readback", staging, identity, bytes, readBack);
        return false;
    }

    // The name is tested again because the target may have appeared while the staging file was
    // being written and read.
    if (juce::String linkError; traceFile.exists() || ! platform::HardLink::create (staging, traceFile, linkError))
    {
        error = "Render-instance trace atomic publication failed.";
        return false;
    }

    // Reads through the final name this time. By now both names exist, and a mismatch removes
    // neither of them.
    if (! readBackPublishedFile (traceFile, readBack) || readBack != bytes)
    {
        error = "Render-instance trace published readback mismatch."
              + publishTraceFailureDiagnostic ("published_readback", staging, identity, bytes, readBack);
        return false;
    }

    // Both names are links to the same content, so deleting the staging name leaves the published
    // file intact.
    if (! staging.deleteFile())
    {
        error = "Render-instance trace staging cleanup failed after publication.";
        return false;
    }

    // Set last, so the response names the trace only after both comparisons and the cleanup have
    // succeeded.
    response->setProperty ("renderInstanceParameterStateTrace", traceFile.getFullPathName());
    error.clear();
    return true;
}

// Describes a differing read-back in a JSON file beside the trace and returns the text to append
// to the caller's error: empty when the description was written and verified, otherwise a note
// saying where the staging file is. A failed read arrives here too, and a missing file then counts
// as an empty actual block.
juce::String JobRunner::publishTraceFailureDiagnostic (const juce::String& stage, const juce::File& staging,
                                                       const juce::String& stagingIdentity,
                                                       const juce::MemoryBlock& expected,
                                                       const juce::MemoryBlock& actual)
{
    static constexpr const char* kRetainedKey = "renderInstanceParameterStateTraceRetainedStaging";
    static constexpr const char* kDiagnosticKey = "renderInstanceParameterStateTracePublicationFailureDiagnostic";

    const auto notPublished = " Failure diagnostic publication failed; staging was retained at "
                            + staging.getFullPathName() + ".";

    // One diagnostic per job.
    if (response->hasProperty (kRetainedKey) || response->hasProperty (kDiagnosticKey))
        return notPublished;

    // Recorded before the diagnostic is attempted, so the retained file can be found from the
    // response even when the diagnostic fails.
    response->setProperty (kRetainedKey, staging.getFullPathName());

    const juce::File traceFile (trace.tracePath);
    // Reusing the staging identity pairs the two files: for t.json and identity ab12 they are
    // .t.json.ab12.tmp and .t.json.ab12.readback_mismatch_diagnostic.json.
    const auto diagnosticFile = hiddenSibling (traceFile, stagingIdentity, ".readback_mismatch_diagnostic.json");

    if (diagnosticFile.exists())
        return notPublished;

    const auto difference = firstDifferenceOffset (expected, actual);
    auto* document = new juce::DynamicObject();
    document->setProperty ("schemaVersion", kDiagnosticSchemaVersion);
    document->setProperty ("artifactType", "render_instance_trace_publication_failure_diagnostic");
    document->setProperty ("isRuntimeTrace", false);
    document->setProperty ("stage", stage);
    document->setProperty ("expectedBytes", (juce::int64) expected.getSize());
    document->setProperty ("actualBytes", (juce::int64) actual.getSize());
    document->setProperty ("expectedMd5", diagnosticDigest (expected));
    document->setProperty ("actualMd5", diagnosticDigest (actual));
    document->setProperty ("firstDifferenceOffset", difference);
    document->setProperty ("expectedByteAtDifference", byteAt (expected, difference));
    document->setProperty ("actualByteAtDifference", byteAt (actual, difference));
    document->setProperty ("expectedTextProfile", makeTextProfile (expected));
    document->setProperty ("actualTextProfile", makeTextProfile (actual));
    document->setProperty ("retainedStagingPath", staging.getFullPathName());
    document->setProperty ("targetTracePath", traceFile.getFullPathName());
    const auto bytes = makeTraceJsonBytes (juce::var (document));

    // Written straight under its name; one that does not read back equal stays as it is.
    juce::MemoryBlock readBack;

    if (writeWholeFile (diagnosticFile, bytes) != WriteResult::written || ! readBackPublishedFile (diagnosticFile, readBack)
        || readBack != bytes)
        return notPublished;

    response->setProperty (kDiagnosticKey, diagnosticFile.getFullPathName());
    return {};
}

// Writes the buffer's samples as raw 32-bit floats plus a JSON description with their digest. It
// runs only when the trace is enabled and the observation was requested; otherwise it succeeds
// without output. The input is checked and converted completely before the first file is written.
bool JobRunner::publishPreExportFloatObservation (const juce::AudioBuffer<float>& buffer, double sampleRate,
                                                  juce::String& error)
{
    if (! trace.enabled || ! trace.preExportFloatObservation)
        return true;

    const auto channels = buffer.getNumChannels();
    const auto frames = buffer.getNumSamples();

    if (channels < 1 || frames < 1 || ! (std::isfinite (sampleRate) && sampleRate > 0.0))
    {
        error = "Render-instance pre-export float observation input is invalid.";
        return false;
    }

    // Widened before multiplying: the product of two ints can exceed the int range, but it fits in
    // 64 bits.
    const auto sampleCount = (std::uint64_t) channels * (std::uint64_t) frames;

    if (sampleCount >= kObservationSampleLimit)
    {
        error = "Render-instance pre-export float observation size overflow.";
        return false;
    }

    juce::MemoryBlock samples (sampleCount * sizeof (float));
    auto* out = static_cast<char*> (samples.getData());

    // Frames outside and channels inside give interleaved samples. In a stereo buffer, channel 1
    // of frame 3 is sample 3 * 2 + 1 = 7 and starts at byte 28.
    for (int frame = 0; frame < frames; ++frame)
    {
        for (int channel = 0; channel < channels; ++channel)
        {
            const auto value = buffer.getSample (channel, frame);

            // One NaN or infinity stops the whole observation; this is what allows
            // allSamplesFinite to be written as a constant below.
            if (! std::isfinite (value))
            {
                error = "Render-instance pre-export float observation contains a non-finite sample.";
                return false;
            }

            // The bit pattern is copied without any numeric conversion, so the exact value is
            // kept: 1.0f is 0x3f800000 and is stored as 00 00 80 3f.
            std::uint32_t bits;
            std::memcpy (&bits, &value, sizeof (bits));
            bits = juce::ByteOrder::swapIfBigEndian (bits); // little-endian on every machine
            std::memcpy (out, &bits, sizeof (bits));
            out += sizeof (bits);
        }
    }

    juce::String md5;

    // The digest covers the little-endian block exactly as it is written to the binary file, so it
    // can be checked against that file.
    if (! PluginHost::computeMemoryBlockMd5 (samples, md5, error))
        return false;

    auto* description = new juce::DynamicObject();
    description->setProperty ("schemaVersion", kObservationSchemaVersion);
    description->setProperty ("sampleRate", sampleRate);
    description->setProperty ("channels", channels);
    description->setProperty ("frames", frames);
    description->setProperty ("sampleCount", (juce::int64) sampleCount);
    description->setProperty ("byteCount", (juce::int64) samples.getSize());
    description->setProperty ("md5", md5);
    description->setProperty ("allSamplesFinite", true);
    description->setProperty ("sourceEvent", traceEventOrder()[7]);
    description->setProperty ("evidenceLabel",
                              "ZEPHANE_RUNTIME_PREEXPORT_FLOAT_OBSERVATION_NOT_WET_WAV_NOT_MODEL_ACCEPTANCE");

    const juce::File binaryFile (trace.preExportFloatPath);
    const juce::File metadataFile (trace.preExportMetadataPath);

    // The binary goes first and a failure skips the metadata, so this call never publishes a
    // description without its samples. If the metadata fails, the binary stays published but the
    // response names neither.
    if (! publishAtomicRawBytes (binaryFile, samples, "Render-instance pre-export float binary", error)
        || ! publishAtomicRawBytes (metadataFile, makeTraceJsonBytes (juce::var (description)),
                                    "Render-instance pre-export float metadata", error))
        return false;

    response->setProperty ("renderInstancePreExportFloat32le", binaryFile.getFullPathName());
    response->setProperty ("renderInstancePreExportFloat32leMetadata", metadataFile.getFullPathName());
    error.clear();
    return true;
}

// Publishes one block under a name that must not exist yet. The label starts each error message so
// that the caller's artefacts can be told apart. Unlike the trace, a mismatch produces no
// diagnostic file, only the staging path in the message.
bool JobRunner::publishAtomicRawBytes (const juce::File& target, const juce::MemoryBlock& bytes,
                                       const juce::String& label, juce::String& error)
{
    if (target.exists())
    {
        error = label + " target already exists.";
        return false;
    }

    if (const auto folder = target.getParentDirectory(); ! folder.isDirectory() && ! folder.createDirectory().wasOk())
    {
        error = label + " output directory could not be created.";
        return false;
    }

    const auto staging = hiddenSibling (target, makeStagingIdentity(), ".tmp");
    // Appended to the errors that arise once the staging file has been fully written, as those
    // returns leave it on disk.
    const auto retained = "; staging retained at " + staging.getFullPathName() + ".";

    if (staging.exists())
    {
        error = label + " staging target already exists.";
        return false;
    }

    if (const auto written = writeWholeFile (staging, bytes); written != WriteResult::written)
    {
        error = label + (written == WriteResult::writeFailed ? " staging write failed." : " staging write length mismatch.");
        return false;
    }

    juce::MemoryBlock readBack;

    if (! readBackPublishedFile (staging, readBack) || readBack != bytes)
    {
        error = label + " staging readback mismatch" + retained;
        return false;
    }

    // A target that appeared since the first check stops the publication before a link is tried.
    if (juce::String linkError; target.exists() || ! platform::HardLink::create (staging, target, linkError))
    {
        error = label + " atomic publication failed" + retained;
        return false;
    }

    if (! readBackPublishedFile (target, readBack) || readBack != bytes)
    {
        error = label + " published readback mismatch" + retained;
        return false;
    }

    // Removes only the extra name; the target keeps the content. A failure is reported even though
    // the target is already in place.
    if (! staging.deleteFile())
    {
        error = label + " staging cleanup failed after publication.";
        return false;
    }

    error.clear();
    return true;
}
} // namespace orbantis::audio_doctor
