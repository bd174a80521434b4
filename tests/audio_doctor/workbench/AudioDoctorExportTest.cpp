// "Export figure + data" into a temporary export root: the names of its files, the figure
// sizes, the data files, the one-line manifest, the folder shown afterwards, and the status
// of every way an export can end, including the partial ones.
#include "WorkbenchTestSupport.h"
#include "support/PopupMenuLines.h"


#include <unistd.h>

namespace orbantis::test
{
namespace
{
// JUCE counts months from 0, so the 2 is March and the suffix below reads 0307. The 250
// milliseconds do not appear in the suffix. Time and suffix must be changed together.
const juce::Time kExportTime (2025, 2, 7, 14, 5, 9, 250, true);
constexpr const char* kSuffix = "20250307_140509";

// The workbench exporting at a fixed moment; it shows folders through a program that does
// nothing, or through a script that writes the arguments it was given.
struct ExportFixture : WorkbenchFixture
{
    // The base constructor has already built the content when this runs, so the clock and the
    // launcher are replaced before any export. The program "true" ignores its arguments and exits
    // at once.
    ExportFixture()
    {
        content->exportClock = [] { return kExportTime; };
        content->fileManagerLauncher = "true";
    }

    void recordShownFolders()
    {
        // The script writes to a ".part" file and then renames it, so a test waiting for the final
        // name never reads a half-written path.
        const auto part = revealed.getFullPathName() + ".part";
        launcher.replaceWithText ("#!/bin/sh\nprintf '%s\\n' \"$@\" > '" + part + "'\nmv '" + part + "' '"
                                      + revealed.getFullPathName() + "'\n",
                                  false, false, "\n");
        // The launcher is started as a program, so the script needs the execute permission. The
        // "\n" line ends above matter as well: a carriage return after "#!/bin/sh" would become
        // part of the interpreter's name.
        launcher.setExecutePermission (true);
        content->fileManagerLauncher = launcher.getFullPathName();
    }

    juce::File exportFolder() const { return recordings.getFolder().getChildFile ("AudioDoctor_Exports"); }

    juce::String waitForRevealedPath() const
    {
        // The outcome of the wait is not checked here. After a timeout the file is missing, the
        // text comes back empty, and the caller's comparison fails.
        waitUntil ([this] { return revealed.existsAsFile(); });
        return revealed.loadFileAsString().trimEnd();
    }

    TemporaryFolder tools;
    // Declared after the tools folder because both initialisers use it, and members are
    // initialised in the order of their declaration.
    juce::File launcher = tools.getChildFile ("show-folder.sh"), revealed = tools.getChildFile ("revealed.txt");
};

juce::StringArray dataFileNames (const juce::File& folder)
{
    juce::StringArray names;

    for (const auto& file : folder.findChildFiles (juce::File::findFiles, false))
        names.add (file.getFileName());

    // The file system lists files in no fixed order, so the names are sorted, with upper and lower
    // case kept apart.
    names.sort (false);
    return names;
}

bool anyStartsWith (const juce::StringArray& names, const juce::String& prefix)
{
    for (const auto& name : names)
        if (name.startsWith (prefix))
            return true;

    return false;
}
} // namespace

TEST (AudioDoctorExportNames, FileTokens)
{
    // Spaces, control characters and characters with a meaning in paths become underscores, and a
    // run of them becomes one, so "a//b" gives "a_b". Underscores at the end are dropped. Dots
    // stay inside a name, but text that leaves nothing usable, such as ".." or blanks, gives
    // "Untitled".
    const std::pair<juce::String, juce::String> cases[] = {
        { "  a//b  ", "a_b" },
        { "   ", "Untitled" },
        { "take.01", "take.01" },
        { "a:b*c?d\"e<f>g|h\\i", "a_b_c_d_e_f_g_h_i" },
        { "tab\tand\nline  end__", "tab_and_line_end" },
        { "..", "Untitled" },
    };

    for (const auto& [text, token] : cases)
        EXPECT_EQ (Content::sanitizeFileToken (text), token) << text;

    // Cut to 64 code points, CJK included.
    juce::String longName;

    // Alternates a CJK character with an ASCII one. The 64 kept characters take 32 x 3 + 32 = 128
    // bytes in UTF-8, so a limit counted in bytes would cut the name much earlier.
    for (int i = 0; i < 80; ++i)
        longName << juce::String::charToString ((juce::juce_wchar) (i % 2 == 0 ? 0x9891 : 'a'));

    const auto token = Content::sanitizeFileToken (longName);
    EXPECT_EQ (token.length(), 64);
    EXPECT_EQ (token, longName.substring (0, 64));
}

TEST (AudioDoctorExportNames, BaseNameFollowsTheFirstShownSourceAndTheView)
{
    WorkbenchFixture fixture;
    auto& content = *fixture.content;
    // With no source loaded, the source part of the name is "NoDry".
    EXPECT_EQ (content.makeExportBaseName (kSuffix), juce::String ("AUDIODOCTOR_NoDry_SpectrumOverlay_") + kSuffix);

    content.sourceAssets[Content::dryA] = makeAsset ("take", 0.1);
    // The path decides, not the asset's name "take". Only the last extension is removed, so
    // "take.01.wav" keeps its ".01".
    content.sourceAssets[Content::dryA]->sourcePath = "/recordings/take.01.wav";
    EXPECT_EQ (content.makeExportBaseName (kSuffix), juce::String ("AUDIODOCTOR_take.01_SpectrumOverlay_") + kSuffix);

    // An empty first display slot names the export after DRY A.
    content.displaySlots[0] = Content::dryC;
    content.viewCombo.setSelectedId (4, juce::dontSendNotification);
    // The projection adds "2_5D" to the spectrogram view's name. It stays on for the rest of the
    // test, and the layer-fit name at the end does not carry it.
    content.terrainProjectionEnabled = true;
    EXPECT_EQ (content.makeExportBaseName ("s"), "AUDIODOCTOR_take.01_SpectrogramABC2_5D_s");

    // A source without a path goes by its name; a generated one by its whole path.
    content.sourceAssets[Content::dryC] = makeAsset ("unsaved mix", 0.1);
    // With the path cleared, the asset's name is used and made into a file token: "unsaved mix"
    // becomes "unsaved_mix".
    content.sourceAssets[Content::dryC]->sourcePath = {};
    EXPECT_EQ (content.makeExportBaseName ("s"), "AUDIODOCTOR_unsaved_mix_SpectrogramABC2_5D_s");

    content.sourceAssets[Content::dryC] = makeGeneratedSine();
    content.viewCombo.setSelectedId (8, juce::dontSendNotification);
    // Choosing another layer-fit figure leaves the name alone: the view part is still
    // "LayerFitFusion".
    content.layerFitFigureCombo.setSelectedId (2, juce::dontSendNotification);
    EXPECT_EQ (content.makeExportBaseName ("s"), "AUDIODOCTOR_generated_sine_thesis_default_LayerFitFusion_s");
}

// The Export button opens its menu on an empty workbench too: its export items wait for a
// source (not for a render to end: they take what is rendered so far), opening a project
// never waits.
TEST (AudioDoctorExport, TheButtonAlwaysOpensTheMenuWhoseExportItemsWaitForSomethingToExport)
{
    ExportFixture fixture;
    auto& content = *fixture.content;

    struct Case
    {
        const char* what;
        bool source, rendering;
        const char* exportItems;
    };

    // The third case differs from the second only in the running render and expects the same menu,
    // so a render must not disable the export items.
    const Case cases[] = {
        { "an empty workbench", false, false, " [disabled]" },
        { "a dry source", true, false, "" },
        { "a dry source while a render runs", true, true, "" },
    };

    for (const auto& c : cases)
    {
        // Each pass sets both fields from its case, so one content serves all three without
        // carrying anything over.
        content.sourceAssets[Content::dryA] = c.source ? makeGeneratedSine() : nullptr;
        content.renderInProgress = c.rendering;
        content.updateButtonStates();

        EXPECT_TRUE (content.exportButton.isEnabled()) << c.what;
        juce::StringArray expected;
        // Each expected line is the item's id, its text and, if it is off, " [disabled]". The ids
        // are the values handleExportMenuResult receives, so they must not be renumbered on one
        // side only.
        expected.add (juce::String ("1 Export figure + data") + c.exportItems);
        expected.add ("---");
        expected.add (juce::String ("2 Save Audio Doctor project...") + c.exportItems);
        expected.add ("---");
        expected.add ("3 Open Audio Doctor project...");
        EXPECT_EQ (describeMenu (content.makeExportMenu()), expected) << c.what;
    }

    // Puts the workbench back to empty, since the last case left a source and a running render.
    // The click below must open the menu with nothing loaded.
    content.renderInProgress = false;
    content.sourceAssets[Content::dryA] = nullptr;
    content.updateButtonStates();
    // JUCE posts the click as a message, so the menu opens only while messages are dispatched. The
    // wait ends when dismissAllActiveMenus reports that it found an open menu.
    content.exportButton.triggerClick();
    EXPECT_TRUE (dispatchMessagesUntil ([] { return juce::PopupMenu::dismissAllActiveMenus(); })) << "the menu opened";
}

TEST (AudioDoctorExport, TheExportButtonOpensTheMenuWhoseFirstItemExports)
{
    ExportFixture fixture;
    auto& content = *fixture.content;
    content.sourceAssets[Content::dryA] = makeGeneratedSine();
    content.updateButtonStates();

    content.exportButton.triggerClick();
    EXPECT_TRUE (dispatchMessagesUntil ([] { return juce::PopupMenu::dismissAllActiveMenus(); }));

    // A dismissed menu does nothing.
    content.handleExportMenuResult (0);
    // JUCE reports a dismissed menu as 0. Even the export folder must not be created in that case.
    EXPECT_FALSE (fixture.exportFolder().exists());

    // Calls the handler with the id of "Export figure + data", as if the item had been chosen.
    // Only the start of the status is compared; the full name is checked in the next test.
    content.handleExportMenuResult (1);
    EXPECT_TRUE (fixture.status().startsWith ("Exported Dark/Light: AUDIODOCTOR_"));
}

TEST (AudioDoctorExport, WritesBothFiguresTheDataAndAOneLineManifest)
{
    ExportFixture fixture;
    // Must come before the export, which starts the launcher; the fixture's default launcher
    // records nothing.
    fixture.recordShownFolders();
    auto& content = *fixture.content;
    content.sourceAssets[Content::dryA] = makeGeneratedSine();
    content.exportFigureAndData();

    const juce::String base = juce::String ("AUDIODOCTOR_generated_sine_thesis_default_SpectrumOverlay_") + kSuffix;
    EXPECT_EQ (fixture.status(), "Exported Dark/Light: " + base);

    const auto folder = fixture.exportFolder();

    for (const auto* suffix : { "_Dark.png", "_Light.png" })
    {
        // The default window, 1080 wide, gives 2104 by 1052 in both themes, twice as wide as high.
        const auto image = juce::ImageFileFormat::loadFrom (folder.getChildFile (base + suffix));
        EXPECT_EQ (image.getWidth(), 2104) << suffix;
        EXPECT_EQ (image.getHeight(), 1052) << suffix;
    }

    const auto names = dataFileNames (folder.getChildFile (base + "_data"));

    // The underscore matters: "dry_" matches the files of DRY A but not those that start with
    // "dryB_".
    for (const auto* prefix : { "dry_", "display1_" })
        EXPECT_TRUE (anyStartsWith (names, prefix)) << prefix;

    // Only DRY A is loaded, so files for other sources, for a second display, for comparisons and
    // for the layer fit must be absent, not written empty.
    for (const auto* prefix : { "dryB_", "wetA_", "display2_", "display2_vs_display1", "wetA_vs_render_reference", "layer_fit_fusion" })
        EXPECT_FALSE (anyStartsWith (names, prefix)) << prefix;

    // Reads the raw bytes because JUCE's text loading removes a byte-order mark, which would hide
    // one from the check below.
    juce::MemoryBlock bytes;
    ASSERT_TRUE (folder.getChildFile (base + ".json").loadFileAsData (bytes));
    const juce::String text (static_cast<const char*> (bytes.getData()), bytes.getSize());
    EXPECT_TRUE (text.startsWithChar ('{') && text.endsWithChar ('}')) << "no byte-order mark, no line end";
    EXPECT_FALSE (text.containsAnyOf ("\r\n"));

    const auto manifest = juce::JSON::parse (text);
    EXPECT_EQ (manifest["darkFigurePath"].toString(), folder.getChildFile (base + "_Dark.png").getFullPathName());
    // The manifest must list as many files as the data folder holds, so a file written without
    // being listed fails here.
    EXPECT_EQ (manifest["dataFiles"].size(), names.size());
    EXPECT_EQ (manifest["dry"]["sourceType"].toString(), "generated");

    // The folder of the dark figure is shown.
    EXPECT_EQ (fixture.waitForRevealedPath(), folder.getFullPathName());
}

TEST (AudioDoctorExport, SizeFollowsTheWindowAndLayerFitDataOnlyInItsView)
{
    ExportFixture fixture;
    auto& content = *fixture.content;
    content.sourceAssets[Content::dryA] = makeGeneratedSine();
    content.sourceAssets[Content::dryB] = makeGeneratedSine (0.4);
    // WET B has no asset, so the third display slot is empty and only the first two give data.
    // That is enough for the comparison of display 2 with display 1.
    content.displaySlots = { Content::dryA, Content::dryB, Content::wetB };
    content.setSize (900, 820);
    content.viewCombo.setSelectedId (8, juce::dontSendNotification);
    content.exportFigureAndData();

    const juce::String base = juce::String ("AUDIODOCTOR_generated_sine_thesis_default_LayerFitFusion_") + kSuffix;
    ASSERT_EQ (fixture.status(), "Exported Dark/Light: " + base);
    const auto dark = juce::ImageFileFormat::loadFrom (fixture.exportFolder().getChildFile (base + "_Dark.png"));
    // A window 900 wide gives 1800 by 900, smaller than the default window's figure but with the
    // same two-to-one shape.
    EXPECT_EQ (dark.getBounds(), juce::Rectangle<int> (1800, 900));

    const auto names = dataFileNames (fixture.exportFolder().getChildFile (base + "_data"));

    // DRY B gives the second source and display files, and the layer-fit file appears because view
    // 8 is selected. The test before this one expects the same four prefixes to be absent.
    for (const auto* prefix : { "dryB_", "display2_", "display2_vs_display1", "layer_fit_fusion" })
        EXPECT_TRUE (anyStartsWith (names, prefix)) << prefix;
}

TEST (AudioDoctorExport, ASecondExportInTheSameSecondKeepsTheFirst)
{
    ExportFixture fixture;
    auto& content = *fixture.content;
    content.sourceAssets[Content::dryA] = makeGeneratedSine();
    content.exportFigureAndData();
    const juce::String base = juce::String ("AUDIODOCTOR_generated_sine_thesis_default_SpectrumOverlay_") + kSuffix;
    const auto firstManifest = fixture.exportFolder().getChildFile (base + ".json");
    const auto firstText = firstManifest.loadFileAsString();
    // Guards the comparison further down: if the first manifest could not be read, two empty
    // strings would compare equal.
    ASSERT_TRUE (firstText.isNotEmpty());

    content.viewCombo.setSelectedId (1, juce::dontSendNotification);
    // Renaming changes what describes the asset but not the base name, which comes from its path.
    // The second export therefore meets the taken name.
    content.sourceAssets[Content::dryA]->name = "renamed";
    content.exportFigureAndData();
    // The clock is fixed, so both exports have the same suffix and the second can only differ by
    // the added "_2".
    EXPECT_EQ (fixture.status(), "Exported Dark/Light: " + base + "_2");
    EXPECT_EQ (firstManifest.loadFileAsString(), firstText);
    EXPECT_TRUE (fixture.exportFolder().getChildFile (base + "_2_Light.png").existsAsFile());

    // Any one of the four outputs holds its name.
    fixture.exportFolder().getChildFile (base + "_3.json").create();
    // Base and "_2" belong to complete exports and "_3" is held by a lone manifest, so the next
    // free name is "_4".
    content.exportFigureAndData();
    EXPECT_EQ (fixture.status(), "Exported Dark/Light: " + base + "_4");
}

TEST (AudioDoctorExport, NothingLoadedAndAnExportRootThatIsAFile)
{
    ExportFixture fixture;
    auto& content = *fixture.content;
    content.exportFigureAndData();
    // Ends before any folder is made, as the next check shows.
    EXPECT_EQ (fixture.status(), "Nothing to export yet.");
    EXPECT_FALSE (fixture.exportFolder().exists());

    // A folder cannot be created below a plain file, whatever rights the user has, so this fails
    // the same way on each machine.
    const auto plainFile = fixture.recordings.getChildFile ("not a folder");
    ASSERT_TRUE (plainFile.replaceWithText ("x"));
    content.exportRoot = plainFile;
    content.sourceAssets[Content::dryA] = makeGeneratedSine();
    content.exportFigureAndData();
    EXPECT_EQ (fixture.status(),
               "Could not create export folder: " + plainFile.getChildFile ("AudioDoctor_Exports").getFullPathName());
}

TEST (AudioDoctorExport, ABlockedDataFolderMakesTheExportIncomplete)
{
    ExportFixture fixture;
    auto& content = *fixture.content;
    content.sourceAssets[Content::dryA] = makeGeneratedSine();

    // A link to nowhere holds the data folder's name without counting as an earlier export.
    const juce::String base = juce::String ("AUDIODOCTOR_generated_sine_thesis_default_SpectrumOverlay_") + kSuffix;
    const auto dataFolder = fixture.exportFolder().getChildFile (base + "_data");
    // The folder is made first because the link is placed inside it.
    ASSERT_TRUE (fixture.exportFolder().createDirectory());
    // The link's target does not exist, so a check that follows links sees a free name and the
    // export adds no "_2". Creating the data folder still fails, because the link itself occupies
    // the name.
    ASSERT_EQ (::symlink (fixture.tools.getChildFile ("gone/nowhere").getFullPathName().toRawUTF8(),
                          dataFolder.getFullPathName().toRawUTF8()),
               0);

    content.exportFigureAndData();
    // The status starts with "Export incomplete" and names the folder that failed, so the partial
    // outcome cannot be taken for a finished export.
    EXPECT_EQ (fixture.status(), "Export incomplete: Could not create data folder: " + dataFolder.getFullPathName());

    // What could be written stays: both figures and the manifest, which lists no data file.
    EXPECT_TRUE (fixture.exportFolder().getChildFile (base + "_Dark.png").existsAsFile());
    EXPECT_TRUE (fixture.exportFolder().getChildFile (base + "_Light.png").existsAsFile());
    const auto manifest = juce::JSON::parse (fixture.exportFolder().getChildFile (base + ".json"));
    EXPECT_EQ (manifest["dataFiles"].size(), 0);
}
} // namespace orbantis::test
