/*
 * Builds artificial room tone from a recording: it finds stretches of quiet, noise-like sound in
 * the mono mix, averages their magnitude spectrum, and turns that spectrum into new noise by
 * giving every bin a random phase. extract runs the steps in order, and each step takes the
 * results of the earlier ones. Analysis and synthesis share the window table and the member FFT
 * buffer, which every frame overwrites, so two of these calls must not run on one object at once.
 * The loops over frames check for a stop request before each frame and then return early with an
 * empty, zero or partly filled result.
 */
#include "audio_lab/RoomToneExtractor.h"

#include "audio_doctor/engine/FrequencyAnalysis.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <numeric>

namespace orbantis
{
namespace
{
constexpr double kRmsFloor = 1e-10;
// The level given to a frame whose RMS is at or below kRmsFloor, where the logarithm would run
// towards minus infinity.
constexpr float kFloorLevelDb = -120.0f;
constexpr float kMagnitudeFloor = 1e-10f;
constexpr double kEnergyFloor = 1e-10;
constexpr double kOutlierFactor = 3.0;
// Outliers are judged against a running mean, which needs this many accepted frames before it is
// used.
constexpr int kFramesBeforeOutliers = 4;
constexpr double kFallbackLevelOfSpectrum = 0.03;

// The noise's phases: a linear congruential generator in 64-bit arithmetic whose bits 16 … 47
// equal those of the 48-bit generator with the same constants.
constexpr std::uint64_t kRandomMultiplier = 0x5DEECE66DULL;
constexpr std::uint64_t kRandomIncrement = 11;
// Spaces the channels' seeds, so that each channel gets its own noise: 31337 for the first, 62674
// for the second.
constexpr std::uint64_t kRandomSeedStep = 31337;
// The largest 32-bit draws divided by 2^32 round to 1.0f as floats; this cap keeps the draw below
// 1 and the phase below a full turn.
constexpr float kLargestUnitDraw = 0.9999999f;
constexpr float kTwoPi = 6.2831855f;

double sumOfSquares (const float* samples, int count)
{
    double sum = 0.0;

    for (int i = 0; i < count; ++i)
        sum += static_cast<double> (samples[i]) * samples[i];

    return sum;
}

// Tells the progress, if any, that done of total frames are done: every kProgressFrames frames
// and at the last.
void tellProgress (const RoomToneExtractor::Progress& progress, std::int64_t done, std::int64_t total)
{
    if (progress && total > 0 && (done % RoomToneExtractor::kProgressFrames == 0 || done == total))
        progress (static_cast<float> (static_cast<double> (done) / static_cast<double> (total)));
}
} // namespace

RoomToneExtractor::RoomToneExtractor()
{
    // The last argument scales the Hann table so that its mean is 1.
    juce::dsp::WindowingFunction<float>::fillWindowingTables (window.data(), kFrameLength, juce::dsp::WindowingFunction<float>::hann, true);
}

juce::AudioBuffer<float> RoomToneExtractor::mixToMono (const juce::AudioBuffer<float>& recording)
{
    // The qualifier is needed: the bare name would find this method itself and recurse.
    return audio_doctor::mixToMono (recording);
}

void RoomToneExtractor::analyseFrame (const float* frame, std::vector<float>& magnitudes)
{
    // The transform works in place and needs room for complex output, so the windowed frame fills
    // the front of the buffer and the rest is zeroed of the previous frame's values.
    juce::FloatVectorOperations::multiply (fftData.data(), frame, window.data(), kFrameLength);
    std::fill (fftData.begin() + kFrameLength, fftData.end(), 0.0f);
    fft.performRealOnlyForwardTransform (fftData.data(), true);

    magnitudes.resize (kSpectrumBins);

    // The transform leaves real and imaginary parts interleaved, bin k at 2k and 2k + 1.
    for (int k = 0; k < kSpectrumBins; ++k)
        magnitudes[static_cast<size_t> (k)] = std::hypot (fftData[static_cast<size_t> (2 * k)], fftData[static_cast<size_t> (2 * k + 1)]);
}

// Works in two passes, because the silence threshold depends on all frames: the first records each
// frame's level and whether its spectrum is flat, the second keeps the flat frames close to the
// noise floor. Runs of kept frames become segments. If no run is long enough, the quietest frames
// serve instead, so a recording of at least one frame gives a result unless a stop is requested.
std::vector<RoomToneExtractor::SilentSegment> RoomToneExtractor::detectSilentSegments (const juce::AudioBuffer<float>& mono,
                                                                                      const Progress& progress)
{
    struct FrameInfo
    {
        bool silent = false;  // flat, then also below the threshold
        int offset = 0;
        float levelDb = kFloorLevelDb;
    };

    const int length = mono.getNumChannels() > 0 ? mono.getNumSamples() : 0;
    const float* samples = mono.getNumChannels() > 0 ? mono.getReadPointer (0) : nullptr;
    std::vector<FrameInfo> frames;
    std::vector<float> magnitudes;
    // Whole frames only: a length of kFrameLength + 2 * kHop gives 3, and anything shorter than
    // one frame gives 0. It serves the progress and must match the loop below.
    const std::int64_t frameCount = length >= kFrameLength ? (length - kFrameLength) / kHop + 1 : 0;

    // Comparing the remaining length avoids the overflow that offset + kFrameLength could cause
    // near the largest int.
    for (int offset = 0; length - offset >= kFrameLength; offset += kHop)
    {
        if (isStopRequested())
            return {};

        const float* frame = samples + offset;
        const double rms = std::sqrt (sumOfSquares (frame, kFrameLength) / kFrameLength);
        const float levelDb = rms > kRmsFloor ? static_cast<float> (20.0 * std::log10 (rms)) : kFloorLevelDb;

        analyseFrame (frame, magnitudes);

        double sum = 0.0, logSum = 0.0;

        // Bin 0 is left out, as a constant offset says nothing about how noise-like the frame is;
        // hence the division by kSpectrumBins - 1 below.
        for (int k = 1; k < kSpectrumBins; ++k)
        {
            // The floor keeps the logarithm finite; a single zero bin would otherwise pull the
            // geometric mean to 0.
            const double v = std::max (magnitudes[static_cast<size_t> (k)], kMagnitudeFloor);
            sum += v;
            logSum += std::log (v);
        }

        const double mean = sum / (kSpectrumBins - 1);
        const double geometricMean = std::exp (logSum / (kSpectrumBins - 1));
        // Spectral flatness is the geometric mean over the arithmetic mean: near 1 for even noise,
        // near 0 for a few strong tones. Magnitudes 1 and 4 give 2 / 2.5 = 0.8. Digital silence
        // would score a perfect 1 from its floored bins, so the test on the mean excludes it.
        const bool flat = mean > kMagnitudeFloor && geometricMean / mean > kFlatnessThreshold;

        frames.push_back ({ flat, offset, levelDb });
        tellProgress (progress, static_cast<std::int64_t> (frames.size()), frameCount);
    }

    // The noise floor: a low percentile of the noise-like frames' levels.
    std::vector<float> flatLevels;

    for (const auto& frame : frames)
        if (frame.silent)
            flatLevels.push_back (frame.levelDb);

    if (! flatLevels.empty())
    {
        // The index is rounded down and is 0 for a single level.
        const auto floorAt = flatLevels.begin() + static_cast<std::ptrdiff_t> ((flatLevels.size() - 1) * kNoiseFloorPercentile / 100);
        // Puts at floorAt the value a full sort would put there, without sorting the rest.
        std::nth_element (flatLevels.begin(), floorAt, flatLevels.end());
        const float threshold = *floorAt + kSilenceMarginDb;

        for (auto& frame : frames)
            frame.silent = frame.silent && frame.levelDb < threshold;
    }

    std::vector<SilentSegment> segments;

    for (size_t i = 0; i < frames.size();)
    {
        size_t runEnd = i;

        while (runEnd < frames.size() && frames[runEnd].silent)
            ++runEnd;

        // A segment runs from the start of its first frame to the end of its last, with the end
        // exclusive. Shorter runs are dropped.
        if (runEnd - i >= static_cast<size_t> (kMinimumSilentRun))
            segments.push_back ({ frames[i].offset, frames[runEnd - 1].offset + kFrameLength });

        // On a frame that is not silent runEnd equals i, so the step of at least one keeps the
        // loop moving.
        i = std::max (runEnd, i + 1);
    }

    if (segments.empty() && ! frames.empty())
    {
        // The quietest frames instead, in a stable order so that a run is repeatable.
        std::stable_sort (frames.begin(), frames.end(), [] (const FrameInfo& a, const FrameInfo& b) { return a.levelDb < b.levelDb; });
        // A tenth of the frames, but at least kMinimumFallbackFrames and never more than there
        // are. Each becomes a segment of its own, ordered by level and not by time.
        const auto count = std::min (frames.size(), std::max (static_cast<size_t> (kMinimumFallbackFrames), frames.size() / 10));

        for (size_t i = 0; i < count; ++i)
            segments.push_back ({ frames[i].offset, frames[i].offset + kFrameLength });
    }

    return segments;
}

// Averages the magnitudes frame by frame over all segments, leaving out frames that are suddenly
// much louder than those accepted so far. Because the comparison is with a running mean, the order
// of the segments can affect which frames are left out.
std::vector<float> RoomToneExtractor::averageNoiseSpectrum (const juce::AudioBuffer<float>& mono, const std::vector<SilentSegment>& segments,
                                                            const Progress& progress)
{
    std::vector<double> sum (kSpectrumBins, 0.0);
    std::vector<float> magnitudes;
    int accepted = 0;
    double meanEnergy = 0.0;
    const int length = mono.getNumChannels() > 0 ? mono.getNumSamples() : 0;

    // Frames must lie inside both the segment and the mix.
    const auto framesOf = [length] (const SilentSegment& segment)
    {
        // Negative when the segment lies wholly outside the mix, which then counts as no frames.
        const int span = std::min (segment.end, length) - std::max (segment.start, 0);
        return span >= kFrameLength ? static_cast<std::int64_t> ((span - kFrameLength) / kHop + 1) : std::int64_t { 0 };
    };
    std::int64_t frameCount = 0, framesDone = 0;

    for (const auto& segment : segments)
        frameCount += framesOf (segment);

    for (const auto& segment : segments)
    {
        const int end = std::min (segment.end, length);

        for (int offset = std::max (segment.start, 0); end - offset >= kFrameLength; offset += kHop)
        {
            // synthesise answers an all-zero spectrum with silence.
            if (isStopRequested())
                return std::vector<float> (kSpectrumBins, 0.0f);

            analyseFrame (mono.getReadPointer (0) + offset, magnitudes);
            tellProgress (progress, ++framesDone, frameCount);

            const double energy = std::accumulate (magnitudes.begin(), magnitudes.end(), 0.0,
                                                   [] (double e, float m) { return e + static_cast<double> (m) * m; });

            // With a mean of 2, a frame of energy 7 scores 3.5 and is skipped. Skipped frames
            // leave the mean alone, so a loud passage cannot raise the limit for the frames after
            // it.
            if (accepted >= kFramesBeforeOutliers && meanEnergy > kEnergyFloor && energy / meanEnergy > kOutlierFactor)
                continue;

            for (int k = 0; k < kSpectrumBins; ++k)
                sum[static_cast<size_t> (k)] += magnitudes[static_cast<size_t> (k)];

            // Updates the mean without storing the energies: a mean of 2 over 4 frames and a new
            // energy of 4.5 give (8 + 4.5) / 5 = 2.5.
            meanEnergy = (meanEnergy * accepted + energy) / (accepted + 1);
            ++accepted;
        }
    }

    std::vector<float> spectrum (kSpectrumBins, 0.0f);

    if (accepted > 0)
        for (int k = 0; k < kSpectrumBins; ++k)
            spectrum[static_cast<size_t> (k)] = static_cast<float> (sum[static_cast<size_t> (k)] / accepted);

    return spectrum;
}

// Takes the RMS over all segment samples together, so longer segments weigh more, and samples that
// two segments share count twice. Gives 0 when no segment overlaps the mix.
float RoomToneExtractor::measureSegmentLevel (const juce::AudioBuffer<float>& mono, const std::vector<SilentSegment>& segments)
{
    const int length = mono.getNumChannels() > 0 ? mono.getNumSamples() : 0;
    double sum = 0.0;
    std::int64_t count = 0;

    for (const auto& segment : segments)
    {
        const int start = std::max (segment.start, 0);
        const int end = std::min (segment.end, length);

        if (end > start)
        {
            sum += sumOfSquares (mono.getReadPointer (0) + start, end - start);
            count += end - start;
        }
    }

    return count > 0 ? static_cast<float> (std::sqrt (sum / static_cast<double> (count))) : 0.0f;
}

// Overlap-adds windowed frames of random-phase noise for each channel, then scales the channel to
// the target level. That final scaling makes the absolute scale of the spectrum and of the
// transforms irrelevant; only the spectrum's shape matters.
juce::AudioBuffer<float> RoomToneExtractor::synthesise (const std::vector<float>& spectrum, float segmentRms, double sampleRate,
                                                        double seconds, int channelCount, const Progress& progress)
{
    const int channels = std::max (channelCount, 1);

    // Written as a negation so that NaN is caught too.
    if (! (sampleRate > 0.0) || ! std::isfinite (sampleRate))
        return juce::AudioBuffer<float> (channels, 0);

    // The upper limit leaves room for one more frame, so that length + kFrameLength below still
    // fits an int.
    const auto samplesFor = [sampleRate] (double s)
    { return std::clamp (std::trunc (sampleRate * s), 0.0, static_cast<double> (std::numeric_limits<int>::max() - kFrameLength)); };

    double wanted = samplesFor (seconds);

    // A request shorter than one sample, or NaN, gets the default duration: 0.00001 s at 48000 Hz
    // is 0.48, truncated to 0.
    if (! (wanted >= 1.0))
        wanted = samplesFor (kDefaultSeconds);

    const int length = static_cast<int> (wanted);
    juce::AudioBuffer<float> roomTone (channels, length);
    roomTone.clear();

    // Without a usable spectrum the result is silence of the full requested length.
    if (spectrum.size() < static_cast<size_t> (kSpectrumBins)
        || std::accumulate (spectrum.begin(), spectrum.end(), 0.0) < kEnergyFloor)
        return roomTone;

    // Roll off below 80 Hz, quadratically towards bin 0.
    std::vector<float> magnitudes (spectrum.begin(), spectrum.begin() + kSpectrumBins);
    // The cutoff divided by the width of a bin. At least 1, which avoids a division by zero below
    // and means that bin 0 is always removed.
    const int rollOffBins = std::max (static_cast<int> (kRollOffHz / (sampleRate / kFrameLength)), 1);

    for (int u = 0; u < std::min (rollOffBins, kSpectrumBins); ++u)
    {
        // With 4 roll-off bins, bins 0 to 3 are scaled by 0, 1/16, 1/4 and 9/16.
        const float r = static_cast<float> (u) / static_cast<float> (rollOffBins);
        magnitudes[static_cast<size_t> (u)] *= r * r;
    }

    // The segments' level in the bands the roll-off keeps (a room's rumble below 80 Hz does not
    // lift the bands above it).
    const double keptEnergy = sumOfSquares (magnitudes.data(), kSpectrumBins);
    const double measuredEnergy = sumOfSquares (spectrum.data(), kSpectrumBins);
    // If the roll-off keeps a quarter of the energy, a segment RMS of 0.01 becomes a target of
    // 0.01 * sqrt (0.25) = 0.005. Without a measured level the target is derived from the spectrum
    // alone.
    const double target = segmentRms > 0.0f
                              ? static_cast<double> (segmentRms) * std::sqrt (keptEnergy / std::max (measuredEnergy, kEnergyFloor))
                              : std::sqrt (keptEnergy / kSpectrumBins) * kFallbackLevelOfSpectrum;

    // The last frame may start at length itself, so the buffer holds one frame more than the
    // result.
    std::vector<float> signal (static_cast<size_t> (length + kFrameLength));
    const std::int64_t framesPerChannel = length / kHop + 1;
    std::int64_t framesDone = 0;

    for (int ch = 0; ch < channels; ++ch)
    {
        // A fixed seed per channel makes the noise repeatable from run to run.
        std::uint64_t state = static_cast<std::uint64_t> (ch + 1) * kRandomSeedStep;
        std::fill (signal.begin(), signal.end(), 0.0f);

        for (int start = 0; start <= length; start += kHop)
        {
            // Channels already finished keep their noise; this one and the later ones stay silent.
            if (isStopRequested())
                return roomTone;

            // The inverse transform left the previous frame's samples in this buffer.
            std::fill (fftData.begin(), fftData.end(), 0.0f);

            for (int k = 0; k < kSpectrumBins; ++k)
            {
                // Unsigned arithmetic wraps on overflow, which the generator relies on.
                state = state * kRandomMultiplier + kRandomIncrement;
                const auto bits = static_cast<std::uint32_t> (state >> 16);
                const float u = std::min (static_cast<float> (static_cast<double> (bits) / 4294967296.0), kLargestUnitDraw);
                const float phase = u * kTwoPi;
                fftData[static_cast<size_t> (2 * k)] = magnitudes[static_cast<size_t> (k)] * std::cos (phase);
                fftData[static_cast<size_t> (2 * k + 1)] = magnitudes[static_cast<size_t> (k)] * std::sin (phase);
            }

            fft.performRealOnlyInverseTransform (fftData.data());
            float* out = signal.data() + start;

            // The window fades each frame towards its ends, so that neighbouring frames with
            // unrelated phases join without clicks.
            for (int i = 0; i < kFrameLength; ++i)
                out[i] += fftData[static_cast<size_t> (i)] * window[static_cast<size_t> (i)];

            tellProgress (progress, ++framesDone, framesPerChannel * channels);
        }

        // Only the part that is returned is measured, not the tail beyond length.
        const double rms = std::sqrt (sumOfSquares (signal.data(), length) / std::max (length, 1));

        // Skipped for a practically silent channel, where the division would give a huge or
        // infinite gain.
        if (rms > kRmsFloor)
            juce::FloatVectorOperations::multiply (signal.data(), static_cast<float> (target / rms), length);

        roomTone.copyFrom (ch, 0, signal.data(), length);
    }

    return roomTone;
}

juce::AudioBuffer<float> RoomToneExtractor::extract (const juce::AudioBuffer<float>& recording, double sampleRate, double seconds,
                                                     int channelCount)
{
    // The segments hold sample offsets into this mix, so the later steps must be given the same
    // one. With no segments, the spectrum and the level are both zero and the result is silence.
    const auto mono = mixToMono (recording);
    const auto segments = detectSilentSegments (mono);
    const auto spectrum = averageNoiseSpectrum (mono, segments);
    return synthesise (spectrum, measureSegmentLevel (mono, segments), sampleRate, seconds, channelCount);
}
} // namespace orbantis
