/*
 * Turns pointer events on a row of equal cells into callbacks and draws the row. getActionAt maps
 * a position to a cell; mouseMove stores the hovered cell and mouseDown the pressed one, with -1
 * for none, and paint picks each cell's look from those two fields. The move cell reports from
 * press to release, while the other cells act in mouseUp, which compares the cell under the
 * pointer with the one pressed.
 */
#include "editor/MinimalStripHoverControls.h"

#include "ui/OrbantisLookAndFeel.h"

#include <utility>

namespace orbantis
{
namespace
{
constexpr float kIconStroke = 1.25f;
} // namespace

int MinimalStripHoverControls::getActionAt (juce::Point<int> position) const
{
    if (! getLocalBounds().contains (position))
        return -1;

    // Whole division picks the cell: x 70 gives 70 / 32 = 2, the settings cell. The cap matters
    // when the component is wider than its four cells: x 130 would give 4 and is held at 3.
    return juce::jmin (position.x / kCellWidth, kNumActions - 1);
}

juce::Colour MinimalStripHoverControls::getActionAccent (int action)
{
    switch (action)
    {
        case moveAction: return OrbantisLookAndFeel::accentCyan;
        case resetLayoutAction: return OrbantisLookAndFeel::accentYellow;
        case settingsAction: return OrbantisLookAndFeel::accentPurple;
        default: return OrbantisLookAndFeel::accentPink;
    }
}

//==============================================================================
void MinimalStripHoverControls::mouseMove (const juce::MouseEvent& e)
{
    const int action = getActionAt (e.getPosition());

    // Moves within one cell stop here, so the cursor is set and the toolbar repainted only when
    // the cell changes.
    if (action == hoveredAction)
        return;

    hoveredAction = action;
    setMouseCursor (action == moveAction ? juce::MouseCursor::DraggingHandCursor
                                         : juce::MouseCursor::PointingHandCursor);
    repaint();
}

void MinimalStripHoverControls::mouseExit (const juce::MouseEvent&)
{
    hoveredAction = -1;
    repaint();
}

void MinimalStripHoverControls::mouseDown (const juce::MouseEvent& e)
{
    pressedAction = getActionAt (e.getPosition());
    dragged = false;

    // The move starts at the press, before the pointer has travelled, so the receiver gets the
    // position from which to measure the drag.
    if (pressedAction == moveAction && onMoveStart)
        onMoveStart (e.getScreenPosition());

    repaint();
}

void MinimalStripHoverControls::mouseDrag (const juce::MouseEvent& e)
{
    if (pressedAction != moveAction)
        return;

    dragged = true;

    if (onMove)
        onMove (e.getScreenPosition());
}

void MinimalStripHoverControls::mouseUp (const juce::MouseEvent& e)
{
    // Cleared before a callback runs, so that code called from here finds no cell pressed; the
    // local copy still says which one was.
    const int action = std::exchange (pressedAction, -1);
    repaint();

    if (action == moveAction)
    {
        // The end of a move is reported wherever the button is released, and also after a press
        // without a drag, so each onMoveStart gets its onMoveEnd.
        if (onMoveEnd)
            onMoveEnd();

        return;
    }

    // A press on cell 1 at x 40 that is released at x 70, in cell 2, runs nothing; this lets the
    // user back out of a click by sliding off the cell.
    if (action < 0 || dragged || getActionAt (e.getPosition()) != action)
        return;

    const auto& callback = action == resetLayoutAction ? onAction1 : (action == settingsAction ? onAction2 : onAction3);

    if (callback)
        callback();
}

//==============================================================================
void MinimalStripHoverControls::paint (juce::Graphics& g)
{
    const auto area = getLocalBounds().toFloat();
    const float height = area.getHeight();
    constexpr float cornerRadius = 2.0f;

    g.setColour (OrbantisLookAndFeel::bgPanel.withAlpha ((juce::uint8) 247));
    g.fillRoundedRectangle (area, cornerRadius);
    g.setColour (OrbantisLookAndFeel::ink.withAlpha ((juce::uint8) 209));
    // The inset is half the 1.2 px stroke, which keeps the outline's outer edge on the component's
    // bounds instead of being clipped.
    g.drawRoundedRectangle (area.reduced (0.6f), cornerRadius, 1.2f);

    for (int action = 0; action < kNumActions; ++action)
    {
        const auto x0 = (float) (action * kCellWidth);
        const auto accent = getActionAccent (action);
        const bool pressed = pressedAction == action;
        const bool hovered = hoveredAction == action;

        if (pressed || hovered)
        {
            g.setColour (pressed ? OrbantisLookAndFeel::ink : accent.withAlpha ((juce::uint8) 41));
            // The 28 px fill leaves 2 px free on both sides of a 32 px cell: for cell 1 it runs
            // from x 34 to 62.
            g.fillRect (x0 + 2.0f, 2.0f, 28.0f, height - 4.0f);

            if (! pressed)
            {
                g.setColour (accent);
                g.fillRect (x0 + 7.0f, height - 3.0f, 18.0f, 1.5f);
            }
        }

        // No separator before the first cell. The height test keeps the line's length positive, as
        // it loses 6 px at both ends: a 30 px toolbar gets an 18 px line.
        if (action > 0 && height > 12.0f)
        {
            g.setColour (OrbantisLookAndFeel::ink.withAlpha ((juce::uint8) 41));
            g.fillRect (x0, 6.0f, 1.0f, height - 12.0f);
        }

        juce::Colour iconColour;

        // Pressed is tested before hovered because a cell can be both. Its icon takes the panel
        // colour since the cell behind it is now filled with ink, the colour of the idle icon.
        if (pressed)
            iconColour = OrbantisLookAndFeel::bgPanel;
        else if (hovered)
            iconColour = accent.darker (action == resetLayoutAction ? 0.45f : 0.15f); // channels / 1.15 (1.45)
        else
            iconColour = OrbantisLookAndFeel::ink.withAlpha ((juce::uint8) 199);

        // The box is 16 px wide and centred in the cell; at a height of 30 it is also 16 px tall,
        // from y 7 to 23.
        drawActionIcon (g, action, { x0 + 8.0f, 7.0f, 16.0f, height - 14.0f }, iconColour);
    }
}

void MinimalStripHoverControls::drawActionIcon (juce::Graphics& g, int action, juce::Rectangle<float> box,
                                                juce::Colour colour)
{
    g.setColour (colour);
    const auto centre = box.getCentre();
    const float cx = centre.x, cy = centre.y;

    switch (action)
    {
        case moveAction:
        {
            // A line across each axis with a 3 x 2.5 px head at each of the four ends.
            const float left = box.getX() + 1.0f, right = box.getRight() - 1.0f;
            const float top = box.getY() + 1.0f, bottom = box.getBottom() - 1.0f;
            g.drawLine (left, cy, right, cy, kIconStroke);
            g.drawLine (cx, top, cx, bottom, kIconStroke);

            juce::Path heads;
            heads.addTriangle (left, cy, left + 2.5f, cy - 1.5f, left + 2.5f, cy + 1.5f);
            heads.addTriangle (right, cy, right - 2.5f, cy - 1.5f, right - 2.5f, cy + 1.5f);
            heads.addTriangle (cx, top, cx - 1.5f, top + 2.5f, cx + 1.5f, top + 2.5f);
            heads.addTriangle (cx, bottom, cx - 1.5f, bottom - 2.5f, cx + 1.5f, bottom - 2.5f);
            g.fillPath (heads);
            break;
        }

        case resetLayoutAction:
        {
            // Two overlapping windows, the front one hiding the back one's corner.
            const juce::Rectangle<float> back (cx - 6.0f, cy - 5.0f, 9.0f, 7.0f);
            // The shift by 3 centres the pair: together the two 9 x 7 windows span cx - 6 to cx +
            // 6 and cy - 5 to cy + 5.
            const auto front = back.translated (3.0f, 3.0f);
            constexpr float softCorner = 1.5f;
            g.drawRoundedRectangle (back, softCorner, kIconStroke);
            // This fill has to come after the back outline and before the front one; the icon
            // colour is then set again for the front outline.
            g.setColour (OrbantisLookAndFeel::bgPanel);
            g.fillRoundedRectangle (front, softCorner);
            g.setColour (colour);
            g.drawRoundedRectangle (front, softCorner, kIconStroke);
            break;
        }

        case settingsAction:
        {
            // Three slider tracks with their knobs at the left, the right and the middle.
            const float left = box.getX() + 1.0f, right = box.getRight() - 1.0f;
            const float knobs[] = { left + 3.0f, right - 3.0f, cx };
            // A 16 px box spaces the tracks about 5.3 px apart; below 9 px of height the minimum
            // of 3 takes over.
            const float step = juce::jmax (box.getHeight() / 3.0f, 3.0f);
            constexpr float knobDiameter = 3.6f;

            for (int i = 0; i < 3; ++i)
            {
                const float y = cy + (float) (i - 1) * step;
                g.drawLine (left, y, right, y, 1.0f);
                g.fillEllipse (knobs[i] - knobDiameter / 2.0f, y - knobDiameter / 2.0f, knobDiameter, knobDiameter);
            }
            break;
        }

        default:
        {
            // An eye struck through.
            const float left = box.getX(), right = box.getRight();
            juce::Path eye;
            eye.startNewSubPath (left, cy);
            // A quadratic curve reaches only half-way to its control point, so offsets of 6 px
            // make an eye 3 px high on either side of cy.
            eye.quadraticTo (cx, cy - 6.0f, right, cy);
            eye.quadraticTo (cx, cy + 6.0f, left, cy);
            g.strokePath (eye, juce::PathStrokeType (kIconStroke));

            constexpr float pupilDiameter = 3.4f;
            g.fillEllipse (cx - pupilDiameter / 2.0f, cy - pupilDiameter / 2.0f, pupilDiameter, pupilDiameter);
            g.drawLine (left + 1.5f, box.getY() + 1.0f, right - 1.5f, box.getBottom() - 1.0f, kIconStroke);
            break;
        }
    }
}
} // namespace orbantis
