// Draws the skills' artwork and writes it as PNG files into the folder given on the command line:
// one 128 x 128 icon per skill (a gear, a record button, a stowing tray, a rewind sign, a film
// strip giving off a wave, a flask, a seagull over a pulse line) and the skill tree's 2048 x 2048
// centre picture (a ringed orb in a dial). The files in resources/skills/ were made with this
// program (target orbantis_draw_skill_artwork).
#include "ArtworkTool.h"

namespace
{
using namespace juce;

// The cleared ARGB image starts out fully transparent, so whatever a drawing leaves uncovered
// stays see-through in the PNG. The functions below paint through a Graphics on this image and
// return it afterwards; Image is a shared handle, so the caller gets those same pixels.
Image canvas (int size)
{
    return Image (Image::ARGB, size, size, true);
}

// Sets the canvas size of the icons only. Their shapes use literal coordinates on a 128-pixel
// field with its middle at 64, so changing this value alone would crop or pad the icons instead of
// scaling them.
const float S = 128.0f;

// The stroke is centred on the path, so half of w falls on each side. Several icons call this
// twice, wide and dark first, then narrower and bright: widths 9 and 5 leave a dark border of 2
// pixels along both sides.
void outline (Graphics& g, const Path& p, Colour c, float w)
{
    g.setColour (c);
    g.strokePath (p, PathStrokeType (w, PathStrokeType::curved, PathStrokeType::rounded));
}

// Walks the rim in 16 steps of 22.5 degrees that alternate between radius 54 (tooth) and 42 (gap).
// Each step draws a straight edge at its own radius, and the line to the next step's first point
// forms the tooth's flank.
Image gear()
{
    auto img = canvas ((int) S);
    Graphics g (img);
    Path p;
    const Point<float> c (64, 64);
    const int teeth = 8;
    for (int i = 0; i < teeth * 2; ++i)
    {
        const float a0 = MathConstants<float>::twoPi * (float) i / (teeth * 2);
        const float a1 = MathConstants<float>::twoPi * (float) (i + 1) / (teeth * 2);
        const float r = (i % 2 == 0) ? 54.0f : 42.0f;
        // Angle 0 points straight up and angles grow clockwise, because y runs downwards: pt (0,
        // 54) gives (64, 10).
        auto pt = [&] (float a, float rr) { return c + Point<float> (std::sin (a) * rr, -std::cos (a) * rr); };
        if (i == 0) p.startNewSubPath (pt (a0, r)); else p.lineTo (pt (a0, r));
        p.lineTo (pt (a1, r));
    }
    p.closeSubPath();
    p.addEllipse (64 - 17, 64 - 17, 34, 34);
    // Even-odd filling turns the hub circle into a hole whichever way the two outlines run. The
    // stroke that follows goes round both the rim and the hole.
    p.setUsingNonZeroWinding (false);
    g.setColour (Colour (0xFF06D6A0));
    g.fillPath (p);
    outline (g, p, Colour (0xFF1C5A4E), 4.0f);
    g.setColour (Colour (0xFFFFFFFF).withAlpha (0.55f));
    g.drawEllipse (64 - 28, 64 - 28, 56, 56, 4.0f);
    return img;
}

Image record()
{
    auto img = canvas ((int) S);
    Graphics g (img);
    g.setColour (Colour (0xFF2A2A35));
    g.fillEllipse (8, 8, 112, 112);
    g.setColour (Colour (0xFFFFFFFF));
    g.drawEllipse (16, 16, 96, 96, 5.0f);
    g.setColour (Colour (0xFFE6335F));
    g.fillEllipse (30, 30, 68, 68);
    g.setColour (Colours::white.withAlpha (0.5f));
    g.fillEllipse (44, 40, 18, 12);
    return img;
}

Image stow()
{
    auto img = canvas ((int) S);
    Graphics g (img);
    const Colour purple (0xFF8C52FF), dark (0xFF33206B);
    // Counts down so that the lowest, narrowest and darkest tray is drawn first. The trays are 20
    // high but only 14 apart, so each later one covers the top 6 pixels of the one below. Both x
    // and width depend on i to keep them centred on 64: i = 2 gives x 34 and width 60.
    for (int i = 2; i >= 0; --i)
    {
        Rectangle<float> r (22 + i * 6.0f, 62 + i * 14.0f - 0.0f, 84 - i * 12.0f, 20);
        g.setColour (purple.withMultipliedBrightness (1.0f - 0.18f * (float) i));
        g.fillRoundedRectangle (r, 5);
        g.setColour (dark);
        g.drawRoundedRectangle (r, 5, 3.5f);
    }
    Path arrow;
    arrow.startNewSubPath (64, 10);
    arrow.lineTo (64, 48);
    arrow.startNewSubPath (48, 34);
    arrow.lineTo (64, 50);
    arrow.lineTo (80, 34);
    outline (g, arrow, dark, 8.0f);
    outline (g, arrow, purple.brighter (0.3f), 4.0f);
    return img;
}

Image rewind()
{
    auto img = canvas ((int) S);
    Graphics g (img);
    const Colour yellow (0xFFF9E353), dark (0xFF5C4B06);
    Path ring;
    // Arc angles are in radians, clockwise from the top. Running from -2.4 to 2.4 covers about 275
    // degrees and leaves the ring open at the bottom.
    ring.addCentredArc (64, 64, 50, 50, 0, -2.4f, 2.4f, true);
    outline (g, ring, dark, 9.0f);
    outline (g, ring, yellow, 5.0f);
    Path tri;
    // Both triangles point left. The second one's tip, at x = 64, reaches 2 pixels past the first
    // one's base at 66, so the pair reads as one joined sign.
    tri.addTriangle (66, 40, 66, 88, 34, 64);
    tri.addTriangle (96, 40, 96, 88, 64, 64);
    g.setColour (yellow);
    g.fillPath (tri);
    outline (g, tri, dark, 3.5f);
    return img;
}

Image videoExtract()
{
    auto img = canvas ((int) S);
    Graphics g (img);
    const Colour orange (0xFFD2911E), dark (0xFF4A3005);
    Rectangle<float> film (14, 22, 72, 84);
    g.setColour (dark);
    g.fillRoundedRectangle (film, 8);
    g.setColour (orange);
    // Leaves 16 pixels of dark film on the left and right for the perforations, which are 7 wide
    // and sit 5 pixels in from the outer edges.
    g.fillRoundedRectangle (film.reduced (16, 6), 4);
    g.setColour (Colour (0xFFF4F4F6));
    for (int i = 0; i < 5; ++i)
    {
        g.fillRoundedRectangle (19, 28 + i * 15.0f, 7, 9, 2);
        g.fillRoundedRectangle (74, 28 + i * 15.0f, 7, 9, 2);
    }
    Path wave;
    wave.startNewSubPath (60, 64);
    // The swing shrinks from 18 pixels to about 5.7 as x goes from 0 to 56. The wave ends at x =
    // 116, well past the film's right edge at 86, so it seems to leave the strip.
    for (int x = 0; x <= 56; ++x)
        wave.lineTo (60.0f + (float) x, 64.0f + std::sin ((float) x * 0.35f) * (18.0f - (float) x * 0.22f));
    outline (g, wave, dark, 9.0f);
    outline (g, wave, Colour (0xFFFFD166), 5.0f);
    return img;
}

Image audioLab()
{
    auto img = canvas ((int) S);
    Graphics g (img);
    const Colour violet (0xFF7B68EE), dark (0xFF2A2160);
    Path flask;
    flask.startNewSubPath (52, 12);
    flask.lineTo (76, 12);
    flask.lineTo (76, 48);
    flask.lineTo (108, 106);
    flask.quadraticTo (112, 116, 100, 116);
    flask.lineTo (28, 116);
    flask.quadraticTo (16, 116, 20, 106);
    flask.lineTo (52, 48);
    flask.closeSubPath();
    g.setColour (Colour (0xFFF4F4F6));
    g.fillPath (flask);
    // Repeats the flask's base and corner curves point for point, so a change to one path must be
    // made in the other. The surface corners at 37 and 91 stop about 1.5 pixels short of the
    // glass; the flask's 5-pixel outline, drawn afterwards, hides that gap.
    Path liquid;
    liquid.startNewSubPath (37, 78);
    liquid.lineTo (91, 78);
    liquid.lineTo (108, 106);
    liquid.quadraticTo (112, 116, 100, 116);
    liquid.lineTo (28, 116);
    liquid.quadraticTo (16, 116, 20, 106);
    liquid.closeSubPath();
    g.setColour (violet);
    g.fillPath (liquid);
    g.setColour (Colours::white.withAlpha (0.8f));
    g.fillEllipse (52, 90, 10, 10);
    g.fillEllipse (70, 100, 7, 7);
    g.fillEllipse (60, 62, 6, 6);
    outline (g, flask, dark, 5.0f);
    g.setColour (dark);
    g.fillRoundedRectangle (46, 8, 36, 8, 3);
    return img;
}

Image seagull()
{
    auto img = canvas ((int) S);
    Graphics g (img);
    const Colour teal (0xFF1F8F8A), dark (0xFF0B3432);
    g.setColour (teal.withAlpha (0.18f));
    g.fillEllipse (6, 6, 116, 116);
    Path wave;
    wave.startNewSubPath (12, 96);
    // Pairs of x and y, read two at a time, so the loop's bound of 12 must match the number of
    // values. Smaller y is higher: the pulse leaves its baseline at 96, peaks at 80, drops to 110
    // and settles again.
    const float pts[] = { 30, 96, 38, 80, 46, 110, 54, 90, 62, 96, 116, 96 };
    for (int i = 0; i < 12; i += 2)
        wave.lineTo (pts[i], pts[i + 1]);
    outline (g, wave, teal, 5.0f);
    Path gull;
    gull.startNewSubPath (10, 62);
    gull.quadraticTo (34, 22, 64, 60);
    gull.quadraticTo (94, 22, 118, 62);
    gull.quadraticTo (92, 40, 64, 72);
    gull.quadraticTo (36, 40, 10, 62);
    gull.closeSubPath();
    g.setColour (Colour (0xFFF4F4F6));
    g.fillPath (gull);
    outline (g, gull, dark, 4.5f);
    g.setColour (Colour (0xFFFFD166));
    g.fillEllipse (60, 60, 8, 8);
    return img;
}

// Depth comes from paint order alone: dial, whole band, orb, then the near half of the band once
// more, and last the highlight and satellite.
Image centre()
{
    const int N = 2048;
    auto img = canvas (N);
    Graphics g (img);
    const float c = N / 2.0f;
    // outer ring with ticks
    g.setColour (Colour (0xFF2A2A35).withAlpha (0.85f));
    g.drawEllipse (c - 980, c - 980, 1960, 1960, 24);
    // Ticks stand 5 degrees apart, and every sixth one, at each 30 degrees, is longer and twice as
    // thick. They end at radius 955, just inside the ring, whose inner edge is at 968.
    for (int i = 0; i < 72; ++i)
    {
        const float a = MathConstants<float>::twoPi * (float) i / 72.0f;
        const float r0 = i % 6 == 0 ? 860.0f : 910.0f;
        g.drawLine (c + std::sin (a) * r0, c - std::cos (a) * r0, c + std::sin (a) * 955, c - std::cos (a) * 955, i % 6 == 0 ? 16.0f : 8.0f);
    }
    Path band;
    band.addEllipse (c - 820, c - 230, 1640, 460);
    band.applyTransform (AffineTransform::rotation (-0.42f, c, c));
    auto strokeBand = [&]
    {
        g.setColour (Colour (0xFFE6335F));
        g.strokePath (band, PathStrokeType (40));
        g.setColour (Colour (0xFF2A2A35));
        g.strokePath (band, PathStrokeType (10));
    };
    strokeBand(); // the far side, behind the orb
    // For a radial gradient the distance between the two points is the radius, here about 934
    // pixels. The violet centre sits up and left of the orb's middle, which makes the light seem
    // to come from there.
    ColourGradient grad (Colour (0xFF8C52FF), c - 220, c - 260, Colour (0xFF22D3EE), c + 420, c + 420, true);
    grad.addColour (0.55, Colour (0xFF06D6A0));
    g.setGradientFill (grad);
    g.fillEllipse (c - 560, c - 560, 1120, 1120);
    g.setColour (Colour (0xFF2A2A35));
    g.drawEllipse (c - 560, c - 560, 1120, 1120, 28);
    {
        // the near side, in front of the orb: below the band's long axis
        Graphics::ScopedSaveState state (g);
        // This rectangle begins at the centre line and turns by the same angle about the same
        // point as the band, so its upper edge lies on the band's long axis. Change both angles
        // together, or the band will pass in front of the orb at the wrong places.
        Path nearHalf;
        nearHalf.addRectangle (c - 1100, c, 2200, 1100);
        nearHalf.applyTransform (AffineTransform::rotation (-0.42f, c, c));
        // The clip must end with this block. The highlight and the satellite both lie above the
        // band's axis and would vanish if it were still in force.
        g.reduceClipRegion (nearHalf);
        strokeBand();
    }
    // highlight
    g.setColour (Colours::white.withAlpha (0.55f));
    g.fillEllipse (c - 330, c - 380, 260, 170);
    // satellites
    g.setColour (Colour (0xFFFFD166));
    // Drawn after the band, so it covers part of the band's upper right bend.
    g.fillEllipse (c + 600, c - 470, 150, 150);
    g.setColour (Colour (0xFF2A2A35));
    g.drawEllipse (c + 600, c - 470, 150, 150, 16);
    return img;
}

} // namespace

int main (int argc, char** argv)
{
    return orbantis::artwork::drawInto (argc, argv, []
    {
        // All eight pictures are drawn before the first is written. The names become file names
        // exactly as spelled, upper-case extension included.
        return orbantis::artwork::Pictures {
            { "btn_settings.png", gear() },
            { "btn_record.png", record() },
            { "btn_stow.png", stow() },
            { "rewind_skill_icon.png", rewind() },
            { "video_extract_icon.png", videoExtract() },
            { "anfang.PNG", audioLab() },
            { "audio_doctor_skill_seagull.png", seagull() },
            { "skill_tree_centre.png", centre() },
        };
    });
}
