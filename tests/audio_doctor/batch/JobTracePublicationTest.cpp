// Publication of the trace file and of the pre-export float observation: staged, read back,
// linked without replacing, read back again; and what a read-back that differs leaves.
#include "JobTestSupport.h"
#include "support/FolderEntries.h"

#include <juce_cryptography/juce_cryptography.h>

namespace orbantis::test
{
namespace
{
// Drives the runner's publish methods directly on a trace filled in by hand, with no render, and
// judges them by the output folder, the failure text and the response properties. A test opens its
// job first, because the file helpers read the paths that opening sets on the shared runner.
// Faults come in through onPublicationReadBack, which is handed the file just read and its bytes:
// changing the bytes fakes a bad read while the disk stays as it was, and writing a file inside
// the hook makes a race repeatable. Staging and diagnostic names start with a dot, which is how
// the tests find leftovers.
constexpr const char* kTraceName = "render_instance_parameter_state_trace.json";

// Holds no state of its own. The helpers look at runner when they are called, so they follow the
// job opened last and must not be used before one is open.
class JobTracePublicationTest : public JobTest
{
protected:
    // A run folder and a trace of the given number of events (each a valid one).
    JobRunner& openTracedJob (int eventCount, bool floatObservation = false)
    {
        // The job text only gives the runner a session and an output folder. The trace fields
        // below are set directly, so a test can reach publication without a preflight, a plug-in
        // or an audio file.
        auto& job = openJob (R"({"sessionId": "pub", "generateSignal": {}, "export": {"outDir": "$TEMP/out"}})");
        job.trace.enabled = true;
        job.trace.preExportFloatObservation = floatObservation;
        job.trace.traceRunId = "pub:0123456789ab";
        job.trace.tracePath = job.outDir.getChildFile (kTraceName).getFullPathName();
        job.trace.preExportFloatPath = job.outDir.getChildFile ("render_instance_preexport_float32le.bin").getFullPathName();
        job.trace.preExportMetadataPath =
            job.outDir.getChildFile ("render_instance_preexport_float32le.json").getFullPathName();
        job.trace.buildProvenance = juce::JSON::parse (R"({"bindingStatus": "BOUND"})");
        job.trace.sourceAudio = juce::JSON::parse (R"({"path": "/dry.wav"})");

        juce::String failure;

        // Events are appended in the runner's own order, starting at its first entry, so a count
        // of 8 gives a trace that is valid but lacks its last event. The count must not exceed the
        // length of traceEventOrder, since it indexes that table directly.
        for (size_t sequence = 0; sequence < (size_t) eventCount; ++sequence)
            EXPECT_TRUE (job.appendTraceEvent (JobRunner::traceEventOrder()[sequence], "role", "id", "path", 48000.0, 512,
                                               true, 0, {}, JobRunner::makeTraceStateNotApplicable(),
                                               JobRunner::makeTraceAudioNotApplicable (48000.0), failure))
                << failure;

        return job;
    }

    juce::File traceFile() const { return runner->outDir.getChildFile (kTraceName); }
    juce::File binaryFile() const { return juce::File (runner->trace.preExportFloatPath); }
    juce::File metadataFile() const { return juce::File (runner->trace.preExportMetadataPath); }

    juce::Array<juce::File> hiddenFiles() const
    {
        // Looks at the top level of the output folder for names that begin with a dot. A published
        // file has no leading dot and is not counted.
        return runner->outDir.findChildFiles (juce::File::findFiles, false, ".*");
    }

    juce::var responseValue (const char* key) const { return runner->response->getProperty (key); }

    static juce::AudioBuffer<float> rampBuffer (int channels, int frames)
    {
        juce::AudioBuffer<float> buffer (channels, frames);

        // The value is (channel * frames + frame) / 1024, so no two samples in a buffer are equal
        // and a swapped channel or frame shows up. The sizes used here stay below 1024 samples,
        // which a float holds exactly: channel 1, frame 0 of a 2 x 480 buffer is 480 / 1024 =
        // 0.46875.
        for (int channel = 0; channel < channels; ++channel)
            for (int frame = 0; frame < frames; ++frame)
                buffer.setSample (channel, frame, (float) (channel * frames + frame) / 1024.0f);

        return buffer;
    }
};

TEST_F (JobTracePublicationTest, ACompleteTraceIsPublishedAsOneLineWithNothingLeftBehind)
{
    auto& job = openTracedJob (9);
    // The text is filled beforehand so that the check after the call proves that success clears
    // it.
    juce::String failure ("stale");
    ASSERT_TRUE (job.publishRenderInstanceTrace (failure)) << failure;
    EXPECT_TRUE (failure.isEmpty());

    juce::MemoryBlock bytes;
    ASSERT_TRUE (traceFile().loadFileAsData (bytes));
    const auto text = bytes.toString();
    // The first line feed found must also be the last character, which proves that the JSON has no
    // line break inside it and exactly one at its end.
    EXPECT_TRUE (text.endsWith ("}\n"));
    EXPECT_EQ (text.indexOfChar ('\n'), text.length() - 1);
    EXPECT_FALSE (text.containsChar ('\r'));
    EXPECT_NE ((std::uint8_t) text[0], 0xef);
    // Compares raw text rather than parsed JSON, because the order of the keys and the spacing are
    // part of what is fixed here. jobId and jobRequestMd5 are empty since openTracedJob leaves
    // them unset.
    EXPECT_TRUE (text.startsWith (R"({"schemaVersion": 2, "contractId": "zephane.render_instance_parameter_state_trace.v2", )"
                                  R"("traceRunId": "pub:0123456789ab", "jobId": "", "jobRequestMd5": "", )"
                                  R"("buildProvenance": {"bindingStatus": "BOUND"}, "sourceAudio": {"path": "/dry.wav"}, )"
                                  R"("events": [{"sequence": 0, )"))
        << text;
    EXPECT_EQ (juce::JSON::parse (text)["events"].size(), 9);

    EXPECT_TRUE (hiddenFiles().isEmpty());
    EXPECT_EQ (responseValue ("renderInstanceParameterStateTrace").toString(), traceFile().getFullPathName());

    // Published once: a second publication finds the file.
    EXPECT_FALSE (job.publishRenderInstanceTrace (failure));
    EXPECT_EQ (failure, "Render-instance trace output appeared before publication.");
    // The refused second call must leave the first file's content as it was.
    EXPECT_EQ (traceFile().loadFileAsString(), text);
}

// Two ways to write nothing, with opposite results: a trace one event short of nine is an error,
// while a trace that is switched off counts as success.
TEST_F (JobTracePublicationTest, AnIncompleteOrOffTraceWritesNothing)
{
    auto& job = openTracedJob (8);
    juce::String failure;
    EXPECT_FALSE (job.publishRenderInstanceTrace (failure));
    EXPECT_EQ (failure, "Render-instance trace is incomplete at publication.");
    EXPECT_EQ (countFolderEntries (job.outDir), 0);

    job.trace.enabled = false;
    // With the trace off both calls return true at once and leave the caller's text alone, unlike
    // a real publication, which clears it.
    failure = "kept";
    EXPECT_TRUE (job.publishRenderInstanceTrace (failure));
    EXPECT_TRUE (job.publishPreExportFloatObservation (rampBuffer (2, 4), 48000.0, failure));
    EXPECT_EQ (failure, "kept");
    EXPECT_EQ (countFolderEntries (job.outDir), 0);
}

// Simulates a staging file that reads back with one byte changed. The final name must not appear,
// the staging file must survive, and the diagnostic must describe the difference exactly.
TEST_F (JobTracePublicationTest, AStagingReadBackThatDiffersKeepsTheStagingFileAndDescribesTheDifference)
{
    auto& job = openTracedJob (9);
    constexpr int kChangedOffset = 17;
    juce::MemoryBlock written;

    job.onPublicationReadBack = [&] (const juce::File& file, juce::MemoryBlock& bytes)
    {
        if (file.getFileName().endsWith (".tmp"))
        {
            // The copy is taken before the byte is changed, so it holds what was really staged and
            // can serve as the expected side of the diagnostic.
            written = bytes;
            // Offset 17 is the space after "schemaVersion": in the JSON. Flipping 0x20 turns that
            // 0x20 into 0x00, so the length and the line endings stay the same and the text is
            // still valid UTF-8. That is why both text profiles below are equal.
            static_cast<char*> (bytes.getData())[kChangedOffset] ^= 0x20;
        }
    };

    juce::String failure;
    EXPECT_FALSE (job.publishRenderInstanceTrace (failure));
    EXPECT_EQ (failure, "Render-instance trace staging readback mismatch.");
    EXPECT_FALSE (traceFile().exists());

    const auto staging = juce::File (responseValue ("renderInstanceParameterStateTraceRetainedStaging").toString());
    EXPECT_TRUE (staging.existsAsFile());
    EXPECT_TRUE (staging.getFileName().startsWith ("." + juce::String (kTraceName) + "."));
    // A staging name is a dot, the target name, a dot, an identity of 32 lowercase hex digits and
    // ".tmp". Cutting out the identity lets the test look for the same one in the diagnostic's
    // name.
    const auto identity = staging.getFileName().fromFirstOccurrenceOf (kTraceName + juce::String ("."), false, false)
                              .upToFirstOccurrenceOf (".tmp", false, false);
    EXPECT_EQ (identity.length(), 32);
    EXPECT_TRUE (identity.containsOnly ("0123456789abcdef"));

    const auto diagnosticFile = juce::File (
        responseValue ("renderInstanceParameterStateTracePublicationFailureDiagnostic").toString());
    // The shared identity ties a diagnostic to the staging file it describes.
    EXPECT_EQ (diagnosticFile.getFileName(), "." + juce::String (kTraceName) + "." + identity
                                                 + ".readback_mismatch_diagnostic.json");

    const auto diagnostic = juce::JSON::parse (diagnosticFile.loadFileAsString());
    const auto size = (int) written.getSize();
    // Goes through an unsigned byte because plain char may be signed, and a byte of 0x80 or more
    // would then become a negative number.
    const auto expectedByte = (int) (std::uint8_t) static_cast<const char*> (written.getData())[kChangedOffset];
    // Compares the whole diagnostic as one line, so an added, missing or reordered key fails too.
    // The paths pass through JSON::toString to get the same quotes and escapes. The actual MD5 is
    // taken from the diagnostic itself, so this comparison proves nothing about it; the check that
    // follows requires it to differ from the expected one.
    EXPECT_EQ (juce::JSON::toString (diagnostic, true),
               R"({"schemaVersion": 1, "artifactType": "render_instance_trace_publication_failure_diagnostic", )"
               R"("isRuntimeTrace": false, "stage": "staging_readback", "expectedBytes": )" + juce::String (size)
                   + R"(, "actualBytes": )" + juce::String (size) + R"(, "expectedMd5": ")"
                   + juce::MD5 (written).toHexString() + R"(", "actualMd5": ")"
                   + diagnostic["actualMd5"].toString() + R"(", "firstDifferenceOffset": 17, "expectedByteAtDifference": )"
                   + juce::String (expectedByte) + R"(, "actualByteAtDifference": )"
                   + juce::String (expectedByte ^ 0x20)
                   + R"(, "expectedTextProfile": {"hasUtf8Bom": false, "utf8Valid": true, "crlfCount": 0, )"
                     R"("standaloneLfCount": 1, "standaloneCrCount": 0, "trailingLf": true, "trailingCrlf": false}, )"
                     R"("actualTextProfile": {"hasUtf8Bom": false, "utf8Valid": true, "crlfCount": 0, )"
                     R"("standaloneLfCount": 1, "standaloneCrCount": 0, "trailingLf": true, "trailingCrlf": false}, )"
                     R"("retainedStagingPath": )" + juce::JSON::toString (staging.getFullPathName())
                   + R"(, "targetTracePath": )" + juce::JSON::toString (traceFile().getFullPathName()) + "}");
    EXPECT_NE (diagnostic["actualMd5"], diagnostic["expectedMd5"]);
}

// Here the staging read-back is left alone and the one after the link is spoiled, so the failure
// comes when the final name already exists.
TEST_F (JobTracePublicationTest, APublishedReadBackThatDiffersIsReportedOncePerJob)
{
    auto& job = openTracedJob (9);

    // The published file reads back cut short and with a CR LF ending, in invalid UTF-8.
    job.onPublicationReadBack = [&] (const juce::File& file, juce::MemoryBlock& bytes)
    {
        // The exact name leaves the staging file out, since that name has a leading dot and a
        // suffix.
        if (file.getFileName() == kTraceName)
        {
            // Keeps the first eight bytes, {"schema, and then overwrites three of them. Bytes 0 to
            // 4 still match, so the first difference is at 5, where 'e' becomes 0xc0, a byte that
            // UTF-8 does not allow. Bytes 6 and 7 make the single CR LF that ends the text.
            bytes.setSize (8);
            bytes[5] = (char) 0xc0;
            bytes[6] = '\r';
            bytes[7] = '\n';
        }
    };

    juce::String failure;
    EXPECT_FALSE (job.publishRenderInstanceTrace (failure));
    EXPECT_EQ (failure, "Render-instance trace published readback mismatch.");
    EXPECT_TRUE (traceFile().existsAsFile()); // published files stay

    // Kept as text because the last check of this test compares it with the response after a
    // second failure.
    const auto staging = responseValue ("renderInstanceParameterStateTraceRetainedStaging").toString();
    EXPECT_TRUE (juce::File (staging).existsAsFile());
    const auto diagnostic = juce::JSON::parse (
        juce::File (responseValue ("renderInstanceParameterStateTracePublicationFailureDiagnostic").toString()));
    EXPECT_EQ (diagnostic["stage"].toString(), "published_readback");
    EXPECT_EQ ((int) diagnostic["actualBytes"], 8);
    EXPECT_EQ ((int) diagnostic["firstDifferenceOffset"], 5);
    EXPECT_EQ ((int) diagnostic["actualByteAtDifference"], 0xc0);
    EXPECT_FALSE ((bool) diagnostic["actualTextProfile"]["utf8Valid"]);
    EXPECT_EQ ((int) diagnostic["actualTextProfile"]["crlfCount"], 1);
    EXPECT_TRUE ((bool) diagnostic["actualTextProfile"]["trailingCrlf"]);

    // A second mismatch in the same job writes no second diagnostic.
    traceFile().deleteFile();
    // Deleting the target first is needed to get this far: with the file in place the call would
    // stop at the check for an existing output. The hook is still set, so the new file reads back
    // wrong as well.
    EXPECT_FALSE (job.publishRenderInstanceTrace (failure));
    EXPECT_TRUE (failure.startsWith ("Render-instance trace published readback mismatch. Failure diagnostic publication "
                                     "failed; staging was retained at "))
        << failure;
    // The response still names the first staging file, so the path of the second one is found in
    // the failure text.
    EXPECT_EQ (responseValue ("renderInstanceParameterStateTraceRetainedStaging").toString(), staging);
}

// Both publishers must fail at the link instead of overwriting a file that appeared after their
// first check for the target.
TEST_F (JobTracePublicationTest, ANameTakenBetweenTheCheckAndTheLinkIsNeverReplaced)
{
    auto& job = openTracedJob (9, true);
    const juce::String theirs ("another writer's file");

    // Another writer takes the final name while the staging file is being read back.
    job.onPublicationReadBack = [&] (const juce::File& file, juce::MemoryBlock&)
    {
        // Rebuilds the target name from the staging name by dropping the leading dot and cutting
        // after ".json" or ".bin". The cut whose ending is absent returns the text unchanged, so
        // one expression serves the trace and the float file.
        if (file.getFileName().endsWith (".tmp"))
            file.getSiblingFile (file.getFileName().substring (1).upToFirstOccurrenceOf (".json", true, false)
                                     .upToFirstOccurrenceOf (".bin", true, false))
                .replaceWithText (theirs);
    };

    juce::String failure;
    EXPECT_FALSE (job.publishRenderInstanceTrace (failure));
    EXPECT_EQ (failure, "Render-instance trace atomic publication failed.");
    EXPECT_EQ (traceFile().loadFileAsString(), theirs);
    EXPECT_EQ (hiddenFiles().size(), 1); // the staging file stays

    EXPECT_FALSE (job.publishPreExportFloatObservation (rampBuffer (2, 8), 48000.0, failure));
    // For the float file the staging path is read out of the failure text, without its closing
    // full stop. The next check then compares the full sentence.
    const auto staging = juce::File (failure.fromFirstOccurrenceOf ("retained at ", false, false).dropLastCharacters (1));
    EXPECT_EQ (failure, "Render-instance pre-export float binary atomic publication failed; staging retained at "
                            + staging.getFullPathName() + ".");
    EXPECT_TRUE (staging.existsAsFile());
    EXPECT_TRUE (staging.getFileName().startsWith (".render_instance_preexport_float32le.bin."));
    // One staging file from the trace and one from the float binary.
    EXPECT_EQ (hiddenFiles().size(), 2);
    EXPECT_EQ (binaryFile().loadFileAsString(), theirs);
    // The binary is published before its metadata, so a failed binary leaves no metadata that
    // describes someone else's file.
    EXPECT_FALSE (metadataFile().exists());
}

TEST_F (JobTracePublicationTest, TheFloatObservationHoldsTheMixSamplesInterleaved)
{
    auto& job = openTracedJob (7, true);
    const auto buffer = rampBuffer (2, 480);
    juce::String failure ("stale");
    ASSERT_TRUE (job.publishPreExportFloatObservation (buffer, 48000.0, failure)) << failure;
    EXPECT_TRUE (failure.isEmpty());

    juce::MemoryBlock samples;
    ASSERT_TRUE (binaryFile().loadFileAsData (samples));
    // 2 channels x 480 frames x 4 bytes = 3840, with no header in the file.
    ASSERT_EQ (samples.getSize(), 3840u);

    // A position counts interleaved samples: frame * 2 + channel. Position 959 is therefore frame
    // 479 of channel 1, the last sample. The bytes are copied out because the block is not an
    // array of floats.
    const auto sampleAt = [&samples] (int position)
    {
        float value;
        std::memcpy (&value, static_cast<const char*> (samples.getData()) + 4 * position, 4);
        return value;
    };
    EXPECT_EQ (sampleAt (0), buffer.getSample (0, 0));
    EXPECT_EQ (sampleAt (1), buffer.getSample (1, 0));
    EXPECT_EQ (sampleAt (959), buffer.getSample (1, 479));
    // Byte 7 is the top byte of the second sample. Reading floats back in the host's own byte
    // order would not fix the order in the file, so one byte is checked directly.
    EXPECT_EQ (static_cast<const std::uint8_t*> (samples.getData())[4 * 1 + 3], 0x3e); // 0.46875f is 3ef00000, little-endian

    const auto metadataText = metadataFile().loadFileAsString();
    // The sample and byte counts follow from the buffer, 2 x 480 = 960 and 960 x 4 = 3840, and the
    // MD5 is that of the binary file's bytes as read back from disk.
    EXPECT_EQ (metadataText,
               R"({"schemaVersion": 1, "sampleRate": 48000.0, "channels": 2, "frames": 480, "sampleCount": 960, )"
               R"("byteCount": 3840, "md5": ")" + juce::MD5 (samples).toHexString()
                   + R"(", "allSamplesFinite": true, "sourceEvent": "render_post_process_pre_export", )"
                     R"("evidenceLabel": "ZEPHANE_RUNTIME_PREEXPORT_FLOAT_OBSERVATION_NOT_WET_WAV_NOT_MODEL_ACCEPTANCE"})"
                     "\n");
    EXPECT_EQ (responseValue ("renderInstancePreExportFloat32le").toString(), binaryFile().getFullPathName());
    EXPECT_EQ (responseValue ("renderInstancePreExportFloat32leMetadata").toString(), metadataFile().getFullPathName());
    EXPECT_TRUE (hiddenFiles().isEmpty());
}

TEST_F (JobTracePublicationTest, TheFloatObservationIsRefusedWithoutWritingAnything)
{
    struct Case
    {
        const char* what;
        juce::AudioBuffer<float> buffer;
        double sampleRate;
        const char* error;
    };

    auto withNaN = rampBuffer (2, 480);
    // The bad sample is in the second channel, so a scan of the first channel alone would miss it.
    withNaN.setSample (1, 300, std::nanf (""));
    auto withInfinity = rampBuffer (1, 4);
    // The infinity is the last sample of the buffer, so the scan has to reach the end.
    withInfinity.setSample (0, 3, std::numeric_limits<float>::infinity());

    const Case cases[] = {
        { "a NaN sample", withNaN, 48000.0, "Render-instance pre-export float observation contains a non-finite sample." },
        { "an infinite sample", withInfinity, 48000.0,
          "Render-instance pre-export float observation contains a non-finite sample." },
        { "no samples", juce::AudioBuffer<float> (2, 0), 48000.0,
          "Render-instance pre-export float observation input is invalid." },
        { "a rate of 0", rampBuffer (2, 4), 0.0, "Render-instance pre-export float observation input is invalid." },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        auto& job = openTracedJob (7, true);
        juce::String failure;
        EXPECT_FALSE (job.publishPreExportFloatObservation (c.buffer, c.sampleRate, failure));
        EXPECT_EQ (failure, c.error);
        // A refusal must come before staging: not even a hidden file may be in the folder.
        EXPECT_EQ (countFolderEntries (job.outDir), 0);
        job.outDir.deleteRecursively();
    }

    // A taken binary name: nothing staged, no description written.
    auto& job = openTracedJob (7, true);
    // The target is taken before the call starts, so the early check refuses it and no staging
    // file is made, unlike a name taken during the read-back.
    binaryFile().replaceWithText ("taken");
    juce::String failure;
    EXPECT_FALSE (job.publishPreExportFloatObservation (rampBuffer (2, 4), 48000.0, failure));
    EXPECT_EQ (failure, "Render-instance pre-export float binary target already exists.");
    EXPECT_FALSE (metadataFile().exists());
    EXPECT_EQ (countFolderEntries (job.outDir), 1);

    // Without the request nothing is written.
    job.trace.preExportFloatObservation = false;
    // Removing the taken file lets the count of 0 speak for the call alone. The trace itself is
    // still enabled here, so the observation flag by itself decides.
    binaryFile().deleteFile();
    EXPECT_TRUE (job.publishPreExportFloatObservation (rampBuffer (2, 4), 48000.0, failure));
    EXPECT_EQ (countFolderEntries (job.outDir), 0);
}

// The raw byte publisher works on a target and a label that are passed in. It needs no events,
// which is why the trace here is empty.
TEST_F (JobTracePublicationTest, RawBytesReadBackThatDifferKeepTheStagingFile)
{
    auto& job = openTracedJob (0);
    const auto target = job.outDir.getChildFile ("nested").getChildFile ("data.bin");
    job.onPublicationReadBack = [] (const juce::File& file, juce::MemoryBlock& bytes)
    {
        // The first three bytes still match "abc", so the mismatch lies in the length, 4 against
        // 3. A comparison that stopped at the shorter block would pass.
        if (file.getFileName() == "data.bin")
            bytes.append ("!", 1);
    };

    juce::String failure;
    EXPECT_FALSE (job.publishAtomicRawBytes (target, juce::MemoryBlock ("abc", 3), "Data", failure));
    EXPECT_TRUE (failure.startsWith ("Data published readback mismatch; staging retained at " + target.getParentDirectory().getFullPathName() + "/.data.bin."))
        << failure;
    EXPECT_TRUE (target.existsAsFile()); // created with its folder; published files stay
    // The two files are the published target and its retained staging file, both in the nested
    // folder.
    EXPECT_EQ (target.getParentDirectory().getNumberOfChildFiles (juce::File::findFiles, "*"), 2);
}
} // namespace
} // namespace orbantis::test
