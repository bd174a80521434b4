// SystemAudioTap: the gains the sink gives this process's own playback streams, and changes of
// them fitted to the monitor's frames.
#include "platform/SystemAudioTapSession.h"

#include <algorithm>
#include <cmath>

namespace orbantis::platform
{
// A stream's own volume and mute, per channel of the monitor. (In flat-volume mode its volume is
// absolute: the sink's own volume is not applied to it again, see gainsOf.)
std::array<float, SystemAudioTap::kChannels> SystemAudioTap::Session::inputGainsOf (const pa_sink_input_info& input) const
{
    auto volume = input.volume;

    if (pa_cvolume_valid (&volume) == 0 || pa_channel_map_valid (&input.channel_map) == 0 || volume.channels != input.channel_map.channels)
        pa_cvolume_reset (&volume, kChannels);
    else
        pa_cvolume_remap (&volume, &input.channel_map, &channelMap);

    std::array<float, kChannels> gains {};

    for (int channel = 0; channel < kChannels; ++channel)
        gains[(size_t) channel] = input.mute != 0 ? 0.0f : (float) pa_sw_volume_to_linear (volume.values[channel]);

    return gains;
}

// The server says what gains one of our streams has. A stream whose gains changed had the sink
// render anew with them from the frame it was playing when the change came, a moment before the
// news: from a frame of the monitor within kGainWindowMarginUs before the news was asked for and
// the frames read when it came, fitted once the monitor's frames and ours cover that window
// (fitStreamGainChange). Our frames are placed gainWindowMargin behind the monitor and not past
// the news while it is asked for (heldFrom), so none of the window is placed yet. A second
// change before the first is fitted joins it (a slider moved); another stream's acts from here.
void SystemAudioTap::Session::noteInputGains (OwnStream& own, const std::array<float, kChannels>& gains)
{
    auto& change = streamGainChange;

    if (change.index == own.index)
    {
        if (gains == change.after)
            return;

        change.after = gains;
        change.lastSinkFrame = std::max (change.lastSinkFrame, monitorFramesRead + gainWindowMargin());
        return;
    }

    if (gains == own.inputGains)
        return;

    if (change.isPending() || ! isSinkMonitorReady() || ! own.placed)
    {
        own.inputGains = gains;
        return;
    }

    auto newsFrame = monitorFramesRead;

    if (! queryPositions.empty() && queryPositions.front() != kOpen)
        newsFrame -= std::max<std::int64_t> (0, clock - queryPositions.front());

    change.index = own.index;
    change.before = own.inputGains;
    change.after = gains;
    change.fromSinkFrame = std::max ({ (std::int64_t) 0, newsFrame - gainWindowMargin(), sinkFrameAtOrAfter (placedUntil) });
    change.lastSinkFrame = std::max (change.fromSinkFrame, monitorFramesRead + gainWindowMargin());
}

// The smallest or the largest own gains the stream may have now (a change of them may be on its
// way).
std::array<float, SystemAudioTap::kChannels> SystemAudioTap::Session::inputGainBoundsOf (const OwnStream& own, bool largest) const
{
    if (streamGainChange.index != own.index)
        return own.inputGains;

    std::array<float, kChannels> gains {};

    for (size_t channel = 0; channel < (size_t) kChannels; ++channel)
        gains[channel] = largest ? std::max (streamGainChange.before[channel], streamGainChange.after[channel])
                                 : std::min (streamGainChange.before[channel], streamGainChange.after[channel]);

    return gains;
}

// The smallest or the largest gain the sink may give our frames now, per channel: a change of
// its volume or of the stream's own may be on its way.
std::array<float, SystemAudioTap::kChannels> SystemAudioTap::Session::gainBoundsOf (const OwnStream& own, bool largest) const
{
    const auto inputGains = inputGainBoundsOf (own, largest);
    std::array<float, kChannels> gains {};

    for (size_t channel = 0; channel < (size_t) kChannels; ++channel)
    {
        auto bound = sinkGains[channel];

        for (int i = 0; i < gainChangeCount; ++i)
            if (const auto& change = gainChanges[(size_t) ((gainChangeFirst + i) % kMaxGainChanges)]; change.gainsKnown)
                bound = largest ? std::max (bound, change.gains[channel]) : std::min (bound, change.gains[channel]);

        gains[channel] = bound * inputGains[channel];
    }

    return gains;
}

// One frame of the stream, as the sink took it in, at a position of the timeline: into the mix at
// the stream's gains, or, while they change, into changeRing as it is.
void SystemAudioTap::Session::addOwnFrame (const OwnStream& own, std::int64_t position, std::int64_t sinkFrame, const float* ours)
{
    const auto slot = (position & ringMask) * kChannels;

    if (streamGainChange.index == own.index && sinkFrame >= streamGainChange.fromSinkFrame)
    {
        for (size_t channel = 0; channel < (size_t) kChannels; ++channel)
            changeRing[(size_t) slot + channel] += ours[channel];

        return;
    }

    for (size_t channel = 0; channel < (size_t) kChannels; ++channel)
        mixRing[(size_t) slot + channel] += own.inputGains[channel] * ours[channel];
}

// Where in its window the change of our stream's gains acted is in the frames: the monitor there
// is the mix with the stream's frames at the old gains up to that frame, at the new ones from it
// on, at the sink's gains (see fitGainChanges). Fitted once the monitor's frames and our placed
// ones cover the window (or after the longest wait, or forced); returns the position up to which
// the mix is known (limit, or the window's start while it waits).
std::int64_t SystemAudioTap::Session::fitStreamGainChange (std::int64_t limit, std::int64_t mixReadyUntil, bool force)
{
    auto& change = streamGainChange;

    if (! change.isPending())
        return limit;

    const auto start = positionAtOrAfter (change.fromSinkFrame);

    if (! force)
    {
        if (start >= limit)
            return limit;

        const bool covered = monitorFramesRead > change.lastSinkFrame && mixReadyUntil >= positionAtOrAfter (change.lastSinkFrame + 1);

        if (! covered && clock - placeWaitFrames < start)
            return start;
    }

    // At the stream's old gains, and at its new ones.
    const auto best = frameWhereChangeActs (change.fromSinkFrame, change.lastSinkFrame, [&] (std::int64_t frame, size_t slot, size_t channel)
    {
        const auto sink = (double) sinkRing[slot], mix = (double) mixRing[slot], changing = (double) changeRing[slot];
        const auto gain = (double) sinkGainsAt (frame)[channel];
        return std::pair { sink - gain * (mix + (double) change.before[channel] * changing),
                           sink - gain * (mix + (double) change.after[channel] * changing) };
    });

    settleStreamGainChange (best);
    return limit;
}

// The stream's new gains act from the monitor's frame actsFrom: its frames set aside in
// changeRing join the mix at the gains of their frame, and the stream has the new gains from now.
void SystemAudioTap::Session::settleStreamGainChange (std::int64_t actsFrom)
{
    auto& change = streamGainChange;

    if (! change.isPending())
        return;

    for (auto position = delivered; position < placedUntil; ++position)
    {
        const auto slot = (size_t) ((position & ringMask) * kChannels);
        const auto sinkFrame = sinkFrameAt (position);
        const auto& gains = sinkFrame >= 0 && sinkFrame < actsFrom ? change.before : change.after;

        for (size_t channel = 0; channel < (size_t) kChannels; ++channel)
        {
            mixRing[slot + channel] += gains[channel] * changeRing[slot + channel];
            changeRing[slot + channel] = 0.0f;
        }
    }

    for (auto& own : ownStreams)
        if (own.index == change.index)
            own.inputGains = change.after;

    change = StreamGainChange {};
}
} // namespace orbantis::platform
