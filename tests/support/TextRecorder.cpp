/*
 * Records the texts and shapes a paint routine draws, then judges whether the texts can be read.
 * The recording context passes drawing on to a real renderer while it mirrors the transform, fill
 * and clip, joins glyphs into texts and keeps fills and images as marks, both in image
 * coordinates. A process-wide list ties recorded texts and marks to a picture's pixels, so that
 * blitting the picture later brings them along. The checks at the end take the finished recording
 * and return GoogleTest results that list the faults. The text being built joins the others when
 * its run is finished, which getTexts() sees to.
 */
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
constexpr float kSideGapInEms = 0.25f;      // texts side by side stay a narrow space apart
constexpr float kLineGapInEms = 0.15f;      // texts one above the other stay this far apart

// Compares scale, rotation and shear but leaves out the translation, which differs from glyph to
// glyph within one text. The tolerance absorbs rounding from transforms multiplied together.
bool sameLinearPart (const juce::AffineTransform& a, const juce::AffineTransform& b)
{
    const auto close = [] (float x, float y) { return std::abs (x - y) < 1.0e-3f; };
    return close (a.mat00, b.mat00) && close (a.mat01, b.mat01) && close (a.mat10, b.mat10) && close (a.mat11, b.mat11);
}
} // namespace

// The text still being put together from glyphs. At most one exists at a time; finishRun() settles
// its flags and adds it to the texts.
struct TextRecordingContext::Run
{
    DrawnText text;
    juce::AffineTransform linear;        // the glyphs' transform without its translation
    juce::Point<float> direction, normal; // along and across the baseline, unit length
    juce::Point<float> lastOrigin;
    float inkEnd = 0.0f;                 // furthest ink along the baseline so far
    // Both set at the end means that the clip lets some glyphs through and holds others back,
    // which makes the text clipped even if no single glyph was cut.
    bool anyVisible = false, anyHidden = false;
};

TextRecordingContext::TextRecordingContext (juce::LowLevelGraphicsContext& targetContext) : target (targetContext) {}
// Defined here, where Run is a complete type, because destroying the pointer to the run needs its
// definition.
TextRecordingContext::~TextRecordingContext() = default;

const std::vector<DrawnText>& TextRecordingContext::getTexts()
{
    // Without this the last text drawn would be missing, as nothing after it closed its run. A
    // glyph drawn later starts a new text, even right beside the last one.
    finishRun();
    return texts;
}

void TextRecordingContext::finishRun()
{
    if (run == nullptr)
        return;

    auto& t = run->text;
    // Hidden means that no glyph touched the clip or that the colour is fully transparent. The
    // flags can be settled only now, when the last glyph of the run is known.
    t.hidden = ! run->anyVisible || t.colour.isTransparent();
    t.clipped = t.clipped || (run->anyVisible && run->anyHidden);
    // Goes by the ending alone: three full stops or the single ellipsis character.
    t.ellipsised = t.text.endsWith ("...") || t.text.endsWith (juce::String::charToString (0x2026));
    texts.push_back (t);
    run.reset();
}

// Works out where the glyph's ink lands, then either adds the character to the current run or
// closes that run and starts another. Spaces and word breaks are derived from the distance between
// inks, not from the characters drawn.
void TextRecordingContext::drawGlyph (int glyphNumber, const juce::AffineTransform& glyphTransform)
{
    if (drawsTexts)
        target.drawGlyph (glyphNumber, glyphTransform);

    const auto& font = target.getFont();
    auto typeface = font.getTypefacePtr();
    juce::Path outline;

    // A glyph without ink, such as a space, leaves the run as it is. The next inked glyph then
    // sees the wider gap and puts the space in.
    if (typeface == nullptr || ! typeface->getOutlineForGlyph (glyphNumber, outline) || outline.isEmpty())
        return;

    const auto height = font.getHeight();
    // Typeface outlines come at a height of one unit, so the font's height and its horizontal
    // scale bring them to size.
    const auto scale = juce::AffineTransform::scale (height * font.getHorizontalScale(), height);
    // Two boxes are needed: the clip bounds are in user coordinates, so visibility is tested
    // there, while recorded texts are kept in image coordinates.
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
    // Sends the baseline's unit vector through the transform. Its new length is the scale along
    // the baseline: a font 20 high under a scale of 2 has an em of 40 image pixels, by which the
    // gaps are measured.
    linear.transformPoint (direction.x, direction.y);
    const auto length = direction.getDistanceFromOrigin();
    // A transform that squashes the baseline to nothing gives length 0; the horizontal fallback
    // avoids dividing by it.
    direction = length > 0.0f ? direction / length : juce::Point<float> (1.0f, 0.0f);
    const juce::Point<float> normal (-direction.y, direction.x);
    const auto em = height * length;

    const auto along = [&direction] (juce::Point<float> p) { return p.x * direction.x + p.y * direction.y; };
    // On a turned baseline a different corner of the box may come first, so the four corners are
    // projected and the smallest taken; the end below does the same with the largest.
    const auto inkStart = juce::jmin (along (ink.getTopLeft()), along (ink.getBottomRight()),
                                      along (ink.getTopRight()), along (ink.getBottomLeft()));
    const auto inkEndHere = juce::jmax (along (ink.getTopLeft()), along (ink.getBottomRight()),
                                        along (ink.getTopRight()), along (ink.getBottomLeft()));

    bool continues = false;

    if (run != nullptr && sameLinearPart (linear, run->linear) && std::abs (run->text.fontHeight - height) < 0.01f)
    {
        const auto step = origin - run->lastOrigin;
        const auto across = step.x * normal.x + step.y * normal.y;
        // The glyph must sit on the same baseline to within half a pixel, lie further along than
        // the last one and leave less than the word gap. A step backwards therefore starts a new
        // text, as a second line or a repeated shadow does.
        continues = std::abs (across) < 0.5f && along (step) > 0.0f && inkStart - run->inkEnd < kWordGapInEms * em;
    }

    // Drops the bits above the character: 0x01000041 becomes 0x41, the letter A.
    const auto character = static_cast<juce::juce_wchar> (glyphNumber & ((1 << kCharacterBits) - 1));

    if (continues)
    {
        // With an em of 20, a gap of 3 pixels adds nothing, one of 6 adds a space as it is over 4,
        // and one of 10 or more has already started a new text.
        if (inkStart - run->inkEnd > kSpaceGapInEms * em)
            run->text.text << ' ';

        run->text.text << juce::String::charToString (character);
        run->text.box = run->text.box.getUnion (ink);

        // Glyphs cut by the clip are left out, because drawnTextContrast() draws the kept ones
        // again and would count pixels that were not painted.
        if (whole)
            run->text.glyphs.push_back ({ font, glyphNumber, toImage });
        // The furthest ink counts, since an earlier glyph may reach beyond a narrow one drawn
        // after it.
        run->inkEnd = juce::jmax (run->inkEnd, inkEndHere);
    }
    else
    {
        // Closing the old run first keeps the texts in the order they were drawn.
        finishRun();
        run = std::make_unique<Run>();
        run->text.text = juce::String::charToString (character);
        run->text.box = ink;

        if (whole)
            run->text.glyphs.push_back ({ font, glyphNumber, toImage });
        run->text.fontHeight = height;
        run->text.horizontalScale = font.getHorizontalScale();
        run->text.bold = font.isBold() || font.getTypefaceStyle().containsIgnoreCase ("Bold");
        // The first glyph's fill stands for the whole text; later glyphs do not change it.
        run->text.colour = state.fillColour();
        run->linear = linear;
        run->direction = direction;
        run->normal = normal;
        run->inkEnd = inkEndHere;
    }

    // Updated for both branches, so the next glyph's step is measured from this one, wherever the
    // run began.
    run->lastOrigin = origin;
    run->anyVisible = run->anyVisible || visible;
    run->anyHidden = run->anyHidden || ! visible;
    run->text.clipped = run->text.clipped || (visible && ! whole);
}

bool TextRecordingContext::isVectorDevice() const { return target.isVectorDevice(); }

void TextRecordingContext::setOrigin (juce::Point<int> o)
{
    // The new offset applies before the older transforms, as the renderer does it. With a scale of
    // 2 already set, an origin of (10, 0) puts the user's zero point at image x = 20, not 10.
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

void TextRecordingContext::clipToPath (const juce::Path& p, const juce::AffineTransform& t)
{
    // The latest shape stands for the clip (shapes clipped to shapes are rare and close to the last).
    auto shape = std::make_shared<juce::Path> (p);
    shape->applyTransform (t.followedBy (state.transform));
    // The pointer is replaced and the old path left untouched, because saved states and recorded
    // marks may still share it.
    state.clipShape = std::move (shape);
    target.clipToPath (p, t);
}

void TextRecordingContext::clipToImageAlpha (const juce::Image& i, const juce::AffineTransform& t)
{
    // Remembered so that addShape() can record later fills as this image's pixels. As part of the
    // state, it goes again with the matching restore.
    state.clipMask = i;
    state.clipMaskToImage = t.followedBy (state.transform);
    target.clipToImageAlpha (i, t);
}
bool TextRecordingContext::clipRegionIntersects (const juce::Rectangle<int>& r) { return target.clipRegionIntersects (r); }
juce::Rectangle<int> TextRecordingContext::getClipBounds() const { return target.getClipBounds(); }
bool TextRecordingContext::isClipEmpty() const { return target.isClipEmpty(); }

void TextRecordingContext::saveState()
{
    // Kept in step with the renderer's own stack: the recorder's state has to return to the same
    // transform, clip and fill as the target's.
    savedStates.push_back (state);
    target.saveState();
}

void TextRecordingContext::restoreState()
{
    // A restore without a save leaves the recorder's state alone and is still passed on.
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
    // Layers share the stack with saved states, so ending one brings the former opacity back.
    // Nested layers multiply: 0.5 within 0.5 records marks at 0.25.
    state.layerOpacity *= opacity;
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
    state.gradient = f.isGradient();

    // A gradient counts as its most opaque colour.
    if (f.isGradient() && f.gradient != nullptr)
        for (int i = 0; i < f.gradient->getNumColours(); ++i)
            if (i == 0 || f.gradient->getColour (i).getAlpha() > state.colour.getAlpha())
                state.colour = f.gradient->getColour (i);

    // Kept beside the colour because images are dimmed by the opacity alone and take nothing from
    // the fill's colour.
    state.opacity = f.getOpacity();
    target.setFill (f);
}

void TextRecordingContext::setOpacity (float o)
{
    state.opacity = o;
    target.setOpacity (o);
}
void TextRecordingContext::setInterpolationQuality (juce::Graphics::ResamplingQuality q) { target.setInterpolationQuality (q); }
void TextRecordingContext::fillRect (const juce::Rectangle<int>& r, bool replace)
{
    target.fillRect (r, replace);
    juce::Path shape;
    shape.addRectangle (r);
    addShape (shape);
}

void TextRecordingContext::fillRect (const juce::Rectangle<float>& r)
{
    target.fillRect (r);
    juce::Path shape;
    shape.addRectangle (r);
    addShape (shape);
}

void TextRecordingContext::fillRectList (const juce::RectangleList<float>& r)
{
    target.fillRectList (r);
    juce::Path shape;

    // The rectangles go into one path, so the whole list makes a single mark.
    for (const auto& part : r)
        shape.addRectangle (part);

    addShape (shape);
}

void TextRecordingContext::fillPath (const juce::Path& p, const juce::AffineTransform& t)
{
    target.fillPath (p, t);
    juce::Path shape (p);
    shape.applyTransform (t);
    addShape (shape);
}

void TextRecordingContext::drawImage (const juce::Image& i, const juce::AffineTransform& t)
{
    target.drawImage (i, t);

    // A picture with a recording contributes its own texts and marks. Another one is recorded as a
    // single mark of pixels, with white as a neutral colour whose alpha carries the opacity.
    if (! addPictureTexts (i, t))
        addPixels (i, t, false, juce::Colours::white);
}

void TextRecordingContext::drawLine (const juce::Line<float>& l)
{
    target.drawLine (l);
    juce::Path line;
    line.startNewSubPath (l.getStart());
    line.lineTo (l.getEnd());
    juce::Path shape;
    // A bare line encloses no area, so it is widened to one user unit to become a shape like the
    // other fills. The state's transform scales that width later.
    juce::PathStrokeType (1.0f).createStrokedPath (shape, line);
    addShape (shape);
}

juce::Rectangle<float> TextRecordingContext::getClipInImage() const
{
    // The result is an upright rectangle: under a rotation it is the bounding box of the clip, not
    // its exact outline.
    return target.isClipEmpty() ? juce::Rectangle<float>() : target.getClipBounds().toFloat().transformedBy (state.transform);
}

void TextRecordingContext::addShape (const juce::Path& userShape)
{
    const auto colour = state.fillColour().withMultipliedAlpha (state.layerOpacity);

    // Drawings that leave nothing visible make no mark, so the checks need not consider them.
    if (colour.isTransparent() || userShape.isEmpty())
        return;

    // A fill through a clip to a picture's alpha leaves that picture's pixels in its colour.
    if (state.clipMask.isValid())
    {
        const auto clip = getClipInImage();

        if (! clip.isEmpty())
            marks.push_back ({ {}, state.clipMask, state.clipMaskToImage, true, colour, clip, state.clipShape });

        return;
    }

    DrawnMark mark;
    mark.shape = userShape;
    mark.shape.applyTransform (state.transform);
    mark.colour = colour;
    // Narrowing the clip to the shape's surroundings lets the checks dismiss a distant mark by
    // comparing rectangles. A box that the shape covers lies inside the shape's bounds, so
    // coversWhole() still finds it within this clip.
    mark.clip = getClipInImage().getIntersection (mark.shape.getBounds().expanded (1.0f));
    mark.clipShape = state.clipShape;

    if (! mark.clip.isEmpty())
        marks.push_back (std::move (mark));
}

void TextRecordingContext::addPixels (const juce::Image& picture, const juce::AffineTransform& pictureToUser, bool mask,
                                      juce::Colour colour)
{
    const auto clip = getClipInImage();

    if (clip.isEmpty() || ! picture.isValid())
        return;

    // The colour's alpha gathers both opacities: a fill opacity of 0.5 in a layer of 0.5 gives
    // 0.25. For a mask the colour itself is painted, for a picture its alpha alone matters.
    marks.push_back ({ {}, picture, pictureToUser.followedBy (state.transform), mask,
                       colour.withMultipliedAlpha (state.opacity * state.layerOpacity), clip, state.clipShape });
}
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
    // Together with the start address this gives the range in which the first pixel of a blitted
    // part must lie.
    size_t bytes = 0;
    int lineStride = 0, pixelStride = 0;
    std::vector<DrawnText> texts;
    std::vector<DrawnMark> marks;
};

// One list for the whole process, made on first use, so that a picture painted through one context
// is recognised when another blits it. Access is not locked, so recording has to stay on one
// thread.
std::vector<RememberedPicture>& rememberedPictures()
{
    static std::vector<RememberedPicture> pictures;
    return pictures;
}
} // namespace

void rememberPictureTexts (const juce::Image& picture, std::vector<DrawnText> texts, std::vector<DrawnMark> marks)
{
    const juce::Image::BitmapData bitmap (picture, juce::Image::BitmapData::readOnly);
    auto& pictures = rememberedPictures();
    // Painting a picture again replaces its record. Without this the older texts would stay in the
    // list and be found first.
    pictures.erase (std::remove_if (pictures.begin(), pictures.end(),
                                    [&bitmap] (const RememberedPicture& p) { return p.pixels == bitmap.data; }),
                    pictures.end());
    // The record holds the image itself, so its memory stays in use until the record is replaced
    // or forgetPictureTexts() is called.
    pictures.push_back ({ picture, bitmap.data, bitmap.size, bitmap.lineStride, bitmap.pixelStride, std::move (texts), std::move (marks) });
}

void forgetPictureTexts()
{
    // Lets go of the held images too. Pictures blitted afterwards count as plain pixels until they
    // are recorded anew.
    rememberedPictures().clear();
}

void copyPictureTexts (const juce::Image& from, const juce::Image& to)
{
    if (! from.isValid() || ! to.isValid())
        return;

    std::vector<DrawnText> texts;
    std::vector<DrawnMark> marks;
    {
        // Texts and marks are copied out inside this block, because remembering the target changes
        // the list being walked. The block also ends the access to the source before the target's
        // pixels are opened. A source without a record gives the target an empty one.
        const juce::Image::BitmapData source (from, juce::Image::BitmapData::readOnly);

        for (const auto& remembered : rememberedPictures())
        {
            if (remembered.pixels == source.data)
            {
                texts = remembered.texts;
                marks = remembered.marks;
            }
        }
    }

    rememberPictureTexts (to, std::move (texts), std::move (marks));
}

PictureTextRecordingContext::PictureTextRecordingContext (juce::LowLevelGraphicsContext& pictureContext,
                                                          const juce::Image& pictureImage)
    : TextRecordingContext (pictureContext), picture (pictureImage)
{
}

PictureTextRecordingContext::~PictureTextRecordingContext()
{
    // The record comes into being when the context is destroyed, so a picture must be finished
    // before it is blitted for its texts to be found. The base class is still alive here, and
    // getTexts() closes the last run.
    rememberPictureTexts (picture, getTexts(), getMarks());
}

// Looks for the recorded picture whose memory holds the image's first pixel, then carries its
// texts and marks to where the blit puts them. Returns false when there is none, and the caller
// then records plain pixels.
bool TextRecordingContext::addPictureTexts (const juce::Image& image, const juce::AffineTransform& imageTransform)
{
    if (rememberedPictures().empty() || ! image.isValid())
        return false;

    const juce::Image::BitmapData bitmap (image, juce::Image::BitmapData::readOnly);

    for (const auto& remembered : rememberedPictures())
    {
        // A part of a picture points into the middle of its pixels, so a range is tested and not
        // just the start. The strides are divisors below and must be above zero.
        if (bitmap.data < remembered.pixels || bitmap.data >= remembered.pixels + remembered.bytes
            || remembered.lineStride <= 0 || remembered.pixelStride <= 0)
            continue;

        // Where the blitted part starts in the picture.
        const auto offset = static_cast<int> (bitmap.data - remembered.pixels);
        const juce::Point<float> origin ((float) ((offset % remembered.lineStride) / remembered.pixelStride),
                                         (float) (offset / remembered.lineStride));
        const juce::Rectangle<float> part (origin.x, origin.y, (float) image.getWidth(), (float) image.getHeight());
        // Recorded coordinates count from the whole picture's corner, while the blit's transform
        // counts from the part's corner, so the part's origin is taken off first.
        const auto toUser = juce::AffineTransform::translation (-origin.x, -origin.y).followedBy (imageTransform);
        const auto clip = target.getClipBounds().toFloat().getIntersection (part.transformedBy (toUser));
        // Closes the text in progress, so that it comes before the picture's texts and no later
        // glyph joins it across the blit.
        finishRun();

        for (auto text : remembered.texts)
        {
            if (text.hidden)
                continue;

            const auto inPart = text.box.getIntersection (part);
            const auto user = text.box.transformedBy (toUser);
            // The clip already includes the part's edges, so a text that reaches beyond the
            // blitted part counts as clipped just like one cut by the context's clip.
            text.hidden = inPart.isEmpty() || ! clip.intersects (user);
            text.clipped = text.clipped || (! text.hidden && ! clip.expanded (kClipTolerance).contains (user));
            // The root of the determinant is the mean scale: doubling both ways gives 4 and so a
            // factor of 2, turning a height of 12 into 24. A rotation alone leaves the height as
            // it was.
            text.fontHeight *= std::sqrt (std::abs (toUser.getDeterminant()));
            // Moved to image coordinates last, since the visibility tests above compare in user
            // coordinates.
            text.box = user.transformedBy (state.transform);
            for (auto& glyph : text.glyphs)
                glyph.toImage = glyph.toImage.followedBy (toUser.followedBy (state.transform));

            texts.push_back (text);
        }

        // The picture's own drawings land where its pixels do, inside the part and the clip.
        const auto toImage = toUser.followedBy (state.transform);
        const auto clipInImage = target.isClipEmpty() ? juce::Rectangle<float>() : clip.transformedBy (state.transform);

        for (auto mark : remembered.marks)
        {
            // The steps follow the coordinate systems: cut to the part while still in the picture,
            // then moved to the image, then cut to the clip there.
            mark.clip = mark.clip.getIntersection (part).transformedBy (toImage).getIntersection (clipInImage);

            if (mark.clip.isEmpty())
                continue;

            if (mark.isPixels())
                mark.pixelsToImage = mark.pixelsToImage.followedBy (toImage);
            else
                mark.shape.applyTransform (toImage);

            if (mark.clipShape != nullptr)
            {
                // The path is shared with the remembered mark. Transforming it in place would
                // shift the record a little more with each blit.
                auto shape = std::make_shared<juce::Path> (*mark.clipShape);
                shape->applyTransform (toImage);
                mark.clipShape = std::move (shape);
            }

            // The picture was blitted with the present opacity, so its drawings fade with it; this
            // may turn an opaque mark into one that no longer hides what is below.
            mark.colour = mark.colour.withMultipliedAlpha (state.opacity * state.layerOpacity);
            marks.push_back (std::move (mark));
        }

        return true;
    }

    return false;
}

RecordedPaint drawRecordingTexts (int width, int height, const std::function<void (juce::Graphics&)>& draw,
                                  juce::Colour background)
{
    RecordedPaint result;
    // At least one pixel each way, so that an empty component still gives a valid image to draw
    // on.
    result.image = juce::Image (juce::Image::ARGB, juce::jmax (1, width), juce::jmax (1, height), true);
    result.image.clear (result.image.getBounds(), background);
    juce::LowLevelGraphicsSoftwareRenderer renderer (result.image);
    TextRecordingContext recorder (renderer);

    {
        juce::Graphics g (recorder);
        draw (g);
    }

    // Read after the Graphics object has gone, when the drawing is complete and no further glyph
    // can follow.
    result.texts = recorder.getTexts();
    result.marks = recorder.getMarks();
    return result;
}

juce::Image drawWithoutTexts (int width, int height, const std::function<void (juce::Graphics&)>& draw,
                              juce::Colour background)
{
    juce::Image image (juce::Image::ARGB, juce::jmax (1, width), juce::jmax (1, height), true);
    image.clear (image.getBounds(), background);
    juce::LowLevelGraphicsSoftwareRenderer renderer (image);
    TextRecordingContext recorder (renderer);
    // The glyphs stay out of the image while the rest is drawn as usual, which gives
    // textsClearOfData() the background that lies under the texts.
    recorder.setDrawsTexts (false);

    {
        juce::Graphics g (recorder);
        draw (g);
    }

    return image;
}

RecordedPaint paintRecordingTexts (juce::Component& component)
{
    // The flag leaves the component's own alpha out, so a faded component is judged as if fully
    // shown.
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
    // The limit grows with the larger height: at 20 pixels the boxes may lie 6 apart each way.
    // Such a pair is meant to overlap and must not be reported.
    const auto limit = kShadowOffsetInEms * juce::jmax (a.fontHeight, b.fontHeight);
    return a.text == b.text && std::abs (a.box.getX() - b.box.getX()) <= limit
        && std::abs (a.box.getY() - b.box.getY()) <= limit;
}

// Calls `visit` for every two visible texts that are not one the shadow of the other.
template <typename Visit>
void forEachPairOfTexts (const std::vector<DrawnText>& texts, Visit&& visit)
{
    for (size_t i = 0; i < texts.size(); ++i)
    {
        if (texts[i].hidden)
            continue;

        // Starting after i visits a pair once, with the text drawn earlier first.
        for (size_t j = i + 1; j < texts.size(); ++j)
            if (! texts[j].hidden && ! isShadowOf (texts[i], texts[j]))
                visit (texts[i], texts[j]);
    }
}

::testing::AssertionResult failureWith (juce::StringArray faults)
{
    // Texts painted twice give the same line twice, so the number reported is that of distinct
    // faults.
    faults.removeDuplicates (false);
    return ::testing::AssertionFailure() << faults.size() << " faults:\n" << faults.joinIntoString ("\n");
}
} // namespace

::testing::AssertionResult textsReadable (const std::vector<DrawnText>& texts)
{
    juce::StringArray faults;

    for (const auto& t : texts)
        if (t.isCut())
            faults.add ("cut: " + describe (t));

    forEachPairOfTexts (texts, [&faults] (const DrawnText& a, const DrawnText& b)
    {
        const auto common = a.box.getIntersection (b.box);

        // The boxes must overlap both ways to collide; neighbours on one line share their height
        // but not their width.
        if (common.getWidth() > kOverlapTolerance && common.getHeight() > kOverlapTolerance)
            faults.add ("overlap: " + describe (a) + " and " + describe (b));
    });

    if (faults.isEmpty())
        return ::testing::AssertionSuccess() << texts.size() << " texts";

    return failureWith (faults);
}

::testing::AssertionResult textsApart (const std::vector<DrawnText>& texts)
{
    juce::StringArray faults;

    forEachPairOfTexts (texts, [&faults] (const DrawnText& a, const DrawnText& b)
    {
        // How far the boxes overlap across the baseline and along it (negative: the gap).
        const auto em = juce::jmin (a.fontHeight, b.fontHeight);
        const auto across = juce::jmin (a.box.getBottom(), b.box.getBottom()) - juce::jmax (a.box.getY(), b.box.getY());
        const auto along = juce::jmin (a.box.getRight(), b.box.getRight()) - juce::jmax (a.box.getX(), b.box.getX());
        const auto shorter = juce::jmin (a.box.getHeight(), b.box.getHeight());

        // For two texts 12 high, sharing at least half the shorter box's height makes them
        // neighbours, which need a gap of 3 pixels. Texts that share some width and lie one above
        // the other need 1.8. Boxes that overlap both ways match neither case and are left to
        // textsReadable().
        if (across >= 0.5f * shorter && along <= 0.0f && -along < kSideGapInEms * em)
            faults.add ("run together: " + describe (a) + " and " + describe (b));
        else if (along > 0.0f && across <= 0.0f && -across < kLineGapInEms * em)
            faults.add ("stacked together: " + describe (a) + " and " + describe (b));
    });

    if (faults.isEmpty())
        return ::testing::AssertionSuccess();

    return failureWith (faults);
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

// Undoes the sRGB curve of each channel and weighs them by how bright they look. The weights add
// up to 1, so black gives 0 and white 1.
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
    // Transparent pixels are seen over black, so that comparisons deal in opaque colours.
    return juce::Colours::black.overlaidWith (c);
}

// The middle colour (by luminance) of the pixels on the edge of a rectangle inside the image.
juce::Colour surroundingColour (const juce::Image& image, juce::Rectangle<int> ring)
{
    // Keeps the pixel reads inside the image; a text at the border is judged by the part of its
    // ring that remains.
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
    // The median is a colour that really occurs, and a few pixels of a line crossing the ring do
    // not move it, as they would an average. A ring of 40 by 10 gives 100 entries, of which number
    // 50 is taken.
    return pixels[pixels.size() / 2];
}
} // namespace

::testing::AssertionResult textsClearOfData (const std::vector<DrawnText>& texts, const juce::Image& withoutTexts,
                                             juce::Rectangle<float> area, float maximumShare)
{
    juce::StringArray faults;

    for (const auto& t : texts)
    {
        // A text belongs to the area by the centre of its box, so one that straddles the border is
        // judged by the area holding its middle.
        if (t.hidden || ! area.contains (t.box.getCentre()))
            continue;

        const auto box = t.box.getSmallestIntegerContainer().getIntersection (withoutTexts.getBounds());
        int coloured = 0;

        for (int y = box.getY(); y < box.getBottom(); ++y)
        {
            for (int x = box.getX(); x < box.getRight(); ++x)
            {
                const auto c = opaquePixel (withoutTexts, x, y);
                // The spread between the strongest and weakest channel: (200, 100, 60) gives 140
                // and counts as data, (120, 110, 100) gives 20 and passes for grey.
                const auto chroma = juce::jmax (c.getRed(), c.getGreen(), c.getBlue())
                                  - juce::jmin (c.getRed(), c.getGreen(), c.getBlue());
                coloured += chroma >= kDataChroma ? 1 : 0;
            }
        }

        // Reaching the share exactly still passes: with a maximum of 0.25, a box of 1000 pixels
        // may have 250 coloured ones, but not 251.
        if (! box.isEmpty() && (float) coloured > maximumShare * (float) (box.getWidth() * box.getHeight()))
            faults.add ("on data (" + juce::String (100.0f * (float) coloured / (float) (box.getWidth() * box.getHeight()), 0)
                        + " % coloured): " + describe (t));
    }

    if (faults.isEmpty())
        return ::testing::AssertionSuccess();

    return ::testing::AssertionFailure() << faults.size() << " faults:\n" << faults.joinIntoString ("\n");
}

namespace
{
constexpr float kMarkTolerance = 0.5f;   // a drawing may touch a text's box by this much
constexpr int kVisibleDifference = 32;   // of 255 in a channel: fainter drawings may pass under a text
constexpr int kCrossingPixels = 2;       // plotted pixels in a box that make a crossing

int colourDifference (juce::Colour a, juce::Colour b)
{
    // The largest channel difference counts, not the sum, so a change of hue at equal brightness
    // is noticed.
    return juce::jmax (std::abs (a.getRed() - b.getRed()), std::abs (a.getGreen() - b.getGreen()),
                       std::abs (a.getBlue() - b.getBlue()));
}

// Whether an edge of the shape (its sub-paths closed, as a fill closes them) lies in the box:
// then the shape covers part of the box. A shape with no edge in the box holds all of it or none.
bool edgeWithin (const juce::Path& shape, juce::Rectangle<float> box)
{
    juce::PathFlatteningIterator i (shape);
    juce::Point<float> start, end;
    bool open = false;

    while (i.next())
    {
        // Index 0 marks the first line of a new sub-path. The one before it may have been left
        // open, and a fill closes it with a straight line that the path does not contain, so that
        // line is tested here.
        if (i.subPathIndex == 0)
        {
            if (open && box.intersects (juce::Line<float> (end, start)))
                return true;

            start = { i.x1, i.y1 };
        }

        if (box.intersects (juce::Line<float> (i.x1, i.y1, i.x2, i.y2)))
            return true;

        end = { i.x2, i.y2 };
        open = ! i.closesSubPath;
    }

    // The last sub-path has no successor to trigger the test above, so its closing line is tested
    // here.
    return open && box.intersects (juce::Line<float> (end, start));
}

// Whether the shape covers part of the box but not all of it, or any of it when it is smaller.
bool shapeCrosses (const juce::Path& shape, juce::Rectangle<float> box)
{
    // Comparing the bounds first spares flattening the curves of shapes that are nowhere near.
    return shape.getBounds().intersects (box) && edgeWithin (shape, box);
}

// Whether an opaque drawing covers all of the box (then whatever lies under it there is hidden).
bool coversWhole (const DrawnMark& mark, juce::Rectangle<float> box)
{
    // Without an edge in the box the clip shape holds all of it or none, so testing the centre
    // settles which.
    if (! mark.clip.contains (box)
        || (mark.clipShape != nullptr && (edgeWithin (*mark.clipShape, box) || ! mark.clipShape->contains (box.getCentre()))))
        return false;

    if (! mark.isPixels())
        return mark.colour.isOpaque() && ! edgeWithin (mark.shape, box) && mark.shape.contains (box.getCentre());

    // For pixels the colour's alpha is the opacity they were drawn with; anything below full lets
    // what is underneath show through.
    if (! mark.colour.isOpaque())
        return false;

    const auto toPicture = mark.pixelsToImage.inverted();
    const juce::Image::BitmapData data (mark.pixels, juce::Image::BitmapData::readOnly);
    const auto area = box.getSmallestIntegerContainer();

    for (int y = area.getY(); y < area.getBottom(); ++y)
    {
        for (int x = area.getX(); x < area.getRight(); ++x)
        {
            // Goes backwards from the centre of an image pixel to the picture's pixel. At a scale
            // of 2, image column 5 has its centre at 5.5, which maps to 2.75 and so to picture
            // column 2.
            const auto at = juce::Point<float> ((float) x + 0.5f, (float) y + 0.5f).transformedBy (toPicture);
            const auto px = (int) std::floor (at.x), py = (int) std::floor (at.y);

            if (px < 0 || py < 0 || px >= data.width || py >= data.height || data.getPixelColour (px, py).getAlpha() < 255)
                return false;
        }
    }

    return true;
}

// Pixels of a blitted picture inside the box that stand out from the colour around the text.
int pixelsStandingOut (const DrawnMark& mark, juce::Rectangle<float> box, juce::Colour around)
{
    const auto toPicture = mark.pixelsToImage.inverted();
    const juce::Image::BitmapData data (mark.pixels, juce::Image::BitmapData::readOnly);
    const auto area = box.getSmallestIntegerContainer();
    int count = 0;

    for (int y = area.getY(); y < area.getBottom(); ++y)
    {
        for (int x = area.getX(); x < area.getRight(); ++x)
        {
            juce::Point<float> centre ((float) x + 0.5f, (float) y + 0.5f);

            // The area was rounded outwards to whole pixels, so those whose centre lies outside
            // the real box are dropped again.
            if (! box.contains (centre) || (mark.clipShape != nullptr && ! mark.clipShape->contains (centre)))
                continue;

            auto at = centre.transformedBy (toPicture);
            const auto px = (int) std::floor (at.x), py = (int) std::floor (at.y);

            if (px < 0 || py < 0 || px >= data.width || py >= data.height)
                continue;

            const auto pixel = data.getPixelColour (px, py);
            // In a mask the picture supplies just the alpha and the mark the colour; otherwise the
            // picture's own pixel is used, dimmed by the mark's opacity.
            const auto drawn = mark.pixelsAreMask ? mark.colour.withMultipliedAlpha (pixel.getFloatAlpha())
                                                  : pixel.withMultipliedAlpha (mark.colour.getFloatAlpha());

            // Judged after blending, so faint drawing passes: white at a tenth over black differs
            // by about 26 and is ignored, at a fifth by 51 and counts.
            if (colourDifference (around.overlaidWith (drawn), around) >= kVisibleDifference)
                ++count;
        }
    }

    return count;
}
} // namespace

::testing::AssertionResult textsClearOfMarks (const RecordedPaint& painted, juce::Rectangle<float> area)
{
    juce::StringArray faults;

    for (const auto& t : painted.texts)
    {
        if (t.hidden || ! area.contains (t.box.getCentre()))
            continue;

        // Slightly smaller than the text's box, so a frame or line that just touches its edge is
        // not a crossing.
        const auto box = t.box.reduced (kMarkTolerance);
        const auto around = surroundingColour (painted.image, t.box.expanded (kSurroundingInset).getSmallestIntegerContainer());

        // Whether a drawing after the one at `index` covers the whole box.
        const auto coveredAfter = [&painted, &box] (size_t index)
        {
            // Marks are in drawing order, so a later one that covers the box hides this one, as a
            // panel painted over a grid line does. After the last mark the range is empty and the
            // answer is false.
            return std::any_of (painted.marks.begin() + (std::ptrdiff_t) index + 1, painted.marks.end(),
                                [&box] (const DrawnMark& later) { return coversWhole (later, box); });
        };

        for (size_t index = 0; index < painted.marks.size(); ++index)
        {
            const auto& mark = painted.marks[index];
            const auto within = box.getIntersection (mark.clip);

            // A clip shape with no edge here and its centre test failing leaves the whole box out,
            // so the mark cannot show in it.
            if (within.isEmpty() || (mark.clipShape != nullptr && ! shapeCrosses (*mark.clipShape, within)
                                     && ! mark.clipShape->contains (within.getCentre())))
                continue;

            if (mark.isPixels())
            {
                const auto standing = pixelsStandingOut (mark, within, around);

                if (standing >= kCrossingPixels && ! coveredAfter (index))
                    faults.add ("under plotted pixels (" + juce::String (standing) + " of a picture at "
                                + juce::Rectangle<float> ((float) mark.pixels.getWidth(), (float) mark.pixels.getHeight())
                                      .transformedBy (mark.pixelsToImage).toNearestInt().toString()
                                + "): " + describe (t));

                continue;
            }

            // A background that holds the whole box has no edge in it and is passed over; a line
            // or curve ending or running inside has one. The search for a covering mark comes
            // last, as it may go through the remaining marks.
            if (colourDifference (around.overlaidWith (mark.colour), around) < kVisibleDifference || ! shapeCrosses (mark.shape, within)
                || coveredAfter (index))
                continue;

            faults.add ("crossed by a drawing at " + mark.shape.getBounds().toNearestInt().toString() + " ("
                        + mark.colour.toDisplayString (true) + "): " + describe (t));
        }
    }

    if (faults.isEmpty())
        return ::testing::AssertionSuccess();

    return failureWith (faults);
}

float contrastRatio (juce::Colour a, juce::Colour b)
{
    const auto la = relativeLuminance (a), lb = relativeLuminance (b);
    // Lighter over darker, so the order of the arguments does not matter and the result is at
    // least 1. White against black gives 1.05 / 0.05 = 21.
    return (juce::jmax (la, lb) + 0.05f) / (juce::jmin (la, lb) + 0.05f);
}

// Measures the contrast the painted pixels really reach, which thin or small glyphs may keep below
// that of their colour. The glyphs are drawn again by themselves to learn which pixels of the
// image belong to them.
float drawnTextContrast (const juce::Image& image, const DrawnText& text)
{
    constexpr float kGlyphPercentile = 0.9f;
    const auto area = text.box.getSmallestIntegerContainer().expanded (2).getIntersection (image.getBounds());
    const auto around = surroundingColour (image, text.box.expanded (kSurroundingInset).getSmallestIntegerContainer());

    // No glyph of it lies whole inside its clip: judged by its colour.
    if (area.isEmpty() || text.glyphs.empty())
        return contrastRatio (around.overlaidWith (text.colour), around);

    // The pixels the glyphs cover at all: the glyphs drawn again, as the renderer drew them.
    juce::Image coverage (juce::Image::ARGB, area.getWidth(), area.getHeight(), true);
    {
        juce::LowLevelGraphicsSoftwareRenderer renderer (coverage);
        renderer.setFill (juce::Colours::white);
        // The coverage image begins at the area's corner, so the glyphs' image coordinates are
        // shifted back by it.
        const auto offset = juce::AffineTransform::translation ((float) -area.getX(), (float) -area.getY());

        for (const auto& glyph : text.glyphs)
        {
            renderer.setFont (glyph.font);
            renderer.drawGlyph (glyph.number, glyph.toImage.followedBy (offset));
        }
    }

    std::vector<float> ratios;

    for (int y = 0; y < area.getHeight(); ++y)
        for (int x = 0; x < area.getWidth(); ++x)
            if (coverage.getPixelAt (x, y).getAlpha() > 0)
                ratios.push_back (contrastRatio (opaquePixel (image, area.getX() + x, area.getY() + y), around));

    // Glyphs that cover no pixel cannot be seen, so they get the lowest possible ratio.
    if (ratios.empty())
        return 1.0f;

    // Soft edges fade into the background, so the pixels near the top are taken for the glyph's
    // body, yet not the very highest, which a single stray pixel could set. Of 200 ratios it is
    // number 179 in ascending order, counted from 0.
    const auto at = ratios.begin() + (std::ptrdiff_t) (kGlyphPercentile * (float) (ratios.size() - 1));
    std::nth_element (ratios.begin(), at, ratios.end());
    return *at;
}

namespace
{
::testing::AssertionResult textsContrastBy (const RecordedPaint& painted, juce::Rectangle<float> area,
                                            const std::function<float (const DrawnText&)>& minimumRatioFor, bool asDrawn = false)
{
    juce::StringArray faults;
    int looked = 0;

    for (const auto& t : painted.texts)
    {
        if (t.hidden || ! area.contains (t.box.getCentre()))
            continue;

        ++looked;
        const auto around = surroundingColour (painted.image, t.box.expanded (kSurroundingInset).getSmallestIntegerContainer());
        // Worked out even when the drawn contrast decides, because the fault message shows both.
        const auto asColour = contrastRatio (around.overlaidWith (t.colour), around);
        const auto ratio = asDrawn ? drawnTextContrast (painted.image, t) : asColour;
        const auto minimumRatio = minimumRatioFor (t);

        if (ratio < minimumRatio)
            faults.add ((asDrawn ? "drawn contrast " : "contrast ") + juce::String (ratio, 2) + " < " + juce::String (minimumRatio, 1)
                        + " (" + t.colour.toDisplayString (true) + " on " + around.toDisplayString (false) + ", as a colour "
                        + juce::String (asColour, 2) + "): " + describe (t));
    }

    // An area without visible texts fails, so that a wrong area or a component that painted
    // nothing does not pass unnoticed.
    if (looked == 0)
        return ::testing::AssertionFailure() << "no text inside " << area.toString();

    if (faults.isEmpty())
        return ::testing::AssertionSuccess();

    return ::testing::AssertionFailure() << faults.size() << " faults:\n" << faults.joinIntoString ("\n");
}
} // namespace

::testing::AssertionResult textsContrast (const RecordedPaint& painted, juce::Rectangle<float> area, float minimumRatio)
{
    return textsContrastBy (painted, area, [minimumRatio] (const DrawnText&) { return minimumRatio; });
}

// Larger or bold text may have less contrast than small text. A limit of 1 cannot be missed, since
// contrastRatio() does not go below it.
float readableContrastFor (const DrawnText& text, bool fadedIsDisabled)
{
    // A text drawn faded below half is a disabled control's, which need not be read.
    if (fadedIsDisabled && text.colour.getAlpha() < 0x80)
        return 1.0f;

    constexpr float kLargeTextHeight = 18.0f, kLargeBoldTextHeight = 14.0f;
    // The small allowance lets a height that rounding left just under the limit, such as 17.995,
    // still count as 18.
    const bool large = text.fontHeight >= kLargeTextHeight - 0.01f || (text.bold && text.fontHeight >= kLargeBoldTextHeight - 0.01f);
    return large ? 3.0f : 4.5f;
}

::testing::AssertionResult textsContrast (const RecordedPaint& painted, juce::Rectangle<float> area)
{
    return textsContrastBy (painted, area, [] (const DrawnText& t) { return readableContrastFor (t); });
}

::testing::AssertionResult textsContrast (const RecordedPaint& painted, juce::Rectangle<float> area,
                                          const std::function<float (const DrawnText&)>& minimumRatioFor)
{
    return textsContrastBy (painted, area, minimumRatioFor);
}

::testing::AssertionResult textsContrastAsDrawn (const RecordedPaint& painted, juce::Rectangle<float> area,
                                                 const std::function<bool (const DrawnText&)>& judged)
{
    // Texts the caller does not want judged get the limit 1: they pass, yet still count as texts
    // found in the area.
    return textsContrastBy (painted, area, [&judged] (const DrawnText& t) { return judged (t) ? readableContrastFor (t) : 1.0f; }, true);
}

::testing::AssertionResult shapeContrasts (const juce::Image& image, juce::Rectangle<int> area, float minimumRatio,
                                           float minimumShare)
{
    area = area.getIntersection (image.getBounds());

    if (area.isEmpty())
        return ::testing::AssertionFailure() << "nothing to look at";

    // The background is read from the edge of the area itself, so the area must be wide enough for
    // the shape to leave that edge mostly free.
    const auto around = surroundingColour (image, area);
    int standing = 0;

    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
            standing += contrastRatio (opaquePixel (image, x, y), around) >= minimumRatio ? 1 : 0;

    // The share is of the whole area, not of the shape: in 20 by 20 pixels a minimum of 0.25 asks
    // for 100 that stand out. The test for an empty area above keeps the divisor from being zero.
    const auto share = (float) standing / (float) (area.getWidth() * area.getHeight());

    if (share >= minimumShare)
        return ::testing::AssertionSuccess();

    return ::testing::AssertionFailure() << juce::String (100.0f * share, 1) << " % of " << area.toString()
                                         << " reaches contrast " << minimumRatio << " against " << around.toDisplayString (false);
}

} // namespace orbantis::test
