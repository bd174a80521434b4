#include "audio_doctor/engine/AssetEdit.h"

#include "audio_doctor/engine/AnalysisPipeline.h"
#include "audio_doctor/engine/AudioFileIO.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

namespace orbantis::audio_doctor
{
namespace
{
constexpr double kSnapRadiusSeconds = 0.004;

// The number under a key, converted the framework's way (a text is parsed, true is 1);
// `otherwise` when the key is missing or holds void or undefined.
double numberAt (const juce::DynamicObject& record, const char* key, double otherwise)
{
    const auto& property = record.getProperty (key);
    return property.isVoid() || property.isUndefined() ? otherwise : static_cast<double> (property);
}

// Limits a number read from the record to lowest..highest; one that is not a number
// takes `otherwise`.
double clampRead (double value, double lowest, double highest, double otherwise)
{
    return std::isnan (value) ? otherwise : std::clamp (value, lowest, highest);
}

// The integer nearest to a sample position (halves away from zero), limited to
// lowest..highest before it is converted, so no extreme time can overflow it.
std::int64_t nearestIndex (double position, std::int64_t lowest, std::int64_t highest)
{
    const double index = std::round (position);
    return std::isnan (index) ? lowest : static_cast<std::int64_t> (std::clamp (index, static_cast<double> (lowest), static_cast<double> (highest)));
}

// Mean of all channels at one sample.
float mixAt (const juce::AudioBuffer<float>& buffer, std::int64_t index)
{
    const int channels = buffer.getNumChannels();
    float sum = 0.0f;

    for (int c = 0; c < channels; ++c)
        sum += buffer.getSample (c, static_cast<int> (index));

    return sum / static_cast<float> (std::max (channels, 1));
}

// The first zero crossing (or touch) within radius of index, else the quietest sample of
// that window.
std::int64_t nearestZeroCrossing (const juce::AudioBuffer<float>& buffer, std::int64_t index, std::int64_t radius)
{
    const std::int64_t last = buffer.getNumSamples() - 1;
    index = std::clamp<std::int64_t> (index, 0, last);
    const std::int64_t first = std::max<std::int64_t> (index - radius, 0);
    const std::int64_t end = std::min (index + radius, last);

    float previous = mixAt (buffer, first);

    for (std::int64_t k = first + 1; k <= end; ++k)
    {
        const float current = mixAt (buffer, k);

        if ((current >= 0.0f && previous <= 0.0f) || (current <= 0.0f && previous >= 0.0f))
            return k;

        previous = current;
    }

    std::int64_t quietest = first;

    for (std::int64_t k = first + 1; k <= end; ++k)
        if (std::abs (mixAt (buffer, k)) < std::abs (mixAt (buffer, quietest)))
            quietest = k;

    return quietest;
}

// Multiplies the first `length` samples by a gain from 0 rising by 1 / length per sample
// (fade-in), or the last `length` samples by a gain from 1 falling by 1 / length (fade-out).
void applyFade (juce::AudioBuffer<float>& buffer, std::int64_t length, bool fadeIn)
{
    if (length <= 1)
        return;

    const std::int64_t start = fadeIn ? 0 : buffer.getNumSamples() - length;
    const float step = 1.0f / static_cast<float> (length);

    for (int c = 0; c < buffer.getNumChannels(); ++c)
    {
        float* samples = buffer.getWritePointer (c, static_cast<int> (start));
        float gain = fadeIn ? 0.0f : 1.0f;

        for (std::int64_t j = 0; j < length; ++j)
        {
            samples[j] *= gain;
            gain += fadeIn ? step : -step;
        }
    }
}
} // namespace

juce::String derivedEditFileName (const juce::String& channelName, juce::Time moment)
{
    const auto base = channelName.replaceCharacter (' ', '_').replaceCharacter ('/', '_').toLowerCase();
    return base + "_derived_" + moment.formatted ("%Y%m%d_%H%M%S") + ".wav";
}

bool applyEditToAsset (Asset& asset, const juce::var& edit, const juce::File& derivedFolder, const juce::String& channelName, juce::String& error)
{
    const auto* record = edit.getDynamicObject();

    if (record == nullptr)
        return true;

    const double sampleRate = asset.sampleRate;
    const double rateForTimes = std::max (sampleRate, 1.0);
    const std::int64_t numSamples = asset.buffer.getNumSamples();
    const int numChannels = asset.buffer.getNumChannels();
    const double duration = asset.analysisSummary.durationSeconds > 0.0 ? asset.analysisSummary.durationSeconds
                                                                         : static_cast<double> (numSamples) / rateForTimes;

    constexpr double kLongestFadeMs = std::numeric_limits<double>::max();
    const double trimStart = clampRead (numberAt (*record, "trimStartS", numberAt (*record, "start", 0.0)), 0.0, duration, 0.0);
    const double trimEnd = clampRead (numberAt (*record, "trimEndS", numberAt (*record, "end", duration)), trimStart, duration, duration);
    const double fadeInMs = clampRead (numberAt (*record, "fadeInMs", 0.0), 0.0, kLongestFadeMs, 0.0);
    const double fadeOutMs = clampRead (numberAt (*record, "fadeOutMs", 0.0), 0.0, kLongestFadeMs, 0.0);
    const bool snap = static_cast<bool> (record->getProperty ("snapToZeroCrossing"));

    std::int64_t start = nearestIndex (trimStart * sampleRate, 0, numSamples);
    std::int64_t end = nearestIndex (trimEnd * sampleRate, start, numSamples);

    if (snap && numSamples > 1)
    {
        const auto radius = nearestIndex (sampleRate * kSnapRadiusSeconds, 0, numSamples);
        start = nearestZeroCrossing (asset.buffer, start, radius);
        end = nearestZeroCrossing (asset.buffer, end, radius);

        if (start >= end)
            end = std::min (start + 1, numSamples);
    }

    if (start >= end)
    {
        error = kEmptyEditErrorPrefix + channelName;
        return false;
    }

    const std::int64_t length = end - start;
    juce::AudioBuffer<float> trimmed (numChannels, static_cast<int> (length));

    for (int c = 0; c < numChannels; ++c)
        trimmed.copyFrom (c, 0, asset.buffer, c, static_cast<int> (start), static_cast<int> (length));

    applyFade (trimmed, nearestIndex (fadeInMs * sampleRate / 1000.0, 0, length), true);
    applyFade (trimmed, nearestIndex (fadeOutMs * sampleRate / 1000.0, 0, length), false);

    // The derived file is written before the asset changes, so a failed write leaves the
    // asset as it was and a retry edits the original again.
    const auto now = juce::Time::getCurrentTime();
    juce::String derivedPath;

    if (derivedFolder.getFullPathName().isNotEmpty())
    {
        const auto name = derivedEditFileName (channelName, now);
        const auto file = derivedFolder.getNonexistentChildFile (name.upToLastOccurrenceOf (".wav", false, false), ".wav", false);

        if (! writeAudioFile (file, trimmed, sampleRate, error))
            return false;

        derivedPath = file.getFullPathName();
    }

    auto& metadata = asset.editMetadata;
    metadata.valid = true;
    metadata.channelName = channelName;
    metadata.originalSourcePath = asset.sourcePath;
    metadata.trimStartSeconds = static_cast<double> (start) / rateForTimes;
    metadata.trimEndSeconds = static_cast<double> (end) / rateForTimes;
    metadata.fadeInMs = fadeInMs;
    metadata.fadeOutMs = fadeOutMs;
    metadata.snapToZeroCrossing = snap;
    metadata.createdAt = now.toISO8601 (true);

    if (derivedPath.isNotEmpty())
    {
        metadata.derivedSourcePath = derivedPath;
        asset.sourcePath = derivedPath;
    }

    asset.buffer = std::move (trimmed);
    asset.name << " edit";
    refreshAnalysis (asset);
    return true;
}
} // namespace orbantis::audio_doctor
