// The frame of every figure: palettes and their thread-local flags, the title, the PNG file,
// every figure kind on an empty and a filled record, and renders on two threads at once.
// These tests run without a display (ctest removes DISPLAY), as batch jobs do.
#include "FigureTestSupport.h"
#include "FilledFigureRecord.h"

#include "audio_doctor/figures/AudioDoctorFigureRenderer.h"
#include "audio_doctor/figures/FigurePalette.h"
#include "audio_doctor/figures/FigureText.h"
#include "support/FolderEntries.h"
#include "support/ScopedFileSizeLimit.h"
#include "support/ScopedUnprivilegedFileAccess.h"
#include "support/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <stdexcept>
#include <thread>

namespace orbantis::audio_doctor
{
namespace
{
using R = AudioDoctorFigureRenderer;

// The size for which the fixed pixel positions in this file are worked out, such as the corner and
// card probes and the plot rectangle. A change here means working those positions out again.
constexpr int kWidth = 1800;
constexpr int kHeight = 900;

//==============================================================================
struct PaletteCase
{
    const char* name;
    // In the order renderImage receives them, though there the figure's size stands between dark
    // and the other two. Academic matters only without dark, and boost only with it.
    bool dark, academic, previewBoost;
    // The ARGB values expected at (5, 5), which lies outside the card, and at (40, 130), which
    // lies on it.
    juce::uint32 corner, card;
};

TEST (FigureFrameTest, PalettesOfADefaultFigure)
{
    // The last two rows repeat the colours of the plain dark and plain light rows: a flag that
    // does not apply to the chosen brightness must change nothing.
    const PaletteCase cases[] = {
        { "dark", true, false, false, 0xff05070b, 0xff0a0d13 },
        { "dark with boost", true, false, true, 0xff0c1118, 0xff101720 },
        { "light", false, false, false, 0xfff4f7fb, 0xffffffff },
        { "academic light", false, true, false, 0xfff7f8fa, 0xffffffff },
        { "academic with dark is plain dark", true, true, false, 0xff05070b, 0xff0a0d13 },
        { "boost with light is plain light", false, false, true, 0xfff4f7fb, 0xffffffff },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto image = R::renderImage (FigureData(), c.dark, kWidth, kHeight, c.academic, c.previewBoost);
        // Asserted before the pixel reads, since both probe points presume an image of the full
        // size.
        ASSERT_EQ (image.getFormat(), juce::Image::ARGB);
        ASSERT_EQ (image.getBounds(), juce::Rectangle<int> (0, 0, kWidth, kHeight));
        EXPECT_EQ (image.getPixelAt (5, 5).getARGB(), c.corner);
        EXPECT_EQ (image.getPixelAt (40, 130).getARGB(), c.card);
    }
}

TEST (FigureFrameTest, PaletteFlagsBelongToOneRenderOnOneThread)
{
    // A light render after an academic one draws plain light.
    R::renderImage (FigureData(), false, 200, 200, true, false);
    // Had the academic flag outlived the render above, this corner would read 0xfff7f8fa, the
    // academic value in the table of the first test.
    EXPECT_EQ (R::renderImage (FigureData(), false, 200, 200, false, false).getPixelAt (5, 5).getARGB(), 0xfff4f7fbu);

    // A render leaves the flags as it found them.
    R::academicLightFlag() = true;
    // Both flags are set to the opposite of what the next render is given, so a render that merely
    // cleared them at its end would fail here just as one that left its own values.
    R::previewBoostFlag() = true;
    R::renderImage (FigureData(), true, 100, 100, false, false);
    EXPECT_TRUE (R::academicLightFlag());
    EXPECT_TRUE (R::previewBoostFlag());
    // Cleared by hand, because the flags outlive this block: the last two checks of the test, and
    // later renders on this thread, count on starting from false.
    R::academicLightFlag() = false;
    R::previewBoostFlag() = false;

    // A nested render restores the outer flags, also when its drawing throws.
    {
        // The outer pair is (true, false) and the inner one (false, true), so restoring has to
        // bring back both flags and not just one.
        const ScopedFigurePaletteFlags outer (true, false);

        try
        {
            // Its destructor runs while the exception unwinds the try block, before the handler is
            // entered, so the outer pair must be back by the time the checks after the catch run.
            const ScopedFigurePaletteFlags inner (false, true);
            // forFigure combines its dark argument with the flags of the current thread: dark with
            // boost gives darkBoost here, light with academic gives academicLight further down.
            EXPECT_EQ (FigurePalette::forFigure (true).variant, FigurePaletteVariant::darkBoost);
            throw std::runtime_error ("drawing failed");
        }
        catch (const std::runtime_error&)
        {
        }

        EXPECT_TRUE (R::academicLightFlag());
        EXPECT_FALSE (R::previewBoostFlag());
        EXPECT_EQ (FigurePalette::forFigure (false).variant, FigurePaletteVariant::academicLight);
    }

    // The outer scope has closed too, which brings back the false values assigned by hand above.
    EXPECT_FALSE (R::academicLightFlag());
    EXPECT_FALSE (R::previewBoostFlag());
}

TEST (FigureFrameTest, TitleSpellsOutKnownTokens)
{
    // Each pair is a token and its title. A token that matches as a whole gets its full name,
    // while layer_fit_fusion_v2 is not taken for layer_fit_fusion. In the last two rows only the
    // known parts gain a space: LayerFitSpatialImage becomes LayerFitSpatial Image, and its
    // LayerFit stays joined.
    const std::pair<const char*, const char*> cases[] = {
        { "", "ORBANTIS Audio Doctor - " },
        { "spectrum", "ORBANTIS Audio Doctor - spectrum" },
        { "SpectrogramABC2_5D", "ORBANTIS Audio Doctor - Spectrogram A/B/C 2.5D" },
        { "critical_band_crystal", "ORBANTIS Audio Doctor - Layer Fit / Fusion - Critical Band Crystal" },
        { "dodecahedron_crystal", "ORBANTIS Audio Doctor - Layer Fit / Fusion - Dodecahedron Crystal" },
        { "layer_fit_fusion", "ORBANTIS Audio Doctor - Layer Fit / Fusion" },
        { "layer_fit_fusion_v2", "ORBANTIS Audio Doctor - layer_fit_fusion_v2" },
        { "LayerFitSpatialImage", "ORBANTIS Audio Doctor - LayerFitSpatial Image" },
        { "SpatialTerrainDodecahedronCrystal", "ORBANTIS Audio Doctor - Spatial TerrainDodecahedron Crystal" },
    };

    for (const auto& [token, title] : cases)
        EXPECT_EQ (R::makeFigureTitle (token), juce::String (title)) << token;
}

//==============================================================================
TEST (FigureFrameTest, PngHoldsExactlyTheRenderedPixelsWithoutBoost)
{
    test::TemporaryFolder folder;
    const auto data = test::makeFilledFigureData (cstSpectrogramFigure);

    // The light round also turns academic on, so the file is compared under the dark and the
    // academic light palettes.
    for (const bool dark : { true, false })
    {
        const auto file = folder.getChildFile (dark ? "dark.png" : "light.png");
        ASSERT_TRUE (R::writePng (file, data, dark, 900, 520, ! dark));
        const auto decoded = juce::ImageFileFormat::loadFrom (file);
        ASSERT_TRUE (decoded.isValid());
        // PNG is lossless, so every pixel can be compared exactly. writePng takes no boost
        // argument, and the comparison renders with boost off.
        EXPECT_TRUE (test::imagesEqual (decoded, R::renderImage (data, dark, 900, 520, ! dark, false)));
    }

    // One file for each palette and nothing else, so a successful write leaves no temporary file
    // beside its target.
    EXPECT_EQ (test::countFolderEntries (folder.getFolder()), 2);
}

// Three ways for a write to fail, with one rule for all: false is returned, the figure already in
// the folder keeps its bytes, and no further entry appears.
TEST (FigureFrameTest, FailedPngWriteKeepsThePreviousFigure)
{
    enum class Failure { missingFolder, readOnlyFolder, fullDisk };

    for (const auto failure : { Failure::missingFolder, Failure::readOnlyFolder, Failure::fullDisk })
    {
        SCOPED_TRACE (static_cast<int> (failure));
        // A new folder for each failure, so that the count of one entry at the end means
        // figure.png alone.
        test::TemporaryFolder folder;
        const auto previous = folder.getChildFile ("figure.png");
        // Deliberately tiny: its size sets the limit in the full-disk case, which the much larger
        // figure written there has to exceed.
        ASSERT_TRUE (R::writePng (previous, FigureData(), true, 120, 80, false));
        juce::MemoryBlock previousBytes;
        ASSERT_TRUE (previous.loadFileAsData (previousBytes));

        // Starts as true, so a branch that never stored a result would fail the check below.
        bool written = true;

        if (failure == Failure::missingFolder)
        {
            // The parent folder does not exist, and the write must not create it on the way to
            // failing.
            written = R::writePng (folder.getChildFile ("missing/figure.png"), FigureData(), true, kWidth, kHeight, false);
            EXPECT_FALSE (folder.getChildFile ("missing").exists());
        }
        else if (failure == Failure::readOnlyFolder)
        {
            // The second argument keeps the change to the folder itself. The figure inside stays
            // writable, so what is refused is creating or replacing entries in the folder.
            ASSERT_TRUE (folder.getFolder().setReadOnly (true, false));
            {
                // A privileged user may write to a read-only folder regardless of its permission
                // bits, so the write would succeed without this. The inner block ends the scope
                // before the folder is made writable again.
                const test::ScopedUnprivilegedFileAccess unprivileged;
                ASSERT_TRUE (unprivileged.isEffective());
                written = R::writePng (previous, FigureData(), true, kWidth, kHeight, false);
            }
            ASSERT_TRUE (folder.getFolder().setReadOnly (false, false));
        }
        else
        {
            // The old figure's size plus 64 bytes. The limit ends with this branch, before the old
            // file is read back.
            const test::ScopedFileSizeLimit limit (static_cast<rlim_t> (previousBytes.getSize()) + 64);
            written = R::writePng (previous, test::makeFilledFigureData (spectrumOverlayFigure), true, kWidth, kHeight, false);
        }

        EXPECT_FALSE (written);
        juce::MemoryBlock afterwards;
        ASSERT_TRUE (previous.loadFileAsData (afterwards));
        EXPECT_EQ (afterwards, previousBytes);
        EXPECT_EQ (test::countFolderEntries (folder.getFolder()), 1) << "a temporary file was left behind";
    }
}

TEST (FigureFrameTest, PngCutShortByAFullDiskIsNotWritten)
{
    // The disk fills within an early block of the stream, or only in its last, short block,
    // which the final flush writes without leaving an error on the stream.
    test::TemporaryFolder folder;
    // The same data is measured without a limit and then written under one, so the size found
    // first tells exactly where each limited write breaks off.
    const auto data = test::makeFilledFigureData (spectrumOverlayFigure);
    const auto measured = folder.getChildFile ("measured.png");
    ASSERT_TRUE (R::writePng (measured, data, true, kWidth, kHeight, false));
    const auto bytes = measured.getSize();
    // With more than three blocks of 32768 bytes, half the size lies beyond the first block and
    // well before the last one.
    ASSERT_GT (bytes, 3 * 32768);
    // Removed again, because the checks in the loop expect an empty folder after each failed
    // write.
    ASSERT_TRUE (measured.deleteFile());

    // The second limit is a single byte short of the whole file, which leaves everything but the
    // end of the last block written.
    for (const auto limit : { bytes / 2, bytes - 1 })
    {
        SCOPED_TRACE (limit);
        const auto file = folder.getChildFile ("figure.png");
        bool written = true;
        {
            const test::ScopedFileSizeLimit sizeLimit (static_cast<rlim_t> (limit));
            written = R::writePng (file, data, true, kWidth, kHeight, false);
        }

        EXPECT_FALSE (written);
        // No earlier figure exists here, so a failed write must leave no file at all, not even a
        // truncated one.
        EXPECT_FALSE (file.exists());
        EXPECT_EQ (test::countFolderEntries (folder.getFolder()), 0) << "a temporary file was left behind";
    }
}

//==============================================================================
class EveryFigureKindTest : public ::testing::TestWithParam<int>
{
};

TEST_P (EveryFigureKindTest, RendersEmptyAndFilledAtLargeAndTinySizes)
{
    const auto kind = GetParam();
    FigureData empty;
    // The empty record carries its kind and otherwise only default values, which sends it through
    // the drawing code of that kind without data.
    empty.kind = kind;
    const auto filled = test::makeFilledFigureData (kind);

    for (const auto* data : std::array<const FigureData*, 2> { &empty, &filled })
    {
        for (const bool dark : { true, false })
        {
            // The renders below pass false for academic and boost, so their background is that of
            // the plain dark or light variant.
            const auto background = FigurePalette::forVariant (dark ? FigurePaletteVariant::dark
                                                                     : FigurePaletteVariant::light).background;
            const auto large = R::renderImage (*data, dark, kWidth, kHeight, false, false);
            EXPECT_EQ (large.getPixelAt (5, 5), background);
            // This holds for the empty record too: without data a figure still draws something
            // over its background.
            EXPECT_GT (test::countPixelsOtherThan (large, background, large.getBounds()), 0);

            // Narrower than the margins: no title and no content, only the background.
            const auto tiny = R::renderImage (*data, dark, 50, 40, false, false);
            ASSERT_EQ (tiny.getBounds(), juce::Rectangle<int> (0, 0, 50, 40));
            EXPECT_EQ (test::countPixelsOtherThan (tiny, background, tiny.getBounds()), 0);
        }
    }

    // The suffixes keep the dark and light pictures of one kind apart.
    test::keepFigureArtefact (filled, true, filled.viewToken + "_dark");
    test::keepFigureArtefact (filled, false, filled.viewToken + "_light");
}

// Range leaves out its end, so the kinds run from -1 to 15. Those two lie outside the table, and
// the test below pins what they draw.
INSTANTIATE_TEST_SUITE_P (Kinds, EveryFigureKindTest, ::testing::Range (-1, 16));

TEST (FigureFrameTest, KindsOutsideTheTableDrawTheSpectrumOverlay)
{
    const auto expected = R::renderImage (test::makeFilledFigureData (spectrumOverlayFigure), true, 900, 520, false, false);

    for (const int kind : { -1, 15 })
    {
        auto data = test::makeFilledFigureData (kind);
        // The title is made from the token, so it has to equal the one in the expected record;
        // otherwise the images would differ in their title alone.
        data.viewToken = "filled_kind_0";
        EXPECT_TRUE (test::imagesEqual (R::renderImage (data, true, 900, 520, false, false), expected)) << kind;
    }
}

TEST (FigureFrameTest, ASingleWetBSourceUsesItsColourAndLeavesNoGap)
{
    FigureData data;
    // The other sources stay unset. The index of a source's colour must not depend on how many
    // sources are present: wet B keeps index 2 even when it is the only one.
    data.wetB = &test::FilledFigureSources::get().wetB;
    const auto image = R::renderImage (data, true, kWidth, kHeight, false, false);
    const auto palette = FigurePalette::forVariant (FigurePaletteVariant::dark);

    // The plot card: its curve in the wet B colour and no other source colour.
    const juce::Rectangle<int> plot (132, 130, 1612, 500);
    EXPECT_GT (test::countPixels (image, palette.sources[2], plot), 500);

    // Searched over the whole image and not just the plot, so a legend entry or panel row for an
    // absent source would be found as well.
    for (const size_t other : { size_t (0), size_t (1), size_t (3) })
        EXPECT_EQ (test::countPixels (image, palette.sources[other], image.getBounds()), 0);

    // One source, no plug-in: a 98-high panel at the bottom of the content area (74 + 794 - 98),
    // whose first row is the wet B row.
    EXPECT_EQ (image.getPixelAt (34, 770 + 20), palette.sources[2]);
}

//==============================================================================
TEST (FigureFrameTest, RendersOnTwoThreadsMatchRendersOneAfterTheOther)
{
    // Both threads read this one record and neither changes it.
    const auto data = test::makeFilledFigureData (spectrogramAbcFigure);
    const auto dark = R::renderImage (data, true, 900, 520, false, false);
    const auto light = R::renderImage (data, false, 900, 520, true, false);

    // Each thread fills an array of its own. One renders dark and the other academic light, so
    // flags shared between the threads would show as wrong colours, and three rounds give the
    // renders more chance to overlap.
    juce::Image darkResults[3], lightResults[3];
    std::thread darkThread ([&] { for (auto& image : darkResults) image = R::renderImage (data, true, 900, 520, false, false); });
    std::thread lightThread ([&] { for (auto& image : lightResults) image = R::renderImage (data, false, 900, 520, true, false); });
    // Both threads must have finished before their images are read below.
    darkThread.join();
    lightThread.join();

    for (int i = 0; i < 3; ++i)
    {
        EXPECT_TRUE (test::imagesEqual (darkResults[i], dark)) << i;
        EXPECT_TRUE (test::imagesEqual (lightResults[i], light)) << i;
    }
}

TEST (FigureFrameTest, TextUsesTheInterfaceFaceWithChineseGlyphsAndNoDisplay)
{
    // Running the test program directly in a desktop session fails here, since only ctest removes
    // the variable.
    ASSERT_EQ (std::getenv ("DISPLAY"), nullptr) << "the figure tests run without a display";

    EXPECT_EQ (makeFigureFont (20.0f, false).getTypefaceName(), "Inter");
    EXPECT_EQ (makeFigureFont (20.0f, true).getTypefaceName(), "Inter");
    EXPECT_TRUE (makeFigureFont (20.0f, true).isBold());

    // Draws one character on a transparent image, so that every pixel that is not transparent
    // belongs to its glyph.
    const auto draw = [] (juce::juce_wchar character)
    {
        juce::Image image (juce::Image::ARGB, 80, 60, true);
        juce::Graphics g (image);
        drawFigureText (g, juce::String::charToString (character), image.getBounds().toFloat(), 40.0f, true,
                        juce::Colours::black, juce::Justification::centred);
        return image;
    };

    // A private-use code point to which Unicode assigns no character; its picture stands for what
    // is drawn when a glyph is missing.
    const auto missingBox = draw (0x10FFFD);

    for (const juce::juce_wchar character : { 0x9891, 0x8C31 }) // 频谱
    {
        const auto glyph = draw (character);
        // Two checks are needed: the pixel count rules out a blank result, and the comparison
        // rules out the box, which would pass the count by itself if it were drawn large enough.
        EXPECT_GT (test::countPixelsOtherThan (glyph, juce::Colours::transparentBlack, glyph.getBounds()), 100);
        EXPECT_FALSE (test::imagesEqual (glyph, missingBox));
    }
}
} // namespace
} // namespace orbantis::audio_doctor
