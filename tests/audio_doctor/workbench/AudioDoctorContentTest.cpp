// The workbench as the editor constructs it: widgets, texts, folders, the toolbar rule, the
// icon processing, and the window drawn in the Dark and Light themes.
#include "WorkbenchTestSupport.h"

#include "support/ScopedEnvironment.h"
#include "ui/UiTestSupport.h"

namespace orbantis::test
{
namespace
{
// Adds nothing to PaintingTest; it gives the tests below their own suite name.
class AudioDoctorContentTest : public PaintingTest
{
};

// Returns the 15 toolbar buttons in a fixed order: the first four, then Plugin, Show and Render
// for slots A to C, then Export and Reset. The expected strings below depend on that order. The
// pointers are valid only as long as the content.
std::vector<juce::TextButton*> toolbarButtons (Content& content)
{
    std::vector<juce::TextButton*> buttons { &content.loadDryButton, &content.generateButton, &content.editButton,
                                             &content.busButton };

    for (size_t slot = 0; slot < 3; ++slot)
        buttons.insert (buttons.end(), { &content.pluginButtons[slot], &content.showButtons[slot], &content.renderButtons[slot] });

    buttons.insert (buttons.end(), { &content.exportButton, &content.resetButton });
    return buttons;
}

juce::StringArray enabledButtons (Content& content)
{
    juce::StringArray names;

    // Asks for enabled, not visible: the Plugin buttons are listed even though the start state
    // hides them.
    for (auto* button : toolbarButtons (content))
        if (button->isEnabled())
            names.add (button->getButtonText());

    return names;
}
} // namespace

// Fixes the defaults of a workbench with no source and no plug-in. Other tests start from this
// state and change single fields, so a changed default can alter what they check.
TEST_F (AudioDoctorContentTest, ConstructionGivesTheStartState)
{
    WorkbenchFixture fixture;
    auto& content = *fixture.content;

    EXPECT_EQ (content.getWidth(), 1080);
    EXPECT_EQ (content.getHeight(), 820);
    EXPECT_EQ (fixture.status(), "Load Dry audio, generate a signal, or choose an LV2/VST3 plugin.");
    EXPECT_EQ (content.pluginSlotLabel.getText(), "Plugins: none");
    EXPECT_EQ (enabledButtons (content).joinIntoString (","), "Load Dry,Generate,Plugin A,Plugin B,Plugin C,Export");
    EXPECT_EQ (content.exportRoot, fixture.recordings.getFolder());
    EXPECT_FALSE (content.isOpaque());
    EXPECT_TRUE (content.getWantsKeyboardFocus());

    // The three buttons of each slot are hidden while its insert card is shown. They still take
    // part in the button rule, which sets whether they are enabled.
    for (size_t slot = 0; slot < 3; ++slot)
    {
        EXPECT_FALSE (content.pluginButtons[slot].isVisible());
        EXPECT_FALSE (content.showButtons[slot].isVisible());
        EXPECT_FALSE (content.renderButtons[slot].isVisible());
        EXPECT_TRUE (content.insertSlotCards[slot].isVisible());
    }

    // The order is that of the solo buttons: three DRY, then three WET, so index 3 is WET A.
    const juce::StringArray labels { "DRY A", "DRY B", "DRY C", "WET A", "WET B", "WET C" };

    for (int index = 0; index < 6; ++index)
    {
        EXPECT_EQ (content.previewSoloButtons[(size_t) index].getTooltip(), "Preview solo " + labels[index]);
        EXPECT_EQ (content.previewSoloButtons[(size_t) index].getName(), "previewSolo");
    }

    // Selected ids are not positions: JUCE uses 0 for "nothing selected", so id 1 is the first
    // usable one.
    EXPECT_EQ (content.viewCombo.getSelectedId(), 1);
    EXPECT_EQ (content.themeCombo.getSelectedId(), 1);
    EXPECT_EQ (content.cameraCombo.getSelectedId(), 3);
    EXPECT_EQ (content.stemCombos[2].getSelectedId(), 2);
    EXPECT_EQ (content.timelineLabel.getText(), "Time 0.00s");
    EXPECT_FALSE (content.speakerPreviewButton.isVisible()); // no source yet
    EXPECT_TRUE (content.speakerAspectImage.isValid());
    // The first index is the slot that renders, the second the DRY that feeds it: slot C starts
    // out fed by DRY A.
    EXPECT_EQ (content.renderRoutes[2][0], true);
    EXPECT_EQ (content.displaySlots[1], Content::wetA);
}

TEST_F (AudioDoctorContentTest, ExportRootAndPluginFolderFollowTheHomeFolder)
{
    TemporaryFolder home;
    // Points HOME at a temporary folder for this test, so neither the real user's folders nor
    // their settings decide the result.
    const ScopedEnvironment homeVariable ("HOME", home.getFolder().getFullPathName());
    // The folder is called Papers and not Documents, so the expected root can only come from
    // reading the user-dirs file.
    home.getChildFile ("Papers").createDirectory();
    // Creating the file also creates the .config folder above it, which the text written next
    // needs.
    home.getChildFile (".config/user-dirs.dirs").create();
    home.getChildFile (".config/user-dirs.dirs").replaceWithText ("XDG_DOCUMENTS_DIR=\"$HOME/Papers\"\n");

    // A recording folder that is not set and one that does not exist both fall back to the
    // documents folder as export root.
    for (const auto& recordingFolder : { juce::File(), home.getChildFile ("missing") })
    {
        const Content content (recordingFolder, nullptr);
        EXPECT_EQ (content.exportRoot, home.getChildFile ("Papers"));
        EXPECT_EQ (content.importFolder, juce::File::getSpecialLocation (juce::File::userMusicDirectory));
    }

    // The first folder of the framework's search order that exists starts the chooser.
    const auto firstSystemFolder = [] (std::initializer_list<const char*> paths, const juce::File& otherwise)
    {
        // The expected folder depends on the machine, so the lambda looks for the same system
        // folders. Without either of them, the fallback passed in is expected.
        for (const auto* path : paths)
            if (juce::File (path).isDirectory())
                return juce::File (path);

        return otherwise;
    };

    // Only .lv2 exists in the home folder at this point, and the system's VST3 folders still come
    // before it. On a machine with /usr/lib/vst3, that folder is expected; with neither system
    // folder, the home's .lv2.
    home.getChildFile (".lv2").createDirectory();
    EXPECT_EQ (Content ({}, nullptr).pluginBrowseFolder,
               firstSystemFolder ({ "/usr/lib/vst3", "/usr/local/lib/vst3" }, home.getChildFile (".lv2")));

    // Once it exists, the home's own .vst3 comes before the system folders and .lv2, whatever is
    // installed. It is created after the check above, which needs it to be absent.
    home.getChildFile (".vst3").createDirectory();
    EXPECT_EQ (Content ({}, nullptr).pluginBrowseFolder, home.getChildFile (".vst3"));
}

// Export always opens its menu (opening a project waits for nothing; its export items do).
TEST_F (AudioDoctorContentTest, ButtonRuleFollowsSourcesPluginsRoutesAndRenders)
{
    struct Case
    {
        const char* name;
        std::function<void (Content&)> setUp;
        const char* enabled;
    };

    // Loads into insert index 2, the third one, with the first two left empty. Show A and Render A
    // must therefore look at all inserts and not just at the first.
    const auto fixtureIntoC = [] (Content& content)
    {
        loadInto (content, Content::pluginA, 2, fixtureVst3Bundle());
    };

    // Read together, the cases give the rule: Edit needs a DRY, Bus a DRY or a WET, Show a loaded
    // insert, and Reset a source or a plug-in. Render needs a loaded insert and a loaded DRY
    // routed to its slot, so DRY A does not help a slot fed only by DRY B. A running render leaves
    // only Export.
    const std::vector<Case> cases {
        { "fresh", [] (Content&) {}, "Load Dry,Generate,Plugin A,Plugin B,Plugin C,Export" },
        { "WET only", [] (Content& c) { c.sourceAssets[Content::wetB] = makeAsset ("wet", 0.1); },
          "Load Dry,Generate,Bus,Plugin A,Plugin B,Plugin C,Export,Reset" },
        { "DRY A", [] (Content& c) { c.sourceAssets[Content::dryA] = makeAsset ("dry", 0.1); },
          "Load Dry,Generate,Edit,Bus,Plugin A,Plugin B,Plugin C,Export,Reset" },
        { "insert C of A, routed DRY empty", fixtureIntoC,
          "Load Dry,Generate,Plugin A,Show A,Plugin B,Plugin C,Export,Reset" },
        { "insert C of A, DRY A loaded",
          [fixtureIntoC] (Content& c)
          {
              c.sourceAssets[Content::dryA] = makeAsset ("dry", 0.1);
              fixtureIntoC (c);
          },
          "Load Dry,Generate,Edit,Bus,Plugin A,Show A,Render A,Plugin B,Plugin C,Export,Reset" },
        { "slot A fed by DRY B only",
          [fixtureIntoC] (Content& c)
          {
              c.sourceAssets[Content::dryA] = makeAsset ("dry", 0.1);
              c.renderRoutes[0] = { false, true, false };
              fixtureIntoC (c);
          },
          "Load Dry,Generate,Edit,Bus,Plugin A,Show A,Plugin B,Plugin C,Export,Reset" },
        { "render running",
          [fixtureIntoC] (Content& c)
          {
              c.sourceAssets[Content::dryA] = makeAsset ("dry", 0.1);
              fixtureIntoC (c);
              c.renderInProgress = true;
          },
          "Export" },
    };

    for (const auto& c : cases)
    {
        WorkbenchFixture fixture;
        c.setUp (*fixture.content);
        // The cases write fields directly, which does not refresh the buttons, so the rule is
        // applied by hand before it is read.
        fixture.content->updateButtonStates();
        EXPECT_EQ (enabledButtons (*fixture.content).joinIntoString (","), c.enabled) << c.name;

        // The insert cards have their own render control, which must be off during a render just
        // like the toolbar's buttons.
        if (juce::String (c.name) == "render running")
        {
            for (const auto& card : fixture.content->insertSlotCards)
                EXPECT_FALSE (card.renderEnabled);
        }

        // The flag was set by hand with no render behind it, so it is cleared before the fixture
        // is destroyed.
        fixture.content->renderInProgress = false;
    }

    // Show, Plugin and Render act on the first loaded insert.
    WorkbenchFixture fixture;
    fixtureIntoC (*fixture.content);
    // The result is an insert index. A slot with nothing loaded also gives 0, so 0 alone does not
    // tell that the first insert is loaded.
    EXPECT_EQ (fixture.content->firstLoadedInsert (Content::pluginA), 2);
    EXPECT_EQ (fixture.content->firstLoadedInsert (Content::pluginB), 0);
}

TEST_F (AudioDoctorContentTest, IconsAreCroppedToTheirOpaquePixelsAndLoseNearBlack)
{
    juce::Image image (juce::Image::ARGB, 40, 30, true);
    // Alpha 9 still counts as opaque and alpha 8 does not. The kept pixels span x from 5 to 30 and
    // y from 7 to 20, so the crop is 30 - 5 + 1 = 26 wide and 20 - 7 + 1 = 14 high, and the red
    // pixel moves to (25, 13). Counting the alpha 8 pixel would give 31 by 19.
    image.setPixelAt (5, 7, juce::Colours::white.withAlpha ((juce::uint8) 9));
    image.setPixelAt (30, 20, juce::Colours::red);
    image.setPixelAt (35, 25, juce::Colours::white.withAlpha ((juce::uint8) 8)); // counts as empty

    const auto cropped = Content::DimToggleButton::trimTransparentPadding (image);
    EXPECT_EQ (cropped.getBounds(), juce::Rectangle<int> (0, 0, 26, 14));
    EXPECT_EQ (cropped.getPixelAt (25, 13), juce::Colours::red);

    const juce::Image empty (juce::Image::ARGB, 10, 10, true);
    // An image without any opaque pixel has no box to crop to and keeps its size.
    EXPECT_EQ (Content::DimToggleButton::trimTransparentPadding (empty).getWidth(), 10);
    EXPECT_FALSE (Content::DimToggleButton::trimTransparentPadding ({}).isValid());
    EXPECT_FALSE (Content::DimToggleButton::makeNearBlackTransparent ({}).isValid());

    juce::Image plate (juce::Image::RGB, 3, 1, true);
    // These two pixels mark the limit: 17 in all three channels becomes transparent, while a
    // single channel at 18 is enough to keep a pixel.
    plate.setPixelAt (0, 0, juce::Colour (17, 17, 17));
    plate.setPixelAt (1, 0, juce::Colour (18, 0, 0));
    plate.setPixelAt (2, 0, juce::Colours::white);
    const auto cleaned = Content::DimToggleButton::makeNearBlackTransparent (plate);
    // The source is RGB and cannot hold transparency, so the result has to be in another format.
    EXPECT_EQ (cleaned.getFormat(), juce::Image::ARGB);
    EXPECT_EQ (cleaned.getPixelAt (0, 0).getAlpha(), 0);
    EXPECT_EQ (cleaned.getPixelAt (1, 0).getAlpha(), 255);
    EXPECT_EQ (cleaned.getPixelAt (2, 0).getAlpha(), 255);
    EXPECT_EQ (plate.getPixelAt (0, 0).getAlpha(), 255); // a copy

    // The embedded icons come out cropped: no fully transparent border row or column is left.
    WorkbenchFixture fixture;
    for (const auto* icon : { &fixture.content->dimToggleButton.offImage, &fixture.content->dimToggleButton.onImage,
                              &fixture.content->speakerAspectImage, &fixture.content->timelineSliderLookAndFeel.thumbImages[3] })
    {
        ASSERT_TRUE (icon->isValid());
        // Cropping an image that is already cropped must change nothing, so equal bounds show that
        // the stored icon has no empty border left.
        EXPECT_EQ (Content::DimToggleButton::trimTransparentPadding (*icon).getBounds(), icon->getBounds());
        EXPECT_LT (icon->getWidth(), 1254);
    }
}

TEST_F (AudioDoctorContentTest, WindowIsDrawnInTheDarkAndLightThemes)
{
    // Skipped, not failed, so the suite can still pass on a machine without a display.
    if (! hasDisplay())
        GTEST_SKIP() << "needs the test display";

    WorkbenchFixture fixture;
    auto& content = *fixture.content;
    content.sourceAssets[Content::dryA] = makeAsset ("dry", 0.5);
    // The source was stored directly, so buttons and camera controls are refreshed by hand before
    // anything is drawn.
    content.updateButtonStates();
    content.updateTerrainCameraControls();

    juce::DocumentWindow window (OrbantisLookAndFeel::kWorkbenchWindowName, juce::Colours::black, juce::DocumentWindow::closeButton);
    // With JUCE drawing the title bar itself, the bar is part of the snapshot and its colour can
    // be sampled.
    window.setUsingNativeTitleBar (false);
    // The fixture keeps ownership of the content. The second argument makes the window take its
    // size from it.
    window.setContentNonOwned (&content, true);

    for (const auto light : { false, true })
    {
        // The synchronous notification runs the theme change before the call returns, so the
        // checks below already see the new theme.
        content.themeCombo.setSelectedId (light ? 2 : 1, juce::sendNotificationSync);
        EXPECT_EQ (static_cast<bool> (window.getProperties()[OrbantisLookAndFeel::kWorkbenchLightThemeProperty]), light);
        EXPECT_EQ (Content::figureLightThemeFlag(), light);
        EXPECT_TRUE (coloursMatch (content.viewCombo.findColour (juce::ComboBox::backgroundColourId),
                                   juce::Colour (light ? 0xf0ffffffu : 0xb810141du), 0));

        // At scale 1.0 the pixel positions in the image equal the component positions used for
        // sampling.
        const auto image = window.createComponentSnapshot (window.getLocalBounds(), true, 1.0f);
        saveArtefact (image, light ? "workbench_window_light" : "workbench_window_dark");

        // The point lies 180 pixels right of the middle to keep clear of a centred title, and 6
        // pixels below the top edge. The comparison allows a difference of 3 for drawing.
        const auto titleBar = image.getPixelAt (window.getWidth() / 2 + 180, 6);
        EXPECT_TRUE (coloursMatch (titleBar, juce::Colour (light ? 0xfff2f4f7u : 0xff05070bu), 3)) << titleBar.toString();

        // The border line at the middle of the left edge: lighter than the dark surface, darker
        // than the light one.
        const auto border = image.getPixelAt (0, window.getHeight() / 2);
        const auto surface = image.getPixelAt (8, window.getHeight() / 2);
        EXPECT_EQ (border.getBrightness() < surface.getBrightness(), light) << border.toString() << " " << surface.toString();
    }

    // The window lets go of the content while both still exist, since the content belongs to the
    // fixture and not to the window.
    window.clearContentComponent();
}
} // namespace orbantis::test
