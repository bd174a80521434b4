#pragma once

#include "ui/FrameTimer.h"
#include "ui/WindowRemake.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>
#include <optional>
#include <vector>

namespace juce
{
class StandalonePluginHolder;
}

namespace orbantis
{
class StandaloneLumoEditor;

namespace platform
{
class ShadowlessWindow;
class WindowInputShape;
}

// The program's one main window: borderless, always on top and showing nothing of its own.
// Its only child is the processor's editor, which draws the mascot, the meter cards and the
// minimal strip. The window owns the framework's standalone holder (and through it the
// processor and the audio device manager), creates the editor and restores the saved view
// settings. It lets mouse clicks fall through to whatever lies below wherever the editor
// draws nothing, and about once a second it pulls itself back onto the displays.
//
// Where the desktop has a compositor the window is semi-transparent; where it has none it
// paints the main background colour, since the server could not show what lies behind it,
// and cuts itself to what the editor draws.
//
// Created by the application object at start-up and deleted when it shuts down.
class DesktopPetWindow : public juce::Component,
                         private FrameTimer
{
public:
    static constexpr int initialWidth = 280;
    static constexpr int initialHeight = 360;
    static constexpr int cornerMarginPixels = 30;
    static constexpr int timerIntervalMilliseconds = 16;
    // While the editor rests, the tick comes later the farther the pointer is from the window,
    // never later than the pointer could cross that distance at pointerPixelsPerMillisecond.
    static constexpr int restingTimerIntervalMilliseconds = 96;
    static constexpr int pointerPixelsPerMillisecond = 5;
    static constexpr juce::uint32 displayCheckIntervalMilliseconds = 1000;
    static constexpr int minimumVisibleWidthPixels = 96;
    static constexpr int minimumVisibleHeightPixels = 64;

    // settings: the application's settings file (may be null); not owned.
    DesktopPetWindow (std::unique_ptr<juce::StandalonePluginHolder> holder, juce::PropertiesFile* settings);
    ~DesktopPetWindow() override;

    // Brings a window that has (nearly) left every display back onto them, shrinking it to
    // fit when it is larger than all displays together.
    void ensureVisibleOnCurrentDisplays();

    // The bounds ensureVisibleOnCurrentDisplays gives a window at `bounds` when the
    // displays' user areas are `userAreas`; none when the window stays as it is.
    static std::optional<juce::Rectangle<int>> placeOnDisplays (juce::Rectangle<int> bounds,
                                                                const juce::Array<juce::Rectangle<int>>& userAreas);

    // The timer's click-through step: whether the pointer is over something the editor takes
    // input on. For another editor than the main one, clicks then fall through unless it is
    // (a held button keeps a drag with the window); the main editor's window keeps the input
    // region of updateInputRegion.
    void updateClickThrough();

    // The shape step of each painted frame, without a compositor only: the window shows only
    // the editor's drawn region, in every layout.
    void updateShownRegion();

    // The input step of each painted frame and tick: the main editor's window takes presses
    // exactly where the editor's hit test does, whether or not the pointer has been there.
    void updateInputRegion();

    juce::StandalonePluginHolder* getHolder() const noexcept { return holder.get(); }
    juce::AudioProcessorEditor* getEditor() const noexcept { return editor.get(); }
    bool isClickThrough() const noexcept { return clickThrough; }
    // Whether the current platform window has been kept from compositor shadows (shortly after
    // it is made).
    bool isClearOfShadows() const;
    // Whether the window still keeps to its start place (until it stands there, the user moves
    // it or the keeping's time is up).
    bool isKeepingItsStartPlace() const noexcept { return startPlaceKept; }

    void userTriedToCloseWindow() override;
    void broughtToFront() override;
    bool hitTest (int x, int y) override;
    void paint (juce::Graphics& g) override;
    void paintOverChildren (juce::Graphics& g) override;
    void resized() override;

private:
    void timerCallback() override;
    // Writes the saved view settings into a fresh editor and its views (minimal mode on alone
    // without settings), then saves the file once for the migrations it wrote.
    static void restoreViewSettings (StandaloneLumoEditor& editor, juce::PropertiesFile* settings);
    static void restoreMeterViews (StandaloneLumoEditor& editor, const juce::PropertySet& settings);
    void setPlatformIgnoresMouseClicks (bool shouldIgnore);
    int getDesktopStyleFlags() const;
    // Asks for the window to be made again when a compositor has started or stopped since it
    // was made; remakeForCompositor makes it, on a message of its own (never in the tick that
    // saw the change, which runs on the window's own redraw clock).
    void followCompositor();
    void remakeForCompositor();
    // Whether this window is shown and no other window of the application is.
    bool isTheOnlyWindowShown() const;
    // The shapes of the current platform window; null without one.
    platform::WindowInputShape* getWindowShape();
    bool isEditorHitAt (juce::Point<int> localPoint);
    // Above the main display's work area's bottom-right corner; none without displays.
    std::optional<juce::Point<int>> findStartPlace() const;
    // The timer's start step: puts the window at its start place again where the server has it
    // framed elsewhere, until it stands there or the user moves it.
    void keepStartPlace();

    std::unique_ptr<juce::StandalonePluginHolder> holder;
    std::unique_ptr<juce::AudioProcessorEditor> editor;
    bool clickThrough = false;
    juce::uint32 lastDisplayCheckMs = 0;
    int pointerDistance = 0;  // from the window, as the click-through step last saw it
    // Where the window starts; the timer puts it there until it stands there or the user moves
    // it, for startPlaceKeptMilliseconds at most besides the time a hover or a press holds it.
    std::optional<juce::Point<int>> startPlace;
    bool startPlaceKept = true;
    juce::uint32 startPlaceLookMs = 0, startPlaceUntilMs = 0;
    static constexpr juce::uint32 startPlaceKeptMilliseconds = 10000;

    bool transparentBackground = false; // the desktop composites the window over what lies below
    std::unique_ptr<platform::WindowInputShape> inputShape;
    void* inputShapeHandle = nullptr; // the platform window inputShape works on
    bool inputShapeFailureReported = false;
    std::optional<std::vector<juce::Rectangle<int>>> shownRegion; // as last set; nothing: the whole window
    std::optional<std::vector<juce::Rectangle<int>>> inputRegion; // as last set; nothing: not set (the whole window)
    std::unique_ptr<platform::ShadowlessWindow> shadowless;
    WindowRemake compositorRemake { [this] { remakeForCompositor(); } };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (DesktopPetWindow)
};
} // namespace orbantis
