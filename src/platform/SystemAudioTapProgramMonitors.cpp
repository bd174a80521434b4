// SystemAudioTap: the other programs' monitors and their mix, while a stream of this process plays.
#include "platform/SystemAudioTapSession.h"

#include <algorithm>

namespace orbantis::platform
{
// The position on the timeline up to which a program's monitor has placed its frames (or the
// sink's monitor holds nothing of it); a monitor not yet placed, where it was made.
std::int64_t SystemAudioTap::Session::coveredUntil (const Monitor& monitor) const
{
    if (monitor.ended)
        return clock;

    if (! monitor.isPlaced())
        return std::min (clock, monitor.createdAt);

    const auto next = monitor.firstSinkFrame + monitor.waitingFrom;
    return next < monitorFramesRead ? std::min (clock, positionAtOrAfter (next)) : clock;
}

// The position on the timeline up to which the mix is complete.
std::int64_t SystemAudioTap::Session::mixCoveredUntil() const
{
    auto until = clock;

    for (const auto& entry : monitors)
        until = std::min (until, coveredUntil (*entry.second));

    return until;
}

// The mix of positions from … until − 1 goes out without the frames some monitors have not
// placed there: those frames are lost (and frames that come for them later have no place).
void SystemAudioTap::Session::countFramesNotMixed (std::int64_t from, std::int64_t until)
{
    for (auto& entry : monitors)
        entry.second->lost += std::max<std::int64_t> (0, until - std::max (from, coveredUntil (*entry.second)));
}

// Puts onto the timeline the monitor's waiting frames that the sink's monitor has reached
// (only then is their place known). A frame whose place has been handed on already (the sink
// monitor's own frames went there, or the mix went without it and counted it lost), or whose
// place the sink monitor lost, or one mixed before the sink monitor began, has no place.
void SystemAudioTap::Session::placeWaitingFrames (Monitor& monitor)
{
    if (! monitor.isPlaced())
        return;

    const auto firstSinkFrame = monitor.firstSinkFrame + monitor.waitingFrom;
    const auto waitingFrames = (std::int64_t) monitor.waiting.size() / kChannels;
    const auto placeable = std::clamp<std::int64_t> (monitorFramesRead - firstSinkFrame, 0, waitingFrames);
    bool placedAfterLoss = false;

    for (std::int64_t i = 0; i < placeable; ++i)
    {
        const auto position = firstSinkFrame + i < 0 ? -1 : positionOf (firstSinkFrame + i);

        if (position < delivered)
            continue;

        float* frame = mixRing.data() + (position & ringMask) * kChannels;
        frame[0] += monitor.waiting[(size_t) (i * kChannels)];
        frame[1] += monitor.waiting[(size_t) (i * kChannels + 1)];
        placedAfterLoss = monitor.lost > 0;
    }

    monitor.waiting.erase (monitor.waiting.begin(), monitor.waiting.begin() + (std::ptrdiff_t) (placeable * kChannels));
    monitor.waitingFrom += placeable;

    if (placedAfterLoss)
        reportLoss (monitor);
}

// Frames of a program that have no place on the timeline: said once the loss is over.
void SystemAudioTap::Session::reportLoss (Monitor& monitor)
{
    if (monitor.lost == 0)
        return;

    report (true, monitor.description + " fell behind; " + juce::String (monitor.lost) + " of its frames ("
                      + juce::String ((double) monitor.lost / rate, 3) + " s) were lost");
    tellFramesMissing (monitor.lost);
    monitor.lost = 0;
}

// The program's frames from where the mix needed them (its stream's announcement, or the
// start of a stream of ours when the program played already) to its monitor's first one were
// not monitored: the mix goes without them, and says how many there are. Those that went out
// while the monitor was not yet placed were counted as lost already. A program that played
// already when our stream began played all of them; one that began meanwhile may have started
// to sound only after its announcement, so that count is the most it can lack.
void SystemAudioTap::Session::reportUnmonitoredStart (const Monitor& monitor)
{
    const bool playedBefore = std::any_of (ownSpans.begin(), ownSpans.end(), [&monitor] (const OwnSpan& span)
                                           { return span.from == monitor.announcedAt; });
    const auto firstPosition = positionAtOrAfter (std::max<std::int64_t> (0, monitor.firstSinkFrame));
    const auto unmonitored = ownSpanFrames (monitor.announcedAt, firstPosition)
                             - ownSpanFrames (std::max (monitor.announcedAt, monitor.createdAt), std::min (firstPosition, delivered));

    if (unmonitored <= 0)
        return;

    report (true, monitor.description + " played while a stream of this application played, before its own monitor began: "
                      + (playedBefore ? "" : "up to ") + juce::String (unmonitored) + " of its frames ("
                      + juce::String ((double) unmonitored / rate, 3) + " s) are missing");
    tellFramesMissing (unmonitored);
}

void SystemAudioTap::Session::placeAllWaitingFrames()
{
    for (auto& entry : monitors)
        placeWaitingFrames (*entry.second);
}

// Reads the server's timing of a program's monitor against the sink's (see OffsetProbe).
void SystemAudioTap::Session::probeOffset (Monitor& monitor)
{
    auto& probe = probes.emplace_back();
    probe.session = this;
    probe.monitorSerial = monitor.serial;
    probe.sinkInputIndex = monitor.sinkInputIndex;
    probe.operations = { pa_stream_update_timing_info (sinkMonitor, offsetProbeSinkBefore, &probe),
                         pa_stream_update_timing_info (monitor.stream, offsetProbeProgram, &probe),
                         pa_stream_update_timing_info (sinkMonitor, offsetProbeSinkAfter, &probe) };

    if (std::find (probe.operations.begin(), probe.operations.end(), nullptr) == probe.operations.end())
        monitor.probing = true;
    else
        probes.pop_back();
}

// The program monitors go with the sink monitor whose frames they are placed by.
void SystemAudioTap::Session::dropProgramMonitors()
{
    for (auto& entry : monitors)
        detach (entry.second->stream);

    monitors.clear();
    probes.clear();
}

// Takes numFrames frames of one program's stream (data null: frames the server lost) to be
// placed into the mix.
void SystemAudioTap::Session::addStreamFrames (Monitor& monitor, const float* data, std::int64_t numFrames)
{
    if (data != nullptr)
        monitor.waiting.insert (monitor.waiting.end(), data, data + numFrames * kChannels);
    else
        monitor.waiting.resize (monitor.waiting.size() + (size_t) (numFrames * kChannels), 0.0f);

    if (data == nullptr)
        monitor.lost += numFrames;

    // A monitor that is never placed keeps no more than the timeline holds.
    if (const auto excess = (std::int64_t) monitor.waiting.size() / kChannels - ringFrames; excess > 0)
    {
        monitor.waiting.erase (monitor.waiting.begin(), monitor.waiting.begin() + (std::ptrdiff_t) (excess * kChannels));
        monitor.waitingFrom += excess;
        monitor.lost += excess;
    }

    placeWaitingFrames (monitor);
    deliverUpTo (clock);
}

// Gives every other program on the sink its monitor. A program that played already is missed
// by the mix from the start of our stream's span to its monitor's first frame.
void SystemAudioTap::Session::monitorOtherPrograms()
{
    if (! wantsProgramMonitors())
        return;

    auto neededFrom = clock;

    for (const auto& span : ownSpans)
        neededFrom = std::min (neededFrom, span.from);

    for (const auto& [index, input] : otherInputs)
        if (input.sink == monitoredSinkIndex && monitors.count (index) == 0)
            startMonitor (index, input, std::max (input.announcedAt, neededFrom));
}

// Every program's monitor is placed on the timeline (or has ended): a stream of ours that
// starts now costs the mix nothing of them.
bool SystemAudioTap::Session::programMonitorsReady() const
{
    return std::all_of (monitors.begin(), monitors.end(), [] (const auto& entry)
                        { return entry.second->isPlaced() || entry.second->ended; });
}

// Without a stream of ours on the sink the sink's monitor is the sound: the programs' monitors
// go, a moment later (outside the library's callbacks, which may be reading one of them).
void SystemAudioTap::Session::dropMonitorsWithoutOwnStreams (pa_usec_t now)
{
    if (wantsProgramMonitors() || monitors.empty())
    {
        monitorsUnwantedSince = 0;
        return;
    }

    if (monitorsUnwantedSince == 0)
        monitorsUnwantedSince = now;

    if (now - monitorsUnwantedSince < kMonitorsLingerUs)
        return;

    monitorsUnwantedSince = 0;

    for (auto& entry : monitors)
        reportLoss (*entry.second);

    dropProgramMonitors();
    report (false, "no stream of this application plays: the monitor of the sink alone is recorded");
}

// What the server said about a playback stream announced at timeline position from.
void SystemAudioTap::Session::considerSinkInput (const pa_sink_input_info& input, std::int64_t from)
{
    const char* processId = pa_proplist_gets (input.proplist, PA_PROP_APPLICATION_PROCESS_ID);

    if (processId != nullptr && ownProcessId == processId)
    {
        ownInputs[input.index] = input.sink;  // our own previews stay out of the meters

        if (input.sink == monitoredSinkIndex && monitoredSinkIndex != PA_INVALID_INDEX)
            openOwnSpan (input.index, from);
        else
            endOwnSpanAfterItsFrames (input.index);  // moved to another sink

        return;
    }

    const char* applicationName = pa_proplist_gets (input.proplist, PA_PROP_APPLICATION_NAME);
    OtherInput other;
    other.sink = input.sink;
    other.announcedAt = from;
    other.description = "playback stream " + juce::String (input.index) + " ("
                        + juce::String::fromUTF8 (applicationName != nullptr ? applicationName : "unnamed")
                        + ", pid " + juce::String (processId != nullptr ? processId : "unknown") + ")";

    if (const auto known = otherInputs.find (input.index); known != otherInputs.end() && known->second.sink == input.sink)
        other.announcedAt = known->second.announcedAt;

    otherInputs[input.index] = other;

    // Only the programs on the recorded sink are in its monitor. (Under PipeWire a new stream
    // has no sink yet; its change event brings it.)
    if (const auto existing = monitors.find (input.index); existing != monitors.end())
    {
        if (input.sink == monitoredSinkIndex && ! existing->second->ended)
            return;

        detach (existing->second->stream);  // moved to another sink, or ended and back
        reportLoss (*existing->second);
        monitors.erase (existing);
    }

    if (input.sink == PA_INVALID_INDEX || input.sink != monitoredSinkIndex || ! wantsProgramMonitors())
        return;

    startMonitor (input.index, other, from);
}

// Records another program's stream by a monitor stream of its own, for the mix; its frames
// are wanted from the timeline's position neededFrom on.
void SystemAudioTap::Session::startMonitor (std::uint32_t sinkInputIndex, const OtherInput& input, std::int64_t neededFrom)
{
    auto monitor = std::make_unique<Monitor>();
    monitor->session = this;
    monitor->serial = ++monitorsMade;
    monitor->sinkInputIndex = sinkInputIndex;
    monitor->description = input.description;
    monitor->announcedAt = neededFrom;
    monitor->createdAt = clock;
    monitor->stream = pa_stream_new (context, kStreamMonitorName, &spec, &channelMap);

    if (monitor->stream == nullptr || pa_stream_set_monitor_stream (monitor->stream, sinkInputIndex) < 0)
    {
        report (true, "could not monitor " + input.description + ": " + pa_strerror (pa_context_errno (context)));
        detach (monitor->stream);
        return;
    }

    pa_stream_set_read_callback (monitor->stream, streamReadable, monitor.get());
    pa_stream_set_state_callback (monitor->stream, streamStateChanged, monitor.get());

    if (pa_stream_connect_record (monitor->stream, nullptr, &attributes, kRecordStreamFlags) < 0)
    {
        report (true, "could not monitor " + input.description + ": " + pa_strerror (pa_context_errno (context)));
        detach (monitor->stream);
        return;
    }

    report (false, "monitoring " + input.description);
    monitors[sinkInputIndex] = std::move (monitor);
}

void SystemAudioTap::Session::streamReadable (pa_stream* stream, size_t, void* userData)
{
    auto& monitor = *static_cast<Monitor*> (userData);
    readAll (stream, [&monitor] (const float* data, std::int64_t frames) { monitor.session->addStreamFrames (monitor, data, frames); });
}

void SystemAudioTap::Session::streamStateChanged (pa_stream* stream, void* userData)
{
    const auto state = pa_stream_get_state (stream);

    if (state == PA_STREAM_FAILED || state == PA_STREAM_TERMINATED)
        static_cast<Monitor*> (userData)->ended = true;
}

// The three answers of an OffsetProbe, in the order asked (the server answers in order).
void SystemAudioTap::Session::offsetProbeSinkBefore (pa_stream* stream, int success, void* userData)
{
    auto& probe = *static_cast<OffsetProbe*> (userData);
    probe.sinkBefore = probe.session->framesPushed (stream, success);
}

void SystemAudioTap::Session::offsetProbeProgram (pa_stream* stream, int success, void* userData)
{
    auto& probe = *static_cast<OffsetProbe*> (userData);
    probe.program = probe.session->framesPushed (stream, success);
}

void SystemAudioTap::Session::offsetProbeSinkAfter (pa_stream* stream, int success, void* userData)
{
    auto& probe = *static_cast<OffsetProbe*> (userData);
    auto& session = *probe.session;
    const auto sinkAfter = session.framesPushed (stream, success);

    if (const auto it = session.monitors.find (probe.sinkInputIndex);
        it != session.monitors.end() && it->second->serial == probe.monitorSerial)
    {
        auto& monitor = *it->second;
        monitor.probing = false;

        // Both monitors have had frames, and no render came between the sink's answers.
        if (! monitor.isPlaced() && probe.program > 0 && sinkAfter > 0 && sinkAfter == probe.sinkBefore)
        {
            monitor.smallestReading = std::min (monitor.smallestReading, sinkAfter - probe.program);

            if (++monitor.readings >= kOffsetReadings)
            {
                monitor.firstSinkFrame = monitor.smallestReading;
                session.reportUnmonitoredStart (monitor);
                session.placeWaitingFrames (monitor);
                session.deliverUpTo (session.clock);
            }
        }
    }

    // Every answer is in: the probe lets go of its operations rather than cancel them.
    for (auto*& operation : probe.operations)
    {
        pa_operation_unref (operation);
        operation = nullptr;
    }

    session.probes.remove_if ([&probe] (const OffsetProbe& other) { return &other == &probe; });
}
} // namespace orbantis::platform
