#pragma once

// The inside of SystemAudioTap, shared by its source files: SystemAudioTap.cpp (the connection,
// the clock and the public calls), SystemAudioTapSinkMonitor.cpp (the sink's monitor and the
// timeline it sets) and SystemAudioTapOwnSound.cpp (this process's own playback, taken out of
// the monitor). Only those files include it.

#include "platform/OwnPlaybackHistory.h"
#include "platform/SystemAudioTap.h"

#include <pulse/pulseaudio.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <deque>
#include <limits>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace orbantis::platform
{
struct SystemAudioTap::Session
{
    static constexpr pa_usec_t kClockPeriodUs = 10000;   // the tap's clock: connection upkeep, silence, wake-ups
    static constexpr pa_usec_t kFragmentUs = 10000;      // fragment size asked of the monitor
    // While the sink's monitor delivers on time the clock only watches for a stall: it ticks once
    // the monitor has delivered nothing for this long (see putOffTick).
    // (The monitor's fragments stay short: longer ones would raise the sink's latency, and a sink
    // that rewinds to start a new stream loses up to that much of its start in the monitor.)
    static constexpr pa_usec_t kSlowClockPeriodUs = 100000;
    // A stall that has lasted this long (a suspended sink, no server) is not over soon: the clock
    // then makes its silence in larger steps.
    static constexpr pa_usec_t kLongStallAfterUs = 1000000;
    static constexpr pa_usec_t kLongStallClockPeriodUs = 50000;
    // A sink renders ahead for its programs at most this long: a new monitor of it that has delivered
    // nothing after this long is reported connected all the same.
    static constexpr pa_usec_t kFirstFramesWaitUs = 2500000;
    // A tick this much later than the tick or the monitor's fragment before means the tap's thread
    // did not run (a suspended machine): the silence of that time is not made up.
    static constexpr pa_usec_t kThreadHeldAfterUs = 1000000;
    // The monitor: its latency follows its fragments, and it leaves an idle sink free to suspend
    // (the stall's silence then keeps the timeline going). It may be moved: the tap moves it to
    // the monitor of each new default sink, and the server moves it when its sink goes away.
    static constexpr auto kRecordStreamFlags = (pa_stream_flags_t) (PA_STREAM_ADJUST_LATENCY | PA_STREAM_DONT_INHIBIT_AUTO_SUSPEND);
    // The timeline's room: what is held back while the server is asked about a new stream (a round
    // trip, longer on a busy machine) or while our own frames are placed (at most
    // kPlaceWaitSeconds). Frames beyond it are delivered all the same.
    static constexpr double kRingSeconds = 2.0;
    static constexpr double kMaxSilenceSecondsPerTick = 0.1;
    static constexpr int kMaxFramesPerDelivery = 4096;
    static constexpr const char* kSinkMonitorStreamName = "ORBANTIS system audio";
    static constexpr const char* kClientName = "ORBANTIS";

    static constexpr std::int64_t kOpen = std::numeric_limits<std::int64_t>::max();

    // Our own frames are placed in the monitor in pieces of this many frames: each piece is
    // fitted on its own, so a stream of ours that ran dry costs at most one piece.
    static constexpr int kPlacePieceFrames = 1024;
    // Where the server's timing puts our frames in the monitor, within this much either way.
    static constexpr double kLagSearchSeconds = 0.05;
    // A place found by the search stands out: its fit beats that of every lag this far from it or
    // further by this share of the energy our frames bring.
    static constexpr int kDistinctLagFrames = 3;
    static constexpr double kStandOutShare = 0.02;
    // Where our sound starts after silence (our stream's first sound, or one after a pause), it is
    // placed by that start: fitted over one stretch of the monitor that holds the start at every
    // lag searched, with this many frames more on either side. A steady tone fits as well a period
    // away everywhere but at its start, where it then misfits by a period of its sound.
    static constexpr int kStartFitFrames = 1024;
    // The place found by the start stands out: the fit of every other lag falls short of it by at
    // least half of what our sound there differs from our sound at that lag (their misfit if the
    // place is right), and that difference is this many times the energy per sample that our
    // sound leaves unexplained at the place (the other programs' sound), so that their sound
    // could not have made it.
    static constexpr double kStartSeparation = 32.0;
    // Once placed, each later piece is checked this many frames either way of where the last went.
    static constexpr int kLagTrackFrames = 2;
    // The place moves to a lag nearby only on what every piece since it was found says of the two
    // lags together, and not before this many have. The stream's frames land at one lag until it
    // runs dry, but the other programs' sound is no white noise: a tone or a noise of theirs in our
    // sound's band tips the fit of a smooth sound of ours (a voice, all the smoother at a high
    // rate) a frame or two either way for as long as a sound of each lasts together.
    static constexpr int kRivalPiecesBeforeMove = 3;
    // … or at once, where what our sound differs by between the two lags is this many times
    // kStartSeparation the energy per sample the other programs leave (they are all but silent).
    static constexpr double kClearMoveFactor = 32.0;
    // A placed stream whose audible pieces miss their place this many times in a row is searched
    // for anew (a piece or two miss where the sink dropped frames that came too late).
    static constexpr int kMissedPiecesBeforeSearch = 4;
    // Our frames are taken out in stretches this long, each only where it fits.
    static constexpr int kCheckFrames = 128;
    // Our frames handed to the server this long before the sink took them (by the server's
    // timing of our stream) were there when it did. (The sink takes them in blocks of up to its
    // latency, which the monitor's short fragments keep short.)
    static constexpr std::int64_t kHandedInTimeUs = 50000;
    // Our frames this far below anything audible (squared, per frame) need no place.
    static constexpr double kInaudibleEnergyPerFrame = 1.0e-14;
    // Where our frames bring less energy than this many times the monitor's per frame, what the
    // rest of its sound adds to their fit at a lag (or to what taking them out takes away) may
    // outweigh them: a place is neither found nor lost by them, nor a stretch left in for them.
    static constexpr double kClearFitEnergyFactor = 9.0;
    // The monitor's timing, for the search, at most this old.
    static constexpr pa_usec_t kMonitorTimingRefreshUs = 100000;

    // Of a lag near the place held: how much more of the monitor's energy our frames there take
    // away than at the place, and how much more they would misfit than the place were it right.
    struct LagEvidence
    {
        double gained = 0.0;
        double apart = 0.0;
    };
    using NearbyLagEvidence = std::array<LagEvidence, 2 * kLagTrackFrames + 1>;  // from kLagTrackFrames before the place

    // One playback stream of this process on the recorded sink: the frames it handed the server
    // (history) land in the monitor lag frames later (sink frame = own frame + lag), found by
    // fitting them to the monitor near where the server's timing puts them, then followed.
    struct OwnStream
    {
        std::uint32_t index = PA_INVALID_INDEX;
        std::shared_ptr<OwnPlaybackHistory> history;  // null: not (yet) one of PreviewPlaybackStream's
        std::int64_t lag = 0;
        bool placed = false;
        int breaksSeen = 0;
        std::int64_t searchedUntil = 0;  // the timeline's pieces searched for it, up to here
        int missedPieces = 0;  // audible pieces in a row that did not fit where it was placed
        // What the pieces since it was placed say of each lag within kLagTrackFrames of it (see
        // LagEvidence), and how many said it.
        NearbyLagEvidence nearbyLags {};
        int evidencePieces = 0;
        double evidenceResidue = 0.0;  // the pieces' residues per sample, summed
        // Frames of the audible pieces taken out at the place since it was found or last moved:
        // where it moves, they may have been taken out where ours did not land.
        std::int64_t framesAtPlace = 0;
        std::int64_t firstAudibleUnplaced = kOpen;  // the first searched piece audible and not placed
        // A lag where one searched piece fitted, not taken yet: beside louder sound of another
        // program in our sound's band a lag far from where ours landed can fit one piece by
        // chance, not the next one that fits. The place is taken once a later piece fits there too.
        std::int64_t searchFitLag = 0;
        int searchFitBreaks = 0;  // the history's breaks then: a lag from before one says nothing after it
        bool searchFitPending = false;
        // The timeline's piece at donePiece is placed for it (as donePlacing says) while another
        // stream of ours still waits there: placed once, not again.
        std::int64_t donePiece = -1;
        int donePlacing = 0;
        std::int64_t startTried = -1;  // the start of our sound last fitted (our frame)
        std::int64_t startFitUntil = -1;  // the monitor's frames up to which that fit decides (sink frame)
        bool startPending = false;  // the fit by a start of ours waits for the monitor's frames
        std::int64_t startNeedsSink = 0;  // … up to this one (sink frame; 0: for ours)
        std::array<float, kChannels> inputGains { 1.0f, 1.0f };  // its volume and mute on the sink
        std::int64_t knownFrom = 0;  // the timeline's position when the tap learnt of it
        std::int64_t removedAt = -1;  // the timeline's clock when it left the sink (-1: it plays)

        // Placed: its frames land lag frames later in the monitor, followed from here.
        void placeAt (std::int64_t newLag);
        // … and a placed one found to land at newLag: what was weighed of the lags near the old
        // place is dropped.
        void moveTo (std::int64_t newLag);
    };

    // A change of the recorded sink's volume or mute, and the frame of the sink's monitor from
    // which it acts (see askForSinkVolume). Its two questions to the server are answered in
    // order; until both are in, delivery waits at the start of its window.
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

    // A change of one of our streams' own volume or mute (a mixer set it; in flat-volume mode also
    // the sink's volume, which sets the streams' own). The sink renders anew from the frame it was
    // playing, as for a change of its own volume (see askForSinkVolume): the stream's frames from
    // fromSinkFrame on go to changeRing at unity gain, until the frame where the new gains act
    // is fitted to the monitor (fitStreamGainChange); one at a time (index PA_INVALID_INDEX: none).
    struct StreamGainChange
    {
        std::uint32_t index = PA_INVALID_INDEX;
        std::int64_t fromSinkFrame = 0, lastSinkFrame = 0;
        std::array<float, kChannels> before {}, after {};

        bool isPending() const { return index != PA_INVALID_INDEX; }
    };

    // A stretch of the sink monitor's frames, firstSinkFrame onwards, on the timeline from
    // position from onwards.
    struct SinkRun
    {
        std::int64_t firstSinkFrame = 0, from = 0, length = 0;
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
    bool connectToServer();
    void dropConnection();
    static void detach (pa_stream*& stream);
    void forget (pa_operation* operation);
    void lookUpDefaultSink();
    pa_usec_t clockPeriod() const;
    void putOffTick (pa_usec_t now);
    void refreshTimingForSearch (pa_usec_t now);
    void tick();
    static void contextStateChanged (pa_context* c, void* userData);
    static void serverInfoArrived (pa_context* c, const pa_server_info* server, void* userData);
    static void sinkInfoArrived (pa_context*, const pa_sink_info* sink, int endOfList, void* userData);
    static void sinkInputArrived (pa_context*, const pa_sink_input_info* input, int endOfList, void* userData);
    static void serverEvent (pa_context* c, pa_subscription_event_type_t event, std::uint32_t index, void* userData);
    static void scheduleTick (pa_mainloop_api* api, pa_time_event* event, pa_usec_t period);
    static void clockTicked (pa_mainloop_api* api, pa_time_event* event, const struct timeval*, void* userData);
    static void scheduleAsBatch (pa_mainloop_api*, void* userData);

    bool isContextReady() const { return context != nullptr && pa_context_get_state (context) == PA_CONTEXT_READY; }

    bool isSinkMonitorReady() const { return sinkMonitor != nullptr && pa_stream_get_state (sinkMonitor) == PA_STREAM_READY; }

    bool threadWasHeld (pa_usec_t now) const { return previousTick != 0 && now - previousTick > kThreadHeldAfterUs; }

    // The sink's monitor and the timeline (SystemAudioTapSinkMonitor.cpp).
    std::int64_t heldFrom() const;
    void deliverUpTo (std::int64_t target, bool force = false);
    void noteSinkFrames (std::int64_t firstSinkFrame, std::int64_t numFrames);
    std::int64_t positionOf (std::int64_t sinkFrame) const;
    std::int64_t positionAtOrAfter (std::int64_t sinkFrame) const;
    std::int64_t sinkFrameAtOrAfter (std::int64_t position) const;
    std::int64_t sinkFrameAt (std::int64_t position) const;
    std::int64_t framesPushed (pa_stream* stream, int success) const;
    void advanceClock (const float* data, std::int64_t numFrames);
    std::array<float, kChannels> gainsOf (const pa_sink_info& sink) const;
    void askForSinkVolume();
    std::int64_t gainWindowMargin() const { return (std::int64_t) ((double) kGainWindowMarginUs * rate / 1.0e6); }
    void settleGainChange (GainChange& change);
    void clearGainChanges();
    std::int64_t fitGainChanges (std::int64_t limit, std::int64_t mixReadyUntil);
    void applySinkGains (float* mixed, std::int64_t from, std::int64_t numFrames) const;

    // The frame from which a change of the gains acts, in its window first … last of the sink's
    // monitor: misfits (frame, slot of the rings, channel) gives the frame's misfit in the channel
    // at the gains before the change and at those after it; the change acts from the frame after
    // which the sum of the squares before less those after is smallest. (Squared, our sound in
    // the monitor adds as much to one as to the other on average, and the change still shows.)
    template <typename Misfits>
    std::int64_t frameWhereChangeActs (std::int64_t first, std::int64_t last, Misfits&& misfits) const
    {
        double sum = 0.0, smallest = 0.0;
        auto best = first;

        for (auto frame = first; frame <= last; ++frame)
        {
            const auto position = positionOf (frame);

            if (position < delivered)
                continue;

            const auto slot = (size_t) ((position & ringMask) * kChannels);

            for (size_t channel = 0; channel < (size_t) kChannels; ++channel)
            {
                const auto [before, after] = misfits (frame, slot + channel, channel);
                sum += before * before - after * after;
            }

            if (sum < smallest)
            {
                smallest = sum;
                best = frame + 1;
            }
        }

        return best;
    }
    const std::array<float, kChannels>& sinkGainsAt (std::int64_t sinkFrame) const;
    void takePassedGainChanges();
    void followSink (const pa_sink_info& sink);
    void recordSinkMonitor (const pa_sink_info& sink);
    void makeSilenceUntil (pa_usec_t until, bool skipBacklog);
    static void gainChangeTimed (pa_stream* stream, int success, void* userData);
    static void gainChangeVolumeArrived (pa_context*, const pa_sink_info* sink, int endOfList, void* userData);
    static void sinkMonitorReadable (pa_stream* stream, size_t, void* userData);
    static void sinkMonitorStateChanged (pa_stream* stream, void* userData);
    static void sinkMonitorMoved (pa_stream* stream, void* userData);
    static void sinkMonitorMoveDone (pa_context*, int success, void* userData);

    // This process's own playback, taken out of the monitor (SystemAudioTapOwnSound.cpp).
    void considerSinkInput (const pa_sink_input_info& input);
    void forgetOwnStream (std::uint32_t index);
    void unplaceOwnStreams();
    bool hasOwnSound() const { return ! ownStreams.empty(); }
    void placeOwnSound (std::int64_t until, bool force);
    enum class Placing { placed, waiting, unplaceable };
    enum class Fit { fits, misfits, unclear, silent, waiting, lost };
    Placing placeOwnStream (OwnStream& own, std::int64_t from, int numFrames, bool lastChance);
    bool gatherPiece (std::int64_t from, int numFrames, std::int64_t& firstSinkFrame, std::int64_t& lastSinkFrame);
    bool weighNearbyLags (OwnStream& own) const;
    Fit fitPiece (OwnStream& own, int numFrames, std::int64_t firstSinkFrame, std::int64_t lastSinkFrame, std::int64_t lowLag,
                  std::int64_t highLag, std::int64_t& bestLag, std::int64_t& firstOwn);
    Fit searchOwnStream (OwnStream& own, std::int64_t from);
    Fit fitSoundStart (OwnStream& own, std::int64_t start, std::int64_t prior, std::int64_t& bestLag);
    bool priorLagOf (const OwnStream& own, std::int64_t& lag) const;
    void refreshMonitorTiming (pa_usec_t now);
    void dropEndedOwnStreams();
    void tellOwnFramesLeftIn (std::int64_t frames);

    // The gains the sink gives our own streams: their volume and mute, and changes of them fitted
    // to the monitor's frames (SystemAudioTapOwnGains.cpp).
    std::array<float, kChannels> inputGainsOf (const pa_sink_input_info& input) const;
    void noteInputGains (OwnStream& own, const std::array<float, kChannels>& gains);
    std::array<float, kChannels> inputGainBoundsOf (const OwnStream& own, bool largest) const;
    std::array<float, kChannels> gainBoundsOf (const OwnStream& own, bool largest) const;
    std::array<float, kChannels> smallestGainsOf (const OwnStream& own) const { return gainBoundsOf (own, false); }
    std::array<float, kChannels> largestGainsOf (const OwnStream& own) const { return gainBoundsOf (own, true); }
    bool gainsMayChange (const OwnStream& own) const { return smallestGainsOf (own) != largestGainsOf (own); }
    void addOwnFrame (const OwnStream& own, std::int64_t position, std::int64_t sinkFrame, const float* ours);
    std::int64_t fitStreamGainChange (std::int64_t limit, std::int64_t mixReadyUntil, bool force);
    void settleStreamGainChange (std::int64_t actsFrom);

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
    pa_stream* sinkMonitor = nullptr;  // the default sink's monitor: the timeline and the sound
    bool sinkMonitorFailed = false;
    std::string monitoredSinkName, monitoredSourceName;
    std::uint32_t monitoredSinkIndex = PA_INVALID_INDEX;
    bool lookupPending = false, noDefaultSink = false, listed = false;
    bool starting = false, lostReported = false;
    pa_usec_t nextAttempt = 0, nextLookup = 0;
    std::atomic<bool> connected { false };
    std::deque<std::int64_t> queryPositions;  // sink-input questions in flight, where each was asked
    // The recorded sink's volume and mute, per channel, as they act on its monitor's frames: our
    // own frames get sinkGains up to the frame of the first of gainChanges (oldest first,
    // gainChangeCount of them from gainChangeFirst on, a ring), and each change's gains from its
    // frame on.
    std::array<float, kChannels> sinkGains { 1.0f, 1.0f };
    std::array<GainChange, kMaxGainChanges> gainChanges {};
    int gainChangeFirst = 0, gainChangeCount = 0;
    StreamGainChange streamGainChange;

    // This process's playback streams on the recorded sink, and where it has one the server
    // has not said of yet.
    std::vector<OwnStream> ownStreams;
    std::int64_t placedUntil = 0;  // our frames are placed on the timeline up to here
    std::int64_t ownFramesLeftIn = 0;  // frames of ours that could not be placed, not yet said
    std::int64_t placeWaitFrames = 0;
    std::int64_t lagSearchFrames = 0;
    pa_usec_t monitorTimingAskedAt = 0;
    std::vector<float> pieceSink, pieceOwn;  // scratch of the placing (sized at start)
    std::vector<std::int64_t> pieceSinkFrames;
    bool pieceLagStandsOut = false;  // the last narrow fit's lag beat the one held by far (fitPiece)
    // … and what it says of each lag near the one held, and the energy per sample it leaves.
    NearbyLagEvidence pieceNearbyLags {};
    double pieceResidue = 0.0;
    bool pieceHasEvidence = false;
    // Scratch of the fit by our sound's start (sized at start): the monitor's frames it looks at,
    // ours that may land on them, the energy of ours from the start up to each frame, each lag's fit.
    std::vector<float> startSink, startOwn;
    std::vector<double> startOwnEnergy, startTaken;

    // The timeline: positions count frames since the start. sinkRing holds the sink's monitor,
    // mixRing our own frames as the sink took them in, before its volume, at the same positions;
    // changeRing those of a stream whose own gain is changing (streamGainChange), before it.
    std::vector<float> sinkRing, mixRing, changeRing;
    std::int64_t ringFrames = 0, ringMask = 0;
    std::int64_t clock = 0;      // frames of the sink's monitor (or of silence) taken in
    std::int64_t delivered = 0;  // frames handed to onFrames
    std::deque<SinkRun> sinkRuns;  // where the sink monitor's frames lie on the timeline
    std::int64_t monitorFramesRead = 0;  // frames (and gaps) read from the sink monitor
    std::int64_t maxSilenceFrames = 0;  // at most this much silence after a held thread
    bool monitorStarted = false;  // the sink's monitor has delivered since it was connected
    pa_usec_t monitorReadySince = 0;
    pa_usec_t lastMonitorData = 0;
    pa_usec_t silenceSince = 0;  // a stall's start, while silence is made (0: none)
    std::int64_t silenceMade = 0;
    pa_usec_t previousTick = 0;  // the clock's last tick, or the monitor's last fragment
    pa_usec_t nextTickAt = 0;  // when the clock ticks next (pa_rtclock_now's clock)
};
} // namespace orbantis::platform
