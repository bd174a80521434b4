#pragma once

#include <gtest/gtest.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>
#include <vector>

namespace orbantis::test
{
// One run of text as it reached the screen: the glyphs drawn one after another on one
// baseline, in one font, without a gap wider than a word space.
struct DrawnText
{
    juce::String text;
    juce::Rectangle<float> box; // ink bounds in the painted image's pixels
    // Its glyphs that lie whole inside the clip, each as it was drawn: drawing them again into
    // an empty picture gives the pixels the renderer inked for the text.
    struct Glyph
    {
        juce::Font font;
        int number = 0;
        juce::AffineTransform toImage; // the glyph's transform to the painted image's pixels
    };
    std::vector<Glyph> glyphs;
    float fontHeight = 0.0f;
    float horizontalScale = 1.0f; // the font's, below 1 for a narrowed text
    bool bold = false;            // drawn in a bold face
    juce::Colour colour;          // its fill (a gradient's most opaque colour), with the opacity it was drawn at
    bool ellipsised = false; // ends in "..." or "…"
    bool clipped = false;    // part of its ink lies outside the clip region it was drawn into
    bool hidden = false;     // all of its ink lies outside the clip region, or it is transparent (not on screen)

    bool isCut() const { return ! hidden && (ellipsised || clipped); }
};

// One drawing that is not text (a line, a tick, a needle, a bar, a curve, a fill) where it
// reached the screen: a shape filled in one colour, or the pixels of a blitted picture that holds
// no recorded drawings of its own (a plot rendered pixel by pixel, an icon).
struct DrawnMark
{
    juce::Path shape;                     // in the painted image's pixels; empty for pixels
    juce::Image pixels;                   // or the picture whose pixels the mark is
    juce::AffineTransform pixelsToImage;  // where the picture's pixels land
    bool pixelsAreMask = false;           // the picture's alpha is a mask filled with `colour`
    juce::Colour colour;                  // the fill (a gradient's most opaque colour) at the opacity it was drawn
                                          // at; for a picture, white at that opacity
    juce::Rectangle<float> clip;          // the bounds of the clip it was drawn into, in the image's pixels
    std::shared_ptr<const juce::Path> clipShape; // a shape the clip was narrowed to, in the image's pixels

    bool isPixels() const noexcept { return pixels.isValid(); }
};

// A graphics context that passes everything to another one and records each text it draws
// (glyph by glyph, whoever draws it: the look-and-feel, Graphics::drawText, a glyph arrangement)
// and each other thing it draws (fills, strokes, lines, blitted pictures), where it lands.
// Glyph numbers are read as characters, as the interface and figure faces number them.
class TextRecordingContext : public juce::LowLevelGraphicsContext
{
public:
    explicit TextRecordingContext (juce::LowLevelGraphicsContext& target);
    ~TextRecordingContext() override;

    const std::vector<DrawnText>& getTexts();
    const std::vector<DrawnMark>& getMarks() const noexcept { return marks; }

    // Whether the glyphs reach the target (true) or are only recorded: a picture without its
    // texts shows what lies under them.
    void setDrawsTexts (bool shouldDraw) noexcept { drawsTexts = shouldDraw; }

    bool isVectorDevice() const override;
    void setOrigin (juce::Point<int>) override;
    void addTransform (const juce::AffineTransform&) override;
    float getPhysicalPixelScaleFactor() override;
    bool clipToRectangle (const juce::Rectangle<int>&) override;
    bool clipToRectangleList (const juce::RectangleList<int>&) override;
    void excludeClipRectangle (const juce::Rectangle<int>&) override;
    void clipToPath (const juce::Path&, const juce::AffineTransform&) override;
    void clipToImageAlpha (const juce::Image&, const juce::AffineTransform&) override;
    bool clipRegionIntersects (const juce::Rectangle<int>&) override;
    juce::Rectangle<int> getClipBounds() const override;
    bool isClipEmpty() const override;
    void saveState() override;
    void restoreState() override;
    void beginTransparencyLayer (float opacity) override;
    void endTransparencyLayer() override;
    void setFill (const juce::FillType&) override;
    void setOpacity (float) override;
    void setInterpolationQuality (juce::Graphics::ResamplingQuality) override;
    void fillRect (const juce::Rectangle<int>&, bool replaceExistingContents) override;
    void fillRect (const juce::Rectangle<float>&) override;
    void fillRectList (const juce::RectangleList<float>&) override;
    void fillPath (const juce::Path&, const juce::AffineTransform&) override;
    void drawImage (const juce::Image&, const juce::AffineTransform&) override;
    void drawLine (const juce::Line<float>&) override;
    void setFont (const juce::Font&) override;
    const juce::Font& getFont() override;
    void drawGlyph (int glyphNumber, const juce::AffineTransform&) override;

private:
    // Records the texts and drawings remembered for a blitted picture; false when it has none.
    bool addPictureTexts (const juce::Image& image, const juce::AffineTransform& imageTransform);

    struct Run;
    void finishRun();

    // What a fill in the current state leaves: a shape in user space, or (under a clip to a
    // picture's alpha) the masked pixels.
    void addShape (const juce::Path& userShape);
    void addPixels (const juce::Image& picture, const juce::AffineTransform& pictureToUser, bool mask, juce::Colour colour);
    juce::Rectangle<float> getClipInImage() const;

    struct State
    {
        juce::AffineTransform transform; // user space to image pixels
        juce::Colour colour;             // of the fill (a gradient's first colour)
        float opacity = 1.0f;
        bool gradient = false;           // the fill is a gradient (else a plain colour's alpha is the opacity)
        float layerOpacity = 1.0f;       // of the transparency layers drawn into
        std::shared_ptr<const juce::Path> clipShape; // in image pixels
        juce::Image clipMask;            // a clip to this picture's alpha
        juce::AffineTransform clipMaskToImage;

        // The fill as it reaches the screen: a plain colour's alpha is the fill's opacity (which
        // setOpacity replaces), a gradient's colours are drawn at the opacity.
        juce::Colour fillColour() const
        {
            return gradient ? colour.withMultipliedAlpha (opacity) : colour.withAlpha (opacity);
        }
    };

    juce::LowLevelGraphicsContext& target;
    State state;
    std::vector<State> savedStates;
    bool drawsTexts = true;
    std::vector<DrawnText> texts;
    std::vector<DrawnMark> marks;
    std::unique_ptr<Run> run;
};

// Texts (and the other drawings) drawn into a picture that is blitted later (a cached scale or
// readout): a recording context that reports them to `rememberPictureTexts` for its picture,
// and every recording context that blits the picture (or a part of it) records them where they
// land.
void rememberPictureTexts (const juce::Image& picture, std::vector<DrawnText> texts, std::vector<DrawnMark> marks = {});
void forgetPictureTexts();

// A picture copied whole into another: the copy carries the texts and drawings remembered for
// the first (none when it has none).
void copyPictureTexts (const juce::Image& from, const juce::Image& to);

// A recording context for drawing into a picture, which remembers its texts when it goes.
class PictureTextRecordingContext : public TextRecordingContext
{
public:
    PictureTextRecordingContext (juce::LowLevelGraphicsContext& target, const juce::Image& picture);
    ~PictureTextRecordingContext() override;

private:
    juce::Image picture;
};

// A component (with its children) painted into an image at scale 1, the texts it drew and
// everything else it drew.
struct RecordedPaint
{
    juce::Image image;
    std::vector<DrawnText> texts;
    std::vector<DrawnMark> marks;
};

RecordedPaint paintRecordingTexts (juce::Component& component);

// Records what a drawing routine draws into an image of the size.
RecordedPaint drawRecordingTexts (int width, int height, const std::function<void (juce::Graphics&)>& draw,
                                  juce::Colour background = juce::Colours::transparentBlack);

// The same drawing with its texts left out: what lies under each text.
juce::Image drawWithoutTexts (int width, int height, const std::function<void (juce::Graphics&)>& draw,
                              juce::Colour background = juce::Colours::transparentBlack);

// Passes when no visible text lies on data: in the picture drawn without texts, at most
// `maximumShare` of each text's box is strongly coloured (a plot's curves, bars and surfaces are;
// backgrounds, grids and axes are grey). Texts outside `area` are not looked at.
::testing::AssertionResult textsClearOfData (const std::vector<DrawnText>& texts, const juce::Image& withoutTexts,
                                             juce::Rectangle<float> area, float maximumShare = 0.04f);

// Passes when nothing else drawn before or after a visible text inside `area` reaches into its
// box: no line, tick, needle, curve or plotted pixel. A drawing that holds the whole box is what
// the text stands on; one that hardly differs from what is around the text (a faint grid, a
// wash, a fill of the background's own colour) may pass under it.
::testing::AssertionResult textsClearOfMarks (const RecordedPaint& painted, juce::Rectangle<float> area);

// The contrast ratio of two opaque colours by their relative luminance, from 1 (the same) to 21.
float contrastRatio (juce::Colour a, juce::Colour b);

// How a text reads as drawn: the 90th-percentile contrast of its glyph pixels (those its ink
// covers, read from the painted image) against the middle colour of the ring of pixels just
// outside its box. Small antialiased glyphs come out fainter than their colour; this sees it.
float drawnTextContrast (const juce::Image& image, const DrawnText& text);

// Passes when each visible text inside `area` stands out from what is around it by at least the
// contrast ratio: its colour, laid over the pixels just outside its box, against those pixels.
::testing::AssertionResult textsContrast (const RecordedPaint& painted, juce::Rectangle<float> area, float minimumRatio);

// The contrast a text needs against what lies behind it: 4.5 for body text, 3 for large text
// (18 px and more, or bold from 14 px), none for a text drawn faded below half (a disabled
// control's) unless `fadedIsDisabled` is false (where nothing is disabled).
float readableContrastFor (const DrawnText& text, bool fadedIsDisabled = true);

// Passes when each visible text inside `area` stands out from what is around it by the ratio its
// size needs (readableContrastFor).
::testing::AssertionResult textsContrast (const RecordedPaint& painted, juce::Rectangle<float> area);

// Passes when each visible text inside `area` stands out from what is around it by the ratio
// `minimumRatioFor` asks of it.
::testing::AssertionResult textsContrast (const RecordedPaint& painted, juce::Rectangle<float> area,
                                          const std::function<float (const DrawnText&)>& minimumRatioFor);

// Passes when each visible text inside `area` that `judged` picks reads as drawn
// (drawnTextContrast) at the ratio its size needs (readableContrastFor).
::testing::AssertionResult textsContrastAsDrawn (const RecordedPaint& painted, juce::Rectangle<float> area,
                                                 const std::function<bool (const DrawnText&)>& judged);

// Passes when a drawn shape (an icon, a picture) stands out inside `area`: at least
// `minimumShare` of its pixels reach the contrast ratio against the colour around the area's
// edge.
::testing::AssertionResult shapeContrasts (const juce::Image& image, juce::Rectangle<int> area, float minimumRatio,
                                           float minimumShare = 0.03f);

// Passes when no visible text is cut (ellipsised or clipped) and no two visible texts overlap.
// A text drawn twice at almost the same place (a shadow or a glow under it) counts once.
::testing::AssertionResult textsReadable (const std::vector<DrawnText>& texts);

// Passes when no two visible texts come so close that they read as one (a label run into its
// number, scale numbers stacked without a gap): side by side they keep a narrow space (a quarter
// of the smaller font's height) apart, one above the other 0.15 of it.
::testing::AssertionResult textsApart (const std::vector<DrawnText>& texts);

// Every visible text, one a line with its box and flags, for failure messages.
juce::String describeTexts (const std::vector<DrawnText>& texts);
} // namespace orbantis::test
