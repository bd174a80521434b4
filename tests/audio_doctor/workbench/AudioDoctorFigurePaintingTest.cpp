// The six native views painted into images in both themes over analysed sources: plot
// fill, curves in their source colours, the 0 ms label, legend text that reads on its
// background, and the Chinese title's glyphs. Pictures go to test-artefacts/workbench/.
#include "WorkbenchTestSupport.h"

#include "audio_doctor/figures/FilledFigureRecord.h"
#include "support/TextRecorder.h"
#include "ui/UiTestSupport.h"

#include <unordered_map>

namespace orbantis::test
{
namespace
{
// The figure plate of a 1080 × 820 workbench, inset as the window's paint insets it.
const juce::Rectangle<float> kFigureArea (62.0f, 180.0f, 956.0f, 534.0f);

struct Painted
{
    juce::Image image;
    Content::FigureLayout layout;
};

// Calls fn (colour) for every pixel of the region.
template <typename Function>
void forEachPixel (const juce::Image& image, juce::Rectangle<float> region, Function&& fn)
{
    const auto area = region.toNearestInt().getIntersection (image.getBounds());
    const juce::Image::BitmapData pixels (image, juce::Image::BitmapData::readOnly);

    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
            fn (pixels.getPixelColour (x, y));
}

// How many pixels of the region lie within `tolerance` of the colour on every channel.
int countColour (const juce::Image& image, juce::Rectangle<float> region, juce::Colour colour, int tolerance = 6)
{
    int count = 0;
    forEachPixel (image, region, [&] (juce::Colour pixel)
    {
        if (std::abs (pixel.getRed() - colour.getRed()) <= tolerance
            && std::abs (pixel.getGreen() - colour.getGreen()) <= tolerance
            && std::abs (pixel.getBlue() - colour.getBlue()) <= tolerance && pixel.getAlpha() == 255)
            ++count;
    });
    return count;
}

bool holdsColour (const juce::Image& image, juce::Rectangle<float> region, juce::Colour colour, int tolerance = 6)
{
    return countColour (image, region, colour, tolerance) > 0;
}

// The colour most pixels of the region have.
juce::Colour dominantColour (const juce::Image& image, juce::Rectangle<float> region)
{
    std::unordered_map<juce::uint32, int> counts;
    forEachPixel (image, region, [&counts] (juce::Colour pixel) { ++counts[pixel.getARGB()]; });

    const auto best = std::max_element (counts.begin(), counts.end(),
                                        [] (const auto& a, const auto& b) { return a.second < b.second; });
    return best == counts.end() ? juce::Colour() : juce::Colour (best->first);
}

// The darkest and the brightest perceived brightness in the region.
juce::Range<float> brightnessRange (const juce::Image& image, juce::Rectangle<float> region)
{
    auto darkest = 1.0f, brightest = 0.0f;
    forEachPixel (image, region, [&] (juce::Colour pixel)
    {
        darkest = juce::jmin (darkest, pixel.getPerceivedBrightness());
        brightest = juce::jmax (brightest, pixel.getPerceivedBrightness());
    });
    return { darkest, brightest };
}

class AudioDoctorFigurePainting : public ::testing::TestWithParam<bool>
{
protected:
    void SetUp() override
    {
        const auto& sources = FilledFigureSources::get();
        auto& content = *fixture.content;
        content.sourceAssets[Content::dryA] = std::make_unique<Asset> (sources.dry);
        content.sourceAssets[Content::wetA] = std::make_unique<Asset> (sources.wetA);
        content.sourceAssets[Content::wetB] = std::make_unique<Asset> (sources.wetB);
        content.themeCombo.setSelectedId (light() ? 2 : 1, juce::sendNotificationSync);
    }

    bool light() const { return GetParam(); }

    Painted paintView (int view, const juce::String& artefactSuffix = {})
    {
        auto& content = *fixture.content;
        content.viewCombo.setSelectedId (view, juce::sendNotificationSync);

        // Drawn over the colour the glass plate shows, as the window draws it.
        juce::Image image (juce::Image::ARGB, content.getWidth(), content.getHeight(), true);
        {
            juce::Graphics g (image);
            g.fillAll (juce::Colour (light() ? 0xfff1f3f6u : 0xff07080bu));
            content.drawGlassPlate (g, kFigureArea.expanded (14.0f), 0.30f);
            content.drawFigure (g, kFigureArea);
        }

        saveArtefact (image, "view" + juce::String (view) + artefactSuffix + (light() ? "_light" : "_dark"), "workbench");
        return { image, content.getFigureLayout (kFigureArea) };
    }

    juce::Colour sourceColour (Content::SourceColour role) const { return Content::getSourceColour (role, light()); }

    WorkbenchFixture fixture;
};
} // namespace

TEST_P (AudioDoctorFigurePainting, FramedViewsShowTheirCurvesOnThePlotFill)
{
    const juce::Colour plotFill (light() ? 0xfff8f9fbu : 0xff0a0d13u);

    for (const auto view : { 1, 2, 3, 6 })
    {
        SCOPED_TRACE (view);
        const auto [image, layout] = paintView (view);
        EXPECT_EQ (dominantColour (image, layout.plot), plotFill);

        // The curves: the first display slot in blue, WET A in yellow and WET B in pink (the
        // group-delay view draws only the WETs), counted left of the legend's swatches.
        const auto curves = layout.plot.withTrimmedRight (170.0f);
        constexpr int kCurvePixels = 150;

        if (view != 3)
        {
            EXPECT_GT (countColour (image, curves, sourceColour (Content::SourceColour::blue)), kCurvePixels);
        }

        EXPECT_GT (countColour (image, curves, sourceColour (Content::SourceColour::yellow)), kCurvePixels);
        EXPECT_GT (countColour (image, curves, sourceColour (Content::SourceColour::pink)), kCurvePixels);

        // The Chinese title has glyphs.
        EXPECT_GT (countInkedPixels (image.getClippedImage (kFigureArea.withSize (80.0f, 28.0f).toNearestInt())), 100);
    }
}

TEST_P (AudioDoctorFigurePainting, LegendTextReadsOnThePlot)
{
    const auto [image, layout] = paintView (1);
    const auto& plot = layout.plot;
    // The first legend row's label box.
    const juce::Rectangle<float> label (plot.getRight() - 160.0f + 46.0f, plot.getY() + 16.0f, 89.0f, 14.0f);

    // Dark text on the light plot, light text on the dark one.
    const auto brightness = brightnessRange (image, label);

    if (light())
        EXPECT_LT (brightness.getStart(), 0.35f);
    else
        EXPECT_GT (brightness.getEnd(), 0.8f);

    // Some pixel of the label is far from the plot fill toward the theme's text colour.
    EXPECT_TRUE (holdsColour (image, label, juce::Colour (light() ? 0xff20242cu : 0xfff3eee4u), 40));
}

TEST_P (AudioDoctorFigurePainting, GroupDelayMarksItsZeroInCyanAndItsReference)
{
    const auto [image, layout] = paintView (3);
    const auto& plot = layout.plot;

    // The scale is the curves' own: a few milliseconds, not -20 … 80 ms, with 0 ms inside it.
    const auto scale = fixture.content->getGroupDelayScale();
    EXPECT_LT (scale.getStart(), 0.0f);
    EXPECT_GT (scale.getEnd(), 0.0f);
    EXPECT_LT (scale.getLength(), 100.0f);
    const auto zeroY = plot.getBottom() - plot.getHeight() * (0.0f - scale.getStart()) / scale.getLength();
    const juce::Rectangle<float> zeroLabel ((float) (int) (plot.getX() - 46.0f), (float) (int) (zeroY - 9.0f), 38.0f, 18.0f);

    bool cyan = false;
    forEachPixel (image, zeroLabel, [&cyan] (juce::Colour pixel)
    {
        cyan = cyan || (pixel.getGreen() > 150 && pixel.getRed() < 90 && pixel.getBlue() > 110);
    });

    EXPECT_TRUE (cyan);

    // The dry reference line across the plot.
    EXPECT_TRUE (holdsColour (image, { plot.getCentreX(), zeroY - 1.0f, 40.0f, 3.0f },
                              sourceColour (Content::SourceColour::blue).withAlpha ((juce::uint8) 255), 60));
}

TEST_P (AudioDoctorFigurePainting, SpectrogramAndReverbViewsStackTheirPanels)
{
    const juce::Colour panelFill (light() ? 0xfffbfcfeu : 0xff0a0d13u);

    {
        const auto [image, layout] = paintView (4);
        // The margin above the first panel's image is the panel's fill; the images below it are not blank.
        EXPECT_EQ (image.getPixelAt ((int) layout.plot.getCentreX(), (int) layout.plot.getY() + 2), panelFill);
        EXPECT_NE (dominantColour (image, layout.plot.withTrimmedTop (10.0f).withHeight (40.0f)), juce::Colour());
    }

    {
        const auto [image, layout] = paintView (5);
        const auto [decay, tails] = Content::getReverbSpaceLayout (layout.plot, 3);
        // With three tails the decay plot has 40 % of the plot, or gives the tails' time axis
        // only what it lacks.
        EXPECT_LE (decay.getHeight(), 0.40f * layout.plot.getHeight());
        EXPECT_GE (decay.getHeight(), 0.32f * layout.plot.getHeight());
        EXPECT_EQ (dominantColour (image, decay), juce::Colour (light() ? 0xfff8f9fbu : 0xff0a0d13u));
        EXPECT_TRUE (holdsColour (image, decay, sourceColour (Content::SourceColour::yellow)));
        // The strips start below the decay plot's time labels and axis title (34 px).
        EXPECT_FLOAT_EQ (tails.getY(), decay.getBottom() + 34.0f);
        EXPECT_EQ (image.getPixelAt ((int) tails.getCentreX(), (int) tails.getY() + 2), panelFill);
    }
}

TEST_P (AudioDoctorFigurePainting, ViewsWithoutTheirDataShowAHint)
{
    auto& content = *fixture.content;
    content.sourceAssets[Content::dryA]->dynamicsRms.clear();
    content.sourceAssets[Content::wetA]->groupDelay.clear();
    content.sourceAssets[Content::wetB]->groupDelay.clear();

    for (const auto view : { 3, 6 })
    {
        const auto [image, layout] = paintView (view, "_hint");
        // The hint's box is the dark hint colour in both themes.
        EXPECT_EQ (dominantColour (image, layout.plot), juce::Colour (0xff0a0d13));
    }
}

// Under the spectrogram panels the time axis in seconds and the key of the colours, as the
// exported figure of the view has them: the axis spans the panels' width, its ticks run from 0 s
// to the longest source, the key from 80 dB below the loudest bin up to it, and all of it lies
// below the last panel. The reverb view's three tails carry it too at the window's opening size,
// each panel at least 40 px high, below the decay plot.
TEST_P (AudioDoctorFigurePainting, SpectrogramPanelsCarryTheirTimeAxisAndColourKey)
{
    auto& content = *fixture.content;
    const auto minus = juce::String::fromUTF8 ("\xe2\x88\x92");

    for (const auto view : { 4, 5 })
    {
        SCOPED_TRACE (view);
        content.viewCombo.setSelectedId (view, juce::sendNotificationSync);
        const auto painted = drawRecordingTexts (content.getWidth(), content.getHeight(),
                                                 [&content] (juce::Graphics& g) { content.drawFigure (g, kFigureArea); },
                                                 juce::Colour (light() ? 0xfff1f3f6u : 0xff07080bu));
        saveArtefact (painted.image, "view" + juce::String (view) + "_time_axis" + (light() ? "_light" : "_dark"), "workbench");
        const auto plot = content.getFigureLayout (kFigureArea).plot;

        const auto find = [&painted] (const juce::String& text) -> const DrawnText*
        {
            for (const auto& t : painted.texts)
                if (! t.hidden && t.text == text)
                    return &t;

            return nullptr;
        };

        // The time scale's tick labels ("0.0s" … "2.0s"): the leftmost names 0, the rightmost the
        // longest source's length, at the panels' right edge.
        std::vector<const DrawnText*> ticks;

        for (const auto& t : painted.texts)
            if (! t.hidden && t.text.endsWith ("s") && t.text.dropLastCharacters (1).trim().containsOnly ("0123456789."))
                ticks.push_back (&t);

        const auto* seconds = find ("seconds");
        const auto* bottom = find (minus + "80 dB");
        const auto* top = find ("0 dB (loudest bin)");
        ASSERT_TRUE (ticks.size() >= 2 && seconds != nullptr && bottom != nullptr && top != nullptr) << describeTexts (painted.texts);

        const auto byX = [] (const DrawnText* a, const DrawnText* b) { return a->box.getX() < b->box.getX(); };
        const auto* zero = *std::min_element (ticks.begin(), ticks.end(), byX);
        const auto* last = *std::max_element (ticks.begin(), ticks.end(), byX);
        EXPECT_TRUE (zero->text.startsWith ("0")) << zero->text;
        EXPECT_NEAR (zero->box.getX(), plot.getX(), 4.0f);
        EXPECT_NEAR (last->box.getRight(), plot.getRight(), 4.0f) << last->text;
        EXPECT_TRUE (plot.contains (top->box)) << top->box.toString();
        EXPECT_GT (seconds->box.getY(), zero->box.getBottom());
        EXPECT_TRUE (textsReadable (painted.texts)) << describeTexts (painted.texts);
        EXPECT_TRUE (textsContrast (painted, plot)) << describeTexts (painted.texts);

        // Nothing of a panel reaches below the axis's ticks: the panels end above them.
        const auto* label = find (content.getDisplaySlotLabel (0) + (view == 5 ? " tail" : ""));
        ASSERT_NE (label, nullptr) << describeTexts (painted.texts);
        EXPECT_LT (label->box.getBottom(), zero->box.getY());

        if (view == 5)
        {
            // The three tails, 8 px apart, keep 40 px each above the axis; the first lies below
            // the decay plot's own time labels and title.
            const auto tails = Content::getReverbSpaceLayout (plot, 3).tails;
            const auto* third = find (content.getDisplaySlotLabel (2) + " tail");
            ASSERT_NE (third, nullptr) << describeTexts (painted.texts);
            EXPECT_GE (zero->box.getY() - tails.getY(), 3.0f * 40.0f + 2.0f * 8.0f);
            EXPECT_GE (label->box.getY(), tails.getY());

            const auto* decayTitle = find (juce::String::fromUTF8 ("时间 (s)"));
            ASSERT_NE (decayTitle, nullptr) << describeTexts (painted.texts);
            EXPECT_LT (decayTitle->box.getBottom(), tails.getY());
        }
    }
}

INSTANTIATE_TEST_SUITE_P (Themes, AudioDoctorFigurePainting, ::testing::Values (false, true),
                          [] (const auto& test) { return test.param ? "Light" : "Dark"; });
} // namespace orbantis::test
