#pragma once

// The inside of SystemAudioTap, shared by its source files: SystemAudioTap.cpp (the connection,
// the clock and the public calls), SystemAudioTapSinkMonitor.cpp (the sink's monitor and the
// timeline it sets) and SystemAudioTapProgramMonitors.cpp (the other programs' monitors and their
// mix, while a stream of this process plays). Only those files include it.

#include "platform/SystemAudioTap.h"

#include <pulse/pulseaudio.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <deque>
#include <limits>
#include <list>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace orbantis::platform
{
struct SystemAudioTap::Session
{
    static constexpr pa_usec_t kClockPeriodUs = 10000;   // the tap's clock: connection upkeep, silence, wake-ups
    static constexpr pa_usec_t kFragmentUs = 10000;      // fragment size asked of every record stream
    // While the sink's monitor delivers on time the clock only watches for a stall, and ticks slowly.
    // (The monitor's fragments stay short: longer ones would raise the sink's latency, and a sink
    // that rewinds to start a new stream loses up to that much of its start in the monitor.)
    static constexpr pa_usec_t kSlowClockPeriodUs = 100000;
    // A program's monitor is placed on the timeline after this many readings of the server's timing
    // (see OffsetProbe).
    static constexpr int kOffsetReadings = 3;
    // A stall that has lasted this long (a suspended sink, no server) is not over soon: the clock
    // then makes its silence in larger steps.
    static constexpr pa_usec_t kLongStallAfterUs = 1000000;
    static constexpr pa_usec_t kLongStallClockPeriodUs = 50000;
    // A sink renders ahead for its programs at most this long: a new monitor of it that has delivered
    // nothing after this long is reported connected all the same.
    static constexpr pa_usec_t kFirstFramesWaitUs = 2500000;
    // A tick this much later than the one before means the tap's thread did not run (a suspended
    // machine): the silence of that time is not made up.
    static constexpr pa_usec_t kThreadHeldAfterUs = 1000000;
    // The programs' monitors outlive the last stream of ours (or its announcement) this long: a
    // preview that follows soon finds them placed, and the sound server is not asked to make them
    // again for every one of a run of previews.
    static constexpr pa_usec_t kMonitorsLingerUs = 3000000;
    // Every record stream: its latency follows its fragments, it stays on its sink, and it leaves
    // an idle sink free to suspend (the stall's silence then keeps the timeline going).
    static constexpr auto kRecordStreamFlags = (pa_stream_flags_t) (PA_STREAM_ADJUST_LATENCY | PA_STREAM_DONT_MOVE
                                                                     | PA_STREAM_DONT_INHIBIT_AUTO_SUSPEND);
    // The timeline's room: what is held back while the server is asked about a new stream (a round
    // trip, longer on a busy machine) or while the mix waits for the programs' monitors (at most
    // kMixWaitSeconds). Frames beyond it are delivered all the same.
    static constexpr double kRingSeconds = 2.0;
    static constexpr double kMaxSilenceSecondsPerTick = 0.1;
    static constexpr int kMaxFramesPerDelivery = 4096;
    static constexpr const char* kSinkMonitorStreamName = "ORBANTIS system audio";
    static constexpr const char* kStreamMonitorName = "ORBANTIS system audio (one program)";
    static constexpr const char* kClientName = "ORBANTIS";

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

    // A change of the recorded sink's volume or mute, and the frame of the sink's monitor from
    // which it acts (see askForSinkVolume). Its two questions to the server are answered in
    // order; until both are in, the mix waits at the start of its window.
    struct GainChange
    {
        // No answer comes after this.
        void cancel()
        {
            for (auto*& operation : operations)
            {
                if (operation != nullptr)
                {
                    pa_operation_cancel (operation);
                    pa_operation_unref (operation);
                    operation = nullptr;
                }
            }
        }

        Session* session = nullptr;
        std::array<pa_operation*, 2> operations {};
        // It acts from a frame of the sink's monitor from fromSinkFrame to lastSinkFrame + 1;
        // which one, once fitted.
        std::int64_t fromSinkFrame = 0, lastSinkFrame = 0;
        std::array<float, kChannels> gains {};
        bool timed = false, gainsKnown = false, fitted = false;

        bool isSettled() const { return timed && gainsKnown; }
    };

    static constexpr int kMaxGainChanges = 16;
    // How far before the frames read when the news of a change comes, and after those the
    // server's timing counts, the frame where it acted may lie: the news and the timing leave the
    // server a moment after the change, or before its sink has rendered anew (a busy machine).
    static constexpr pa_usec_t kGainWindowMarginUs = 50000;

    explicit Session (SystemAudioTap& tapToFeed) : tap (tapToFeed) {}

    // Everything below runs on the mainloop's thread, or with its lock held.

    // The connection, the clock and the server's news (SystemAudioTap.cpp).
    void report (bool warning, const juce::String& line) const;
    void reportConnected();
    void setConnected (bool isConnected);
    void tellFramesMissing (std::int64_t frames) const;
    bool connectToServer();
    void dropConnection();
    static void detach (pa_stream*& stream);
    void forget (pa_operation* operation);
    void lookUpDefaultSink();
    pa_usec_t clockPeriod() const;
    void tick();
    static void contextStateChanged (pa_context* c, void* userData);
    static void serverInfoArrived (pa_context* c, const pa_server_info* server, void* userData);
    static void sinkInfoArrived (pa_context*, const pa_sink_info* sink, int endOfList, void* userData);
    static void sinkInputArrived (pa_context*, const pa_sink_input_info* input, int endOfList, void* userData);
    static void serverEvent (pa_context* c, pa_subscription_event_type_t event, std::uint32_t index, void* userData);
    static void scheduleTick (pa_mainloop_api* api, pa_time_event* event, pa_usec_t period);
    static void clockTicked (pa_mainloop_api* api, pa_time_event* event, const struct timeval*, void* userData);

    bool isContextReady() const { return context != nullptr && pa_context_get_state (context) == PA_CONTEXT_READY; }

    bool isSinkMonitorReady() const { return sinkMonitor != nullptr && pa_stream_get_state (sinkMonitor) == PA_STREAM_READY; }

    // Every other program on the sink has a monitor of its own while a stream of ours may be in
    // the sink's monitor, or is about to be (see OwnPlaybackNotice).
    bool wantsProgramMonitors() const { return ! ownSpans.empty() || ownPlaybackExpected > 0; }

    bool threadWasHeld (pa_usec_t now) const { return previousTick != 0 && now - previousTick > kThreadHeldAfterUs; }

    // The sink's monitor and the timeline (SystemAudioTapSinkMonitor.cpp).
    std::int64_t heldFrom() const;
    void deliverUpTo (std::int64_t target, bool force = false);
    void noteSinkFrames (std::int64_t firstSinkFrame, std::int64_t numFrames);
    std::int64_t positionOf (std::int64_t sinkFrame) const;
    std::int64_t positionAtOrAfter (std::int64_t sinkFrame) const;
    std::int64_t ownSpanFrames (std::int64_t from, std::int64_t until) const;
    std::int64_t framesPushed (pa_stream* stream, int success) const;
    void advanceClock (const float* data, std::int64_t numFrames);
    void endOwnSpans (bool onlyRemoved);
    void openOwnSpan (std::uint32_t sinkInputIndex, std::int64_t from);
    std::array<float, kChannels> gainsOf (const pa_sink_info& sink) const;
    void askForSinkVolume();
    std::int64_t gainWindowMargin() const { return (std::int64_t) ((double) kGainWindowMarginUs * rate / 1.0e6); }
    void settleGainChange (GainChange& change);
    void clearGainChanges();
    std::int64_t fitGainChanges (std::int64_t limit, std::int64_t mixReadyUntil);
    void applySinkGains (float* mixed, std::int64_t from, std::int64_t numFrames) const;
    void takePassedGainChanges();
    void endOwnSpanAfterItsFrames (std::uint32_t sinkInputIndex);
    void recordSinkMonitor (const pa_sink_info& sink);
    void makeSilenceUntil (pa_usec_t until, bool skipBacklog);
    static void gainChangeTimed (pa_stream* stream, int success, void* userData);
    static void gainChangeVolumeArrived (pa_context*, const pa_sink_info* sink, int endOfList, void* userData);
    static void sinkMonitorTimingArrived (pa_stream* stream, int success, void* userData);
    static void sinkMonitorReadable (pa_stream* stream, size_t, void* userData);
    static void sinkMonitorStateChanged (pa_stream* stream, void* userData);

    // The other programs' monitors and their mix (SystemAudioTapProgramMonitors.cpp).
    std::int64_t coveredUntil (const Monitor& monitor) const;
    std::int64_t mixCoveredUntil() const;
    void countFramesNotMixed (std::int64_t from, std::int64_t until);
    void placeWaitingFrames (Monitor& monitor);
    void reportLoss (Monitor& monitor);
    void reportUnmonitoredStart (const Monitor& monitor);
    void placeAllWaitingFrames();
    void probeOffset (Monitor& monitor);
    void dropProgramMonitors();
    void addStreamFrames (Monitor& monitor, const float* data, std::int64_t numFrames);
    void monitorOtherPrograms();
    bool programMonitorsReady() const;
    void dropMonitorsWithoutOwnStreams (pa_usec_t now);
    void considerSinkInput (const pa_sink_input_info& input, std::int64_t from);
    void startMonitor (std::uint32_t sinkInputIndex, const OtherInput& input, std::int64_t neededFrom);
    static void streamReadable (pa_stream* stream, size_t, void* userData);
    static void streamStateChanged (pa_stream* stream, void* userData);
    static void offsetProbeSinkBefore (pa_stream* stream, int success, void* userData);
    static void offsetProbeProgram (pa_stream* stream, int success, void* userData);
    static void offsetProbeSinkAfter (pa_stream* stream, int success, void* userData);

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
    // The recorded sink's volume and mute, per channel, as they act on its monitor's frames: the
    // mix of the programs' monitors, taken before them, gets sinkGains up to the frame of the first
    // of gainChanges (oldest first, gainChangeCount of them from gainChangeFirst on, a ring), and
    // each change's gains from its frame on.
    std::array<float, kChannels> sinkGains { 1.0f, 1.0f };
    std::array<GainChange, kMaxGainChanges> gainChanges {};
    int gainChangeFirst = 0, gainChangeCount = 0;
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
} // namespace orbantis::platform
