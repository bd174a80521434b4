/*
 * Measures incoming audio block by block: peak and true-peak levels, RMS, loudness, correlation,
 * band levels, and frames for spectrum and spatial displays. prepareToPlay sizes the buffers and
 * resets the meters; processBlock then routes and trims the input, builds a left/right analysis
 * pair and hands it to the measuring methods. Their order matters, because the slot inputs, the
 * pair and its sums, and the K-weighted energies are members that later steps read. Results leave
 * through atomics and frame rings, and the audio buffer is cleared at the end. Captured system
 * audio also reaches the recorder and the history directly, through systemAudioArrived on the
 * capture's thread.
 */
#include "app/core/PluginProcessor.h"

#include "app/core/BiquadLanes.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <thread>

namespace orbantis
{
namespace
{
using Float4 = BiquadLanes::Float4;
using Int4 = std::int32_t __attribute__ ((vector_size (16)));

// Caps the per-slot window, and with it the number of entries used in the fixed-size block rings:
// with 256-sample blocks, 2097152 / 256 is at most 8192.
constexpr int maxChannelWindowSamples = 2097152;
constexpr float bandLowEdgeHz = 250.0f;
constexpr float bandHighEdgeHz = 2000.0f;
constexpr float bandQ = 0.707f;
// As a mean square, 1e-10 is -100 dB; as an amplitude, the 1e-8 below is -160 dB. At or under
// these the fixed silent values are reported instead of a logarithm.
constexpr double silentMeanSquare = 1e-10;
constexpr double silentLevel = 1e-8;
constexpr float largestFloat = std::numeric_limits<float>::max();

// Spatial map.
constexpr float spatialLowestHz = 100.0f;
constexpr float spatialHighestHz = 20000.0f;
// This is 1 / ln(200), where 200 is spatialHighestHz / spatialLowestHz, so it has to change
// together with either edge.
constexpr float inverseLogOf200 = 0.188739166f;

float levelDb (double linear) noexcept
{
    // The threshold keeps zero away from log10, and a NaN fails the comparison and reads as
    // silence too. An amplitude of 0.5 gives about -6.02 dB.
    return linear > silentLevel ? (float) (20.0 * std::log10 (linear)) : ORBANTISAudioProcessor::silentDb;
}

float loudnessLufs (double meanSquare) noexcept
{
    return meanSquare > silentMeanSquare ? (float) IntegratedLoudnessGate::loudnessOf (meanSquare)
                                         : ORBANTISAudioProcessor::silentLufs;
}

bool isFiniteBits (float x) noexcept
{
    // An exponent field of all ones means infinity or NaN. Testing the bits rather than comparing
    // floats still works in a build whose math options assume finite values.
    return (std::bit_cast<std::uint32_t> (x) & 0x7f800000u) != 0x7f800000u;
}

// The input trim as a gain: -100 dB and below is silence.
float trimGain (float trimDb) noexcept
{
    // The factor 0.05 is 1/20, so -20 dB gives 0.1 and 0 dB gives 1. A NaN trim fails the
    // comparison and gives 0.
    return trimDb > -100.0f ? std::pow (10.0f, trimDb * 0.05f) : 0.0f;
}

// A sample times the trim's gain; one that is not finite after it counts as 0.
float trimmedSample (float gain, float x) noexcept
{
    const float y = gain * x;
    return isFiniteBits (y) ? y : 0.0f;
}

// Sum of values [start, start + count) of a power-of-two ring, in double precision.
double sumRing (const std::vector<float>& ring, int mask, int start, int count) noexcept
{
    // Four separate partial sums let the compiler add in parallel lanes, which a single running
    // sum would forbid by its fixed order of additions.
    double a = 0.0, b = 0.0, c = 0.0, d = 0.0;
    const float* data = ring.data();
    // Callers pass a write position minus a window length, so start may be negative. The mask
    // still wraps it: with mask 7, a start of -3 becomes 5.
    int position = start & mask;

    while (count > 0)
    {
        // One run reaches at most to the end of the ring, and the next starts at 0. With mask 7,
        // start 6 and count 5, the runs are 2 values and then 3.
        const int run = std::min (count, mask + 1 - position);
        const float* p = data + position;
        int i = 0;

        for (; i + 4 <= run; i += 4)
        {
            a += p[i];
            b += p[i + 1];
            c += p[i + 2];
            d += p[i + 3];
        }

        for (; i < run; ++i)
            a += p[i];

        count -= run;
        position = 0;
    }

    return (a + b) + (c + d);
}

// Runs the two K-weighting sections of four channels over samples [start, end) and returns each
// lane's sum of finite squares. With energy, lanes 0 and 1 (the analysis pair) also give
// kL^2 + kR^2 per sample.
template <bool WithEnergy>
Float4 runKLanes (BiquadLanes& first, BiquadLanes& second, const float* const* inputs,
                  int start, int end, float* energy) noexcept
{
    const Float4 largest = { largestFloat, largestFloat, largestFloat, largestFloat };
    Float4 sum {};

    for (int i = start; i < end; ++i)
    {
        const Float4 x = { inputs[0][i], inputs[1][i], inputs[2][i], inputs[3][i] };
        const Float4 y = second.processSample (first.processSample (x));
        Float4 squares = y * y;
        // The comparison yields all ones in a lane that holds a finite square and zeros for
        // infinity or NaN, so the AND turns a bad square into 0 and one sample cannot spoil the
        // sum.
        squares = (Float4) ((Int4) squares & (Int4) (squares <= largest));
        sum += squares;

        // Two finite squares can still add up to infinity; the clamp keeps each stored energy
        // finite, since the loudness windows add and later subtract these values.
        if constexpr (WithEnergy)
            energy[i] = std::min (squares[0] + squares[1], largestFloat);
    }

    return sum;
}
} // namespace

//==============================================================================
ORBANTISAudioProcessor::ORBANTISAudioProcessor()
    : juce::AudioProcessor (BusesProperties().withInput ("Input", juce::AudioChannelSet::discreteChannels (maxInputChannels), true)),
      fft (fftSize),
      fftWindow ((size_t) fftSize, juce::dsp::WindowingFunction<float>::hann, true)
{
    for (int slot = 0; slot < psrSlotCount; ++slot)
    {
        psrDb[(size_t) slot].store (0.0f, std::memory_order_relaxed);
        // A channel index of -1 marks a slot with no channel.
        psrChannelIndex[(size_t) slot].store (-1, std::memory_order_relaxed);
    }

    activeChannels.fill (-1);
    selectedChannels.fill (-1);

    kFilterLeft.prepare (getCurrentSampleRate());
    kFilterRight.prepare (getCurrentSampleRate());

    for (auto& filter : channelKFilters)
        filter.prepare (getCurrentSampleRate());

    prepareSpatialBins();
    systemAudioCapture = std::make_unique<SystemAudioCapture>();
    systemAudioCapture->setListener (this);
}

ORBANTISAudioProcessor::~ORBANTISAudioProcessor()
{
    // A start thread may keep the capture's tap running a moment after the capture is gone.
    systemAudioCapture->setListener (nullptr);
}

namespace
{
// Null until setEditorMaker is called; until then createEditor returns no editor.
ORBANTISAudioProcessor::EditorMaker editorMaker = nullptr; // message thread only
} // namespace

void ORBANTISAudioProcessor::setEditorMaker (EditorMaker maker) noexcept
{
    editorMaker = maker;
}

juce::AudioProcessorEditor* ORBANTISAudioProcessor::createEditor()
{
    return editorMaker != nullptr ? editorMaker (*this) : nullptr;
}

bool ORBANTISAudioProcessor::hasEditor() const
{
    return true;
}

bool ORBANTISAudioProcessor::isBusesLayoutSupported (const BusesLayout& layout) const
{
    // Accepts one to maxInputChannels inputs and no main output at all, as the processor only
    // measures.
    const int inputs = layout.getMainInputChannelSet().size();
    return inputs >= 1 && inputs <= maxInputChannels && layout.getMainOutputChannelSet().size() == 0;
}

//==============================================================================
void ORBANTISAudioProcessor::prepareToPlay (double sampleRate, int maximumExpectedSamplesPerBlock)
{
    // A rate that is NaN, infinite, zero or negative is replaced by 48000, because every window
    // length and filter design below derives from it.
    const double rate = (std::isfinite (sampleRate) && sampleRate > 0.0) ? sampleRate : 48000.0;
    const int blockCapacity = std::max (maximumExpectedSamplesPerBlock, 1);

    currentSampleRate.store (rate, std::memory_order_release);
    // Tells the base class the corrected rate, so that its own rate agrees with the one used for
    // the windows and filters here.
    setRateAndBufferSizeDetails (rate, maximumExpectedSamplesPerBlock);

    analysisBuffer.setSize (2, blockCapacity, false, true, false);
    analysisBuffer.clear();
    slotInputs.setSize (psrSlotCount, blockCapacity, false, true, false);
    slotInputs.clear();
    pairInterleaved.assign ((size_t) blockCapacity * 2, 0.0f);
    blockEnergy.assign ((size_t) blockCapacity, 0.0f);
    // Zeros that runKWeighting feeds to lanes without a channel. Nothing may write to this buffer
    // after it is filled here.
    silentInput.assign ((size_t) blockCapacity, 0.0f);

    // Filters.
    kFilterLeft.prepare (rate);
    kFilterRight.prepare (rate);

    for (auto& filter : channelKFilters)
        filter.prepare (rate);

    truePeakMeterLeft.prepare (rate, blockCapacity);
    truePeakMeterRight.prepare (rate, blockCapacity);
    truePeakHoldLeft.prepare (rate);
    truePeakHoldRight.prepare (rate);

    using Coefficients = juce::dsp::IIR::Coefficients<float>;
    const auto lowPass250 = Coefficients::makeLowPass (rate, bandLowEdgeHz, bandQ);
    const auto highPass250 = Coefficients::makeHighPass (rate, bandLowEdgeHz, bandQ);
    const auto lowPass2k = Coefficients::makeLowPass (rate, bandHighEdgeHz, bandQ);
    const auto highPass2k = Coefficients::makeHighPass (rate, bandHighEdgeHz, bandQ);
    // These raw pointers stay valid because the four reference-counted designs above live until
    // the end of this method.
    const Coefficients* designs[] = { lowPass250.get(), highPass250.get(), lowPass2k.get(), highPass2k.get() };

    for (size_t i = 0; i < bandFilters.size(); ++i)
    {
        // Each design serves two neighbouring filters, left then right: 0 and 1 take the 250 Hz
        // low-pass, 2 and 3 the 250 Hz high-pass, 4 and 5 the 2 kHz low-pass, 6 and 7 the 2 kHz
        // high-pass. runBandFilters relies on this order.
        bandFilters[i].setCoefficients (*designs[i / 2]);
        bandFilters[i].reset();
    }

    // Per-slot 3-second windows.
    for (auto& ring : channelBlockEnergy)
        ring.fill (0.0f);

    channelWindowEnergy.fill (0.0);
    channelBlockAccumulator.fill (0.0);
    channelWindowSamples = (std::int32_t) juce::jlimit (1.0, (double) maxChannelWindowSamples, std::round (shortTermWindowSeconds * rate));
    // At 48 kHz a 3-second window is 144000 samples, and 144000 / 256 gives 562 whole blocks. The
    // block still being filled is added separately in publishPsr.
    blockRingLength = std::max (channelWindowSamples / psrBlockSamples, 1);
    // One write position and one fill count serve the rings of all slots, since completePsrBlock
    // closes a block for every slot at once.
    blockRingWrite = 0;
    blockRingFill = 0;
    blockSampleCount = 0;
    activeChannelCount = 0;
    activeChannels.fill (-1);

    for (int slot = 0; slot < psrSlotCount; ++slot)
    {
        psrDb[(size_t) slot].store (0.0f, std::memory_order_relaxed);
        psrChannelIndex[(size_t) slot].store (-1, std::memory_order_relaxed);
    }

    psrChannelCount.store (0, std::memory_order_release);

    // Momentary and short-term windows, sized for this rate.
    momentaryWindowSamples = (int) (momentaryWindowSeconds * rate);
    shortTermWindowSamples = std::max ((int) (shortTermWindowSeconds * rate), 1);
    // A power of two lets indices wrap with a mask, and room for one more block means a block copy
    // wraps at most once. At 48 kHz with a 3-second window and 512-sample blocks, 144512 rounds up
    // to 262144.
    const auto ringLength = juce::nextPowerOfTwo (shortTermWindowSamples + blockCapacity);
    energyRing.assign ((size_t) ringLength, 0.0f);
    energyRingMask = ringLength - 1;
    energyRingWrite = 0;
    momentaryEnergy = 0.0;
    shortTermEnergy = 0.0;
    samplesSinceWindowRefresh = 0;

    // Integrated loudness and loudness range start over.
    integratedGate.reset();
    loudnessRange.reset();
    stepEnergies.fill (0.0);
    stepLengths.fill (0);
    stepRingWrite = 0;
    stepsCompleted = 0;
    programmeSteps = 0;
    silenceEndedCount = 0;
    gatingStepEnergy = 0.0;
    gatingStep = 0;
    gatingStepSamples = 0;

    // FFT input.
    rawRingLeft.fill (0.0f);
    rawRingRight.fill (0.0f);
    rawRingWrite = 0;
    hopCounter = 0;
    // The ring was just filled with zeros, so it counts as fully silent: if the input starts
    // silent, the first frames take the short path in makeSpectralFrames. Clearing the flag below
    // makes that path zero the old magnitudes once.
    rawRingZeroSamples = fftSize;
    lastMagnitudesZero = false;

    for (auto& sums : rawQuarterSums)
        sums.fill (0.0);

    prepareSpatialBins();

    history.prepare (rate);
    recorder.prepare (rate);
    framesAnalysed.store (0, std::memory_order_relaxed);
}

// Each spatial band covers a run of FFT bins: the bins from 100 Hz up to the first above 20 kHz,
// banded by ln(f / 100) / ln(200) x 36 (which rises with the bin, so every band is one run).
void ORBANTISAudioProcessor::prepareSpatialBins() noexcept
{
    const auto rate = getCurrentSampleRate();
    // With no rate set yet, as may be the case in the constructor, the bands are laid out for 48
    // kHz; prepareToPlay lays them out again for the real rate.
    const float nyquist = rate > 0.0 ? (float) (0.5 * rate) : 24000.0f;
    spatialBandFirstBin.fill (0);
    spatialBandEndBin.fill (0);

    // Starts at 1 because bin 0 is DC, which has no place on a logarithmic scale.
    for (int k = 1; k < magnitudeBins; ++k)
    {
        const float f = (float) k * nyquist / (float) magnitudeBins;

        if (f > spatialHighestHz)
            break;

        if (f < spatialLowestHz)
            continue;

        // With 36 bands, 1 kHz gives ln(10) / ln(200) x 36 = 15.6, so band 15. A bin at exactly 20
        // kHz comes out at about 36, and the limit puts it in the last band, 35.
        const auto band = (size_t) juce::jlimit (0, spatialBands - 1, (int) (std::log (f / spatialLowestHz) * inverseLogOf200 * (float) spatialBands));

        // An end of 0 means the band has no bin yet, which is unambiguous because k starts at 1. A
        // band that stays empty keeps first and end both 0, so the loop over its bins in
        // makeSpatialMap does not run.
        if (spatialBandEndBin[band] == 0)
            spatialBandFirstBin[band] = k;

        spatialBandEndBin[band] = k + 1;
    }
}

//==============================================================================
void ORBANTISAudioProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    // Filter tails decaying into silence would otherwise produce denormal numbers, which are slow
    // on many processors.
    const juce::ScopedNoDenormals noDenormals;

    const int numBufferChannels = buffer.getNumChannels();
    const int numSamples = buffer.getNumSamples();
    const bool systemAudio = useSystemAudio.load (std::memory_order_relaxed) && systemAudioCapture != nullptr;

    // Must come before the routing below, which reads the buffer as if the captured frames had
    // been the input.
    if (systemAudio)
        replaceWithSystemAudio (buffer, numSamples);

    int numChannels = systemAudio ? std::min (numBufferChannels, 2)
                                  : std::min (getTotalNumInputChannels(), numBufferChannels);
    numChannels = std::min (numChannels, maxInputChannels);

    // The work buffers hold only as many samples as prepareToPlay was told to expect, and the
    // loops below do not check again. A larger block is left unmeasured, and the published values
    // keep their previous state.
    if (numChannels < 1 || numSamples < 1 || analysisBuffer.getNumSamples() < numSamples)
        return;

    // Routing and trim.
    const int all = (1 << numChannels) - 1;
    const int masks = routingMasks.load (std::memory_order_acquire);
    // The low byte of the masks selects the left channels and the next byte the right ones. With
    // 0x0804 and two channels, 4 & 3 and 8 & 3 are both 0, so the fallbacks below choose channel 0
    // for left and channel 1 for right. buildAnalysisPair needs both sets to be non-empty.
    int leftSet = (systemAudio ? 1 : (masks & 0xff)) & all;
    int rightSet = (systemAudio ? (numChannels > 1 ? 2 : 1) : ((masks >> 8) & 0xff)) & all;

    if (leftSet == 0)
        leftSet = 1;

    if (rightSet == 0)
        rightSet = numChannels >= 2 ? 2 : 1;

    const float gain = trimGain (inputTrimDb.load (std::memory_order_relaxed));

    selectChannels (leftSet, rightSet, numChannels);
    prepareSlotInputs (buffer, gain, numSamples);
    buildAnalysisPair (leftSet, rightSet, numSamples);

    const float* left = analysisBuffer.getReadPointer (0);
    const float* right = analysisBuffer.getReadPointer (1);

    // System audio reached the recorder and the history on the capture's thread already.
    if (! systemAudio)
    {
        if (recorder.recording.load (std::memory_order_acquire))
            recorder.pushAnalysisPair (left, right, numSamples);

        history.push (left, right, numSamples);
    }

    framesAnalysed.fetch_add (numSamples, std::memory_order_relaxed);

    // Measurements.
    runKWeighting (numSamples);
    feedPairFrames (numSamples);
    feedRawRings (numSamples);
    runBandFilters (numSamples);

    const auto leftRange = juce::FloatVectorOperations::findMinAndMax (left, numSamples);
    const auto rightRange = juce::FloatVectorOperations::findMinAndMax (right, numSamples);
    // The largest magnitude is the greater of the negated minimum and the maximum, so a range of
    // -0.8 to 0.5 gives 0.8.
    const float leftPeak = std::max (-leftRange.getStart(), leftRange.getEnd());
    const float rightPeak = std::max (-rightRange.getStart(), rightRange.getEnd());
    peakLeftDb.store (levelDb (leftPeak), std::memory_order_relaxed);
    peakRightDb.store (levelDb (rightPeak), std::memory_order_relaxed);
    const float truePeakLeft = truePeakMeterLeft.process (left, numSamples, leftPeak);
    const float truePeakRight = truePeakMeterRight.process (right, numSamples, rightPeak);
    truePeakLeftDb.store (levelDb (truePeakLeft), std::memory_order_relaxed);
    truePeakRightDb.store (levelDb (truePeakRight), std::memory_order_relaxed);
    truePeakHeldLeftDb.store (levelDb (truePeakHoldLeft.push (truePeakLeft, numSamples)), std::memory_order_relaxed);
    truePeakHeldRightDb.store (levelDb (truePeakHoldRight.push (truePeakRight, numSamples)), std::memory_order_relaxed);

    publishPsr();

    const double n = numSamples;
    rmsLeftDb.store (levelDb (std::sqrt (sumLeftSquares / n)), std::memory_order_relaxed);
    rmsRightDb.store (levelDb (std::sqrt (sumRightSquares / n)), std::memory_order_relaxed);

    // Identical channels give 1 and inverted ones -1. If either channel is silent the root is 0,
    // and the test below reports 0 rather than dividing by it.
    const double correlationRoot = std::sqrt (sumLeftSquares * sumRightSquares);
    correlation.store (correlationRoot > silentLevel ? (float) (sumLeftRight / correlationRoot) : 0.0f, std::memory_order_relaxed);

    updateLoudnessWindows (numSamples);

    if (momentaryWindowSamples > 0)
        momentaryLufs.store (loudnessLufs (momentaryEnergy / momentaryWindowSamples), std::memory_order_relaxed);

    shortTermLufs.store (loudnessLufs (shortTermEnergy / shortTermWindowSamples), std::memory_order_relaxed);

    // Mid is (L + R) / 2, so its squares sum to a quarter of LL + RR + 2LR, and side takes the
    // minus sign; no second pass over the samples is needed. With all three sums at 4, mid is 4
    // and side 0. Rounding could leave a tiny negative value, which would make the square root
    // NaN.
    const double midSquares = std::max (0.25 * (sumLeftSquares + sumRightSquares + 2.0 * sumLeftRight), 0.0);
    const double sideSquares = std::max (0.25 * (sumLeftSquares + sumRightSquares - 2.0 * sumLeftRight), 0.0);
    midDb.store (levelDb (std::sqrt (midSquares / n)), std::memory_order_relaxed);
    sideDb.store (levelDb (std::sqrt (sideSquares / n)), std::memory_order_relaxed);

    // Each band energy is the sum of both channels, hence the division by twice the sample count.
    lowBandDb.store (levelDb (std::sqrt (lowBandEnergy / (2.0 * n))), std::memory_order_relaxed);
    midBandDb.store (levelDb (std::sqrt (midBandEnergy / (2.0 * n))), std::memory_order_relaxed);
    highBandDb.store (levelDb (std::sqrt (highBandEnergy / (2.0 * n))), std::memory_order_relaxed);

    // Reads the analysis pair again, so it has to run before another block overwrites it.
    feedStereoFrames (numSamples);

    // Nothing is passed through: the input has been measured and the buffer goes back silent.
    buffer.clear();
}

//==============================================================================
void ORBANTISAudioProcessor::systemAudioArrived (const float* interleaved, int numFrames) noexcept
{
    // Counted before the flag is read (both sequentially consistent): once the routing control
    // has cleared the flag and waited for the count to fall to zero, nothing more arrives here.
    const struct Delivery
    {
        explicit Delivery (std::atomic<int>& c) noexcept : count (c) { count.fetch_add (1); }
        // The destructor lowers the count on each way out, including the early return below; a
        // count left raised would make waitForSystemAudioDeliveries spin forever.
        ~Delivery() { count.fetch_sub (1); }
        std::atomic<int>& count;
    } delivery (systemAudioDeliveries);

    if (! useSystemAudio.load())
        return;

    const float gain = trimGain (inputTrimDb.load (std::memory_order_relaxed));
    // Read once, so one delivery goes to the recorder whole or not at all, even if recording is
    // switched meanwhile.
    const bool recording = recorder.recording.load (std::memory_order_acquire);

    for (int done = 0; done < numFrames;)
    {
        // The two scratch arrays are filled one chunk at a time, so a delivery may be longer than
        // systemAudioChunkFrames.
        const int chunk = std::min (numFrames - done, systemAudioChunkFrames);
        const float* frame = interleaved + (size_t) done * 2;

        for (int i = 0; i < chunk; ++i, frame += 2)
        {
            systemAudioLeft[(size_t) i] = trimmedSample (gain, frame[0]);
            systemAudioRight[(size_t) i] = trimmedSample (gain, frame[1]);
        }

        if (recording)
            recorder.pushAnalysisPair (systemAudioLeft.data(), systemAudioRight.data(), chunk);

        history.push (systemAudioLeft.data(), systemAudioRight.data(), chunk);
        done += chunk;
    }
}

// Clear useSystemAudio before calling this. With the flag still set, new deliveries could keep the
// count above zero and also use the recorder and the history after the wait.
void ORBANTISAudioProcessor::waitForSystemAudioDeliveries() const noexcept
{
    // A delivery is a copy of a few thousand frames: this waits microseconds, on the message thread.
    while (systemAudioDeliveries.load() > 0)
        std::this_thread::yield();
}

// Overwrites the host's input: the first two channels take captured frames and any further
// channels become silent.
void ORBANTISAudioProcessor::replaceWithSystemAudio (juce::AudioBuffer<float>& buffer, int numSamples) noexcept
{
    const int numBufferChannels = buffer.getNumChannels();

    if (numBufferChannels < 1 || numSamples < 1)
        return;

    float* first = buffer.getWritePointer (0);
    float* second = numBufferChannels > 1 ? buffer.getWritePointer (1) : nullptr;
    int taken = 0;

    // If the capture is not running, taken stays 0 and the whole block becomes silence.
    if (systemAudioCapture->getState() == SystemAudioCapture::running)
        taken = systemAudioCapture->readFrames (first, second, numSamples);

    // Frames the capture could not supply become zeros. If 300 of 512 arrive, the last 212 samples
    // are cleared, so no host input is left in the block.
    juce::FloatVectorOperations::clear (first + taken, numSamples - taken);

    if (second != nullptr)
        juce::FloatVectorOperations::clear (second + taken, numSamples - taken);

    for (int channel = 2; channel < numBufferChannels; ++channel)
        juce::FloatVectorOperations::clear (buffer.getWritePointer (channel), numSamples);
}

// Fills the slots with the channels used by either side, in ascending order: left set 5 and right
// set 8 give channels 0, 2, 3. A slot whose channel stays the same keeps its filter state and its
// window, so a routing change disturbs only the slots it moves.
void ORBANTISAudioProcessor::selectChannels (int leftSet, int rightSet, int numChannels) noexcept
{
    const int selectedSet = leftSet | rightSet;
    std::array<std::int32_t, psrSlotCount> list;
    list.fill (-1);
    int count = 0;

    for (int channel = 0; channel < numChannels && count < psrSlotCount; ++channel)
        if ((selectedSet >> channel) & 1)
            list[(size_t) count++] = channel;

    bool changed = count != activeChannelCount;

    for (int slot = 0; slot < psrSlotCount; ++slot)
    {
        if (list[(size_t) slot] == activeChannels[(size_t) slot])
            continue;

        changed = true;
        channelKFilters[(size_t) slot].reset();
        // Ring and sum are zeroed together. That keeps them consistent even when blockRingFill
        // says the ring is full, since the values that then leave are zeros.
        channelBlockEnergy[(size_t) slot].fill (0.0f);
        channelWindowEnergy[(size_t) slot] = 0.0;
    }

    if (changed)
    {
        // The partial block is dropped for all slots, unchanged ones included, because they share
        // a single blockSampleCount and must reach the block boundary together.
        channelBlockAccumulator.fill (0.0);
        blockSampleCount = 0;
        activeChannels = list;
        activeChannelCount = count;
    }

    selectedChannels = list;
    selectedCount = count;
}

// Each selected input channel, trimmed; a sample that is not finite after the trim counts as 0.
void ORBANTISAudioProcessor::prepareSlotInputs (const juce::AudioBuffer<float>& buffer, float gain, int numSamples) noexcept
{
    for (int slot = 0; slot < selectedCount; ++slot)
    {
        const float* input = buffer.getReadPointer (selectedChannels[(size_t) slot]);
        float* output = slotInputs.getWritePointer (slot);

        for (int i = 0; i < numSamples; ++i)
            output[i] = trimmedSample (gain, input[i]);

        const auto range = juce::FloatVectorOperations::findMinAndMax (output, numSamples);
        slotPeaks[(size_t) slot] = std::max (-range.getStart(), range.getEnd());
    }
}

// L and R are the means of the slot inputs their masks select, so they are always finite.
void ORBANTISAudioProcessor::buildAnalysisPair (int leftSet, int rightSet, int numSamples) noexcept
{
    const int sets[2] = { leftSet, rightSet };

    for (int side = 0; side < 2; ++side)
    {
        float* destination = analysisBuffer.getWritePointer (side);
        // Dividing by the number of selected channels makes each side a mean: left set 5 gives 0.5
        // x channel 0 + 0.5 x channel 2. processBlock never passes an empty set, which would
        // divide by zero here.
        const float scale = 1.0f / (float) std::popcount ((unsigned) sets[side]);
        bool first = true;

        for (int slot = 0; slot < selectedCount; ++slot)
        {
            if (((sets[side] >> selectedChannels[(size_t) slot]) & 1) == 0)
                continue;

            const float* source = slotInputs.getReadPointer (slot);

            // The first source overwrites what the last block left in the destination, so it needs
            // no clearing; later sources add to it.
            if (first && scale == 1.0f)
                juce::FloatVectorOperations::copy (destination, source, numSamples);
            else if (first)
                juce::FloatVectorOperations::copyWithMultiply (destination, source, scale, numSamples);
            else
                juce::FloatVectorOperations::addWithMultiply (destination, source, scale, numSamples);

            first = false;
        }
    }

    const float* left = analysisBuffer.getReadPointer (0);
    const float* right = analysisBuffer.getReadPointer (1);
    float* pair = pairInterleaved.data();
    // Summed once, in double precision, while the pair is interleaved. RMS, correlation and
    // mid/side are all derived from these three sums, and the interleaved copy feeds
    // runBandFilters and feedPairFrames.
    double ll = 0.0, rr = 0.0, lr = 0.0;

    for (int i = 0; i < numSamples; ++i)
    {
        const float l = left[i];
        const float r = right[i];
        pair[2 * i] = l;
        pair[2 * i + 1] = r;
        ll += (double) l * l;
        rr += (double) r * r;
        lr += (double) l * r;
    }

    sumLeftSquares = ll;
    sumRightSquares = rr;
    sumLeftRight = lr;
}

//==============================================================================
// K-weighting of the pair and of every PSR slot, four channels at a time, in runs that end on
// the 256-sample boundaries of the per-slot block sums.
void ORBANTISAudioProcessor::runKWeighting (int numSamples) noexcept
{
    const float* zeros = silentInput.data();
    // The pair takes two lanes of the first group, so one group has room for two slots, two groups
    // for six and three for ten. Groups without a slot are not run.
    const int groupCount = selectedCount > 6 ? 3 : (selectedCount > 2 ? 2 : 1);

    const float* inputs[3][4];
    // Lanes without a channel keep null sections, read the zeros and have slot -1, so nothing is
    // accumulated for them.
    BiquadSection* firstStages[3][4] {};
    BiquadSection* secondStages[3][4] {};
    int slotOfLane[3][4];

    for (int group = 0; group < 3; ++group)
    {
        for (int lane = 0; lane < 4; ++lane)
        {
            inputs[group][lane] = zeros;
            slotOfLane[group][lane] = -1;
        }
    }

    inputs[0][0] = analysisBuffer.getReadPointer (0);
    inputs[0][1] = analysisBuffer.getReadPointer (1);
    firstStages[0][0] = &kFilterLeft.firstStage;
    secondStages[0][0] = &kFilterLeft.secondStage;
    firstStages[0][1] = &kFilterRight.firstStage;
    secondStages[0][1] = &kFilterRight.secondStage;

    for (int slot = 0; slot < selectedCount; ++slot)
    {
        // The two pair lanes shift each slot: slot 5 is at position 7, which is lane 3 of group 1.
        const int position = slot + 2;
        const int group = position / 4;
        const int lane = position % 4;
        inputs[group][lane] = slotInputs.getReadPointer (slot);
        firstStages[group][lane] = &channelKFilters[(size_t) slot].firstStage;
        secondStages[group][lane] = &channelKFilters[(size_t) slot].secondStage;
        slotOfLane[group][lane] = slot;
    }

    for (int start = 0; start < numSamples;)
    {
        // Ends the run where the current block is full. With 200 of 256 samples already counted,
        // the first run takes 56 and the following ones up to 256.
        const int end = std::min (numSamples, start + (psrBlockSamples - blockSampleCount));

        for (int group = 0; group < groupCount; ++group)
        {
            // The lanes are built from the sections on each run, so their state must be stored
            // back before the next run builds them again; otherwise the filters would restart from
            // old state.
            BiquadLanes first (firstStages[group]);
            BiquadLanes second (secondStages[group]);
            // Only the first group holds the pair, so it alone writes blockEnergy, which
            // updateLoudnessWindows reads later in the same block.
            const auto sums = group == 0 ? runKLanes<true> (first, second, inputs[group], start, end, blockEnergy.data())
                                         : runKLanes<false> (first, second, inputs[group], start, end, nullptr);
            first.storeState();
            second.storeState();

            for (int lane = 0; lane < 4; ++lane)
                if (slotOfLane[group][lane] >= 0)
                    channelBlockAccumulator[(size_t) slotOfLane[group][lane]] += (double) sums[lane];
        }

        blockSampleCount += end - start;
        start = end;

        if (blockSampleCount >= psrBlockSamples)
            completePsrBlock();
    }
}

// Moves each slot's window forward by one block: the new block's energy is added and, once the
// ring is full, the oldest one subtracted, so the cost does not depend on the window length.
void ORBANTISAudioProcessor::completePsrBlock() noexcept
{
    for (int slot = 0; slot < psrSlotCount; ++slot)
    {
        auto e = (float) channelBlockAccumulator[(size_t) slot];

        // Written as a negated comparison so that NaN is caught along with infinity. Either one
        // would otherwise stay in the running sum for good, because subtracting it later gives
        // NaN.
        if (! (e <= largestFloat))
            e = 0.0f;

        auto& ring = channelBlockEnergy[(size_t) slot];

        if (blockRingFill < blockRingLength)
            channelWindowEnergy[(size_t) slot] += e;
        else
            channelWindowEnergy[(size_t) slot] += (double) e - ring[(size_t) blockRingWrite];

        ring[(size_t) blockRingWrite] = e;
        channelBlockAccumulator[(size_t) slot] = 0.0;
    }

    if (blockRingFill < blockRingLength)
        ++blockRingFill;

    blockRingWrite = (blockRingWrite + 1) % blockRingLength;
    blockSampleCount = 0;
}

// Each slot's value is its peak in this block minus its short-term loudness: a peak of -6 dB over
// -18 LUFS gives 12. The result is kept within 0 to 30.
void ORBANTISAudioProcessor::publishPsr() noexcept
{
    for (int slot = 0; slot < selectedCount; ++slot)
    {
        const float peakDb = levelDb (slotPeaks[(size_t) slot]);
        // Adds the unfinished block so the value follows the input between block boundaries. The
        // divisor is the full window even while the ring is filling, so loudness climbs gradually
        // after a start or a channel change.
        const double meanSquare = std::max (channelWindowEnergy[(size_t) slot] + channelBlockAccumulator[(size_t) slot], 0.0)
                                  / (double) channelWindowSamples;
        const float shortTerm = loudnessLufs (meanSquare);
        // Near silence the difference between two very low levels means little, so unless both are
        // above -60 the slot reports 0.
        const bool measurable = std::isfinite (peakDb) && std::isfinite (shortTerm) && shortTerm > -60.0f && peakDb > -60.0f;
        psrDb[(size_t) slot].store (measurable ? juce::jlimit (0.0f, 30.0f, peakDb - shortTerm) : 0.0f, std::memory_order_relaxed);
    }

    for (int slot = selectedCount; slot < psrSlotCount; ++slot)
    {
        psrDb[(size_t) slot].store (0.0f, std::memory_order_relaxed);
        psrChannelIndex[(size_t) slot].store (-1, std::memory_order_relaxed);
    }

    for (int slot = 0; slot < selectedCount; ++slot)
        psrChannelIndex[(size_t) slot].store (selectedChannels[(size_t) slot], std::memory_order_relaxed);

    // Stored last and with release order, so a reader that loads the count with acquire also sees
    // the slot values stored before it.
    psrChannelCount.store (selectedCount, std::memory_order_release);
}

//==============================================================================
// The block's K-weighted energies enter the gating steps and the ring; the momentary and
// short-term sums move by what enters and what leaves, and are recomputed exactly once per ring
// length so rounding cannot build up.
void ORBANTISAudioProcessor::updateLoudnessWindows (int numSamples) noexcept
{
    const int write = energyRingWrite;
    // A block as long as the window or longer replaces its whole content, so there is nothing to
    // slide and the sum is taken afresh from the ring.
    const bool momentaryMoves = momentaryWindowSamples > 0 && numSamples < momentaryWindowSamples;
    const bool shortTermMoves = numSamples < shortTermWindowSamples;

    // What leaves is the oldest numSamples of the window that ended at the old write position.
    // With a window of 144000, write position 0 and 512 samples, that is -144000 to -143489, which
    // sumRing wraps into the ring.
    const double leavingMomentary = momentaryMoves ? sumRing (energyRing, energyRingMask, write - momentaryWindowSamples, numSamples) : 0.0;
    const double leavingShortTerm = shortTermMoves ? sumRing (energyRing, energyRingMask, write - shortTermWindowSamples, numSamples) : 0.0;

    // Returns the sum of the energies it walks through, which is the amount entering both windows,
    // so no separate pass is needed.
    const double entering = collectGatingBlocks (numSamples);
    {
        const float* source = blockEnergy.data();
        // Splits the copy at the end of the ring. With 262144 entries, write position 262000 and
        // 512 samples, 144 go to the end and 368 to the start.
        const int first = std::min (numSamples, energyRingMask + 1 - write);
        std::copy (source, source + first, energyRing.data() + write);
        std::copy (source + first, source + numSamples, energyRing.data());
    }

    energyRingWrite = (write + numSamples) & energyRingMask;
    samplesSinceWindowRefresh += numSamples;

    const bool refresh = samplesSinceWindowRefresh > energyRingMask;

    if (refresh)
        samplesSinceWindowRefresh = 0;

    if (momentaryWindowSamples > 0)
    {
        if (momentaryMoves && ! refresh)
            momentaryEnergy = std::max (momentaryEnergy + entering - leavingMomentary, 0.0);
        else
            momentaryEnergy = sumRing (energyRing, energyRingMask, energyRingWrite - momentaryWindowSamples, momentaryWindowSamples);
    }

    if (shortTermMoves && ! refresh)
        shortTermEnergy = std::max (shortTermEnergy + entering - leavingShortTerm, 0.0);
    else
        shortTermEnergy = sumRing (energyRing, energyRingMask, energyRingWrite - shortTermWindowSamples, shortTermWindowSamples);
}

// The block's K-weighted energies, step by step: every completed 100 ms step closes a gating
// block over the last four steps (the momentary window ending there) and may give a short-term
// value over the last thirty (the short-term window ending there), whatever the block size. The integrated loudness and the loudness range are published when a value
// passed the absolute gate. Returns the sum of the block's energies.
double ORBANTISAudioProcessor::collectGatingBlocks (int numSamples) noexcept
{
    const int window = momentaryWindowSamples;
    // With at least one sample for each of the four steps no step length can be 0, which would
    // keep the loop from advancing. Below that the block's energies are summed in one pass and
    // gating is skipped.
    const bool gating = window >= gatingStepsPerWindow;
    const float* energy = blockEnergy.data();
    double blockSum = 0.0;
    bool keptBlock = false, keptShortTerm = false;

    for (int start = 0; start < numSamples;)
    {
        // Taking differences of rounded positions spreads the remainder: a window of 4410 samples
        // has steps of 1102, 1103, 1102 and 1103. The lengths repeat, so any four consecutive
        // steps add up to exactly one window, as the division by window below assumes.
        const int stepLength = gating ? (gatingStep + 1) * window / gatingStepsPerWindow - gatingStep * window / gatingStepsPerWindow
                                      : numSamples;
        const int end = std::min (numSamples, start + stepLength - gatingStepSamples);
        double a = 0.0, b = 0.0;
        int i = start;

        for (; i + 2 <= end; i += 2)
        {
            a += energy[i];
            b += energy[i + 1];
        }

        if (i < end)
            a += energy[i];

        blockSum += a + b;

        if (! gating)
            break;

        gatingStepEnergy += a + b;
        gatingStepSamples += end - start;
        start = end;

        // The block ended inside a step. The energy and sample count gathered so far stay in
        // members, and the next block continues from them.
        if (gatingStepSamples < stepLength)
            break;

        stepEnergies[(size_t) stepRingWrite] = gatingStepEnergy;
        stepLengths[(size_t) stepRingWrite] = stepLength;
        stepRingWrite = (stepRingWrite + 1) % shortTermSteps;
        stepsCompleted = std::min (stepsCompleted + 1, shortTermSteps);
        gatingStep = (gatingStep + 1) % gatingStepsPerWindow;
        gatingStepEnergy = 0.0;
        gatingStepSamples = 0;

        if (stepsCompleted >= gatingStepsPerWindow)
        {
            double windowEnergy = 0.0;

            // The write position has already advanced, so back = 1 is the step just stored. Adding
            // shortTermSteps keeps the index from going negative: position 2 with back = 4 gives
            // index 28 of 30.
            for (int back = 1; back <= gatingStepsPerWindow; ++back)
                windowEnergy += stepEnergies[(size_t) ((stepRingWrite - back + shortTermSteps) % shortTermSteps)];

            // The call stands before the || so that it is made for every block; with the operands
            // swapped, one kept block would short-circuit the later calls away. The same holds for
            // collectShortTermValue below.
            keptBlock = integratedGate.addBlock (windowEnergy / window) || keptBlock;
        }

        keptShortTerm = collectShortTermValue (stepLength) || keptShortTerm;
    }

    if (keptBlock)
        if (const auto integrated = integratedGate.getIntegratedLufs())
            integratedLufs.store ((float) *integrated, std::memory_order_relaxed);

    if (keptShortTerm)
        loudnessRangeLu.store ((float) loudnessRange.getLoudnessRangeLu(), std::memory_order_relaxed);

    return blockSum;
}

// The short-term value of the window that the step just completed closes, for the loudness range
// (see the header). Returns true when a value was kept.
bool ORBANTISAudioProcessor::collectShortTermValue (int stepLength) noexcept
{
    const int last = (stepRingWrite - 1 + shortTermSteps) % shortTermSteps;
    // Judges only the newest step, not the whole window, to tell whether the programme is sounding
    // right now.
    const bool sounding = IntegratedLoudnessGate::loudnessOf (stepEnergies[(size_t) last] / stepLength)
                          > LoudnessRangeGate::absoluteGateLufs;
    bool kept = false;

    if (sounding)
    {
        // A pause: the windows that slid into it belong to the programme after all.
        for (int i = 0; i < silenceEndedCount; ++i)
            kept = loudnessRange.addShortTerm (silenceEndedValues[(size_t) i]) || kept;

        silenceEndedCount = 0;
    }

    // Silence before the first sounding step does not start the programme, so the first full
    // window begins with that step rather than with leading silence.
    if (programmeSteps == 0 && ! sounding)
        return kept;

    programmeSteps = std::min (programmeSteps + 1, shortTermSteps);

    if (programmeSteps < shortTermSteps)
        return kept;

    // All the ring's steps belong to the window once thirty have passed, so their order does not
    // matter and the sum needs no starting index.
    double shortTermSum = 0.0;
    std::int64_t shortTermLength = 0;

    for (int step = 0; step < shortTermSteps; ++step)
    {
        shortTermSum += stepEnergies[(size_t) step];
        shortTermLength += stepLengths[(size_t) step];
    }

    const double meanSquare = shortTermSum / (double) shortTermLength;

    // A window that closes on sound counts at once. One that closes on silence waits in
    // silenceEndedValues and counts only if a later step sounds, so the fade into silence after
    // the last sound stays out of the range.
    if (sounding)
        return loudnessRange.addShortTerm (meanSquare) || kept;

    // A window wholly silent is below the absolute gate, so no more than thirty ever wait.
    if (IntegratedLoudnessGate::loudnessOf (meanSquare) > LoudnessRangeGate::absoluteGateLufs && silenceEndedCount < shortTermSteps)
        silenceEndedValues[(size_t) silenceEndedCount++] = meanSquare;

    return kept;
}

//==============================================================================
// Three band levels: single second-order low- and high-pass sections at 250 Hz and 2 kHz, the
// middle band chaining the 250 Hz high-pass into the 2 kHz low-pass. Lanes of the first step:
// low-pass 250 L/R, high-pass 250 L/R; of the second: low-pass 2k on the high-passed L/R,
// high-pass 2k L/R.
void ORBANTISAudioProcessor::runBandFilters (int numSamples) noexcept
{
    BiquadSection* firstSections[4] = { &bandFilters[0], &bandFilters[1], &bandFilters[2], &bandFilters[3] };
    BiquadSection* secondSections[4] = { &bandFilters[4], &bandFilters[5], &bandFilters[6], &bandFilters[7] };
    BiquadLanes first (firstSections);
    BiquadLanes second (secondSections);

    const float* pair = pairInterleaved.data();
    const Float4 largest = { largestFloat, largestFloat, largestFloat, largestFloat };
    double lowSum = 0.0, midSum = 0.0, highSum = 0.0;
    // Squares are added in single precision over at most 256 samples and then moved to double, so
    // small squares are not lost against a large float sum in long blocks.
    constexpr int run = 256;

    for (int start = 0; start < numSamples; start += run)
    {
        const int end = std::min (numSamples, start + run);
        Float4 firstSquares {}, secondSquares {};

        for (int i = start; i < end; ++i)
        {
            const float l = pair[2 * i];
            const float r = pair[2 * i + 1];
            const Float4 y1 = first.processSample (Float4 { l, r, l, r });
            // Elements 2 and 3 of the first result are the high-passed left and right of this same
            // sample, so the first step has to run before the second.
            const Float4 y2 = second.processSample (Float4 { y1[2], y1[3], l, r });
            const Float4 s1 = y1 * y1;
            const Float4 s2 = y2 * y2;
            firstSquares += (Float4) ((Int4) s1 & (Int4) (s1 <= largest));
            secondSquares += (Float4) ((Int4) s2 & (Int4) (s2 <= largest));
        }

        lowSum += (double) firstSquares[0] + (double) firstSquares[1];
        midSum += (double) secondSquares[0] + (double) secondSquares[1];
        highSum += (double) secondSquares[2] + (double) secondSquares[3];
    }

    first.storeState();
    second.storeState();

    lowBandEnergy = lowSum;
    midBandEnergy = midSum;
    highBandEnergy = highSum;
}

//==============================================================================
// The last 4096 samples of the pair, for the FFT frames and the spatial map every 1024 samples.
void ORBANTISAudioProcessor::feedRawRings (int numSamples) noexcept
{
    const float* left = analysisBuffer.getReadPointer (0);
    const float* right = analysisBuffer.getReadPointer (1);

    for (int start = 0; start < numSamples;)
    {
        // Stopping at the hop boundary also means that no copy crosses the end of the ring, as the
        // ring is exactly four hops long and starts aligned.
        const int count = std::min (numSamples - start, hopSamples - hopCounter);
        std::copy (left + start, left + start + count, rawRingLeft.data() + rawRingWrite);
        std::copy (right + start, right + start + count, rawRingRight.data() + rawRingWrite);

        int lastSounding = count - 1;

        // Finds the last sample where either channel is not zero, which gives the length of the
        // trailing run of zeros: with 512 samples and the last sounding index 499, it is 12. A
        // chunk of only zeros extends the previous run instead, up to fftSize.
        while (lastSounding >= 0 && left[start + lastSounding] == 0.0f && right[start + lastSounding] == 0.0f)
            --lastSounding;

        rawRingZeroSamples = lastSounding < 0 ? std::min (rawRingZeroSamples + count, (std::int32_t) fftSize)
                                              : count - 1 - lastSounding;

        rawRingWrite = (rawRingWrite + count) % fftSize;
        hopCounter += count;
        start += count;

        if (hopCounter >= hopSamples)
        {
            hopCounter = 0;
            makeSpectralFrames();
        }
    }
}

void ORBANTISAudioProcessor::makeSpectralFrames() noexcept
{
    // Hops stay aligned with the ring's quarters, so the quarter that just filled is the one
    // before the write position.
    const int quarter = (rawRingWrite / hopSamples + 3) % 4;

    // Four hops of zeros (silence): the transform's result is known.
    if (rawRingZeroSamples >= fftSize)
    {
        // This quarter's sums must still be cleared here, or makeSpatialMap would use energies of
        // audio that has already left the ring once sound returns.
        rawQuarterSums[(size_t) quarter] = { 0.0, 0.0, 0.0 };

        // The arrays need zeroing only on the first silent frame. Frames are still pushed at each
        // hop, so both rings keep their pace through silence.
        if (! lastMagnitudesZero)
        {
            lastLeftMagnitudes.fill (0.0f);
            lastRightMagnitudes.fill (0.0f);
            spatialMap.fill (0.0f);
            lastMagnitudesZero = true;
        }

        terrainRing.push (lastLeftMagnitudes.data(), magnitudeBins);
        spatialRing.push (spatialMap.data(), spatialBands * spatialPositions);
        return;
    }

    lastMagnitudesZero = false;
    {
        // Only the newest quarter is summed; the other three still hold their values, and together
        // they cover the whole ring. Computing each quarter afresh means rounding errors do not
        // build up.
        const float* l = rawRingLeft.data() + quarter * hopSamples;
        const float* r = rawRingRight.data() + quarter * hopSamples;
        double ll = 0.0, rr = 0.0, lr = 0.0;

        for (int i = 0; i < hopSamples; ++i)
        {
            ll += (double) l[i] * l[i];
            rr += (double) r[i] * r[i];
            lr += (double) l[i] * r[i];
        }

        rawQuarterSums[(size_t) quarter] = { ll, rr, lr };
    }

    // In a ring that is always fully used, the next position to write holds the oldest sample.
    // Copying from there to the end and then from the start puts the samples in time order: from
    // 1024 to 4095, then 0 to 1023.
    const int oldest = rawRingWrite;
    float* windowed[2] = { fftBuffer.data(), fftBuffer.data() + fftSize };
    const std::array<float, fftSize>* rings[2] = { &rawRingLeft, &rawRingRight };

    for (int channel = 0; channel < 2; ++channel)
    {
        const auto& ring = *rings[channel];
        std::copy (ring.begin() + oldest, ring.end(), windowed[channel]);
        std::copy (ring.begin(), ring.begin() + oldest, windowed[channel] + (fftSize - oldest));
        // Works on the copy in fftBuffer; the rings stay unwindowed, since three quarters of them
        // are used again in the next frame.
        fftWindow.multiplyWithWindowingTable (windowed[channel], (size_t) fftSize);
    }

    fft.perform (windowed[0], windowed[1], lastLeftMagnitudes.data(), lastRightMagnitudes.data(), magnitudeBins);

    terrainRing.push (lastLeftMagnitudes.data(), magnitudeBins);
    makeSpatialMap (lastRightMagnitudes.data());
}

// Draws each band as a bell curve across the left-to-right positions. The band's own level
// difference sets the centre, while the correlation and side content of the whole frame set the
// basic width, so the quarter sums and the left magnitudes must be up to date before the call.
void ORBANTISAudioProcessor::makeSpatialMap (const float* rightMagnitudes) noexcept
{
    spatialMap.fill (0.0f);

    // The small offsets keep the divisions and the logarithm below defined when one channel is
    // silent.
    double ll = 1e-12, rr = 1e-12, lr = 0.0;

    for (const auto& sums : rawQuarterSums)
    {
        ll += sums[0];
        rr += sums[1];
        lr += sums[2];
    }

    const double corr = juce::jlimit (-1.0, 1.0, lr / std::sqrt (rr * ll));
    const double mid = std::max (ll + rr + 2.0 * lr, 0.0);
    const double side = std::max (ll + rr - 2.0 * lr, 0.0);
    // Reaches 1 as soon as side equals mid, as with uncorrelated channels of equal level, and
    // stays there beyond; identical channels give 0.
    const double sideRatio = std::min (2.0 * side / (mid + side + 1e-12), 1.0);
    const double decorrelation = juce::jlimit (0.0, 1.0, (1.0 - corr) / 2.0);
    // A level difference of 18 dB or more between the channels, in either direction, counts as
    // full imbalance.
    const double balance = std::min (std::abs (10.0 * std::log10 (rr / ll)) / 18.0, 1.0);
    // The three weights add up to 1, so width stays between 0 and 1. For identical channels all
    // three terms are 0, which leaves baseSpread at its minimum of 0.022.
    const double width = std::min (0.72 * sideRatio + 0.2 * decorrelation + 0.08 * balance, 1.0);
    const double baseSpread = 0.022 + 0.15 * std::pow (width, 1.32) + 0.05 * decorrelation;
    // Zero unless the channels are out of phase; it then lowers pull, which moves the bands
    // towards the middle.
    const double negativeCorrelation = std::min (corr, 0.0);

    std::array<float, spatialBands> sumLeft {}, sumRight {}, energy {};

    for (size_t band = 0; band < (size_t) spatialBands; ++band)
    {
        float l = 0.0f, r = 0.0f, e = 0.0f;

        for (int k = spatialBandFirstBin[band]; k < spatialBandEndBin[band]; ++k)
        {
            const float mL = lastLeftMagnitudes[(size_t) k];
            const float mR = rightMagnitudes[k];
            const bool audible = mL + mR >= 1e-6f;
            l += audible ? mL : 0.0f;
            r += audible ? mR : 0.0f;
            e += audible ? (mL + mR) * (mL + mR) : 0.0f;
        }

        sumLeft[band] = l;
        sumRight[band] = r;
        energy[band] = e;
    }

    for (int band = 0; band < spatialBands; ++band)
    {
        const float e = energy[(size_t) band];

        // A band without audible bins, or with a NaN energy, keeps the zeros from the fill at the
        // top.
        if (! (e > 0.0f))
            continue;

        // Positive when the right is louder. Limited to 30 dB either way, it maps to a pan of 0
        // for full left, 0.5 for equal levels and 1 for full right.
        const double panDb = juce::jlimit (-30.0, 30.0, 20.0 * std::log10 ((sumRight[(size_t) band] + 1e-9) / (sumLeft[(size_t) band] + 1e-9)));
        const double pan = panDb / 60.0 + 0.5;
        // The share of the pan offset that is kept, growing with the level difference. At 30 dB to
        // the right and no negative correlation it is 0.18 + 0.72 = 0.9, so the centre is at 0.95;
        // at a correlation of -1 it falls to 0.78 and the centre to 0.89.
        const double pull = juce::jlimit (0.12, 0.92, 0.18 + 0.72 * std::pow (std::abs (panDb) / 30.0, 0.72) + 0.12 * negativeCorrelation);
        const double centre = 0.5 + (pan - 0.5) * pull;
        // Strongly panned bands are drawn slightly narrower. The lower limit of 0.018 also keeps
        // the division by sigma below away from zero.
        const auto sigma = (float) juce::jlimit (0.018, 0.235, baseSpread - 0.022 * std::abs (panDb) / 30.0);
        float* cells = spatialMap.data() + band * spatialPositions;

        for (int j = 0; j < spatialPositions; ++j)
        {
            const float d = ((float) j / (float) (spatialPositions - 1) - (float) centre) / sigma;

            // Past 3.2 sigma the curve is under 0.6 percent of its peak, so those cells stay 0 and
            // the exponential is not computed.
            if (std::abs (d) <= 3.2f)
                cells[j] += e * std::exp (-0.5f * d * d);
        }
    }

    spatialRing.push (spatialMap.data(), spatialBands * spatialPositions);
}

//==============================================================================
void ORBANTISAudioProcessor::feedPairFrames (int numSamples) noexcept
{
    const float* pair = pairInterleaved.data();

    for (int start = 0; start < numSamples;)
    {
        // Fills fixed-size frames whatever the block size: a partial frame waits in pairBuffer for
        // the next block, and a long block can complete several. The offsets are doubled because
        // left and right samples alternate.
        const int count = std::min (numSamples - start, pairFrameSize - pairCount);
        std::copy (pair + 2 * start, pair + 2 * (start + count), pairBuffer.data() + 2 * pairCount);
        pairCount += count;
        start += count;

        if (pairCount >= pairFrameSize)
        {
            spectrumPairRing.push (pairBuffer.data(), pairFrameSize * 2);
            spectrogramPairRing.push (pairBuffer.data(), pairFrameSize * 2);
            pairCount = 0;
        }
    }
}

void ORBANTISAudioProcessor::feedStereoFrames (int numSamples) noexcept
{
    const float* left = analysisBuffer.getReadPointer (0);
    const float* right = analysisBuffer.getReadPointer (1);

    // Keeps one sample of every two, so with blocks of even length a frame covers twice
    // stereoFrameSize input samples.
    for (int i = 0; i < numSamples; i += 2)
    {
        stereoDecimLeft[(size_t) stereoDecimCount] = left[i];
        stereoDecimRight[(size_t) stereoDecimCount] = right[i];

        // One counter serves both channels, so left and right frames are pushed together and
        // frames with the same position in the two rings cover the same time.
        if (++stereoDecimCount >= stereoFrameSize)
        {
            stereoLeftRing.push (stereoDecimLeft.data(), stereoFrameSize);
            stereoRightRing.push (stereoDecimRight.data(), stereoFrameSize);
            stereoDecimCount = 0;
        }
    }
}
} // namespace orbantis

// The framework's standalone holder creates the processor through this.
juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    // The caller takes ownership of the returned processor and has to delete it.
    return new orbantis::ORBANTISAudioProcessor();
}
