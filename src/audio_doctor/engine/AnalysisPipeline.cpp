/*
 * Measures one asset's audio and stores the results in the asset: level curves, energy decay,
 * reverb and dynamics figures, spectrum, harmonic peaks and images. The full refresh mixes the
 * channels to mono once and finds the onset, then builds the curves before the metrics, because
 * the reverb figures are read from the decay curve and the dynamics percentiles from the RMS
 * curve. The aligned refresh repeats just the part that depends on the delay between a wet asset
 * and its dry. Spectral results form a chain, from spectrum to peaks to harmonic labels to one row
 * per harmonic, and each step reads what the step before it wrote.
 */
#include "audio_doctor/engine/AnalysisPipeline.h"

#include "audio_doctor/engine/LevelMath.h"
#include "audio_doctor/engine/FrequencyAnalysis.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <initializer_list>
#include <limits>

namespace orbantis::audio_doctor
{
namespace
{
constexpr int kSpectrumFftOrder = 14;
// Keeps logarithms and divisions finite when an energy is zero. It serves both as an absolute
// energy and as a ratio, where it stands for -180 dB, well under the decay curve's -100 dB floor.
constexpr double kEnergyEpsilon = 1.0e-18;
constexpr float kEnergyDecayFloorDb = -100.0f;
constexpr float kTailEndDb = -60.0f;
constexpr double kRmsWindowSeconds = 0.05;
// Takes over at very low sample rates, where 50 ms would hold too few samples for a useful mean.
constexpr int kMinimumRmsWindowSamples = 16;
constexpr double kDirectWindowSeconds = 0.02;
constexpr double kEarlyWindowEndSeconds = 0.08;
constexpr double kTransientWindowSeconds = 0.05;
constexpr double kSustainWindowEndSeconds = 0.5;
constexpr float kAudibleRmsDb = -119.0f;
constexpr double kRatioEpsilon = 1.0e-12;

constexpr int kMinimumSpectrumPointsForPeaks = 5;
constexpr float kPeakLowestHz = 30.0f;
constexpr float kPeakHighestHz = 20000.0f;
constexpr float kPeakFloorDb = -96.0f;
constexpr float kPeakRangeDb = 54.0f;
// Counted in spectrum points, not in Hz, so the distance in frequency it covers follows the
// spacing of the spectrum it is given.
constexpr int kPeakProminenceReach = 8;
constexpr float kPeakProminenceDb = 0.9f;
constexpr double kPeakSeparationCents = 32.0;

constexpr double kFundamentalLowestHz = 40.0;
constexpr double kFundamentalHighestHz = 1200.0;
constexpr float kFundamentalRangeDb = 42.0f;
constexpr float kFallbackFundamentalRangeDb = 36.0f;
constexpr int kHarmonicsScored = 18;
constexpr double kHighestHarmonicHz = 20000.0;
// At an expected 1000 Hz this accepts about 978 to 1022 Hz. The same tolerance scores candidate
// fundamentals and sets nearHarmonic, so changing it moves both.
constexpr double kHarmonicToleranceCents = 38.0;
constexpr double kLowFundamentalBonus = 0.18;
constexpr double kBonusReferenceHz = 220.0;
constexpr int kHighestHarmonicNumber = 128;

// Both frequencies must be above zero. Double the reference gives 1200, half of it gives -1200.
double centsBetween (double frequency, double reference) { return 1200.0 * std::log2 (frequency / reference); }

// A point's position in a range of N samples split into M parts: floor (i × N / M).
std::int64_t partStart (std::int64_t i, std::int64_t numSamples, std::int64_t parts) { return i * numSamples / parts; }

// Sums the squares over the half-open range from begin to end; an empty or reversed range gives 0.
// The range is not checked against the buffer, so callers clamp it first.
double energyOf (const float* samples, std::int64_t begin, std::int64_t end)
{
    // Summed in double, because a float total would start to swallow small squares in a long
    // buffer.
    double sum = 0.0;

    for (std::int64_t i = begin; i < end; ++i)
        sum += static_cast<double> (samples[i]) * samples[i];

    return sum;
}

// The sample positions of a level curve's points, with the end of the last point's range
// appended. An asset of its own: min (N, 1200) points, point i at floor (i × N / M). A wet
// asset rendered from a dry of R samples uses the dry's grid instead (floor (j × R / M_R),
// M_R = min (R, 1200)), so that equal audio gives equal points at equal times; its tail
// past the dry's end continues that grid, thinned to every m-th position so that the tail
// adds at most 1200 points.
std::vector<std::int64_t> curveGrid (std::int64_t numSamples, std::int64_t referenceLength)
{
    // A reference length of zero or less means the asset has no dry and spans itself. At least one
    // of the two lengths must be positive, otherwise the divisions below would divide by zero;
    // callers check this before they ask for a grid.
    const std::int64_t spanned = referenceLength > 0 ? referenceLength : numSamples;
    const std::int64_t parts = std::min<std::int64_t> (spanned, kMaxCurvePoints);
    const auto position = [&] (std::int64_t j) { return partStart (j, spanned, parts); };

    // The first grid index at or past the end: floor (j × R / M) >= N exactly when j × R >= N × M.
    const std::int64_t end = (numSamples * parts + spanned - 1) / spanned;
    // With N = 96000, R = 24000 and 1200 points, the end index is 4800, so 3600 grid points lie in
    // the tail. The step becomes (3600 + 1199) / 1200 = 3, which leaves 1200 tail points. A wet
    // shorter than its dry has no tail and stops partway through the dry's grid.
    const std::int64_t tailPoints = std::max<std::int64_t> (end - parts, 0);
    const std::int64_t tailStep = std::max<std::int64_t> ((tailPoints + kMaxCurvePoints - 1) / kMaxCurvePoints, 1);

    std::vector<std::int64_t> grid;
    grid.reserve (static_cast<size_t> (std::min (end, parts) + tailPoints / tailStep + 2));

    // The step widens at j = parts, whose position is exactly the dry's length, so the points
    // within the dry's span are never thinned.
    for (std::int64_t j = 0; j < end; j += (j < parts ? 1 : tailStep))
        grid.push_back (position (j));

    // The next grid position after the last point never lies before the end.
    grid.push_back (numSamples);
    return grid;
}

// Each point holds the largest magnitude between its own grid position and the next, so the ranges
// touch and no peak between two points is lost. The grid must hold at least its end entry, since
// size() - 1 would wrap round on an empty one.
std::vector<PlotPoint> computeEnvelope (const float* mono, const std::vector<std::int64_t>& grid, double sampleRate)
{
    std::vector<PlotPoint> envelope;
    envelope.reserve (grid.size() - 1);

    for (size_t i = 0; i + 1 < grid.size(); ++i)
    {
        const std::int64_t start = grid[i];
        const std::int64_t end = grid[i + 1];
        float level = kSilenceFloorDb;

        if (end > start)
        {
            // The minimum and maximum are both needed, because the largest magnitude may lie on
            // the negative side of the wave.
            const auto range = juce::FloatVectorOperations::findMinAndMax (mono + start, static_cast<int> (end - start));
            level = amplitudeToDb (std::max (std::abs (range.getStart()), std::abs (range.getEnd())));
        }

        envelope.push_back ({ static_cast<float> (static_cast<double> (start) / sampleRate), level });
    }

    return envelope;
}

// Schroeder backward integration from the onset, sampled at up to 1200 points; only the
// sampled sums are kept, so memory does not grow with the input.
std::vector<PlotPoint> computeEnergyDecay (const float* mono, std::int64_t numSamples, std::int64_t onset, double sampleRate)
{
    // The onset must lie between 0 and numSamples; at numSamples there is nothing left to
    // integrate and the curve is empty.
    const std::int64_t length = numSamples - onset;
    const std::int64_t points = std::min<std::int64_t> (length, kMaxCurvePoints);
    // Spreads the points so that the first offset is 0 and the last is length - 1. The lower limit
    // of 1 covers a single point, which would otherwise divide by zero.
    const std::int64_t divisor = std::max<std::int64_t> (points - 1, 1);

    const auto offsetOf = [&] (std::int64_t p) { return p * (length - 1) / divisor; };

    std::vector<double> energies (static_cast<size_t> (points));
    double accumulated = 0.0;
    std::int64_t next = numSamples;

    // Walks from the last point to the first while `next` keeps its place between points, so each
    // sample is added once and every stored sum is the energy from that point to the end of the
    // buffer.
    for (std::int64_t p = points - 1; p >= 0; --p)
    {
        const std::int64_t first = onset + offsetOf (p);

        while (next > first)
        {
            --next;
            accumulated += static_cast<double> (mono[next]) * mono[next];
        }

        energies[static_cast<size_t> (p)] = accumulated;
    }

    // The first sum holds all the energy from the onset on, so an audible curve starts at 0 dB. In
    // a silent buffer the limit makes every ratio tiny, and the whole curve lies at -100 dB
    // instead of holding undefined values.
    const double total = std::max (energies.empty() ? 0.0 : energies.front(), kEnergyEpsilon);
    std::vector<PlotPoint> decay;
    decay.reserve (static_cast<size_t> (points));

    for (std::int64_t p = 0; p < points; ++p)
    {
        const double ratio = std::max (energies[static_cast<size_t> (p)] / total, kEnergyEpsilon);
        const auto level = std::clamp (static_cast<float> (10.0 * std::log10 (ratio)), kEnergyDecayFloorDb, 0.0f);
        // Times count from the onset, not from the start of the buffer, unlike those of the
        // envelope and the RMS curve.
        decay.push_back ({ static_cast<float> (static_cast<double> (offsetOf (p)) / sampleRate), level });
    }

    return decay;
}

// The half length of the RMS curve's 50 ms window at the rate, in samples.
std::int64_t rmsHalfWindow (double sampleRate)
{
    // At 48000 Hz the window is 2400 samples and the half 1200. At 44100 Hz it is 2205, whose half
    // rounds down to 1102, so the window really used is 2204 samples.
    auto windowSamples = static_cast<std::int64_t> (sampleRate * kRmsWindowSeconds);

    if (windowSamples <= kMinimumRmsWindowSamples)
        windowSamples = kMinimumRmsWindowSamples;

    return windowSamples / 2;
}

// The 50 ms RMS level around each grid position. A point within a wet's dry span (spanEnd,
// the dry's length) has its window cut at the dry's end as the dry's own point has, so that
// equal audio gives an equal level there; the tail's points read the tail. With a delay, each
// point measures the samples of that window `delaySamples` later (a wet lined up with its
// dry), and a point whose moved window leaves the buffer is left out (a delayed wet rendered
// without a tail lacks the dry's last moments).
std::vector<PlotPoint> computeRmsCurve (const float* mono, std::int64_t numSamples, std::int64_t spanEnd,
                                        const std::vector<std::int64_t>& grid, double sampleRate,
                                        std::int64_t delaySamples = 0)
{
    const std::int64_t half = rmsHalfWindow (sampleRate);
    std::vector<PlotPoint> curve;
    curve.reserve (grid.size() - 1);

    for (size_t j = 0; j + 1 < grid.size(); ++j)
    {
        const std::int64_t centre = grid[j];
        const std::int64_t begin = std::max<std::int64_t> (centre - half, 0);
        // Windows at the edges are shorter, and the mean below divides by their real length, so
        // the first and last points are not lowered by samples that do not exist.
        const std::int64_t end = std::min (centre + half, centre < spanEnd ? spanEnd : numSamples);

        // With a delay of 100 in a buffer as long as its dry, a window that ends at the dry's last
        // sample would read 100 samples too far, so the point is dropped. A negative delay drops
        // points at the start in the same way. The curve can therefore have fewer points than its
        // grid.
        if (begin + delaySamples < 0 || end + delaySamples > numSamples)
            continue;

        const double meanSquare = end > begin ? energyOf (mono, begin + delaySamples, end + delaySamples)
                                                    / static_cast<double> (end - begin)
                                              : 0.0;
        // The time stays that of the unmoved centre, so a delayed wet's point falls at the same
        // time as the dry's point it is compared with.
        curve.push_back ({ static_cast<float> (static_cast<double> (centre) / sampleRate), amplitudeToDb (std::sqrt (meanSquare)) });
    }

    return curve;
}

// Slope of the line fitted to the decay points within [lowDb, highDb]; 0 when no fit.
float decayTimeFromFit (const std::vector<PlotPoint>& decay, float lowDb, float highDb, float fallDb)
{
    // Running sums of a least-squares line, with time as x and level in dB as y.
    double n = 0.0, sx = 0.0, sy = 0.0, sxy = 0.0, sxx = 0.0;

    for (const auto& point : decay)
    {
        if (point.y < lowDb || point.y > highDb)
            continue;

        n += 1.0;
        sx += point.x;
        sy += point.y;
        sxy += static_cast<double> (point.x) * point.y;
        sxx += static_cast<double> (point.x) * point.x;
    }

    const double denominator = n * sxx - sx * sx;

    // Fewer than four points make the slope unreliable, and a denominator near zero means the
    // points share almost the same time, so the division would blow up.
    if (n < 4.0 || std::abs (denominator) <= 1.0e-9)
        return 0.0f;

    const double slope = (n * sxy - sx * sy) / denominator;
    // A slope of -60 dB per second and a fall of 30 dB give 0.5 s. A flat or rising line has no
    // decay time and reports 0, which callers read as no result.
    return slope < -0.001 ? static_cast<float> (-fallDb / slope) : 0.0f;
}

// Splits the mono energy after the onset into direct (first 20 ms), early (20 to 80 ms) and late
// (the rest), takes the tail end and decay times from the decay curve, and uses the unmixed
// channels for the stereo figures. The rate must be positive and the decay must come from the same
// onset.
ReverbMetrics computeReverbMetrics (const juce::AudioBuffer<float>& buffer, const float* mono, std::int64_t numSamples,
                                    std::int64_t onset, double sampleRate, const std::vector<PlotPoint>& decay)
{
    ReverbMetrics reverb;

    const auto directLength = static_cast<std::int64_t> (sampleRate * kDirectWindowSeconds);
    const auto earlyEnd = static_cast<std::int64_t> (sampleRate * kEarlyWindowEndSeconds);
    // A window that starts near the end of the buffer shrinks, down to empty, instead of reading
    // past it.
    const auto clampToBuffer = [&] (std::int64_t index) { return std::clamp<std::int64_t> (index, 0, numSamples); };

    const double direct = energyOf (mono, clampToBuffer (onset), clampToBuffer (onset + directLength));
    const double early = energyOf (mono, clampToBuffer (onset + directLength), clampToBuffer (onset + earlyEnd));
    const double late = energyOf (mono, clampToBuffer (onset + earlyEnd), numSamples);

    // Divides by the nominal window length even when the buffer cuts the window short, so the
    // missing samples count as silence and lower the level. The limit of 1 covers a late part with
    // no length, whose nominal value can be zero or negative.
    const auto meanLevel = [] (double energy, std::int64_t nominalLength)
    { return amplitudeToDb (std::sqrt (energy / static_cast<double> (std::max<std::int64_t> (nominalLength, 1)))); };

    reverb.directDb = meanLevel (direct, directLength);
    reverb.earlyDb = meanLevel (early, earlyEnd - directLength);
    reverb.lateDb = meanLevel (late, numSamples - onset - earlyEnd);
    // The small term on both sides gives 0 dB for complete silence and a large finite value when
    // nothing follows the direct sound.
    reverb.drrDb = static_cast<float> (10.0 * std::log10 ((direct + kEnergyEpsilon) / (early + late + kEnergyEpsilon)));
    reverb.earlyLateDb = static_cast<float> (10.0 * std::log10 ((direct + early + kEnergyEpsilon) / (late + kEnergyEpsilon)));

    reverb.onsetSeconds = static_cast<float> (static_cast<double> (onset) / sampleRate);
    // Stands when the decay never reaches -60 dB: the tail then lasts to the end of the buffer.
    // Like the decay's times, it counts from the onset.
    reverb.tailEndSeconds = static_cast<float> (static_cast<double> (numSamples - onset) / sampleRate);

    // The decay never rises, so the first point at or below -60 dB marks the end of the tail.
    for (const auto& point : decay)
    {
        if (point.y <= kTailEndDb)
        {
            reverb.tailEndSeconds = point.x;
            break;
        }
    }

    reverb.rt20Seconds = decayTimeFromFit (decay, -25.0f, -5.0f, 20.0f);
    reverb.rt30Seconds = decayTimeFromFit (decay, -35.0f, -5.0f, 30.0f);
    // The fitted values are the times to fall by 30 and 20 dB, so they are doubled or tripled to
    // cover 60 dB. The 30 dB fit is preferred because it rests on a longer stretch of decay; 0
    // means that neither fit worked.
    reverb.rt60Seconds = reverb.rt30Seconds > 0.0f ? 2.0f * reverb.rt30Seconds
                       : reverb.rt20Seconds > 0.0f ? 3.0f * reverb.rt20Seconds
                                                   : 0.0f;

    // A one-channel asset keeps the initial stereo values of ReverbMetrics. Channels after the
    // second are not read here.
    if (buffer.getNumChannels() >= 2)
    {
        const float* left = buffer.getReadPointer (0);
        const float* right = buffer.getReadPointer (1);
        double lr = 0.0, ll = 0.0, rr = 0.0, side = 0.0, mid = 0.0;

        for (std::int64_t i = 0; i < numSamples; ++i)
        {
            const double l = left[i], r = right[i];
            lr += l * r;
            ll += l * l;
            rr += r * r;
            side += 0.25 * (l - r) * (l - r);
            mid += 0.25 * (l + r) * (l + r);
        }

        // Identical channels give about 1, inverted ones about -1, and silence gives 0 because the
        // small terms keep the divisor above zero.
        reverb.stereoCorrelation = static_cast<float> (lr / std::sqrt ((rr + kEnergyEpsilon) * (ll + kEnergyEpsilon)));
        reverb.sideToMidDb = static_cast<float> (10.0 * std::log10 ((side + kEnergyEpsilon) / (mid + kEnergyEpsilon)));
    }

    reverb.valid = true;
    return reverb;
}

// Takes the loudness percentiles from the RMS curve, then compares the 50 ms after the onset with
// the stretch from there to 500 ms, both read from the mono samples.
DynamicsMetrics computeDynamicsMetrics (const float* mono, std::int64_t numSamples, std::int64_t onset,
                                        double sampleRate, const std::vector<PlotPoint>& rmsCurve)
{
    DynamicsMetrics dynamics;
    std::vector<float> levels;

    for (const auto& point : rmsCurve)
        if (point.y > kAudibleRmsDb)
            levels.push_back (point.y);

    // Without one audible point there is nothing to rank, so the result goes back before valid is
    // set.
    if (levels.empty())
        return dynamics;

    std::sort (levels.begin(), levels.end());
    const auto last = static_cast<float> (levels.size() - 1);
    // Picks the nearest rank without interpolating: with 11 sorted levels the indices are 1, 5 and
    // 9. The levels must already be sorted and not empty.
    const auto percentile = [&] (float fraction)
    { return levels[static_cast<size_t> (std::clamp (std::round (fraction * last), 0.0f, last))]; };

    dynamics.rmsP10Db = percentile (0.1f);
    dynamics.rmsP50Db = percentile (0.5f);
    dynamics.rmsP90Db = percentile (0.9f);
    dynamics.rmsRangeDb = dynamics.rmsP90Db - dynamics.rmsP10Db;

    const auto transientLength = static_cast<std::int64_t> (sampleRate * kTransientWindowSeconds);
    const auto sustainEnd = static_cast<std::int64_t> (sampleRate * kSustainWindowEndSeconds);

    // The two windows meet at onset + 50 ms and share no sample. Each stop is clamped to no less
    // than its own start, so the lengths below are never negative.
    const std::int64_t transientStart = std::clamp<std::int64_t> (onset, 0, numSamples);
    const std::int64_t transientStop = std::clamp<std::int64_t> (onset + transientLength, transientStart, numSamples);
    const std::int64_t sustainStart = std::clamp<std::int64_t> (onset + transientLength, 0, numSamples);
    const std::int64_t sustainStop = std::clamp<std::int64_t> (onset + sustainEnd, sustainStart, numSamples);

    // Divides by the samples really read, unlike the reverb levels, so a window cut by the end of
    // the buffer keeps its true level.
    const double transientRms = std::sqrt (energyOf (mono, transientStart, transientStop)
                                           / static_cast<double> (std::max<std::int64_t> (transientStop - transientStart, 1)));
    const double sustainRms = std::sqrt (energyOf (mono, sustainStart, sustainStop)
                                         / static_cast<double> (std::max<std::int64_t> (sustainStop - sustainStart, 1)));

    dynamics.transientToSustainDb = static_cast<float> (20.0 * std::log10 ((transientRms + kRatioEpsilon) / (sustainRms + kRatioEpsilon)));

    // At 48000 Hz, an onset at 0 and 4000 samples leave 1600 for the sustain, under the
    // transient's 2400, so the warning is set. The figures are still filled in and marked valid.
    if (sustainStop - sustainStart < transientLength)
        dynamics.warning = kShortSustainWarning;

    const auto seconds = [&] (std::int64_t sample) { return static_cast<float> (static_cast<double> (sample) / sampleRate); };

    // The first four window times are the nominal ones and may lie past the end of the audio; the
    // actual ones that follow are clamped to what was measured.
    dynamics.onsetSeconds = seconds (onset);
    dynamics.transientWindowStartSeconds = seconds (onset);
    dynamics.transientWindowEndSeconds = seconds (onset + transientLength);
    dynamics.sustainWindowStartSeconds = seconds (onset + transientLength);
    dynamics.sustainWindowEndSeconds = seconds (onset + sustainEnd);
    dynamics.actualTransientWindowStartSeconds = seconds (transientStart);
    dynamics.actualTransientWindowEndSeconds = seconds (transientStop);
    dynamics.actualSustainWindowStartSeconds = seconds (sustainStart);
    dynamics.actualSustainWindowEndSeconds = seconds (sustainStop);
    dynamics.valid = true;
    return dynamics;
}
} // namespace

// Gives the peak over all channels and one RMS over all channels together. A measuredLength of
// zero or less selects the whole buffer, and measuredStart is then ignored.
Metrics computeLevelMetrics (const juce::AudioBuffer<float>& buffer, double sampleRate, std::int64_t measuredLength,
                             std::int64_t measuredStart)
{
    Metrics metrics;
    const int numChannels = buffer.getNumChannels();
    const std::int64_t numSamples = buffer.getNumSamples();

    metrics.sampleRate = sampleRate;
    metrics.channels = numChannels;
    metrics.numSamples = numSamples;
    metrics.durationSeconds = sampleRate > 0.0 ? static_cast<double> (numSamples) / sampleRate : 0.0;

    // The samples the levels cover; outside the buffer they count as silence.
    const std::int64_t measured = measuredLength > 0 ? measuredLength : numSamples;
    const std::int64_t first = std::clamp<std::int64_t> (measuredLength > 0 ? measuredStart : 0, 0, numSamples);
    const std::int64_t last = std::clamp<std::int64_t> (measuredLength > 0 ? measuredStart + measured : numSamples, first, numSamples);

    // A buffer without a usable rate is not measured at all, like an empty one.
    if (numChannels >= 1 && measured >= 1 && numSamples >= 1 && sampleRate > 0.0)
    {
        float peak = 0.0f;
        double sumOfSquares = 0.0;

        // When the measured range lies wholly outside the buffer, the loop does not run and both
        // levels are those of silence.
        for (int channel = 0; channel < numChannels && last > first; ++channel)
        {
            const float* samples = buffer.getReadPointer (channel);
            const auto range = juce::FloatVectorOperations::findMinAndMax (samples + first, static_cast<int> (last - first));
            peak = std::max ({ peak, std::abs (range.getStart()), std::abs (range.getEnd()) });
            sumOfSquares += energyOf (samples, first, last);
        }

        metrics.peakDb = amplitudeToDb (peak);
        // Divides by the requested length, not by last - first. With 48000 samples, a start of 100
        // and a length of 48000, 47900 samples are summed but the mean is taken over 48000.
        metrics.rmsDb = amplitudeToDb (std::sqrt (sumOfSquares / (static_cast<double> (numChannels) * static_cast<double> (measured))));
    }

    metrics.crestDb = metrics.peakDb - metrics.rmsDb;
    return metrics;
}

// Collects local maxima that stand out from their surroundings, then keeps the loudest that are
// far enough apart. The spectrum must be in rising frequency order, since neighbours are found by
// index.
std::vector<SpectrumPeak> computeSpectrumPeaks (const std::vector<PlotPoint>& spectrum)
{
    const auto count = static_cast<int> (spectrum.size());

    if (count < kMinimumSpectrumPointsForPeaks)
        return {};

    float highest = kSilenceFloorDb;

    for (const auto& point : spectrum)
        highest = std::max (highest, point.y);

    std::vector<SpectrumPeak> candidates;

    for (int i = 2; i <= count - 3; ++i)
    {
        const auto& point = spectrum[static_cast<size_t> (i)];

        // The stricter of two floors applies: with a highest level of -20 dB peaks must reach -74
        // dB, while with -50 dB the fixed -96 dB takes over from -104 dB.
        if (point.x < kPeakLowestHz || point.x > kPeakHighestHz || point.y < kPeakFloorDb || point.y < highest - kPeakRangeDb)
            continue;

        // Both comparisons are strict, so a flat top of equal points yields no peak.
        if (! (point.y > spectrum[static_cast<size_t> (i - 1)].y && point.y > spectrum[static_cast<size_t> (i + 1)].y))
            continue;

        // Compares with the higher of the two points eight places away, or with the end point
        // where the spectrum stops sooner. A peak at -30 dB with -40 and -30.5 dB there rises by
        // just 0.5 dB and is dropped.
        const float below = std::max (spectrum[static_cast<size_t> (std::max (i - kPeakProminenceReach, 0))].y, kSilenceFloorDb);
        const float above = spectrum[static_cast<size_t> (std::min (i + kPeakProminenceReach, count - 1))].y;

        if (point.y - std::max (below, above) < kPeakProminenceDb)
            continue;

        SpectrumPeak peak;
        peak.frequencyHz = point.x;
        peak.dB = point.y;
        candidates.push_back (peak);
    }

    // Loudest first, so that of two crowded peaks the louder one stays and the limit on the count
    // drops the quietest.
    std::sort (candidates.begin(), candidates.end(), [] (const SpectrumPeak& a, const SpectrumPeak& b) { return a.dB > b.dB; });

    std::vector<SpectrumPeak> peaks;

    for (const auto& candidate : candidates)
    {
        if (static_cast<int> (peaks.size()) >= kMaxSpectrumPeaks)
            break;

        const bool crowded = std::any_of (peaks.begin(), peaks.end(), [&] (const SpectrumPeak& taken)
                                          { return std::abs (centsBetween (candidate.frequencyHz, taken.frequencyHz)) < kPeakSeparationCents; });

        if (! crowded)
            peaks.push_back (candidate);
    }

    // Back in frequency order, which labelHarmonics relies on when it prefers the lower of two
    // equal candidates.
    std::sort (peaks.begin(), peaks.end(), [] (const SpectrumPeak& a, const SpectrumPeak& b) { return a.frequencyHz < b.frequencyHz; });
    return peaks;
}

// Tries peaks between 40 and 1200 Hz as the fundamental, scores each by how many of its multiples
// meet a peak and how strong those are, then labels every peak in place against the winner.
void labelHarmonics (std::vector<SpectrumPeak>& peaks)
{
    if (peaks.empty())
        return;

    float highest = kSilenceFloorDb;

    for (const auto& peak : peaks)
        highest = std::max (highest, peak.dB);

    const auto distanceInCents = [] (double frequency, double target)
    { return frequency > 0.0 ? std::abs (centsBetween (frequency, target)) : 0.0; };

    double bestScore = 0.0;
    double fundamental = 0.0;

    for (const auto& candidate : peaks)
    {
        const double f = candidate.frequencyHz;

        if (f < kFundamentalLowestHz || f > kFundamentalHighestHz || candidate.dB < highest - kFundamentalRangeDb)
            continue;

        double score = 0.0;
        int matches = 0;

        // A candidate at 1200 Hz is scored up to k = 16 (19200 Hz), because the next multiple
        // passes 20000 Hz.
        for (int k = 1; k <= kHarmonicsScored && f * k <= kHighestHarmonicHz; ++k)
        {
            const double target = f * k;
            const SpectrumPeak* nearest = nullptr;
            double nearestDistance = 0.0;

            for (const auto& peak : peaks)
            {
                const double distance = distanceInCents (peak.frequencyHz, target);

                if (nearest == nullptr || distance < nearestDistance
                    || (distance == nearestDistance && peak.frequencyHz < nearest->frequencyHz))
                {
                    nearest = &peak;
                    nearestDistance = distance;
                }
            }

            if (nearest != nullptr && nearestDistance <= kHarmonicToleranceCents)
            {
                ++matches;
                // Strength runs from 0 at 54 dB below the highest peak to 1 at the highest. A
                // match 27 dB down has 0.5 and adds 1.5 at k = 1 but 0.75 at k = 4, so low
                // harmonics weigh more.
                const double strength = std::clamp ((nearest->dB - (highest - kPeakRangeDb)) / kPeakRangeDb, 0.0f, 1.0f);
                score += (1.0 + strength) / std::sqrt (static_cast<double> (k));
            }
        }

        // Every candidate matches itself at k = 1, so a second match is the first real sign of a
        // series. The bonus is 0.18 up to 220 Hz and halves to 0.09 at 440 Hz, which tips close
        // scores towards the lower note.
        if (matches >= 2)
            score += kLowFundamentalBonus / std::max (f / kBonusReferenceHz, 1.0);

        if (score > bestScore)
        {
            bestScore = score;
            fundamental = f;
        }
    }

    // Reached when no peak passed the frequency and level test, since one that does scores at
    // least 1 from its own match. A lone peak at 3000 Hz thus becomes its own fundamental.
    if (fundamental <= 0.0)
    {
        fundamental = peaks.front().frequencyHz;

        for (const auto& peak : peaks)
        {
            if (peak.frequencyHz >= kFundamentalLowestHz && peak.frequencyHz <= kFundamentalHighestHz
                && peak.dB >= highest - kFallbackFundamentalRangeDb)
            {
                fundamental = peak.frequencyHz;
                break;
            }
        }
    }

    // Written as a negation so that a NaN also leaves here, with the peaks unlabelled.
    if (! (fundamental > 0.0))
        return;

    for (auto& peak : peaks)
    {
        // With a fundamental of 110 Hz, a peak at 331 Hz rounds to harmonic 3, expects 330 Hz and
        // lies about 5 cents sharp. A peak below half the fundamental would round to 0 and is held
        // at 1; its large deviation then keeps it from counting as near.
        const auto harmonic = static_cast<int> (std::clamp (std::round (peak.frequencyHz / fundamental), 1.0,
                                                            static_cast<double> (kHighestHarmonicNumber)));
        const double expected = fundamental * harmonic;
        peak.harmonicNumber = harmonic;
        peak.expectedHz = static_cast<float> (expected);
        peak.deltaCents = (peak.frequencyHz > 0.0f && expected > 0.0)
                              ? static_cast<float> (centsBetween (peak.frequencyHz, expected))
                              : 0.0f;
        peak.nearHarmonic = std::abs (peak.deltaCents) <= kHarmonicToleranceCents;
    }
}

// Reduces labelled peaks to one row per harmonic number, keeping the loudest; on equal levels the
// earlier one stays. Peaks that have not been through labelHarmonics carry no usable numbers.
std::vector<SpectrumPeak> selectHarmonicPeaks (const std::vector<SpectrumPeak>& peaks)
{
    std::vector<SpectrumPeak> table;

    for (const auto& peak : peaks)
    {
        if (! peak.nearHarmonic || peak.harmonicNumber < 1)
            continue;

        const auto row = std::find_if (table.begin(), table.end(), [&] (const SpectrumPeak& existing)
                                       { return existing.harmonicNumber == peak.harmonicNumber; });

        if (row == table.end())
            table.push_back (peak);
        else if (peak.dB > row->dB)
            *row = peak;
    }

    std::sort (table.begin(), table.end(), [] (const SpectrumPeak& a, const SpectrumPeak& b) { return a.harmonicNumber < b.harmonicNumber; });

    // Cut after sorting by number, so the highest harmonics go, whatever their level.
    if (static_cast<int> (table.size()) > kMaxHarmonicRows)
        table.resize (kMaxHarmonicRows);

    return table;
}

// Keeps the harmonic rows that rise at least 12 dB above the median of the spectrum around them,
// and returns them only when together they look like a series. It reads the stored spectrum and
// harmonicPeaks, which must come from the same refresh.
std::vector<SpectrumPeak> clearHarmonicPeaks (const Asset& asset)
{
    constexpr float kProminenceDb = 12.0f;
    constexpr float kNeighbourhoodOctaves = 1.0f / 3.0f;
    constexpr int kRowsForSeries = 3;

    // The median level of the spectrum within the neighbourhood of a frequency.
    const auto localMedianDb = [&asset] (float hz)
    {
        // A third of an octave to each side: around 1000 Hz this covers about 794 to 1260 Hz.
        const auto lo = hz * std::exp2 (-kNeighbourhoodOctaves), hi = hz * std::exp2 (kNeighbourhoodOctaves);
        std::vector<float> levels;

        for (const auto& point : asset.spectrum)
            if (point.x >= lo && point.x <= hi)
                levels.push_back (point.y);

        // With no spectrum to compare against, an infinite median makes the prominence test fail,
        // so the row is dropped.
        if (levels.empty())
            return std::numeric_limits<float>::infinity();

        // A partial ordering is enough to place the middle value. With an even count this is the
        // upper of the two middle levels.
        const auto middle = levels.begin() + static_cast<std::ptrdiff_t> (levels.size() / 2);
        std::nth_element (levels.begin(), middle, levels.end());
        return *middle;
    };

    std::vector<SpectrumPeak> rows;
    bool hasFundamental = false;

    for (const auto& row : asset.harmonicPeaks)
    {
        if (row.nearHarmonic && row.frequencyHz > 0.0f && row.dB - localMedianDb (row.frequencyHz) >= kProminenceDb)
        {
            rows.push_back (row);
            hasFundamental = hasFundamental || row.harmonicNumber == 1;
        }
    }

    // One or two rows without harmonic 1 may be chance matches and are discarded, while a
    // fundamental on its own is kept.
    if (! hasFundamental && static_cast<int> (rows.size()) < kRowsForSeries)
        rows.clear();

    return rows;
}

// Finds a common top for plots that show several assets on one scale. Null assets and levels that
// are not finite are skipped, so one bad point cannot stretch the axis.
float spectrumPlotTopDb (std::initializer_list<const Asset*> assets, float defaultTop)
{
    constexpr float kStepDb = 10.0f;
    auto highest = defaultTop;

    for (const auto* asset : assets)
        if (asset != nullptr)
            for (const auto& point : asset->spectrum)
                if (std::isfinite (point.y))
                    highest = std::max (highest, point.y);

    // Rises from the default in whole 10 dB steps: with a default of 0, a highest level of 12.5
    // gives 20, and exactly 10 gives 10.
    return highest <= defaultTop ? defaultTop : defaultTop + kStepDb * std::ceil ((highest - defaultTop) / kStepDb);
}

namespace
{
// Recomputes every field that reads the bulk delay. The mono buffer must be the mix of this
// asset's own buffer, because its samples are read up to that buffer's length. An asset without a
// dry ignores its delay.
void refreshAlignedFields (Asset& asset, const juce::AudioBuffer<float>& monoBuffer)
{
    const auto& buffer = asset.buffer;
    const double sampleRate = asset.sampleRate;
    const std::int64_t numSamples = buffer.getNumSamples();
    const std::int64_t spanned = asset.renderReferenceLength;
    const std::int64_t delay = spanned > 0 ? asset.bulkDelaySamples : 0;

    // A wet's levels cover its dry's span (moved by its bulk delay), as the dry's own do: its
    // tail would otherwise lower the RMS and raise the crest of a plug-in that changes neither.
    asset.analysisSummary = computeLevelMetrics (buffer, sampleRate, spanned, delay);

    // Cleared even when no new curve follows, so a delay that returns to zero leaves no old curve
    // behind; dynamicsRms already lines up in that case.
    asset.alignedDynamicsRms.clear();

    // Uses the dry's own grid without a tail and cuts the windows at the dry's length, so each
    // remaining point can be compared with the dry's point at the same time.
    if (delay != 0 && sampleRate > 0.0 && numSamples >= 1)
        asset.alignedDynamicsRms = computeRmsCurve (monoBuffer.getReadPointer (0), numSamples, spanned,
                                                    curveGrid (spanned, spanned), sampleRate, delay);

    asset.spectrum = computeComparableSpectrum (monoBuffer, sampleRate, kSpectrumFftOrder, spanned, delay);
    asset.spectrumPeaks = computeSpectrumPeaks (asset.spectrum);
    labelHarmonics (asset.spectrumPeaks);
    asset.harmonicPeaks = selectHarmonicPeaks (asset.spectrumPeaks);
}
} // namespace

// Enough after a change of bulkDelaySamples alone: the envelope, decay, reverb, dynamics and
// images do not read it and stay as they are. Changed audio, rate or reference length needs
// refreshAnalysis.
void refreshAlignedAnalysis (Asset& asset)
{
    refreshAlignedFields (asset, mixToMono (asset.buffer));
}

void refreshAnalysis (Asset& asset)
{
    const auto& buffer = asset.buffer;
    const double sampleRate = asset.sampleRate;
    const std::int64_t numSamples = buffer.getNumSamples();
    const bool analysable = sampleRate > 0.0 && numSamples >= 1;

    // Emptied before the check below takes effect, so an asset without samples or a usable rate
    // does not keep curves and metrics of earlier audio.
    asset.envelope.clear();
    asset.energyDecay.clear();
    asset.dynamicsRms.clear();
    asset.reverbSpace = {};
    asset.dynamics = {};

    // One mono mix serves every step that reads the summed signal; a one-channel buffer is
    // its own mix, so the spectral steps read it without mixing again.
    const auto monoBuffer = mixToMono (buffer);
    // Stays at -1 when the asset cannot be analysed, and is passed on in that form to the spatial
    // heatmap.
    std::int64_t onset = -1;

    if (analysable)
    {
        const float* mono = monoBuffer.getReadPointer (0);
        onset = findOnsetIndex (mono, numSamples);

        // One grid serves the envelope and the RMS curve, so points with the same index have the
        // same time.
        const auto grid = curveGrid (numSamples, asset.renderReferenceLength);

        asset.envelope = computeEnvelope (mono, grid, sampleRate);
        asset.energyDecay = computeEnergyDecay (mono, numSamples, onset, sampleRate);
        // Limited to the buffer because a wet may be shorter than its dry; a window cut at the
        // dry's length could otherwise end past the last sample, and its point would be left out.
        const auto spanEnd = asset.renderReferenceLength > 0 ? std::min (asset.renderReferenceLength, numSamples) : numSamples;
        asset.dynamicsRms = computeRmsCurve (mono, numSamples, spanEnd, grid, sampleRate);
        asset.reverbSpace = computeReverbMetrics (buffer, mono, numSamples, onset, sampleRate, asset.energyDecay);
        asset.dynamics = computeDynamicsMetrics (mono, numSamples, onset, sampleRate, asset.dynamicsRms);
    }

    // Runs for an asset that cannot be analysed too, so its level summary and spectral fields are
    // replaced along with the rest.
    refreshAlignedFields (asset, monoBuffer);

    // The current images are moved in and the results moved back out by index, so the order blue,
    // yellow, pink must match on both sides.
    auto spectrograms = computeSpectrogramImages (monoBuffer, sampleRate, { std::move (asset.spectrogramBlue), std::move (asset.spectrogramYellow), std::move (asset.spectrogramPink) });
    asset.spectrogramBlue = std::move (spectrograms[0]);
    asset.spectrogramYellow = std::move (spectrograms[1]);
    asset.spectrogramPink = std::move (spectrograms[2]);

    // Takes the unmixed buffer, since the mono mix no longer holds the differences between
    // channels.
    asset.spatialHeatmap = computeSpatialHeatmapAnalysis (buffer, sampleRate, onset, std::move (asset.spatialHeatmap.image));
}
} // namespace orbantis::audio_doctor
