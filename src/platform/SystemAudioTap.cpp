#include "platform/SystemAudioTap.h"

#include <pulse/pulseaudio.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <deque>
#include <limits>
#include <list>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include <unistd.h>

namespace orbantis::platform
{
namespace
{
constexpr pa_usec_t kClockPeriodUs = 10000;   // the tap's clock: connection upkeep, silence, wake-ups
constexpr pa_usec_t kFragmentUs = 10000;      // fragment size asked of every record stream
// While the sink's monitor delivers on time the clock only watches for a stall, and ticks slowly.
// (The monitor's fragments stay short: longer ones would raise the sink's latency, and a sink
// that rewinds to start a new stream loses up to that much of its start in the monitor.)
constexpr pa_usec_t kSlowClockPeriodUs = 100000;
// A program's monitor is placed on the timeline after this many readings of the server's timing
// (see OffsetProbe).
constexpr int kOffsetReadings = 3;
// A stall that has lasted this long (a suspended sink, no server) is not over soon: the clock
// then makes its silence in larger steps.
constexpr pa_usec_t kLongStallAfterUs = 1000000;
constexpr pa_usec_t kLongStallClockPeriodUs = 50000;
// A sink renders ahead for its programs at most this long: a new monitor of it that has delivered
// nothing after this long is reported connected all the same.
constexpr pa_usec_t kFirstFramesWaitUs = 2500000;
// A tick this much later than the one before means the tap's thread did not run (a suspended
// machine): the silence of that time is not made up.
constexpr pa_usec_t kThreadHeldAfterUs = 1000000;
// The programs' monitors outlive the last stream of ours (or its announcement) this long: a
// preview that follows soon finds them placed, and the sound server is not asked to make them
// again for every one of a run of previews.
constexpr pa_usec_t kMonitorsLingerUs = 3000000;
// Every record stream: its latency follows its fragments, it stays on its sink, and it leaves
// an idle sink free to suspend (the stall's silence then keeps the timeline going).
constexpr auto kRecordStreamFlags = (pa_stream_flags_t) (PA_STREAM_ADJUST_LATENCY | PA_STREAM_DONT_MOVE
                                                          | PA_STREAM_DONT_INHIBIT_AUTO_SUSPEND);
// The timeline's room: what is held back while the server is asked about a new stream (a round
// trip, longer on a busy machine) or while the mix waits for the programs' monitors (at most
// kMixWaitSeconds). Frames beyond it are delivered all the same.
constexpr double kRingSeconds = 2.0;
constexpr double kMaxSilenceSecondsPerTick = 0.1;
constexpr int kMaxFramesPerDelivery = 4096;
constexpr const char* kSinkMonitorStreamName = "ORBANTIS system audio";
constexpr const char* kStreamMonitorName = "ORBANTIS system audio (one program)";
constexpr const char* kClientName = "ORBANTIS";
} // namespace

struct SystemAudioTap::Session
{
    // One other program's playback stream on the recorded sink, recorded by a monitor stream of
    // its own; its frames are summed into the mix, which is delivered while a stream of this
    // process plays. The sink feeds this monitor and the sink's monitor in the same renders, so
    // each of its frames belongs to one frame of the sink's monitor: firstSinkFrame, read from the
    // server's timing, says which, and places every frame on the timeline where the sink played
    // it, however late it comes.
    struct Monitor
    {
        static constexpr std::int64_t kUnplaced = std::numeric_limits<std::int64_t>::max();

        bool isPlaced() const { return firstSinkFrame != kUnplaced; }

        Session* session = nullptr;
        std::uint64_t serial = 0;
        std::uint32_t sinkInputIndex = PA_INVALID_INDEX;
        pa_stream* stream = nullptr;
        juce::String description;
        std::int64_t announcedAt = 0;  // where the server announced the program's stream
        std::int64_t createdAt = 0;  // the timeline's clock when it was made: its frames lie after
        std::int64_t firstSinkFrame = kUnplaced;  // the sink monitor's frame its first frame was mixed into
        std::int64_t smallestReading = kUnplaced;
        int readings = 0;
        bool probing = false;  // a reading is under way
        std::vector<float> waiting;  // frames read and not yet on the timeline (interleaved stereo)
        std::int64_t waitingFrom = 0;  // this monitor's number of waiting's first frame
        std::int64_t lost = 0;  // frames that could not be placed, not yet reported
        bool ended = false;
    };

    // Another program's playback stream, as the server last described it.
    struct OtherInput
    {
        std::uint32_t sink = PA_INVALID_INDEX;
        juce::String description;
        std::int64_t announcedAt = 0;  // where the server announced it
    };

    // One reading of where a program's monitor stands against the sink's monitor: the server's
    // timing of the sink monitor, of the program's monitor and of the sink monitor again, asked in
    // one go. Each answer counts the frames the server has pushed into that record stream (taken
    // in, or on their way to this tap). When the sink monitor's count is the same in both of its
    // answers, no render came between, and the difference of the two counts is the sink monitor's
    // frame that the program monitor's first frame was mixed into. A render feeds the program's
    // monitor a moment before the sink's and may leave it a frame or a few further behind; the
    // smallest of several readings is the true one.
    struct OffsetProbe
    {
        OffsetProbe() = default;
        OffsetProbe (const OffsetProbe&) = delete;

        // No answer comes after this.
        ~OffsetProbe()
        {
            for (auto* operation : operations)
            {
                if (operation != nullptr)
                {
                    pa_operation_cancel (operation);
                    pa_operation_unref (operation);
                }
            }
        }

        Session* session = nullptr;
        std::uint64_t monitorSerial = 0;
        std::uint32_t sinkInputIndex = PA_INVALID_INDEX;
        std::array<pa_operation*, 3> operations {};
        std::int64_t sinkBefore = -1, program = -1;
    };

    // A stretch of the sink monitor's frames, firstSinkFrame onwards, on the timeline from
    // position from onwards.
    struct SinkRun
    {
        std::int64_t firstSinkFrame = 0, from = 0, length = 0;
    };

    // The stretch of the timeline whose frames of the sink's monitor may carry a playback stream
    // of this process: the mix takes their place there. It starts where the stream's creation was
    // announced (the server announces a stream before any of its frames can reach the monitor, on
    // the same connection) and ends where the monitor had carried every frame the server had
    // taken in when it answered a question sent after the stream's removal was announced.
    struct OwnSpan
    {
        std::uint32_t sinkInputIndex = PA_INVALID_INDEX;
        std::int64_t from = 0;
        std::int64_t until = kOpen;
        bool ending = false;  // removed; its end is being asked for

        static constexpr std::int64_t kOpen = std::numeric_limits<std::int64_t>::max();
    };

    explicit Session (SystemAudioTap& tapToFeed) : tap (tapToFeed) {}

    //==============================================================================
    // Everything below runs on the mainloop's thread, or with its lock held.

    void report (bool warning, const juce::String& line) const
    {
        if (tap.onDiagnostic)
            tap.onDiagnostic (warning, line);
    }

    void reportConnected()
    {
        if (lostReported)
            report (false, "connected to the sound server again");

        lostReported = false;
        setConnected (true);
    }

    void setConnected (bool isConnected)
    {
        if (connected.exchange (isConnected) != isConnected && tap.onConnectionChanged)
            tap.onConnectionChanged (isConnected);
    }

    // Frames from this position on wait while the server has not yet said whose a stream
    // announced there is: it may be one of ours.
    std::int64_t heldFrom() const
    {
        return queryPositions.empty() ? OwnSpan::kOpen : *std::min_element (queryPositions.begin(), queryPositions.end());
    }

    // Hands the timeline's frames up to position target to onFrames and clears their slots: the
    // sink's monitor, or the mix where a stream of ours may be in it. Only a full timeline
    // (force) hands on frames held for an unanswered question.
    void deliverUpTo (std::int64_t target, bool force = false)
    {
        if (! force)
            target = std::min (target, heldFrom());

        // Where the mix stands in, only as far as every program's monitor has placed its frames,
        // or as the longest wait allows.
        const auto mixCovered = mixCoveredUntil();
        const auto mixReadyUntil = force ? target : std::max (mixCovered, clock - mixWaitFrames);

        while (delivered < target)
        {
            bool mixOnly = false;
            auto boundary = target;

            for (const auto& span : ownSpans)
            {
                if (delivered >= span.from && delivered < span.until)
                {
                    mixOnly = true;
                    boundary = std::min (boundary, span.until);
                }
                else if (span.from > delivered)
                {
                    boundary = std::min (boundary, span.from);
                }
            }

            if (mixOnly)
            {
                boundary = std::min (boundary, mixReadyUntil);

                if (boundary <= delivered)
                    break;
            }

            const auto position = delivered & ringMask;
            const auto run = std::min ({ boundary - delivered, ringFrames - position, (std::int64_t) kMaxFramesPerDelivery });
            float* direct = sinkRing.data() + position * kChannels;
            float* mixed = mixRing.data() + position * kChannels;

            if (mixOnly && delivered + run > mixCovered)
                countFramesNotMixed (delivered, delivered + run);

            if (tap.onFrames)
                tap.onFrames (mixOnly ? mixed : direct, (int) run);

            std::fill (direct, direct + run * kChannels, 0.0f);
            std::fill (mixed, mixed + run * kChannels, 0.0f);
            delivered += run;
        }

        std::erase_if (ownSpans, [this] (const OwnSpan& span) { return span.until <= delivered; });

        while (sinkRuns.size() > 1 && sinkRuns.front().from + sinkRuns.front().length <= delivered)
            sinkRuns.pop_front();
    }

    // The position on the timeline up to which a program's monitor has placed its frames (or the
    // sink's monitor holds nothing of it); a monitor not yet placed, where it was made.
    std::int64_t coveredUntil (const Monitor& monitor) const
    {
        if (monitor.ended)
            return clock;

        if (! monitor.isPlaced())
            return std::min (clock, monitor.createdAt);

        const auto next = monitor.firstSinkFrame + monitor.waitingFrom;
        return next < monitorFramesRead ? std::min (clock, positionAtOrAfter (next)) : clock;
    }

    // The position on the timeline up to which the mix is complete.
    std::int64_t mixCoveredUntil() const
    {
        auto until = clock;

        for (const auto& entry : monitors)
            until = std::min (until, coveredUntil (*entry.second));

        return until;
    }

    // The mix of positions from … until − 1 goes out without the frames some monitors have not
    // placed there: those frames are lost (and frames that come for them later have no place).
    void countFramesNotMixed (std::int64_t from, std::int64_t until)
    {
        for (auto& entry : monitors)
            entry.second->lost += std::max<std::int64_t> (0, until - std::max (from, coveredUntil (*entry.second)));
    }

    // Notes that the sink monitor's frames firstSinkFrame … + numFrames − 1 go onto the timeline
    // at the clock.
    void noteSinkFrames (std::int64_t firstSinkFrame, std::int64_t numFrames)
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
    std::int64_t positionOf (std::int64_t sinkFrame) const
    {
        for (auto run = sinkRuns.rbegin(); run != sinkRuns.rend(); ++run)
            if (sinkFrame >= run->firstSinkFrame)
                return sinkFrame < run->firstSinkFrame + run->length ? run->from + sinkFrame - run->firstSinkFrame : -1;

        return -1;
    }

    // The position of the sink monitor's frame, or of the first one after it on the timeline.
    std::int64_t positionAtOrAfter (std::int64_t sinkFrame) const
    {
        for (const auto& run : sinkRuns)
            if (sinkFrame < run.firstSinkFrame + run.length)
                return run.from + std::max<std::int64_t> (0, sinkFrame - run.firstSinkFrame);

        return clock;
    }

    // Puts onto the timeline the monitor's waiting frames that the sink's monitor has reached
    // (only then is their place known). A frame whose place has been handed on already (the sink
    // monitor's own frames went there, or the mix went without it and counted it lost), or whose
    // place the sink monitor lost, or one mixed before the sink monitor began, has no place.
    void placeWaitingFrames (Monitor& monitor)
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
            frame[0] += sinkGains[0] * monitor.waiting[(size_t) (i * kChannels)];
            frame[1] += sinkGains[1] * monitor.waiting[(size_t) (i * kChannels + 1)];
            placedAfterLoss = monitor.lost > 0;
        }

        monitor.waiting.erase (monitor.waiting.begin(), monitor.waiting.begin() + (std::ptrdiff_t) (placeable * kChannels));
        monitor.waitingFrom += placeable;

        if (placedAfterLoss)
            reportLoss (monitor);
    }

    // Frames of a program that have no place on the timeline: said once the loss is over.
    void reportLoss (Monitor& monitor)
    {
        if (monitor.lost == 0)
            return;

        report (true, monitor.description + " fell behind; " + juce::String (monitor.lost) + " of its frames ("
                          + juce::String ((double) monitor.lost / rate, 3) + " s) were lost");
        tellFramesMissing (monitor.lost);
        monitor.lost = 0;
    }

    // The frames of the timeline from..until − 1 where the mix stands in for the sink's monitor.
    std::int64_t ownSpanFrames (std::int64_t from, std::int64_t until) const
    {
        std::int64_t frames = 0;

        for (const auto& span : ownSpans)
            frames += std::max<std::int64_t> (0, std::min (span.until, until) - std::max (span.from, from));

        return frames;
    }

    // The program's frames from where the mix needed them (its stream's announcement, or the
    // start of a stream of ours when the program played already) to its monitor's first one were
    // not monitored: the mix goes without them, and says how many there are. Those that went out
    // while the monitor was not yet placed were counted as lost already. A program that played
    // already when our stream began played all of them; one that began meanwhile may have started
    // to sound only after its announcement, so that count is the most it can lack.
    void reportUnmonitoredStart (const Monitor& monitor)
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

    void tellFramesMissing (std::int64_t frames) const
    {
        if (tap.onFramesMissing)
            tap.onFramesMissing (frames);
    }

    void placeAllWaitingFrames()
    {
        for (auto& entry : monitors)
            placeWaitingFrames (*entry.second);
    }

    // Reads the server's timing of a program's monitor against the sink's (see OffsetProbe).
    void probeOffset (Monitor& monitor)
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

    // The frames the server has pushed into a record stream, as its last timing answer says
    // (taken in by this tap, or on their way to it); -1 without an answer.
    std::int64_t framesPushed (pa_stream* stream, int success) const
    {
        const auto* timing = success != 0 ? pa_stream_get_timing_info (stream) : nullptr;

        if (timing == nullptr || timing->write_index_corrupt != 0)
            return -1;

        return timing->write_index / (std::int64_t) pa_frame_size (&spec) + std::llround ((double) timing->source_usec * rate / 1.0e6);
    }

    // The program monitors go with the sink monitor whose frames they are placed by.
    void dropProgramMonitors()
    {
        for (auto& entry : monitors)
            detach (entry.second->stream);

        monitors.clear();
        probes.clear();
    }

    // The timeline moves on by numFrames frames of the sink's monitor (data null: silence).
    void advanceClock (const float* data, std::int64_t numFrames)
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

        placeAllWaitingFrames();
        deliverUpTo (clock);
    }

    // Takes numFrames frames of one program's stream (data null: frames the server lost) to be
    // placed into the mix.
    void addStreamFrames (Monitor& monitor, const float* data, std::int64_t numFrames)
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

    //==============================================================================
    // The connection.

    bool connectToServer()
    {
        contextFailed = false;
        auto* properties = pa_proplist_new();
        pa_proplist_sets (properties, PA_PROP_APPLICATION_NAME, kClientName);
        context = pa_context_new_with_proplist (api, kClientName, properties);
        pa_proplist_free (properties);

        if (context == nullptr)
        {
            contextFailed = true;
            lastError = PA_ERR_INTERNAL;
            return false;
        }

        pa_context_set_state_callback (context, contextStateChanged, this);

        if (pa_context_connect (context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0)
        {
            contextFailed = true;
            lastError = pa_context_errno (context);
            return false;
        }

        return true;
    }

    void dropConnection()
    {
        dropProgramMonitors();
        ownInputs.clear();
        otherInputs.clear();
        queryPositions.clear();
        endOwnSpans (false);
        detach (sinkMonitor);
        sinkRuns.clear();
        monitoredSinkName.clear();
        monitoredSinkIndex = PA_INVALID_INDEX;
        lookupPending = false;
        listed = false;

        if (context != nullptr)
        {
            pa_context_set_subscribe_callback (context, nullptr, nullptr);
            pa_context_set_state_callback (context, nullptr, nullptr);
            pa_context_disconnect (context);
            pa_context_unref (context);
            context = nullptr;
        }
    }

    static void detach (pa_stream*& stream)
    {
        if (stream == nullptr)
            return;

        pa_stream_set_read_callback (stream, nullptr, nullptr);
        pa_stream_set_state_callback (stream, nullptr, nullptr);

        if (PA_STREAM_IS_GOOD (pa_stream_get_state (stream)))
            pa_stream_disconnect (stream);

        pa_stream_unref (stream);
        stream = nullptr;
    }

    bool isContextReady() const { return context != nullptr && pa_context_get_state (context) == PA_CONTEXT_READY; }

    bool isSinkMonitorReady() const { return sinkMonitor != nullptr && pa_stream_get_state (sinkMonitor) == PA_STREAM_READY; }

    void forget (pa_operation* operation)
    {
        if (operation != nullptr)
            pa_operation_unref (operation);
        else
            lookupPending = false;
    }

    // Finds the default sink and records its monitor (again, when it changed).
    void lookUpDefaultSink()
    {
        if (lookupPending || ! isContextReady())
            return;

        lookupPending = true;
        forget (pa_context_get_server_info (context, serverInfoArrived, this));
    }

    // Ends the spans of our streams where the timeline is now (only those being removed, or all):
    // the sink's monitor that carried them has delivered what it will.
    void endOwnSpans (bool onlyRemoved)
    {
        for (auto& span : ownSpans)
            if (span.until == OwnSpan::kOpen && (span.ending || ! onlyRemoved))
                span.until = clock;
    }

    void openOwnSpan (std::uint32_t sinkInputIndex, std::int64_t from)
    {
        const bool open = std::any_of (ownSpans.begin(), ownSpans.end(), [sinkInputIndex] (const OwnSpan& span)
                                       { return span.sinkInputIndex == sinkInputIndex && span.until == OwnSpan::kOpen; });

        if (open)
            return;

        ownSpans.push_back ({ sinkInputIndex, std::min (from, clock), OwnSpan::kOpen, false });
        monitorOtherPrograms();
    }

    // Every other program on the sink has a monitor of its own while a stream of ours may be in
    // the sink's monitor, or is about to be (see OwnPlaybackNotice).
    bool wantsProgramMonitors() const { return ! ownSpans.empty() || ownPlaybackExpected > 0; }

    // Gives every other program on the sink its monitor. A program that played already is missed
    // by the mix from the start of our stream's span to its monitor's first frame.
    void monitorOtherPrograms()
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
    bool programMonitorsReady() const
    {
        return std::all_of (monitors.begin(), monitors.end(), [] (const auto& entry)
                            { return entry.second->isPlaced() || entry.second->ended; });
    }

    // Without a stream of ours on the sink the sink's monitor is the sound: the programs' monitors
    // go, a moment later (outside the library's callbacks, which may be reading one of them).
    void dropMonitorsWithoutOwnStreams (pa_usec_t now)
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

    // The sink's volume and mute as they act on its monitor: the mix of the programs' monitors,
    // taken before them, gets them too. A sink with a volume of its hardware applies it after its
    // monitor.
    void takeSinkVolume (const pa_sink_info& sink)
    {
        if (sink.index != monitoredSinkIndex)
            return;

        auto volume = sink.volume;

        if (pa_cvolume_valid (&volume) == 0 || pa_channel_map_valid (&sink.channel_map) == 0
            || volume.channels != sink.channel_map.channels)
            pa_cvolume_reset (&volume, kChannels);
        else
            pa_cvolume_remap (&volume, &sink.channel_map, &channelMap);

        const bool softwareVolume = (sink.flags & PA_SINK_HW_VOLUME_CTRL) == 0;

        for (int channel = 0; channel < kChannels; ++channel)
            sinkGains[(size_t) channel] = sink.mute != 0 ? 0.0f
                                          : softwareVolume ? (float) pa_sw_volume_to_linear (volume.values[channel])
                                                           : 1.0f;
    }

    // A stream of ours was removed: its frames may still be on their way in the sink's monitor.
    // The server is asked how far it has taken in that monitor's frames; the span ends there.
    void endOwnSpanAfterItsFrames (std::uint32_t sinkInputIndex)
    {
        bool ending = false;

        for (auto& span : ownSpans)
            if (span.sinkInputIndex == sinkInputIndex && span.until == OwnSpan::kOpen)
                span.ending = ending = true;

        if (! ending)
            return;

        auto* operation = isSinkMonitorReady() ? pa_stream_update_timing_info (sinkMonitor, sinkMonitorTimingArrived, this) : nullptr;

        if (operation != nullptr)
            pa_operation_unref (operation);
        else
            endOwnSpans (true);
    }

    void recordSinkMonitor (const pa_sink_info& sink)
    {
        detach (sinkMonitor);
        dropProgramMonitors();
        endOwnSpans (false);  // the monitor that might carry them is gone
        sinkMonitorFailed = false;
        monitorStarted = false;
        monitorFramesRead = 0;
        sinkRuns.clear();
        setConnected (false);
        monitoredSinkName = sink.name != nullptr ? sink.name : "";
        monitoredSinkIndex = sink.index;
        takeSinkVolume (sink);

        for (const auto& [index, sinkIndex] : ownInputs)
            if (sinkIndex == sink.index)
                openOwnSpan (index, clock);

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

        if (pa_stream_connect_record (sinkMonitor, sink.monitor_source_name, &attributes, kRecordStreamFlags) < 0)
        {
            sinkMonitorFailed = true;
            return;
        }

        // The programs playing on this sink get monitors of their own.
        if (auto* operation = pa_context_get_sink_input_info_list (context, sinkInputArrived, this))
        {
            queryPositions.push_back (clock);
            pa_operation_unref (operation);
        }
    }

    // What the server said about a playback stream announced at timeline position from.
    void considerSinkInput (const pa_sink_input_info& input, std::int64_t from)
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
    void startMonitor (std::uint32_t sinkInputIndex, const OtherInput& input, std::int64_t neededFrom)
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

    // The clock's next period: slow while the sink's monitor delivers on time (the clock then
    // only watches for a stall), short while starting or making up the silence of a new stall,
    // and between the two once the stall has lasted long. Frames that come end a stall at once:
    // they are delivered as they come, whatever the clock's period.
    pa_usec_t clockPeriod() const
    {
        if (starting)
            return kClockPeriodUs;

        const bool placing = std::any_of (monitors.begin(), monitors.end(), [] (const auto& entry)
                                          { return ! entry.second->isPlaced() && ! entry.second->ended; });

        if (isSinkMonitorReady() && monitorStarted && silenceSince == 0 && ! placing)
            return kSlowClockPeriodUs;

        const bool longStall = silenceSince != 0 && pa_rtclock_now() - silenceSince > kLongStallAfterUs;
        return longStall ? kLongStallClockPeriodUs : kClockPeriodUs;
    }

    bool threadWasHeld (pa_usec_t now) const { return previousTick != 0 && now - previousTick > kThreadHeldAfterUs; }

    // Moves the timeline on in silence up to the moment until (pa_rtclock_now's clock), counted
    // from silenceSince. After a held thread at most maxSilenceFrames of it are made: the
    // meters need no backlog of silence.
    void makeSilenceUntil (pa_usec_t until, bool skipBacklog)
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

    void tick()
    {
        pa_threaded_mainloop_signal (mainloop, 0);  // lets start() look at its deadline

        // An ended program's monitor goes once the frames it brought are on the timeline.
        for (auto it = monitors.begin(); it != monitors.end();)
        {
            auto& monitor = *it->second;

            if (monitor.ended && monitor.stream != nullptr)
            {
                report (false, "playback stream " + juce::String (it->first) + " ended");
                detach (monitor.stream);
            }

            if (monitor.ended && (monitor.waiting.empty() || ! monitor.isPlaced()))
            {
                reportLoss (monitor);
                it = monitors.erase (it);
            }
            else
            {
                ++it;
            }
        }

        dropMonitorsWithoutOwnStreams (pa_rtclock_now());

        // Programs' monitors not yet placed: one reading each per tick.
        if (isSinkMonitorReady())
            for (auto& entry : monitors)
                if (auto& monitor = *entry.second; ! monitor.isPlaced() && ! monitor.probing && ! monitor.ended
                                                   && pa_stream_get_state (monitor.stream) == PA_STREAM_READY)
                    probeOffset (monitor);

        const auto now = pa_rtclock_now();
        const bool held = threadWasHeld (now);
        previousTick = now;

        // The server went away (or never answered a new attempt): try again a moment later.
        // start() reports a failure of its own connection itself.
        if (! starting && context != nullptr && contextFailed)
        {
            if (connected.load() || ! lostReported)
                report (true, "lost the connection to the sound server (" + juce::String (pa_strerror (pa_context_errno (context)))
                                  + "), connecting again");

            lostReported = true;
            dropConnection();
            setConnected (false);
            nextAttempt = now + (pa_usec_t) kReconnectIntervalMs * 1000;
        }

        if (! starting && context == nullptr && now >= nextAttempt)
        {
            nextAttempt = now + (pa_usec_t) kReconnectIntervalMs * 1000;

            if (! connectToServer())
                dropConnection();
        }

        if (isContextReady() && sinkMonitorFailed)
        {
            // The recorded sink went away: record the default sink's monitor again.
            detach (sinkMonitor);
            dropProgramMonitors();
            sinkRuns.clear();
            sinkMonitorFailed = false;
            monitoredSinkName.clear();
            monitoredSinkIndex = PA_INVALID_INDEX;
            setConnected (false);
        }

        // A monitor that has not delivered for long after it was made is reported anyway.
        if (isSinkMonitorReady() && ! connected.load()
            && (pa_stream_is_suspended (sinkMonitor) == 1 || now - monitorReadySince > kFirstFramesWaitUs))
            reportConnected();

        if (isContextReady() && sinkMonitor == nullptr && now >= nextLookup)
        {
            nextLookup = now + (pa_usec_t) kReconnectIntervalMs * 1000;
            lookUpDefaultSink();
        }

        // Where the server has nothing to deliver (the server away, a sink changing, a new
        // monitor whose sink has not yet woken up, a suspended sink) the timeline goes on in
        // silence at the real-time pace, so meters fall and recordings keep their length. A
        // running monitor that is late (a busy machine, this thread held back) makes up for it
        // with every frame it owes: nothing takes their place meanwhile.
        if (isSinkMonitorReady() && monitorStarted && pa_stream_is_suspended (sinkMonitor) != 1)
            return;

        // The silence starts where the monitor's last frames ended (when they came), also when
        // the connection that brought them is gone by now.
        if (silenceSince == 0)
        {
            silenceSince = lastMonitorData != 0 ? lastMonitorData : now;
            silenceMade = 0;
        }

        // The whole silence since the monitor's last frames, also when the suspension is noticed
        // a moment later: the timeline keeps the pause's real length.
        makeSilenceUntil (now, held);
    }

    //==============================================================================
    // Library callbacks.

    static void contextStateChanged (pa_context* c, void* userData)
    {
        auto& session = *static_cast<Session*> (userData);
        const auto state = pa_context_get_state (c);

        if (state == PA_CONTEXT_READY)
        {
            pa_context_set_subscribe_callback (c, serverEvent, &session);
            const auto mask = (pa_subscription_mask_t) (PA_SUBSCRIPTION_MASK_SINK_INPUT | PA_SUBSCRIPTION_MASK_SERVER
                                                         | PA_SUBSCRIPTION_MASK_SINK);

            if (auto* operation = pa_context_subscribe (c, mask, nullptr, nullptr))
                pa_operation_unref (operation);

            if (auto* operation = pa_context_get_sink_input_info_list (c, sinkInputArrived, &session))
            {
                session.queryPositions.push_back (session.clock);
                pa_operation_unref (operation);
            }

            session.lookUpDefaultSink();
        }
        else if (! PA_CONTEXT_IS_GOOD (state))
        {
            session.contextFailed = true;
            session.lastError = pa_context_errno (c);
        }

        pa_threaded_mainloop_signal (session.mainloop, 0);
    }

    static void serverInfoArrived (pa_context* c, const pa_server_info* server, void* userData)
    {
        auto& session = *static_cast<Session*> (userData);
        const std::string defaultSink = server != nullptr && server->default_sink_name != nullptr ? server->default_sink_name : "";

        if (server != nullptr)
        {
            session.info.serverName = juce::String::fromUTF8 (server->server_name != nullptr ? server->server_name : "");
            session.info.serverVersion = juce::String::fromUTF8 (server->server_version != nullptr ? server->server_version : "");
        }

        session.noDefaultSink = defaultSink.empty();

        if (defaultSink.empty() || (defaultSink == session.monitoredSinkName && session.sinkMonitor != nullptr))
        {
            session.lookupPending = false;
            pa_threaded_mainloop_signal (session.mainloop, 0);
            return;
        }

        session.forget (pa_context_get_sink_info_by_name (c, defaultSink.c_str(), sinkInfoArrived, &session));
    }

    static void sinkInfoArrived (pa_context*, const pa_sink_info* sink, int endOfList, void* userData)
    {
        auto& session = *static_cast<Session*> (userData);

        if (endOfList == 0 && sink != nullptr)
        {
            const bool changed = ! session.monitoredSinkName.empty();
            session.recordSinkMonitor (*sink);
            session.report (false, juce::String (changed ? "default sink changed: " : "") + "recording the monitor of "
                                       + juce::String::fromUTF8 (sink->name != nullptr ? sink->name : "") + " at "
                                       + juce::String (session.spec.rate) + " Hz (the sink runs at "
                                       + juce::String (sink->sample_spec.rate) + " Hz)");
            return;
        }

        session.lookupPending = false;
        pa_threaded_mainloop_signal (session.mainloop, 0);
    }

    // The answers to the list of playback streams and to the questions about single streams, in
    // the order they were asked (the server answers in order); each ends with endOfList set.
    static void sinkInputArrived (pa_context*, const pa_sink_input_info* input, int endOfList, void* userData)
    {
        auto& session = *static_cast<Session*> (userData);

        if (endOfList != 0 || input == nullptr)
        {
            if (! session.queryPositions.empty())
                session.queryPositions.pop_front();

            session.listed = true;
            pa_threaded_mainloop_signal (session.mainloop, 0);
            return;
        }

        session.considerSinkInput (*input, session.queryPositions.empty() ? session.clock : session.queryPositions.front());
    }

    static void sinkVolumeArrived (pa_context*, const pa_sink_info* sink, int endOfList, void* userData)
    {
        if (endOfList == 0 && sink != nullptr)
            static_cast<Session*> (userData)->takeSinkVolume (*sink);
    }

    static void sinkMonitorTimingArrived (pa_stream* stream, int success, void* userData)
    {
        auto& session = *static_cast<Session*> (userData);

        // Frames the server had pushed into this monitor (the sink rewinds what it had mixed of a
        // removed stream and not yet let go of) and this tap has not yet read: at most what the
        // timeline holds.
        const auto pushed = session.framesPushed (stream, success);
        const auto toCome = pushed < 0 ? 0 : std::clamp<std::int64_t> (pushed - session.monitorFramesRead, 0, session.ringFrames);

        for (auto& span : session.ownSpans)
            if (span.ending && span.until == OwnSpan::kOpen)
                span.until = session.clock + toCome;
    }

    static void serverEvent (pa_context* c, pa_subscription_event_type_t event, std::uint32_t index, void* userData)
    {
        auto& session = *static_cast<Session*> (userData);
        const auto facility = event & PA_SUBSCRIPTION_EVENT_FACILITY_MASK;

        if (facility == PA_SUBSCRIPTION_EVENT_SERVER)
        {
            session.lookUpDefaultSink();  // the default sink may have changed
            return;
        }

        // The recorded sink's volume or mute may have changed.
        if (facility == PA_SUBSCRIPTION_EVENT_SINK)
        {
            if ((event & PA_SUBSCRIPTION_EVENT_TYPE_MASK) == PA_SUBSCRIPTION_EVENT_CHANGE && index == session.monitoredSinkIndex)
                if (auto* operation = pa_context_get_sink_info_by_index (c, index, sinkVolumeArrived, &session))
                    pa_operation_unref (operation);

            return;
        }

        if (facility != PA_SUBSCRIPTION_EVENT_SINK_INPUT)
            return;

        if ((event & PA_SUBSCRIPTION_EVENT_TYPE_MASK) == PA_SUBSCRIPTION_EVENT_REMOVE)
        {
            session.otherInputs.erase (index);

            if (session.ownInputs.erase (index) > 0)
                session.endOwnSpanAfterItsFrames (index);

            if (const auto it = session.monitors.find (index); it != session.monitors.end())
                it->second->ended = true;  // removed on the next tick, outside the library's call

            return;
        }

        // New or changed (a sink assigned, a move): look again. Until the answer comes, the frames
        // from here on wait, unless the stream is known to be another program's: it may be one of
        // ours, and its frames come after this news.
        if (auto* operation = pa_context_get_sink_input_info (c, index, sinkInputArrived, &session))
        {
            session.queryPositions.push_back (session.otherInputs.count (index) > 0 ? OwnSpan::kOpen : session.clock);
            pa_operation_unref (operation);
        }
    }

    // Reads every fragment waiting on stream: consume (frames, or null for a hole) per piece.
    template <typename Consume>
    static void readAll (pa_stream* stream, Consume&& consume)
    {
        constexpr auto frameBytes = sizeof (float) * kChannels;

        while (pa_stream_readable_size (stream) > 0)
        {
            const void* data = nullptr;
            size_t bytes = 0;

            if (pa_stream_peek (stream, &data, &bytes) < 0 || bytes == 0)
                return;

            consume (static_cast<const float*> (data), (std::int64_t) (bytes / frameBytes));
            pa_stream_drop (stream);
        }
    }

    static void sinkMonitorReadable (pa_stream* stream, size_t, void* userData)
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
    }

    static void sinkMonitorStateChanged (pa_stream* stream, void* userData)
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

    static void streamReadable (pa_stream* stream, size_t, void* userData)
    {
        auto& monitor = *static_cast<Monitor*> (userData);
        readAll (stream, [&monitor] (const float* data, std::int64_t frames) { monitor.session->addStreamFrames (monitor, data, frames); });
    }

    static void streamStateChanged (pa_stream* stream, void* userData)
    {
        const auto state = pa_stream_get_state (stream);

        if (state == PA_STREAM_FAILED || state == PA_STREAM_TERMINATED)
            static_cast<Monitor*> (userData)->ended = true;
    }

    // The three answers of an OffsetProbe, in the order asked (the server answers in order).
    static void offsetProbeSinkBefore (pa_stream* stream, int success, void* userData)
    {
        auto& probe = *static_cast<OffsetProbe*> (userData);
        probe.sinkBefore = probe.session->framesPushed (stream, success);
    }

    static void offsetProbeProgram (pa_stream* stream, int success, void* userData)
    {
        auto& probe = *static_cast<OffsetProbe*> (userData);
        probe.program = probe.session->framesPushed (stream, success);
    }

    static void offsetProbeSinkAfter (pa_stream* stream, int success, void* userData)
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

    static void scheduleTick (pa_mainloop_api* api, pa_time_event* event, pa_usec_t period)
    {
        timeval when {};
        pa_gettimeofday (&when);
        pa_timeval_add (&when, period);
        api->time_restart (event, &when);
    }

    static void clockTicked (pa_mainloop_api* api, pa_time_event* event, const struct timeval*, void* userData)
    {
        auto& session = *static_cast<Session*> (userData);
        session.tick();
        scheduleTick (api, event, session.clockPeriod());
    }

    //==============================================================================
    SystemAudioTap& tap;
    pa_threaded_mainloop* mainloop = nullptr;
    pa_mainloop_api* api = nullptr;
    pa_time_event* clockEvent = nullptr;
    pa_sample_spec spec {};
    pa_channel_map channelMap {};
    pa_buffer_attr attributes {};
    double rate = 0.0;
    ServerInfo info;
    std::string ownProcessId;

    pa_context* context = nullptr;
    bool contextFailed = false;
    int lastError = 0;
    pa_stream* sinkMonitor = nullptr;  // the default sink's monitor: the timeline and, mostly, the sound
    bool sinkMonitorFailed = false;
    std::string monitoredSinkName;
    std::uint32_t monitoredSinkIndex = PA_INVALID_INDEX;
    bool lookupPending = false, noDefaultSink = false, listed = false;
    bool starting = false, lostReported = false;
    pa_usec_t nextAttempt = 0, nextLookup = 0;
    std::atomic<bool> connected { false };
    std::map<std::uint32_t, std::unique_ptr<Monitor>> monitors;
    std::uint64_t monitorsMade = 0;
    std::list<OffsetProbe> probes;  // readings under way
    std::map<std::uint32_t, std::uint32_t> ownInputs;  // this process's playback streams and their sinks
    std::map<std::uint32_t, OtherInput> otherInputs;  // the other programs' playback streams
    std::array<float, kChannels> sinkGains { 1.0f, 1.0f };  // the recorded sink's volume and mute, per channel
    int ownPlaybackExpected = 0;  // OwnPlaybackNotice objects alive
    pa_usec_t monitorsUnwantedSince = 0;  // the programs' monitors are not needed since (0: they are)

    // The timeline: positions count frames since the start. sinkRing holds the sink's monitor,
    // mixRing the sum of the other programs' streams, at the same positions.
    std::vector<float> sinkRing, mixRing;
    std::int64_t ringFrames = 0, ringMask = 0;
    std::int64_t clock = 0;      // frames of the sink's monitor (or of silence) taken in
    std::int64_t delivered = 0;  // frames handed to onFrames
    std::int64_t mixWaitFrames = 0;
    std::deque<SinkRun> sinkRuns;  // where the sink monitor's frames lie on the timeline
    std::vector<OwnSpan> ownSpans;  // where the mix takes the sink monitor's place
    std::deque<std::int64_t> queryPositions;  // sink-input questions in flight, where each was asked
    std::int64_t monitorFramesRead = 0;  // frames (and gaps) read from the current sink monitor
    std::int64_t maxSilenceFrames = 0;  // at most this much silence after a held thread
    bool monitorStarted = false;  // the sink's monitor has delivered since it was connected
    pa_usec_t monitorReadySince = 0;
    pa_usec_t lastMonitorData = 0;
    pa_usec_t silenceSince = 0;  // a stall's start, while silence is made (0: none)
    std::int64_t silenceMade = 0;
    pa_usec_t previousTick = 0;
};

namespace
{
// Holds the threaded mainloop's lock for a scope.
class MainloopLock
{
public:
    explicit MainloopLock (pa_threaded_mainloop* loop) : mainloop (loop) { pa_threaded_mainloop_lock (mainloop); }
    ~MainloopLock() { pa_threaded_mainloop_unlock (mainloop); }

private:
    pa_threaded_mainloop* mainloop;
};

// The taps running in this process, and the OwnPlaybackNotice objects alive. Lock order: this
// mutex, then a tap's mainloop.
std::mutex runningTapsMutex;
std::vector<SystemAudioTap*> runningTaps;
int ownPlaybackNotices = 0;
} // namespace

SystemAudioTap::SystemAudioTap() = default;

SystemAudioTap::~SystemAudioTap()
{
    stop();
}

bool SystemAudioTap::start (double sampleRate, StartFailure& failure)
{
    stop();
    session = std::make_unique<Session> (*this);
    auto& s = *session;

    const auto fail = [&failure] (const char* step, int status)
    {
        failure.step = step;
        failure.status = status;
        failure.description = pa_strerror (status);
        return false;
    };

    s.rate = sampleRate;
    s.spec.format = PA_SAMPLE_FLOAT32NE;
    s.spec.channels = (std::uint8_t) kChannels;
    s.spec.rate = std::isfinite (sampleRate) && sampleRate > 0.0 ? (std::uint32_t) std::lround (sampleRate) : 0;

    if (pa_sample_spec_valid (&s.spec) == 0)
        return fail ("pa_sample_spec_valid", PA_ERR_INVALID);

    pa_channel_map_init_stereo (&s.channelMap);
    s.attributes.maxlength = (std::uint32_t) -1;
    s.attributes.tlength = (std::uint32_t) -1;
    s.attributes.prebuf = (std::uint32_t) -1;
    s.attributes.minreq = (std::uint32_t) -1;
    s.attributes.fragsize = (std::uint32_t) pa_usec_to_bytes (kFragmentUs, &s.spec);

    s.ringFrames = juce::nextPowerOfTwo ((int) std::ceil (s.spec.rate * kRingSeconds));
    s.ringMask = s.ringFrames - 1;
    s.sinkRing.assign ((size_t) (s.ringFrames * kChannels), 0.0f);
    s.mixRing.assign ((size_t) (s.ringFrames * kChannels), 0.0f);
    s.mixWaitFrames = (std::int64_t) (s.spec.rate * SystemAudioTap::kMixWaitSeconds);
    s.maxSilenceFrames = (std::int64_t) (s.spec.rate * kMaxSilenceSecondsPerTick);
    s.info.ownProcessId = (int) ::getpid();
    s.ownProcessId = std::to_string (s.info.ownProcessId);

    s.mainloop = pa_threaded_mainloop_new();

    if (s.mainloop == nullptr)
        return fail ("pa_threaded_mainloop_new", PA_ERR_INTERNAL);

    s.api = pa_threaded_mainloop_get_api (s.mainloop);

    if (pa_threaded_mainloop_start (s.mainloop) < 0)
        return fail ("pa_threaded_mainloop_start", PA_ERR_INTERNAL);

    {
        const std::lock_guard<std::mutex> registry (runningTapsMutex);
        const MainloopLock lock (s.mainloop);
        s.ownPlaybackExpected = ownPlaybackNotices;
        runningTaps.push_back (this);
    }

    const MainloopLock lock (s.mainloop);
    s.starting = true;

    if (! s.connectToServer())
        return fail (s.context == nullptr ? "pa_context_new" : "pa_context_connect", s.lastError);

    timeval first {};
    pa_gettimeofday (&first);
    s.clockEvent = s.api->time_new (s.api, &first, Session::clockTicked, &s);

    // Waits until the sink's monitor is recorded and the playing streams are known; the
    // clock's ticks wake the wait so that the deadline holds.
    const auto deadline = pa_rtclock_now() + (pa_usec_t) kConnectTimeoutMs * 1000;

    while (! (s.connected.load() && s.listed))
    {
        if (s.contextFailed)
            return fail ("pa_context_connect", s.lastError != 0 ? s.lastError : PA_ERR_CONNECTIONREFUSED);

        if (s.isContextReady() && s.noDefaultSink && ! s.lookupPending)
            return fail ("pa_context_get_server_info", PA_ERR_NOENTITY);

        if (s.sinkMonitorFailed)
            return fail ("pa_stream_connect_record", pa_context_errno (s.context));

        if (pa_rtclock_now() > deadline)
            return fail (! s.isContextReady() ? "pa_context_connect"
                         : s.sinkMonitor == nullptr ? "pa_context_get_server_info"
                         : ! s.connected.load() ? "pa_stream_connect_record"
                                                : "pa_context_get_sink_input_info_list",
                         PA_ERR_TIMEOUT);

        pa_threaded_mainloop_wait (s.mainloop);
    }

    s.starting = false;
    return true;
}

void SystemAudioTap::stop()
{
    if (session == nullptr)
        return;

    auto& s = *session;

    {
        const std::lock_guard<std::mutex> registry (runningTapsMutex);
        std::erase (runningTaps, this);
    }

    if (s.mainloop != nullptr)
    {
        {
            const MainloopLock lock (s.mainloop);

            if (s.clockEvent != nullptr)
                s.api->time_free (s.clockEvent);

            s.clockEvent = nullptr;
            s.dropConnection();
        }

        pa_threaded_mainloop_stop (s.mainloop);
        pa_threaded_mainloop_free (s.mainloop);
        s.mainloop = nullptr;
    }

    session.reset();
}

SystemAudioTap::ServerInfo SystemAudioTap::getServerInfo() const
{
    if (session == nullptr || session->mainloop == nullptr)
        return {};

    const MainloopLock lock (session->mainloop);
    return session->info;
}

int SystemAudioTap::getNumMonitoredStreams() const
{
    if (session == nullptr || session->mainloop == nullptr)
        return 0;

    const MainloopLock lock (session->mainloop);
    return (int) std::count_if (session->monitors.begin(), session->monitors.end(),
                                [] (const auto& entry) { return ! entry.second->ended; });
}

bool SystemAudioTap::isConnected() const
{
    return session != nullptr && session->connected.load();
}

void SystemAudioTap::expectOwnPlayback (int delta)
{
    const std::lock_guard<std::mutex> registry (runningTapsMutex);
    ownPlaybackNotices += delta;

    for (auto* tap : runningTaps)
    {
        auto& s = *tap->session;
        const MainloopLock lock (s.mainloop);
        s.ownPlaybackExpected = ownPlaybackNotices;

        // The new monitors are placed on the clock's quick ticks; the next one comes at once.
        if (s.isContextReady() && s.isSinkMonitorReady())
            s.monitorOtherPrograms();

        if (s.clockEvent != nullptr)
            Session::scheduleTick (s.api, s.clockEvent, kClockPeriodUs);
    }
}

bool SystemAudioTap::areProgramMonitorsReady()
{
    const std::lock_guard<std::mutex> registry (runningTapsMutex);

    return std::all_of (runningTaps.begin(), runningTaps.end(), [] (SystemAudioTap* tap)
    {
        auto& s = *tap->session;
        const MainloopLock lock (s.mainloop);
        return ! s.isSinkMonitorReady() || (s.queryPositions.empty() && s.programMonitorsReady());
    });
}

OwnPlaybackNotice::OwnPlaybackNotice (int waitMs)
{
    SystemAudioTap::expectOwnPlayback (1);
    const auto deadline = juce::Time::getMillisecondCounterHiRes() + waitMs;

    while (! SystemAudioTap::areProgramMonitorsReady() && juce::Time::getMillisecondCounterHiRes() < deadline)
        juce::Thread::sleep (2);
}

OwnPlaybackNotice::~OwnPlaybackNotice()
{
    SystemAudioTap::expectOwnPlayback (-1);
}
} // namespace orbantis::platform
