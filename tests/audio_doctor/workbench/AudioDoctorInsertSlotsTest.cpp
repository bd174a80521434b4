// The insert cards, the plug-in label, bypass and the clicks on a card.
#include "WorkbenchTestSupport.h"

namespace orbantis::test
{
namespace
{
// Marks an insert as holding a plug-in of that name (what a load leaves behind).
void holdPlugin (Content& content, Content::PluginSlot slot, int insert, const juce::String& name)
{
    auto* host = content.getOrCreateHostForInsert (slot, insert);
    host->loadedDescription.name = name;
    host->loadedDescription.pluginFormatName = "VST3";
    host->pluginLoaded = true;
}
} // namespace

TEST (AudioDoctorInsertSlots, ExpandedCardsShowTheLoadedCountPlusOneRow)
{
    const std::vector<std::pair<int, int>> loadedToRows { { 0, 3 }, { 2, 3 }, { 3, 4 }, { 9, 10 }, { 10, 10 } };

    for (const auto& [loaded, rows] : loadedToRows)
    {
        WorkbenchFixture fixture;
        auto& content = *fixture.content;

        for (int insert = 0; insert < loaded; ++insert)
            holdPlugin (content, Content::pluginB, insert, "P" + juce::String (insert));

        content.refreshPluginInsertSlots();
        EXPECT_EQ (content.insertSlotCards[1].rowCount, 0) << "collapsed";

        content.toggleInsertChainExpanded (Content::pluginB);
        const auto& card = content.insertSlotCards[1];
        EXPECT_EQ (card.rowCount, rows) << loaded << " loaded";
        EXPECT_EQ (card.hasPlugin, loaded > 0);
        EXPECT_EQ (card.rows[0].loaded, loaded > 0);
        EXPECT_EQ (content.insertSlotCards[0].rowCount, 0);
    }
}

TEST (AudioDoctorInsertSlots, LabelAndDisplayNames)
{
    WorkbenchFixture fixture;
    auto& content = *fixture.content;

    holdPlugin (content, Content::pluginA, 0, "Alpha");
    holdPlugin (content, Content::pluginC, 2, "Gamma");
    content.refreshPluginSlotLabel();
    EXPECT_EQ (content.pluginSlotLabel.getText(), "Plugins: A Alpha (VST3)    C Gamma (VST3)");
    EXPECT_EQ (content.primaryPluginDisplayName (Content::pluginC), "Gamma (VST3)"); // insert C is the first loaded
    EXPECT_EQ (content.primaryPluginDisplayName (Content::pluginB), "");

    // A chain WET of three inserts is named after the chain.
    content.wetFromChain[0] = true;
    content.wetChainInsertCount[0] = 3;
    content.wetRendered[0] = true;
    content.refreshPluginSlotLabel();
    EXPECT_EQ (content.pluginSlotLabel.getText(), "Plugins: A MIX3    C Gamma (VST3)");
    EXPECT_TRUE (content.insertSlotCards[0].chainMode);
    EXPECT_EQ (content.insertSlotCards[0].chainCount, 3);
    EXPECT_EQ (content.insertSlotCards[0].pluginName, "MIX3");
}

TEST (AudioDoctorInsertSlots, BypassDropsOnlyItsSlotsWet)
{
    WorkbenchFixture fixture;
    auto& content = *fixture.content;
    holdPlugin (content, Content::pluginB, 0, "Beta");

    for (const auto wet : { Content::wetA, Content::wetB, Content::wetC })
        content.sourceAssets[(size_t) wet] = makeAsset ("wet", 0.05);

    content.wetRendered[1] = true;
    content.wetFromChain[1] = true;
    content.wetChainInsertCount[1] = 2;
    content.renderReferenceAssets[1] = makeAsset ("reference", 0.05);

    content.toggleInsertBypass (Content::pluginB, 0);
    EXPECT_EQ (fixture.status(), "Plugin B insert 1 bypassed.");
    EXPECT_TRUE (content.insertBypassed[1][0]);
    EXPECT_EQ (content.sourceAssets[Content::wetB], nullptr);
    EXPECT_EQ (content.renderReferenceAssets[1], nullptr);
    EXPECT_FALSE (content.wetRendered[1] || content.wetFromChain[1]);
    EXPECT_NE (content.sourceAssets[Content::wetA], nullptr);
    EXPECT_NE (content.sourceAssets[Content::wetC], nullptr);
    EXPECT_TRUE (content.insertSlotCards[1].rows[0].bypassed);
    EXPECT_EQ (content.pluginSlotLabel.getText(), "Plugins: B Beta (VST3)");

    content.toggleInsertBypass (Content::pluginB, 0);
    EXPECT_EQ (fixture.status(), "Plugin B insert 1 enabled.");

    // An empty insert, or one past J, changes nothing.
    content.toggleInsertBypass (Content::pluginB, 4);
    content.toggleInsertBypass (Content::pluginB, 12);
    EXPECT_EQ (fixture.status(), "Plugin B insert 1 enabled.");
    EXPECT_EQ (content.extraInsertHosts[1][3], nullptr);
}

TEST (AudioDoctorInsertSlots, CardClicksReachTheirCallbacks)
{
    Content::PluginInsertSlotComponent card ("A");
    card.setSize (160, 36 + 6 + 3 * 34);
    juce::StringArray calls;
    card.onHeaderClick = [&calls] { calls.add ("header"); };
    card.onRenderClick = [&calls] { calls.add ("render"); };
    card.onRowClick = [&calls] (int row) { calls.add ("row " + juce::String (row)); };
    card.onRowPopupClick = [&calls] (int row) { calls.add ("bypass " + juce::String (row)); };

    const auto clickAt = [&card] (float x, float y, juce::ModifierKeys modifiers = {})
    {
        card.mouseUp (mouseEventAt (card, { x, y }, modifiers));
    };

    clickAt (140, 10);                 // render square, render disabled: nothing
    card.renderEnabled = true;
    clickAt (140, 10);                 // render
    clickAt (140, 10, popupClick());   // popup click on the render square: nothing
    clickAt (20, 10);                  // header
    clickAt (20, 60);                  // collapsed: the rows are header clicks
    card.expanded = true;
    card.rowCount = 3;
    clickAt (20, 42);                  // row 0
    clickAt (20, 143, popupClick());   // row 2, popup
    clickAt (20, 20, popupClick());    // popup on the header: nothing
    clickAt (20, 39);                  // between header and rows: header

    EXPECT_EQ (calls.joinIntoString (","), "render,header,header,row 0,bypass 2,header");
}
} // namespace orbantis::test

namespace orbantis::test
{
namespace
{
// A press of the main mouse button on the component, as the workbench's listeners hear it.
juce::MouseEvent pressOn (juce::Component& component)
{
    const auto now = juce::Time::getCurrentTime();
    return { juce::Desktop::getInstance().getMainMouseSource(), {}, juce::ModifierKeys::leftButtonModifier,
             juce::MouseInputSource::defaultPressure, juce::MouseInputSource::defaultOrientation,
             juce::MouseInputSource::defaultRotation, juce::MouseInputSource::defaultTiltX,
             juce::MouseInputSource::defaultTiltY, &component, &component, now, {}, now, 1, false };
}
} // namespace

TEST (AudioDoctorInsertSlots, AnOpenCardClosesOnAPressAnywhereElseInTheWorkbench)
{
    struct Case
    {
        const char* where;
        juce::Component* (*target) (Content&);
        bool staysOpen;
    };

    const Case cases[] = {
        { "the open card", [] (Content& c) -> juce::Component* { return &c.insertSlotCards[1]; }, true },
        { "another card", [] (Content& c) -> juce::Component* { return &c.insertSlotCards[0]; }, false },
        { "a toolbar button", [] (Content& c) -> juce::Component* { return &c.generateButton; }, false },
        { "the workbench itself", [] (Content& c) -> juce::Component* { return &c; }, false },
    };

    for (const auto& c : cases)
    {
        WorkbenchFixture fixture;
        auto& content = *fixture.content;
        content.toggleInsertChainExpanded (Content::pluginB);
        ASSERT_TRUE (content.insertChainExpanded[1]);

        content.insertChainCloser->mouseDown (pressOn (*c.target (content)));
        EXPECT_EQ (content.insertChainExpanded[1], c.staysOpen) << c.where;
    }
}

// A row is chosen as a menu's item is: the list closes, Reset (which the open list covered) is
// drawn and takes the clicks there again, and the next click on the card opens the list anew,
// whose first row then takes the click where Reset lay.
TEST (AudioDoctorInsertSlots, AChosenRowClosesTheListAndEveryClickLandsOnWhatIsDrawn)
{
    if (! hasDisplay())
        GTEST_SKIP() << "needs the test display";

    WorkbenchFixture fixture;
    auto& content = *fixture.content;
    ASSERT_TRUE (loadInto (content, Content::pluginA, 0, fixtureVst3Bundle()));
    content.setVisible (true); // what is drawn is what lies under the pointer
    auto& card = content.insertSlotCards[0];
    using Card = Content::PluginInsertSlotComponent;
    const auto clickCard = [&card] (juce::Point<int> inContent)
    {
        card.mouseUp (mouseEventAt (card, (inContent - card.getPosition()).toFloat()));
    };

    const auto header = card.getBounds().getCentre();
    const auto firstRow = card.getPosition() + juce::Point<int> (70, Card::kRowTop + 12);

    clickCard (header);
    ASSERT_TRUE (content.insertChainExpanded[0]);
    ASSERT_EQ (content.getComponentAt (firstRow), &card);
    ASSERT_TRUE (content.resetButton.getBounds().contains (firstRow)) << "the open list lies over Reset";

    clickCard (firstRow);
    ASSERT_NE (content.pluginEditorWindows[0], nullptr) << fixture.status();
    EXPECT_FALSE (content.insertChainExpanded[0]);
    EXPECT_EQ (card.getHeight(), Card::kHeaderHeight);
    EXPECT_EQ (content.getComponentAt (firstRow), &content.resetButton);

    // The editor closed, one click on the card opens the list, and the next one opens the editor.
    content.closePluginEditorWindow (Content::pluginA);
    clickCard (header);
    EXPECT_TRUE (content.insertChainExpanded[0]);
    EXPECT_EQ (content.getComponentAt (firstRow), &card);
    clickCard (firstRow);
    EXPECT_NE (content.pluginEditorWindows[0], nullptr);
    EXPECT_FALSE (content.insertChainExpanded[0]);
    content.closePluginEditorWindow (Content::pluginA);
}

// An open card drops over the controls below it (Export, Reset, the view's controls) and hides
// them: where its rows lie, the workbench looks the same with those controls shown or hidden.
TEST (AudioDoctorInsertSlots, AnOpenCardHidesTheControlsUnderIt)
{
    for (const bool light : { false, true })
    {
        for (int slot = 0; slot < 3; ++slot)
        {
            WorkbenchFixture fixture;
            auto& content = *fixture.content;
            content.themeCombo.setSelectedId (light ? 2 : 1, juce::sendNotificationSync);
            content.toggleInsertChainExpanded ((Content::PluginSlot) slot);
            auto& card = content.insertSlotCards[(size_t) slot];
            const auto rows = card.getBounds().withTrimmedTop (Content::PluginInsertSlotComponent::kRowTop);
            ASSERT_FALSE (rows.isEmpty());

            std::vector<juce::Component*> under;

            for (auto* child : content.getChildren())
                if (child != &card && child->isVisible() && child->getBounds().intersects (rows))
                    under.push_back (child);

            EXPECT_FALSE (under.empty()) << "the card drops over nothing";

            const auto shown = content.createComponentSnapshot (content.getLocalBounds(), true, 1.0f);

            for (auto* child : under)
                child->setVisible (false);

            const auto hidden = content.createComponentSnapshot (content.getLocalBounds(), true, 1.0f);
            int differing = 0;

            for (int y = rows.getY(); y < rows.getBottom(); ++y)
                for (int x = rows.getX(); x < rows.getRight(); ++x)
                    differing += shown.getPixelAt (x, y) != hidden.getPixelAt (x, y) ? 1 : 0;

            EXPECT_EQ (differing, 0) << (light ? "light" : "dark") << ", card " << slot;
        }
    }
}

} // namespace orbantis::test
