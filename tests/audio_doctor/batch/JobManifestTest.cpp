// manifest.json: the whole file, the slot and routing blocks of a real job, the asset and
// render-route entries, the layer-fit arguments and the creation time.
#include "JobTestSupport.h"
#include "audio_doctor/engine/SingleLineJson.h"
#include "audio_doctor/engine/SourceIdentity.h"
#include "audio_doctor/plugins/TracedEffectParameters.h"
#include "support/ScopedEnvironment.h"

#include <cmath>
#include <limits>
#include <regex>

namespace orbantis::test
{
namespace
{
// A fragment without braces: a job text that splices it in must bring the comma before it and the
// closing brace after it.
constexpr const char* kSmallFigures = R"("export": {"width": 640, "height": 420})";

// Both helpers read the output folder of the last run, so a test must call runJob first. The file
// is parsed anew at every call.
class JobManifestTest : public JobTest
{
protected:
    juce::File manifestFile() const { return outcome.outputFolder.getChildFile ("manifest.json"); }
    juce::var manifest() const { return juce::JSON::parse (manifestFile()); }
};

// Gives comparable text: object vars are equal only when they hold the same object, so blocks that
// should match in content are compared through this.
juce::String oneLine (const juce::var& value)
{
    return juce::JSON::toString (value, true);
}

// A key that is missing yields a void var and fails the isObject part, so an entry written as {}
// is told apart from one left out.
bool isEmptyObject (const juce::var& value)
{
    return value.isObject() && keysOf (value).isEmpty();
}

// isArray must come first: getArray gives null for anything but an array, and a missing key then
// fails instead of crashing.
bool isEmptyArray (const juce::var& value)
{
    return value.isArray() && value.getArray()->isEmpty();
}

// A source of the given rate and length whose manifest-relevant fields the test sets itself.
std::unique_ptr<Asset> makeAsset (double sampleRate, int samples)
{
    auto asset = std::make_unique<Asset>();
    asset->name = "asset";
    asset->sampleRate = sampleRate;
    // A length of 0 is allowed and makes an asset that exists but has no audio, which the
    // layer-fit arguments test uses as an unusable stem.
    asset->buffer.setSize (2, samples);
    // setSize alone leaves the new samples undefined.
    asset->buffer.clear();
    return asset;
}

std::vector<audio_doctor::PlotPoint> curve (std::initializer_list<std::pair<float, float>> points)
{
    std::vector<audio_doctor::PlotPoint> result;

    for (const auto& [x, y] : points)
        result.push_back ({ x, y });

    return result;
}

TEST_F (JobManifestTest, ManifestIsOneLineWithItsRootKeysInOrder)
{
    // The two runs differ just in the bandHighlight object, whose root key must be absent when the
    // job has none.
    for (const auto highlight : { true, false })
    {
        SCOPED_TRACE (highlight);
        runJob (juce::String (R"({"sessionId": "whole", "generateSignal": {"type": "sine", "seconds": 0.5}, )")
                + kSmallFigures + (highlight ? R"(, "bandHighlight": {"enabled": true}})" : "}"));
        ASSERT_EQ (status(), "ok") << error();

        // The raw bytes are looked at before any parsing, which would hide a line break or a
        // change of spacing.
        juce::MemoryBlock bytes;
        ASSERT_TRUE (manifestFile().loadFileAsData (bytes));
        const auto text = bytes.toString();
        EXPECT_FALSE (text.containsAnyOf ("\r\n"));
        // The start is compared up to the opening quote of createdAt, as the time differs with
        // each run.
        EXPECT_TRUE (text.startsWith ("{\"schemaVersion\": 1, \"sessionId\": \"whole\", "
                                      "\"tool\": \"ORBANTIS Audio Doctor Job Runner\", \"createdAt\": \""));
        EXPECT_TRUE (text.endsWithChar ('}'));

        // The list is in writing order and covers the root completely. dry repeats dryA and
        // maskingFusion repeats layerFitFusion, which the comparisons below confirm by content.
        juce::StringArray expected { "schemaVersion", "sessionId", "tool", "createdAt", "analysisSettings",
                                     "exportSettings", "bandHighlight", "layerFitFusion", "maskingFusion", "figures",
                                     "thesisFigures", "appendixTable", "dataFiles", "derivedAudioFiles",
                                     "capturedOutputBuses", "displaySlots", "previewSolo", "renderRouting", "dry",
                                     "dryA", "dryB", "dryC", "wetA", "wetB", "wetC", "pluginA", "pluginB", "pluginC",
                                     "pluginChainA", "pluginChainB", "pluginChainC" };

        if (! highlight)
            expected.removeString ("bandHighlight");

        const auto root = manifest();
        EXPECT_EQ (keysOf (root), expected);
        EXPECT_EQ (oneLine (root["dry"]), oneLine (root["dryA"]));
        EXPECT_EQ (oneLine (root["layerFitFusion"]), oneLine (root["maskingFusion"]));
        EXPECT_EQ (root["appendixTable"].toString(), outcome.outputFolder.getChildFile ("appendix_table.csv").getFullPathName());
        EXPECT_EQ (root["figures"].size(), 1);
        EXPECT_EQ (oneLine (root["dataFiles"]), oneLine (response["data"]));

        // The method descriptions, byte for byte.
        EXPECT_TRUE (text.contains (
            R"("analysisSettings": {"spectrum": "average FFT, fftSize=16384, window=hann, overlap=50%, units=Hz/dB", )"
            R"("spectrumPeaks": "local maxima over average spectrum, annotated against estimated harmonic series, units=Hz/dB/cents", )"
            R"("envelope": "peak envelope, units=seconds/dBFS", )"
            R"("groupDelay": "cross-spectrum Wet*conj(Dry), unwrapped phase derivative, units=Hz/ms; summary metrics ignore bins more than 45 dB below the selected spectrum peak", )"
            R"("energyDecay": "Schroeder-style reverse cumulative energy from onset, units=seconds/dB", )"
            R"("dynamicsRms": "50ms RMS envelope, units=seconds/dBFS", )"
            R"("apparentAttenuation": "target RMS envelope minus render-reference RMS envelope; negative delta means apparent attenuation, not plugin-internal gain reduction", )"
            R"("spectrogram": "STFT, fftSize=1024, hopSize=256, window=hann, linear FFT-bin image, maxWidth=2048, units=time/frequency/magnitude", )"
            R"("spatialHeatmap": "STFT, fftSize=1024, hopSize=256, window=hann, linear FFT-bin image projected as 2.5D energy terrain; widthIndex is derived from Side/Mid ratio plus L/R correlation and balance, units=seconds/Hz/dB/width", )"
            R"("spatialTerrain": "STFT, fftSize=1024, hopSize=256, window=hann, linear FFT-bin image projected as 2.5D energy terrain; widthIndex is derived from Side/Mid ratio plus L/R correlation and balance, units=seconds/Hz/dB/width", )"
            R"("spatialImpression": "Selected time window integrated into L-C-R by frequency energy; x=L/C/R, y=Hz, intensity=energy density, colour follows L-C-R position (blue/green=left, yellow=center, red/pink=right), while width/spread derives from L/R balance, Side/Mid ratio, and correlation."}, )"
            R"("exportSettings": )"));
    }
}

TEST_F (JobManifestTest, AJobWithDryAAndSlotAOnlyDescribesEveryEmptySlot)
{
    runJob (juce::String (R"({"generateSignal": {"type": "sine", "seconds": 0.5}, "render": {"tailSeconds": 0},
                              "pluginA": {"path": "$FIXTURE"}, )") + kSmallFigures + "}");
    ASSERT_EQ (status(), "ok") << error();
    const auto root = manifest();

    for (const auto* key : { "dryB", "dryC", "wetB", "wetC", "pluginB", "pluginC" })
        EXPECT_TRUE (isEmptyObject (root[key])) << key;

    // pluginChainA is empty as well although a plug-in ran: a plug-in given as pluginA is not
    // recorded as a chain.
    for (const auto* key : { "pluginChainA", "pluginChainB", "pluginChainC", "derivedAudioFiles", "capturedOutputBuses",
                             "thesisFigures" })
        EXPECT_TRUE (isEmptyArray (root[key])) << key;

    EXPECT_EQ (root["wetA"]["name"].toString(), runner->wetA->name);
    EXPECT_EQ (root["pluginA"]["name"].toString(), kFixtureEffectName);
    EXPECT_EQ (root["pluginA"]["format"].toString(), "VST3");

    // Every route has its entry; without a routing object each takes DRY A and its own chain.
    const auto routing = root["renderRouting"];
    EXPECT_EQ (keysOf (routing).joinIntoString (","), "mode,wetA,wetB,wetC");
    EXPECT_EQ (routing["mode"].toString(), "mix");

    for (const auto& [route, chain, rendered] : { std::tuple { "wetA", "pluginChainA", true },
                                                  std::tuple { "wetB", "pluginChainB", false },
                                                  std::tuple { "wetC", "pluginChainC", false } })
    {
        SCOPED_TRACE (route);
        const auto entry = routing[route];
        EXPECT_EQ (oneLine (entry["inputs"]), R"(["dryA"])");
        EXPECT_EQ (entry["chain"].toString(), chain);
        // The mix mode goes by the number of inputs, not by whether the route ran, so B and C show
        // it too.
        EXPECT_EQ (entry["mixMode"].toString(), "single_input_rendered");
        EXPECT_EQ ((bool) entry["rendered"], rendered);
        EXPECT_EQ (entry.hasProperty ("apparentAttenuation"), rendered);
    }

    // The reference points into an array that root keeps alive, so root must outlive it. The size
    // is asserted because the loop indexes three entries.
    const auto& slots = *root["displaySlots"].getArray();
    ASSERT_EQ (slots.size(), 3);

    for (int n = 0; n < 3; ++n)
    {
        // These are the default slots, the same three ids that the layer-fit stems start from.
        // wetB has no asset here, so the third entry has 4 keys instead of 6.
        const juce::StringArray ids { "dryA", "wetA", "wetB" };
        EXPECT_EQ ((int) slots[n]["slot"], n + 1);
        EXPECT_EQ (slots[n]["source"].toString(), ids[n]);
        EXPECT_EQ (slots[n]["label"].toString(), JobRunner::labelForSourceId (ids[n]));
        EXPECT_EQ ((bool) slots[n]["hasAsset"], n < 2);
        EXPECT_EQ (keysOf (slots[n]).size(), n < 2 ? 6 : 4);
    }

    EXPECT_EQ (slots[1]["sourcePath"].toString(), runner->wetA->sourcePath);

    const auto solo = root["previewSolo"];
    EXPECT_EQ (keysOf (solo).joinIntoString (","), "enabledSlots,resolvedSourceIds,resolvedSources,fallbackUsed,"
                                                   "fallbackToDisplaySlotsWhenEmpty,exportPreviewMix,mixGainMode");
    // With no slot enabled, the preview falls back to the display slots and keeps those with an
    // asset: of dryA, wetA and wetB, the last drops out.
    EXPECT_TRUE (isEmptyArray (solo["enabledSlots"]));
    EXPECT_EQ (oneLine (solo["resolvedSourceIds"]), R"(["dryA", "wetA"])");
    EXPECT_EQ (keysOf (solo["resolvedSources"][1]).joinIntoString (","),
               "source,label,hasAsset,assetName,sourcePath,sampleRate,durationSeconds");
    EXPECT_TRUE ((bool) solo["fallbackUsed"]);
    EXPECT_EQ (solo["mixGainMode"].toString(), "equal_gain_average");
}

TEST_F (JobManifestTest, AssetEntriesFollowTheSourceKindSelectionAndMeasurements)
{
    TemporaryFolder folder;
    const auto file = folder.getChildFile ("take.wav");
    // The bytes are zeros and no valid WAV. That is enough, because the entry needs just the
    // file's size and a hash of its bytes, and the audio fields are set by hand.
    juce::MemoryBlock bytes (1234567, true);
    ASSERT_TRUE (file.replaceWithData (bytes.getData(), bytes.getSize()));

    // A new asset is made at each call, so a change in one block cannot reach the next. The buffer
    // is empty while the summary says 2.5 s, so the durations below can only come from the
    // summary.
    const auto makeFileAsset = [&file]
    {
        auto asset = makeAsset (44100.0, 0);
        asset->sourcePath = file.getFullPathName();
        asset->analysisSummary.channels = 2;
        asset->analysisSummary.durationSeconds = 2.5;
        return asset;
    };

    {
        SCOPED_TRACE ("a file without an edit");
        // The temporary asset is gone after this statement, so the entry must hold values and not
        // refer back to it.
        const auto entry = JobRunner::writeAssetManifest (makeFileAsset().get());
        // 26 keys is the count for a file; a generated signal has one more, its
        // generatedSignalSpec.
        EXPECT_EQ (keysOf (entry).size(), 26);
        EXPECT_EQ (entry["sourceFileName"].toString(), "take.wav");
        EXPECT_EQ (entry["sourceType"].toString(), "file");
        EXPECT_EQ (entry["sourceHash"].toString(), audio_doctor::hashSourceFnv1a64 (file.getFullPathName()));
        EXPECT_TRUE (entry["sourceHash"].toString().startsWith ("fnv1a64:"));
        EXPECT_EQ (entry["hashInputVersion"].toString(), "sourceFileBytes.fnv1a64");
        EXPECT_EQ ((juce::int64) entry["sourceBytes"], 1234567);
        EXPECT_FALSE (entry.hasProperty ("generatedSignalSpec"));
        EXPECT_EQ ((double) entry["sampleRate"], 44100.0);
        const auto selection = entry["selection"];
        EXPECT_EQ (keysOf (selection).joinIntoString (","),
                   "startSeconds,endSeconds,analysisDurationSeconds,sourceDurationKnown");
        // Without a valid edit the selection runs from 0 to the summary's duration.
        EXPECT_EQ ((double) selection["startSeconds"], 0.0);
        EXPECT_EQ ((double) selection["endSeconds"], 2.5);
        EXPECT_EQ ((double) selection["analysisDurationSeconds"], 2.5);
        EXPECT_TRUE ((bool) selection["sourceDurationKnown"]);
        EXPECT_EQ ((double) entry["selectionEndSeconds"], 2.5);
        // An edit that is not valid writes this one flag; the block with a trim below shows the
        // full set of keys.
        EXPECT_EQ (oneLine (entry["editMetadata"]), R"({"valid": false})");
        EXPECT_EQ ((int) entry["reverbSpace"]["directWindowMs"], 20);
        EXPECT_EQ ((int) entry["reverbSpace"]["earlyWindowMs"], 80);
        EXPECT_FALSE (entry["dynamics"].hasProperty ("warning"));
        EXPECT_EQ (keysOf (entry["groupDelayMetrics"]).size(), 18);
    }

    {
        SCOPED_TRACE ("a generated impulse");
        const auto impulse = JobRunner::generateSignal (juce::JSON::parse (R"({"type": "impulse"})"));
        const auto entry = JobRunner::writeAssetManifest (&impulse);
        const auto keys = keysOf (entry);
        EXPECT_EQ (keys.size(), 27);
        EXPECT_EQ (entry["sourceType"].toString(), "generated");
        EXPECT_EQ (entry["sourceFileName"].toString(), impulse.name);
        // There is no file to read, so the hash is taken from the spec that made the signal, and
        // the size is 0.
        EXPECT_EQ (entry["sourceHash"].toString(), audio_doctor::hashGeneratedSignalSpec (impulse.generatedSignalSpec));
        EXPECT_TRUE (entry["sourceHash"].toString().startsWith ("generated-fnv1a64:"));
        EXPECT_EQ (entry["hashInputVersion"].toString(), "generatedSignalSpec.v1.normalizedJson.fnv1a64");
        EXPECT_EQ ((juce::int64) entry["sourceBytes"], 0);
        EXPECT_EQ (keys[keys.indexOf ("sourceBytes") + 1], "generatedSignalSpec");
        EXPECT_EQ (entry["generatedSignalSpec"]["type"].toString(), "impulse");
    }

    {
        SCOPED_TRACE ("an edit whose trim end is 0");
        auto asset = makeFileAsset();
        asset->editMetadata.valid = true;
        // trimEndSeconds stays at 0, which stands for no end trim: the selection runs from 0.5 to
        // the source's 2.5.
        asset->editMetadata.trimStartSeconds = 0.5;
        asset->editMetadata.createdAt = "now";
        const auto entry = JobRunner::writeAssetManifest (asset.get());
        EXPECT_EQ ((double) entry["selection"]["startSeconds"], 0.5);
        EXPECT_EQ ((double) entry["selection"]["endSeconds"], 2.5);
        EXPECT_EQ (keysOf (entry["editMetadata"]).joinIntoString (","),
                   "valid,channelName,originalSourcePath,derivedSourcePath,trimStartSeconds,trimEndSeconds,fadeInMs,"
                   "fadeOutMs,snapToZeroCrossing,createdAt");
    }

    {
        SCOPED_TRACE ("zero duration, a warning and single-precision values");
        auto asset = makeAsset (48000.0, 0);
        // This file does not exist. The entry is still written, with size 0 and an empty hash.
        asset->sourcePath = folder.getChildFile ("gone.wav").getFullPathName();
        asset->dynamics.warning = "too short";
        asset->analysisSummary.peakDb = -3.1f;
        asset->reverbSpace.drrDb = 0.3f;
        // The entry is turned into text and parsed back, so the checks cover what the written
        // numbers read back as.
        const auto entry = juce::JSON::parse (audio_doctor::toSingleLineJson (JobRunner::writeAssetManifest (asset.get())));
        EXPECT_FALSE ((bool) entry["selection"]["sourceDurationKnown"]);
        EXPECT_EQ ((juce::int64) entry["sourceBytes"], 0);
        EXPECT_EQ (entry["sourceHash"].toString(), "");
        EXPECT_EQ (keysOf (entry["dynamics"]).getReference (15), "warning");
        EXPECT_EQ (entry["dynamics"]["warning"].toString(), "too short");
        EXPECT_EQ ((double) entry["peakDb"], (double) -3.1f);
        // -3.1f widened to double is about -3.0999999, and the text must carry that value and not
        // a shortened -3.1.
        EXPECT_NE ((double) entry["peakDb"], -3.1);
        EXPECT_EQ ((double) entry["reverbSpace"]["drrDb"], (double) 0.3f);
    }

    // Where the RT60 estimate comes from.
    for (const auto& [rt20, rt30, rt60, derivedFrom, estimated] :
         { std::tuple { 0.4f, 0.5f, 0.9f, "RT30", true }, std::tuple { 0.4f, 0.0f, 0.8f, "RT20", true },
           std::tuple { 0.0f, 0.0f, 0.7f, "", true }, std::tuple { 0.0f, 0.0f, 0.0f, "", false } })
    {
        auto asset = makeAsset (48000.0, 0);
        asset->reverbSpace.rt20Seconds = rt20;
        asset->reverbSpace.rt30Seconds = rt30;
        asset->reverbSpace.rt60Seconds = rt60;
        // RT30 is preferred, then RT20: with 0.4 and 0.5 the 0.9 counts as derived from RT30, and
        // with RT30 at 0 the 0.8 counts as derived from RT20. With neither, a value of 0.7 still
        // counts as estimated but names no origin, and 0 means no estimate.
        const auto reverb = JobRunner::writeAssetManifest (asset.get())["reverbSpace"];
        EXPECT_EQ (reverb["rt60DerivedFrom"].toString(), derivedFrom) << rt20 << " " << rt30;
        EXPECT_EQ ((bool) reverb["rt60Estimated"], estimated);
    }

    // A null asset gives {}, the form the empty slots of a manifest take.
    EXPECT_TRUE (isEmptyObject (JobRunner::writeAssetManifest (nullptr)));
}

TEST_F (JobManifestTest, RouteEntriesTakeTheirInputsAndChainFromTheRouting)
{
    // In controlled mode only the first listed input is used, so dryC and dryB give dryC alone.
    // Two inputs in the default mode are mixed first. A route that is not an object is treated as
    // if it were missing and takes dryA.
    const std::tuple<const char*, const char*, const char*, const char*> cases[] = {
        { R"({"renderRouting": {"wetB": {"inputs": ["dryA", "dryB"], "chain": "mine"}}})", "wetB",
          R"(["dryA", "dryB"])", "mixed_then_rendered" },
        { R"({"renderRouting": {"mode": "controlled", "wetB": {"inputs": ["dryC", "dryB"]}}})", "wetB", R"(["dryC"])",
          "single_input_rendered" },
        { R"({"renderRouting": {"wetC": "not an object"}})", "wetC", R"(["dryA"])", "single_input_rendered" },
    };

    for (const auto& [jobText, route, inputs, mixMode] : cases)
    {
        SCOPED_TRACE (jobText);
        auto jobRunner = makeRunnerFor (jobText);
        juce::DynamicObject routing;
        // The route is written without a WET asset, so it needs no run: the entry has its full set
        // of render keys, with rendered false and no attenuation block.
        jobRunner->writeOneRenderRoute (routing, route, nullptr, JobRunner::RenderInfo {});
        const auto entry = routing.getProperty (route);
        EXPECT_EQ (keysOf (entry).joinIntoString (","), "inputs,chain,mixMode,rendered,latencySamples,tailSeconds,"
                                                        "chainRender,chainCount,activeChainCount,chainLabel");
        EXPECT_EQ (oneLine (entry["inputs"]), inputs);
        EXPECT_EQ (entry["mixMode"].toString(), mixMode);
        EXPECT_FALSE ((bool) entry["rendered"]);
    }

    EXPECT_EQ (makeRunnerFor (std::get<0> (cases[0]))->getRenderInputIds ("wetB").size(), 2);
    juce::DynamicObject routing;
    makeRunnerFor (std::get<0> (cases[0]))->writeOneRenderRoute (routing, "wetB", nullptr, JobRunner::RenderInfo {});
    // A chain name in the job is recorded as written, in place of the route's own.
    EXPECT_EQ (routing.getProperty ("wetB")["chain"].toString(), "mine");
}

TEST_F (JobManifestTest, AttenuationStatisticsCountOnlyFiniteDeltasWithStrictMaxima)
{
    // WET B has no render reference of its own, so it is compared with DRY A.
    const auto inf = std::numeric_limits<float>::infinity();
    auto jobRunner = makeRunnerFor ("{}");
    jobRunner->dryA = makeAsset (48000.0, 16);
    // The reference is flat at -20 dB, so a delta is the WET level plus 20.
    jobRunner->dryA->dynamicsRms = curve ({ { 0.0f, -20.0f }, { 1.0f, -20.0f }, { 2.0f, -20.0f }, { 3.0f, -20.0f },
                                            { 4.0f, -20.0f }, { 5.0f, -20.0f } });
    jobRunner->wetB = makeAsset (48000.0, 16);
    // Against the reference these give -6, -inf, NaN, -6, +inf and +6. The three finite ones are
    // counted: their mean is -6 / 3 = -2, and the mean of their sizes is 18 / 3 = 6. One infinity
    // or NaN let through would spoil both means.
    jobRunner->wetB->dynamicsRms = curve ({ { 0.0f, -26.0f }, { 1.0f, -inf }, { 2.0f, std::nanf ("") },
                                            { 3.0f, -26.0f }, { 4.0f, inf }, { 5.0f, -14.0f } });

    juce::DynamicObject routing;
    JobRunner::RenderInfo info;
    info.latencySamples = 64;
    jobRunner->writeOneRenderRoute (routing, "wetB", jobRunner->wetB.get(), info);
    const auto entry = juce::JSON::parse (oneLine (routing.getProperty ("wetB")));
    EXPECT_TRUE ((bool) entry["rendered"]);
    EXPECT_EQ ((int) entry["latencySamples"], 64);

    const auto stats = entry["apparentAttenuation"];
    EXPECT_EQ (keysOf (stats).joinIntoString (","), "valid,method,pointCount,meanDeltaDb,meanAbsDeltaDb,maxReductionDb,"
                                                    "maxExpansionDb,peakReductionSeconds,peakExpansionSeconds");
    EXPECT_TRUE ((bool) stats["valid"]);
    EXPECT_EQ ((int) stats["pointCount"], 3);
    EXPECT_DOUBLE_EQ ((double) stats["meanDeltaDb"], -2.0);
    EXPECT_DOUBLE_EQ ((double) stats["meanAbsDeltaDb"], 6.0);
    // A reduction is reported as a positive size, so 6 here and 6 for the expansion come from
    // deltas of -6 and +6.
    EXPECT_DOUBLE_EQ ((double) stats["maxReductionDb"], 6.0);
    EXPECT_DOUBLE_EQ ((double) stats["peakReductionSeconds"], 0.0); // the first of two equal reductions
    EXPECT_DOUBLE_EQ ((double) stats["maxExpansionDb"], 6.0);
    EXPECT_DOUBLE_EQ ((double) stats["peakExpansionSeconds"], 5.0);

    // Without a WET source or a reference there are no statistics.
    jobRunner->dryA = nullptr;
    // The same routing object is used again, so the new entry must replace the old one, or its
    // attenuation block would remain.
    jobRunner->writeOneRenderRoute (routing, "wetB", jobRunner->wetB.get(), info);
    EXPECT_FALSE (routing.getProperty ("wetB").hasProperty ("apparentAttenuation"));
}

TEST_F (JobManifestTest, AWetRenderedSixDecibelsDownShowsSixDecibelsOfApparentAttenuation)
{
    // 6 dB down as a linear factor, about 0.501.
    const auto gain = std::pow (10.0, -6.0 / 20.0);
    // The parameter is set by its share of the range, so the factor is divided by the range's
    // width. This fits as long as the range starts at 0 and runs linearly; 17 decimals keep the
    // rounding far below the tolerance of 0.01 dB.
    const auto& range = audio_doctor::tracedEffectParameters[(size_t) audio_doctor::kTracedEffectGainIndex];
    runJob (juce::String (R"({"generateSignal": {"type": "pink_noise", "seconds": 1}, "render": {"tailSeconds": 0},
                              "pluginA": {"path": "$FIXTURE", "params": [{"index": 0, "value": )")
            + juce::String (gain / (range.maximum - range.minimum), 17) + "}]}, " + kSmallFigures + "}");
    ASSERT_EQ (status(), "ok") << error();

    // Rounding leaves the deltas a millionth of a decibel apart, so the peak's time is any
    // point's; the earliest-of-equal-peaks rule is checked on exact curves above.
    const auto stats = manifest()["renderRouting"]["wetA"]["apparentAttenuation"];
    EXPECT_TRUE ((bool) stats["valid"]);
    EXPECT_NEAR ((double) stats["meanDeltaDb"], -6.0, 0.01);
    EXPECT_NEAR ((double) stats["meanAbsDeltaDb"], 6.0, 0.01);
    EXPECT_NEAR ((double) stats["maxReductionDb"], 6.0, 0.01);
    // No delta lies above 0, so the maximum and its time stay at 0 exactly, with no tolerance
    // needed.
    EXPECT_EQ ((double) stats["maxExpansionDb"], 0.0);
    EXPECT_EQ ((double) stats["peakExpansionSeconds"], 0.0);
    EXPECT_GT ((int) stats["pointCount"], 10);
}

TEST_F (JobManifestTest, LayerFitArgumentsComeFromTheStemsAndTheBounce)
{
    auto jobRunner = makeRunnerFor ("{}");
    jobRunner->dryA = makeAsset (44100.0, 100);
    jobRunner->dryB = makeAsset (48000.0, 100);
    // 0.4 Hz off dryB's rate, which must still count as the same rate.
    jobRunner->dryC = makeAsset (48000.4, 100);
    jobRunner->wetA = makeAsset (96000.0, 0); // no samples: not a usable stem for the note

    // close also lists wetA, in lower case, whose 96000 Hz must not matter as it has no samples.
    // nothing holds an empty id, an unknown one and a slot without an asset.
    const std::array<juce::String, 3> differing { "dryA", "dryB", "" }, close { "dryB", "dryC", "weta" },
        nothing { "", "dryX", "wetC" };
    const juce::String note = "Auto Bounce note: selected stems have different sample rates; analysis resamples to "
                              "the first valid stem sample rate before summing.";

    EXPECT_EQ (jobRunner->makeAutoBounceNote (differing, ""), note);
    EXPECT_EQ (jobRunner->getLayerFitAnalysisSampleRate (differing, ""), 44100.0);
    // With dryC named as bounce, the note about summing the stems is left out, although their
    // rates differ.
    EXPECT_EQ (jobRunner->makeAutoBounceNote (differing, "dryC"), "");
    EXPECT_EQ (jobRunner->makeAutoBounceNote (close, ""), "");
    // wetA comes first but is skipped; dryA and dryB behind it still differ.
    EXPECT_EQ (jobRunner->makeAutoBounceNote ({ "wetA", "dryA", "dryB" }, ""), note);
    // 48000 is the fallback when no stem is usable; a named bounce gives its own rate instead.
    EXPECT_EQ (jobRunner->getLayerFitAnalysisSampleRate (nothing, ""), 48000.0);
    EXPECT_EQ (jobRunner->getLayerFitAnalysisSampleRate (nothing, "dryA"), 44100.0);
    EXPECT_EQ (jobRunner->makeAutoBounceNote (nothing, ""), "");

    // In a job: the manifest's layer-fit block carries both.
    runJob (juce::String (R"({"sources": {"dryA": {"generateSignal": {"type": "sine", "seconds": 0.5, "sampleRate": 44100}},
                                          "dryB": {"generateSignal": {"type": "sine", "seconds": 0.5}}},
                              "layerFitFusion": {"sources": ["dryA", "dryB"]}, )") + kSmallFigures + "}");
    ASSERT_EQ (status(), "ok") << error();
    const auto block = manifest()["layerFitFusion"];
    EXPECT_EQ ((double) block["analysisSampleRate"], 44100.0);
    EXPECT_EQ (block["warning"].toString(), note);
}

// Values the job holds to their range are recorded as held, in the manifest, the thesis
// figures' entries and the layer-fit summary; the layer-fit display flags are recorded too.
TEST_F (JobManifestTest, SettingsHeldToTheirRangeAreRecordedAsUsed)
{
    struct Case
    {
        const char* settings;
        double integrationTimeMs, inactiveAlpha, overlayAlpha;
        bool flags;
    };

    // The integration time is held to 15 to 200 ms and the two alphas to 0 to 1, so 401 gives 200,
    // 2 gives 15 and 1e308 ends at the upper limit. A flag of 0 counts as false, and a missing
    // flag as true. The last row leaves out overlayAlpha and gets its default, 0.55f widened to
    // double.
    const Case cases[] = {
        { R"("layerFitFusion": {"integrationTimeMs": 401, "showPairwiseRisk": false, "showDominantSource": 0,
                                "showFusionTendency": false},
             "bandHighlight": {"inactiveAlpha": 3, "overlayAlpha": -1})",
          200.0, 1.0, 0.0, false },
        { R"("layerFitFusion": {"integrationTimeMs": 1e308}, "bandHighlight": {"inactiveAlpha": -1e308, "overlayAlpha": 1e308})",
          200.0, 0.0, 1.0, true },
        { R"("layerFitFusion": {"integrationTimeMs": 2}, "bandHighlight": {"inactiveAlpha": 0.5})", 15.0, 0.5, (double) 0.55f, true },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.settings);
        // The view and the thesis figure are both asked for, because the checks read the manifest,
        // the figure's entry and the view's summary table.
        runJob (juce::String (R"({"generateSignal": {"type": "sine", "seconds": 0.25}, "views": ["layer_fit_fusion"],
                                  "thesisFigures": ["masking"], )") + c.settings + ", " + kSmallFigures + "}");
        ASSERT_EQ (status(), "ok") << error();

        const auto thesisEntry = response["thesisFigures"][0];

        for (const auto& owner : { manifest(), thesisEntry })
        {
            const auto layerFit = owner["layerFitFusion"];
            EXPECT_EQ ((double) layerFit["integrationTimeMs"], c.integrationTimeMs);

            for (const auto* flag : { "showPairwiseRisk", "showDominantSource", "showFusionTendency" })
                EXPECT_EQ (layerFit[flag], juce::var (c.flags)) << flag;

            EXPECT_EQ ((double) owner["bandHighlight"]["inactiveAlpha"], c.inactiveAlpha);
            EXPECT_EQ ((double) owner["bandHighlight"]["overlayAlpha"], c.overlayAlpha);
        }

        juce::StringArray rows;
        rows.addLines (outcome.outputFolder.getChildFile ("data").getChildFile ("layer_fit_fusion_summary.csv").loadFileAsString());
        ASSERT_GE (rows.size(), 2);
        // The column is found by its name, so columns may be added or moved. Quoted cells may hold
        // commas, hence the quote character.
        const auto column = juce::StringArray::fromTokens (rows[0], ",", "\"").indexOf ("integrationTimeMs");
        ASSERT_GE (column, 0);
        EXPECT_EQ (juce::StringArray::fromTokens (rows[1], ",", "\"")[column].getDoubleValue(), c.integrationTimeMs);
    }
}

TEST (JobManifestCreatedAt, LocalTimeWithMillisecondsAndItsOffset)
{
    // 2024-01-15 12:34:56.789 UTC.
    const juce::Time time (juce::int64 { 1705322096789 });
    // The form allows a Z for an offset of zero or a signed one of hours and minutes, and demands
    // three digits of milliseconds.
    const std::regex form (R"(^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}(Z|[+-]\d\d:\d\d)$)");

    // The sign in a POSIX TZ value is the reverse of the usual one: IST-5:30 lies east of UTC, so
    // 12:34 becomes 18:04 with +05:30, and NST3:30 lies west and gives 09:04 with -03:30.
    for (const auto& [zone, expected] : { std::pair { "UTC0", "2024-01-15T12:34:56.789Z" },
                                          std::pair { "IST-5:30", "2024-01-15T18:04:56.789+05:30" },
                                          std::pair { "NST3:30", "2024-01-15T09:04:56.789-03:30" } })
    {
        const ScopedEnvironment timeZone ("TZ", juce::String (zone));
        const auto text = JobRunner::makeCreatedAtText (time);
        EXPECT_EQ (text, expected) << zone;
        EXPECT_TRUE (std::regex_match (text.toStdString(), form)) << text;
    }

    ::tzset();
    // The loop's zones are gone here and tzset has made the C library read TZ again. The machine's
    // own zone is not known, so just the form can be checked.
    EXPECT_TRUE (std::regex_match (JobRunner::makeCreatedAtText (juce::Time::getCurrentTime()).toStdString(), form));
}
} // namespace
} // namespace orbantis::test
