#pragma once

#include <juce_core/juce_core.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

namespace orbantis
{
// One audio file measured by the mascot's analysis thread after ITU-R BS.1770: sample peak,
// the loudest 400 ms and 3 s windows, the gated integrated loudness and, for files with six or
// more channels, the integrated loudness of the centre channel. Unmeasured values are -100.
struct LumoBatchAnalysisItem
{
    static constexpr float kUnmeasured = -100.0f;

    juce::String fileName;
    float peakDb = kUnmeasured;
    float maxMomentaryLufs = kUnmeasured;
    float maxShortTermLufs = kUnmeasured;
    float integratedLufs = kUnmeasured;
    float centreLufs = kUnmeasured;
    int numChannels = 0;  // channels measured, at most kMaxMeasuredChannels; 0 when not measured
    bool valid = false;   // numChannels > 0
    // Not measured because the file is a media file cut short or damaged (before its audio, or
    // so that decoding failed part-way), not one of no kind a reader knows.
    bool cutOrDamaged = false;

    // A file cut short (a copy that stopped part-way): the values cover the audio it holds,
    // secondsPresent long, of the secondsDeclared its header promises (-1 when it promises none).
    bool endedEarly = false;
    double secondsPresent = 0.0;
    double secondsDeclared = -1.0;
};

// The measurement behind the mascot's results bubble. Files are read chunk by chunk (at most
// 65536 frames of up to eight channels at a time), so memory stays bounded whatever the length;
// only the first kMaxMeasuredSeconds are measured.
namespace lumo_analysis
{
constexpr int kMaxMeasuredChannels = 64;
constexpr double kMaxMeasuredSeconds = 600.0;
constexpr double kGatingStepSeconds = 0.1;      // one block energy per 100 ms
constexpr int kMomentaryBlocks = 4;             // 400 ms
constexpr int kShortTermBlocks = 30;            // 3 s
constexpr int kLfeChannel = 3;
constexpr int kCentreChannel = 2;
constexpr int kFirstSurroundChannel = 4;
constexpr int kSurroundLayoutMinimumChannels = 6;
constexpr double kSurroundChannelWeight = 1.41253754;

// Frames per read: 65536 for up to eight channels, else max(131072 / channels, 4096).
int chunkFramesFor (int measuredChannels) noexcept;

// The weight of each measured channel: 1, except in files of six or more channels, where the
// LFE (index 3) gets 0 and every channel from index 4 on 1.41253754.
std::vector<double> channelWeightsFor (int measuredChannels);

// -0.691 + 10 log10(energy), or -100 when the energy is not positive.
double loudnessOfEnergy (double energy) noexcept;

// From 100 ms block energies: the loudest 400 ms and 3 s windows and the gated integrated
// loudness (absolute gate -70 LUFS, relative gate -10 LU over 400 ms blocks with 75 % overlap).
struct BlockLoudness
{
    float maxMomentaryLufs = LumoBatchAnalysisItem::kUnmeasured;
    float maxShortTermLufs = LumoBatchAnalysisItem::kUnmeasured;
    float integratedLufs = LumoBatchAnalysisItem::kUnmeasured;
};

BlockLoudness loudnessOfBlocks (const std::vector<double>& blockEnergies);

// Measures one file. shouldStop is asked at the start and between chunks; when it answers true
// the measurement ends with no result. A file that cannot be read, has no channels or frames, or
// a rate too low for a 100 ms block gives an invalid item with -100 values. A file that ends
// before its audio does is measured up to where it ends and says so (endedEarly).
std::optional<LumoBatchAnalysisItem> measureFile (const juce::File& file, const std::function<bool()>& shouldStop);
} // namespace lumo_analysis
} // namespace orbantis
