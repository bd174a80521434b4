// The main editor on its own (outside the main window, so that it is its own window): what it
// is built of, the skill loadout it reads, its layouts, hit test, painting, tick and hover
// buttons. Pictures of the idle mascot, a spiral frame and the docked column go to
// test-artefacts/ui/.
#include "app/settings/SettingsFile.h"
#include "app/settings/SettingsKeys.h"
#include "EditorTestSupport.h"
#include "support/DispatchMessages.h"
#include "ui/Band3Component.h"
#include "ui/FrequencyAnalyzerView.h"
#include "ui/LevelsMeterComponent.h"
#include "ui/OpaqueRegion.h"
#include "ui/PhaseCorrelationComponent.h"
#include "ui/PsrMeterComponent.h"
#include "ui/SonogramView.h"
#include "ui/SpatialImpressionComponent.h"
#include "ui/StereoImageComponent.h"
#include "ui/TerrainView.h"
#include "ui/VUMeterComponent.h"

#include <gtest/gtest.h>

#include <functional>
#include <utility>

namespace orbantis
{
namespace
{
using test::EditorTest;
using test::makeDisplay;
using Rect = juce::Rectangle<int>;

// Within the vial's bounds the cut counts pixels from a quarter opacity: the glass's thin edge
// runs aslant below half opacity.
constexpr juce::uint8 kVialEdgeAlpha = 0x40;

// The ink bounds (alpha above a threshold) of an image within an area.
Rect inkBounds (const juce::Image& image, Rect area, int minimumAlpha = 8)
{
    // One 1 x 1 rectangle goes in for each inked pixel, and the bounds of the list are the
    // smallest rectangle around them. An image without ink leaves the list empty, so the result is
    // an empty rectangle that callers can test with isEmpty().
    juce::RectangleList<int> ink;
    // Clipping comes first, so the loops stay inside the image and an area wholly outside it
    // yields no ink.
    area = area.getIntersection (image.getBounds());

    // The loops visit a pixel once, so the rectangles cannot overlap and the costlier merging add
    // is not needed.
    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
            if (image.getPixelAt (x, y).getAlpha() >= minimumAlpha)
                ink.addWithoutMerging ({ x, y, 1, 1 });

    return ink.getBounds();
}

// Pixels that differ from the background (the colour in the top-left corner).
int countDrawnPixels (const juce::Image& image)
{
    // The sample sits one pixel in from both edges. A view that fills its picture with one plain
    // colour therefore counts as zero drawn pixels, whatever that colour is.
    const auto background = image.getPixelAt (1, 1);
    int count = 0;

    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
            if (! test::coloursMatch (image.getPixelAt (x, y), background, 6))
                ++count;

    return count;
}

//==============================================================================
TEST_F (EditorTest, AfterConstructionOnlyTheMascotShowsAndEachCardHostsItsView)
{
    auto& e = makeEditor();

    EXPECT_EQ (e.mode, EditorMode::Idle);
    EXPECT_EQ (e.getBounds().getWidth(), 280);
    EXPECT_EQ (e.getBounds().getHeight(), 360);
    EXPECT_EQ (e.mascot->getBounds(), e.getLocalBounds());
    EXPECT_TRUE (e.mascot->isVisible());
    EXPECT_FALSE (e.settingsPanel->isVisible());
    EXPECT_FALSE (e.stripResizeHandle->isVisible());
    EXPECT_TRUE (harness.processor->hasEditor());

    // The order of this list is itself the expectation: entry i must be the view inside card i,
    // and i is also the MeterModule value whose title and height the loop looks up. A new or moved
    // module needs the same place in all of them.
    const juce::Component* views[] = { e.levelsMeter, e.vuMeter, e.band3Meter, e.spectrumAnalyzer, e.phaseMeter,
                                       e.stereoImage, e.spectrogram, e.spectralTerrain, e.psrMeter, e.spatialImpression };

    for (int i = 0; i < StandaloneLumoEditor::kNumModules; ++i)
    {
        const auto& card = *e.cards[(size_t) i];
        const auto style = getMeterCardStyle (static_cast<MeterModule> (i));
        EXPECT_FALSE (card.isVisible()) << i;
        EXPECT_EQ (card.getTitle(), style.title);
        EXPECT_EQ (card.defaultContentHeight, style.defaultContentHeight);
        EXPECT_EQ (card.getContentComponent(), views[i]) << i;
        // Without this check a card with no content and a view pointer left null would pass the
        // comparison above as equal.
        EXPECT_NE (views[i], nullptr);
    }

    EXPECT_TRUE (e.spectralTerrain->isDesktopRendering());
    EXPECT_TRUE (e.spatialImpression->isDesktopRendering());
    // The label is compared by address, because the card shows the editor's own label object and
    // not a copy. Updating that label is thus enough to change the header.
    EXPECT_EQ (e.cards[0]->getHeaderAccessory(), &e.loudnessTargetLabel);

    // The LEVELS header names the loudness target at once and follows every change.
    EXPECT_EQ (e.loudnessTargetLabel.getText(), e.levelsMeter->getTargetName());
    // The label is compared with the meter's own target name and not with fixed text, so the check
    // holds whatever the targets are called. The id check after it rules out a call that left the
    // target at 2.
    e.levelsMeter->setTargetId (5);
    EXPECT_EQ (e.loudnessTargetLabel.getText(), e.levelsMeter->getTargetName());
    EXPECT_NE (e.levelsMeter->getTargetId(), 2);

    test::saveArtefact (snapshot(), "editor_idle_mascot");
}

// Runs the cards one at a time through a real window: expand the card, feed sound and ticks until
// its view has visibly drawn, save the picture, then collapse and hide it again.
TEST_F (EditorTest, EachCardExpandedInTurnShowsItsViewDrawingTheTone)
{
    auto& e = makeEditor();
    // The mode is set before the bounds, so the layout that the size change triggers already runs
    // for the docked column. It also has to be something other than Idle, in which the tick feeds
    // no view.
    e.mode = EditorMode::DockedColumn;
    e.setBounds (40, 40, 600, 720);
    // isShowing() needs a native window and visible parents all the way up, so the check on the
    // view below would fail for an editor that is not on the desktop.
    e.addToDesktop (0);
    e.setVisible (true);

    const auto tone = [] (int channel, std::int64_t i)
    {
        // The two channels carry different pitches, so the sound is not plain mono and the stereo
        // views have a difference to show. At 48000 samples a second channel 0 repeats about every
        // 109 samples and the other about every 73.
        return 0.5f * (float) std::sin (juce::MathConstants<double>::twoPi * (channel == 0 ? 440.0 : 660.0) * (double) i / 48000.0);
    };

    for (int i = 0; i < 10; ++i)
    {
        auto& card = *e.cards[(size_t) i];
        card.setBounds (10, 10, 500, card.getCollapsedHeight());
        card.setVisible (true);
        // The view's height is read straight after this call, so the expansion must be complete
        // when it returns.
        card.setExpanded (true, false);
        auto* view = card.getContentComponent();
        ASSERT_TRUE (view->isShowing()) << card.getTitle();
        EXPECT_EQ (view->getHeight(), card.defaultContentHeight) << card.getTitle();

        // The views' own timers (and the spectrogram's thread) run while messages are dispatched;
        // the editor's tick feeds LEVELS, VU METER and PHASE.
        juce::Image picture;
        // A round feeds 1024 samples, about 21 ms of sound, ticks the editor by hand and paints
        // the view afresh. It ends once more than a fiftieth of the picture differs from the
        // background: a 400 x 100 picture needs over 800 pixels. The picture is declared outside,
        // so the last one remains for the message and the artefact.
        const bool drew = test::dispatchMessagesUntil ([&]
        {
            harness.feed (1024, tone);
            e.timerCallback();
            picture = test::paintComponent (*view);
            return countDrawnPixels (picture) > picture.getWidth() * picture.getHeight() / 50;
        });

        EXPECT_TRUE (drew) << card.getTitle() << ": " << countDrawnPixels (picture) << " pixels";
        test::saveArtefact (picture, "editor_card_view_" + juce::String (i));
        // The cards share the same place in this test, so one left open would lie over the next.
        card.setExpanded (false, false);
        card.setVisible (false);
    }

    e.removeFromDesktop();
}

// Puts the settings file into a series of states and builds a new editor for each, since the
// loadout is read in the constructor. Where nothing usable can be read, the default loadout must
// come back.
TEST_F (EditorTest, ReadsTheSkillLoadoutFromTheSettingsFileAtConstruction)
{
    const auto settingsFile = SettingsFile::makeOptions().getDefaultFile();
    ASSERT_TRUE (settingsFile.getParentDirectory().createDirectory());

    const auto storeLoadout = [&] (const juce::String& text)
    {
        // The settings object lives only inside this lambda and is saved before it goes, so the
        // text is on disk by the time the next editor opens the file.
        juce::PropertiesFile settings (settingsFile, SettingsFile::makeOptions());
        settings.setValue (settings::skillLoadout, text);
        SettingsFile::saveIfNeeded (settings);
    };

    using S = SkillID;

    // The numbers are SkillID values in button order: 9 is Settings, 3 Rewind, 5 AudioLab, 2 Stow
    // and 1 Record. Changing a value in the enum would change what a stored loadout means.
    storeLoadout ("9,3,5,2,1");
    EXPECT_EQ (makeEditor().skillLoadout, (SkillLoadout { S::Settings, S::Rewind, S::AudioLab, S::Stow, S::Record }));

    ASSERT_TRUE (settingsFile.replaceWithText ("not a settings file at all"));
    EXPECT_EQ (makeEditor().skillLoadout, kDefaultSkillLoadout) << "no root element";

    ASSERT_TRUE (settingsFile.deleteFile());
    // A folder now has the path where a file is expected, so the file exists by name but cannot be
    // read as settings.
    ASSERT_TRUE (settingsFile.createDirectory());
    EXPECT_EQ (makeEditor().skillLoadout, kDefaultSkillLoadout) << "a folder";
    // Removing the folder leaves nothing at that path, which the last case needs: it also checks
    // that building an editor does not create the file.
    ASSERT_TRUE (settingsFile.deleteRecursively());

    EXPECT_EQ (makeEditor().skillLoadout, kDefaultSkillLoadout) << "no file";
    EXPECT_FALSE (settingsFile.exists()) << "reading writes nothing";
}

//==============================================================================
TEST_F (EditorTest, DockedColumnCentresItsCardsBesideTheMascot)
{
    auto& e = makeEditor();
    // The layout depends on the mode, so the mode, the stowed flags and the visibility are set
    // first and the size change below then runs the layout once with all of them.
    e.mode = EditorMode::DockedColumn;

    // Three cards left: a column 176 px tall, centred in 360 px.
    e.cardStowed.fill (true);
    // Cards 1, 4 and 9 are not neighbours, which shows that the column closes its gaps. Three
    // cards of 56 px with two gaps of 4 px make 176 px, so the first starts at (360 - 176) / 2 =
    // 92 and the others follow at 152 and 212.
    e.cardStowed[1] = e.cardStowed[4] = e.cardStowed[9] = false;

    // The stowed cards are made visible too, so it is the layout that has to hide them.
    for (auto& card : e.cards)
        card->setVisible (true);

    // Across, 540 px is a margin of 10, a card of 220, a space of 20, the mascot's 280 and a
    // margin of 10, which puts the mascot at x = 250.
    e.setSize (540, 360);
    EXPECT_EQ (e.mascot->getBounds(), Rect (250, 0, 280, 360));
    EXPECT_EQ (e.cards[1]->getBounds(), Rect (10, 92, 220, 56));
    EXPECT_EQ (e.cards[4]->getBounds(), Rect (10, 152, 220, 56));
    EXPECT_EQ (e.cards[9]->getBounds(), Rect (10, 212, 220, 56));
    EXPECT_FALSE (e.cards[0]->isVisible());

    // With every card stowed the mascot is centred and no card shows.
    e.cardStowed.fill (true);
    // With no column left the window needs just the mascot's 280 x 360 and 10 px on each side, 300
    // x 380.
    e.setSize (300, 380);
    EXPECT_EQ (e.mascot->getBounds(), Rect (10, 10, 280, 360));

    for (auto& card : e.cards)
        EXPECT_FALSE (card->isVisible());
}

// Plays a panel change that would leave no module on, then follows the correction to three places:
// the editor's own flags, the panel's toggles and the file.
TEST_F (EditorTest, VisibilityWithEveryModuleOffKeepsLevelsAndSavesMaskOne)
{
    auto& e = makeEditor();
    const auto file = configFolder.getChildFile ("view.settings");
    juce::PropertiesFile settings (file, SettingsFile::makeOptions());
    // The editor is handed the test's own settings object, so what it saves lands in a file that
    // the test can open again.
    e.propertiesFile = &settings;

    // The empty braces make an array of ten times false, that is, a request to turn everything
    // off.
    e.settingsPanel->onModuleVisibilityChanged ({});

    // One initialiser sets element 0 and leaves the other nine false. LEVELS is module 0, so as a
    // bit mask this is 1.
    const std::array<bool, 10> levelsOnly { true };
    EXPECT_EQ (e.moduleVisibility, levelsOnly);
    EXPECT_EQ (e.settingsPanel->moduleToggleGrid.getToggleStates(), levelsOnly);

    // A second object reads the file from disk, which proves that the values were written and not
    // just kept in memory. The fallback of -1 tells a missing mask from a stored 0.
    juce::PropertiesFile reread (file, SettingsFile::makeOptions());
    EXPECT_EQ (reread.getIntValue (settings::minimalModuleVisibilityMask.name, -1), 1);
    EXPECT_EQ (reread.getIntValue (settings::minimalSpectrumFftSize.name), e.spectrumAnalyzer->getFftSize());
    EXPECT_EQ (reread.getIntValue (settings::minimalLevelsTarget.name), e.levelsMeter->getTargetId());
}

// Calls the callbacks that the editor installed on the mascot, so the window's growth and return
// can be checked without running an analysis.
TEST_F (EditorTest, TheResultsBubbleWidensTheWindowTowardsTheRoomierSide)
{
    struct Case
    {
        const char* what;
        // This is the user area of the one display that the case has.
        Rect display;
        Rect idleWindow;
        // The window's bounds while the results show. The field after it tells whether they lie to
        // the right of the mascot, and the last one holds the bounds after closing.
        Rect expected;
        bool right;
        Rect closed;
    };

    // Growing to the left keeps the right edge: 1500 + 280 = 1780, and 1780 - 700 gives x = 1080.
    // In the last case a window at y = 900 would reach 1260 on a display 1080 px high, so it opens
    // at 1080 - 360 = 720, yet closing returns to the parked 900.
    const Case cases[] = {
        { "a display narrower than 540 px decides the side but does not widen", { 0, 0, 500, 800 },
          { 100, 100, 280, 360 }, { 100, 100, 280, 360 }, true, { 100, 100, 280, 360 } },
        { "in the right third it grows to the left, its right edge staying put", { 0, 0, 1920, 1080 },
          { 1500, 300, 280, 360 }, { 1080, 300, 700, 360 }, false, { 1500, 300, 280, 360 } },
        { "on the left it grows to the right", { 0, 0, 1920, 1080 }, { 100, 300, 280, 360 },
          { 100, 300, 700, 360 }, true, { 100, 300, 280, 360 } },
        { "kept within the user area, and closed where the mascot was parked", { 0, 0, 1920, 1080 },
          { 1500, 900, 280, 360 }, { 1080, 720, 700, 360 }, false, { 1500, 900, 280, 360 } },
    };

    for (const auto& c : cases)
    {
        displays = { makeDisplay (c.display, true) };
        auto& e = makeEditor();
        e.setBounds (c.idleWindow);
        e.mascot->onResultsBubbleShown();

        EXPECT_EQ (e.getBounds(), c.expected) << c.what;
        EXPECT_EQ (e.bubbleExpandsRight, c.right) << c.what;
        // The mascot takes the whole widened window, bubble included. Which part of it the
        // character stands in follows from resultsOnRight, so that flag must agree with the
        // editor's.
        EXPECT_EQ (e.mascot->getBounds(), e.getLocalBounds()) << c.what;
        EXPECT_EQ (e.mascot->resultsOnRight, c.right) << c.what;

        // Closing gives back 280 x 360 where the mascot stood before.
        e.mascot->onResultsBubbleClosed();
        EXPECT_EQ (e.getBounds(), c.closed) << c.what;
    }

    // Moved while the results show, the mascot closes them on its side of the window, within the
    // user area.
    displays = { makeDisplay ({ 0, 0, 1920, 1080 }, true) };
    auto& e = makeEditor();
    e.setBounds (1500, 900, 280, 360);
    e.mascot->onResultsBubbleShown();
    // The window opened to the left at (1080, 720), so the mascot is at its right end. After the
    // move that end lies at 1000 + 700 - 280 = 1420. The y of 850 would put the bottom at 1210,
    // past 1080, so it becomes 720. The place remembered from before no longer counts once the
    // window has been moved.
    e.setTopLeftPosition (1000, 850);
    e.mascot->onResultsBubbleClosed();
    EXPECT_EQ (e.getBounds(), Rect (1420, 720, 280, 360));
}

// Moves the mascot by hand, reports the drag, and expects the cards that belong to it to take the
// same step while a floating card and a stowed one stay.
TEST_F (EditorTest, AMascotDragInFloatingModeMovesOnlyTheAttachedUnstowedCards)
{
    auto& e = makeEditor();
    e.setSize (1000, 800);
    e.mode = EditorMode::Floating;
    e.mascot->setBounds (600, 200, 280, 360);
    // The step is the mascot's position minus this remembered one, so it has to match the place
    // set above or the first drag would throw the cards by the difference.
    e.lastMascotPosition = e.mascot->getPosition();

    for (int i = 0; i < 10; ++i)
        e.cards[(size_t) i]->setBounds (10, 10 + 60 * i, 220, 56);

    e.cardFloating[2] = true;
    e.cardStowed[3] = true;

    // From (600, 200) to (615, 196) is a step of +15 and -4. The callback gets zeros, so the step
    // can come only from the mascot's position and not from the arguments.
    e.mascot->setTopLeftPosition (615, 196);
    e.mascot->onDragMoved (0, 0);

    for (int i = 0; i < 10; ++i)
    {
        const bool follows = i != 2 && i != 3;
        // Card 0 goes from (10, 10) to (25, 6), while card 2, which floats, stays at (10, 130).
        EXPECT_EQ (e.cards[(size_t) i]->getPosition(), juce::Point<int> (follows ? 25 : 10, 10 + 60 * i + (follows ? -4 : 0)))
            << i;
    }

    // A step without movement moves nothing.
    e.mascot->onDragMoved (0, 0);
    EXPECT_EQ (e.cards[0]->getPosition(), juce::Point<int> (25, 6));
}

// Expands card 0 with card 1 below it in the way. The upper card is cut to the room there is,
// unless that room is too small or the two cards are linked.
TEST_F (EditorTest, AnExpandingFloatingCardStopsAboveAnotherGroupsCard)
{
    struct Case
    {
        const char* what;
        bool compact;
        int lowerCardY;     // the other card's top; its inset top is 8 px lower
        bool linked;
        int expectedHeight; // -1: the card keeps its expanded height
    };

    // The room is the lower card's inset top minus the upper card's top at 100. For y = 300 that
    // is 300 + 8 - 100 = 208, for 181 it is 89 and for 129 it is 37. The least useful room is 89
    // px with the normal header and 37 px with the compact one, and one pixel less switches the
    // limit off.
    const Case cases[] = {
        { "stops at the lower card's inset top", false, 300, false, 208 },
        { "89 px available is enough", false, 181, false, 89 },
        { "88 px is not: it keeps its height", false, 180, false, -1 },
        { "compact: 37 px available is enough", true, 129, false, 37 },
        { "compact: 36 px is not", true, 128, false, -1 },
        { "a card it is linked to does not limit it", false, 300, true, -1 },
    };

    for (const auto& c : cases)
    {
        auto& e = makeEditor();
        e.setSize (1200, 1000);
        e.mode = EditorMode::Floating;

        auto& upper = *e.cards[0];
        auto& lower = *e.cards[1];
        // The header style is set before the collapsed height is asked for, so the card starts and
        // expands with the same header.
        upper.compactHeader = c.compact;
        upper.setBounds (100, 100, 300, upper.getCollapsedHeight());
        upper.setVisible (true);
        lower.setBounds (120, c.lowerCardY, 300, 56);
        lower.setVisible (true);
        e.cardFloating[1] = true;

        if (c.linked)
        {
            // A link is recorded in three places that must agree: the group id of both cards, the
            // group's member list and its edge between cards 0 and 1. With them in place the card
            // below belongs to the same group and no longer counts as an obstacle.
            e.cardGroupId[0] = e.cardGroupId[1] = 7;
            StandaloneLumoEditor::SnapGroup group;
            group.id = 7;
            group.members = { 0, 1 };
            group.edges = { { 0, 1, true } };
            e.snapGroups = { group };
        }

        upper.setExpanded (true, false);

        // A case with -1 is compared with the card's own expanded height, so it does not depend on
        // the size of the content. The top must stay at 100, as the card grows downwards only.
        EXPECT_EQ (upper.getHeight(), c.expectedHeight >= 0 ? c.expectedHeight : upper.getExpandedHeight()) << c.what;
        EXPECT_EQ (upper.getY(), 100) << c.what;
    }
}

// Calls both window steps twice, because several cards can shatter at once and each may ask for
// the room. The second call of a pair must do nothing.
TEST_F (EditorTest, GrowingForTheShatterKeepsTheContentStillAndActsOnce)
{
    auto& e = makeEditor();
    e.setBounds (400, 300, 280, 360);
    // The place on the screen is kept for comparison, because the mascot's position inside the
    // window has to shift when the window's corner moves.
    const auto mascotOnScreen = e.mascot->getScreenBounds();

    // A shrink with no growth before it must leave the window alone. Taking the margin off
    // regardless would make it 120 x 200.
    e.shrinkWindowAfterShatter();
    EXPECT_EQ (e.getBounds(), Rect (400, 300, 280, 360)) << "nothing to shrink";

    // The margin is 80 px on each side: 400 - 80 = 320, 300 - 80 = 220, 280 + 160 = 440 and 360 +
    // 160 = 520. If the second call counted too, the window would be 600 x 680.
    e.expandWindowForShatter();
    e.expandWindowForShatter();
    EXPECT_EQ (e.getBounds(), Rect (320, 220, 440, 520));
    EXPECT_EQ (e.mascot->getScreenBounds(), mascotOnScreen);

    e.shrinkWindowAfterShatter();
    e.shrinkWindowAfterShatter();
    EXPECT_EQ (e.getBounds(), Rect (400, 300, 280, 360));
    EXPECT_EQ (e.mascot->getScreenBounds(), mascotOnScreen);
}

// The function under test is static and takes the list of displays, so no editor is built and no
// real screen matters.
TEST (EditorDisplays, AllDisplaysBoundsIsTheUnionOfTheUserAreas)
{
    struct Case
    {
        const char* what;
        juce::Array<juce::Displays::Display> displays;
        Rect expected;
    };

    // A display to the left and above has negative coordinates: x runs from -1280 to 1920, 3200
    // px, and y from -200 to 1080, 1280 px. An empty area has to be left out, because the one at x
    // = 3000 would otherwise stretch the union out to 3000.
    const Case cases[] = {
        { "no display", {}, {} },
        { "one display", { makeDisplay ({ 0, 30, 1920, 1050 }, true) }, { 0, 30, 1920, 1050 } },
        { "side by side", { makeDisplay ({ 0, 0, 1920, 1080 }, true), makeDisplay ({ 1920, 0, 1280, 1024 }) },
          { 0, 0, 3200, 1080 } },
        { "one to the left and above", { makeDisplay ({ 0, 0, 1920, 1080 }, true), makeDisplay ({ -1280, -200, 1280, 1024 }) },
          { -1280, -200, 3200, 1280 } },
        { "an empty user area is skipped", { makeDisplay ({ 0, 0, 1920, 1080 }, true), makeDisplay ({ 3000, 0, 0, 0 }) },
          { 0, 0, 1920, 1080 } },
        { "an empty first area is replaced", { makeDisplay ({ 50, 50, 0, 10 }), makeDisplay ({ 0, 0, 800, 600 }, true) },
          { 0, 0, 800, 600 } },
    };

    for (const auto& c : cases)
        EXPECT_EQ (StandaloneLumoEditor::getAllDisplaysBounds (c.displays), c.expected) << c.what;
}

//==============================================================================
TEST_F (EditorTest, HitTestLetsClicksThroughWhereNothingIsDrawn)
{
    auto& e = makeEditor();
    e.setSize (540, 400);
    e.mode = EditorMode::DockedColumn;
    // The mascot is placed after the resize, since a layout would move it. The face anchor and the
    // button squares are worked out from its bounds, so they are read after this line.
    e.mascot->setBounds (250, 20, 280, 360);
    const auto anchor = StandaloneLumoEditor::getFaceAnchor (e.mascot->getBounds().toFloat()).toInt();
    const auto buttons = e.getHoverButtonRects();
    auto& card = *e.cards[0];
    card.setBounds (10, 100, 220, 56);
    card.setVisible (true);

    struct Case
    {
        const char* what;
        // The states of the hover buttons are 0 hidden, 1 appearing, 2 shown and 3 hiding. This
        // test needs just the first and the third.
        int buttonsState;
        EditorMode mode;
        juce::Point<int> point;
        bool expected;
    };

    const auto square = [&] (int k) { return buttons[(size_t) k].getCentre().toInt(); };

    // The card spans x from 10 to 230 and y from 100 to 156. A point 5 px inside its right edge
    // counts, but one 5 px inside the left or the top does not, so the inset differs from side to
    // side. The same card point is refused in the strip although the card is still visible,
    // because there the mode decides.
    const Case cases[] = {
        { "the face", 0, EditorMode::DockedColumn, anchor, true },
        { "outside face and side strip, inside the mascot", 0, EditorMode::DockedColumn, { 260, 30 }, false },
        { "a button square while hidden", 0, EditorMode::DockedColumn, square (3), false },
        { "button 0 while shown", 2, EditorMode::DockedColumn, square (0), true },
        { "button 3 while shown", 2, EditorMode::DockedColumn, square (3), true },
        { "button 4 while shown", 2, EditorMode::DockedColumn, square (4), true },
        { "5 px inside a card's left edge", 0, EditorMode::DockedColumn, { 15, 130 }, false },
        { "5 px inside a card's top edge", 0, EditorMode::DockedColumn, { 100, 105 }, false },
        { "5 px inside a card's right edge", 0, EditorMode::DockedColumn, { 225, 130 }, true },
        { "in the strip no card answers", 0, EditorMode::MinimalStrip, { 225, 130 }, false },
        { "in the strip the face still answers", 0, EditorMode::MinimalStrip, anchor, true },
    };

    for (const auto& c : cases)
    {
        // The cases share one editor, so both the state and the mode are set anew for each and
        // their order does not matter.
        e.hoverButtonsState = c.buttonsState;
        e.mode = c.mode;
        EXPECT_EQ (e.hitTest (c.point.x, c.point.y), c.expected) << c.what;
    }
}

// The main window takes presses on the hit region before the pointer has moved there: it holds
// exactly the pixels for which the hit test answers true, in every layout.
TEST_F (EditorTest, TheHitRegionHoldsExactlyThePointsTheHitTestTakes)
{
    struct Case
    {
        const char* what;
        // Each case arranges an editor of its own, so nothing set for one layout reaches the next.
        std::function<void (StandaloneLumoEditor&)> arrange;
    };

    const Case cases[] = {
        { "the idle mascot", [] (StandaloneLumoEditor&) {} },
        { "the docked column with the buttons shown",
          [] (StandaloneLumoEditor& e)
          {
              // The size change lays the editor out while it is still idle, so resized() is called
              // again after the mode is set. Ten cards of 56 px with nine gaps of 4 px make 596
              // px, and two margins of 10 make 616.
              e.setSize (540, 616);
              e.mode = EditorMode::DockedColumn;
              e.resized();

              for (auto& card : e.cards)
                  card->setVisible (true);

              // No tick runs here, so the shown state and the full size of the buttons are both
              // set by hand.
              e.hoverButtonsState = 2;
              e.hoverButtonScale.fill (1.0f);
          } },
        { "the strip's mascot with a card left visible",
          [] (StandaloneLumoEditor& e)
          {
              e.setSize (540, 400);
              e.mode = EditorMode::MinimalStrip;
              // The mascot stands at uneven coordinates, so a region built for a fixed place would
              // not match. The card is left visible to make sure that the region leaves it out in
              // the strip just as the hit test does.
              e.mascot->setBounds (233, 17, 280, 360);
              e.cards[3]->setBounds (10, 100, 220, 56);
              e.cards[3]->setVisible (true);
          } },
        { "the results bubble beside the face",
          [] (StandaloneLumoEditor& e)
          {
              auto& mascot = *e.mascot;
              // Without its callback the mascot does not make the editor change the window, and
              // the 700 x 360 set here stays as it is.
              mascot.onResultsBubbleShown = nullptr;
              e.setSize (700, 360);
              mascot.setBounds (0, 0, 700, 360);
              LumoBatchAnalysisItem measured;
              measured.fileName = "take.wav";
              measured.valid = true;
              measured.numChannels = 2;
              // The results are handed over under the mascot's current generation number, and the
              // two ticks after it take the mascot to the mode in which it shows them.
              mascot.receiveBatchResults (mascot.analysisGeneration, { measured });
              mascot.timerCallback();
              mascot.timerCallback();
              juce::Image picture (juce::Image::ARGB, 700, 360, true);
              juce::Graphics g (picture);
              mascot.paint (g);  // lays out the ears
          } },
    };

    for (const auto& c : cases)
    {
        auto& e = makeEditor();
        c.arrange (e);
        const auto region = e.getHitRegion();
        int taken = 0, differing = 0;
        juce::String first;

        // The scan starts 3 px outside the window on each side, so points that neither answer
        // should take are compared as well.
        for (int y = -3; y < e.getHeight() + 3; ++y)
            for (int x = -3; x < e.getWidth() + 3; ++x)
            {
                const bool hit = e.hitTest (x, y);
                taken += hit ? 1 : 0;

                // The count goes up for each difference, but just the first one is written to the
                // message, which keeps a failure readable when thousands of pixels disagree.
                if (hit != region.containsPoint ({ x, y }) && differing++ == 0)
                    first << x << ", " << y << (hit ? " hit but not in the region" : " in the region but not hit");
            }

        // An empty region would agree perfectly with a hit test that refuses everything. Asking
        // for more than 1000 taken pixels shuts that out.
        EXPECT_GT (taken, 1000) << c.what;
        EXPECT_EQ (differing, 0) << c.what << ": first at " << first;
    }
}

// Without a compositor the window is cut to what the editor draws: the hover buttons' icons
// count with their holes (a button takes a press anywhere inside its outline), but the cut never
// reaches from one icon across to its neighbour or to the mascot's body, where the window's
// own background would show as a light band.
TEST_F (EditorTest, TheCutHoldsEachButtonsIconAndNothingBetweenThem)
{
    auto& e = makeEditor();
    e.setSize (StandaloneLumoEditor::kMascotWidth, StandaloneLumoEditor::kMascotHeight);
    e.mascot->setBounds (e.getLocalBounds());
    e.hoverButtonsState = 2;
    e.hoverButtonScale.fill (1.0f);

    // The outline is taken after the mascot and the buttons are in place, since the drawn region
    // read next has to describe this very picture.
    e.updateMascotOutline();
    const auto drawn = e.getDrawnRegion();
    // At a scale of 1 a pixel of the snapshot has the same coordinates as a point of the editor,
    // so the region can be checked against it directly.
    const auto picture = e.createComponentSnapshot (e.getLocalBounds(), true, 1.0f);
    const juce::Image::BitmapData pixels (picture, juce::Image::BitmapData::readOnly);
    juce::RectangleList<int> boxes;

    // The boxes are rounded outwards, so a pixel that an icon touches with a fraction of its width
    // still belongs to that icon.
    for (int k = 0; k < StandaloneLumoEditor::kNumHoverButtons; ++k)
        boxes.add (e.getHoverButtonIconBox (k).getSmallestIntegerContainer());

    juce::RectangleList<int> unpaintedOutsideIcons;
    // Within the vial a quarter opacity counts (its thin glass edge).
    const auto vial = e.mascot->getVialBounds() + e.mascot->getPosition();

    // A pixel in the cut must either be painted strongly enough or lie in an icon's box. Alpha 100
    // passes inside the vial, where 64 is enough, but fails elsewhere, where it takes 128.
    // Failures are collected, so the message can show where they lie.
    for (const auto& r : drawn)
        for (int y = r.getY(); y < r.getBottom(); ++y)
            for (int x = r.getX(); x < r.getRight(); ++x)
                if (pixels.getPixelColour (x, y).getAlpha() < (vial.contains (x, y) ? kVialEdgeAlpha : 128) && ! boxes.containsPoint ({ x, y }))
                    unpaintedOutsideIcons.add ({ x, y, 1, 1 });

    EXPECT_TRUE (unpaintedOutsideIcons.isEmpty()) << unpaintedOutsideIcons.getBounds().toString();

    // Each icon's middle (the gear's hole too) is in the cut.
    for (int k = 0; k < StandaloneLumoEditor::kNumHoverButtons; ++k)
        EXPECT_TRUE (drawn.containsPoint (e.getHoverButtonIconBox (k).getCentre().toInt())) << k;
}

// While only the mascot paints, the cut takes again only what it painted: the outline then is
// what a whole picture would give, with the mascot anywhere in the editor.
// The mascot with room above and left of it, the hover buttons hidden, and its outline taken.
void placeMascotAndTakeItsOutline (StandaloneLumoEditor& e)
{
    e.setSize (StandaloneLumoEditor::kMascotWidth + 60, StandaloneLumoEditor::kMascotHeight + 40);
    // The mascot's corner is at (60, 40) in the editor. Mascot and editor coordinates thus differ,
    // and code that mixes them up gives a visibly shifted outline.
    e.mascot->setBounds (e.getLocalBounds().withTrimmedLeft (60).withTrimmedTop (40));
    e.hoverButtonsState = 0;
    e.updateMascotOutline();
}

// Changes the mascot's look, lets it paint just its left half and takes the outline again. The new
// outline must be new on the left and untouched on the right.
TEST_F (EditorTest, TheCutTakenOfWhatTheMascotPaintedMatchesAWholePicture)
{
    auto& e = makeEditor();
    auto& mascot = *e.mascot;
    placeMascotAndTakeItsOutline (e);
    // This is a copy, so it keeps the outline of the first skin when the editor replaces its own
    // below.
    const auto before = e.mascotOutline;

    // The other skin, painted over the mascot's left half only (as a partial repaint would).
    mascot.skin = mascot.skin == HoloLumoComponent::Pemmo ? HoloLumoComponent::Lumo : HoloLumoComponent::Pemmo;
    const auto half = mascot.getLocalBounds().withWidth (mascot.getWidth() / 2);
    {
        // The image itself is thrown away. Painting matters here for what the mascot notes as
        // painted, and the clip limits that to the left half.
        juce::Image scratch (juce::Image::ARGB, mascot.getWidth(), mascot.getHeight(), true);
        juce::Graphics g (scratch);
        g.reduceClipRegion (half);
        mascot.paint (g);
    }

    // The pictures' pace has come, and the whole picture's has not, whatever the machine's speed.
    const auto now = juce::Time::getMillisecondCounter();
    // The last picture is dated 10 ms beyond its interval and the last whole picture to this
    // moment. The update below is therefore due, but takes just the painted part.
    e.mascotOutlineTimeMs = now - StandaloneLumoEditor::kMascotOutlineIntervalMs - 10;
    e.mascotOutlineWholeTimeMs = now;
    e.updateMascotOutline();
    // Had the update been put off, the old outline would be compared below and the failures would
    // mislead, so the test stops here.
    ASSERT_TRUE (e.isMascotOutlineCurrent());

    // Expected: the left half as the whole picture now shows it, the rest as before.
    const auto whole = e.createComponentSnapshot (mascot.getBounds(), true, 1.0f);
    auto expected = getOpaqueRegion (whole);
    expected.clipTo (half);
    auto rest = before;
    rest.subtract (half);
    expected.add (rest);

    // The same area can be split into rectangles in different ways, so the lists are not compared
    // directly. Each is subtracted from the other, and two empty remainders mean that they cover
    // the same pixels.
    auto missing = expected, extra = e.mascotOutline;
    missing.subtract (e.mascotOutline);
    extra.subtract (expected);
    EXPECT_TRUE (missing.isEmpty()) << missing.getBounds().toString();
    EXPECT_TRUE (extra.isEmpty()) << extra.getBounds().toString();

    // If both skins had the same outline on the left, the test would pass even with an update that
    // did nothing. This makes sure that the change adds pixels there.
    auto changed = getOpaqueRegion (whole);
    changed.clipTo (half);
    auto old = before;
    old.clipTo (half);
    changed.subtract (old);
    EXPECT_FALSE (changed.isEmpty()) << "the other skin has another outline on the left half";
}

// A vial that dances on while the pictures' pace comes round (the outline last took it a few
// poses ago, and the window has not yet painted its new pose) is taken where it was and where it
// is now: the cut matches a whole picture of the mascot as it is drawn now.
TEST_F (EditorTest, TheCutFollowsAVialThatDancesOnAtThePicturesPace)
{
    auto& e = makeEditor();
    auto& mascot = *e.mascot;
    placeMascotAndTakeItsOutline (e);
    const auto before = e.mascotOutline;

    // The poses follow each other in one editor, so from the second on the update also has to
    // clear the vial from where the pose before had put it. One that just added the new place
    // would leave extra pixels behind.
    for (const auto& [tilt, bounce] : { std::pair { 0.3f, 2.5f }, std::pair { -0.3f, -2.5f }, std::pair { 0.1f, 0.0f } })
    {
        SCOPED_TRACE (tilt);
        mascot.danceTilt = tilt;
        mascot.danceBounce = bounce;

        const auto now = juce::Time::getMillisecondCounter();
        // These times make a picture due but not a whole one, so the vial has to be followed by
        // the partial update.
        e.mascotOutlineTimeMs = now - StandaloneLumoEditor::kMascotOutlineIntervalMs - 10;
        e.mascotOutlineWholeTimeMs = now;
        e.updateMascotOutline();
        ASSERT_TRUE (e.isMascotOutlineCurrent());

        const auto picture = e.createComponentSnapshot (mascot.getBounds(), true, 1.0f);
        auto expected = getOpaqueRegion (picture);
        const auto vial = mascot.getVialBounds();

        // The vial's thin edge counts from alpha 64, which the opaque region alone may leave out,
        // so those pixels are added. Picture and vial bounds both start at the mascot's corner,
        // and no shift is needed.
        for (int y = vial.getY(); y < vial.getBottom(); ++y)
            for (int x = vial.getX(); x < vial.getRight(); ++x)
                if (picture.getPixelAt (x, y).getAlpha() >= kVialEdgeAlpha)
                    expected.add ({ x, y, 1, 1 });

        auto missing = expected, extra = e.mascotOutline;
        // The picture ends at the mascot's bounds, so a part of the outline beyond them has
        // nothing to be compared with and is cut off first.
        extra.clipTo (mascot.getLocalBounds());
        missing.subtract (e.mascotOutline);
        extra.subtract (expected);
        EXPECT_TRUE (missing.isEmpty()) << missing.getBounds().toString();
        EXPECT_TRUE (extra.isEmpty()) << extra.getBounds().toString();

        // The comparison is with the upright vial from the start and not with the pose before. It
        // shows that the pose really changes the outline, so a stale one could not pass.
        auto moved = expected;
        moved.subtract (before);
        EXPECT_FALSE (moved.isEmpty()) << "the tilted vial reaches where the upright one did not";
    }
}

// With the results beside the face, the face's circle, its ears (which dismiss the results and
// reach past the circle) and the skill buttons all follow the character, not the whole mascot.
TEST_F (EditorTest, TheEarsTakePressesAndTheButtonsFollowTheFaceBesideTheBubble)
{
    auto& e = makeEditor();
    auto& mascot = *e.mascot;
    mascot.onResultsBubbleShown = nullptr;
    e.setSize (700, 360);
    mascot.setBounds (0, 0, 700, 360);
    // With the results on the left the character stands at the right end of the mascot, at x = 700
    // - 280 = 420.
    mascot.resultsOnRight = false;

    LumoBatchAnalysisItem measured;
    measured.fileName = "take.wav";
    measured.valid = true;
    measured.numChannels = 2;
    mascot.receiveBatchResults (mascot.analysisGeneration, { measured });
    mascot.timerCallback();
    mascot.timerCallback();
    ASSERT_EQ (mascot.mode, HoloLumoComponent::modeResults);

    // This picture is not looked at. Painting lays out the two zones of the ears, which are read
    // below.
    juce::Image picture (juce::Image::ARGB, 700, 360, true);
    {
        juce::Graphics g (picture);
        mascot.paint (g);
    }

    const auto body = e.getMascotBody();
    EXPECT_EQ (body, juce::Rectangle<float> (420.0f, 0.0f, 280.0f, 360.0f));
    const auto anchor = StandaloneLumoEditor::getFaceAnchor (body);
    const auto radius = 1.5f * StandaloneLumoEditor::getFaceUnit (body);

    // Both ear centres lie outside the face's circle, so a hit test that knew just the circle
    // would refuse them. That makes the accepted press a check of the ears themselves.
    for (const auto& ear : { mascot.dismissZoneA, mascot.dismissZoneB })
    {
        const auto centre = ear.getCentre();
        EXPECT_GT (centre.getDistanceFrom (anchor), radius) << "beyond the face's circle";
        EXPECT_TRUE (e.hitTest ((int) centre.x, (int) centre.y)) << ear.toString();
    }

    EXPECT_TRUE (e.hitTest ((int) anchor.x, (int) anchor.y)) << "the face";

    // The middle of the whole mascot is at x = 350, left of the body's edge at 420. Buttons placed
    // around that middle would not all have their centres inside the body.
    for (const auto& button : e.getHoverButtonRects())
        EXPECT_TRUE (body.contains (button.getCentre())) << button.toString();

    EXPECT_TRUE (e.getHoverZone().contains (anchor));
}

// Paints single orbs in different modes and reads the alpha of one pixel, with the orb and its
// trail so far apart that one point tells which of them was drawn.
TEST_F (EditorTest, PaintsOrbsWithoutTrailsInTheFadeAndCoresFadingInWithTheirGrowth)
{
    auto& e = makeEditor();
    e.setSize (600, 600);
    e.orbVisible[0] = true;
    e.orbs[0] = { 200.0f, 200.0f, juce::Colour (0xff2060e0) };
    // All points of the trail lie at (400, 400), well away from the orb at (200, 200).
    e.orbTrails[0].fill ({ 400.0f, 400.0f });

    // paint() draws the editor's own content without its child components, onto a clear image. The
    // alpha read is thus what the orbs alone put there.
    const auto paintAlphaAt = [&] (juce::Point<int> at)
    {
        juce::Image image (juce::Image::ARGB, 600, 600, true);
        {
            juce::Graphics g (image);
            e.paint (g);
        }
        return image.getPixelAt (at.x, at.y).getAlpha();
    };

    e.mode = EditorMode::OrbHold;
    e.orbScale[0] = 1.0f;
    EXPECT_GT (paintAlphaAt ({ 400, 400 }), 0) << "the trail";

    e.mode = EditorMode::FadeIn;
    e.fadeInProgress = 0.5f;
    EXPECT_EQ (paintAlphaAt ({ 400, 400 }), 0) << "no trail while fading in";
    EXPECT_GT (paintAlphaAt ({ 200, 200 }), 0);

    // The core's alpha follows 2.5 (1 - (1 - g)^3), over the glow's 0.2 at the centre.
    e.mode = EditorMode::OrbSpawn;

    // At 0.05 grown the core is 2.5 x (1 - 0.857) = 0.357, and with the glow 0.357 + 0.2 x 0.643 =
    // 0.485, an alpha of about 124. At 0 just the glow is left, 51. From 0.2 on the core's value
    // passes 1 and is held there, so the alpha is 255.
    for (const float grown : { 0.0f, 0.05f, 0.1f, 0.2f, 0.5f })
    {
        e.orbScale[0] = grown;
        const float core = juce::jmin (2.5f * (1.0f - std::pow (1.0f - grown, 3.0f)), 1.0f);
        const float expected = core + 0.2f * (1.0f - core);
        EXPECT_NEAR (paintAlphaAt ({ 200, 200 }), 255.0f * expected, 4.0f) << grown;
    }
}

// Clears a burst of its shards and sparks, so that the flash is the one thing left to find at the
// measured point, and steps its progress across the limit of 0.2.
TEST_F (EditorTest, ABurstFlashesOnlyDuringItsFirstFifth)
{
    auto& e = makeEditor();
    e.setSize (600, 600);
    e.shatterActive = true;
    auto& burst = e.shatterBursts[3];
    burst.active = true;
    burst.centre = { 300.0f, 300.0f };

    // Shards and sparks far from the measured point.
    for (auto& shard : burst.shards)
        shard.x = -1000.0f;

    for (auto& spark : burst.sparks)
        spark.alpha = 0.0f;

    // At 0.19 the flash must still be there and at exactly 0.2 it must be gone, so the limit
    // itself no longer belongs to the flash.
    for (const auto& [progress, flashes] : { std::pair { 0.0f, true }, std::pair { 0.19f, true },
                                             std::pair { 0.2f, false }, std::pair { 0.5f, false } })
    {
        burst.progress = progress;
        juce::Image image (juce::Image::ARGB, 600, 600, true);
        {
            juce::Graphics g (image);
            e.paint (g);
        }
        // The point is 30 px to the right of the burst's centre, so the flash has to reach at
        // least that far for as long as it shows, even at progress 0.
        EXPECT_EQ (image.getPixelAt (330, 300).getAlpha() > 0, flashes) << progress;
    }
}

// Measures the painted ink of each button, released and pressed, and compares it with the square
// that the hit test uses for the same button.
TEST_F (EditorTest, HoverButtonsSitOnTheirSquaresAndAPressedOneShrinksToNinetyFivePercent)
{
    auto& e = makeEditor();
    e.setSize (540, 400);
    e.mascot->setBounds (250, 20, 280, 360);
    e.mascot->setVisible (false); // only the buttons in the picture
    e.hoverButtonsState = 2;
    e.skillLoadout = { SkillID::Settings, SkillID::Record, SkillID::Stow, SkillID::AudioDoctor, SkillID::AudioLab };
    // The squares come from the mascot's bounds, which hold even while it is hidden.
    const auto buttons = e.getHoverButtonRects();

    e.hoverButtonScale.fill (1.0f);
    test::saveArtefact (snapshot(), "editor_hover_buttons");

    // The squares of the two rows overlap, so each button is drawn alone.
    const auto inkOfButton = [&] (int k)
    {
        // A scale of 0 draws nothing, so with one button set back to 1 the ink in the snapshot is
        // that button's alone.
        e.hoverButtonScale.fill (0.0f);
        e.hoverButtonScale[(size_t) k] = 1.0f;
        const auto image = snapshot();
        return inkBounds (image, image.getBounds());
    };

    for (int k = 0; k < 5; ++k)
    {
        const auto square = buttons[(size_t) k].toNearestInt();
        const auto released = inkOfButton (k);
        EXPECT_FALSE (released.isEmpty()) << k;
        EXPECT_TRUE (square.expanded (1).contains (released)) << k << ": " << released.toString() << " on " << square.toString();
        EXPECT_EQ (e.getHoverButtonDrawnArea (k).toNearestInt(), square);

        // The index marks the pressed button and -1 means none, so it is put back before the next
        // button is measured as released.
        e.pressedHoverButton = k;
        const auto pressed = inkOfButton (k);
        e.pressedHoverButton = -1;
        // Ink is measured in whole pixels, so the ratio comes in steps: 49 of 52 is 0.942 and 50
        // of 52 is 0.962. The margin of 0.04 covers that. The centre must stay, since the button
        // shrinks around its middle.
        EXPECT_NEAR ((float) pressed.getWidth() / (float) released.getWidth(), 0.95f, 0.04f) << k;
        EXPECT_NEAR ((float) pressed.getCentreX(), (float) released.getCentreX(), 1.0f) << k;
    }

    // The last measurement left just button 4 at full size, and the icon boxes follow the scale,
    // so it is set back first. In the second row 0.85 x 52 gives 44.2 px.
    e.hoverButtonScale.fill (1.0f);
    EXPECT_NEAR (e.getHoverButtonIconBox (1).getWidth(), 52.0f, 0.01f);
    EXPECT_NEAR (e.getHoverButtonIconBox (3).getWidth(), 0.85f * 52.0f, 0.01f) << "the second row is smaller";
}

// Takes the same picture with and without the mascot and compares the icons. If the body lay over
// a button, the icon's colours would differ between the two.
TEST_F (EditorTest, HoverButtonsLieOverTheMascotsBody)
{
    auto& e = makeEditor(); // idle: the mascot fills the window, the buttons grow over its body
    e.hoverButtonsState = 2;
    e.hoverButtonScale.fill (1.0f);
    const auto withMascot = snapshot();
    test::saveArtefact (withMascot, "editor_hover_buttons_over_mascot");
    e.mascot->setVisible (false);
    const auto buttonsAlone = snapshot();

    // Where an icon is drawn nearly opaque, the body shows through no more than the icon's own
    // translucency lets it.
    for (int k = 0; k < StandaloneLumoEditor::kNumHoverButtons; ++k)
    {
        const auto box = e.getHoverButtonIconBox (k).toNearestInt().getIntersection (buttonsAlone.getBounds());
        int iconPixels = 0, hidden = 0;

        for (int y = box.getY(); y < box.getBottom(); ++y)
        {
            for (int x = box.getX(); x < box.getRight(); ++x)
            {
                const auto icon = buttonsAlone.getPixelAt (x, y);

                // From alpha 200 the body can change a channel by at most 55 of 255, which stays
                // under the 64 allowed below. A fainter pixel could rightly differ by more and is
                // left out.
                if (icon.getAlpha() < 200)
                    continue;

                ++iconPixels;
                hidden += test::coloursMatch (withMascot.getPixelAt (x, y).withAlpha (1.0f), icon.withAlpha (1.0f), 64) ? 0 : 1;
            }
        }

        // A button without one strong pixel would have nothing to compare and would pass unseen,
        // so at least one is required.
        EXPECT_GT (iconPixels, 0) << k;
        EXPECT_EQ (hidden, 0) << "button " << k << " (" << getSkillInfo (e.skillLoadout[(size_t) k]).name << ")";
    }
}

// Sends the mouse events straight to the editor, with the buttons shown at full size from the
// start.
TEST_F (EditorTest, APressOnAShownButtonLooksPressedUntilTheRelease)
{
    auto& e = makeEditor();
    e.hoverButtonsState = 2;
    e.hoverButtonScale.fill (1.0f);
    const auto onButton2 = e.getHoverButtonRects()[2].getCentre();

    e.mouseDown (test::makeMouseEvent (e, onButton2));
    EXPECT_EQ (e.pressedHoverButton, 2);
    // The release is at (1, 1), away from the pressed button. The pressed look has to go all the
    // same.
    e.mouseUp (test::makeMouseEvent (e, { 1.0f, 1.0f }));
    EXPECT_EQ (e.pressedHoverButton, -1);

    e.mouseDoubleClick (test::makeMouseEvent (e, { 1.0f, 1.0f }));
    // The state goes straight to 0 without the hiding stage 3, and the scale drops with it,
    // without a tick in between.
    EXPECT_EQ (e.hoverButtonsState, 0) << "a double click removes the buttons at once";
    EXPECT_EQ (e.hoverButtonScale[0], 0.0f);
}

//==============================================================================
TEST_F (EditorTest, TheIntroSummonsTheColumnInAbout143Ticks)
{
    displays = { makeDisplay ({ 0, 0, 2560, 1440 }, true) };
    auto& e = makeEditor();
    e.setBounds (800, 400, 280, 360);
    // The position on the screen is the fixed point here: the intro window is far larger, and the
    // mascot has to move inside it by as much as the window's corner moves.
    const auto mascotOnScreen = e.mascot->getScreenPosition();
    e.mascot->onSingleClick();

    EXPECT_EQ (e.mode, EditorMode::OrbSpawn);
    // The corner follows from the mascot's place: 800 - 390 = 410 and 400 - 335 = 65.
    EXPECT_EQ (e.getBounds(), Rect (410, 65, 1100, 1100)) << "the mascot at (390, 335) of the intro window";
    EXPECT_EQ (e.mascot->getScreenPosition(), mascotOnScreen);

    // The stages take 37, 20, 65 and 20 ticks and settling one; a float step may add one to each.
    int total = 0;
    // Ticks until the given mode is reached, checks the count and adds it to the total. Ticks the
    // test has already run in the stage are passed in, so that they count too.
    const auto stage = [&] (EditorMode next, int expected, int alreadyTicked = 0)
    {
        const int taken = alreadyTicked + ticksUntil (next);
        EXPECT_GE (taken, expected) << (int) next;
        EXPECT_LE (taken, expected + 1) << (int) next;
        total += taken;
    };

    stage (EditorMode::OrbHold, 37);
    stage (EditorMode::Spiral, 20);
    // Stops part way through the spiral for the picture. These 30 ticks are handed to the next
    // stage call, which expects 65 in all.
    tick (30);
    test::saveArtefact (snapshot(), "editor_intro_spiral");
    stage (EditorMode::FadeIn, 65, 30);
    stage (EditorMode::Settle, 20);
    stage (EditorMode::DockedColumn, 1);
    // The stages add up to 37 + 20 + 65 + 20 + 1 = 143, and one extra tick in each of the five
    // makes 148.
    EXPECT_GE (total, 143);
    EXPECT_LE (total, 148);

    // Docked: ten cards in a 540 x 616 window, the mascot where it was on screen.
    EXPECT_EQ (e.getWidth(), 540);
    EXPECT_EQ (e.getHeight(), 616);
    EXPECT_EQ (e.mascot->getScreenPosition(), mascotOnScreen);
    EXPECT_FALSE (e.mascot->floatingLayout);

    for (int i = 0; i < 10; ++i)
    {
        EXPECT_TRUE (e.cards[(size_t) i]->isVisible());
        EXPECT_EQ (e.cards[(size_t) i]->getAlpha(), 1.0f);
        // The card's own flag means that it sits in the column. It is not the editor's cardStowed,
        // which takes a card out of the column.
        EXPECT_TRUE (e.cards[(size_t) i]->stowed) << "docked";
        EXPECT_EQ (e.cards[(size_t) i]->getBounds(), Rect (10, 10 + 60 * i, 220, 56));
    }

    test::saveArtefact (snapshot(), "editor_docked_column");
}

// The mascot stands where it stood on the screen through the whole intro, in the docked column
// and after Stow has shattered the cards; the column goes where there is room beside it.
TEST_F (EditorTest, TheMascotKeepsItsPlaceThroughTheIntroTheColumnAndStow)
{
    displays = { makeDisplay ({ 0, 0, 1920, 1050 }, true) };

    struct Case
    {
        const char* what;
        juce::Point<int> mascot;
        bool columnOnRight;
    };

    // On its left the column needs 250 px: a 10 px margin, 220 px of card and a 20 px space. At x
    // = 30 or 0 that room is missing, so it goes to the right. At the top, ten cards centred on
    // the mascot would start at 180 - 298 = -118, above the screen, so the column has to shift
    // while the mascot stays.
    const Case cases[] = {
        { "the default corner", { 1610, 660 }, false },
        { "mid-screen", { 820, 345 }, false },
        { "at the left edge", { 30, 300 }, true },
        { "at the top", { 800, 0 }, false },
        { "at the bottom left", { 0, 690 }, true },
    };

    for (const auto& c : cases)
    {
        auto& e = makeEditor();
        e.setBounds (c.mascot.x, c.mascot.y, 280, 360);
        ASSERT_EQ (e.mascot->getScreenPosition(), c.mascot);
        e.mascot->onSingleClick();
        ASSERT_EQ (e.mode, EditorMode::OrbSpawn) << c.what;
        // An intro window 1100 px high does not fit into 1050 px, so the editor has to fit it to
        // the user area without moving the mascot.
        EXPECT_TRUE (displays[0].userArea.contains (e.getBounds())) << c.what << ": the intro window " << e.getBounds().toString();

        int moved = 0;

        // The limit of 400 ticks ends the loop if the intro gets stuck, and the check after it
        // then reports the mode. Counting the ticks with a moved mascot gives one message instead
        // of hundreds.
        for (int n = 0; n < 400 && e.mode != EditorMode::DockedColumn; ++n)
        {
            tick();
            moved += e.mascot->getScreenPosition() != c.mascot ? 1 : 0;
        }

        ASSERT_EQ (e.mode, EditorMode::DockedColumn) << c.what;
        EXPECT_EQ (moved, 0) << c.what << ": ticks with the mascot elsewhere";
        EXPECT_EQ (e.mascot->getScreenBounds(), Rect (c.mascot.x, c.mascot.y, 280, 360)) << c.what;

        for (const auto& card : e.cards)
        {
            const auto onScreen = card->getScreenBounds();
            EXPECT_TRUE (displays[0].userArea.contains (onScreen)) << c.what << ": " << onScreen.toString();
            EXPECT_EQ (onScreen.getX() > c.mascot.x, c.columnOnRight) << c.what;
            EXPECT_FALSE (onScreen.intersects (e.mascot->getScreenBounds())) << c.what;
        }

        // Stow shatters the cards; the window grows for the shards and shrinks back around the mascot.
        e.stowCards();
        EXPECT_EQ (e.mascot->getScreenPosition(), c.mascot) << c.what << ": while the shards fly";

        // The window shrinks back when the last shards are gone, so the place is checked once more
        // after the loop.
        for (int n = 0; n < 400 && e.shatterActive; ++n)
            tick();

        EXPECT_FALSE (e.shatterActive);
        EXPECT_EQ (e.mascot->getScreenPosition(), c.mascot) << c.what << ": after Stow";
    }
}

// Starts in the settling stage itself with a large window and lets one tick fit it to the cards
// that are left in the column.
TEST_F (EditorTest, SettleFitsTheWindowToTheUnstowedCards)
{
    struct Case
    {
        int unstowed;
        juce::Point<int> size;
    };

    // No card needs 300 x 380. One card of 56 px is lower than the mascot, so just the width
    // grows, to 540. Ten cards are higher, 596 px plus two margins, and the height becomes 616.
    for (const auto& c : { Case { 0, { 300, 380 } }, Case { 1, { 540, 380 } }, Case { 10, { 540, 616 } } })
    {
        auto& e = makeEditor();
        e.setBounds (300, 200, 1100, 1100);
        e.mode = EditorMode::Settle;
        // The bounds were set in the mode before, so the layout is run again for the settling
        // stage before the mascot's place is read.
        e.resized();

        for (int i = 0; i < 10; ++i)
            e.cardStowed[(size_t) i] = i >= c.unstowed;

        const auto mascotOnScreen = e.mascot->getScreenPosition();
        tick();

        EXPECT_EQ (e.mode, EditorMode::DockedColumn);
        EXPECT_EQ (e.getBounds().getWidth(), c.size.x) << c.unstowed;
        EXPECT_EQ (e.getBounds().getHeight(), c.size.y) << c.unstowed;
        // The mascot sits 250 px from the window's left edge beside a column and 10 px without
        // one. The window's x must make up for that, so the mascot stays put on the screen.
        EXPECT_EQ (e.getX(), mascotOnScreen.x - (c.unstowed > 0 ? 250 : 10)) << c.unstowed;
    }
}

// Runs ticks with sound waiting, first during a drag and then after it. The second half shows that
// the sound was there to be drawn, so the still meters of the first half are due to the drag.
TEST_F (EditorTest, ATickWhileTheMascotIsDraggedChangesNothing)
{
    auto& e = makeEditor();
    e.mode = EditorMode::DockedColumn;
    harness.feed (48000, test::ProcessorHarness::Signal ([] (int, std::int64_t i) { return 0.5f * (float) std::sin (0.05 * (double) i); }));
    e.mascot->onDragStateChanged (true);
    double levelsClock = 0.0;  // the level views' ballistics move by this clock
    // The views read the test's clock in place of the real one, so how far they move depends on
    // the steps below and not on the machine's speed.
    e.levelsMeter->clock = [&levelsClock] { return levelsClock; };
    e.vuMeter->clock = [&levelsClock] { return levelsClock; };
    e.phaseMeter->clock = [&levelsClock] { return levelsClock; };

    tick (12);
    EXPECT_EQ (e.vuMeter->getNeedle(), 0.0f);
    EXPECT_EQ (e.phaseMeter->getCorrelationShown(), 0.0f);

    e.mascot->onDragStateChanged (false);

    for (int i = 0; i < 6; ++i)
    {
        // The clock moves 16 ms with each tick, the editor's normal pace, which gives the meters
        // 96 ms to rise.
        levelsClock += 16.0;
        tick();
    }

    EXPECT_GT (e.vuMeter->getNeedle(), 0.0f);
    EXPECT_GT (e.phaseMeter->getCorrelationShown(), 0.0f);
    EXPECT_GT (e.levelsMeter->getBarLevel (0), -90.0f);
}

// Feeds a second of sound to an idle editor. The cards are hidden then, so the tick must leave the
// views as they were.
TEST_F (EditorTest, IdleFeedsNoView)
{
    auto& e = makeEditor();
    harness.feed (48000, test::ProcessorHarness::Signal ([] (int, std::int64_t i) { return 0.5f * (float) std::sin (0.05 * (double) i); }));
    // The bar's level is read before the ticks, so the test need not assume what an unfed bar
    // shows.
    const auto bar = e.levelsMeter->getBarLevel (0);

    tick (18);

    EXPECT_EQ (e.levelsMeter->getBarLevel (0), bar);
    EXPECT_EQ (e.vuMeter->getNeedle(), 0.0f);
    EXPECT_EQ (e.phaseMeter->getCorrelationShown(), 0.0f);
}

// With the mascot alone and nothing of its own moving, the tick rests at 96 ms; a hover over
// the mascot or its click brings the 16 ms pace back at once.
TEST_F (EditorTest, TheIdleTickRests)
{
    auto& e = makeEditor();
    // The ticks are run by hand, and the timer is started so that its interval can be read as the
    // editor changes it.
    e.startTimer (StandaloneLumoEditor::kTickIntervalMs);

    tick (1);
    EXPECT_EQ (e.getTimerInterval(), StandaloneLumoEditor::kRestingTickIntervalMs);

    e.mascot->onBodyHoverEnter();
    EXPECT_EQ (e.getTimerInterval(), StandaloneLumoEditor::kTickIntervalMs);
    EXPECT_FALSE (e.isResting());

    // The hover has set the buttons appearing, and that counts as movement. Hiding them by hand
    // lets the next tick rest again, ready for the click.
    e.hoverButtonsState = 0;
    tick (1);
    ASSERT_EQ (e.getTimerInterval(), StandaloneLumoEditor::kRestingTickIntervalMs);
    e.mascot->onSingleClick();
    EXPECT_NE (e.mode, EditorMode::Idle);
    EXPECT_EQ (e.getTimerInterval(), StandaloneLumoEditor::kTickIntervalMs);
    // The click left the timer at its fast pace, so it is stopped before the test ends.
    e.stopTimer();
}

// Sets up the flight of a single card by hand. Its goal must come from its own index and not from
// the number of cards in flight, which would put it in the first slot.
TEST_F (EditorTest, RecallingCardNineAloneLandsItInItsOwnSlot)
{
    auto& e = makeEditor();
    e.setSize (1600, 1000);
    e.mode = EditorMode::Recall;
    // This is the place of the column's first card. Slot 9 is nine steps of 60 px lower: 20 + 540
    // = 560.
    e.recallTarget = { 10.0f, 20.0f };
    e.recallActive[9] = true;
    e.recallStart[9] = { 900.0f, 700.0f };
    e.cardFloating[9] = true;
    e.cardGroupId[9] = 3;
    e.cards[9]->setVisible (true);

    tick (15);
    // Half of the way from 900 to 10 is 455.
    EXPECT_NEAR (e.cards[9]->getX(), 455, 2) << "half way at half time";
    // This makes 29 ticks in all, one short of landing, so the card must still be in flight.
    tick (14);
    EXPECT_EQ (e.mode, EditorMode::Recall);

    // The 30th step lands it (one more where the float steps fall short of 1).
    if (tick(); e.mode == EditorMode::Recall)
        tick();

    EXPECT_EQ (e.cards[9]->getBounds(), Rect (10, 560, 220, 56));
    EXPECT_TRUE (e.cards[9]->stowed);
    EXPECT_FALSE (e.cardFloating[9]);
    EXPECT_EQ (e.cardGroupId[9], -1);
    EXPECT_EQ (e.mode, EditorMode::Settle) << "nothing floats or is stowed: the column settles next";
}

//==============================================================================
TEST_F (EditorTest, HoverButtonsAppearInTwelveTicksAndHideInTen)
{
    auto& e = makeEditor();
    e.setBounds (100, 100, 280, 360);
    // The pointer is put on the face, inside the buttons' zone. Outside it the ticks would hide
    // the buttons again.
    pointer = e.localPointToGlobal (StandaloneLumoEditor::getFaceAnchor (e.mascot->getBounds().toFloat()));

    e.mascot->onBodyHoverEnter();
    EXPECT_EQ (e.hoverButtonsState, 1);

    // Returns the tick on which the buttons were fully shown. If 20 ticks are not enough it
    // returns -1, which fails the lower limit below.
    const int appeared = [&]
    {
        for (int n = 1; n <= 20; ++n)
        {
            tick();

            if (e.hoverButtonsState == 2)
                return n;
        }

        return -1;
    }();

    EXPECT_GE (appeared, 12);
    EXPECT_LE (appeared, 13);
    EXPECT_EQ (e.hoverButtonScale, (std::array<float, 5> { 1.0f, 1.0f, 1.0f, 1.0f, 1.0f }));

    // Over a button it is hovered; its right or bottom edge hovers nothing.
    const auto buttons = e.getHoverButtonRects();
    pointer = e.localPointToGlobal (buttons[1].getCentre());
    tick();
    EXPECT_EQ (e.hoveredButton, 1);

    buttonDown = true; // keeps the buttons even where the zone ends
    // A square holds its left and top edges but not its right and bottom ones, so a pointer
    // exactly on the right edge is outside.
    pointer = e.localPointToGlobal (juce::Point<float> (buttons[0].getRight(), buttons[0].getCentreY()));
    tick();
    EXPECT_EQ (e.hoveredButton, -1);
    pointer = e.localPointToGlobal (juce::Point<float> (buttons[3].getCentreX(), buttons[3].getBottom()));
    tick();
    EXPECT_EQ (e.hoveredButton, -1);

    // A held button keeps them far away from the zone.
    pointer = { -5000.0f, -5000.0f };
    tick (5);
    EXPECT_EQ (e.hoverButtonsState, 2);

    buttonDown = false;
    // One tick after the release is enough to start the hiding, because the pointer is already far
    // from the zone.
    tick();
    EXPECT_EQ (e.hoverButtonsState, 3);

    int hidden = 0;

    while (e.hoverButtonsState != 0 && hidden < 30)
    {
        tick();
        ++hidden;
    }

    EXPECT_GE (hidden, 10);
    EXPECT_LE (hidden, 11);
}

// The pointer's kept answer can predate its jump onto the face (a warp makes no input event):
// the shown buttons go only when the answer asked again also has the pointer outside their zone.
TEST_F (EditorTest, ShownHoverButtonsGoOnlyWhenTheAnswerAskedAgainHasThePointerOutside)
{
    auto& e = makeEditor();
    e.setBounds (100, 100, 280, 360);
    const auto face = e.localPointToGlobal (StandaloneLumoEditor::getFaceAnchor (e.mascot->getBounds().toFloat()));
    juce::Point<float> kept { 6.0f, 1040.0f }; // where the pointer was parked before its jump
    int asked = 0;
    // The position that the editor reads is now the kept one, which can be out of date. Asking
    // again copies the true pointer into it and counts the request.
    e.pointerSource.getScreenPosition = [&] { return kept; };
    e.pointerSource.askAgain = [&]
    {
        ++asked;
        kept = pointer;
    };

    // The pointer is on the face while the kept answer still has it parked away. Twenty ticks are
    // more than the 12 or 13 the buttons need to appear.
    pointer = face;
    e.mascot->onBodyHoverEnter();
    tick (20);
    ASSERT_EQ (e.hoverButtonsState, 2);
    EXPECT_EQ (asked, 1) << "asked again once the kept answer had the pointer away";
    tick (20);
    EXPECT_EQ (e.hoverButtonsState, 2);
    EXPECT_EQ (asked, 1) << "an answer that has the pointer on the face is not asked again";

    // Gone once the pointer has left in the answer asked again too.
    pointer = { 6.0f, 1040.0f };
    // Both answers now have the pointer outside. The editor still asks once more before it hides
    // the buttons, which brings the count to 2.
    kept = pointer;
    tick();
    EXPECT_EQ (asked, 2);
    EXPECT_EQ (e.hoverButtonsState, 3);
}

// Enters the mascot's body again in two states: while the buttons appear, which must keep their
// progress, and while they hide, which must begin again from 0.
TEST_F (EditorTest, HoveringAgainWhileTheButtonsAppearDoesNotRestartThem)
{
    auto& e = makeEditor();
    e.mascot->onBodyHoverEnter();
    tick (4);
    const auto progress = e.hoverButtonsProgress;
    ASSERT_GT (progress, 0.0f);

    e.mascot->onBodyHoverEnter();
    EXPECT_EQ (e.hoverButtonsProgress, progress);

    // While hiding, it starts over.
    e.hoverButtonsState = 3;
    e.mascot->onBodyHoverEnter();
    EXPECT_EQ (e.hoverButtonsState, 1);
    EXPECT_EQ (e.hoverButtonsProgress, 0.0f);
}

// Lets two bursts overlap. The window grew once for both, so the end of the first must leave it
// large enough for the shards of the second.
TEST_F (EditorTest, OnlyTheLastBurstToEndShrinksTheWindow)
{
    auto& e = makeEditor();
    e.setBounds (500, 300, 540, 616);
    e.mode = EditorMode::DockedColumn;
    e.resized();

    // The burst takes the card's place at once, so the card is hidden in the same call.
    e.triggerShatterVFX (2);
    EXPECT_FALSE (e.cards[2]->isVisible());
    e.expandWindowForShatter();
    tick (20);
    e.triggerShatterVFX (5);
    e.triggerShatterVFX (42); // outside 0..9: nothing

    const auto expanded = e.getBounds();
    // The margin is 80 px on each side: 500 - 80 = 420, 300 - 80 = 220, 540 + 160 = 700 and 616 +
    // 160 = 776.
    EXPECT_EQ (expanded, Rect (420, 220, 700, 776));

    // Burst 2 has had 20 ticks already. With steps of 0.014 it stands at 0.994 after 71 and passes
    // 1 on the 72nd. Burst 5 started 20 ticks later and is still flying then.
    int ticks = 20;

    while (e.shatterBursts[2].active && ticks < 200)
    {
        tick();
        ++ticks;
    }

    EXPECT_GE (ticks, 71);
    EXPECT_LE (ticks, 73) << "72 steps of 0.014";
    EXPECT_TRUE (e.shatterBursts[5].active);
    EXPECT_EQ (e.getBounds(), expanded);

    while (e.shatterActive && ticks < 400)
    {
        tick();
        ++ticks;
    }

    EXPECT_EQ (e.getBounds(), Rect (500, 300, 540, 616));
}
} // namespace
} // namespace orbantis
