// What the editor draws itself over the desktop (orbs, snap and resize feedback, shatter
// bursts, the hover skill buttons), where it takes clicks, and its own mouse handling.
#include "editor/StandaloneLumoEditor.h"

#include <cmath>

namespace orbantis
{
namespace
{
// Each channel scaled by 10/13, truncated: the darker edge of an orb.
juce::Colour darkerEdge (juce::Colour c)
{
    // With integer division 255 becomes 196 and 0 stays 0. The three-channel constructor gives an
    // opaque colour, so the caller has to set the alpha afterwards.
    const auto scale = [] (juce::uint8 v) { return (juce::uint8) ((int) v * 10 / 13); };
    return juce::Colour (scale (c.getRed()), scale (c.getGreen()), scale (c.getBlue()));
}

// Each channel moved 3/13 of the way to white, truncated: the lighter edge of a shard.
juce::Colour lighterEdge (juce::Colour c)
{
    // Here the truncated value is the distance left to white, so 0 becomes 255 - 196 = 59 and 255
    // stays 255.
    const auto lift = [] (juce::uint8 v) { return (juce::uint8) (255 - (255 - (int) v) * 10 / 13); };
    return juce::Colour (lift (c.getRed()), lift (c.getGreen()), lift (c.getBlue()));
}

void fillRadialGlow (juce::Graphics& g, juce::Point<float> centre, float radius, juce::Colour inner, juce::Colour outer)
{
    // The second point only sets the gradient's radius: the outer colour is reached exactly on the
    // rim of the ellipse filled below, so a transparent outer colour leaves no visible edge.
    g.setGradientFill (juce::ColourGradient (inner, centre, outer, centre.translated (radius, 0.0f), true));
    g.fillEllipse (juce::Rectangle<float> (2.0f * radius, 2.0f * radius).withCentre (centre));
}

// A rectangle grown by `amount` on every side, a negative size counting as 0.
juce::Rectangle<float> grownBy (juce::Rectangle<float> r, float dx, float dy)
{
    // The amounts are per axis, and each is added on both sides: a guide 2 px wide grown by 5
    // becomes 12 px wide. Only the size is clamped; the position moves by the full amount either
    // way.
    return { r.getX() - dx, r.getY() - dy, juce::jmax (0.0f, r.getWidth() + 2.0f * dx),
             juce::jmax (0.0f, r.getHeight() + 2.0f * dy) };
}

} // namespace

void StandaloneLumoEditor::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colours::transparentBlack);

    // getDrawnRegion tests the same four modes when it adds the orbs to the window's cut, so the
    // two lists have to change together.
    if (mode == EditorMode::OrbSpawn || mode == EditorMode::OrbHold || mode == EditorMode::Spiral
        || mode == EditorMode::FadeIn)
        paintOrbs (g);

    if (pendingSnap.active && mode == EditorMode::Floating)
        paintSnapPreview (g);

    if (shatterActive)
        paintShatterBursts (g);

    paintCollisionFlash (g);

    if (mode == EditorMode::Floating)
        paintResizeGuides (g);
}

// The hover buttons grow out of the mascot's face over its body: they lie over the children,
// so that the mascot's feet do not hide the ones below its face.
void StandaloneLumoEditor::paintOverChildren (juce::Graphics& g)
{
    // State 0 means the buttons are closed. mouseDoubleClick goes straight back to it, which stops
    // the drawing here at the next paint.
    if (hoverButtonsState != 0)
        paintHoverButtons (g);
}

void StandaloneLumoEditor::paintOrbs (juce::Graphics& g)
{
    const bool fading = mode == EditorMode::FadeIn;
    // The orbs fade out while the rest fades in: at a fadeInProgress of 0.25 they are still at
    // 0.75.
    const float a = fading ? 1.0f - fadeInProgress : 1.0f;

    if (a <= 0.01f)
        return;

    for (int i = 0; i < kNumOrbs; ++i)
    {
        if (! orbVisible[(size_t) i])
            continue;

        const auto& orb = orbs[(size_t) i];
        const juce::Point<float> centre (orb.x, orb.y);

        if (! fading)
        {
            for (int j = 0; j < kTrailLength; ++j)
            {
                // The trail is a ring read from orbTrailHead onwards, wrapping at kTrailLength.
                // The point at the head gets t = 0 and is invisible, and later ones are bigger and
                // brighter: at t = 0.5 a dot is 10.4 px wide at opacity 0.2. t stays below 1, so
                // no dot is quite as wide as the core.
                const float t = (float) j / (float) kTrailLength;
                const auto point = orbTrails[(size_t) i][(size_t) ((orbTrailHead + j) % kTrailLength)];
                const float diameter = (0.3f + 0.7f * t) * 16.0f;
                g.setColour (orb.colour.withAlpha (0.4f * t));
                g.fillEllipse (juce::Rectangle<float> (diameter, diameter).withCentre (point));
            }
        }

        fillRadialGlow (g, centre, 40.0f, orb.colour.withAlpha (0.2f * a), juce::Colours::transparentBlack);

        float coreAlpha = a;

        if (mode == EditorMode::OrbSpawn)
        {
            const float grown = orbScale[(size_t) i];
            // While spawning, the core fades in at its full size, on a cubic ease-out sped up 2.5
            // times and capped: a scale of 0.1 gives about 0.68, and from about 0.16 on it is
            // opaque. The glow and trail do not use this factor. getDrawnRegion repeats the
            // formula to know when the core passes half opacity, so keep both the same.
            coreAlpha = a * juce::jmin (2.5f * (1.0f - std::pow (1.0f - grown, 3.0f)), 1.0f);
        }

        // The 1 px outline below is centred on the rim, which makes the orb 17 px across, the
        // diameter getDrawnRegion uses.
        const auto core = juce::Rectangle<float> (16.0f, 16.0f).withCentre (centre);
        g.setColour (orb.colour.withAlpha (coreAlpha));
        g.fillEllipse (core);
        g.setColour (darkerEdge (orb.colour).withAlpha (coreAlpha));
        g.drawEllipse (core, 1.0f);
    }
}

void StandaloneLumoEditor::paintSnapPreview (juce::Graphics& g)
{
    const juce::Rectangle<float> highlights[] = { pendingSnap.guide, pendingSnap.guide2 };

    // The layers go from wide and faint to narrow and strong, the alpha being each colour's first
    // byte: about 15%, 35% and 85%. Where only the two wider ones overlap they reach 1 - 0.85 *
    // 0.65, about 45%. That is under half, so getDrawnRegion adds the guides without their halo.
    for (const auto& [grow, argb] : { std::pair { 4.0f, 0x2606d6a0u }, std::pair { 2.0f, 0x5906d6a0u },
                                      std::pair { 0.0f, 0xd906d6a0u } })
    {
        g.setColour (juce::Colour (argb));

        for (const auto& r : highlights)
            g.fillRect (grownBy (r, grow, grow));
    }
}

void StandaloneLumoEditor::paintShatterBursts (juce::Graphics& g)
{
    for (int b = 0; b < kNumModules; ++b)
    {
        const auto& burst = shatterBursts[(size_t) b];

        if (! burst.active)
            continue;

        const float p = burst.progress;
        // At the end of a burst, p = 1, a fifth of the brightness is still left; it is the active
        // flag that takes the burst off the screen. At p = 0.5 life is 0.6 and the shards are
        // filled at 0.48.
        const float life = juce::jlimit (0.0f, 1.0f, 1.0f - 0.8f * p);
        const auto accent = getModuleAccent (b);

        if (life >= 0.01f)
        {
            for (const auto& shard : burst.shards)
            {
                // getDrawnRegion takes its triangles from the same call, so the cut follows the
                // shards as they are painted.
                const auto triangle = burst.getShardOutline (shard);

                g.setColour (shard.colour.withAlpha (0.8f * life));
                g.fillPath (triangle);
                g.setColour (lighterEdge (shard.colour).withAlpha (0.4f * life));
                g.strokePath (triangle, juce::PathStrokeType (1.5f, juce::PathStrokeType::mitered, juce::PathStrokeType::butt));
            }
        }

        for (const auto& spark : burst.sparks)
        {
            const float alpha = life * spark.alpha;

            if (alpha < 0.01f)
                continue;

            // Sparks are stored relative to the burst's centre. The accent halo is 2.5 times as
            // wide as the white core and is painted after it, so it tints the core too.
            const juce::Point<float> centre (burst.centre.x + spark.x, burst.centre.y + spark.y);
            g.setColour (juce::Colours::white.withAlpha (0.9f * alpha));
            g.fillEllipse (juce::Rectangle<float> (spark.size, spark.size).withCentre (centre));
            g.setColour (accent.withAlpha (0.3f * alpha));
            g.fillEllipse (juce::Rectangle<float> (2.5f * spark.size, 2.5f * spark.size).withCentre (centre));
        }

        if (p < 0.2f)
        {
            // The opening flash lasts for the first fifth of the burst and widens as it fades:
            // radius 60 at opacity 0.5 for p = 0, 78 at 0.25 for p = 0.1, and nearly 96 at almost
            // 0 just before p = 0.2.
            const float radius = (3.0f * p + 1.0f) * 60.0f;
            fillRadialGlow (g, burst.centre, radius, accent.withAlpha ((0.2f - p) / 0.2f * 0.5f), accent.withAlpha (0.0f));
        }
    }
}

void StandaloneLumoEditor::paintCollisionFlash (juce::Graphics& g)
{
    const float alpha = collisionFlashAlpha;

    if (! collisionFlashActive || alpha <= 0.01f)
        return;

    const juce::Colour flash (0xffe6335f);
    const auto r = collisionFlashRect;
    // The two grown fills cover the inside as well as the margin, so their tints add up there with
    // the last fill. That last fill also lies over the outline.
    g.setColour (flash.withAlpha (0.15f * alpha));
    g.fillRect (grownBy (r, 6.0f, 6.0f));
    g.setColour (flash.withAlpha (0.35f * alpha));
    g.fillRect (grownBy (r, 3.0f, 3.0f));
    g.setColour (flash.withAlpha (0.85f * alpha));
    g.drawRect (r, 2.0f);
    g.setColour (flash.withAlpha (0.12f * alpha));
    g.fillRect (r);
}

void StandaloneLumoEditor::paintResizeGuides (juce::Graphics& g)
{
    const auto paintGuide = [&g] (juce::Rectangle<float> guide, bool vertical)
    {
        for (const auto& [grow, argb] : { std::pair { 5.0f, 0x1fff8c00u }, std::pair { 2.5f, 0x4cff8c00u },
                                          std::pair { 0.0f, 0xccff8c00u } })
        {
            // A guide's halo grows only across its line, so its ends stay where the guide
            // rectangle puts them.
            g.setColour (juce::Colour (argb));
            g.fillRect (vertical ? grownBy (guide, grow, 0.0f) : grownBy (guide, 0.0f, grow));
        }
    };

    if (verticalGuideActive)
        paintGuide (verticalGuideRect, true);

    if (horizontalGuideActive)
        paintGuide (horizontalGuideRect, false);
}

juce::Rectangle<float> StandaloneLumoEditor::getHoverButtonDrawnArea (int k) const
{
    // The point every button starts from: at scale 0 its slot's top-left corner lies here, and it
    // travels to its own slot as it grows.
    const auto origin = getFaceAnchor (getMascotBody()) - juce::Point<float> (26.0f, 26.0f);
    const auto slot = getHoverButtonRects()[(size_t) k];
    const float grown = juce::jlimit (0.0f, 1.0f, hoverButtonScale[(size_t) k]);
    // A cubic ease-out drives both travel and size. At a scale of 0.5, e is 0.875: the button has
    // covered 87.5% of the way and is about 91% of its full size. It starts at 30% of that size,
    // not at nothing.
    const float e = 1.0f - std::pow (1.0f - grown, 3.0f);
    const auto topLeft = origin + (slot.getPosition() - origin) * e;
    const float d = (0.3f + 0.7f * e) * (float) kHoverButtonSize;
    // Keeps the smaller button centred in the full-size square that travels, so growing does not
    // shift it towards a corner.
    const float inset = ((float) kHoverButtonSize - d) / 2.0f;
    return { topLeft.x + inset, topLeft.y + inset, d, d };
}

juce::Rectangle<float> StandaloneLumoEditor::getHoverButtonIconBox (int k) const
{
    const auto drawn = getHoverButtonDrawnArea (k);
    // Both factors apply together: a pressed button in slot 3 or above is 0.85 * 0.95, about 0.81
    // of the drawn size. The box keeps its centre, so a press shrinks the icon in place.
    // updateMascotOutline uses this box too.
    const float size = drawn.getWidth() * (k >= 3 ? 0.85f : 1.0f) * (k == pressedHoverButton ? 0.95f : 1.0f);
    return juce::Rectangle<float> (size, size).withCentre (drawn.getCentre());
}

void StandaloneLumoEditor::paintHoverButtons (juce::Graphics& g)
{
    const auto now = juce::Time::getMillisecondCounterHiRes();

    for (int k = 0; k < kNumHoverButtons; ++k)
    {
        const float grown = juce::jlimit (0.0f, 1.0f, hoverButtonScale[(size_t) k]);

        if (grown <= 0.001f)
            continue;

        const auto skill = skillLoadout[(size_t) k];
        juce::AffineTransform placement;
        const auto& icon = getHoverButtonIcon (k, placement);
        const auto colour = getSkillInfo (skill).colour;
        const float e = 1.0f - std::pow (1.0f - grown, 3.0f);
        const auto drawn = getHoverButtonDrawnArea (k);
        const float d = drawn.getWidth();
        const auto centre = drawn.getCentre();

        // The highlight needs state 2; in the other states a button under the pointer is drawn
        // like the rest.
        const bool hovered = hoverButtonsState == 2 && k == hoveredButton;
        const bool recordingPulse = skill == SkillID::Record && recordingActive;
        // The clock is in milliseconds, so the pulse swings between 0.2 and 1 about every 0.52
        // seconds. It moves on only when something repaints the editor.
        const float pulse = recordingPulse ? 0.6f + 0.4f * (float) std::sin (0.012 * now) : 1.0f;

        if (hovered)
            fillRadialGlow (g, centre, 0.75f * d, colour.withAlpha (0.45f * e), colour.withAlpha (0.0f));
        else if (recordingPulse)
            fillRadialGlow (g, centre, 0.75f * d, juce::Colour (0xffe6335f).withAlpha (0.3f * e * pulse),
                            juce::Colour (0xffe6335f).withAlpha (0.0f));

        // This has to come before the drawing, because placement is filled in only for a valid
        // icon. The hover or recording glow is already painted by then and stays.
        if (! icon.isValid())
            continue;

        // These glows breathe under the icon and add to any hover glow: Rewind between 0.04 and
        // 0.20 in about 2.1 seconds, VideoExtract between 0.04 and 0.16 in about 1.6 seconds.
        if (skill == SkillID::Rewind)
            fillRadialGlow (g, centre, 0.65f * d, colour.withAlpha (e * (0.12f + 0.08f * (float) std::sin (0.003 * now))),
                            colour.withAlpha (0.0f));
        else if (skill == SkillID::VideoExtract)
            fillRadialGlow (g, centre, 0.65f * d, colour.withAlpha (e * (0.10f + 0.06f * (float) std::sin (0.004 * now))),
                            colour.withAlpha (0.0f));

        g.setOpacity (e * (hovered ? 1.0f : 0.85f) * (recordingPulse ? pulse : 1.0f));
        g.drawImageTransformed (icon, placement);
        g.setOpacity (1.0f);
    }
}

const juce::Image& StandaloneLumoEditor::getHoverButtonIcon (int k, juce::AffineTransform& placement)
{
    loadHoverButtonIcons();
    const auto skillIndex = (int) skillLoadout[(size_t) k];
    // A skill outside 1 to kNumSkills - 1 falls back to entry 0, so the lookup stays within the
    // array. The result refers to the editor's own image.
    const auto& icon = skillIcons[(size_t) (skillIndex >= 1 && skillIndex < kNumSkills ? skillIndex : 0)];

    if (icon.isValid())
    {
        const auto box = getHoverButtonIconBox (k);
        const float size = box.getWidth();
        // Keeps the proportions and never enlarges. In a box of 50, a 200 by 100 icon is scaled by
        // 0.25 to 50 by 25 and moved down 12.5 to centre it, while a 40 by 20 icon keeps its size.
        const float scale = juce::jmin (size / (float) icon.getWidth(), size / (float) icon.getHeight(), 1.0f);
        const float x = box.getX() + (size - (float) icon.getWidth() * scale) / 2.0f;
        const float y = box.getY() + (size - (float) icon.getHeight() * scale) / 2.0f;
        placement = juce::AffineTransform::scale (scale).translated (x, y);
    }

    return icon;
}

//==============================================================================
bool StandaloneLumoEditor::hitTest (int x, int y)
{
    // getHitRegion lists these same areas as rectangles, so a change to one test here needs its
    // match there.
    const juce::Point<float> point ((float) x, (float) y);

    if (getPressedHoverButtonAt (point) >= 0)
        return true;

    if (mascot != nullptr && mascot->isVisible())
    {
        const auto origin = mascot->getPosition().toFloat();

        if (mascot->isShowingResultsLayout()
            && (mascot->getResultsBubbleBounds() + origin).getSmallestIntegerContainer().contains (x, y))
            return true;

        const auto body = getMascotBody();
        const float s = getFaceUnit (body);
        const auto anchor = getFaceAnchor (body);

        // Comparing squares avoids a root, and the rim counts as inside. With s = 20 the radius is
        // 30 and the limit 900.
        if (point.getDistanceSquaredFrom (anchor) <= (1.5f * s) * (1.5f * s))
            return true;

        if (point.x >= anchor.x + 1.45f * s && point.x <= anchor.x + 1.95f * s && point.y >= anchor.y - 0.75f * s
            && point.y <= anchor.y + 0.55f * s)
            return true;

        // The ears that dismiss the drop zone and the results, the belt's switch and the vial
        // reach past the face's circle: presses there go to the mascot too.
        if (mascot->isInPressZone (point - origin))
            return true;
    }

    if (mode == EditorMode::MinimalStrip)
        return false;

    // A card's first 8 px along its left and top edges let clicks through.
    for (const auto& card : cards)
        if (card != nullptr && card->isVisible() && card->getBounds().withTrimmedLeft (kCardInset).withTrimmedTop (kCardInset).contains (x, y))
            return true;

    // JUCE asks a component before its children, so false here also keeps the click from any child
    // at this point.
    return false;
}

namespace
{
// The whole pixels p with area.contains (p): x ≤ p < x + w on each axis.
juce::Rectangle<int> pixelsInside (juce::Rectangle<float> area)
{
    // Rounding both edges up gives the half-open range: x = 2.3 with width 3 ends at 5.3 and
    // yields pixels 3, 4 and 5, while 2 to 5 yields 2, 3 and 4.
    const auto left = (int) std::ceil (area.getX()), top = (int) std::ceil (area.getY());
    const auto right = (int) std::ceil (area.getRight()), bottom = (int) std::ceil (area.getBottom());
    return { left, top, juce::jmax (0, right - left), juce::jmax (0, bottom - top) };
}
} // namespace

juce::RectangleList<int> StandaloneLumoEditor::getHitRegion() const
{
    juce::RectangleList<int> region;
    const auto add = [&region] (juce::Rectangle<int> r)
    {
        // The rectangles are kept as they come and may overlap, so the list tells whether a pixel
        // is covered, but its areas cannot be summed.
        if (! r.isEmpty())
            region.addWithoutMerging (r);
    };

    for (int k = 0; k < kNumHoverButtons; ++k)
        add (pixelsInside (getHoverButtonPressArea (k)));

    if (mascot != nullptr && mascot->isVisible())
    {
        const auto origin = mascot->getPosition();

        if (mascot->isShowingResultsLayout())
            add ((mascot->getResultsBubbleBounds() + origin.toFloat()).getSmallestIntegerContainer());

        // The face's circle, row by row, each row's ends as hitTest decides them.
        const auto body = getMascotBody();
        const float s = getFaceUnit (body);
        const auto anchor = getFaceAnchor (body);
        const float radius = 1.5f * s;
        const auto inDisc = [anchor, radius] (int x, int y)
        {
            return juce::Point<float> ((float) x, (float) y).getDistanceSquaredFrom (anchor) <= radius * radius;
        };

        // One spare row at each end, and the slack of 1 in the test below, keep rounding from
        // losing a row that hitTest would accept. A row without any pixel inside is dropped
        // further down.
        for (int y = (int) std::floor (anchor.y - radius) - 1; y <= (int) std::ceil (anchor.y + radius) + 1; ++y)
        {
            const float dy = (float) y - anchor.y;

            if (dy * dy > radius * radius + 1.0f)
                continue;

            // Half the row's width inside the circle: with radius 30 and dy = 18 it is 24. For a
            // slack row just outside, the clamp avoids the root of a negative number.
            const float half = std::sqrt (juce::jmax (0.0f, radius * radius - dy * dy));
            int left = (int) std::floor (anchor.x - half), right = (int) std::ceil (anchor.x + half);

            // The square root gives only a first guess. Each end moves outwards while the next
            // pixel is still inside, then inwards until its own pixel is, so hitTest's comparison
            // has the final say.
            while (inDisc (left - 1, y))
                --left;
            while (left <= right && ! inDisc (left, y))
                ++left;
            while (inDisc (right + 1, y))
                ++right;
            while (right >= left && ! inDisc (right, y))
                --right;

            if (left <= right)
                add ({ left, y, right - left + 1, 1 });
        }

        // The strip right of the face, its edges included.
        const auto first = [] (float edge) { return (int) std::ceil (edge); };
        // Both edges count here, unlike in pixelsInside: a strip from 10 to 13 covers four pixels,
        // hence the + 1 in the sizes below.
        const auto last = [] (float edge) { return (int) std::floor (edge); };
        const int stripLeft = first (anchor.x + 1.45f * s), stripRight = last (anchor.x + 1.95f * s);
        const int stripTop = first (anchor.y - 0.75f * s), stripBottom = last (anchor.y + 0.55f * s);
        add ({ stripLeft, stripTop, stripRight - stripLeft + 1, stripBottom - stripTop + 1 });

        // The zones are in the mascot's coordinates. Its origin is in whole pixels, so adding it
        // after the rounding gives the same pixels.
        for (const auto* zone : { &mascot->lightningZone, &mascot->vialZone, &mascot->dismissZoneA, &mascot->dismissZoneB })
            if (! zone->isEmpty())
                add (pixelsInside (*zone) + origin);
    }

    if (mode != EditorMode::MinimalStrip)
        for (const auto& card : cards)
            if (card != nullptr && card->isVisible())
                add (card->getBounds().withTrimmedLeft (kCardInset).withTrimmedTop (kCardInset));

    return region;
}

void StandaloneLumoEditor::mouseDown (const juce::MouseEvent& e)
{
    const int button = getPressedHoverButtonAt (e.position);

    if (button < 0)
        return;

    // The skill runs on the press, not on the release.
    pressedHoverButton = button;
    repaint();
    handleSkillClick (skillLoadout[(size_t) button]);
}

void StandaloneLumoEditor::mouseUp (const juce::MouseEvent&)
{
    if (pressedHoverButton < 0)
        return;

    pressedHoverButton = -1;
    repaint();
}

void StandaloneLumoEditor::mouseDoubleClick (const juce::MouseEvent&)
{
    // JUCE calls mouseUp before this, so pressedHoverButton is already back at -1 and needs no
    // reset here.
    if (hoverButtonsState == 0)
        return;

    hoverButtonsState = 0;
    hoverButtonsProgress = 0.0f;
    // The buttons vanish at once, without shrinking back. The progress and scales are cleared with
    // the state, so nothing of the old opening is left in them.
    hoverButtonScale.fill (0.0f);
    hoveredButton = -1;
    repaint();
}
} // namespace orbantis
