// The mascot's visor outline and its expressions.
#include "editor/HoloLumoComponent.h"

#include "editor/HoloLumoPaintHelpers.h"

#include <algorithm>
#include <cmath>

namespace orbantis
{
using namespace holo_lumo_paint;

namespace
{
// The outline is a polygon of 200 straight pieces, 1.8 degrees of theta apiece.
constexpr int kVisorOutlineSteps = 200;
constexpr float kSpiralTurnsAngle = 18.849556f;  // 6 pi: three turns
constexpr float kSpiralStep = 0.15f;
} // namespace

// Traces the outline anticlockwise from the right tip, treating o as a height above cy, which is
// why it is subtracted from the screen y. wf squeezes the width only. drawHistoryScreen() clips to
// this path and repeats the factors 0.8094, 0.6448, 0.48 and 0.8713 for its bounding box, so a
// change here has to be made there too.
juce::Path HoloLumoComponent::buildVisorPath (float cx, float cy, float u, float wf) const
{
    const float a = 0.8094f * u * wf;
    const float up = 0.6448f * u;
    const float lo = 0.48f * u;
    const float hu = 0.8713f * up;
    const float hl = 0.8713f * lo;
    const float ripple = 0.045f * u;

    juce::Path path;
    path.startNewSubPath (cx + a, cy);

    for (int i = 1; i <= kVisorOutlineSteps; ++i)
    {
        // Starts at step 1 because the sub-path already begins at the point for theta 0; step 200
        // comes back to it.
        const float theta = juce::MathConstants<float>::twoPi * static_cast<float> (i) / kVisorOutlineSteps;
        const float s = std::sin (theta);
        const float q = std::cos (theta);
        float o = s >= 0.0f ? s * up : s * lo;

        // The folds flatten the top and bottom into two humps each.
        if (o > hu)
            o = 2.0f * hu - o;
        else if (o < -hl)
            o = -2.0f * hl - o;

        // Applies to the lower half only and is strongest at the middle: with u = 100 the fold
        // leaves the bottom centre 35.6 below cy, and the ripple lowers it to 40.1. At q = 0.5 or
        // -0.5, close to the two humps, it fades to nothing, so the path stays within hl.
        if (s < 0.0f)
            o += s * ripple * (0.5f + 0.5f * std::cos (2.0f * 3.14159f * q));

        path.lineTo (cx + a * q, cy - o);
    }

    path.closeSubPath();
    path.setUsingNonZeroWinding (true);
    return path;
}

// Draws exactly one face per call; the order of the tests is the order of precedence. The plush
// face comes first, so Pemmo shows the screens and the glowing eyes only once lightningMix exceeds
// 0.5. After that a rewind save beats an extraction, then dizzy, shock and poke, with the
// pointer-following eyes as the fallback. A new expression must be placed with that ranking in
// mind.
void HoloLumoComponent::drawEyes (juce::Graphics& g, float cx, float cy, float u, float wf)
{
    if (wf < 0.3f)
        return;

    const bool lumo = skin == Lumo;
    const float vcy = cy - 0.06f * u;
    const float eyeY = lumo ? cy - 0.1f * u : vcy;
    const float e = 0.3f * u * wf;
    const std::array<juce::Point<float>, 2> eyes { juce::Point<float> (cx - e, eyeY), juce::Point<float> (cx + e, eyeY) };

    // Pemmo's plush face: dark dot eyes and the nose picture.
    if (! lumo && lightningMix <= 0.5f)
    {
        const float r = 0.1f * u * wf;
        const float h = 0.32f * r;

        for (size_t i = 0; i < eyes.size(); ++i)
        {
            // eyeOffsets is a flat list of x, y pairs: entries 0 and 1 move the left eye, 2 and 3
            // the right. The dizzy, shock and poke faces ignore it and stay centred.
            const float ex = eyes[i].x + eyeOffsets[i * 2];
            const float ey = eyes[i].y + eyeOffsets[i * 2 + 1];
            g.setColour (juce::Colour (0xff111111));
            g.fillEllipse (ex - r, ey - r, 2.0f * r, 2.0f * r);
            g.setColour (juce::Colour (0xf2ffffff));
            g.fillEllipse (ex - 0.28f * r - h, ey - 0.33f * r - h, 2.0f * h, 2.0f * h);
        }

        if (noseImage.isValid())
        {
            const float d = 0.715f * e;
            // JUCE applies the current colour's alpha to images too, and the eye highlight has
            // just left 0xf2 behind.
            g.setOpacity (1.0f);
            scaledNose.draw (g, noseImage, { static_cast<int> (cx - d / 2.0f), static_cast<int> (vcy - 0.02f * u), static_cast<int> (d),
                                             static_cast<int> (d * static_cast<float> (noseImage.getHeight()) / static_cast<float> (noseImage.getWidth())) });
        }

        return;
    }

    if (rewindSaveActive)
    {
        drawHistoryScreen (g, lumo ? HistoryScreen::rewindLumo : HistoryScreen::rewindPemmo, cx, eyeY, u, wf);
        return;
    }

    if (extractActive)
    {
        drawExtractFace (g, cx, eyeY, u, wf);
        return;
    }

    const juce::Colour accent = lumo ? lumoBlue : sunsetOrange;
    // Maps glow from 0.2..1 to 0..1 and clamps at both ends, so the eyes are between 0.08 u and
    // 0.5 u tall. A glow of 0.6 gives k = 0.5 and a height of 0.29 u.
    const float k = glow < 0.2f ? 0.0f : (std::min (glow, 1.0f) - 0.2f) / 0.8f;
    const float eyeHeight = 0.08f * u + 0.42f * u * k;

    if (isDizzy)
    {
        const float j = 0.22f * u;
        const auto angle = static_cast<float> (clock() * 0.015);

        for (size_t i = 0; i < eyes.size(); ++i)
        {
            const auto centre = eyes[i];
            fillGlow (g, centre, 1.5f * j, withAlphaByte (accent, 0x4c));
            juce::Path spiral;
            spiral.startNewSubPath (centre);

            for (float t = kSpiralStep; t <= kSpiralTurnsAngle; t += kSpiralStep)
            {
                // The radius grows in proportion to the angle, which keeps the windings evenly
                // spaced: at 3 pi, half of the way, rho is j / 2.
                const float rho = j * t / kSpiralTurnsAngle;
                spiral.lineTo (centre.x + rho * std::cos (t), centre.y + rho * std::sin (t));
            }

            // Each spiral turns about its own centre, the two in opposite directions.
            spiral.applyTransform (juce::AffineTransform::rotation (i == 0 ? angle : -angle, centre.x, centre.y));
            // Wide faint strokes under a narrow strong one give the line a soft halo; the
            // strongest has to come last to stay on top.
            strokePath (g, spiral, withAlphaByte (accent, 0x1a), 6.0f);
            strokePath (g, spiral, withAlphaByte (accent, 0x59), 3.0f);
            strokePath (g, spiral, withAlphaByte (accent, 0xe6), 1.5f);
        }

        return;
    }

    if (shockActive)
    {
        const float b1 = 1.4f * eyeHeight;
        const float c1 = 0.15f * u * wf;

        for (size_t i = 0; i < eyes.size(); ++i)
        {
            const float x = eyes[i].x;
            const float y = eyes[i].y;
            const float pointing = i == 0 ? 1.0f : -1.0f;  // ">" on the left, "<" on the right
            fillGlow (g, eyes[i], 0.5f * b1, withAlphaByte (magicPink, 0x40));
            juce::Path chevron;
            chevron.startNewSubPath (x - pointing * 0.4f * c1, y - 0.35f * b1);
            chevron.lineTo (x + pointing * 0.4f * c1, y);
            chevron.lineTo (x - pointing * 0.4f * c1, y + 0.35f * b1);
            strokePath (g, chevron, withAlphaByte (magicPink, 0x14), 5.0f);
            strokePath (g, chevron, withAlphaByte (magicPink, 0x40), 2.5f);
            strokePath (g, chevron, withAlphaByte (magicPink, 0xe6), 1.2f);
        }

        return;
    }

    if (pokeActive)
    {
        const float b2 = 2.0f * eyeHeight;
        const float c2 = 0.225f * u * wf;

        for (const auto& eye : eyes)
        {
            fillGlow (g, eye, 0.6f * b2, withAlphaByte (accent, 0x4c));
            juce::Path chevron;
            chevron.startNewSubPath (eye.x - 0.5f * c2, eye.y + 0.35f * b2);
            // Screen y grows downwards, so this middle point is the top of a "^".
            chevron.lineTo (eye.x, eye.y - 0.35f * b2);
            chevron.lineTo (eye.x + 0.5f * c2, eye.y + 0.35f * b2);
            strokePath (g, chevron, withAlphaByte (accent, 0x1a), 7.0f);
            strokePath (g, chevron, withAlphaByte (accent, 0x4c), 4.0f);
            strokePath (g, chevron, accent.withAlpha (0.7f), 2.5f);
        }

        return;
    }

    // Normal eyes, following the pointer.
    const float n = 0.13f * u * wf;

    for (size_t i = 0; i < eyes.size(); ++i)
    {
        const float ex = eyes[i].x + eyeOffsets[i * 2];
        const float ey = eyes[i].y + eyeOffsets[i * 2 + 1];
        g.setColour (accent.withAlpha (0.7f));
        g.fillRoundedRectangle (ex - n / 2.0f, ey - eyeHeight / 2.0f, n, eyeHeight, 0.4f * n);
        g.setColour (juce::Colours::white.withAlpha (0.35f));
        g.fillRoundedRectangle (ex - 0.225f * n, ey - 0.42f * eyeHeight, 0.45f * n, 0.1f * eyeHeight, 0.135f * n);
    }
}
} // namespace orbantis
