/*
 * Checks applyEditToAsset, which trims, snaps and fades an asset's audio as a loosely typed record
 * asks. The tests build a synthetic asset, apply an edit made with record() and read the outcome
 * from the buffer, the name and editMetadata. The ramp asset stores each sample's index in its
 * value, so the start of a trim can be read back from the audio itself. Passing a folder also
 * makes the edit write a derived file, whose path becomes the asset's sourcePath. An edit that is
 * refused or cannot be written has to leave the asset as it was, so that it can be tried again.
 */
#include "audio_doctor/engine/AnalysisPipeline.h"
#include "audio_doctor/engine/AssetEdit.h"
#include "audio_doctor/engine/TestSignals.h"
#include "support/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <functional>
#include <regex>

namespace orbantis::audio_doctor
{
namespace
{
constexpr double kRate = 48000.0;
constexpr int kTwoSeconds = 96000;

// Two seconds whose samples name their own index (left) and its negative (right).
Asset makeRampAsset()
{
    Asset asset;
    asset.name = "ramp.wav";
    asset.sourcePath = "/audio/ramp.wav";
    asset.sampleRate = kRate;
    // Dividing by the length keeps the samples below 1.0 in size: index 24000 holds 0.25 on the
    // left and -0.25 on the right.
    asset.buffer = test::makeBuffer (2, kTwoSeconds, [] (int c, int i) { return (c == 0 ? 1.0f : -1.0f) * static_cast<float> (i) / kTwoSeconds; });
    // Fills analysisSummary for the untouched audio, so a later check can tell whether an edit
    // replaced it.
    refreshAnalysis (asset);
    return asset;
}

// Wraps arbitrary audio for the snap and fade tests. The source path stays unset, as the edits
// made on these assets write no file.
Asset makeAsset (juce::AudioBuffer<float> buffer)
{
    Asset asset;
    asset.name = "source";
    asset.sampleRate = kRate;
    asset.buffer = std::move (buffer);
    refreshAnalysis (asset);
    return asset;
}

juce::var record (std::initializer_list<std::pair<const char*, juce::var>> members)
{
    // The Ptr keeps the object alive while its properties are set. The returned var takes its own
    // reference, so the object outlives this function.
    juce::DynamicObject::Ptr object (new juce::DynamicObject());

    for (const auto& [key, value] : members)
        object->setProperty (key, value);

    return juce::var (object.get());
}

// Turns the first left sample back into its index in the ramp, for example 0.25 * 96000 = 24000.
// Rounding absorbs the float error. It is meaningful for a ramp whose start has not been faded.
int firstIndexOf (const Asset& asset) { return juce::roundToInt (asset.buffer.getSample (0, 0) * kTwoSeconds); }

// One edit record and the range it must leave, counted in samples of the original, so 0.5 s is
// index 24000.
struct TrimCase
{
    const char* name;
    juce::var edit;
    int firstIndex;
    int length;
};

TEST (ApplyEditToAsset, TrimsToTheRecordsRange)
{
    // trimStartS and trimEndS win over start and end, but a void value counts as absent and lets
    // the other key through. Times are held to the 2 s of audio, so an end of 9 s gives 96000 and
    // a start of -3 s gives 0. In the second case 0.25 s to 1.5 s leaves 72000 - 12000 = 60000
    // samples.
    const TrimCase cases[] = {
        { "start and end", record ({ { "start", 0.5 }, { "end", 1.0 } }), 24000, 24000 },
        { "trim keys win", record ({ { "start", 0.5 }, { "end", 1.0 }, { "trimStartS", 0.25 }, { "trimEndS", 1.5 } }), 12000, 60000 },
        { "defaults keep all", record ({}), 0, kTwoSeconds },
        { "text is parsed", record ({ { "trimStartS", "1.5" } }), 72000, 24000 },
        { "void is missing", record ({ { "trimStartS", juce::var() }, { "start", 1.0 } }), 48000, 48000 },
        { "end past duration", record ({ { "trimEndS", 9.0 } }), 0, kTwoSeconds },
        { "negative start", record ({ { "trimStartS", -3.0 }, { "trimEndS", 0.001 } }), 0, 48 },
    };

    for (const auto& c : cases)
    {
        // The edit changes the asset in place, so each case needs a fresh ramp.
        auto asset = makeRampAsset();
        juce::String error;
        ASSERT_TRUE (applyEditToAsset (asset, c.edit, {}, "DRY A", error)) << c.name << ": " << error;
        EXPECT_EQ (asset.buffer.getNumSamples(), c.length) << c.name;
        EXPECT_EQ (firstIndexOf (asset), c.firstIndex) << c.name;
        EXPECT_EQ (asset.analysisSummary.numSamples, c.length) << c.name;
        EXPECT_EQ (asset.name, "ramp.wav edit");
        // The metadata holds the range that was applied, not the one asked for: the requested end
        // of 9 s is stored as 2 s.
        EXPECT_DOUBLE_EQ (asset.editMetadata.trimStartSeconds, c.firstIndex / kRate) << c.name;
        EXPECT_DOUBLE_EQ (asset.editMetadata.trimEndSeconds, (c.firstIndex + c.length) / kRate) << c.name;
    }
}

TEST (ApplyEditToAsset, ValuesThatAreNotRecordsChangeNothing)
{
    // A void, a number, a string and an array count as no edit and succeed. An empty record is
    // different: it keeps the full range too, but still adds " edit" to the name.
    for (const auto& edit : { juce::var(), juce::var (5), juce::var ("trim"), juce::var (juce::Array<juce::var> { 1, 2 }) })
    {
        auto asset = makeRampAsset();
        juce::String error;
        EXPECT_TRUE (applyEditToAsset (asset, edit, {}, "DRY A", error));
        EXPECT_EQ (asset.buffer.getNumSamples(), kTwoSeconds);
        EXPECT_EQ (asset.name, "ramp.wav");
        EXPECT_FALSE (asset.editMetadata.valid);
    }
}

TEST (ApplyEditToAsset, AnEmptyRangeIsRefusedUnlessSnappingKeepsOneSample)
{
    // The first range is reversed and the second starts after the 2 s of audio, so neither leaves
    // a sample.
    const juce::var refused[] = { record ({ { "trimStartS", 1.5 }, { "trimEndS", 0.5 } }), record ({ { "trimStartS", 7.0 } }) };

    for (const auto& edit : refused)
    {
        auto asset = makeRampAsset();
        juce::String error;
        EXPECT_FALSE (applyEditToAsset (asset, edit, {}, "DRY A", error));
        EXPECT_EQ (error, "Edit produced empty asset for DRY A");
        EXPECT_EQ (asset.buffer.getNumSamples(), kTwoSeconds);
        EXPECT_EQ (asset.name, "ramp.wav");
        EXPECT_FALSE (asset.editMetadata.valid);
    }

    auto asset = makeRampAsset();
    juce::String error;
    EXPECT_TRUE (applyEditToAsset (asset, record ({ { "trimStartS", 1.5 }, { "trimEndS", 0.5 }, { "snapToZeroCrossing", true } }), {}, "DRY A", error)) << error;
    // The ramp's channels cancel out, so their mean is zero at each index and snapping finds no
    // better place to go. The range still has to keep at least one sample.
    EXPECT_GE (asset.buffer.getNumSamples(), 1);
    EXPECT_TRUE (asset.editMetadata.snapToZeroCrossing);
}

// mix gives the mean of both channels at an index, and expectedStart is where a trim requested at
// trimStartS has to land.
struct SnapCase
{
    const char* name;
    std::function<float (int)> mix;
    double trimStartS;
    int expectedStart;
};

TEST (ApplyEditToAsset, SnapsEndsToTheNearestZeroCrossingWithinFourMilliseconds)
{
    // The requested start is index 24000 and 4 ms is 192 samples, so the reach is 23808 to 24192.
    // A crossing counts as the first sample after the sign change, as at 24010 and 23850. The step
    // at 23700 is too far away, and as the samples in reach are equally loud, the first of them,
    // 23808, is taken. In the last case 0.1 at 24100 is quieter than the 0.5 to 0.56 around it.
    const SnapCase cases[] = {
        { "rising crossing", [] (int i) { return i < 24010 ? -0.5f : 0.5f; }, 0.5, 24010 },
        { "touching zero", [] (int i) { return i == 23900 ? 0.0f : 0.5f; }, 0.5, 23900 },
        { "falling crossing before", [] (int i) { return i < 23850 ? 0.5f : -0.5f; }, 0.5, 23850 },
        { "crossing out of reach", [] (int i) { return i < 23700 ? -0.5f : 0.5f; }, 0.5, 23808 },
        { "quietest when none", [] (int i) { return i == 24100 ? 0.1f : 0.5f + static_cast<float> (i % 7) * 0.01f; }, 0.5, 24100 },
    };

    for (const auto& c : cases)
    {
        // The right channel differs, so only the mean of both channels can cross.
        auto asset = makeAsset (test::makeBuffer (2, kTwoSeconds, [&] (int ch, int i) { return c.mix (i) + (ch == 0 ? 0.25f : -0.25f); }));
        juce::String error;
        ASSERT_TRUE (applyEditToAsset (asset, record ({ { "trimStartS", c.trimStartS }, { "snapToZeroCrossing", true } }), {}, "DRY A", error)) << c.name;
        // The start is taken from the metadata because this audio, unlike the ramp, does not carry
        // its own index.
        EXPECT_EQ (juce::roundToInt (asset.editMetadata.trimStartSeconds * kRate), c.expectedStart) << c.name;
    }

    // An end at the very end is pulled onto the last sample or before it.
    auto sine = makeAsset (test::makeSine (2, kTwoSeconds, 230.0, kRate, 0.5f));
    juce::String error;
    ASSERT_TRUE (applyEditToAsset (sine, record ({ { "snapToZeroCrossing", true } }), {}, "DRY A", error));
    // The sine starts at zero, so the start stays put and the length shows where the end went. At
    // 230 Hz a crossing comes about every 104 samples, so one lies within the last 192.
    EXPECT_LE (sine.buffer.getNumSamples(), kTwoSeconds - 1);
    EXPECT_GE (sine.buffer.getNumSamples(), kTwoSeconds - 192);
}

TEST (ApplyEditToAsset, FadesAreLinearAndOverlap)
{
    // On audio that is 1.0 throughout, an output sample is simply the fade gain at its index.
    const auto ones = [] { return makeAsset (test::makeBuffer (2, 1000, [] (int, int) { return 1.0f; })); };
    const double oneSampleMs = 1000.0 / kRate;

    auto twoSampleFade = ones();
    juce::String error;
    ASSERT_TRUE (applyEditToAsset (twoSampleFade, record ({ { "fadeInMs", 2 * oneSampleMs } }), {}, "A", error));
    // The gain is index / length: 0/2, then 1/2, and from index 2 on the audio is untouched.
    EXPECT_EQ (twoSampleFade.buffer.getSample (0, 0), 0.0f);
    EXPECT_EQ (twoSampleFade.buffer.getSample (1, 1), 0.5f);
    EXPECT_EQ (twoSampleFade.buffer.getSample (0, 2), 1.0f);

    auto oneSampleFade = ones();
    // A one-sample fade has to change nothing, although index / length would silence the first
    // sample. The negative fade-out is stored as 0.
    ASSERT_TRUE (applyEditToAsset (oneSampleFade, record ({ { "fadeInMs", oneSampleMs }, { "fadeOutMs", -5.0 } }), {}, "A", error));
    EXPECT_EQ (oneSampleFade.buffer.getMagnitude (0, 1000), 1.0f);
    EXPECT_EQ (oneSampleFade.buffer.findMinMax (0, 0, 1000).getStart(), 1.0f);
    EXPECT_EQ (oneSampleFade.editMetadata.fadeOutMs, 0.0);

    auto fades = ones();
    ASSERT_TRUE (applyEditToAsset (fades, record ({ { "fadeInMs", 1.0 }, { "fadeOutMs", 1.0 } }), {}, "A", error));
    // 1 ms is 48 samples, so index 24 gets 24/48. The fade-out counts the samples left, this one
    // included: the last sample gets 1/48 and not 0, and index 952, with 48 left, is still at 1.0.
    EXPECT_NEAR (fades.buffer.getSample (0, 24), 0.5f, 1.0e-6f);
    EXPECT_NEAR (fades.buffer.getSample (0, 999), 1.0f / 48.0f, 1.0e-6f);
    EXPECT_NEAR (fades.buffer.getSample (1, 952), 1.0f, 1.0e-6f);
    EXPECT_EQ (fades.editMetadata.fadeInMs, 1.0);

    // Fades longer than the audio overlap across all of it; an absurd length is held to it.
    auto overlapping = ones();
    // 1.0e300 does not fit an integer sample count, so the length has to be limited before it is
    // converted. Both fades become 1000 samples long and their gains multiply: 500/1000 * 500/1000
    // = 0.25 at index 500.
    ASSERT_TRUE (applyEditToAsset (overlapping, record ({ { "fadeInMs", 1.0e300 }, { "fadeOutMs", 1.0e300 } }), {}, "A", error));
    EXPECT_NEAR (overlapping.buffer.getSample (0, 500), 0.25f, 1.0e-4f);
    EXPECT_EQ (overlapping.buffer.getSample (0, 0), 0.0f);
}

TEST (ApplyEditToAsset, WritesADerivedFileAndChainsSourcePaths)
{
    test::TemporaryFolder folder;
    auto asset = makeRampAsset();
    juce::String error;

    ASSERT_TRUE (applyEditToAsset (asset, record ({ { "start", 0.5 } }), folder.getFolder(), "WET/B 2", error)) << error;
    const juce::File first (asset.sourcePath);
    // The channel name is lowercased, and its slash and space become underscores, so it cannot
    // lead into a subfolder.
    EXPECT_TRUE (std::regex_match (first.getFileName().toStdString(), std::regex (R"(wet_b_2_derived_\d{8}_\d{6}\.wav)"))) << first.getFileName();
    EXPECT_EQ (first.getParentDirectory(), folder.getFolder());
    EXPECT_EQ (asset.editMetadata.derivedSourcePath, asset.sourcePath);
    EXPECT_EQ (asset.editMetadata.originalSourcePath, "/audio/ramp.wav");
    EXPECT_EQ (asset.editMetadata.channelName, "WET/B 2");
    EXPECT_TRUE (std::regex_match (asset.editMetadata.createdAt.toStdString(), std::regex (R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}(Z|[+-]\d\d:\d\d))"))) << asset.editMetadata.createdAt;

    const auto written = test::readBack (first);
    // 1.5 s remain, starting at the ramp's index 24000, whose value is 24000 / 96000 = 0.25.
    ASSERT_EQ (written.getNumSamples(), 72000);
    EXPECT_NEAR (written.getSample (0, 0), 0.25f, 1.0e-6f);

    ASSERT_TRUE (applyEditToAsset (asset, record ({ { "trimEndS", 0.5 } }), folder.getFolder(), "WET/B 2", error)) << error;
    // The original path goes one step back, to the first derived file, and not to the file the
    // chain began with.
    EXPECT_EQ (asset.editMetadata.originalSourcePath, first.getFullPathName());
    // Names are stamped to the second, so two quick edits can ask for the same one and must still
    // get separate files.
    EXPECT_NE (asset.sourcePath, first.getFullPathName());
    EXPECT_EQ (asset.name, "ramp.wav edit edit");
    EXPECT_EQ (test::readBack (first).getNumSamples(), 72000);   // the first edit's file is kept
    EXPECT_EQ (test::readBack (juce::File (asset.sourcePath)).getNumSamples(), 24000);

    // juce::Time counts months from 0, so month 0 is written as 01.
    EXPECT_EQ (derivedEditFileName ("DRY A", juce::Time (2024, 0, 31, 14, 25, 30)), "dry_a_derived_20240131_142530.wav");
}

TEST (ApplyEditToAsset, AFailedDerivedWriteLeavesTheAssetAsItWas)
{
    test::TemporaryFolder folder;
    // A plain file stands where a folder is needed, so "derived" cannot be created below it.
    const auto blocker = folder.getChildFile ("not_a_folder");
    ASSERT_TRUE (blocker.replaceWithText ("x"));

    auto asset = makeRampAsset();
    const auto edit = record ({ { "start", 0.5 }, { "end", 1.0 } });
    juce::String error;
    EXPECT_FALSE (applyEditToAsset (asset, edit, blocker.getChildFile ("derived"), "DRY A", error));
    EXPECT_TRUE (error.startsWith ("Could not create derived audio file: ")) << error;
    // The range is valid, so the write is what fails. The trim must not reach the asset before its
    // file exists.
    EXPECT_EQ (asset.buffer.getNumSamples(), kTwoSeconds);
    EXPECT_EQ (asset.analysisSummary.numSamples, kTwoSeconds);
    EXPECT_EQ (asset.name, "ramp.wav");
    EXPECT_EQ (asset.sourcePath, "/audio/ramp.wav");
    EXPECT_FALSE (asset.editMetadata.valid);

    // A retry trims the original once.
    ASSERT_TRUE (applyEditToAsset (asset, edit, folder.getChildFile ("derived"), "DRY A", error)) << error;
    // Had the first attempt cut the audio to half a second, asking for 0.5 s to 1.0 s again would
    // find nothing left. The "derived" folder did not exist either, so the edit creates it.
    EXPECT_EQ (asset.buffer.getNumSamples(), 24000);
    EXPECT_EQ (firstIndexOf (asset), 24000);
}

TEST (ApplyEditToAsset, NeverReplacesAnEarlierDerivedFile)
{
    test::TemporaryFolder folder;
    // Read once, so that the three names taken below are for consecutive seconds and still collide
    // if the edit runs a moment later.
    const auto now = juce::Time::getCurrentTime();
    juce::StringArray taken;

    // Occupy the names of this second and the next few, as earlier edits would have.
    for (int s = 0; s < 3; ++s)
    {
        const auto file = folder.getChildFile (derivedEditFileName ("DRY A", now + juce::RelativeTime::seconds (s)));
        ASSERT_TRUE (file.replaceWithText ("earlier"));
        taken.add (file.getFullPathName());
    }

    auto asset = makeRampAsset();
    juce::String error;
    ASSERT_TRUE (applyEditToAsset (asset, record ({ { "start", 1.0 } }), folder.getFolder(), "DRY A", error)) << error;
    EXPECT_FALSE (taken.contains (asset.sourcePath));
    EXPECT_TRUE (juce::File (asset.sourcePath).existsAsFile());

    // The asset pointing elsewhere does not prove that the earlier files survived, so their
    // contents are compared too.
    for (const auto& path : taken)
        EXPECT_EQ (juce::File (path).loadFileAsString(), "earlier");
}
} // namespace
} // namespace orbantis::audio_doctor
