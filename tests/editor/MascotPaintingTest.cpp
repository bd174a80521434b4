// The mascot painted into images: hit zones, layouts, expressions, the vial, the results bubble
// and the history screens. Pictures go to test-artefacts/ui/ in the build folder.
#include "MascotTestSupport.h"

#include "platform/FallbackTypeface.h"
#include "support/DirtyRegionPainter.h"
#include "support/TextRecorder.h"
#include "ui/DesktopThemes.h"
#include "ui/UiTestSupport.h"

#include <gtest/gtest.h>

#include <functional>

namespace orbantis
{
namespace
{
using Mascot = HoloLumoComponent;

class MascotPaintingTest : public test::PaintingTest
{
protected:
    void TearDown() override
    {
        fixture.processor.recorder.recording.store (false);
        test::PaintingTest::TearDown();
    }

    test::MascotFixture fixture;
    Mascot& mascot = *fixture.mascot;
};

int countPixels (const juce::Image& image, juce::Rectangle<int> area, const std::function<bool (juce::Colour)>& matches)
{
    int count = 0;
    area = area.getIntersection (image.getBounds());

    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
            if (matches (image.getPixelAt (x, y)))
                ++count;

    return count;
}

bool isOrange (juce::Colour c) { return c.getRed() > 200 && c.getGreen() > 90 && c.getGreen() < 180 && c.getBlue() < 130; }
bool isPink (juce::Colour c) { return c.getRed() > 150 && c.getGreen() < 90 && c.getBlue() > 50 && c.getRed() > c.getBlue() + 50; }
bool isBlue (juce::Colour c) { return c.getBlue() > 170 && c.getRed() < 110; }
bool isDark (juce::Colour c) { return c.getAlpha() > 200 && c.getRed() < 60 && c.getGreen() < 60 && c.getBlue() < 60; }
bool isAmber (juce::Colour c) { return c.getRed() > 170 && c.getGreen() > 110 && c.getGreen() < 170 && c.getBlue() < 70; }
bool isDeepGold (juce::Colour c) { return c.getRed() > 110 && c.getGreen() > 0.5f * c.getRed() && c.getGreen() < 0.8f * c.getRed() && c.getBlue() < 40; }

LumoBatchAnalysisItem item (const juce::String& name, float value, int channels, float centre = -100.0f)
{
    LumoBatchAnalysisItem result;
    result.fileName = name;
    result.peakDb = value + 10.0f;
    result.maxMomentaryLufs = value + 3.0f;
    result.maxShortTermLufs = value + 1.0f;
    result.integratedLufs = value;
    result.centreLufs = centre;
    result.numChannels = channels;
    result.valid = true;
    return result;
}

// A file cut short: measured over the 2.1 s it holds of the 5 s its header declares.
LumoBatchAnalysisItem cutItem (const juce::String& name, float value, int channels)
{
    auto result = item (name, value, channels);
    result.endedEarly = true;
    result.secondsPresent = 2.112;
    result.secondsDeclared = 5.0;
    return result;
}

void showResults (test::MascotFixture& fixture, std::vector<LumoBatchAnalysisItem> items)
{
    fixture.mascot->receiveBatchResults (fixture.mascot->analysisGeneration, std::move (items));
    fixture.tick (2);
    ASSERT_EQ (fixture.mascot->mode, Mascot::modeResults);
}

juce::Rectangle<int> visorArea (const Mascot& mascot)
{
    return mascot.visorPath.getBounds().getSmallestIntegerContainer();
}
} // namespace

TEST_F (MascotPaintingTest, HitZonesFollowTheTableForBothSkins)
{
    struct Expected
    {
        Mascot::SkinType skin;
        juce::Rectangle<float> face, vial, dismissA, dismissB, lightning;
    };

    const float u = 0.18f * 280.0f;
    const float cx = 140.0f - 0.6f * u;
    const float cy = 180.0f - 0.3f * u;
    const Expected cases[] = {
        { Mascot::Lumo, { cx - u, cy - u, 2 * u, 2 * u }, { cx + 1.4f * u, cy - 0.7f * u, 0.6f * u, 1.2f * u },
          { cx - 0.895f * u, cy - 1.555f * u, 0.35f * u, 0.75f * u }, { cx + 0.545f * u, cy - 1.555f * u, 0.35f * u, 0.75f * u },
          { cx - 0.35f * u, cy + 1.5f * u - 0.245f * u, 0.7f * u, 0.49f * u } },
        { Mascot::Pemmo, { cx - 2 * u, cy - 1.62f * u, 4 * u, 3.2f * u }, { cx + 1.4f * u, cy - 0.7f * u, 0.6f * u, 1.2f * u },
          { cx - 1.49f * u, cy - 1.69f * u, 0.9f * u, 0.9f * u }, { cx + 0.59f * u, cy - 1.69f * u, 0.9f * u, 0.9f * u },
          { cx - 0.35f * u, cy + 1.5f * u - 0.245f * u, 0.7f * u, 0.49f * u } },
    };

    const auto near = [] (juce::Rectangle<float> a, juce::Rectangle<float> b)
    {
        return std::abs (a.getX() - b.getX()) < 0.01f && std::abs (a.getY() - b.getY()) < 0.01f
               && std::abs (a.getWidth() - b.getWidth()) < 0.01f && std::abs (a.getHeight() - b.getHeight()) < 0.01f;
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.skin == Mascot::Lumo ? "Lumo" : "Pemmo");
        mascot.setSkin (c.skin);
        const auto image = fixture.paint();
        test::saveArtefact (image, c.skin == Mascot::Lumo ? "mascot_lumo_idle" : "mascot_pemmo_idle");
        EXPECT_TRUE (near (mascot.faceZone, c.face)) << mascot.faceZone.toString();
        EXPECT_TRUE (near (mascot.vialZone, c.vial)) << mascot.vialZone.toString();
        EXPECT_TRUE (near (mascot.dismissZoneA, c.dismissA)) << mascot.dismissZoneA.toString();
        EXPECT_TRUE (near (mascot.dismissZoneB, c.dismissB)) << mascot.dismissZoneB.toString();
        EXPECT_TRUE (near (mascot.lightningZone, c.lightning)) << mascot.lightningZone.toString();

        // The visor: 1.62u wide about cx, its top edge 0.5618u above the visor line at the humps.
        const auto visor = mascot.visorPath.getBounds();
        EXPECT_NEAR (visor.getCentreX(), cx, 0.01f);
        EXPECT_NEAR (visor.getWidth(), 2 * 0.8094f * u, 0.01f);
        EXPECT_NEAR (visor.getY(), cy - 0.06f * u - 0.5618f * u, 0.01f * u);
        EXPECT_GT (test::countInkedPixels (image), 1000);
    }

    // Under 40 px high nothing is drawn and the zones stay as they were.
    const auto before = mascot.faceZone;
    mascot.setSize (280, 39);
    EXPECT_EQ (test::countInkedPixels (fixture.paint()), 0);
    EXPECT_EQ (mascot.faceZone, before);
    mascot.setSize (280, 40);
    EXPECT_GT (test::countInkedPixels (fixture.paint()), 0);
    EXPECT_NE (mascot.faceZone, before);
}

TEST_F (MascotPaintingTest, TheBubbleSitsBesideFrom560By300AndBelowOtherwise)
{
    showResults (fixture, { item ("a.wav", -14.0f, 2) });

    mascot.setSize (560, 300);
    auto image = fixture.paint();
    auto bubble = mascot.getResultsBubbleBounds();
    EXPECT_EQ (bubble, juce::Rectangle<float> (246.4f + 10.0f + 10.0f, 14.0f, 560.0f - 246.4f - 10.0f - 20.0f, 272.0f));
    EXPECT_TRUE (isDeepGold (image.getPixelAt (static_cast<int> (bubble.getX()) + 60, 150))) << "the gold box";
    EXPECT_LT (mascot.faceZone.getRight(), bubble.getX());
    test::saveArtefact (image, "mascot_results_panel_large");

    for (const auto size : { juce::Point<int> (559, 300), juce::Point<int> (560, 299) })
    {
        SCOPED_TRACE (size.toString());
        mascot.setSize (size.x, size.y);
        image = fixture.paint();
        bubble = mascot.getResultsBubbleBounds();
        const float b = 0.38f * static_cast<float> (size.y);
        EXPECT_NEAR (bubble.getY(), static_cast<float> (size.y) - b, 0.01f);
        EXPECT_EQ (bubble.getWidth(), static_cast<float> (size.x));
        EXPECT_TRUE (test::coloursMatch (image.getPixelAt (12, static_cast<int> (bubble.getBottom()) - 6), juce::Colour (0xfff5f7fa)))
            << "the light box";
        EXPECT_LT (mascot.faceZone.getBottom(), bubble.getBottom());
    }
}

TEST_F (MascotPaintingTest, ExpressionsFollowTheSquashTheFaceStyleAndTheSkills)
{
    mascot.lightningMix = 1.0f;

    // During a flip, wf below 0.3 leaves the screen without eyes.
    mascot.mode = Mascot::modeFlipping;
    mascot.pendingMode = Mascot::modeDropZone;
    mascot.flipProgress = 0.3f;  // wf 0.4
    auto image = fixture.paint();
    EXPECT_GT (countPixels (image, visorArea (mascot), isOrange), 10);
    mascot.flipProgress = 0.4f;  // wf 0.2
    image = fixture.paint();
    EXPECT_EQ (countPixels (image, visorArea (mascot), isOrange), 0);

    // Pemmo at 0.5 shows the plush face even when dizzy; at 0.51 the spirals.
    mascot.mode = Mascot::modeIdle;
    mascot.isDizzy = true;
    mascot.lightningMix = 0.5f;
    image = fixture.paint();
    EXPECT_EQ (countPixels (image, visorArea (mascot), isOrange), 0);
    EXPECT_GT (countPixels (image, visorArea (mascot), isDark), 20) << "the dot eyes";
    mascot.lightningMix = 0.51f;
    image = fixture.paint();
    EXPECT_GT (countPixels (image, visorArea (mascot), isOrange), 20);
    test::saveArtefact (image, "mascot_pemmo_dizzy");

    // Rewind beats extract.
    mascot.isDizzy = false;
    mascot.lightningMix = 1.0f;
    mascot.beginExtract();
    mascot.beginRewindSave();
    image = fixture.paint();
    EXPECT_GT (countPixels (image, visorArea (mascot), isBlue), 20);
    EXPECT_EQ (countPixels (image, visorArea (mascot), isAmber), 0);
    mascot.rewindSaveActive = false;
    image = fixture.paint();
    EXPECT_GT (countPixels (image, visorArea (mascot), isAmber), 20);
}

TEST_F (MascotPaintingTest, TheVialEmptiesWithTheVisorPowerAndShatters)
{
    auto image = fixture.paint();
    const auto vial = mascot.vialZone.getSmallestIntegerContainer();
    EXPECT_GT (countPixels (image, vial, isPink), 20);

    mascot.visorPower = 0.01f;
    image = fixture.paint();
    EXPECT_EQ (countPixels (image, vial, isPink), 0);

    mascot.visorPower = 1.0f;
    mascot.receiveBatchResults (mascot.analysisGeneration, { item ("loud.wav", -1.0f, 2) });
    ASSERT_TRUE (mascot.overloadBurstActive);
    fixture.tick (12);
    image = fixture.paint();
    test::saveArtefact (image, "mascot_vial_shattered");
    EXPECT_GT (countPixels (image, image.getBounds(), isPink), 20) << "sparks and the broken rim";
}

// Every text of the bubble reads against the box behind it: the light box under the character
// and the gold box beside it, with one file (the summary, its badge and its surround centre) and
// with several (the list), in the start palette and in dark desktop themes, for both skins.
TEST_F (MascotPaintingTest, TheBubblesTextsReadAgainstTheBoxBehindThem)
{
    struct Case
    {
        const char* what;
        juce::Point<int> size;
        int theme;
        Mascot::SkinType skin;
        std::vector<LumoBatchAnalysisItem> files;
    };

    auto unreadable = item ("broken.wav", -20.0f, 2);
    unreadable.valid = false;
    const std::vector<LumoBatchAnalysisItem> one { item ("dialogue.wav", -23.0f, 6, -24.0f) };
    const std::vector<LumoBatchAnalysisItem> cut { cutItem ("copy.flac", -23.0f, 2) };
    const std::vector<LumoBatchAnalysisItem> several { item ("dialogue.wav", -23.0f, 2), cutItem ("music.wav", -14.0f, 2),
                                                       unreadable };

    const Case cases[] = {
        { "the light box's summary", { 280, 360 }, 0, Mascot::Pemmo, one },
        { "the light box's list", { 280, 360 }, 0, Mascot::Pemmo, several },
        { "the light box's summary in a dark theme", { 280, 360 }, 3, Mascot::Lumo, one },
        { "the light box's list in a dark theme", { 280, 360 }, 4, Mascot::Lumo, several },
        { "the gold box's summary", { 700, 360 }, 0, Mascot::Pemmo, one },
        { "the gold box's list", { 700, 360 }, 3, Mascot::Lumo, several },
        { "the light box's summary of a cut file", { 280, 360 }, 0, Mascot::Lumo, cut },
        { "the gold box's summary of a cut file", { 700, 360 }, 4, Mascot::Pemmo, cut },
    };

    for (const auto& c : cases)
    {
        applyDesktopThemeToPalette (c.theme);
        mascot.setSkin (c.skin);
        mascot.setSize (c.size.x, c.size.y);
        showResults (fixture, c.files);
        const auto painted = test::paintRecordingTexts (mascot);
        test::saveArtefact (painted.image, juce::String ("mascot_bubble_") + juce::String (&c - cases));
        EXPECT_TRUE (test::textsContrast (painted, mascot.getResultsBubbleBounds(), 4.5f)) << c.what;
    }
}

// A file that ends early says so: the summary on a line under its values (with the seconds it
// holds and those its header declares), the list with a mark at the end of the file's title.
// Whole files say nothing; no text is cut or runs into another.
TEST_F (MascotPaintingTest, ACutFileSaysInTheBubbleThatItEndsEarly)
{
    const auto line = juce::String::fromUTF8 ("文件提前结束：仅 2.1 s（应为 5.0 s）");
    const auto mark = juce::String::fromUTF8 ("提前结束");
    const auto summaryOfAFileWithoutHeader = [&]
    {
        auto file = cutItem ("cut.opus", -20.0f, 2);
        file.secondsDeclared = -1.0;
        return std::vector<LumoBatchAnalysisItem> { file };
    }();

    struct Case
    {
        const char* what;
        juce::Point<int> size;
        std::vector<LumoBatchAnalysisItem> files;
        juce::StringArray said; // the texts about an early end, in drawing order
    };

    const Case cases[] = {
        { "a cut file's summary, small", { 280, 360 }, { cutItem ("copy.flac", -23.0f, 2) }, { line } },
        { "a cut file's summary, large", { 700, 360 }, { cutItem ("copy.flac", -23.0f, 6) }, { line } },
        { "a file that declares no length", { 280, 360 }, summaryOfAFileWithoutHeader,
          { juce::String::fromUTF8 ("文件提前结束：仅 2.1 s") } },
        { "a whole file's summary", { 700, 360 }, { item ("whole.flac", -23.0f, 2) }, {} },
        { "a list, small", { 280, 360 }, { item ("whole.wav", -20.0f, 2), cutItem ("a rather long name of a cut copy.flac", -23.0f, 2) }, { mark } },
        { "a list, large", { 700, 360 }, { cutItem ("copy.flac", -23.0f, 2), item ("whole.wav", -20.0f, 2) }, { mark } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        mascot.setSize (c.size.x, c.size.y);
        showResults (fixture, c.files);
        const auto painted = test::paintRecordingTexts (mascot);
        test::saveArtefact (painted.image, juce::String ("mascot_bubble_early_end_") + juce::String (&c - cases));
        const auto bubble = mascot.getResultsBubbleBounds();
        juce::StringArray said;

        for (const auto& text : painted.texts)
        {
            if (! text.text.contains (mark))
                continue;

            said.add (text.text);
            EXPECT_FALSE (text.isCut() || text.hidden) << text.text;
            EXPECT_TRUE (bubble.contains (text.box)) << text.text;

            for (const auto& other : painted.texts)
            {
                if (&other != &text && ! other.hidden)
                {
                    EXPECT_FALSE (other.box.intersects (text.box)) << text.text << " runs into " << other.text;
                }
            }
        }

        // The full-width punctuation's wide advance reaches the recorder as a word space.
        EXPECT_EQ (said.joinIntoString ("|").removeCharacters (" "), c.said.joinIntoString ("|").removeCharacters (" "));
    }
}

// A file that could not be measured says why in the list: "无法读取" (cannot be read) for a
// file of no kind known, "文件已截断或损坏" (the file is cut or damaged) for a media file cut or
// damaged before its audio, as a job says of it.
TEST_F (MascotPaintingTest, AnUnmeasuredFileSaysWhetherItIsCutOrDamaged)
{
    auto unknown = item ("notes.wav", -20.0f, 2);
    unknown.valid = false;
    auto damaged = item ("half.m4a", -20.0f, 2);
    damaged.valid = false;
    damaged.cutOrDamaged = true;

    mascot.setSize (700, 360);
    showResults (fixture, { item ("whole.wav", -20.0f, 2), unknown, damaged });
    const auto painted = test::paintRecordingTexts (mascot);
    juce::StringArray said;

    for (const auto& text : painted.texts)
        if (! text.hidden)
            said.add (text.text);

    EXPECT_TRUE (said.contains (juce::String::fromUTF8 ("无法读取"))) << said.joinIntoString ("|");
    EXPECT_TRUE (said.contains (juce::String::fromUTF8 ("文件已截断或损坏"))) << said.joinIntoString ("|");
}

TEST_F (MascotPaintingTest, ThePanelHasItsBadgeAndAFifthCellForASurroundCentre)
{
    const auto paintPanel = [this] (float centre)
    {
        mascot.receiveBatchResults (mascot.analysisGeneration, { item ("surround.wav", -23.0f, 6, centre) });
        fixture.tick (2);
        return fixture.paint();
    };

    const auto five = paintPanel (-23.4f);
    test::saveArtefact (five, "mascot_results_panel_surround");
    const auto bubble = mascot.getResultsBubbleBounds().getSmallestIntegerContainer();
    const auto box = bubble.withTrimmedTop (14).reduced (4, 0);  // the small box
    EXPECT_GT (countPixels (five, bubble, isPink), 10) << "the centre value in pink";

    // The badge, top right of the box: the skin colour at 0.2 over the light box.
    const auto badgeCorner = box.getTopRight().translated (-8, 6);
    const auto tinted = [&badgeCorner] (const juce::Image& image) { return image.getPixelAt (badgeCorner.x, badgeCorner.y).getBlue() < 235; };
    EXPECT_TRUE (tinted (five));

    const auto four = paintPanel (-120.0f);
    EXPECT_EQ (countPixels (four, bubble, isPink), 0);
    EXPECT_TRUE (tinted (four)) << "still six channels";

    mascot.receiveBatchResults (mascot.analysisGeneration, { item ("stereo.wav", -23.0f, 2) });
    fixture.tick (2);
    EXPECT_FALSE (tinted (fixture.paint())) << "no badge for two channels";
}

TEST_F (MascotPaintingTest, TwelveFilesInASmallBubbleScrollAndTheScrollIsClamped)
{
    mascot.setSize (280, 527);  // a 200 px bubble under the character
    std::vector<LumoBatchAnalysisItem> twelve;

    for (int i = 0; i < 12; ++i)
        twelve.push_back (item ("take" + juce::String (i) + ".wav", -20.0f - static_cast<float> (i), 2));

    twelve[3].valid = false;
    twelve[3].numChannels = 0;
    showResults (fixture, twelve);

    auto image = fixture.paint();
    test::saveArtefact (image, "mascot_results_list");
    EXPECT_NEAR (mascot.getResultsBubbleBounds().getHeight(), 200.0f, 0.5f);
    ASSERT_GT (mascot.resultsMaxScroll, 0.0f);
    const float listHeight = 0.38f * 527.0f - 14.0f - 2.0f * 5.0f - 18.0f - 1.0f;  // box, margins, header
    EXPECT_NEAR (mascot.resultsMaxScroll, 12.0f * 50.0f - listHeight, 0.01f);

    // The scroll bar at the box's right edge.
    const auto bubble = mascot.getResultsBubbleBounds();
    const int trackX = static_cast<int> (bubble.getX() + 4.0f + (bubble.getWidth() - 8.0f)) - 5;
    const juce::Rectangle<int> track (trackX, static_cast<int> (bubble.getY()) + 40, 1, 100);
    EXPECT_GT (countPixels (image, track, [] (juce::Colour c) { return c.getRed() > 200 && c.getBlue() < 170; }), 5);

    mascot.resultsScroll = 100000.0f;
    image = fixture.paint();
    EXPECT_FLOAT_EQ (mascot.resultsScroll, mascot.resultsMaxScroll);
    mascot.resultsScroll = -5.0f;
    fixture.paint();
    EXPECT_FLOAT_EQ (mascot.resultsScroll, 0.0f);

    // A single result afterwards shows the panel and starts the list at the top again.
    mascot.resultsScroll = 40.0f;
    showResults (fixture, { item ("one.wav", -18.0f, 2) });
    fixture.paint();
    EXPECT_FLOAT_EQ (mascot.resultsScroll, 0.0f);
    EXPECT_FLOAT_EQ (mascot.resultsMaxScroll, 0.0f);
}

TEST_F (MascotPaintingTest, AHistoryScreenPaintedTwiceWithTheSameClockIsIdentical)
{
    for (int i = 0; i < 120; ++i)
        mascot.activityBars.push_back ({ 0.2f + 0.6f * static_cast<float> (i % 7) / 7.0f, i * 7919 + 13 });

    fixture.processor.recorder.recording.store (true);
    const auto first = fixture.paint();
    const auto second = fixture.paint();
    test::saveArtefact (first, "mascot_recording_screen");

    int differences = 0;

    for (int y = 0; y < first.getHeight(); ++y)
        for (int x = 0; x < first.getWidth(); ++x)
            if (first.getPixelAt (x, y) != second.getPixelAt (x, y))
                ++differences;

    EXPECT_EQ (differences, 0);
    EXPECT_GT (countPixels (first, visorArea (mascot), [] (juce::Colour c) { return c.getRed() > 180 && c.getGreen() < 80; }), 50)
        << "red cells";

    fixture.now += 250.0;  // the scan line and the blink move on
    const auto later = fixture.paint();
    bool moved = false;

    for (int y = 0; y < first.getHeight() && ! moved; ++y)
        for (int x = 0; x < first.getWidth() && ! moved; ++x)
            moved = first.getPixelAt (x, y) != later.getPixelAt (x, y);

    EXPECT_TRUE (moved);
}

TEST_F (MascotPaintingTest, TheBackSideShowsTheDropTarget)
{
    mascot.mode = Mascot::modeDropZone;
    const auto image = fixture.paint();
    test::saveArtefact (image, "mascot_pemmo_back");
    EXPECT_FALSE (mascot.visorPath.isEmpty());
    EXPECT_GT (countPixels (image, visorArea (mascot), [] (juce::Colour c) { return c.getRed() > 200 && c.getGreen() > 180 && c.getBlue() < 150; }), 50)
        << "the gold ring and plus sign";

    mascot.setSkin (Mascot::Lumo);
    mascot.mode = Mascot::modeAnalysing;
    test::saveArtefact (fixture.paint(), "mascot_lumo_analysing");
}

TEST_F (MascotPaintingTest, ChineseLabelsDrawRealGlyphs)
{
    ASSERT_NE (FallbackTypeface::getCjkTypeface (true), nullptr) << "no CJK font installed";
    mascot.setSize (560, 300);
    showResults (fixture, { item ("a.wav", -14.0f, 2) });
    const auto image = fixture.paint();

    // The first label "峰值" of the panel, and two missing-glyph boxes drawn the same way.
    const auto box = mascot.getResultsBubbleBounds().withTrimmedLeft (16.0f).withTrimmedTop (4.0f).withTrimmedBottom (4.0f);
    const float cellH = (box.getHeight() - 32.0f) / 2.0f;
    const float labelW = 0.42f * ((box.getWidth() - 40.0f) / 2.0f - 6.0f);
    const auto fv = juce::jlimit (16.0f, 27.0f, 0.38f * cellH);
    const juce::Rectangle<int> label (static_cast<int> (box.getX() + 23.0f), static_cast<int> (box.getY() + 19.0f),
                                      static_cast<int> (labelW), static_cast<int> (cellH - 6.0f));
    juce::Image boxes (juce::Image::ARGB, image.getWidth(), image.getHeight(), true);
    {
        juce::Graphics g (boxes);
        g.setColour (juce::Colours::white);
        g.setFont (juce::Font (0.8f * fv, juce::Font::bold));
        g.drawText (juce::String::charToString (0x10FFFD) + juce::String::charToString (0x10FFFD), label, juce::Justification::centredLeft, false);
    }

    const auto white = [] (juce::Colour c) { return c.getBlue() > 150; };  // white text on the gold box
    EXPECT_GT (countPixels (image, label, white), 40);
    EXPECT_GT (countPixels (boxes, label, white), 40);

    int differing = 0;

    for (int y = label.getY(); y < label.getBottom(); ++y)
        for (int x = label.getX(); x < label.getRight(); ++x)
            if (white (image.getPixelAt (x, y)) != white (boxes.getPixelAt (x, y)))
                ++differing;

    EXPECT_GT (differing, 40) << "glyphs, not boxes";
}

// The idle mascot is drawn again only when its picture moves: once it has settled, its ticks ask
// for no paint and come at the resting pace; sound (at the next tick) or a mouse event (at once)
// brings the full pace back, and a change (the lightning blend) the paints.
TEST (MascotRepaints, ASettledMascotIsNotDrawnAgain)
{
    struct CountingMascot : HoloLumoComponent
    {
        using HoloLumoComponent::HoloLumoComponent;

        void paint (juce::Graphics& g) override
        {
            ++paints;
            HoloLumoComponent::paint (g);
        }

        int paints = 0;
    };

    auto processor = std::make_unique<ORBANTISAudioProcessor>();
    CountingMascot mascot (*processor);
    mascot.setSize (280, 360);
    mascot.addToDesktop (0);
    mascot.setVisible (true);

    const auto ticks = [&mascot] (int count)
    {
        for (int i = 0; i < count; ++i)
        {
            mascot.timerCallback();
            test::dispatchMessagesUntil ([] { return false; }, 5);
        }
    };

    // The eyes follow the pointer, which other programs on the test display may move: a still
    // stretch counts only while the pointer stood still.
    const auto settles = [&] (int count)
    {
        for (int attempt = 0; attempt < 5; ++attempt)
        {
            ticks (count);

            if (mascot.isTickResting())
                return true;
        }

        return false;
    };

    const auto paintsOfAStillStretch = [&]
    {
        for (int attempt = 0; attempt < 5; ++attempt)
        {
            if (! settles (200))
                return -1;

            const auto pointer = juce::Desktop::getMousePosition();
            mascot.paints = 0;
            ticks (20);

            if (juce::Desktop::getMousePosition() == pointer)
                return mascot.paints;
        }

        return -1;
    };

    EXPECT_EQ (paintsOfAStillStretch(), 0);

    processor->peakLeftDb.store (-12.0f);
    ticks (1);
    EXPECT_FALSE (mascot.isTickResting()) << "sound";
    processor->peakLeftDb.store (-100.0f);
    ASSERT_TRUE (settles (200));
    mascot.mouseMove (test::mouseEvent (mascot, { 5.0f, 5.0f }, {}));
    EXPECT_FALSE (mascot.isTickResting()) << "the pointer";
    ticks (200);
    mascot.paints = 0;

    mascot.lightningOn = true;
    ticks (20);
    EXPECT_GT (mascot.paints, 0);
    mascot.removeFromDesktop();
}

// Dancing to a programme, the idle mascot asks for paints of its vial and its eyes only, and the
// window painted from those parts alone shows what a whole paint would, frame after frame.
TEST (MascotRepaints, ADancingMascotRepaintsOnlyWhatMovesAndLooksAsIfPaintedWhole)
{
    test::MascotFixture fixture;
    auto& mascot = *fixture.mascot;
    test::DirtyRegionPainter window (mascot);
    const auto whole = (std::int64_t) mascot.getWidth() * mascot.getHeight();

    fixture.processor.peakLeftDb.store (-6.0f);
    fixture.processor.peakRightDb.store (-9.0f);
    window.invalidateAll();
    window.paintFrame();
    std::int64_t painted = 0;
    int framesPainted = 0;

    for (int frame = 0; frame < 90; ++frame)
    {
        fixture.now += 16.0;
        fixture.tick();
        const auto area = window.paintFrame();

        if (frame < 2)
            continue;  // the first tick draws all of it

        painted += area;
        framesPainted += area > 0 ? 1 : 0;

        if (frame % 15 == 0)
        {
            ASSERT_EQ (test::countDifferingPixels (window.getCanvas(), fixture.paint()), 0) << "frame " << frame;
        }
    }

    EXPECT_GT (framesPainted, 60) << "it dances";
    EXPECT_LT (painted, whole * framesPainted / 8) << "the parts that move, not the whole mascot";
    EXPECT_EQ (test::countDifferingPixels (window.getCanvas(), fixture.paint()), 0);
}
} // namespace orbantis
