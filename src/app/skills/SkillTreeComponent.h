#pragma once

#include "app/skills/Skills.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <vector>

namespace orbantis
{
// The Skills page of the settings dialog: the five loadout slots around a centre picture (three
// on the left, two on the right, joined to a ring by connectors) and below them the pool of the
// skills not in the loadout. A skill is dragged from a slot or from the pool and dropped on a
// slot (swapping, or replacing the slot's skill, which returns to the pool) or, from a slot, into
// the pool area (the slot takes the lowest free skill). Settings never moves.
//
// From the keyboard, Tab and Shift+Tab (or the arrow keys) move a visible focus ring through the
// slots and the pool; Space or Return picks up the skill under it and, on another slot (or the
// pool), puts it down there as a drop would; Escape lets go of it.
//
// The owner sets `loadout` and `onLoadoutChanged` right after construction.
class SkillTreeComponent : public juce::Component
{
public:
    static constexpr int kSlotSize = 56;
    static constexpr int kPoolAreaTop = 311;
    static constexpr int kNumSlots = (int) std::tuple_size_v<SkillLoadout>;

    SkillTreeComponent();
    ~SkillTreeComponent() override;

    // Called after every drop that edits the loadout (also a drop of a slot onto itself).
    std::function<void (const SkillLoadout&)> onLoadoutChanged;

    SkillLoadout loadout = kDefaultSkillLoadout;

    // The picture in the middle of the tree, drawn at most 200 x 200.
    juce::Image centreImage;

    // Loads the embedded centre picture into centreImage.
    void loadCentreImage();

    // The skills 1..6 not in the loadout, in ascending order.
    std::vector<SkillID> getPoolSkills() const;

    // Slot k's square and pool item i's square in local coordinates.
    juce::Rectangle<int> getSlotBounds (int slot) const;
    juce::Rectangle<float> getPoolItemBounds (int index) const;

    bool isDragging() const noexcept { return dragging; }

    void drawSkillSlot (juce::Graphics& g, juce::Rectangle<float> area, SkillID skill, int slotIndex,
                        bool isDragSource, bool isPoolItem);
    void drawSkillIcon (juce::Graphics& g, juce::Rectangle<float> area, SkillID skill, float alpha);

    // The focused item: a slot 0..4, then the pool's items; -1 before the tree had the focus.
    int getFocusedItem() const noexcept { return focusedItem; }
    // Whether a skill was picked up from the keyboard and waits to be put down.
    bool isHoldingSkill() const noexcept { return holding; }

    bool keyPressed (const juce::KeyPress& key) override;
    void focusGained (FocusChangeType cause) override;
    void focusLost (FocusChangeType cause) override;
    void mouseDown (const juce::MouseEvent& e) override;
    void mouseDrag (const juce::MouseEvent& e) override;
    void mouseUp (const juce::MouseEvent& e) override;
    void paint (juce::Graphics& g) override;

private:
    int getSlotAt (juce::Point<int> position) const;     // press area: the slot's square
    int getDropSlotAt (juce::Point<int> position) const; // drop zone: the square grown by 8 px
    void paintConnectors (juce::Graphics& g);
    // Puts the skill taken from dragSlot or dragPoolIndex on `targetSlot` (swapping or replacing)
    // or, from a slot, back into the pool (the slot takes the lowest free skill); true when the
    // loadout changed. Ends the pick-up either way.
    bool putDownSkill (int targetSlot, bool intoPool);
    juce::Rectangle<float> getItemBounds (int item) const;
    int getNumItems() const;
    void focusItem (int item);

    bool dragging = false;
    SkillID dragSkill = SkillID::Settings;
    int dragSlot = -1;
    int dragPoolIndex = -1;
    juce::Point<float> dragPosition;
    int focusedItem = -1;
    bool holding = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SkillTreeComponent)
};
} // namespace orbantis
