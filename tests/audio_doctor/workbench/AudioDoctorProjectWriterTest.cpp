// Saving project packages: names, the document's form, a round trip through the reader, the
// save flow with its review box and chooser, what a save may and may not replace, a failed
// write, and the folder icon through a stand-in gio.
#include "ProjectTestSupport.h"

#include "audio_doctor/engine/SourceIdentity.h"
#include "platform/IsolatedChildProcess.h"
#include "support/ChooserDialog.h"
#include "support/ScopedEnvironment.h"
#include "support/ScopedFileSizeLimit.h"
#include "support/JsonKeys.h"
#include "support/WavFileContents.h"

namespace orbantis::test
{
namespace
{
// juce::Time counts months from zero, so the 2 is March, and the final false reads the fields as
// UTC: the moment is 2025-03-07 14:05:09.250 UTC. A fixed moment lets the tests compare time
// stamps and suggested names exactly.
const juce::Time kSaveTime (2025, 2, 7, 14, 5, 9, 250, false);

// A program that writes the arguments it was given, one a line, into a file.
struct RecordingProgram
{
    // The members are built before the body runs, so the script can already name the arguments
    // file. The script lives in a bin folder of its own, which lets a test put that folder on PATH
    // and have the program found by its name.
    explicit RecordingProgram (const juce::String& name, const juce::String& extraLine = {})
        : program (folder.getChildFile ("bin").getChildFile (name))
    {
        program.getParentDirectory().createDirectory();
        // The shell's printf repeats its format for each argument, and the quoted "$@" keeps an
        // argument with spaces on one line. The redirect truncates the file, so a second run
        // replaces what the first recorded. The extra line comes last, so the arguments are down
        // before it can block. The explicit "\n" matters because JUCE would otherwise write CR LF,
        // and the kernel would look for an interpreter whose name ends in a carriage return.
        program.replaceWithText ("#!/bin/sh\nprintf '%s\\n' \"$@\" > '" + arguments.getFullPathName() + "'\n" + extraLine,
                                 false, false, "\n");
        program.setExecutePermission (true);
    }

    // Reads the record back as one string per argument. Trimming the end drops the last line
    // break, and if the program has not run the missing file reads as empty text and gives an
    // empty list.
    juce::StringArray receivedArguments() const
    {
        juce::StringArray lines;
        lines.addLines (arguments.loadFileAsString().trimEnd());
        return lines;
    }

    // Must stay the first member: the initialisers of both files below call it, and members are
    // built in the order of their declaration.
    TemporaryFolder folder;
    juce::File program, arguments = folder.getChildFile ("arguments.txt");
};

// The first button with the text in the component's tree.
juce::TextButton* findButton (juce::Component& root, const juce::String& text)
{
    // The root is tested before its children and the children in their own order, each with its
    // whole subtree, so a button higher up on the same branch wins. The text must match exactly,
    // case included; without a match the result is nullptr, which callers have to check.
    if (auto* button = dynamic_cast<juce::TextButton*> (&root); button != nullptr && button->getButtonText() == text)
        return button;

    for (auto* child : root.getChildren())
        if (auto* found = findButton (*child, text))
            return found;

    return nullptr;
}

class ProjectWriterTest : public ::testing::Test
{
protected:
    ProjectWriterTest()
    {
        content.exportClock = [] { return kSaveTime; };
        content.fileManagerLauncher = launcher.program.getFullPathName();
    }

    // Everything in the folder, hidden entries included, as "name" lines.
    static juce::StringArray entriesOf (const juce::File& folder)
    {
        // Looks at one level and returns bare names, sorted with case counting so that the
        // expected lists have one fixed order. Since hidden entries are included, a test that
        // compares the whole list also catches a working folder left behind by a save.
        juce::StringArray names;

        for (const auto& entry : folder.findChildFiles (juce::File::findFilesAndDirectories, false, "*"))
            names.add (entry.getFileName());

        names.sort (false);
        return names;
    }

    // Writes the package directly, without the review box, the chooser or the status line. It
    // returns the error text in place of a bool, so a failed comparison with "saved" prints the
    // reason.
    juce::String save (const juce::File& target)
    {
        juce::String error;
        return content.writeProjectPackage (target, error) ? juce::String ("saved") : error;
    }

    WorkbenchFixture fixture;
    // Refers into the fixture, which therefore has to be declared, and so built, before it.
    Content& content = *fixture.content;
    TemporaryFolder temp;
    RecordingProgram launcher { "show-folder" };
};

TEST_F (ProjectWriterTest, APackageNameEndsInClz)
{
    // An existing extension is replaced, not added to: "take.final" becomes "take.clz" and not
    // "take.final.clz". The match ignores case, so "x.CLZ" counts as having the extension and
    // keeps its own spelling.
    const struct
    {
        const char* chosen;
        const char* package;
    } cases[] = { { "take", "take.clz" }, { "take.final", "take.clz" }, { "x.CLZ", "x.CLZ" }, { "y.clz", "y.clz" } };

    for (const auto& c : cases)
        EXPECT_EQ (Content::withProjectPackageExtension (temp.getChildFile (c.chosen)), temp.getChildFile (c.package)) << c.chosen;
}

TEST_F (ProjectWriterTest, ASavedProjectOpensAgainAsItWasSaved)
{
    if (! hasDisplay())
        GTEST_SKIP() << "needs the test display";

    // The dot in this name is deliberate input: the audio file is expected as DRYA_Kick.wav, while
    // the asset has to come back with its full name, "Kick.mono". The name is therefore stored in
    // the document and can't be recovered from the file name.
    content.sourceAssets[Content::dryA] = makeAsset ("Kick.mono", 0.6);
    content.sourceAssets[Content::dryB] = makeGeneratedSine (0.6);
    content.sourceAssets[Content::wetA] = makeAsset ("Kick verb", 0.6, 48000.0, 11);
    ASSERT_TRUE (loadInto (content, Content::pluginA, 0, lspBundle(), lspCompressorDescription().createIdentifierString()));
    content.outputGainDb[0] = -3.5;

    // One of the compressor's continuous parameters, moved away from its default.
    auto& instance = *content.primaryHosts[0].editableInstance;
    // Takes the first parameter that is not a switch and has more than 1000 steps, so 0.3125 is
    // not pulled to a distant coarse step. If there is none, the index stays -1 and the assertion
    // stops the test before it is used. The same index is read again in the reopened plugin at the
    // end.
    int moved = -1;

    for (int index = 0; index < instance.getParameters().size() && moved < 0; ++index)
        if (auto* parameter = instance.getParameters()[index]; parameter->getNumSteps() > 1000 && ! parameter->isBoolean())
            moved = index;

    ASSERT_GE (moved, 0);
    instance.getParameters()[moved]->setValueNotifyingHost (0.3125f);

    content.mixedRouting = true;
    // Rows are plugins and columns are dry slots. The third row, true, false, true, must therefore
    // be written as plugin C with the inputs dryA and dryC.
    content.renderRoutes = { { { true, true, false }, { false, true, false }, { true, false, true } } };
    content.displaySlots = { Content::dryB, Content::wetA, Content::dryA };
    content.previewSolo = { false, true, false, true, false, true };   // WET C is empty: not saved
    // The combos are set without notification, so their change handlers do not run and the
    // matching fields, such as the terrain camera, are set by hand. The ids show up below as
    // names: view 5 as ReverbSpace2_5D, theme 2 as Light and band 3 as Mid.
    content.viewCombo.setSelectedId (5, juce::dontSendNotification);
    content.terrainProjectionEnabled = true;
    content.terrainCamera = audio_doctor::sideHighCamera;
    content.cameraCombo.setSelectedId (5, juce::dontSendNotification);
    content.themeCombo.setSelectedId (2, juce::dontSendNotification);
    content.bandCombo.setSelectedId (3, juce::dontSendNotification);
    // In these combos 2 stands for Off, and a slot has the id 101 plus its index: 102 is DRY B
    // (index 1), 104 is WET A (index 3), and the bounce's 101 is DRY A (index 0).
    content.stemCombos[0].setSelectedId (102, juce::dontSendNotification);
    content.stemCombos[1].setSelectedId (2, juce::dontSendNotification);
    content.stemCombos[2].setSelectedId (104, juce::dontSendNotification);
    content.bounceCombo.setSelectedId (101, juce::dontSendNotification);
    content.layerFitFigureCombo.setSelectedId (5, juce::dontSendNotification);
    content.terrainTimeReversed = true;
    content.spatialTimePositionSeconds = 0.2f;
    content.crystalYawRadians = 0.3f;
    content.crystalPitchRadians = -0.2f;

    const auto package = temp.getChildFile ("Round trip.clz");
    // The target is given without its extension, so this also checks that the writer adds it. The
    // next line then expects the package alone in the folder, with no working copy beside it.
    ASSERT_EQ (save (temp.getChildFile ("Round trip")), "saved");
    EXPECT_EQ (entriesOf (temp.getFolder()), juce::StringArray ("Round trip.clz"));

    // The document: one line without byte-order mark or line end, its keys in order.
    juce::MemoryBlock bytes;
    ASSERT_TRUE (package.getChildFile ("project.json").loadFileAsData (bytes));
    const auto text = bytes.toString();
    EXPECT_TRUE (text.startsWith ("{\"schemaVersion\": 1, \"projectType\": \"ORBANTIS.AudioDoctor.Project\", "));
    EXPECT_TRUE (text.endsWithChar ('}'));
    EXPECT_FALSE (text.containsAnyOf ("\r\n"));

    const auto root = juce::JSON::parse (text);
    // The comparison covers order as well as names, so a key added, dropped or moved fails here.
    // With a single insert loaded there is no pluginChains key; the chain test below expects one.
    EXPECT_EQ (keysOf (root), juce::StringArray ({ "schemaVersion", "projectType", "savedAt", "projectFolder", "view", "theme",
                                                   "bandMode", "terrainCamera", "terrainTimeReversed", "terrainProjectionEnabled",
                                                   "spatialTimePositionSeconds", "dodecahedronCrystalYawRadians",
                                                   "dodecahedronCrystalPitchRadians", "audioFiles", "displaySlots", "previewSolo",
                                                   "pluginA", "pluginB", "pluginC", "renderRouting", "layerFitFusion" }));
    EXPECT_EQ (root["projectFolder"].toString(), package.getFullPathName());
    EXPECT_EQ (root["view"].toString(), "ReverbSpace2_5D");
    EXPECT_EQ (root["terrainCamera"].toString(), "side_high");
    EXPECT_EQ (root["theme"].toString(), "Light");
    EXPECT_EQ (root["bandMode"].toString(), "Mid");
    // The key is present, as the list above shows, so void here means that an empty plugin slot is
    // written as null and not left out.
    EXPECT_TRUE (root["pluginB"].isVoid());
    EXPECT_EQ (juce::JSON::toString (root["previewSolo"], true), R"({"enabledSlots": ["dryB", "wetA"], "fallbackToDisplaySlotsWhenEmpty": true})");
    EXPECT_EQ (juce::JSON::toString (root["renderRouting"]["routes"][2], true), R"({"pluginSlot": "C", "wetSlot": "wetC", "inputs": ["dryA", "dryC"]})");
    EXPECT_EQ (juce::JSON::toString (root["layerFitFusion"], true),
               R"({"stem1": "DRY B", "stem2": "Off", "stem3": "WET A", "bounce": "DRY A", "figure": "Dodecahedron Crystal"})");

    const juce::StringArray entryKeys { "slot", "label", "name", "projectAudioPath", "relativePath", "sourcePathAtSaveTime",
                                        "sourceType", "sourceHash", "savedAudioHash", "sampleRate", "channels", "samples",
                                        "durationSeconds", "peakDb", "rmsDb", "crestDb" };
    const auto* entries = root["audioFiles"].getArray();
    ASSERT_NE (entries, nullptr);
    ASSERT_EQ (entries->size(), 3);
    EXPECT_EQ (keysOf (entries->getReference (0)), entryKeys);
    auto generatedKeys = entryKeys;
    generatedKeys.add ("generatedSignalSpec");
    // A generated source has the same keys as a file, in the same order, with the signal's
    // specification added at the end.
    EXPECT_EQ (keysOf (entries->getReference (1)), generatedKeys);

    // The order is that of the entries: dry A, dry B, wet A. A file name is the slot's tag and the
    // cleaned asset name, so "Kick verb" in wet A gives WETA_Kick_verb.wav.
    const juce::StringArray fileNames { "DRYA_Kick.wav", "DRYB_" + Content::sanitizeFileToken (content.sourceAssets[Content::dryB]->name) + ".wav",
                                        "WETA_Kick_verb.wav" };

    for (int i = 0; i < entries->size(); ++i)
    {
        const auto& entry = entries->getReference (i);
        const auto wav = package.getChildFile ("audio files").getChildFile (fileNames[i]);
        SCOPED_TRACE (fileNames[i]);
        EXPECT_EQ (entry["relativePath"].toString(), "audio files/" + fileNames[i]);
        // Both paths are stored. The absolute one has to point into the finished package, not to a
        // place used while writing.
        EXPECT_EQ (entry["projectAudioPath"].toString(), wav.getFullPathName());

        juce::MemoryBlock wavBytes;
        ASSERT_TRUE (wav.loadFileAsData (wavBytes));
        // The hash covers the complete WAV file, header included, and not just the samples, so a
        // change in how the header is written changes it too.
        EXPECT_EQ (entry["savedAudioHash"].toString(), audio_doctor::hashBytesFnv1a64 (wavBytes));

        juce::WavAudioFormat format;
        // The stream reads from wavBytes without copying, so the block has to outlive the reader;
        // declared earlier in the same scope, it does. The reader owns the stream, and the final
        // true has the stream deleted if no reader can be made.
        const std::unique_ptr<juce::AudioFormatReader> reader (format.createReaderFor (new juce::MemoryInputStream (wavBytes, false), true));
        ASSERT_NE (reader, nullptr);
        EXPECT_EQ (reader->bitsPerSample, 24u);
    }

    EXPECT_EQ (entries->getReference (1)["sourceType"].toString(), "generated");
    EXPECT_EQ (entries->getReference (0)["sourceType"].toString(), "file_or_rendered");

    // Opened in another workbench, everything the file holds comes back.
    WorkbenchFixture other;
    auto& reopened = *other.content;
    juce::String error;
    ASSERT_TRUE (reopened.loadProjectPackage (package, error)) << error;
    EXPECT_EQ (other.status(), "Opened Audio Doctor project: Round trip.clz");

    for (const auto slot : { Content::dryA, Content::dryB, Content::wetA })
    {
        const auto& saved = *content.sourceAssets[(size_t) slot];
        const auto* opened = reopened.sourceAssets[(size_t) slot].get();
        ASSERT_NE (opened, nullptr) << Content::sourceSlotLabel (slot);
        EXPECT_EQ (opened->name, saved.name);
        EXPECT_EQ (opened->sampleRate, saved.sampleRate);
        ASSERT_EQ (opened->buffer.getNumSamples(), saved.buffer.getNumSamples());

        // Compares every 997th sample of both channels. The tolerance is 1/8388608, one step of
        // 24-bit audio, because these samples were rounded when they were written.
        for (int channel = 0; channel < 2; ++channel)
            for (int index = 0; index < saved.buffer.getNumSamples(); index += 997)
                EXPECT_NEAR (opened->buffer.getSample (channel, index), saved.buffer.getSample (channel, index), 1.0f / 8388608.0f);
    }

    EXPECT_EQ (reopened.sourceAssets[Content::wetC], nullptr);
    EXPECT_EQ (reopened.displaySlots, content.displaySlots);
    // Index 5, WET C, was on when the project was saved but comes back off, because the slot held
    // no audio and was left out of enabledSlots. The other places are as they were set.
    EXPECT_EQ (reopened.previewSolo, (std::array<bool, 6> { false, true, false, true, false, false }));
    EXPECT_EQ (reopened.mixedRouting, content.mixedRouting);
    EXPECT_EQ (reopened.renderRoutes, content.renderRoutes);

    // Each pair points to the same combo in the saved and the reopened workbench. The selected ids
    // are compared, and the saved text is printed if they differ.
    for (const auto& [saved, opened] : { std::pair { &content.viewCombo, &reopened.viewCombo },
                                         { &content.themeCombo, &reopened.themeCombo },
                                         { &content.bandCombo, &reopened.bandCombo },
                                         { &content.stemCombos[0], &reopened.stemCombos[0] },
                                         { &content.stemCombos[1], &reopened.stemCombos[1] },
                                         { &content.stemCombos[2], &reopened.stemCombos[2] },
                                         { &content.bounceCombo, &reopened.bounceCombo },
                                         { &content.layerFitFigureCombo, &reopened.layerFitFigureCombo },
                                         { &content.cameraCombo, &reopened.cameraCombo } })
        EXPECT_EQ (opened->getSelectedId(), saved->getSelectedId()) << saved->getText();

    EXPECT_EQ (reopened.terrainCamera, audio_doctor::sideHighCamera);
    EXPECT_TRUE (reopened.terrainProjectionEnabled);
    EXPECT_TRUE (reopened.terrainTimeReversed);
    // Compared without a tolerance: the number written to the JSON text has to carry enough digits
    // to give back the same float.
    EXPECT_EQ (reopened.spatialTimePositionSeconds, 0.2f);
    EXPECT_EQ (reopened.crystalYawRadians, 0.3f);
    EXPECT_EQ (reopened.crystalPitchRadians, -0.2f);

    const auto& host = reopened.primaryHosts[0];
    ASSERT_TRUE (host.pluginLoaded);
    EXPECT_EQ (host.loadedDescription.createIdentifierString(), lspCompressorDescription().createIdentifierString());
    EXPECT_EQ (reopened.outputGainDb[0], -3.5);
    ASSERT_NE (host.editableInstance, nullptr);
    EXPECT_NEAR (host.editableInstance->getParameters()[moved]->getValue(), 0.3125f, 1.0e-4f);
}

TEST_F (ProjectWriterTest, AChainOfInsertsReopensWithItsStatesAndBypassAndRendersTheSameWet)
{
    if (! hasDisplay())
        GTEST_SKIP() << "needs the test display";

    using audio_doctor::kTracedEffectGainIndex;
    using audio_doctor::kTracedEffectLatencyIndex;
    // Noise on the 24-bit grid the package stores, so that the dry read back is the dry rendered.
    content.sourceAssets[Content::dryA] = makeAsset ("Chain dry", 0.4);
    auto& dry = content.sourceAssets[Content::dryA]->buffer;

    // Multiplying by 2^23, rounding and dividing puts each sample on a 24-bit step: 0.1 becomes
    // 838860.8, is rounded to 838861 and is stored as 838861/8388608. Without this, saving would
    // round the dry, and the exact comparison of the two wets at the end could fail.
    for (int channel = 0; channel < dry.getNumChannels(); ++channel)
        for (int index = 0; index < dry.getNumSamples(); ++index)
            dry.setSample (channel, index, std::round (dry.getSample (channel, index) * 8388608.0f) / 8388608.0f);

    // Inserts A, B and C take part; D is bypassed, and would halve the level if it did.
    for (int insert = 0; insert < 4; ++insert)
        ASSERT_TRUE (loadInto (content, Content::pluginA, insert, fixtureVst3Bundle()));

    // Insert 0 lives in primaryHosts, and inserts 1 to 3 in extraInsertHosts at indices 0 to 2.
    // The gains that take part multiply to 2 x 0.75 x 1.5 = 2.25; with D's 0.5 the result would be
    // 1.125, so a lost bypass shows in the level.
    setFixtureParameter (content.primaryHosts[0], kTracedEffectGainIndex, 2.0f);
    setFixtureParameter (*content.extraInsertHosts[0][0], kTracedEffectLatencyIndex, 64.0f);
    setFixtureParameter (*content.extraInsertHosts[0][0], kTracedEffectGainIndex, 0.75f);
    setFixtureParameter (*content.extraInsertHosts[0][1], kTracedEffectGainIndex, 1.5f);
    setFixtureParameter (*content.extraInsertHosts[0][2], kTracedEffectGainIndex, 0.5f);
    content.insertBypassed[0][3] = true;

    content.renderWetWithPluginChain (Content::pluginA);
    ASSERT_TRUE (waitForRender (content));
    ASSERT_EQ (content.wetChainInsertCount[0], 3) << fixture.status();
    // A copy of the samples, so the reference does not depend on what happens to the slot
    // afterwards.
    const auto savedWet = content.sourceAssets[Content::wetA]->buffer;

    const auto package = temp.getChildFile ("Chain.clz");
    ASSERT_EQ (save (package), "saved");

    // Insert A stays where it always was; the chain rides in its own key.
    const auto root = juce::JSON::parse (package.getChildFile ("project.json"));
    // Takes the text after "renderRouting," in the joined key list. An exact match shows that
    // pluginChains is the last key and that nothing stands between it and layerFitFusion.
    EXPECT_EQ (keysOf (root).joinIntoString (",").fromLastOccurrenceOf ("renderRouting,", false, false),
               "layerFitFusion,pluginChains");
    const auto& chain = root["pluginChains"][0];
    EXPECT_EQ (chain["pluginSlot"].toString(), "A");
    // The two threes here count different things. This one is the inserts that took part in the
    // wet: A, B and C. The size of the list below is the inserts stored in the chain: B, C and the
    // bypassed D, because A is kept under pluginA.
    EXPECT_EQ ((int) chain["wetChainInsertCount"], 3);
    ASSERT_EQ (chain["inserts"].size(), 3);
    EXPECT_EQ (chain["inserts"][2]["insert"].toString(), "D");
    EXPECT_TRUE ((bool) chain["inserts"][2]["bypassed"]);
    EXPECT_EQ (root["pluginA"]["slot"].toString(), "A");

    WorkbenchFixture other;
    auto& reopened = *other.content;
    juce::String error;
    // False with an empty error is not a failure: the load is waiting for an answer about the
    // plugins. It goes on after "Load Plugins" is chosen, and the status and the hosts are valid
    // to check once the plugin load checks have finished.
    EXPECT_FALSE (reopened.loadProjectPackage (package, error));
    EXPECT_EQ (error, "");
    ASSERT_TRUE (answerAlert ("Untrusted Project Plugins", "Load Plugins"));
    ASSERT_TRUE (waitForPluginLoadChecks (reopened));
    EXPECT_EQ (other.status(), "Opened Audio Doctor project: Chain.clz");

    const float gains[] = { 2.0f, 0.75f, 1.5f, 0.5f };

    for (int insert = 0; insert < 4; ++insert)
    {
        SCOPED_TRACE (insert);
        const auto* host = reopened.hostForInsert (Content::pluginA, insert);
        ASSERT_TRUE (host != nullptr && host->pluginLoaded && host->editableInstance != nullptr);
        EXPECT_EQ (reopened.insertBypassed[0][(size_t) insert], insert == 3);
        const auto& spec = audio_doctor::tracedEffectParameters[kTracedEffectGainIndex];

        for (auto* parameter : host->editableInstance->getParameters())
        {
            // The parameter is found by its name, built from pointer and length because the name
            // need not end in a zero byte. The host reports a value from 0 to 1, so the gain is
            // first mapped with (gain - minimum) / (maximum - minimum).
            if (parameter->getName (256) == juce::String (spec.name.data(), spec.name.size()))
            {
                EXPECT_NEAR (parameter->getValue(), (gains[insert] - spec.minimum) / (spec.maximum - spec.minimum), 1.0e-6f);
            }
        }
    }

    // Four inserts were saved, at indices 0 to 3, so a fifth must not appear.
    EXPECT_FALSE (reopened.isInsertLoaded (Content::pluginA, 4));
    // Checked before the new render, so the wet's origin has to come from the package. The 3 in
    // MIX3 matches the saved count of inserts that took part, not the four that are loaded.
    EXPECT_TRUE (reopened.wetFromChain[0]);
    EXPECT_EQ (reopened.primaryPluginDisplayName (Content::pluginA), "MIX3");

    // Rendered again, the reopened chain gives the saved WET sample for sample.
    reopened.renderWetWithPluginChain (Content::pluginA);
    ASSERT_TRUE (waitForRender (reopened));
    const auto& wet = reopened.sourceAssets[Content::wetA]->buffer;
    ASSERT_EQ (wet.getNumSamples(), savedWet.getNumSamples());
    ASSERT_EQ (wet.getNumChannels(), savedWet.getNumChannels());

    // Exact equality is possible because the dry was placed on the 24-bit grid first. The
    // assertion ends the test at the first difference, so one mismatch does not print a line for
    // each sample after it.
    for (int channel = 0; channel < wet.getNumChannels(); ++channel)
        for (int index = 0; index < wet.getNumSamples(); ++index)
            ASSERT_EQ (wet.getSample (channel, index), savedWet.getSample (channel, index)) << channel << " " << index;
}

TEST_F (ProjectWriterTest, AWetBeyondFullScaleIsKeptWholeAndSavedAgainByteForByte)
{
    if (! hasDisplay())
        GTEST_SKIP() << "needs the test display";

    // A wet peaking at +6.2 dBFS beside a dry within full scale.
    content.sourceAssets[Content::dryA] = makeAsset ("Kick", 0.3);
    auto loud = makeAsset ("Kick loud", 0.3, 48000.0, 11);
    // Dividing the wanted peak by the present one gives the gain needed. +6.2 dB is about 2.04 as
    // a factor, so a buffer peaking at 0.5 would be multiplied by about 4.08.
    loud->buffer.applyGain (juce::Decibels::decibelsToGain (6.2f) / loud->buffer.getMagnitude (0, loud->buffer.getNumSamples()));
    // The gain was applied to the buffer directly, so the summary has to be computed again; its
    // peak and crest are compared with the reopened ones below.
    audio_doctor::refreshAnalysis (*loud);
    content.sourceAssets[Content::wetA] = std::move (loud);
    // Taken from the slot, because the local pointer is empty after the move.
    const auto& saved = *content.sourceAssets[Content::wetA];

    const auto first = temp.getChildFile ("Loud.clz");
    ASSERT_EQ (save (first), "saved");
    const auto audioOf = [] (const juce::File& package, const char* name)
    { return package.getChildFile ("audio files").getChildFile (name); };

    // The sample format is chosen for each file and not for the whole package: the dry within full
    // scale stays at 24 bits, while the wet above it gets 32, since 24-bit integer samples would
    // clip there.
    EXPECT_EQ (WavFileContents::read (audioOf (first, "DRYA_Kick.wav")).bitsPerSample, 24);
    EXPECT_EQ (WavFileContents::read (audioOf (first, "WETA_Kick_loud.wav")).bitsPerSample, 32);

    // Reopened, the wet is the same sample for sample, and so are its readouts.
    WorkbenchFixture other;
    auto& reopened = *other.content;
    juce::String error;
    ASSERT_TRUE (reopened.loadProjectPackage (first, error)) << error;
    const auto* opened = reopened.sourceAssets[Content::wetA].get();
    ASSERT_NE (opened, nullptr);
    ASSERT_EQ (opened->buffer.getNumChannels(), saved.buffer.getNumChannels());
    ASSERT_EQ (opened->buffer.getNumSamples(), saved.buffer.getNumSamples());

    for (int channel = 0; channel < saved.buffer.getNumChannels(); ++channel)
        for (int i = 0; i < saved.buffer.getNumSamples(); ++i)
            ASSERT_EQ (opened->buffer.getSample (channel, i), saved.buffer.getSample (channel, i)) << channel << " " << i;

    EXPECT_FLOAT_EQ (opened->analysisSummary.peakDb, saved.analysisSummary.peakDb);
    EXPECT_FLOAT_EQ (opened->analysisSummary.crestDb, saved.analysisSummary.crestDb);

    // Saved again from what was opened, every audio file holds the same bytes.
    juce::String secondError;
    const auto second = temp.getChildFile ("Again.clz");
    // The second save starts from the reopened workbench. The dry was rounded to 24 bits by the
    // first save, and reading and writing it once more must not shift it by another step.
    ASSERT_TRUE (reopened.writeProjectPackage (second, secondError)) << secondError;

    for (const auto* name : { "DRYA_Kick.wav", "WETA_Kick_loud.wav" })
    {
        juce::MemoryBlock before, after;
        ASSERT_TRUE (audioOf (first, name).loadFileAsData (before));
        ASSERT_TRUE (audioOf (second, name).loadFileAsData (after));
        EXPECT_TRUE (before == after) << name;
    }
}

TEST_F (ProjectWriterTest, SavedAtIsTheLocalTimeWithItsOffset)
{
    content.sourceAssets[Content::dryA] = makeAsset ("Kick", 0.1);

    // A POSIX TZ string gives the offset with its sign turned round: "IST-05:30" is east of UTC,
    // so 14:05:09 becomes 19:35:09+05:30, and "EST5" is west, giving 09:05:09-05:00. With no
    // offset the suffix is Z, not +00:00.
    const struct
    {
        const char* zone;
        const char* savedAt;
    } cases[] = { { "UTC0", "2025-03-07T14:05:09.250Z" }, { "IST-05:30", "2025-03-07T19:35:09.250+05:30" },
                  { "EST5", "2025-03-07T09:05:09.250-05:00" } };

    content.exportClock = [] { return juce::Time (2025, 2, 7, 14, 5, 9, 250, false); };

    for (const auto& c : cases)
    {
        // Has to be set before the save, which works out the local time, and lasts for one pass of
        // the loop.
        ScopedEnvironment zone ("TZ", juce::String (c.zone));
        const auto package = temp.getChildFile (juce::String (c.zone) + ".clz");
        ASSERT_EQ (save (package), "saved");
        EXPECT_EQ (juce::JSON::parse (package.getChildFile ("project.json"))["savedAt"].toString(), c.savedAt) << c.zone;
    }
}

TEST_F (ProjectWriterTest, ASaveReplacesOnlyAPackageOrAnEmptyFolderAndThenCompletely)
{
    content.sourceAssets[Content::dryA] = makeAsset ("Kick", 0.1);

    // A plain file and a folder that is no package are never touched.
    const auto plain = temp.getChildFile ("x.clz");
    plain.replaceWithText ("my notes");
    const auto folder = temp.getChildFile ("y.clz");
    ASSERT_TRUE (folder.createDirectory());
    ASSERT_TRUE (folder.getChildFile ("notes.txt").replaceWithText ("keep me"));

    juce::Array<juce::File> saved;
    // Collects the packages reported as saved. The comparison at the end expects the two successes
    // in order, which also shows that the refused targets did not call it.
    const auto onSaved = [&saved] (const juce::File& package) { saved.add (package); };

    for (const auto& target : { plain, folder })
    {
        content.completeProjectSave (target, onSaved);
        EXPECT_EQ (fixture.status(), "Refusing to overwrite a non Audio Doctor project path: " + target.getFullPathName());
    }

    EXPECT_EQ (plain.loadFileAsString(), "my notes");
    EXPECT_EQ (entriesOf (folder), juce::StringArray ("notes.txt"));
    EXPECT_EQ (folder.getChildFile ("notes.txt").loadFileAsString(), "keep me");
    // A refused save leaves no trace in the workbench either: no last package is remembered and
    // the file manager is not started.
    EXPECT_EQ (content.lastProjectPackage, juce::File());
    EXPECT_FALSE (launcher.arguments.exists());

    // An older package, and an empty folder, are replaced whole.
    const auto old = temp.getChildFile ("z.clz");
    ASSERT_TRUE (old.createDirectory());
    // A project.json is enough to mark the folder as a package, even with an empty object in it.
    // The stray text file and the old DRYB audio have to be gone afterwards; if the save merged
    // into the folder, they would remain.
    ASSERT_TRUE (old.getChildFile ("project.json").replaceWithText ("{}"));
    ASSERT_TRUE (old.getChildFile ("only in the old one.txt").replaceWithText ("x"));
    writeNoiseWav (old.getChildFile ("audio files/DRYB_Old.wav"));
    temp.getChildFile ("empty.clz").createDirectory();

    for (const auto* name : { "z", "empty.clz" })
    {
        // "z" comes without its extension and must end up replacing z.clz, so the expected path is
        // worked out in the same way as the save's own.
        const auto package = Content::withProjectPackageExtension (temp.getChildFile (name));
        content.completeProjectSave (temp.getChildFile (name), onSaved);
        EXPECT_EQ (fixture.status(), "Saved Audio Doctor project: " + package.getFileName());
        EXPECT_EQ (entriesOf (package), juce::StringArray ({ "audio files", "project.json" }));
        EXPECT_EQ (entriesOf (package.getChildFile ("audio files")), juce::StringArray ("DRYA_Kick.wav"));
        EXPECT_EQ (content.lastProjectPackage, package);
    }

    EXPECT_EQ (entriesOf (temp.getFolder()), juce::StringArray ({ "empty.clz", "x.clz", "y.clz", "z.clz" }));
    EXPECT_EQ (saved, juce::Array<juce::File> ({ temp.getChildFile ("z.clz"), temp.getChildFile ("empty.clz") }));

    // The package is shown in the folder that holds it.
    EXPECT_TRUE (waitUntil ([this] { return launcher.arguments.existsAsFile(); }));
    EXPECT_EQ (launcher.receivedArguments(), juce::StringArray (temp.getFolder().getFullPathName()));
}

TEST_F (ProjectWriterTest, AFailedAudioWriteKeepsTheOldPackageAndLeavesNothingBehind)
{
    content.sourceAssets[Content::dryA] = makeAsset ("Kick", 0.1);
    const auto package = temp.getChildFile ("Keep.clz");
    ASSERT_EQ (save (package), "saved");
    const auto before = package.getChildFile ("project.json").loadFileAsString();

    // A longer take under another name makes the two outcomes easy to tell apart. At 48 kHz, two
    // channels of 24 bits for two seconds need 576,000 bytes, far above the limit of 65,536 set
    // below.
    content.sourceAssets[Content::dryA] = makeAsset ("Long Kick", 2.0);
    juce::String error;
    {
        // The limit ends with this block, so the checks that follow run without it.
        const ScopedFileSizeLimit limit (64 * 1024);
        EXPECT_FALSE (content.writeProjectPackage (package, error));
    }

    // The message gives the path the file would have had in the package, yet that file must not
    // exist there: the following checks find the old audio file, the old document and nothing
    // beside the package.
    EXPECT_EQ (error, "Could not save DRY A audio: Could not write derived WAV: "
                          + package.getChildFile ("audio files/DRYA_Long_Kick.wav").getFullPathName());
    EXPECT_EQ (entriesOf (temp.getFolder()), juce::StringArray ("Keep.clz"));
    EXPECT_EQ (entriesOf (package.getChildFile ("audio files")), juce::StringArray ("DRYA_Kick.wav"));
    EXPECT_EQ (package.getChildFile ("project.json").loadFileAsString(), before);
}

TEST_F (ProjectWriterTest, TheSaveFlowReviewsPluginsOnceThenAsksWhereToSave)
{
    if (! hasDisplay())
        GTEST_SKIP() << "needs the test display";

    // With nothing loaded the flow stops before the review and the chooser, and does not even
    // create the projects folder.
    content.saveProjectPackage();
    EXPECT_EQ (fixture.status(), "Nothing to save yet.");
    EXPECT_FALSE (fixture.recordings.getChildFile ("AudioDoctor_Projects").exists());

    content.sourceAssets[Content::dryA] = makeAsset ("Kick", 0.1);
    ASSERT_TRUE (loadInto (content, Content::pluginA, 0, lspBundle(), lspCompressorDescription().createIdentifierString()));
    // Slots A and C are filled and B is left empty, so the review has to skip a slot in the middle
    // of its list.
    ASSERT_TRUE (loadInto (content, Content::pluginC, 0, lspBundle(), lspCompressorDescription().createIdentifierString()));
    const auto name = content.primaryHosts[0].loadedDescription.name;

    content.saveProjectPackage();
    auto* review = waitForAlert ("Project Plugins");
    ASSERT_NE (review, nullptr);
    EXPECT_EQ (alertMessage (*review), "This project will save these plugin slots:\n\nPlugin A - " + name + " (LV2)\nPlugin C - "
                                           + name + " (LV2)\n\nReview the list before saving. Plugin state is stored with "
                                           "the project; DRY/WET audio files are packaged separately.");
    ASSERT_TRUE (answerAlert ("Project Plugins", "Cancel"));
    EXPECT_EQ (fixture.status(), "Save cancelled.");
    // Cancelling the review ends the flow there; no chooser may have been made.
    EXPECT_EQ (content.projectChooser, nullptr);

    // Continue Save asks where, suggesting a new time-stamped package in AudioDoctor_Projects.
    content.saveProjectPackage();
    ASSERT_TRUE (answerAlert ("Project Plugins", "Continue Save"));
    auto* dialog = waitForChooserDialog();
    ASSERT_NE (dialog, nullptr);
    EXPECT_EQ (dialog->getName(), "Save Project");
    auto* browser = findInTree<juce::FileBrowserComponent> (*dialog);
    ASSERT_NE (browser, nullptr);
    const auto projects = fixture.recordings.getChildFile ("AudioDoctor_Projects");
    // The suggestion is made of the dry's name, the current view and the save time. The time is
    // formatted as local time, as the expected text is here, so the test holds in other time
    // zones; in UTC it reads 20250307_140509.
    EXPECT_EQ (browser->getSelectedFile (0),
               projects.getChildFile ("AUDIODOCTOR_Kick_SpectrumOverlay_" + kSaveTime.formatted ("%Y%m%d_%H%M%S") + ".clz"));

    browser->setFileName ("Session");
    auto* choose = findButton (*dialog, "Choose");
    ASSERT_NE (choose, nullptr);
    // triggerClick posts a message and returns at once, so the save happens while the next line
    // dispatches messages. The name typed above has no extension, and the status has to show it
    // added.
    choose->triggerClick();
    ASSERT_TRUE (dispatchMessagesUntil ([this] { return fixture.status().startsWith ("Saved"); })) << fixture.status();
    EXPECT_EQ (fixture.status(), "Saved Audio Doctor project: Session.clz");
    EXPECT_TRUE (projects.getChildFile ("Session.clz/project.json").existsAsFile());

    // After a save, and after an open, the export menu's item goes straight to the chooser.
    content.projectChooser = nullptr;
    content.handleExportMenuResult (2);
    EXPECT_EQ (findAlert ("Project Plugins"), nullptr);
    EXPECT_NE (waitForChooserDialog(), nullptr);

    content.projectChooser = nullptr;
    juce::String error;
    // Opening a project counts as a review too, so the save that follows goes to the chooser
    // without the plugin box.
    ASSERT_TRUE (content.loadProjectPackage (projects.getChildFile ("Session.clz"), error)) << error;
    content.saveProjectPackage();
    EXPECT_EQ (findAlert ("Project Plugins"), nullptr);
    EXPECT_NE (waitForChooserDialog(), nullptr);
}

TEST_F (ProjectWriterTest, TheFolderIconIsHandedToGioWhenThereIsOne)
{
    content.sourceAssets[Content::dryA] = makeAsset ("Kick", 0.1);
    // The icon is looked up next to the running test program, and its full path is what gio has to
    // be given.
    const auto icon = platform::IsolatedChildProcess::getCurrentExecutable().getParentDirectory().getChildFile ("Resources/audio_doctor_project_pigeon.png");
    ASSERT_TRUE (icon.existsAsFile());

    {
        RecordingProgram gio ("gio");
        ScopedEnvironment path ("PATH", gio.program.getParentDirectory().getFullPathName() + ":"
                                            + juce::SystemStats::getEnvironmentVariable ("PATH", {}));
        const auto package = temp.getChildFile ("With icon.clz");
        ASSERT_EQ (save (package), "saved");
        const juce::StringArray expected { "set", package.getFullPathName(), "metadata::custom-icon",
                                           "file://" + icon.getFullPathName() };
        // Read without waiting, since the save gives gio time to finish before it returns. The
        // space in the package name also checks that the path arrives as one argument.
        EXPECT_EQ (gio.receivedArguments(), expected);
    }

    {
        // A gio that never ends is not waited for beyond its time, and is ended: the save
        // comes back.
        RecordingProgram gio ("gio", "exec /bin/sleep 1000\n");
        ScopedEnvironment path ("PATH", gio.program.getParentDirectory().getFullPathName());
        EXPECT_EQ (save (temp.getChildFile ("Slow icon.clz")), "saved");
    }

    // Without gio the save is the same.
    TemporaryFolder emptyBin;
    // With an empty folder as the whole PATH no gio can be found, not even one installed on the
    // machine.
    ScopedEnvironment path ("PATH", emptyBin.getFolder().getFullPathName());
    EXPECT_EQ (save (temp.getChildFile ("No icon.clz")), "saved");
    EXPECT_TRUE (temp.getChildFile ("No icon.clz/project.json").existsAsFile());
}
} // namespace
} // namespace orbantis::test
