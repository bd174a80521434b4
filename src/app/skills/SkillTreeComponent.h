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

    void mouseDown (const juce::MouseEvent& e) override;
    void mouseDrag (const juce::MouseEvent& e) override;
    void mouseUp (const juce::MouseEvent& e) override;
    void paint (juce::Graphics& g) override;

private:
    int getSlotAt (juce::Point<int> position) const;     // press area: the slot's square
    int getDropSlotAt (juce::Point<int> position) const; // drop zone: the square grown by 8 px
    void paintConnectors (juce::Graphics& g);

    bool dragging = false;
    SkillID dragSkill = SkillID::Settings;
    int dragSlot = -1;
    int dragPoolIndex = -1;
    juce::Point<float> dragPosition;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SkillTreeComponent)
};
} // namespace orbantis
