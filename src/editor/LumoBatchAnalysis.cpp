/*
 * Measures the peak and loudness of an audio file by streaming it in chunks, so that memory does
 * not grow with the length of the audio beyond a few numbers per block. Samples pass through a
 * K-weighting filter for each channel and are summed into short energy blocks, which carry on
 * across chunk borders. When reading is over, sliding windows over those blocks give the momentary
 * and short-term maxima, and a gate gives the integrated loudness. Files with a surround layout
 * have their centre channel measured a second time on its own.
 */
#include "editor/LumoBatchAnalysis.h"

#include "app/core/IntegratedLoudnessGate.h"
#include "app/core/KWeightingFilter.h"
#include "editor/StreamingAudioFileReader.h"

#include <algorithm>
#include <cmath>

namespace orbantis::lumo_analysis
{
namespace
{
constexpr int kSmallFileMaxChannels = 8;
constexpr int kSmallFileChunkFrames = 65536;
constexpr int kLargeFileChunkValues = 131072;
constexpr int kLargeFileMinimumChunkFrames = 4096;

// One K-weighting section in transposed direct form II, in double precision.
struct KWeightingStage
{
    KWeightingFilter::Section c;
    double z1 = 0.0, z2 = 0.0;

    double process (double x) noexcept
    {
        // The order of these lines matters: z1 needs the old z2, so z2 is updated last.
        const double y = c.b0 * x + z1;
        z1 = c.b1 * x - c.a1 * y + z2;
        z2 = c.b2 * x - c.a2 * y;
        return y;
    }
};

// The meters' K-weighting, designed at the file's own rate and run in double precision.
struct KWeightingChannel
{
    KWeightingStage shelf, highPass;

    explicit KWeightingChannel (double fs)
        : shelf { KWeightingFilter::designShelf (fs) }, highPass { KWeightingFilter::designHighPass (fs) }
    {
    }

    double process (double x) noexcept { return highPass.process (shelf.process (x)); }
};

float peakToDb (float peak) noexcept
{
    // Silence has no logarithm. The negated test catches NaN as well. A peak of 0.5 gives about
    // -6.0 dB.
    if (! (peak > 0.0f))
        return LumoBatchAnalysisItem::kUnmeasured;

    return std::max (static_cast<float> (20.0 * std::log10 (static_cast<double> (peak))), LumoBatchAnalysisItem::kUnmeasured);
}

// Largest loudness of the means of every `length` consecutive block energies.
float loudestWindow (const std::vector<double>& blocks, size_t length)
{
    // Audio shorter than one window has no such loudness, and no partial window is used in its
    // place.
    if (blocks.size() < length)
        return LumoBatchAnalysisItem::kUnmeasured;

    double sum = 0.0;
    double loudest = 0.0;

    for (size_t i = 0; i < blocks.size(); ++i)
    {
        sum += blocks[i];

        // A running sum: the new block is added and the one that left the window taken away. With
        // a length of 3, block 0 goes when block 3 comes in.
        if (i >= length)
            sum -= blocks[i - length];

        if (i + 1 >= length)
            loudest = std::max (loudest, sum / static_cast<double> (length));
    }

    return static_cast<float> (loudnessOfEnergy (loudest));
}
} // namespace

int chunkFramesFor (int measuredChannels) noexcept
{
    if (measuredChannels <= kSmallFileMaxChannels)
        return kSmallFileChunkFrames;

    // Many channels get shorter chunks to limit the buffer: 9 channels give 131072 / 9 = 14563
    // frames. Beyond 32 channels the minimum of 4096 takes over.
    return std::max (kLargeFileChunkValues / measuredChannels, kLargeFileMinimumChunkFrames);
}

std::vector<double> channelWeightsFor (int measuredChannels)
{
    // A negative count would turn into a huge size, so it is raised to 0 first.
    std::vector<double> weights (static_cast<size_t> (std::max (measuredChannels, 0)), 1.0);

    if (measuredChannels >= kSurroundLayoutMinimumChannels)
    {
        // A weight of 0 does more than mute the channel in the sum: measureFile also leaves it out
        // of the peak and does not filter it.
        weights[kLfeChannel] = 0.0;

        for (size_t channel = kFirstSurroundChannel; channel < weights.size(); ++channel)
            weights[channel] = kSurroundChannelWeight;
    }

    return weights;
}

double loudnessOfEnergy (double energy) noexcept
{
    return energy > 0.0 ? IntegratedLoudnessGate::loudnessOf (energy) : static_cast<double> (LumoBatchAnalysisItem::kUnmeasured);
}

BlockLoudness loudnessOfBlocks (const std::vector<double>& blockEnergies)
{
    BlockLoudness result;

    if (blockEnergies.size() < static_cast<size_t> (kMomentaryBlocks))
        return result;

    // Gating blocks: 400 ms means, one every 100 ms.
    std::vector<double> gatingBlocks;
    // Each block from the first full window on ends one gating block, so 10 blocks with a window
    // of 4 give 7.
    gatingBlocks.reserve (blockEnergies.size() - kMomentaryBlocks + 1);
    double window = 0.0;

    for (size_t i = 0; i < blockEnergies.size(); ++i)
    {
        window += blockEnergies[i];

        if (i >= static_cast<size_t> (kMomentaryBlocks))
            window -= blockEnergies[i - kMomentaryBlocks];

        // Adding and taking away can leave a tiny negative rest after loud audio turns silent, so
        // it is raised to 0.
        if (i + 1 >= static_cast<size_t> (kMomentaryBlocks))
            gatingBlocks.push_back (std::max (window, 0.0) / kMomentaryBlocks);
    }

    result.maxMomentaryLufs = static_cast<float> (loudnessOfEnergy (*std::max_element (gatingBlocks.begin(), gatingBlocks.end())));
    result.maxShortTermLufs = loudestWindow (blockEnergies, kShortTermBlocks);

    // The absolute gate, then the relative gate 10 LU under the mean of what passed: the same
    // gate as the live meter's integrated loudness.
    IntegratedLoudnessGate gate;

    for (const double energy : gatingBlocks)
        gate.addBlock (energy);

    // If nothing passes the gate there is no value, and the field keeps its default.
    if (const auto integrated = gate.getIntegratedLufs())
        result.integratedLufs = static_cast<float> (*integrated);

    return result;
}

// Returns nullopt only when asked to stop. A file that cannot be measured still gives an item with
// its name, and valid is set only once all values are in.
std::optional<LumoBatchAnalysisItem> measureFile (const juce::File& file, const std::function<bool()>& shouldStop)
{
    LumoBatchAnalysisItem item;
    item.fileName = file.getFileName();

    if (shouldStop())
        return std::nullopt;

    StreamingAudioFileReader reader;

    if (! reader.open (file))
    {
        item.cutOrDamaged = reader.isCutOrDamaged();
        return item;
    }

    const double fs = reader.getSampleRate();
    const int measuredChannels = std::min (reader.getNumChannels(), kMaxMeasuredChannels);

    if (measuredChannels < 1 || ! (fs > 0.0))
        return item;

    // Read up to where the file ends, never only up to the length it declares (a declared
    // length may fall short of the audio).
    const auto frames = static_cast<std::int64_t> (fs * kMaxMeasuredSeconds);
    // The fraction is dropped: at 11025 Hz a step of 100 ms is 1102 frames.
    const auto blockLength = static_cast<int> (fs * kGatingStepSeconds);

    if (reader.getLengthInFrames() == 0 || frames < 1 || blockLength < 1)
        return item;

    const auto weights = channelWeightsFor (measuredChannels);
    const bool surround = measuredChannels >= kSurroundLayoutMinimumChannels;
    // Each channel gets its own copy, because a filter remembers the samples before.
    std::vector<KWeightingChannel> filters (static_cast<size_t> (measuredChannels), KWeightingChannel (fs));
    std::vector<double> channelSums (static_cast<size_t> (measuredChannels), 0.0);
    std::vector<double> blockEnergies, centreEnergies;
    float peak = 0.0f;
    int samplesInBlock = 0;

    const int chunkFrames = chunkFramesFor (measuredChannels);
    juce::AudioBuffer<float> chunk (measuredChannels, chunkFrames);
    std::int64_t framesRead = 0;
    bool readToTheEnd = false;

    while (framesRead < frames)
    {
        if (shouldStop())
            return std::nullopt;

        const auto wanted = static_cast<int> (std::min<std::int64_t> (chunkFrames, frames - framesRead));
        const int got = reader.read (chunk, wanted);

        if (got < 0)
        {
            item.cutOrDamaged = true;  // damaged beyond what the decoder skips: not measured
            return item;
        }

        if (got == 0)
        {
            // Stays false when the loop stops at the time limit instead; the length present is
            // then taken from the reader.
            readToTheEnd = true;
            break;
        }

        for (int channel = 0; channel < measuredChannels; ++channel)
            if (weights[static_cast<size_t> (channel)] > 0.0)
                peak = std::max (peak, chunk.getMagnitude (channel, 0, got));

        // Filter up to each block boundary, channel by channel, then close the block.
        int start = 0;

        while (start < got)
        {
            // Takes samples up to the end of the chunk or of the block, whichever is nearer. With
            // blocks of 4410, a chunk of 65536 closes 14 blocks and leaves 3796 samples; the next
            // chunk adds the missing 614 first.
            const int length = std::min (got - start, blockLength - samplesInBlock);

            for (int channel = 0; channel < measuredChannels; ++channel)
            {
                if (! (weights[static_cast<size_t> (channel)] > 0.0))
                    continue;

                auto& filter = filters[static_cast<size_t> (channel)];
                const float* samples = chunk.getReadPointer (channel, start);
                double sum = 0.0;

                for (int i = 0; i < length; ++i)
                {
                    const double y = filter.process (static_cast<double> (samples[i]));
                    sum += y * y;
                }

                channelSums[static_cast<size_t> (channel)] += sum;
            }

            samplesInBlock += length;
            start += length;

            if (samplesInBlock == blockLength)
            {
                // Dividing by the block length turns the sums of squares into means, so energies
                // do not depend on the sample rate.
                double energy = 0.0;

                for (size_t channel = 0; channel < channelSums.size(); ++channel)
                    energy += weights[channel] * channelSums[channel] / blockLength;

                blockEnergies.push_back (energy);

                if (surround)
                    centreEnergies.push_back (channelSums[kCentreChannel] / blockLength);

                std::fill (channelSums.begin(), channelSums.end(), 0.0);
                samplesInBlock = 0;
            }
        }

        framesRead += got;
    }

    if (framesRead < 1)
        return item;

    // Samples of a last, unfinished block are not in the energies, though they count for the peak.
    // A file shorter than one momentary window is therefore valid with a peak but no loudness.
    const auto loudness = loudnessOfBlocks (blockEnergies);
    item.peakDb = peakToDb (peak);
    item.maxMomentaryLufs = loudness.maxMomentaryLufs;
    item.maxShortTermLufs = loudness.maxShortTermLufs;
    item.integratedLufs = loudness.integratedLufs;

    if (surround)
        item.centreLufs = loudnessOfBlocks (centreEnergies).integratedLufs;

    item.numChannels = measuredChannels;
    item.valid = true;

    if (const auto& end = reader.getEnd(); end.endedEarly)
    {
        // Beyond the measured stretch only the framework's readers (WAV, AIFF, Ogg Vorbis) know
        // how much the file holds.
        item.endedEarly = true;
        item.secondsPresent = static_cast<double> (readToTheEnd ? framesRead : reader.getLengthInFrames()) / fs;
        // -1 marks an unknown declared length, which the bubble's early-end line leaves out.
        item.secondsDeclared = end.declaredFrames > 0 ? static_cast<double> (end.declaredFrames) / fs : -1.0;
    }

    return item;
}
} // namespace orbantis::lumo_analysis
