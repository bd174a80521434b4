// The skills: the loadout as the settings file keeps it, and the skill tree driven by mouse
// events as the framework delivers them. A painted tree with a drag in flight is kept in
// test-artefacts/ui/ for a person to look at.
#include "app/settings/SettingsFile.h"
#include "app/settings/SettingsKeys.h"
#include "app/skills/MoreSettingsContent.h"
#include "app/skills/SkillPersistence.h"
#include "app/skills/SkillTreeComponent.h"
#include "support/TemporaryFolder.h"
#include "ui/UiTestSupport.h"

#include <gtest/gtest.h>

#include <vector>

namespace orbantis
{
namespace
{
using S = SkillID;

SkillLoadout loadoutOf (int a, int b, int c, int d, int e)
{
    return { static_cast<S> (a), static_cast<S> (b), static_cast<S> (c), static_cast<S> (d), static_cast<S> (e) };
}

TEST (SkillLoadoutParse, FollowsTheStoredTextRules)
{
    const auto defaults = kDefaultSkillLoadout;

    const std::pair<juce::String, SkillLoadout> cases[] = {
        { "0,1,2,6,4", defaults },
        { "9,9,9,9,9", loadoutOf (0, 1, 2, 6, 4) },                 // out of range: each slot's default
        { "9,3,5,2,1", loadoutOf (0, 3, 5, 2, 1) },                 // piece 1 is never read
        { "1,x,7,-1,3", loadoutOf (0, 0, 2, 6, 3) },                // "x" reads as 0, as atoi reads it
        { "0,3,3,3,3", loadoutOf (0, 3, 3, 3, 3) },                 // duplicates are kept
        { "0, 5,4abc,+2,  6", loadoutOf (0, 5, 4, 2, 6) },          // blanks, sign, trailing text
        { "0,1,123456789012345678901234567890,6,4", defaults },     // 30 digits: the slot's default
        { "0,5,-0,5,5", loadoutOf (0, 5, 0, 5, 5) },
        { "0,,,,", loadoutOf (0, 0, 0, 0, 0) },                     // empty pieces count and read 0
        { "1,2,3", defaults },
        { "0,1,2,6", defaults },
        { "0,1,2,6,4,5", defaults },
        { "", defaults },
        // Values of megabytes, read in one walk (a reader that looks for each comma from the
        // start again takes minutes over the first).
        { juce::String::repeatedString (",", 8 << 20), defaults },
        { "0,1,2,6," + juce::String::repeatedString (" ", 8 << 20) + "3", loadoutOf (0, 1, 2, 6, 3) },
        { "0,1,2,6,4" + juce::String::repeatedString ("9", 8 << 20), defaults },
    };

    for (const auto& [stored, expected] : cases)
        EXPECT_EQ (SkillPersistence::parseLoadout (stored), expected) << stored.substring (0, 40);
}

TEST (SkillLoadoutStore, WritesFiveIdsWithoutSpacesAndSavesAtOnce)
{
    test::TemporaryFolder temp;
    const auto file = temp.getChildFile ("ORBANTIS.settings");
    juce::PropertiesFile settings (file, SettingsFile::makeOptions());
    EXPECT_EQ (SkillPersistence::readLoadout (&settings), kDefaultSkillLoadout) << "no key: the default";
    EXPECT_EQ (SkillPersistence::readLoadout (nullptr), kDefaultSkillLoadout);

    const auto changed = loadoutOf (0, 2, 3, 6, 4);
    SkillPersistence::storeLoadout (settings, changed);

    // On disk before the 3000 ms save timer could have fired, and read back by a fresh object.
    juce::PropertiesFile reread (file, SettingsFile::makeOptions());
    EXPECT_EQ (reread.getValue (settings::skillLoadout), "0,2,3,6,4");
    EXPECT_EQ (SkillPersistence::readLoadout (&reread), changed);
    EXPECT_EQ (SkillPersistence::getSettingsFile(), SettingsFile::makeOptions().getDefaultFile());
}

//==============================================================================
class SkillTreeTest : public test::PaintingTest
{
protected:
    void SetUp() override
    {
        PaintingTest::SetUp();
        tree.setBounds (0, 0, 520, 520);
        tree.onLoadoutChanged = [this] (const SkillLoadout& loadout) { reports.push_back (loadout); };
    }

    // Press, drag steps and release, as the framework delivers a drag.
    void drag (juce::Point<float> from, juce::Point<float> to)
    {
        tree.mouseDown (test::makeMouseEvent (tree, from, from));
        tree.mouseDrag (test::makeMouseEvent (tree, (from + to) / 2.0f, from, true));
        tree.mouseDrag (test::makeMouseEvent (tree, to, from, true));
        tree.mouseUp (test::makeMouseEvent (tree, to, from, true));
    }

    juce::Point<float> slotCentre (int slot) const { return tree.getSlotBounds (slot).getCentre().toFloat(); }
    juce::Point<float> poolCentre (int index) const { return tree.getPoolItemBounds (index).getCentre(); }

    SkillTreeComponent tree;
    std::vector<SkillLoadout> reports;
};

TEST_F (SkillTreeTest, TheSettingsSlotNeitherDragsNorTakesDrops)
{
    tree.mouseDown (test::makeMouseEvent (tree, slotCentre (0), slotCentre (0)));
    EXPECT_FALSE (tree.isDragging());

    drag (slotCentre (2), slotCentre (0));
    drag (poolCentre (0), { 115.0f, 50.0f }); // slot 0's drop zone reaches 8 px beyond its square
    EXPECT_EQ (tree.loadout, kDefaultSkillLoadout);
    EXPECT_TRUE (reports.empty());
}

TEST_F (SkillTreeTest, SlotOntoSlotSwapsAndReportsOnce)
{
    drag (slotCentre (2), slotCentre (1));
    ASSERT_EQ (reports.size(), 1u);
    EXPECT_EQ (tree.loadout, loadoutOf (0, 2, 1, 6, 4));
    EXPECT_EQ (reports.front(), tree.loadout);

    drag (slotCentre (3), slotCentre (3) + juce::Point<float> (30.0f, 0.0f)); // still slot 3's zone
    ASSERT_EQ (reports.size(), 2u) << "a drop on its own slot still reports";
    EXPECT_EQ (reports.back(), loadoutOf (0, 2, 1, 6, 4));
}

TEST_F (SkillTreeTest, PoolSkillReplacesASlotWhoseSkillReturnsToThePool)
{
    const std::vector<SkillID> initialPool { S::Rewind, S::AudioLab };
    ASSERT_EQ (tree.getPoolSkills(), initialPool);

    drag (poolCentre (0), slotCentre (4)); // Rewind onto Video Extract
    ASSERT_EQ (reports.size(), 1u);
    EXPECT_EQ (tree.loadout, loadoutOf (0, 1, 2, 6, 3));
    EXPECT_EQ (tree.getPoolSkills(), (std::vector<SkillID> { S::VideoExtract, S::AudioLab }));
}

TEST_F (SkillTreeTest, SlotDroppedInThePoolAreaTakesTheLowestFreeSkill)
{
    drag (slotCentre (3), { 260.0f, 450.0f });
    ASSERT_EQ (reports.size(), 1u);
    EXPECT_EQ (tree.loadout, loadoutOf (0, 1, 2, 3, 4)) << "Audio Doctor out, Rewind (3) in";

    tree.loadout = loadoutOf (0, 3, 3, 3, 3);
    EXPECT_EQ (tree.getPoolSkills(), (std::vector<SkillID> { S::Record, S::Stow, S::VideoExtract, S::AudioLab, S::AudioDoctor }));
}

TEST_F (SkillTreeTest, DropsOutsideEveryZoneAboveThePoolChangeNothing)
{
    drag (slotCentre (1), { 260.0f, 310.0f }); // between the slots and the separator
    drag (poolCentre (1), { 260.0f, 450.0f }); // from the pool into the pool
    drag ({ 260.0f, 40.0f }, slotCentre (2));  // a press on nothing starts no drag

    EXPECT_EQ (tree.loadout, kDefaultSkillLoadout);
    EXPECT_TRUE (reports.empty());
}

TEST_F (SkillTreeTest, PaintsTheDraggedSkillFadedUnderItsGhost)
{
    tree.loadCentreImage();
    ASSERT_TRUE (tree.centreImage.isValid());

    const auto start = slotCentre (3);
    const juce::Point<float> ghostAt (300.0f, 420.0f);
    tree.mouseDown (test::makeMouseEvent (tree, start, start));
    tree.mouseDrag (test::makeMouseEvent (tree, ghostAt, start, true));

    const auto image = test::paintComponent (tree);
    test::saveArtefact (image, "skill_tree_drag");

    // The ghost: the skill's colour at alpha E6 over the paper, around its icon.
    const auto ghostColour = getSkillInfo (S::AudioDoctor).colour;
    EXPECT_TRUE (test::coloursMatch (image.getPixelAt (275, 395), juce::Colour (0xFFE8E4DD).overlaidWith (ghostColour.withAlpha ((juce::uint8) 0xE6)), 6));

    // The source slot still draws its icon, faded: fewer strong pixels than a resting slot.
    const auto inkIn = [&image] (juce::Rectangle<int> area)
    {
        int count = 0;
        for (int y = area.getY(); y < area.getBottom(); ++y)
            for (int x = area.getX(); x < area.getRight(); ++x)
                count += image.getPixelAt (x, y).getBrightness() < 0.45f ? 1 : 0;
        return count;
    };
    const auto faded = inkIn (tree.getSlotBounds (3));
    const auto resting = inkIn (tree.getSlotBounds (4));
    EXPECT_GT (resting, 40);
    EXPECT_LT (faded, resting / 3);

    tree.mouseUp (test::makeMouseEvent (tree, start, start, true));
}

// The Settings slot's gear stands above its "LOCK" line: none of the gear's green in the line,
// all of the gear above it.
TEST_F (SkillTreeTest, TheSettingsSlotsLockLineIsClearOfItsIcon)
{
    const auto image = test::paintComponent (tree);
    const auto slot = tree.getSlotBounds (0);
    const auto gearPixelsIn = [&image] (juce::Rectangle<int> area)
    {
        int count = 0;

        for (int y = area.getY(); y < area.getBottom(); ++y)
            for (int x = area.getX(); x < area.getRight(); ++x)
            {
                const auto pixel = image.getPixelAt (x, y);
                count += pixel.getSaturation() > 0.4f && pixel.getHue() > 0.35f && pixel.getHue() < 0.6f ? 1 : 0;
            }

        return count;
    };

    EXPECT_GT (gearPixelsIn (slot.withTrimmedBottom (12)), 400);
    EXPECT_EQ (gearPixelsIn (slot.withTrimmedTop (slot.getHeight() - 12)), 0);
}

// Tab moves the focus through the slots and the pool, round again at the end;
// Space picks a skill up and puts it down where the ring is, as a drag would.
TEST_F (SkillTreeTest, TheKeyboardMovesAVisibleFocusAndMovesSkills)
{
    EXPECT_TRUE (tree.getWantsKeyboardFocus());
    tree.focusGained (juce::Component::focusChangedByTabKey);

    const auto tab = [this] (bool backwards = false)
    { return tree.keyPressed (juce::KeyPress (juce::KeyPress::tabKey, backwards ? juce::ModifierKeys::shiftModifier : 0, 0)); };
    const auto space = [this] { return tree.keyPressed (juce::KeyPress (juce::KeyPress::spaceKey)); };

    EXPECT_EQ (tree.getFocusedItem(), 0);

    EXPECT_TRUE (tab());
    EXPECT_TRUE (tab());
    EXPECT_EQ (tree.getFocusedItem(), 2);

    // Slot 2 onto slot 1: swapped, reported once.
    EXPECT_TRUE (space());
    EXPECT_TRUE (tree.isHoldingSkill());
    EXPECT_TRUE (tab (true));
    EXPECT_TRUE (space());
    EXPECT_FALSE (tree.isHoldingSkill());
    ASSERT_EQ (reports.size(), 1u);
    EXPECT_EQ (tree.loadout, loadoutOf (0, 2, 1, 6, 4));

    // The pool's first item (Rewind) onto slot 4; the Settings slot neither picks up nor takes.
    for (int i = 0; i < 4; ++i)
        tab();

    EXPECT_EQ (tree.getFocusedItem(), 5);
    space();
    tab (true);
    space();
    EXPECT_EQ (tree.loadout, loadoutOf (0, 2, 1, 6, 3));

    for (int i = 0; i < 4; ++i)
        tab (true);

    EXPECT_EQ (tree.getFocusedItem(), 0);
    space();
    EXPECT_FALSE (tree.isHoldingSkill());

    // Round from the last item to the first, and Escape lets go of a held skill.
    tab (true);
    EXPECT_EQ (tree.getFocusedItem(), (int) tree.getPoolSkills().size() + 4);
    tab();
    EXPECT_EQ (tree.getFocusedItem(), 0);
    tab();
    space();
    EXPECT_TRUE (tree.keyPressed (juce::KeyPress (juce::KeyPress::escapeKey)));
    EXPECT_FALSE (tree.isHoldingSkill());
    EXPECT_EQ (reports.size(), 2u);
}

TEST_F (SkillTreeTest, UnknownSkillsDrawTheirShortCodeAndANarrowTreeKeepsItsRightColumn)
{
    EXPECT_EQ (getSkillInfo (static_cast<S> (9)).name, "Unknown");
    EXPECT_EQ (getSkillInfo (static_cast<S> (9)).shortCode, "???");
    EXPECT_FALSE (getSkillIcon (static_cast<S> (-1)).isValid());

    tree.setSize (120, 520);
    EXPECT_EQ (tree.getSlotBounds (3).getX(), 120 - 111);
    tree.loadout = loadoutOf (0, 1, 2, 9, 4);
    EXPECT_GT (test::countInkedPixels (test::paintComponent (tree)), 0);
}

TEST_F (SkillTreeTest, SettingsContentHasAnAudioInputTabOnlyWithADeviceManager)
{
    juce::AudioDeviceManager deviceManager;
    MoreSettingsContent withDevice (&deviceManager, loadoutOf (0, 2, 3, 6, 4));
    EXPECT_EQ (withDevice.getBounds(), juce::Rectangle<int> (0, 0, 520, 550));
    EXPECT_EQ (withDevice.getTabs().getTabNames(), juce::StringArray ({ "Audio Input", "Skills" }));
    EXPECT_EQ (withDevice.getSkillTree().loadout, loadoutOf (0, 2, 3, 6, 4));
    EXPECT_TRUE (withDevice.getSkillTree().centreImage.isValid());
    withDevice.showTab (true);
    EXPECT_EQ (withDevice.getTabs().getCurrentTabName(), "Skills");
    withDevice.showTab (false);
    EXPECT_EQ (withDevice.getTabs().getCurrentTabName(), "Audio Input");

    MoreSettingsContent skillsOnly (nullptr, kDefaultSkillLoadout);
    EXPECT_EQ (skillsOnly.getTabs().getTabNames(), juce::StringArray ({ "Skills" }));
    EXPECT_EQ (skillsOnly.getDeviceSelector(), nullptr);
}
} // namespace
} // namespace orbantis
