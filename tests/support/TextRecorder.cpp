#include "support/TextRecorder.h"

#include <algorithm>
#include <cmath>

namespace orbantis::test
{
namespace
{
// Glyph numbers carry the face of a fallback glyph above this many bits; the rest is the character.
constexpr int kCharacterBits = 24;
constexpr float kClipTolerance = 0.75f;     // anti-aliased edges of a glyph may touch the clip
constexpr float kWordGapInEms = 0.5f;       // wider gaps between glyphs start a new text
constexpr float kSpaceGapInEms = 0.2f;      // gaps at least this wide read as a space
constexpr float kOverlapTolerance = 1.0f;   // texts may touch by this many pixels
constexpr float kShadowOffsetInEms = 0.3f;  // the same text this close is its own shadow or glow

bool sameLinearPart (const juce::AffineTransform& a, const juce::AffineTransform& b)
{
    const auto close = [] (float x, float y) { return std::abs (x - y) < 1.0e-3f; };
    return close (a.mat00, b.mat00) && close (a.mat01, b.mat01) && close (a.mat10, b.mat10) && close (a.mat11, b.mat11);
}
} // namespace

struct TextRecordingContext::Run
{
    DrawnText text;
    juce::AffineTransform linear;        // the glyphs' transform without its translation
    juce::Point<float> direction, normal; // along and across the baseline, unit length
    juce::Point<float> lastOrigin;
    float inkEnd = 0.0f;                 // furthest ink along the baseline so far
    bool anyVisible = false, anyHidden = false;
};

TextRecordingContext::TextRecordingContext (juce::LowLevelGraphicsContext& targetContext) : target (targetContext) {}
TextRecordingContext::~TextRecordingContext() = default;

const std::vector<DrawnText>& TextRecordingContext::getTexts()
{
    finishRun();
    return texts;
}

void TextRecordingContext::finishRun()
{
    if (run == nullptr)
        return;

    auto& t = run->text;
    t.hidden = ! run->anyVisible || t.colour.isTransparent();
    t.clipped = t.clipped || (run->anyVisible && run->anyHidden);
    t.ellipsised = t.text.endsWith ("...") || t.text.endsWith (juce::String::charToString (0x2026));
    texts.push_back (t);
    run.reset();
}

void TextRecordingContext::drawGlyph (int glyphNumber, const juce::AffineTransform& glyphTransform)
{
    if (drawsTexts)
        target.drawGlyph (glyphNumber, glyphTransform);

    const auto& font = target.getFont();
    auto typeface = font.getTypefacePtr();
    juce::Path outline;

    if (typeface == nullptr || ! typeface->getOutlineForGlyph (glyphNumber, outline) || outline.isEmpty())
        return;

    const auto height = font.getHeight();
    const auto scale = juce::AffineTransform::scale (height * font.getHorizontalScale(), height);
    const auto userInk = outline.getBoundsTransformed (scale.followedBy (glyphTransform));
    const auto toImage = glyphTransform.followedBy (state.transform);
    const auto ink = outline.getBoundsTransformed (scale.followedBy (toImage));
    const auto clip = target.getClipBounds().toFloat();
    const bool visible = ! target.isClipEmpty() && clip.intersects (userInk);
    const bool whole = clip.expanded (kClipTolerance).contains (userInk);

    juce::Point<float> origin (0.0f, 0.0f);
    toImage.transformPoint (origin.x, origin.y);
    const auto linear = toImage.withAbsoluteTranslation (0.0f, 0.0f);
    juce::Point<float> direction (1.0f, 0.0f);
    linear.transformPoint (direction.x, direction.y);
    const auto length = direction.getDistanceFromOrigin();
    direction = length > 0.0f ? direction / length : juce::Point<float> (1.0f, 0.0f);
    const juce::Point<float> normal (-direction.y, direction.x);
    const auto em = height * length;

    const auto along = [&direction] (juce::Point<float> p) { return p.x * direction.x + p.y * direction.y; };
    const auto inkStart = juce::jmin (along (ink.getTopLeft()), along (ink.getBottomRight()),
                                      along (ink.getTopRight()), along (ink.getBottomLeft()));
    const auto inkEndHere = juce::jmax (along (ink.getTopLeft()), along (ink.getBottomRight()),
                                        along (ink.getTopRight()), along (ink.getBottomLeft()));

    bool continues = false;

    if (run != nullptr && sameLinearPart (linear, run->linear) && std::abs (run->text.fontHeight - height) < 0.01f)
    {
        const auto step = origin - run->lastOrigin;
        const auto across = step.x * normal.x + step.y * normal.y;
        continues = std::abs (across) < 0.5f && along (step) > 0.0f && inkStart - run->inkEnd < kWordGapInEms * em;
    }

    const auto character = static_cast<juce::juce_wchar> (glyphNumber & ((1 << kCharacterBits) - 1));

    if (continues)
    {
        if (inkStart - run->inkEnd > kSpaceGapInEms * em)
            run->text.text << ' ';

        run->text.text << juce::String::charToString (character);
        run->text.box = run->text.box.getUnion (ink);
        run->inkEnd = juce::jmax (run->inkEnd, inkEndHere);
    }
    else
    {
        finishRun();
        run = std::make_unique<Run>();
        run->text.text = juce::String::charToString (character);
        run->text.box = ink;
        run->text.fontHeight = height;
        run->text.horizontalScale = font.getHorizontalScale();
        run->text.colour = state.colour.withMultipliedAlpha (state.opacity);
        run->linear = linear;
        run->direction = direction;
        run->normal = normal;
        run->inkEnd = inkEndHere;
    }

    run->lastOrigin = origin;
    run->anyVisible = run->anyVisible || visible;
    run->anyHidden = run->anyHidden || ! visible;
    run->text.clipped = run->text.clipped || (visible && ! whole);
}

bool TextRecordingContext::isVectorDevice() const { return target.isVectorDevice(); }

void TextRecordingContext::setOrigin (juce::Point<int> o)
{
    state.transform = juce::AffineTransform::translation (o.toFloat()).followedBy (state.transform);
    target.setOrigin (o);
}

void TextRecordingContext::addTransform (const juce::AffineTransform& t)
{
    state.transform = t.followedBy (state.transform);
    target.addTransform (t);
}

float TextRecordingContext::getPhysicalPixelScaleFactor() { return target.getPhysicalPixelScaleFactor(); }
bool TextRecordingContext::clipToRectangle (const juce::Rectangle<int>& r) { return target.clipToRectangle (r); }
bool TextRecordingContext::clipToRectangleList (const juce::RectangleList<int>& r) { return target.clipToRectangleList (r); }
void TextRecordingContext::excludeClipRectangle (const juce::Rectangle<int>& r) { target.excludeClipRectangle (r); }
void TextRecordingContext::clipToPath (const juce::Path& p, const juce::AffineTransform& t) { target.clipToPath (p, t); }
void TextRecordingContext::clipToImageAlpha (const juce::Image& i, const juce::AffineTransform& t) { target.clipToImageAlpha (i, t); }
bool TextRecordingContext::clipRegionIntersects (const juce::Rectangle<int>& r) { return target.clipRegionIntersects (r); }
juce::Rectangle<int> TextRecordingContext::getClipBounds() const { return target.getClipBounds(); }
bool TextRecordingContext::isClipEmpty() const { return target.isClipEmpty(); }

void TextRecordingContext::saveState()
{
    savedStates.push_back (state);
    target.saveState();
}

void TextRecordingContext::restoreState()
{
    if (! savedStates.empty())
    {
        state = savedStates.back();
        savedStates.pop_back();
    }

    target.restoreState();
}

void TextRecordingContext::beginTransparencyLayer (float opacity)
{
    savedStates.push_back (state);
    target.beginTransparencyLayer (opacity);
}

void TextRecordingContext::endTransparencyLayer()
{
    if (! savedStates.empty())
    {
        state = savedStates.back();
        savedStates.pop_back();
    }

    target.endTransparencyLayer();
}

void TextRecordingContext::setFill (const juce::FillType& f)
{
    state.colour = f.colour;

    // A gradient counts as its most opaque colour.
    if (f.isGradient() && f.gradient != nullptr)
        for (int i = 0; i < f.gradient->getNumColours(); ++i)
            if (i == 0 || f.gradient->getColour (i).getAlpha() > state.colour.getAlpha())
                state.colour = f.gradient->getColour (i);

    state.opacity = f.getOpacity();
    target.setFill (f);
}

void TextRecordingContext::setOpacity (float o)
{
    state.opacity = o;
    target.setOpacity (o);
}
void TextRecordingContext::setInterpolationQuality (juce::Graphics::ResamplingQuality q) { target.setInterpolationQuality (q); }
void TextRecordingContext::fillRect (const juce::Rectangle<int>& r, bool replace) { target.fillRect (r, replace); }
void TextRecordingContext::fillRect (const juce::Rectangle<float>& r) { target.fillRect (r); }
void TextRecordingContext::fillRectList (const juce::RectangleList<float>& r) { target.fillRectList (r); }
void TextRecordingContext::fillPath (const juce::Path& p, const juce::AffineTransform& t) { target.fillPath (p, t); }
void TextRecordingContext::drawImage (const juce::Image& i, const juce::AffineTransform& t)
{
    target.drawImage (i, t);
    addPictureTexts (i, t);
}
void TextRecordingContext::drawLine (const juce::Line<float>& l) { target.drawLine (l); }
void TextRecordingContext::setFont (const juce::Font& f) { target.setFont (f); }
const juce::Font& TextRecordingContext::getFont() { return target.getFont(); }

//==============================================================================
namespace
{
// The pictures with texts, by the address of their pixels (a part of a picture, as a blit
// may take it, points into the same pixels).
struct RememberedPicture
{
    juce::Image picture; // keeps the pixels alive, so that no other picture takes their address
    const juce::uint8* pixels = nullptr;
    size_t bytes = 0;
    int lineStride = 0, pixelStride = 0;
    std::vector<DrawnText> texts;
};

std::vector<RememberedPicture>& rememberedPictures()
{
    static std::vector<RememberedPicture> pictures;
    return pictures;
}
} // namespace

void rememberPictureTexts (const juce::Image& picture, std::vector<DrawnText> texts)
{
    const juce::Image::BitmapData bitmap (picture, juce::Image::BitmapData::readOnly);
    auto& pictures = rememberedPictures();
    pictures.erase (std::remove_if (pictures.begin(), pictures.end(),
                                    [&bitmap] (const RememberedPicture& p) { return p.pixels == bitmap.data; }),
                    pictures.end());
    pictures.push_back ({ picture, bitmap.data, bitmap.size, bitmap.lineStride, bitmap.pixelStride, std::move (texts) });
}

void forgetPictureTexts()
{
    rememberedPictures().clear();
}

void copyPictureTexts (const juce::Image& from, const juce::Image& to)
{
    if (! from.isValid() || ! to.isValid())
        return;

    std::vector<DrawnText> texts;
    {
        const juce::Image::BitmapData source (from, juce::Image::BitmapData::readOnly);

        for (const auto& remembered : rememberedPictures())
            if (remembered.pixels == source.data)
                texts = remembered.texts;
    }

    rememberPictureTexts (to, std::move (texts));
}

PictureTextRecordingContext::PictureTextRecordingContext (juce::LowLevelGraphicsContext& pictureContext,
                                                          const juce::Image& pictureImage)
    : TextRecordingContext (pictureContext), picture (pictureImage)
{
}

PictureTextRecordingContext::~PictureTextRecordingContext()
{
    rememberPictureTexts (picture, getTexts());
}

void TextRecordingContext::addPictureTexts (const juce::Image& image, const juce::AffineTransform& imageTransform)
{
    if (rememberedPictures().empty() || ! image.isValid())
        return;

    const juce::Image::BitmapData bitmap (image, juce::Image::BitmapData::readOnly);

    for (const auto& remembered : rememberedPictures())
    {
        if (bitmap.data < remembered.pixels || bitmap.data >= remembered.pixels + remembered.bytes
            || remembered.lineStride <= 0 || remembered.pixelStride <= 0)
            continue;

        // Where the blitted part starts in the picture.
        const auto offset = static_cast<int> (bitmap.data - remembered.pixels);
        const juce::Point<float> origin ((float) ((offset % remembered.lineStride) / remembered.pixelStride),
                                         (float) (offset / remembered.lineStride));
        const juce::Rectangle<float> part (origin.x, origin.y, (float) image.getWidth(), (float) image.getHeight());
        const auto toUser = juce::AffineTransform::translation (-origin.x, -origin.y).followedBy (imageTransform);
        const auto clip = target.getClipBounds().toFloat().getIntersection (part.transformedBy (toUser));
        finishRun();

        for (auto text : remembered.texts)
        {
            if (text.hidden)
                continue;

            const auto inPart = text.box.getIntersection (part);
            const auto user = text.box.transformedBy (toUser);
            text.hidden = inPart.isEmpty() || ! clip.intersects (user);
            text.clipped = text.clipped || (! text.hidden && ! clip.expanded (kClipTolerance).contains (user));
            text.fontHeight *= std::sqrt (std::abs (toUser.getDeterminant()));
            text.box = user.transformedBy (state.transform);
            texts.push_back (text);
        }

        return;
    }
}

RecordedPaint drawRecordingTexts (int width, int height, const std::function<void (juce::Graphics&)>& draw,
                                  juce::Colour background)
{
    RecordedPaint result;
    result.image = juce::Image (juce::Image::ARGB, juce::jmax (1, width), juce::jmax (1, height), true);
    result.image.clear (result.image.getBounds(), background);
    juce::LowLevelGraphicsSoftwareRenderer renderer (result.image);
    TextRecordingContext recorder (renderer);

    {
        juce::Graphics g (recorder);
        draw (g);
    }

    result.texts = recorder.getTexts();
    return result;
}

juce::Image drawWithoutTexts (int width, int height, const std::function<void (juce::Graphics&)>& draw,
                              juce::Colour background)
{
    juce::Image image (juce::Image::ARGB, juce::jmax (1, width), juce::jmax (1, height), true);
    image.clear (image.getBounds(), background);
    juce::LowLevelGraphicsSoftwareRenderer renderer (image);
    TextRecordingContext recorder (renderer);
    recorder.setDrawsTexts (false);

    {
        juce::Graphics g (recorder);
        draw (g);
    }

    return image;
}

RecordedPaint paintRecordingTexts (juce::Component& component)
{
    return drawRecordingTexts (component.getWidth(), component.getHeight(),
                               [&component] (juce::Graphics& g) { component.paintEntireComponent (g, true); });
}

namespace
{
juce::String describe (const DrawnText& t)
{
    juce::String line;
    line << "\"" << t.text << "\" at " << t.box.toNearestInt().toString() << " (" << juce::String (t.fontHeight, 1) << " px, "
         << t.colour.toDisplayString (true) << ")";

    if (t.ellipsised)
        line << " ellipsised";

    if (t.clipped)
        line << " clipped";

    if (t.hidden)
        line << " hidden";

    return line;
}

bool isShadowOf (const DrawnText& a, const DrawnText& b)
{
    const auto limit = kShadowOffsetInEms * juce::jmax (a.fontHeight, b.fontHeight);
    return a.text == b.text && std::abs (a.box.getX() - b.box.getX()) <= limit
        && std::abs (a.box.getY() - b.box.getY()) <= limit;
}
} // namespace

::testing::AssertionResult textsReadable (const std::vector<DrawnText>& texts)
{
    juce::StringArray faults;

    for (const auto& t : texts)
        if (t.isCut())
            faults.add ("cut: " + describe (t));

    for (size_t i = 0; i < texts.size(); ++i)
    {
        const auto& a = texts[i];

        if (a.hidden)
            continue;

        for (size_t j = i + 1; j < texts.size(); ++j)
        {
            const auto& b = texts[j];

            if (b.hidden || isShadowOf (a, b))
                continue;

            const auto common = a.box.getIntersection (b.box);

            if (common.getWidth() > kOverlapTolerance && common.getHeight() > kOverlapTolerance)
                faults.add ("overlap: " + describe (a) + " and " + describe (b));
        }
    }

    if (faults.isEmpty())
        return ::testing::AssertionSuccess() << texts.size() << " texts";

    faults.removeDuplicates (false);
    return ::testing::AssertionFailure() << faults.size() << " faults:\n" << faults.joinIntoString ("\n");
}

juce::String describeTexts (const std::vector<DrawnText>& texts)
{
    juce::StringArray lines;

    for (const auto& t : texts)
        lines.add (describe (t));

    return lines.joinIntoString ("\n");
}
namespace
{
constexpr int kDataChroma = 72;           // a pixel this far from grey is part of a plot's data
constexpr float kSurroundingInset = 2.0f;  // the ring around a text's box, outside its ink

float relativeLuminance (juce::Colour c)
{
    const auto linear = [] (juce::uint8 channel)
    {
        const auto v = (float) channel / 255.0f;
        return v <= 0.04045f ? v / 12.92f : std::pow ((v + 0.055f) / 1.055f, 2.4f);
    };

    return 0.2126f * linear (c.getRed()) + 0.7152f * linear (c.getGreen()) + 0.0722f * linear (c.getBlue());
}

juce::Colour opaquePixel (const juce::Image& image, int x, int y)
{
    const auto c = image.getPixelAt (x, y);
    return juce::Colours::black.overlaidWith (c);
}

// The middle colour (by luminance) of the pixels on the edge of a rectangle inside the image.
juce::Colour surroundingColour (const juce::Image& image, juce::Rectangle<int> ring)
{
    ring = ring.getIntersection (image.getBounds());
    std::vector<juce::Colour> pixels;

    if (ring.isEmpty())
        return juce::Colours::black;

    for (int x = ring.getX(); x < ring.getRight(); ++x)
    {
        pixels.push_back (opaquePixel (image, x, ring.getY()));
        pixels.push_back (opaquePixel (image, x, ring.getBottom() - 1));
    }

    for (int y = ring.getY(); y < ring.getBottom(); ++y)
    {
        pixels.push_back (opaquePixel (image, ring.getX(), y));
        pixels.push_back (opaquePixel (image, ring.getRight() - 1, y));
    }

    std::sort (pixels.begin(), pixels.end(),
               [] (juce::Colour a, juce::Colour b) { return relativeLuminance (a) < relativeLuminance (b); });
    return pixels[pixels.size() / 2];
}
} // namespace

::testing::AssertionResult textsClearOfData (const std::vector<DrawnText>& texts, const juce::Image& withoutTexts,
                                             juce::Rectangle<float> area, float maximumShare)
{
    juce::StringArray faults;

    for (const auto& t : texts)
    {
        if (t.hidden || ! area.contains (t.box.getCentre()))
            continue;

        const auto box = t.box.getSmallestIntegerContainer().getIntersection (withoutTexts.getBounds());
        int coloured = 0;

        for (int y = box.getY(); y < box.getBottom(); ++y)
        {
            for (int x = box.getX(); x < box.getRight(); ++x)
            {
                const auto c = opaquePixel (withoutTexts, x, y);
                const auto chroma = juce::jmax (c.getRed(), c.getGreen(), c.getBlue())
                                  - juce::jmin (c.getRed(), c.getGreen(), c.getBlue());
                coloured += chroma >= kDataChroma ? 1 : 0;
            }
        }

        if (! box.isEmpty() && (float) coloured > maximumShare * (float) (box.getWidth() * box.getHeight()))
            faults.add ("on data (" + juce::String (100.0f * (float) coloured / (float) (box.getWidth() * box.getHeight()), 0)
                        + " % coloured): " + describe (t));
    }

    if (faults.isEmpty())
        return ::testing::AssertionSuccess();

    return ::testing::AssertionFailure() << faults.size() << " faults:\n" << faults.joinIntoString ("\n");
}

float contrastRatio (juce::Colour a, juce::Colour b)
{
    const auto la = relativeLuminance (a), lb = relativeLuminance (b);
    return (juce::jmax (la, lb) + 0.05f) / (juce::jmin (la, lb) + 0.05f);
}

::testing::AssertionResult textsContrast (const RecordedPaint& painted, juce::Rectangle<float> area, float minimumRatio)
{
    juce::StringArray faults;
    int looked = 0;

    for (const auto& t : painted.texts)
    {
        if (t.hidden || ! area.contains (t.box.getCentre()))
            continue;

        ++looked;
        const auto around = surroundingColour (painted.image, t.box.expanded (kSurroundingInset).getSmallestIntegerContainer());
        const auto ratio = contrastRatio (around.overlaidWith (t.colour), around);

        if (ratio < minimumRatio)
            faults.add ("contrast " + juce::String (ratio, 2) + " (" + t.colour.toDisplayString (true) + " on "
                        + around.toDisplayString (false) + "): " + describe (t));
    }

    if (looked == 0)
        return ::testing::AssertionFailure() << "no text inside " << area.toString();

    if (faults.isEmpty())
        return ::testing::AssertionSuccess();

    return ::testing::AssertionFailure() << faults.size() << " faults:\n" << faults.joinIntoString ("\n");
}

::testing::AssertionResult shapeContrasts (const juce::Image& image, juce::Rectangle<int> area, float minimumRatio,
                                           float minimumShare)
{
    area = area.getIntersection (image.getBounds());

    if (area.isEmpty())
        return ::testing::AssertionFailure() << "nothing to look at";

    const auto around = surroundingColour (image, area);
    int standing = 0;

    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
            standing += contrastRatio (opaquePixel (image, x, y), around) >= minimumRatio ? 1 : 0;

    const auto share = (float) standing / (float) (area.getWidth() * area.getHeight());

    if (share >= minimumShare)
        return ::testing::AssertionSuccess();

    return ::testing::AssertionFailure() << juce::String (100.0f * share, 1) << " % of " << area.toString()
                                         << " reaches contrast " << minimumRatio << " against " << around.toDisplayString (false);
}

} // namespace orbantis::test
