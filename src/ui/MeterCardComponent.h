#pragma once

#include "ui/FrameTimer.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <functional>
#include <memory>

namespace orbantis
{
// The titled frame that hosts one meter view. The editor creates one card per meter module,
// hands it its view, lays the cards out, moves and snaps them and collapses them into the
// minimal strip. The card draws its frame (a face over a hard shadow that lifts on hover, a
// header with accent dot, upper-case title and expand triangle), animates between collapsed and
// expanded, offers a resize grip and a detach cross, and reports every gesture through its hooks.
// It never moves itself.
class MeterCardComponent : public juce::Component, public FrameTimer
{
public:
    using MouseHook = std::function<void (MeterCardComponent*, const juce::MouseEvent&)>;
    using SizeHook = std::function<void (MeterCardComponent*, int width, int height)>;

    static constexpr int kInitialWidth = 500;
    static constexpr int kHeaderHeight = 48;
    static constexpr int kCompactHeaderHeight = 24;
    static constexpr int kShadowMargin = 8;
    static constexpr int kDragThresholdPx = 5;
    static constexpr int kMinimumResizeWidth = 180;
    static constexpr int kMinimumResizeHeight = 128;
    static constexpr int kMinimumCompactResizeHeight = 104;
    static constexpr int kFallbackContentHeight = 150;
    static constexpr int kAnimationIntervalMs = 16;
    static constexpr int kStripPointerIntervalMs = 33;
    static constexpr float kRestingLift = 4.0f;
    static constexpr float kHoverLift = 8.0f;

    // The flag is accepted for the editor's call and not used.
    MeterCardComponent (const juce::String& title, juce::Colour accentColour, bool unused = false);
    ~MeterCardComponent() override;

    // Fields and hooks the owner sets directly; the card reads them on its next event or paint.
    std::function<void()> onLayoutChanged;
    bool stowed = false;
    bool compactHeader = false;
    MouseHook onDragStart, onDrag, onDragEnd;
    MouseHook onStripMouseDown, onStripDrag, onStripMouseUp;
    std::function<void (MeterCardComponent*)> onDetachFromGroup;
    bool grouped = false;
    SizeHook onResizing;
    std::function<juce::Point<int> (MeterCardComponent*, int width, int height)> onResizeConstrain;
    SizeHook onResizeEnd;
    int userContentWidth = -1;
    int userContentHeight = -1;
    int defaultContentHeight = -1;
    // Where the pointer is on the screen, asked once per tick in the strip for the hover look:
    // the framework's answer unless the owner gives one that is cheaper to ask.
    std::function<juce::Point<float>()> pointerPosition;
    // Whether something the owner draws over the card (in the card's coordinates) takes the
    // press there; the card and its view then let it pass.
    std::function<bool (juce::Point<int>)> isCoveredAt;

    // Takes ownership of the meter view (deleting any previous one) and sizes the card for it.
    void setContentComponent (std::unique_ptr<juce::Component> newContent);
    juce::Component* getContentComponent() const noexcept { return content.get(); }

    // A control shown at the right end of the header (not owned).
    void setHeaderAccessory (juce::Component* accessory);
    juce::Component* getHeaderAccessory() const noexcept { return headerAccessory.getComponent(); }

    void setMinimalStripMode (bool shouldBeOn);
    bool isMinimalStripMode() const noexcept { return minimalStripMode; }

    void setExpanded (bool shouldBeExpanded, bool animate);

    // Gives the card a size chosen for it (as a resize drag does), which its height animation
    // then keeps.
    void setCardSize (int width, int height);
    bool isExpanded() const noexcept { return expanded; }
    bool isAnimating() const noexcept { return animating; }

    const juce::String& getTitle() const noexcept { return title; }
    juce::Colour getAccentColour() const noexcept { return accentColour; }

    int getHeaderHeight() const noexcept;
    int getCollapsedHeight() const noexcept;
    int getExpandedHeight() const;
    float getLift() const noexcept { return lift; }

    bool isHeaderHovered() const noexcept { return headerHover; }
    bool isPointerInside() const noexcept { return mouseInside; }
    bool isDragging() const noexcept { return dragging; }
    bool isResizing() const noexcept { return resizing; }
    juce::Rectangle<float> getDetachArea() const noexcept { return detachArea; }
    juce::Rectangle<float> getResizeGripArea() const noexcept { return resizeGripArea; }
    const juce::Image& getHeaderImage() const noexcept { return headerImage; }

    // What the card draws, in its own coordinates, as getOpaqueRegion counts it: its face and
    // the hard shadow under it (its whole bounds in the strip). Kept until the card's size or
    // pose changes.
    const juce::RectangleList<int>& getDrawnOutline() const;

    void paint (juce::Graphics& g) override;
    void resized() override;
    bool hitTest (int x, int y) override;
    void mouseMove (const juce::MouseEvent& e) override;
    void mouseEnter (const juce::MouseEvent& e) override;
    void mouseExit (const juce::MouseEvent& e) override;
    void mouseDown (const juce::MouseEvent& e) override;
    void mouseDrag (const juce::MouseEvent& e) override;
    void mouseUp (const juce::MouseEvent& e) override;
    void timerCallback() override;

private:
    // What the cached header image was drawn for; any difference rebuilds it.
    struct HeaderImageKey
    {
        int faceWidth = -1;
        bool compact = false, strip = false, expanded = false, stowed = false, detachShowing = false;
        juce::Rectangle<int> accessoryBounds;
        float scale = 0.0f;
        juce::Colour titleColour, mutedColour;

        bool matches (const HeaderImageKey& other) const;
    };

    // What the cached face (everything the card paints) was drawn for; any difference redraws it.
    struct FaceImageKey
    {
        int width = -1, height = -1;
        float scale = 0.0f, lift = 0.0f;
        bool strip = false, compact = false, expanded = false, stowed = false, headerHover = false,
             mouseInside = false, detachShowing = false, gripShown = false, gripHover = false;
        juce::Colour accent, panel, ink, muted, border;
        juce::uint32 headerVersion = 0;

        bool operator== (const FaceImageKey&) const = default;
    };

    struct FaceGeometry
    {
        float margin, width, height, band;
    };

    FaceGeometry getFaceGeometry() const noexcept;
    bool isInHeaderBand (juce::Point<float> position) const noexcept;
    bool isDetachCrossShowing() const noexcept;
    int getContentHeight() const;
    int getTitleStart() const noexcept;
    juce::Font getTitleFont() const;
    void applyHeight (int height);
    void layoutContent();
    void layoutHeaderAccessory (const FaceGeometry& face);
    void updateHeaderImage (const FaceGeometry& face);
    void drawHeaderContents (juce::Graphics& g, int faceWidth);
    void updateHitAreas (const FaceGeometry& face);
    void drawFace (juce::Graphics& g, const FaceGeometry& face);
    void findPlainBody (const FaceGeometry& face);
    void paintDetachCross (juce::Graphics& g);
    void paintResizeGrip (juce::Graphics& g, const FaceGeometry& face);
    static int distanceFrom (juce::Point<int> start, juce::Point<int> end);

    bool minimalStripMode = false;
    juce::String title;
    juce::Colour accentColour;
    bool expanded = false;
    bool animating = false;
    bool headerHover = false;
    bool mouseInside = false;
    bool detachHover = false;
    juce::Rectangle<float> detachArea;
    juce::Rectangle<float> resizeGripArea;
    bool gripHover = false;
    bool resizing = false;
    juce::Point<int> resizeStartScreenPos, resizeStartSize;
    bool pressed = false;
    bool dragging = false;
    juce::Point<int> pressScreenPos;
    std::unique_ptr<juce::Component> content;
    juce::Component::SafePointer<juce::Component> headerAccessory;
    juce::Image headerImage;
    HeaderImageKey headerImageKey;
    juce::uint32 headerImageVersion = 0;
    juce::Image faceImage;  // opaque in the minimal strip, where the card fills its bounds
    juce::Image faceInterior;                // an opaque copy of the face inside its frame
    juce::Rectangle<int> faceInteriorArea;   // where it lies (empty when there is none)
    juce::Rectangle<int> faceBodyArea;       // the part of it below the header that is all panel colour
    juce::Rectangle<int> faceGripArea;       // but for the resize grip
    juce::Colour faceBodyColour;
    FaceImageKey faceImageKey;
    float currentHeight = static_cast<float> (kHeaderHeight);
    float targetHeight = static_cast<float> (kHeaderHeight);
    float lift = kRestingLift;
    // getDrawnOutline's answer and the width, height, lift, compact and strip flags it is for.
    mutable juce::RectangleList<int> drawnOutline;
    mutable std::array<float, 5> drawnOutlineKey { -1.0f, -1.0f, -1.0f, -1.0f, -1.0f };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MeterCardComponent)
};
} // namespace orbantis
