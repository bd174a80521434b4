// Derived audio of a job: captured output buses, the preview-solo mix, and in trace mode the
// mix that closes the render-instance trace.
#include "TraceTestSupport.h"

#include <juce_audio_formats/juce_audio_formats.h>

namespace orbantis::test
{
namespace
{
// Checks derived WAV files by decoding them from disk and comparing them with the buffers held in
// memory, mostly to within one 24-bit step (2^-23, the constant below). Some tests run a whole job
// from JSON and then read its response, manifest and output folder. Others open a runner, set
// sources and settings on it by hand and call a single write method, so that they can reach states
// that are awkward to describe in JSON. The last test needs no job: it follows samples through the
// writer, the decoder and the canonical hash.
constexpr float kLsb24 = 1.0f / 8388608.0f;
// A fragment without outer braces; the code that pastes it in supplies the comma before it and the
// closing brace after it.
constexpr const char* kSmallFigures = R"("export": {"width": 640, "height": 420})";

// The defaults double as the result of a failed decode: no samples, rate 0 and 0 bits, which the
// checks on rate and bit depth reject.
struct DecodedWav
{
    juce::AudioBuffer<float> audio;
    double sampleRate = 0.0;
    unsigned int bitsPerSample = 0;
};

// An unreadable file does not fail here but gives an empty DecodedWav. Compared with a source that
// has samples, its shape differs, so largestDifference returns infinity and the test fails there.
DecodedWav decode (const juce::File& file)
{
    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (file));
    DecodedWav wav;

    if (reader != nullptr)
    {
        // Sized before the read, because the read fills the buffer as it stands and takes its
        // length from it.
        wav.audio.setSize ((int) reader->numChannels, (int) reader->lengthInSamples);
        // Integer samples arrive as floats in the range of full scale, so 24-bit and float files
        // can be compared with a source in the same way.
        reader->read (&wav.audio, 0, wav.audio.getNumSamples(), 0, true, true);
        wav.sampleRate = reader->sampleRate;
        wav.bitsPerSample = reader->bitsPerSample;
    }

    return wav;
}

// The largest difference between two buffers of the same shape (infinite when they differ in shape).
float largestDifference (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b)
{
    // Must come before the loops, which index b with the bounds of a. Infinity exceeds every
    // finite tolerance, so a wrong length or channel count cannot pass as a small difference.
    if (a.getNumChannels() != b.getNumChannels() || a.getNumSamples() != b.getNumSamples())
        return std::numeric_limits<float>::infinity();

    float largest = 0.0f;

    for (int channel = 0; channel < a.getNumChannels(); ++channel)
        for (int i = 0; i < a.getNumSamples(); ++i)
            largest = std::max (largest, std::abs (a.getSample (channel, i) - b.getSample (channel, i)));

    return largest;
}

// A source with a known buffer: channel c, sample i holds scale · sin(i · step + c).
std::unique_ptr<Asset> makeSource (const juce::String& name, double sampleRate, int channels, int samples,
                                   float scale)
{
    auto asset = std::make_unique<Asset>();
    asset->name = name;
    asset->sampleRate = sampleRate;
    asset->buffer.setSize (channels, samples);

    // The channel number shifts the phase, so swapped or duplicated channels show: sample 0 is 0
    // in channel 0 but about 0.84 · scale in channel 1. Over 4800 samples the angle reaches 48
    // radians, more than seven periods, so the peak comes very close to the absolute value of
    // scale.
    for (int channel = 0; channel < channels; ++channel)
        for (int i = 0; i < samples; ++i)
            asset->buffer.setSample (channel, i, scale * std::sin (0.01f * (float) i + (float) channel));

    return asset;
}

// The helpers read through the runner, so a test must call openRunner or runJob before it uses
// them.
class JobDerivedAudioTest : public JobTest
{
protected:
    // A runner with its run folder and response, whose sources and settings the test sets.
    JobRunner& openRunner (const juce::String& sessionId = "solo")
    {
        // The id is pasted into the JSON unescaped, so it must hold no quotes or backslashes. It
        // also begins the output file names: "solo" leads to solo_preview_solo_mix.wav.
        return openJob (R"({"sessionId": ")" + sessionId + R"(", "generateSignal": {"type": "sine"}})");
    }

    juce::File derivedFolder() const { return runner->outDir.getChildFile ("derived_audio"); }
    // A property that was never set reads as an empty string, so comparing with "" checks that
    // there is no warning.
    juce::String warning() const { return runner->response->getProperty ("previewSoloMixWarning").toString(); }
};

// Follows one captured bus through every place that names it: the runner's own record, the file on
// disk, the response and the manifest must all agree on its path.
TEST_F (JobDerivedAudioTest, ABusCapturedByAChainInsertIsWrittenAndListedEverywhere)
{
    const auto threeBus = fixtureVst3Bundle (FixtureEffectVariant::threeBus).getFullPathName();
    auto& job = runJob (R"({"sessionId": "buses", "generateSignal": {"type": "sine", "seconds": 0.5},
                            "render": {"tailSeconds": 0}, "export": {"width": 640, "height": 420},
                            "pluginChainB": [{"path": ")" + threeBus + R"(",
                                "hostBuses": {"captureOutputBuses": true, "enableOutputBusIndices": [2]}}]})");
    ASSERT_EQ (status(), "ok") << error();

    ASSERT_EQ (job.chainInsertsB.size(), 1u);
    const auto& bus = job.chainInsertsB[0].info.capturedOutputBuses.at (0);
    // The insert is counted from one in the file name but from zero in the response, so insert_1
    // here is insertIndex 0 below. The space in the bus name "Aux 2" becomes an underscore.
    const auto file = derivedFolder().getChildFile ("buses_pluginB_insert_1_output_bus_2_Aux_2.wav");
    ASSERT_TRUE (file.existsAsFile());
    EXPECT_EQ (bus.path, file.getFullPathName());

    const auto wav = decode (file);
    EXPECT_EQ (wav.bitsPerSample, 24u);
    EXPECT_EQ (wav.sampleRate, bus.asset.sampleRate);
    // Storing a float in 24 bits moves it by no more than one step, so a larger difference means
    // other audio, not rounding.
    EXPECT_LE (largestDifference (wav.audio, bus.asset.buffer), kLsb24);

    // Comparing the JSON text checks content, order and count at once: the list holds this path
    // and nothing more.
    EXPECT_EQ (juce::JSON::toString (response["derivedAudio"]), juce::JSON::toString (juce::Array<juce::var> { bus.path }));
    const auto entry = response["capturedOutputBuses"][0];
    // Joining the keys pins their order as well as their names, so adding, dropping or moving a
    // field fails here.
    EXPECT_EQ (keysOf (entry).joinIntoString (","), "plugin,insertIndex,busIndex,busName,channels,layout,path,sampleRate,"
                                                    "frames,latencyCompensated,latencyCompensationSamples,timeOrigin");
    EXPECT_EQ (entry["plugin"].toString(), "pluginB");
    EXPECT_EQ ((int) entry["insertIndex"], 0);
    EXPECT_EQ ((int) entry["busIndex"], 2);
    EXPECT_EQ (entry["busName"].toString(), "Aux 2");
    EXPECT_EQ ((int) entry["frames"], bus.asset.buffer.getNumSamples());
    EXPECT_EQ (entry["path"].toString(), bus.path);

    // Parsed from disk rather than taken from memory, so the checks see what was really written.
    const auto manifest = juce::JSON::parse (job.outDir.getChildFile ("manifest.json"));
    EXPECT_EQ (manifest["pluginChainB"][0]["hostBuses"]["capturedOutputBuses"][0]["path"].toString(), bus.path);
    EXPECT_EQ (juce::JSON::toString (manifest["capturedOutputBuses"]), juce::JSON::toString (response["capturedOutputBuses"]));
    EXPECT_EQ (juce::JSON::toString (manifest["derivedAudioFiles"]), juce::JSON::toString (response["derivedAudio"]));
}

// Both names contain a dot that is not the start of an extension. Cut at the last dot, "Main 5.1"
// and "Main 5.1 wide" would both become "Main 5", and only the bus number would still tell the
// files apart. Just the ends of the names are compared, so the test does not fix how the long id
// appears in front.
TEST_F (JobDerivedAudioTest, BusFileNamesKeepTheirDotsAndStayApartUnderALongSessionId)
{
    auto& job = openRunner (juce::String::repeatedString ("s", 200));

    JobRunner::RenderInfo info;
    for (const auto* name : { "Main 5.1", "Main 5.1 wide" })
    {
        audio_doctor::CapturedOutputBus bus;
        // Read before the push below, so the buses get the indices 1 and 2.
        bus.busIndex = (int) info.capturedOutputBuses.size() + 1;
        bus.name = name;
        bus.asset.buffer.setSize (2, 64);
        // Resizing alone does not promise zeroed samples; clearing makes the content silence.
        bus.asset.buffer.clear();
        info.capturedOutputBuses.push_back (bus);
    }

    juce::Array<juce::var> derived;
    ASSERT_TRUE (job.writeCapturedOutputBusFilesForRenderInfo ("pluginA", -1, info, derivedFolder(), derived));
    ASSERT_EQ (derived.size(), 2);
    const auto first = juce::File (derived[0].toString()).getFileName();
    const auto second = juce::File (derived[1].toString()).getFileName();
    EXPECT_NE (first, second);
    EXPECT_TRUE (first.endsWith ("_pluginA_output_bus_1_Main_5.1.wav")) << first;
    EXPECT_TRUE (second.endsWith ("_pluginA_output_bus_2_Main_5.1_wide.wav")) << second;
    // An index of -1 marks a plug-in outside a chain: the entry keeps the number, while the file
    // names above have no insert part.
    EXPECT_EQ ((int) job.capturedOutputBusEntries.getFirst()["insertIndex"], -1);

    // A bus that cannot be written ends the call at once.
    const auto blocked = job.outDir.getChildFile ("blocked");
    // No file can be created beneath an ordinary file, so the first bus already fails to write.
    ASSERT_TRUE (blocked.replaceWithText ("a file, not a folder"));
    EXPECT_FALSE (job.writeCapturedOutputBusFilesForRenderInfo ("pluginC", 3, info, blocked, derived));
    // The message names bus 1 although info holds two buses, which shows that the loop stopped at
    // the first failure. Only its beginning is compared, since a path follows.
    EXPECT_TRUE (phaseError().startsWith ("Write pluginC output bus 1 failed: Could not create derived audio file: "))
        << phaseError();
    // Still the two paths of the first call: the failed one added nothing.
    EXPECT_EQ (derived.size(), 2);
}

TEST_F (JobDerivedAudioTest, AFileStandingAsTheDerivedFolderFailsTheJobAndKeepsItsOtherOutputs)
{
    const auto threeBus = fixtureVst3Bundle (FixtureEffectVariant::threeBus).getFullPathName();
    const auto runFolder = temp.getChildFile ("out").getChildFile ("blocked");
    // Creating the file also creates its parent folders, so the run folder exists before the job
    // starts and the name derived_audio is already taken by a file.
    ASSERT_TRUE (runFolder.getChildFile ("derived_audio").create().wasOk());

    runJob (R"({"sessionId": "blocked", "generateSignal": {"type": "sine", "seconds": 0.5},
                "render": {"tailSeconds": 0}, "export": {"outDir": "$TEMP/out", "width": 640, "height": 420},
                "pluginA": {"path": ")" + threeBus + R"(", "hostBuses": {"captureOutputBuses": true,
                                                                         "enableOutputBusIndices": [1]}}})");

    EXPECT_EQ (status(), "error");
    EXPECT_EQ (error(), "Could not create derived_audio for output buses.");
    // A failed job's response stops at the error; it lists none of the outputs, even those that
    // are on disk.
    EXPECT_EQ (keysOf (response).joinIntoString (","), "schemaVersion,status,jobPath,sessionId,outDir,error");
    // Figures and data are written before the derived audio and stay after the failure, whereas
    // the manifest comes later and is never reached.
    EXPECT_GT (runFolder.getChildFile ("figures").getNumberOfChildFiles (juce::File::findFiles), 0);
    EXPECT_GT (runFolder.getChildFile ("data").getNumberOfChildFiles (juce::File::findFiles), 0);
    EXPECT_FALSE (runFolder.getChildFile ("manifest.json").exists());
}

TEST_F (JobDerivedAudioTest, TheDisplaySlotFallbackMixesTheirSourcesAtEqualGain)
{
    auto& job = openRunner();
    // The signs differ on purpose: at a third each, the mix is (0.9 - 0.6 + 0.3) / 3 = 0.2 of the
    // common sine, which a missing source, a lost sign or a wrong gain would change.
    job.dryA = makeSource ("dry", 48000.0, 2, 4800, 0.9f);
    job.wetA = makeSource ("wet a", 48000.0, 2, 4800, -0.6f);
    job.wetB = makeSource ("wet b", 48000.0, 2, 4800, 0.3f);
    job.exportPreviewMix = true;

    // Starts with an entry so that the test can tell appending from replacing: the mix must land
    // at index 1.
    juce::Array<juce::var> derived { "earlier.wav" };
    ASSERT_TRUE (job.writePreviewSoloMixIfRequested (derivedFolder(), derived)) << phaseError();
    EXPECT_EQ (warning(), "");

    const auto file = derivedFolder().getChildFile ("solo_preview_solo_mix.wav");
    EXPECT_EQ (job.previewMixPath, file.getFullPathName());
    EXPECT_EQ (derived.size(), 2);
    EXPECT_EQ (derived[1].toString(), file.getFullPathName());

    // The expected mix is built independently of the job. It must be cleared first, because
    // addFrom adds to what is already there.
    juce::AudioBuffer<float> mean (2, 4800);
    mean.clear();
    for (const auto* source : { job.dryA.get(), job.wetA.get(), job.wetB.get() })
        for (int channel = 0; channel < 2; ++channel)
            mean.addFrom (channel, 0, source->buffer, channel, 0, 4800, 1.0f / 3.0f);

    const auto wav = decode (file);
    EXPECT_EQ (wav.bitsPerSample, 24u);
    EXPECT_EQ (wav.sampleRate, 48000.0);
    EXPECT_LE (largestDifference (wav.audio, mean), kLsb24);

    bool fallbackUsed = false;
    EXPECT_EQ (job.getResolvedPreviewSoloSourceIds (&fallbackUsed).joinIntoString ("+"), "dryA+wetA+wetB");
    EXPECT_TRUE (fallbackUsed);
    const auto block = job.writePreviewSoloManifest();
    EXPECT_EQ (block["previewMixPath"].toString(), file.getFullPathName());
    EXPECT_TRUE ((bool) block["fallbackUsed"]);

    // Without the fallback, nothing is resolved and nothing is mixed.
    job.previewMixPath.clear();
    // No solo slot is switched on either, so no source is left to resolve.
    job.previewSoloFallback = false;
    // Removed so that its absence below proves that the second call wrote nothing.
    ASSERT_TRUE (file.deleteFile());
    // Having nothing to mix is a warning, not a failure: the call still returns true.
    ASSERT_TRUE (job.writePreviewSoloMixIfRequested (derivedFolder(), derived));
    EXPECT_EQ (warning(), "Preview Solo has no resolved assets to mix.");
    EXPECT_FALSE (file.exists());
    EXPECT_EQ (derived.size(), 2);
    // The property is left out altogether when there is no path, rather than written as an empty
    // string.
    EXPECT_FALSE (job.writePreviewSoloManifest().hasProperty ("previewMixPath"));
    EXPECT_FALSE ((bool) job.writePreviewSoloManifest()["fallbackUsed"]);
}

TEST_F (JobDerivedAudioTest, AMixBeyondFullScaleIsWrittenAsFloatAndKeptWhole)
{
    struct Case
    {
        float peak;
        unsigned int bitsPerSample;
        float tolerance;
    };

    // Within full scale the mix stays 24-bit; a wet peaking at +6 dBFS is neither clipped nor rounded.
    const Case cases[] = { { 0.9f, 24u, kLsb24 }, { 2.0f, 32u, 0.0f } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.peak);
        auto& job = openRunner();
        job.wetA = makeSource ("loud wet", 48000.0, 2, 4800, c.peak);
        // The fourth flag selects WET A. As the only source it is mixed at gain 1, so the file can
        // be compared directly with its buffer.
        job.previewSolo = { false, false, false, true, false, false };
        job.exportPreviewMix = true;

        juce::Array<juce::var> derived;
        ASSERT_TRUE (job.writePreviewSoloMixIfRequested (derivedFolder(), derived)) << phaseError();
        const auto wav = decode (derivedFolder().getChildFile ("solo_preview_solo_mix.wav"));
        EXPECT_EQ (wav.bitsPerSample, c.bitsPerSample);
        EXPECT_LE (largestDifference (wav.audio, job.wetA->buffer), c.tolerance);
    }
}

TEST_F (JobDerivedAudioTest, SourcesAreMixedOnceAtTheFirstRateAndTheLongestLength)
{
    auto& job = openRunner();
    job.exportPreviewMix = true;
    // Both spellings resolve to DRY A. Counted twice, it would make three sources and a gain of
    // 1/3; the checks below expect 1/2.
    job.displaySlots = { "dryA", "Dry-A", "wetA" }; // one source named twice
    job.dryA = makeSource ("mono", 48000.0, 1, 1000, 0.5f);
    // Half a hertz away from the first source, which is close enough to mix; the file takes the
    // first source's 48000.
    job.wetA = makeSource ("stereo", 48000.5, 2, 2000, 0.25f);

    juce::Array<juce::var> derived;
    ASSERT_TRUE (job.writePreviewSoloMixIfRequested (derivedFolder(), derived)) << phaseError();
    const auto wav = decode (derivedFolder().getChildFile ("solo_preview_solo_mix.wav"));
    EXPECT_EQ (wav.sampleRate, 48000.0);
    ASSERT_EQ (wav.audio.getNumChannels(), 2);
    ASSERT_EQ (wav.audio.getNumSamples(), 2000);

    for (int channel = 0; channel < 2; ++channel)
    {
        // The samples lie on both sides of the point where the mono source ends: 999 is its last,
        // 1000 the first without it.
        for (const auto i : { 0, 999, 1000, 1999 })
        {
            const auto mono = i < 1000 ? job.dryA->buffer.getSample (0, i) : 0.0f;
            // The mono source feeds both channels. The gain stays 1/2 after it has ended, so from
            // sample 1000 on the file holds half of WET A instead of rising to its full level.
            EXPECT_NEAR (wav.audio.getSample (channel, i), 0.5f * (mono + job.wetA->buffer.getSample (channel, i)), kLsb24)
                << channel << " " << i;
        }
    }

    // More than a hertz apart: a warning and no file.
    job.wetA->sampleRate = 44100.0;
    // The whole folder goes, so the last check also shows that a refused mix does not create it
    // again.
    ASSERT_TRUE (derivedFolder().deleteRecursively());
    ASSERT_TRUE (job.writePreviewSoloMixIfRequested (derivedFolder(), derived));
    EXPECT_EQ (warning(), "Preview Solo mix currently requires matching sample rates.");
    EXPECT_FALSE (derivedFolder().exists());
}

TEST_F (JobDerivedAudioTest, AJobWhoseMixCannotBeMadeEndsOkWithTheWarningAndNoDerivedFolder)
{
    // Only DRY A states a rate; DRY B takes the default of the generator, which must differ from
    // 44100 for the warning to appear.
    runJob (juce::String (R"({"sources": {"dryA": {"generateSignal": {"type": "sine", "seconds": 0.5, "sampleRate": 44100}},
                                          "dryB": {"generateSignal": {"type": "sine", "seconds": 0.5}}},
                              "previewSolo": {"enabledSlots": ["dryA", "dryB"], "exportPreviewMix": true}, )")
            + kSmallFigures + "}");

    EXPECT_EQ (status(), "ok") << error();
    EXPECT_EQ (response["previewSoloMixWarning"].toString(), "Preview Solo mix currently requires matching sample rates.");
    // The size is 0 both for an empty list and for a missing one, so either passes.
    EXPECT_EQ (response["derivedAudio"].size(), 0);
    EXPECT_FALSE (outcome.outputFolder.getChildFile ("derived_audio").exists());

    const auto keys = keysOf (response);
    // The warning must stand directly before the figures. If both keys were missing, indexOf would
    // give -1 twice and the check would compare 0 with -1 and fail.
    EXPECT_EQ (keys.indexOf ("previewSoloMixWarning") + 1, keys.indexOf ("figures"));
}

TEST_F (TraceJobTest, TheExportedMixIsThePublishedWetAAndClosesTheTrace)
{
    auto& job = runJob (juce::JSON::toString (makeTracedJob()));
    ASSERT_EQ (status(), "ok") << error();

    const auto mix = jobOutputFolder().getChildFile ("derived_audio/trace_job_preview_solo_mix.wav");
    const auto wav = decode (mix);
    EXPECT_LE (largestDifference (wav.audio, job.wetA->buffer), kLsb24); // WET A alone, at gain 1

    const auto& events = job.trace.events;
    ASSERT_EQ (events.size(), JobRunner::kTraceEventCount);
    const auto& preExport = events[7];
    const auto& published = events[8];
    EXPECT_EQ (preExport["eventType"].toString(), "render_post_process_pre_export");
    EXPECT_EQ (preExport["instanceRole"].toString(), "render");
    EXPECT_EQ (preExport["instanceTraceId"].toString(), "render:pluginA:0");
    EXPECT_EQ (preExport["hostPath"].toString(), "pluginhost.renderOffline");
    EXPECT_EQ (published["eventType"].toString(), "published_wet_post_export");
    EXPECT_EQ (published["instanceRole"].toString(), "published");
    EXPECT_EQ (published["instanceTraceId"].toString(), "published:wetA:0");
    EXPECT_EQ (published["hostPath"].toString(), "jobrunner.writePreviewSoloMixIfRequested");

    // Taken from the decoded file, not from memory. Both events must carry this hash, which ties
    // the audio before the export, the published audio and the file on disk together.
    JobRunner::TraceAudioIdentity fileIdentity;
    juce::String failure;
    ASSERT_TRUE (JobRunner::canonicalisePcm24 (wav.audio, wav.sampleRate, fileIdentity, failure)) << failure;

    for (const auto* event : { &preExport, &published })
    {
        const auto& audio = (*event)["audioIdentity"];
        EXPECT_EQ (audio["status"].toString(), "CAPTURED");
        EXPECT_EQ (audio["canonicalPcmMd5"].toString(), fileIdentity.canonicalPcmMd5);
        EXPECT_EQ ((int) audio["frames"], job.wetA->buffer.getNumSamples());
        EXPECT_EQ ((int) audio["channels"], 2);
        EXPECT_EQ ((double) (*event)["sampleRate"], kDrySampleRate);
        EXPECT_EQ ((int) (*event)["blockSize"], 512);
        EXPECT_EQ ((int) (*event)["processBlockCount"], job.trace.renderProcessBlockCount);
        EXPECT_EQ ((*event)["state"]["captureStatus"].toString(), "NOT_APPLICABLE");
    }

    // The trace keys come before the outputs' own.
    const auto keys = keysOf (response);
    EXPECT_LT (keys.indexOf ("renderInstanceParameterStateTrace"), keys.indexOf ("figures"));
    const auto trace = juce::JSON::parse (juce::File (response["renderInstanceParameterStateTrace"].toString()));
    EXPECT_EQ (juce::JSON::toString (trace["events"][8]), juce::JSON::toString (published));
    // A list of one: the mix is the only derived file of this job.
    EXPECT_EQ (juce::JSON::toString (response["derivedAudio"]),
               juce::JSON::toString (juce::Array<juce::var> { mix.getFullPathName() }));
}

// Three refusals in turn, each getting past the one before: no export requested, two sources
// instead of WET A alone, then a trace that is not far enough along.
TEST_F (JobDerivedAudioTest, TraceModeRefusesAMixItCannotPublish)
{
    auto& job = openRunner();
    job.trace.enabled = true;
    job.dryA = makeSource ("dry", 48000.0, 2, 480, 0.5f);
    job.wetA = makeSource ("wet", 48000.0, 2, 480, 0.5f);
    juce::Array<juce::var> derived;

    EXPECT_FALSE (job.writePreviewSoloMixIfRequested (derivedFolder(), derived));
    EXPECT_EQ (phaseError(), "Render-instance trace requires previewSolo export.");

    job.exportPreviewMix = true;
    job.previewSolo = { true, false, false, true, false, false }; // DRY A and WET A
    EXPECT_FALSE (job.writePreviewSoloMixIfRequested (derivedFolder(), derived));
    EXPECT_EQ (phaseError(), "Render-instance trace publication did not resolve exactly one wetA source.");

    // WET A alone, but the trace has not reached its seventh event.
    job.previewSolo = { false, false, false, true, false, false };
    EXPECT_FALSE (job.writePreviewSoloMixIfRequested (derivedFolder(), derived));
    // The text is compared whole, so nothing may follow the colon: the capture gives no reason of
    // its own here.
    EXPECT_EQ (phaseError(), "Render-instance trace pre-export capture failed: ");
    // One check at the end covers all three calls, since nothing in between removes the folder: a
    // refusal comes before any folder, file or list entry is made.
    EXPECT_FALSE (derivedFolder().exists());
    EXPECT_TRUE (derived.isEmpty());
}

TEST (CanonicalPcm24, AWrittenAndDecodedMixKeepsItsIdentity)
{
    TemporaryFolder folder;
    // Values where rounding or clipping could differ between memory and file. Negative zero equals
    // zero but has other bits; 1.0 lies one step above the largest 24-bit value, 8388607 /
    // 8388608; half a step, and 1 minus half a step, fall exactly between two codes.
    const std::pair<const char*, std::vector<float>> cases[] = {
        { "silence", { 0.0f, 0.0f, -0.0f } },
        { "full scale", { 1.0f, -1.0f, 1.0f } },
        { "beyond full scale", { 1.5f, -2.0f, 100.0f } },
        { "one step", { kLsb24, -kLsb24, 0.5f * kLsb24 } },
        { "just below full scale", { 1.0f - kLsb24, -1.0f + kLsb24, 1.0f - 0.5f * kLsb24 } },
    };

    // A failed ASSERT leaves only this lambda, so the remaining cases still run.
    const auto check = [&folder] (const juce::AudioBuffer<float>& buffer, const juce::String& name)
    {
        const auto file = folder.getChildFile (name + ".wav");
        juce::String failure;
        ASSERT_TRUE (audio_doctor::writeAudioFile (file, buffer, 48000.0, failure)) << failure;
        const auto wav = decode (file);

        JobRunner::TraceAudioIdentity before, after;
        ASSERT_TRUE (JobRunner::canonicalisePcm24 (buffer, 48000.0, before, failure)) << failure;
        ASSERT_TRUE (JobRunner::canonicalisePcm24 (wav.audio, wav.sampleRate, after, failure)) << failure;
        EXPECT_EQ (after.canonicalPcmMd5, before.canonicalPcmMd5) << name;
        EXPECT_EQ (after.frames, before.frames);
        EXPECT_EQ (after.channels, before.channels);
    };

    for (const auto& [name, samples] : cases)
    {
        juce::AudioBuffer<float> buffer (2, (int) samples.size());

        // The second channel is the first with its sign turned, so each value is tested on both
        // sides of zero, where rounding and the limits of the range are not symmetrical.
        for (int channel = 0; channel < 2; ++channel)
            for (size_t i = 0; i < samples.size(); ++i)
                buffer.setSample (channel, (int) i, channel == 0 ? samples[i] : -samples[i]);

        check (buffer, name);
    }

    // Adds many values that the short hand-picked lists do not cover.
    check (makeNoise (2, 48000, 0.9f, 3), "noise");
}
} // namespace
} // namespace orbantis::test
