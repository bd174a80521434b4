#include "UiTestSupport.h"

#include "support/TextRecorder.h"
#include "ui/TextContrast.h"

namespace orbantis::test
{
namespace
{
class TextContrastTest : public PaintingTest
{
};

// A text in the colour the solver chose for it, drawn onto its background from `x` (a fraction
// of a pixel anywhere), as a reader sees it.
float drawnContrastOf (const juce::String& text, const juce::Font& font, juce::Colour colour, juce::Colour background, float x)
{
    const auto painted = drawRecordingTexts (160, 40, [&] (juce::Graphics& g)
    {
        g.setColour (colour);
        g.setFont (font);
        g.drawText (text, juce::Rectangle<float> (x, 4.0f, 150.0f, 32.0f), juce::Justification::centredLeft, false);
    }, background);

    if (painted.texts.size() != 1)
        return 0.0f;

    return drawnTextContrast (painted.image, painted.texts.front());
}

// Small thin texts come out fainter than their colour, and how much fainter depends on the
// glyphs and where across a pixel they land: the colour is chosen from the text's own glyphs.
TEST_F (TextContrastTest, ATextInTheChosenColourReadsAsDrawnWhereverItLands)
{
    const struct
    {
        const char* text;
        float height;
        bool bold;
        juce::uint32 colour, background;
    } cases[] = {
        { "12", 7.0f, false, 0xff70707f, 0xffffffff },         // a scale number on white
        { "-5", 9.0f, false, 0xff000000, 0xffd45c42 },         // on a mid-tone red: black only just reaches it
        { "Momentary", 8.0f, false, 0xff636370, 0xffe8e4dd },  // a label on paper
        { "TP L", 8.0f, true, 0xff8a8a99, 0xff1a1a22 },        // a light label on a dark panel
        { "R", 10.0f, true, 0xffe0a040, 0xffd8e8e4 },          // a trace's hue on a pale panel
        { "LRA", 9.0f, false, 0x80f5f5f7, 0xff0a0a18 },        // translucent on a dark ground
        { "1.5s", 9.0f, false, 0xff2b5d97, 0xffe8e4dd },
    };

    for (const auto& c : cases)
    {
        const juce::Font font (c.height, c.bold ? juce::Font::bold : juce::Font::plain);
        const juce::Colour text (c.colour), background (c.background);
        const auto chosen = withDrawnContrastAgainst (text, background, font, c.text);

        // Where no colour can reach the ratio at this size, the solver gives black or white.
        if (getBestDrawnContrast (background, font, c.text) < kReadableContrastRatio)
        {
            EXPECT_TRUE (chosen == juce::Colours::black || chosen == juce::Colours::white) << c.text;
            continue;
        }

        // The hue stays where the colour has one.
        if (text.getSaturation() > 0.2f && chosen.getSaturation() > 0.2f)
        {
            EXPECT_NEAR (chosen.getHue(), text.getHue(), 0.03f) << c.text;
        }

        for (float x = 10.0f; x < 11.0f; x += 0.07f)
            EXPECT_GE (drawnContrastOf (c.text, font, chosen, background, x), kReadableContrastRatio)
                << c.text << " at " << x << " in " << chosen.toDisplayString (true) << " on " << background.toDisplayString (false);
    }
}

// A text that reads already keeps its colour, and a background no colour can stand out from at
// that size says so: a large text reaches what its colour does, a small one much less.
TEST_F (TextContrastTest, AReadableTextKeepsItsColourAndTheReachIsKnown)
{
    const juce::Font small (7.0f), large (24.0f, juce::Font::bold);
    const juce::Colour paper (0xffe8e4dd), midRed (0xffd45c42);

    const juce::Colour ink (0xff303038);
    EXPECT_EQ (withDrawnContrastAgainst (ink, paper, juce::Font (13.0f, juce::Font::bold), "Integrated"), ink);

    // The small text's best is well below what its colour alone could reach.
    EXPECT_LT (getBestDrawnContrast (midRed, small, "12"), contrastRatio (juce::Colours::black, midRed) - 0.5f);
    EXPECT_NEAR (getBestDrawnContrast (midRed, large, "12"), contrastRatio (juce::Colours::black, midRed), 0.1f);
    EXPECT_LT (getGlyphInkShare (small, "1"), getGlyphInkShare (large, "1"));
}
// A lone thin stem split between two pixel columns cannot be read on a mid-tone in any colour;
// set where it lies on one column, it can.
TEST_F (TextContrastTest, ALoneStemSetAtItsSharpestFractionReads)
{
    const juce::Font font (9.0f, juce::Font::bold);
    const juce::Colour midRed (0xffd45c42);
    const auto faintest = [&]
    {
        auto lowest = 21.0f;

        for (float x = 10.0f; x < 11.0f; x += 0.07f)
            lowest = juce::jmin (lowest, drawnContrastOf ("I", font, juce::Colours::black, midRed, x));

        return lowest;
    }();

    EXPECT_LT (faintest, kReadableContrastRatio);
    EXPECT_GE (drawnContrastOf ("I", font, juce::Colours::black, midRed, 10.0f + getSharpestSubPixelOffset (font, "I")),
               kReadableContrastRatio);
}
} // namespace
} // namespace orbantis::test
