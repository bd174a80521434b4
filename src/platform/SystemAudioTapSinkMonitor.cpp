// SystemAudioTap: the sink's monitor and the timeline it sets.
#include "platform/SystemAudioTapSession.h"

#include <algorithm>
#include <cmath>

namespace orbantis::platform
{
// Frames from this position on wait while the server has not yet said whose a stream
// announced there is: it may be one of ours.
std::int64_t SystemAudioTap::Session::heldFrom() const
{
    return queryPositions.empty() ? kOpen : *std::min_element (queryPositions.begin(), queryPositions.end());
}

// Hands the timeline's frames up to position target to onFrames and clears their slots: the
// sink's monitor less our own frames where they landed in it, at the sink's gain there. Only a
// full timeline (force) hands on frames held for an unanswered question or for the placing of
// ours.
void SystemAudioTap::Session::deliverUpTo (std::int64_t target, bool force)
{
    if (! force)
        target = std::min (target, heldFrom());

    // Where ours sounds, a moment behind the sink's monitor: its frames may carry a change of the
    // sink's volume, or of our stream's own, before the news of it comes (see askForSinkVolume,
    // noteInputGains). Our frames are placed as far, and within a change's window only once its
    // gains are known.
    auto placeUntil = target;

    if (hasOwnSound() && ! force)
    {
        placeUntil = std::min (placeUntil, clock - gainWindowMargin());

        for (int i = 0; i < gainChangeCount; ++i)
            if (const auto& change = gainChanges[(size_t) ((gainChangeFirst + i) % kMaxGainChanges)]; ! change.gainsKnown)
                placeUntil = std::min (placeUntil, positionAtOrAfter (change.fromSinkFrame));
    }

    placeOwnSound (std::max (placeUntil, placedUntil), force);
    auto limit = std::min (target, placedUntil);

    if (hasOwnSound() && ! force)
        limit = std::min (limit, clock - gainWindowMargin());

    limit = fitStreamGainChange (limit, placedUntil, force);

    if (gainChangeCount > 0)
        limit = force ? limit : fitGainChanges (limit, placedUntil);

    while (delivered < limit)
    {
        const auto position = delivered & ringMask;
        const auto run = std::min ({ limit - delivered, ringFrames - position, (std::int64_t) kMaxFramesPerDelivery });
        float* direct = sinkRing.data() + position * kChannels;
        float* mixed = mixRing.data() + position * kChannels;

        if (hasOwnSound() || gainChangeCount > 0)
        {
            applySinkGains (mixed, delivered, run);

            for (std::int64_t i = 0; i < run * kChannels; ++i)
                direct[i] -= mixed[i];
        }

        if (tap.onFrames)
            tap.onFrames (direct, (int) run);

        std::fill (direct, direct + run * kChannels, 0.0f);
        std::fill (mixed, mixed + run * kChannels, 0.0f);
        std::fill (changeRing.data() + position * kChannels, changeRing.data() + (position + run) * kChannels, 0.0f);
        delivered += run;
    }

    takePassedGainChanges();
    dropEndedOwnStreams();

    while (sinkRuns.size() > 1 && sinkRuns.front().from + sinkRuns.front().length <= std::min (delivered, placedUntil))
        sinkRuns.pop_front();
}

// Notes that the sink monitor's frames firstSinkFrame … + numFrames − 1 go onto the timeline
// at the clock.
void SystemAudioTap::Session::noteSinkFrames (std::int64_t firstSinkFrame, std::int64_t numFrames)
{
    if (! sinkRuns.empty())
    {
        auto& last = sinkRuns.back();

        if (last.firstSinkFrame + last.length == firstSinkFrame && last.from + last.length == clock)
        {
            last.length += numFrames;
            return;
        }
    }

    sinkRuns.push_back ({ firstSinkFrame, clock, numFrames });
}

// Where the sink monitor's frame lies on the timeline; -1 when it is not on it (a gap the
// server reported, or long handed on).
std::int64_t SystemAudioTap::Session::positionOf (std::int64_t sinkFrame) const
{
    for (auto run = sinkRuns.rbegin(); run != sinkRuns.rend(); ++run)
        if (sinkFrame >= run->firstSinkFrame)
            return sinkFrame < run->firstSinkFrame + run->length ? run->from + sinkFrame - run->firstSinkFrame : -1;

    return -1;
}

// The position of the sink monitor's frame, or of the first one after it on the timeline.
std::int64_t SystemAudioTap::Session::positionAtOrAfter (std::int64_t sinkFrame) const
{
    for (const auto& run : sinkRuns)
        if (sinkFrame < run.firstSinkFrame + run.length)
            return run.from + std::max<std::int64_t> (0, sinkFrame - run.firstSinkFrame);

    return clock;
}

// The sink monitor's frame at a position of the timeline, or the first one after it on the
// timeline (the frames read so far when none is).
std::int64_t SystemAudioTap::Session::sinkFrameAtOrAfter (std::int64_t position) const
{
    for (const auto& run : sinkRuns)
        if (position < run.from + run.length)
            return run.firstSinkFrame + std::max<std::int64_t> (0, position - run.from);

    return monitorFramesRead;
}

// The sink monitor's frame at a position of the timeline; -1 where the timeline has silence
// the tap made (or a frame long handed on).
std::int64_t SystemAudioTap::Session::sinkFrameAt (std::int64_t position) const
{
    for (auto run = sinkRuns.rbegin(); run != sinkRuns.rend(); ++run)
        if (position >= run->from)
            return position < run->from + run->length ? run->firstSinkFrame + position - run->from : -1;

    return -1;
}

// The frames the server has pushed into a record stream, as its last timing answer says
// (taken in by this tap, or on their way to it); -1 without an answer.
std::int64_t SystemAudioTap::Session::framesPushed (pa_stream* stream, int success) const
{
    const auto* timing = success != 0 ? pa_stream_get_timing_info (stream) : nullptr;

    if (timing == nullptr || timing->write_index_corrupt != 0)
        return -1;

    return timing->write_index / (std::int64_t) pa_frame_size (&spec) + std::llround ((double) timing->source_usec * rate / 1.0e6);
}

// The timeline moves on by numFrames frames of the sink's monitor (data null: silence).
void SystemAudioTap::Session::advanceClock (const float* data, std::int64_t numFrames)
{
    while (numFrames > 0)
    {
        const auto piece = std::min (numFrames, ringFrames / 2);

        if (clock + piece > delivered + ringFrames)
            deliverUpTo (clock + piece - ringFrames, true);

        if (data != nullptr)
        {
            for (std::int64_t i = 0; i < piece; ++i)
            {
                float* frame = sinkRing.data() + ((clock + i) & ringMask) * kChannels;
                frame[0] = data[i * kChannels];
                frame[1] = data[i * kChannels + 1];
            }

            data += piece * kChannels;
        }

        clock += piece;
        numFrames -= piece;
    }

    deliverUpTo (clock);
}

// The sink's volume and mute as they act on its monitor: our own frames get them too. A sink with a volume of its hardware applies it after its
// monitor.
std::array<float, SystemAudioTap::kChannels> SystemAudioTap::Session::gainsOf (const pa_sink_info& sink) const
{
    auto volume = sink.volume;

    if (pa_cvolume_valid (&volume) == 0 || pa_channel_map_valid (&sink.channel_map) == 0
        || volume.channels != sink.channel_map.channels)
        pa_cvolume_reset (&volume, kChannels);
    else
        pa_cvolume_remap (&volume, &sink.channel_map, &channelMap);

    // In flat-volume mode the volumes of the sink's streams are absolute, and the sink gives each
    // the volume it has (the sink's own is the largest of them): ours get theirs alone (see
    // inputGainsOf). A change of the sink's volume then changes theirs.
    const bool softwareVolume = (sink.flags & PA_SINK_HW_VOLUME_CTRL) == 0 && (sink.flags & PA_SINK_FLAT_VOLUME) == 0;
    std::array<float, kChannels> gains {};

    for (int channel = 0; channel < kChannels; ++channel)
        gains[(size_t) channel] = sink.mute != 0 ? 0.0f
                                  : softwareVolume ? (float) pa_sw_volume_to_linear (volume.values[channel])
                                                   : 1.0f;

    return gains;
}

// The server says that the recorded sink changed (its volume or mute, or something else). The
// sink takes a new volume at once and renders anew what it had not played yet, from the frame
// it was playing: its monitor carries that frame with the frames rendered after it, right after
// the ones it had let go of. Those had mostly reached this tap when the news came, or were on
// their way: the server's timing of the monitor, asked now, counts them (the sink gives the
// monitor nothing more until it has rendered its latency again). On a busy machine the news and
// the answer can leave the server a little before or after that, so the change acts from a
// frame within kGainWindowMarginUs of those bounds; which one, the monitor's frames tell once
// the mix has them too (see fitGainChanges), and the mix waits for it.
void SystemAudioTap::Session::askForSinkVolume()
{
    if (gainChangeCount == kMaxGainChanges)
    {
        // A volume slid faster than the server answers: the oldest change is taken as it stands.
        auto& oldest = gainChanges[(size_t) gainChangeFirst];
        oldest.cancel();

        if (oldest.gainsKnown)
            sinkGains = oldest.gains;

        gainChangeFirst = (gainChangeFirst + 1) % kMaxGainChanges;
        --gainChangeCount;
    }

    auto& change = gainChanges[(size_t) ((gainChangeFirst + gainChangeCount) % kMaxGainChanges)];
    change = GainChange {};
    change.session = this;
    change.fromSinkFrame = std::max<std::int64_t> (0, monitorFramesRead - gainWindowMargin());
    change.lastSinkFrame = monitorFramesRead + gainWindowMargin();
    change.gains = gainChangeCount > 0 ? gainChanges[(size_t) ((gainChangeFirst + gainChangeCount - 1) % kMaxGainChanges)].gains : sinkGains;
    change.operations = { isSinkMonitorReady() ? pa_stream_update_timing_info (sinkMonitor, gainChangeTimed, &change) : nullptr,
                          pa_context_get_sink_info_by_index (context, monitoredSinkIndex, gainChangeVolumeArrived, &change) };
    change.timed = change.operations[0] == nullptr;

    if (change.operations[1] == nullptr)
    {
        change.cancel();
        return;
    }

    ++gainChangeCount;
}

// Both answers are in: the frames held for them go on.
void SystemAudioTap::Session::settleGainChange (GainChange& change)
{
    for (auto*& operation : change.operations)
    {
        if (operation != nullptr)
            pa_operation_unref (operation);

        operation = nullptr;
    }

    deliverUpTo (clock);
}

void SystemAudioTap::Session::clearGainChanges()
{
    for (auto& change : gainChanges)
        change.cancel();

    gainChangeFirst = gainChangeCount = 0;
    settleStreamGainChange (streamGainChange.fromSinkFrame);
}

// Where in its window a change acted is in the frames: the sink's monitor there is the mix at
// the volume before the change up to that frame, and at the new one from it on (exactly, while
// no stream of ours sounds; while one does, its sound is in the monitor too, and the frame is
// the one where the two fit best). Fits the changes whose windows begin before position limit,
// once the monitor's frames and the mix cover them; returns the position up to which the mix's
// gains are known (limit, or the start of a window still to be fitted).
std::int64_t SystemAudioTap::Session::fitGainChanges (std::int64_t limit, std::int64_t mixReadyUntil)
{
    auto before = sinkGains;
    std::int64_t earliest = 0;

    for (int i = 0; i < gainChangeCount; ++i)
    {
        auto& change = gainChanges[(size_t) ((gainChangeFirst + i) % kMaxGainChanges)];

        // (Not before the change ahead of it, which the frames fit already.)
        change.fromSinkFrame = std::max (change.fromSinkFrame, earliest);
        const auto start = positionAtOrAfter (change.fromSinkFrame);

        if (! change.isSettled())
            return std::min (limit, start);

        if (! change.fitted)
        {
            if (start >= limit)
                return limit;

            // (Frames the monitor still lacks after the longest wait are left out of the fit.)
            const bool covered = monitorFramesRead > change.lastSinkFrame && mixReadyUntil >= positionAtOrAfter (change.lastSinkFrame + 1);

            if (! covered && clock - placeWaitFrames < start)
                return start;

            // At the old volume, and at the new one.
            change.fromSinkFrame = frameWhereChangeActs (change.fromSinkFrame, change.lastSinkFrame,
                                                         [&] (std::int64_t, size_t slot, size_t channel)
            {
                const auto sink = (double) sinkRing[slot], mix = (double) mixRing[slot];
                return std::pair { sink - (double) before[channel] * mix, sink - (double) change.gains[channel] * mix };
            });
            change.fitted = true;
        }

        before = change.gains;
        earliest = change.fromSinkFrame;
    }

    return limit;
}

// Gives the mix's frames at positions from … from + numFrames − 1 the sink's volume and mute
// as the sink gave them to the same frames of its monitor. (Where the sink's monitor has no
// frame the mix is silent.)
void SystemAudioTap::Session::applySinkGains (float* mixed, std::int64_t from, std::int64_t numFrames) const
{
    for (const auto& run : sinkRuns)
    {
        const auto first = std::max (from, run.from), end = std::min (from + numFrames, run.from + run.length);

        for (auto position = first; position < end; ++position)
        {
            const auto& gains = sinkGainsAt (run.firstSinkFrame + position - run.from);
            float* frame = mixed + (position - from) * kChannels;
            frame[0] *= gains[0];
            frame[1] *= gains[1];
        }
    }
}

// The sink's volume and mute at a frame of its monitor, as far as the changes are fitted.
const std::array<float, SystemAudioTap::kChannels>& SystemAudioTap::Session::sinkGainsAt (std::int64_t sinkFrame) const
{
    const auto* gains = &sinkGains;

    for (int i = 0; i < gainChangeCount; ++i)
        if (const auto& change = gainChanges[(size_t) ((gainChangeFirst + i) % kMaxGainChanges)];
            change.fitted && sinkFrame >= change.fromSinkFrame)
            gains = &change.gains;

    return *gains;
}

// A settled change whose frame the delivery has reached is the volume from then on.
void SystemAudioTap::Session::takePassedGainChanges()
{
    const auto reached = sinkFrameAtOrAfter (delivered);

    while (gainChangeCount > 0)
    {
        auto& change = gainChanges[(size_t) gainChangeFirst];

        if (! change.isSettled() || (change.fitted ? change.fromSinkFrame : change.lastSinkFrame + 1) > reached)
            return;

        sinkGains = change.gains;
        gainChangeFirst = (gainChangeFirst + 1) % kMaxGainChanges;
        --gainChangeCount;
    }
}

// The default sink is now this one: the monitor recorded is moved to its monitor, by the
// server, as one stream (no frame lost but what the move itself costs). Without a monitor, or
// when the move cannot be asked, it is recorded anew.
void SystemAudioTap::Session::followSink (const pa_sink_info& sink)
{
    if (isSinkMonitorReady() && sink.monitor_source_name != nullptr && ! monitoredSinkName.empty())
    {
        auto* operation = pa_context_move_source_output_by_name (context, pa_stream_get_index (sinkMonitor),
                                                                 sink.monitor_source_name, sinkMonitorMoveDone, this);

        if (operation != nullptr)
        {
            pa_operation_unref (operation);
            monitoredSinkName = sink.name != nullptr ? sink.name : "";
            monitoredSinkIndex = sink.index;
            monitoredSourceName = sink.monitor_source_name;
            clearGainChanges();
            sinkGains = gainsOf (sink);
            info.defaultSink = juce::String::fromUTF8 (monitoredSinkName.c_str());
            info.sinkSampleRate = (double) sink.sample_spec.rate;
            unplaceOwnStreams();

            // Our streams on the new sink: asked again (those left on the old one leave).
            if (auto* list = pa_context_get_sink_input_info_list (context, sinkInputArrived, this))
            {
                queryPositions.push_back (clock);
                pa_operation_unref (list);
            }

            for (auto& own : ownStreams)
                forgetOwnStream (own.index);

            return;
        }
    }

    recordSinkMonitor (sink);
}

void SystemAudioTap::Session::recordSinkMonitor (const pa_sink_info& sink)
{
    detach (sinkMonitor);
    sinkMonitorFailed = false;
    monitorStarted = false;
    monitorFramesRead = 0;
    sinkRuns.clear();
    setConnected (false);
    monitoredSinkName = sink.name != nullptr ? sink.name : "";
    monitoredSinkIndex = sink.index;
    monitoredSourceName = sink.monitor_source_name != nullptr ? sink.monitor_source_name : "";
    clearGainChanges();
    sinkGains = gainsOf (sink);
    unplaceOwnStreams();

    info.defaultSink = juce::String::fromUTF8 (monitoredSinkName.c_str());
    info.sinkSampleRate = (double) sink.sample_spec.rate;

    sinkMonitor = pa_stream_new (context, kSinkMonitorStreamName, &spec, &channelMap);

    if (sinkMonitor == nullptr)
    {
        sinkMonitorFailed = true;
        return;
    }

    pa_stream_set_read_callback (sinkMonitor, sinkMonitorReadable, this);
    pa_stream_set_state_callback (sinkMonitor, sinkMonitorStateChanged, this);
    pa_stream_set_moved_callback (sinkMonitor, sinkMonitorMoved, this);

    if (pa_stream_connect_record (sinkMonitor, sink.monitor_source_name, &attributes, kRecordStreamFlags) < 0)
    {
        sinkMonitorFailed = true;
        return;
    }

    // Our streams playing on this sink are taken out of it.
    if (auto* operation = pa_context_get_sink_input_info_list (context, sinkInputArrived, this))
    {
        queryPositions.push_back (clock);
        pa_operation_unref (operation);
    }
}

// Moves the timeline on in silence up to the moment until (pa_rtclock_now's clock), counted
// from silenceSince. After a held thread at most maxSilenceFrames of it are made: the
// meters need no backlog of silence.
void SystemAudioTap::Session::makeSilenceUntil (pa_usec_t until, bool skipBacklog)
{
    const auto due = until > silenceSince ? (std::int64_t) ((double) (until - silenceSince) * rate / 1.0e6) : 0;

    if (skipBacklog)
        silenceMade = std::max (silenceMade, due - maxSilenceFrames);

    if (due > silenceMade)
    {
        advanceClock (nullptr, due - silenceMade);
        silenceMade = due;
    }
    else if (due < silenceMade)
    {
        // The silence went on past the moment the monitor's frames start again: what of it
        // has not been handed on yet is taken back.
        const auto back = std::min (silenceMade - due, clock - delivered);
        clock -= back;
        silenceMade -= back;
    }
}

void SystemAudioTap::Session::gainChangeTimed (pa_stream* stream, int success, void* userData)
{
    auto& change = *static_cast<GainChange*> (userData);
    auto& session = *change.session;
    change.lastSinkFrame = std::max (change.lastSinkFrame, session.framesPushed (stream, success) + session.gainWindowMargin());
    change.timed = true;

    if (change.isSettled())
        session.settleGainChange (change);
}

void SystemAudioTap::Session::gainChangeVolumeArrived (pa_context*, const pa_sink_info* sink, int endOfList, void* userData)
{
    auto& change = *static_cast<GainChange*> (userData);
    auto& session = *change.session;

    if (endOfList == 0)
    {
        if (sink != nullptr && sink->index == session.monitoredSinkIndex)
            change.gains = session.gainsOf (*sink);

        return;
    }

    change.gainsKnown = true;

    if (change.isSettled())
        session.settleGainChange (change);
}

void SystemAudioTap::Session::sinkMonitorReadable (pa_stream* stream, size_t, void* userData)
{
    auto& session = *static_cast<Session*> (userData);
    const auto now = pa_rtclock_now();

    // A stall ends: its silence lasts until the first of these frames was played, which the
    // clock's last tick may not have reached.
    if (session.silenceSince != 0)
    {
        const auto readable = pa_stream_readable_size (stream);
        const auto waitingUs = readable == (size_t) -1 ? 0 : pa_bytes_to_usec (readable, &session.spec);
        session.makeSilenceUntil (now - std::min (now, waitingUs), session.threadWasHeld (now));
    }

    if (! session.connected.load())
    {
        session.reportConnected();  // just before the first frames
        pa_threaded_mainloop_signal (session.mainloop, 0);
    }

    session.monitorStarted = true;
    session.lastMonitorData = now;
    session.silenceSince = 0;
    readAll (stream, [&session] (const float* data, std::int64_t frames)
    {
        const auto firstSinkFrame = session.monitorFramesRead;
        session.monitorFramesRead += frames;

        // A gap in the monitor's stream: frames the server lost. Nothing takes their place;
        // what came next follows at once.
        if (data == nullptr)
        {
            session.report (true, "the sound server lost " + juce::String (frames) + " frames of the monitor ("
                                      + juce::String ((double) frames / session.rate, 3) + " s); what came next follows");
        }
        else
        {
            session.noteSinkFrames (firstSinkFrame, frames);
            session.advanceClock (data, frames);
        }
    });

    session.previousTick = now;
    session.refreshTimingForSearch (now);
    session.putOffTick (now);
}

void SystemAudioTap::Session::sinkMonitorStateChanged (pa_stream* stream, void* userData)
{
    auto& session = *static_cast<Session*> (userData);
    const auto state = pa_stream_get_state (stream);

    if (state == PA_STREAM_READY)
    {
        // The connection is reported with the monitor's first frames, so that the sound comes
        // with it (a sink that rendered ahead for its programs delivers nothing until it has
        // played that); at once for a suspended sink, which has none to give.
        session.monitorReadySince = pa_rtclock_now();

        if (pa_stream_is_suspended (stream) == 1)
            session.reportConnected();
    }
    else if (state == PA_STREAM_FAILED || state == PA_STREAM_TERMINATED)
    {
        session.sinkMonitorFailed = true;
    }

    pa_threaded_mainloop_signal (session.mainloop, 0);
}

// The server moved the monitor (the tap asked it to, or its sink went away): a monitor that is
// not the default sink's (the server may have moved it to any source) is moved on to it.
void SystemAudioTap::Session::sinkMonitorMoved (pa_stream* stream, void* userData)
{
    auto& session = *static_cast<Session*> (userData);
    const char* device = pa_stream_get_device_name (stream);
    session.unplaceOwnStreams();

    if (device == nullptr || session.monitoredSourceName != device)
    {
        session.report (false, "the server moved the monitor to " + juce::String::fromUTF8 (device != nullptr ? device : "?")
                                   + "; following the default sink");
        session.monitoredSinkIndex = PA_INVALID_INDEX;
        session.monitoredSinkName = "(moved)";
        session.lookUpDefaultSink();
    }
}

void SystemAudioTap::Session::sinkMonitorMoveDone (pa_context*, int success, void* userData)
{
    auto& session = *static_cast<Session*> (userData);

    if (success == 0)
    {
        session.report (true, "the monitor could not be moved to the default sink's; recording it anew");
        session.sinkMonitorFailed = true;
    }
}
} // namespace orbantis::platform
