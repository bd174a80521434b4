/*
 * Shows the loadout's slots around a centre picture with the unused skills in a pool below, and
 * lets the user rearrange them by mouse or keyboard. Both inputs fill the same fields (dragSkill,
 * dragSlot, dragPoolIndex) when a skill is picked up and end in putDownSkill(), which edits the
 * loadout and reports it through onLoadoutChanged. `dragging` marks a mouse drag and `holding` a
 * keyboard one. The pool is never stored: it is worked out from the loadout each time, so
 * painting, hit tests and focus agree as long as the loadout does not change between them.
 */
#include "app/skills/SkillTreeComponent.h"

#include "ui/OrbantisLookAndFeel.h"
#include "ui/TextContrast.h"

#include <SkillImages.h>

#include <algorithm>
#include <cmath>

namespace orbantis
{
namespace
{
constexpr int kLeftColumnX = 55;
constexpr int kRightColumnInset = 111; // right slots start at W - 111
// Slots 0 to 2 run down the left column, 3 and 4 down the right. paintConnectors() has its own
// heights that must follow these.
constexpr std::array<int, SkillTreeComponent::kNumSlots> kSlotTops { 56, 122, 188, 89, 155 };
constexpr int kDropMargin = 8;
constexpr float kLockLineHeight = 12.0f; // the Settings slot's "LOCK" along its bottom

constexpr float kPoolItemPitchX = 68.0f;
constexpr float kPoolItemPitchY = 86.0f;
constexpr float kPoolTop = 338.0f;
constexpr int kPoolColumns = 3;

constexpr float kHubY = 150.0f;
constexpr float kRingRadius = 75.0f;
constexpr float kCentreImageSize = 200.0f;
constexpr float kCentreImageTop = 50.0f;

// The tree's own paper, whatever the desktop theme.
const juce::Colour kPaper { 0xFFE8E4DD };
constexpr juce::uint32 kFocusRingColour = 0xFF1F4FA8; // deep blue, 6:1 on the paper

juce::Colour blackWithAlpha (int alpha)
{
    // The cast picks the withAlpha overload that takes 0 to 255; the float one expects a fraction.
    return juce::Colours::black.withAlpha ((juce::uint8) alpha);
}

// Takes a fraction from 0 to 1, for example 0.4 to 102. Anything above 1 would wrap in the cast to
// eight bits.
juce::uint8 alphaOf (float fraction)
{
    return (juce::uint8) juce::roundToInt (fraction * 255.0f);
}

// The point at the ring's radius from the hub, in the direction of `towards`.
juce::Point<float> ringPointTowards (juce::Point<float> hub, juce::Point<float> towards)
{
    const auto offset = towards - hub;
    const auto length = offset.getDistanceFromOrigin();
    // With the hub at (260, 150) and a target at (129, 150) the length is 131, and scaling by 75 /
    // 131 gives (185, 150). A target on the hub itself has no direction and would divide by zero.
    return length > 0.0f ? hub + offset * (kRingRadius / length) : hub;
}

void fillDot (juce::Graphics& g, juce::Point<float> centre, float diameter)
{
    g.fillEllipse (juce::Rectangle<float> (diameter, diameter).withCentre (centre));
}
} // namespace

SkillTreeComponent::SkillTreeComponent()
{
    setWantsKeyboardFocus (true);
}

SkillTreeComponent::~SkillTreeComponent()
{
    onLoadoutChanged = nullptr;
}

// Until this is called the image is invalid and paint() leaves the centre empty.
void SkillTreeComponent::loadCentreImage()
{
    centreImage = juce::ImageCache::getFromMemory (SkillImages::skill_tree_centre_png,
                                                   SkillImages::skill_tree_centre_pngSize);
}

// Lists the skills in no slot, in ascending id order, leaving out id 0. A loadout of 0,1,2,6,4
// gives 3 and 5. A duplicate in the loadout makes the pool longer: 0,1,1,6,4 gives 2, 3 and 5.
std::vector<SkillID> SkillTreeComponent::getPoolSkills() const
{
    std::vector<SkillID> pool;

    for (int id = 1; id < kNumSkills; ++id)
        if (std::find (loadout.begin(), loadout.end(), static_cast<SkillID> (id)) == loadout.end())
            pool.push_back (static_cast<SkillID> (id));

    return pool;
}

// The left column has a fixed x while the right one keeps its distance from the right edge, so
// widening the component moves only the right slots.
juce::Rectangle<int> SkillTreeComponent::getSlotBounds (int slot) const
{
    const int x = slot < 3 ? kLeftColumnX : getWidth() - kRightColumnInset;
    return { x, kSlotTops[(size_t) slot], kSlotSize, kSlotSize };
}

// Fills rows of three from the left. Index 4 is column 1 of row 1: at a width of 520 its x is 260
// - 96 + 68 = 232 and its y is 338 + 86 = 424.
juce::Rectangle<float> SkillTreeComponent::getPoolItemBounds (int index) const
{
    const auto centreX = (float) getWidth() / 2.0f;
    return { centreX - 96.0f + (float) (index % kPoolColumns) * kPoolItemPitchX,
             kPoolTop + (float) (index / kPoolColumns) * kPoolItemPitchY, (float) kSlotSize, (float) kSlotSize };
}

int SkillTreeComponent::getSlotAt (juce::Point<int> position) const
{
    for (int slot = 0; slot < kNumSlots; ++slot)
        if (getSlotBounds (slot).contains (position))
            return slot;

    return -1;
}

// More lenient than getSlotAt(), which decides what is picked up: each zone reaches 8 pixels
// beyond its slot, so the left column accepts a drop from x = 47 although it starts at 55.
int SkillTreeComponent::getDropSlotAt (juce::Point<int> position) const
{
    // Where zones overlap, the lower slot wins.
    for (int slot = 0; slot < kNumSlots; ++slot)
        if (getSlotBounds (slot).expanded (kDropMargin).contains (position))
            return slot;

    return -1;
}

//==============================================================================
void SkillTreeComponent::mouseDown (const juce::MouseEvent& e)
{
    const auto position = e.getPosition();

    if (const int slot = getSlotAt (position); slot >= 0)
    {
        const auto skill = loadout[(size_t) slot];

        // Returning before `dragging` is set makes mouseDrag() and mouseUp() ignore the rest of
        // this gesture.
        if (getSkillInfo (skill).fixed)
            return;

        dragSkill = skill;
        dragSlot = slot;
        dragPoolIndex = -1;
    }
    else
    {
        const auto pool = getPoolSkills();
        int index = -1;

        for (int i = 0; i < (int) pool.size() && index < 0; ++i)
        {
            const auto item = getPoolItemBounds (i);
            const auto x = (float) position.x, y = (float) position.y;

            // The right and bottom edges are excluded, so a point exactly on them misses the item.
            if (x >= item.getX() && x < item.getRight() && y >= item.getY() && y < item.getBottom())
                index = i;
        }

        if (index < 0)
            return;

        dragSkill = pool[(size_t) index];
        dragSlot = -1;
        dragPoolIndex = index;
    }

    // A skill held by the keyboard is superseded here, since the shared fields now describe this
    // item; putDownSkill() clears `holding` on release.
    dragging = true;
    dragPosition = position.toFloat();
    repaint();
}

void SkillTreeComponent::mouseDrag (const juce::MouseEvent& e)
{
    if (! dragging)
        return;

    dragPosition = e.position;
    repaint();
}

void SkillTreeComponent::mouseUp (const juce::MouseEvent& e)
{
    if (! dragging)
        return;

    dragging = false;
    const auto position = e.getPosition();
    const int target = getDropSlotAt (position);
    // A slot takes precedence over the pool area. A release outside both passes -1 and false,
    // which puts the skill down without a change.
    putDownSkill (target, target < 0 && position.y >= kPoolAreaTop);
}

// Ends a mouse drag or a keyboard hold and returns whether the loadout was edited. The drag fields
// must still describe the picked-up skill on entry. Slot 0 is never a target, so a drop there only
// clears the state.
bool SkillTreeComponent::putDownSkill (int targetSlot, bool intoPool)
{
    bool changed = false;

    if (targetSlot >= 1)
    {
        // Between slots the two skills trade places: with 0,1,2,6,4, moving slot 1 to slot 3 gives
        // 0,6,2,1,4. From the pool, skill 3 on slot 2 gives 0,1,3,6,4. A drop on the skill's own
        // slot also counts as a change.
        if (dragSlot >= 0)
            std::swap (loadout[(size_t) dragSlot], loadout[(size_t) targetSlot]);
        else
            loadout[(size_t) targetSlot] = dragSkill; // the skill it held returns to the pool

        changed = true;
    }
    else if (intoPool && dragSlot >= 1)
    {
        // A slot cannot be left empty, so the pool's first skill takes it. With 0,1,2,6,4, putting
        // slot 4 into the pool moves skill 3 in, and skill 4 joins the pool. With an empty pool
        // nothing changes.
        if (const auto pool = getPoolSkills(); ! pool.empty())
        {
            loadout[(size_t) dragSlot] = pool.front();
            changed = true;
        }
    }

    holding = false;
    dragSlot = -1;
    dragPoolIndex = -1;
    repaint();

    // Called after the state is cleared, so a handler sees the new loadout and no skill still
    // picked up.
    if (changed && onLoadoutChanged)
        onLoadoutChanged (loadout);

    return changed;
}

//==============================================================================
int SkillTreeComponent::getNumItems() const
{
    // Keyboard items are numbered with the slots first and the pool after them: item 6 is pool
    // index 1. The count changes with the pool's length.
    return kNumSlots + (int) getPoolSkills().size();
}

juce::Rectangle<float> SkillTreeComponent::getItemBounds (int item) const
{
    return item < kNumSlots ? getSlotBounds (item).toFloat() : getPoolItemBounds (item - kNumSlots);
}

void SkillTreeComponent::focusItem (int item)
{
    const auto count = getNumItems();
    // Wraps in both directions. In C++ -1 % 7 is -1, so adding the count and taking the remainder
    // again gives 6, the last of seven items.
    focusedItem = count > 0 ? (item % count + count) % count : -1;
    repaint();
}

void SkillTreeComponent::focusGained (FocusChangeType)
{
    // Focus returns to the item it was on, unless there was none or the pool has become too short
    // for that number.
    if (focusedItem < 0 || focusedItem >= getNumItems())
        focusedItem = 0;

    repaint();
}

void SkillTreeComponent::focusLost (FocusChangeType)
{
    // Losing focus cancels a keyboard hold without touching the loadout; a mouse drag has its own
    // flag and goes on.
    if (holding)
    {
        holding = false;
        dragSlot = -1;
        dragPoolIndex = -1;
    }

    repaint();
}

// Returns true for keys it uses, even when they change nothing, such as Space on a fixed skill.
bool SkillTreeComponent::keyPressed (const juce::KeyPress& key)
{
    const auto code = key.getKeyCode();
    const bool backwards = key.getModifiers().isShiftDown();

    // Tab is consumed at both ends too, so it circles through the items instead of moving on to
    // another component.
    if (code == juce::KeyPress::tabKey)
    {
        focusItem (focusedItem + (backwards ? -1 : 1));
        return true;
    }

    if (code == juce::KeyPress::rightKey || code == juce::KeyPress::downKey)
    {
        focusItem (focusedItem + 1);
        return true;
    }

    if (code == juce::KeyPress::leftKey || code == juce::KeyPress::upKey)
    {
        focusItem (focusedItem - 1);
        return true;
    }

    // Escape is taken only while a skill is held; otherwise it is reported as unused, so a parent
    // can act on it.
    if (code == juce::KeyPress::escapeKey && holding)
    {
        holding = false;
        dragSlot = -1;
        dragPoolIndex = -1;
        repaint();
        return true;
    }

    // Refused during a mouse drag, because picking up or putting down here would overwrite the
    // fields that drag relies on.
    if ((code == juce::KeyPress::spaceKey || code == juce::KeyPress::returnKey) && focusedItem >= 0 && ! dragging)
    {
        const bool onSlot = focusedItem < kNumSlots;

        if (holding)
        {
            // Any pool item stands for the pool as a whole. A skill that came from the pool and is
            // put down there changes nothing.
            putDownSkill (onSlot ? focusedItem : -1, ! onSlot);
            return true;
        }

        if (onSlot)
        {
            if (getSkillInfo (loadout[(size_t) focusedItem]).fixed)
                return true;

            dragSkill = loadout[(size_t) focusedItem];
            dragSlot = focusedItem;
            dragPoolIndex = -1;
        }
        else
        {
            const auto pool = getPoolSkills();
            const auto index = focusedItem - kNumSlots;

            // The focus number can outlast the pool item it pointed to, since focusItem() checks
            // it only when focus moves.
            if (index >= (int) pool.size())
                return true;

            dragSkill = pool[(size_t) index];
            dragSlot = -1;
            dragPoolIndex = index;
        }

        holding = true;
        repaint();
        return true;
    }

    return false;
}

//==============================================================================
void SkillTreeComponent::paint (juce::Graphics& g)
{
    const int width = getWidth();
    const int height = getHeight();
    const auto centreX = (float) width / 2.0f;

    g.fillAll (kPaper);

    // Draws one-pixel lines from the top left corner at the given pitch.
    const auto drawGrid = [&] (int pitch, int alpha)
    {
        g.setColour (blackWithAlpha (alpha));

        for (int x = 0; x < width; x += pitch)
            g.fillRect (x, 0, 1, height);

        for (int y = 0; y < height; y += pitch)
            g.fillRect (0, y, width, 1);
    };

    drawGrid (16, 0x0C);
    // 80 is five times 16, so these lines fall on every fifth fine line and darken it.
    drawGrid (80, 0x18);
    g.setColour (blackWithAlpha (0x30));
    g.drawRect (4, 4, juce::jmax (width - 8, 0), juce::jmax (height - 8, 0), 1);

    if (centreImage.isValid())
    {
        // The smaller ratio fits the whole picture into the square without distortion: 400 by 300
        // is scaled by 0.5 to 200 by 150.
        const auto scale = juce::jmin (kCentreImageSize / (float) centreImage.getWidth(),
                                       kCentreImageSize / (float) centreImage.getHeight());
        const auto drawn = juce::Rectangle<float> ((float) centreImage.getWidth() * scale,
                                                   (float) centreImage.getHeight() * scale)
                               .withCentre ({ centreX, kCentreImageTop + kCentreImageSize / 2.0f });
        g.setOpacity (0.9f);
        g.drawImage (centreImage, drawn);
        g.setOpacity (1.0f);
    }

    // Drawn before the slots so that the icons and names lie on top of the lines.
    paintConnectors (g);

    for (int slot = 0; slot < kNumSlots; ++slot)
        drawSkillSlot (g, getSlotBounds (slot).toFloat(), loadout[(size_t) slot], slot, dragSlot == slot, false);

    // The line has 16 pixels of margin on each side, so a width of 32 or less leaves nothing to
    // draw.
    if (width - 16 > 16)
    {
        g.setColour (blackWithAlpha (0x30));
        g.fillRect (16, 310, width - 32, 1);
    }

    const juce::Font headingFont (12.0f, juce::Font::plain);
    g.setColour (withDrawnContrastAgainst (blackWithAlpha (0x80), kPaper, headingFont, "AVAILABLE SKILLS"));
    g.setFont (headingFont);
    g.drawText ("AVAILABLE SKILLS", juce::Rectangle<int> (0, 314, width, 20), juce::Justification::centred, true);

    const auto pool = getPoolSkills();

    for (int i = 0; i < (int) pool.size(); ++i)
        drawSkillSlot (g, getPoolItemBounds (i), pool[(size_t) i], -1, dragPoolIndex == i, true);

    // The keyboard's focus ring around the focused item, in ink on the paper.
    if (hasKeyboardFocus (false) && focusedItem >= 0 && focusedItem < getNumItems())
    {
        g.setColour (juce::Colour (kFocusRingColour));
        g.drawRoundedRectangle (getItemBounds (focusedItem).expanded (4.0f), 8.0f, 2.5f);
    }

    // Only a mouse drag has this ghost under the pointer; a keyboard hold shows just as the faded
    // source, through dragSlot or dragPoolIndex.
    if (dragging && dragSkill != SkillID::Settings)
    {
        const auto ghost = juce::Rectangle<float> ((float) kSlotSize, (float) kSlotSize)
                               .withPosition (dragPosition - juce::Point<float> (28.0f, 28.0f));
        g.setColour (blackWithAlpha (0x33));
        g.fillRoundedRectangle (ghost.translated (2.0f, 2.0f), 6.0f);
        g.setColour (getSkillInfo (dragSkill).colour.withAlpha ((juce::uint8) 0xE6));
        g.fillRoundedRectangle (ghost, 6.0f);
        drawSkillIcon (g, { ghost.getX() + 8.0f, ghost.getY() + 8.0f, 40.0f, 40.0f }, dragSkill, 1.0f);
        g.setColour (juce::Colours::white.withAlpha ((juce::uint8) 0xCC));
        g.drawRoundedRectangle (ghost, 6.0f, 2.0f);
    }
}

void SkillTreeComponent::paintConnectors (juce::Graphics& g)
{
    constexpr float thickness = 1.2f;
    const juce::Point<float> hub ((float) getWidth() / 2.0f, kHubY);
    g.setColour (blackWithAlpha (0x60));

    // Draws a short stub out of the slot, then a line from its end aimed at the hub that stops on
    // the ring, with a dot at each end of the path.
    const auto connect = [&] (juce::Point<float> slotEdge, juce::Point<float> stubEnd)
    {
        const auto ring = ringPointTowards (hub, stubEnd);
        g.drawLine ({ slotEdge, stubEnd }, thickness);
        g.drawLine ({ stubEnd, ring }, thickness);
        fillDot (g, slotEdge, 4.0f);
        fillDot (g, ring, 5.0f);
    };

    // Each height is a slot's top plus 28: 56, 122 and 188 give 84, 150 and 216, and on the right
    // 89 and 155 give 117 and 183.
    for (const float y : { 84.0f, 150.0f, 216.0f })
        connect ({ 113.0f, y }, { 129.0f, y });

    // Lies 2 pixels to the left of the right-hand slots, which start at the width minus 111.
    const auto rightEdge = (float) (getWidth() - 113);

    for (const float y : { 117.0f, 183.0f })
        connect ({ rightEdge, y }, { rightEdge - 16.0f, y });
}

// Draws a slot or a pool item; pool items pass -1 as slotIndex and get a tinted, outlined tile.
// The source of a drag or hold is drawn at 0.3 of its strength.
void SkillTreeComponent::drawSkillSlot (juce::Graphics& g, juce::Rectangle<float> area, SkillID skill, int slotIndex,
                                        bool isDragSource, bool isPoolItem)
{
    const auto info = getSkillInfo (skill);
    const float k = isDragSource ? 0.3f : 1.0f;
    const float inset = isPoolItem ? 8.0f : 4.0f;

    if (isPoolItem)
    {
        g.setColour (info.colour.withAlpha (alphaOf (0.15f * k)));
        g.fillRoundedRectangle (area, 6.0f);
    }

    // The size is held at 0 or more, so an area smaller than its insets cannot yield a negative
    // rectangle.
    auto iconArea = juce::Rectangle<float> (area.getX() + inset, area.getY() + inset,
                                            juce::jmax (area.getWidth() - 2.0f * inset, 0.0f),
                                            juce::jmax (area.getHeight() - 2.0f * inset, 0.0f));

    // The Settings slot's icon stands above its "LOCK" line instead of behind it.
    if (slotIndex == 0)
        iconArea = iconArea.withBottom (juce::jmax (iconArea.getY(), area.getBottom() - kLockLineHeight));

    drawSkillIcon (g, iconArea, skill, k);

    if (isPoolItem)
    {
        g.setColour (info.colour.withAlpha (alphaOf (0.4f * k)));
        g.drawRoundedRectangle (area, 6.0f, 1.5f);
    }

    if (slotIndex == 0)
    {
        // Gold, as dark as its small glyphs need to read on the paper.
        const juce::Font lockFont (9.0f, juce::Font::plain);
        // The fade is applied after the contrast adjustment; the other way round, the adjustment
        // would work on the faded colour.
        g.setColour (withDrawnContrastAgainst (juce::Colour (0xFFFFD700).withAlpha (alphaOf (0.5f)), kPaper, lockFont, "LOCK")
                         .withMultipliedAlpha (k));
        g.setFont (lockFont);
        g.drawText ("LOCK", juce::Rectangle<int> ((int) area.getX(), (int) (area.getBottom() - kLockLineHeight), (int) area.getWidth(),
                                                  (int) kLockLineHeight),
                    juce::Justification::centred, true);
    }

    // The name reads against the paper in every theme, as its small glyphs come out; a slot
    // being dragged from fades.
    const juce::Font nameFont (10.0f, juce::Font::plain);
    g.setColour (withDrawnContrastAgainst (OrbantisLookAndFeel::ink, kPaper, nameFont, info.name).withMultipliedAlpha (k));
    g.setFont (nameFont);
    // The text box is 10 pixels wider than the slot on each side, leaving room for names longer
    // than the icon.
    g.drawText (info.name,
                juce::Rectangle<int> ((int) (area.getX() - 10.0f), (int) (area.getBottom() + 2.0f),
                                      (int) (area.getWidth() + 20.0f), 14),
                juce::Justification::centred, true);
}

void SkillTreeComponent::drawSkillIcon (juce::Graphics& g, juce::Rectangle<float> area, SkillID skill, float alpha)
{
    if (const auto icon = getSkillIcon (skill); icon.isValid())
    {
        // The limit of 1 means icons shrink but never grow: in a 48 pixel area a 96 pixel icon is
        // halved, while a 24 pixel one keeps its size and is centred.
        const auto scale = juce::jmin (area.getWidth() / (float) icon.getWidth(),
                                       area.getHeight() / (float) icon.getHeight(), 1.0f);
        const auto drawn = juce::Rectangle<float> ((float) icon.getWidth() * scale, (float) icon.getHeight() * scale)
                               .withCentre (area.getCentre());
        g.setOpacity (0.9f * alpha);
        g.drawImage (icon, drawn);
        g.setOpacity (1.0f);
        return;
    }

    // Without a valid icon the skill's short code stands in, in the skill's own colour and with
    // the same fade factor.
    const auto info = getSkillInfo (skill);
    g.setColour (info.colour.withAlpha (alphaOf (0.85f * alpha)));
    g.setFont (juce::Font (14.0f, juce::Font::bold));
    g.drawText (info.shortCode, area, juce::Justification::centred, true);
}
} // namespace orbantis
