// The workbench window's shell: its layout at the default and at every size, the wheel, keys,
// drags and double clicks that move the figure, Reset, and the window drawn in both themes
// with its tool windows.
#include "PreviewTestDevices.h"
#include "WorkbenchTestSupport.h"

#include "audio_doctor/engine/SignalGenerators.h"
#include "audio_doctor/workbench/AudioDoctorAudioEdit.h"
#include "audio_doctor/workbench/AudioDoctorBusRouting.h"
#include "audio_doctor/workbench/AudioDoctorGenerateSignal.h"
#include "ui/UiTestSupport.h"

namespace orbantis::test
{
namespace
{
using Rect = juce::Rectangle<int>;

// The tests below switch themes through the window, and that choice lives in a flag belonging to
// the class rather than to one Content, so it would carry over into whichever test runs next.
class AudioDoctorShellTest : public PaintingTest
{
protected:
    void TearDown() override
    {
        // Written through the returned reference, and before the base class tears down, so the
        // next test starts from false even if this one stopped halfway at a failed ASSERT.
        Content::figureLightThemeFlag() = false;
        PaintingTest::TearDown();
    }
};

// Goes one step beyond makeAsset by running the analysis at once. The time window test needs it,
// as it reads a length from the envelope; tests that need just the presence of a source use
// makeAsset.
std::unique_ptr<Asset> analysedAsset (const juce::String& name, double seconds)
{
    auto asset = makeAsset (name, seconds);
    audio_doctor::refreshAnalysis (*asset);
    return asset;
}

// Calls the handler directly, so the result can be read on the next line without a message loop.
// Mind the parameter order: deltaY comes before deltaX, because most turns here are vertical.
void wheel (Content& content, juce::Point<float> at, float deltaY, float deltaX = 0.0f, juce::ModifierKeys mods = {})
{
    // The JUCE struct has no default values, so each field is filled in; one left out would hand
    // the handler an undefined value.
    juce::MouseWheelDetails details;
    details.deltaX = deltaX;
    details.deltaY = deltaY;
    details.isReversed = false;
    details.isSmooth = false;
    details.isInertial = false;
    content.mouseWheelMove (mouseEventAt (content, at, mods), details);
}

// The width of the window on a logarithmic axis: 20 to 20000 Hz gives 1000. Panning multiplies
// both ends by the same factor and leaves the ratio alone, so it measures zoom separately from
// position.
float frequencyRatio (const Content& content)
{
    return content.frequencyRangeHz.max / content.frequencyRangeHz.min;
}

juce::Point<float> plateCentre (const Content& content)
{
    return content.getFigurePlateBounds().getCentre().toFloat();
}

// Starts a drag with the left button. It has to come before dragTo, whose result depends on where
// the press was.
void press (Content& content, juce::Point<float> at)
{
    content.mouseDown (mouseEventAt (content, at, juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier)));
}

// The position is absolute within the content, not a step from the last one, so callers add their
// offset to the point they pressed.
void dragTo (Content& content, juce::Point<float> at)
{
    content.mouseDrag (mouseEventAt (content, at, juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier)));
}

// The members Reset sets, as one text.
juce::String resetState (const Content& content)
{
    // The parts are joined with commas, so two resets can be compared as strings and a failure
    // shows which part differs. A member that Reset newly clears has to be added here, and to the
    // expected text in the Reset test, to be covered.
    juce::StringArray parts;

    for (const auto& asset : content.sourceAssets)
        parts.add (asset != nullptr ? "asset" : "-");

    for (int slot = 0; slot < 3; ++slot)
    {
        // Seven numbers run together without separators, then two marks: "r" for a reference asset
        // and "p" for a loaded primary plugin, or "-" where there is none. A cleared slot
        // therefore reads 0000000--.
        parts.add (juce::String ((int) content.wetRendered[(size_t) slot]) + juce::String (content.wetLatencySamples[(size_t) slot])
                   + juce::String (content.wetTailSeconds[(size_t) slot]) + juce::String (content.outputGainDb[(size_t) slot])
                   + juce::String ((int) content.insertChainExpanded[(size_t) slot]) + juce::String ((int) content.wetFromChain[(size_t) slot])
                   + juce::String (content.wetChainInsertCount[(size_t) slot]) + (content.renderReferenceAssets[(size_t) slot] != nullptr ? "r" : "-")
                   + (content.primaryHosts[(size_t) slot].pluginLoaded ? "p" : "-"));

        for (const auto route : content.renderRoutes[(size_t) slot])
            parts.add (route ? "1" : "0");
    }

    for (const auto slot : content.displaySlots)
        parts.add (juce::String ((int) slot));

    for (const auto solo : content.previewSolo)
        parts.add (solo ? "s" : "-");

    parts.add (juce::String ((int) content.mixedRouting) + " " + juce::String (content.spatialTimePositionSeconds) + " "
               + juce::String (content.frequencyRangeHz.min) + " " + juce::String (content.frequencyRangeHz.max) + " "
               + juce::String (content.timeRangeSeconds.start) + " " + juce::String (content.timeRangeSeconds.end));
    parts.add (juce::String (content.stemCombos[0].getSelectedId()) + juce::String (content.stemCombos[1].getSelectedId())
               + juce::String (content.stemCombos[2].getSelectedId()) + juce::String (content.bounceCombo.getSelectedId())
               + juce::String (content.layerFitFigureCombo.getSelectedId()));
    // An empty path adds no characters, so a cleared project leaves just the 0 of the flag behind
    // it.
    parts.add (content.lastProjectPackage.getFullPathName() + juce::String ((int) content.projectPluginsReviewed));
    // Three open-window flags and the playing flag, in that order; 0000 means that no tool window
    // is left and the preview has stopped.
    parts.add (juce::String ((int) (content.busWindow != nullptr)) + juce::String ((int) (content.editWindow != nullptr))
               + juce::String ((int) (content.generateWindow != nullptr)) + juce::String ((int) content.previewPlaying));
    return parts.joinIntoString (",");
}
} // namespace

TEST_F (AudioDoctorShellTest, LayoutAtTheDefaultSize)
{
    WorkbenchFixture fixture;
    auto& content = *fixture.content;
    // Runs the layout once explicitly, so the bounds below don't depend on whether the fixture has
    // already triggered it.
    content.resized();

    EXPECT_EQ (content.loadDryButton.getBounds(), Rect (16, 16, 78, 36));
    EXPECT_EQ (content.generateButton.getBounds(), Rect (98, 16, 84, 36));

    for (int slot = 0; slot < 3; ++slot)
        EXPECT_EQ (content.insertSlotCards[(size_t) slot].getBounds(), Rect (194 + 170 * slot, 16, 160, 36)) << slot;

    for (int index = 0; index < 6; ++index)
    {
        // Six buttons in two rows of three: 0 to 2 at y 17, 3 to 5 at y 36, leaving 3 px between
        // the rows. Index % 3 gives the column, so button 4 must line up with button 1.
        const auto bounds = content.previewSoloButtons[(size_t) index].getBounds();
        EXPECT_EQ (bounds.getWidth(), 16);
        EXPECT_EQ (bounds.getHeight(), 16);
        EXPECT_EQ (bounds.getY(), index < 3 ? 17 : 36) << index;
        EXPECT_EQ (bounds.getX(), content.previewSoloButtons[(size_t) index % 3].getX());
    }

    EXPECT_EQ (content.getFigurePlateBounds().getY(), 136);
    EXPECT_EQ (content.statusLabel.getBounds(), Rect (26, 98, 586, 28));
    EXPECT_EQ (content.pluginSlotLabel.getBounds(), Rect (624, 98, 442, 28));
    EXPECT_EQ (content.editButton.getBounds(), Rect (16, 56, 64, 30));
    // With the cards closed, the buttons inside them get empty bounds rather than being left at an
    // old position.
    EXPECT_TRUE (content.pluginButtons[0].getBounds().isEmpty() && content.renderButtons[2].getBounds().isEmpty());
    EXPECT_FALSE (content.bandLabel.isVisible());

    // An open card grows by its rows: 0 loaded show three, 9 and 10 show ten.
    for (const auto& [loaded, height] : std::vector<std::pair<int, int>> { { 0, 144 }, { 9, 382 }, { 10, 382 } })
    {
        for (int insert = 0; insert < 10; ++insert)
        {
            // Creates the host if it is missing, then sets its flag by hand; the layout can be
            // tested without loading a plugin. The loaded hosts are the first ones in the chain,
            // with no gaps.
            auto* host = content.getOrCreateHostForInsert (Content::pluginB, insert);
            host->pluginLoaded = insert < loaded;
        }

        content.insertChainExpanded[1] = true;
        content.resized();
        // The heights fit 42 px plus 34 px a row: 42 + 3 * 34 = 144 and 42 + 10 * 34 = 382. Nine
        // loaded plugins already take ten rows, and the tenth adds none.
        EXPECT_EQ (content.insertSlotCards[1].getHeight(), height) << loaded;
    }

    // No plugin stands behind these flags, so they are taken back before the fixture is destroyed.
    for (int insert = 0; insert < 10; ++insert)
        content.getOrCreateHostForInsert (Content::pluginB, insert)->pluginLoaded = false;
}

TEST_F (AudioDoctorShellTest, TheSpeakerKeepsClearOfTheSoloGrid)
{
    WorkbenchFixture fixture;
    auto& content = *fixture.content;
    content.sourceAssets[Content::dryA] = makeAsset ("dry", 0.1);
    // The source was put in place directly, which runs no handler, so the controls are brought up
    // to date by hand.
    content.updateTerrainCameraControls();
    // getComponentAt finds nothing in a component that isn't visible, so the hit test further down
    // needs this.
    content.setVisible (true);
    auto& wetC = content.previewSoloButtons[(size_t) Content::wetC];

    for (const auto light : { false, true })
    {
        // Id 1 is dark and 2 is light. The synchronous notification runs the theme change before
        // the call returns, so the layouts below already use it.
        content.themeCombo.setSelectedId (light ? 2 : 1, juce::sendNotificationSync);

        // In a narrow window the picture scales to the space left beside the grid.
        for (int width = 1240; width >= 720; width -= 13)
        {
            content.setSize (width, 820);
            const auto speaker = content.speakerPreviewButton.getBounds();
            // Starts from the first button and grows by union to the rectangle around all the solo
            // buttons, whose centre is compared below.
            auto grid = content.previewSoloButtons[0].getBounds();

            for (const auto& solo : content.previewSoloButtons)
            {
                ASSERT_FALSE (speaker.intersects (solo.getBounds())) << width << (light ? " light" : " dark");
                grid = grid.getUnion (solo.getBounds());
            }

            // Where there is room it is an icon as high as the buttons of the toolbar's first
            // row, level with the grid: not a picture twice the grid's height, nor one that
            // reaches over the row's edge (and the toolbar plate's border).
            if (width >= 1000)
            {
                const auto rowButton = content.outputSelectorButton.getBounds();
                EXPECT_EQ (speaker.getHeight(), rowButton.getHeight()) << width;
                EXPECT_EQ (speaker.getY(), rowButton.getY()) << width;
                EXPECT_NEAR (speaker.getCentreY(), grid.getCentreY(), 3) << width;
            }
        }

        // At the default size a click on WET C reaches it, and its pixels are the same with the
        // speaker shown and hidden: nothing covers it.
        content.setSize (1080, 820);
        // Read after the resize, since the bounds are used both for the hit test and as the pixel
        // range of the comparison.
        const auto bounds = wetC.getBounds();
        EXPECT_EQ (content.getComponentAt (bounds.getCentre()), &wetC);
        ASSERT_TRUE (content.speakerPreviewButton.isVisible());

        // Two pictures that differ just in the speaker's visibility. It is shown again before the
        // next theme's pass, which asserts that it is visible.
        const auto window = paintComponent (content);
        content.speakerPreviewButton.setVisible (false);
        const auto withoutSpeaker = paintComponent (content);
        content.speakerPreviewButton.setVisible (true);
        saveArtefact (window, juce::String ("workbench_1080x820_solo_grid_") + (light ? "light" : "dark"), "workbench");
        int differing = 0;

        // Bounds within the content serve directly as image coordinates, so this compares the
        // button's own area and ignores the place where the speaker really is.
        for (int y = bounds.getY(); y < bounds.getBottom(); ++y)
            for (int x = bounds.getX(); x < bounds.getRight(); ++x)
                differing += window.getPixelAt (x, y) == withoutSpeaker.getPixelAt (x, y) ? 0 : 1;

        EXPECT_EQ (differing, 0) << "the speaker covers WET C";
        // A speaker with empty bounds would pass the overlap and pixel checks without proving
        // anything.
        EXPECT_FALSE (content.speakerPreviewButton.getBounds().isEmpty());
    }
}

TEST_F (AudioDoctorShellTest, EverySizeKeepsTheControlsInsideTheWindow)
{
    WorkbenchFixture fixture;
    auto& content = *fixture.content;
    content.sourceAssets[Content::dryA] = makeAsset ("dry", 0.1);

    // Four views, 41 widths and 9 heights make 1476 layouts. The sizes go down to 0 x 0, where
    // subtracting margins could otherwise turn widths or positions negative.
    for (const auto view : { 1, 7, 8, 5 })
    {
        content.viewCombo.setSelectedId (view, juce::sendNotificationSync);
        // Set directly for each view, so the projection is on for view 5 and off for the others
        // whatever the previous pass left behind.
        content.terrainProjectionEnabled = view == 5;

        for (int width = 0; width <= 1800; width += 45)
        {
            for (const auto height : { 0, 13, 29, 60, 120, 250, 650, 820, 1300 })
            {
                content.setSize (width, height);

                for (auto* child : content.getChildren())
                {
                    const auto bounds = child->getBounds();
                    ASSERT_TRUE (bounds.getWidth() >= 0 && bounds.getHeight() >= 0);

                    // The speaker's picture, the pyramid and the solo grid keep their least sizes
                    // and may overhang a tiny window; every other control stays across its width.
                    const auto fixedSize = child == &content.speakerPreviewButton || child == &content.timePyramidPlayButton
                                           || dynamic_cast<Content::PreviewSoloButton*> (child) != nullptr;

                    // Empty bounds mean a control that isn't laid out at this size, so its
                    // position doesn't matter.
                    if (! bounds.isEmpty() && ! fixedSize)
                    {
                        // Only the horizontal extent is held to the window; a control may reach
                        // below the bottom edge at small heights.
                        ASSERT_TRUE (bounds.getX() >= 0 && bounds.getRight() <= width)
                            << view << " at " << width << " x " << height << ": " << bounds.toString();
                    }
                }
            }
        }
    }
}

TEST_F (AudioDoctorShellTest, TheWheelZoomsAndPansWithinItsLimits)
{
    WorkbenchFixture fixture;
    auto& content = *fixture.content;
    const auto centre = content.getWheelZoomReferenceArea().getCentre();

    // Far more turns than are needed to reach the limit, so the ratio has to stop at 1.45 instead
    // of shrinking towards 1.
    for (int turn = 0; turn < 50; ++turn)
        wheel (content, centre, 1.0f);

    EXPECT_NEAR (frequencyRatio (content), 1.45f, 1.0e-3f);

    for (int turn = 0; turn < 50; ++turn)
        wheel (content, centre, -1.0f);

    // Zooming out stops at the whole band. The values are compared exactly and lie a rounding step
    // away from 20 and 20000; a double click on the figure gives the same two floats.
    EXPECT_EQ (content.frequencyRangeHz.min, 20.000002f);
    EXPECT_EQ (content.frequencyRangeHz.max, 20000.008f);

    // Shift pans, but not the whole band; a sideways-only wheel zooms.
    content.frequencyRangeHz = { 20.0f, 20000.0f };
    // With the whole band in view there is nowhere to pan to, so the window must come back exactly
    // as it was.
    wheel (content, centre, 1.0f, 0.0f, juce::ModifierKeys (juce::ModifierKeys::shiftModifier));
    EXPECT_EQ (content.frequencyRangeHz.min, 20.0f);
    EXPECT_EQ (content.frequencyRangeHz.max, 20000.0f);
    // Here a deltaX of -1 zooms in, as a deltaY of +1 does: the ratio falls from 1000 to below
    // 900.
    wheel (content, centre, 0.0f, -1.0f);
    EXPECT_LT (frequencyRatio (content), 1000.0f * 0.9f);
    wheel (content, centre, 0.00005f);

    // Zooms in first, so that the pan that follows has room to move.
    for (int turn = 0; turn < 4; ++turn)
        wheel (content, centre, 1.0f);

    const auto unmoved = content.frequencyRangeHz;
    wheel (content, centre, 1.0f, 0.0f, juce::ModifierKeys (juce::ModifierKeys::shiftModifier));
    EXPECT_LT (content.frequencyRangeHz.max, unmoved.max); // a turn up pans down
    // A pan must not zoom on the way: both ends move by the same factor, so their ratio stays the
    // same within the tolerance.
    EXPECT_NEAR (content.frequencyRangeHz.max / content.frequencyRangeHz.min, unmoved.max / unmoved.min, 0.01f);
}

TEST_F (AudioDoctorShellTest, TheZoomAnchorFollowsTheFrequencyAxis)
{
    struct Case
    {
        int view;
        bool topOrRight;
        // Which end must stay put: true checks the 20000 Hz end, false the 20 Hz end.
        bool keepsHighEnd;
    };

    // The frequency axis runs across in view 1 and upwards in view 4.
    for (const auto& c : std::vector<Case> { { 1, false, false }, { 1, true, true }, { 4, true, true }, { 4, false, false } })
    {
        WorkbenchFixture fixture;
        auto& content = *fixture.content;
        content.viewCombo.setSelectedId (c.view, juce::sendNotificationSync);
        const auto area = content.getWheelZoomReferenceArea();
        // Puts the pointer on one end of the frequency axis: the left or right edge in view 1, the
        // bottom or top edge in view 4, where y grows downwards and the top is the high end. The
        // other coordinate stays in the middle.
        const auto at = c.view == 1 ? juce::Point<float> (c.topOrRight ? area.getRight() : area.getX(), area.getCentreY())
                                    : juce::Point<float> (area.getCentreX(), c.topOrRight ? area.getY() : area.getBottom());

        for (int turn = 0; turn < 5; ++turn)
            wheel (content, at, 1.0f);

        if (c.keepsHighEnd)
            EXPECT_NEAR (content.frequencyRangeHz.max, 20000.0f, 1.0f) << c.view;
        else
            EXPECT_NEAR (content.frequencyRangeHz.min, 20.0f, 0.01f) << c.view;

        // The fixed end alone would also hold if nothing zoomed. Five turns must bring the ratio
        // well below its initial 1000.
        EXPECT_LT (frequencyRatio (content), 300.0f) << c.view;
    }
}

TEST_F (AudioDoctorShellTest, TheTimeWindowKeepsItsLeastSpanAndFillsTheWholeLength)
{
    WorkbenchFixture fixture;
    auto& content = *fixture.content;
    content.sourceAssets[Content::dryA] = analysedAsset ("dry", 2.0);
    content.viewCombo.setSelectedId (2, juce::sendNotificationSync);
    const auto length = content.getMaxEnvelopeTime();
    ASSERT_GT (length, 1.5f);
    const auto area = content.getWheelZoomReferenceArea();

    // The pointer rests 30 % of the way across, so the zoom should close in on the time at 0.3 of
    // the length.
    for (int turn = 0; turn < 60; ++turn)
        wheel (content, { area.getX() + area.getWidth() * 0.3f, area.getCentreY() }, 1.0f);

    const auto span = content.timeRangeSeconds.end - content.timeRangeSeconds.start;
    // For a length near 2 s the share gives about 0.03 s, so the floor of 0.04 s decides. The
    // share takes over above 0.04 / 0.015, about 2.67 s.
    EXPECT_NEAR (span, juce::jmax (0.015f * length, 0.04f), 1.0e-4f);
    // Shows that the window closed in around the pointer and didn't slide to the start: with 2 s
    // it must begin after about 0.5 s.
    EXPECT_GT (content.timeRangeSeconds.start, 0.3f * length - 0.1f);
    EXPECT_EQ (frequencyRatio (content), 1000.0f); // the time views leave the frequency window

    for (int turn = 0; turn < 60; ++turn)
        wheel (content, area.getCentre(), -1.0f);

    // Zooming out about the centre would carry both ends past the data, so they are held at
    // exactly 0 and the length.
    EXPECT_EQ (content.timeRangeSeconds.start, 0.0f);
    EXPECT_EQ (content.timeRangeSeconds.end, length);

    // The rule the figure uses for the window it shows.
    const auto fitted = Content::fitTimeWindow (2.0f, 1.99f, 2.0f);
    EXPECT_FLOAT_EQ (fitted.start, 1.96f);
    EXPECT_FLOAT_EQ (fitted.end, 2.0f);
}

TEST_F (AudioDoctorShellTest, KeysZoomAndPlayTheTimeline)
{
    WorkbenchFixture fixture;
    auto& content = *fixture.content;

    EXPECT_TRUE (content.keyPressed (juce::KeyPress ('t', 0, 't')));
    // One key step scales the logarithm of the ratio by 1 / 1.32 = 0.75757575, so 1000 becomes
    // about 187.
    EXPECT_NEAR (frequencyRatio (content), std::pow (1000.0f, 0.75757575f), 1.0f);
    EXPECT_TRUE (content.keyPressed (juce::KeyPress ('R', 0, 'R')));
    // The opposite step multiplies the logarithm by 1.32, which brings the ratio back to about
    // 1000. One key is tested in lower case and the other in upper case, since both must work.
    EXPECT_NEAR (frequencyRatio (content), std::pow (1000.0f, 0.75757575f * 1.32f), 1.0f);
    EXPECT_FALSE (content.keyPressed (juce::KeyPress ('x', 0, 'x')));

    const juce::KeyPress space (juce::KeyPress::spaceKey, 0, ' ');
    // Without a timeline to play, the key is returned as unused, so JUCE can offer it to another
    // component.
    EXPECT_FALSE (content.keyPressed (space));
    EXPECT_FALSE (content.timelinePlaying);

    content.viewCombo.setSelectedId (7, juce::sendNotificationSync);
    // In view 7 the space bar toggles: the first press starts the timeline and the second stops
    // it.
    EXPECT_TRUE (content.keyPressed (space));
    EXPECT_TRUE (content.timelinePlaying);
    EXPECT_TRUE (content.keyPressed (space));
    EXPECT_FALSE (content.timelinePlaying);
}

TEST_F (AudioDoctorShellTest, DragsTurnTheCameraAndTheCrystal)
{
    struct Case
    {
        const char* what;
        int startCamera;
        juce::Point<float> offset;
        int camera;
    };

    // Cameras are 0 Front High, 1 Front Low, 2 Diagonal, 3 Side Low and 4 Side High. The first
    // offset is about 21.07 px long, too short to count. A sideways drag goes to a side camera in
    // either direction, staying low from Front Low. In the last case 100 / 90 is about 1.11, under
    // 1.25, so neither direction wins and the result is Diagonal.
    const std::vector<Case> cases {
        { "21 px changes nothing", 1, { 15.0f, 14.8f }, 1 },
        { "sideways from Front Low", 1, { 120.0f, 10.0f }, 3 },
        { "sideways from Front High", 0, { -120.0f, 0.0f }, 4 },
        { "sideways from Diagonal", 2, { 120.0f, 0.0f }, 4 },
        { "sideways from Side High", 4, { 120.0f, 0.0f }, 4 },
        { "sideways from Side Low", 3, { 120.0f, 0.0f }, 3 },
        { "down", 2, { 0.0f, 120.0f }, 1 },
        { "up", 2, { 10.0f, -120.0f }, 0 },
        { "within 1.25 both ways", 4, { 100.0f, 90.0f }, 2 },
    };

    for (const auto& c : cases)
    {
        // A new fixture for each case, so no camera, angle or drag state carries over from the
        // last one.
        WorkbenchFixture fixture;
        auto& content = *fixture.content;
        content.sourceAssets[Content::dryA] = makeAsset ("dry", 0.1);
        content.viewCombo.setSelectedId (4, juce::sendNotificationSync);
        content.terrainProjectionEnabled = true;
        content.terrainCamera = (Content::TerrainCamera) c.startCamera;
        content.updateTerrainCameraControls();
        const auto start = plateCentre (content);

        press (content, start);
        dragTo (content, start + c.offset);
        EXPECT_EQ ((int) content.terrainCamera, c.camera) << c.what;
        // Combo ids start at 1, as JUCE keeps 0 for no selection, so the id is the camera plus
        // one.
        EXPECT_EQ (content.cameraCombo.getSelectedId(), c.camera + 1) << c.what;

        // The preset's pitch is expected after a change of camera; a drag that keeps the camera
        // makes no promise about the angles.
        if (c.camera != c.startCamera)
        {
            EXPECT_FLOAT_EQ (content.crystalPitchRadians, Content::cameraPresetAngles (c.camera).pitch) << c.what;
        }
    }

    // The crystal turns 0.008 rad per pixel, wrapped into [-pi, pi]; no source is needed.
    for (const auto& [startYaw, expectedYaw] : std::vector<std::pair<float, float>> { { -0.68f, 2.52f }, { 1.0f, 4.2f - juce::MathConstants<float>::twoPi } })
    {
        WorkbenchFixture fixture;
        auto& content = *fixture.content;
        // Chosen silently, because the view change on the next line runs the handler that brings
        // the window up to date.
        content.layerFitFigureCombo.setSelectedId (5, juce::dontSendNotification);
        content.viewCombo.setSelectedId (8, juce::sendNotificationSync);
        content.crystalYawRadians = startYaw;
        const auto start = plateCentre (content);

        press (content, start);
        dragTo (content, start + juce::Point<float> (400.0f, 0.0f));
        EXPECT_NEAR (content.crystalYawRadians, expectedYaw, 1.0e-5f) << startYaw;
        // The drag was purely sideways, so the pitch must not move.
        EXPECT_FLOAT_EQ (content.crystalPitchRadians, 0.54f);
        content.mouseUp (mouseEventAt (content, start));
        EXPECT_FALSE (content.crystalDragActive || content.cameraDragActive);
    }
}

TEST_F (AudioDoctorShellTest, ADoubleClickOnTheFigureResetsItsView)
{
    WorkbenchFixture fixture;
    auto& content = *fixture.content;
    content.frequencyRangeHz = { 100.0f, 1000.0f };
    content.timeRangeSeconds = { 0.5f, 1.0f };

    // This point lies above the plate, which starts at y 136, so the double click must leave the
    // ranges alone.
    content.mouseDoubleClick (mouseEventAt (content, { 5.0f, 5.0f }));
    EXPECT_EQ (content.frequencyRangeHz.min, 100.0f);

    content.mouseDoubleClick (mouseEventAt (content, plateCentre (content)));
    EXPECT_EQ (content.frequencyRangeHz.min, 20.000002f);
    EXPECT_EQ (content.frequencyRangeHz.max, 20000.008f);
    // The time window goes back to an end of 0, the same value that Reset leaves, and not to a
    // length in seconds.
    EXPECT_EQ (content.timeRangeSeconds.end, 0.0f);

    // In a view the mouse turns, the angles go back to the camera's.
    content.sourceAssets[Content::dryA] = makeAsset ("dry", 0.1);
    content.viewCombo.setSelectedId (7, juce::sendNotificationSync);
    content.terrainCamera = (Content::TerrainCamera) 4;
    content.crystalYawRadians = 0.1f;
    content.frequencyRangeHz = { 100.0f, 1000.0f };
    content.mouseDoubleClick (mouseEventAt (content, plateCentre (content)));
    // These are the angles of camera 4, a quarter turn in yaw. The camera itself stays, and so
    // does the frequency window: in this view a double click resets just the angles.
    EXPECT_FLOAT_EQ (content.crystalYawRadians, 1.5707964f);
    EXPECT_FLOAT_EQ (content.crystalPitchRadians, 0.72f);
    EXPECT_EQ ((int) content.terrainCamera, 4);
    EXPECT_EQ (content.frequencyRangeHz.min, 100.0f);
}

TEST_F (AudioDoctorShellTest, ResetTwiceLeavesTheSameStateAndKeepsTheViewChoices)
{
    WorkbenchFixture fixture;
    auto& content = *fixture.content;
    // An output device made for the test, so that choosing and playing through it doesn't depend
    // on the machine's audio hardware.
    auto devices = std::make_unique<TestDeviceManager> (
        std::vector<std::pair<juce::String, TestOutputDeviceType::Options>> { { "Test", { { "Speakers" }, 2, 48000.0, 512, {}, {} } } });
    devices->initialise (0, 2, nullptr, false);
    content.previewDeviceManager = std::move (devices);
    content.selectPreviewOutput ("Test", "Speakers");
    ASSERT_TRUE (content.previewOutputSelected);

    content.sourceAssets[Content::dryA] = analysedAsset ("dry", 0.5);
    content.sourceAssets[Content::wetB] = makeAsset ("wet", 0.1);
    content.renderReferenceAssets[1] = makeAsset ("reference", 0.1);
    // From here on the state is moved away from its defaults in as many places as possible; a
    // member left at its default would pass even if Reset forgot it.
    content.wetRendered[1] = true;
    content.outputGainDb[2] = 3.0;
    content.renderRoutes[0] = { false, true, true };
    content.mixedRouting = true;
    content.previewSolo[0] = true;
    content.displaySlots = { Content::wetC, Content::dryB, Content::dryA };
    content.insertChainExpanded[2] = true;
    content.lastProjectPackage = fixture.recordings.getChildFile ("take.clz");
    ASSERT_TRUE (loadInto (content, Content::pluginA, 0, fixtureVst3Bundle()));
    // Insert 0 is the slot's primary host and the later ones are in extraInsertHosts, shifted down
    // by one: insert 4 of plugin C is [2][3], which must be null after Reset.
    ASSERT_TRUE (loadInto (content, Content::pluginC, 4, fixtureVst3Bundle()));
    content.openBusRoutingWindow();
    content.openAudioEditWindow (Content::dryA);
    content.showGenerateMenu();
    ASSERT_TRUE (content.speakerClicked());

    // These are choices about how to look and listen. They are changed here so that the end of the
    // test can tell kept values from defaults.
    content.viewCombo.setSelectedId (5, juce::sendNotificationSync);
    content.themeCombo.setSelectedId (2, juce::sendNotificationSync);
    content.cameraCombo.setSelectedId (5, juce::sendNotificationSync);
    content.projectionClicked();
    content.flipTimeClicked();
    content.crystalYawRadians = 0.3f;
    content.setPreviewDimmed (true);
    content.layerFitFigureCombo.setSelectedId (4, juce::dontSendNotification);
    content.frequencyRangeHz = { 50.0f, 500.0f };

    content.resetAll();
    // Taken after the first Reset, when windows, plugins and playback are gone; the second one
    // then runs on an empty window and must change nothing.
    const auto once = resetState (content);
    EXPECT_EQ (fixture.status(), "Reset. Load Dry audio, generate a signal, or choose Plugin A/B/C.");
    content.resetAll();
    EXPECT_EQ (resetState (content), once);
    EXPECT_EQ (fixture.status(), "Reset. Load Dry audio, generate a signal, or choose Plugin A/B/C.");
    // In order: six empty sources; three slots, each with the route 1,0,0; the display slots
    // 0,3,4; six solos off; the routing, position and ranges; the combo ids 1, 1, 2, 1, 1; no
    // project; no windows or playback.
    EXPECT_EQ (once, "-,-,-,-,-,-,0000000--,1,0,0,0000000--,1,0,0,0000000--,1,0,0,0,3,4,-,-,-,-,-,-,0 0 20 20000 0 0,11211,0,0000");
    EXPECT_EQ (content.extraInsertHosts[2][3], nullptr);

    EXPECT_EQ (content.viewCombo.getSelectedId(), 5);
    EXPECT_EQ (content.themeCombo.getSelectedId(), 2);
    // Combo id 5 stands for camera 4, as the ids are one higher.
    EXPECT_EQ ((int) content.terrainCamera, 4);
    EXPECT_TRUE (content.terrainProjectionEnabled && content.terrainTimeReversed);
    EXPECT_FLOAT_EQ (content.crystalYawRadians, 0.3f);
    EXPECT_TRUE (content.previewOutputSelected && content.previewDimmed);
    EXPECT_EQ (content.previewOutputName, "Speakers");
}

TEST_F (AudioDoctorShellTest, TheWindowAndItsToolWindowsInBothThemes)
{
    // A real window with a native title bar is opened below, which can't be done without a
    // display, so the test is skipped rather than failed.
    if (! hasDisplay())
        GTEST_SKIP() << "needs the test display";

    WorkbenchFixture fixture;
    auto& content = *fixture.content;
    audio_doctor::GeneratedSignalSpec spec;
    spec.type = "sine";
    spec.seconds = 1.0;
    content.applyGeneratedSignal (Content::dryA, spec);

    juce::DocumentWindow window (OrbantisLookAndFeel::kWorkbenchWindowName, juce::Colours::black, juce::DocumentWindow::closeButton);
    window.setUsingNativeTitleBar (true);
    // The window takes the content's size but doesn't own it: the fixture does, and it is
    // destroyed after the window.
    window.setContentNonOwned (&content, true);
    window.setVisible (true);
    // The pixel positions below are fixed numbers that hold for the default width.
    ASSERT_EQ (content.getWidth(), 1080);

    for (const auto light : { false, true })
    {
        const auto theme = juce::String (light ? "light" : "dark");
        content.themeCombo.setSelectedId (light ? 2 : 1, juce::sendNotificationSync);
        // A scale of 1 keeps one image pixel for each unit of the layout, so component bounds can
        // be used to pick pixels.
        const auto image = content.createComponentSnapshot (content.getLocalBounds(), true, 1.0f);
        saveArtefact (image, "workbench_" + theme, "workbench");

        const auto pick = [light] (juce::uint32 lightColour, juce::uint32 darkColour) { return juce::Colour (light ? lightColour : darkColour); };
        const auto frame = pick (0xfff1f3f6, 0xff07080b);
        // Rebuilds a plate's expected colour in the order it is painted: frame, shadow, then body.
        // In the dark theme the strength is the body's alpha, so 0.24 becomes 61 of 255; in the
        // light theme it has no effect.
        const auto plate = [&] (float strength)
        {
            const auto body = light ? juce::Colour (0xe0ffffff)
                                    : juce::Colour ((juce::uint8) 0x0b, (juce::uint8) 0x10, (juce::uint8) 0x17,
                                                    (juce::uint8) juce::roundToInt (strength * 255.0f));
            return frame.overlaidWith (pick (0x299aa5b4, 0x29000000)).overlaidWith (body);
        };

        EXPECT_EQ (image.getPixelAt (7, 410), frame) << theme;
        // Blending rounds at each layer, so plates are compared with a tolerance of 3, while the
        // bare frame above must match exactly.
        EXPECT_TRUE (coloursMatch (image.getPixelAt (500, 87), plate (0.24f), 3)) << theme << " toolbar plate";
        EXPECT_TRUE (coloursMatch (image.getPixelAt (700, 112), plate (0.18f), 3)) << theme << " status plate";
        EXPECT_TRUE (coloursMatch (image.getPixelAt (20, 400), plate (0.30f), 3)) << theme << " figure plate";

        // Five pixels left of the centre is still inside the 16 px button, but away from its
        // middle, so the fill is measured.
        const auto solo = content.previewSoloButtons[0].getBounds().getCentre().translated (-5, 0);
        EXPECT_TRUE (coloursMatch (image.getPixelAt (solo.x, solo.y),
                                   plate (0.24f).overlaidWith (pick (0x9effffff, 0xd1071017)), 3)) << theme << " solo";

        // A point 2 px below the card's top edge, where its shadow and body lie over the toolbar
        // plate.
        const auto card = content.insertSlotCards[0].getBounds().getPosition() + juce::Point<int> (96, 2);
        EXPECT_TRUE (coloursMatch (image.getPixelAt (card.x, card.y),
                                   plate (0.24f).overlaidWith (pick (0x269aa5b4, 0x3d000000))
                                       .overlaidWith (light ? juce::Colour (0xebffffff) : juce::Colour (0xdb0b1017)), 3))
            << theme << " insert card";
    }

    // One picture of each tool window (each with its theme fixed when it opened).
    content.openBusRoutingWindow();
    content.openAudioEditWindow (Content::dryA);
    content.showGenerateMenu();
    // The loop ended with the light theme, and the routing and generate windows are expected in
    // it. The edit window is expected dark even so.
    const std::vector<std::tuple<juce::Component*, const char*, juce::Colour>> tools {
        { content.busWindow->getContentComponent(), "bus_routing_light", juce::Colour (0xfff5f7fa) },
        { content.editWindow->getContentComponent(), "audio_edit", juce::Colour (0xff080b10) },
        { content.generateWindow->getContentComponent(), "generate_signal_light", juce::Colour (0xfff4f7fb) },
    };

    for (const auto& [component, name, background] : tools)
    {
        ASSERT_NE (component, nullptr) << name;
        const auto image = component->createComponentSnapshot (component->getLocalBounds(), true, 1.0f);
        saveArtefact (image, name, "workbench");
        EXPECT_EQ (image.getPixelAt (5, 5), background) << name;
    }

    // Closes the tool windows first, then detaches the content, so the window doesn't go away
    // while still holding a component that belongs to the fixture.
    content.resetAll();
    window.clearContentComponent();
}
} // namespace orbantis::test
