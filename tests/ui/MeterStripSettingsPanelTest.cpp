// The settings panel on the ten real meter views: every control writes its view through the
// view's setter and reports once; values set elsewhere come back through syncFromMeters without
// a report; the pages, the MODULES toggles and the layout of a 1000 x 374 panel (whose picture
// is kept in test-artefacts/ui/).
#include "app/settings/SettingsFile.h"
#include "MeterViewFixtures.h"
#include "support/TemporaryFolder.h"
#include "support/TextRecorder.h"
#include "ui/Band3Component.h"
#include "ui/DesktopThemes.h"
#include "ui/FrequencyAnalyzerView.h"
#include "ui/LevelsMeterComponent.h"
#include "ui/MeterStripSettingsPanel.h"
#include "ui/PhaseCorrelationComponent.h"
#include "ui/PsrMeterComponent.h"
#include "ui/SonogramView.h"
#include "ui/SpatialImpressionComponent.h"
#include "ui/StereoImageComponent.h"
#include "ui/TerrainView.h"
#include "ui/VUMeterComponent.h"

#include <gtest/gtest.h>

#include <functional>

namespace orbantis
{
namespace
{
using Panel = MeterStripSettingsPanel;

// Counts the repaints a component asks for (it must be visible for them to reach its image).
// The component owns it once set.
class RepaintCounter : public juce::CachedComponentImage
{
public:
    // Draws nothing: JUCE hands the component's painting to its cached image, so the view stays
    // blank while the counter is set.
    void paint (juce::Graphics&) override {}
    // Returning true lets JUCE carry the repaint on to the parents as it would without a cached
    // image.
    bool invalidateAll() override { ++count; return true; }
    bool invalidate (const juce::Rectangle<int>&) override { ++count; return true; }
    void releaseResources() override {}

    int count = 0;
};

// Builds the ten views on one processor and a panel that refers to them, so a test can operate a
// control and read the view directly. Reports from the panel are counted in one place, which lets
// a test tell a single change from a doubled or missing one.
class SettingsPanelTest : public test::PaintingTest
{
protected:
    void SetUp() override
    {
        PaintingTest::SetUp();
        harness = std::make_unique<test::ProcessorHarness> (48000.0);
        auto& processor = *harness->processor;
        levels = std::make_unique<LevelsMeterComponent>();
        vu = std::make_unique<VUMeterComponent>();
        bands = std::make_unique<Band3Component> (processor);
        spectrum = std::make_unique<SpectrumAnalyzerComponent> (processor);
        phase = std::make_unique<PhaseCorrelationComponent>();
        stereo = std::make_unique<StereoImageComponent> (processor);
        spectrogram = std::make_unique<SpectrogramComponent> (processor);
        terrain = std::make_unique<SpectralTerrainComponent> (processor);
        psr = std::make_unique<PsrMeterComponent> (processor);
        spatial = std::make_unique<SpatialImpressionComponent> (processor);
        panel = std::make_unique<Panel> (processor, *levels, *vu, *bands, *spectrum, *phase, *stereo, *spectrogram,
                                         *terrain, *psr, *spatial);
        // Gives the controls real bounds; the click helpers work out their positions from them.
        panel->setBounds (0, 0, 1000, Panel::kStripPanelHeight);
        panel->onSettingsChanged = [this] { ++reports; };
    }

    void TearDown() override
    {
        // Destruction runs against the order of construction: the panel refers to the views and
        // several views refer to the processor, so the panel goes first and the harness last.
        panel.reset();
        spatial.reset();
        psr.reset();
        terrain.reset();
        spectrogram.reset();
        spatial.reset();
        stereo.reset();
        phase.reset();
        spectrum.reset();
        bands.reset();
        vu.reset();
        levels.reset();
        harness.reset();
        PaintingTest::TearDown();
    }

    // A click on the middle of segment `index`, as the user makes it.
    static void clickSegment (MeterStripSegmentedControl& control, int index)
    {
        // Segments are taken as equally wide. In a control of 80 px with four items, index 2 is
        // clicked at 20 x 2.5 = 50 px.
        const auto width = (float) control.getWidth() / (float) control.getNumItems();
        test::click (control, { width * ((float) index + 0.5f), (float) control.getHeight() / 2.0f });
    }

    static void clickOption (MeterStripOptionGrid& grid, int index)
    {
        const auto cellWidth = (float) grid.getWidth() / (float) grid.getNumColumns();
        const auto cellHeight = (float) grid.getHeight() / (float) grid.getNumRows();
        // Cells are numbered row by row. In a grid of two columns, index 3 is column 1 of row 1.
        const int column = index % grid.getNumColumns(), row = index / grid.getNumColumns();
        test::click (grid, { cellWidth * ((float) column + 0.5f), cellHeight * ((float) row + 0.5f) });
    }

    static void clickToggle (MeterStripToggleGrid& grid, int index)
    {
        // The module toggles form a fixed grid of five by two, so index 7 is column 2 of row 1.
        const auto cellWidth = (float) grid.getWidth() / 5.0f, cellHeight = (float) grid.getHeight() / 2.0f;
        test::click (grid, { cellWidth * ((float) (index % 5) + 0.5f), cellHeight * ((float) (index / 5) + 0.5f) });
    }

    static void moveSlider (MeterStripSettingSlider& slider, double value)
    {
        // Synchronous, so the view has been written and the report counted when the helper
        // returns.
        slider.slider.setValue (value, juce::sendNotificationSync);
    }

    static void flipToggle (juce::ToggleButton& toggle)
    {
        // Flips from whatever the state is, so the call is a change in either case.
        toggle.setToggleState (! toggle.getToggleState(), juce::sendNotificationSync);
    }

    // Declared in the order in which they are built, so that members released without TearDown
    // would also go from the panel back to the harness.
    std::unique_ptr<test::ProcessorHarness> harness;
    std::unique_ptr<LevelsMeterComponent> levels;
    std::unique_ptr<VUMeterComponent> vu;
    std::unique_ptr<Band3Component> bands;
    std::unique_ptr<SpectrumAnalyzerComponent> spectrum;
    std::unique_ptr<PhaseCorrelationComponent> phase;
    std::unique_ptr<StereoImageComponent> stereo;
    std::unique_ptr<SpectrogramComponent> spectrogram;
    std::unique_ptr<SpectralTerrainComponent> terrain;
    std::unique_ptr<PsrMeterComponent> psr;
    std::unique_ptr<SpatialImpressionComponent> spatial;
    std::unique_ptr<Panel> panel;
    int reports = 0;
};

//==============================================================================
TEST_F (SettingsPanelTest, EveryControlWritesItsViewAndReportsOnce)
{
    auto& p = *panel;
    // The view keeps a centre and a range; the expectations are easier to read as bottom and top,
    // half a range to either side of the centre.
    const auto spectrumRange = [this] { return std::make_pair (spectrum->getCentreDb() - spectrum->getRangeDb() / 2.0f,
                                                               spectrum->getCentreDb() + spectrum->getRangeDb() / 2.0f); };

    // One line of a table: act operates a control, and holds reads the result from the view, or
    // compares the view with the control.
    struct Row
    {
        const char* what;
        std::function<void()> act;
        std::function<bool()> holds;
    };

    // Some selectors do not number their choices as the views do. Loudness targets count from 1 in
    // the view, so cell 3 is target 4. The spectrum's scale selector has MEL first and LINEAR
    // last, while the view calls them 2 and 1. The terrain detail row picks the segment that is
    // not current, so that it is a change whatever the default.
    const Row rows[] = {
        { "target Netflix", [&] { clickOption (p.loudnessTargetGrid, 3); }, [&] { return levels->getTargetId() == 4; } },
        { "0 VU -14", [&] { moveSlider (p.vuReferenceSlider, -14.0); }, [&] { return vu->getReferenceDbfs() == -14.0f; } },
        { "vessels DISTILL", [&] { clickSegment (p.bandVesselSelector, 2); }, [&] { return bands->getVesselSet() == 2; } },
        { "3-band response", [&] { moveSlider (p.bandResponseSlider, 0.5); }, [&] { return bands->getResponse() == 0.5f; } },
        { "render BARK", [&] { clickSegment (p.spectrumRenderStyleSelector, 1); }, [&] { return spectrum->getRenderStyle() == 1; } },
        { "smoothing 30 %", [&] { moveSlider (p.spectrumSmoothingSlider, 30.0); },
          [&] { return std::abs (spectrum->getSmoothing() - 0.3f) < 1.0e-6f; } },
        { "spectrum tilt 3", [&] { moveSlider (p.spectrumTiltSlider, 3.0); }, [&] { return spectrum->getTiltDbPerOctave() == 3.0f; } },
        { "spectrum FFT 8192", [&] { clickSegment (p.spectrumFftSizeSelector, 3); }, [&] { return spectrum->getFftSize() == 8192; } },
        { "detail SOFT", [&] { clickSegment (p.spectrumDetailSelector, 0); }, [&] { return spectrum->getDetailMode() == 0; } },
        { "spectrum LINEAR", [&] { clickSegment (p.spectrumFrequencyScaleSelector, 2); }, [&] { return spectrum->getFrequencyScale() == 1; } },
        { "spectrum MEL", [&] { clickSegment (p.spectrumFrequencyScaleSelector, 0); }, [&] { return spectrum->getFrequencyScale() == 2; } },
        { "phase response", [&] { moveSlider (p.phaseResponseSlider, 0.3); }, [&] { return std::abs (phase->getResponse() - 0.3f) < 1.0e-6f; } },
        { "stereo response", [&] { moveSlider (p.stereoResponseSlider, 0.6); }, [&] { return std::abs (stereo->getResponse() - 0.6f) < 1.0e-6f; } },
        { "HORIZONTAL", [&] { clickSegment (p.spectrogramOrientationSelector, 0); }, [&] { return spectrogram->getOrientation() == 0; } },
        { "speed 1.5x", [&] { moveSlider (p.spectrogramSpeedSlider, 1.5); }, [&] { return spectrogram->getSpeed() == 1.5f; } },
        { "LOOP", [&] { flipToggle (p.spectrogramLoopToggle); }, [&] { return spectrogram->isHistoryLoopEnabled(); } },
        { "fade 0.25", [&] { moveSlider (p.spectrogramFadeSlider, 0.25); }, [&] { return spectrogram->getFade() == 0.25f; } },
        { "spectrogram range 60", [&] { moveSlider (p.spectrogramRangeSlider, 60.0); }, [&] { return spectrogram->getRangeDb() == 60.0f; } },
        { "terrain LEFT", [&] { clickSegment (p.terrainCameraSelector, 0); }, [&] { return terrain->getCameraYaw() == -0.72f; } },
        { "terrain FRONT", [&] { clickSegment (p.terrainCameraSelector, 1); }, [&] { return terrain->getCameraYaw() == 0.0f; } },
        { "terrain BAL", [&] { clickSegment (p.terrainDetailSelector, terrain->isHighDetail() ? 0 : 1); },
          [&] { return terrain->isHighDetail() == (p.terrainDetailSelector.getSelectedIndex() == 1); } },
        { "PSR alert 10", [&] { moveSlider (p.psrThresholdSlider, 10.0); }, [&] { return psr->getDangerThresholdDb() == 10.0f; } },
        { "spatial 3-BAND", [&] { clickSegment (p.spatialColourModeSelector, 1); }, [&] { return spatial->getColourMode() == 1; } },
    };

    // Generic because the two tables have different lengths. The rows share one panel and run in
    // order, so each starts from the state the previous ones left.
    const auto check = [this] (const auto& table)
    {
        for (const auto& row : table)
        {
            // Cleared before each action, so the count of 1 belongs to that row alone.
            reports = 0;
            row.act();
            EXPECT_TRUE (row.holds()) << row.what;
            EXPECT_EQ (reports, 1) << row.what;
        }
    };

    check (rows);

    // The SPECTRUM page AUDIO and the SPECTROGRAM page FFT: switching pages reports nothing.
    reports = 0;
    // The controls of the second table sit on these pages, so the pages must be switched before
    // they are clicked.
    clickSegment (p.spectrumPageSelector, 1);
    clickSegment (p.spectrogramPageSelector, 1);
    EXPECT_EQ (reports, 0) << "the page selectors are the panel's own state";

    // The range rows build on each other. With the centre at -48, a range of 40 spans -68 to -28
    // and a range of 96 spans -96 to 0; back at 40, a centre of 0 gives -20 to 20. Each slider
    // must leave the other's value alone.
    const Row secondPages[] = {
        { "channel L", [&] { clickSegment (p.spectrumChannelSelector, 0); },
          [&] { return spectrum->isLeftShown() && ! spectrum->isRightShown(); } },
        { "channel R", [&] { clickSegment (p.spectrumChannelSelector, 1); },
          [&] { return ! spectrum->isLeftShown() && spectrum->isRightShown(); } },
        { "PEAK HOLD", [&] { flipToggle (p.spectrumPeakHoldToggle); },
          [&] { return spectrum->isPeakHoldShown() == p.spectrumPeakHoldToggle.getToggleState(); } },
        { "hold 1.5 s", [&] { moveSlider (p.spectrumPeakHoldSlider, 1.5); }, [&] { return spectrum->getPeakHoldSeconds() == 1.5f; } },
        { "RANGE 40", [&] { moveSlider (p.spectrumRangeSlider, 40.0); },
          [&] { return spectrumRange() == std::make_pair (-68.0f, -28.0f); } },
        { "RANGE 96 with CENTER at -48", [&] { moveSlider (p.spectrumRangeSlider, 96.0); },
          [&] { return spectrumRange() == std::make_pair (-96.0f, 0.0f); } },
        { "RANGE 40 again", [&] { moveSlider (p.spectrumRangeSlider, 40.0); },
          [&] { return spectrumRange() == std::make_pair (-68.0f, -28.0f); } },
        { "CENTER 0 with RANGE at 40", [&] { moveSlider (p.spectrumCentreSlider, 0.0); },
          [&] { return spectrumRange() == std::make_pair (-20.0f, 20.0f); } },
        { "spectrogram FFT 4096", [&] { clickSegment (p.spectrogramFftSizeSelector, 2); }, [&] { return spectrogram->getFftSize() == 4096; } },
        { "spectrogram LOG", [&] { clickSegment (p.spectrogramFrequencyScaleSelector, 1); }, [&] { return spectrogram->getFrequencyScale() == 1; } },
        { "spectrogram MEL", [&] { clickSegment (p.spectrogramFrequencyScaleSelector, 0); }, [&] { return spectrogram->getFrequencyScale() == 0; } },
        { "CLASSIC", [&] { clickSegment (p.spectrogramRenderModeSelector, 2); }, [&] { return spectrogram->getRenderMode() == 2; } },
        { "spectrogram tilt 2", [&] { moveSlider (p.spectrogramTiltSlider, 2.0); }, [&] { return spectrogram->getTiltDbPerOctave() == 2.0f; } },
    };

    check (secondPages);
}

// A selection can change in the panel while the view already has that value. The panel then still
// reports, but the view must not throw away its analysis for it.
TEST_F (SettingsPanelTest, ChoosingTheSpectrumsCurrentFftSizeNeitherPreparesNorRepaints)
{
    // Some analysis in the view, so that a new preparation would show (it clears the spectra).
    test::ShownOnDesktop shown (*spectrum, 460, 220);
    harness->feedSeconds (0.5, test::stereoSines (48000.0, 1000.0, 1000.0, 0.5f));
    spectrum->timerCallback();
    // The highest magnitude of one channel: above 0 once audio has been analysed, and 0 again
    // after a new preparation.
    const auto peak = [this] { return *std::max_element (spectrum->getMagnitudes (false).begin(), spectrum->getMagnitudes (false).end()); };
    ASSERT_GT (peak(), 0.0f);

    spectrum->setFftSize (2048); // changed elsewhere: the selector still shows 4096
    // The size change cleared the spectra, so audio is fed again; otherwise a peak of 0 later
    // could not be told from a second preparation.
    harness->feedSeconds (0.5, test::stereoSines (48000.0, 1000.0, 1000.0, 0.5f));
    spectrum->timerCallback();
    ASSERT_GT (peak(), 0.0f);

    auto* repaints = new RepaintCounter();
    spectrum->setCachedComponentImage (repaints);
    // Attaching the image may itself ask for a repaint, so counting starts after it.
    repaints->count = 0;
    reports = 0;
    // Segment 1 is 2048, the size the view already has. The selector moves and reports, but the
    // view's setter meets an equal value.
    clickSegment (panel->spectrumFftSizeSelector, 1);

    EXPECT_EQ (reports, 1);
    EXPECT_EQ (repaints->count, 0);
    EXPECT_GT (peak(), 0.0f) << "not prepared again";

    clickSegment (panel->spectrumFftSizeSelector, 4); // a real change prepares and repaints
    EXPECT_EQ (spectrum->getFftSize(), 16384);
    EXPECT_EQ (peak(), 0.0f);
    EXPECT_GT (repaints->count, 0);
    // Takes the counter off the view, which deletes it; the pointer must not be used after this.
    spectrum->setCachedComponentImage (nullptr);
}

// Reading from the views must stay free of side effects. The save below runs on each report, so an
// unwanted one would show in the count and also in the file.
TEST_F (SettingsPanelTest, SyncFromMetersShowsValuesSetElsewhereAndSavesNothing)
{
    test::TemporaryFolder temp;
    const auto file = temp.getChildFile ("ORBANTIS.settings");
    juce::PropertiesFile settings (file, SettingsFile::makeOptions());
    // One saved value gives the file contents to compare with later.
    settings.setValue ("minimalDesktopTheme", 3);
    SettingsFile::saveIfNeeded (settings);
    const auto before = file.loadFileAsString();

    // The editor's save, as it is wired to the panel.
    panel->onSettingsChanged = [&]
    {
        ++reports;
        // A key that is not in the file yet, so a save triggered by mistake would change its text.
        settings.setValue ("minimalTerrainCameraYaw", terrain->getCameraYaw());
        SettingsFile::saveIfNeeded (settings);
    };

    // The setters are called on the views directly, past the panel, so the selectors are out of
    // date until syncFromMeters.
    terrain->setCameraYaw (0.3f);
    spectrum->setFrequencyScale (2);
    spectrum->setChannelsShown (false, true);
    spectrum->setFftSize (16384);
    spectrogram->setFrequencyScale (0);
    spectrogram->setFftSize (3000);  // not a size: the view keeps one of its own
    vu->setReferenceDbfs (-20.0f);
    levels->setTargetId (7);
    panel->syncFromMeters();

    EXPECT_EQ (panel->terrainCameraSelector.getSelectedIndex(), 2) << "yaw 0.3 shows RIGHT";
    EXPECT_EQ (panel->spectrumFrequencyScaleSelector.getSelectedIndex(), 0) << "the view's MEL (2) shows MEL";
    EXPECT_EQ (panel->spectrogramFrequencyScaleSelector.getSelectedIndex(), 0);
    EXPECT_EQ (panel->spectrumChannelSelector.getSelectedIndex(), 1);
    EXPECT_EQ (panel->spectrumFftSizeSelector.getSelectedIndex(), 4);
    EXPECT_EQ (panel->vuReferenceSlider.slider.getValue(), -20.0);
    // Target ids start at 1 and grid cells at 0, so target 7 is cell 6.
    EXPECT_EQ (panel->loudnessTargetGrid.getSelectedIndex(), 6);

    // The camera selector shows the nearest of its named directions for a free angle. The change
    // from FRONT to RIGHT lies somewhere between 0.2 and 0.3.
    terrain->setCameraYaw (0.2f);
    panel->syncFromMeters();
    EXPECT_EQ (panel->terrainCameraSelector.getSelectedIndex(), 1) << "yaw 0.2 shows FRONT";

    EXPECT_EQ (reports, 0);
    // Choosing FRONT by hand writes a yaw of 0. The unchanged 0.2 shows that showing FRONT did not
    // write it.
    EXPECT_EQ (terrain->getCameraYaw(), 0.2f) << "no view is written";
    EXPECT_EQ (file.loadFileAsString(), before) << "the settings file is byte for byte as it was";
}

// A reset by double click has to take the same way as a drag: the view is written and one report
// is made.
TEST_F (SettingsPanelTest, DoubleClickResetsAndActsLikeAnyChange)
{
    const auto doubleClick = [] (MeterStripSettingSlider& control)
    {
        auto& slider = control.slider;
        // Calls the slider's handler with a made-up event, so no timing of two real clicks is
        // involved.
        slider.mouseDoubleClick (test::makeMouseEvent (slider, slider.getLocalBounds().getCentre().toFloat()));
    };

    // Both sliders are first moved off their return values; a reset to the value already there
    // would be no change and no report.
    moveSlider (panel->spectrumTiltSlider, 1.0);
    moveSlider (panel->vuReferenceSlider, -13.0);
    reports = 0;

    doubleClick (panel->spectrumTiltSlider);
    EXPECT_EQ (panel->spectrumTiltSlider.slider.getValue(), 4.5);
    EXPECT_EQ (spectrum->getTiltDbPerOctave(), 4.5f);
    doubleClick (panel->vuReferenceSlider);
    EXPECT_EQ (panel->vuReferenceSlider.slider.getValue(), -18.0) << "the middle of its range";
    EXPECT_EQ (vu->getReferenceDbfs(), -18.0f);
    // One report for each of the two resets.
    EXPECT_EQ (reports, 2);
}

// The selector has four segments, but the last two lead to no page: a click on them must leave
// MAIN selected.
TEST_F (SettingsPanelTest, OnlyMainAndAudioOfTheSpectrumPagesCanBeChosen)
{
    for (const int disabled : { 2, 3 })
    {
        clickSegment (panel->spectrumPageSelector, disabled);
        EXPECT_EQ (panel->spectrumPageSelector.getSelectedIndex(), 0);
    }

    clickSegment (panel->spectrumPageSelector, 1);
    EXPECT_EQ (panel->spectrumPageSelector.getSelectedIndex(), 1);
    EXPECT_TRUE (panel->spectrumChannelSelector.isVisible());
    EXPECT_FALSE (panel->spectrumRenderStyleSelector.isVisible());
    // The refused clicks and the page change are both silent, because nothing in a view has
    // changed.
    EXPECT_EQ (reports, 0);
}

// Column visibility and page choice are combined. Hiding the column overrides the page, and
// showing it again must restore the page that was chosen before.
TEST_F (SettingsPanelTest, AHiddenSpectrumColumnHidesBothPagesAndComesBackOnItsPage)
{
    clickSegment (panel->spectrumPageSelector, 1);
    // Keeps the flags of each callback, so the number of calls can be checked as well as the
    // contents.
    std::vector<Panel::ColumnFlags> visibility;
    panel->onModuleVisibilityChanged = [&] (const Panel::ColumnFlags& flags) { visibility.push_back (flags); };

    // Toggle 3 stands for the same column as flag 3, SPECTRUM.
    clickToggle (panel->moduleToggleGrid, 3);
    ASSERT_EQ (visibility.size(), 1u);
    EXPECT_FALSE (visibility.back()[3]);
    EXPECT_EQ (reports, 1);

    // A mix of controls from both pages, the page selector and a label, since hiding just the
    // current page would leave some of them behind. The list names its element type because the
    // pointers differ in type.
    for (auto* control : std::initializer_list<juce::Component*> { &panel->spectrumPageSelector, &panel->spectrumChannelSelector,
                                                                   &panel->spectrumPeakHoldToggle, &panel->spectrumCentreSlider,
                                                                   &panel->spectrumRenderStyleSelector, &panel->spectrumFftSizeLabel })
        EXPECT_FALSE (control->isVisible());

    clickToggle (panel->moduleToggleGrid, 3);
    EXPECT_TRUE (panel->spectrumPageSelector.isVisible());
    EXPECT_TRUE (panel->spectrumChannelSelector.isVisible()) << "back on the AUDIO page";
    EXPECT_FALSE (panel->spectrumRenderStyleSelector.isVisible());
}

//==============================================================================
TEST_F (SettingsPanelTest, LaysOutColumnsAndTheGlobalBandOfAThousandPixelPanel)
{
    auto& p = *panel;
    // Ten visible columns of 100 px, each with 6 px of margin at both sides, leave 88 px for the
    // controls.
    EXPECT_EQ (p.levelsTargetLabel.getBounds(), juce::Rectangle<int> (6, 8, 88, 18));
    EXPECT_EQ (p.loudnessTargetGrid.getBounds(), juce::Rectangle<int> (6, 29, 88, 128));
    EXPECT_EQ (p.spectrumFrequencyScaleSelector.getBottom(), 232) << "SPECTRUM's MAIN stack";
    // Column 8, so its controls start at 8 x 100 + 6 = 806.
    EXPECT_EQ (p.psrThresholdSlider.getBounds(), juce::Rectangle<int> (806, 29, 88, 42));

    // The x positions and widths of the band are those calculateGlobalBand gives for 1000 px;
    // headings start at 248 and the grids 20 px lower.
    EXPECT_EQ (p.modulesLabel.getBounds(), juce::Rectangle<int> (8, 248, 173, 18));
    EXPECT_EQ (p.moduleToggleGrid.getBounds(), juce::Rectangle<int> (8, 268, 173, 88));
    EXPECT_EQ (p.themeGrid.getBounds(), juce::Rectangle<int> (189, 268, 211, 54));
    EXPECT_EQ (p.colourMapGrid.getBounds(), juce::Rectangle<int> (408, 268, 250, 54));
    // The routing control has its own heading, so it starts level with the labels. It ends at 248
    // + 120 = 368, 6 px above the bottom of the panel.
    EXPECT_EQ (p.audioRouting.getBounds(), juce::Rectangle<int> (666, 248, 326, 120));

    // The FFT stack has a different height from the MAIN stack, so it is measured after its page
    // is shown.
    clickSegment (p.spectrogramPageSelector, 1);
    EXPECT_EQ (p.spectrogramTiltSlider.getBottom(), 175) << "SPECTROGRAM's FFT stack";

    const auto image = test::paintComponent (p);
    test::saveArtefact (image, "meter_strip_settings_panel");
    const auto paper = OrbantisLookAndFeel::bgPaper;
    // Expected colours are blended from the palette as the panel blends them. The sample lies in
    // the middle of column 0, in the strip along the top.
    EXPECT_TRUE (test::coloursMatch (image.getPixelAt (50, 1), paper.overlaidWith (p.moduleColours[0].withAlpha ((juce::uint8) 0xC7))))
        << "LEVELS' accent bar";
    // Column 1 starts at x = 100, and the separator is drawn on that first pixel.
    EXPECT_TRUE (test::coloursMatch (image.getPixelAt (100, 100), paper.overlaidWith (OrbantisLookAndFeel::ink.withAlpha ((juce::uint8) 0x21))))
        << "the separator of the second column";
    EXPECT_TRUE (test::coloursMatch (image.getPixelAt (500, 242), paper.overlaidWith (OrbantisLookAndFeel::ink.withAlpha ((juce::uint8) 0x4C))))
        << "the band rule";
    // MODULES ends at 8 + 173 = 181 and THEME starts at 189, so x = 185 is the middle of the gap.
    EXPECT_TRUE (test::coloursMatch (image.getPixelAt (185, 300), paper.overlaidWith (OrbantisLookAndFeel::ink.withAlpha ((juce::uint8) 0x21))))
        << "the separator between MODULES and THEME";
}

// The band appears in steps as the panel grows: nothing at 242 px, the rule by 250 px, and the
// separators by 255 px.
TEST_F (SettingsPanelTest, TheBandNeedsHeightBelowTheColumns)
{
    const auto paper = OrbantisLookAndFeel::bgPaper;
    const auto separator = paper.overlaidWith (OrbantisLookAndFeel::ink.withAlpha ((juce::uint8) 0x21));
    const auto rule = paper.overlaidWith (OrbantisLookAndFeel::ink.withAlpha ((juce::uint8) 0x4C));

    // A second panel on the same views, so that its size can change without touching the fixture's
    // panel.
    Panel fresh (*harness->processor, *levels, *vu, *bands, *spectrum, *phase, *stereo, *spectrogram, *terrain, *psr, *spatial);
    // The last row of this panel is 241, so the rule at y = 242 and the band below it have no
    // room.
    fresh.setBounds (0, 0, 1000, 242);
    EXPECT_TRUE (fresh.audioRouting.getBounds().isEmpty()) << "no band at 242 px";
    EXPECT_TRUE (fresh.moduleToggleGrid.getBounds().isEmpty());

    fresh.setSize (1000, 250);
    auto image = test::paintComponent (fresh);
    EXPECT_TRUE (test::coloursMatch (image.getPixelAt (500, 242), rule)) << "the rule shows at 250 px";
    // The same column of pixels as in the layout test, the middle of the gap between MODULES and
    // THEME.
    EXPECT_TRUE (test::coloursMatch (image.getPixelAt (185, 248), paper)) << "but no separator";

    fresh.setSize (1000, 255);
    // Painted again, because the earlier image is a picture of the 250 px panel.
    image = test::paintComponent (fresh);
    EXPECT_TRUE (test::coloursMatch (image.getPixelAt (185, 248), separator)) << "separators from 255 px";
}

// Weights can come in as any float. Unusable ones count as 0, and if that leaves nothing to share
// by, all ten are set to 1.
TEST_F (SettingsPanelTest, WeightsAreSanitisedAndShapeTheColumns)
{
    const auto nan = std::numeric_limits<float>::quiet_NaN();
    Panel::ColumnWeights weights;
    // Ten negative weights all become 0, which would leave no basis for a split, so ones are
    // expected back.
    weights.fill (-1.0f);
    panel->setColumnWidthWeights (weights);
    EXPECT_EQ (panel->getColumnWidthWeights(), (Panel::ColumnWeights { 1, 1, 1, 1, 1, 1, 1, 1, 1, 1 }));

    weights.fill (nan);
    panel->setColumnWidthWeights (weights);
    EXPECT_EQ (panel->getColumnWidthWeights(), (Panel::ColumnWeights { 1, 1, 1, 1, 1, 1, 1, 1, 1, 1 }));

    weights.fill (1.0f);
    // One bad weight among good ones is treated differently: it becomes 0 on its own and the other
    // nine are kept.
    weights[2] = std::numeric_limits<float>::infinity();
    panel->setColumnWidthWeights (weights);
    EXPECT_EQ (panel->getColumnWidthWeights(), (Panel::ColumnWeights { 1, 1, 0, 1, 1, 1, 1, 1, 1, 1 }));

    // At 1500 px the 540 px beyond the equal shares go to the nine weighted columns.
    panel->setSize (1500, Panel::kStripPanelHeight);
    // Column 2 has weight 0 and stays at its equal share of 96 px; the 12 px are the margins at
    // its two sides.
    EXPECT_EQ (panel->bandVesselSelector.getWidth(), 96 - 12);
    // 1500 - 10 x 96 = 540, and 540 / 9 gives each weighted column 60 px more.
    EXPECT_EQ (panel->loudnessTargetGrid.getWidth(), 96 + 60 - 12);
}
//==============================================================================
// Every text of the panel (headings, option grids, segments, sliders' names and values, the
// MODULES toggles, the routing control) reads as drawn in every desktop theme, on both pages of
// the spectrum and spectrogram columns, at the strip's width.
TEST_F (SettingsPanelTest, EveryTextReadsAsDrawnInEveryTheme)
{
    panel->setSize (1728, Panel::kStripPanelHeight);
    const auto themeNames = getDesktopThemeNames();

    for (int theme = 0; theme < kNumDesktopThemes; ++theme)
    {
        SCOPED_TRACE (themeNames[theme].toStdString());
        applyDesktopThemeToPalette (theme);
        // The palette is changed first and the panel is then told to take up the new colours, so
        // that controls which keep colours of their own do not show the previous theme.
        panel->refreshAppearance();

        for (const int page : { 0, 1 })
        {
            // Both columns are switched together, so two passes per theme cover the two pages of
            // each.
            clickSegment (panel->spectrumPageSelector, page);
            clickSegment (panel->spectrogramPageSelector, page);
            // Painting the entire component includes the children, where most of the texts are.
            // The second argument tells JUCE to ignore the panel's own alpha.
            const auto painted = test::drawRecordingTexts (panel->getWidth(), panel->getHeight(),
                                                           [this] (juce::Graphics& g) { panel->paintEntireComponent (g, true); });
            // Spaces in a theme's name are replaced to keep the file name plain, and the page
            // number keeps the second picture from overwriting the first.
            test::saveArtefact (painted.image, "settings_panel_" + themeNames[theme].replaceCharacter (' ', '_') + "_page" + juce::String (page));
            EXPECT_TRUE (test::textsContrastAsDrawn (painted, painted.image.getBounds().toFloat(), [] (const test::DrawnText&) { return true; }))
                << "page " << page;
        }
    }
}
} // namespace
} // namespace orbantis
