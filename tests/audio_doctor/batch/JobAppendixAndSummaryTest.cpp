// appendix_table.csv and job_summary.md, the plug-in chain cell, and text outputs that
// cannot be written.
#include "JobTestSupport.h"
#include "audio_doctor/engine/AudioFileIO.h"
#include "audio_doctor/engine/TestSignals.h"

namespace orbantis::test
{
namespace
{
// The table's ten column names in order, joined from two adjacent literals. The expected rows in
// AppendixRowsQuoteEveryCell have ten cells to match, so adding or moving a column means changing
// both places.
constexpr const char* kAppendixHeader =
    "figurePath,template,sourceLabels,assetNames,sourceHashes,pluginChain,dataDirectory,dataFileCount,chapterHint,"
    "boundaryNote";

juce::String bytesOf (const juce::File& file)
{
    // The raw bytes are read as UTF-8 with nothing done to line ends, so a CR LF stays visible to
    // the comparisons. A failed load leaves the block empty, and the caller's comparison then
    // fails on an empty string.
    juce::MemoryBlock bytes;
    file.loadFileAsData (bytes);
    return bytes.toString();
}

// Builds an entry shaped like those the writers take, so the tests can call them directly without
// drawing a figure. The /run paths given to it are plain text that no test here creates.
juce::var thesisEntry (const juce::String& path, const juce::String& templateName, const juce::String& notes,
                       const juce::Array<juce::var>& sources)
{
    // DynamicObject is reference counted; the var returned below takes hold of this raw pointer,
    // so nothing may return before that line.
    auto* entry = new juce::DynamicObject();
    entry->setProperty ("path", path);
    entry->setProperty ("template", templateName);
    entry->setProperty ("notes", notes);
    entry->setProperty ("sources", sources);
    return juce::var (entry);
}

juce::var thesisSource (const juce::String& label, const juce::String& assetName, const juce::String& hash)
{
    auto* source = new juce::DynamicObject();
    source->setProperty ("label", label);
    source->setProperty ("assetName", assetName);
    source->setProperty ("sourceHash", hash);
    return juce::var (source);
}

TEST_F (JobTest, WithoutThesisFiguresTheAppendixIsItsHeaderLine)
{
    // With no thesis figure asked for, the table is still written and its path is still in the
    // response.
    runJob (R"({"generateSignal": {"type": "sine", "seconds": 0.5}, "export": {"width": 640, "height": 420}})");
    ASSERT_EQ (status(), "ok") << error();
    const auto table = outcome.outputFolder.getChildFile ("appendix_table.csv");
    EXPECT_EQ (bytesOf (table), juce::String (kAppendixHeader) + "\r\n");
    EXPECT_EQ (response["appendixTable"].toString(), table.getFullPathName());
}

TEST_F (JobTest, AppendixRowsQuoteEveryCell)
{
    auto jobRunner = makeRunnerFor ("{}");
    // The middle source of the first entry has no label, name or hash. It must leave no gap in the
    // joined cells: "DRY A | WET A", not "DRY A |  | WET A".
    const juce::Array<juce::var> thesis {
        thesisEntry ("/run/figures/one.png", "masking_fusion", R"(boundary, "quoted")",
                     { thesisSource ("DRY A", "kick", "fnv1a64:1"), thesisSource ("", "", ""),
                       thesisSource ("WET A", "kick -> amp", "fnv1a64:2") }),
        thesisEntry ("/run/figures/two.png", "no_such_template", "", {}),
    };
    // Both rows get their dataDirectory and dataFileCount from this list: the files' common folder
    // /run/data, and 2.
    const juce::Array<juce::var> data { "/run/data/dry_spectrum.csv", "/run/data/dry_envelope.csv" };
    const auto file = temp.getChildFile ("appendix_table.csv");

    ASSERT_TRUE (jobRunner->writeAppendixTable (file, thesis, data));
    // A quote inside a cell is doubled, so the note boundary, "quoted" becomes "boundary,
    // ""quoted""". A template without a known chapter gives an empty chapterHint.
    EXPECT_EQ (bytesOf (file),
               juce::String (kAppendixHeader) + "\r\n"
                   + R"("/run/figures/one.png","masking_fusion","DRY A | WET A","kick | kick -> amp","fnv1a64:1 | fnv1a64:2",)"
                   + R"("none","/run/data","2","Chapter 2","boundary, ""quoted""")" + "\r\n"
                   + R"("/run/figures/two.png","no_such_template","","","","none","/run/data","2","","")" + "\r\n");

    EXPECT_EQ (JobRunner::csvEscape (""), "\"\"");
    EXPECT_EQ (JobRunner::joinThesisSourceField (juce::var(), "label"), "");
    EXPECT_EQ (JobRunner::joinThesisSourceField (juce::JSON::parse (R"({"sources": {"label": "x"}})"), "label"), "");
}

TEST_F (JobTest, PluginChainCellNamesChainsFirstThenSinglePlugins)
{
    // The cell describes the slots' plug-ins even though render.slot is "none". In the first case
    // pluginB holds a plug-in too, yet the expected text names the chain of A alone.
    const juce::String noRender = R"("generateSignal": {"type": "sine", "seconds": 0.5}, "render": {"slot": "none"}, )";
    const std::pair<juce::String, juce::String> cases[] = {
        { R"("pluginChainA": [{"path": "$FIXTURE"}, {"path": "$EGAMP", "bypass": true}], "pluginB": {"path": "$FIXTURE"})",
          "A: Insert 1: Orbantis Fixture Effect (VST3) -> Insert 2: Simple Amplifier (LV2) [bypassed]" },
        { R"("pluginA": {"path": "$EGAMP"}, "pluginC": {"path": "$FIXTURE"})",
          "A: Simple Amplifier (LV2) | C: Orbantis Fixture Effect (VST3)" },
        { R"("views": ["spectrum"])", "none" },
    };

    for (const auto& [members, expected] : cases)
    {
        auto& job = runJob ("{" + noRender + members + R"(, "export": {"width": 640, "height": 420}})");
        ASSERT_EQ (status(), "ok") << error();
        EXPECT_EQ (job.pluginChainSummary(), expected);
    }
}

TEST_F (JobTest, SummaryListsTheRunAndEachLoadedSource)
{
    // DRY A a file, DRY C a cst_event signal with its stage markers, WET A a sine; DRY B and
    // the other WET slots empty.
    const auto take = temp.getChildFile ("take.wav");
    juce::String failure;
    ASSERT_TRUE (audio_doctor::writeAudioFile (take, makeNoise (2, 24000, 0.5f, 5), 48000.0, failure)) << failure;

    // The sources are put into the runner by hand and writeJobSummary is called on its own, so the
    // golden text depends on these fields and not on a whole run.
    auto jobRunner = makeRunnerFor (R"({"export": {"preset": "Light", "width": 1200, "height": 800}})");
    jobRunner->sessionId = "golden";
    jobRunner->dryA = std::make_unique<Asset>();
    ASSERT_TRUE (audio_doctor::readAudioFile (take, *jobRunner->dryA, failure)) << failure;
    jobRunner->dryC = std::make_unique<Asset> (
        JobRunner::generateSignal (juce::JSON::parse (R"({"type": "cst_event", "seconds": 2})")));
    jobRunner->wetA = std::make_unique<Asset> (
        JobRunner::generateSignal (juce::JSON::parse (R"({"type": "sine", "seconds": 0.5})")));

    const juce::Array<juce::var> figures { "/run/figures/a.png", "/run/figures/b.png", "/run/figures/t1.png" };
    const juce::Array<juce::var> thesis { thesisEntry ("/run/figures/t1.png", "cst_spectrogram", "", {}) };
    const juce::Array<juce::var> data { "/run/data/x.csv", "/run/data/y.csv" };
    // This file is not created; the summary needs its path, not its content.
    const auto appendix = juce::File ("/run/appendix_table.csv");
    const auto summary = temp.getChildFile ("job_summary.md");
    ASSERT_TRUE (jobRunner->writeJobSummary (summary, figures, thesis, data, appendix));

    const auto text = bytesOf (summary);
    // Removing the CR LF pairs leaves just stray characters: "a\r\nb\n" becomes "ab\n", whose lone
    // LF fails the check.
    EXPECT_FALSE (text.replace ("\r\n", "").containsAnyOf ("\r\n")) << "every line ends in CR LF";
    const auto golden = juce::File (ORBANTIS_TEST_DATA_FOLDER).getChildFile ("job_summary.md").loadFileAsString();
    // The golden file has LF line ends and $TEMP for the folder, which differs between runs.
    EXPECT_EQ (text.replace ("\r\n", "\n").replace (temp.getFolder().getFullPathName(), "$TEMP"), golden);

    // A file that can no longer be read has no identity.
    ASSERT_TRUE (take.deleteFile());
    ASSERT_TRUE (jobRunner->writeJobSummary (summary, figures, {}, data, appendix));
    const auto withoutFile = bytesOf (summary);
    EXPECT_TRUE (withoutFile.contains ("- sourceHash: ``\r\n"));
    EXPECT_FALSE (withoutFile.contains ("appendixTable"));
    EXPECT_FALSE (withoutFile.contains ("## Thesis Figures"));
    EXPECT_TRUE (withoutFile.contains ("- thesisFigures: `0`\r\n"));
}

TEST_F (JobTest, ATextOutputThatCannotBeWrittenFailsTheJobAndKeepsWhatWasWritten)
{
    const juce::StringArray order { "appendix_table.csv", "manifest.json", "job_summary.md" };

    // A folder standing where the output belongs makes that one write fail. The order of the names
    // is the order in which the job writes them.
    for (int blocked = 0; blocked < order.size(); ++blocked)
    {
        SCOPED_TRACE (order[blocked]);
        const auto runFolder = temp.getChildFile ("out").getChildFile ("text" + juce::String (blocked));
        const auto folder = runFolder.getChildFile (order[blocked]);
        ASSERT_TRUE (folder.createDirectory().wasOk());

        // The session ids text0, text1 and text2 name the run folders, so each job lands in the
        // folder prepared above.
        runJob (R"({"sessionId": "text)" + juce::String (blocked) + R"(", "generateSignal": {"type": "sine", "seconds": 0.5},
                    "export": {"outDir": "$TEMP/out", "width": 640, "height": 420}})");

        EXPECT_EQ (status(), "error");
        EXPECT_EQ (error(), "Could not write " + order[blocked] + ": " + folder.getFullPathName());
        EXPECT_EQ (keysOf (response).joinIntoString (","), "schemaVersion,status,jobPath,sessionId,outDir,error");
        EXPECT_TRUE (folder.isDirectory());
        EXPECT_EQ (folder.getNumberOfChildFiles (juce::File::findFilesAndDirectories), 0);

        // The files before the blocked one are written, those after it are not.
        for (int i = 0; i < order.size(); ++i)
        {
            if (i != blocked)
            {
                // With manifest.json blocked (1), appendix_table.csv (0) must exist and
                // job_summary.md (2) must not. The blocked name is skipped because it is a folder.
                EXPECT_EQ (runFolder.getChildFile (order[i]).existsAsFile(), i < blocked) << order[i];
            }
        }

        // Nothing half-written is left under a hidden name either.
        EXPECT_TRUE (runFolder.findChildFiles (juce::File::findFiles, false, ".*").isEmpty());
    }
}
} // namespace
} // namespace orbantis::test
