/*
 * Runs an animated, clickable mascot from one timer callback, which moves each animation value a
 * small step per tick. Mouse and key handlers mostly record intent (a pending press, a flip
 * target, a new mode), and the callback carries it out on later ticks. Mode changes by flipping go
 * through modeFlipping and land in pendingMode. After each step the tick compares rounded values
 * with those of the tick before, repaints just the area that changed, and slows the timer once
 * nothing moves. Handlers that set something moving therefore call wakeTick first. The artwork is
 * decoded once in the background and shared by the instances.
 */
#include "editor/HoloLumoComponent.h"

#include "BinaryData.h"
#include "app/core/PluginProcessor.h"
#include "editor/PointerSample.h"
#include "platform/DiagnosticLine.h"

#include <algorithm>
#include <cmath>
#include <future>
#include <utility>

namespace orbantis
{
namespace
{
// The limits and durations named in ticks are counted by timerCallback, so they stretch in real
// time when ticks are skipped under a held mouse button.
constexpr int kMaxActivityBars = 200;
constexpr int kMaxExtractBars = 300;
constexpr int kRewindSaveTicks = 90;
constexpr int kRewindFallbackBars = 150;
constexpr int kExtractStartBars = 200;
constexpr int kShockTicks = 90;
constexpr int kPokeTicks = 120;
constexpr int kInputLockTicks = 90;
constexpr int kShakeCheckInterval = 6;
constexpr float kShakeMovementPixels = 30.0f;
// A shaken check adds 18 and each tick drains 0.5, so with checks six ticks apart the net gain is
// 15: from zero the level reads 17.5, 32.5, 47.5, 62.5, 77.5, then 92.5, and the sixth shaken
// check in a row passes 90.
constexpr float kDizzyThreshold = 90.0f;
constexpr float kDizzyEndLevel = 10.0f;
constexpr int kDizzyHoldTicks = 29;
constexpr float kFlipSnap = 0.01f;
constexpr float kPhaseWrap = 628.0f;
// A hundred full turns of 2 pi, so taking it off leaves a sine of the phase where it was while
// keeping the float small enough for its 0.03 steps to stay exact.
constexpr float kIdlePhaseWrap = 628.3185f;
// About 72 ticks for the whole charge, which is shorter than the 90 ticks of the input lock set
// with it, so no new press is taken before the charge has ended.
constexpr float kSummonChargeStep = 1.0f / 72.0f;
constexpr float kLightningFlashStep = 1.0f / 30.0f;

float randomFloat()
{
    return juce::Random::getSystemRandom().nextFloat();
}

// May be negative: without an argument nextInt covers the whole 32-bit range.
int randomInt()
{
    return juce::Random::getSystemRandom().nextInt();
}

struct Artwork
{
    juce::Image body, nose;
};

// Holds the artwork's decoding, started once, until the framework shuts down.
class ArtworkStore : public juce::DeletedAtShutdown
{
public:
    // The singleton pointer must be cleared here, or getInstance would go on handing out the
    // deleted store. The future came from std::async, so destroying its last copy also waits for a
    // decode still running.
    ~ArtworkStore() override { clearSingletonInstance(); }

    // Blocks until both images are decoded. The reference is good for as long as the store lives.
    const Artwork& get() const { return artwork.get(); }

    JUCE_DECLARE_SINGLETON (ArtworkStore, false)

private:
    // The async policy starts the decode on another thread as soon as the store is made, not at
    // the first get. It is shared because a plain future gives its result once, while each
    // component asks for it.
    std::shared_future<Artwork> artwork = std::async (std::launch::async, []
    {
        // Data that cannot be decoded gives an invalid image rather than an error, so a user of
        // the images has to cope with a null one.
        return Artwork { juce::ImageFileFormat::loadFrom (BinaryData::temp_binary_data_25, (size_t) BinaryData::temp_binary_data_25Size),
                         juce::ImageFileFormat::loadFrom (BinaryData::temp_binary_data_26, (size_t) BinaryData::temp_binary_data_26Size) };
    }).share();
};

JUCE_IMPLEMENT_SINGLETON (ArtworkStore)
} // namespace

// Making the store is what starts the decode; this returns without waiting for it.
void HoloLumoComponent::preloadArtwork()
{
    ArtworkStore::getInstance();
}

// Waits for the decode if it is still running, so the earlier preloadArtwork is called, the
// shorter the wait here.
void HoloLumoComponent::takeArtwork()
{
    // The flag is set before the images are fetched, so later calls return at once whatever the
    // fetch gave.
    if (std::exchange (artworkTaken, true))
        return;

    const auto& artwork = ArtworkStore::getInstance()->get();
    // A juce::Image is a counted handle, so these copies share the decoded pixels with the store.
    bodyImage = artwork.body;
    noseImage = artwork.nose;
}

// Written as alpha, red, green, blue; the leading ff makes each of them opaque.
const juce::Colour HoloLumoComponent::pemmoGold { 0xfff9e353 };
const juce::Colour HoloLumoComponent::lumoBlue { 0xff00aaff };
const juce::Colour HoloLumoComponent::sunsetOrange { 0xffff7b3a };
const juce::Colour HoloLumoComponent::bodyEdge { 0xffd0d0d8 };
const juce::Colour HoloLumoComponent::screenDark { 0xff0e0e1e };
const juce::Colour HoloLumoComponent::magicPink { 0xffff2a7f };
const juce::Colour HoloLumoComponent::neonGreen { 0xff39ff14 };

// One count for all instances: the skipping of every other tick under a held button alternates
// over whichever instance ticks next.
int HoloLumoComponent::dragThrottleCounter = 0;

//==============================================================================
HoloLumoComponent::HoloLumoComponent (ORBANTISAudioProcessor& processor)
    : FrameTimer (this),
      clock ([] { return juce::Time::getMillisecondCounterHiRes(); }),
      pointerScreenPosition ([] { return juce::Desktop::getInstance().getMainMouseSource().getScreenPosition(); }),
      serverClock ([] { return platform::FrameworkEventQueue::readServerClock(); }),
      audioProcessor (&processor)
{
    setSize (100, 200);
    setWantsKeyboardFocus (true);
    // Clicks leave the keyboard where it was; mouseDown takes it on purpose while results are
    // shown, so that Escape reaches keyPressed.
    setMouseClickGrabsKeyboardFocus (false);
    // The baseline for the first shake check, which would otherwise measure the distance from the
    // origin.
    lastScreenPos = getScreenPosition();
    lastSize = getBounds();
    preloadArtwork();
    startTimer (tickIntervalMs);
}

HoloLumoComponent::~HoloLumoComponent()
{
    // Ticks end first, so that no callback runs while the threads are being collected and waited
    // for.
    stopTimer();

    // Threads are never killed: each is asked to exit, and shut-down waits until it has.
    if (analysisThread != nullptr)
        finishingAnalysisThreads.push_back (std::move (analysisThread));

    // Every thread is signalled before the first wait, so that they wind down side by side instead
    // of one after another.
    for (auto& thread : finishingAnalysisThreads)
    {
        thread->signalThreadShouldExit();
        thread->notify();
    }

    for (auto& thread : finishingAnalysisThreads)
    {
        if (! thread->waitForThreadToExit (destroyStopTimeoutMs))
        {
            writeDiagnosticLine ("HoloLumo: the analysis thread is still reading, waiting for it to end");
            // A timeout of -1 waits without limit: the thread object must not be destroyed while
            // its thread still runs.
            thread->waitForThreadToExit (-1);
        }
    }
}

juce::uint32 HoloLumoComponent::nowMs() const
{
    // Goes through a 64-bit integer because a double too large for 32 bits has no defined direct
    // conversion. The result wraps after about 49.7 days, and callers subtract unsigned values to
    // stay right across that: a start of 4294967290 and a now of 5 give 11 ms.
    return static_cast<juce::uint32> (static_cast<std::int64_t> (clock()));
}

bool HoloLumoComponent::isRecording() const
{
    // Without a processor nothing counts as recording. The acquire load makes whatever was written
    // before a release store of the flag visible once it reads true.
    return audioProcessor != nullptr && audioProcessor->recorder.recording.load (std::memory_order_acquire);
}

//==============================================================================
void HoloLumoComponent::timerCallback()
{
    // 1. While a mouse button is held anywhere, every other tick is skipped.
    if (PointerSample::isAnyButtonDown())
        if ((dragThrottleCounter++ % 2) == 0)
            return;

    reapFinishedAnalysisThreads();

    // 2. Shake check, every sixth tick.
    if (motionCheckCounter++ >= kShakeCheckInterval - 1)
    {
        motionCheckCounter = 0;
        const auto position = getScreenPosition();
        const auto bounds = getBounds();
        // Movement is the net shift since the last check plus the change in width and height: 20
        // px moved and 15 px wider gives 35, which is over the limit of 30. A shake that is back
        // at its start when checked counts as nothing.
        const float movement = static_cast<float> (position.getDistanceFrom (lastScreenPos))
                               + static_cast<float> (std::abs (bounds.getWidth() - lastSize.getWidth())
                                                     + std::abs (bounds.getHeight() - lastSize.getHeight()));

        if (movement > kShakeMovementPixels)
            dizziness += 18.0f;

        // Moved on at every check, counted or not, so slow dragging does not add up to a shake.
        lastScreenPos = position;
        lastSize = bounds;
    }

    // 3. Dizziness.
    dizziness = juce::jlimit (0.0f, 100.0f, dizziness - 0.5f);

    if (dizziness >= kDizzyThreshold)
    {
        isDizzy = true;
        dizzyHoldTicks = kDizzyHoldTicks;
    }
    else if (isDizzy)
    {
        // Tested by its value before the decrement and with <=, so the count may run below zero
        // while the level is still draining.
        const int holdBefore = dizzyHoldTicks--;

        if (dizziness < kDizzyEndLevel && holdBefore <= 1)
            isDizzy = false;
    }

    // 4. Level from the larger peak.
    if (audioProcessor != nullptr)
    {
        const float peak = std::max (audioProcessor->peakLeftDb.load (std::memory_order_relaxed),
                                     audioProcessor->peakRightDb.load (std::memory_order_relaxed));
        // Maps -60..0 dB onto 0..1: -30 dB gives 0.5, anything above 0 dB counts as 1, and
        // anything below -60 dB, minus infinity included, as 0.
        const float target = peak < -60.0f ? 0.0f : (std::min (peak, 0.0f) + 60.0f) / 60.0f;
        level += (target - level) * 0.2f;
    }

    // 5. Activity bars while recording.
    if (isRecording())
    {
        // A bar shows how fast the level changes, not how loud it is; the square root lifts small
        // changes. A change of 0.01 gives sqrt (0.22), about 0.47, and one of 1/22 or more gives
        // the full height.
        const float height = std::sqrt (std::min (22.0f * std::abs (level - lastBarLevel), 1.0f));
        lastBarLevel = level;
        activityBars.push_back ({ height, randomInt() });

        if (activityBars.size() > static_cast<size_t> (kMaxActivityBars))
            activityBars.erase (activityBars.begin());

        activityBarsActive = true;
    }
    else if (activityBarsActive)
    {
        // Runs once when recording stops, since the flag falls with it. The zeroed level makes the
        // next recording's first bar measure from silence.
        activityBars.clear();
        lastBarLevel = 0.0f;
        activityBarsActive = false;
    }

    // 6, 7. Glow target and Lumo's bobbing.
    glowTarget = 0.3f + 0.7f * level;

    if (skin != Pemmo)
    {
        bobPhase += 0.015f;

        if (bobPhase > kPhaseWrap)
            bobPhase -= kPhaseWrap;

        // The sideways swing runs at twice the rate of the vertical one, so the path is a figure
        // of eight.
        bobOffset = { 1.5f * std::sin (2.0f * bobPhase), 2.5f * std::sin (bobPhase) };
    }
    else
    {
        bobOffset = {};
    }

    // 8. Lightning blend and flash.
    const float mixTarget = lightningOn ? 1.0f : 0.0f;
    lightningMix += (mixTarget - lightningMix) * 0.14f;

    // Easing by a share of the gap only creeps towards its target, so the last bit is snapped. A
    // full change closes to under 0.005 on the 36th tick.
    if (std::abs (mixTarget - lightningMix) < 0.005f)
        lightningMix = mixTarget;

    if (lightningFlashActive)
    {
        lightningFlashProgress += kLightningFlashStep;

        if (lightningFlashProgress >= 1.0f)
        {
            lightningFlashActive = false;
            lightningFlashProgress = 0.0f;
        }
    }

    // 9, 10. Glow and eyes.
    glow += (glowTarget - glow) * 0.15f;
    updateEyes();

    // 11. Flip: one tick to reach the target, one to land in the pending mode.
    if (std::abs (flipTarget - flipProgress) > kFlipSnap)
    {
        flipProgress = flipTarget;
    }
    else if (mode == modeFlipping)
    {
        flipProgress = flipTarget;
        mode = pendingMode;

        if (mode == modeAnalysing && ! queuedFiles.isEmpty())
        {
            // The queue is emptied before the analysis starts, so the same files cannot be started
            // again by a later flip.
            const auto files = std::move (queuedFiles);
            queuedFiles.clear();
            startAnalysis (files);
        }
    }

    // 12. Dance with the music.
    const double t = clock();

    if (level > 0.03f)
    {
        // Full swing is reached at a level of about 0.56.
        const float a = std::min (1.8f * level, 1.0f);
        // The weights 0.7 and 0.3 add up to 1, so w stays within -1..1 and the tilt within a tenth
        // of pi. getVialArea relies on that limit; raising it here means widening the area there.
        const auto w = static_cast<float> (0.7 * std::sin (0.015 * t) + 0.3 * std::sin (0.004 * t));
        danceTilt += (a * (juce::MathConstants<float>::pi / 10.0f) * w - danceTilt) * 0.25f;
        danceBounce = 3.0f * a * static_cast<float> (0.6 * std::sin (0.012 * t) + 0.4 * std::sin (0.005 * t));
    }
    else
    {
        // Fades by 8 % a tick instead of stopping dead. The repaint ends when the rounded values
        // in getChangedPictureArea stop changing.
        danceTilt *= 0.92f;
        danceBounce *= 0.92f;
    }

    // 13, 14. Analysis ripples and the idle pulse.
    if (mode == modeAnalysing)
        analysisPhase += 0.02f;

    idlePhase += 0.03f;

    if (idlePhase > kIdlePhaseWrap)
        idlePhase -= kIdlePhaseWrap;

    // Driven by the clock and not by a tick count, so the swing takes about 2.1 s whatever the
    // pace of the ticks.
    floatOffset = 3.0f * static_cast<float> (std::sin (0.003 * t));

    // 15. Closing the results: the bubble fades, the visor folds and goes dark.
    if (mode == modeClosingResults)
    {
        bubbleAlpha = std::max (bubbleAlpha - 0.08f, 0.0f);
        foldAngle += (foldTarget - foldAngle) * 0.15f;

        // The visor starts to dim halfway through the 120 degree fold and needs about 25 ticks to
        // go dark from full power.
        if (foldAngle > juce::MathConstants<float>::pi / 3.0f)
            visorPower = std::max (visorPower - 0.04f, 0.0f);

        if (visorPower <= 0.01f)
        {
            // From here the fold runs back. The visor stays at or below 0.01, so this branch is
            // entered on each further tick until the angle is under 0.02 and the close is
            // finished.
            foldTarget = 0.0f;
            foldAngle += (0.0f - foldAngle) * 0.12f;

            if (std::abs (foldAngle) < 0.02f)
                finishClosingResults();
        }
    }

    // 16. Reboot after the dark wait.
    if (rebootWaiting && nowMs() - rebootStartMs >= static_cast<juce::uint32> (rebootWaitMs))
    {
        // The wait gives way to the ramp, which takes its first step in this same tick. Clearing
        // the burst here is also what takes its shards off the picture.
        rebootWaiting = false;
        rebootRamping = true;
        overloadBurstActive = false;
        visorPower = 0.0f;
    }

    if (rebootRamping)
    {
        visorPower += 0.04f;

        if (visorPower >= 1.0f)
        {
            visorPower = 1.0f;
            rebootRamping = false;
        }
    }

    // 17. Overload burst.
    if (overloadBurstActive && overloadBurstProgress < 1.0f)
    {
        // The pieces move for about 84 ticks and then stand still; the burst's flag stays set
        // until the dark wait ends above.
        overloadBurstProgress += 0.012f;

        for (auto& shard : overloadShards)
        {
            shard.x += shard.vx;
            shard.y += shard.vy;
            shard.angle += shard.spin;
            // Positions move before speeds change. Drag acts only sideways on a shard, while the
            // constant downward pull turns its rise into a fall.
            shard.vx *= 0.985f;
            shard.vy += 0.18f;
        }

        for (auto& spark : overloadSparks)
        {
            spark.x += spark.vx;
            spark.y += spark.vy;
            spark.vx *= 0.98f;
            spark.vy += spark.gravity;
        }
    }

    // 18, 19. Summon after a single click: a press on the face released without a drag, and no
    // second press within the click delay. A press still held may yet become a drag, whatever
    // its length. The delay is counted on the window server's clock, from the press to a moment
    // by which every later event has been handled, so that a second press still waiting to be
    // read is not missed (the local clock only says when to ask).
    if (facePressPending && nowMs() - facePressTimeMs > static_cast<juce::uint32> (singleClickDelayMs)
        && hasClickDelayPassedOnTheServer() && facePressReleased)
    {
        // Cleared whether or not the summon goes ahead, so a click made during a charge or a lock
        // is dropped, not kept for later.
        facePressPending = false;

        if (! summonChargeActive && ! inputLocked)
        {
            pokeActive = true;
            pokeTicks = kPokeTicks;
            summonChargeActive = true;
            // While locked, presses, drags, double clicks and Escape are ignored; the lock runs
            // out in step 22.
            inputLocked = true;
            summonChargeProgress = 0.0f;
            inputLockTicks = kInputLockTicks;

            if (onSingleClick)
                onSingleClick();
        }
    }

    if (summonChargeActive)
    {
        summonChargeProgress += kSummonChargeStep;

        if (summonChargeProgress >= 1.0f)
        {
            summonChargeProgress = 0.0f;
            summonChargeActive = false;
        }
    }

    // 20. Countdowns.
    if (pokeTicks > 0 && --pokeTicks == 0)
        pokeActive = false;

    // The test for more than zero stops the count at zero, and the flag falls on the one tick that
    // reaches it. The flag and its count must be set together, or the flag would stay up.
    if (shockTicks > 0 && --shockTicks == 0)
        shockActive = false;

    if (rewindSaveTicks > 0 && --rewindSaveTicks == 0)
    {
        rewindSaveActive = false;
        rewindSaveBars.clear();
    }

    // 21. Extract bars, one every second tick.
    if (extractActive)
    {
        const bool odd = (extractTick % 2) != 0;
        ++extractTick;

        // The tick count starts at zero, so the first new bar comes on the second tick. The bars
        // are there from the start because beginExtract fills them.
        if (odd && ! extractBars.empty())
        {
            extractBars.push_back ({ 0.05f + 0.55f * randomFloat(), randomInt() });

            if (extractBars.size() > static_cast<size_t> (kMaxExtractBars))
                extractBars.erase (extractBars.begin());
        }
    }

    // 22. Input lock.
    if (inputLockTicks > 0 && --inputLockTicks == 0)
        inputLocked = false;

    // Nothing is drawn again while the picture stands still.
    const auto changed = getChangedPictureArea();

    if (! changed.isEmpty())
        repaint (changed);

    updateTickPace (! changed.isEmpty());
}

// Asked only after the local delay has run out, which spares the server a question on each tick.
// Returning false just means asking again on the next tick.
bool HoloLumoComponent::hasClickDelayPassedOnTheServer()
{
    const auto now = facePressServerMs.has_value() && serverClock != nullptr ? serverClock() : std::nullopt;

    // With no server time for the press or for now, the local delay that has already passed
    // decides alone.
    if (! now.has_value())
    {
        lastClickLookMs = nowMs();
        return true;
    }

    // A press not yet read may be the second half of a double click, so the single click must not
    // be settled before it has been handled.
    if (now->pressWaiting)
        return false;

    lastClickLookMs = nowMs();
    // The signed difference survives the wrap of the 32-bit server time: a press at 4294967000 and
    // a now of 200 give 496 ms. A now before the press gives a negative value and so does not
    // pass.
    return static_cast<std::int32_t> (now->timeMs - *facePressServerMs) > singleClickDelayMs;
}

void HoloLumoComponent::updateTickPace (bool pictureChanged)
{
    // Anything that will move on its own soon keeps the full pace.
    const bool pending = pictureChanged || dizziness > 0.0f || facePressPending || inputLocked || isDragging
                         || level > 0.001f || ! queuedFiles.isEmpty();
    // One moving tick starts the count afresh; otherwise it climbs to the limit and stays there.
    stillTicks = pending ? 0 : std::min (stillTicks + 1, stillTicksBeforeResting);
    const bool rest = stillTicks >= stillTicksBeforeResting;

    // The timer is restarted only when the pace changes, because starting it anew on each tick
    // would keep resetting its countdown.
    if (rest != tickResting)
    {
        tickResting = rest;
        startTimer (rest ? restingTickIntervalMs : tickIntervalMs);
    }
}

// Brings the full pace back at once, so that input is not answered only at the next resting tick.
void HoloLumoComponent::wakeTick()
{
    stillTicks = 0;

    if (tickResting)
    {
        // Must change together with the timer, since updateTickPace compares against this flag to
        // decide whether to restart it.
        tickResting = false;
        startTimer (tickIntervalMs);
    }
}

juce::Rectangle<int> HoloLumoComponent::getChangedPictureArea()
{
    // Lumo's skin counts as moving on every tick because of its bob, so the finer comparison below
    // serves the other case.
    const bool animating = skin == Lumo || mode != modeIdle || isRecording() || isDizzy || pokeActive || shockActive
                           || summonChargeActive || lightningFlashActive || overloadBurstActive || rewindSaveActive
                           || extractActive || fileDragHover || rebootWaiting || rebootRamping;

    // The values that settle, in steps well below a pixel and a colour step. Pemmo's plush face
    // does not show the glow.
    const auto step = [] (float value, float perUnit) { return juce::roundToInt (value * perUnit); };
    const bool glowShown = skin != Pemmo || lightningMix > 0.5f;
    // A change in any of these redraws the whole picture. Rounding hides what could not be seen: a
    // visor power of 0.5000 and one of 0.5003 both give 500.
    const std::array<int, 5> wholeKey { step (lightningMix, 1000.0f), step (visorPower, 1000.0f), step (foldAngle, 10000.0f),
                                        getWidth(), getHeight() };
    const std::array<int, 2> vialKey { step (danceTilt, 10000.0f), step (danceBounce, 64.0f) };
    // A glow that is not shown enters as a constant zero, so its drift causes no repaint. The eye
    // offsets count in 64ths of a pixel.
    const std::array<int, 5> eyesKey { glowShown ? step (glow, 1000.0f) : 0, step (eyeOffsets[0], 64.0f),
                                       step (eyeOffsets[1], 64.0f), step (eyeOffsets[2], 64.0f), step (eyeOffsets[3], 64.0f) };

    juce::Rectangle<int> area;

    if (animating || ! lastPictureKeysValid || wholeKey != lastWholeKey)
    {
        area = getLocalBounds();
    }
    else
    {
        const auto frame = computeFrame();

        if (vialKey != lastVialKey)
            area = getVialArea (frame);

        if (eyesKey != lastEyesKey)
            area = area.isEmpty() ? getEyesArea (frame) : area.getUnion (getEyesArea (frame));
    }

    lastWholeKey = wholeKey;
    lastVialKey = vialKey;
    lastEyesKey = eyesKey;
    // Keys taken during an animation are not trusted for comparison, so the first still tick draws
    // everything once more and leaves the settled picture on screen.
    lastPictureKeysValid = ! animating;
    return area.getIntersection (getLocalBounds());
}

juce::Rectangle<int> HoloLumoComponent::getVialArea (const Frame& f) const
{
    // The vial stands 1.1 u tall about its bottom, 0.364 u wide at the cap; the dance tilts it
    // by up to a tenth of pi about its bottom centre, so its top swings 0.34 u either way. The
    // rest is room for the strokes' edges.
    const float u = f.u;
    // These proportions have to follow the ones the vial is drawn with: a part drawn outside the
    // area would not be refreshed.
    const float vx = f.cx + 1.7f * u;
    const float yt = f.cy - 0.65f * u, yb = f.cy + 0.45f * u;
    // With u at 100 and cx and cy at 200 the area runs from 315 to 425 across and 125 to 260 down,
    // and 2 px wider on each side after the expansion.
    return juce::Rectangle<float> (vx - 0.55f * u, yt - 0.1f * u, 1.1f * u, yb - yt + 0.25f * u)
        .expanded (2.0f)
        .getSmallestIntegerContainer();
}

juce::Rectangle<int> HoloLumoComponent::getEyesArea (const Frame& f) const
{
    // Both eyes 0.3 u either side of the centre, each reaching at most 0.05 u after the pointer
    // and at most 0.25 u up and down as the glow opens them; the nose between them.
    const float u = f.u;
    const float eyeY = skin == Lumo ? f.ecy : f.vcy;
    // With u at 100 and wf at 1 this gives half sizes of 70 and 40, so 140 x 80 before the
    // expansion.
    const float halfWidth = 0.3f * u * f.wf + 0.4f * u, halfHeight = 0.4f * u;
    return juce::Rectangle<float> (f.cx - halfWidth, eyeY - halfHeight, 2.0f * halfWidth, 2.0f * halfHeight)
        .expanded (2.0f)
        .getSmallestIntegerContainer();
}

void HoloLumoComponent::updateEyes()
{
    // A null source means screen coordinates, so the eyes follow the pointer outside the component
    // too.
    const auto p = getLocalPoint (nullptr, PointerSample::getScreenPosition().roundToInt());
    lastMousePos = p;
    // Scaled by the shorter side: the initial 100 x 200 gives 18.
    const float s = 0.18f * static_cast<float> (std::min (getWidth(), getHeight()));
    const juce::Point<float> face (static_cast<float> (getWidth()) / 2.0f - 0.6f * s + bobOffset.x,
                                   static_cast<float> (getHeight()) / 2.0f - 0.3f * s + bobOffset.y);
    const float maxReach = 0.13f * 0.38f * s;

    for (int eye = 0; eye < 2; ++eye)
    {
        const juce::Point<float> centre (face.x + (eye == 0 ? -0.3f : 0.3f) * s, face.y - 0.1f * s);
        const auto d = p.toFloat() - centre;
        // The eye moves 1.2 % of the pointer's distance, up to maxReach. At a scale of 18 the
        // limit is about 0.89 px, reached some 74 px away. With the pointer right on the centre r
        // is 0, so the angle does not matter.
        const float r = std::min (0.012f * d.getDistanceFromOrigin(), maxReach);
        const float theta = std::atan2 (d.y, d.x);
        // The offsets lie as x, y of the left eye, then x, y of the right.
        auto& offsetX = eyeOffsets[static_cast<size_t> (eye * 2)];
        auto& offsetY = eyeOffsets[static_cast<size_t> (eye * 2 + 1)];
        offsetX += (r * std::cos (theta) - offsetX) * 0.18f;
        offsetY += (r * std::sin (theta) - offsetY) * 0.18f;
    }
}

void HoloLumoComponent::finishClosingResults()
{
    visorPower = 0.0f;
    foldAngle = 0.0f;

    // Called before the reset, so the listener runs while the mode is still the closing one.
    if (onResultsBubbleClosed)
        onResultsBubbleClosed();

    resetAnalysisState();
    mode = modeIdle;
    flipProgress = flipTarget = 0.0f;
    // The visor stays dark from here until step 16 finds the wait over and powers it up.
    rebootStartMs = nowMs();
    rebootWaiting = true;
    rebootRamping = false;
}

//==============================================================================
void HoloLumoComponent::mouseMove (const juce::MouseEvent& e)
{
    wakeTick();

    const bool inside = ! faceZone.isEmpty() && faceZone.contains (e.position);

    // Only a crossing of the face's edge is reported, so each enter is followed by at most one
    // exit.
    if (inside && ! isHovering)
    {
        isHovering = true;

        if (onBodyHoverEnter)
            onBodyHoverEnter();
    }
    else if (! inside && isHovering)
    {
        isHovering = false;

        if (onBodyHoverExit)
            onBodyHoverExit();
    }
}

void HoloLumoComponent::mouseExit (const juce::MouseEvent&)
{
    wakeTick();

    // Leaving the component straight from the face brings no further move event, so the exit has
    // to be reported here.
    if (isHovering)
    {
        isHovering = false;

        if (onBodyHoverExit)
            onBodyHoverExit();
    }
}

void HoloLumoComponent::mouseDown (const juce::MouseEvent& e)
{
    wakeTick();

    if (inputLocked)
        return;

    // Kept in screen coordinates because the component or its window moves under the pointer
    // during a drag, which would shift local ones.
    dragStartScreenPos = e.getScreenPosition();
    isDragging = false;
    const auto p = e.position;

    // With the results shown, a press on the mascot lets Escape close them.
    if (mode == modeResults)
        grabKeyboardFocus();
    const auto inZone = [p] (const juce::Rectangle<float>& zone) { return ! zone.isEmpty() && zone.contains (p); };

    if ((mode == modeDropZone || mode == modeAnalysing || mode == modeResults)
        && (inZone (dismissZoneA) || inZone (dismissZoneB)))
    {
        dismiss();
        return;
    }

    if ((mode == modeIdle || mode == modeResults) && e.mods.isLeftButtonDown() && faceZone.contains (p)
        && ! inZone (lightningZone))
    {
        // Only noted here: a drag or a double click may still claim the press, and timerCallback
        // summons once neither can.
        facePressPending = true;
        facePressReleased = false;
        facePressTimeMs = nowMs();
        const auto server = serverClock != nullptr ? serverClock() : std::nullopt;
        // Without a server time the value stays empty, and hasClickDelayPassedOnTheServer falls
        // back on the local clock.
        facePressServerMs = server.has_value() ? std::optional<std::uint32_t> (server->timeMs) : std::nullopt;
    }

    if (mode == modeDropZone && ! visorPath.isEmpty() && visorPath.contains (p))
        openAudioFileChooser();
}

void HoloLumoComponent::dismiss()
{
    stopAnalysisThread (dismissStopTimeoutMs);
    // Drops a press still waiting, so that dismissing does not also summon.
    facePressPending = false;

    if (onResultsBubbleClosed)
        onResultsBubbleClosed();

    shockActive = true;
    shockTicks = kShockTicks;
    // The flip back is left to the tick: step 11 brings the progress to zero, then lands in idle.
    flipTarget = 0.0f;
    mode = modeFlipping;
    pendingMode = modeIdle;
    resetAnalysisState();
    analysisPhase = 0.0f;
    bubbleAlpha = 1.0f;

    if (onVisualStateChanged)
        onVisualStateChanged();
}

void HoloLumoComponent::mouseDrag (const juce::MouseEvent& e)
{
    wakeTick();

    if (inputLocked)
        return;

    const auto d = e.getScreenPosition() - dragStartScreenPos;
    auto* topLevel = getTopLevelComponent();

    if (! isDragging)
    {
        // The distance is cut to whole pixels, so 4.9 px counts as 4. Below the threshold the
        // press can still become a click.
        if (static_cast<int> (d.toFloat().getDistanceFromOrigin()) < dragThresholdPixels)
            return;

        isDragging = true;

        if (onDragStateChanged)
            onDragStateChanged (true);

        // A press that turned into a drag is no longer a click.
        facePressPending = false;

        // In the floating layout the component moves inside its parent; otherwise the whole window
        // moves. The start is taken before the first move, since later positions are worked out
        // from it.
        if (floatingLayout)
            componentStartPos = getPosition();
        else
            windowStartPos = topLevel->getScreenPosition();
    }

    if (floatingLayout)
    {
        // Start plus the whole offset, not step by step, so nothing is lost or added up between
        // events.
        setTopLeftPosition (componentStartPos + d);

        if (onDragMoved)
            onDragMoved (d.x, d.y);
    }
    else
    {
        // Uses where the pointer is now and not where the event saw it, so a window lagging behind
        // queued events still lands under the pointer.
        topLevel->setTopLeftPosition (windowStartPos + pointerScreenPosition().roundToInt() - dragStartScreenPos);
    }
}

void HoloLumoComponent::mouseUp (const juce::MouseEvent&)
{
    wakeTick();

    // Remembered before the flag is cleared, so the end is reported only for a drag that was
    // begun. The input lock is not checked here, so a drag ends even while locked.
    const bool wasDragging = isDragging;
    isDragging = false;

    // A press on the face let go without a drag is a click (a drag cleared the press).
    facePressReleased = facePressPending;

    if (wasDragging && onDragStateChanged)
        onDragStateChanged (false);
}

void HoloLumoComponent::mouseDoubleClick (const juce::MouseEvent& e)
{
    wakeTick();

    // Comes before the early returns, because the second press has set the flag again in mouseDown
    // and would otherwise end in a summon.
    facePressPending = false;

    if (inputLocked || e.mods.isRightButtonDown() || vialZone.contains (e.position))
        return;

    if ((mode == modeIdle || mode == modeResults) && ! lightningZone.isEmpty() && lightningZone.contains (e.position))
    {
        triggerLightningToggle();
        return;
    }

    if (! faceZone.contains (e.position))
        return;

    if (mode == modeIdle)
    {
        // Only the goal is set here; step 11 turns the face and then enters pendingMode.
        mode = modeFlipping;
        pendingMode = modeDropZone;
        flipTarget = 1.0f;
    }
    else if (mode == modeDropZone)
    {
        mode = modeFlipping;
        pendingMode = modeIdle;
        flipTarget = 0.0f;
    }
    else if (mode == modeResults)
    {
        closeResults();
    }
}

void HoloLumoComponent::closeResults()
{
    // A press on the face still waiting to be told from a double click goes with the results:
    // their close opens nothing.
    facePressPending = false;

    // A power-up still under way after an earlier close gives way: it would hold the visor lit
    // against the fold's dimming for ever, and the close ends with a dark wait of its own.
    rebootWaiting = rebootRamping = false;
    mode = modeClosingResults;
    // 120 degrees. Step 15 turns this back to zero when the visor has gone dark.
    foldTarget = 2.0f * juce::MathConstants<float>::pi / 3.0f;
    bubbleAlpha = 1.0f;
}

// True when the results are closing after the call, whether it started that or found it under way;
// false when there is nothing to close.
bool HoloLumoComponent::closeShownResults()
{
    if (! hasResults)
        return false;

    // A second call leaves the running fold alone instead of starting it over.
    if (mode == modeClosingResults)
        return true;

    // Results still flipping into view count as shown. Closing then changes the mode, so step 11
    // no longer lands in the pending one.
    if (mode != modeResults && ! (mode == modeFlipping && pendingMode == modeResults))
        return false;

    wakeTick();
    closeResults();
    return true;
}

bool HoloLumoComponent::keyPressed (const juce::KeyPress& key)
{
    // Returning false leaves the key to whoever is next in line for it.
    if (key != juce::KeyPress::escapeKey || mode != modeResults || inputLocked)
        return false;

    wakeTick();
    closeResults();
    return true;
}

void HoloLumoComponent::mouseWheelMove (const juce::MouseEvent& e, const juce::MouseWheelDetails& wheel)
{
    wakeTick();

    if (results.size() >= 2 && resultsMaxScroll > 0.0f && getResultsBubbleBounds().contains (e.position))
    {
        // A positive delta scrolls back towards the top. A smooth device moves 180 px per unit and
        // a notched wheel 54, so a notch of 0.5 moves 27 px, held within the scroll range.
        resultsScroll = juce::jlimit (0.0f, resultsMaxScroll,
                                      resultsScroll - wheel.deltaY * (wheel.isSmooth ? 180.0f : 54.0f));
        repaint();
        return;
    }

    juce::Component::mouseWheelMove (e, wheel);
}

bool HoloLumoComponent::hitTest (int x, int y)
{
    // Asked first, so that something lying over the mascot gets the press even on the face.
    if (isCoveredAt != nullptr && isCoveredAt ({ x, y }))
        return false;

    const juce::Point<float> p (static_cast<float> (x), static_cast<float> (y));

    if (! faceZone.isEmpty())
    {
        if (skin == Lumo)
        {
            // Lumo's face is hit as the ellipse inside its zone. In a zone of 100 x 80 a point 30
            // right and 24 below the centre gives 0.36 + 0.36 = 0.72, a hit, while a corner gives
            // 2 and lets the press through.
            const auto centre = faceZone.getCentre();
            const float dx = (p.x - centre.x) / (faceZone.getWidth() / 2.0f);
            const float dy = (p.y - centre.y) / (faceZone.getHeight() / 2.0f);

            if (dx * dx + dy * dy <= 1.0f)
                return true;
        }
        else if (faceZone.contains (p))
        {
            return true;
        }
    }

    if (isInPressZone (p))
        return true;

    // Outside the face and the press zones only the results bubble takes the mouse; a press
    // elsewhere goes to what lies behind.
    return (mode == modeResults || mode == modeClosingResults) && hasResults && getResultsBubbleBounds().contains (p);
}

bool HoloLumoComponent::isInPressZone (juce::Point<float> p) const
{
    const auto inZone = [p] (const juce::Rectangle<float>& zone) { return ! zone.isEmpty() && zone.contains (p); };
    return inZone (lightningZone) || inZone (vialZone) || inZone (dismissZoneA) || inZone (dismissZoneB);
}

//==============================================================================
void HoloLumoComponent::triggerLightningToggle()
{
    wakeTick();

    // Flips only the goal; step 8 blends the look over, and a second toggle midway turns the blend
    // round from where it stands.
    lightningOn = ! lightningOn;
    lightningFlashActive = true;
    lightningFlashProgress = 0.0f;
    const auto start = lightningZone.getCentre();

    // Each bolt is drawn anew on every toggle: 30 to 80 px long in any direction, bent by up to 10
    // px either way.
    for (auto& bolt : lightningBolts)
    {
        const float angle = randomFloat() * juce::MathConstants<float>::twoPi;
        const float length = 30.0f + 50.0f * randomFloat();
        bolt.x0 = start.x;
        bolt.y0 = start.y;
        bolt.x1 = start.x + length * std::cos (angle);
        bolt.y1 = start.y + length * std::sin (angle);
        bolt.offset = (randomFloat() - 0.5f) * 20.0f;
        bolt.alpha = 0.6f + 0.4f * randomFloat();
    }
}

void HoloLumoComponent::setSkin (SkinType newSkin)
{
    wakeTick();

    skin = newSkin;
    lightningOn = false;
    // Set straight to zero so that a new skin starts plain instead of fading out the old one's
    // lightning.
    lightningMix = 0.0f;
    // The skin is not among the values getChangedPictureArea compares, so a still picture would
    // not notice the change by itself.
    repaint();
}

void HoloLumoComponent::beginRewindSave()
{
    wakeTick();

    rewindSaveActive = true;
    rewindSaveTicks = kRewindSaveTicks;
    // A copy, because the live bars go on changing and are cleared when recording stops.
    rewindSaveBars = activityBars;

    // With nothing recorded, made-up bars from 0.1 to 0.7 high give the animation something to
    // show.
    if (rewindSaveBars.empty())
        for (int i = 0; i < kRewindFallbackBars; ++i)
            rewindSaveBars.push_back ({ 0.1f + 0.6f * randomFloat(), randomInt() });
}

void HoloLumoComponent::beginExtract()
{
    wakeTick();

    extractActive = true;
    extractTick = 0;

    // A repeated call keeps the bars it has. The 200 to start with grow by one every second tick
    // and reach the limit of 300 after 200 ticks.
    if (extractBars.empty())
        for (int i = 0; i < kExtractStartBars; ++i)
            extractBars.push_back ({ 0.05f + 0.55f * randomFloat(), randomInt() });
}

void HoloLumoComponent::endExtract()
{
    wakeTick();

    extractActive = false;
    extractTick = 0;
    // Emptied so that the next beginExtract fills in a fresh set.
    extractBars.clear();
}

void HoloLumoComponent::startOverloadBurst()
{
    overloadBurstActive = true;
    overloadBurstProgress = 0.0f;
    // Goes dark at once and stays so until the reboot ramp lifts it.
    visorPower = 0.0f;

    for (auto& shard : overloadShards)
    {
        shard = {};
        shard.angle = randomFloat() * juce::MathConstants<float>::twoPi;
        shard.vx = (randomFloat() - 0.5f) * 8.0f;
        // Negative is upwards, as y grows downwards. At a pull of 0.18 a tick, a shard starting at
        // -5.4 rises for 30 ticks before it falls.
        shard.vy = -2.0f - 6.0f * randomFloat();
        shard.spin = (randomFloat() - 0.5f) * 0.4f;
        shard.size = 4.0f + 8.0f * randomFloat();
    }

    for (auto& spark : overloadSparks)
    {
        spark = {};
        spark.vx = (randomFloat() - 0.5f) * 10.0f;
        spark.vy = -3.0f - 8.0f * randomFloat();
        spark.size = 2.0f + 6.0f * randomFloat();
        // Each spark has a pull of its own, from 0.25 to 0.4, so they do not all fall together.
        spark.gravity = 0.25f + 0.15f * randomFloat();
    }

    // Stops a power-up still under way and starts the dark wait afresh; the end of that wait also
    // ends the burst.
    rebootStartMs = nowMs();
    rebootWaiting = true;
    rebootRamping = false;
}
} // namespace orbantis
