// The sources phase: the two job forms, files and generated signals, selections and edits,
// the display slots and the preview-solo settings.
#include "JobTestSupport.h"
#include "audio_doctor/engine/AudioFileIO.h"
#include "audio_doctor/engine/TestSignals.h"
#include "support/CutAudioFiles.h"
#include "support/WavBytes.h"
#include "support/WavFileContents.h"

#include <cmath>
#include <limits>

namespace orbantis::test
{
namespace
{
// Adds a source file whose samples tell their own position, and the folder that edited audio goes
// to, to the job running of JobTest.
class JobSourcesTest : public JobTest
{
protected:
    // A 3 s, 48 kHz ramp (each sample its index / 2^20) as a 24-bit WAV file.
    juce::File writeRamp (const juce::String& name, int channels = 2, double sampleRate = 48000.0, int samples = 144000)
    {
        const auto file = temp.getChildFile (name);
        // Dividing by 2^20 makes neighbouring samples 8 steps of a 24-bit file apart, so a cut
        // that is off by one sample shows. The remainder keeps values below 1; the default 144000
        // samples never reach the wrap.
        const auto buffer = makeBuffer (channels, samples, [] (int, int i) { return (float) (i % 1048576) / 1048576.0f; });
        juce::String error;
        EXPECT_TRUE (audio_doctor::writeAudioFile (file, buffer, sampleRate, error)) << error;
        return file;
    }

    // Follows the outcome of the latest runJob, so it points to another place after a run with
    // another output folder. The folder itself need not exist.
    juce::File derivedAudio() const { return outcome.outputFolder.getChildFile ("derived_audio"); }
};

TEST_F (JobSourcesTest, SelectionKeepsWholeSamplesOfItsRangeAndRecordsIt)
{
    writeRamp ("tone.wav");
    auto& job = runJob (R"({"dry": {"path": "$TEMP/tone.wav", "selection": {"start": 0.5, "end": 1.5}}})");

    // The assertion has to come before the reference below, which would otherwise be made from a
    // null pointer when the load failed.
    ASSERT_NE (job.dryA, nullptr) << error();
    const auto& dry = *job.dryA;
    // At 48 kHz the range runs from sample 24000 up to, but not including, 72000. That makes 48000
    // samples, the last of which was number 71999 in the file.
    EXPECT_EQ (dry.buffer.getNumSamples(), 48000);
    // The values went through a 24-bit file, so they are compared within one step of that format.
    EXPECT_NEAR (dry.buffer.getSample (0, 0), 24000.0f / 1048576.0f, kOne24BitStep);
    EXPECT_NEAR (dry.buffer.getSample (1, 47999), 71999.0f / 1048576.0f, kOne24BitStep);
    EXPECT_EQ (dry.name, "tone.wav selection");
    EXPECT_TRUE (dry.editMetadata.valid);
    EXPECT_DOUBLE_EQ (dry.editMetadata.trimStartSeconds, 0.5);
    EXPECT_DOUBLE_EQ (dry.editMetadata.trimEndSeconds, 1.5);
    EXPECT_EQ (dry.editMetadata.originalSourcePath, temp.getChildFile ("tone.wav").getFullPathName());
    // sourcePath has moved on to the derived audio; the file the user named is kept in
    // originalSourcePath.
    EXPECT_EQ (dry.editMetadata.derivedSourcePath, dry.sourcePath);
    EXPECT_TRUE (reachedOutputs()) << error();
}

TEST_F (JobSourcesTest, SelectionsThatAreEmptyOrWholeChangeNothing)
{
    writeRamp ("tone.wav");

    // The range from 1 to 1.00001 s is 0.48 of a sample at 48 kHz, so it holds no whole sample. A
    // reversed range is as empty, and a start of -4 or an end of 99 alone is held to the ends of
    // the 3 s file.
    for (const auto* selection : { R"({"start": 2, "end": 1})", R"({"start": -4})", R"({"end": 99})",
                                   R"({"start": 1, "end": 1.00001})", "null" })
    {
        SCOPED_TRACE (selection);
        auto& job = runJob (R"({"dry": {"path": "$TEMP/tone.wav", "selection": )" + juce::String (selection) + "}}");
        ASSERT_NE (job.dryA, nullptr);
        EXPECT_EQ (job.dryA->buffer.getNumSamples(), 144000);
        EXPECT_EQ (job.dryA->name, "tone.wav");
        EXPECT_FALSE (job.dryA->editMetadata.valid);
    }
}

TEST_F (JobSourcesTest, SourcesFormLoadsThreeSourcesAndPrefixesTheirNames)
{
    writeRamp ("kick.wav");
    // dryA has both a path and a signal, and the checks below expect the file to win. An empty
    // dryC is no error: it leaves that source unset.
    auto& job = runJob (R"({"schemaVersion": 1, "sources": {
        "dryA": {"path": "$TEMP/kick.wav", "generateSignal": {"type": "sine"}},
        "dryB": {"signal": {"type": "pink_noise", "seconds": 3},
                 "selection": {"start": 1, "end": 2}, "edits": {"fadeInMs": 10}},
        "dryC": {}}})");

    ASSERT_NE (job.dryA, nullptr) << error();
    EXPECT_EQ (job.dryA->name, "DRYA kick.wav");
    EXPECT_EQ (job.dryA->buffer.getNumSamples(), 144000);

    // A generated signal of the sources form is cut and edited like a file.
    ASSERT_NE (job.dryB, nullptr);
    EXPECT_TRUE (job.dryB->name.startsWith ("DRYB "));
    // The suffixes follow the order of the work: the selection is cut first, then the edits are
    // applied to what it left.
    EXPECT_TRUE (job.dryB->name.endsWith (" selection edit")) << job.dryB->name;
    // Seconds 1 to 2 of the 3 s signal are 48000 samples; the fade changes levels and not the
    // length.
    EXPECT_EQ (job.dryB->buffer.getNumSamples(), 48000);
    EXPECT_EQ (job.dryB->editMetadata.channelName, "DRY B");
    // The selection and the edit together leave one derived file, not one for each step.
    EXPECT_EQ (derivedAudio().getNumberOfChildFiles (juce::File::findFiles, "dry_b_derived_*.wav"), 1);

    EXPECT_EQ (job.dryC, nullptr);
    EXPECT_TRUE (reachedOutputs()) << error();

    // The edited source is listed with every other WAV written under derived_audio/.
    const auto edited = derivedAudio().findChildFiles (juce::File::findFiles, false, "dry_b_derived_*.wav");
    ASSERT_EQ (edited.size(), 1);
    // Both sides are compared as JSON text, so the escaping of the path is the same on each.
    EXPECT_EQ (juce::JSON::toString (response["derivedAudio"], true), "[" + juce::JSON::toString (edited[0].getFullPathName()) + "]");
    const auto manifest = juce::JSON::parse (juce::File (response["manifest"].toString()));
    EXPECT_EQ (juce::JSON::toString (manifest["derivedAudioFiles"], true), juce::JSON::toString (response["derivedAudio"], true));
}

TEST_F (JobSourcesTest, EditsGivenAsAnArrayAreRefusedAndNullGivesWayToTheAlias)
{
    writeRamp ("tone.wav");
    // The valid edit beside it does not help: edits is present with a wrong type, so the job stops
    // before the alias is looked at.
    auto& refused = runJob (R"({"dry": {"path": "$TEMP/tone.wav", "edits": [], "edit": {"trimEndS": 1}}})");
    EXPECT_EQ (error(), "dry.edits must be an object; it is an array.");
    EXPECT_EQ (refused.dryA, nullptr);

    // This run replaces the runner, so the reference named refused points to a destroyed object
    // from here on and must not be used again.
    auto& job = runJob (R"({"dry": {"path": "$TEMP/tone.wav", "edits": null, "edit": {"trimEndS": 1}}})");
    ASSERT_NE (job.dryA, nullptr);
    EXPECT_EQ (job.dryA->name, "tone.wav edit");
    // trimEndS is a position in the source, not an amount to take off: an end at 1 s keeps 48000
    // samples, where removing 1 s would have kept 96000.
    EXPECT_EQ (job.dryA->buffer.getNumSamples(), 48000);
    EXPECT_EQ (derivedAudio().getNumberOfChildFiles (juce::File::findFiles, "dry_a_derived_*.wav"), 1);
    EXPECT_TRUE (job.dryA->sourcePath.startsWith (derivedAudio().getFullPathName()));
}

TEST_F (JobSourcesTest, TopLevelSignalsTakeNoSelectionOrEdit)
{
    auto& job = runJob (R"({"generateSignal": {}, "selection": {"start": 0.5}, "edits": {"trimEndS": 1},
                            "dry": {"path": ""}})");

    // An empty object: the default signal, a 2 s impulse at -6 dB.
    ASSERT_NE (job.dryA, nullptr);
    // 2 s at 48 kHz are 96000 samples, the full signal. The selection from 0.5 s or the end at 1 s
    // would have made it shorter if either were applied.
    EXPECT_EQ (job.dryA->buffer.getNumSamples(), 96000);
    EXPECT_EQ (job.dryA->generatedSignalSpec.type, "impulse");
    EXPECT_EQ (job.dryA->generatedSignalSpec.levelDb, -6.0);
    EXPECT_FALSE (job.dryA->editMetadata.valid);
    // With no cut and no edit there is nothing to write, so the folder is not even made.
    EXPECT_FALSE (derivedAudio().exists());

    // A null generateSignal counts as not given, and the signal member is read in its place.
    auto& fromSignal = runJob (R"({"generateSignal": null, "signal": {"type": "sine", "seconds": 1}})");
    ASSERT_NE (fromSignal.dryA, nullptr);
    EXPECT_EQ (fromSignal.dryA->generatedSignalSpec.type, "sine");
}

TEST_F (JobSourcesTest, FailuresNameTheSourceAndStopTheLaterOnes)
{
    // The name ends in .wav but the content is plain text, so the refusal comes from reading the
    // file and not from its extension.
    temp.getChildFile ("not audio.wav").replaceWithText ("no audio in here");
    writeRamp ("tone.wav");

    // The long form of the message, for jobs of version 1, where it is the sources object that
    // makes dryA required. A version 2 job gets the short form in the table below.
    const auto withoutA = [] (int schemaVersion)
    {
        return "sources.dryA is required for schemaVersion 2 jobs, and for any job with a sources object: this job "
               "(schemaVersion " + juce::String (schemaVersion) + ") has sources but no sources.dryA.";
    };

    // The edit cases each keep nothing in another way: start and end both at 1 s, a start at 5 s
    // in a 2 s signal, and an end at 0. Expected texts with a path go through expand, because the
    // response holds the real folder and not $TEMP.
    const std::pair<const char*, juce::String> cases[] = {
        { R"({"dry": {"path": "$TEMP/not audio.wav"}, "generateSignal": {}})",
          expand ("Dry import failed: Unsupported or unreadable audio file. $TEMP/not audio.wav: no decoder reads it.") },
        { R"({"sources": {"dryA": {"path": "$TEMP/tone.wav"}, "dryB": {"path": "$TEMP/not audio.wav"}}})",
          expand ("dryB import failed: Unsupported or unreadable audio file. $TEMP/not audio.wav: no decoder reads it.") },
        // The refusal names the edit's key.
        { R"({"dry": {"path": "$TEMP/tone.wav", "edits": {"trimStartS": 1, "trimEndS": 1}}})",
          "Dry edit failed: Edit produced empty asset for DRY A: dry.edits keeps nothing of the 3 s source" },
        { R"({"sources": {"dryA": {"signal": {}, "edit": {"start": 5}}}})",
          "Dry edit failed: Edit produced empty asset for DRY A: sources.dryA.edit keeps nothing of the 2 s source" },
        { R"({"sources": {"dryA": {"signal": {}}, "dryC": {"signal": {"seconds": 0.5}, "edits": {"trimEndS": 0}}}})",
          "Dry edit failed: Edit produced empty asset for DRY C: sources.dryC.edits keeps nothing of the 0.5 s source" },
        { R"({"sources": [{"dryA": {"path": "$TEMP/tone.wav"}}], "generateSignal": {}})", "sources must be an object; it is an array." },
        { R"({"sources": {"dryB": {"generateSignal": {}}}})", withoutA (1) },
        { R"({"sources": {}, "generateSignal": {}})", withoutA (1) },
        { R"({"schemaVersion": 2, "sources": {}})", "sources.dryA is required for schemaVersion 2 jobs." },
        { R"({"dry": "$TEMP/tone.wav"})", "dry must be an object; it is a text." },
        { R"({"dry": {}})", "Job needs dry.path or generateSignal." },
    };

    for (const auto& [text, expected] : cases)
    {
        SCOPED_TRACE (text);
        runJob (text);
        EXPECT_EQ (status(), "error");
        EXPECT_EQ (error(), expected);
    }

    // DRY B was loaded before the missing DRY A was found; C after a failing B never is.
    auto& onlyB = runJob (R"({"sources": {"dryB": {"generateSignal": {}}}})");
    EXPECT_NE (onlyB.dryB, nullptr);
    // dryA loads and dryB names a file that does not exist, so the valid dryC after it shows
    // whether loading went on.
    auto& failingB = runJob (R"({"sources": {"dryA": {"signal": {}}, "dryB": {"path": "$TEMP/missing.wav"},
                                             "dryC": {"signal": {}}}})");
    EXPECT_EQ (failingB.dryC, nullptr);
}

TEST_F (JobSourcesTest, NonFiniteSamplesOfADryFileAreSilenceAndTheResponseCountsThem)
{
    constexpr auto nan = std::numeric_limits<float>::quiet_NaN();
    constexpr auto infinity = std::numeric_limits<float>::infinity();
    auto sine = makeBuffer (2, 24000, [] (int, int i) { return 0.5f * std::sin (0.05f * (float) i); });
    // The order of these changes and writes matters: one.wav is written with this single bad
    // sample, and three.wav after two more were added.
    sine.setSample (0, 1000, nan);
    // The file has to hold floats, since integer samples cannot store a NaN or an infinity.
    ASSERT_TRUE (writeFloatWavAsIs (temp.getChildFile ("one.wav"), sine, 48000.0));
    sine.setSample (1, 2000, infinity);
    sine.setSample (0, 3000, -infinity);
    ASSERT_TRUE (writeFloatWavAsIs (temp.getChildFile ("three.wav"), sine, 48000.0));

    // Continues the object that each case below opens and ends with a comma. Solo on wetA with the
    // mix export turned on makes the run write the rendered audio as a file that can be read back.
    const juce::String rest = R"("pluginA": {"path": "$FIXTURE"}, "render": {"tailSeconds": 0},
        "previewSolo": {"enabledSlots": ["wetA"], "exportPreviewMix": true}, "export": {"width": 640, "height": 420}})";

    // The second case covers the singular wording for one sample and the semicolon between two
    // sources.
    const std::pair<juce::String, juce::String> cases[] = {
        { R"({"dry": {"path": "$TEMP/three.wav"}, )", "DRY A: 3 invalid samples taken as silence" },
        { R"({"sources": {"dryA": {"path": "$TEMP/three.wav"}, "dryB": {"path": "$TEMP/one.wav"}}, )",
          "DRY A: 3 invalid samples taken as silence; DRY B: 1 invalid sample taken as silence" },
    };

    for (const auto& [sources, message] : cases)
    {
        SCOPED_TRACE (sources);
        auto& job = runJob (sources + rest);
        ASSERT_TRUE (reachedOutputs()) << error();
        EXPECT_EQ (response["message"].toString(), message);

        ASSERT_NE (job.dryA, nullptr);
        EXPECT_EQ (job.dryA->buffer.getSample (0, 1000), 0.0f);
        EXPECT_EQ (job.dryA->buffer.getSample (1, 2000), 0.0f);
        EXPECT_EQ (job.dryA->buffer.getSample (0, 3000), 0.0f);
        // The sine peaks at 0.5, which is 20 log10 (0.5) = -6.02 dB. An infinity left in the
        // buffer would have become the peak.
        EXPECT_NEAR (job.dryA->analysisSummary.peakDb, -6.02f, 0.01f);
        EXPECT_TRUE (std::isfinite (job.dryA->analysisSummary.rmsDb) && std::isfinite (job.dryA->analysisSummary.crestDb));

        // No data file holds a value that is not a number.
        const juce::StringArray notNumbers { "nan", "inf", "infinity" };

        // A leading minus is removed and case is ignored, so -INF is caught too. The whole cell
        // has to match, so a longer word that contains inf does not fail the test.
        for (const auto& csv : outcome.outputFolder.getChildFile ("data").findChildFiles (juce::File::findFiles, false, "*.csv"))
            for (const auto& cell : juce::StringArray::fromTokens (csv.loadFileAsString(), ",\r\n", "\""))
                EXPECT_FALSE (notNumbers.contains (cell.trim().trimCharactersAtStart ("-"), true)) << csv.getFileName();

        // The rendered wet has silence where the infinity was, not a full-scale sample.
        const auto mixes = derivedAudio().findChildFiles (juce::File::findFiles, false, "*preview_solo_mix.wav");
        // With exactly one file found, the index below is valid and there is no doubt which mix is
        // read.
        ASSERT_EQ (mixes.size(), 1);
        const auto wet = WavFileContents::read (mixes[0]);
        ASSERT_TRUE (wet.readable);
        EXPECT_EQ (wet.samples.getSample (1, 2000), 0.0f);
        // A sample limited to full scale would reach 1; the sine itself stays within 0.5, plus one
        // step for the 24-bit rounding.
        EXPECT_LE (wet.samples.getMagnitude (0, wet.samples.getNumSamples()), 0.5f + kOne24BitStep);
    }

    // A clean file says nothing.
    writeRamp ("clean.wav");
    runJob (R"({"dry": {"path": "$TEMP/clean.wav"}, "export": {"width": 640, "height": 420}})");
    ASSERT_TRUE (reachedOutputs()) << error();
    // The member must be absent; comparing its text with an empty one would also accept an empty
    // message.
    EXPECT_FALSE (response.hasProperty ("message"));
}

// The audio of video files as sources: the stream a player plays and what the message says of
// it, a cut video of each container (with its declared length where it declares one), a whole
// Windows Media file that says nothing, and a video without sound, refused as such.
TEST_F (JobSourcesTest, VideoSourcesSayWhichStreamWasReadAndWhetherTheyEndEarly)
{
    struct Row
    {
        // Also picks the container, as ffmpeg chooses the format by the extension unless -f names
        // one.
        const char* name;
        juce::StringArray arguments;  // after the picture and the tone (CutAudioFiles::encodeVideo)
        bool cut;
        juce::String message;         // after "DRY A: <path> "; a cut file's lengths follow
        int channels;
    };

    // In film.mkv the added sine is mapped first and the tone second, with the default mark moved
    // to the second. The added sine is mono, so the two channels expected show that the marked
    // stream was read and not simply the first.
    const Row rows[] = {
        { "film.mkv", { "-f", "lavfi", "-i", "sine=frequency=300:sample_rate=48000:duration=6.4", "-map", "0:v", "-map", "2:a",
                        "-map", "1:a", "-c:v", "mpeg4", "-c:a", "libopus", "-disposition:a:0", "0", "-disposition:a:1", "default" },
          false, "has 2 audio streams: stream 2, the one it marks as default, was read", 2 },
        { "whole.wmv", { "-c:v", "wmv2", "-c:a", "wmav2" }, false, "", 2 },
        { "cut.mkv", { "-c:v", "mpeg4", "-c:a", "libopus" }, true, "ends early: its header declares 6.408 s of audio, only ", 2 },
        { "cut.flv", { "-c:v", "flv1", "-c:a", "aac" }, true, "ends early: its header declares 6.421 s of audio, only ", 2 },
        { "cut.avi", { "-c:v", "mpeg4", "-c:a", "libmp3lame" }, true, "ends early: its header declares 6.432 s of audio, only ", 2 },
        { "cut.ts", { "-c:v", "mpeg2video", "-c:a", "ac3" }, true, "ends early: it is cut short after ", 2 },
        { "cut.vob", { "-c:v", "mpeg2video", "-c:a", "ac3", "-f", "vob" }, true, "ends early: it is cut short after ", 2 },
    };

    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.name);
        // A cut row keeps 0.6 of the file; 1.0 leaves it whole.
        const auto video = CutAudioFiles::encodeVideo (temp.getFolder(), row.name, row.arguments, row.cut ? 0.6 : 1.0);
        ASSERT_TRUE (video.existsAsFile());

        auto& job = runJob (R"({"views": [], "dry": {"path": ")" + video.getFullPathName() + R"("}})");
        ASSERT_TRUE (reachedOutputs()) << error();
        ASSERT_NE (job.dryA, nullptr);
        EXPECT_EQ (job.dryA->buffer.getNumChannels(), row.channels);
        auto expected = row.message;

        if (row.cut)
        {
            const auto frames = job.dryA->buffer.getNumSamples();
            // Where the decodable audio ends depends on the container and codec, so the expected
            // length is what ffmpeg decodes from the same cut file and not 0.6 of the whole.
            EXPECT_EQ (frames, CutAudioFiles::decodedByFfmpeg (video).samples.getNumSamples());
            const auto seconds = juce::String (frames / 48000.0, 3);
            // The end of the row's text picks the wording. With 180000 frames, a text ending in
            // "only " goes on as "3.750 s could be decoded", and the others as "3.750 s of audio".
            expected << seconds << (row.message.endsWith ("only ") ? " s could be decoded" : " s of audio");
        }

        // A missing message reads as empty text, so a row that expects nothing passes when the
        // response has no such member.
        EXPECT_EQ (response["message"].toString(), expected.isEmpty() ? "" : "DRY A: " + video.getFullPathName() + " " + expected);
    }

    const auto silent = temp.getChildFile ("silent.mp4");
    juce::String output;
    ASSERT_TRUE (test::runFfmpeg ({ "-f", "lavfi", "-i", "testsrc=size=64x64:rate=10:duration=1", "-an", "-c:v", "mpeg4",
                                    silent.getFullPathName() }, output)) << output;
    runJob (R"({"dry": {"path": "$TEMP/silent.mp4"}})");
    EXPECT_EQ (status(), "error");
    // The file is a readable video, so the reason given differs from the "no decoder reads it" of
    // a file that is not media at all.
    EXPECT_EQ (error(), "Dry import failed: Unsupported or unreadable audio file. " + silent.getFullPathName()
                            + ": the file has no audio stream.");
}

TEST_F (JobSourcesTest, ACutSourceIsAnalysedAsFarAsItGoesAndTheResponseSaysSo)
{
    const auto whole = CutAudioFiles::encodeSine (temp.getFolder(), "sine.flac", { "-c:a", "flac" });
    // The FLAC header with the total length stands at the start of the file, so it survives the
    // cut and still declares 5 s.
    const auto cut = CutAudioFiles::cutCopy (whole, "cut.flac", 0.5);
    const auto reference = CutAudioFiles::decodedByFfmpeg (cut);
    ASSERT_TRUE (reference.readable);
    // Three decimals, as in the message, since the two texts are compared exactly.
    const auto seconds = juce::String (reference.samples.getNumSamples() / CutAudioFiles::kSineRate, 3);

    // Both job forms must give the same message: the DRYA name prefix of the sources form does not
    // appear in it.
    for (const auto* sources : { R"({"dry": {"path": "$TEMP/cut.flac"}})", R"({"sources": {"dryA": {"path": "$TEMP/cut.flac"}}})" })
    {
        SCOPED_TRACE (sources);
        auto& job = runJob (sources);
        ASSERT_TRUE (reachedOutputs()) << error();
        // A file that ends early is a notice and not an error, unlike one without a single frame
        // further down.
        EXPECT_EQ (status(), "ok");
        EXPECT_EQ (response["message"].toString(),
                   "DRY A: " + cut.getFullPathName() + " ends early: its header declares 5.000 s of audio, only " + seconds
                       + " s could be decoded");
        ASSERT_NE (job.dryA, nullptr);
        EXPECT_EQ (job.dryA->buffer.getNumSamples(), reference.samples.getNumSamples());
        // A sine with a peak of 0.5 has an RMS of 0.354, or -9.03 dB. Filling the missing half
        // with silence would lower it by about 3 dB, well outside the tolerance.
        EXPECT_NEAR (job.dryA->analysisSummary.rmsDb, -9.03f, 0.3f);
    }

    // A WAV file that ends after its header, though its data chunk claims 8000 frames, is refused.
    ASSERT_TRUE (WavBytes().silence (0, 8000).writeTo (temp.getChildFile ("header only.wav")));
    // dryA is the cut file that was accepted above, so the failure can come from dryB alone.
    runJob (R"({"sources": {"dryA": {"path": "$TEMP/cut.flac"}, "dryB": {"path": "$TEMP/header only.wav"}}})");
    EXPECT_EQ (status(), "error");
    EXPECT_EQ (error(), expand ("dryB import failed: Audio file has no audio frames. $TEMP/header only.wav."));
}

// A fourth entry fails the job (JobBadInputTest), as names of no source do.
TEST_F (JobSourcesTest, DisplaySlotsTakeTheirKnownEntries)
{
    struct Case
    {
        const char* displaySlots;
        // The sources of slots 1 to 3 in order; a slot that no entry sets keeps its default of
        // dryA, wetA or wetB.
        std::array<const char*, 3> expected;
    };

    // In the first case wetC lands in slot 1 by its position and is then replaced by dryB, whose
    // entry names slot 1; slot 2 stays wetA. Names match whatever their case, spaces, hyphens or
    // underscores.
    const Case cases[] = {
        { R"(["wetC", {"slot": 1, "source": "Dry B"}])", { "dryB", "wetA", "wetB" } },
        { R"(["foo"])", { "dryA", "wetA", "wetB" } },
        { R"(["plugin c", "DRY-C", "wet_a"])", { "wetC", "dryC", "wetA" } },
        // The second element's slot defaults to its own position, 2, and overwrites the first.
        { R"([{"slot": 2.9, "source": "wetC"}, {"source": "dryC"}])", { "dryA", "dryC", "wetB" } },
        // Slot numbers are held within 1 to 3 before they become whole numbers.
        { R"([{"slot": 1e12, "source": "dryB"}, {"slot": -1e12, "source": "wetC"}])", { "wetC", "wetA", "dryB" } },
        { R"([{"slot": "2", "source": ""}, 7, null])", { "dryA", "wetA", "wetB" } },
        { R"({"0": "wetC"})", { "dryA", "wetA", "wetB" } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.displaySlots);
        auto& job = runJob (R"({"generateSignal": {}, "displaySlots": )" + juce::String (c.displaySlots) + "}");
        // The slots are read from the runner whatever the status of the response, which this loop
        // does not check.
        EXPECT_EQ (job.displaySlots[0], c.expected[0]);
        EXPECT_EQ (job.displaySlots[1], c.expected[1]);
        EXPECT_EQ (job.displaySlots[2], c.expected[2]);
    }
}

TEST_F (JobSourcesTest, PreviewSoloReadsItsFlagsFallbackAndMixExport)
{
    struct Case
    {
        const char* previewSolo;
        // In the order of previewSoloSourceId, which the end of this test fixes: the three dry
        // sources, then the three wet ones.
        std::array<bool, 6> flags;
        bool fallback;
        bool exportMix;
    };

    // In the first case plugin_a sets flag 3, and "DRY C" and "dryc" both set flag 2, so a repeat
    // does no harm. writePreviewMix counts when exportPreviewMix is absent: given together, the
    // false of exportPreviewMix wins. The number 1 is taken as true.
    const Case cases[] = {
        { R"({"enabledSlots": ["plugin_a", "DRY C", "", "dryc"]})", { false, false, true, true, false, false }, true, false },
        { R"({"writePreviewMix": true, "exportPreviewMix": false})", {}, true, false },
        { R"({"writePreviewMix": true, "fallbackToDisplaySlotsWhenEmpty": false})", {}, false, true },
        { R"({"exportPreviewMix": 1, "enabledSlots": null})", {}, true, true },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.previewSolo);
        auto& job = runJob (R"({"generateSignal": {}, "previewSolo": )" + juce::String (c.previewSolo) + "}");
        // A case written with {} has six false flags, since the array is value-initialised.
        EXPECT_EQ (job.previewSolo, c.flags);
        EXPECT_EQ (job.previewSoloFallback, c.fallback);
        EXPECT_EQ (job.exportPreviewMix, c.exportMix);
    }

    // Values of other types are refused, not read as flags or as no solo at all.
    const std::pair<const char*, const char*> refused[] = {
        { R"({"exportPreviewMix": "yes"})", "previewSolo.exportPreviewMix must be true or false; it is a text." },
        { R"({"enabledSlots": "wetA"})", "previewSolo.enabledSlots must be an array of source names; it is a text." },
        { R"(["wetA"])", "previewSolo must be an object; it is an array." },
        { R"("wetA")", "previewSolo must be an object; it is a text." },
    };

    for (const auto& [previewSolo, expected] : refused)
    {
        SCOPED_TRACE (previewSolo);
        runJob (R"({"generateSignal": {}, "previewSolo": )" + juce::String (previewSolo) + "}");
        // Each message begins with the full name of the faulty member and ends with the type that
        // was found.
        EXPECT_EQ (error(), expected);
    }

    // Ties each index to its source name. The flags above are stored by this index, so a changed
    // order would switch solo on for the wrong source.
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ (JobRunner::previewSoloSourceId (i), juce::StringArray ({ "dryA", "dryB", "dryC", "wetA", "wetB", "wetC" })[i]);
}
} // namespace
} // namespace orbantis::test
