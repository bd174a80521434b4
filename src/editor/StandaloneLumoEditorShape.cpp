// What the editor shows, for the main window's cut where no compositor shows the desktop through
// its transparent parts: the mascot and the hover buttons as painted, the cards' faces, and
// what the editor draws itself around them.
#include "editor/StandaloneLumoEditor.h"

#include "ui/OpaqueRegion.h"

#include <cmath>

namespace orbantis
{
namespace
{
// A filled circle as getOpaqueRegion counts it.
juce::RectangleList<int> discRegion (juce::Point<float> centre, float diameter, juce::Rectangle<int> clip)
{
    juce::Path disc;
    disc.addEllipse (juce::Rectangle<float> (diameter, diameter).withCentre (centre));
    return getOpaqueRegion (disc, clip);
}

void addAll (juce::RectangleList<int>& region, const juce::RectangleList<int>& more, juce::Point<int> offset = {})
{
    for (const auto& r : more)
        region.addWithoutMerging (r + offset);
}

// The vial's glass edge is a thin line drawn at about two thirds opacity: where it runs aslant,
// antialiasing leaves every pixel of a row below half opaque, and a cut at half opacity would
// drop the glass above the liquid and leave the cap hanging apart from the tube. Within the
// vial's bounds a quarter opacity counts: still below it stays the glass's faint fill, which
// the desktop shows through.
constexpr juce::uint8 kVialEdgeAlphaThreshold = 0x40;

// Adds the pixels of `picture` (its top-left at `pictureOrigin` in the mascot's coordinates)
// that lie in `vial` and reach the vial edge's threshold, in the mascot's coordinates.
void addVialEdge (juce::RectangleList<int>& outline, const juce::Image& picture, juce::Point<int> pictureOrigin, juce::Rectangle<int> vial)
{
    const auto area = (vial - pictureOrigin).getIntersection (picture.getBounds());

    if (area.isEmpty() || ! picture.hasAlphaChannel())
        return;

    const juce::Image::BitmapData pixels (picture, juce::Image::BitmapData::readOnly);

    for (int y = area.getY(); y < area.getBottom(); ++y)
    {
        for (int x = area.getX(); x < area.getRight();)
        {
            if (pixels.getPixelColour (x, y).getAlpha() < kVialEdgeAlphaThreshold)
            {
                ++x;
                continue;
            }

            const int start = x;

            while (x < area.getRight() && pixels.getPixelColour (x, y).getAlpha() >= kVialEdgeAlphaThreshold)
                ++x;

            outline.addWithoutMerging (juce::Rectangle<int> (start, y, x - start, 1) + pictureOrigin);
        }
    }
}
} // namespace

StandaloneLumoEditor::MascotOutlineKey StandaloneLumoEditor::getMascotOutlineKey() const
{
    MascotOutlineKey key;

    if (mascot != nullptr)
    {
        key.mascotPaints = mascot->paintCount;
        key.mascotBounds = mascot->getBounds();
        key.mascotVisible = mascot->isVisible();
        key.vialPose = { juce::roundToInt (mascot->danceTilt * 10000.0f), juce::roundToInt (mascot->danceBounce * 64.0f) };
    }

    key.buttonsState = hoverButtonsState;
    key.hovered = hoveredButton;
    key.pressed = pressedHoverButton;
    key.buttonScales = hoverButtonScale;
    key.buttonsShift = hoverButtonsShift;
    return key;
}

void StandaloneLumoEditor::updateMascotOutline()
{
    const auto key = getMascotOutlineKey();

    if (mascotOutlineKey == key)
        return;

    const auto now = juce::Time::getMillisecondCounter();
    const bool resized = ! mascotOutlineKey.has_value() || mascotOutlineKey->mascotBounds.getWidth() != key.mascotBounds.getWidth()
                         || mascotOutlineKey->mascotBounds.getHeight() != key.mascotBounds.getHeight()
                         || mascotOutlineKey->mascotVisible != key.mascotVisible;
    const bool buttonsMoving = hoverButtonsState == 1 || hoverButtonsState == 3
                               || (mascotOutlineKey.has_value()
                                   && (mascotOutlineKey->buttonsState != hoverButtonsState || mascotOutlineKey->buttonsShift != hoverButtonsShift));
    const bool vialMoving = mascotOutlineKey.has_value() && mascotOutlineKey->vialPose != key.vialPose;

    // The picture follows a move on its own (it is kept in the mascot's coordinates).
    if (! resized && ! buttonsMoving && ! vialMoving && now - mascotOutlineTimeMs < kMascotOutlineIntervalMs)
        return;

    // Between pictures, a dancing vial takes the outline with it: only where it was and where it
    // is now is taken again (the rest follows on the pictures' own pace).
    if (! resized && ! buttonsMoving && hoverButtonsState == 0 && now - mascotOutlineTimeMs < kMascotOutlineIntervalMs && mascot != nullptr
        && mascot->isVisible())
    {
        const auto vial = mascot->getVialBounds();
        const auto area = (vial.getUnion (mascotOutlineVialArea) + mascot->getPosition()).getIntersection (getMascotOutlineArea());
        // Whether the mascot painted only there since the last picture: then the outline is
        // whole again once that place is taken.
        const auto paintedOnlyThere = (area - mascot->getPosition()).contains (mascot->getPaintedArea());

        if (! area.isEmpty())
        {
            const auto picture = createComponentSnapshot (area, true, 1.0f);
            mascotOutline.subtract (area - mascot->getPosition());
            addAll (mascotOutline, getOpaqueRegion (picture, area.getPosition() - mascot->getPosition()));
            addVialEdge (mascotOutline, picture, area.getPosition() - mascot->getPosition(), vial);
        }

        mascotOutlineVialArea = vial;
        mascotOutlineKey->vialPose = key.vialPose;

        if (paintedOnlyThere)
        {
            mascot->takePaintedArea();
            mascotOutlineKey = getMascotOutlineKey();
        }

        return;
    }

    // Where only the mascot painted since the last picture (no size, place or button changed),
    // only what it painted is taken again, and the rest of the outline stays; every
    // kMascotOutlineWholeIntervalMs the whole picture is taken all the same. A vial that danced
    // on meanwhile is only painted again on this frame's paint: its old and new place are taken
    // with what was painted.
    auto unchangedButPaints = mascotOutlineKey;

    if (unchangedButPaints.has_value())
    {
        unchangedButPaints->mascotPaints = key.mascotPaints;
        unchangedButPaints->vialPose = key.vialPose;
    }

    auto painted = mascot != nullptr ? mascot->takePaintedArea() : juce::Rectangle<int>();
    const bool onlyPainted = unchangedButPaints == key && hoverButtonsState == 0 && mascot != nullptr && mascot->isVisible()
                             && now - mascotOutlineWholeTimeMs < kMascotOutlineWholeIntervalMs;

    if (onlyPainted)
    {
        if (vialMoving)
            painted = painted.getUnion (mascot->getVialBounds()).getUnion (mascotOutlineVialArea);

        const auto area = (painted + mascot->getPosition()).getIntersection (getMascotOutlineArea());

        if (! area.isEmpty())
        {
            const auto picture = createComponentSnapshot (area, true, 1.0f);
            const auto toMascot = area.getPosition() - mascot->getPosition();
            mascotOutline.subtract (area - mascot->getPosition());
            addAll (mascotOutline, getOpaqueRegion (picture, toMascot));
            addVialEdge (mascotOutline, picture, toMascot, mascot->getVialBounds());
        }

        mascot->takePaintedArea();  // the picture's own paint
        mascotOutlineKey = getMascotOutlineKey();
        mascotOutlineTimeMs = now;
        mascotOutlineVialArea = mascot->getVialBounds();
        return;
    }

    mascotOutline.clear();
    mascotOutlineWholeTimeMs = now;

    if (mascot != nullptr && mascot->isVisible())
    {
        // The mascot with its bubble, and the hover buttons with their glow.
        const auto area = getMascotOutlineArea();
        const auto picture = createComponentSnapshot (area, true, 1.0f);
        const auto toMascot = area.getPosition() - mascot->getPosition();
        mascotOutline = getOpaqueRegion (picture, toMascot);
        addVialEdge (mascotOutline, picture, toMascot, mascot->getVialBounds());
        mascot->takePaintedArea();  // the picture's own paint

        // A button takes a press anywhere inside its icon's outline, the hole of the settings
        // gear included: the window's cut also bounds where it takes the pointer. The outline is
        // the icon's own (drawn alone, as it grows), so that a row never reaches across to a
        // neighbouring button or the mascot's body.
        if (hoverButtonsState != 0)
            for (int k = 0; k < kNumHoverButtons; ++k)
            {
                juce::AffineTransform placement;
                const auto& icon = getHoverButtonIcon (k, placement);
                const auto box = getHoverButtonIconBox (k).getSmallestIntegerContainer().getIntersection (area);

                if (! icon.isValid() || box.isEmpty())
                    continue;

                const float grown = juce::jlimit (0.0f, 1.0f, hoverButtonScale[(size_t) k]);
                juce::Image alone (juce::Image::ARGB, box.getWidth(), box.getHeight(), true);
                {
                    juce::Graphics g (alone);
                    g.setOpacity (1.0f - std::pow (1.0f - grown, 3.0f));
                    g.drawImageTransformed (icon, placement.translated ((float) -box.getX(), (float) -box.getY()));
                }

                for (const auto& r : getOpaqueRowSpans (alone, alone.getBounds(), box.getPosition() - mascot->getPosition()))
                    mascotOutline.addWithoutMerging (r);
            }
    }

    // Taken after the picture: painting it counted as one of the mascot's paints.
    mascotOutlineKey = getMascotOutlineKey();
    mascotOutlineTimeMs = now;
    mascotOutlineVialArea = mascot != nullptr ? mascot->getVialBounds() : juce::Rectangle<int>();
}

juce::Rectangle<int> StandaloneLumoEditor::getMascotOutlineArea() const
{
    return mascot->getBounds()
        .getUnion (getHoverZone().expanded ((float) kHoverButtonSize / 4.0f).getSmallestIntegerContainer())
        .getIntersection (getLocalBounds());
}

juce::RectangleList<int> StandaloneLumoEditor::getDrawnRegion() const
{
    const auto bounds = getLocalBounds();
    juce::RectangleList<int> region;

    if (mascot != nullptr && mascot->isVisible())
        addAll (region, mascotOutline, mascot->getPosition());

    for (auto* child : getChildren())
    {
        if (! child->isVisible() || child == mascot.get())
            continue;

        auto* card = dynamic_cast<MeterCardComponent*> (child);

        if (card != nullptr && child->getTransform().isIdentity())
            addAll (region, card->getDrawnOutline(), card->getPosition());
        else
            region.addWithoutMerging (child->getBoundsInParent());
    }

    const auto add = [&region] (juce::Rectangle<float> area) { region.addWithoutMerging (area.getSmallestIntegerContainer()); };

    // The intro's orbs: their cores (their trails and glows stay fainter than half).
    if (mode == EditorMode::OrbSpawn || mode == EditorMode::OrbHold || mode == EditorMode::Spiral || mode == EditorMode::FadeIn)
    {
        const float fade = mode == EditorMode::FadeIn ? 1.0f - fadeInProgress : 1.0f;

        for (int i = 0; i < kNumOrbs; ++i)
        {
            float alpha = fade;

            if (mode == EditorMode::OrbSpawn)
                alpha *= juce::jmin (2.5f * (1.0f - std::pow (1.0f - orbScale[(size_t) i], 3.0f)), 1.0f);

            if (orbVisible[(size_t) i] && alpha >= 0.5f)
                addAll (region, discRegion ({ orbs[(size_t) i].x, orbs[(size_t) i].y }, 17.0f, bounds));
        }
    }

    // The snap preview and the resize guides, and the collision flash's outline.
    if (pendingSnap.active && mode == EditorMode::Floating)
    {
        add (pendingSnap.guide);
        add (pendingSnap.guide2);
    }

    if (mode == EditorMode::Floating && verticalGuideActive)
        add (verticalGuideRect);

    if (mode == EditorMode::Floating && horizontalGuideActive)
        add (horizontalGuideRect);

    if (collisionFlashActive && 0.85f * collisionFlashAlpha >= 0.5f)
    {
        juce::RectangleList<float> ring (collisionFlashRect.expanded (1.0f));
        ring.subtract (collisionFlashRect.reduced (1.0f));

        for (const auto& r : ring)
            add (r);
    }

    // Each burst's shards and the white cores of its sparks while they are bright enough.
    for (int b = 0; b < kNumModules; ++b)
    {
        const auto& burst = shatterBursts[(size_t) b];

        if (! burst.active)
            continue;

        const float life = juce::jlimit (0.0f, 1.0f, 1.0f - 0.8f * burst.progress);

        if (0.8f * life >= 0.5f)
        {
            for (const auto& shard : burst.shards)
            {
                const auto triangle = burst.getShardOutline (shard);
                addAll (region, getOpaqueRegion (triangle, bounds));
            }
        }

        for (const auto& spark : burst.sparks)
            if (0.9f * life * spark.alpha >= 0.5f)
                addAll (region, discRegion (burst.centre + juce::Point<float> (spark.x, spark.y), spark.size, bounds));
    }

    // The parts may overlap; a cut takes them as they are.
    region.clipTo (bounds);
    return region;
}
} // namespace orbantis
