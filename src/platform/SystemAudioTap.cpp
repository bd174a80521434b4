#include "platform/SystemAudioTap.h"

#include <pulse/pulseaudio.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <map>
#include <vector>

#include <unistd.h>

namespace orbantis::platform
{
namespace
{
constexpr pa_usec_t kClockPeriodUs = 10000;   // the mixer's clock: flushes, silence, wake-ups
constexpr pa_usec_t kFragmentUs = 10000;      // fragment size asked of every monitor stream
// No stream delivered for this long: deliver silence. A busy machine can hold a monitor stream's
// fragments back for well over 60 ms; silence handed over in such a gap would be followed by the
// late frames too, so the meters would see more audio than played, with holes in it.
constexpr pa_usec_t kIdleAfterUs = 250000;
constexpr double kMixLagSeconds = 0.02;       // how far delivery trails the leading stream
constexpr double kMixRingSeconds = 0.5;       // room for streams that deliver at different moments
constexpr double kMaxSilenceSecondsPerTick = 0.1;
constexpr int kMaxFramesPerDelivery = 4096;
constexpr const char* kStreamName = "ORBANTIS system audio";
constexpr const char* kClientName = "ORBANTIS";
} // namespace

struct SystemAudioTap::Session
{
    // One monitor stream: the frames one playback stream sends to its sink.
    struct Monitor
    {
        Session* session = nullptr;
        std::uint32_t sinkInputIndex = PA_INVALID_INDEX;
        std::uint32_t sinkIndex = PA_INVALID_INDEX;
        pa_stream* stream = nullptr;
        std::int64_t cursor = 0;  // mix position of this stream's next frame
        bool placed = false;
        bool ended = false;
    };

    explicit Session (SystemAudioTap& tapToFeed) : tap (tapToFeed) {}

    //==============================================================================
    // Everything below runs on the mainloop's thread, or with its lock held.

    void report (bool warning, const juce::String& line) const
    {
        if (tap.onDiagnostic)
            tap.onDiagnostic (warning, line);
    }

    // Hands the mixed frames up to position target to onFrames and clears their slots.
    void deliverUpTo (std::int64_t target)
    {
        while (delivered < target)
        {
            const auto position = delivered & ringMask;
            const auto run = std::min ({ target - delivered, ringFrames - position, (std::int64_t) kMaxFramesPerDelivery });
            float* frames = ring.data() + position * kChannels;

            if (tap.onFrames)
                tap.onFrames (frames, (int) run);

            std::fill (frames, frames + run * kChannels, 0.0f);
            delivered += run;
        }

        written = std::max (written, delivered);
    }

    // Adds numFrames frames of one stream (data null: a hole of that length) into the mix.
    void addFrames (Monitor& monitor, const float* data, std::int64_t numFrames)
    {
        lastDataTime = pa_rtclock_now();
        idle = false;

        // A new stream, or one that fell behind what was already delivered, joins at the
        // delivery position.
        if (! monitor.placed || monitor.cursor < delivered)
        {
            monitor.cursor = delivered;
            monitor.placed = true;
        }

        while (numFrames > 0)
        {
            const auto piece = std::min (numFrames, ringFrames / 2);

            if (monitor.cursor + piece > delivered + ringFrames)
                deliverUpTo (monitor.cursor + piece - ringFrames);

            if (data != nullptr)
            {
                for (std::int64_t i = 0; i < piece; ++i)
                {
                    float* frame = ring.data() + ((monitor.cursor + i) & ringMask) * kChannels;
                    frame[0] += data[i * kChannels];
                    frame[1] += data[i * kChannels + 1];
                }

                data += piece * kChannels;
            }

            monitor.cursor += piece;
            numFrames -= piece;
        }

        written = std::max (written, monitor.cursor);
        deliverUpTo (written - lagFrames);
    }

    void tick()
    {
        pa_threaded_mainloop_signal (mainloop, 0);  // lets start() look at its deadline

        for (auto it = monitors.begin(); it != monitors.end();)
        {
            if (it->second->ended)
            {
                report (false, "playback stream " + juce::String (it->first) + " ended");
                detach (*it->second);
                it = monitors.erase (it);
            }
            else
            {
                ++it;
            }
        }

        const auto now = pa_rtclock_now();

        if (now - lastDataTime < kIdleAfterUs)
            return;

        // Nothing plays: hand over what is left, then silence at the real-time pace.
        if (! idle)
        {
            deliverUpTo (written);
            idle = true;
            idleStart = now;
            idleFramesDelivered = 0;
        }

        const auto due = (std::int64_t) ((double) (now - idleStart) * rate / 1.0e6);

        // After a long stall (a suspended machine) the meters need no backlog of silence.
        idleFramesDelivered = std::max (idleFramesDelivered, due - maxSilenceFrames);

        if (due > idleFramesDelivered)
        {
            deliverUpTo (delivered + due - idleFramesDelivered);
            idleFramesDelivered = due;
        }
    }

    void considerSinkInput (const pa_sink_input_info& input)
    {
        const char* processId = pa_proplist_gets (input.proplist, PA_PROP_APPLICATION_PROCESS_ID);

        if (processId != nullptr && ownProcessId == processId)
            return;  // our own previews stay out of the meters

        // Under PipeWire a new stream has no sink yet; its change event brings it.
        if (input.sink == PA_INVALID_INDEX)
            return;

        if (const auto existing = monitors.find (input.index); existing != monitors.end())
        {
            if (existing->second->sinkIndex == input.sink && ! existing->second->ended)
                return;

            detach (*existing->second);  // moved to another sink: follow it
            monitors.erase (existing);
        }

        const char* applicationName = pa_proplist_gets (input.proplist, PA_PROP_APPLICATION_NAME);
        const juce::String description = "playback stream " + juce::String (input.index) + " ("
                                         + juce::String::fromUTF8 (applicationName != nullptr ? applicationName : "unnamed")
                                         + ", pid " + juce::String (processId != nullptr ? processId : "unknown") + ")";

        auto monitor = std::make_unique<Monitor>();
        monitor->session = this;
        monitor->sinkInputIndex = input.index;
        monitor->sinkIndex = input.sink;
        monitor->stream = pa_stream_new (context, kStreamName, &spec, &channelMap);

        if (monitor->stream == nullptr || pa_stream_set_monitor_stream (monitor->stream, input.index) < 0)
        {
            report (true, "could not monitor " + description + ": " + pa_strerror (pa_context_errno (context)));
            detach (*monitor);
            return;
        }

        pa_stream_set_read_callback (monitor->stream, streamReadable, monitor.get());
        pa_stream_set_state_callback (monitor->stream, streamStateChanged, monitor.get());

        const auto flags = (pa_stream_flags_t) (PA_STREAM_ADJUST_LATENCY | PA_STREAM_DONT_MOVE);

        if (pa_stream_connect_record (monitor->stream, nullptr, &attributes, flags) < 0)
        {
            report (true, "could not monitor " + description + ": " + pa_strerror (pa_context_errno (context)));
            detach (*monitor);
            return;
        }

        report (false, "monitoring " + description);
        monitors[input.index] = std::move (monitor);
    }

    static void detach (Monitor& monitor)
    {
        if (monitor.stream == nullptr)
            return;

        pa_stream_set_read_callback (monitor.stream, nullptr, nullptr);
        pa_stream_set_state_callback (monitor.stream, nullptr, nullptr);

        if (PA_STREAM_IS_GOOD (pa_stream_get_state (monitor.stream)))
            pa_stream_disconnect (monitor.stream);

        pa_stream_unref (monitor.stream);
        monitor.stream = nullptr;
    }

    //==============================================================================
    // Library callbacks.

    static void contextStateChanged (pa_context*, void* userData)
    {
        pa_threaded_mainloop_signal (static_cast<Session*> (userData)->mainloop, 0);
    }

    static void operationFinished (pa_context*, int, void* userData)
    {
        pa_threaded_mainloop_signal (static_cast<Session*> (userData)->mainloop, 0);
    }

    static void serverInfoArrived (pa_context*, const pa_server_info* server, void* userData)
    {
        auto& session = *static_cast<Session*> (userData);

        if (server != nullptr)
        {
            session.info.serverName = juce::String::fromUTF8 (server->server_name != nullptr ? server->server_name : "");
            session.info.serverVersion = juce::String::fromUTF8 (server->server_version != nullptr ? server->server_version : "");
            session.info.defaultSink = juce::String::fromUTF8 (server->default_sink_name != nullptr ? server->default_sink_name : "");
        }

        pa_threaded_mainloop_signal (session.mainloop, 0);
    }

    static void sinkInputArrived (pa_context*, const pa_sink_input_info* input, int endOfList, void* userData)
    {
        auto& session = *static_cast<Session*> (userData);

        if (endOfList != 0 || input == nullptr)
        {
            pa_threaded_mainloop_signal (session.mainloop, 0);
            return;
        }

        session.considerSinkInput (*input);
    }

    static void serverEvent (pa_context* c, pa_subscription_event_type_t event, std::uint32_t index, void* userData)
    {
        auto& session = *static_cast<Session*> (userData);

        if ((event & PA_SUBSCRIPTION_EVENT_FACILITY_MASK) != PA_SUBSCRIPTION_EVENT_SINK_INPUT)
            return;

        if ((event & PA_SUBSCRIPTION_EVENT_TYPE_MASK) == PA_SUBSCRIPTION_EVENT_REMOVE)
        {
            if (const auto it = session.monitors.find (index); it != session.monitors.end())
                it->second->ended = true;  // removed on the next tick, outside the library's call

            return;
        }

        // New or changed (a sink assigned, a move): look again.
        if (auto* operation = pa_context_get_sink_input_info (c, index, sinkInputArrived, &session))
            pa_operation_unref (operation);
    }

    static void streamReadable (pa_stream* stream, size_t, void* userData)
    {
        auto& monitor = *static_cast<Monitor*> (userData);
        constexpr auto frameBytes = sizeof (float) * kChannels;

        while (pa_stream_readable_size (stream) > 0)
        {
            const void* data = nullptr;
            size_t bytes = 0;

            if (pa_stream_peek (stream, &data, &bytes) < 0 || bytes == 0)
                return;

            monitor.session->addFrames (monitor, static_cast<const float*> (data), (std::int64_t) (bytes / frameBytes));
            pa_stream_drop (stream);
        }
    }

    static void streamStateChanged (pa_stream* stream, void* userData)
    {
        const auto state = pa_stream_get_state (stream);

        if (state == PA_STREAM_FAILED || state == PA_STREAM_TERMINATED)
            static_cast<Monitor*> (userData)->ended = true;
    }

    static void clockTicked (pa_mainloop_api*, pa_time_event* event, const struct timeval*, void* userData)
    {
        auto& session = *static_cast<Session*> (userData);
        session.tick();
        pa_context_rttime_restart (session.context, event, pa_rtclock_now() + kClockPeriodUs);
    }

    //==============================================================================
    SystemAudioTap& tap;
    pa_threaded_mainloop* mainloop = nullptr;
    pa_context* context = nullptr;
    pa_time_event* clock = nullptr;
    pa_sample_spec spec {};
    pa_channel_map channelMap {};
    pa_buffer_attr attributes {};
    double rate = 0.0;
    ServerInfo info;
    std::string ownProcessId;
    std::map<std::uint32_t, std::unique_ptr<Monitor>> monitors;

    // The mix: a ring of stereo frames; positions count frames since the start.
    std::vector<float> ring;
    std::int64_t ringFrames = 0, ringMask = 0;
    std::int64_t delivered = 0;  // frames handed to onFrames
    std::int64_t written = 0;    // furthest position any stream reached
    std::int64_t lagFrames = 0;
    std::int64_t maxSilenceFrames = 0;  // at most this much silence in one tick

    pa_usec_t lastDataTime = 0;
    bool idle = false;
    pa_usec_t idleStart = 0;
    std::int64_t idleFramesDelivered = 0;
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

    s.ringFrames = juce::nextPowerOfTwo ((int) std::ceil (s.spec.rate * kMixRingSeconds));
    s.ringMask = s.ringFrames - 1;
    s.ring.assign ((size_t) (s.ringFrames * kChannels), 0.0f);
    s.lagFrames = (std::int64_t) (s.spec.rate * kMixLagSeconds);
    s.maxSilenceFrames = (std::int64_t) (s.spec.rate * kMaxSilenceSecondsPerTick);
    s.info.ownProcessId = (int) ::getpid();
    s.ownProcessId = std::to_string (s.info.ownProcessId);

    s.mainloop = pa_threaded_mainloop_new();

    if (s.mainloop == nullptr)
        return fail ("pa_threaded_mainloop_new", PA_ERR_INTERNAL);

    auto* properties = pa_proplist_new();
    pa_proplist_sets (properties, PA_PROP_APPLICATION_NAME, kClientName);
    s.context = pa_context_new_with_proplist (pa_threaded_mainloop_get_api (s.mainloop), kClientName, properties);
    pa_proplist_free (properties);

    if (s.context == nullptr)
        return fail ("pa_context_new", PA_ERR_INTERNAL);

    pa_context_set_state_callback (s.context, Session::contextStateChanged, &s);

    if (pa_context_connect (s.context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0)
        return fail ("pa_context_connect", pa_context_errno (s.context));

    if (pa_threaded_mainloop_start (s.mainloop) < 0)
        return fail ("pa_threaded_mainloop_start", PA_ERR_INTERNAL);

    const MainloopLock lock (s.mainloop);
    s.clock = pa_context_rttime_new (s.context, pa_rtclock_now() + kClockPeriodUs, Session::clockTicked, &s);

    const auto deadline = pa_rtclock_now() + (pa_usec_t) kConnectTimeoutMs * 1000;

    for (;;)
    {
        const auto state = pa_context_get_state (s.context);

        if (state == PA_CONTEXT_READY)
            break;

        if (! PA_CONTEXT_IS_GOOD (state))
            return fail ("pa_context_connect", pa_context_errno (s.context));

        if (pa_rtclock_now() > deadline)
            return fail ("pa_context_connect", PA_ERR_TIMEOUT);

        pa_threaded_mainloop_wait (s.mainloop);
    }

    // Waits for one request; the clock's ticks wake the wait so that the deadline holds.
    const auto finish = [&s, &fail] (pa_operation* operation, const char* step)
    {
        if (operation == nullptr)
            return fail (step, pa_context_errno (s.context));

        const auto until = pa_rtclock_now() + (pa_usec_t) kConnectTimeoutMs * 1000;
        bool timedOut = false;

        while (pa_operation_get_state (operation) == PA_OPERATION_RUNNING)
        {
            timedOut = pa_rtclock_now() > until;

            if (timedOut || ! PA_CONTEXT_IS_GOOD (pa_context_get_state (s.context)))
            {
                pa_operation_cancel (operation);
                break;
            }

            pa_threaded_mainloop_wait (s.mainloop);
        }

        const bool done = pa_operation_get_state (operation) == PA_OPERATION_DONE;
        pa_operation_unref (operation);
        return done || fail (step, timedOut ? PA_ERR_TIMEOUT : pa_context_errno (s.context));
    };

    if (! finish (pa_context_get_server_info (s.context, Session::serverInfoArrived, &s), "pa_context_get_server_info"))
        return false;

    pa_context_set_subscribe_callback (s.context, Session::serverEvent, &s);

    if (! finish (pa_context_subscribe (s.context, PA_SUBSCRIPTION_MASK_SINK_INPUT, Session::operationFinished, &s), "pa_context_subscribe"))
        return false;

    if (! finish (pa_context_get_sink_input_info_list (s.context, Session::sinkInputArrived, &s), "pa_context_get_sink_input_info_list"))
        return false;

    s.lastDataTime = pa_rtclock_now();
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
            const MainloopLock lock (s.mainloop);

            for (auto& entry : s.monitors)
                Session::detach (*entry.second);

            s.monitors.clear();

            if (s.clock != nullptr)
                pa_threaded_mainloop_get_api (s.mainloop)->time_free (s.clock);

            s.clock = nullptr;

            if (s.context != nullptr)
            {
                pa_context_set_subscribe_callback (s.context, nullptr, nullptr);
                pa_context_set_state_callback (s.context, nullptr, nullptr);
                pa_context_disconnect (s.context);
                pa_context_unref (s.context);
                s.context = nullptr;
            }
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
} // namespace orbantis::platform
