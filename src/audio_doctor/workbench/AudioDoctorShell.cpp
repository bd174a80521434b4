// The workbench window's shell: the frame, corner arcs and glass plates painted around the
// figure, the layout of every control at any size, and the mouse, wheel and keys that pan,
// zoom and turn the figure.
#include "audio_doctor/workbench/AudioDoctorContent.h"

#include "audio_doctor/workbench/AudioDoctorWindows.h"

#include <cmath>

namespace
{
// The margin on all four sides. Painting, layout and the figure's hit test all use it, so changing
// it moves them together.
constexpr int kInset = 14;
// In a window tall enough for all bands these add up with the margin to a figure that starts at 14
// + 76 + 8 + 28 + 10 = 136.
constexpr int kToolbarHeight = 76, kToolbarGap = 8, kStatusHeight = 28, kStatusGap = 10;
constexpr int kRowOneHeight = 40, kRowTwoHeight = 34;
constexpr int kSpeakerIconSize = 40, kSpeakerGap = 6; // the loop-preview speaker beside the solo grid
constexpr float kCornerRadius = 24.0f;

// Base-10 logarithms of the frequency window's limits, in single precision as stored: the
// full window reads 20.000002 … 20000.008 Hz.
constexpr float kLogLowestHz = 1.30103f, kLogHighestHz = 4.30103f;
// Limits how far the frequency axis can be zoomed in. Around 1000 Hz the narrowest window runs
// from about 830 to 1204 Hz.
constexpr float kLeastLogSpan = 0.161368f; // a ratio of 1.45
// One wheel step in and one out nearly cancel, since 0.82 times 1.22 is 1.0004. The pan share is a
// part of the window shown, so a narrow window moves in smaller steps.
constexpr float kZoomInFactor = 0.82f, kZoomOutFactor = 1.22f, kPanShare = 0.18f;
// The two factors are reciprocals (1 / 1.32 is 0.7575…), so T followed by R gives the same window
// back unless a limit was met.
constexpr float kKeyZoomInFactor = 0.75757575f, kKeyZoomOutFactor = 1.32f;
// A drag shorter than 22 pixels chooses no camera. Beyond that, one direction has to exceed the
// other by a quarter to count as sideways or upright; anything between is diagonal.
constexpr float kCameraDeadZone = 22.0f, kDirectionRatio = 1.25f;
constexpr float kYawPerPixel = 0.008f, kPitchPerPixel = 0.006f;
constexpr float kWheelThreshold = 0.0001f;

// The window's vertical bands from its height: toolbar, gap, status line, gap, figure.
struct Bands
{
    // Each band takes what it wants from what the ones above it left, so a low window loses the
    // figure first and the toolbar last. Height 800 gives 76, 8, 28, 10 and a figure of 650;
    // height 120 leaves 8 for the status and nothing for the figure.
    explicit Bands (int height)
        : inner (juce::jmax (height - 2 * kInset, 0)),
          toolbar (juce::jmin (inner, kToolbarHeight)),
          toolbarGap (juce::jmin (inner - toolbar, kToolbarGap)),
          status (juce::jmin (inner - toolbar - toolbarGap, kStatusHeight)),
          statusGap (juce::jmin (inner - toolbar - toolbarGap - status, kStatusGap)),
          figure (inner - toolbar - toolbarGap - status - statusGap)
    {
    }

    int figureTop() const { return kInset + toolbar + toolbarGap + status + statusGap; }

    // The order of declaration matters: members are initialised in this order, whatever the
    // constructor's list says, and each one uses those before it.
    int inner, toolbar, toolbarGap, status, statusGap, figure;
};

// A row cut into cells from the left (or the right): each take is at most what is free.
struct Row
{
    juce::Rectangle<int> free;

    // Shrinks free by the part it returns. When the room runs out the cells get narrower and then
    // empty, but they do not run past the row's end or overlap.
    juce::Rectangle<int> take (int width) { return free.removeFromLeft (juce::jmin (width, free.getWidth())); }
    juce::Rectangle<int> takeRight (int width) { return free.removeFromRight (juce::jmin (width, free.getWidth())); }
};

// Brings an angle back between -pi and pi by whole turns, so 3.5 becomes about -2.78. This keeps
// the stored angles small however long the crystal is turned.
float wrapAngle (float radians)
{
    while (radians > juce::MathConstants<float>::pi)
        radians -= juce::MathConstants<float>::twoPi;

    while (radians < -juce::MathConstants<float>::pi)
        radians += juce::MathConstants<float>::twoPi;

    return radians;
}

// 20.000002 … 20000.008 Hz: the whole band as the window's limits store it.
AudioDoctorContent::FrequencyRange fullFrequencyWindow()
{
    return { std::pow (10.0f, kLogLowestHz), std::pow (10.0f, kLogHighestHz) };
}

// In these views the wheel zooms the time range; in the others it zooms the frequency window.
bool isTimeView (int view)
{
    return view == 2 || view == 5 || view == 6;
}
} // namespace

//==============================================================================
// Painting

juce::Rectangle<int> AudioDoctorContent::getFigurePlateBounds() const
{
    const Bands bands (getHeight());
    return { kInset, bands.figureTop(), juce::jmax (getWidth() - 2 * kInset, 0), bands.figure };
}

juce::Rectangle<int> AudioDoctorContent::getToolbarBounds() const
{
    return { kInset, kInset, juce::jmax (getWidth() - 2 * kInset, 0), Bands (getHeight()).toolbar };
}

std::optional<AudioDoctorTools::WorkbenchPlace> AudioDoctorContent::findWorkbenchPlace() const
{
    // The method answers in screen coordinates, which mean something only while the component is
    // on screen inside a top-level window. The caller gets no place at all instead of a wrong one.
    if (! isShowing())
        return std::nullopt;

    const auto window = getTopLevelComponent()->getScreenBounds();

    if (const auto userArea = ToolWindow::findUserAreaShowing (window))
        return WorkbenchPlace { window, localAreaToGlobal (getToolbarBounds()), *userArea };

    return std::nullopt;
}

void AudioDoctorContent::paint (juce::Graphics& g)
{
    const auto light = isLightTheme();
    // Written at the start of each paint, ahead of drawFigure, so the figure drawn below goes with
    // the theme of this pass.
    figureLightThemeFlag() = light;
    syncTitleBarTheme();

    const auto w = (float) getWidth();
    const auto h = (float) getHeight();
    g.fillAll (juce::Colours::transparentBlack);
    g.setColour (juce::Colour (light ? 0xfff1f3f6u : 0xff07080bu));
    g.fillRoundedRectangle (0.5f, 0.5f, juce::jmax (w - 1.0f, 0.0f), juce::jmax (h - 1.0f, 0.0f), kCornerRadius);

    // Three quarter-circle arcs in the inner bottom-right corner: the resize grip (resizeGrip
    // takes the presses where their ends show).
    const auto cx = juce::jmax (w - 11.0f, 0.0f) + 3.5f;
    const auto cy = juce::jmax (h - 11.0f, 0.0f) + 3.5f;
    g.setColour (juce::Colour (light ? 0x80667085u : 0x94e7eef7u));

    for (const auto& [radius, width] : { std::pair<float, float> { 30.0f, 2.2f }, { 21.0f, 2.0f }, { 12.0f, 1.8f } })
    {
        juce::Path arc;
        // JUCE counts these angles clockwise from twelve o'clock, so pi to 1.5 pi is the quarter
        // from the bottom of the circle to its left.
        arc.addCentredArc (cx, cy, radius, radius, 0.0f, juce::MathConstants<float>::pi,
                           1.5f * juce::MathConstants<float>::pi, true);
        g.strokePath (arc, juce::PathStrokeType (width, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
    }

    g.setColour (juce::Colour (light ? 0x1f1b2430u : 0x1ae7eef7u));
    g.drawRoundedRectangle (1.0f, 1.0f, juce::jmax (w - 2.0f, 0.0f), juce::jmax (h - 2.0f, 0.0f), kCornerRadius, 1.1f);

    const Bands bands (getHeight());
    const auto width = (float) juce::jmax (getWidth() - 2 * kInset, 0);
    // The plate lies one pixel inside its band at the top and the bottom: it starts at 15, which
    // is the inset plus 1, and is 2 pixels lower in height than the band. The status plate follows
    // the same rule and starts at 99 in a full layout.
    drawGlassPlate (g, { (float) kInset, 15.0f, width, (float) juce::jmax (bands.toolbar - 2, 0) }, 0.24f);
    drawGlassPlate (g, { (float) kInset, (float) (bands.toolbar + bands.toolbarGap + 15), width,
                         (float) juce::jmax (bands.status - 2, 0) }, 0.18f);

    // In a window too small for a figure the frame and the two upper plates are still painted;
    // only the figure and its plate are left out.
    if (getWidth() - 2 * kInset < 1 || bands.figure < 1)
        return;

    const auto plate = getFigurePlateBounds().toFloat();
    drawGlassPlate (g, plate, 0.30f);

    auto figure = plate.reduced ((float) kInset);

    // Keeps the figure clear of the strip of controls that resized places at the bottom of the
    // plate, 90 pixels high in view 8 and 46 in the others. The two methods have to agree on when
    // there is a strip and how high it is.
    if (hasFigureBottomControls())
        figure.removeFromBottom (juce::jmin (figure.getHeight(), viewCombo.getSelectedId() == 8 ? 90.0f : 48.0f));

    drawFigure (g, figure);
}

//==============================================================================
// Layout

void AudioDoctorContent::resized()
{
    const auto w = getWidth();
    const auto h = getHeight();
    const auto a = juce::jmax (w - 2 * kInset, 0);
    const Bands bands (h);
    // Row one has first call on the height and row two gets what remains of the toolbar: 40 and 34
    // pixels in a full layout.
    const auto rowOne = juce::jmin (bands.inner, kRowOneHeight);
    const auto rowTwo = juce::jmin (bands.toolbar - rowOne, kRowTwoHeight);

    // Row 1: the source buttons, the three insert cards, the output, DIM and the solo grid.
    Row row { { kInset, kInset, a, rowOne } };
    // A cell's width includes its spacing: reduced (2) takes 2 pixels off each side, so this
    // button is 78 wide in a cell of 82.
    loadDryButton.setBounds (row.take (82).reduced (2));
    generateButton.setBounds (row.take (88).reduced (2));
    row.take (8);

    // The 324 pixels are held back from the cards for the spacing and the controls after them. At
    // 660 free both branches give 112, so the width does not jump there; 700 free gives 125, and
    // from 816 on it stays at 164.
    const auto cardWidth = row.free.getWidth() < 660 ? 112 : juce::jmin ((row.free.getWidth() - 324) / 3, 164);

    for (int slot = 0; slot < kPluginSlotCount; ++slot)
    {
        if (slot > 0)
            row.take (6);

        const auto cell = row.take (cardWidth);
        auto& card = insertSlotCards[(size_t) slot];
        auto height = PluginInsertSlotComponent::kHeaderHeight;

        if (insertChainExpanded[(size_t) slot])
        {
            const auto loaded = countLoadedInserts ((PluginSlot) slot);
            // One more row than there are loaded inserts, so that a free one can be filled, but at
            // least 3 and at most kInsertCount. Nothing loaded shows 3 rows, and 4 loaded show 5.
            const auto rows = juce::jlimit (3, kInsertCount, loaded < kInsertCount ? loaded + 1 : loaded);
            height = PluginInsertSlotComponent::kRowTop + PluginInsertSlotComponent::kRowHeight * rows;
        }

        // An open card drops over the content below it.
        card.setBounds (cell.getX() + 2, kInset + 2, juce::jmax (cell.getWidth() - 4, 0), height);

        // Raised above its neighbours so that its rows are not covered; false keeps the keyboard
        // focus where it is.
        if (insertChainExpanded[(size_t) slot])
            card.toFront (false);
    }

    row.take (8);
    outputSelectorButton.setBounds (row.take (104).reduced (2));
    row.take (4);
    dimToggleButton.setBounds (row.take (36).reduced (2));
    row.take (4);

    // The solo grid: three columns, DRY above WET, centred in its cluster, which leaves the
    // speaker its place at the row's right end.
    const auto view = viewCombo.getSelectedId();
    const auto speakerShown = hasAnySourceAsset() && view != 7 && ! isLayerFitTimeIndexedMode();
    // The same 30 or 32 pixels are used below for the speaker's right edge and have to match. In
    // the dark theme the room comes to 40 + 6 + 32 = 78.
    const auto speakerRoom = speakerShown ? kSpeakerIconSize + kSpeakerGap + (isLightTheme() ? 30 : 32) : 0;
    const auto cluster = juce::jmin (juce::jmax (row.free.getWidth() - speakerRoom, 2), 156);
    const auto rowSpace = juce::jmax (rowOne - 2, 2);
    // The button size is the smaller of what the row's height and the cluster's width allow, held
    // between 14 and 18. With a full row of 40 the height gives (38 - 5) / 2 = 16, which decides
    // in a cluster of 156.
    const auto size = juce::jmin (juce::jmax (juce::jmin ((rowSpace - 5) / 2, (juce::jmax (cluster, 6) - 22) / 3), 14), 18);
    // Centres three buttons and the two gaps of 8 between them, which is where 3 * size + 16 comes
    // from.
    const auto left = row.free.getX() + 3 + (juce::jmax (cluster, 6) - 6) / 2 - (3 * size + 16) / 2;
    const auto halfRow = (rowSpace - 2) / 2;

    // The first three indices are the DRY row and the rest the WET row. In a full layout the rows
    // start at 17 and 36, which leaves 3 pixels between buttons of 16.
    for (int index = 0; index < kSourceSlotCount; ++index)
        previewSoloButtons[(size_t) index].setBounds (left + (index % 3) * (size + 8),
                                                      index < 3 ? kInset + 1 + halfRow - size : kInset + 4 + halfRow,
                                                      size, size);

    // These buttons have no place in the layout; empty bounds keep them from being seen or
    // clicked.
    for (int slot = 0; slot < kPluginSlotCount; ++slot)
        for (auto* hidden : { &pluginButtons[(size_t) slot], &showButtons[(size_t) slot], &renderButtons[(size_t) slot] })
            hidden->setBounds ({});

    // Row 2: the tool buttons and the view choices.
    Row second { { kInset, kInset + rowOne, a, rowTwo } };

    for (const auto& [component, width] : { std::pair<juce::Component*, int> { &editButton, 68 }, { &busButton, 64 },
                                            { &exportButton, 82 }, { &resetButton, 74 } })
        component->setBounds (second.take (width).reduced (2));

    second.take (8);

    for (const auto& [combo, width] : { std::pair<juce::ComboBox*, int> { &viewCombo, 150 }, { &themeCombo, 112 }, { &bandCombo, 128 } })
        combo->setBounds (second.take (width).reduced (2));

    second.take (8);
    angleLabel.setBounds (second.take (62).reduced (1));
    // Comes last in the row, so it takes what the controls before it have left, up to 168 pixels.
    cameraCombo.setBounds (second.take (juce::jmin (juce::jmax (second.free.getWidth(), 4), 168)).reduced (2));

    // The controls of the strip under the figure get bounds only where the view shows them.
    for (auto* component : std::initializer_list<juce::Component*> {
             &projectionButton, &flipTimeButton, &timelineLabel, &timelineSlider, &timePyramidPlayButton,
             &speakerPreviewButton, &stemCombos[0], &stemCombos[1], &stemCombos[2], &bounceCombo, &layerFitFigureCombo,
             &stemLabels[0], &stemLabels[1], &stemLabels[2], &bounceLabel, &figureLabel, &bandLabel })
        component->setBounds ({});

    bandLabel.setVisible (false);
    bandLabel.setEnabled (false);

    if (hasFigureBottomControls())
    {
        const auto stripHeight = juce::jmin (bands.figure, view == 8 ? 90 : 46);
        const auto blockHeight = view == 8 ? 82 : 36;
        // The strip hugs the bottom edge of the figure's plate and the block of controls is
        // centred in it: 4 pixels below the strip's top in view 8, and 5 in the others.
        const auto top = bands.figureTop() + bands.figure - stripHeight + (stripHeight - blockHeight) / 2;
        // Leaves 58 pixels on either side of the window. At a width of 1200 the room is 1084: view
        // 8 fills it from x 58, while a block of 860 is centred and starts at 170.
        const auto room = juce::jmax (w - 116, 0);
        const auto blockWidth = juce::jmin (view == 8 ? 1580 : view == 7 ? 980 : 860, room);
        const auto centring = (room - blockWidth) / 2;
        const auto blockLeft = centring + 58;

        if (view == 8)
        {
            Row first { { blockLeft, top + 2, blockWidth, 34 } };

            for (int stem = 0; stem < 3; ++stem)
            {
                stemLabels[(size_t) stem].setBounds (first.take (64).reduced (1));
                stemCombos[(size_t) stem].setBounds (first.take (112).reduced (1));
                first.take (14);
            }

            bounceLabel.setBounds (first.take (72).reduced (1));
            bounceCombo.setBounds (first.take (128).reduced (1));
            first.take (14);

            Row secondRow { { blockLeft, top + 44, blockWidth, 34 } };
            flipTimeButton.setBounds (secondRow.take (128).reduced (1));

            // The figure choice ends the first row where its longest name fits there, else it
            // follows Flip Time on the second.
            constexpr int kFigureChoiceWidth = 72 + 210;
            // The stems and the bounce take 784 pixels of the first row, so the figure choice fits
            // there once the block is 1066 wide, which means a window of 1182 or more. A reference
            // is chosen, so the cells below are cut from the very row picked here.
            auto& figureRow = first.free.getWidth() >= kFigureChoiceWidth ? first : secondRow;

            if (&figureRow == &secondRow)
                secondRow.take (14);

            const auto rest = figureRow.free.getWidth();
            const auto labelCell = figureRow.take (juce::jmin (rest, 72));
            figureLabel.setBounds (labelCell.reduced (1));
            // Both branches give 230 at a rest of 308, so the width grows without a jump, up to
            // 340 at 418 and beyond. With less room, the part left after the label is the limit: a
            // rest of 300 gives 228.
            const auto cap = rest < 308 ? 230 : juce::jmin (rest, 418) - 78;
            layerFitFigureCombo.setBounds (figureRow.take (juce::jmin (rest - labelCell.getWidth(), cap)).reduced (1));

            if (isLayerFitTimeIndexedMode())
            {
                secondRow.take (14);
                // The play button is cut from the right end before the slider, because the slider
                // then takes the whole of what is still free.
                const auto pyramidCell = secondRow.takeRight (38);
                timePyramidPlayButton.setBounds (pyramidCell.getX() + (pyramidCell.getWidth() - 34) / 2, top + 44, 34, 34);
                secondRow.takeRight (14);
                timelineLabel.setBounds (secondRow.take (112).reduced (1));
                timelineSlider.setBounds (secondRow.free.reduced (2));
            }
        }
        else if (view == 7)
        {
            // The left third of the block: the time label, the slider and the pyramid.
            const auto third = (int) ((juce::int64) blockWidth * 43691 / 131072);
            const auto part = juce::jmin (third, 340);
            const auto pyramidCell = juce::jmin (third, 38);
            timePyramidPlayButton.setBounds (blockLeft + part - pyramidCell + (pyramidCell - 34) / 2, top + 1, 34, 34);
            // What is left for label and slider after the button and a gap of up to 8 pixels. With
            // a block of 980 that is 326 - 38 - 8 = 280, so the label cell gets 112 and the slider
            // 160.
            const auto free = part - pyramidCell - juce::jmin (part - pyramidCell, 8);
            const auto labelWidth = juce::jmin (free, 112);
            timelineLabel.setBounds (centring + 60, top + 4, juce::jmax (labelWidth - 4, 0), 28);
            timelineSlider.setBounds (centring + 62 + labelWidth, top + 4, juce::jmax (free - labelWidth - 8, 0), 28);
        }
        else if (view == 4 || view == 5)
        {
            Row strip { { blockLeft, top, blockWidth, blockHeight } };
            const auto projectionCell = strip.take (76);
            projectionButton.setBounds (centring + 60, top + 4, juce::jmax (projectionCell.getWidth() - 4, 0), 28);
            strip.take (8);

            // Flipping the time is offered only while the projection is on; otherwise the button
            // keeps the empty bounds it was given above.
            if (terrainProjectionEnabled)
            {
                const auto flipCell = strip.takeRight (104);
                flipTimeButton.setBounds (flipCell.getX() + 2, top + 4, juce::jmax (flipCell.getWidth() - 4, 0), 28);
            }
        }
    }

    // The speaker stands at the toolbar's right end beside the solo grid, an icon as high as
    // the first row's buttons: 2 pixels clear of the row's edges, as they are, and so inside
    // the toolbar's plate (which starts a pixel below the row).
    const auto toolbarInner = juce::jmax (bands.toolbar - 2, 0);
    const auto& picture = speakerAspectImage;

    if (speakerShown && a > 0 && toolbarInner > 0 && picture.isValid())
    {
        const auto fullHeight = (double) juce::jmin (kSpeakerIconSize, juce::jmax (rowOne - 4, 0), toolbarInner);
        const auto right = a + kInset - (isLightTheme() ? 30.0 : 32.0);

        // Kept clear of the solo grid: in a narrow window the picture scales to the space left.
        constexpr double kGapToSoloGrid = (double) kSpeakerGap;
        // Read back from the solo buttons, so this has to run after they have been placed above.
        auto soloRight = 0;

        for (const auto& solo : previewSoloButtons)
            soloRight = juce::jmax (soloRight, solo.getRight());

        // The width follows from the wanted height and the picture's proportions, unless the solo
        // grid leaves less. A picture twice as wide as high is 72 by 36 in a full row, and with 50
        // pixels free it becomes 50 by 25. With no room the width is 0 and the button vanishes.
        const auto width = juce::jmax (0.0, juce::jmin (fullHeight * picture.getWidth() / picture.getHeight(),
                                                        right - soloRight - kGapToSoloGrid));
        // Worked back from the final width, so a picture that had to give way keeps its
        // proportions.
        const auto height = width * picture.getHeight() / picture.getWidth();
        const auto x = right - width;
        const auto y = kInset + (rowOne - height) / 2.0;
        speakerPreviewButton.setBounds ((int) std::round (x), (int) std::round (y), (int) std::round (width),
                                        (int) std::round (height));
        speakerPreviewButton.toFront (false);
    }

    // The status line: the status on the left 58 %, the plug-ins on the rest.
    const auto statusTop = kInset + bands.toolbar + bands.toolbarGap;
    // At a window width of 1200 the line is 1172 wide and splits at 680. The status then gets 656
    // pixels, or 578 beside a Cancel button that starts at 610.
    const auto split = juce::jmin ((int) std::lrint (a * 0.58), a);
    auto statusWidth = juce::jmax (split - 24, 0);

    // While a render runs, its Cancel button ends the status's part of the line.
    if (cancelRenderButton.isVisible())
    {
        constexpr int kCancelWidth = 72;
        // Gives up the button's width and a gap of 6. The layout asks whether the button is
        // visible, so it has to run again when that changes.
        statusWidth = juce::jmax (statusWidth - kCancelWidth - 6, 0);
        cancelRenderButton.setBounds (26 + statusWidth + 6, statusTop + 1, kCancelWidth, juce::jmax (bands.status - 2, 0));
    }

    statusLabel.setBounds (26, statusTop, statusWidth, bands.status);
    pluginSlotLabel.setBounds (kInset + split, statusTop, a - split, bands.status);

    // The arcs in the bottom-right corner are the window's resize grip, where their ends show:
    // in the margin under the figure plate.
    const auto gripWidth = juce::jmin (WorkbenchResizeGrip::kWidth, w);
    const auto gripHeight = juce::jmin (kInset, h);
    resizeGrip.setBounds (w - gripWidth, h - gripHeight, gripWidth, gripHeight);
}

//==============================================================================
// Mouse

bool AudioDoctorContent::isOnFigurePlate (juce::Point<int> position) const
{
    // Covers the same rectangle as getFigurePlateBounds, with the left and top edges inside and
    // the right and bottom edges outside.
    return position.x >= kInset && position.y >= Bands (getHeight()).figureTop()
           && position.x < juce::jmax (getWidth() - 2 * kInset, 0) + kInset
           && position.y < juce::jmax (getHeight() - 2 * kInset, 0) + kInset;
}

bool AudioDoctorContent::isDragCapableView() const
{
    const auto view = viewCombo.getSelectedId();
    // Views 4 and 5 can be turned only with their projection on, and all four views need a loaded
    // source. mouseDoubleClick uses the same test to choose what it resets.
    return (((view == 4 || view == 5) && terrainProjectionEnabled) || view == 7 || view == 8) && hasAnySourceAsset();
}

void AudioDoctorContent::mouseDown (const juce::MouseEvent& event)
{
    // After a click the space, T and R keys go to keyPressed here and no longer to the control
    // that had the focus.
    grabKeyboardFocus();
    crystalDragActive = false;
    cameraDragActive = false;

    const auto onPlate = isOnFigurePlate (event.getPosition());

    if (onPlate && isDragCapableView())
    {
        // The camera at the press is kept beside the position, as the choice of a side in
        // mouseDrag depends on it.
        cameraDragActive = true;
        cameraDragStart = event.position;
        cameraAtDragStart = (int) terrainCamera;
    }

    // The crystal turns with no source loaded too.
    if (onPlate && viewCombo.getSelectedId() == 8 && layerFitFigureToken() == "dodecahedron_crystal")
    {
        // Both kinds of drag can be active after one press; mouseDrag then lets the crystal go
        // first and leaves the camera alone.
        crystalDragActive = true;
        crystalDragStart = event.position;
        crystalAnglesAtDragStart = { crystalYawRadians, crystalPitchRadians };
    }
}

void AudioDoctorContent::mouseDrag (const juce::MouseEvent& event)
{
    // The view and the figure are asked again on each move, in case they have changed since the
    // press.
    if (crystalDragActive && viewCombo.getSelectedId() == 8 && layerFitFigureToken() == "dodecahedron_crystal")
    {
        const auto delta = event.position - crystalDragStart;
        // Reckoned from the angles at the press and the whole distance since, not from step to
        // step. Rounding does not build up, and moving back to the starting point brings the
        // starting angles back. Dragging down lowers the pitch.
        crystalYawRadians = wrapAngle (crystalAnglesAtDragStart.yaw + delta.x * kYawPerPixel);
        crystalPitchRadians = wrapAngle (crystalAnglesAtDragStart.pitch - delta.y * kPitchPerPixel);
        repaint();
        return;
    }

    if (! cameraDragActive || ! isDragCapableView())
        return;

    // The camera follows the drag's direction from the press: sideways, up, down or diagonal.
    const auto delta = event.position - cameraDragStart;
    const auto dx = std::abs (delta.x), dy = std::abs (delta.y);

    if (std::hypot (delta.x, delta.y) < kCameraDeadZone)
        return;

    // Diagonal unless one direction clearly leads. A drag of 50 across and 30 down is sideways, as
    // 50 exceeds 37.5; one of 40 and 35 stays diagonal, as 40 does not exceed 43.75 nor 35 exceed
    // 50.
    int camera = orbantis::audio_doctor::diagonalCamera;

    if (dx > kDirectionRatio * dy)
        camera = cameraAtDragStart == 1 || cameraAtDragStart == 3 ? 3 : 4;
    else if (dy > kDirectionRatio * dx)
        camera = delta.y >= 0.0f ? 1 : 0;

    // Many moves of one drag lead to the same camera; they end here without a repaint.
    if (camera == (int) terrainCamera)
        return;

    terrainCamera = (TerrainCamera) camera;
    // The crystal's free angles follow the preset, so the angles and the chosen camera agree again
    // after an earlier turn by hand.
    crystalYawRadians = cameraPresetAngles (camera).yaw;
    crystalPitchRadians = cameraPresetAngles (camera).pitch;
    updateTerrainCameraControls();
    repaint();
}

void AudioDoctorContent::mouseUp (const juce::MouseEvent&)
{
    crystalDragActive = false;
    cameraDragActive = false;
}

void AudioDoctorContent::mouseDoubleClick (const juce::MouseEvent& event)
{
    if (! isOnFigurePlate (event.getPosition()))
        return;

    // In the views that can be turned a double click restores the angles of the current camera and
    // leaves the zoom alone. In the others it resets the frequency and time ranges.
    if (isDragCapableView())
    {
        crystalYawRadians = cameraPresetAngles ((int) terrainCamera).yaw;
        crystalPitchRadians = cameraPresetAngles ((int) terrainCamera).pitch;
        repaint();
        return;
    }

    frequencyRangeHz = fullFrequencyWindow();
    timeRangeSeconds = {};
    repaint();
}

//==============================================================================
// Wheel and keys

void AudioDoctorContent::setFrequencyWindow (float logLow, float logHigh)
{
    // Takes the two ends in either order: they are limited to the audible band first and sorted
    // afterwards.
    const auto u = juce::jlimit (20.0f, 20000.0f, std::pow (10.0f, logLow));
    const auto v = juce::jlimit (20.0f, 20000.0f, std::pow (10.0f, logHigh));
    auto lo = std::log10 (juce::jmin (u, v));
    auto hi = std::log10 (juce::jmax (u, v));

    // Too narrow a window is widened evenly around its middle, which can push an end past a limit;
    // the two checks below then move it back.
    if (hi - lo < kLeastLogSpan)
    {
        const auto middle = (lo + hi) / 2.0f;
        lo = middle - kLeastLogSpan / 2.0f;
        hi = middle + kLeastLogSpan / 2.0f;
    }

    // Shifts the whole window and does not cut it, so the least span survives at the edge. A
    // request for 20 to 20 Hz is widened to 1.2203 … 1.3817 and shifted to 1.3010 … 1.4624, which
    // is about 20 to 29 Hz.
    if (lo < kLogLowestHz)
    {
        hi += kLogLowestHz - lo;
        lo = kLogLowestHz;
    }

    if (hi > kLogHighestHz)
    {
        lo -= hi - kLogHighestHz;
        hi = kLogHighestHz;
    }

    frequencyRangeHz = { lo < kLogLowestHz ? std::pow (10.0f, kLogLowestHz) : std::pow (10.0f, juce::jmin (lo, kLogHighestHz)),
                         std::pow (10.0f, juce::jmax (hi, kLogLowestHz)) };
    repaint();
}

void AudioDoctorContent::mouseWheelMove (const juce::MouseEvent& event, const juce::MouseWheelDetails& wheel)
{
    // A wheel that only turns sideways zooms as well.
    const auto amount = std::abs (wheel.deltaY) > kWheelThreshold ? wheel.deltaY : -wheel.deltaX;

    // Drops movements too small to be meant, which would otherwise count as a full zoom step,
    // since only the sign of the amount is used below.
    if (std::abs (amount) <= kWheelThreshold)
        return;

    const auto lo = std::log10 (frequencyRangeHz.min);
    const auto hi = std::log10 (frequencyRangeHz.max);

    if (event.mods.isShiftDown())
    {
        // With the whole band in view there is nowhere to pan to. The small tolerance allows for
        // rounding on the way to hertz and back.
        if (std::abs (lo - kLogLowestHz) < 0.0001f && std::abs (hi - kLogHighestHz) < 0.0001f)
            return;

        // A positive amount moves towards lower frequencies. The shift is made in logarithms: a
        // window of 100 to 1000 Hz moved up by 18 percent of its span becomes about 151 to 1514
        // Hz.
        const auto shift = (amount > 0.0f ? -kPanShare : kPanShare) * (hi - lo);
        setFrequencyWindow (lo + shift, hi + shift);
        return;
    }

    const auto factor = amount > 0.0f ? kZoomInFactor : kZoomOutFactor;
    const auto view = viewCombo.getSelectedId();
    const auto reference = getWheelZoomReferenceArea();
    const auto mouse = event.position;

    if (isTimeView (view))
    {
        const auto longest = view == 5 ? getMaxDecayTime() : getMaxEnvelopeTime();
        // Keeps the length above zero when there is no curve to show, so the ranges worked out
        // from it do not collapse.
        const auto length = juce::jmax (longest, 0.001f);
        const auto shown = getVisibleTimeRange (length);
        // The moment under the pointer. If the area has no usable width, the middle of the longest
        // time stands in for it.
        auto anchor = reference.getWidth() > 1.0f
                          ? shown.start + (shown.end - shown.start) * juce::jlimit (0.0f, 1.0f, (mouse.x - reference.getX()) / reference.getWidth())
                          : longest * 0.5f;
        anchor = juce::jlimit (shown.start, shown.end, anchor);
        const auto share = shown.end > shown.start ? (anchor - shown.start) / (shown.end - shown.start) : 0.5f;
        const auto span = factor * (shown.end - shown.start);
        // The anchor keeps its share of the window, so the moment under the pointer stays where it
        // is. With 0 to 10 s shown and the pointer at 2.5 s, zooming in gives a span of 8.2 and
        // the window 0.45 to 8.65 s, before fitTimeWindow has its say.
        timeRangeSeconds = fitTimeWindow (anchor - span * share, anchor + span * (1.0f - share), length);
        repaint();
        return;
    }

    // The frequency axis runs upwards in views 4, 5, 7 and 8, across in the others.
    auto position = 0.5f;

    if ((view == 4 || view == 5 || view == 7 || view == 8) && reference.getHeight() > 1.0f)
        position = 1.0f - juce::jlimit (0.0f, 1.0f, (mouse.y - reference.getY()) / reference.getHeight());
    else if (reference.getWidth() > 1.0f)
        position = juce::jlimit (0.0f, 1.0f, (mouse.x - reference.getX()) / reference.getWidth());

    const auto anchor = juce::jlimit (lo, hi, std::log10 (juce::jlimit (20.0f, 20000.0f, std::pow (10.0f, lo + (hi - lo) * position))));
    const auto share = hi > lo ? (anchor - lo) / (hi - lo) : 0.5f;
    const auto span = factor * (hi - lo);
    // The same anchoring as for time, but in logarithms. From the full band with the pointer in
    // the middle, near 632 Hz, one step in shrinks the span from 3 to 2.46 and shows about 37 to
    // 10740 Hz.
    setFrequencyWindow (anchor - span * share, anchor + span * (1.0f - share));
}

bool AudioDoctorContent::keyPressed (const juce::KeyPress& key)
{
    // Lowered so that T and R work with Shift or Caps Lock as well.
    const auto character = juce::CharacterFunctions::toLowerCase (key.getTextCharacter());

    if (key.getKeyCode() == juce::KeyPress::spaceKey || character == ' ')
    {
        // A running playback is stopped whatever the view, so it can still be ended after
        // switching to a view that could not start one.
        if (timelinePlaying)
        {
            stopSpatialTimelinePlayback();
            return true;
        }

        if (viewCombo.getSelectedId() == 7 || isLayerFitTimeIndexedMode())
        {
            startSpatialTimelinePlayback (timelineReversed);
            return true;
        }

        // Where there is no timeline to play, the key is reported as unused, and JUCE can offer it
        // to the parent components.
        return false;
    }

    if (character == 't' || character == 'r')
    {
        const auto lo = std::log10 (frequencyRangeHz.min);
        const auto hi = std::log10 (frequencyRangeHz.max);
        const auto middle = (lo + hi) / 2.0f;
        // The keys have no pointer to zoom about, so the window's middle in logarithms stays put:
        // 100 to 10000 Hz stays centred on 1000 Hz.
        const auto half = (hi - lo) * (character == 't' ? kKeyZoomInFactor : kKeyZoomOutFactor) / 2.0f;
        setFrequencyWindow (middle - half, middle + half);
        return true;
    }

    return false;
}
