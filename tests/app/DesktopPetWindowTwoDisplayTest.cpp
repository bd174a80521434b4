// The main desktop window on the private two-display X server that ctest starts
// (tests/support/two-display-x-server.sh), which runs no compositor: a card torn off the docked
// column and a promotion of the column spread the window over both displays with nothing moving
// on screen, and the window is then cut to what the editor draws (its X Shape bounding region,
// read back from the server), so the desktop shows between the cards.
#include "app/DesktopPetWindow.h"
#include "app/settings/SettingsKeys.h"
#include "editor/StandaloneLumoEditor.h"
#include "editor/XWindowPosition.h"
#include "platform/DesktopFeatures.h"
#include "platform/WindowInputShape.h"
#include "support/DispatchMessages.h"
#include "support/GrabScreen.h"
#include "support/TemporaryFolder.h"
#include "support/TwoDisplayXServer.h"
#include "ui/OrbantisLookAndFeel.h"
#include "ui/UiTestSupport.h"

#include <juce_audio_plugin_client/juce_audio_plugin_client.h>
#include <juce_audio_utils/juce_audio_utils.h>
#include <juce_gui_extra/juce_gui_extra.h>
#include <juce_audio_plugin_client/Standalone/juce_StandaloneFilterWindow.h>

#include <gtest/gtest.h>

namespace orbantis
{
namespace
{
using Rect = juce::Rectangle<int>;
using Point = juce::Point<int>;

class DesktopPetWindowOnTwoDisplays : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Before anything opens the display.
        if (! test::useTwoDisplayXServer().has_value())
            GTEST_SKIP() << "needs the two-display X server (ctest fixture two_display_x_server)";

        two = test::findTwoDisplays();
        ASSERT_TRUE (two.has_value());
        ASSERT_FALSE (platform::DesktopFeatures::hasCompositor());

        settings.setValue (settings::standaloneUseSystemAudio.name, false);
        settings.setValue (settings::minimalStripModeEnabled.name, false);

        const juce::Array<juce::StandalonePluginHolder::PluginInOuts> noChannels { { 0, 0 } };
        window = std::make_unique<DesktopPetWindow> (
            std::make_unique<juce::StandalonePluginHolder> (nullptr, false, juce::String(), nullptr, noChannels, false),
            &settings);
        editor = dynamic_cast<StandaloneLumoEditor*> (window->getEditor());
        ASSERT_NE (editor, nullptr);
        editor->stopTimer(); // the test ticks it
    }

    void TearDown() override { window = nullptr; }

    // The docked column of ten cards as settling leaves it, across the border of the displays.
    void dockAcrossTheBorder()
    {
        window->setBounds (1100, 0, 1100, 1100);
        editor->mode = EditorMode::Settle;
        editor->resized();

        for (auto& card : editor->cards)
        {
            card->stowed = true;
            card->setVisible (true);
        }

        editor->timerCallback();
        ASSERT_EQ (editor->mode, EditorMode::DockedColumn);
        ASSERT_EQ (window->getBounds(), Rect (1240, 207, 540, 616));
    }

    std::vector<Point> screenPositions() const
    {
        std::vector<Point> positions { editor->mascot->getScreenPosition() };

        for (const auto& card : editor->cards)
            positions.push_back (card->getScreenPosition());

        return positions;
    }

    // The window's visible children, in its own coordinates.
    juce::RectangleList<int> visibleChildren() const
    {
        juce::RectangleList<int> children;

        for (auto* child : editor->getChildren())
            if (child->isVisible())
                children.add (child->getBounds() + editor->getPosition());

        return children;
    }

    // The window's bounding region as the X server holds it, once the window's timer has set it
    // to what the editor draws.
    juce::RectangleList<int> shownRegionOnServer()
    {
        const platform::WindowInputShape shape (window->getPeer()->getNativeHandle());
        juce::RectangleList<int> shown;

        test::dispatchMessagesUntil ([&]
        {
            shown.clear();

            for (const auto& r : shape.getShownRegion())
                shown.add (r);

            auto expected = editor->getDrawnRegion();
            expected.offsetAll (editor->getPosition());
            auto missing = expected, extra = shown;
            missing.subtract (shown);
            extra.subtract (expected);
            return editor->isMascotOutlineCurrent() && missing.isEmpty() && extra.isEmpty();
        });

        return shown;
    }

    // The window shows only what lies on its children, and of each the middle of its face.
    void expectCutToTheChildren (const char* what)
    {
        const auto children = visibleChildren();
        const auto shown = shownRegionOnServer();

        for (auto* child : editor->getChildren())
        {
            if (child->isVisible())
            {
                EXPECT_TRUE (shown.containsPoint (child->getBounds().getCentre() + editor->getPosition() + Point (4, 4)))
                    << what << ": " << child->getBounds().toString();
            }
        }

        auto desktop = shown;
        desktop.subtract (children);
        EXPECT_TRUE (desktop.isEmpty()) << what << ": shows " << desktop.getBounds().toString();
    }

    // The window spans both displays, sits where the server says, and shows only its children.
    void expectSpreadAndCut (const char* what)
    {
        EXPECT_EQ (editor->mode, EditorMode::Floating) << what;
        EXPECT_EQ (window->getBounds(), two->getUnion()) << what;
        EXPECT_EQ (editor->getBounds(), window->getLocalBounds()) << what;

        std::optional<Point> onServer;
        test::dispatchMessagesUntil ([&]
        {
            onServer = test::readWindowPositionFromServer (window->getPeer()->getNativeHandle());
            return onServer == two->getUnion().getPosition();
        });
        EXPECT_EQ (onServer, two->getUnion().getPosition()) << what;
        expectCutToTheChildren (what);
    }

    test::TemporaryFolder folder;
    juce::PropertiesFile settings { folder.getChildFile ("test.settings"), juce::PropertiesFile::Options() };
    std::unique_ptr<DesktopPetWindow> window;
    StandaloneLumoEditor* editor = nullptr;
    std::optional<test::TwoDisplays> two;
};

TEST_F (DesktopPetWindowOnTwoDisplays, ATornOffCardSpreadsTheWindowOverBothDisplaysCutToTheCards)
{
    dockAcrossTheBorder();
    const auto before = screenPositions();

    // The header of card 3 dragged out of the column.
    auto& card = *editor->cards[3];
    editor->cardDragStarted (3, test::makeMouseEvent (card, { 100.0f, 20.0f }));

    EXPECT_EQ (screenPositions(), before) << "no card and not the mascot moves on screen";
    expectSpreadAndCut ("torn off");

    // The card dragged far to the left: the desktop shows between it and the column.
    const auto to = Point (300, 700);
    const auto grab = (to - card.getScreenPosition()).toFloat() + juce::Point<float> (100.0f, 20.0f);
    editor->cardDragged (3, test::makeMouseEvent (card, grab));
    editor->cardDragEnded (3, test::makeMouseEvent (card, { 100.0f, 20.0f }));
    EXPECT_EQ (card.getScreenPosition(), to);
    shownRegionOnServer();

    const auto between = Rect (600, 700, 400, 40);
    juce::Image shot;
    const bool desktopShows = test::dispatchMessagesUntil ([&]
    {
        shot = test::grabScreen (between);
        return shot.getPixelAt (200, 20) != OrbantisLookAndFeel::bgMain;
    });
    EXPECT_TRUE (desktopShows) << "the window's background between the cards";
    test::saveArtefact (test::grabScreen (Rect (0, 0, 2880, 1200)), "desktop_window_floating_two_displays");
}

TEST_F (DesktopPetWindowOnTwoDisplays, APromotedColumnSpreadsTheWindowAndARecallGivesItsAreaBack)
{
    dockAcrossTheBorder();
    const auto before = screenPositions();

    editor->promoteSettledToFloating();

    EXPECT_EQ (screenPositions(), before);
    expectSpreadAndCut ("promoted");

    // The recall flies the cards home and settles: the window is whole again.
    editor->triggerRecall();

    for (int n = 0; n < 40 && editor->mode != EditorMode::DockedColumn; ++n)
        editor->timerCallback();

    ASSERT_EQ (editor->mode, EditorMode::DockedColumn);
    EXPECT_EQ (screenPositions(), before);
    EXPECT_EQ (window->getBounds(), Rect (1240, 207, 540, 616));
    expectCutToTheChildren ("docked again");
}
} // namespace
} // namespace orbantis
