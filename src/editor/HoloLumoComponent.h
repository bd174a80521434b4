#pragma once

#include "editor/HoloLumoPaintHelpers.h"
#include "editor/LumoBatchAnalysis.h"
#include "platform/FileChooserDialog.h"
#include "platform/FrameworkEventQueue.h"
#include "ui/FrameTimer.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

namespace orbantis
{
class ORBANTISAudioProcessor;

// The mascot: the character the editor shows alone in its idle window and beside the meter
// cards. It glows and dances with the input level, follows the pointer with its eyes, gets
// dizzy when its window is shaken, summons the cards on a click, turns over on a double click
// to take audio files (dropped from a file manager or picked with its chooser), measures their
// loudness on its own thread and shows the results in a bubble. While the application records,
// saves a rewind or extracts video audio its face becomes a scrolling bar screen. It comes in
// two skins, Pemmo and Lumo.
//
// The editor owns it, connects its hooks, places it and writes a few fields directly
// (`floatingLayout`, `resultsOnRight`, and on entering or leaving the strip the summon and lock
// flags). Everything runs on the message thread except the analysis thread, which touches no
// field of the component and hands its results back through the message queue.
//
// The state is public: the editor and the application write it as described above, and paint
// reads it. The 16 ms tick is timerCallback; paint recomputes the geometry every time and
// records the hit zones for the mouse handlers. A tick asks for a paint of only the part that
// moved (the vial as it dances, the eyes as they follow the pointer) unless more moves. Once the
// picture has stood still for half a second the tick rests: it runs every restingTickIntervalMs (still following the level, the
// pointer and the window) and goes back to 16 ms at the first change, mouse event or action.
class HoloLumoComponent : public juce::Component,
                          private FrameTimer,
                          public juce::FileDragAndDropTarget
{
public:
    enum SkinType
    {
        Pemmo = 0,
        Lumo = 1
    };

    // Modes of the mascot.
    static constexpr int modeIdle = 0;
    static constexpr int modeFlipping = 1;
    static constexpr int modeDropZone = 2;
    static constexpr int modeAnalysing = 3;
    static constexpr int modeResults = 4;
    static constexpr int modeClosingResults = 5;

    static constexpr int tickIntervalMs = 16;
    static constexpr int restingTickIntervalMs = 96;
    static constexpr int stillTicksBeforeResting = 30;
    static constexpr int maxDroppedFiles = 64;
    static constexpr int singleClickDelayMs = 300;
    static constexpr int rebootWaitMs = 3000;
    static constexpr int dismissStopTimeoutMs = 2000;
    static constexpr int replaceStopTimeoutMs = 3000;
    static constexpr int destroyStopTimeoutMs = 5000;
    static constexpr int dragThresholdPixels = 5;
    static constexpr int largeLayoutMinWidth = 560;   // results beside the character from here
    static constexpr int largeLayoutMinHeight = 300;
    static constexpr const char* analysisThreadName = "LUMO-Analysis";
    static constexpr const char* chooserTitle = "Select Audio File";
    static constexpr const char* chooserPatterns = "*.wav;*.mp3;*.aiff;*.aif;*.flac;*.ogg;*.m4a;*.caf";

    static const juce::Colour pemmoGold, lumoBlue, sunsetOrange, bodyEdge, screenDark, magicPink, neonGreen;

    struct Bar
    {
        float height = 0.0f;  // 0 to 1
        int seed = 0;
    };

    struct Shard
    {
        float x = 0, y = 0, angle = 0, vx = 0, vy = 0, spin = 0, size = 0;
    };

    struct Spark
    {
        float x = 0, y = 0, vx = 0, vy = 0, size = 0, gravity = 0;
    };

    struct Bolt
    {
        float x0 = 0, y0 = 0, x1 = 0, y1 = 0, offset = 0, alpha = 0;
    };

    // The five values and the channel count of the first valid result.
    struct ResultSummary
    {
        float peakDb = LumoBatchAnalysisItem::kUnmeasured;
        float maxMomentaryLufs = LumoBatchAnalysisItem::kUnmeasured;
        float maxShortTermLufs = LumoBatchAnalysisItem::kUnmeasured;
        float integratedLufs = LumoBatchAnalysisItem::kUnmeasured;
        float centreLufs = LumoBatchAnalysisItem::kUnmeasured;
        int channels = 0;
    };

    // The background measurement of dropped files. It reads only its own file list and the
    // files, and posts its results to the message thread, where they are dropped when the
    // mascot is gone or a newer run or a reset came after it.
    class AnalysisThread : public juce::Thread
    {
    public:
        AnalysisThread (juce::Array<juce::File> files, juce::WeakReference<HoloLumoComponent> owner,
                        std::uint64_t generation);
        ~AnalysisThread() override;

        void run() override;

        // Message thread: hands the items to the mascot unless it is gone or the generation
        // is stale.
        static void callbackBatchResults (juce::WeakReference<HoloLumoComponent> owner, std::uint64_t generation,
                                          std::vector<LumoBatchAnalysisItem> items);

    private:
        const juce::Array<juce::File> files;
        const juce::WeakReference<HoloLumoComponent> owner;
        const std::uint64_t generation;

        JUCE_DECLARE_NON_COPYABLE (AnalysisThread)
    };

    explicit HoloLumoComponent (ORBANTISAudioProcessor& processor);
    ~HoloLumoComponent() override;

    // The artwork (body and nose) is decoded once per process, on a thread of its own: this
    // starts it (the application calls it first thing, so that the decoding runs beside the
    // rest of the start), and the first paint takes the pictures, waiting for what is left.
    static void preloadArtwork();

    //==============================================================================
    void mouseMove (const juce::MouseEvent&) override;
    // Where the pointer comes in counts as a move there: the framework reports no move for a
    // pointer that jumps onto the face straight from another window of the application.
    void mouseEnter (const juce::MouseEvent& e) override { mouseMove (e); }
    void mouseExit (const juce::MouseEvent&) override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void mouseDoubleClick (const juce::MouseEvent&) override;
    void mouseWheelMove (const juce::MouseEvent&, const juce::MouseWheelDetails&) override;
    // Escape closes the results as a double click on the face does (the mascot has the keyboard
    // focus once it was pressed while they show).
    bool keyPressed (const juce::KeyPress&) override;
    bool hitTest (int x, int y) override;

    // Whether the point lies in one of the zones a press or a double click acts on beside the
    // face: the dismiss zones, the lightning switch and the vial (each only once painted).
    bool isInPressZone (juce::Point<float>) const;
    void paint (juce::Graphics&) override;
    void resized() override {}

    bool isInterestedInFileDrag (const juce::StringArray& files) override;
    void fileDragEnter (const juce::StringArray& files, int x, int y) override;
    void fileDragExit (const juce::StringArray& files) override;
    void filesDropped (const juce::StringArray& files, int x, int y) override;

    // The 16 ms animation tick (public so that a test can step it).
    void timerCallback() override;

    // Counts the paints, so that the editor can tell whether the mascot was drawn anew.
    std::uint64_t paintCount = 0;

    // What was painted since the last call (the areas the paints were asked for, as one
    // rectangle in the mascot's coordinates), and starts over.
    juce::Rectangle<int> takePaintedArea() noexcept { return std::exchange (paintedArea, {}); }
    juce::Rectangle<int> getPaintedArea() const noexcept { return paintedArea; }

    // Where the vial can be drawn in its present pose, in the mascot's coordinates.
    juce::Rectangle<int> getVialBounds() const { return getVialArea (computeFrame()).getIntersection (getLocalBounds()); }

    // True while the tick runs at its resting pace.
    bool isTickResting() const noexcept { return tickResting; }

    // Brings the tick back to its 16 ms pace at once (mouse events and actions call it).
    void wakeTick();

    //==============================================================================
    // Skill faces, started and ended by the editor's skills.
    void beginRewindSave();
    void beginExtract();
    void endExtract();

    // Switches the Pemmo face style (plush face / glowing eyes) with a flash of lightning.
    void triggerLightningToggle();

    // The close of the results from outside the mascot (the window manager's close of its
    // window): they close as Escape closes them. Whether results show (or are on their way to
    // the screen, or closing already); false, with nothing changed, when they do not.
    bool closeShownResults();

    // The Character menu's switch: a new skin, the lightning off and its blend at 0.
    void setSkin (SkinType newSkin);

    //==============================================================================
    // Intake of audio files.
    static bool isSupportedAudioFile (const juce::File& file);
    static juce::Array<juce::File> collectSupportedAudioFiles (const juce::Array<juce::File>& files);
    void queueOrStartAnalysis (const juce::Array<juce::File>& files);
    void startAnalysis (const juce::Array<juce::File>& files);

    // The drop-zone chooser's result.
    void audioFilesChosen (const juce::Array<juce::File>& files);

    // Message thread: a finished run's items (see AnalysisThread::callbackBatchResults).
    void receiveBatchResults (std::uint64_t generation, std::vector<LumoBatchAnalysisItem> items);

    bool isAnalysisRunning() const;

    //==============================================================================
    // Drawing steps of paint.
    juce::Path buildVisorPath (float cx, float cy, float u, float wf) const;
    void drawEyes (juce::Graphics& g, float cx, float cy, float u, float wf);
    void drawExtractFace (juce::Graphics& g, float cx, float y, float u, float wf);
    juce::Rectangle<float> drawResultsBubbleBackground (juce::Graphics& g, juce::Rectangle<float> bubble, float cx,
                                                        float cy, float alpha);

    // The bubble rectangle of the results layout for the current size: under the character when
    // the component is narrower than 560 or lower than 300, else beside it.
    juce::Rectangle<float> getResultsBubbleBounds() const;
    // True while the results bubble shares the component with the character.
    bool isShowingResultsLayout() const;
    // What the character occupies, in the component's coordinates: all of it, or what the
    // results bubble leaves.
    juce::Rectangle<float> getCharacterArea() const;

    //==============================================================================
    // Hooks, connected by the editor.
    std::function<void()> onSingleClick;
    std::function<void()> onBodyHoverEnter;
    std::function<void()> onBodyHoverExit;
    std::function<void()> onVisualStateChanged;
    std::function<void()> onResultsBubbleShown;
    std::function<void()> onResultsBubbleClosed;
    std::function<void (int dx, int dy)> onDragMoved;
    std::function<void (bool)> onDragStateChanged;
    // Whether something the editor draws over the mascot (in the mascot's coordinates) takes the
    // press there; the mascot then lets it pass.
    std::function<bool (juce::Point<int>)> isCoveredAt;

    // The high-resolution millisecond clock that the tick and the drawing read; a test may
    // replace it so that frames compare.
    std::function<double()> clock;

    // Where the pointer is on the screen now, the window system asked each time (a test may
    // replace it). A drag that moves the window follows it rather than the drag events'
    // positions: the server gives those relative to the window where it had the window when the
    // pointer moved, and the framework adds where the window is now, so while the window's last
    // moves were still on their way (a busy machine, a brisk drag) the window ran ahead of the
    // pointer by them.
    std::function<juce::Point<float>()> pointerScreenPosition;

    // The window server's clock and whether a press it sent still waits to be handled (see
    // platform::FrameworkEventQueue::readServerClock); a test may replace it. A click on the face
    // is told from a double click on that clock: the events carry its times, and on a busy
    // machine the second press of a double click can still wait unread when the tick comes.
    std::function<std::optional<platform::FrameworkEventQueue::ServerMoment>()> serverClock;

    //==============================================================================
    ORBANTISAudioProcessor* audioProcessor = nullptr;
    SkinType skin = Pemmo;
    int mode = modeIdle;
    int pendingMode = modeDropZone;
    float flipProgress = 0.0f, flipTarget = 0.0f;
    bool floatingLayout = false;
    bool isHovering = false, isDragging = false;
    juce::Point<int> dragStartScreenPos, windowStartPos, componentStartPos;
    juce::Point<int> lastScreenPos;
    juce::Rectangle<int> lastSize;
    int motionCheckCounter = 0;
    float dizziness = 0.0f;
    bool isDizzy = false;
    int dizzyHoldTicks = 0;
    float level = 0.0f;
    float glow = 0.4f, glowTarget = 0.4f;
    std::array<float, 4> eyeOffsets {};
    // The settling values as the last tick's picture showed them (see getChangedPictureArea).
    std::array<int, 5> lastWholeKey {};
    std::array<int, 2> lastVialKey {};
    std::array<int, 5> lastEyesKey {};
    bool lastPictureKeysValid = false;
    juce::Point<int> lastMousePos { -1, -1 };
    float bobPhase = 0.0f;
    juce::Point<float> bobOffset;
    float danceTilt = 0.0f, danceBounce = 0.0f;
    float idlePhase = 0.0f, floatOffset = 0.0f;
    std::vector<Bar> activityBars;
    bool activityBarsActive = false;
    float lastBarLevel = 0.0f;
    float visorPower = 1.0f;
    float foldAngle = 0.0f, foldTarget = 0.0f;
    float bubbleAlpha = 1.0f;
    bool rebootWaiting = false, rebootRamping = false;
    juce::uint32 rebootStartMs = 0;
    bool overloadBurstActive = false;
    float overloadBurstProgress = 0.0f;
    std::array<Shard, 6> overloadShards {};
    std::array<Spark, 10> overloadSparks {};
    bool summonChargeActive = false;
    float summonChargeProgress = 0.0f;
    bool inputLocked = false;
    int inputLockTicks = 0;
    bool pokeActive = false;
    int pokeTicks = 0;
    bool shockActive = false;
    int shockTicks = 0;
    bool rewindSaveActive = false;
    int rewindSaveTicks = 0;
    std::vector<Bar> rewindSaveBars;
    bool extractActive = false;
    int extractTick = 0;
    std::vector<Bar> extractBars;
    bool facePressPending = false;
    bool facePressReleased = false; // the pending press was let go without a drag: a click
    juce::uint32 facePressTimeMs = 0;
    std::optional<std::uint32_t> facePressServerMs; // the server's clock as the press was handled
    // When a tick last looked for a single click with every press the server had sent handled
    // (none while no press was pending).
    juce::uint32 lastClickLookMs = 0;
    bool fileDragHover = false;
    bool lightningOn = false;
    float lightningMix = 0.0f;
    bool lightningFlashActive = false;
    float lightningFlashProgress = 0.0f;
    std::array<Bolt, 5> lightningBolts {};
    juce::Rectangle<float> faceZone, vialZone, dismissZoneA, dismissZoneB, lightningZone;
    juce::Path visorPath;
    std::array<float, 4> visorPathKey {};  // what visorPath was built for (see paint)
    float resultsScroll = 0.0f, resultsMaxScroll = 0.0f;
    bool resultsOnRight = true;
    juce::Image bodyImage, noseImage;  // set by the first paint
    mutable holo_lumo_paint::ScaledPicture scaledBody, scaledNose;

    // Dropped-file analysis.
    std::unique_ptr<AnalysisThread> analysisThread;
    std::uint64_t analysisGeneration = 0;
    std::vector<LumoBatchAnalysisItem> results;
    ResultSummary resultSummary;
    bool hasResults = false;
    float analysisPhase = 0.0f;
    juce::Array<juce::File> queuedFiles;
    std::unique_ptr<platform::FileChooserDialog> audioFileChooser;

    // Threads that overran their stop wait: never killed, deleted once they have ended.
    std::vector<std::unique_ptr<AnalysisThread>> finishingAnalysisThreads;

private:
    // The geometry of one paint (every length a multiple of u, the character's unit).
    struct Frame
    {
        int width = 0, height = 0;
        bool resultsLayout = false;       // the character shares the component with the bubble
        bool large = false;               // at least 560 x 300: the bubble beside the character
        juce::Rectangle<float> area;      // what the character occupies
        juce::Rectangle<float> bubble;    // the results bubble (results layout only)
        float u = 0, cx = 0, cy = 0, wf = 1, vcy = 0, ecy = 0;
        bool showsFace = true;
        juce::Colour skinColour;
    };

    Frame computeFrame() const;
    void takeArtwork();  // once: the decoded artwork into bodyImage and noseImage
    bool artworkTaken = false;
    bool isRecording() const;
    juce::uint32 nowMs() const;
    void stopAnalysisThread (int timeoutMs);
    void reapFinishedAnalysisThreads();
    void resetAnalysisState();
    void startOverloadBurst();
    void dismiss();
    // Results to closing: the bubble fades and the visor folds (the tick ends it).
    void closeResults();
    void openAudioFileChooser();
    void updateEyes();
    // Whether the server's clock has passed the click delay since the pending press, with every
    // press it sent until then handled; the local clock decides without a server clock.
    bool hasClickDelayPassedOnTheServer();

    // Where the picture may differ from the one the last tick asked for: all of it while
    // something moves on every tick or follows the clock; otherwise, once one of the values that
    // settle has moved by a visible step, the part that value draws: the vial for the dance's
    // tilt and slosh, the eyes for the pointer and the glow, all of it for the rest. Empty when
    // nothing moved. Remembers what it compared.
    juce::Rectangle<int> getChangedPictureArea();
    // What the vial and the eyes may cover in the idle pose, wherever the dance and the pointer
    // take them.
    juce::Rectangle<int> getVialArea (const Frame&) const;
    juce::Rectangle<int> getEyesArea (const Frame&) const;
    void finishClosingResults();

    // After a tick: rests the tick once nothing has moved for stillTicksBeforeResting ticks.
    void updateTickPace (bool pictureChanged);
    int stillTicks = 0;
    bool tickResting = false;
    juce::Rectangle<int> paintedArea;  // see takePaintedArea()

    // Drawing steps (paint's layers).
    void drawGroundShadow (juce::Graphics&, const Frame&) const;
    void drawLumoEarFins (juce::Graphics&, const Frame&) const;
    void drawBody (juce::Graphics&, const Frame&) const;
    void drawFaceSide (juce::Graphics&, const Frame&);
    // Pemmo's visor strokes (widest first) as outlines, made again when the visor's pose or size
    // or the physical pixel scale changed; visorPath must be the frame's.
    const std::array<juce::Path, 3>& getVisorStrokes (const Frame&, float accuracy);
    std::array<juce::Path, 3> visorStrokes;
    std::array<float, 5> visorStrokesKey {};
    void drawBackSide (juce::Graphics&, const Frame&) const;
    void drawPemmoVisorPicture (juce::Graphics&, const Frame&) const;
    void drawAnalysisRipples (juce::Graphics&, const Frame&) const;
    void drawVial (juce::Graphics&, const Frame&);
    // The whole vial's glass edge as an outline, made again when the vial's pose or size or the
    // physical pixel scale changed.
    juce::Path vialEdge;
    std::array<float, 5> vialEdgeKey {};
    void drawLightning (juce::Graphics&, const Frame&) const;
    void drawResultsBubble (juce::Graphics&, const Frame&);
    void drawSummaryPanel (juce::Graphics&, juce::Rectangle<float> box, float alpha) const;
    void drawResultsList (juce::Graphics&, juce::Rectangle<float> box, float alpha);

    enum class HistoryScreen
    {
        recording,
        rewindLumo,
        rewindPemmo,
        extract
    };

    void drawHistoryScreen (juce::Graphics&, HistoryScreen variant, float cx, float y, float u, float wf) const;

    static int dragThrottleCounter;

    JUCE_DECLARE_WEAK_REFERENCEABLE (HoloLumoComponent)
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (HoloLumoComponent)
};
} // namespace orbantis
