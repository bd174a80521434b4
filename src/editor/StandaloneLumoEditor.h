#pragma once

#include "app/core/PluginProcessor.h"
#include "app/skills/Skills.h"
#include "editor/HoloLumoComponent.h"
#include "editor/MinimalStripDivider.h"
#include "editor/MinimalStripResizeHandle.h"
#include "editor/MinimalStripWindow.h"
#include "platform/FileChooserDialog.h"
#include "ui/FrameTimer.h"
#include "ui/MeterCardComponent.h"
#include "ui/MeterModule.h"
#include "ui/MeterStripSettingsPanel.h"
#include "ui/OrbantisLookAndFeel.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

namespace orbantis
{
class LevelsMeterComponent;
class VUMeterComponent;
class Band3Component;
class SpectrumAnalyzerComponent;
class PhaseCorrelationComponent;
class StereoImageComponent;
class SpectrogramComponent;
class SpectralTerrainComponent;
class PsrMeterComponent;
class SpatialImpressionComponent;

// What the main editor shows and how it is laid out. Every layout, the tick and the skills read it.
enum class EditorMode : int
{
    Idle = 0,      // only the mascot, in a 280 x 360 window
    OrbSpawn,      // intro: the ten orbs appear
    OrbHold,       // intro: the grown orbs hold their ring
    Spiral,        // intro: the orbs spiral to the card slots
    FadeIn,        // intro: the cards fade in at the column slots
    Settle,        // one tick that lays out the docked column and fits the window to it
    DockedColumn,  // collapsed cards in a column left of the mascot
    MinimalStrip,  // the meter strip window
    Floating,      // cards float freely on a window that covers all displays
    Recall         // floating cards fly back into the column
};

// The processor's editor: the one component tree the borderless main window shows. It keeps the
// mascot as its idle face, summons the ten meter cards out of it in an intro of orbs, lays the
// cards out as a docked column beside the mascot, feeds the LEVELS, VU METER and PHASE views from
// its 16 ms tick and shows five skill buttons when the pointer is over the mascot. Where it draws nothing its hit test is false, so the window lets clicks through.
//
// Created by ORBANTISAudioProcessor::createEditor; the main window then sets `propertiesFile`,
// restores the saved view settings into it and its views, and asks its hit test. The Layout
// menu and the Character menu reach it through the window. Everything runs on the message thread.
//
// Its state is public: the main window writes the restored settings into it, the menus read it,
// and tests drive its tick and layouts step by step.
class StandaloneLumoEditor : public juce::AudioProcessorEditor,
                             public FrameTimer
{
public:
    static constexpr int kNumModules = kNumMeterModules;
    static constexpr int kNumOrbs = kNumMeterModules;
    static constexpr int kTrailLength = 16;
    static constexpr int kNumHoverButtons = 5;
    static constexpr int kNumDividers = kNumMeterModules - 1;
    static constexpr int kTickIntervalMs = 16;

    // Geometry of the windows and the column.
    static constexpr int kMascotWidth = 280;
    static constexpr int kMascotHeight = 360;
    static constexpr int kDockedCardX = 10;
    static constexpr int kDockedCardWidth = 220;
    static constexpr int kDockedCardHeight = 56;
    static constexpr int kDockedCardPitch = 60;
    static constexpr int kMascotXBesideColumn = 250;
    static constexpr int kIntroWindowSize = 1100;
    static constexpr int kIntroMascotX = 390;
    static constexpr int kIntroMascotY = 335;
    static constexpr float kIntroCentre = 500.0f;
    static constexpr float kOrbRingRadius = 320.0f;
    static constexpr int kBubbleWindowMaxWidth = 700;
    static constexpr int kBubbleMinimumDisplayWidth = 540;
    static constexpr int kShatterMargin = 80;
    static constexpr int kCardInset = 8;
    static constexpr int kCardFrameHeight = 80;        // header and insets around an expanded card's view
    static constexpr int kCompactCardFrameHeight = 28;
    static constexpr int kHoverButtonSize = 52;
    // The tick's pace while the mascot stands alone with nothing of the editor's own moving.
    static constexpr int kRestingTickIntervalMs = kTickIntervalMs * 6;

    struct Orb
    {
        float x = 0.0f, y = 0.0f;
        juce::Colour colour;
    };

    // One spinning fragment of a stowed card; x, y are offsets from the burst's centre.
    struct Shard
    {
        float x = 0, y = 0, vx = 0, vy = 0, rotation = 0, spin = 0, size = 0;
        juce::Colour colour;
    };

    struct Spark
    {
        float x = 0, y = 0, vx = 0, vy = 0, size = 0, alpha = 0;
    };

    // The stow effect of one card: twelve shards and eight sparks flying from its centre.
    struct ShatterBurst
    {
        bool active = false;
        float progress = 0.0f;
        juce::Point<float> centre;
        std::array<Shard, 12> shards {};
        std::array<Spark, 8> sparks {};

        // The triangle of one of its shards, where it flies now.
        juce::Path getShardOutline (const Shard& shard) const
        {
            const float h = shard.size / 2.0f;
            juce::Path triangle;
            triangle.addTriangle (-h, -0.6f * h, h, -0.3f * h, 0.0f, h);
            triangle.applyTransform (juce::AffineTransform::rotation (shard.rotation).translated (centre.x + shard.x, centre.y + shard.y));
            return triangle;
        }
    };

    // Floating cards snapped together; they move as one block.
    struct SnapEdge
    {
        int first = -1, second = -1;
        bool vertical = false;
    };

    struct SnapGroup
    {
        int id = -1;
        std::vector<int> members;
        std::map<int, juce::Point<int>> offsets;
        std::vector<SnapEdge> edges;

        bool links (int a, int b) const;
    };

    // The snap found while a floating card is dragged.
    struct PendingSnap
    {
        bool active = false;
        int draggedIndex = -1, targetIndex = -1;
        int dx = 0, dy = 0;
        bool vertical = false;
        juce::Rectangle<float> guide, guide2;
    };

    // Where the pointer is and whether a mouse button is held; the hover buttons ask it every tick.
    // Tests inject their own.
    struct PointerSource
    {
        std::function<juce::Point<float>()> getScreenPosition;
        std::function<bool()> isAnyButtonDown;
        // The next answers come from the window system itself, not from one kept from before
        // (may be empty).
        std::function<void()> askAgain;
    };

    explicit StandaloneLumoEditor (ORBANTISAudioProcessor&);
    ~StandaloneLumoEditor() override;

    //==============================================================================
    void mouseDown (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void mouseDoubleClick (const juce::MouseEvent&) override;
    bool hitTest (int x, int y) override;
    // Every whole pixel for which hitTest answers true, in the editor's coordinates: where the
    // main window takes presses before the pointer has moved there.
    juce::RectangleList<int> getHitRegion() const;
    void paint (juce::Graphics&) override;
    void paintOverChildren (juce::Graphics&) override;
    void resized() override;

    // The 16 ms tick (public so that a test can step it). It rests at kRestingTickIntervalMs
    // while the editor shows the mascot alone and nothing of its own moves.
    void timerCallback() override;

    // Sets the tick's pace for the present state (while the timer runs).
    void updateTickPace();

    // True while both the editor's tick and the mascot's rest: nothing on screen moves.
    bool isResting() const;

    //==============================================================================
    // Layout by mode and the window around the editor.

    // The union of the user areas of the displays; the main display's user area when that is
    // empty; empty without displays.
    juce::Rectangle<int> getAllDisplaysBounds() const;
    static juce::Rectangle<int> getAllDisplaysBounds (const juce::Array<juce::Displays::Display>& displays);

    // Where the docked column's window goes for a mascot standing at `mascotOnScreen` with
    // `unstowed` cards: the mascot keeps its place on the screen, the column goes on the side
    // with room for it (left when both have), and the window stays within `displays` as far as
    // the mascot lets it.
    struct DockedColumnPlacement
    {
        juce::Rectangle<int> window;  // screen coordinates
        juce::Point<int> mascot;      // the mascot's top-left in the window
        int columnX = kDockedCardX;   // the cards' left edge in the window
        int columnTop = 0;            // the first card's top in the window
    };
    static DockedColumnPlacement placeDockedColumn (juce::Point<int> mascotOnScreen, int unstowed, juce::Rectangle<int> displays);

    // The intro's window for a mascot standing at `mascotOnScreen`: at most 1100 x 1100, within
    // `displays` as far as the mascot lets it; the mascot keeps its place on the screen.
    static juce::Rectangle<int> placeIntroWindow (juce::Point<int> mascotOnScreen, juce::Rectangle<int> displays);

    // Grows the window by the shatter margin on every side with the content kept still on
    // screen, and back. Repeated calls of either do nothing.
    void expandWindowForShatter();
    void shrinkWindowAfterShatter();

    // The editor's top-level component: the main window, or the editor itself outside one.
    juce::Component& getWindow();
    // Sets the window's screen bounds without the editor laying itself out on the way.
    void setWindowBounds (juce::Rectangle<int> screenBounds);
    // The window's screen bounds: where the framework has the window, unless it holds another
    // size than setWindowBounds last gave it, which it does for a moment on a busy desktop (it
    // reads the window's place and size back from the server on each configure event, and the
    // window manager may not have made the latest change yet): then the bounds last given.
    juce::Rectangle<int> getWindowBoundsAsSet();

    // Writes the visible modules, the theme and colour map indices and every view's display
    // settings through `propertiesFile` and saves it; nothing without it.
    void saveMinimalMeterDisplaySettings();

    // Hook bodies.
    void moduleVisibilityChanged (const MeterStripSettingsPanel::ColumnFlags& requested);
    void resultsBubbleShown();
    void resultsBubbleClosed();
    void mascotDragMoved();
    void cardHeightChanged (int index);

    //==============================================================================
    // The tick's steps and the intro.
    void mascotAction();
    void updateOrbPositions();
    void tickHoverButtons();
    // Moves the buttons onto the screen where the window reaches past the work area under them,
    // clear of the face (under it where they fit there, else above it), and repaints when that
    // moved them.
    void updateHoverButtonsShift();
    // Grows the window, with its content kept still on the screen, where the buttons reach past
    // it, and gives the room back once they are hidden. A layout that set the window since then
    // took the room with it.
    void fitWindowToHoverButtons();
    // The mascot's face as a press takes it (its hit circle's square and the zone the mascot
    // takes a click on the face in), in editor coordinates; empty without a mascot.
    juce::Rectangle<float> getMascotFace() const;
    void tickShatterParticles();
    void triggerShatterVFX (int moduleIndex);
    void loadHoverButtonIcons();

    // What the mascot's character occupies in the editor: its bounds, without the results
    // bubble while that shows beside or below it; empty without a mascot. The face, its hit
    // circle, the hover buttons and the settings popup refer to it.
    juce::Rectangle<float> getMascotBody() const;

    // The five button squares and the zone that keeps them shown, from the mascot's body (the
    // squares moved by hoverButtonsShift).
    std::array<juce::Rectangle<float>, kNumHoverButtons> getHoverButtonRects() const;
    juce::Rectangle<float> getHoverZone() const;
    // The first button whose square holds the point, else -1.
    int getHoverButtonAt (juce::Point<float> position) const;
    // Where button k takes a press: its square once shown; while the buttons grow, the part of
    // its square it is drawn over once it has all but reached it (a press on a button that looks
    // there is the button's, and one on the face the buttons start from is the face's); nothing
    // while they hide or are hidden.
    juce::Rectangle<float> getHoverButtonPressArea (int k) const;
    // The first button whose press area holds the point, else -1.
    int getPressedHoverButtonAt (juce::Point<float> position) const;
    // Where button k is drawn as it grows out of the face, and the box its icon is fitted into
    // (smaller in the second row, and at 95 % while pressed).
    juce::Rectangle<float> getHoverButtonDrawnArea (int k) const;
    juce::Rectangle<float> getHoverButtonIconBox (int k) const;
    // Button k's icon, fitted into its box by `placement`; an invalid image when it has none.
    const juce::Image& getHoverButtonIcon (int k, juce::AffineTransform& placement);

    // The mascot's face in a rectangle: its unit, 0.18 of the shorter side, and its anchor, the
    // point the hover buttons and the face's hit circle refer to.
    static float getFaceUnit (juce::Rectangle<float> area);
    static juce::Point<float> getFaceAnchor (juce::Rectangle<float> area);

    // Accent of module i (white outside 0..9), read from the palette when called.
    static juce::Colour getModuleAccent (int index);

    //==============================================================================
    // The skills behind the hover buttons, the Audio Doctor window and the settings dialog
    // (StandaloneLumoEditorSkills.cpp).
    class AudioDoctorWindow;

    // The settings popup's item ids.
    static constexpr int kMinimalStripModeItemId = 850;
    static constexpr int kAudioInputSettingsItemId = 900;
    static constexpr int kSkillsSettingsItemId = 901;
    static constexpr int kQuitItemId = 999;

    static constexpr int kRewindRevealDelayMs = 500;
    static constexpr int kAudioLabWidth = 680;
    static constexpr int kAudioLabHeight = 520;

    // Runs a skill; any other value does nothing. Every skill but Stow in Idle ends by letting
    // the hover buttons fade out.
    void handleSkillClick (SkillID skill);
    void resetHoverButtons();

    // Settings: the popup below the mascot's face ("Interface": the strip mode; "Settings": the
    // audio input, greyed while system audio is the source, and the skills; quitting), and the
    // "ORBANTIS SETTINGS" dialog on its Audio Input or Skills tab.
    juce::Point<int> getSettingsMenuAnchor() const;
    juce::PopupMenu makeSettingsMenu();
    void showSettingsMenu (juce::Point<int> screenAnchor);
    void settingsMenuItemChosen (int itemId);
    void openMoreSettingsDialog (bool openSkillsTab, juce::Component* unused);
    // The skill tree's change: the buttons show it and the settings keep it at once.
    void skillLoadoutChanged (const SkillLoadout& loadout);

    // Record: starts or stops the recorder as the menu's Start/Stop Recording does.
    void toggleRecording();

    // Stow: docked and collapsed floating cards shatter away (expanded floating cards stay);
    // when only expanded floating cards are out, they go back into the docked column.
    void stowCards();
    // The close of the main window (the window manager's: Alt+F4, a task list's close): puts
    // away what the window shows over the mascot, as that thing's own close does: the results of
    // a dropped file first (as Escape), else the shown meter cards (as Stow). While the cards
    // are summoned or recalled nothing is put away. False when the mascot shows alone: then the
    // close is the application's.
    bool putAwayOnClose();
    void releaseFromSnapGroup (int index);
    void releaseAllSnapGroups();

    // Rewind: the last rewindSeconds of the history into "Rewind_<date>_<time>.wav", the
    // mascot's rewind face, and the folder shown 500 ms later while the editor lives.
    void handleRewindButtonClick();

    // Video Extract: the chooser, then the video's audio into "Extract_<name>.wav" (or with the
    // time when that is taken), shown when it is written.
    void handleVideoExtractClick();
    void extractVideoAudio (const juce::File& video);
    // A box titled "Video Extract": why a video's audio could not be extracted (a warning), or
    // what the written file holds of it when that is not its whole only track (a notice).
    void showVideoExtractNotice (juce::MessageBoxIconType icon, const juce::String& text);

    // Tells the user what the recording just stopped lacks of the sound or may hold of our own
    // previews, in a message box, when there is anything to tell (RecordingControl::takeNotice).
    void showRecordingNoticeIfAny();

    // The "AUDIO LAB" dialog (a new one each time) and the Audio Doctor window (one, kept).
    void openAudioLabDialog();
    void openAudioDoctorDialog();

    // Opens a non-modal dialog the editor keeps until it is closed or the editor goes: centred
    // around the editor, or where the user last moved a dialog of that title.
    void showSkillDialog (const juce::String& title, std::unique_ptr<juce::Component> content);
    void closeSkillDialog (juce::DialogWindow* dialog);
    // Whether a window at `bounds` can still be taken by its title bar there: most of its top
    // 30 px across, and all of them down, on one display's user area.
    static bool isTitleBarOnADisplay (juce::Rectangle<int> bounds, const juce::Array<juce::Displays::Display>& displays);

    // The folder every file of the live face goes into: the setting "recordingDirectory" when
    // it names an existing folder, else the user's desktop folder (which need not exist).
    // Read from the settings file on every call.
    juce::File getRecordingDirectory() const;
    static juce::File readRecordingDirectory (const juce::File& settingsFile);

    //==============================================================================
    // Floating cards (StandaloneLumoEditorFloating.cpp, StandaloneLumoEditorSnapGroups.cpp).
    // A card dragged out of the docked column floats on a window over all displays; floating
    // cards snap magnetically into groups that move and resize as one; a recall flies them
    // back into the column. Geometry works on card bodies: a card's bounds without the 8 px
    // margin on its left and top.

    // Floating cards and magnetic snapping.
    void layoutFloating();
    void cardDragStarted (int index, const juce::MouseEvent&);
    void cardDragged (int index, const juce::MouseEvent&);
    void cardDragEnded (int index, const juce::MouseEvent&);
    // The nearest contact of the dragged card's body with another floating card's: within 8 px,
    // at least 20 px along the edge, never pushing a moving card onto a third. With
    // withinGroup, members of its own group count too, except those it is already linked to.
    PendingSnap findBestSnap (int draggedIndex, bool withinGroup) const;
    // Whether the dragged card (or its group) moved by offset would overlap a card other than
    // the target.
    bool wouldSnapCauseOverlap (int draggedIndex, int targetIndex, juce::Point<int> offset) const;
    // Where the cards the snap would link collide once all of them are expanded; empty when
    // they fit.
    juce::Rectangle<int> checkExpansionCollision (const PendingSnap& snap) const;
    // Links the two cards of the snap (merging their groups), moving the dragged side first
    // unless alreadyMoved.
    void commitSnap (const PendingSnap& snap, bool alreadyMoved);
    // A card's body in editor coordinates; empty for a missing card.
    juce::Rectangle<int> getCardBody (int index) const;

    // Snap groups.
    // The group with that id; null for -1 or an id no group has.
    SnapGroup* findSnapGroup (int groupId);
    const SnapGroup* findSnapGroup (int groupId) const;
    void recalcGroupOffsets (int groupId);
    void relayoutGroupForCardImpl (int index, std::array<bool, kNumModules>& visited);
    void resolveGlobalCollisions();
    void validateGroupAlignments();
    void splitGroupByConnectivity (size_t groupPosition);
    void detachCardFromGroup (int index);
    juce::Point<int> constrainCardSize (int index, int width, int height);
    void cardResizing (int index, int width, int height);
    void cardResizeEnded (int index, int width, int height);

    // Recall and promotion.
    void triggerRecall();
    void triggerSelectiveRecall();
    void promoteSettledToFloating();

    //==============================================================================
    // The drawn region (StandaloneLumoEditorShape.cpp). Without a compositor the main window
    // cuts itself to it, so that the desktop shows around and between what the editor draws.

    // What the editor shows, in its own coordinates, in every mode: the mascot and the hover
    // buttons as the last outline picture holds them (updateMascotOutline), each visible card's
    // face with its shadow, and what the editor draws itself (orbs, shards, snap and resize
    // feedback), each counted where it is at least half opaque.
    juce::RectangleList<int> getDrawnRegion() const;

    // Paints the mascot's part of the editor (the mascot with its bubble, and the hover buttons)
    // into a picture again when it was drawn differently since the last one: at once when the
    // mascot changed size or the buttons grow or shrink, otherwise at most every
    // kMascotOutlineIntervalMs. In between, a dancing vial (it moves its edge on every tick, and
    // a cut left behind would clip it and show the window's background where it was) has only
    // its old and new place taken again, and at the pictures' pace with what the mascot painted.
    // The main window calls it on each of its ticks.
    void updateMascotOutline();
    static constexpr juce::uint32 kMascotOutlineIntervalMs = 96;
    // While only the mascot paints, a picture takes only what it painted, and the whole part
    // at most this long after the last whole picture.
    static constexpr juce::uint32 kMascotOutlineWholeIntervalMs = 1000;

    // Whether the outline picture shows the mascot and the buttons as they are drawn now.
    bool isMascotOutlineCurrent() const { return mascotOutlineKey == getMascotOutlineKey(); }

    // What the last outline picture showed, in the mascot's coordinates (it moves with it).
    juce::RectangleList<int> mascotOutline;
    // When the last picture and the last whole picture were taken (the millisecond counter).
    juce::uint32 mascotOutlineTimeMs = 0, mascotOutlineWholeTimeMs = 0;

    //==============================================================================
    // The minimal strip (StandaloneLumoEditorStrip.cpp): the meter cards side by side as columns
    // in a window of their own, with the mascot alone in the main window.

    // Switches the strip mode (the Layout menu, the settings popup) and stores the choice;
    // switching it off while the strip shows leaves the strip.
    void setMinimalModeEnabled (bool enabled);
    // With the mode on, leaves the strip when it shows and enters it otherwise.
    void toggleMinimalStrip();
    // Entering works from every mode; leaving ends in Idle with the mascot alone.
    void enterMinimalStrip();
    void exitMinimalStrip();
    // Lays the columns, dividers, settings panel and grip out in the strip window.
    void layoutMinimalStrip();
    // The display under the strip window's centre, else under the mascot's, else the main one.
    std::optional<juce::Displays::Display> getDisplayContainingMinimalStrip() const;
    // A move of the strip by the toolbar or by any card header.
    void beginMinimalStripMove (juce::Point<int> screen);
    void moveMinimalStrip (juce::Point<int> screen);
    void endMinimalStripMove();
    // The toolbar's settings and reset actions.
    void toggleMinimalStripSettings();
    void resetMinimalStripLayout();
    // Writes the ten column weights and saves; nothing without a settings file.
    void saveMinimalCardWidthWeights();
    void stripCardPressed (int index, const juce::MouseEvent&);
    void stripCardDragged (int index, const juce::MouseEvent&);
    void stripCardReleased (int index, const juce::MouseEvent&);
    void stripResizeStarted (juce::Point<int> screen);
    void stripResizeDragged (juce::Point<int> screen);
    void stripResizeEnded();
    void dividerDragStarted (int divider, juce::Point<int> screen);
    void dividerDragged (int divider, juce::Point<int> screen);
    void dividerDragEnded (int divider);

    // Desktop theme and data colour map (StandaloneLumoEditorAppearance.cpp). Both clamp the
    // index, store it and refresh what draws with it; neither writes a setting.
    void applyMinimalDesktopTheme (int theme);
    void applyMinimalDataColourMap (int map);
    // The colour of the strip's dividers and grip for a data colour map: stop 2 of the map
    // 0.56 of the way towards stop 3.
    static juce::Colour getStripChromeColour (int map);

    //==============================================================================
    ORBANTISAudioProcessor& audioProcessor;
    OrbantisLookAndFeel lookAndFeel;
    juce::PropertiesFile* propertiesFile = nullptr;
    std::unique_ptr<HoloLumoComponent> mascot;
    std::unique_ptr<MinimalStripResizeHandle> stripResizeHandle;
    std::array<std::unique_ptr<MinimalStripDivider>, kNumDividers> stripDividers;
    bool mascotDragInProgress = false;

    LevelsMeterComponent* levelsMeter = nullptr;
    VUMeterComponent* vuMeter = nullptr;
    Band3Component* band3Meter = nullptr;
    SpectrumAnalyzerComponent* spectrumAnalyzer = nullptr;
    PhaseCorrelationComponent* phaseMeter = nullptr;
    StereoImageComponent* stereoImage = nullptr;
    SpectrogramComponent* spectrogram = nullptr;
    SpectralTerrainComponent* spectralTerrain = nullptr;
    PsrMeterComponent* psrMeter = nullptr;
    SpatialImpressionComponent* spatialImpression = nullptr;

    juce::Label loudnessTargetLabel;
    std::array<std::unique_ptr<MeterCardComponent>, kNumModules> cards;
    std::unique_ptr<MeterStripSettingsPanel> settingsPanel;

    EditorMode mode = EditorMode::Idle;
    bool bubbleWindowExpanded = false;
    bool bubbleExpandsRight = true;
    // Where the mascot stood on the screen before its results widened the window, and where the
    // widened window put it (see resultsBubbleClosed).
    juce::Point<int> mascotParkedBeforeBubble, mascotBesideBubble;
    bool minimalModeEnabled = false;

    // The minimal strip's geometry, restored by the main window.
    int minimalStripWidth = 0; // 0 = automatic
    int minimalStripHeight = 220; // the card row, without the settings panel
    int minimalStripX = -1, minimalStripY = -1; // inside the display's user area; negative: default
    int savedStripScreenX = 0, savedStripScreenY = 0;
    bool hasSavedStripPosition = false;

    // The strip window, only in MinimalStrip (declared after the cards, panel, dividers and grip
    // it holds, so it is destroyed before them), and the strip's interaction state.
    std::unique_ptr<MinimalStripWindow> minimalStripWindow;
    juce::Rectangle<int> stripBounds;
    bool stripSettingsOpen = false;
    bool stripMoving = false;
    juce::Rectangle<int> stripMoveStartBounds;
    juce::Point<int> stripMoveStartMouse;
    bool stripResizing = false;
    juce::Rectangle<int> stripResizeStartBounds;
    juce::Point<int> stripResizeStartMouse;
    int activeDivider = -1;
    // The module indices on the two sides of each divider, -1 while it is not in use.
    std::array<int, kNumDividers> dividerLeftCard { -1, -1, -1, -1, -1, -1, -1, -1, -1 };
    std::array<int, kNumDividers> dividerRightCard { -1, -1, -1, -1, -1, -1, -1, -1, -1 };
    juce::Point<int> dividerStartMouse;
    std::array<int, 2> dividerStartWidths {};
    std::array<float, 2> dividerStartWeights { 1.0f, 1.0f };
    std::array<bool, kNumModules> moduleVisibility;
    std::array<float, kNumModules> columnWidthWeights;
    int desktopThemeIndex = 0;
    int dataColourMapIndex = 2;

    // The intro.
    int introTick = 0;
    int orbsSpawned = 0;
    std::array<float, kNumOrbs> orbScale {};
    std::array<bool, kNumOrbs> orbVisible {};
    float spiralProgress = 0.0f;
    juce::Point<float> columnOrigin;
    // Where the mascot stands in the intro's window and where the orbs fly out from; and the
    // window size they were placed for (another size lays the mascot out at the default place).
    juce::Point<int> introMascotPosition { kIntroMascotX, kIntroMascotY };
    juce::Point<float> introCentre { kIntroCentre, kIntroCentre };
    juce::Point<int> introWindowSize { kIntroWindowSize, kIntroWindowSize };
    // The docked column's layout as settling placed it, for a window of that size.
    std::optional<DockedColumnPlacement> dockedPlacement;
    std::array<Orb, kNumOrbs> orbs {};
    std::array<std::array<juce::Point<float>, kTrailLength>, kNumOrbs> orbTrails {};
    int orbTrailHead = 0;
    float fadeInProgress = 0.0f;

    // Floating cards, snap groups and recall.
    std::array<bool, kNumModules> cardFloating {};
    std::array<int, kNumModules> cardGroupId;
    juce::Point<int> lastMascotPosition;
    // Where the cards still attached to the mascot stand in floating mode, from the mascot's
    // top-left: the column's left edge and its vertical centre. Taken from the docked column
    // when it gives up its first card (or is promoted) and from the column a recall aims at, so
    // that the cards left in it stay where they were docked as others leave.
    juce::Point<int> sideColumnFromMascot { kDockedCardX - kMascotXBesideColumn, kMascotHeight / 2 };
    int draggingCardIndex = -1;
    juce::Point<int> dragOffset;
    std::array<float, kNumModules> recallProgress {};
    std::array<juce::Point<float>, kNumModules> recallStart {};
    std::array<bool, kNumModules> recallActive {};
    juce::Point<float> recallTarget;
    std::vector<SnapGroup> snapGroups;
    int nextGroupId = 0;
    PendingSnap pendingSnap;
    bool collisionFlashActive = false;
    float collisionFlashAlpha = 0.0f;
    juce::Rectangle<float> collisionFlashRect;
    bool verticalGuideActive = false, horizontalGuideActive = false;
    juce::Rectangle<float> verticalGuideRect, horizontalGuideRect;
    int verticalGuideX = 0, horizontalGuideY = 0;

    // The hover skill buttons: 0 hidden, 1 appearing, 2 shown, 3 hiding.
    int hoverButtonsState = 0;
    float hoverButtonsProgress = 0.0f;
    int hoveredButton = -1;
    int pressedHoverButton = -1;
    std::array<float, kNumHoverButtons> hoverButtonScale {};
    // How far the buttons are moved from their places under the face to keep them on the
    // screen, in editor pixels; set by the tick while they show (updateHoverButtonsShift).
    juce::Point<float> hoverButtonsShift;
    // How far the window is grown on each side to hold the buttons where they were moved (see
    // fitWindowToHoverButtons), the layout mode it was grown in and the window size it gave.
    juce::BorderSize<int> hoverButtonsRoom;
    EditorMode hoverButtonsRoomMode = EditorMode::Idle;
    juce::Rectangle<int> hoverButtonsRoomWindowSize;
    std::optional<juce::Rectangle<int>> windowBoundsSet; // by setWindowBounds, last
    std::array<juce::Image, kNumSkills> skillIcons;
    bool skillIconsLoaded = false;
    bool recordingActive = false;
    std::unique_ptr<platform::FileChooserDialog> videoFileChooser;
    SkillLoadout skillLoadout = kDefaultSkillLoadout;
    // Made on the first open and kept until the editor goes; its content comes from
    // makeAudioDoctorContent (the workbench when that is empty; tests give a plain component).
    std::unique_ptr<AudioDoctorWindow> audioDoctorWindow;
    std::function<std::unique_ptr<juce::Component> (const juce::File& recordingDirectory)> makeAudioDoctorContent;
    // The Audio Lab and settings dialogs still open; they go with the editor, before the device
    // manager their content uses.
    std::vector<std::unique_ptr<juce::DialogWindow>> skillDialogs;
    // Where the user last moved a skill dialog of each title, for the editor's life.
    std::map<juce::String, juce::Point<int>> skillDialogPlaces;
    // The time the skills name their files by; tests fix it.
    std::function<juce::Time()> clock = [] { return juce::Time::getCurrentTime(); };

    // The stow effect.
    std::array<bool, kNumModules> cardStowed {};
    std::array<ShatterBurst, kNumModules> shatterBursts {};
    bool shatterActive = false;
    bool suppressCardHeightRelayout = false;
    bool suppressResizedLayout = false;
    bool windowExpandedForShatter = false;

    // Where the pointer is, and the displays with their user areas; tests replace them.
    PointerSource pointerSource;
    std::function<juce::Array<juce::Displays::Display>()> displaySource;

private:
    void createCards();
    void installMascotHooks();
    void installCardHooks (int index);
    void readSkillLoadout();
    int countUnstowedCards() const;
    const juce::Displays::Display* findDisplayContaining (const juce::Array<juce::Displays::Display>& displays,
                                                          juce::Point<int> point) const;

    // Floating cards: the cards that move with card i (its group, or itself), and moving them.
    std::vector<int> getMovingSet (int index) const;
    void moveCards (const std::vector<int>& indices, juce::Point<int> delta);
    // Gives the window the bounds of all displays in floating mode with the mascot and every
    // visible card where they were on screen (the torn card, if any, floating); false, with
    // nothing changed, when the displays have no area.
    bool spreadOverAllDisplays (int tornCard);
    // Where a window of the mascot's size (280 x 360) shows the mascot where it now stands on the
    // screen: beside a widened results bubble, or anywhere over the floating layout.
    juce::Point<int> getMascotWindowPosition();

    void tickIntro();
    void tickRecall();
    void settle();
    juce::Point<float> getColumnOriginInIntro() const;
    void feedMeters();

    void paintOrbs (juce::Graphics&);
    void paintSnapPreview (juce::Graphics&);
    void paintShatterBursts (juce::Graphics&);
    void paintCollisionFlash (juce::Graphics&);
    void paintResizeGuides (juce::Graphics&);
    void paintHoverButtons (juce::Graphics&);

    // What the mascot's outline picture was taken of: when all of it is unchanged, the picture
    // would be the same.
    struct MascotOutlineKey
    {
        std::uint64_t mascotPaints = 0;
        juce::Rectangle<int> mascotBounds;
        bool mascotVisible = false;
        std::array<int, 2> vialPose {}; // the dance's tilt and bounce, in steps below a pixel
        int buttonsState = 0, hovered = -1, pressed = -1;
        std::array<float, kNumHoverButtons> buttonScales {};
        juce::Point<float> buttonsShift;

        bool operator== (const MascotOutlineKey&) const = default;
    };

    MascotOutlineKey getMascotOutlineKey() const;
    // The part of the editor the outline picture is taken of: the mascot with its bubble, and
    // the hover buttons with their glow. Needs the mascot.
    juce::Rectangle<int> getMascotOutlineArea() const;
    std::optional<MascotOutlineKey> mascotOutlineKey;
    juce::Rectangle<int> mascotOutlineVialArea;  // the vial's place in the outline, in the mascot's coordinates

    JUCE_DECLARE_WEAK_REFERENCEABLE (StandaloneLumoEditor)
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (StandaloneLumoEditor)
};
} // namespace orbantis
