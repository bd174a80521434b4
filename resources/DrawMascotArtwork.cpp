// Draws the mascot's Pemmo artwork and writes it as PNG files into the folder given on the
// command line:
//   temp_binary_data_25  the body, 2048 x 2048: a round gold character whose face lies under the
//                        visor (centre at 0.39 of the height, about 0.4 of the width wide), two
//                        ears at the top corners and a belt buckle with a lightning sign at 0.78
//                        of the height;
//   temp_binary_data_26  the nose, 1024 x 1024, drawn under the visor centre between the eyes.
// The files in resources/mascot/ were made with this program (target orbantis_draw_mascot_artwork).
#include "ArtworkTool.h"

namespace
{
const juce::Colour gold { 0xfff9e353 };
const juce::Colour goldShade { 0xffe2bf2e };
const juce::Colour goldEdge { 0xffa9841c };
const juce::Colour earInner { 0xfff7a8b8 };
const juce::Colour faceWhite { 0xfffffefa };
const juce::Colour beltBrown { 0xff6b4a2b };
const juce::Colour buckleMetal { 0xffd9dce3 };
const juce::Colour buckleEdge { 0xff8a8f9c };
const juce::Colour boltYellow { 0xffffd12a };
const juce::Colour cheekPink { 0x66ff7fa0 };
const juce::Colour noseBrown { 0xff3b2a22 };

// Shading from the top-left light.
juce::ColourGradient goldGradient (juce::Rectangle<float> area)
{
    juce::ColourGradient gradient (gold.brighter (0.25f), area.getX() + 0.3f * area.getWidth(), area.getY() + 0.25f * area.getHeight(),
                                   goldShade, area.getRight(), area.getBottom(), true);
    gradient.addColour (0.55, gold);
    return gradient;
}

void fillShadedEllipse (juce::Graphics& g, juce::Rectangle<float> area, float edgeWidth)
{
    g.setGradientFill (goldGradient (area));
    g.fillEllipse (area);
    g.setColour (goldEdge);
    g.drawEllipse (area, edgeWidth);
}

juce::Image drawBody()
{
    constexpr float size = 2048.0f;
    juce::Image image (juce::Image::ARGB, 2048, 2048, true);
    juce::Graphics g (image);
    const auto at = [] (float x, float y, float w, float h) { return juce::Rectangle<float> (x * size, y * size, w * size, h * size); };
    const float edge = 0.008f * size;

    // Feet and arms first, so that the body overlaps them.
    fillShadedEllipse (g, at (0.30f, 0.88f, 0.17f, 0.09f), edge);
    fillShadedEllipse (g, at (0.53f, 0.88f, 0.17f, 0.09f), edge);
    fillShadedEllipse (g, at (0.14f, 0.62f, 0.14f, 0.20f), edge);
    fillShadedEllipse (g, at (0.72f, 0.62f, 0.14f, 0.20f), edge);

    // Body.
    const auto body = at (0.22f, 0.56f, 0.56f, 0.38f);
    g.setGradientFill (goldGradient (body));
    g.fillRoundedRectangle (body, 0.16f * size);
    g.setColour (goldEdge);
    g.drawRoundedRectangle (body, 0.16f * size, edge);

    // Belt with its buckle and lightning sign.
    const auto belt = at (0.225f, 0.75f, 0.55f, 0.06f);
    g.setColour (beltBrown);
    g.fillRect (belt);
    const auto buckle = at (0.425f, 0.725f, 0.15f, 0.11f);
    g.setColour (buckleMetal);
    g.fillRoundedRectangle (buckle, 0.02f * size);
    g.setColour (buckleEdge);
    g.drawRoundedRectangle (buckle, 0.02f * size, 0.006f * size);

    juce::Path bolt;
    bolt.startNewSubPath (0.515f * size, 0.735f * size);
    bolt.lineTo (0.468f * size, 0.785f * size);
    bolt.lineTo (0.497f * size, 0.785f * size);
    bolt.lineTo (0.482f * size, 0.825f * size);
    bolt.lineTo (0.535f * size, 0.77f * size);
    bolt.lineTo (0.505f * size, 0.77f * size);
    bolt.closeSubPath();
    g.setColour (boltYellow);
    g.fillPath (bolt);
    g.setColour (goldEdge);
    g.strokePath (bolt, juce::PathStrokeType (0.004f * size, juce::PathStrokeType::curved));

    // Ears at the top corners.
    for (const float x : { 0.14f, 0.66f })
    {
        const auto ear = at (x, 0.0f, 0.20f, 0.20f);
        fillShadedEllipse (g, ear, edge);
        g.setColour (earInner);
        g.fillEllipse (ear.reduced (0.045f * size));
    }

    // Head, with the white face where the visor sits.
    const auto head = at (0.13f, 0.10f, 0.74f, 0.58f);
    fillShadedEllipse (g, head, edge);
    g.setColour (faceWhite);
    g.fillEllipse (at (0.27f, 0.22f, 0.46f, 0.34f));

    // Cheeks beside the face.
    g.setColour (cheekPink);
    g.fillEllipse (at (0.19f, 0.45f, 0.1f, 0.06f));
    g.fillEllipse (at (0.71f, 0.45f, 0.1f, 0.06f));
    return image;
}

juce::Image drawNose()
{
    constexpr float size = 1024.0f;
    juce::Image image (juce::Image::ARGB, 1024, 1024, true);
    juce::Graphics g (image);

    // A rounded, upside-down triangle with a shine, and a small mouth below it.
    juce::Path nose;
    nose.startNewSubPath (0.22f * size, 0.12f * size);
    nose.quadraticTo (0.5f * size, 0.02f * size, 0.78f * size, 0.12f * size);
    nose.quadraticTo (0.86f * size, 0.18f * size, 0.6f * size, 0.42f * size);
    nose.quadraticTo (0.5f * size, 0.5f * size, 0.4f * size, 0.42f * size);
    nose.quadraticTo (0.14f * size, 0.18f * size, 0.22f * size, 0.12f * size);
    nose.closeSubPath();
    g.setColour (noseBrown);
    g.fillPath (nose);
    g.setColour (juce::Colours::white.withAlpha (0.55f));
    g.fillEllipse (0.36f * size, 0.12f * size, 0.16f * size, 0.07f * size);

    juce::Path mouth;
    mouth.startNewSubPath (0.5f * size, 0.46f * size);
    mouth.lineTo (0.5f * size, 0.56f * size);
    mouth.quadraticTo (0.42f * size, 0.68f * size, 0.3f * size, 0.6f * size);
    mouth.startNewSubPath (0.5f * size, 0.56f * size);
    mouth.quadraticTo (0.58f * size, 0.68f * size, 0.7f * size, 0.6f * size);
    g.setColour (noseBrown);
    g.strokePath (mouth, juce::PathStrokeType (0.035f * size, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
    return image;
}
} // namespace

int main (int argc, char** argv)
{
    return orbantis::artwork::drawInto (argc, argv, []
    {
        return orbantis::artwork::Pictures { { "temp_binary_data_25", drawBody() }, { "temp_binary_data_26", drawNose() } };
    });
}
