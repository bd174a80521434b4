// Draws the Audio Doctor workbench's artwork and writes it into the folder given on the
// command line (resources/workbench/ holds what it made; target orbantis_draw_workbench_artwork):
//   speaker_idle.png, speaker_playing.png   1254 x 1254, the loop-preview speaker at rest and
//                                           playing, on a transparent field
//   dim_off.png (1513 x 1641), dim_on.png (1782 x 1433)
//                                           the DIM icon on a near-black plate, which the
//                                           workbench turns transparent before it crops
//   timeline_forward_1.png … timeline_reverse_2.png
//                                           1881 x 1881, the timeline thumb's four frames
//   plugin_load_background.jpg              1320 x 1046, the load confirmation's picture
//   audio_doctor_project_pigeon.png         512 x 512, the icon of a saved project's folder (not
//                                           embedded: the build puts it into Resources/ beside
//                                           the executable)
#include "ArtworkTool.h"

namespace
{
// All five colours are opaque; wherever a see-through tone is needed, the drawing code sets it
// with withAlpha.
const juce::Colour cyan { 0xff06d6a0 };
const juce::Colour sky { 0xff22d3ee };
const juce::Colour warm { 0xffe2d4ac };
const juce::Colour paper { 0xfff3eee4 };
const juce::Colour nearBlack { 0xff0b0b0c };

// Every measure is a fraction of area, so one drawing serves both the speaker and the DIM
// pictures. The sound waves spread from 0.56 of the width: the third has radius 0.42 and its
// stroke just reaches the right edge, so a fourth would leave the area.
void drawSpeaker (juce::Graphics& g, juce::Rectangle<float> area, juce::Colour body, int waves)
{
    const auto w = area.getWidth();
    const auto h = area.getHeight();
    const auto x = area.getX();
    const auto y = area.getY();

    juce::Path shape;
    shape.addRoundedRectangle (x, y + 0.34f * h, 0.22f * w, 0.32f * h, 0.03f * w);
    // The cone starts on the box's right edge and at its full height, from 0.34 to 0.66, so the
    // two join without a step.
    shape.startNewSubPath (x + 0.22f * w, y + 0.34f * h);
    shape.lineTo (x + 0.52f * w, y + 0.12f * h);
    shape.lineTo (x + 0.52f * w, y + 0.88f * h);
    shape.lineTo (x + 0.22f * w, y + 0.66f * h);
    shape.closeSubPath();
    g.setColour (body);
    g.fillPath (shape);

    for (int wave = 0; wave < waves; ++wave)
    {
        const auto radius = (0.16f + 0.13f * (float) wave) * w;
        juce::Path arc;
        // Angles run clockwise from the top, so 0.35 pi to 0.65 pi is a 54-degree arc centred on
        // the right-hand side.
        arc.addCentredArc (x + 0.56f * w, y + 0.5f * h, radius, radius * 1.1f, 0.0f, 0.35f * juce::MathConstants<float>::pi,
                           0.65f * juce::MathConstants<float>::pi, true);
        // Outer waves are fainter: 0.85, 0.65, then 0.45. withAlpha replaces the alpha body came
        // with rather than scaling it, so a translucent body does not thin its waves.
        g.setColour (body.withAlpha (0.85f - 0.2f * (float) wave));
        g.strokePath (arc, juce::PathStrokeType (0.045f * w, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
    }
}

juce::Image drawSpeakerImage (bool playing)
{
    juce::Image image (juce::Image::ARGB, 1254, 1254, true);
    juce::Graphics g (image);
    drawSpeaker (g, { 180.0f, 220.0f, 900.0f, 820.0f }, playing ? warm : paper, playing ? 3 : 1);

    // The ring is centred on the image, 120 + 507 = 627, and is drawn over the speaker in a
    // half-transparent tone.
    if (playing)
    {
        g.setColour (cyan.withAlpha (0.5f));
        g.drawEllipse (120.0f, 120.0f, 1014.0f, 1014.0f, 18.0f);
    }

    return image;
}

juce::Image drawDimImage (int width, int height, bool on)
{
    juce::Image image (juce::Image::ARGB, width, height, true);
    juce::Graphics g (image);
    // The margin is taken from the width on all four sides, so it stays even although the two
    // pictures have different proportions. For 1513 x 1641 it is about 121 pixels.
    const auto plate = juce::Rectangle<float> ((float) width, (float) height).reduced ((float) width * 0.08f);
    g.setColour (nearBlack);
    g.fillRoundedRectangle (plate, (float) width * 0.1f);

    const auto icon = plate.reduced (plate.getWidth() * 0.16f, plate.getHeight() * 0.2f);
    // The speaker gets the left 80 percent of the icon and the minus sign the right 26 percent.
    // They still don't touch, because a single wave ends at about 0.59 of the icon's width and the
    // sign starts at 0.74. Three waves would run into it.
    drawSpeaker (g, icon.withWidth (icon.getWidth() * 0.8f), on ? sky : paper.withAlpha (0.8f), on ? 1 : 0);

    // The minus sign of a lowered level.
    g.setColour (on ? sky : paper.withAlpha (0.8f));
    g.fillRoundedRectangle (icon.getRight() - icon.getWidth() * 0.26f, icon.getCentreY() - icon.getHeight() * 0.04f,
                            icon.getWidth() * 0.26f, icon.getHeight() * 0.08f, icon.getHeight() * 0.03f);
    return image;
}

// Frame 1 has the smaller, fainter disc; any other number gives the larger, stronger one. The
// arrow is measured in radii, so it grows with the disc and the two frames together form a pulse.
juce::Image drawThumb (bool reverse, int frame)
{
    constexpr float size = 1881.0f;
    juce::Image image (juce::Image::ARGB, 1881, 1881, true);
    juce::Graphics g (image);
    const auto centre = size * 0.5f;
    const auto radius = size * (frame == 1 ? 0.30f : 0.33f);

    g.setColour (cyan.withAlpha (frame == 1 ? 0.35f : 0.5f));
    g.fillEllipse (centre - radius, centre - radius, radius * 2.0f, radius * 2.0f);

    juce::Path arrow;
    const auto direction = reverse ? -1.0f : 1.0f;
    // Only the x offsets carry the direction, so the reverse arrow is an exact mirror image of the
    // forward one.
    arrow.addTriangle (centre + direction * radius * 0.62f, centre, centre - direction * radius * 0.42f,
                       centre - radius * 0.58f, centre - direction * radius * 0.42f, centre + radius * 0.58f);
    g.setColour (paper);
    g.fillPath (arrow);
    return image;
}

juce::Image drawLoadBackground()
{
    constexpr int width = 1320;
    constexpr int height = 1046;
    // RGB rather than ARGB: this picture is written as a JPEG, which holds no transparency, and
    // the gradient covers every pixel.
    juce::Image image (juce::Image::RGB, width, height, true);
    juce::Graphics g (image);
    g.setGradientFill (juce::ColourGradient (juce::Colour (0xff0a1a24), 0.0f, 0.0f, juce::Colour (0xff1b1030), (float) width,
                                             (float) height, false));
    g.fillAll();

    // Soft rings of a signal spreading out of a plug-in's socket.
    for (int ring = 0; ring < 9; ++ring)
    {
        // Radii run from 120 to 880 while the alpha falls from 0.16 to 0.048. From the third ring
        // on, at radius 310, the circles pass the picture's edge and are cut off there. The fade
        // allows twelve rings at most before the alpha would turn negative.
        const auto radius = 120.0f + 95.0f * (float) ring;
        g.setColour (sky.withAlpha (0.16f - 0.014f * (float) ring));
        g.drawEllipse (1010.0f - radius, 300.0f - radius, radius * 2.0f, radius * 2.0f, 10.0f);
    }

    juce::Path wave;
    wave.startNewSubPath (0.0f, 760.0f);

    // The width is a multiple of the step, 165 x 8 = 1320, so the line ends exactly at the right
    // edge. By then its swing has decayed from 70 pixels to about 14.
    for (int x = 0; x <= width; x += 8)
        wave.lineTo ((float) x, 760.0f + 70.0f * std::sin ((float) x * 0.012f) * std::exp (-(float) x * 0.0012f));

    g.setColour (cyan.withAlpha (0.45f));
    g.strokePath (wave, juce::PathStrokeType (6.0f));
    return image;
}

// A folder holding a waveform, with a pigeon perched on its tab.
juce::Image drawProjectIcon()
{
    juce::Image image (juce::Image::ARGB, 512, 512, true);
    juce::Graphics g (image);

    // The tab, then the body over its lower half.
    for (const auto& part : { juce::Rectangle<float> (40.0f, 112.0f, 180.0f, 80.0f), juce::Rectangle<float> (40.0f, 150.0f, 432.0f, 300.0f) })
    {
        juce::Path outline;
        // The height tells the two parts apart: the tab, 80 high, gets the tighter corners and the
        // body, 300 high, the wider ones.
        outline.addRoundedRectangle (part, part.getHeight() < 100.0f ? 26.0f : 34.0f);
        // The gradient is fixed to the whole folder, from y 112 to 450, not to each part, so tab
        // and body have the same tone where they meet.
        g.setGradientFill (juce::ColourGradient (juce::Colour (0xff16303d), 0.0f, 112.0f, juce::Colour (0xff0b1a22), 0.0f, 450.0f, false));
        g.fillPath (outline);
        g.setColour (sky.withAlpha (0.7f));
        g.strokePath (outline, juce::PathStrokeType (8.0f));
    }

    juce::Path wave;
    wave.startNewSubPath (80.0f, 310.0f);

    for (int x = 80; x <= 432; x += 4)
    {
        // Runs from 0 to 1 across the wave's 352 pixels. The sine makes about 3.5 swings over that
        // span while its height decays from 78 pixels to about 3, and the line keeps 40 pixels
        // clear of the folder's sides.
        const auto t = (float) (x - 80) / 352.0f;
        wave.lineTo ((float) x, 310.0f + 78.0f * std::sin (t * 22.0f) * std::exp (-3.2f * t));
    }

    g.setColour (cyan);
    g.strokePath (wave, juce::PathStrokeType (12.0f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));

    // The pigeon: body, head, beak, wing and tail.
    juce::Path bird;
    // The body's lowest point is 62 + 84 = 146, the upper edge of the folder's 8-pixel outline
    // around y = 150, so the bird rests on the folder. Moving either shape breaks that contact.
    bird.addEllipse (282.0f, 62.0f, 130.0f, 84.0f);
    bird.addEllipse (384.0f, 38.0f, 54.0f, 54.0f);
    bird.addTriangle (434.0f, 58.0f, 466.0f, 68.0f, 434.0f, 76.0f);
    bird.addTriangle (288.0f, 96.0f, 232.0f, 80.0f, 244.0f, 120.0f);
    g.setColour (paper);
    g.fillPath (bird);

    juce::Path wing;
    wing.addEllipse (300.0f, 78.0f, 86.0f, 44.0f);
    g.setColour (warm);
    g.fillPath (wing);

    // The eye comes last because it has to lie on top of the filled head.
    g.setColour (nearBlack);
    g.fillEllipse (414.0f, 54.0f, 10.0f, 10.0f);
    return image;
}
} // namespace

int main (int argc, char** argv)
{
    return orbantis::artwork::drawInto (argc, argv, []
    {
        // The name's extension selects the format, so only the load background becomes a JPEG. The
        // DIM pictures' sizes are set here and nowhere else, and each thumb's frame argument must
        // agree with the number in its name.
        return orbantis::artwork::Pictures {
            { "speaker_idle.png", drawSpeakerImage (false) },
            { "speaker_playing.png", drawSpeakerImage (true) },
            { "dim_off.png", drawDimImage (1513, 1641, false) },
            { "dim_on.png", drawDimImage (1782, 1433, true) },
            { "timeline_forward_1.png", drawThumb (false, 1) },
            { "timeline_forward_2.png", drawThumb (false, 2) },
            { "timeline_reverse_1.png", drawThumb (true, 1) },
            { "timeline_reverse_2.png", drawThumb (true, 2) },
            { "plugin_load_background.jpg", drawLoadBackground() },
            { "audio_doctor_project_pigeon.png", drawProjectIcon() },
        };
    });
}
