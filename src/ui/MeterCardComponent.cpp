/*
 * Runs a card that shows one content component under a header and can be expanded, dragged,
 * resized, detached from a group or reduced to a strip. Mouse handlers turn presses into state
 * changes and callbacks, while the timer eases the height and the hover lift towards their goals
 * and stops itself once both arrive. getFaceGeometry is the shared basis of layout, hit testing
 * and drawing. A paint first places the header accessory, then renews the header picture and the
 * hit areas, and then copies a cached picture of the whole face. The mouse handlers therefore test
 * against the areas left by the latest paint.
 */
#include "ui/MeterCardComponent.h"

#include "ui/CachedPictureGraphics.h"
#include "ui/OpaqueRegion.h"
#include "ui/OrbantisLookAndFeel.h"
#include "ui/TextContrast.h"

#include <cmath>

namespace orbantis
{
namespace
{
const juce::Colour kFrameInk { 0xFF1A1A24 };
constexpr float kCornerSize = 2.0f;

int truncated (float value)
{
    return static_cast<int> (value);
}
} // namespace

// Decides whether the header picture can be reused. The scale is a computed float, so differences
// up to 0.01 count as equal and do not force a redraw; the other fields must match exactly.
bool MeterCardComponent::HeaderImageKey::matches (const HeaderImageKey& other) const
{
    constexpr float kScaleTolerance = 0.01f;
    return faceWidth == other.faceWidth && compact == other.compact && strip == other.strip
           && expanded == other.expanded && stowed == other.stowed && detachShowing == other.detachShowing
           && accessoryBounds == other.accessoryBounds && std::abs (scale - other.scale) <= kScaleTolerance
           && titleColour == other.titleColour && mutedColour == other.mutedColour;
}

MeterCardComponent::MeterCardComponent (const juce::String& cardTitle, juce::Colour accent, bool)
    : FrameTimer (this),
      pointerPosition ([] { return juce::Desktop::getInstance().getMainMouseSource().getScreenPosition(); }),
      title (cardTitle),
      accentColour (accent)
{
    // The views' widgets (the loudness target's menu) stand on the card's face.
    OrbantisLookAndFeel::setTextBackdrop (*this, OrbantisLookAndFeel::TextBackdrop::panel);
    // This runs resized and so layoutContent, which returns at once because no content has been
    // set yet.
    setSize (kInitialWidth, kHeaderHeight);
}

MeterCardComponent::~MeterCardComponent()
{
    stopTimer();
}

//==============================================================================
int MeterCardComponent::getHeaderHeight() const noexcept
{
    return compactHeader ? kCompactHeaderHeight : kHeaderHeight;
}

int MeterCardComponent::getCollapsedHeight() const noexcept
{
    return getHeaderHeight() + kShadowMargin;
}

// A height the user dragged wins over the default, and the default over the content's own height.
// Zero or less means not set, which is how setExpanded can clear the user's height with -1; a
// result below 1 becomes the fallback, so the card never opens onto nothing.
int MeterCardComponent::getContentHeight() const
{
    auto height = content != nullptr ? content->getHeight() : 0;

    if (userContentHeight > 0)
        height = userContentHeight;
    else if (defaultContentHeight > 0)
        height = defaultContentHeight;

    return height < 1 ? kFallbackContentHeight : height;
}

int MeterCardComponent::getExpandedHeight() const
{
    if (content == nullptr)
        return getCollapsedHeight();

    // These are the gaps layoutContent leaves under the content: it takes 80 px from the face for
    // a top offset of 48 (80 - 48 = 32), or 28 px for an offset of 24 in the compact form (28 - 24
    // = 4). Change the pairs together.
    constexpr int kContentInsets = 32;
    constexpr int kCompactContentInsets = 4;
    return getHeaderHeight() + getContentHeight() + (compactHeader ? kCompactContentInsets : kContentInsets)
           + kShadowMargin;
}

// The face keeps its size and slides up and left by the lift, while the shadow stays at the
// margin: a lift of 2 puts the face's corner 2 px above and left of the shadow's. A strip has
// neither shadow nor lift and fills its bounds. The band is the header's height, cut to the face's
// height on a very short card.
MeterCardComponent::FaceGeometry MeterCardComponent::getFaceGeometry() const noexcept
{
    const auto w = static_cast<float> (getWidth());
    const auto h = static_cast<float> (getHeight());
    const auto header = static_cast<float> (getHeaderHeight());

    if (minimalStripMode)
        return { 0.0f, w, h, juce::jmin (h, header) };

    const auto margin = static_cast<float> (kShadowMargin);
    return { margin - lift, w - margin, h - margin, juce::jmin (h - margin, header) };
}

bool MeterCardComponent::isInHeaderBand (juce::Point<float> position) const noexcept
{
    const auto face = getFaceGeometry();
    const auto y = position.y - face.margin;
    return juce::Rectangle<float> (face.margin, face.margin, face.width, face.height).contains (position)
           && y >= 0.0f && y <= static_cast<float> (getHeaderHeight());
}

// The cross takes the place of the header's triangle, so drawHeaderContents asks this too, and the
// answer is part of both picture keys.
bool MeterCardComponent::isDetachCrossShowing() const noexcept
{
    return ! minimalStripMode && detachHover && grouped && ! stowed;
}

//==============================================================================
void MeterCardComponent::setContentComponent (std::unique_ptr<juce::Component> newContent)
{
    if (content != nullptr)
    {
        removeChildComponent (content.get());
        content.reset();
    }

    content = std::move (newContent);

    if (content == nullptr)
        return;

    addChildComponent (*content);
    content->setVisible (expanded);

    // Both heights are set together, so the card jumps to its new size and a running timer finds
    // nothing left to ease.
    currentHeight = targetHeight = static_cast<float> (expanded ? getExpandedHeight() : getCollapsedHeight());
    setSize (getWidth(), truncated (targetHeight));
    // setSize calls resized only when the size really changes, so the new content has to be placed
    // explicitly in case the card's size stayed the same.
    layoutContent();

    if (onLayoutChanged)
        onLayoutChanged();
}

void MeterCardComponent::setHeaderAccessory (juce::Component* accessory)
{
    headerAccessory = accessory;

    // The accessory gets its bounds from layoutHeaderAccessory during the next paint, because they
    // depend on the title's width and the lift.
    if (accessory != nullptr)
        addAndMakeVisible (accessory);
}

void MeterCardComponent::setMinimalStripMode (bool shouldBeOn)
{
    if (minimalStripMode == shouldBeOn)
        return;

    minimalStripMode = shouldBeOn;
    // A hover or press begun in one form must not carry over to the other, whose handlers would
    // finish it by different rules and through different callbacks.
    headerHover = mouseInside = detachHover = gripHover = false;
    resizing = pressed = dragging = false;
    headerImage = {};
    setOpaque (shouldBeOn); // the strip's card fills its bounds with the (opaque) panel colour

    // mouseEnter and mouseExit ignore a strip, so its hover state comes from polling the pointer
    // on this timer. The card form needs no timer until something has to move.
    if (shouldBeOn)
        startTimer (kStripPointerIntervalMs);
    else
        stopTimer();

    layoutContent();
    repaint();
}

void MeterCardComponent::setExpanded (bool shouldBeExpanded, bool animate)
{
    if (expanded == shouldBeExpanded)
        return;

    // For example, with a default of 200 and a user height of 300, collapsing clears the 300 and
    // the next expansion uses 200. Without a default the user's height is kept.
    if (! shouldBeExpanded && userContentHeight >= 1 && defaultContentHeight >= 1)
        userContentHeight = -1; // a collapsed card forgets its resized height in favour of the default

    expanded = shouldBeExpanded;
    // This must follow the change of the flag and the reset above, since it reads the new state.
    targetHeight = static_cast<float> (expanded ? getExpandedHeight() : getCollapsedHeight());

    if (animate)
    {
        animating = true;

        if (! isTimerRunning())
            startTimer (kAnimationIntervalMs);

        // Content appears at the start of an expansion, so it is seen growing. For a collapse it
        // stays visible until timerCallback has reached the final height.
        if (expanded && content != nullptr)
            content->setVisible (true);
    }
    else
    {
        currentHeight = targetHeight;
        applyHeight (truncated (targetHeight));

        if (content != nullptr)
            content->setVisible (expanded);

        // No tick will follow to report the new height, so this path reports it itself.
        if (onLayoutChanged)
            onLayoutChanged();
    }

    repaint();
}

void MeterCardComponent::setCardSize (int width, int height)
{
    // Setting the current and the target height together ends an easing under way; otherwise the
    // next tick would pull the card back to its old target.
    currentHeight = targetHeight = static_cast<float> (height);
    setSize (width, height);
    repaint();
}

void MeterCardComponent::applyHeight (int height)
{
    setSize (getWidth(), height);
}

void MeterCardComponent::resized()
{
    layoutContent();
}

void MeterCardComponent::layoutContent()
{
    if (content == nullptr)
        return;

    // The rectangle starts below the header and is inset from the face's sides. While a card is
    // collapsing, its face gets shorter than the insets, for example 60 - 80 = -20, so the height
    // is held at 0.
    const auto face = getFaceGeometry();
    const auto area = compactHeader
                          ? juce::Rectangle<float> (face.margin + 2.0f, face.margin + 24.0f, face.width - 4.0f,
                                                    juce::jmax (face.height - 28.0f, 0.0f))
                          : juce::Rectangle<float> (face.margin + 16.0f, face.margin + 48.0f, face.width - 32.0f,
                                                    juce::jmax (face.height - 80.0f, 0.0f));
    content->setBounds (area.toNearestInt());
}

//==============================================================================
void MeterCardComponent::timerCallback()
{
    if (minimalStripMode)
    {
        // Both the pointer and the bounds are in screen coordinates, so the test holds wherever
        // the strip's window or parent lies. A repaint is asked for only when the pointer has
        // crossed the edge.
        const auto pointer = pointerPosition().roundToInt();
        const bool inside = getScreenBounds().contains (pointer);

        if (inside != mouseInside)
        {
            mouseInside = inside;
            repaint();
        }

        return;
    }

    const auto distance = std::abs (targetHeight - currentHeight);
    const bool heightSettled = distance < 0.5f;

    if (heightSettled)
    {
        // The easing approaches its goal without reaching it exactly, so the last half pixel is a
        // snap.
        currentHeight = targetHeight;

        if (truncated (targetHeight) != getHeight())
        {
            applyHeight (truncated (targetHeight));

            if (onLayoutChanged)
                onLayoutChanged();
        }

        if (animating)
        {
            animating = false;

            // A collapsed card's content is hidden only now, after the shrinking has been shown.
            if (! expanded && content != nullptr)
                content->setVisible (false);
        }
    }
    else
    {
        // Each tick covers a fifth of the remaining distance, so the movement slows towards its
        // end: from 100 to 200 the heights run 120, 136, 148.8 and so on. The fraction is kept in
        // currentHeight, and the component is resized, and the layout callback run, only when the
        // rounded value changes.
        currentHeight += (targetHeight - currentHeight) * 0.2f;

        if (juce::roundToInt (currentHeight) != getHeight())
        {
            applyHeight (juce::roundToInt (currentHeight));

            if (onLayoutChanged)
                onLayoutChanged();
        }
    }

    // The lift eases in the same way, by three tenths of the remainder, and snaps within 0.1 px.
    const auto goal = mouseInside ? kHoverLift : kRestingLift;

    if (std::abs (goal - lift) > 0.1f)
    {
        lift += (goal - lift) * 0.3f;
    }
    else
    {
        lift = goal;

        // The timer may stop only when both movements are finished, since height and lift share
        // it. mouseEnter, mouseExit and an animated setExpanded start it again.
        if (heightSettled && ! animating)
        {
            repaint();
            stopTimer();
        }
    }

    repaint();
}

//==============================================================================
void MeterCardComponent::mouseMove (const juce::MouseEvent& e)
{
    if (minimalStripMode || stowed)
        return;

    const auto p = e.position;
    const bool newHeaderHover = isInHeaderBand (p);
    // detachArea and resizeGripArea were set by the last paint. Before the first paint, or where
    // the feature does not apply, they are empty and cannot match.
    const bool newDetachHover = grouped && ! detachArea.isEmpty() && detachArea.contains (p);
    const bool newGripHover = expanded && onResizeConstrain != nullptr && ! resizeGripArea.isEmpty()
                              && resizeGripArea.contains (p);

    if (newHeaderHover != headerHover || newDetachHover != detachHover || newGripHover != gripHover)
    {
        headerHover = newHeaderHover;
        detachHover = newDetachHover;
        gripHover = newGripHover;
        repaint();
    }
}

void MeterCardComponent::mouseEnter (const juce::MouseEvent&)
{
    if (minimalStripMode || stowed)
        return;

    mouseInside = true;

    if (! isTimerRunning())
        startTimer (kAnimationIntervalMs);
}

void MeterCardComponent::mouseExit (const juce::MouseEvent&)
{
    if (minimalStripMode || stowed)
        return;

    headerHover = mouseInside = detachHover = gripHover = false;

    if (! isTimerRunning())
        startTimer (kAnimationIntervalMs);

    repaint();
}

bool MeterCardComponent::hitTest (int x, int y)
{
    // A point the callback reports as covered is refused, so JUCE offers the mouse event to
    // whatever lies behind the card there. Without a callback the whole bounds respond.
    return isCoveredAt == nullptr || ! isCoveredAt ({ x, y });
}

// The order of the tests decides who gets a press: a strip handles it by itself; otherwise the
// resize grip comes first, then the header's detach corner, then the accessory, and what remains
// of the header starts a possible click or drag. A press below the header does nothing more.
void MeterCardComponent::mouseDown (const juce::MouseEvent& e)
{
    const auto p = e.position;
    const auto* accessory = headerAccessory.getComponent();
    const bool onAccessory = accessory != nullptr && accessory->getBounds().toFloat().contains (p);

    if (minimalStripMode)
    {
        if (p.y < 0.0f || p.y > static_cast<float> (getHeaderHeight()) || onAccessory)
            return;

        pressed = true;
        dragging = false;
        // Screen coordinates are used because the card may move under the pointer during a drag,
        // which would shift positions measured relative to the card.
        pressScreenPos = e.getScreenPosition();

        if (onStripMouseDown)
            onStripMouseDown (this, e);

        return;
    }

    if (expanded && ! stowed && onResizeConstrain != nullptr && ! resizeGripArea.isEmpty()
        && resizeGripArea.contains (p))
    {
        resizing = true;
        resizeStartScreenPos = e.getScreenPosition();
        // The drag works from the size at the press plus the total pointer movement, so limits
        // applied on the way do not build up an error.
        resizeStartSize = { getWidth(), getHeight() };
        return;
    }

    if (! isInHeaderBand (p))
        return;

    // This relies on the hover flag from mouseMove, so a press detaches the card only while the
    // cross is showing.
    if (grouped && ! stowed && detachHover)
    {
        if (onDetachFromGroup)
            onDetachFromGroup (this);

        return;
    }

    // A stowed card can be gripped over its accessory as well; on other cards that area is left to
    // the accessory.
    if (! stowed && onAccessory)
        return;

    pressed = true;
    dragging = false;
    pressScreenPos = e.getScreenPosition();
}

// The distance in whole pixels, cut rather than rounded: an offset of (4, 4) is 5.66 px long and
// gives 5.
int MeterCardComponent::distanceFrom (juce::Point<int> start, juce::Point<int> end)
{
    const auto delta = end - start;
    return static_cast<int> (std::hypot (static_cast<double> (delta.x), static_cast<double> (delta.y)));
}

void MeterCardComponent::mouseDrag (const juce::MouseEvent& e)
{
    if (minimalStripMode)
    {
        if (! pressed)
            return;

        if (! dragging && distanceFrom (pressScreenPos, e.getScreenPosition()) >= kDragThresholdPx)
            dragging = true;

        // A strip has no separate start callback: the first call arrives with the event that
        // reaches the threshold.
        if (dragging && onStripDrag)
            onStripDrag (this, e);

        return;
    }

    if (resizing)
    {
        const auto delta = e.getScreenPosition() - resizeStartScreenPos;
        const auto minimumHeight = compactHeader ? kMinimumCompactResizeHeight : kMinimumResizeHeight;
        // The minimum size is applied before the callback, whose answer is final and is used
        // without another check.
        auto width = juce::jmax (resizeStartSize.x + delta.x, kMinimumResizeWidth);
        auto height = juce::jmax (resizeStartSize.y + delta.y, minimumHeight);

        if (onResizeConstrain)
        {
            const auto constrained = onResizeConstrain (this, width, height);
            width = constrained.x;
            height = constrained.y;
        }

        userContentWidth = width - kShadowMargin;
        userContentHeight = height - getHeaderHeight() - kShadowMargin;
        // The heights follow the pointer directly, so no easing is left over to fight the resize.
        currentHeight = targetHeight = static_cast<float> (height);
        setBounds (getX(), getY(), width, height);

        if (content != nullptr)
        {
            content->setVisible (true);
            layoutContent();
        }

        if (onResizing)
            onResizing (this, width, height);

        repaint();
        return;
    }

    if (! pressed)
        return;

    // Movement below the threshold leaves the press a click. The event that reaches it goes to
    // both onDragStart and onDrag, and later ones to onDrag alone.
    if (! dragging)
    {
        if (distanceFrom (pressScreenPos, e.getScreenPosition()) < kDragThresholdPx)
            return;

        dragging = true;

        if (onDragStart)
            onDragStart (this, e);
    }

    if (onDrag)
        onDrag (this, e);
}

void MeterCardComponent::mouseUp (const juce::MouseEvent& e)
{
    if (minimalStripMode)
    {
        if (! pressed)
            return;

        // The flags are cleared before the callback, so code it runs already finds the press
        // finished. The callback gets clicks and drags alike.
        pressed = dragging = false;

        if (onStripMouseUp)
            onStripMouseUp (this, e);

        return;
    }

    if (resizing)
    {
        resizing = false;

        if (onResizeEnd)
            onResizeEnd (this, getWidth(), getHeight());

        return;
    }

    if (! pressed)
        return;

    const bool wasDragging = dragging;
    pressed = dragging = false;

    // A press that never became a drag is a click on the header and toggles the card, unless it is
    // stowed.
    if (wasDragging)
    {
        if (onDragEnd)
            onDragEnd (this, e);
    }
    else if (! stowed)
    {
        setExpanded (! expanded, true);
    }
}

//==============================================================================
int MeterCardComponent::getTitleStart() const noexcept
{
    // This clears the accent dot that drawFace paints: 16 + 14 = 30 plus a gap of 12 makes 42, and
    // in the compact form 4 + 8 = 12 plus 4 makes 16.
    return compactHeader ? 16 : 42;
}

juce::Font MeterCardComponent::getTitleFont() const
{
    return juce::Font (compactHeader ? 10.0f : 15.0f, juce::Font::bold);
}

void MeterCardComponent::layoutHeaderAccessory (const FaceGeometry& face)
{
    auto* accessory = headerAccessory.getComponent();

    if (accessory == nullptr)
        return;

    const auto faceWidth = truncated (face.width);
    const auto titleWidth = getTitleFont().getStringWidthFloat (title.toUpperCase());
    const auto gap = compactHeader ? 4.0f : 8.0f;
    const auto rightMargin = minimalStripMode ? 4 : (compactHeader ? 20 : 40);
    const auto innerGap = compactHeader ? 4 : 8;

    // What the title leaves free. With a face of 310 px and a title 120 px wide this is 310 - 40 -
    // 8 - 42 - 128 = 92.
    const auto available = faceWidth - rightMargin - innerGap - getTitleStart()
                           - static_cast<int> (std::ceil (titleWidth + gap));
    const auto cap = juce::jmax (compactHeader ? 72 : 108, truncated (face.width * (compactHeader ? 0.42f : 0.46f)));
    // The free space limits the accessory when it is positive and below the cap; if the title
    // leaves none, the cap applies and drawHeaderContents shortens the title's box instead. In the
    // example the wish is 117 px (38 % of 310), the limit 92, and so the width 92.
    const auto limit = juce::jmax (available > 0 && available < cap ? available : cap, 48);
    const auto width = juce::jmin (juce::jmax (truncated (face.width * 0.38f), 90), limit, 168);
    const auto height = compactHeader ? 18 : 26;

    // The accessory is aligned to the right, leaving room for the icon, and centred in the
    // header's height. The bounds include the face's margin, so it moves with the lift.
    accessory->setBounds (truncated (face.margin + face.width) - rightMargin - width,
                          truncated (face.margin) + (getHeaderHeight() - height) / 2, width, height);
}

void MeterCardComponent::updateHeaderImage (const FaceGeometry& face)
{
    HeaderImageKey key;
    key.faceWidth = truncated (face.width);
    key.compact = compactHeader;
    key.strip = minimalStripMode;
    key.expanded = expanded;
    key.stowed = stowed;
    key.detachShowing = isDetachCrossShowing();
    key.scale = static_cast<float> (juce::Component::getApproximateScaleFactorForComponent (this));
    key.titleColour = withContrastAgainst (OrbantisLookAndFeel::textMain, OrbantisLookAndFeel::bgPanel);
    key.mutedColour = withContrastAgainst (OrbantisLookAndFeel::textMuted, OrbantisLookAndFeel::bgPanel);

    // The title's box ends at the accessory, so a moved or resized accessory calls for a new
    // picture.
    if (auto* accessory = headerAccessory.getComponent())
        key.accessoryBounds = accessory->getBounds();

    if (headerImage.isValid() && key.matches (headerImageKey))
        return;

    const auto header = getHeaderHeight();
    // The picture has as many pixels as the display will show, while the drawing below keeps to
    // logical units through the scale transform. At least one pixel a side keeps the image valid
    // for an empty face.
    headerImage = juce::Image (juce::Image::ARGB, juce::jmax (1, juce::roundToInt (static_cast<float> (key.faceWidth) * key.scale)),
                               juce::jmax (1, juce::roundToInt (static_cast<float> (header) * key.scale)), true);
    headerImageKey = key;
    // The face picture contains this one and has the version in its key, so it is redrawn whenever
    // the header is.
    ++headerImageVersion;

    CachedPictureGraphics picture (headerImage);
    picture.get().addTransform (juce::AffineTransform::scale (key.scale));
    drawHeaderContents (picture.get(), key.faceWidth);
}

void MeterCardComponent::drawHeaderContents (juce::Graphics& g, int faceWidth)
{
    const auto header = getHeaderHeight();
    const auto titleStart = getTitleStart();
    auto titleRight = faceWidth;

    if (auto* accessory = headerAccessory.getComponent(); accessory != nullptr && accessory->getWidth() >= 1)
    {
        // The accessory's position is in the card's coordinates, but this picture starts at the
        // face's edge, so the margin is taken off.
        const auto accessoryStart = accessory->getX() - truncated (getFaceGeometry().margin);

        if (accessoryStart > titleStart)
            titleRight = juce::jmin (accessoryStart - (compactHeader ? 4 : 8), faceWidth);
    }

    // The title stands on the card's face, as dark or light as its glyphs need to be read.
    const auto shownTitle = title.toUpperCase();
    g.setColour (withDrawnContrastAgainst (stowed ? OrbantisLookAndFeel::textMuted : OrbantisLookAndFeel::textMain,
                                           OrbantisLookAndFeel::bgPanel, getTitleFont(), shownTitle));
    g.setFont (getTitleFont());
    g.drawText (shownTitle, juce::Rectangle<int> (titleStart, 0, juce::jmax (titleRight - titleStart, 0), header),
                juce::Justification::centredLeft, false);

    if (minimalStripMode)
        return;

    const auto iconBox = compactHeader ? 20.0f : 40.0f;
    const auto h = static_cast<float> (header);

    // The corner shows one of three things: a triangle, six dots on a stowed card, or nothing here
    // while paintDetachCross draws its cross on the face.
    if (! stowed && ! isDetachCrossShowing())
    {
        const auto x = static_cast<float> (faceWidth) - iconBox + 0.4f * iconBox;
        const auto y = 0.36f * h;
        const auto aw = 0.2f * iconBox;
        const auto ah = 0.28f * h;
        juce::Path triangle;

        // The triangle points down on an expanded card and right on a collapsed one. For a 300 px
        // face and a 40 px box it starts at x = 300 - 40 + 16 = 276 and is 8 px wide.
        if (expanded)
            triangle.addTriangle (x, y, x + aw, y, x + aw / 2.0f, y + ah);
        else
            triangle.addTriangle (x, y, x, y + ah, x + aw, y + ah / 2.0f);

        g.setColour (OrbantisLookAndFeel::textMain);
        g.fillPath (triangle);
    }
    else if (stowed)
    {
        const auto radius = compactHeader ? 1.5f : 2.5f;
        const auto columnOffset = compactHeader ? 2.0f : 3.0f;
        const auto rowOffset = compactHeader ? 3.5f : 5.0f;
        const auto cx = static_cast<float> (faceWidth) - (compactHeader ? 10.0f : 20.0f);
        const auto cy = h / 2.0f;
        g.setColour (OrbantisLookAndFeel::textMuted);

        // Two columns of three dots around the centre.
        for (const auto dx : { -columnOffset, columnOffset })
            for (const auto dy : { -rowOffset, 0.0f, rowOffset })
                g.fillEllipse (cx + dx - radius, cy + dy - radius, 2.0f * radius, 2.0f * radius);
    }
}

void MeterCardComponent::updateHitAreas (const FaceGeometry& face)
{
    // The detach corner is the same square in which the header draws its icon.
    const auto side = compactHeader ? 20.0f : 40.0f;
    detachArea = minimalStripMode ? juce::Rectangle<float>()
                                  : juce::Rectangle<float> (face.margin + face.width - side, face.margin, side,
                                                            static_cast<float> (getHeaderHeight()));

    // An empty grip area switches the grip off everywhere, because painting, hovering and pressing
    // all test for it.
    if (! expanded || stowed || onResizeConstrain == nullptr)
    {
        resizeGripArea = {};
        return;
    }

    const auto size = compactHeader ? 10.0f : 14.0f;
    const auto cx = face.margin + face.width - 2.0f;
    const auto cy = face.margin + face.height - 2.0f;
    // The area reaches 4 px beyond the drawn lines up and to the left and ends at the face's
    // corner: 14 + 6 = 20 px a side. Its size and corner must match those in paintResizeGrip.
    resizeGripArea = { cx - size - 4.0f, cy - size - 4.0f, size + 6.0f, size + 6.0f };
}

void MeterCardComponent::paintDetachCross (juce::Graphics& g)
{
    if (! isDetachCrossShowing())
        return;

    const auto halfSize = compactHeader ? 5.0f : 8.0f;
    const auto centre = detachArea.getCentre();
    const auto drawCross = [&] (juce::Point<float> offset)
    {
        const auto c = centre + offset;
        g.drawLine (c.x - halfSize, c.y - halfSize, c.x + halfSize, c.y + halfSize, 2.5f);
        g.drawLine (c.x + halfSize, c.y - halfSize, c.x - halfSize, c.y + halfSize, 2.5f);
    };

    // The dark copy goes first, 1.5 px down and right, so that the accent cross lies on top of it
    // as if casting a shadow.
    g.setColour (kFrameInk);
    drawCross ({ 1.5f, 1.5f });
    g.setColour (accentColour);
    drawCross ({});
}

void MeterCardComponent::paintResizeGrip (juce::Graphics& g, const FaceGeometry& face)
{
    if (resizeGripArea.isEmpty())
        return;

    const auto size = compactHeader ? 10.0f : 14.0f;
    const auto cx = face.margin + face.width - 2.0f;
    const auto cy = face.margin + face.height - 2.0f;

    // The cast selects the withAlpha overload that takes 0 to 255 instead of 0 to 1: about 70 %
    // under the pointer and 35 % otherwise.
    g.setColour (OrbantisLookAndFeel::textMuted.withAlpha (static_cast<juce::uint8> (gripHover ? 0xB2 : 0x59)));

    for (int k = 0; k < 3; ++k)
    {
        const auto reach = static_cast<float> (k) * size / 3.0f;
        g.drawLine (cx - reach, cy, cx, cy - reach, 1.5f);
    }
}

void MeterCardComponent::paint (juce::Graphics& g)
{
    const auto face = getFaceGeometry();
    // The order matters: the header picture's key reads the accessory's bounds, and the face's key
    // and findPlainBody read the hit areas. All three run before the size test, so the areas are
    // also renewed for an empty card.
    layoutHeaderAccessory (face);
    updateHeaderImage (face);
    updateHitAreas (face);

    if (getWidth() < 1 || getHeight() < 1)
        return;

    // The face is drawn once into a picture and blitted on each paint until something it shows
    // changes: the views repaint on every frame and the card's paths cost more than the copy.
    FaceImageKey key;
    // Whatever drawFace reads has to be part of this key, or a change to it would leave the old
    // picture on screen.
    key.width = getWidth();
    key.height = getHeight();
    key.scale = static_cast<float> (juce::Component::getApproximateScaleFactorForComponent (this));
    key.lift = lift;
    key.strip = minimalStripMode;
    key.compact = compactHeader;
    key.expanded = expanded;
    key.stowed = stowed;
    key.headerHover = headerHover;
    key.mouseInside = mouseInside;
    key.detachShowing = isDetachCrossShowing();
    key.gripShown = ! resizeGripArea.isEmpty();
    key.gripHover = gripHover;
    key.accent = accentColour;
    key.panel = OrbantisLookAndFeel::bgPanel;
    key.ink = OrbantisLookAndFeel::ink;
    key.muted = OrbantisLookAndFeel::textMuted;
    key.border = OrbantisLookAndFeel::border;
    key.headerVersion = headerImageVersion;

    if (! faceImage.isValid() || ! (key == faceImageKey))
    {
        // A strip covers its bounds with the panel colour, so with an opaque colour its picture
        // needs no alpha channel and no separate interior.
        const auto opaque = minimalStripMode && OrbantisLookAndFeel::bgPanel.isOpaque();
        faceImage = juce::Image (opaque ? juce::Image::RGB : juce::Image::ARGB,
                                 juce::jmax (1, juce::roundToInt (static_cast<float> (key.width) * key.scale)),
                                 juce::jmax (1, juce::roundToInt (static_cast<float> (key.height) * key.scale)), true);
        faceImageKey = key;
        {
            // The scope ends the drawing before the picture's pixels are read below.
            CachedPictureGraphics picture (faceImage);
            picture.get().addTransform (juce::AffineTransform::scale (key.scale));
            drawFace (picture.get(), face);
        }

        // Inside its frame the face is opaque: that part is kept without an alpha channel,
        // which the renderer copies instead of blending (about half the cost per pixel).
        faceInterior = {};
        faceInteriorArea = {};

        // The shortcut holds only when one picture pixel is one logical pixel; at other scales
        // paint stretches the whole picture instead.
        if (! opaque && faceImage.getWidth() == key.width && faceImage.getHeight() == key.height)
        {
            const auto frameInset = 4;  // past the rounded corners and the frame's stroke
            const auto margin = static_cast<float> (kShadowMargin);
            // This offset must be the one drawFace uses for its frame, or the interior would take
            // in translucent edge pixels.
            const auto frameOffset = compactHeader ? margin - juce::jmin (lift, 2.0f) : face.margin;
            faceInteriorArea = juce::Rectangle<float> (frameOffset, frameOffset, static_cast<float> (key.width) - margin,
                                                       static_cast<float> (key.height) - margin)
                                   .getSmallestIntegerContainer()
                                   .reduced (frameInset)
                                   .getIntersection (faceImage.getBounds());

            if (! faceInteriorArea.isEmpty())
                faceInterior = faceImage.getClippedImage (faceInteriorArea).convertedToFormat (juce::Image::RGB);
        }

        findPlainBody (face);
    }

    if (faceImage.getWidth() != getWidth() || faceImage.getHeight() != getHeight())
    {
        g.drawImage (faceImage, getLocalBounds().toFloat(), juce::RectanglePlacement::stretchToFit);
    }
    else if (faceInterior.isValid())
    {
        const auto inner = faceInteriorArea;
        const auto w = getWidth(), h = getHeight();
        const auto copyInterior = [&] (juce::Rectangle<int> area)
        {
            // The interior picture has its own origin, so the source is the same area shifted by
            // the interior's position.
            const auto source = area - inner.getPosition();
            g.drawImage (faceInterior, area.getX(), area.getY(), area.getWidth(), area.getHeight(), source.getX(), source.getY(),
                         source.getWidth(), source.getHeight());
        };

        if (faceBodyArea.isEmpty())
        {
            g.drawImageAt (faceInterior, inner.getX(), inner.getY());
        }
        else
        {
            // Most of a face is plain panel colour below its header: filled, not copied.
            copyInterior (inner.withBottom (faceBodyArea.getY()));
            g.setColour (faceBodyColour);
            g.fillRect (faceBodyArea);

            if (! faceGripArea.isEmpty())
                copyInterior (faceGripArea);
        }

        // Four strips complete the card around the interior: above, below, left and right. They
        // come from the picture with alpha, since the rounded corners and the area around the
        // shadow let the background through.
        g.drawImage (faceImage, 0, 0, w, inner.getY(), 0, 0, w, inner.getY());
        g.drawImage (faceImage, 0, inner.getBottom(), w, h - inner.getBottom(), 0, inner.getBottom(), w, h - inner.getBottom());
        g.drawImage (faceImage, 0, inner.getY(), inner.getX(), inner.getHeight(), 0, inner.getY(), inner.getX(), inner.getHeight());
        g.drawImage (faceImage, inner.getRight(), inner.getY(), w - inner.getRight(), inner.getHeight(), inner.getRight(), inner.getY(),
                     w - inner.getRight(), inner.getHeight());
    }
    else
    {
        g.drawImageAt (faceImage, 0, 0);
    }
}

// Below the header the face's interior holds nothing but the panel colour and the resize grip:
// checked in the drawn picture, so that a paint may fill that part instead of copying it.
void MeterCardComponent::findPlainBody (const FaceGeometry& face)
{
    faceBodyArea = faceGripArea = {};

    if (! faceInterior.isValid())
        return;

    // The body starts where the header band ends. The rule drawn by drawFace ends 1 px above that,
    // so it does not count against a plain body.
    const auto body = faceInteriorArea.withTop (juce::jmax (faceInteriorArea.getY(), truncated (face.margin + face.band)));
    const auto grip = resizeGripArea.getSmallestIntegerContainer().expanded (2).getIntersection (body);

    // The pixels are read as PixelARGB below, so another format must not get past here. A body
    // under 16 rows is simply copied.
    if (body.getHeight() < 16 || faceImage.getFormat() != juce::Image::ARGB)
        return;

    const juce::Image::BitmapData pixels (faceImage, juce::Image::BitmapData::readOnly);
    const auto pixelAt = [&pixels] (int x, int y) { return reinterpret_cast<const juce::PixelARGB*> (pixels.getPixelPointer (x, y))->getNativeARGB(); };
    const auto plain = pixelAt (body.getX(), body.getY());
    const auto colour = faceImage.getPixelAt (body.getX(), body.getY());

    if (! colour.isOpaque())
        return;

    // One differing pixel outside the grip is enough to give up; the body area then stays empty
    // and paint copies the whole interior.
    for (int y = body.getY(); y < body.getBottom(); ++y)
        for (int x = body.getX(); x < body.getRight(); ++x)
            if (pixelAt (x, y) != plain && ! grip.contains (x, y))
                return;

    faceBodyArea = body;
    faceGripArea = grip;
    faceBodyColour = colour;
}

const juce::RectangleList<int>& MeterCardComponent::getDrawnOutline() const
{
    const std::array<float, 5> key { static_cast<float> (getWidth()), static_cast<float> (getHeight()), lift,
                                     compactHeader ? 1.0f : 0.0f, minimalStripMode ? 1.0f : 0.0f };

    // The region is rebuilt only when size, lift or form has changed, so callers may ask for it
    // often.
    if (key == drawnOutlineKey)
        return drawnOutline;

    drawnOutlineKey = key;
    drawnOutline.clear();
    const auto w = static_cast<float> (getWidth());
    const auto h = static_cast<float> (getHeight());
    const auto margin = static_cast<float> (kShadowMargin);

    if (minimalStripMode)
    {
        drawnOutline.add (getLocalBounds());
    }
    else if (w > margin && h > margin)
    {
        // The shadow and the face with its frame's stroke, as drawFace fills them.
        const auto frameOffset = compactHeader ? margin - juce::jmin (lift, 2.0f) : getFaceGeometry().margin;
        juce::Path outline;
        outline.addRoundedRectangle (juce::Rectangle<float> (margin, margin, w - margin, h - margin), kCornerSize);
        // Half of the frame's 2.5 px stroke lies outside its rectangle, hence the 1.25 px on the
        // edges and the corner radius.
        outline.addRoundedRectangle (juce::Rectangle<float> (frameOffset, frameOffset, w - margin, h - margin).expanded (1.25f),
                                     kCornerSize + 1.25f);
        // The two rectangles overlap; with the even-odd rule their common part would count as a
        // hole.
        outline.setUsingNonZeroWinding (true);
        drawnOutline = getOpaqueRegion (outline, getLocalBounds());
    }

    return drawnOutline;
}

// Draws from back to front: shadow, face and frame, the header's hover tint, the rule, the accent
// dot, the header picture, then the cross and the grip. Card positions come from the geometry
// passed in, so the parts move together with the lift.
void MeterCardComponent::drawFace (juce::Graphics& g, const FaceGeometry& face)
{
    const auto w = static_cast<float> (getWidth());
    const auto h = static_cast<float> (getHeight());

    if (minimalStripMode)
    {
        g.setColour (OrbantisLookAndFeel::bgPanel);
        g.fillRect (juce::Rectangle<float> (0.0f, 0.0f, w, h));

        if (mouseInside)
        {
            g.setColour (OrbantisLookAndFeel::border.withAlpha (static_cast<juce::uint8> (0x7A)));
            // Inset by half a pixel, the outer edge of the 1 px outline falls on the card's bounds
            // and is not cut off.
            g.drawRect (juce::Rectangle<float> (0.5f, 0.5f, juce::jmax (w - 1.0f, 0.0f), juce::jmax (h - 1.0f, 0.0f)),
                        1.0f);
        }
    }
    else
    {
        const auto margin = static_cast<float> (kShadowMargin);

        if (w > margin && h > margin)
        {
            // A compact card's face never lifts more than 2 px off its shadow.
            const auto frameOffset = compactHeader ? margin - juce::jmin (lift, 2.0f) : face.margin;
            const juce::Rectangle<float> frame (frameOffset, frameOffset, w - margin, h - margin);
            g.setColour (kFrameInk);
            g.fillRoundedRectangle ({ margin, margin, w - margin, h - margin }, kCornerSize);
            g.setColour (OrbantisLookAndFeel::bgPanel);
            g.fillRoundedRectangle (frame, kCornerSize);
            g.setColour (kFrameInk);
            g.drawRoundedRectangle (frame, kCornerSize, 2.5f);
        }

        if (headerHover)
        {
            g.setColour (OrbantisLookAndFeel::ink.withAlpha (static_cast<juce::uint8> (0x1F)));
            g.fillRect (juce::Rectangle<float> (face.margin, face.margin, face.width, face.band));
        }
    }

    if (expanded)
    {
        g.setColour (kFrameInk);
        const auto ruleHeight = compactHeader ? 1 : 2;
        g.fillRect (truncated (face.margin), truncated (face.margin + face.band) - (compactHeader ? 2 : 3),
                    truncated (face.width), ruleHeight);
    }

    const auto dot = compactHeader ? 8.0f : 14.0f;
    const juce::Rectangle<float> dotBounds (face.margin + (compactHeader ? 4.0f : 16.0f),
                                            face.margin + face.band / 2.0f - dot / 2.0f, dot, dot);
    g.setColour (accentColour);
    g.fillEllipse (dotBounds);
    g.setColour (accentColour.darker (0.3f));
    g.drawEllipse (dotBounds, 1.0f);

    // The header picture holds scaled pixels; drawing it into its logical area under this
    // picture's own scale brings it back to about its real size.
    g.drawImage (headerImage,
                 juce::Rectangle<int> (truncated (face.margin), truncated (face.margin), truncated (face.width),
                                       truncated (face.band))
                     .toFloat(),
                 juce::RectanglePlacement::stretchToFit);

    if (! minimalStripMode)
        paintDetachCross (g);

    paintResizeGrip (g, face);
}
} // namespace orbantis
