#include "platform/SystemAudioTap.h"

#include "platform/PulseMainloopLock.h"

#include "platform/SystemAudioTapSession.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include <pthread.h>
#include <sched.h>
#include <unistd.h>

namespace orbantis::platform
{
void SystemAudioTap::Session::report (bool warning, const juce::String& line) const
{
    if (tap.onDiagnostic)
        tap.onDiagnostic (warning, line);
}

void SystemAudioTap::Session::reportConnected()
{
    if (lostReported)
        report (false, "connected to the sound server again");

    lostReported = false;
    setConnected (true);
}

void SystemAudioTap::Session::setConnected (bool isConnected)
{
    if (connected.exchange (isConnected) != isConnected && tap.onConnectionChanged)
        tap.onConnectionChanged (isConnected);
}

bool SystemAudioTap::Session::connectToServer()
{
    contextFailed = false;
    auto* properties = pa_proplist_new();
    pa_proplist_sets (properties, PA_PROP_APPLICATION_NAME, kClientName);
    // The server sends this connection copies of the frames, never references to shared memory:
    // the monitor of a sink playing one program at full volume would otherwise hand on blocks the
    // server took in from that program's own shared memory ("Cannot send block reference with
    // non-registered memfd ID" in the server's log). The frames then also come on the socket in
    // order with the server's news (with shared memory they come through a ring of their own),
    // which the placing of a change of the sink's volume takes for granted.
    pa_proplist_sets (properties, PA_PROP_CONTEXT_FORCE_DISABLE_SHM, "yes");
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

void SystemAudioTap::Session::dropConnection()
{
    ownStreams.clear();
    queryPositions.clear();
    clearGainChanges();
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

void SystemAudioTap::Session::detach (pa_stream*& stream)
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

void SystemAudioTap::Session::forget (pa_operation* operation)
{
    if (operation != nullptr)
        pa_operation_unref (operation);
    else
        lookupPending = false;
}

// Finds the default sink and records its monitor (again, when it changed).
void SystemAudioTap::Session::lookUpDefaultSink()
{
    if (lookupPending || ! isContextReady())
        return;

    lookupPending = true;
    forget (pa_context_get_server_info (context, serverInfoArrived, this));
}

// The clock's next period: slow while the sink's monitor delivers on time (the clock then
// only watches for a stall), short while starting or making up the silence of a new stall,
// and between the two once the stall has lasted long. Frames that come end a stall at once:
// they are delivered as they come, whatever the clock's period.
pa_usec_t SystemAudioTap::Session::clockPeriod() const
{
    if (starting)
        return kClockPeriodUs;

    if (isSinkMonitorReady() && monitorStarted && silenceSince == 0)
        return kSlowClockPeriodUs;

    const bool longStall = silenceSince != 0 && pa_rtclock_now() - silenceSince > kLongStallAfterUs;
    return longStall ? kLongStallClockPeriodUs : kClockPeriodUs;
}

// While the sink's monitor delivers, its fragments put the clock's next tick off: the clock
// ticks only once the monitor has been quiet for a slow period (a stall, a suspended sink, the
// server gone), and the thread wakes for the fragments alone. (A tick due within half a period
// is put off, not one further away: the clock is moved every few fragments, not at each.)
void SystemAudioTap::Session::putOffTick (pa_usec_t now)
{
    if (clockEvent == nullptr || clockPeriod() != kSlowClockPeriodUs || now + kSlowClockPeriodUs / 2 < nextTickAt)
        return;

    nextTickAt = now + kSlowClockPeriodUs;
    scheduleTick (api, clockEvent, kSlowClockPeriodUs);
}

// Streams of ours not yet placed: the search needs the monitor's timing.
void SystemAudioTap::Session::refreshTimingForSearch (pa_usec_t now)
{
    if (std::any_of (ownStreams.begin(), ownStreams.end(), [] (const OwnStream& own) { return ! own.placed; }))
        refreshMonitorTiming (now);
}

void SystemAudioTap::Session::tick()
{
    pa_threaded_mainloop_signal (mainloop, 0);  // lets start() look at its deadline

    const auto now = pa_rtclock_now();
    const bool held = threadWasHeld (now);
    previousTick = now;
    refreshTimingForSearch (now);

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

void SystemAudioTap::Session::contextStateChanged (pa_context* c, void* userData)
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

void SystemAudioTap::Session::serverInfoArrived (pa_context* c, const pa_server_info* server, void* userData)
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

void SystemAudioTap::Session::sinkInfoArrived (pa_context*, const pa_sink_info* sink, int endOfList, void* userData)
{
    auto& session = *static_cast<Session*> (userData);

    if (endOfList == 0 && sink != nullptr)
    {
        const bool changed = ! session.monitoredSinkName.empty() && session.sinkMonitor != nullptr;
        session.followSink (*sink);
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
void SystemAudioTap::Session::sinkInputArrived (pa_context*, const pa_sink_input_info* input, int endOfList, void* userData)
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

    session.considerSinkInput (*input);
}

void SystemAudioTap::Session::serverEvent (pa_context* c, pa_subscription_event_type_t event, std::uint32_t index, void* userData)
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
            session.askForSinkVolume();

        return;
    }

    if (facility != PA_SUBSCRIPTION_EVENT_SINK_INPUT)
        return;

    if ((event & PA_SUBSCRIPTION_EVENT_TYPE_MASK) == PA_SUBSCRIPTION_EVENT_REMOVE)
    {
        session.forgetOwnStream (index);
        return;
    }

    // New or changed (a sink assigned, a move, a volume): look again. Until the answer to a new
    // one comes, the frames from here on wait: it may be one of ours, and its frames come after
    // this news.
    const bool isNew = (event & PA_SUBSCRIPTION_EVENT_TYPE_MASK) == PA_SUBSCRIPTION_EVENT_NEW;
    const bool isOwn = std::any_of (session.ownStreams.begin(), session.ownStreams.end(),
                                    [index] (const OwnStream& own) { return own.index == index; });

    if (auto* operation = pa_context_get_sink_input_info (c, index, sinkInputArrived, &session))
    {
        session.queryPositions.push_back (isNew || isOwn ? session.clock : kOpen);
        pa_operation_unref (operation);
    }
}

void SystemAudioTap::Session::scheduleTick (pa_mainloop_api* api, pa_time_event* event, pa_usec_t period)
{
    timeval when {};
    pa_gettimeofday (&when);
    pa_timeval_add (&when, period);
    api->time_restart (event, &when);
}

void SystemAudioTap::Session::clockTicked (pa_mainloop_api* api, pa_time_event* event, const struct timeval*, void* userData)
{
    auto& session = *static_cast<Session*> (userData);
    session.tick();
    const auto period = session.clockPeriod();
    session.nextTickAt = pa_rtclock_now() + period;
    scheduleTick (api, event, period);
}

// Runs once on the tap's thread. The server writes each of the monitor's fragments to this
// connection in two parts, its header and its frames; a thread that takes the CPU from the
// server's the moment the header wakes it goes back to sleep before the frames come, and wakes
// twice a fragment. Scheduled as a batch thread it lets the thread that woke it run on first, and
// wakes once a fragment, as parec does (whose fragments come through shared memory in one part).
// The frames wait in the server meanwhile: on a busy machine a fragment may come a scheduling
// slice later, none is lost.
void SystemAudioTap::Session::scheduleAsBatch (pa_mainloop_api*, void* userData)
{
    sched_param parameters {};

    if (const int error = pthread_setschedparam (pthread_self(), SCHED_BATCH, &parameters); error != 0)
        static_cast<Session*> (userData)->report (true, "the tap's thread keeps its scheduling (" + juce::String (std::strerror (error)) + ")");
}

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
    s.attributes.fragsize = (std::uint32_t) pa_usec_to_bytes (Session::kFragmentUs, &s.spec);

    s.ringFrames = juce::nextPowerOfTwo ((int) std::ceil (s.spec.rate * Session::kRingSeconds));
    s.ringMask = s.ringFrames - 1;
    s.sinkRing.assign ((size_t) (s.ringFrames * kChannels), 0.0f);
    s.mixRing.assign ((size_t) (s.ringFrames * kChannels), 0.0f);
    s.changeRing.assign ((size_t) (s.ringFrames * kChannels), 0.0f);
    s.placeWaitFrames = (std::int64_t) (s.spec.rate * SystemAudioTap::kPlaceWaitSeconds);
    s.lagSearchFrames = (std::int64_t) (s.spec.rate * Session::kLagSearchSeconds);
    s.pieceSink.assign ((size_t) Session::kPlacePieceFrames * kChannels, 0.0f);
    s.pieceSinkFrames.assign ((size_t) Session::kPlacePieceFrames, 0);
    s.pieceOwn.assign ((size_t) (Session::kPlacePieceFrames + 2 * s.lagSearchFrames + 2 * Session::kLagTrackFrames + 2) * kChannels, 0.0f);
    const auto startFitFrames = (size_t) (2 * s.lagSearchFrames + 2 * Session::kStartFitFrames + 1);
    s.startSink.assign (startFitFrames * kChannels, 0.0f);
    s.startOwn.assign ((startFitFrames + (size_t) (2 * s.lagSearchFrames)) * kChannels, 0.0f);
    s.startOwnEnergy.assign ((startFitFrames + 1) * kChannels, 0.0);
    s.startTaken.assign ((size_t) (2 * s.lagSearchFrames + 1), 0.0);
    s.maxSilenceFrames = (std::int64_t) (s.spec.rate * Session::kMaxSilenceSecondsPerTick);
    s.info.ownProcessId = (int) ::getpid();
    s.ownProcessId = std::to_string (s.info.ownProcessId);

    s.mainloop = pa_threaded_mainloop_new();

    if (s.mainloop == nullptr)
        return fail ("pa_threaded_mainloop_new", PA_ERR_INTERNAL);

    pa_threaded_mainloop_set_name (s.mainloop, kThreadName);
    s.api = pa_threaded_mainloop_get_api (s.mainloop);

    if (pa_threaded_mainloop_start (s.mainloop) < 0)
        return fail ("pa_threaded_mainloop_start", PA_ERR_INTERNAL);

    const PulseMainloopLock lock (s.mainloop);
    pa_mainloop_api_once (s.api, Session::scheduleAsBatch, &s);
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

    if (s.mainloop != nullptr)
    {
        {
            const PulseMainloopLock lock (s.mainloop);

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

    const PulseMainloopLock lock (session->mainloop);
    return session->info;
}

int SystemAudioTap::getNumOwnStreams() const
{
    if (session == nullptr || session->mainloop == nullptr)
        return 0;

    const PulseMainloopLock lock (session->mainloop);
    return (int) std::count_if (session->ownStreams.begin(), session->ownStreams.end(),
                                [] (const auto& own) { return own.removedAt < 0; });
}

bool SystemAudioTap::isConnected() const
{
    return session != nullptr && session->connected.load();
}

} // namespace orbantis::platform
