// The view controls: which are shown for which view, the camera presets, the timeline and
// its drag, the layer-fit choices, and which changes fade out a running preview.
#include "WorkbenchTestSupport.h"
#include "support/SilentOutputDevice.h"

namespace orbantis::test
{
namespace
{
// One flag for each control group of the view. The member order is the order in which
// shownControls() fills them and the case table below writes them.
struct Shown
{
    bool projection, flip, camera, timeline, layerFit, speaker;

    bool operator== (const Shown& other) const
    {
        return projection == other.projection && flip == other.flip && camera == other.camera
               && timeline == other.timeline && layerFit == other.layerFit && speaker == other.speaker;
    }
};

// Lets GoogleTest print both sides of a failed comparison with the group names, so that a wrong
// flag can be read off directly.
std::ostream& operator<< (std::ostream& stream, const Shown& s)
{
    return stream << "projection " << s.projection << " flip " << s.flip << " camera " << s.camera << " timeline "
                  << s.timeline << " layerFit " << s.layerFit << " speaker " << s.speaker;
}

// Reduces the widgets to one flag per group. A group counts as shown when its components are all
// visible and enabled. A group that is partly shown fails the test here, whatever the caller
// expects, so a mixed state cannot pass as "hidden".
Shown shownControls (const Content& content)
{
    const auto all = [] (std::initializer_list<const juce::Component*> components)
    {
        // Both start true and each component can only clear them. A component that is visible but
        // disabled clears both, so the group is reported as inconsistent and returned as not
        // shown.
        bool shown = true, hidden = true;

        for (const auto* component : components)
        {
            shown = shown && component->isVisible() && component->isEnabled();
            hidden = hidden && ! component->isVisible();
        }

        EXPECT_TRUE (shown || hidden) << "controls of one group disagree";
        return shown;
    };

    // The values are matched to the members of Shown by position. As they are all bool, two groups
    // in the wrong order would still compile and only show up as wrong expectations.
    return { all ({ &content.projectionButton }),
             all ({ &content.flipTimeButton }),
             all ({ &content.cameraCombo, &content.angleLabel }),
             all ({ &content.timelineLabel, &content.timelineSlider, &content.timePyramidPlayButton }),
             all ({ &content.stemCombos[0], &content.stemCombos[1], &content.stemCombos[2], &content.bounceCombo,
                    &content.layerFitFigureCombo, &content.stemLabels[0], &content.stemLabels[1], &content.stemLabels[2],
                    &content.bounceLabel, &content.figureLabel }),
             all ({ &content.speakerPreviewButton }) };
}
} // namespace

TEST (AudioDoctorViewControls, EachViewShowsItsControls)
{
    struct Case
    {
        int view;
        bool projection;
        int figure;
        Shown expected;
    };

    // The expected flags read projection, flip, camera, timeline, layerFit, speaker. In these
    // cases the speaker is shown exactly where the timeline is not. The two rows of view 8 differ
    // in the figure alone: figure 2 keeps the speaker, figure 4 exchanges it for the timeline.
    const std::vector<Case> cases {
        { 1, false, 1, { false, false, false, false, false, true } },
        { 4, false, 1, { true, false, false, false, false, true } },
        { 5, true, 1, { true, true, true, false, false, true } },
        { 7, false, 1, { false, false, true, true, false, false } },
        { 8, false, 2, { false, true, true, false, true, true } },
        { 8, false, 4, { false, true, true, true, true, false } },
    };

    WorkbenchFixture fixture;
    auto& content = *fixture.content;
    content.sourceAssets[Content::dryA] = makeAsset ("dry", 0.2);

    for (const auto& c : cases)
    {
        // The projection flag and the figure are set silently first, so that the handler of the
        // view change already finds them.
        content.terrainProjectionEnabled = c.projection;
        content.layerFitFigureCombo.setSelectedId (c.figure, juce::dontSendNotification);
        content.viewCombo.setSelectedId (c.view, juce::sendNotificationSync);
        // A combo box reports nothing when it is given the id it already has. The last case
        // selects view 8 again, so without this direct call the controls would still be those of
        // figure 2.
        content.updateTerrainCameraControls();
        EXPECT_EQ (shownControls (content), c.expected) << "view " << c.view << " figure " << c.figure;
        EXPECT_FALSE (content.bandLabel.isVisible());
        // The table has figures 2 and 4 in view 8, so the first must give false and the second
        // true. In the other views the answer is false whatever the figure.
        EXPECT_EQ (content.isLayerFitTimeIndexedMode(), c.view == 8 && c.figure >= 3);
    }

    // 2.5D on and off again in view 4.
    content.viewCombo.setSelectedId (4, juce::sendNotificationSync);
    // The last case left the projection off, so the first call turns it on and the second turns it
    // off again. The click handler is called directly and has to update the controls itself.
    content.projectionClicked();
    EXPECT_TRUE (content.flipTimeButton.isVisible() && content.cameraCombo.isVisible());
    EXPECT_TRUE (content.projectionButton.getToggleState());
    content.projectionClicked();
    // With the "or" inside, the check fails if even one of the two is still visible.
    EXPECT_FALSE (content.flipTimeButton.isVisible() || content.cameraCombo.isVisible());
}

// The combo's ids are one higher than the camera's number: id 5 gives camera 4, and camera 2 is
// shown as id 3. A preset sets both yaw and pitch, so the second choice must replace both angles
// of the first.
TEST (AudioDoctorViewControls, CameraPresetsAndTheirFallback)
{
    WorkbenchFixture fixture;
    auto& content = *fixture.content;

    content.cameraCombo.setSelectedId (5, juce::sendNotificationSync);
    EXPECT_EQ ((int) content.terrainCamera, 4);
    EXPECT_FLOAT_EQ (content.crystalYawRadians, 1.5707964f);
    EXPECT_FLOAT_EQ (content.crystalPitchRadians, 0.72f);

    content.cameraCombo.setSelectedId (2, juce::sendNotificationSync);
    EXPECT_FLOAT_EQ (content.crystalYawRadians, 0.0f);
    EXPECT_FLOAT_EQ (content.crystalPitchRadians, 0.42f);

    // Id 0 clears the selection. It is set silently and the handler is then called by hand, so the
    // handler meets the invalid id in a known state. It must fall back to camera 2 and also write
    // id 3 back, so that the combo agrees with the camera in use.
    content.cameraCombo.setSelectedId (0, juce::dontSendNotification); // no such preset
    content.cameraChanged();
    EXPECT_EQ ((int) content.terrainCamera, 2);
    EXPECT_FLOAT_EQ (content.crystalYawRadians, -0.68f);
    EXPECT_FLOAT_EQ (content.crystalPitchRadians, 0.54f);
    EXPECT_EQ (content.cameraCombo.getSelectedId(), 3);
}

// Goes through the timeline's states in order: the range without a source, a longer source, its
// removal, and then a drag. Later steps build on what earlier ones leave, such as the range of 0
// to 1 once the source is gone.
TEST (AudioDoctorViewControls, TimelineRangeLabelAndDrag)
{
    WorkbenchFixture fixture;
    auto& content = *fixture.content;

    content.viewCombo.setSelectedId (7, juce::sendNotificationSync);
    EXPECT_TRUE (content.timelineSlider.isVisible());
    EXPECT_EQ (content.timelineSlider.getMinimum(), 0.0);
    EXPECT_EQ (content.timelineSlider.getMaximum(), 1.0);
    EXPECT_EQ (content.timelineLabel.getText(), "Time 0.00s");
    EXPECT_FALSE (content.speakerPreviewButton.isVisible());

    // A long source lengthens the timeline; once it is gone the position is clamped again.
    auto longSource = makeAsset ("long", 0.1);
    // The duration is written into the metrics by hand, so the timeline's length does not depend
    // on the asset's own 0.1. With 6 s available, the position of 5 s is inside the range and
    // stays.
    longSource->spatialHeatmap.metrics.valid = true;
    longSource->spatialHeatmap.metrics.durationSeconds = 6.0;
    content.sourceAssets[Content::dryA] = std::move (longSource);
    content.spatialTimePositionSeconds = 5.0f;
    content.updateTerrainCameraControls();
    EXPECT_EQ (content.timelineLabel.getText(), "Time 5.00s");
    // Without a source the range ends at 1 s again, so the position of 5 s becomes 1 s. The stored
    // position is clamped as well as the label, which the last check of this step shows.
    content.sourceAssets[Content::dryA].reset();
    content.updateTerrainCameraControls();
    EXPECT_EQ (content.timelineLabel.getText(), "Time 1.00s");
    EXPECT_FLOAT_EQ (content.spatialTimePositionSeconds, 1.0f);

    // A move of 0.0004 s is no drag move; the position still follows.
    content.timelineSlider.setValue (0.5, juce::dontSendNotification);
    // The drag is started before any value change, and the last value is then set to 0.5004 by
    // hand. The handler so sees a move from 0.5004 to 0.5, too small to start scrubbing, yet it
    // still takes over 0.5 as position and as the new last value.
    content.timelineDragStarted();
    content.timelineSliderLastValue = 0.5004;
    content.timelineValueChanged();
    EXPECT_FALSE (content.timelineSliderLookAndFeel.scrubbing);
    EXPECT_FLOAT_EQ (content.spatialTimePositionSeconds, 0.5f);
    EXPECT_DOUBLE_EQ (content.timelineSliderLastValue, 0.5);

    // This time the slider itself notifies. The move from 0.5 to 0.25 is large enough to scrub,
    // and as the value falls the direction is reverse.
    content.timelineSlider.setValue (0.25, juce::sendNotificationSync);
    EXPECT_TRUE (content.timelineSliderLookAndFeel.scrubbing);
    EXPECT_TRUE (content.timelineSliderLookAndFeel.scrubReverse);
    EXPECT_TRUE (content.timelineSliderLookAndFeel.hasScrubDirection);
    EXPECT_EQ (content.timelineLabel.getText(), "Time 0.25s");
    content.timelineDragEnded();
    EXPECT_FALSE (content.timelineSliderLookAndFeel.scrubbing);
    // Ending the drag clears the scrubbing flag but keeps the direction of the last scrub.
    EXPECT_TRUE (content.timelineSliderLookAndFeel.lastScrubReverse);
}

// A layer-fit choice yields the pointer held in sourceAssets itself, so the pointers are compared
// and not the contents. The two loaded slots are not neighbours, which shows that the second
// loaded source is found and not merely the second slot.
TEST (AudioDoctorViewControls, LayerFitChoicesResolveToSources)
{
    WorkbenchFixture fixture;
    auto& content = *fixture.content;
    content.sourceAssets[Content::dryA] = makeAsset ("dry", 0.1);
    content.sourceAssets[Content::wetB] = makeAsset ("wet", 0.1);

    EXPECT_EQ (content.layerFitAssetForCombo (content.stemCombos[0], 0), content.sourceAssets[Content::dryA].get());
    EXPECT_EQ (content.layerFitAssetForCombo (content.stemCombos[1], 1), content.sourceAssets[Content::wetB].get());
    EXPECT_EQ (content.layerFitAssetForCombo (content.stemCombos[2], 2), nullptr); // Off

    // With id 1 the index counts through the loaded sources. Two are loaded, so indexes 0 and 1
    // would find one and index 2 finds none.
    content.stemCombos[2].setSelectedId (1, juce::dontSendNotification);
    EXPECT_EQ (content.layerFitAssetForCombo (content.stemCombos[2], 2), nullptr); // Auto past the loaded sources
    // Ids such as 105 and 106 name a slot directly, so the index no longer matters: 105 finds wet
    // B although the combo is the third. An empty slot gives null and not some other source.
    content.stemCombos[2].setSelectedId (105, juce::dontSendNotification);
    EXPECT_EQ (content.layerFitAssetForCombo (content.stemCombos[2], 2), content.sourceAssets[Content::wetB].get());
    content.stemCombos[2].setSelectedId (106, juce::dontSendNotification);
    EXPECT_EQ (content.layerFitAssetForCombo (content.stemCombos[2], 2), nullptr); // WET C is empty

    // Id 9 is no figure and must give the same token as id 1.
    const std::vector<std::pair<int, const char*>> tokens { { 1, "critical_band_terrain" }, { 2, "terrain" },
                                                            { 3, "spatial_image" }, { 4, "critical_band_crystal" },
                                                            { 5, "dodecahedron_crystal" }, { 9, "critical_band_terrain" } };

    for (const auto& [id, token] : tokens)
        EXPECT_EQ (Content::layerFitFigureTokenForId (id), token);
}

// Starts a real preview on a silent device, then changes one choice after another. The changes
// notify synchronously, so their handlers have run by the time the flags are read.
TEST (AudioDoctorViewControls, AViewChangeFadesOutThePreviewButBandAndThemeDoNot)
{
    WorkbenchFixture fixture;
    auto& content = *fixture.content;
    content.sourceAssets[Content::dryA] = makeAsset ("dry", 0.5);
    content.updateTerrainCameraControls();
    // An output of the test's own: a preview opens it as it starts.
    content.previewDeviceManager->addAudioDeviceType (std::make_unique<SilentOutputDeviceType>());
    content.selectPreviewOutput ("Silent Test", SilentOutputDeviceType::deviceName);
    // Without a selected output the preview could not start and the later checks would mean
    // nothing, so the test stops here and prints the status.
    ASSERT_TRUE (content.previewOutputSelected) << fixture.status();

    ASSERT_TRUE (content.speakerClicked());
    EXPECT_EQ (content.previewMode, Content::PreviewMode::speaker);
    EXPECT_EQ (fixture.status(), "Loop preview: dry");

    content.bandCombo.setSelectedId (3, juce::sendNotificationSync);
    content.themeCombo.setSelectedId (2, juce::sendNotificationSync);
    // Checked before the view changes: once a fade has been requested, this flag could no longer
    // tell which choice had asked for it.
    EXPECT_FALSE (content.previewSource.fadeOutRequested);
    EXPECT_TRUE (content.previewPlaying);

    content.viewCombo.setSelectedId (2, juce::sendNotificationSync);
    // The view change only requests the fade. The preview counts as playing until the fade is
    // over, so both flags are true at this moment.
    EXPECT_TRUE (content.previewSource.fadeOutRequested);
    EXPECT_TRUE (content.previewPlaying); // until the fade has finished

    // Ends the preview within the test, while the fixture and its device still exist. The mode is
    // back to none as soon as the call returns.
    content.stopAudioPreview (true);
    EXPECT_EQ (content.previewMode, Content::PreviewMode::none);
}
} // namespace orbantis::test
