/*
 * Drains stereo sample pairs from the processor's ring on a timer tick, turns them into left and
 * right spectra and draws these as traces, critical-band bars or both. A tick runs in a fixed
 * order: acquire frames, apply ballistics, work out one decibel value per pixel column, build the
 * bars from those columns, then compare with what was last painted. A repaint is asked for when
 * something visible moved, and limited to vertical strips where possible. Three generations of
 * values support this: rendered (now), ticked (the tick before) and painted (in the picture).
 * Setters mark the values stale, and the next tick or paint recomputes them.
 */
#include "ui/FrequencyAnalyzerView.h"

#include "audio_doctor/engine/CriticalBands.h"
#include "ui/DataColourMaps.h"
#include "ui/DesktopThemes.h"
#include "ui/MeterImageCache.h"
#include "ui/OrbantisLookAndFeel.h"
#include "ui/TextContrast.h"
#include "ui/ShownOnScreen.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>

namespace orbantis
{
namespace
{
// The axis runs from 20 Hz to 20 kHz on all three frequency scales. These are its start and length
// in log10 and in mel, used by both frequencyAt and positionOfFrequency, so the two stay inverses
// of each other only while they share them.
constexpr float kLog10Of20Hz = 1.30103f;
constexpr float kDecadesOfAxis = 3.0f;
constexpr float kMelOf20Hz = 31.7484779f;
constexpr float kMelSpanOfAxis = 3785.16504f;
constexpr float kOctavesAbove1kHzAt20kHz = 4.32192802f;
constexpr double kFallbackSampleRate = 48000.0;
// Limits on the time step taken by applyBallistics. After a pause of two seconds a tick still
// counts as 1/15 s, so the display glides on instead of jumping, and two ticks in quick succession
// count as at least 1/240 s.
constexpr double kSlowestTickSeconds = 1.0 / 15.0;
constexpr double kFastestTickSeconds = 1.0 / 240.0;
constexpr double kPeakDecayDbPerSecond = 12.0;

bool isAllowedFftSize (int size)
{
    return size == 1024 || size == 2048 || size == 4096 || size == 8192 || size == 16384;
}

// One ballistics step: rise with the attack coefficient, fall with the release one.
void approach (float& value, float target, float attack, float release) noexcept
{
    // A coefficient of 1 lands on the target in one step and smaller ones close that fraction of
    // the gap. From 0 towards 1 with an attack of 0.25 the value becomes 0.25, then 0.4375.
    value += (target - value) * (target > value ? attack : release);
}

// 20 log10 (amplitude) for a positive, finite amplitude, within 0.001 dB: the exponent, plus the
// mantissa's logarithm from its series in (m - 1) / (m + 1). Each column takes three per tick.
float decibelsOf (float amplitude) noexcept
{
    // The sign bit is not looked at and a zero exponent field is not treated specially, which is
    // why the input must be positive. For 0.5 the exponent is -1 and the mantissa 1, so t is 0 and
    // the result is -6.0206 dB.
    const auto bits = std::bit_cast<std::uint32_t> (amplitude);
    const auto exponent = (int) ((bits >> 23) & 0xFFu) - 127;
    const auto mantissa = std::bit_cast<float> ((bits & 0x7FFFFFu) | 0x3F800000u);  // 1 <= mantissa < 2
    const auto t = (mantissa - 1.0f) / (mantissa + 1.0f), t2 = t * t;
    // The factor 2.88539 is 2 / ln 2, which turns the series into a base-2 logarithm. As the
    // mantissa stays below 2, t stays below 1/3 and the terms shrink fast enough to stop at the
    // ninth power.
    const auto log2OfMantissa = 2.88539008f * t * (1.0f + t2 * (1.0f / 3.0f + t2 * (1.0f / 5.0f + t2 * (1.0f / 7.0f + t2 * (1.0f / 9.0f)))));
    return 6.02059991f * ((float) exponent + log2OfMantissa);
}

float toDb (float amplitude, float floorDb)
{
    // Written as a negated comparison so that NaN ends at the floor too, together with zero and
    // negative values.
    if (! (amplitude > 0.0f))
        return floorDb;

    // Infinity skips decibelsOf, whose exponent arithmetic would turn it into an ordinary number
    // of about 770 dB. It is passed on and limited to the display range when it is drawn.
    return std::isfinite (amplitude) ? std::max (decibelsOf (amplitude), floorDb) : amplitude;
}
} // namespace

SpectrumAnalyzerComponent::SpectrumAnalyzerComponent (ORBANTISAudioProcessor& p)
    : FrameTimer (this), processor (p)
{
    // Buffers and history are set up before the timer starts at the end of the constructor, since
    // a tick uses all of them.
    prepareStandaloneFft();
    // A critical band yields at most 18 bars in collectBarkBars. With room for that many in all
    // three lists, neither filling them on a tick nor copying them in paint has to allocate.
    for (auto* barList : { &bars, &tickedBars, &paintedBars })
        barList->reserve ((size_t) numCriticalBands * 18);

    setOpaque (OrbantisLookAndFeel::bgPanel.isOpaque());  // the picture fills the whole view
    setSize (100, 200);
    setMouseCursor (juce::MouseCursor::CrosshairCursor);
    startTimer (timerIntervalMs);
}

SpectrumAnalyzerComponent::~SpectrumAnalyzerComponent()
{
    // The tick has to end while this class's members still exist. The base class destructor runs
    // after they are gone, and a tick in between would use destroyed buffers.
    stopTimer();
}

//==============================================================================
void SpectrumAnalyzerComponent::prepareStandaloneFft()
{
    // The size is settled first because the transform, the history ring and the bin counts all
    // follow from it.
    if (! isAllowedFftSize (fftSize))
        fftSize = 4096;

    transform.prepare (fftSize);
    // Old samples were laid out for a ring of another length, so collecting starts from nothing. A
    // zero lastTickMs makes the next ballistics step assume 1/60 s, as there is no earlier tick to
    // measure from.
    sampleWriteIndex = historyFill = samplesSinceFrame = 0;
    lastTickMs = 0.0;

    for (auto* spectrum : { &magnitudeLeft, &magnitudeRight, &smoothedLeft, &smoothedRight, &peakHold, &peakHoldTimer })
        spectrum->fill (0.0f);

    for (auto* bands : { &bandPowerTargetLeft, &bandPowerTargetRight, &bandPowerLeft, &bandPowerRight })
        bands->fill (0.0f);

    pairFrame.fill (0.0f);
    historyLeft.fill (0.0f);
    historyRight.fill (0.0f);
    // Holds back drawing until a complete window of samples has been collected and transformed
    // again.
    hasFrame = false;
}

double SpectrumAnalyzerComponent::getEffectiveSampleRate() const noexcept
{
    // A processor that has not been given a rate yet may report zero. The fallback keeps the
    // bins-per-hertz divisions finite.
    const auto rate = processor.getSampleRate();
    return rate > 1000.0 ? rate : kFallbackSampleRate;
}

const std::array<float, SpectrumAnalyzerComponent::numCriticalBands + 1>& SpectrumAnalyzerComponent::getCriticalBandEdgesHz()
{
    // Worked out once, on the first call, and shared by all views. The edges divide the Bark span
    // from 20 Hz to 20 kHz into equal parts, so a band covers more hertz the higher it lies.
    static const auto edges = []
    {
        std::array<float, numCriticalBands + 1> result {};
        constexpr double barkOf20Hz = 0.197609663;
        constexpr double barkSpan = 24.3775177;

        for (int i = 0; i <= numCriticalBands; ++i)
        {
            const auto target = barkOf20Hz + barkSpan * i / numCriticalBands;
            double lo = 20.0, hi = 20000.0;

            // Bisection inverts hzToBark, relying on it rising with frequency. After 28 halvings
            // the 19980 Hz interval is narrower than 0.0001 Hz.
            for (int halving = 0; halving < 28; ++halving)
            {
                // The conditional picks which bound is assigned: the lower one when the midpoint
                // is still below the wanted Bark value, otherwise the upper one.
                const auto mid = (lo + hi) * 0.5;
                (audio_doctor::hzToBark (mid) < target ? lo : hi) = mid;
            }

            result[(size_t) i] = (float) ((lo + hi) * 0.5);
        }

        // The search only comes close to its two ends. Exact values make the first and last band
        // meet the ends of the axis.
        result.front() = 20.0f;
        result.back() = 20000.0f;
        return result;
    }();

    return edges;
}

void SpectrumAnalyzerComponent::updateCriticalBandPowerTargets (const Spectrum& magnitudes, BandPowers& targets) const
{
    const auto& edges = getCriticalBandEdgesHz();
    const double binsPerHz = fftSize / getEffectiveSampleRate();
    const int maxBin = fftSize / 2 - 1;
    // The same 4 / size factor that computeColumnValues applies to amplitudes, squared because
    // powers are summed here. A change to one needs the same change to the other, or bars and
    // traces no longer agree in level.
    const double scale = (4.0 / fftSize) * (4.0 / fftSize);

    for (int b = 0; b < numCriticalBands; ++b)
    {
        // A band takes the bins from the one at or below its lower edge to the last one below its
        // upper edge, at least one, and leaves out bin 0. At 48 kHz and size 4096, edges of 100
        // and 200 Hz fall on 8.53 and 17.07, giving bins 8 to 17. The next band starts at bin 17
        // again, so neighbours can share a bin.
        const auto m = (int) std::floor (binsPerHz * edges[(size_t) b]);
        const int first = m < 1 ? 1 : std::min (m, maxBin);
        const auto o = (int) std::ceil (binsPerHz * edges[(size_t) b + 1]);
        const int last = first < o ? std::min (o - 1, maxBin) : first;
        double sum = 0.0;

        for (int k = first; k <= last; ++k)
            sum += (double) magnitudes[(size_t) k] * magnitudes[(size_t) k];

        targets[(size_t) b] = (float) (scale * sum);
    }
}

//==============================================================================
void SpectrumAnalyzerComponent::acquireFrames (bool computeSpectra) noexcept
{
    const int n = fftSize;
    // A new spectrum is due after a quarter of the window, but not before a whole popped block has
    // gone by. At most one transform per channel therefore runs for each block taken from the
    // ring.
    const int hop = std::max (n / 4, ORBANTISAudioProcessor::pairFrameSize);
    bool newFrame = false;

    // Empties the ring completely, so the display does not fall behind when a tick comes late. If
    // several spectra fall due in one call, the later one overwrites the earlier.
    while (processor.spectrumPairRing.pop (pairFrame.data(), (int) pairFrame.size()))
    {
        for (int pair = 0; pair < ORBANTISAudioProcessor::pairFrameSize; ++pair)
        {
            const int w = sampleWriteIndex;
            historyLeft[(size_t) w] = pairFrame[(size_t) (2 * pair)];
            historyRight[(size_t) w] = pairFrame[(size_t) (2 * pair + 1)];
            sampleWriteIndex = (w + 1) % n;

            // Tested before the count is raised, so it becomes true with the very sample that
            // completes the window. Until then no spectrum is made from a history that is partly
            // zeros.
            const bool full = historyFill + 1 >= n;
            historyFill = std::min (historyFill + 1, n);
            ++samplesSinceFrame;

            if (full && samplesSinceFrame >= hop)
            {
                if (computeSpectra)
                {
                    // The write index has already moved on and now points at the oldest sample of
                    // the full ring, which is where the window in time order begins.
                    transform.computeMagnitudes (historyLeft.data(), sampleWriteIndex, magnitudeLeft.data());
                    transform.computeMagnitudes (historyRight.data(), sampleWriteIndex, magnitudeRight.data());
                    newFrame = true;
                }

                // Reset even when no spectrum was wanted, so the hop rhythm goes on while the view
                // is hidden.
                samplesSinceFrame = 0;
            }
        }
    }

    // Band targets follow from the final spectrum of the call alone, so they are worked out once
    // after the loop.
    if (newFrame)
    {
        hasFrame = true;
        updateCriticalBandPowerTargets (magnitudeLeft, bandPowerTargetLeft);
        updateCriticalBandPowerTargets (magnitudeRight, bandPowerTargetRight);
    }
}

void SpectrumAnalyzerComponent::applyBallistics() noexcept
{
    const auto now = juce::Time::getMillisecondCounterHiRes();
    // Coefficients are derived from the time that really passed, so the movement looks the same at
    // different tick rates.
    const double dt = lastTickMs > 0.0 ? std::clamp ((now - lastTickMs) * 0.001, kFastestTickSeconds, kSlowestTickSeconds)
                                       : 1.0 / 60.0;
    lastTickMs = now;

    float attack = 1.0f, release = 1.0f;

    // With smoothing at or near zero both coefficients stay 1 and the spectrum is shown as
    // measured. At 0.5 the time constants are 26.5 ms up and 342.5 ms down, which for a 16 ms step
    // gives about 0.45 and 0.046.
    if (smoothing > 0.0001f)
    {
        const double attackMs = 3.0 + 47.0 * smoothing;
        const double releaseMs = 35.0 + 615.0 * smoothing;
        attack = (float) (1.0 - std::exp (-dt / (attackMs * 0.001)));
        release = (float) (1.0 - std::exp (-dt / (releaseMs * 0.001)));
    }

    // Magnitudes are linear, so a fall of 12 dB per second is a multiplication. A step of 1/60 s
    // is 0.2 dB, a factor of about 0.977.
    const auto peakDecay = (float) std::pow (10.0, -kPeakDecayDbPerSecond * dt / 20.0);
    const auto step = (float) dt;
    int i = 0;

#if defined(__SSE2__)
    // Four bins at a time, with the same operations as one at a time below (the bins come in
    // multiples of four).
    {
        const auto attack4 = _mm_set1_ps (attack), release4 = _mm_set1_ps (release), hold4 = _mm_set1_ps (peakHoldSeconds),
                   decay4 = _mm_set1_ps (peakDecay), step4 = _mm_set1_ps (step), zero = _mm_setzero_ps();
        const auto approach4 = [&] (float* value, const float* target)
        {
            const auto v = _mm_loadu_ps (value), t = _mm_loadu_ps (target);
            const auto rising = _mm_cmpgt_ps (t, v);
            const auto coefficient = _mm_or_ps (_mm_and_ps (rising, attack4), _mm_andnot_ps (rising, release4));
            const auto approached = _mm_add_ps (v, _mm_mul_ps (_mm_sub_ps (t, v), coefficient));
            _mm_storeu_ps (value, approached);
            return approached;
        };
        // Takes whole lanes from one of two vectors by mask. Both results are computed beforehand,
        // in place of the branches in the loop below.
        const auto select = [] (__m128 mask, __m128 whereSet, __m128 elsewhere) { return _mm_or_ps (_mm_and_ps (mask, whereSet), _mm_andnot_ps (mask, elsewhere)); };

        for (; i + 4 <= fftSize / 2; i += 4)
        {
            const auto idx = (size_t) i;
            const auto left = approach4 (smoothedLeft.data() + idx, magnitudeLeft.data() + idx);
            const auto right = approach4 (smoothedRight.data() + idx, magnitudeRight.data() + idx);
            // The operand order matters: this instruction returns its second operand when either
            // is NaN, which matches std::max (left, right) returning left.
            const auto m = _mm_max_ps (right, left);  // std::max (left, right)
            const auto peak = _mm_loadu_ps (peakHold.data() + idx), timer = _mm_loadu_ps (peakHoldTimer.data() + idx);
            // Three cases per bin: a level at or above the peak takes over and starts the hold
            // again, a running hold keeps the peak and counts down, and an expired hold lets the
            // peak decay. Both masks must come from the values as loaded, before anything is
            // stored.
            const auto rose = _mm_cmpge_ps (m, peak), holding = _mm_cmpgt_ps (timer, zero);
            const auto held = select (holding, peak, _mm_mul_ps (peak, decay4));
            const auto counted = select (holding, _mm_max_ps (zero, _mm_sub_ps (timer, step4)), timer);
            _mm_storeu_ps (peakHold.data() + idx, select (rose, m, held));
            _mm_storeu_ps (peakHoldTimer.data() + idx, select (rose, hold4, counted));
        }
    }
#endif

    // Continues at the index the vector loop stopped at, or does all the bins where SSE2 is not
    // available. A change to the rules has to be made in both loops.
    for (; i < fftSize / 2; ++i)
    {
        const auto idx = (size_t) i;

        approach (smoothedLeft[idx], magnitudeLeft[idx], attack, release);
        approach (smoothedRight[idx], magnitudeRight[idx], attack, release);

        const auto m = std::max (smoothedLeft[idx], smoothedRight[idx]);

        // Equality counts as a new peak, so a steady tone keeps its hold time full and the
        // countdown starts when the level drops.
        if (m >= peakHold[idx])
        {
            peakHold[idx] = m;
            peakHoldTimer[idx] = peakHoldSeconds;
        }
        else if (peakHoldTimer[idx] > 0.0f)
        {
            peakHoldTimer[idx] = std::max (peakHoldTimer[idx] - step, 0.0f);
        }
        else
        {
            peakHold[idx] *= peakDecay;
        }
    }

    // The bands use fixed time constants of 22 ms up and 160 ms down, whatever the smoothing
    // setting. A step of 1/60 s closes about 53 % of a rise and 10 % of a fall.
    const double d = std::max (dt, kFastestTickSeconds);
    const auto bandAttack = (float) (1.0 - std::exp (-d / 0.022));
    const auto bandRelease = (float) (1.0 - std::exp (-d / 0.16));

    for (size_t b = 0; b < (size_t) numCriticalBands; ++b)
    {
        approach (bandPowerLeft[b], bandPowerTargetLeft[b], bandAttack, bandRelease);
        approach (bandPowerRight[b], bandPowerTargetRight[b], bandAttack, bandRelease);
    }
}

void SpectrumAnalyzerComponent::timerCallback()
{
    // Shared by every spectrum view: while a mouse button is held, every other tick is skipped.
    static int dragThrottleCounter = 0;

    // The counter moves only while a button is down, as the second operand is not evaluated
    // otherwise. A skipped tick loses nothing: the samples wait in the ring and the next step
    // measures the longer time.
    if (juce::ModifierKeys::currentModifiers.isAnyMouseButtonDown() && (dragThrottleCounter++ % 2) == 0)
        return;

    const bool showing = isShownOnScreen (*this, *this, timerIntervalMs);

    // What queued while the view was hidden (its timer rests then) is old: it fills the history
    // without being drawn.
    if (showing && hiddenBefore)
        acquireFrames (false);

    // Updated after the catch-up above, which must run once on the first visible tick. The call
    // below then finds just the pairs that arrived since.
    hiddenBefore = ! showing;
    // A hidden view goes on emptying the ring and filling its history, but spends no time on
    // transforms.
    acquireFrames (showing);

    if (! showing)
        return;

    applyBallistics();
    setOpaque (OrbantisLookAndFeel::bgPanel.isOpaque());  // after a theme change

    const auto graph = getGraph();

    if (! hasFrame || graph.width <= 0.0f || graph.height <= 0.0f)
        return;

    // Swapping hands the last tick's values to the ticked set without copying. The rendered set
    // then holds older data, which computeShownValues overwrites in full, so the swaps have to
    // come before it.
    std::swap (renderedLeft, tickedLeft);
    std::swap (renderedRight, tickedRight);
    std::swap (renderedPeak, tickedPeak);
    std::swap (bars, tickedBars);
    computeShownValues (graph);

    if (! differsFromPicture (graph))
        return;

    // Above the highest row this picture or the last one draws on, both are panel colour; the
    // hover readout follows the values wherever it is.
    if (hovering || ! pictureDrawn || valuesStale)
        return repaint();

    // Each strip from the highest row this picture or the last one draws on in it.
    std::array<int, maxRepaintStrips> tickedStripTops;
    const auto strips = findStripTopRows (graph, pictureScale, tickedStripTops);

    // Tops can be compared strip by strip only when both sets divide the view alike. Otherwise one
    // repaint covers the full width, from the higher of the old and new top rows.
    if (strips != paintedStrips)
    {
        const auto top = (int) std::floor ((float) std::min (findPictureTopRow (graph, pictureScale, graph.x0 - 1.0f, graph.right() + 1.0f), pictureTopRow) / pictureScale);
        return repaint (0, top, getWidth(), getHeight() - top);
    }

    const auto stripWidth = getRepaintStripWidth();

    for (int strip = 0; strip < strips; ++strip)
    {
        const auto index = (size_t) strip;
        // The higher of the two tops is taken because the old drawing must be erased as well as
        // the new one shown. Picture rows become view coordinates by dividing by the scale,
        // rounded down so that a partly covered row is included: row 100 at scale 1.5 gives 66.
        const auto top = (int) std::floor ((float) std::min (tickedStripTops[index], paintedStripTops[index]) / pictureScale);
        repaint (strip * stripWidth, top, std::min (stripWidth, getWidth() - strip * stripWidth), getHeight() - top);
    }
}

int SpectrumAnalyzerComponent::getRepaintStripWidth() const noexcept
{
    // The width is divided rounding up, so the permitted number of strips is enough to reach the
    // right edge. Narrow views get fewer strips of the minimum width.
    return std::max (minRepaintStripWidth, (getWidth() + maxRepaintStrips - 1) / maxRepaintStrips);
}

int SpectrumAnalyzerComponent::findStripTopRows (const Graph& graph, float scale, std::array<int, maxRepaintStrips>& tops) const
{
    // Called by the tick for the new values and by paint for those it has drawn, so the two sets
    // of tops are comparable. Only the entries below the returned count are filled in.
    const auto stripWidth = getRepaintStripWidth();
    const auto strips = std::min (maxRepaintStrips, (getWidth() + stripWidth - 1) / stripWidth);

    std::array<float, maxRepaintStrips> stripTops;

    for (int strip = 0; strip < strips; ++strip)
        stripTops[(size_t) strip] = findTraceTop (graph, (float) (strip * stripWidth), (float) ((strip + 1) * stripWidth));

    // Each bar lowers the tops of the strips it reaches into (with a pixel to spare), a run of
    // strips from at least the one before the strip at its left edge.
    for (const auto& bar : bars)
    {
        // With strips 64 wide, a bar from 130 to 133 starts the search at strip 1, which it does
        // not reach, counts for strip 2, and ends the loop at strip 3.
        for (auto strip = std::max (0, (int) std::floor ((bar.area.getX() - 1.0f) / (float) stripWidth) - 1); strip < strips; ++strip)
        {
            if (! (bar.area.getRight() > (float) (strip * stripWidth) - 1.0f))
                break;

            if (bar.area.getX() < (float) ((strip + 1) * stripWidth) + 1.0f)
                stripTops[(size_t) strip] = std::min (stripTops[(size_t) strip], bar.area.getY());
        }
    }

    for (int strip = 0; strip < strips; ++strip)
        tops[(size_t) strip] = toPictureTopRow (stripTops[(size_t) strip], scale);

    return strips;
}

void SpectrumAnalyzerComponent::showSettingChange()
{
    // Setters only mark the values and ask for a full repaint. Several settings changed together
    // then cost one recalculation, done by the next tick or paint, whichever comes first.
    valuesStale = true;
    repaint();
}

void SpectrumAnalyzerComponent::computeShownValues (const Graph& graph)
{
    // Columns come first because the bars take their heights from them. The bars are cleared here
    // as well, since in the trace-only style nothing else would remove old ones.
    computeColumnValues (graph);
    bars.clear();

    if (renderStyle != fftStyle && (showLeft || showRight))
        collectBarkBars (graph);

    // Bar colours can depend on the panel's brightness, so the panel colour they were made for is
    // kept. A theme change is noticed by comparing it.
    valuesPanel = OrbantisLookAndFeel::bgPanel;
    valuesStale = false;
}

// Whether the picture would change by a pixel: a trace or a bar's top moved by one, a bar came,
// went or changed its colour or alpha by one step. A move smaller than that is drawn once the
// values stand still, so that a settled view shows exactly where they came to rest.
bool SpectrumAnalyzerComponent::differsFromPicture (const Graph& graph) const
{
    // The size test also protects the comparison below, which reads painted values at the indices
    // of the rendered ones. The three series are resized together, so checking the left one is
    // enough.
    if (! pictureDrawn || valuesStale || valuesPanel != picturePanel || paintedLeft.size() != renderedLeft.size())
        return true;

    const auto pixel = 1.0f / pictureScale;
    // The level change that moves a trace by one picture pixel. A 60 dB range over a height of 190
    // at scale 1 gives about 0.32 dB, and half that at scale 2.
    const auto pixelDb = pixel * (displayMaxDb - displayMinDb) / graph.height;
    // Starting as false when the sizes differ keeps the short-circuit below from reading the
    // ticked values out of range.
    bool movedAtAll = false, still = tickedLeft.size() == renderedLeft.size();

    const auto compare = [&] (bool shown, const std::vector<float>& now, const std::vector<float>& painted, const std::vector<float>& ticked)
    {
        if (! shown)
            return false;

        for (size_t i = 0; i < now.size(); ++i)
        {
            // Values at or below the floor or above the top are drawn at the same place.
            const auto value = juce::jlimit (displayMinDb, displayMaxDb, now[i]);
            const auto move = std::abs (value - juce::jlimit (displayMinDb, displayMaxDb, painted[i]));

            if (move >= pixelDb)
                return true;

            movedAtAll = movedAtAll || move > 0.0f;
            still = still && value == juce::jlimit (displayMinDb, displayMaxDb, ticked[i]);
        }

        return false;
    };

    // A move of a pixel ends the comparison early, leaving the two flags incomplete. They are used
    // only if all three series and the bars get through without one.
    if (compare (showLeft, renderedLeft, paintedLeft, tickedLeft) || compare (showRight, renderedRight, paintedRight, tickedRight)
        || compare (showPeakHold, renderedPeak, paintedPeak, tickedPeak))
        return true;

    if (bars.size() != paintedBars.size())
        return true;

    for (size_t i = 0; i < bars.size(); ++i)
    {
        const auto& bar = bars[i];
        const auto& painted = paintedBars[i];

        // Bars are matched by their place in the list. If one vanished and another appeared
        // elsewhere, the count is the same but the shifted edges show the difference.
        if (bar.colour != painted.colour || std::abs (bar.area.getX() - painted.area.getX()) >= pixel
            || std::abs (bar.area.getRight() - painted.area.getRight()) >= pixel || std::abs (bar.area.getY() - painted.area.getY()) >= pixel
            || std::abs (bar.alphaTop - painted.alphaTop) * 255.0f >= 1.0f || std::abs (bar.alphaBottom - painted.alphaBottom) * 255.0f >= 1.0f)
            return true;

        movedAtAll = movedAtAll || bar.area != painted.area || bar.alphaTop != painted.alphaTop || bar.alphaBottom != painted.alphaBottom;
    }

    still = still && bars.size() == tickedBars.size()
            && std::equal (bars.begin(), bars.end(), tickedBars.begin(), [] (const Bar& a, const Bar& b)
                           { return a.area == b.area && a.colour == b.colour && a.alphaTop == b.alphaTop && a.alphaBottom == b.alphaBottom; });
    // Moves under a pixel wait until two ticks in a row agree exactly. The paint that follows
    // makes the painted values equal to the rendered ones, so the view then rests without further
    // repaints.
    return movedAtAll && still;
}

//==============================================================================
void SpectrumAnalyzerComponent::setChannelsShown (bool left, bool right)
{
    // At least one channel stays visible: with both switched off, the left one is shown.
    showLeft = left || ! right;
    showRight = right;
    showSettingChange();
}

void SpectrumAnalyzerComponent::setShowPeakHold (bool shouldShow)
{
    showPeakHold = shouldShow;
    showSettingChange();
}

void SpectrumAnalyzerComponent::setPeakHoldSeconds (float seconds)
{
    // Needs no repaint, because the value is read when a bin next reaches its peak. Holds already
    // running finish with the time they were given.
    peakHoldSeconds = juce::jlimit (0.0f, 2.0f, seconds);
}

void SpectrumAnalyzerComponent::setRenderStyle (int style)
{
    renderStyle = juce::jlimit (0, 2, style);
    showSettingChange();
}

void SpectrumAnalyzerComponent::setFftSize (int size)
{
    const int newSize = isAllowedFftSize (size) ? size : 4096;

    // Choosing the present size again returns early, which keeps the history and the held peaks. A
    // real change discards both and leaves the graph blank until the new window has filled.
    if (newSize == fftSize)
        return;

    fftSize = newSize;
    prepareStandaloneFft();
    showSettingChange();
}

void SpectrumAnalyzerComponent::setSmoothing (float amount)
{
    smoothing = juce::jlimit (0.0f, 1.0f, amount);
}

void SpectrumAnalyzerComponent::setTiltDbPerOctave (float tilt)
{
    tiltDbPerOctave = juce::jlimit (0.0f, 6.0f, tilt);
    showSettingChange();
}

void SpectrumAnalyzerComponent::setDetailMode (int mode)
{
    detailMode = juce::jlimit (0, 2, mode);
    showSettingChange();
}

void SpectrumAnalyzerComponent::setFrequencyScale (int scale)
{
    frequencyScale = juce::jlimit (0, 2, scale);
    showSettingChange();
}

void SpectrumAnalyzerComponent::setDisplayRange (float range, float centre)
{
    rangeDb = juce::jlimit (20.0f, 120.0f, range);
    centreDb = juce::jlimit (-96.0f, 0.0f, centre);
    // A range of 90 around -45 shows -90 to 0 dB. The limits above keep the range at 20 dB or
    // more, so the divisions by it in valueToY and collectBarkBars cannot be by zero.
    displayMinDb = centreDb - rangeDb * 0.5f;
    displayMaxDb = centreDb + rangeDb * 0.5f;
    showSettingChange();
}

void SpectrumAnalyzerComponent::setDataColourMap (int index)
{
    const auto clamped = juce::jlimit (0, kNumDataColourMaps - 1, index);

    if (clamped == dataColourMapIndex)
        return;

    dataColourMapIndex = clamped;
    showSettingChange();
}

//==============================================================================
void SpectrumAnalyzerComponent::mouseEnter (const juce::MouseEvent& e)
{
    mouseMove (e);
}

void SpectrumAnalyzerComponent::mouseMove (const juce::MouseEvent& e)
{
    // While this flag is set, ticks that find a change repaint the whole view, because the readout
    // lies outside the strips worked out for the traces.
    hovering = true;
    hoverPosition = e.position;
    repaint();
}

void SpectrumAnalyzerComponent::mouseExit (const juce::MouseEvent&)
{
    hovering = false;
    repaint();
}

//==============================================================================
float SpectrumAnalyzerComponent::frequencyAt (float t) const noexcept
{
    // Maps a position from 0 to 1 along the axis to hertz. The middle is 10010 Hz on the linear
    // scale, about 3160 Hz on the mel scale and about 632 Hz on the logarithmic one.
    switch (frequencyScale)
    {
        case linearScale: return 20.0f + 19980.0f * t;
        case melScale:    return 700.0f * (std::pow (10.0f, (kMelOf20Hz + kMelSpanOfAxis * t) / 2595.0f) - 1.0f);
        default:          return std::pow (10.0f, kLog10Of20Hz + kDecadesOfAxis * t);
    }
}

float SpectrumAnalyzerComponent::positionOfFrequency (float hz) const noexcept
{
    // The inverse of frequencyAt, with frequencies outside 20 Hz to 20 kHz placed at the nearer
    // end of the axis.
    switch (frequencyScale)
    {
        case linearScale:
            return hz < 20.0f ? 0.0f : (std::min (hz, 20000.0f) - 20.0f) / 19980.0f;
        case melScale:
        {
            const auto f = juce::jlimit (20.0f, 20000.0f, hz);
            return (2595.0f * std::log10 (1.0f + f / 700.0f) - kMelOf20Hz) / kMelSpanOfAxis;
        }
        default:
            return hz < 20.0f ? 0.0f : (std::log10 (std::min (hz, 20000.0f)) - kLog10Of20Hz) / kDecadesOfAxis;
    }
}

float SpectrumAnalyzerComponent::sampleBandMagnitude (const Spectrum& magnitudes, float binLo, float binHi) const
{
    return sampleBinSpan (magnitudes, findBinSpan (binLo, binHi));
}

SpectrumAnalyzerComponent::BinSpan SpectrumAnalyzerComponent::findBinSpan (float binLo, float binHi) const noexcept
{
    // Both ends are limited to the bins in use and put in order before the width is judged, so the
    // indices returned are valid for frequencies beyond the last bin too.
    const int maxBin = fftSize / 2 - 1;
    auto lo = std::min (binLo, (float) maxBin);

    if (binLo < 0.0f)
        lo = 0.0f;

    auto hi = std::min (binHi, (float) maxBin);

    if (hi < lo)
        hi = lo;

    // A column narrower than one bin, as at the low end of a logarithmic axis, blends the two bins
    // around its middle, since otherwise neighbouring columns would form steps. From 10.2 to 10.6
    // the middle is 10.4: bins 10 and 11 with a fraction of 0.4.
    if (hi - lo < 1.0f)
    {
        const auto mid = (lo + hi) * 0.5f;
        const int i = juce::jlimit (0, maxBin, (int) std::floor (mid));
        return { i, std::min (i + 1, maxBin), mid - (float) i, true };
    }

    const int i0 = juce::jlimit (0, maxBin, (int) std::floor (lo));
    // A wider span is rounded outwards, so that a peak at its border is not missed: 10.2 to 13.5
    // covers bins 10 to 14.
    return { i0, std::max (std::min ((int) std::ceil (hi), maxBin), i0), 0.0f, false };
}

float SpectrumAnalyzerComponent::sampleBinSpan (const Spectrum& magnitudes, const BinSpan& span) const
{
    // The detail mode has no say here: it chooses how several bins are combined, and this column
    // lies within one.
    if (span.interpolates)
    {
        const auto a = magnitudes[(size_t) span.first];
        return a + span.fraction * (magnitudes[(size_t) span.last] - a);
    }

    const auto* first = magnitudes.data() + span.first;
    const auto* last = magnitudes.data() + span.last + 1;
    const auto count = (float) (span.last - span.first + 1);

    // The modes are mean, root mean square and, by default, the maximum. For two bins of 1 and 7
    // they give 4, 5 and 7, so a narrow peak stands out least in the soft mode.
    switch (detailMode)
    {
        case softDetail:
        {
            double sum = 0.0;
            std::for_each (first, last, [&sum] (float m) { sum += m; });
            return (float) (sum / count);
        }
        case balancedDetail:
        {
            double sum = 0.0;
            std::for_each (first, last, [&sum] (float m) { sum += (double) m * m; });
            return (float) std::sqrt (sum / count);
        }
        default:
            return *std::max_element (first, last);
    }
}

void SpectrumAnalyzerComponent::smoothRenderedData (std::vector<float>& values, int radius)
{
    const int size = (int) values.size();

    if (radius <= 0 || size < 3)
        return;

    // In place: the values before i are already smoothed, so the last `radius` of them are kept
    // as they were in a small ring.
    constexpr int ringSize = 16;
    std::array<float, ringSize> before {};
    // The radius stays below the ring size so that the earlier values still needed do not
    // overwrite one another.
    radius = std::min (radius, ringSize - 1);

    for (int i = 0; i < size; ++i)
    {
        // The window shrinks at both ends and the sum is divided by what it really holds. With a
        // radius of 1, the values 0, 3, 6 become 1.5, 3, 4.5.
        const int from = std::max (i - radius, 0);
        const int to = std::min (i + radius, size - 1);
        float sum = 0.0f;

        for (int k = from; k <= to; ++k)
            sum += k < i ? before[(size_t) (k % ringSize)] : values[(size_t) k];

        // The original has to be saved before the next line replaces it, because the following
        // columns still need it.
        before[(size_t) (i % ringSize)] = values[(size_t) i];
        values[(size_t) i] = sum / (float) (to - from + 1);
    }
}

juce::String SpectrumAnalyzerComponent::formatNote (float hz)
{
    // NaN and anything below 16 Hz give an empty text. From 16 Hz up the note number rounds to 12
    // or more, so neither the name index nor the octave can be negative.
    if (! (hz >= 16.0f))
        return {};

    static const char* const noteNames[] { "C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B" };
    // Note 69 is A4 at 440 Hz, with twelve notes to the octave. 450 Hz gives 69.39, which reads as
    // "A4  +39 ct".
    const auto m = 69.0 + 12.0 * std::log2 (hz / 440.0);
    const auto n = (int) std::lround (m);
    const auto cents = (int) std::lround ((m - n) * 100.0);
    return juce::String (noteNames[n % 12]) + juce::String (n / 12 - 1) + "  " + (cents >= 0 ? "+" : "")
           + juce::String (cents) + " ct";
}

juce::Colour SpectrumAnalyzerComponent::getTraceColour (bool right) const
{
    if (dataColourMapIndex == kOriginalColourMapIndex)
        return juce::Colour (right ? 0xFF377DCE : 0xFFD99100);

    // Further up the map on a dark panel.
    const bool dark = perceivedBrightness (OrbantisLookAndFeel::bgPanel) < 0.42f;
    // The right trace sits 0.72 further along the map than the left, so the two can be told apart.
    // The bars use positions 0 to 4 on the same map.
    return getDataColourAt (dataColourMapIndex, (dark ? 3.04f : 2.32f) + (right ? 0.72f : 0.0f));
}

juce::Colour SpectrumAnalyzerComponent::getLeftTraceColour() const
{
    return getTraceColour (false);
}

juce::Colour SpectrumAnalyzerComponent::getRightTraceColour() const
{
    return getTraceColour (true);
}

//==============================================================================
SpectrumAnalyzerComponent::Graph SpectrumAnalyzerComponent::getGraph() const noexcept
{
    Graph graph;
    graph.width = std::max ((float) getWidth() - 2.0f - 6.0f, 0.0f);
    graph.height = std::max ((float) getHeight() - 2.0f - 8.0f, 0.0f);
    // At least two columns, even in an empty view, because positions are divided by the column
    // count less one. A view of 100 by 200 gives a graph of 92 by 190 with 92 columns.
    graph.columns = std::max (juce::roundToInt (graph.width), 2);
    return graph;
}

float SpectrumAnalyzerComponent::valueToY (const Graph& graph, float db) const noexcept
{
    // Limiting comes first, so levels outside the range, infinite ones included, lie on the
    // graph's top or bottom edge.
    const auto v = juce::jlimit (displayMinDb, displayMaxDb, db);
    return graph.bottom() - (v - displayMinDb) / (displayMaxDb - displayMinDb) * graph.height;
}

void SpectrumAnalyzerComponent::resizeRenderedData (int columns)
{
    for (auto* values : { &renderedLeft, &renderedRight, &renderedPeak })
        values->resize ((size_t) columns, displayMinDb);
}

void SpectrumAnalyzerComponent::resized()
{
    resizeRenderedData (getGraph().columns);
    valuesStale = true;  // the next paint works them out for the new columns
}

// Each column's frequencies depend only on the layout, the scale and the transform: worked out
// when one of them changed, not on every tick.
void SpectrumAnalyzerComponent::prepareColumnBins (int columns)
{
    const auto rate = getEffectiveSampleRate();

    // Everything the bins depend on is compared here. A new input to the calculation below must
    // join this test, or old bins stay in use.
    if ((int) columnBins.size() == columns && columnBinsScale == frequencyScale && columnBinsFftSize == fftSize && columnBinsRate == rate)
        return;

    columnBins.resize ((size_t) columns);
    columnBinsScale = frequencyScale;
    columnBinsFftSize = fftSize;
    columnBinsRate = rate;

    const auto binsPerHz = (float) (fftSize / rate);
    const auto last = (float) (columns - 1);

    for (int i = 0; i < columns; ++i)
    {
        // A column reaches half a step to either side of its centre. The first and last are cut at
        // the ends of the axis, so they are half as wide.
        const auto t0 = std::min (std::max ((float) i - 0.5f, 0.0f) / last, 1.0f);
        const auto t1 = std::min (std::min ((float) i + 0.5f, last) / last, 1.0f);
        const auto fLo = frequencyAt (t0);
        const auto fHi = frequencyAt (t1);
        // The tilt is measured at the geometric mean of the column's two frequencies, its middle
        // in octaves. A column around 4 kHz lies 2 octaves above 1 kHz and gains 6 dB at 3 dB per
        // octave.
        columnBins[(size_t) i] = { findBinSpan (binsPerHz * fLo, binsPerHz * fHi), std::log2 (std::max (std::sqrt (fLo * fHi), 20.0f) / 1000.0f) };
    }
}

void SpectrumAnalyzerComponent::computeColumnValues (const Graph& graph)
{
    const int columns = graph.columns;
    resizeRenderedData (columns);
    prepareColumnBins (columns);

    // Silence must not be lifted into view by the tilt. With a display minimum of -90 dB and 3 dB
    // per octave the floor is about -103, so the boost of about 13 dB at 20 kHz brings it back to
    // just -90.
    const auto floorDb = displayMinDb - std::max (tiltDbPerOctave * kOctavesAbove1kHzAt20kHz, 0.0f);
    const auto toAmplitude = 4.0f / (float) fftSize;

    for (int i = 0; i < columns; ++i)
    {
        const auto& bins = columnBins[(size_t) i];
        const auto tiltDb = tiltDbPerOctave * bins.octavesFrom1kHz;

        for (auto [series, rendered] : { std::pair { &smoothedLeft, &renderedLeft }, std::pair { &smoothedRight, &renderedRight },
                                         std::pair { &peakHold, &renderedPeak } })
        {
            const auto db = toDb (sampleBinSpan (*series, bins.span) * toAmplitude, floorDb);
            (*rendered)[(size_t) i] = std::max (displayMinDb, tiltDb + db);
        }
    }

    // The chosen detail also sets the smoothing across columns: an average of 7, of 3, or none. It
    // runs on the finished decibel values, which the bars then use as well.
    const int radius = detailMode == softDetail ? 3 : (detailMode == balancedDetail ? 1 : 0);

    for (auto* values : { &renderedLeft, &renderedRight, &renderedPeak })
        smoothRenderedData (*values, radius);
}

void SpectrumAnalyzerComponent::collectBarkBars (const Graph& graph)
{
    bars.clear();
    const bool both = renderStyle == bothStyles;
    const auto& edges = getCriticalBandEdgesHz();
    const auto span = displayMaxDb - displayMinDb;
    const auto last = (float) (graph.columns - 1);
    const auto binsPerHz = fftSize / getEffectiveSampleRate();
    const auto stops = getDataColourMapStops (dataColourMapIndex);
    const auto leftColour = getLeftTraceColour();
    const auto rightColour = getRightTraceColour();

    // Band values are powers, so the factor is 10, not 20. Zero and non-finite powers count as the
    // display minimum, which is level 0.
    const auto levelOf = [this, span] (float power)
    {
        const auto db = (power > 0.0f && std::isfinite (power)) ? std::max (10.0f * std::log10 (power), displayMinDb) : displayMinDb;
        return juce::jlimit (0.0f, 1.0f, (db - displayMinDb) / span);
    };

    for (int b = 0; b < numCriticalBands; ++b)
    {
        const auto band = (size_t) b;
        float bandLevel = 0.0f;

        if (showLeft)
            bandLevel = std::max (bandLevel, levelOf (bandPowerLeft[band]));

        if (showRight)
            bandLevel = std::max (bandLevel, levelOf (bandPowerRight[band]));

        const auto bx0 = graph.x0 + graph.width * positionOfFrequency (edges[band]);
        const auto bx1 = graph.x0 + graph.width * positionOfFrequency (edges[band + 1]);
        const auto width = std::max (bx1 - bx0, 0.0f);
        const auto binSpan = (int) std::ceil ((edges[band + 1] - edges[band]) * binsPerHz);
        // Segments are about 3.25 wide, but no more than the band has bins and no more than the 18
        // the arrays below can hold. A band 40 wide would take 13, or 9 if it covers just 9 bins.
        const int segments = std::min ({ std::max ((int) std::ceil (std::max (width, 1.0f) / 3.25f), 1), std::max (binSpan, 1), 18 });
        const auto segmentWidth = width / (float) segments;

        if (bandLevel <= 0.002f || segmentWidth <= 0.25f)
            continue;

        // Segment values: the loudest shown column under each segment.
        std::array<float, 18> values {};
        std::array<bool, 18> rightWins {};
        auto smallest = std::numeric_limits<float>::max();
        auto largest = std::numeric_limits<float>::lowest();

        for (int s = 0; s < segments; ++s)
        {
            const auto xs = bx0 + segmentWidth * (float) s;
            // The last segment ends exactly at the band's edge, so that rounding leaves no gap
            // before the next band. The drawing loop below must repeat the same rule.
            const auto xe = s == segments - 1 ? bx1 : xs + segmentWidth;
            // Rounding down at the left and up at the right gives each segment at least one
            // column. Neighbouring segments can share the one on their border.
            const int c0 = juce::jlimit (0, graph.columns - 1, (int) std::floor ((xs - graph.x0) * last / graph.width));
            const int c1 = juce::jlimit (0, graph.columns - 1, (int) std::ceil ((xe - graph.x0) * last / graph.width));
            float leftValue = displayMinDb, rightValue = displayMinDb;

            for (int c = c0; c <= c1; ++c)
            {
                if (showLeft)
                    leftValue = std::max (leftValue, renderedLeft[(size_t) c]);

                if (showRight)
                    rightValue = std::max (rightValue, renderedRight[(size_t) c]);
            }

            const auto segment = (size_t) s;
            rightWins[segment] = rightValue > leftValue;
            values[segment] = std::max (leftValue, rightValue);
            smallest = std::min (smallest, values[segment]);
            largest = std::max (largest, values[segment]);
        }

        // A spread under 3 dB is treated as 3 dB, so small ripples in an even band are not
        // stretched to full contrast. If the values differ by 1 dB, the loudest segment gets a
        // relative height of about 0.33.
        const auto range = std::max (largest - smallest, 3.0f);
        const auto powLevel = std::pow (bandLevel, 0.58f);

        for (int s = 0; s < segments; ++s)
        {
            const auto v = values[(size_t) s];
            const auto lvl = juce::jlimit (0.0f, 1.0f, (v - displayMinDb) / span);

            if (lvl <= 0.002f)
                continue;

            const auto rel = juce::jlimit (0.0f, 1.0f, (v - smallest) / range);
            // The weights 0.34, 0.38 and 0.28 add up to 1: the segment's own level, the whole
            // band's level and the segment's standing within its band. Powers below 1 raise the
            // quiet end.
            const auto intensity = juce::jlimit (0.0f, 1.0f, 0.34f * std::sqrt (lvl) + 0.38f * powLevel + 0.28f * std::pow (rel, 0.82f));
            const auto colour = dataColourMapIndex == kOriginalColourMapIndex ? (rightWins[(size_t) s] ? rightColour : leftColour)
                                                                              : getColourAtPosition (stops, 4.0f * intensity);

            const auto xs = bx0 + segmentWidth * (float) s;
            const auto xe = s == segments - 1 ? bx1 : xs + segmentWidth;
            juce::Rectangle<float> bar (xs, valueToY (graph, v), xe - xs, 0.0f);
            bar.setBottom (graph.bottom());

            if (both)
            {
                bar = bar.getIntersection ({ graph.x0, graph.y0, graph.width, graph.height });

                if (bar.isEmpty())
                    continue;
            }

            if (bar.getHeight() <= 0.25f)
                continue;

            // A gradient from the bar's top to its bottom, and a highlight along its top.
            const auto alpha = juce::jlimit (0.16f, 0.96f, 0.18f + 0.6f * intensity + 0.18f * std::pow (rel, 0.74f));
            // Bars are added from low to high frequency, an order on which the index-by-index
            // comparison in differsFromPicture depends. Under traces the bar keeps 74 % of its
            // alpha at the bottom, and alone it fades to 28 %.
            bars.push_back ({ bar, colour.withAlpha (1.0f), alpha, alpha * (both ? 0.74f : 0.28f) });
        }
    }
}

void SpectrumAnalyzerComponent::drawHoverReadout (juce::Graphics& g, const Graph& graph) const
{
    const auto pos = hoverPosition;

    // The size test covers a layout change whose values have not been worked out yet, since the
    // columns are read by index below.
    if (! hovering || ! hasFrame || pos.x < graph.x0 || pos.x >= graph.right() || pos.y < graph.y0 || pos.y >= graph.bottom()
        || graph.width <= 0.0f || renderedLeft.size() != (size_t) graph.columns)
        return;

    const int columns = graph.columns;
    const int idx = juce::jlimit (0, columns - 1, juce::roundToInt (juce::jlimit (0.0f, 1.0f, (pos.x - graph.x0) / graph.width) * (float) (columns - 1)));
    // The readout snaps to the loudest shown column near the pointer, within 1/70 of the graph and
    // at least 3 columns. With 1400 columns it searches 20 to either side.
    const int r = std::max (columns / 70, 3);
    int bestColumn = idx;
    float best = displayMinDb;

    for (int c = std::max (idx - r, 0); c <= std::min (idx + r, columns - 1); ++c)
    {
        auto value = displayMinDb;

        if (showLeft)
            value = std::max (value, renderedLeft[(size_t) c]);

        if (showRight)
            value = std::max (value, renderedRight[(size_t) c]);

        if (showPeakHold)
            value = std::max (value, renderedPeak[(size_t) c]);

        // A strict comparison keeps the leftmost of equal columns, and leaves the pointer's own
        // column in place when everything nearby is at the display minimum.
        if (value > best)
        {
            best = value;
            bestColumn = c;
        }
    }

    const auto t = (float) bestColumn / (float) (columns - 1);
    const auto frequency = frequencyAt (t);
    const auto xl = graph.x0 + t * graph.width;
    const auto colour = (showLeft && showRight) ? (renderedLeft[(size_t) bestColumn] >= renderedRight[(size_t) bestColumn] ? getLeftTraceColour()
                                                                                                                          : getRightTraceColour())
                                                : (showLeft ? getLeftTraceColour() : getRightTraceColour());

    g.setColour (colour.withAlpha ((juce::uint8) 0x7A));
    g.fillRect (juce::Rectangle<float> ((float) juce::roundToInt (xl), graph.y0, 1.0f, graph.height));

    const auto yd = valueToY (graph, best);
    g.setColour (colour);
    g.fillEllipse (xl - 3.0f, yd - 3.0f, 6.0f, 6.0f);
    g.setColour (OrbantisLookAndFeel::bgPanel);
    g.fillEllipse (xl - 1.2f, yd - 1.2f, 2.4f, 2.4f);

    const auto frequencyText = frequency >= 10000.0f ? juce::String (frequency / 1000.0f, 1) + " kHz"
                               : frequency >= 1000.0f ? juce::String (frequency / 1000.0f, 2) + " kHz"
                                                      : juce::String (juce::roundToInt (frequency)) + " Hz";
    const auto text = juce::String (best, 1) + " dB   " + frequencyText + "   " + formatNote (frequency);

    const juce::Font font (10.0f, juce::Font::bold);
    const auto boxW = std::min (font.getStringWidthFloat (text) + 18.0f, graph.width - 8.0f);
    auto bx = xl + 8.0f;

    // The box goes to the left of the marker when it would not fit on the right. The limits below
    // then keep it inside the graph, with the left margin taking precedence.
    if (xl + 8.0f + boxW > graph.right() - 4.0f)
        bx = xl - boxW - 8.0f;

    bx = bx < graph.x0 + 4.0f ? graph.x0 + 4.0f : std::min (bx, graph.right() - boxW - 4.0f);
    const auto by = graph.y0 + 8.0f;
    const juce::Rectangle<float> box (bx, by, boxW, 24.0f);

    g.setColour (OrbantisLookAndFeel::bgPanel.withAlpha ((juce::uint8) 0xF5));
    g.fillRoundedRectangle (box, 2.0f);
    g.setColour (OrbantisLookAndFeel::ink.withAlpha ((juce::uint8) 0xC7));
    g.drawRoundedRectangle (box, 2.0f, 1.0f);
    g.setColour (colour);
    g.fillRect (box.withWidth (3.0f));
    g.setColour (withDrawnContrastAgainst (OrbantisLookAndFeel::ink, OrbantisLookAndFeel::bgPanel, font, text));
    g.setFont (font);
    g.drawText (text, juce::Rectangle<float> (bx + 8.0f, by + 2.0f, std::max (boxW - 16.0f, 0.0f), 20.0f),
                juce::Justification::centredLeft, true);
}

// The picture is filled column by column straight into the pixels of an opaque image: the
// panel, the Bark bars (each column's alpha ramp, cut at the traces' outline) and the traces,
// anti-aliased by their coverage of each pixel. A paint blits it and draws the tags and the
// hover readout over it.
void SpectrumAnalyzerComponent::paint (juce::Graphics& g)
{
    const auto width = getWidth();
    const auto height = getHeight();

    if (width < 1 || height < 1)
        return;

    const auto scale = MeterImageCache::getScaleFor (*this);
    const int pixelWidth = std::max (1, juce::roundToInt ((float) width * scale));
    const int pixelHeight = std::max (1, juce::roundToInt ((float) height * scale));

    if (! picture.isValid() || picture.getWidth() != pixelWidth || picture.getHeight() != pixelHeight)
    {
        picture = juce::Image (juce::Image::RGB, pixelWidth, pixelHeight, false, juce::SoftwareImageType());
        // The new image is not cleared, so its contents are undefined. Row 0 marks all of it as
        // possibly drawn on, and no part may be taken for plain panel colour.
        pictureTopRow = 0;
    }

    const auto graph = getGraph();
    const bool drawsGraph = hasFrame && graph.width > 0.0f && graph.height > 0.0f;

    // The tick has worked out the values unless a setting, the size or the palette changed since.
    if (drawsGraph && (valuesStale || valuesPanel != OrbantisLookAndFeel::bgPanel || renderedLeft.size() != (size_t) graph.columns))
        computeShownValues (graph);

    renderPicture (graph, drawsGraph, scale);
    // What the picture now shows is recorded from here on, for the next tick to compare with. The
    // values are copied, not swapped, because the hover readout and the next tick still read the
    // rendered set.
    paintedStrips = drawsGraph ? findStripTopRows (graph, scale, paintedStripTops) : 0;
    pictureDrawn = drawsGraph;
    pictureScale = scale;
    picturePanel = valuesPanel;
    paintedLeft = renderedLeft;
    paintedRight = renderedRight;
    paintedPeak = renderedPeak;
    paintedBars = bars;

    // At scale 1 picture pixels and view coordinates are the same. Otherwise the picture was made
    // larger or smaller by the scale and is drawn through its inverse.
    if (scale == 1.0f)
        drawImageWithinClip (g, picture, {});
    else
        g.drawImageTransformed (picture, juce::AffineTransform::scale (1.0f / scale));

    if (drawsGraph)
    {
        // Each tag names its trace: a letter in the trace's hue, dark or light enough on the
        // panel to be read (which can leave little of the hue in a small letter), over a short
        // stroke in the trace's own colour.
        const juce::Font tagFont (9.0f, juce::Font::bold);
        g.setFont (tagFont);
        const int tagRight = juce::roundToInt (graph.right());
        const int tagTop = juce::roundToInt (graph.y0) + 3;
        const auto drawTag = [&] (const juce::String& letter, juce::Colour trace, int left)
        {
            const juce::Rectangle<int> box (left, tagTop, 11, 12);
            g.setColour (withDrawnContrastAgainst (trace, OrbantisLookAndFeel::bgPanel, tagFont, letter));
            g.drawText (letter, box, juce::Justification::centred, false);
            g.setColour (trace);
            g.fillRect (box.getX() + 1, box.getBottom() + 1, box.getWidth() - 2, 2);
        };

        // The left tag keeps its place when the right one is hidden, so it does not jump as
        // channels are switched. The two start 15 apart and are 11 wide, which leaves a gap of 4.
        if (showLeft)
            drawTag ("L", getLeftTraceColour(), tagRight - 31);

        if (showRight)
            drawTag ("R", getRightTraceColour(), tagRight - 16);
    }

    // Drawn last, over the traces and tags, and not into the picture. Moving the pointer therefore
    // needs no new values.
    drawHoverReadout (g, graph);
}
} // namespace orbantis
