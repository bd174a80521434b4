/*
 * Gives painting tests a known look, images to draw into and ways to compare the results. The
 * fixture copies the static palette when it is constructed, installs its own look and feel before
 * the test body, takes it away afterwards, and writes the palette back when it is destroyed.
 * Components are driven by direct handler calls and painted off screen, so these paths need no
 * window. The picture-text recording works through static hooks, which stay set as long as the
 * recording object lives.
 */
#include "UiTestSupport.h"

#include "support/TextRecorder.h"
#include "ui/CachedPictureGraphics.h"

#include <algorithm>
#include <cstring>
#include <cstdlib>

namespace orbantis::test
{
// As a member of the fixture this runs before SetUp and its destructor after TearDown, so changes
// made in either are undone too. A new palette entry needs a member, a copy here and a line in the
// destructor.
PaletteGuard::PaletteGuard()
    : ink (OrbantisLookAndFeel::ink), textMain (OrbantisLookAndFeel::textMain), border (OrbantisLookAndFeel::border),
      bgPanel (OrbantisLookAndFeel::bgPanel), bgMain (OrbantisLookAndFeel::bgMain),
      bgPaper (OrbantisLookAndFeel::bgPaper), textMuted (OrbantisLookAndFeel::textMuted),
      holo (OrbantisLookAndFeel::holoTitleBar), spectro (OrbantisLookAndFeel::spectroTitleBar),
      processed (OrbantisLookAndFeel::spectroProcessed)
{
}

PaletteGuard::~PaletteGuard()
{
    OrbantisLookAndFeel::ink = ink;
    OrbantisLookAndFeel::textMain = textMain;
    OrbantisLookAndFeel::border = border;
    OrbantisLookAndFeel::bgPanel = bgPanel;
    OrbantisLookAndFeel::bgMain = bgMain;
    OrbantisLookAndFeel::bgPaper = bgPaper;
    OrbantisLookAndFeel::textMuted = textMuted;
    OrbantisLookAndFeel::holoTitleBar = holo;
    OrbantisLookAndFeel::spectroTitleBar = spectro;
    OrbantisLookAndFeel::spectroProcessed = processed;
}

void PaintingTest::SetUp()
{
    lookAndFeel = std::make_unique<OrbantisLookAndFeel>();
    juce::LookAndFeel::setDefaultLookAndFeel (lookAndFeel.get());
    // Cleared after the new default is in place, so that faces cached under the previous look are
    // looked up again through this one.
    juce::Typeface::clearTypefaceCache();
}

void PaintingTest::TearDown()
{
    // JUCE doesn't own the default look, so it is detached before the object is destroyed.
    juce::LookAndFeel::setDefaultLookAndFeel (nullptr);
    juce::Typeface::clearTypefaceCache();
    lookAndFeel.reset();
}

juce::MouseEvent makeMouseEvent (juce::Component& component, juce::Point<float> position,
                                 juce::Point<float> mouseDownPosition, bool wasDragged)
{
    const auto now = juce::Time::getCurrentTime();
    // The component is both the target and the originator, no modifier or button flag is set, and
    // press and event share one time, so the press has no length.
    return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), position, juce::ModifierKeys(),
                             juce::MouseInputSource::defaultPressure, juce::MouseInputSource::defaultOrientation,
                             juce::MouseInputSource::defaultRotation, juce::MouseInputSource::defaultTiltX,
                             juce::MouseInputSource::defaultTiltY, &component, &component, now, mouseDownPosition, now,
                             1, wasDragged);
}

void click (juce::Component& component, juce::Point<float> position)
{
    // Calls the handlers directly, without hit testing. Both events carry the same press position,
    // so the drag distance is zero.
    component.mouseDown (makeMouseEvent (component, position, position));
    component.mouseUp (makeMouseEvent (component, position, position));
}

juce::Image paintComponent (juce::Component& component)
{
    return component.createComponentSnapshot (component.getLocalBounds(), true, 1.0f);
}

juce::Image makeCanvas (int width, int height, juce::Colour background)
{
    // Zeroed first, so a translucent background blends onto nothing and the default transparent
    // one leaves clear pixels.
    juce::Image image (juce::Image::ARGB, width, height, true);
    juce::Graphics g (image);
    g.fillAll (background);
    return image;
}

void saveArtefact (const juce::Image& image, const juce::String& name, const juce::String& folderName)
{
    const auto folder = juce::File (ORBANTIS_TEST_ARTEFACTS).getChildFile (folderName);
    folder.createDirectory();
    const auto file = folder.getChildFile (name + ".png");
    // A JUCE file stream opens an existing file at its end, so an old picture would otherwise be
    // appended to.
    file.deleteFile();
    juce::FileOutputStream stream (file);
    juce::PNGImageFormat png;
    ASSERT_TRUE (stream.openedOk()) << file.getFullPathName();
    ASSERT_TRUE (png.writeImageToStream (image, stream));
}

::testing::AssertionResult coloursMatch (juce::Colour actual, juce::Colour expected, int tolerance)
{
    // The bound is inclusive: at tolerance 2, 100 matches 102 but not 103.
    const auto close = [tolerance] (int a, int b) { return std::abs (a - b) <= tolerance; };

    if (close (actual.getAlpha(), expected.getAlpha()) && close (actual.getRed(), expected.getRed())
        && close (actual.getGreen(), expected.getGreen()) && close (actual.getBlue(), expected.getBlue()))
        return ::testing::AssertionSuccess();

    return ::testing::AssertionFailure() << "colour " << actual.toDisplayString (true) << " expected "
                                         << expected.toDisplayString (true);
}

// An image without an alpha channel reads as opaque, so every pixel of it counts.
int countInkedPixels (const juce::Image& image)
{
    int count = 0;

    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
            if (image.getPixelAt (x, y).getAlpha() > 0)
                ++count;

    return count;
}

int countDifferingPixels (const juce::Image& a, const juce::Image& b, int tolerance)
{
    const juce::Image::BitmapData first (a, juce::Image::BitmapData::readOnly), second (b, juce::Image::BitmapData::readOnly);
    const auto sameLayout = first.pixelFormat == second.pixelFormat && first.width == second.width;
    int differing = 0;

    for (int y = 0; y < first.height; ++y)
    {
        // Byte-identical rows are skipped as a shortcut, which means something only when both
        // pictures store pixels alike. Otherwise each pixel is compared as a colour.
        if (sameLayout && std::memcmp (first.getLinePointer (y), second.getLinePointer (y), (size_t) (first.width * first.pixelStride)) == 0)
            continue;

        for (int x = 0; x < first.width; ++x)
        {
            const auto p = first.getPixelColour (x, y), q = second.getPixelColour (x, y);
            // The largest red, green or blue gap decides and alpha takes no part. At tolerance 24,
            // 100 against 124 is the same and 100 against 125 differs.
            differing += std::max ({ std::abs (p.getRed() - q.getRed()), std::abs (p.getGreen() - q.getGreen()),
                                     std::abs (p.getBlue() - q.getBlue()) }) > tolerance ? 1 : 0;
        }
    }

    return differing;
}

ScopedCachedPictureTextRecording::ScopedCachedPictureTextRecording()
{
    CachedPictureGraphics::observer = [] (juce::LowLevelGraphicsContext& context, const juce::Image& picture)
    { return std::make_unique<PictureTextRecordingContext> (context, picture); };
    CachedPictureGraphics::copyObserver = [] (const juce::Image& from, const juce::Image& to) { copyPictureTexts (from, to); };
}

ScopedCachedPictureTextRecording::~ScopedCachedPictureTextRecording()
{
    // The hooks go first, so nothing is recorded after the texts are forgotten. They are set to
    // null, not to earlier values, so only one recording should live at a time.
    CachedPictureGraphics::observer = nullptr;
    CachedPictureGraphics::copyObserver = nullptr;
    forgetPictureTexts();
}
} // namespace orbantis::test
