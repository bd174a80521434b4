/*
 * Draws a turning wire-frame tetrahedron inside a ring and handles the click that plays. A click
 * nudges the angle, stores the direction and calls onPlay; while the timer runs, each tick turns
 * the same angle further in that direction, and paint derives the whole figure from it. The
 * playing flag affects colours and line widths, while the timer is started and stopped by separate
 * calls.
 */
#include "audio_doctor/workbench/TimePyramidPlayButton.h"

#include "audio_doctor/workbench/AudioDoctorWidgetPainting.h"
#include "ui/OrbantisLookAndFeel.h"

#include <array>
#include <cmath>
#include <utility>

using namespace audio_doctor_widget_painting;
using orbantis::OrbantisLookAndFeel;

TimePyramidPlayButton::TimePyramidPlayButton() : playingColour (OrbantisLookAndFeel::accentCyan) {}

void TimePyramidPlayButton::paint (juce::Graphics& g)
{
    const auto base = playing ? playingColour : idleColour;
    const auto idle = ! playing && ! hover;
    const auto w = juce::jmax ((float) getWidth() - 4.0f, 0.0f);
    const auto h = juce::jmax ((float) getHeight() - 4.0f, 0.0f);
    const auto size = juce::jmin (w, h) * 0.82f;
    // The inset is taken on both sides, which is why the ring loses 0.44 times the size in width
    // and height.
    const auto ring = 0.22f * size + 2.0f;

    g.setColour (withAlpha (base, idle ? 0x1a : 0x2e));
    g.drawEllipse (ring, ring, juce::jmax (w - 0.44f * size, 0.0f), juce::jmax (h - 0.44f * size, 0.0f), idle ? 2.0f : 4.0f);

    // A tetrahedron standing on its base, seen in perspective and turned by the angle twice:
    // about its vertical axis (φ = angle + 45°) and in the screen plane.
    const auto angle = juce::degreesToRadians (angleDegrees);
    const auto phi = juce::degreesToRadians (angleDegrees + 45.0f);
    const auto c = std::cos (phi), s = std::sin (phi);
    const std::array<std::array<float, 3>, 4> model { { { -0.46f * c - 0.28f * s, 0.28f, 0.46f * s - 0.28f * c },
                                                        { 0.46f * c - 0.28f * s, 0.28f, -0.46f * s - 0.28f * c },
                                                        { 0.52f * s, 0.28f, 0.52f * c },
                                                        { 0.0f, -0.52f, 0.0f } } };
    const juce::Point<float> centre (w / 2.0f + 2.0f, h / 2.0f + 2.0f);
    std::array<juce::Point<float>, 4> screen;

    for (size_t i = 0; i < model.size(); ++i)
    {
        // The divisor grows with depth, so farther corners are drawn closer to the centre: size /
        // 1.35 at depth 0, about size / 1.44 at 0.52.
        const auto scale = size / (model[i][2] * 0.18f + 1.35f);
        const auto u = scale * model[i][0];
        const auto v = scale * model[i][1];
        screen[i] = { centre.x + u * std::cos (angle) - v * std::sin (angle), centre.y + u * std::sin (angle) + v * std::cos (angle) };
    }

    g.setColour (withAlpha (base, hover ? 0xf5 : playing ? 0xd1 : 0xa3));
    const auto thickness = idle ? 1.45f : 2.0f;

    for (const auto& [from, to] : std::array<std::pair<size_t, size_t>, 6> { { { 0, 1 }, { 1, 2 }, { 2, 0 }, { 3, 0 }, { 3, 1 }, { 3, 2 } } })
        g.drawLine ({ screen[from], screen[to] }, thickness);
}

void TimePyramidPlayButton::mouseDown (const juce::MouseEvent& event)
{
    const auto reverse = AudioDoctorTools::isPopupClick (event.mods);
    // Stored before onPlay, so that a spin started from the callback turns the right way.
    reversed = reverse;
    angleDegrees += reverse ? 18.0f : -18.0f;

    if (onPlay)
        onPlay (reverse);

    repaint();
}

void TimePyramidPlayButton::timerCallback()
{
    angleDegrees += reversed ? 5.0f : -5.0f;

    // fmod keeps the sign, and whole turns leave the figure unchanged, so the wrap does not show.
    if (std::abs (angleDegrees) >= 360.0f)
        angleDegrees = std::fmod (angleDegrees, 360.0f);

    repaint();
}
